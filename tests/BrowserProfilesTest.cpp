// The browsers' own profiles: Firefox's places.sqlite and Chromium's Bookmarks file of each
// version (the current ones as the real browsers made them from bookmarks/seed.html, older ones as
// small fixtures), damaged and hostile ones, the limits, and the lists of profiles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "model/BookmarksFile.h"
#include "model/BrowserProfiles.h"
#include "model/ChromiumBookmarks.h"
#include "model/FirefoxBookmarks.h"
#include "tests/support/BrowserFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

namespace fs = std::filesystem;
using testsupport::Describe;
using testsupport::MakeDatabase;
using testsupport::MakeFirefoxProfile;
using testsupport::TestData;
using testsupport::WriteFile;

namespace {

// Puts each renamed entry on its own line as "path: why", so an empty string means nothing was
// renamed and a case can compare all its renames as one text.
std::string Renamed(const BookmarksRead& read) {
  std::string lines;
  for (const auto& r : read.renamed) lines += r.path + ": " + r.why + "\n";
  return lines;
}

// The tree the browser's own export of the same profile gives, and the names it changes.
struct Exported {
  // The tree as Describe prints it: one line per node, indented two spaces per level, and a link
  // shown as its name, " | " and its address.
  std::string tree;
  // The renames in the form Renamed gives, compared against what reading the profile itself
  // renames.
  std::string renamed;
};
// Reads an HTML export kept under bookmarks/ in the test data. A status other than kRead is
// flagged but the result is still returned, so the case also fails on its tree; the cases call
// this once per field.
Exported Export(const std::string& file) {
  FavoritesTree tree;
  const BookmarksRead read = ReadBookmarks(TestData("bookmarks/" + file), tree);
  EXPECT_EQ(read.status, BookmarksRead::Status::kRead);
  return {Describe(tree.Root()), Renamed(read)};
}

// Each case builds a profile from an SQL fixture and checks the tree and the renames, plus the
// counts of folders, links, entries without an address and queries.
TEST(BrowserProfiles, ReadsFirefoxDatabasesOfEachVersion) {
  const struct {
    const char* fixture;
    std::string tree;
    std::size_t folders, links, withoutAddress, queries;
    std::string renamed;
  } cases[] = {
      // As Firefox ESR 153 made it from seed.html: the tree its own export of it gives.
      {"firefox-153-places.sql", Export("firefox-esr-153.html").tree, 7, 17, 0, 1,
       Export("firefox-esr-153.html").renamed},
      {"firefox-60-places.sql",
       "Favorites\n"
       "  A | https://a.example/\n"
       "  (no name)\n"
       "    b.example | https://b.example/\n"
       "  Mobile Bookmarks\n"
       "    Phone | https://mobile.example/\n",
       2, 3, 1, 0,
       "A: a name can't start or end with a blank\n"
       "(no name): \".\" and \"..\" can't be names\n"
       "(no name)/b.example: it has no name\n"},
      {"firefox-3.6-places.sql",
       "Favorites\n"
       "  Old News\n"
       "    News | https://news.example/\n"
       "    Deep\n"
       "      Deep link | http://old.example/deep\n"
       "  Tagged page | https://tagged.example/\n"
       "  Links\n"
       "    Getting Started | http://www.mozilla.com/en-US/firefox/central/\n"
       "  Other Bookmarks\n"
       "    Unsorted | https://unfiled.example/\n",
       4, 5, 0, 1, "Links: the browser's toolbar goes into the links folder\n"},
  };
  // A fresh temporary folder for each case keeps one fixture's profile or leftover copy from
  // reaching the next case.
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    ASSERT_TRUE(MakeFirefoxProfile(dir / "profile", std::string("profiles/") + c.fixture));
    fs::create_directories(dir / "work");
    FavoritesTree tree;
    // The profile is read through a copy made in work; the last two checks show that copy is
    // removed and the profile is left untouched.
    const auto read = ReadFirefoxProfile(dir / "profile", dir / "work", tree);
    ASSERT_TRUE(read) << c.fixture << ": " << read.error().text;
    EXPECT_EQ(Describe(tree.Root()), c.tree) << c.fixture;
    EXPECT_EQ(read->folders, c.folders) << c.fixture;
    EXPECT_EQ(read->links, c.links) << c.fixture;
    EXPECT_EQ(read->withoutAddress, c.withoutAddress) << c.fixture;
    EXPECT_EQ(read->queries, c.queries) << c.fixture;
    EXPECT_EQ(Renamed(*read), c.renamed) << c.fixture;
    // The copy it was read from is gone, and the profile holds what it held.
    EXPECT_TRUE(fs::is_empty(dir / "work")) << c.fixture;
    // Exactly one entry remains in the profile, so the read left no file of its own beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "profile"), {}), 1) << c.fixture;
  }
}

