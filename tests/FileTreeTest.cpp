/*
 * Tests platform::CopyFolderContents and platform::RemoveTree against real folders on disk. Each
 * test builds a tree under from_, runs the call, then checks the result with Snapshot, lstat or
 * ReadFile. The fixture creates from_ and to_ inside one TempDir. A second TempDir, outside_,
 * holds the targets of links, so the tests can check that neither call reaches through a link.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileTree.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::Snapshot;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Uses lstat so a symlink reports its own mode and times rather than its target's. On failure the
// error is recorded but the zeroed struct is still returned.
struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets both access and modification time. AT_SYMLINK_NOFOLLOW lets it stamp a link itself instead
// of the file it points to.
void SetTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

class FileTree : public ::testing::Test {
 protected:
  TempDir dir_;
  TempDir outside_;
  std::string from_ = dir_ / "from";
  std::string to_ = dir_ / "to";
  void SetUp() override {
    fs::create_directories(from_);
    fs::create_directories(to_);
  }
};

TEST_F(FileTree, CopiesEveryKindOfEntryWithLinksAsLinks) {
  WriteFile(from_ + "/a.url", "[InternetShortcut]\r\nURL=http://a/\r\n");
  // The explicit length of 8 keeps the NUL and the bytes after it; building from the literal alone
  // would stop at the NUL.
  WriteFile(from_ + "/.hidden/b.url", std::string("bytes\0\x01\xff", 8));
  WriteFile(from_ + "/News/Deep/er/c.url", "");
  fs::create_directories(from_ + "/Empty");
  WriteFile(outside_ / "secret/s.txt", "outside the tree");
  fs::create_directory_symlink(outside_ / "secret", from_ + "/News/to-outside");
  fs::create_symlink("../a.url", from_ + "/News/relative.url");
  // A link whose target does not exist must still be copied as a link.
  fs::create_symlink("/nonexistent/target", from_ + "/dangling");

  const auto copied = platform::CopyFolderContents(from_, to_);
  ASSERT_TRUE(copied) << copied.error().text;
  EXPECT_EQ(Snapshot(to_), Snapshot(from_));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(to_ + "/News/to-outside")));
  EXPECT_EQ(Snapshot(outside_.path()).size(), 2u);  // nothing was copied out through the link
}

TEST_F(FileTree, KeepsPermissionsAndModificationTimes) {
  WriteFile(from_ + "/ro/script", "#!/bin/sh\n");
  ::chmod((from_ + "/ro/script").c_str(), 0750);
  SetTime(from_ + "/ro/script", 1000000000);
  ::chmod((from_ + "/ro").c_str(), 0555);
  // The folder is read-only, so the copy must fill it before applying 0555. Its time must be set
  // after that too, since adding entries would change its mtime.
  SetTime(from_ + "/ro", 1100000000);
  fs::create_symlink("ro/script", from_ + "/link");
  // Each entry gets a different time, so a copy that stamps the link's target instead of the link
  // would show a mismatch.
  SetTime(from_ + "/link", 1200000000);

  const auto copied = platform::CopyFolderContents(from_, to_);
  ASSERT_TRUE(copied) << copied.error().text;
  for (const char* name : {"/ro/script", "/ro", "/link"}) {
    const struct stat a = Stat(from_ + name), b = Stat(to_ + name);
    EXPECT_EQ(a.st_mode, b.st_mode) << name;
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << name;
  }
  ::chmod((from_ + "/ro").c_str(), 0755);
}

TEST_F(FileTree, SkipsPipesRatherThanBlockOnThem) {
  ASSERT_EQ(::mkfifo((from_ + "/pipe").c_str(), 0600), 0);
  WriteFile(from_ + "/x.url", "x");
  const auto copied = platform::CopyFolderContents(from_, to_);
  ASSERT_TRUE(copied) << copied.error().text;
  // Only the regular file appears. Opening the FIFO for reading would wait for a writer, so it has
  // to be left out.
  EXPECT_EQ(Snapshot(to_), (std::map<std::string, std::string>{{"x.url", "file:x"}}));
}

TEST_F(FileTree, ReportsTheEntryThatCouldNotBeCopied) {
  WriteFile(from_ + "/x.url", "new");
  WriteFile(to_ + "/x.url", "already there");
  auto copied = platform::CopyFolderContents(from_, to_);
  ASSERT_FALSE(copied);
  // An existing destination file is not overwritten. The error names the destination path.
  EXPECT_NE(copied.error().text.find(to_ + "/x.url"), std::string::npos) << copied.error().text;
  EXPECT_EQ(testsupport::ReadFile(to_ + "/x.url"), "already there");

  // A missing source also fails, and its name appears in the error text.
  copied = platform::CopyFolderContents(dir_ / "missing", to_);
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().text.find("missing"), std::string::npos) << copied.error().text;
}

TEST_F(FileTree, RemoveTreeRemovesReadOnlyFoldersAndLeavesLinkTargetsAlone) {
  WriteFile(from_ + "/ro/inner/f", "f");
  ::chmod((from_ + "/ro/inner").c_str(), 0500);
  ::chmod((from_ + "/ro").c_str(), 0500);
  WriteFile(outside_ / "keep/k", "k");
  fs::create_directory_symlink(outside_ / "keep", from_ + "/link");
  // Both folders lack write permission, so their entries cannot be unlinked unless RemoveTree
  // changes that.
  EXPECT_TRUE(platform::RemoveTree(from_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(from_)));
  // The link is removed without following it, so the file it points to survives.
  EXPECT_EQ(testsupport::ReadFile(outside_ / "keep/k"), "k");
  EXPECT_TRUE(platform::RemoveTree(from_));  // already gone: nothing to do
}
