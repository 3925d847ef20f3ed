// The favorites travel from machine A to machine B through each kind of store address, against
// the real servers people keep their own data on, on loopback: OpenSSH's sshd (a password, and a
// key alone), Apache's mod_dav (Digest over HTTP, Basic over HTTPS), rclone's WebDAV server,
// Dovecot's IMAP (STARTTLS and TLS, Debian's defaults), rclone with a local and an SFTP remote,
// and a folder. The servers are started once by scripts/store-servers.sh; their self-signed
// certificate is trusted through the engine's seam, the SSH host key as a user trusts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "commands/CommandSupport.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "model/FavoritesList.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "transfer/ServerStore.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kScript = std::string(QUILLMERE_SCRIPTS) + "/store-servers.sh";
const char* const kUser = "alice";
const char* const kPass = "s3cret";

// The servers, for the life of the test program, on ports free when they start: a port another
// program took meanwhile ends that server, and the start is tried again on other ports.
struct Servers {
  testsupport::TempDir dir;
  int ssh = 0, http = 0, https = 0, rcloneDav = 0, imap = 0, imaps = 0;
  int status = -1;

  Servers() {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    constexpr int kPortTaken = 75;
    for (int attempt = 0; attempt < 3 && (status == -1 || status == kPortTaken); ++attempt) {
      const std::vector<int> ports = testsupport::FreeLoopbackPorts(6);
      int* const mine[] = {&ssh, &http, &https, &rcloneDav, &imap, &imaps};
      std::string command =
          "bash '" + kScript + "' start '" + dir.path() + "' " + kUser + " " + kPass;
      for (std::size_t i = 0; i < ports.size(); ++i) {
        *mine[i] = ports[i];
        command += " " + std::to_string(ports[i]);
      }
      const int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    ::setenv("RCLONE_CONFIG", (dir / "rclone.conf").c_str(), 1);
  }
  ~Servers() { std::system(("bash '" + kScript + "' stop '" + dir.path() + "'").c_str()); }
  std::string Certificate() const { return dir / "tls/cert.pem"; }
  std::string HostKey() const { return ReadFile(dir / "ssh/host_ed25519.pub"); }
};

Servers* g_servers = nullptr;

std::string Port(int port) {
  return std::to_string(port);
}

// One machine: its own home (settings, Favorites folder, ~/.ssh) and state folder; its commands
// run through the command layer as the window runs them.
class Machine {
 public:
  Machine(std::string store, std::string user = kUser, std::string pass = kPass)
      : m_store(std::move(store)), m_user(std::move(user)), m_pass(std::move(pass)) {
    fs::create_directories(Favorites(""));
    TransferNetwork& network = session.Network();
    network.tlsCaFile = g_servers->Certificate();
    network.replyLimit = std::chrono::seconds(20);
    Use();
  }

  void Use() {
    ::setenv("HOME", m_home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home / ".local/share").c_str(), 1);
    WriteSetting(keys::kSaveMethod, 3);
    WriteSetting(keys::kStore, m_store);
    WriteSetting(keys::kUser, m_user);
    WriteSetting(keys::kPass, m_pass);
  }
  // The SSH host key known already, as after a first Yes.
  void KnowHostKey() {
    const std::string key = g_servers->HostKey();
    WriteFile(m_home / ".ssh/known_hosts",
              "[127.0.0.1]:" + Port(g_servers->ssh) + " " + key.substr(0, key.rfind(' ')) + "\n");
  }
  void GiveKey() {
    fs::create_directories(m_home / ".ssh");
    fs::copy_file(g_servers->dir / "keys/id_ed25519", m_home / ".ssh/id_ed25519");
    ::chmod((m_home / ".ssh/id_ed25519").c_str(), 0600);
  }