// A copy taken while Firefox writes is taken again until it is one of a single moment.
TEST(BrowserProfiles, AFirefoxProfileChangingWhileItIsCopiedIsReadWhole) {
  testsupport::TempDir dir;
  ASSERT_TRUE(MakeFirefoxProfile(dir / "profile", "profiles/firefox-60-places.sql"));
  fs::create_directories(dir / "work");
  // The log grows byte by byte for a while, as a log Firefox is writing; SQLite finds no frame in
  // it.
  std::thread writer([log = dir / "profile/places.sqlite-wal"] {
    // Append mode puts each byte at the end of the log while the reader may be copying it.
    // Flushing after every byte makes the growth visible at once.
    std::ofstream out(log, std::ios::binary | std::ios::app);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) out.put('\0').flush();
  });
  // The short sleep lets the writer start before the read begins, so the read overlaps the 150 ms
  // of writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  FavoritesTree tree;
  const auto read = ReadFirefoxProfile(dir / "profile", dir / "work", tree);
  // Joined before any assertion: an ASSERT that returned with the thread still joinable would end
  // the program when the std::thread is destroyed.
  writer.join();
  ASSERT_TRUE(read) << read.error().text;
  // Three links, the count the same fixture gives when read undisturbed above, so the zero bytes
  // appended to the log added nothing.
  EXPECT_EQ(read->links, 3u);
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

// Each case writes its fixture as Default/Bookmarks and reads that profile folder; only the tree
// and the folder and link counts are checked.
TEST(BrowserProfiles, ReadsChromiumFilesOfEachVersion) {
  const struct {
    const char* fixture;
    std::string tree;
    std::size_t folders, links;
  } cases[] = {
      // As Chromium 156 made it from seed.html: the tree its own export of it gives.
      {"chromium-156-Bookmarks.json", Export("chromium-156.html").tree, 7, 17},
      {"chromium-2013-Bookmarks.json",
       "Favorites\n"
       "  Links\n"
       "    Docs | https://docs.example/\n"
       "  Folder\n"
       "    Deep | https://deep.example/\n"
       "  Loose | https://loose.example/\n"
       "  Phone | https://phone.example/\n",
       2, 4},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    WriteFile(dir / "Default/Bookmarks", TestData(std::string("profiles/") + c.fixture));
    FavoritesTree tree;
    const auto read = ReadChromiumProfile(dir / "Default", tree);
    ASSERT_TRUE(read) << c.fixture << ": " << read.error().text;
    EXPECT_EQ(Describe(tree.Root()), c.tree) << c.fixture;
    EXPECT_EQ(read->folders, c.folders) << c.fixture;
    EXPECT_EQ(read->links, c.links) << c.fixture;
  }
  // A profile that never had a bookmark keeps no file: it holds nothing.
  testsupport::TempDir dir;
  fs::create_directories(dir / "Default");
  FavoritesTree tree;
  const auto read = ReadChromiumProfile(dir / "Default", tree);
  ASSERT_TRUE(read);
  // Only the root line: a missing Bookmarks file reads as an empty profile, not as an error.
  EXPECT_EQ(Describe(tree.Root()), "Favorites\n");
}

