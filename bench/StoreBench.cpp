// Favorites carried by the store addresses through the real servers on loopback
// (scripts/store-servers.sh: OpenSSH's sftp, Apache mod_dav over TLS, a folder, Dovecot's IMAPS,
// rclone's local remote): 100,000 and 1,000,000 favorites as people keep them. Each store call
// runs against libcurl moving the same bytes to the same server in the same process (sftp://,
// https:// GET and PUT, file://, an IMAP APPEND of the same message and a FETCH of it), or
// against `rclone rcat` and `rclone cat` for rclone, alternating.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/CurlMemory.h"
#include "platform/ProcessRunner.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RealisticFavorites.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "transfer/MailMessage.h"
#include "transfer/ServerStore.h"

namespace {

// The account passed to store-servers.sh when it starts the servers, and sent again by both the
// store and the libcurl or rclone baseline.
const char* const kUser = "alice";
const char* const kPass = "s3cret";

// Starts the loopback servers through store-servers.sh and records the six ports it handed the
// script and the script's exit status; the destructor stops them with the same folder.
struct Servers {
  testsupport::TempDir dir;
  testsupport::TempDir home;  // HOME: the known hosts file
  // Filled in the order the ports are given to the script: ssh, http, https, rcloneDav, imap,
  // imaps.
  int ssh = 0, http = 0, https = 0, rcloneDav = 0, imap = 0, imaps = 0;
  // Stays -1 until the script exits normally; benchmarks skip unless it is 0.
  int status = -1;
  Servers() {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    // Up to three starts, each with six newly found free ports; it stops early on 0 (started) or
    // 77, which is not retried.
    for (int attempt = 0; attempt < 3 && status != 0 && status != 77; ++attempt) {
      const std::vector<int> ports = testsupport::FreeLoopbackPorts(6);
      // Same order as the port arguments, so ports[i] lands in the field the script uses it for.
      int* const mine[] = {&ssh, &http, &https, &rcloneDav, &imap, &imaps};
      std::string command = "bash '" QUILLMERE_SCRIPTS "/store-servers.sh' start '" + dir.path() +
                            "' " + kUser + " " + kPass;
      for (std::size_t i = 0; i < ports.size(); ++i) {
        *mine[i] = ports[i];
        command += " " + std::to_string(ports[i]);
      }
      // std::system returns a wait status, so the exit code is only taken when the shell exited
      // normally.
      const int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // On failure HOME and RCLONE_CONFIG are left alone and no known hosts file is written.
    if (status != 0) return;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("RCLONE_CONFIG", (dir / "rclone.conf").c_str(), 1);
    // curl reads this file through CURLOPT_SSH_KNOWNHOSTS, so the server's own key is trusted
    // without a prompt.
    std::filesystem::create_directories(home / ".ssh");
    std::ifstream in(dir / "ssh/host_ed25519.pub");
    // Reads the whole public key file into one string.
    std::string key((std::istreambuf_iterator<char>(in)), {});
    // Non-default ports need the bracketed "[host]:port" form. substr up to the last space drops
    // the key file's trailing comment, keeping "type key".
    std::ofstream(home / ".ssh/known_hosts")
        << "[127.0.0.1]:" << ssh << " " << key.substr(0, key.rfind(' ')) << "\n";
  }
  // Runs at program exit, since the one instance is a function-local static.
  ~Servers() {
    (void)std::system(
        ("bash '" QUILLMERE_SCRIPTS "/store-servers.sh' stop '" + dir.path() + "'").c_str());
  }
};

// Built on first call, so the servers start only when a store benchmark first asks for them.
Servers& TheServers() {
  static Servers servers;
  return servers;
}

// Lists are built on first request and reused across benchmarks. 100000 gets its own slot, and any
// other n shares the second one.
const std::string& Favorites(long n) {
  static std::string hundredThousand, million;
  std::string& list = n == 100000 ? hundredThousand : million;
  if (list.empty()) list = testsupport::RealisticFavorites::List(n);
  return list;
}

// store is the address the program's own store uses, baseline a separate file or mailbox for
// libcurl or rclone, so the two never overwrite each other's copy.
struct Route {
  std::string store, baseline, user;
};

enum Kind { kSftp, kWebDav, kFolder, kImap, kRclone };
// The case numbers follow the Kind enumerators. The rclone store address carries an "rclone:"
// prefix that the baseline lacks, because the baseline goes straight to the rclone command.
Route RouteOf(Kind kind) {
  const Servers& s = TheServers();
  switch (kind) {
    case 0:
      return {"sftp://127.0.0.1:" + std::to_string(s.ssh) + "/~/Quillmere/favorites.txt",
              "sftp://127.0.0.1:" + std::to_string(s.ssh) + "/~/Quillmere/baseline.txt",
              "quillmere-sftp"};
    case 1:
      return {"https://localhost:" + std::to_string(s.https) + "/dav/favorites.txt",
              "https://localhost:" + std::to_string(s.https) + "/dav/baseline.txt", kUser};
    case 2:
      return {"file://" + (s.dir / "local") + "/favorites.txt",
              "file://" + (s.dir / "local") + "/baseline.txt", kUser};
    case 3:
      return {"imaps://localhost:" + std::to_string(s.imaps) + "/Bookmarks",
              "imaps://localhost:" + std::to_string(s.imaps) + "/Baseline", kUser};
    default:
      return {"rclone:local-test:" + (s.dir / "local") + "/rclone/favorites.txt",
              "local-test:" + (s.dir / "local") + "/rclone/baseline.txt", kUser};
  }
}

// Returns nullptr when MakeServerStore fails. The limits give one whole transfer ten minutes and
// each reply 120 seconds.
std::unique_ptr<ServerStore> Store(CommandOwner& owner, const Route& route) {
  TransferSettings settings;
  settings.method = SaveMethod::kStore;
  settings.store = route.store;
  settings.user = route.user;
  settings.pass = kPass;
  TransferNetwork network;
  network.tlsCaFile = TheServers().dir / "tls/cert.pem";
  network.totalLimit = std::chrono::minutes(10);
  network.replyLimit = std::chrono::seconds(120);
  Expected<std::unique_ptr<ServerStore>> store = MakeServerStore(owner, settings, network);
  return store ? std::move(*store) : nullptr;
}

using benchsupport::Reading;
using benchsupport::ReadOut;
using benchsupport::WriteIn;

// rclone itself: the same bytes through `rclone rcat` and `rclone cat`.
bool Rclone(const Route& route, std::string_view upload, std::string* download) {
  // A 1 GiB output cap (1 << 30 bytes), far above the million-favorite list.
  platform::ProcessLimits limits;
  limits.maxOutput = std::size_t{1} << 30;
  Expected<platform::ProcessResult> ran =
      platform::RunProcess("rclone", {download ? "cat" : "rcat", route.baseline},
                           download ? std::string() : std::string(upload), limits);
  if (!ran || ran->exitCode != 0) return false;
  if (download) *download = std::move(ran->output);
  return true;
}

// libcurl with what any client must set here: the account, the known hosts, the certificate. For
// IMAP the upload is the favorites message, appended to the baseline's own mailbox, and the
// download the first message there.
bool Curl(const Route& route, std::string_view upload, std::string* download, Kind kind) {
  // rclone has no libcurl scheme here, so it goes through the rclone command instead.
  if (kind == kRclone) return Rclone(route, upload, download);
  CURL* curl = curl_easy_init();
  // An IMAP download fetches message 1 of the baseline mailbox. An IMAP upload posts to the
  // mailbox itself, which appends.
  const std::string url =
      kind == kImap && download ? route.baseline + "/;MAILINDEX=1" : route.baseline;
  const std::string knownHosts = TheServers().home / ".ssh/known_hosts";
  const std::string certificate = TheServers().dir / "tls/cert.pem";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, route.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPass);
  curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
  // Password authentication only, with the account set above.
  curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
  curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
  // Lets curl pick whichever HTTP scheme the WebDAV server offers.
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  // Its address is handed to curl as READDATA, so it must outlive curl_easy_perform.
  Reading reading{upload};
  if (download) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteIn);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, download);
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadOut);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reading);
    // The size is given up front, so curl knows the length before the first read.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Success needs both a clean transfer and a response code below 400.
  return code == CURLE_OK && status < 400;
}

