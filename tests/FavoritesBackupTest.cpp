// Backup and Restore of the whole Favorites folder, through their commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/Commands.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::Names;
using testsupport::ReadFile;
using testsupport::Snapshot;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

// Fixture that builds a Favorites tree of three shortcuts (Alpha.url, News/Daily.url,
// News/Deep/x.url) and three folders (News, News/Deep, Empty). That is why the status lines below
// report "3 files and 3 folders".
class FavoritesBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteShortcut(fav_ + "/Alpha.url", "http://a/");
    WriteShortcut(fav_ + "/News/Daily.url", "http://daily/");
    WriteShortcut(fav_ + "/News/Deep/x.url", "http://x/");
    // Empty holds no file, so the snapshots compare only if an empty folder is copied too.
    fs::create_directories(fav_ + "/Empty");
  }
  // Home holds nothing but the two folders and the data and config folders: no copy was left
  // behind under a temporary name.
  void ExpectNoLeftovers() {
    for (const std::string& name : Names(home_.path())) {
      EXPECT_TRUE(name == "Favorites" || name == "Favorites2" || name == ".local" ||
                  name == ".config")
          << name;
    }
  }
  // A plain file at the trash path keeps the trash folder from being made, so every move to the
  // trash fails.
  void BreakTrash() { WriteFile(trash_, "a file where the trash folder belongs"); }
  bool Backup() { return commands::Backup(session_) == commands::Outcome::kDone; }
  // Restore, the user answering Yes to its question.
  bool Restore() {
    // Set before each call, so every Restore in a test gets its Yes even after an earlier one used
    // an answer.
    owner_.answers = {true};
    return commands::Restore(session_) == commands::Outcome::kDone;
  }
  bool Exists() const { return commands::BackupExists(session_); }
  bool CanRestore() const { return commands::CanRestore(session_); }

  testsupport::TempHome home_;
  // Members initialize in declaration order: home_ must exist before fav_ reads it, and session_
  // comes last because it takes owner_, state_ and fav_.
  std::string fav_ = home_.favorites();
  // The backup sits beside the Favorites folder, under the same path with "2" appended.
  std::string bak_ = fav_ + "2";
  std::string trash_ = home_ / ".local/share/Trash";
  testsupport::TempDir state_;
  testsupport::RecordingOwner owner_;
  Session session_{owner_, Places(state_.path(), fav_)};
};

TEST_F(FavoritesBackupTest, BackupCopiesTheFolderAndEnablesRestore) {
  EXPECT_FALSE(Exists());
  EXPECT_TRUE(Backup());
  EXPECT_TRUE(Exists());
  EXPECT_EQ(Snapshot(bak_), Snapshot(fav_));
  // The status line ends in "\r\n", and later tests compare whole status strings, so that ending
  // is part of what they check.
  EXPECT_EQ(owner_.status, "Backup: 3 files and 3 folders copied to " + bak_ + ".\r\n");
  ExpectNoLeftovers();
}

TEST_F(FavoritesBackupTest, SecondBackupTrashesTheFirstAndCopiesAfresh) {
  Backup();
  const auto first = Snapshot(bak_);
  WriteShortcut(fav_ + "/Later.url", "http://later/");
  // Adding Later.url and removing Alpha.url keeps three files, so the count below stays at 3.
  fs::remove(fav_ + "/Alpha.url");
  owner_.status.clear();
  Backup();
  EXPECT_EQ(owner_.status, "Backup: 3 files and 3 folders copied to " + bak_ +
                               ". The previous backup is in the trash.\r\n");
  EXPECT_EQ(Snapshot(bak_), Snapshot(fav_));
  // The replaced backup is kept under the trash's files folder with a matching .trashinfo under
  // info, so it can be brought back.
  EXPECT_EQ(Snapshot(trash_ + "/files/Favorites2"), first);
  EXPECT_TRUE(fs::exists(trash_ + "/info/Favorites2.trashinfo"));
  EXPECT_TRUE(Exists());
  ExpectNoLeftovers();
}

