// "quillmere sync" end to end: the real program in two homes, over a real FTP server (vsftpd with
// TLS offered, its self-signed certificate trusted with "quillmere trust" as a user does), started
// by scripts/test-servers.sh once for the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteShortcut;

// QUILLMERE_SCRIPTS is a string literal supplied by the build, naming the scripts folder.
const std::string kScript = std::string(QUILLMERE_SCRIPTS) + "/test-servers.sh";
const char* const kPass = "s3cret";

// Starts the test servers once for the suite, in a temporary folder of their own, and stops them
// when destroyed. status is the start script's exit code; it stays -1 when the script did not exit
// normally.
struct Servers {
  testsupport::TempDir dir;
  int ftpTls = 0;
  int status = -1;

  Servers() {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    // The script exits with 75 when a port it was given is already taken. The loop then picks
    // fresh ports, for at most three attempts, and stops on any other status.
    constexpr int kPortTaken = 75;
    for (int attempt = 0; attempt < 3 && (status == -1 || status == kPortTaken); ++attempt) {
      // Asks for nine free loopback ports and passes all of them to the script in order. The
      // second one is the FTP-with-TLS port that each Home is set up with.
      const std::vector<int> ports = testsupport::FreeLoopbackPorts(9);
      ftpTls = ports[1];
      std::string command = "bash '" + kScript + "' start '" + dir.path() + "' alice " + kPass +
                            " " + QUILLMERE_TEST_USER + " " + QUILLMERE_TEST_PASS;
      for (const int port : ports) command += " " + std::to_string(port);
      // Output is discarded. WIFEXITED and WEXITSTATUS decode the wait status that std::system
      // returns.
      const int raw = std::system((command + " >/dev/null").c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
  }
  ~Servers() { std::system(("bash '" + kScript + "' stop '" + dir.path() + "'").c_str()); }
  // The server copy as the FTP server keeps it.
  std::string Copy() const { return ReadFile(dir / "ftp/home/favorites.txt"); }
  // fs::remove returns false when the file is already missing, so calling this before the first
  // sync of a test does no harm.
  void RemoveCopy() const { fs::remove(dir / "ftp/home/favorites.txt"); }
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite; a Home reads ftpTls from it, so a
// Home may only be built inside a test of this suite.
Servers* g_servers = nullptr;

// A home of its own (settings, Favorites folder, state folder, trash), and the real quillmere in
// it, standard input no terminal.
class Home {
 public:
  // Configures the home by running the program once per setting: save method, server address with
  // the TLS port, account, password, and trust of the server's certificate. --yes is needed
  // because standard input is no terminal. A failure is reported with its command and output, but
  // construction goes on.
  Home() {
    fs::create_directories(m_home / ".local/share");
    fs::create_directories(Favorites(""));
    const std::string ftp = "127.0.0.1:" + std::to_string(g_servers->ftpTls);
    for (const std::string& set : {std::string("set 'Save Method' 1"), "set ftp " + ftp,
                                   std::string("set user quillmere-ftp"),
                                   std::string("set pass ") + kPass, "trust " + ftp + " --yes"}) {
      std::string out;
      EXPECT_EQ(Run(set, &out), 0) << set << ": " << out;
    }
  }
  // HOME and the three XDG folders point into this home, keeping settings, state and trash apart
  // from the other Home. environment is inserted as extra variable assignments before the program.
  // Standard output and error go to one file, overwritten on each run.
  int Run(const std::string& arguments, std::string* output = nullptr,
          const std::string& environment = {}) {
    const std::string out = m_home / "out";
    const std::string command =
        "env -u DBUS_SESSION_BUS_ADDRESS HOME='" + m_home.path() + "' XDG_CONFIG_HOME='" +
        (m_home / ".config") + "' XDG_STATE_HOME='" + (m_home / ".local/state") +
        "' XDG_DATA_HOME='" + (m_home / ".local/share") + "' " + environment +
        " '" QUILLMERE_CLI "' " + arguments + " </dev/null >'" + out + "' 2>&1";
    const int raw = std::system(command.c_str());
    if (output) *output = ReadFile(out);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // A sync that must go through.
  std::string Sync(const std::string& options = {}) {
    std::string out;
    // Any nonzero exit fails the test, but the output is still returned for the caller's checks.
    EXPECT_EQ(Run("sync " + options, &out), 0) << out;
    return out;
  }
  std::string Favorites(const std::string& relative) const {
    return m_home / ("Favorites/" + relative);
  }
  std::string Trashed(const std::string& name) const {
    return ReadFile(m_home / (".local/share/Trash/files/" + name));
  }
  ino_t Inode(const std::string& relative) const {
    struct stat st {};
    return ::stat(Favorites(relative).c_str(), &st) == 0 ? st.st_ino : 0;
  }

 private:
  testsupport::TempDir m_home;
};

class SyncEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_servers = new Servers; }
  static void TearDownTestSuite() {
    delete g_servers;
    g_servers = nullptr;
  }
  void SetUp() override {
    // The start script exits with 77 when a server program is missing; the test is then skipped
    // rather than failed.
    if (g_servers->status == 77) GTEST_SKIP() << "a server program is not installed";
    ASSERT_EQ(g_servers->status, 0) << "the test servers did not start";
    // Each test begins with no server copy, so earlier tests leave nothing to merge with.
    g_servers->RemoveCopy();
  }
};

TEST_F(SyncEndToEnd, DeletionsStickAndMovesAreMoves) {
  Home a, b;
  WriteShortcut(a.Favorites("News/Daily.url"), "http://daily.example/");
  WriteShortcut(a.Favorites("Old.url"), "http://old.example/");
  WriteShortcut(b.Favorites("Search.url"), "https://search.example/?q=a&b=c");
  // A sends its links, B takes them and sends Search, and A's second run brings Search back to A.
  a.Sync();
  b.Sync();
  a.Sync();
  EXPECT_TRUE(fs::exists(a.Favorites("Search.url")));
  EXPECT_TRUE(fs::exists(b.Favorites("News/Daily.url")));
  const ino_t daily = b.Inode("News/Daily.url");

  // A deletes one and renames a folder; B deletes another.
  fs::remove(a.Favorites("Old.url"));
  fs::rename(a.Favorites("News"), a.Favorites("Press"));
  fs::remove(b.Favorites("Search.url"));
  EXPECT_NE(a.Sync().find("Deleted from the server copy: Old (kept in the history)\n"),
            std::string::npos);
  const std::string said = b.Sync();
  EXPECT_NE(said.find("Moved here: News -> Press\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Deleted here: Old (in the trash)\n"), std::string::npos) << said;
  // One more round by each machine, so both end in the same state as the server copy checked
  // below.
  a.Sync();
  b.Sync();
  for (Home* home : {&a, &b}) {
    EXPECT_FALSE(fs::exists(home->Favorites("Old.url")));
    EXPECT_FALSE(fs::exists(home->Favorites("Search.url")));
    EXPECT_FALSE(fs::exists(home->Favorites("News")));
    EXPECT_TRUE(fs::exists(home->Favorites("Press/Daily.url")));
  }
  EXPECT_EQ(b.Inode("Press/Daily.url"), daily) << "moved, not deleted and made again";
  EXPECT_NE(b.Trashed("Old.url").find("http://old.example/"), std::string::npos);
  EXPECT_NE(a.Trashed("Search.url").find("https://search.example/"), std::string::npos);
  EXPECT_EQ(g_servers->Copy(), "Favorites\r\n\tPress\r\n\t\tDaily\x01http://daily.example/\r\n");
}

TEST_F(SyncEndToEnd, ConflictsKeepBothWithoutATerminal) {
  Home a, b;
  WriteShortcut(a.Favorites("Paper.url"), "http://paper.example/");
  a.Sync();
  b.Sync();
  WriteShortcut(a.Favorites("Paper.url"), "http://paper.example/a");
  WriteShortcut(b.Favorites("Paper.url"), "http://paper.example/b");
  // A sends its address first, so B finds the address changed on the server as well as here. B's
  // own address stays at Paper and A's arrives as Paper (conflict).
  a.Sync();
  const std::string said = b.Sync();
  EXPECT_NE(said.find("Conflict at Paper: its address was changed on both sides; both kept.\n"),
            std::string::npos)
      << said;
  a.Sync();
  for (Home* home : {&a, &b}) {
    EXPECT_NE(ReadFile(home->Favorites("Paper.url")).find("URL=http://paper.example/b"),
              std::string::npos);
    EXPECT_NE(ReadFile(home->Favorites("Paper (conflict).url")).find("URL=http://paper.example/a"),
              std::string::npos);
  }
  // The option decides for all.
  WriteShortcut(a.Favorites("Paper.url"), "http://paper.example/a2");
  WriteShortcut(b.Favorites("Paper.url"), "http://paper.example/b2");
  a.Sync();
  // With the server's version chosen, B takes a2, the address A sent, in place of its own b2.
  b.Sync("--on-conflict server");
  EXPECT_NE(ReadFile(b.Favorites("Paper.url")).find("URL=http://paper.example/a2"),
            std::string::npos);
}

TEST_F(SyncEndToEnd, TheGuardDeclinesAndADryRunWritesNothing) {
  Home a, b;
  for (int i = 0; i < 20; ++i) {
    WriteShortcut(a.Favorites("Link " + std::to_string(i) + ".url"),
                  "http://site.example/" + std::to_string(i));
  }
  a.Sync();
  b.Sync();
  for (int i = 0; i < 12; ++i) fs::remove(a.Favorites("Link " + std::to_string(i) + ".url"));
  const std::string copy = g_servers->Copy();
  std::string out;
  // Deleting 12 of the 20 links trips the guard. With no terminal to answer its question, the sync
  // exits with 1 and the server copy stays as it was.
  EXPECT_EQ(a.Run("sync", &out), 1) << out;
  EXPECT_NE(out.find("This sync would delete 0 of the 8 links in the Favorites folder and 12 of "
                     "the 20 links of the server copy. Sync anyway?"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_servers->Copy(), copy);

  // A dry run says what it would do and writes nothing, anywhere.
  EXPECT_EQ(a.Run("sync --dry-run", &out), 0) << out;
  EXPECT_NE(out.find("would delete on the server: Link 0\n"), std::string::npos) << out;
  EXPECT_EQ(g_servers->Copy(), copy);
  EXPECT_EQ(b.Run("sync --dry-run", &out), 0) << out;
  EXPECT_TRUE(fs::exists(b.Favorites("Link 0.url")));

  // --yes answers the guard's question, so the deletions go through on A and then reach B.
  a.Sync("--yes");
  b.Sync("--yes");
  EXPECT_FALSE(fs::exists(b.Favorites("Link 0.url")));
  EXPECT_TRUE(fs::exists(b.Favorites("Link 19.url")));
}

// A sync ended between its steps (after the fetch, after the local changes, after the replace)
// is finished by the next one: nothing twice, nothing lost, no conflict.
TEST_F(SyncEndToEnd, AnInterruptedSyncIsFinishedByTheNext) {
  for (const char* step : {"fetch", "local", "replace"}) {
    SCOPED_TRACE(step);
    // The server copy is removed at the start of each pass, because the previous pass left one and
    // the new homes start with no base.
    g_servers->RemoveCopy();
    Home a, b;
    WriteShortcut(a.Favorites("Kept.url"), "http://kept.example/");
    WriteShortcut(a.Favorites("Gone.url"), "http://gone.example/");
    a.Sync();
    b.Sync();
    fs::remove(a.Favorites("Gone.url"));
    WriteShortcut(a.Favorites("New.url"), "http://new.example/");
    WriteShortcut(b.Favorites("Other.url"), "http://other.example/");
    b.Sync();
    std::string out;
    // QUILLMERE_SYNC_STOP_AFTER makes the run end after the named step with exit code 1, leaving
    // that step's work half done.
    EXPECT_EQ(a.Run("sync", &out, std::string("QUILLMERE_SYNC_STOP_AFTER=") + step), 1) << out;
    // The next normal sync must finish the interrupted one without reporting any conflict.
    const std::string finished = a.Sync();
    EXPECT_EQ(finished.find("Conflict"), std::string::npos) << finished;
    b.Sync();
    for (Home* home : {&a, &b}) {
      EXPECT_TRUE(fs::exists(home->Favorites("Kept.url")));
      EXPECT_TRUE(fs::exists(home->Favorites("New.url")));
      EXPECT_TRUE(fs::exists(home->Favorites("Other.url")));
      EXPECT_FALSE(fs::exists(home->Favorites("Gone.url")));
    }
    // Kept comes from A's first sync, Other from B's, and New from A's finished sync, in that
    // order.
    EXPECT_EQ(g_servers->Copy(),
              "Favorites\r\n\tKept\x01http://kept.example/\r\n\tOther\x01http://other.example/"
              "\r\n\tNew\x01http://new.example/\r\n");
  }
}

}  // namespace