  commands::Outcome UploadCommand(std::initializer_list<bool> answers = {true}) {
    Use();
    commands::RefreshLocal(session);
    owner.answers.assign(answers.begin(), answers.end());
    return commands::Upload(session);
  }
  void DownloadAndSynchronise(std::initializer_list<bool> answers = {}) {
    Use();
    owner.answers.assign(answers.begin(), answers.end());
    ASSERT_EQ(commands::Download(session), commands::Outcome::kDone) << owner.status << Told();
    commands::RefreshLocal(session);
    ASSERT_EQ(commands::Synchronize(session), commands::Outcome::kDone) << owner.status;
  }
  std::unique_ptr<ServerStore> Store() {
    Use();
    return commands::MakeStore(session, ReadTransferSettings());
  }
  int RunCli(const std::string& arguments, std::string* output = nullptr) {
    Use();
    const std::string out = m_home / "cli.out";
    const std::string command = "env HOME='" + m_home.path() + "' XDG_CONFIG_HOME='" +
                                (m_home / ".config") + "' XDG_STATE_HOME='" +
                                (m_home / ".local/state") + "' '" QUILLMERE_CLI "' " + arguments +
                                " </dev/null >'" + out + "' 2>&1";
    const int raw = std::system(command.c_str());
    if (output) *output = ReadFile(out);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Told() const {
    std::string text;
    for (const auto& told : owner.told) text += told.text + "\n";
    return text;
  }
  std::string StateFile(const std::string& name) const {
    return ReadFile(session.GetPlaces().WorkingFile(name));
  }
  std::string Favorites(const std::string& relative) const {
    return m_home / ("Favorites/" + relative);
  }
  std::string Home(const std::string& relative) const { return m_home / relative; }
  std::string ScanText() {
    FavoritesManager manager;
    manager.ScanLocal(Favorites(""));
    return BuildText(manager.LocalTree());
  }

  testsupport::RecordingOwner owner;

 private:
  testsupport::TempDir m_home;
  std::string m_store, m_user, m_pass;

 public:
  Session session{owner, Places(m_home / ".local/state/Quillmere", m_home / "Favorites")};
};

void FillFavorites(const Machine& a) {
  for (int i = 0; i < 200; ++i) {
    testsupport::WriteShortcut(
        a.Favorites("Group " + std::to_string(i % 5) + "/Link " + std::to_string(i) + ".url"),
        "http://site" + std::to_string(i) + ".example/page?id=" + std::to_string(i));
  }
  testsupport::WriteShortcut(a.Favorites("News/Caf\xe9 \xff.url"), "http://caf\xe9.example/\xff");
  fs::create_directories(a.Favorites("Empty folder"));
}

void ExpectSameFavorites(Machine& a, Machine& b) {
  const std::string sent = a.StateFile("favorites-local.txt");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(b.StateFile("favorites-server.txt"), sent) << "byte for byte";
  EXPECT_TRUE(fs::is_directory(b.Favorites("Empty folder")));
  EXPECT_EQ(b.ScanText(), a.ScanText());
}

class StoreEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_servers = new Servers; }
  static void TearDownTestSuite() {
    delete g_servers;
    g_servers = nullptr;
  }
  void SetUp() override {
    if (g_servers->status == 77) GTEST_SKIP() << "a server program is not installed";
    ASSERT_EQ(g_servers->status, 0) << "the store servers did not start";
  }
};

struct Route {
  const char* name;
  std::string store;
  std::string user = kUser;
  std::string pass = kPass;
  bool key = false;  // the machines sign in with the user's key
};

