// The sealing wrapper around a store: what it hands the store under it, what it hands back, and
// what it says when the copy changes form.
#include <gtest/gtest.h>

#include "tests/support/RecordingOwner.h"
#include "transfer/MailMessage.h"
#include "transfer/SealedStore.h"

namespace {

using namespace sealedcopy;

// A store in memory: the copy, its token (a count of replacements), and what was asked of it.
class MemoryStore : public ServerStore {
 public:
  Expected<ServerCopy> Fetch(Session) override { return ServerCopy{copy, token}; }
  Expected<std::string> Replace(std::string_view bytes, const std::string& expected) override {
    ++replaced;
    if (expected != token) return Fail(Error::Kind::kChanged, "changed");
    copy = std::string(bytes);
    token = std::to_string(replaced);
    return token;
  }
  Expected<void> Remove() override { return {}; }
  Expected<void> List() override { return {}; }

  std::optional<std::string> copy;
  std::string token;
  int replaced = 0;
};

const std::string kList = "Favorites\r\n\tBank\x01https://bank.example/\r\n";

class Sealed : public ::testing::Test {
 protected:
  // A store as a command makes it, over the one server copy.
  std::unique_ptr<SealedStore> Store(bool encrypt, const std::string& passphrase,
                                     const std::string& previous = "") {
    Sealing sealing{encrypt, passphrase, previous, {1, 8}, [this] { ++forgotten; }};
    auto inner = std::make_unique<ForwardingStore>(server);
    return std::make_unique<SealedStore>(std::move(inner), owner, std::move(sealing));
  }
  // Fetch, then replace with the list: an upload.
  Expected<std::string> Upload(ServerStore& store, const std::string& list = kList) {
    const Expected<ServerCopy> copy = store.Fetch(ServerStore::Session::kKeep);
    if (!copy) return Fail(copy.error());
    return store.Replace(list, copy->token);
  }
  Expected<ServerCopy> Download(bool encrypt, const std::string& passphrase,
                                const std::string& previous = "") {
    return Store(encrypt, passphrase, previous)->Fetch(ServerStore::Session::kEnd);
  }

  // Each command's store is new; the server copy outlives them.
  class ForwardingStore : public ServerStore {
   public:
    explicit ForwardingStore(MemoryStore& to) : m_to(to) {}
    Expected<ServerCopy> Fetch(Session s) override { return m_to.Fetch(s); }
    Expected<std::string> Replace(std::string_view b, const std::string& t) override {
      return m_to.Replace(b, t);
    }
    Expected<void> Remove() override { return m_to.Remove(); }
    Expected<void> List() override { return m_to.List(); }

   private:
    MemoryStore& m_to;
  };

  MemoryStore server;
  testsupport::RecordingOwner owner;
  int forgotten = 0;
};

TEST_F(Sealed, EncryptionOnSealsEveryReplacementAndOpensItAgain) {
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  ASSERT_TRUE(server.copy);
  EXPECT_TRUE(LooksSealed(*server.copy));
  EXPECT_EQ(server.copy->find("bank"), std::string::npos);
  EXPECT_EQ(owner.status, "") << "a first copy says nothing";
  const Expected<ServerCopy> fetched = Download(true, "pass");
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(fetched->bytes, kList);
  EXPECT_EQ(fetched->token, server.token) << "the store's token, untouched";
}

// An upload derives its key once: the copy it replaces and the copy it writes share the salt
// (the key is the same, the stream header new).
TEST_F(Sealed, AnUploadDerivesItsKeyOnce) {
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  const std::string first = *server.copy;
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  EXPECT_EQ(server.copy->substr(32, 16), first.substr(32, 16));
  EXPECT_NE(server.copy->substr(48, 24), first.substr(48, 24));
}

TEST_F(Sealed, APlainCopyIsReadAndTheNextUploadSealsIt) {
  server.copy = kList;
  const Expected<ServerCopy> fetched = Download(true, "pass");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->bytes, kList);
  EXPECT_EQ(owner.status, "The server copy is not encrypted yet: the next upload encrypts it.\r\n");
  owner.status.clear();
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  EXPECT_TRUE(LooksSealed(*server.copy));
  EXPECT_EQ(owner.status,
            "The server copy is not encrypted yet: the next upload encrypts it.\r\n"
            "The server copy is encrypted from this upload on.\r\n");
}

