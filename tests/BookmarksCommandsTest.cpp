// Importing a browser's bookmarks file into the Favorites folder and exporting the local tree as
// one: the commands with a recording owner, on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/Commands.h"
#include "commands/TreePaths.h"
#include "model/FavoritesScan.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

namespace fs = std::filesystem;
using commands::Outcome;
using testsupport::Describe;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

namespace {

// Holds two folders (News, escape) and five links; the javascript: link is left out and counted
// apart. Daily's address differs from the shortcut SetUp writes, Weekly is new, escape collides
// with a symlink, and B/W needs renaming.
constexpr const char* kBookmarks =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
    "  <DT><A HREF=\"http://alpha/\">Alpha</A>\n"
    "  <DT><H3>News</H3>\n  <DL><p>\n"
    "    <DT><A HREF=\"http://daily-new/\">Daily</A>\n"
    "    <DT><A HREF=\"http://weekly/\">Weekly</A>\n"
    "    <DT><A HREF=\"javascript:void(0)\">Script</A>\n"
    "  </DL><p>\n"
    "  <DT><H3>escape</H3>\n  <DL><p>\n    <DT><A HREF=\"http://x/\">x</A>\n  </DL><p>\n"
    "  <DT><A HREF=\"http://b/\">B/W</A>\n"
    "</DL><p>\n";

// Each test gets a fresh temporary home with Alpha.url, News/Daily.url, an escape symlink pointing
// outside the Favorites folder, and the bookmarks file.
class BookmarksCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha/");
    WriteShortcut(home_.favorites() + "/News/Daily.url", "http://daily/");
    fs::create_directories(home_ / "outside");
    // escape points to a folder outside the Favorites folder, so an import that followed it would
    // write into home/outside.
    fs::create_directory_symlink(home_ / "outside", home_.favorites() + "/escape");
    WriteFile(file_, kBookmarks);
    // The local tree is read from the disk before each test, so tests start from the folder's
    // state.
    commands::RefreshLocal(session_);
  }

  // The local tree as Describe text, for comparing before and after.
  std::string Local() { return Describe(session_.Manager().LocalTree().Root()); }

  testsupport::TempHome home_;
  testsupport::RecordingOwner owner_;
  // places_ and session_ are built from home_ and owner_, which are initialized first because they
  // are declared first. Reordering these members would build them from unconstructed objects.
  Places places_{home_ / "state", home_.favorites()};
  Session session_{owner_, places_};
  std::string file_ = home_ / "bookmarks.html";
};

// The bookmarks come in as a server copy does: what is missing is added, a link of an existing
// name takes the file's address, nothing else changes, and nothing is reached through a link
// out of the Favorites folder. The local tree is read again from the disk.
TEST_F(BookmarksCommands, ImportMergesIntoTheFavoritesFolderAsSynchronizeDoes) {
  ASSERT_EQ(commands::ImportBookmarks(session_, file_), Outcome::kDone);
  // The first status line gives the counts of the read. Both other expected lines are matched
  // anywhere in the log.
  EXPECT_EQ(owner_.status.substr(0, owner_.status.find("\r\n")),
            "read 2 folders and 5 links from " + file_);
  EXPECT_NE(owner_.status.find("left out 1 script bookmark (javascript:)\r\n"), std::string::npos);
  EXPECT_NE(owner_.status.find("named B-W: a name can't hold \"/\" or \"\\\"\r\n"),
            std::string::npos);
  // Success tells the user nothing directly; the renames and the skipped script appear only in the
  // status log.
  EXPECT_TRUE(owner_.told.empty());
  // Alpha is unchanged, Daily takes the file's address, and Weekly and B-W are added. x, inside
  // escape, is not written anywhere.
  EXPECT_EQ(commands::TreeLines(session_.Manager().LocalTree()),
            "Alpha\thttp://alpha/\n"
            "B-W\thttp://b/\n"
            "News\nNews/Daily\thttp://daily-new/\nNews/Weekly\thttp://weekly/\n");
  EXPECT_TRUE(fs::is_empty(home_ / "outside"));

  // Everything is there now: a second import writes nothing.
  const auto before = testsupport::Snapshot(home_.favorites());
  ASSERT_EQ(commands::ImportBookmarks(session_, file_), Outcome::kDone);
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
}

// A dry run lists, in file order, each write it would make. Alpha already has the same address and
// gets no line. Neither the home folder nor the session's tree changes.
TEST_F(BookmarksCommands, ADryRunSaysWhatTheImportWouldWrite) {
  const auto before = testsupport::Snapshot(home_.path());
  const std::string local = Local();
  ASSERT_EQ(commands::ImportBookmarks(session_, file_, {.dryRun = true}), Outcome::kDone);
  // The substring starts at the first "would", skipping the summary lines that come before it.
  EXPECT_EQ(owner_.status.substr(owner_.status.find("would")),
            "would replace the address of News/Daily: http://daily/ -> http://daily-new/\r\n"
            "would create link News/Weekly\thttp://weekly/\r\n"
            "would not write escape: something else of that name is there\r\n"
            "would create link B-W\thttp://b/\r\n");
  EXPECT_EQ(testsupport::Snapshot(home_.path()), before);
  EXPECT_EQ(Local(), local);
}

