// Favorites carried through the real servers on loopback (scripts/test-servers.sh: vsftpd with
// TLS offered, Postfix 587 with STARTTLS, Dovecot POP3 seen from another host): 100,000 and
// 1,000,000 favorites as people keep them. By FTP each store call runs against libcurl moving the
// same bytes to the same server in the same process (a STOR from memory, a RETR into a string,
// the same TLS), alternating. By mail the store's send and fetch run against libcurl sending the
// same message over SMTP and retrieving it over POP3.
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchRatio.h"
#include "bench/CurlMemory.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RealisticFavorites.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "transfer/MailMessage.h"
#include "transfer/ServerStore.h"

namespace {

namespace fs = std::filesystem;

const char* const kUser = "alice";
const char* const kPass = "s3cret";
const char* const kFtpUser = "quillmere-ftp";  // the system account vsftpd serves

struct Servers {
  testsupport::TempDir dir;
  int ports[9] = {};  // test FTP, FTP TLS, TLS only, no PORT, smtp, submission, smtps, pop3, pop3s
  int status = -1;
  Servers() {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    for (int attempt = 0; attempt < 3 && status != 0 && status != 77; ++attempt) {
      const std::vector<int> free = testsupport::FreeLoopbackPorts(9);
      std::string command = "bash '" QUILLMERE_SCRIPTS "/test-servers.sh' start '" + dir.path() +
                            "' " + kUser + " " + kPass +
                            " " QUILLMERE_TEST_USER " " QUILLMERE_TEST_PASS;
      for (std::size_t i = 0; i < 9; ++i) {
        ports[i] = free[i];
        command += " " + std::to_string(free[i]);
      }
      const int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
  }
  ~Servers() {
    (void)std::system(
        ("bash '" QUILLMERE_SCRIPTS "/test-servers.sh' stop '" + dir.path() + "'").c_str());
  }
  int Ftp() const { return ports[1]; }
  int Submission() const { return ports[5]; }
  int Pop3() const { return ports[7]; }
  std::string Certificate() const { return dir / "tls/cert.pem"; }
};

Servers& TheServers() {
  static Servers servers;
  return servers;
}

const std::string& Favorites(long n) {
  static std::string hundredThousand, million;
  std::string& list = n == 100000 ? hundredThousand : million;
  if (list.empty()) list = testsupport::RealisticFavorites::List(n);
  return list;
}

TransferNetwork Network() {
  TransferNetwork network;
  network.tlsCaFile = TheServers().Certificate();
  network.submissionPort = TheServers().Submission();
  network.totalLimit = std::chrono::minutes(10);
  network.replyLimit = std::chrono::seconds(120);
  return network;
}

std::unique_ptr<ServerStore> Store(CommandOwner& owner, SaveMethod method) {
  TransferSettings settings;
  settings.method = method;
  if (method == SaveMethod::kFtp) {
    settings.ftp = "127.0.0.1:" + std::to_string(TheServers().Ftp());
    settings.user = kFtpUser;
  } else {
    settings.smtp = "localhost:" + std::to_string(TheServers().Submission());
    settings.pop3 = "127.0.0.2:" + std::to_string(TheServers().Pop3());
    settings.user = kUser;
  }
  settings.pass = kPass;
  Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, Network());
  return store ? std::move(*store) : nullptr;
}

// ---- libcurl alone ----

using benchsupport::Reading;
using benchsupport::ReadOut;
using benchsupport::WriteIn;

// One transfer by libcurl with what any client of these servers must set: the account, TLS as
// the server offers it, its certificate.
bool Curl(const std::string& url, const std::string& user, std::string_view upload,
          std::string* download, bool mail = false) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPass);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_CAINFO, TheServers().Certificate().c_str());
  Reading reading{upload};
  curl_slist* to = nullptr;
  const std::string address = std::string(kUser) + "@localhost";
  if (download) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteIn);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, download);
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadOut);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reading);
    if (mail) {
      curl_easy_setopt(curl, CURLOPT_MAIL_FROM, address.c_str());
      to = curl_slist_append(to, address.c_str());
      curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to);
    } else {
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.size()));
    }
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(to);
  curl_easy_cleanup(curl);
  return code == CURLE_OK;
}