// Every store: A uploads, B downloads and synchronises, byte for byte; then A changes a link and
// uploads over the copy that is there now, and B takes that one.
TEST_F(StoreEndToEnd, EveryStoreCarriesTheFavorites) {
  const Servers& s = *g_servers;
  const std::string sftp = "sftp://127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/favorites.txt";
  const Route routes[] = {
      {"sshd, password",
       "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/favorites.txt"},
      {"sshd, key alone", sftp, "quillmere-key", "", true},
      {"Apache mod_dav, Digest, folders made",
       "http://127.0.0.1:" + Port(s.http) + "/dav/Quillmere/sub/favorites.txt"},
      {"Apache mod_dav over TLS, Basic",
       "https://localhost:" + Port(s.https) + "/dav/favorites.txt"},
      {"rclone serve webdav", "http://127.0.0.1:" + Port(s.rcloneDav) + "/Q/favorites.txt"},
      {"Dovecot IMAP, STARTTLS", "imap://localhost:" + Port(s.imap) + "/"},
      {"Dovecot IMAPS, a mailbox named", "imaps://localhost:" + Port(s.imaps) + "/Bookmarks"},
      {"a folder", "file://" + (s.dir / "local") + "/favorites.txt"},
      {"rclone, local remote", "rclone:local-test:" + (s.dir / "local") + "/rclone/favorites.txt"},
      {"rclone, sftp remote", "rclone:sftp-test:Quillmere/by-rclone.txt"},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    Machine a(route.store, route.user, route.pass);
    Machine b(route.store, route.user, route.pass);
    if (route.key) {
      a.GiveKey();
      b.GiveKey();
    }
    FillFavorites(a);
    // The first SSH connection asks about the host key: Yes, then Yes to replacing anything
    // an earlier route left.
    ASSERT_EQ(a.UploadCommand({true, true}), commands::Outcome::kDone)
        << a.owner.status << a.Told();
    b.DownloadAndSynchronise({true});
    ExpectSameFavorites(a, b);

    testsupport::WriteShortcut(a.Favorites("News/Later.url"), "http://later.example/");
    a.owner.asked.clear();
    ASSERT_EQ(a.UploadCommand({}), commands::Outcome::kDone) << a.owner.status << a.Told();
    EXPECT_TRUE(a.owner.asked.empty()) << "the host key is known now; nothing is lost";
    b.DownloadAndSynchronise();
    EXPECT_TRUE(fs::exists(b.Favorites("News/Later.url")));
    ExpectSameFavorites(a, b);

    // "&List server" says what is there; "&Delete server" removes it, and then there is none.
    b.owner.status.clear();
    ASSERT_EQ(commands::Download(b.session, DownloadMode::kList), commands::Outcome::kDone)
        << b.owner.status << b.Told();
    EXPECT_EQ(b.owner.status.find("No server copy"), std::string::npos) << b.owner.status;
    ASSERT_EQ(commands::Download(b.session, DownloadMode::kDelete), commands::Outcome::kDone)
        << b.owner.status << b.Told();
    b.owner.status.clear();
    EXPECT_EQ(commands::Download(b.session), commands::Outcome::kFailed);
    EXPECT_NE(b.owner.status.find("No server copy at " + route.store), std::string::npos)
        << b.owner.status;
  }
  // The IMAP mailboxes hold one favorites message each, and were made where missing.
  EXPECT_EQ(testsupport::CommandOutput("ls '" + (s.dir / "mail/alice/Maildir/.Quillmere/cur") +
                                       "' | wc -l"),
            "0\n")
      << "deleted with the copy";
  EXPECT_TRUE(fs::exists(s.dir / "mail/alice/Maildir/.Bookmarks"));
  // OpenSSH renames onto no existing name: no temporary stays behind.
  for (const auto& entry : fs::directory_iterator(s.dir / "home/quillmere-sftp/Quillmere")) {
    EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
  }
}