// A missing file and a text file each fail with exactly one error notice, write no status, and
// leave the folder alone.
TEST_F(BookmarksCommands, AFileThatGivesNoBookmarksIsRefusedAndChangesNothing) {
  WriteFile(home_ / "notes.txt", "Remember the milk.\n");
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {home_ / "missing.html", home_ / "missing.html can't be read."},
      {home_ / "notes.txt", home_ / "notes.txt is not a bookmarks file. Export the bookmarks from "
                                    "the browser as an HTML file and import that file."},
  };
  const auto before = testsupport::Snapshot(home_.favorites());
  for (const auto& c : cases) {
    // told is cleared before each case, so the size check counts only that case's notices.
    owner_.told.clear();
    EXPECT_EQ(commands::ImportBookmarks(session_, c.file), Outcome::kFailed) << c.file;
    ASSERT_EQ(owner_.told.size(), 1u) << c.file;
    EXPECT_EQ(owner_.told[0].text, c.says);
    EXPECT_EQ(owner_.told[0].kind, CommandOwner::Notice::kError);
  }
  EXPECT_EQ(owner_.status, "");
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
}

TEST_F(BookmarksCommands, AnImportStoppedWhileReadingChangesNothing) {
  // The comment runs over 3 << 20 = 3,145,728 spaces before the only link, so the reader reports
  // progress before it reaches New.
  WriteFile(file_, "<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><!--" + std::string(3 << 20, ' ') +
                       "--><DT><A HREF=\"http://new/\">New</A></DL>");
  // With interruptAfter 0, the owner stops the import at its first progress report, which
  // progressCalls 1 confirms.
  owner_.interruptAfter = 0;
  const auto before = testsupport::Snapshot(home_.favorites());
  EXPECT_EQ(commands::ImportBookmarks(session_, file_), Outcome::kFailed);
  EXPECT_EQ(owner_.status, "import stopped: nothing was changed\r\n");
  EXPECT_EQ(owner_.progressCalls, 1);
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
}

// Export, then import into an empty Favorites folder: the same tree.
TEST_F(BookmarksCommands, ExportedBookmarksImportIntoAnEmptyFavoritesFolderAsTheSameTree) {
  // This name holds &, <, quotes and non-ASCII letters, and the address holds & and quotes. The
  // export must escape all of them and the import must undo that.
  WriteShortcut(home_.favorites() + "/R&D <\"lab\">/Ünïcødé 日本.url", "http://u/?a=1&b=\"2\"");
  WriteShortcut(home_.favorites() + "/News/Deep/Deeper/Bottom.url", "http://bottom/");
  fs::create_directories(home_.favorites() + "/Empty");
  // escape is removed so the local tree holds only what an import can recreate.
  fs::remove(home_.favorites() + "/escape");
  commands::RefreshLocal(session_);
  const std::string exported = home_ / "exported.html";
  ASSERT_EQ(commands::ExportBookmarks(session_, exported), Outcome::kDone);

  const std::string other = home_ / "Other Favorites";
  fs::create_directories(other);
  testsupport::RecordingOwner otherOwner;
  // A second session with its own state folder and an empty Favorites folder, so the import starts
  // from nothing.
  Session otherSession(otherOwner, Places(home_ / "other-state", other));
  ASSERT_EQ(commands::ImportBookmarks(otherSession, exported), Outcome::kDone);
  // No "named" line means no name was changed on the way back.
  EXPECT_EQ(otherOwner.status.find("named"), std::string::npos) << otherOwner.status;
  FavoritesTree scanned;
  // The other folder is scanned straight from disk, not read through otherSession, so the check
  // sees what was actually written.
  ScanFavorites(scanned, other);
  EXPECT_EQ(Describe(scanned.Root()), Local());

  // Unchecked nodes stay out of the file.
  ASSERT_TRUE(commands::ExcludePath(session_.Manager().LocalTree(), "News"));
  ASSERT_EQ(commands::ExportBookmarks(session_, exported), Outcome::kDone);
  // Daily lives under News, so its absence shows the whole unchecked folder was left out.
  EXPECT_EQ(ReadFile(exported).find("Daily"), std::string::npos);
}