// A damaged or forged database or file is refused whole, with words that say so, and gives no
// tree.
TEST(BrowserProfiles, RefusesADamagedDatabaseOrFile) {
  testsupport::TempDir dir;
  const std::string places = dir / "places.sqlite";
  ASSERT_TRUE(MakeDatabase(places, TestData("profiles/firefox-153-places.sql")));
  const std::string good = testsupport::ReadFile(places);
  // The file must be longer than 8192 bytes so that every byte overwritten below lies inside it.
  ASSERT_GT(good.size(), 8192u);
  std::string scribbled = good;
  // Every seventh byte from 4196 up to 8191 becomes 0xA5, 571 bytes in all, all of them in the
  // second 4096 bytes and none in the first.
  for (std::size_t i = 4096 + 100; i < 8192; i += 7) scribbled[i] = '\xA5';
  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } databases[] = {
      {"a page scribbled over", scribbled, " is damaged ("},
      {"cut in half", good.substr(0, good.size() / 2), " is damaged ("},
      {"text", "Remember the milk.\n", " is no Firefox bookmarks database."},
      {"no bookmarks", "", " is damaged (no such table: moz_bookmarks)."},
  };
  // Each case replaces places.sqlite, then expects a kDamaged error whose text is the path
  // followed by the case's words, and an empty tree.
  for (const auto& c : databases) {
    fs::remove(places);
    // The no-bookmarks case is made from SQL: a well-formed database whose only table is
    // unrelated.
    if (c.bytes.empty()) {
      ASSERT_TRUE(MakeDatabase(places, "CREATE TABLE other (x);"));
    } else {
      WriteFile(places, c.bytes);
    }
    FavoritesTree tree;
    const auto read = ReadPlacesDatabase(places, tree);
    ASSERT_FALSE(read) << c.what;
    EXPECT_TRUE(read.error().Is(Error::Kind::kDamaged)) << c.what;
    EXPECT_NE(read.error().text.find(places + c.says), std::string::npos)
        << c.what << ": " << read.error().text;
    EXPECT_TRUE(tree.Empty()) << c.what;
  }
  // What a forged file holds never runs: a view standing in for the table is refused.
  fs::remove(places);
  // The view's single row is a menu folder shaped like the real table's rows, so the refusal is
  // not for lack of data.
  ASSERT_TRUE(MakeDatabase(
      places,
      "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);"
      "CREATE TABLE b (id INTEGER PRIMARY KEY, type, fk, parent, position, title, guid);"
      "INSERT INTO b VALUES (2, 2, NULL, 1, 0, 'menu', 'menu________');"
      "CREATE VIEW moz_bookmarks AS SELECT * FROM b;"));
  FavoritesTree tree;
  EXPECT_FALSE(ReadPlacesDatabase(places, tree));

  const struct {
    const char* what;
    std::string json;
    const char* says;
  } files[] = {
      {"cut off", TestData("profiles/chromium-156-Bookmarks.json").substr(0, 4000),
       "is damaged (not JSON at byte "},
      {"no roots", "{\"version\": 1}", "is damaged (it holds no bookmarks)."},
      {"roots of the wrong kind", "{\"roots\": [1, 2]}", "is damaged (it holds no bookmarks)."},
      {"not UTF-8", "{\"roots\": {\"other\": {\"name\": \"\xFF\"}}}", "is damaged (not JSON"},
      {"a second document", "{\"roots\": {}} {}", "is damaged (not JSON at byte "},
  };
  // The cut at byte 4000 and the trailing second document both fail as JSON at a byte offset, and
  // so does the 0xFF byte. Well-formed JSON without a roots object instead reports that it holds
  // no bookmarks.
  for (const auto& c : files) {
    WriteFile(dir / "Default/Bookmarks", c.json);
    // This is the tree, named read here, that each failed read must leave empty.
    FavoritesTree read;
    const auto result = ReadChromiumProfile(dir / "Default", read);
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().Is(Error::Kind::kDamaged)) << c.what;
    EXPECT_NE(
        result.error().text.find("The Chromium bookmarks file " + (dir / "Default/Bookmarks")),
        std::string::npos)
        << c.what << ": " << result.error().text;
    EXPECT_NE(result.error().text.find(c.says), std::string::npos)
        << c.what << ": " << result.error().text;
    EXPECT_TRUE(read.Empty()) << c.what;
  }
}

