/*
 * Scans a Favorites folder on disk into a tree of folders and links, and checks the tree, rendered
 * as indented text by Describe, against what the folder holds. The fixture gives each test a fresh
 * temporary home whose Favorites folder the tests fill with shortcut files, folders, odd names,
 * symbolic links and locked folders. Scan runs ScanLocal on the folder the platform reports, keeps
 * the ScanReport for its counts, and returns the rendering. Some tests call ScanLocal directly, to
 * pass their own folder or a RecordingOwner that watches progress and can stop the scan, and then
 * check the node count and LocalGeneration.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "model/FavoritesManager.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

using testsupport::Describe;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

class FavoritesScan : public ::testing::Test {
 protected:
  // Each call rescans and replaces report_, and a second scan gives the same tree rather than
  // adding onto the first.
  std::string Scan() {
    report_ = manager_.ScanLocal(platform::FavoritesFolder());
    return Describe(manager_.LocalTree().Root());
  }
  ScanReport report_;
  testsupport::TempHome home_;
  // Set from home_, which is declared above it and so is built first; the folder it names need not
  // exist yet.
  std::string fav_ = home_.favorites();
  FavoritesManager manager_;
};

TEST_F(FavoritesScan, MissingOrEmptyFolderGivesTheRootAlone) {
  // Nothing has created the folder yet, so this is the missing case; the next scan sees it present
  // but empty.
  EXPECT_EQ(Scan(), "Favorites\n");
  std::filesystem::create_directories(fav_);
  EXPECT_EQ(Scan(), "Favorites\n");
}

TEST_F(FavoritesScan, FoldersKeepTheirWholeNamesAndLinksDropTheExtension) {
  WriteShortcut(fav_ + "/zeta.url", "http://z/");
  WriteShortcut(fav_ + "/Alpha.url", "http://a/");
  WriteShortcut(fav_ + "/Tech.News/Daily.News.url", "http://daily/");
  WriteShortcut(fav_ + "/Tech.News/deep/x.url", "http://x/");
  WriteShortcut(fav_ + "/beta/.cache", "http://cache/");
  // The ".lnk" file is still listed as a link: the text after the last dot is dropped whatever it
  // is, and it is the URL inside that makes a file a link.
  WriteShortcut(fav_ + "/beta/other.lnk", "http://not-url-extension/");
  // Neither this file nor the next holds a URL line, and neither appears in the tree.
  WriteFile(fav_ + "/beta/desktop.ini", "[.ShellClassInfo]\r\nLocalizedResourceName=x\r\n");
  WriteFile(fav_ + "/beta/no-url.url", "[InternetShortcut]\r\nIDList=\r\n");
  WriteShortcut(fav_ + "/.hidden folder/h.url", "http://h/");
  WriteShortcut(fav_ + "/v1.0/a.url", "http://v10/");
  WriteShortcut(fav_ + "/v1.5/a.url", "http://v15/");
  // An empty folder still gets its node.
  std::filesystem::create_directories(fav_ + "/empty");
  // Folders and links share one order that ignores case, and names starting with a dot are listed
  // like any other.
  EXPECT_EQ(Scan(),
            "Favorites\n"
            "  .hidden folder\n"
            "    h | http://h/\n"
            "  Alpha | http://a/\n"
            "  beta\n"
            "     | http://cache/\n"  // ".cache": everything before the last dot, which is nothing
            "    other | http://not-url-extension/\n"
            "  empty\n"
            "  Tech.News\n"
            "    Daily.News | http://daily/\n"
            "    deep\n"
            "      x | http://x/\n"
            "  v1.0\n"
            "    a | http://v10/\n"
            "  v1.5\n"
            "    a | http://v15/\n"
            "  zeta | http://z/\n");
}

TEST_F(FavoritesScan, OrdersWithoutRegardToCaseAndSkipsNamesTheListCantCarry) {
  // The expected order, Apps, zoo, _Archive, is what comparing upper-cased names gives: "_" sorts
  // after "Z".
  WriteShortcut(fav_ + "/_Archive.url", "http://archive/");
  WriteShortcut(fav_ + "/zoo.url", "http://zoo/");
  WriteShortcut(fav_ + "/Apps.url", "http://apps/");
  // A mail server turns a lone CR or LF into CR LF: no name may hold one.
  WriteShortcut(fav_ + "/cr\ronly.url", "http://cr/");
  // A folder whose name can't be listed is left out with everything in it, and it counts once
  // among the unlistable names.
  WriteShortcut(fav_ + "/lf\nonly/inside.url", "http://lf/");
  WriteShortcut(fav_ + "/\ttab.url", "http://tab/");
  WriteShortcut(fav_ + "/one\x01two.url", "http://split/");
  WriteShortcut(fav_ + "/line\r\nbreak/inside.url", "http://inside/");
  EXPECT_EQ(Scan(),
            "Favorites\n"
            "  Apps | http://apps/\n"
            "  zoo | http://zoo/\n"
            "  _Archive | http://archive/\n");
  // Five names: those with CR, LF, tab, byte 1, and CR LF; the two files inside skipped folders
  // add nothing to the count.
  EXPECT_EQ(report_.unlistableNames, 5u);
}

TEST_F(FavoritesScan, ScanningTwiceGivesTheSameTree) {
  WriteShortcut(fav_ + "/a/b.url", "http://b/");
  WriteShortcut(fav_ + "/c.url", "http://c/");
  const std::string first = Scan();
  EXPECT_EQ(Scan(), first);
}

TEST_F(FavoritesScan, UnreadableFolderAndSymbolicLinksDoNotStopTheScan) {
  WriteShortcut(fav_ + "/a.url", "http://a/");
  WriteShortcut(fav_ + "/locked/x.url", "http://x/");
  WriteShortcut(fav_ + "/z.url", "http://z/");
  // A link back to the top would make the scan endless if it were followed.
  ASSERT_EQ(::symlink(fav_.c_str(), (fav_ + "/loop").c_str()), 0);
  ::chmod((fav_ + "/locked").c_str(), 0);
  // The scan runs while the folder has mode 0; the mode is put back right after, so the temporary
  // home can be removed.
  const std::string tree = Scan();
  ::chmod((fav_ + "/locked").c_str(), 0755);
  // Root reads a mode-0 folder regardless and so sees x.url; any other user gets the folder with
  // no children. The "loop" link is in neither tree.
  if (::geteuid() == 0) {
    EXPECT_EQ(tree, "Favorites\n  a | http://a/\n  locked\n    x | http://x/\n  z | http://z/\n");
  } else {
    EXPECT_EQ(tree, "Favorites\n  a | http://a/\n  locked\n  z | http://z/\n");
  }
}

// Deeper than any path by name can reach (2,100 levels of "/d" are 4,200 bytes): the scan goes
// relative to the open folder, so it reads the chain whole and finds the link at its end.
TEST_F(FavoritesScan, AFolder2100LevelsDeepIsScannedWhole) {
  constexpr int kDepth = 2100;
  std::filesystem::create_directories(fav_);
  // Each level is made and opened relative to the descriptor of the level above, so no call ever
  // takes the long path, and the parent is closed once the child is open, keeping one descriptor
  // open at any depth.
  int fd = ::open(fav_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  const std::string shortcut = "[InternetShortcut]\r\nURL=http://bottom/\r\n";
  const int file = ::openat(fd, "bottom.url", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, shortcut.data(), shortcut.size()), static_cast<ssize_t>(shortcut.size()));
  ::close(file);
  ::close(fd);

  // Complete() reports a scan that reached every folder.
  EXPECT_TRUE(manager_.ScanLocal(fav_).Complete());
  // The root, 2,100 folders and the one link: 2,102 nodes.
  EXPECT_EQ(manager_.LocalTree().NodeCount(), static_cast<size_t>(kDepth) + 2);
  const FavoriteNode* node = manager_.LocalTree().Root();
  // Each folder holds only the next "d", so firstChild walks straight down; after 2,100 steps node
  // is the deepest folder.
  for (int i = 0; i < kDepth; ++i) node = node->firstChild;
  ASSERT_NE(node->firstChild, nullptr);
  // A link's text is its name, byte 1, then its URL.
  EXPECT_EQ(node->firstChild->text, "bottom\x01http://bottom/");
  // A tree this deep can't be removed by path: take it down from the top, level by level.
  for (std::string top = fav_ + "/d"; std::filesystem::exists(top);) {
    std::string deepest = top;
    // Each round reaches at most 500 levels, 1,000 bytes of "/d", below top, so every path used
    // stays short.
    for (int i = 0; i < 500 && std::filesystem::exists(deepest + "/d"); ++i) deepest += "/d";
    if (deepest == top) {
      std::filesystem::remove_all(top);
      break;
    }
    // The deep part is moved out of the way, the at most 501 levels above it are removed, and the
    // deep part comes back as the new top; when no "/d" is under top, the branch above removes the
    // last folder and ends the loop.
    std::filesystem::rename(deepest, fav_ + "/rest");
    std::filesystem::remove_all(top);
    std::filesystem::rename(fav_ + "/rest", top);
  }
}

TEST_F(FavoritesScan, LongUrlIsKeptWhole) {
  // A URL of over 5,000 bytes, which Url() must give back byte for byte.
  const std::string url = "http://long/" + std::string(5000, 'u');
  WriteShortcut(fav_ + "/l.url", url);
  Scan();
  // The only link is the root's first child.
  EXPECT_EQ(manager_.LocalTree().Root()->firstChild->Url(), url);
}

TEST_F(FavoritesScan, FollowsTheRelocatedFavoritesFolder) {
  WriteShortcut(home_ / "Moved/m.url", "http://m/");
  // The user shell folders key names the moved folder, and FavoritesFolder follows it, so Scan
  // reads there.
  platform::RegSetString(platform::kUserShellFoldersKey, "Favorites", home_ / "Moved");
  EXPECT_EQ(Scan(), "Favorites\n  m | http://m/\n");
}

// A scan tells its progress and can be stopped; a stopped one leaves the tree shown, and its
// generation, as they were, so no view shows a part of the folder as if it were the whole.
TEST_F(FavoritesScan, AStoppedScanChangesNothingAndAWholeOneReportsProgress) {
  // 600 links spread over F0, F1 and F2, 200 in each.
  for (int i = 0; i < 600; ++i) {
    WriteShortcut(fav_ + "/F" + std::to_string(i % 3) + "/L" + std::to_string(i) + ".url",
                  "http://l/");
  }
  testsupport::RecordingOwner watching;
  EXPECT_FALSE(manager_.ScanLocal(fav_, &watching).stopped);
  // The root, three folders and 600 links: 604 nodes.
  EXPECT_EQ(manager_.LocalTree().NodeCount(), 604u);
  EXPECT_GT(watching.progressCalls, 0);
  EXPECT_GT(watching.lastProgress, 0);
  const std::string before = Describe(manager_.LocalTree().Root());
  const unsigned generation = manager_.LocalGeneration();

  // A new link the stopped scan would have found had it run to the end.
  WriteShortcut(fav_ + "/New.url", "http://new/");
  testsupport::RecordingOwner stopping;
  // Zero makes the first interrupt check ask to stop, and the check below shows there was exactly
  // one.
  stopping.interruptAfter = 0;
  EXPECT_TRUE(manager_.ScanLocal(fav_, &stopping).stopped);
  EXPECT_EQ(stopping.interruptChecks, 1);
  // The tree still lacks New.url, and the generation has not moved, so the stopped scan left both
  // as they were.
  EXPECT_EQ(Describe(manager_.LocalTree().Root()), before);
  EXPECT_EQ(manager_.LocalGeneration(), generation);
}