// A file cut off while it was written or copied: nothing comes in without the user's Yes, and the
// name the cut shortened is never written.
TEST_F(BookmarksCommands, AFileThatEndsEarlyComesInOnlyAfterAYes) {
  const std::string whole =
      ReadFile(std::string(QUILLMERE_TEST_DATA) + "/bookmarks/firefox-esr-153.html");
  WriteFile(file_, whole.substr(0, whole.find(">Two  spaces<") + 4));  // "...>Two"
  const auto before = testsupport::Snapshot(home_.path());
  // With no answers queued, the question gets no yes: the import is declined and nothing on disk
  // changes.
  EXPECT_EQ(commands::ImportBookmarks(session_, file_), Outcome::kDeclined);
  ASSERT_EQ(owner_.asked.size(), 1u);
  // The question counts only what was read before the cut: 0 folders and 6 links.
  EXPECT_EQ(owner_.asked[0], file_ +
                                 " ends early, as if it was cut off. Import the 0 folders and 6 "
                                 "links read before its end?");
  EXPECT_NE(
      owner_.status.find(file_ + " ends early: it may have been cut off while it was written or "
                                 "copied\r\nimport stopped: nothing was changed\r\n"),
      std::string::npos)
      << owner_.status;
  EXPECT_EQ(testsupport::Snapshot(home_.path()), before);

  // One yes is queued, so the second import asks again and then goes ahead.
  owner_.answers = {true};
  ASSERT_EQ(commands::ImportBookmarks(session_, file_), Outcome::kDone);
  EXPECT_TRUE(fs::exists(home_.favorites() + "/Blank at the end.url"));
  // No shortcut starts with "Two", so the name the cut shortened never reaches the disk.
  for (const auto& entry : fs::directory_iterator(home_.favorites())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("Two")) << entry.path();
  }
}

// The browsers' toolbar is the links folder the shell names, "Links" when it names none: an
// export marks it, an import fills it.
TEST_F(BookmarksCommands, TheToolbarIsTheShellsLinksFolderBothWays) {
  // Links marks the toolbar while the shell names no folder. Quick Links stays an ordinary folder
  // until the setting names it.
  WriteShortcut(home_.favorites() + "/Links/T.url", "http://t/");
  WriteShortcut(home_.favorites() + "/Quick Links/Q.url", "http://q/");
  commands::RefreshLocal(session_);
  const std::string exported = home_ / "exported.html";
  ASSERT_EQ(commands::ExportBookmarks(session_, exported), Outcome::kDone);
  EXPECT_NE(ReadFile(exported).find("PERSONAL_TOOLBAR_FOLDER=\"true\">Links</H3>"),
            std::string::npos);

  // Naming Quick Links in the shell's setting moves the toolbar mark to that folder on the next
  // export.
  ASSERT_TRUE(
      platform::RegSetString(platform::kBrowserToolbarKey, "LinksFolderName", "Quick Links"));
  ASSERT_EQ(commands::ExportBookmarks(session_, exported), Outcome::kDone);
  const std::string text = ReadFile(exported);
  EXPECT_NE(text.find("PERSONAL_TOOLBAR_FOLDER=\"true\">Quick Links</H3>"), std::string::npos);
  EXPECT_EQ(text.find("PERSONAL_TOOLBAR_FOLDER=\"true\">Links</H3>"), std::string::npos);

  // The test export's toolbar contents go into Quick Links, and no folder named after the
  // browser's toolbar is created.
  ASSERT_EQ(commands::ImportBookmarks(
                session_, std::string(QUILLMERE_TEST_DATA) + "/bookmarks/firefox-esr-153.html"),
            Outcome::kDone);
  EXPECT_TRUE(fs::exists(home_.favorites() + "/Quick Links/On the toolbar.url"));
  EXPECT_TRUE(fs::exists(home_.favorites() + "/Quick Links/Toolbar folder/Inside.url"));
  EXPECT_FALSE(fs::exists(home_.favorites() + "/Bookmarks Toolbar"));
  EXPECT_NE(owner_.status.find("named Quick Links: the browser's toolbar goes into the links "
                               "folder\r\n"),
            std::string::npos);
}

// A path under a missing folder fails with one error notice. A directory standing at the target
// path also fails.
TEST_F(BookmarksCommands, AnExportThatCantBeWrittenSaysSo) {
  const std::string missing = home_ / "no/such/bookmarks.html";
  EXPECT_EQ(commands::ExportBookmarks(session_, missing), Outcome::kFailed);
  ASSERT_EQ(owner_.told.size(), 1u);
  EXPECT_EQ(owner_.told[0].text, "The favorites can't be written to " + missing + ".");
  EXPECT_EQ(owner_.told[0].kind, CommandOwner::Notice::kError);
  fs::create_directories(home_ / "taken.html");
  EXPECT_EQ(commands::ExportBookmarks(session_, home_ / "taken.html"), Outcome::kFailed);
  // The directory stays empty, so nothing was written into it in place of the file.
  EXPECT_TRUE(fs::is_empty(home_ / "taken.html"));
}

}  // namespace