std::string FtpUrl() {
  return "ftp://127.0.0.1:" + std::to_string(TheServers().Ftp()) + "/baseline.txt";
}

// ---- FTP ----

void BM_FtpDownload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the test servers did not start");
  const std::string& list = Favorites(state.range(0));
  testsupport::RecordingOwner owner;
  {
    const std::unique_ptr<ServerStore> store = Store(owner, SaveMethod::kFtp);
    const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
    if (!copy || !store->Replace(list, copy->token))
      return state.SkipWithError(owner.status.c_str());
    if (!Curl(FtpUrl(), kFtpUser, list, nullptr)) return state.SkipWithError("curl put");
  }
  std::string mine, theirs;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        mine = std::string();
        theirs = std::string();
      },
      [&] {
        const std::unique_ptr<ServerStore> store = Store(owner, SaveMethod::kFtp);
        Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kEnd);
        if (copy && copy->bytes) mine = std::move(*copy->bytes);
      },
      [&] { Curl(FtpUrl(), kFtpUser, {}, &theirs); });
  if (mine != list || theirs != list) state.SkipWithError("a copy came back changed");
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
}
BENCHMARK(BM_FtpDownload)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FtpUpload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the test servers did not start");
  const std::string& list = Favorites(state.range(0));
  testsupport::RecordingOwner owner;
  std::unique_ptr<ServerStore> store;
  std::string token;
  bool sent = true;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        // The fetch an upload begins with is not part of the sending.
        store = Store(owner, SaveMethod::kFtp);
        const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
        token = copy ? copy->token : "";
      },
      [&] { sent = store->Replace(list, token).has_value() && sent; },
      [&] { sent = Curl(FtpUrl(), kFtpUser, list, nullptr) && sent; });
  if (!sent) state.SkipWithError(owner.status.c_str());
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
}
BENCHMARK(BM_FtpUpload)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Mail ----

// Messages sent and perhaps not yet delivered: Postfix delivers after it accepted.
std::size_t g_sent = 0;

// Waits for every message sent to arrive.
void WaitForDelivery() {
  for (int i = 0; i < 1200; ++i) {
    std::size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TheServers().dir / "mail")) {
      const std::string folder = entry.path().parent_path().filename();
      if (entry.is_regular_file() && (folder == "new" || folder == "cur")) ++found;
    }
    if (found >= g_sent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Waits for every message sent, then empties the mailbox.
void EmptyMailbox() {
  WaitForDelivery();
  for (const auto& entry : fs::recursive_directory_iterator(TheServers().dir / "mail")) {
    const std::string folder = entry.path().parent_path().filename();
    if (entry.is_regular_file() && (folder == "new" || folder == "cur")) fs::remove(entry.path());
  }
  g_sent = 0;
}

// Sending: the store's replacement (the favorites message by SMTP, then the POP3 deletions)
// against libcurl sending the same message.
void BM_MailUpload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the test servers did not start");
  const std::string& list = Favorites(state.range(0));
  const std::string message = mailmessage::Build(list);
  // curl ends the DATA block itself.
  const std::string_view body = std::string_view(message).substr(0, message.size() - 3);
  const std::string smtp = "smtp://localhost:" + std::to_string(TheServers().Submission());
  testsupport::RecordingOwner owner;
  std::unique_ptr<ServerStore> store;
  std::string token;
  bool sent = true;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        EmptyMailbox();
        store = Store(owner, SaveMethod::kMail);
        const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
        token = copy ? copy->token : "";
      },
      [&] {
        sent = store->Replace(list, token).has_value() && sent;
        ++g_sent;
      },
      [&] {
        sent = Curl(smtp, kUser, body, nullptr, true) && sent;
        ++g_sent;
      });
  if (!sent) state.SkipWithError(owner.status.c_str());
  state.counters["MB"] = static_cast<double>(message.size()) / 1e6;
}
BENCHMARK(BM_MailUpload)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Fetching: the store's (POP3 LIST, RETR, unpacking) against libcurl's RETR of the same message.
void BM_MailDownload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the test servers did not start");
  const std::string& list = Favorites(state.range(0));
  testsupport::RecordingOwner owner;
  EmptyMailbox();
  {
    const std::unique_ptr<ServerStore> store = Store(owner, SaveMethod::kMail);
    const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
    if (!copy || !store->Replace(list, copy->token))
      return state.SkipWithError(owner.status.c_str());
    g_sent = 1;
  }
  WaitForDelivery();
  const std::string pop3 = "pop3://127.0.0.2:" + std::to_string(TheServers().Pop3()) + "/1";
  std::string mine, theirs;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        mine = std::string();
        theirs = std::string();
      },
      [&] {
        const std::unique_ptr<ServerStore> store = Store(owner, SaveMethod::kMail);
        Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kEnd);
        if (copy && copy->bytes) mine = std::move(*copy->bytes);
      },
      [&] { Curl(pop3, kUser, {}, &theirs); });
  if (mine != list) state.SkipWithError("the list came back changed");
  if (theirs.find("!@#%") == std::string::npos) state.SkipWithError("curl fetched no message");
  state.counters["MB"] = static_cast<double>(theirs.size()) / 1e6;
}
BENCHMARK(BM_MailDownload)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- a whole trip: home A to home B ----

