// "Sync both ways" as the window and the command line run it: two machines (two Favorites
// folders and state folders, one settings store) over an FTP server that keeps its files in
// memory, the real Favorites folders on disk, the desktop's trash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/Commands.h"
#include "commands/Settings.h"
#include "platform/FileLock.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using commands::Outcome;
using testsupport::ReadFile;
using testsupport::WriteShortcut;

namespace {

struct Machine {
  Machine(const testsupport::TempHome& home, const std::string& name, int ftpPort)
      : favorites(home / (name + "/Favorites")),
        places(home / (name + "/state"), favorites),
        session(owner, places) {
    // The folder is made only after places and session are built, because the member initialisers
    // run first. The port points both machines at the same in-memory FTP server.
    fs::create_directories(favorites);
    session.Network().ftpPort = ftpPort;
  }
  // Clears the recorded status first, so owner.status afterwards holds only this run's lines.
  Outcome Sync(commands::SyncBothWaysOptions options = {}) {
    owner.status.clear();
    return commands::SyncBothWays(session, options);
  }
  std::string File(const std::string& relative) const { return favorites + "/" + relative; }
  // Gives 0 when the file is missing, so tests check for nonzero before comparing. An equal inode
  // later shows that the file was renamed, not deleted and written again.
  ino_t Inode(const std::string& relative) const {
    struct stat st {};
    return ::stat(File(relative).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // Members are initialised in this order. favorites must come before places, and owner and places
  // before session, since each constructor above uses the earlier ones.
  std::string favorites;
  testsupport::RecordingOwner owner;
  Places places;
  Session session;
};

class SyncCommand : public ::testing::Test {
 protected:
  // Both machines read this one settings store, so a and b share the server address and account in
  // every test.
  void SetUp() override {
    WriteSetting(keys::kSaveMethod, 1);
    WriteSetting(keys::kFtp, "127.0.0.1");
    WriteSetting(keys::kUser, "alice");
    WriteSetting(keys::kPass, "s3cret");
  }
  // Reads a file from the desktop trash under the shared temporary home, by the name the trashed
  // file had.
  std::string Trashed(const std::string& name) const {
    return ReadFile(m_home / (".local/share/Trash/files/" + name));
  }

  testsupport::TempHome m_home;
  testsupport::MemoryFtpServer m_server;
  // Declared after m_home and m_server, so both already exist when the machines are built from
  // them.
  Machine m_a{m_home, "a", m_server.port()};
  Machine m_b{m_home, "b", m_server.port()};
};

TEST_F(SyncCommand, DeletionsStickMovesAreMovesAndNothingComesBack) {
  WriteShortcut(m_a.File("News/Daily.url"), "http://daily/");
  WriteShortcut(m_a.File("Old.url"), "http://old/");
  WriteShortcut(m_a.File("Mail.url"), "http://mail/");
  // A sends its three links and B then makes them in its own folder; the inode check below relies
  // on that copy existing.
  ASSERT_EQ(m_a.Sync(), Outcome::kDone) << m_a.owner.status;
  ASSERT_EQ(m_b.Sync(), Outcome::kDone) << m_b.owner.status;
  const ino_t daily = m_b.Inode("News/Daily.url");
  ASSERT_NE(daily, 0u);

  // Machine A deletes one, renames a folder and gives one another address.
  fs::remove(m_a.File("Old.url"));
  fs::rename(m_a.File("News"), m_a.File("Press"));
  WriteShortcut(m_a.File("Mail.url"), "http://post/");
  // A must sync before B, so the server copy already holds A's deletion, rename and new address
  // when B merges.
  ASSERT_EQ(m_a.Sync(), Outcome::kDone) << m_a.owner.status;
  ASSERT_EQ(m_b.Sync(), Outcome::kDone) << m_b.owner.status;
  // B reports each change it made here, then the totals. The server copy is unchanged because B
  // had nothing of its own to send.
  EXPECT_EQ(m_b.owner.status,
            "Download from ftp server successfully\r\n"
            "Address replaced here: Mail: http://mail/ -> http://post/ (the old shortcut is in "
            "the trash)\r\n"
            "Moved here: News -> Press\r\n"
            "Deleted here: Old (in the trash)\r\n"
            "Favorites folder: 0 added, 1 deleted, 1 moved, 1 address replaced\r\n"
            "Server copy: unchanged\r\n");
  // The folder was moved, not made anew: the same file.
  EXPECT_EQ(m_b.Inode("Press/Daily.url"), daily);
  EXPECT_FALSE(fs::exists(m_b.File("News")));
  EXPECT_FALSE(fs::exists(m_b.File("Old.url")));
  EXPECT_NE(Trashed("Old.url").find("http://old/"), std::string::npos);
  EXPECT_NE(Trashed("Mail.url").find("http://mail/"), std::string::npos);
  EXPECT_NE(ReadFile(m_b.File("Mail.url")).find("URL=http://post/"), std::string::npos);

  // Both again: what was deleted stays deleted on both.
  ASSERT_EQ(m_a.Sync(), Outcome::kDone);
  ASSERT_EQ(m_b.Sync(), Outcome::kDone);
  EXPECT_FALSE(fs::exists(m_a.File("Old.url")));
  EXPECT_FALSE(fs::exists(m_b.File("Old.url")));
  EXPECT_EQ(m_server.Get("favorites.txt"),
            "Favorites\r\n\tMail\x01http://post/\r\n\tPress\r\n\t\tDaily\x01http://daily/\r\n");

  // The last sync, for the window's "Last sync:" line; the server view shows the copy.
  const std::optional<commands::SyncSummary> last = commands::LastSync(m_b.session);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->changedSomething);
  EXPECT_EQ(last->when.size(), 19u);  // "2026-12-11 14:05:09"
  // The working copy of the server file in B's state folder matches what the server now holds.
  EXPECT_EQ(ReadFile(m_b.places.WorkingFile(Places::kServerFile)), m_server.Get("favorites.txt"));
}

TEST_F(SyncCommand, ExclusionsAreRememberedAndKeptOutOfSync) {
  Machine& b = m_b;
  WriteShortcut(b.File("Private/Bank.url"), "http://bank/");
  WriteShortcut(b.File("Shared.url"), "http://shared/");
  ASSERT_EQ(commands::ExcludeFromSync(b.session, "/Private/"), Outcome::kDone);
  EXPECT_EQ(b.owner.status,
            "Private is kept out of Sync from now on: not sent, not made here, not deleted on "
            "either side.\r\n");
  // "/Private/" and "Private" count as one exclusion, so the list below holds Private only once.
  ASSERT_EQ(commands::ExcludeFromSync(b.session, "Private"), Outcome::kDone);
  ASSERT_EQ(commands::ExcludeFromSync(b.session, "Work/Team"), Outcome::kDone);
  EXPECT_EQ(commands::SyncExclusions(b.session),
            (std::vector<std::string>{"Private", "Work/Team"}));
  EXPECT_EQ(commands::IncludeInSync(b.session, "Work/Team"), Outcome::kDone);
  // Including a path that was never excluded fails, and the reason goes to owner.told rather than
  // to the status.
  EXPECT_EQ(commands::IncludeInSync(b.session, "Nothing"), Outcome::kFailed);
  EXPECT_EQ(b.owner.told.back().text, "Nothing is not kept out of Sync.");
  EXPECT_EQ(commands::SyncExclusions(b.session), std::vector<std::string>{"Private"});

  ASSERT_EQ(b.Sync(), Outcome::kDone) << b.owner.status;
  EXPECT_EQ(m_server.Get("favorites.txt"), "Favorites\r\n\tShared\x01http://shared/\r\n");
  // Another machine's Private folder reaches the server but not this machine.
  WriteShortcut(m_a.File("Private/Diary.url"), "http://diary/");
  ASSERT_EQ(m_a.Sync(), Outcome::kDone);
  ASSERT_EQ(b.Sync(), Outcome::kDone);
  EXPECT_FALSE(fs::exists(b.File("Private/Diary.url")));
  EXPECT_TRUE(fs::exists(b.File("Private/Bank.url")));
  EXPECT_NE(m_server.Get("favorites.txt").find("Diary"), std::string::npos);
  EXPECT_EQ(m_server.Get("favorites.txt").find("Bank"), std::string::npos);
}

// Each store has its base: a machine that syncs with another account first joins both sides.
TEST_F(SyncCommand, EachStoreHasItsOwnBase) {
  WriteShortcut(m_a.File("One.url"), "http://one/");
  ASSERT_EQ(m_a.Sync(), Outcome::kDone);
  // Switching the user makes the next sync work with another account's store, whose server copy
  // holds only Two.
  WriteSetting(keys::kUser, "bob");
  m_server.Put("favorites.txt", "Favorites\r\n\tTwo\x01http://two/\r\n");
  ASSERT_EQ(m_a.Sync(), Outcome::kDone) << m_a.owner.status;
  // Nothing of one store was taken for a deletion in the other.
  EXPECT_TRUE(fs::exists(m_a.File("One.url")));
  EXPECT_TRUE(fs::exists(m_a.File("Two.url")));
  // Counts the base files in the state folder: one per store means A's first base was not used
  // when merging the second store.
  std::size_t bases = 0;
  for (const auto& entry : fs::directory_iterator(m_a.places.StateFolder())) {
    bases += entry.path().filename().string().starts_with("sync-base-");
  }
  EXPECT_EQ(bases, 2u);
}

TEST_F(SyncCommand, TwoRunsNeverInterleave) {
  ASSERT_TRUE(m_a.places.EnsureStateFolder());
  // Holding the lock file stands for another running instance. The sync must fail at once and
  // upload nothing, so the server file stays empty.
  Expected<platform::FileLock> held = platform::FileLock::Take(m_a.places.WorkingFile(".lock"));
  ASSERT_TRUE(held);
  EXPECT_EQ(m_a.Sync(), Outcome::kFailed);
  ASSERT_FALSE(m_a.owner.told.empty());
  EXPECT_EQ(m_a.owner.told.back().text.rfind("Another Quillmere is working with ", 0), 0u);
  EXPECT_EQ(m_server.Get("favorites.txt"), "");
}

}  // namespace