// Limits on count as for bookmarks files, and nesting of any depth read without recursion.
TEST(BrowserProfiles, LimitsOnCountAndDepthOfAFirefoxDatabase) {
  testsupport::TempDir dir;
  // A minimal schema: one place for the bottom link, the root with id 1, and the menu with id 2
  // inside it. All generated folders descend from the menu.
  const std::string schema =
      "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);"
      "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, parent "
      "INTEGER, position INTEGER, title TEXT, guid TEXT);"
      "INSERT INTO moz_places VALUES (1, 'https://bottom.example/');"
      "INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________');"
      "INSERT INTO moz_bookmarks VALUES (2, 2, NULL, 1, 0, 'menu', 'menu________');";
  // 100,000 folders, each inside the one before, the link at the bottom; and two folders that
  // name each other as their folder, reachable from no root.
  ASSERT_TRUE(MakeDatabase(
      dir / "deep.sqlite",
      schema +
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
          "INSERT INTO moz_bookmarks SELECT 100 + i, 2, NULL, CASE i WHEN 0 THEN 2 ELSE 99 + i "
          "END, 0, 'd', NULL FROM n;"
          "INSERT INTO moz_bookmarks VALUES (200000, 1, 1, 100099, 0, 'bottom', NULL);"
          "INSERT INTO moz_bookmarks VALUES (300000, 2, NULL, 300001, 0, 'loop', NULL);"
          "INSERT INTO moz_bookmarks VALUES (300001, 2, NULL, 300000, 0, 'loop', NULL);"));
  FavoritesTree tree;
  // The generated folders get ids 100 to 100099: id 100 sits in the menu and each id 100+i in
  // 99+i. The link 200000 in 100099 therefore lies 100000 folders deep, and the looping pair
  // 300000 and 300001 is reached from nowhere.
  auto read = ReadPlacesDatabase(dir / "deep.sqlite", tree);
  ASSERT_TRUE(read) << read.error().text;
  // Exactly 100000: the two folders that name each other are not counted.
  EXPECT_EQ(read->folders, 100000u);
  // Following firstChild down from the root passes every generated folder and ends at the link,
  // whose text joins title and address with a 0x01 byte.
  const FavoriteNode* node = tree.Root();
  while (node->firstChild) node = node->firstChild;
  EXPECT_EQ(node->text, "bottom\x01https://bottom.example/");

  // Ids 11 to kMaxBookmarks + 11 are folders directly in the menu: kMaxBookmarks + 1 of them, over
  // the limit however the menu itself is counted.
  ASSERT_TRUE(MakeDatabase(
      dir / "many.sqlite",
      schema + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kMaxBookmarks + 1) +
          ") INSERT INTO moz_bookmarks SELECT 10 + i, 2, NULL, 2, i, 'f', NULL FROM n;"));
  // The tree still holds the deep result here; the last check shows a refused read empties it
  // rather than keeping the old tree.
  read = ReadPlacesDatabase(dir / "many.sqlite", tree);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(Error::Kind::kTooLarge));
  EXPECT_NE(read.error().text.find("holds more than 1000000 folders and links"), std::string::npos);
  EXPECT_TRUE(tree.Empty());
}