// A copy replaced by another machine since this one fetched it is not replaced again: the store
// says so, and the other machine's copy stays.
TEST_F(StoreEndToEnd, OnlyTheCopyFetchedIsReplaced) {
  const Servers& s = *g_servers;
  const std::string stores[] = {
      "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/changed.txt",
      "http://127.0.0.1:" + Port(s.http) + "/dav/changed.txt",
      "imaps://localhost:" + Port(s.imaps) + "/Changed",
      "file://" + (s.dir / "local") + "/changed.txt",
      "rclone:local-test:" + (s.dir / "local") + "/rclone-changed.txt",
  };
  for (const std::string& address : stores) {
    SCOPED_TRACE(address);
    Machine a(address);
    a.KnowHostKey();
    std::unique_ptr<ServerStore> first = a.Store();
    ASSERT_TRUE(first) << a.owner.status;
    Expected<ServerCopy> fetched = first->Fetch(ServerStore::Session::kEnd);
    ASSERT_TRUE(fetched) << fetched.error().text;
    std::unique_ptr<ServerStore> other = a.Store();
    Expected<ServerCopy> seen = other->Fetch(ServerStore::Session::kEnd);
    ASSERT_TRUE(seen) << seen.error().text;
    Expected<std::string> replaced =
        other->Replace("Favorites\r\n\tB\x01http://b/\r\n", seen->token);
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_FALSE(replaced->empty());
    Expected<std::string> late =
        first->Replace("Favorites\r\n\tA\x01http://a/\r\n", fetched->token);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().Is(Error::Kind::kChanged)) << late.error().text;
    Expected<ServerCopy> now = a.Store()->Fetch(ServerStore::Session::kEnd);
    ASSERT_TRUE(now && now->bytes);
    EXPECT_EQ(*now->bytes, "Favorites\r\n\tB\x01http://b/\r\n");
    EXPECT_EQ(now->token, *replaced);
    // The token of the copy in place replaces it.
    Expected<std::string> again = first->Replace("Favorites\r\n\tC\x01http://c/\r\n", now->token);
    ASSERT_TRUE(again) << again.error().text;
  }
}

// Sync both ways through each kind of store: a link deleted on one machine stays deleted, a link
// added on the other arrives, and each store address keeps its own base.
TEST_F(StoreEndToEnd, SyncKeepsTwoMachinesInStepThroughEveryStore) {
  const Servers& s = *g_servers;
  const std::string stores[] = {
      "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/synced.txt",
      "http://127.0.0.1:" + Port(s.http) + "/dav/Synced/favorites.txt",
      "imaps://localhost:" + Port(s.imaps) + "/Synced",
      "file://" + (s.dir / "local") + "/synced.txt",
      "rclone:local-test:" + (s.dir / "local") + "/rclone-synced.txt",
  };
  for (const std::string& address : stores) {
    SCOPED_TRACE(address);
    Machine a(address);
    Machine b(address);
    a.KnowHostKey();
    b.KnowHostKey();
    testsupport::WriteShortcut(a.Favorites("News/Daily.url"), "http://daily.example/");
    testsupport::WriteShortcut(a.Favorites("Old.url"), "http://old.example/");
    testsupport::WriteShortcut(b.Favorites("Search.url"), "https://search.example/?q=a&b=c");
    const commands::SyncBothWaysOptions options{.onConflict = commands::OnConflict::kBoth};
    const auto sync = [&](Machine& m) {
      m.Use();
      ASSERT_EQ(commands::SyncBothWays(m.session, options), commands::Outcome::kDone)
          << m.owner.status << m.Told();
    };
    sync(a);
    sync(b);
    sync(a);
    EXPECT_TRUE(fs::exists(a.Favorites("Search.url")));
    EXPECT_TRUE(fs::exists(b.Favorites("News/Daily.url")));

    fs::remove(a.Favorites("Old.url"));
    testsupport::WriteShortcut(b.Favorites("News/Weekly.url"), "http://weekly.example/");
    sync(a);
    sync(b);
    sync(a);
    for (Machine* m : {&a, &b}) {
      EXPECT_FALSE(fs::exists(m->Favorites("Old.url"))) << "the deletion sticks";
      EXPECT_TRUE(fs::exists(m->Favorites("News/Weekly.url")));
      EXPECT_EQ(m->ScanText(), a.ScanText());
    }
  }
}

