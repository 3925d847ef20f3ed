// Store addresses as a user writes them, and the WebDAV store against scripted servers that lie:
// what each sends, and that a server's failure leaves the copy in place.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/support/RecordingOwner.h"
#include "tests/support/ScriptedDav.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"

namespace {

TEST(StoreAddress, ParsesWhatUsersWrite) {
  using K = StoreAddress::Kind;
  const struct {
    const char* text;
    K kind;
    const char* user;
    const char* host;
    int port;
    const char* path;
  } good[] = {
      {"sftp://me@nas.local/~/Quillmere/favorites.txt", K::kSftp, "me", "nas.local", 22,
       "/~/Quillmere/favorites.txt"},
      {"  SFTP://[::1]:2222/srv/f%20x.txt ", K::kSftp, "", "::1", 2222, "/srv/f x.txt"},
      {"https://cloud.example/remote.php/dav/files/me/Quillmere/favorites.txt", K::kWebDav, "",
       "cloud.example", 443, "/remote.php/dav/files/me/Quillmere/favorites.txt"},
      {"http://a%40b.example@dav:8080/f.txt", K::kWebDav, "a@b.example", "dav", 8080, "/f.txt"},
      {"imaps://mail.example", K::kImap, "", "mail.example", 993, "Quillmere"},
      {"imap://me@mail.example:1143/Saved/", K::kImap, "me", "mail.example", 1143, "Saved"},
      {"file:///mnt/share/favorites.txt", K::kFile, "", "", 0, "/mnt/share/favorites.txt"},
      {"file://localhost/home/me/Sync/f.txt", K::kFile, "", "", 0, "/home/me/Sync/f.txt"},
      {"rclone:gdrive:Quillmere/favorites.txt", K::kRclone, "", "", 0,
       "gdrive:Quillmere/favorites.txt"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const Expected<StoreAddress> address = ParseStoreAddress(c.text);
    ASSERT_TRUE(address) << address.error().text;
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, c.path);
  }
  // Each refused with what is wrong, never read as something else.
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"", "is empty"},
      {"nas.local/favorites.txt", "names no protocol"},
      {"ftp://host/f.txt", "does not know: ftp"},
      {"sftp://me:secret@host/f.txt", "holds a password"},
      {"sftp://host/", "names no file"},
      {"https://host", "names no file"},
      {"sftp://host:0/f.txt", "not 1 to 65535"},
      {"sftp://host:99999/f.txt", "not 1 to 65535"},
      {"sftp://host:/f.txt", "empty port"},
      {"sftp:///f.txt", "names no server"},
      {"https://host/f.txt?x=1", "%3F"},
      {"sftp://host/a%0Arm%20-rf.txt", "broken %-escape or a byte"},
      {"sftp://host/a%4", "broken %-escape"},
      {"imaps://host/Inbox\"", "IMAP can't take"},
      {"file://otherhost/f.txt", "another machine"},
      {"file:///mnt/share/", "names no file"},
      {"rclone:favorites.txt", "names no rclone remote"},
      {"rclone:--config=/x:f.txt", "rclone can't have"},
      {"rclone:remote:", "names no file"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    const Expected<StoreAddress> address = ParseStoreAddress(c.text);
    ASSERT_FALSE(address);
    EXPECT_TRUE(address.error().Is(Error::Kind::kSettings));
    EXPECT_NE(address.error().text.find(c.says), std::string::npos) << address.error().text;
  }
}

class WebDavStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ServerStore> Store(int port) {
    TransferSettings settings;
    settings.method = SaveMethod::kStore;
    settings.store = "http://127.0.0.1:" + std::to_string(port) + "/dav/favorites.txt";
    settings.user = "alice";
    settings.pass = "s3cret";
    network.replyLimit = std::chrono::seconds(2);
    Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, network);
    return store ? std::move(*store) : nullptr;
  }
  static constexpr const char* kCopy = "Favorites\r\n\told\x01http://old/\r\n";
  // The copy on the server, as HEAD and GET show it.
  static testsupport::ScriptedDav::Answer Copy(const std::string& method) {
    return {200, "ETag: \"1-a\"\r\n",
            method == "HEAD" ? std::string(std::strlen(kCopy), ' ') : std::string(kCopy)};
  }
  testsupport::RecordingOwner owner;
  TransferNetwork network;
};

