// Upload and Download with the server copy encrypted, through an FTP server in memory: what the
// server holds, what stays on this machine, and what a copy that can't be opened leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/CommandSupport.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "model/FavoritesList.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "transfer/SealedCopy.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

namespace {

// Names and addresses as people have them: a bank, a doctor, a search, names in other scripts.
const struct {
  const char* path;
  const char* url;
} kFavorites[] = {
    {"Money/Northbank Online Banking", "https://secure.northbank.example/login?customer=88213"},
    {"Money/Tax office - my return 2026", "https://tax.gov.example/returns/2026/AB-551-903"},
    {"Health/Dr. Hallström appointments", "https://praxis-hallstroem.example/termine"},
    {"Health/Clinic results portal", "https://results.clinic.example/patient/4471"},
    {"Family/Kindergarten Sonnenschein", "http://kita-sonnenschein.example/eltern"},
    {"Family/\xe5\xae\xb6\xe6\x97\x8f\xe5\x86\x99\xe7\x9c\x9f",
     "https://photos.example/album/\xe5\xae\xb6"},
    {"Work/Intranet timesheets", "http://intranet.corp.example:8080/timesheet?user=jdoe"},
    {"Work/Deep/Project Bluefin roadmap", "https://wiki.corp.example/Bluefin/Roadmap"},
    {"Searches for job openings", "https://jobs.example/search?q=senior+engineer&loc=Leipzig"},
    {"Caf\xc3\xa9 du Coin menu", "http://cafe-du-coin.example/carte"},
};
constexpr const char* kServerFile = "favorites.txt";

class ServerCopyEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& favorite : kFavorites) {
      WriteShortcut(home_.favorites() + "/" + favorite.path + ".url", favorite.url);
    }
    WriteSetting(keys::kSaveMethod, 1);
    WriteSetting(keys::kFtp, "127.0.0.1");
    WriteSetting(keys::kUser, "alice");
    WriteSetting(keys::kPass, "s3cret");
    WriteSetting(keys::kEncrypt, 1);
    WriteSetting(keys::kPassphrase, "tulip walnut 1987");
    session_.Network().ftpPort = server_.port();
  }
  commands::Outcome Upload() {
    commands::RefreshLocal(session_);
    owner_.answers = {true};
    return commands::Upload(session_);
  }
  std::string Working(const char* name) const { return ReadFile(places_.WorkingFile(name)); }

  testsupport::MemoryFtpServer server_;
  testsupport::TempHome home_;
  testsupport::RecordingOwner owner_;
  Places places_ = Places::ForUser();
  Session session_{owner_, places_};
};

