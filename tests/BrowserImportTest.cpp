// Importing the bookmarks of a browser's own profile: the command with a recording owner and
// through the command line, in a home whose Firefox and Chromium profiles are fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "commands/BrowserImport.h"
#include "commands/Commands.h"
#include "model/FavoritesScan.h"
#include "tests/support/BrowserFixtures.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

namespace fs = std::filesystem;
using commands::Outcome;
using testsupport::Describe;
using testsupport::TestData;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

namespace {

// Fixture: a temporary home holding two Firefox profiles, two Chromium profiles and one shortcut
// in Favorites, with a session that reports to owner_ and works on the home's state and Favorites
// folders.
class BrowserImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Firefox as a new installation keeps it: two profiles, the installation's default second.
    ASSERT_TRUE(testsupport::MakeFirefoxProfile(firefox_ + "/esr.default-esr",
                                                "profiles/firefox-153-places.sql"));
    ASSERT_TRUE(testsupport::MakeFirefoxProfile(firefox_ + "/old.default",
                                                "profiles/firefox-3.6-places.sql"));
    // The old profile's section says Default=1, but the install section names esr.default-esr; the
    // listing test marks only default-esr as the default. Profiles are named in this file's order:
    // "old" first, then "default-esr".
    WriteFile(firefox_ + "/profiles.ini",
              "[Profile1]\nName=old\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
              "[Profile0]\nName=default-esr\nIsRelative=1\nPath=esr.default-esr\n\n"
              "[Install3B6073811A6ABF12]\nDefault=esr.default-esr\nLocked=1\n");
    // Chromium keeps each profile in a subfolder of its config folder; Default gets the recent
    // fixture and "Profile 1" the older one.
    WriteFile(chromium_ + "/Default/Bookmarks", TestData("profiles/chromium-156-Bookmarks.json"));
    WriteFile(chromium_ + "/Profile 1/Bookmarks",
              TestData("profiles/chromium-2013-Bookmarks.json"));
    // Local State maps each folder to the name a user sees: "Default" is "Person 1" and "Profile
    // 1" is "Work", which is how "chromium:Work" finds Profile 1. last_used names Default.
    WriteFile(chromium_ + "/Local State",
              "{\"profile\": {\"info_cache\": {\"Default\": {\"name\": \"Person 1\"}, "
              "\"Profile 1\": {\"name\": \"Work\"}}, \"last_used\": \"Default\"}}");
    // A shortcut is already there, so imports add to an existing Favorites tree. RefreshLocal
    // takes it into the session, and clearing the status it reported makes each test's status
    // start empty.
    WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha/");
    commands::RefreshLocal(session_);
    owner_.status.clear();
  }

  // The tree text of a folder on disk, so that two Favorites folders can be compared as strings.
  std::string Scanned(const std::string& folder) {
    FavoritesTree tree;
    ScanFavorites(tree, folder);
    return Describe(tree.Root());
  }

  // Members are initialized in declaration order, and the later ones are built from home_ and
  // owner_, so these two must stay first.
  testsupport::TempHome home_;
  const std::string firefox_ = home_ / ".mozilla/firefox";
  const std::string chromium_ = home_ / ".config/chromium";
  testsupport::RecordingOwner owner_;
  Places places_{home_ / "state", home_.favorites()};
  Session session_{owner_, places_};
};