// Home A's Favorites folder on tmpfs: folders of 100 links. Home A uploads it by the Upload
// command (its scan included); home B, with an empty Favorites folder, runs Download and then
// Synchronize. The baseline is the sum of what any program must do for the same trip: read every
// file of A's folder, send the list's bytes and fetch them back with libcurl, create B's folders
// and files directly.
constexpr int kTripPerFolder = 100;

std::string TripFolder(int f) {
  return "Folder number " + std::to_string(f);
}
std::string TripName(int l) {
  return "Link title " + std::to_string(l);
}
std::string TripUrl(int f, int l) {
  return "https://example.org/path/" + std::to_string(f) + "/" + std::to_string(l);
}
std::string TripShortcut(int f, int l) {
  return "[InternetShortcut]\r\nURL=" + TripUrl(f, l) + "\r\n";
}

// The same bytes the favorites list of A's folder has, built here without the program's code.
std::string TripList(int folders) {
  std::string list = "Favorites\r\n";
  for (int f = 0; f < folders; ++f) {
    list += "\t" + TripFolder(f) + "\r\n";
    for (int l = 0; l < kTripPerFolder; ++l) {
      list += "\t\t" + TripName(l) + "\x01" + TripUrl(f, l) + "\r\n";
    }
  }
  return list;
}

// One getdents walk of a folder tree, every file opened, read and closed. Returns the bytes read.
std::size_t ReadEveryFile(int dir) {
  std::size_t total = 0;
  DIR* listing = ::fdopendir(dir);
  if (!listing) return 0;
  char buffer[4096];
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      const int sub = ::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) total += ReadEveryFile(sub);
      continue;
    }
    const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  ::closedir(listing);
  return total;
}

// B's folders and files created directly: per folder a mkdir and one open, per file an openat
// that makes it new (O_EXCL), one write of its bytes, a close (removed if the write fails).
void CreateTripFiles(const std::string& top, int folders) {
  for (int f = 0; f < folders; ++f) {
    const std::string path = top + "/" + TripFolder(f);
    ::mkdir(path.c_str(), 0755);
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int l = 0; l < kTripPerFolder; ++l) {
      const std::string name = TripName(l) + ".url";
      const std::string bytes = TripShortcut(f, l);
      const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::unlinkat(dir, name.c_str(), 0);
      }
      ::close(fd);
    }
    ::close(dir);
  }
}

// Removes the favorites file from the FTP account, so that each trip is a first one.
void DeleteServerCopy() {
  CURL* curl = curl_easy_init();
  const std::string url = "ftp://127.0.0.1:" + std::to_string(TheServers().Ftp()) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, kFtpUser);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPass);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_CAINFO, TheServers().Certificate().c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_slist* commands = curl_slist_append(nullptr, "*DELE favorites.txt");
  curl_easy_setopt(curl, CURLOPT_QUOTE, commands);
  (void)curl_easy_perform(curl);
  curl_slist_free_all(commands);
  curl_easy_cleanup(curl);
}