// Two homes through an encrypted copy in each kind of store: the servers never hold a name or an
// address of it, and B gets every favorite.
TEST_F(StoreEndToEnd, AnEncryptedCopyGoesThroughEveryStore) {
  const Servers& s = *g_servers;
  const std::string stores[] = {
      "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/sealed.txt",
      "http://127.0.0.1:" + Port(s.http) + "/dav/Sealed/favorites.txt",
      "imaps://localhost:" + Port(s.imaps) + "/Sealed",
      "file://" + (s.dir / "local") + "/sealed.txt",
      "rclone:local-test:" + (s.dir / "local") + "/rclone-sealed.txt",
  };
  // Names and addresses no other test sends: on a server only if a copy went up in plain.
  const char* const secrets[] = {"Sealed Clinic", "sealed-clinic.example/patient"};
  for (const std::string& address : stores) {
    SCOPED_TRACE(address);
    Machine a(address);
    Machine b(address);
    for (Machine* m : {&a, &b}) {
      m->KnowHostKey();
      m->Use();
      WriteSetting(keys::kEncrypt, 1);
      WriteSetting(keys::kPassphrase, std::string("harbour lights 7"));
    }
    FillFavorites(a);
    testsupport::WriteShortcut(a.Favorites("Health/Sealed Clinic.url"),
                               "https://sealed-clinic.example/patient/4471");
    ASSERT_EQ(a.UploadCommand({true}), commands::Outcome::kDone) << a.owner.status << a.Told();
    b.DownloadAndSynchronise();
    EXPECT_EQ(b.ScanText(), a.ScanText());
    for (const auto& entry : fs::recursive_directory_iterator(s.dir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = ReadFile(entry.path().string());
      for (const char* secret : secrets) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
      }
    }
  }
}

// OpenSSH renames onto no existing file, so a replacement deletes the old copy just before its
// rename: a machine that looks in that moment finds only the temporary, and takes it; the next
// upload puts the copy back under its name and removes the temporary.
TEST_F(StoreEndToEnd, AnSftpCopyLeftUnderItsTemporaryNameIsTaken) {
  const std::string folder = g_servers->dir / "home/quillmere-sftp/Quillmere";
  const std::string list = "Favorites\r\n\tKept\x01http://kept.example/\r\n";
  WriteFile(folder + "/moment.txt.0123456789abcdef.tmp", list);
  Machine a("sftp://quillmere-sftp@127.0.0.1:" + Port(g_servers->ssh) + "/~/Quillmere/moment.txt");
  a.KnowHostKey();
  a.DownloadAndSynchronise();
  EXPECT_EQ(a.StateFile("favorites-server.txt"), list);
  EXPECT_TRUE(fs::exists(a.Favorites("Kept.url")));
  testsupport::WriteShortcut(a.Favorites("New.url"), "http://new.example/");
  ASSERT_EQ(a.UploadCommand({}), commands::Outcome::kDone) << a.owner.status << a.Told();
  EXPECT_EQ(ReadFile(folder + "/moment.txt"), a.StateFile("favorites-local.txt"));
  EXPECT_FALSE(fs::exists(folder + "/moment.txt.0123456789abcdef.tmp"));
}