// A profile comes in exactly as the browser's own export of it does through a bookmarks file.
TEST_F(BrowserImport, AProfileComesInAsItsExportDoes) {
  // Each case gives the browser to import from, the export of that same profile, and the source
  // the first status line must name.
  const struct {
    const char* from;
    const char* exported;
    std::string source;
  } cases[] = {
      {"firefox", "firefox-esr-153.html",
       "Firefox profile \"default-esr\" (" + firefox_ + "/esr.default-esr)"},
      {"chromium", "chromium-156.html",
       "Chromium profile \"Person 1\" (" + chromium_ + "/Default)"},
  };
  // The export goes into a separate empty Favorites folder. The home's Favorites is then emptied,
  // which removes Alpha, so both imports start from nothing and their trees must match.
  for (const auto& c : cases) {
    testsupport::TempDir other;
    fs::create_directories(other / "Favorites");
    testsupport::RecordingOwner fileOwner, profileOwner;
    Session fromFile(fileOwner, Places(other / "state", other / "Favorites"));
    ASSERT_EQ(commands::ImportBookmarks(
                  fromFile, std::string(QUILLMERE_TEST_DATA) + "/bookmarks/" + c.exported),
              Outcome::kDone);
    fs::remove_all(home_.favorites());
    fs::create_directories(home_.favorites());
    Session fromProfile(profileOwner, Places(home_ / "state", home_.favorites()));
    ASSERT_EQ(commands::ImportFromBrowser(fromProfile, c.from), Outcome::kDone) << c.from;
    EXPECT_EQ(Scanned(home_.favorites()), Scanned(other / "Favorites")) << c.from;
    // Status lines end in "\r\n". The first one names the profile and its folder, for example
    // Chromium profile "Person 1" with the path of its Default folder.
    EXPECT_EQ(profileOwner.status.substr(0, profileOwner.status.find("\r\n")),
              "read 7 folders and 17 links from " + c.source);
    // The same lines but the first, which names the source.
    EXPECT_EQ(profileOwner.status.substr(profileOwner.status.find("\r\n")),
              fileOwner.status.substr(fileOwner.status.find("\r\n")))
        << c.from;
    // A good import reports only through the status and raises no notice.
    EXPECT_TRUE(profileOwner.told.empty());
  }
  // Nothing of the copy Firefox's database was read from is left in the state folder.
  for (const auto& entry : fs::directory_iterator(home_ / "state")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("firefox-copy")) << entry.path();
  }
}

// The Work profile is chosen by the name in Local State, while the old Firefox profile is chosen
// by its folder name rather than its name "old".
TEST_F(BrowserImport, ANamedProfileAndADryRun) {
  const auto before = testsupport::Snapshot(home_.path());
  ASSERT_EQ(commands::ImportFromBrowser(session_, "chromium:Work", {.dryRun = true}),
            Outcome::kDone);
  // Everything before the first "would" is dropped, so only the planned steps are compared.
  EXPECT_EQ(owner_.status.substr(owner_.status.find("would")),
            "would create folder Links\r\n"
            "would create link Links/Docs\thttps://docs.example/\r\n"
            "would create folder Folder\r\n"
            "would create link Folder/Deep\thttps://deep.example/\r\n"
            "would create link Loose\thttps://loose.example/\r\n"
            "would create link Phone\thttps://phone.example/\r\n");
  // The whole home is compared, so a dry run touches neither Favorites nor the state folder.
  EXPECT_EQ(testsupport::Snapshot(home_.path()), before);

  ASSERT_EQ(commands::ImportFromBrowser(session_, "firefox:old.default"), Outcome::kDone);
  // Alpha stays beside the folders and links the old profile brings in.
  EXPECT_EQ(Scanned(home_.favorites()),
            "Favorites\n"
            "  Alpha | http://alpha/\n"
            "  Links\n"
            "    Getting Started | http://www.mozilla.com/en-US/firefox/central/\n"
            "  Old News\n"
            "    Deep\n"
            "      Deep link | http://old.example/deep\n"
            "    News | https://news.example/\n"
            "  Other Bookmarks\n"
            "    Unsorted | https://unfiled.example/\n"
            "  Tagged page | https://tagged.example/\n");
}