TEST(BrowserProfiles, LimitsOnCountAndDepthOfAChromiumFile) {
  testsupport::TempDir dir;
  FavoritesTree tree;
  const FavoriteNode* node = nullptr;
  // 100000 folders, each the only child of the one before, inside the other root, with the link
  // innermost; the closing loop below matches them one for one.
  std::string deep = "{\"roots\": {\"other\": {\"children\": [";
  for (int i = 0; i < 100000; ++i)
    deep += "{\"type\": \"folder\", \"name\": \"d\", \"children\": [";
  deep += "{\"type\": \"url\", \"name\": \"bottom\", \"url\": \"https://bottom.example/\"}";
  for (int i = 0; i < 100000; ++i) deep += "]}";
  deep += "]}}}";
  auto json = ReadChromiumBookmarks(deep, tree);
  ASSERT_TRUE(json) << json.error().text;
  EXPECT_EQ(json->folders, 100000u);
  // Other is the only root given, and the walk starts from the root's last child.
  node = tree.Root()->lastChild;
  while (node->firstChild) node = node->firstChild;
  EXPECT_EQ(node->text, "bottom\x01https://bottom.example/");

  std::string many = "{\"roots\": {\"other\": {\"children\": [";
  // kMaxBookmarks + 8 empty objects, which are enough to be refused as too many. The trailing
  // comma is then turned into the closing bracket.
  for (std::size_t i = 0; i < kMaxBookmarks + 8; ++i) many += "{},";
  many.back() = ']';
  many += "}}}";
  json = ReadChromiumBookmarks(many, tree);
  ASSERT_FALSE(json);
  EXPECT_TRUE(json.error().Is(Error::Kind::kTooLarge));
  // Again the refusal empties a tree that held the deep result.
  EXPECT_TRUE(tree.Empty());

  // Refused by its size alone: the file is sparse, and nothing of it is read.
  WriteFile(dir / "Large/Bookmarks", "{");
  // The content is a lone brace, so a kTooLarge error, rather than kDamaged, shows the size is
  // checked before any parsing.
  fs::resize_file(dir / "Large/Bookmarks", kMaxBookmarksFile + 1);
  json = ReadChromiumProfile(dir / "Large", tree);
  ASSERT_FALSE(json);
  EXPECT_TRUE(json.error().Is(Error::Kind::kTooLarge));
}

TEST(BrowserProfiles, FindsFirefoxProfilesAndTheDefault) {
  testsupport::TempDir home;
  const std::string folder = home / ".config/mozilla/firefox";
  // The installation's default outranks Default=1, which older versions keep.
  WriteFile(folder + "/profiles.ini",
            "[Profile1]\nName=default\nIsRelative=1\nPath=abcd.default\nDefault=1\n\n"
            "[Profile0]\r\nName=default-esr\r\nIsRelative=1\r\nPath=efgh.default-esr\r\n\r\n"
            "[Profile2]\nName=Elsewhere\nIsRelative=0\nPath=/srv/profiles/elsewhere\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
            "[Install3B6073811A6ABF12]\nDefault=efgh.default-esr\nLocked=1\n");
  // No profiles.ini exists under .mozilla/firefox yet, so the folder under the given config path
  // is returned.
  ASSERT_EQ(BrowserFolder(Browser::kFirefox, home.path(), home / ".config"), folder);
  auto profiles = FindProfiles(Browser::kFirefox, folder);
  ASSERT_TRUE(profiles) << profiles.error().text;
  // Profiles come in the order the file lists them, Profile1 before Profile0, not by section
  // number. Profile0's CRLF line ends read like LF, and the General and Install sections add no
  // profile.
  ASSERT_EQ(profiles->size(), 3u);
  EXPECT_EQ((*profiles)[0].name, "default");
  EXPECT_EQ((*profiles)[1].folder, folder + "/efgh.default-esr");
  // Profile2 has IsRelative=0, so its absolute path stands as written; relative paths are joined
  // to the folder.
  EXPECT_EQ((*profiles)[2].folder, "/srv/profiles/elsewhere");
  // An empty name asks for the default. The Install section's Default names efgh.default-esr,
  // which wins over Profile1's Default=1.
  auto chosen = ChooseProfile(*profiles, "");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "default-esr");
  chosen = ChooseProfile(*profiles, "abcd.default");  // by its folder's name
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "default");
  // An unknown name fails, and the message lists every profile's name in file order.
  chosen = ChooseProfile(*profiles, "work");
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().text,
            "Firefox has no profile \"work\". Its profiles: \"default\", \"default-esr\", "
            "\"Elsewhere\".");

  // Without an installation's default: the one marked Default=1; installs.ini of older versions.
  WriteFile(folder + "/profiles.ini",
            "[Profile0]\nName=a\nPath=a.a\n[Profile1]\nName=b\nPath=b.b\nDefault=1\n");
  // With no Install section and no installs.ini, the profile marked Default=1 is chosen: b.
  profiles = FindProfiles(Browser::kFirefox, folder);
  ASSERT_TRUE(profiles);
  EXPECT_EQ(ChooseProfile(*profiles, "")->name, "b");
  // installs.ini supplies an installation default, which outranks Default=1 just as the Install
  // section did.
  WriteFile(folder + "/installs.ini", "[3B6073811A6ABF12]\nDefault=a.a\nLocked=1\n");
  profiles = FindProfiles(Browser::kFirefox, folder);
  EXPECT_EQ(ChooseProfile(*profiles, "")->name, "a");

  // The folder older installations use comes first when it lists profiles.
  WriteFile(home / ".mozilla/firefox/profiles.ini", "[Profile0]\nName=old\nPath=o.old\n");
  // Once the older folder has a profiles.ini, it is returned ahead of the config folder.
  EXPECT_EQ(BrowserFolder(Browser::kFirefox, home.path(), ""), home / ".mozilla/firefox");

  testsupport::TempDir empty;
  // A folder without profiles.ini gives kNotFound, and the text names the file that was looked
  // for.
  profiles = FindProfiles(Browser::kFirefox, empty / "firefox");
  ASSERT_FALSE(profiles);
  EXPECT_TRUE(profiles.error().Is(Error::Kind::kNotFound));
  EXPECT_EQ(profiles.error().text,
            "Firefox keeps no profiles here (" + (empty / "firefox/profiles.ini") + ").");
}