// An unknown SSH host key is shown by its fingerprint and trusted once on Yes (kept in
// known_hosts); on No nothing is sent; a key that differs from the known one is refused without
// a question.
TEST_F(StoreEndToEnd, TheHostKeyIsAskedAboutOnceAndAChangedOneRefused) {
  const std::string address =
      "sftp://quillmere-sftp@127.0.0.1:" + Port(g_servers->ssh) + "/~/Quillmere/keys.txt";
  const std::string fingerprint = testsupport::CommandOutput(
      "ssh-keygen -lf '" + (g_servers->dir / "ssh/host_ed25519.pub") + "' | cut -d' ' -f2");
  Machine a(address);
  FillFavorites(a);
  EXPECT_EQ(a.UploadCommand({false}), commands::Outcome::kFailed);
  ASSERT_EQ(a.owner.asked.size(), 1u);
  EXPECT_NE(a.owner.asked[0].find(fingerprint.substr(0, fingerprint.size() - 1)), std::string::npos)
      << a.owner.asked[0] << " " << fingerprint;
  EXPECT_FALSE(fs::exists(a.Home(".ssh/known_hosts")));
  EXPECT_FALSE(fs::exists(g_servers->dir / "home/quillmere-sftp/Quillmere/keys.txt"));

  ASSERT_EQ(a.UploadCommand({true}), commands::Outcome::kDone) << a.owner.status << a.Told();
  EXPECT_NE(ReadFile(a.Home(".ssh/known_hosts"))
                .find("[127.0.0.1]:" + Port(g_servers->ssh) + " ssh-ed25519 "),
            std::string::npos);

  Machine b(address);
  fs::create_directories(b.Home(".ssh"));
  // Another key for this host: someone else answers on its address.
  const std::string other = testsupport::CommandOutput(
      "cd '" + b.Home("") +
      "' && ssh-keygen -q -t ed25519 -N '' -f other >/dev/null && cut -d' ' -f1,2 other.pub");
  WriteFile(b.Home(".ssh/known_hosts"), "[127.0.0.1]:" + Port(g_servers->ssh) + " " + other);
  EXPECT_EQ(commands::Download(b.session), commands::Outcome::kFailed);
  EXPECT_TRUE(b.owner.asked.empty());
  EXPECT_NE(b.owner.status.find("is not the one"), std::string::npos) << b.owner.status;
  EXPECT_TRUE(b.StateFile("favorites-server.txt").empty());
}

// A self-signed certificate (Apache over TLS, Dovecot's IMAPS) is shown by its fingerprint and
// trusted once on Yes, kept in the settings as every way keeps it; the next transfer asks nothing.
TEST_F(StoreEndToEnd, ASelfSignedCertificateIsTrustedOnce) {
  const std::string fingerprint =
      testsupport::CommandOutput("openssl x509 -noout -fingerprint -sha256 -in '" +
                                 g_servers->Certificate() + "' | cut -d= -f2 | tr -d '\\n'");
  for (const std::string& address :
       {"https://localhost:" + Port(g_servers->https) + "/dav/trust.txt",
        "imaps://localhost:" + Port(g_servers->imaps) + "/Trust"}) {
    SCOPED_TRACE(address);
    Machine a(address);
    a.session.Network().tlsCaFile.clear();  // the system's store, which knows no such server
    FillFavorites(a);
    ASSERT_EQ(a.UploadCommand({true}), commands::Outcome::kDone) << a.owner.status << a.Told();
    ASSERT_EQ(a.owner.asked.size(), 1u);
    EXPECT_NE(a.owner.asked[0].find(fingerprint), std::string::npos) << a.owner.asked[0];
    EXPECT_EQ(ReadSetting(keys::kTrustedCertificates), "localhost=" + fingerprint);
    a.owner.asked.clear();
    ASSERT_EQ(commands::Download(a.session), commands::Outcome::kDone) << a.owner.status;
    EXPECT_TRUE(a.owner.asked.empty());
  }
}

// A wrong password, a missing folder, an unknown remote, rclone missing: each a clear message,
// and the server copy as it was.
TEST_F(StoreEndToEnd, FailuresSayWhatIsWrongAndChangeNothing) {
  const Servers& s = *g_servers;
  struct Case {
    const char* name;
    std::string store, pass, says;
    bool box;
  };
  const Case cases[] = {
      {"sftp password", "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/w.txt",
       "wrong", "sign-in refused", true},
      {"webdav password", "http://127.0.0.1:" + Port(s.http) + "/dav/w.txt", "wrong",
       "refused the sign-in (HTTP 401)", true},
      {"imap password", "imaps://localhost:" + Port(s.imaps) + "/", "wrong", "sign-in refused",
       true},
      {"folder not there", "file://" + (s.dir / "not-mounted") + "/favorites.txt", kPass,
       "is not there (is the drive or the share mounted?)", false},
      {"unknown rclone remote", "rclone:nosuchremote:favorites.txt", kPass,
       "rclone knows no remote named \"nosuchremote\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine a(c.store, kUser, c.pass);
    a.KnowHostKey();
    FillFavorites(a);
    EXPECT_EQ(a.UploadCommand(), commands::Outcome::kFailed);
    const std::string said = a.owner.status + a.Told();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(a.owner.told.size(), c.box ? 1u : 0u) << said;
  }
  EXPECT_FALSE(fs::exists(s.dir / "not-mounted"));

  Machine c("rclone:local-test:" + (s.dir / "local") + "/x.txt");
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (s.dir / "nowhere").c_str(), 1);
  EXPECT_EQ(commands::Download(c.session), commands::Outcome::kFailed);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_NE(c.owner.status.find("rclone is not installed"), std::string::npos) << c.owner.status;
}