// An unknown browser, an unknown profile, and a browser with no profiles each fail with exactly
// one error notice, no status and no change to Favorites.
TEST_F(BrowserImport, SaysWhenTheBrowserOrTheProfileIsNotThere) {
  const auto before = testsupport::Snapshot(home_.favorites());
  // The profile list in the message follows profiles.ini order.
  const struct {
    const char* from;
    std::string says;
  } cases[] = {
      {"opera", "Bookmarks can be imported from firefox and chromium, not from opera."},
      {"firefox:work", "Firefox has no profile \"work\". Its profiles: \"old\", \"default-esr\"."},
  };
  for (const auto& c : cases) {
    owner_.told.clear();
    EXPECT_EQ(commands::ImportFromBrowser(session_, c.from), Outcome::kFailed) << c.from;
    ASSERT_EQ(owner_.told.size(), 1u) << c.from;
    EXPECT_EQ(owner_.told[0].text, c.says);
    EXPECT_EQ(owner_.told[0].kind, CommandOwner::Notice::kError);
  }
  // Removing the whole Chromium folder also removes Local State, which is the file the message
  // names.
  fs::remove_all(chromium_);
  owner_.told.clear();
  EXPECT_EQ(commands::ImportFromBrowser(session_, "chromium"), Outcome::kFailed);
  ASSERT_EQ(owner_.told.size(), 1u);
  EXPECT_EQ(owner_.told[0].text,
            "Chromium keeps no profiles here (" + chromium_ + "/Local State).");
  EXPECT_EQ(owner_.status, "");
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
}

// A damaged database or file is refused with a clear message, and nothing is written.
TEST_F(BrowserImport, ADamagedProfileIsRefusedAndNothingIsWritten) {
  std::string places = testsupport::ReadFile(firefox_ + "/esr.default-esr/places.sqlite");
  // Every 7th byte is overwritten with 0xA5, from 100 bytes into the second 4096-byte block up to
  // 8192. The loop stops early if the file is shorter.
  for (std::size_t i = 4096 + 100; i < 8192 && i < places.size(); i += 7) places[i] = '\xA5';
  WriteFile(firefox_ + "/esr.default-esr/places.sqlite", places);
  // Cutting the file to its first 2000 bytes makes the JSON end partway through.
  WriteFile(chromium_ + "/Default/Bookmarks",
            TestData("profiles/chromium-156-Bookmarks.json").substr(0, 2000));
  const auto before = testsupport::Snapshot(home_.favorites());
  const struct {
    const char* from;
    std::string starts;
  } cases[] = {
      {"firefox", "The Firefox bookmarks database " + firefox_ +
                      "/esr.default-esr/places.sqlite is damaged ("},
      {"chromium", "The Chromium bookmarks file " + chromium_ +
                       "/Default/Bookmarks is damaged (not JSON at byte "},
  };
  for (const auto& c : cases) {
    owner_.told.clear();
    EXPECT_EQ(commands::ImportFromBrowser(session_, c.from), Outcome::kFailed) << c.from;
    ASSERT_EQ(owner_.told.size(), 1u) << c.from;
    // Only the start and the end are checked, because the reason in parentheses comes from the
    // parser or database and can vary.
    EXPECT_TRUE(owner_.told[0].text.starts_with(c.starts)) << owner_.told[0].text;
    EXPECT_TRUE(owner_.told[0].text.ends_with("). Nothing was imported.")) << owner_.told[0].text;
  }
  EXPECT_EQ(owner_.status, "");
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
}

TEST_F(BrowserImport, ListsTheProfilesFoundWithTheirBookmarks) {
  // This text is 10 bytes and stops before the value, so the listing reports the damage at byte
  // 11.
  WriteFile(chromium_ + "/Profile 1/Bookmarks", "{\"roots\": ");
  // A damaged profile stays in the list, with its problem shown in place of the counts.
  const std::vector<commands::FoundProfile> found = commands::FindBrowserProfiles(session_);
  std::string listed;
  for (const auto& f : found) {
    listed += std::string(BrowserName(f.profile.browser)) + " " + f.profile.name +
              (f.profile.isDefault ? " (default)" : "") + ": " +
              (f.problem.empty()
                   ? std::to_string(f.folders) + " folders, " + std::to_string(f.links) + " links"
                   : f.problem) +
              "\n";
  }
  EXPECT_EQ(listed,
            "Firefox old: 4 folders, 5 links\n"
            "Firefox default-esr (default): 7 folders, 17 links\n"
            "Chromium Person 1 (default): 7 folders, 17 links\n"
            "Chromium Work: The Chromium bookmarks file " +
                chromium_ + "/Profile 1/Bookmarks is damaged (not JSON at byte 11).\n");
}

