/*
 * Tests platform::MoveToTrash and CanMoveToTrash in a temporary home folder: each test writes
 * items under home_, trashes them, then reads back the home trash's files and info folders. An
 * item must leave its place whole and arrive with a .trashinfo note whose Path names where it came
 * from. Names are taken by their bytes, and a name already in the trash gets a ".2" suffix instead
 * of replacing anything. A refusal leaves the item where it was and says why.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Trash.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::Names;
using testsupport::ReadFile;
using testsupport::WriteFile;

class Trash : public ::testing::Test {
 protected:
  testsupport::TempHome home_;
  // Members initialise in declaration order, so home_ must stay above trash_, which is built from
  // it.
  std::string trash_ = home_ / ".local/share/Trash";
};

TEST_F(Trash, ItemsLandInTheHomeTrashWithTheirInfo) {
  WriteFile(home_ / "a/file.url", "file");
  WriteFile(home_ / "b/file.url", "same name");
  WriteFile(home_ / "folder/inner.url", "inner");
  WriteFile(home_ / "target/t", "t");
  // A link to a folder, to check that trashing moves the link and not its target.
  fs::create_directory_symlink(home_ / "target", home_ / "link");

  for (const char* item : {"a/file.url", "b/file.url", "folder", "link"}) {
    EXPECT_TRUE(platform::MoveToTrash(home_ / item)) << item;
    // symlink_status looks at the entry itself, so a link left behind counts as present even if
    // its target went.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / item))) << item;
  }
  const std::set<std::string> names = Names(trash_ + "/files");
  // Two items were named file.url, so four entries means the second one got a different name.
  EXPECT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    const std::string info = ReadFile(trash_ + "/info/" + name + ".trashinfo");
    EXPECT_NE(info.find("Path=" + home_.path()), std::string::npos) << name << ": " << info;
  }
  EXPECT_EQ(ReadFile(trash_ + "/files/folder/inner.url"), "inner");
  // The link itself went; what it pointed to stayed.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trash_ + "/files/link")));
  EXPECT_EQ(ReadFile(home_ / "target/t"), "t");
}

TEST_F(Trash, MakesTheDataFolderRatherThanTrashIntoTheCurrentOne) {
  // With .local gone the trash folders must be created; working inside work makes a relative
  // creation land there as work/files, which the last check rules out.
  fs::remove_all(home_ / ".local");
  WriteFile(home_ / "work/x.url", "x");
  const fs::path previous = fs::current_path();
  fs::current_path(home_ / "work");
  const bool moved = platform::MoveToTrash(home_ / "work/x.url").has_value();
  fs::current_path(previous);
  EXPECT_TRUE(moved);
  EXPECT_EQ(ReadFile(trash_ + "/files/x.url"), "x");
  EXPECT_FALSE(fs::exists(home_ / "work/files"));
}

TEST_F(Trash, RefusesWhatItCannotKeepRecoverable) {
  WriteFile(home_ / "x.url", "x");
  fs::create_symlink(home_ / "nowhere", home_ / "dangling");
  EXPECT_FALSE(platform::CanMoveToTrash(home_ / "dangling"));
  EXPECT_FALSE(platform::CanMoveToTrash(home_ / "missing"));
  EXPECT_TRUE(platform::CanMoveToTrash(home_ / "x.url"));

  // A plain file where the trash folder belongs makes the trash unusable; the refusal must name
  // that path.
  WriteFile(trash_, "a file where the trash folder belongs");
  const auto refused = platform::MoveToTrash(home_ / "x.url");
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("the trash " + trash_ + " can't be used: "),
            std::string::npos)
      << refused.error().text;
  EXPECT_EQ(ReadFile(home_ / "x.url"), "x");
  EXPECT_FALSE(platform::MoveToTrash(home_ / "dangling"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home_ / "dangling")));
}

// Names go by their bytes, as the file system holds them: one that is no UTF-8, one as long as a
// name can be, and the same name twice each land whole, each beside a note whose Path gives the
// bytes back.
TEST_F(Trash, TakesAnyNameByItsBytes) {
  const std::string latin1 = "caf\xe9.url";
  // 251 + 4 gives a 255-byte name; its note must fit too, so it is cut to 245 bytes (245 +
  // ".trashinfo" = 255), and to 243 + ".2" when the name repeats.
  const std::string longest = std::string(251, 'n') + ".url";
  const struct {
    std::string folder, name, trashName;
  } cases[] = {
      {"a", latin1, latin1},
      {"b", latin1, latin1 + ".2"},
      {"c", "100% sure & (so) #1.url", "100% sure & (so) #1.url"},
      {"d", longest, longest.substr(0, 245)},
      {"e", longest, longest.substr(0, 243) + ".2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.name);
    WriteFile(home_ / (c.folder + "/" + c.name), c.folder);
    const auto moved = platform::MoveToTrash(home_ / (c.folder + "/" + c.name));
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_FALSE(fs::exists(home_ / (c.folder + "/" + c.name)));
    EXPECT_EQ(ReadFile(trash_ + "/files/" + c.trashName), c.folder);
    const std::string info = ReadFile(trash_ + "/info/" + c.trashName + ".trashinfo");
    // 18 is the length of "[Trash Info]\nPath=": 12 + 1 + 5.
    EXPECT_EQ(info.substr(0, 18), "[Trash Info]\nPath=") << info;
    std::string path;  // the Path value, decoded
    for (std::size_t i = 18; i < info.size() && info[i] != '\n'; ++i) {
      if (info[i] == '%') {
        // Reads the two hex digits after '%', e.g. "%E9" gives byte 0xE9; i += 2 and the loop's
        // ++i step past them.
        path += static_cast<char>(std::stoi(info.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += info[i];
      }
    }
    EXPECT_EQ(path, home_ / (c.folder + "/" + c.name));
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
  }
  // The byte that is not UTF-8 must be written as upper-case percent hex.
  EXPECT_NE(ReadFile(trash_ + "/info/" + latin1 + ".trashinfo")
                .find("Path=" + home_.path() + "/a/caf%E9.url\n"),
            std::string::npos);
}

// Nothing in the trash is ever written over: an item there without its note keeps its name.
TEST_F(Trash, NeverReplacesWhatTheTrashHolds) {
  // An item in files with no note beside it still holds its name, so the new item must take
  // x.url.2.
  WriteFile(trash_ + "/files/x.url", "older, its note lost");
  WriteFile(home_ / "x.url", "newer");
  ASSERT_TRUE(platform::MoveToTrash(home_ / "x.url"));
  EXPECT_EQ(ReadFile(trash_ + "/files/x.url"), "older, its note lost");
  EXPECT_EQ(ReadFile(trash_ + "/files/x.url.2"), "newer");
  EXPECT_FALSE(fs::exists(trash_ + "/info/x.url.trashinfo"));
  EXPECT_TRUE(fs::exists(trash_ + "/info/x.url.2.trashinfo"));
}