// Hostile servers: an SSH connection cut in the middle of an upload, an IMAP server that stops
// in the middle of the favorites message. The copy on the server stays as it was; the transfer
// ends within its reply limit.
TEST_F(StoreEndToEnd, ACutOrStalledConnectionLeavesTheCopy) {
  const Servers& s = *g_servers;
  Machine a("sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/cut.txt");
  a.KnowHostKey();
  std::unique_ptr<ServerStore> store = a.Store();
  ASSERT_TRUE(store->Replace("Favorites\r\n\told\x01http://old/\r\n", ""));
  // The upload of a large list is cut once 200 KB of it went out.
  testsupport::CuttingProxy proxy(s.ssh, testsupport::CuttingProxy::Direction::kToServer, 200000,
                                  testsupport::CuttingProxy::Then::kCut);
  Machine b("sftp://quillmere-sftp@127.0.0.1:" + Port(proxy.port()) + "/~/Quillmere/cut.txt");
  WriteFile(b.Home(".ssh/known_hosts"),
            "[127.0.0.1]:" + Port(proxy.port()) + " " +
                g_servers->HostKey().substr(0, g_servers->HostKey().rfind(' ')) + "\n");
  std::unique_ptr<ServerStore> cut = b.Store();
  Expected<ServerCopy> fetched = cut->Fetch(ServerStore::Session::kKeep);
  ASSERT_TRUE(fetched) << fetched.error().text;
  // Addresses that do not compress away, so the favorites message of the IMAP part below is
  // still megabytes long once compressed.
  std::string large = "Favorites\r\n";
  std::mt19937 random(11);
  while (large.size() < 3000000) {
    large += "\tLink\x01http://example.org/";
    for (int i = 0; i < 80; ++i) large += "0123456789abcdef"[random() % 16];
    large += "\r\n";
  }
  Expected<std::string> replaced = cut->Replace(large, fetched->token);
  ASSERT_FALSE(replaced);
  EXPECT_GE(proxy.Cuts(), 1);
  EXPECT_EQ(ReadFile(s.dir / "home/quillmere-sftp/Quillmere/cut.txt"),
            "Favorites\r\n\told\x01http://old/\r\n");

  // Dovecot's answer to the FETCH of a large favorites message stops half-way.
  Machine c("imaps://localhost:" + Port(s.imaps) + "/Stalled");
  ASSERT_TRUE(c.Store()->Replace(large, ""));
  testsupport::CuttingProxy stall(s.imaps, testsupport::CuttingProxy::Direction::kToClient, 1000000,
                                  testsupport::CuttingProxy::Then::kStall);
  Machine d("imaps://localhost:" + Port(stall.port()) + "/Stalled");
  d.session.Network().replyLimit = std::chrono::seconds(2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands::Download(d.session), commands::Outcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_NE(d.owner.status.find("server did not answer in time"), std::string::npos)
      << d.owner.status << d.Told();
  EXPECT_TRUE(d.StateFile("favorites-server.txt").empty());
}

// A server whose disk is full (a small tmpfs under the real servers' folders): the upload fails
// in words, and the copy that was there stays whole, with no temporary beside it.
TEST_F(StoreEndToEnd, AFullDiskOnTheServerChangesNothing) {
  const Servers& s = *g_servers;
  const struct {
    const char* name;
    std::string folder, owner, store, says;
  } cases[] = {
      {"sftp", s.dir / "home/quillmere-sftp/Full", "quillmere-sftp",
       "sftp://quillmere-sftp@127.0.0.1:" + Port(s.ssh) + "/~/Full/favorites.txt",
       "the server did not take the new copy (is its disk full"},
      {"webdav", s.dir / "dav/Full", "www-data",
       "http://127.0.0.1:" + Port(s.http) + "/dav/Full/favorites.txt",
       "the server's disk is full (HTTP 507)"},
      {"folder", s.dir / "local/Full", "root",
       "file://" + (s.dir / "local/Full") + "/favorites.txt", "the disk is full"},
  };
  std::string large = "Favorites\r\n";
  while (large.size() < 1000000)
    large += "\tLink\x01http://example.org/" + std::string(80, 'x') + "\r\n";
  const std::string old = "Favorites\r\n\told\x01http://old/\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.folder);
    if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + c.folder + "' 2>/dev/null && chown " +
                     c.owner + " '" + c.folder + "'")
                        .c_str()) != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    Machine a(c.store);
    a.KnowHostKey();
    std::unique_ptr<ServerStore> store = a.Store();
    Expected<std::string> first = store->Replace(old, "");
    ASSERT_TRUE(first) << first.error().text;
    Expected<std::string> full = store->Replace(large, *first);
    // What the server's folder holds, read before the unmount takes it.
    const std::string kept = ReadFile(c.folder + "/favorites.txt");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c.folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::system(("umount '" + c.folder + "'").c_str());
    ASSERT_FALSE(full);
    EXPECT_NE(full.error().text.find(c.says), std::string::npos) << full.error().text;
    EXPECT_EQ(kept, old);
    EXPECT_EQ(names, std::vector<std::string>{"favorites.txt"}) << "no temporary left";
  }
}

