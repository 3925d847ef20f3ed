// Favorites carried by the store addresses through the real servers on loopback
// (scripts/store-servers.sh: OpenSSH's sftp, Apache mod_dav over TLS, a folder): 100,000 and
// 1,000,000 favorites as people keep them. Each store call runs against libcurl moving the same
// bytes to the same server in the same process (sftp://, https:// GET and PUT, file://),
// alternating.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RealisticFavorites.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"
#include "transfer/ServerStore.h"

namespace {

const char* const kUser = "alice";
const char* const kPass = "s3cret";

struct Servers {
  testsupport::TempDir dir;
  testsupport::TempDir home;  // HOME: the known hosts file
  int ssh = 0, http = 0, https = 0, rcloneDav = 0, imap = 0, imaps = 0;
  int status = -1;
  Servers() {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    for (int attempt = 0; attempt < 3 && status != 0 && status != 77; ++attempt) {
      const std::vector<int> ports = testsupport::FreeLoopbackPorts(6);
      int* const mine[] = {&ssh, &http, &https, &rcloneDav, &imap, &imaps};
      std::string command = "bash '" QUILLMERE_SCRIPTS "/store-servers.sh' start '" + dir.path() +
                            "' " + kUser + " " + kPass;
      for (std::size_t i = 0; i < ports.size(); ++i) {
        *mine[i] = ports[i];
        command += " " + std::to_string(ports[i]);
      }
      const int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    if (status != 0) return;
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home / ".ssh");
    std::ifstream in(dir / "ssh/host_ed25519.pub");
    std::string key((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(home / ".ssh/known_hosts")
        << "[127.0.0.1]:" << ssh << " " << key.substr(0, key.rfind(' ')) << "\n";
  }
  ~Servers() {
    (void)std::system(
        ("bash '" QUILLMERE_SCRIPTS "/store-servers.sh' stop '" + dir.path() + "'").c_str());
  }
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

struct Route {
  std::string store, baseline, user;
};

// range(1): 0 sftp, 1 WebDAV over TLS, 2 a folder.
Route RouteOf(long kind) {
  const Servers& s = TheServers();
  switch (kind) {
    case 0:
      return {"sftp://127.0.0.1:" + std::to_string(s.ssh) + "/~/Quillmere/favorites.txt",
              "sftp://127.0.0.1:" + std::to_string(s.ssh) + "/~/Quillmere/baseline.txt",
              "quillmere-sftp"};
    case 1:
      return {"https://localhost:" + std::to_string(s.https) + "/dav/favorites.txt",
              "https://localhost:" + std::to_string(s.https) + "/dav/baseline.txt", kUser};
    default:
      return {"file://" + (s.dir / "local") + "/favorites.txt",
              "file://" + (s.dir / "local") + "/baseline.txt", kUser};
  }
}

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

struct Reading {
  std::string_view bytes;
  std::size_t at = 0;
};
std::size_t ReadOut(char* to, std::size_t size, std::size_t count, void* data) {
  auto* reading = static_cast<Reading*>(data);
  const std::size_t n = std::min(size * count, reading->bytes.size() - reading->at);
  std::memcpy(to, reading->bytes.data() + reading->at, n);
  reading->at += n;
  return n;
}
std::size_t WriteIn(char* from, std::size_t size, std::size_t count, void* data) {
  static_cast<std::string*>(data)->append(from, size * count);
  return size * count;
}

// libcurl with what any client must set here: the account, the known hosts, the certificate.
bool Curl(const Route& route, std::string_view upload, std::string* download) {
  CURL* curl = curl_easy_init();
  const std::string knownHosts = TheServers().home / ".ssh/known_hosts";
  const std::string certificate = TheServers().dir / "tls/cert.pem";
  curl_easy_setopt(curl, CURLOPT_URL, route.baseline.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, route.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPass);
  curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
  curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
  curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  Reading reading{upload};
  if (download) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteIn);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, download);
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadOut);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reading);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status < 400;
}

void BM_StoreDownload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the store servers did not start");
  const std::string& list = Favorites(state.range(0));
  const Route route = RouteOf(state.range(1));
  testsupport::RecordingOwner owner;
  {
    const std::unique_ptr<ServerStore> store = Store(owner, route);
    const Expected<ServerCopy> copy = store ? store->Fetch(ServerStore::Session::kKeep)
                                            : Expected<ServerCopy>(Fail(Error::Kind::kOther, ""));
    if (!copy || !store->Replace(list, copy->token)) {
      return state.SkipWithError((owner.status + (copy ? "" : copy.error().text)).c_str());
    }
    if (!Curl(route, list, nullptr)) return state.SkipWithError("curl put");
  }
  std::string mine, theirs;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        mine = std::string();
        theirs = std::string();
      },
      [&] {
        const std::unique_ptr<ServerStore> store = Store(owner, route);
        Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kEnd);
        if (copy && copy->bytes) mine = std::move(*copy->bytes);
      },
      [&] { Curl(route, {}, &theirs); });
  if (mine != list || theirs != list) state.SkipWithError("a copy came back changed");
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
}
BENCHMARK(BM_StoreDownload)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StoreUpload(benchmark::State& state) {
  if (TheServers().status != 0) return state.SkipWithError("the store servers did not start");
  const std::string& list = Favorites(state.range(0));
  const Route route = RouteOf(state.range(1));
  testsupport::RecordingOwner owner;
  std::unique_ptr<ServerStore> store;
  std::string token;
  bool sent = true;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        // The fetch an upload begins with is not part of the sending.
        store = Store(owner, route);
        const Expected<ServerCopy> copy = store->Fetch(ServerStore::Session::kKeep);
        token = copy ? copy->token : "";
      },
      [&] { sent = store->Replace(list, token).has_value() && sent; },
      [&] { sent = Curl(route, list, nullptr) && sent; });
  if (!sent) state.SkipWithError(owner.status.c_str());
  state.counters["MB"] = static_cast<double>(list.size()) / 1e6;
}
BENCHMARK(BM_StoreUpload)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

QUILLMERE_BENCH_MAIN()