TEST_F(Sealed, ASealedCopyWithEncryptionOffOpensOnlyWithAPassphrase) {
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  const std::string sealed = *server.copy;
  const Expected<ServerCopy> refused = Download(false, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kNoPassphrase);
  const Expected<ServerCopy> opened = Download(false, "pass");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->bytes, kList);
  EXPECT_EQ(owner.status,
            "The server copy is encrypted: it was opened with the passphrase, though encryption "
            "is off here.\r\n");
  // An upload without the passphrase can't replace what it can't read.
  EXPECT_FALSE(Upload(*Store(false, "")));
  EXPECT_EQ(*server.copy, sealed);
  // With it, and encryption off, the copy goes back to plain text, and says so.
  owner.status.clear();
  ASSERT_TRUE(Upload(*Store(false, "pass")));
  EXPECT_EQ(*server.copy, kList);
  EXPECT_NE(owner.status.find("Encryption is off: the server copy is no longer encrypted.\r\n"),
            std::string::npos)
      << owner.status;
}

TEST_F(Sealed, AWrongPassphraseOrDamageReplacesNothing) {
  ASSERT_TRUE(Upload(*Store(true, "pass")));
  const std::string sealed = *server.copy;
  const int replacements = server.replaced;
  const Expected<std::string> wrong = Upload(*Store(true, "other"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, kWrongPassphrase);
  server.copy->back() ^= 1;
  const Expected<std::string> damaged = Upload(*Store(true, "pass"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text, kDamaged);
  EXPECT_EQ(server.replaced, replacements);
  server.copy->back() ^= 1;
  EXPECT_EQ(*server.copy, sealed);
}

// A changed passphrase: the copy sealed with the old one still opens (the previous passphrase),
// the next upload seals it with the new one and the old one is forgotten.
TEST_F(Sealed, ANewPassphraseReencryptsAtTheNextUpload) {
  ASSERT_TRUE(Upload(*Store(true, "old")));
  EXPECT_EQ(forgotten, 0);
  const Expected<ServerCopy> fetched = Download(true, "new", "old");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->bytes, kList);
  EXPECT_EQ(owner.status,
            "The server copy is encrypted with the previous passphrase: the next upload encrypts "
            "it with the new one.\r\n");
  owner.status.clear();
  ASSERT_TRUE(Upload(*Store(true, "new", "old")));
  EXPECT_NE(owner.status.find("The server copy is encrypted with the new passphrase now.\r\n"),
            std::string::npos);
  EXPECT_EQ(forgotten, 1);
  EXPECT_TRUE(Download(true, "new"));
  const Expected<ServerCopy> old = Download(true, "old");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().text, kWrongPassphrase);
}

TEST_F(Sealed, EncryptionWithoutAPassphraseSendsNothing) {
  server.copy = kList;
  EXPECT_FALSE(Upload(*Store(true, "")));
  EXPECT_EQ(*server.copy, kList);
  EXPECT_EQ(server.replaced, 0);
}

// The largest list a way takes, once sealed, is larger still: refused before it is sent.
TEST_F(Sealed, AListThatOutgrowsTheLimitWhenSealedIsNotSent) {
  const Expected<std::string> sent = Upload(*Store(true, "pass"), std::string(kMaxListBytes, 'x'));
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().Is(Error::Kind::kTooLarge));
  EXPECT_EQ(server.replaced, 0);
}

}  // namespace

namespace {

// By mail a sealed copy always takes the base64 form, however short: its bytes are no lines of
// text, and a reader that knows only the first form passes over it.
TEST(SealedByMail, ASealedCopyTakesTheLongForm) {
  const Expected<sealedcopy::Key> key =
      sealedcopy::DeriveKey("pass", sealedcopy::NewSalt(), {1, 8});
  ASSERT_TRUE(key);
  const std::string sealed = sealedcopy::Seal("Favorites\r\n", *key);
  const std::string message = mailmessage::Build(sealed);
  EXPECT_EQ(message.find("!@#$"), std::string::npos);
  EXPECT_NE(message.find("!@#&"), std::string::npos);
  // As POP3 hands it over: without the line that ends the message.
  ASSERT_TRUE(message.ends_with("\r\n.\r\n"));
  const Expected<std::string> carried =
      mailmessage::ReadList(std::string_view(message).substr(0, message.size() - 3));
  ASSERT_TRUE(carried);
  EXPECT_TRUE(*carried == sealed);
  EXPECT_NE(mailmessage::Build("Favorites\r\n").find("!@#$"), std::string::npos);
}

}  // namespace