TEST_F(FavoritesBackupTest, RestoreBringsBackTheBackupAndTrashesWhatChanged) {
  Backup();
  const auto saved = Snapshot(fav_);
  WriteShortcut(fav_ + "/Added.url", "http://added/");
  WriteShortcut(fav_ + "/News/Deep/x.url", "http://edited/");
  fs::remove(fav_ + "/News/Daily.url");
  fs::create_directories(fav_ + "/New folder");
  const std::string edited = ReadFile(fav_ + "/News/Deep/x.url");

  owner_.status.clear();
  Restore();
  EXPECT_EQ(Snapshot(fav_), saved);
  EXPECT_EQ(Snapshot(bak_), saved);
  // What was there before went to the trash, whole, and can be had back.
  EXPECT_EQ(ReadFile(trash_ + "/files/News/Deep/x.url"), edited);
  EXPECT_TRUE(fs::exists(trash_ + "/files/Added.url"));
  EXPECT_TRUE(fs::exists(trash_ + "/info/Added.url.trashinfo"));
  EXPECT_EQ(owner_.status, "Restore: 3 files and 3 folders copied from " + bak_ +
                               ". What the Favorites folder held before is in the trash.\r\n");
  ExpectNoLeftovers();
}

TEST_F(FavoritesBackupTest, RestoreIntoAMissingFavoritesFolderMakesIt) {
  Backup();
  const auto saved = Snapshot(fav_);
  fs::remove_all(fav_);
  Restore();
  EXPECT_EQ(Snapshot(fav_), saved);
}

TEST_F(FavoritesBackupTest, SymbolicLinksAreCopiedAsLinks) {
  testsupport::TempDir outside;
  WriteFile(outside / "big/file", "not part of the favorites");
  // A directory link to a tree outside Favorites: the backup must hold the link itself, not a copy
  // of big/file.
  fs::create_directory_symlink(outside / "big", fav_ + "/Outside");
  // A relative link; it must still read "Alpha.url" in the copy.
  fs::create_symlink("Alpha.url", fav_ + "/Same as alpha.url");
  Backup();
  EXPECT_EQ(Snapshot(bak_), Snapshot(fav_));
  EXPECT_EQ(fs::read_symlink(bak_ + "/Outside"), outside / "big");
  // Removing the link from Favorites means Restore must recreate it from the backup as a link.
  fs::remove(fav_ + "/Outside");
  Restore();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fav_ + "/Outside")));
  EXPECT_EQ(Snapshot(fav_), Snapshot(bak_));
}