// An owner that says yes to what it is asked by default and keeps the status lines.
class TripOwner : public CommandOwner {
 public:
  void LogStatus(std::string_view text) override { status.append(text); }
  void ClearStatus() override {}
  void Tell(std::string_view text, Notice) override { status.append(text).append("\n"); }
  bool Ask(std::string_view, bool answer, std::string_view) override { return answer; }
  bool ChooseConflicts(std::span<const SyncConflict>, std::vector<ConflictChoice>&) override {
    return true;
  }
  bool FillInSettings() override { return false; }
  void Progress(std::string_view, long long, long long) override {}
  bool Interrupted() override { return false; }
  std::string status;
};

std::size_t CountFiles(const std::string& top) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(top)) files += entry.is_regular_file();
  return files;
}

void BM_FtpTripAToB(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the test servers did not start");
  const int folders = static_cast<int>(state.range(0)) / kTripPerFolder;
  const testsupport::TempHome home;  // the settings, shared by both homes
  WriteSetting(keys::kSaveMethod, 1);
  WriteSetting(keys::kFtp, "127.0.0.1:" + std::to_string(TheServers().Ftp()));
  WriteSetting(keys::kUser, kFtpUser);
  WriteSetting(keys::kPass, kPass);
  std::string top = "/dev/shm/quillmere-trip-XXXXXX";
  if (!::mkdtemp(top.data())) return state.SkipWithError("no folder on /dev/shm");
  const std::string favoritesA = top + "/A";
  ::mkdir(favoritesA.c_str(), 0755);
  CreateTripFiles(favoritesA, folders);
  const std::string list = TripList(folders);
  TripOwner owner;
  std::unique_ptr<Session> a, b;
  std::string baselineB, fetched;
  int serial = 0;
  bool done = true;
  auto fresh = [&](const std::string& name) {
    const std::string path = top + "/" + name + std::to_string(serial);
    ::mkdir(path.c_str(), 0755);
    return path;
  };
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        // The last trip's homes go first: three million files would fill tmpfs.
        if (b) fs::remove_all(b->GetPlaces().FavoritesFolder());
        if (!baselineB.empty()) fs::remove_all(baselineB);
        a.reset();
        b.reset();
        ++serial;
        a = std::make_unique<Session>(owner, Places(fresh("stateA"), favoritesA));
        b = std::make_unique<Session>(owner, Places(fresh("stateB"), fresh("B")));
        for (Session* session : {a.get(), b.get()}) {
          session->GetPlaces().EnsureStateFolder();
          session->Network().tlsCaFile = TheServers().Certificate();
          session->Network().totalLimit = std::chrono::minutes(10);
          session->Network().replyLimit = std::chrono::seconds(120);
        }
        baselineB = fresh("baselineB");
        fetched = std::string();
        DeleteServerCopy();
      },
      [&] {
        done = commands::Upload(*a) == commands::Outcome::kDone && done;
        done = commands::Download(*b) == commands::Outcome::kDone && done;
        done = commands::Synchronize(*b) == commands::Outcome::kDone && done;
      },
      [&] {
        benchmark::DoNotOptimize(
            ReadEveryFile(::open(favoritesA.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        done = Curl(FtpUrl(), kFtpUser, list, nullptr) && done;
        done = Curl(FtpUrl(), kFtpUser, {}, &fetched) && done;
        CreateTripFiles(baselineB, folders);
      });
  if (!done) state.SkipWithError(("a step failed: " + owner.status).c_str());
  if (fetched != list) state.SkipWithError("libcurl fetched another list");
  // Every favorite arrived, or the trip did not do its work.
  state.counters["files at B"] = static_cast<double>(CountFiles(b->GetPlaces().FavoritesFolder()));
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
  // The baseline moved as many bytes as the program (the same lines; the scan sorts by name).
  state.counters["same size"] =
      fs::file_size(b->GetPlaces().WorkingFile(Places::kServerFile)) == list.size() ? 1 : 0;
  a.reset();
  b.reset();
  fs::remove_all(top);
  DeleteServerCopy();
}
BENCHMARK(BM_FtpTripAToB)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtpTripAToB)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

QUILLMERE_BENCH_MAIN()