// The server holds no name and no address, not even a piece of one; this machine keeps its
// working files in plain text, and another machine with the passphrase gets every favorite.
TEST_F(ServerCopyEncryption, TheServerHoldsNoNameAndNoAddress) {
  ASSERT_EQ(Upload(), commands::Outcome::kDone) << owner_.status;
  const std::string onServer = server_.Get(kServerFile);
  ASSERT_TRUE(sealedcopy::LooksSealed(onServer));
  for (const auto& favorite : kFavorites) {
    std::string path = favorite.path;
    for (std::size_t from = 0, to; from < path.size(); from = to + 1) {
      to = std::min(path.find('/', from), path.size());
      const std::string name = path.substr(from, to - from);
      EXPECT_EQ(onServer.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(onServer.find(favorite.url), std::string::npos) << favorite.url;
    const std::string url = favorite.url;
    const std::string host = url.substr(url.find("//") + 2, url.find('/', 8) - url.find("//") - 2);
    EXPECT_EQ(onServer.find(host), std::string::npos) << host;
  }
  const std::string sent = Working("favorites-local.txt");
  EXPECT_NE(sent.find("Northbank Online Banking"), std::string::npos);
  EXPECT_EQ(Working("favorites-server.txt"), sent);

  // Another machine: its own Favorites folder and state folder, the same settings.
  testsupport::TempDir other;
  testsupport::RecordingOwner otherOwner;
  const Places otherPlaces(other / "state", other / "Favorites");
  fs::create_directories(other / "Favorites");
  Session b(otherOwner, otherPlaces);
  b.Network().ftpPort = server_.port();
  ASSERT_EQ(commands::Download(b), commands::Outcome::kDone) << otherOwner.status;
  EXPECT_EQ(ReadFile(otherPlaces.WorkingFile("favorites-server.txt")), sent);
  EXPECT_EQ(ReadFile(commands::History(b)[0].file), sent) << "the history is plain text";
  commands::RefreshLocal(b);
  ASSERT_EQ(commands::Synchronize(b), commands::Outcome::kDone) << otherOwner.status;
  EXPECT_NE(ReadFile(other / "Favorites/Money/Northbank Online Banking.url")
                .find("URL=https://secure.northbank.example/login?customer=88213"),
            std::string::npos);
}

// A copy that can't be opened says why; the command fails and nothing is written: not the
// working file, not the history, not the server view, not the server.
TEST_F(ServerCopyEncryption, ACopyThatCantBeOpenedChangesNothing) {
  ASSERT_EQ(Upload(), commands::Outcome::kDone) << owner_.status;
  const std::string sealed = server_.Get(kServerFile);
  const std::string earlier = "Favorites\r\n\tearlier\x01http://earlier/\r\n";
  std::string damaged = sealed;
  damaged[damaged.size() / 2] ^= 0x20;
  const struct {
    const char* name;
    std::string copy;
    int encrypt;
    std::string passphrase;
    const char* says;
  } cases[] = {
      {"no passphrase", sealed, 0, "", sealedcopy::kNoPassphrase},
      {"another passphrase", sealed, 1, "tulip walnut 1988", sealedcopy::kWrongPassphrase},
      {"a changed byte", damaged, 1, "tulip walnut 1987", sealedcopy::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Put(kServerFile, c.copy);
    WriteSetting(keys::kEncrypt, c.encrypt);
    WriteSetting(keys::kPassphrase, c.passphrase);
    ForgetPreviousPassphrase();
    WriteFile(places_.WorkingFile("favorites-server.txt"), earlier);
    ASSERT_EQ(session_.Manager().LoadServerCopy(places_.WorkingFile("favorites-server.txt")), 0);
    const unsigned shown = session_.Manager().ServerGeneration();
    const std::size_t kept = commands::History(session_).size();
    owner_.status.clear();
    EXPECT_EQ(commands::Download(session_), commands::Outcome::kFailed);
    EXPECT_NE(owner_.status.find(std::string(c.says) + "\r\n"), std::string::npos) << owner_.status;
    owner_.status.clear();
    EXPECT_EQ(Upload(), commands::Outcome::kFailed);
    EXPECT_NE(owner_.status.find(std::string(c.says) + "\r\nThe server copy can't be read"),
              std::string::npos)
        << owner_.status;
    EXPECT_EQ(Working("favorites-server.txt"), earlier);
    EXPECT_EQ(session_.Manager().ServerGeneration(), shown);
    EXPECT_EQ(commands::History(session_).size(), kept);
    EXPECT_EQ(server_.Get(kServerFile), c.copy);
  }
}

// Another machine has not switched yet: its plain copy is read, and the next upload encrypts it
// and says so. A new passphrase re-encrypts the copy at the next upload, and the old one no
// longer opens it.
TEST_F(ServerCopyEncryption, APlainCopyAndAChangedPassphraseAreEncryptedByTheNextUpload) {
  const std::string plain = "Favorites\r\n\tFrom the other machine\x01http://other.example/\r\n";
  server_.Put(kServerFile, plain);
  ASSERT_EQ(commands::Download(session_), commands::Outcome::kDone) << owner_.status;
  EXPECT_EQ(Working("favorites-server.txt"), plain);
  EXPECT_NE(owner_.status.find("The server copy is not encrypted yet: the next upload encrypts it"),
            std::string::npos)
      << owner_.status;
  ASSERT_EQ(Upload(), commands::Outcome::kDone) << owner_.status;
  EXPECT_NE(owner_.status.find("The server copy is encrypted from this upload on.\r\n"),
            std::string::npos)
      << owner_.status;
  const std::string first = server_.Get(kServerFile);
  EXPECT_TRUE(sealedcopy::LooksSealed(first));
  EXPECT_EQ(ReadFile(commands::History(session_)[0].file), plain);

  WriteSetting(keys::kPassphrase, "a new one");
  EXPECT_EQ(ReadSetting(keys::kPreviousPassphrase), "tulip walnut 1987");
  owner_.status.clear();
  ASSERT_EQ(Upload(), commands::Outcome::kDone) << owner_.status;
  EXPECT_NE(owner_.status.find("The server copy is encrypted with the new passphrase now.\r\n"),
            std::string::npos)
      << owner_.status;
  EXPECT_EQ(ReadSetting(keys::kPreviousPassphrase), "") << "no copy needs it any more";
  EXPECT_NE(server_.Get(kServerFile), first);
  WriteSetting(keys::kPassphrase, "tulip walnut 1987");
  ForgetPreviousPassphrase();
  EXPECT_EQ(commands::Download(session_), commands::Outcome::kFailed);
  EXPECT_NE(owner_.status.find(sealedcopy::kWrongPassphrase), std::string::npos);
}

// Encryption on and no passphrase: the settings are incomplete, and nothing is sent.
TEST_F(ServerCopyEncryption, EncryptionWithoutAPassphraseAsksForTheSettings) {
  WriteSetting(keys::kPassphrase, "");
  ForgetPreviousPassphrase();
  EXPECT_EQ(Upload(), commands::Outcome::kDeclined);
  EXPECT_EQ(owner_.fillIns, 1);
  EXPECT_TRUE(server_.Files().empty());
}

}  // namespace