// What one run of the command line printed, and how it ended.
struct Ran {
  // RunCommandLine's return value: 0 on success, 1 when the command fails, 2 for a usage error, as
  // the cases below expect.
  int status;
  std::string out, err;
};

// Runs the command line in this process. Standard input is an empty temporary file, so no question
// gets an answer. Output and errors go to memory streams, and their buffers hold the text only
// once fclose has flushed them.
Ran Quillmere(const std::vector<std::string>& args) {
  std::FILE* in = std::tmpfile();
  char* outBytes = nullptr;
  char* errBytes = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = ::open_memstream(&outBytes, &outSize);
  std::FILE* err = ::open_memstream(&errBytes, &errSize);
  // Places::ForUser() picks the user's locations; the test expects them to fall in home_'s
  // Favorites.
  const int status = RunCommandLine(args, Places::ForUser(), in, out, err, false);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  Ran run{status, std::string(outBytes, outSize), std::string(errBytes, errSize)};
  // open_memstream leaves its buffer to the caller, to be freed after the stream is closed.
  std::free(outBytes);
  std::free(errBytes);
  return run;
}

// Usage mistakes exit with 2, while an unsupported browser exits with 1 and gives the same message
// the command gives.
TEST_F(BrowserImport, TheCommandLineImportsFromABrowserAndACutFileOnlyWithYes) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard error
  } usage[] = {
      {{"import", "--from"}, 2, "--from needs firefox or chromium"},
      {{"import", "--from", "firefox", "b.html"}, 2, "import --from takes no FILE"},
      {{"import", "--from", "opera"},
       1,
       "Bookmarks can be imported from firefox and chromium, not from opera."},
  };
  for (const auto& c : usage) {
    const Ran run = Quillmere(c.args);
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // The Work profile holds 2 folders and 4 links, and its Links folder lands in the home's
  // Favorites.
  Ran run = Quillmere({"import", "--from", "chromium:Work"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("read 2 folders and 4 links from Chromium profile \"Work\""),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(home_.favorites() + "/Links/Docs.url"));

  // A file cut off: no terminal to ask, so No, unless --yes says Yes.
  const std::string whole = TestData("bookmarks/chromium-156.html");
  const std::string cut = home_ / "cut.html";
  // find points at the '>' before "Home (2)", so adding 4 keeps ">Hom" and the file ends inside
  // that name.
  WriteFile(cut, whole.substr(0, whole.find(">Home (2)<") + 4));
  const auto before = testsupport::Snapshot(home_.favorites());
  // Without --yes, and with nothing on standard input, the early end is answered No: the command
  // exits with 1 and Favorites is unchanged.
  run = Quillmere({"import", cut});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(cut + " ends early"), std::string::npos) << run.out;
  EXPECT_EQ(testsupport::Snapshot(home_.favorites()), before);
  run = Quillmere({"import", "--yes", cut});
  EXPECT_EQ(run.status, 0) << run.err;
  // The second "Home" is "Home (2)" now: the bookmark of that name came after the cut. The name
  // the cut shortened ("Hom") is nowhere.
  const std::string imported = home_.favorites() + "/Links/Imported/";
  EXPECT_NE(testsupport::ReadFile(imported + "Home.url").find("https://home.example/a"),
            std::string::npos);
  EXPECT_NE(testsupport::ReadFile(imported + "Home (2).url").find("https://home.example/b"),
            std::string::npos);
  // The three entries are Home, Home (2) and News 07; no "Hom" file is among them.
  EXPECT_EQ(std::distance(fs::directory_iterator(imported), {}), 3);  // and News 07
}

}  // namespace