// The baseline's own mailbox, made once (an error when it is there already is no matter).
void MakeBaselineMailbox(const Route& route) {
  CURL* curl = curl_easy_init();
  const std::string url = route.baseline.substr(0, route.baseline.rfind('/') + 1);
  const std::string certificate = TheServers().dir / "tls/cert.pem";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPass);
  curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "CREATE Baseline");
  // The server's replies are collected into a discarded string instead of going to curl's default
  // output.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteIn);
  std::string ignored;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  (void)curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

// What the baseline uploads: the list, or for IMAP its favorites message, made before the timing.
std::string Payload(Kind kind, const std::string& list) {
  if (kind != kImap) return list;
  const std::string message = mailmessage::Build(list);
  return message.substr(0, message.size() - 3);  // curl ends the APPEND itself
}

// Outside the timing it stores the list through the program's store and puts the payload at the
// baseline. Then each round times a fresh store's Fetch against a curl or rclone download of the
// baseline.
void BM_StoreDownload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the store servers did not start");
  const std::string& list = Favorites(state.range(0));
  const Kind kind = static_cast<Kind>(state.range(1));
  const Route route = RouteOf(kind);
  if (kind == kImap) MakeBaselineMailbox(route);
  const std::string payload = Payload(kind, list);
  testsupport::RecordingOwner owner;
  {
    const std::unique_ptr<ServerStore> store = Store(owner, route);
    // kKeep keeps the session open so the Replace that follows can use the fetched token.
    const Expected<ServerCopy> copy = store ? store->Fetch(ServerStore::Session::kKeep)
                                            : Expected<ServerCopy>(Fail(Error::Kind::kOther, ""));
    // The skip message joins the owner's last status line with the fetch error, if there was one.
    if (!copy || !store->Replace(list, copy->token)) {
      return state.SkipWithError((owner.status + (copy ? "" : copy.error().text)).c_str());
    }
    if (!Curl(route, payload, nullptr, kind)) return state.SkipWithError("curl put");
  }
  // Emptied before each round, so every download fills a new string.
  std::string mine, theirs;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        mine = std::string();
        theirs = std::string();
      },
      [&] {
        // A new store every round, so connecting and signing in are inside the timed part.
        const std::unique_ptr<ServerStore> store = Store(owner, route);
        Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kEnd);
        if (copy && copy->bytes) mine = std::move(*copy->bytes);
      },
      [&] { Curl(route, {}, &theirs, kind); });
  if (mine != list) state.SkipWithError("the copy came back changed");
  // The IMAP baseline returns the whole message, not the bare list, so it is only checked for this
  // marker and not for equality.
  if (kind == kImap ? theirs.find("!@#%") == std::string::npos : theirs != list) {
    state.SkipWithError("the baseline's copy came back changed");
  }
  state.counters["MB"] = static_cast<double>(theirs.size()) / 1e6;
}
// Two sizes times five kinds makes ten runs. range(1) is the Kind value.
BENCHMARK(BM_StoreDownload)
    ->ArgsProduct({{100000, 1000000}, {kSftp, kWebDav, kFolder, kImap, kRclone}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each round fetches a token outside the timing, then times Replace of the list against the
// baseline upload of the same payload.
void BM_StoreUpload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the store servers did not start");
  const std::string& list = Favorites(state.range(0));
  const Kind kind = static_cast<Kind>(state.range(1));
  const Route route = RouteOf(kind);
  if (kind == kImap) MakeBaselineMailbox(route);
  const std::string payload = Payload(kind, list);
  testsupport::RecordingOwner owner;
  std::unique_ptr<ServerStore> store;
  std::string token;
  // Starts true and is combined with every round's result, so one failed round marks the whole
  // run.
  bool sent = true;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        // The fetch an upload begins with is not part of the sending.
        store = Store(owner, route);
        // A failed fetch leaves an empty token for the Replace.
        const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
        token = copy ? copy->token : "";
      },
      [&] { sent = store->Replace(list, token).has_value() && sent; },
      [&] { sent = Curl(route, payload, nullptr, kind) && sent; });
  // Reports the owner's last status line as the reason.
  if (!sent) state.SkipWithError(owner.status.c_str());
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
}
// The same ten size and kind pairs as the download benchmark.
BENCHMARK(BM_StoreUpload)
    ->ArgsProduct({{100000, 1000000}, {kSftp, kWebDav, kFolder, kImap, kRclone}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

QUILLMERE_BENCH_MAIN()