// Cancel in the middle of a fetch from a server that stopped answering ends it at once.
TEST_F(StoreEndToEnd, CancelEndsATransferAtOnce) {
  const Servers& s = *g_servers;
  testsupport::CuttingProxy stall(s.http, testsupport::CuttingProxy::Direction::kToClient, 100,
                                  testsupport::CuttingProxy::Then::kStall);
  Machine a("http://127.0.0.1:" + Port(stall.port()) + "/dav/favorites.txt");
  a.owner.interruptAfter = 10;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands::Download(a.session), commands::Outcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(a.owner.status.find("transfer cancelled"), std::string::npos) << a.owner.status;
}

// quillmere sets the way and the address, checks them, and carries the favorites by SFTP with a
// key (the host key already known, as after the window's question) and through a folder.
TEST_F(StoreEndToEnd, ThroughTheCommandLine) {
  const Servers& s = *g_servers;
  for (const std::string& address :
       {"sftp://quillmere-key@127.0.0.1:" + Port(s.ssh) + "/~/Quillmere/cli.txt",
        "file://" + (s.dir / "local") + "/cli.txt"}) {
    SCOPED_TRACE(address);
    Machine a(address, "", "");
    Machine b(address, "", "");
    for (Machine* m : {&a, &b}) {
      m->GiveKey();
      m->KnowHostKey();
    }
    std::string out;
    EXPECT_EQ(a.RunCli("set store 'ftp://nowhere/'", &out), 2) << out;
    EXPECT_NE(out.find("names a protocol Quillmere does not know"), std::string::npos) << out;
    EXPECT_EQ(a.RunCli("set 'Save Method' 4", &out), 2) << out;
    ASSERT_EQ(a.RunCli("set 'Save Method' 3", &out), 0) << out;
    ASSERT_EQ(a.RunCli("set store '" + address + "'", &out), 0) << out;
    FillFavorites(a);
    ASSERT_EQ(a.RunCli("upload --yes", &out), 0) << out;
    ASSERT_EQ(b.RunCli("download", &out), 0) << out;
    ASSERT_EQ(b.RunCli("synchronize", &out), 0) << out;
    EXPECT_EQ(b.ScanText(), a.ScanText());
  }
}

}  // namespace