// "&Restore" is enabled by anything of the backup's name, but only a folder is restored from.
TEST_F(FavoritesBackupTest, RestoreWithoutABackupFolderChangesNothing) {
  struct Case {
    const char* what;
    void (*make)(const std::string& backupPath);
    bool enabledAtStart;
  };
  // A file or a dangling link under the backup's name makes Exists() true, but CanRestore() stays
  // false for all three cases.
  const Case cases[] = {
      {"a file of that name", [](const std::string& b) { WriteFile(b, "my notes"); }, true},
      {"a link to nothing", [](const std::string& b) { fs::create_symlink(b + "-nowhere", b); },
       true},
      {"nothing", [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all on a link removes the link, not its target, so each case starts with no entry of
    // the backup's name.
    fs::remove_all(bak_);
    c.make(bak_);
    // The snapshot covers the whole home, so a trash folder or a partial copy made anywhere would
    // show up as a difference.
    const auto before = Snapshot(home_.path());
    owner_.status.clear();
    EXPECT_EQ(Exists(), c.enabledAtStart);
    EXPECT_FALSE(CanRestore());
    EXPECT_FALSE(Restore());
    EXPECT_EQ(Snapshot(home_.path()), before);
    EXPECT_EQ(owner_.status, "Restore failed: there is no backup folder " + bak_ + ".\r\n");
  }
}

TEST_F(FavoritesBackupTest, WithoutATrashNothingIsDeleted) {
  Backup();
  const auto saved = Snapshot(bak_);
  WriteShortcut(fav_ + "/Added.url", "http://added/");
  const auto current = Snapshot(fav_);
  BreakTrash();

  owner_.status.clear();
  // With the trash broken, the old backup can't be moved away, so Backup stops before copying and
  // bak_ keeps the first backup.
  Backup();
  EXPECT_EQ(Snapshot(bak_), saved);
  EXPECT_EQ(owner_.status,
            "Backup failed, the previous backup is kept: it can't be moved to the trash: " + bak_ +
                "\r\n");
  EXPECT_TRUE(Exists());

  owner_.status.clear();
  // Restore also stops at the first item it can't trash, here the added shortcut, and leaves
  // Favorites as it was.
  Restore();
  EXPECT_EQ(Snapshot(fav_), current);
  EXPECT_EQ(owner_.status,
            "Restore failed, the Favorites folder is unchanged: the trash can't take " + fav_ +
                "/Added.url\r\n");
  ExpectNoLeftovers();
}

TEST_F(FavoritesBackupTest, AFailedCopyKeepsWhatWasThere) {
  Backup();
  const auto saved = Snapshot(bak_);

  // Backup of a Favorites folder that has gone: the previous backup stays.
  fs::rename(fav_, home_ / "Favorites.moved");
  Backup();
  EXPECT_EQ(Snapshot(bak_), saved);
  EXPECT_NE(owner_.status.find("Backup failed, the previous backup is kept: " + fav_),
            std::string::npos)
      << owner_.status;
  fs::rename(home_ / "Favorites.moved", fav_);

  // Restore of a backup that can't be copied whole (here a path that grows too long in the
  // copy): the Favorites folder stays as it is.
  std::string deep = bak_;
  while (deep.size() < 4000) deep += "/" + std::string(100, 'd');
  // The cut keeps at most 4082 characters; with "/x.url" appended, the written path is at most
  // 4088 characters.
  WriteFile(deep.substr(0, 4090 - 8) + "/x.url", "x");
  WriteShortcut(fav_ + "/Added.url", "http://added/");
  const auto current = Snapshot(fav_);
  owner_.status.clear();
  Restore();
  EXPECT_EQ(Snapshot(fav_), current);
  EXPECT_NE(owner_.status.find("Restore failed, the Favorites folder is unchanged: "),
            std::string::npos)
      << owner_.status;
  // No files folder in the trash means nothing was trashed before the copy failed.
  EXPECT_FALSE(fs::exists(trash_ + "/files"));
  ExpectNoLeftovers();
}

TEST_F(FavoritesBackupTest, ADanglingLinkInFavoritesStopsRestoreBeforeAnyChange) {
  Backup();
  // The link is checked before anything moves, so Favorites is unchanged and the status names the
  // link.
  fs::create_symlink(home_ / "nowhere", fav_ + "/Broken");
  const auto current = Snapshot(fav_);
  owner_.status.clear();
  Restore();
  EXPECT_EQ(Snapshot(fav_), current);
  EXPECT_EQ(owner_.status,
            "Restore failed, the Favorites folder is unchanged: this can't be moved to the "
            "trash: " +
                fav_ + "/Broken\r\n");
}

TEST_F(FavoritesBackupTest, TheBackupStaysBesideAFavoritesPathWithATrailingSlash) {
  // Even with the trailing slash, the backup path must be Favorites2 and not a folder named 2
  // inside Favorites.
  Session slashed(owner_, Places(state_.path(), fav_ + "/"));
  commands::Backup(slashed);
  EXPECT_EQ(Snapshot(bak_), Snapshot(fav_));
  EXPECT_FALSE(fs::exists(fav_ + "/2"));
  EXPECT_TRUE(commands::BackupExists(slashed));
}

// Stopped while it copies, neither Backup nor Restore changes anything, and no part of a copy
// stays behind.
TEST_F(FavoritesBackupTest, AStoppedBackupOrRestoreChangesNothing) {
  for (int i = 0; i < 100; ++i) {
    WriteShortcut(fav_ + "/Many/L" + std::to_string(i) + ".url", "http://l/");
  }
  ASSERT_TRUE(Backup());
  EXPECT_GT(owner_.progressCalls, 0);
  WriteShortcut(fav_ + "/Later.url", "http://later/");
  const auto favorites = Snapshot(fav_);
  const auto backup = Snapshot(bak_);
  owner_.status.clear();
  // This makes the next Backup stop, as its "stopped" status line shows.
  owner_.interruptAfter = 0;
  EXPECT_FALSE(Backup());
  // This makes the following Restore stop, as its "stopped" status line shows.
  owner_.interruptChecks = 0;
  EXPECT_FALSE(Restore());
  EXPECT_EQ(owner_.status,
            "Backup stopped: the previous backup is kept.\r\n"
            "Restore stopped: the Favorites folder is unchanged.\r\n");
  EXPECT_EQ(Snapshot(fav_), favorites);
  EXPECT_EQ(Snapshot(bak_), backup);
  // Neither stopped command trashed anything: the trash folder was never created.
  EXPECT_FALSE(fs::exists(trash_));
  ExpectNoLeftovers();
}