TEST(BrowserProfiles, FindsChromiumProfilesAndTheDefault) {
  testsupport::TempDir home;
  // With an empty config path the folder is home/.config/chromium.
  const std::string folder = BrowserFolder(Browser::kChromium, home.path(), "");
  ASSERT_EQ(folder, home / ".config/chromium");
  // A nested array under browser, which must not stop the read, and three profiles in info_cache,
  // one of them with a folder name that leads out of the browser folder.
  WriteFile(folder + "/Local State",
            "{\"browser\": {\"x\": [[[[[[[[[[1]]]]]]]]]]}, \"profile\": {\"info_cache\": {"
            "\"Default\": {\"name\": \"Person 1\"}, \"Profile 1\": {\"name\": \"Work\"}, "
            "\"../escape\": {\"name\": \"Out\"}}, \"last_used\": \"Profile 1\", "
            "\"profiles_order\": [\"Profile 1\", \"Default\"]}}");
  auto profiles = FindProfiles(Browser::kChromium, folder);
  ASSERT_TRUE(profiles) << profiles.error().text;
  // Two profiles, because the ../escape entry is dropped. Their order follows profiles_order, and
  // last_used marks Profile 1 as the default.
  ASSERT_EQ(profiles->size(), 2u);
  EXPECT_EQ((*profiles)[0].name, "Work");
  EXPECT_EQ((*profiles)[0].folder, folder + "/Profile 1");
  EXPECT_TRUE((*profiles)[0].isDefault);
  EXPECT_EQ((*profiles)[1].name, "Person 1");
  // A profile can be chosen by its folder name as well as by its display name.
  EXPECT_EQ(ChooseProfile(*profiles, "Default")->name, "Person 1");
  EXPECT_EQ(ChooseProfile(*profiles, "")->name, "Work");

  // Local State cut off in the middle of an object: the list is damaged, and the error names the
  // file.
  WriteFile(folder + "/Local State", "{\"profile\": {\"info_cache\": ");
  profiles = FindProfiles(Browser::kChromium, folder);
  ASSERT_FALSE(profiles);
  EXPECT_EQ(profiles.error().text,
            "Chromium's list of profiles " + folder + "/Local State is damaged.");
  // No list yet, but the first profile: a browser that never wrote one, or wrote the list before
  // its profiles (as it does for a while after its first start).
  fs::create_directories(folder + "/Default");
  // First with no Local State at all, then with one that has no profile section; both times the
  // Default folder found on disk is chosen.
  for (const char* state : {"", "{\"signin\": {}}"}) {
    fs::remove(folder + "/Local State");
    // An empty state leaves the file removed.
    if (*state) WriteFile(folder + "/Local State", state);
    profiles = FindProfiles(Browser::kChromium, folder);
    ASSERT_TRUE(profiles) << state;
    EXPECT_EQ(ChooseProfile(*profiles, "")->folder, folder + "/Default");
  }
}

}  // namespace