// A server that answers 201 to a PUT it dropped: the new copy is looked for before it replaces
// the old one, so nothing is MOVEd over the copy and the upload fails.
TEST_F(WebDavStoreTest, APutTheServerDroppedReplacesNothing) {
  testsupport::ScriptedDav dav(
      [](const std::string& method, const std::string& path) -> testsupport::ScriptedDav::Answer {
        if (path == "/dav/favorites.txt" && (method == "HEAD" || method == "GET"))
          return Copy(method);
        if (method == "PUT") return {201, "", ""};
        if (method == "DELETE") return {204, "", ""};
        return {404, "", ""};
      });
  std::unique_ptr<ServerStore> store = Store(dav.port());
  Expected<ServerCopy> fetched = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(fetched && fetched->bytes) << (fetched ? "" : fetched.error().text);
  EXPECT_EQ(*fetched->bytes, kCopy);
  Expected<std::string> replaced = store->Replace("Favorites\r\n", fetched->token);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().Is(Error::Kind::kDamaged));
  EXPECT_NE(replaced.error().text.find("does not hold it whole"), std::string::npos);
  for (const std::string& request : dav.Requests()) {
    EXPECT_FALSE(request.starts_with("MOVE")) << request;
  }
  EXPECT_TRUE(dav.Requests().back().starts_with("DELETE /dav/favorites.txt.")) << "the temporary";
}

// A full disk (507), a missing folder that can't be made, and a copy changed since it was
// fetched: each said in words, the copy never touched (no MOVE, no DELETE of it).
TEST_F(WebDavStoreTest, RefusalsLeaveTheCopy) {
  const struct {
    int putStatus;
    int mkcolStatus;
    const char* says;
    Error::Kind kind;
  } cases[] = {
      {507, 201, "the server's disk is full (HTTP 507)", Error::Kind::kIo},
      {409, 403, "does not allow to make the folder /dav/", Error::Kind::kOther},
      {403, 201, "does not allow to store the new copy", Error::Kind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    testsupport::ScriptedDav dav([&](const std::string& method,
                                     const std::string& path) -> testsupport::ScriptedDav::Answer {
      if (path == "/dav/favorites.txt" && (method == "HEAD" || method == "GET")) {
        return Copy(method);
      }
      if (method == "PUT") return {c.putStatus, "", ""};
      if (method == "MKCOL") return {c.mkcolStatus, "", ""};
      return {404, "", ""};
    });
    std::unique_ptr<ServerStore> store = Store(dav.port());
    Expected<ServerCopy> fetched = store->Fetch(ServerStore::Session::kKeep);
    ASSERT_TRUE(fetched);
    Expected<std::string> replaced = store->Replace("Favorites\r\n", fetched->token);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().Is(c.kind)) << replaced.error().text;
    EXPECT_NE(replaced.error().text.find(c.says), std::string::npos) << replaced.error().text;
    for (const std::string& request : dav.Requests()) {
      EXPECT_FALSE(request.starts_with("MOVE") || request == "DELETE /dav/favorites.txt")
          << request;
    }
  }
  // Another machine's copy since: not even a PUT.
  testsupport::ScriptedDav dav(
      [](const std::string& method, const std::string&) -> testsupport::ScriptedDav::Answer {
        return {200, "ETag: \"2-b\"\r\n", method == "HEAD" ? std::string(12, ' ') : ""};
      });
  Expected<std::string> replaced = Store(dav.port())->Replace("Favorites\r\n", "\"1-a\"|30");
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().Is(Error::Kind::kChanged));
  EXPECT_EQ(dav.Requests(), std::vector<std::string>{"HEAD /dav/favorites.txt"});
}

// Each request answered in time, the replacement as a whole too slow: its time limit is the
// call's, not each request's, and the copy is not replaced once it ran out.
TEST_F(WebDavStoreTest, AStoreCallStopsAtItsTimeLimit) {
  testsupport::ScriptedDav dav(
      [](const std::string& method, const std::string& path) -> testsupport::ScriptedDav::Answer {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (path == "/dav/favorites.txt" && (method == "HEAD" || method == "GET"))
          return Copy(method);
        if (method == "PUT") return {201, "", ""};
        if (method == "HEAD") return {200, "ETag: \"2-b\"\r\n", std::string(11, ' ')};
        return {204, "", ""};
      });
  network.totalLimit = std::chrono::milliseconds(1000);
  std::unique_ptr<ServerStore> store = Store(dav.port());
  const Expected<ServerCopy> fetched = store->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(fetched);
  const Expected<std::string> replaced = store->Replace("Favorites\r\n", fetched->token);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().Is(Error::Kind::kTimeout));
  EXPECT_EQ(replaced.error().text, "transfer stopped at its time limit of 1 s");
  for (const std::string& request : dav.Requests()) {
    EXPECT_FALSE(request.starts_with("MOVE")) << request;
  }
}

// A server that sends more than any list may be is cut off, whatever its headers announced.
TEST_F(WebDavStoreTest, AnEndlessCopyIsRefused) {
  testsupport::ScriptedDav dav(
      [](const std::string&, const std::string&) -> testsupport::ScriptedDav::Answer {
        return {200, "", std::string(kMaxListBytes + 1, 'x')};
      });
  Expected<ServerCopy> fetched = Store(dav.port())->Fetch(ServerStore::Session::kEnd);
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().Is(Error::Kind::kTooLarge)) << fetched.error().text;
}

}  // namespace
