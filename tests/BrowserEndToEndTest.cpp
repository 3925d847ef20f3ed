// The real browsers make the profiles: Debian's firefox-esr and chromium, headless, each given
// bookmarks/seed.html at the first start of a new profile (scripts/browser-profiles.sh). Each
// profile is read while its browser runs and after it quit, and gives the tree of the browser's
// own export of it; `quillmere import --from` finds it where the browser listed it. A browser that
// is not installed, or can't run here, skips its test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "commands/Commands.h"
#include "model/BookmarksFile.h"
#include "model/ChromiumBookmarks.h"
#include "model/FavoritesScan.h"
#include "model/FirefoxBookmarks.h"
#include "tests/support/BrowserFixtures.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeText.h"

namespace fs = std::filesystem;
using testsupport::Describe;
using testsupport::TestData;

namespace {

const std::string kScript = std::string(QUILLMERE_SCRIPTS) + "/browser-profiles.sh";
const std::string kSeed = std::string(QUILLMERE_TEST_DATA) + "/bookmarks/seed.html";

// One browser with a new profile, running from construction until Quit or the end.
class RealBrowser {
 public:
  explicit RealBrowser(const std::string& name) : m_name(name) {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    const std::string command =
        "bash '" + kScript + "' start '" + m_dir.path() + "' " + name + " '" + kSeed + "'";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        m_profile.append(buffer, n);
      }
      const int raw = ::pclose(pipe);
      m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    while (!m_profile.empty() && m_profile.back() == '\n') m_profile.pop_back();
  }
  ~RealBrowser() { Quit(); }

  int Status() const { return m_status; }
  const std::string& Profile() const { return m_profile; }
  // The home the browser ran in: its list of profiles is there, as a user's is.
  std::string Home() const { return m_dir / (m_name + "/home"); }
  void Quit() {
    std::system(("bash '" + kScript + "' stop '" + m_dir.path() + "' " + m_name).c_str());
  }

 private:
  testsupport::TempDir m_dir;
  std::string m_name;
  std::string m_profile;
  int m_status = -1;
};

// The tree of a bookmarks file.
std::string FileTree(const std::string& bytes) {
  FavoritesTree tree;
  EXPECT_EQ(ReadBookmarks(bytes, tree).status, BookmarksRead::Status::kRead);
  return Describe(tree.Root());
}

// Reads until the browser has taken in the whole seed (17 links), for up to a minute.
std::string ReadWhenThere(const std::function<Expected<BookmarksRead>(FavoritesTree&)>& read) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string last = "nothing read";
  while (std::chrono::steady_clock::now() < deadline) {
    FavoritesTree tree;
    const auto result = read(tree);
    if (result && result->links == 17) return Describe(tree.Root());
    last = result ? std::to_string(result->links) + " links" : result.error().text;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return "not all there after a minute: " + last;
}

// `quillmere import --from` run as a user of that home would, then the Favorites folder it wrote
// compared with the one an import of the browser's export (a fixture) writes.
void ExpectCommandLineImports(const std::string& home, const std::string& from,
                              const std::string& exported) {
  testsupport::TempDir state;
  fs::create_directories(home + "/Favorites");
  const std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + home +
                              "' XDG_STATE_HOME='" + state.path() +
                              "' '" QUILLMERE_CLI "' import --from " + from + " </dev/null >'" +
                              (state / "out") + "' 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << testsupport::ReadFile(state / "out");

  testsupport::TempDir other;
  fs::create_directories(other / "Favorites");
  testsupport::RecordingOwner owner;
  Session session(owner, Places(other / "state", other / "Favorites"));
  ASSERT_EQ(commands::ImportBookmarks(session, exported), commands::Outcome::kDone);
  FavoritesTree fromProfile, fromExport;
  ScanFavorites(fromProfile, home + "/Favorites");
  ScanFavorites(fromExport, other / "Favorites");
  EXPECT_EQ(Describe(fromProfile.Root()), Describe(fromExport.Root()));
}

TEST(RealBrowsers, AFirefoxProfileIsReadWhileFirefoxRunsAndAfterItQuit) {
  RealBrowser firefox("firefox");
  if (firefox.Status() == 77) GTEST_SKIP() << "firefox-esr can't run here";
  ASSERT_EQ(firefox.Status(), 0);
  const std::string profile = firefox.Profile();
  const std::string exported = std::string(QUILLMERE_TEST_DATA) + "/bookmarks/firefox-esr-153.html";
  const std::string expected = FileTree(TestData("bookmarks/firefox-esr-153.html"));
  testsupport::TempDir work;

  // While it runs the bookmarks are in the log beside the database, which Firefox holds with an
  // exclusive lock; they are read from a copy, and Firefox's folder gains nothing.
  const std::string running = ReadWhenThere(
      [&](FavoritesTree& tree) { return ReadFirefoxProfile(profile, work.path(), tree); });
  EXPECT_EQ(running, expected);
  EXPECT_GT(fs::file_size(profile + "/places.sqlite-wal"), 0u);
  EXPECT_FALSE(fs::exists(profile + "/places.sqlite-shm"));
  EXPECT_TRUE(fs::is_empty(work.path()));
  ExpectCommandLineImports(firefox.Home(), "firefox", exported);

  // Quit as a user would: Firefox writes its own export of the profile as it goes.
  firefox.Quit();
  FavoritesTree after;
  const auto read = ReadFirefoxProfile(profile, work.path(), after);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(Describe(after.Root()), expected);
  EXPECT_EQ(FileTree(testsupport::ReadFile(profile + "/bookmarks.html")), expected);
}

TEST(RealBrowsers, AChromiumProfileIsReadWhileChromiumRunsAndAfterItQuit) {
  RealBrowser chromium("chromium");
  if (chromium.Status() == 77) GTEST_SKIP() << "chromium can't run here";
  ASSERT_EQ(chromium.Status(), 0);
  const std::string profile = chromium.Profile() + "/Default";
  const std::string exported = std::string(QUILLMERE_TEST_DATA) + "/bookmarks/chromium-156.html";
  const std::string expected = FileTree(TestData("bookmarks/chromium-156.html"));

  const std::string running =
      ReadWhenThere([&](FavoritesTree& tree) { return ReadChromiumProfile(profile, tree); });
  EXPECT_EQ(running, expected);
  ExpectCommandLineImports(chromium.Home(), "chromium", exported);

  chromium.Quit();
  FavoritesTree after;
  const auto read = ReadChromiumProfile(profile, after);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(Describe(after.Root()), expected);
}

}  // namespace
