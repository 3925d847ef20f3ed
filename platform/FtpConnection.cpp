#include "platform/FtpConnection.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/NetworkWords.h"
#include "platform/TlsVerification.h"

namespace platform {

namespace {

// How often a session looks up from its work: the window paints and answers Cancel there.
constexpr std::chrono::milliseconds kSlice{50};
constexpr std::chrono::milliseconds kProgressEvery{100};

// The numeric address of a socket's peer, or empty.
std::string PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
  } else if (peer.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Why a call stopped before libcurl ended it.
enum class Stop { kNone, kCancelled, kOverTime };

bool IsActiveModeFailure(CURLcode code) {
  return code == CURLE_FTP_PORT_FAILED || code == CURLE_FTP_ACCEPT_FAILED ||
         code == CURLE_FTP_ACCEPT_TIMEOUT;
}

}  // namespace

struct FtpConnection::Session {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  std::string baseUrl;    // "ftp://host:port/"
  std::string entryPath;  // the sign-in folder, as PWD named it: quoted commands name files by it
  std::string host;
  char error[CURL_ERROR_SIZE] = {};
  Options options;
  std::unique_ptr<TlsVerification> verification;
  bool tlsUsed = false;
  bool passive = false;
  std::string serverAddress;         // the control connection's peer: the only source of data
  std::vector<std::string> replies;  // the last line of each reply of the current call
  std::string replyLine;             // the reply line being received
  // Per transfer.
  bool forged = false;
  bool tooLarge = false;
  std::string downloaded;
  std::string_view upload;
  std::size_t uploaded = 0;

  ~Session() {
    if (multi && curl) curl_multi_remove_handle(multi, curl);
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
  }

  const std::string& LastReply() const {
    static const std::string none;
    return replies.empty() ? none : replies.back();
  }

  std::string UrlFor(const std::string& remotePath) const {
    // Each path segment is escaped on its own; the slashes stay separators.
    std::string url = baseUrl;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = remotePath.find('/', start);
      const std::string segment = remotePath.substr(start, slash - start);
      char* escaped = curl_easy_escape(curl, segment.data(), static_cast<int>(segment.size()));
      if (escaped) {
        url += escaped;
        curl_free(escaped);
      }
      if (slash == std::string::npos) break;
      url += '/';
      start = slash + 1;
    }
    return url;
  }

  // A path for a quoted command: those run before libcurl changes folder, so they name the file
  // from the sign-in folder.
  std::string AbsolutePath(const std::string& remotePath) const {
    if (entryPath.empty()) return remotePath;
    return entryPath + (entryPath.back() == '/' ? "" : "/") + remotePath;
  }

  // Runs one request through the multi interface, so that the session looks up from the network
  // every slice: the window paints, Cancel and the time limit are heard.
  CURLcode Perform(const std::string& url, Stop& stop) {
    error[0] = '\0';
    replies.clear();
    stop = Stop::kNone;
    const Clock::time_point end = Clock::now() + options.total;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FTPPORT, passive ? nullptr : "-");
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    auto lookedUp = Clock::now();
    auto reported = lookedUp;
    curl_off_t lastDone = -1;
    CURLcode code = CURLE_OK;
    for (int running = 1;;) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      const auto now = Clock::now();
      curl_off_t done = 0, total = 0;
      if (options.progress && now - reported >= kProgressEvery) {
        reported = now;
        Transferred(done, total);
        if (done != lastDone) options.progress(lastDone = done, total);
      }
      if (running == 0) {
        int left = 0;
        for (CURLMsg* message; (message = curl_multi_info_read(multi, &left));) {
          if (message->msg == CURLMSG_DONE) code = message->data.result;
        }
        break;
      }
      if (now >= end) {
        stop = Stop::kOverTime;
        break;
      }
      if (now - lookedUp >= kSlice) {
        lookedUp = now;
        if (options.interrupted && options.interrupted()) {
          stop = Stop::kCancelled;
          break;
        }
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(kSlice.count()), nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    if (stop != Stop::kNone) return CURLE_ABORTED_BY_CALLBACK;
    if (options.progress) {
      curl_off_t done = 0, total = 0;
      Transferred(done, total);
      if (done > 0 && done != lastDone) options.progress(done, total);
    }
    return code;
  }

  void Transferred(curl_off_t& done, curl_off_t& total) const {
    curl_off_t up = 0, down = 0, upTotal = 0, downTotal = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upTotal);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &downTotal);
    done = up > 0 ? up : down;
    total = up > 0 ? upTotal : downTotal;
    if (total < 0) total = 0;
  }

  // The error buffer may hold a harmless message after a successful transfer: read it only when
  // the call failed.
  std::string Describe(CURLcode code) const {
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    if (!LastReply().empty()) text += ". The server replied: " + LastReply();
    return text;
  }

  // How a call that failed is told: in this program's words for time, the user and the limits,
  // in the server's and libcurl's for the rest.
  Error Failure(CURLcode code, Stop stop) const {
    using Kind = Error::Kind;
    if (stop == Stop::kCancelled) return {Kind::kCancelled, std::string(kCancelledText)};
    if (stop == Stop::kOverTime) return {Kind::kTimeout, TimeLimitText(options.total)};
    if (forged) {
      return {Kind::kDamaged,
              "a data connection came from another address than the server's and was refused"};
    }
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) return {Kind::kTooLarge, Describe(code)};
    switch (code) {
      case CURLE_REMOTE_FILE_NOT_FOUND:
        return {Kind::kNotFound, Describe(code)};
      case CURLE_OPERATION_TIMEDOUT:
        return {Kind::kTimeout, std::string(kNoAnswerText)};
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
        return {Kind::kUnreachable, Describe(code)};
      case CURLE_LOGIN_DENIED:
        return {Kind::kRefused, Describe(code)};
      default:
        return {Kind::kOther, Describe(code)};
    }
  }

  // One request, with one retry in passive mode when active mode got no data connection.
  Expected<void> Transfer(const std::string& url, const std::function<void()>& rewind) {
    Stop stop = Stop::kNone;
    forged = tooLarge = false;
    CURLcode code = Perform(url, stop);
    if (stop == Stop::kNone && !passive && !forged && IsActiveModeFailure(code)) {
      if (options.log) {
        options.log("active mode failed (" + (LastReply().empty() ? Describe(code) : LastReply()) +
                    "): trying passive mode\r\n");
      }
      passive = true;
      rewind();
      code = Perform(url, stop);
    }
    if (stop == Stop::kNone && !forged && !tooLarge && code == CURLE_OK) return {};
    return Fail(Failure(code, stop));
  }

  // Commands sent as they are, without a transfer: the reply of each is in replies.
  Expected<void> Quote(const std::vector<std::string>& commands) {
    curl_slist* list = nullptr;
    for (const std::string& command : commands) list = curl_slist_append(list, command.c_str());
    curl_easy_setopt(curl, CURLOPT_QUOTE, list);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Stop stop = Stop::kNone;
    forged = tooLarge = false;
    const CURLcode code = Perform(baseUrl, stop);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    if (stop == Stop::kNone && code == CURLE_OK) return {};
    Error failure = Failure(code, stop);
    // A file the server does not have: "550 No such file" to the command that named it.
    if (code == CURLE_QUOTE_ERROR && LastReply().starts_with("550")) {
      failure.kind = Error::Kind::kNotFound;
    } else if (code == CURLE_QUOTE_ERROR) {
      failure.kind = Error::Kind::kRefused;
    }
    return Fail(std::move(failure));
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<Session*>(self);
    const std::size_t length = size * count;
    s->replyLine.append(data, length);
    if (s->replyLine.size() > 1024) s->replyLine.resize(1024);  // a server may send a novel
    if (!s->replyLine.empty() && s->replyLine.back() == '\n') {
      std::string line = s->replyLine;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      // The last line of a reply: three digits and a space.
      if (line.size() >= 4 && line[3] == ' ' && s->replies.size() < 1000) {
        s->replies.push_back(line);
      }
      s->replyLine.clear();
    }
    return length;
  }

  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<Session*>(self);
    const std::size_t length = size * count;
    if (s->downloaded.size() + length > s->options.maxDownload) {
      s->tooLarge = true;
      return 0;
    }
    s->downloaded.append(data, length);
    return length;
  }

  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<Session*>(self);
    const std::size_t length = std::min(size * count, s->upload.size() - s->uploaded);
    std::copy_n(s->upload.data() + s->uploaded, length, buffer);
    s->uploaded += length;
    return length;
  }

  // A data connection in active mode is accepted from the server's address alone: anyone else
  // who connects to the announced port first would hand over a list of their own.
  static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
    auto* s = static_cast<Session*>(self);
    if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
    if (!s->serverAddress.empty() && PeerAddress(fd) == s->serverAddress) return CURL_SOCKOPT_OK;
    s->forged = true;
    return CURL_SOCKOPT_ERROR;
  }

  static CURLcode OnTlsContext(CURL*, void* ctx, void* self) {
    auto* s = static_cast<Session*>(self);
    s->tlsUsed = true;
    return s->verification->Prepare(static_cast<SSL_CTX*>(ctx), false).has_value()
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
  }

  void Configure(const std::string& user, const std::string& password) {
    CURL* c = curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    // Active mode with a plain PORT command, as the servers this program meets expect.
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // libcurl's connect phase takes in the server's greeting and the sign-in: the connection's
    // own limit and then the reply limit, so a silent server is given the reply limit as every
    // way gives it.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((options.connect + options.reply).count()));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((options.reply.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(options.reply.count()));
    // A transfer that moves no byte for the reply limit is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((options.reply.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, this);
    // TLS whenever the server offers it, verified as the mail socket verifies.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // A pinned certificate may name another host: the verification callback decides then.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.trust.pinned.empty() ? 2L : 0L);
    if (!options.trust.caFile.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, options.trust.caFile.c_str());
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnTlsContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
    verification = std::make_unique<TlsVerification>(host, options.trust);
  }

  // Connects and signs in, so a server that can't be reached or refuses the sign-in ends the
  // command before any transfer; the calls then reuse this connection.
  CURLcode SignIn(Stop& stop) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode code = Perform(baseUrl, stop);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    return code;
  }
};

FtpConnection::FtpConnection(std::unique_ptr<Session> session) : m_session(std::move(session)) {}
FtpConnection::~FtpConnection() = default;

Expected<std::unique_ptr<FtpConnection>> FtpConnection::Open(const std::string& host, int port,
                                                             const std::string& user,
                                                             const std::string& password,
                                                             Options options) {
  using Kind = Error::Kind;
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const bool ipv6Literal = host.find(':') != std::string::npos;
  for (int attempt = 0;; ++attempt) {
    auto session = std::make_unique<Session>();
    Session& s = *session;
    s.options = options;
    s.host = host;
    s.curl = curl_easy_init();
    s.multi = curl_multi_init();
    if (!s.curl || !s.multi) return Fail(Kind::kOther, "Command failed.");
    s.baseUrl =
        "ftp://" + (ipv6Literal ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
    s.Configure(user, password);

    Stop stop = Stop::kNone;
    const CURLcode code = s.SignIn(stop);
    if (stop == Stop::kCancelled) return Fail(Kind::kCancelled, std::string(kCancelledText));
    if (stop == Stop::kOverTime) return Fail(Kind::kUnreachable, TimeLimitText(options.total));
    if (code == CURLE_OK) {
      char* address = nullptr;
      if (curl_easy_getinfo(s.curl, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address) {
        s.serverAddress = address;
      }
      char* entry = nullptr;
      if (curl_easy_getinfo(s.curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry) {
        s.entryPath = entry;
      }
      s.passive = s.tlsUsed;
      return std::unique_ptr<FtpConnection>(new FtpConnection(std::move(session)));
    }
    const CertificateCheck& check = s.verification->Check();
    if (!check.reason.empty()) {
      // Asked once (the callback decides which certificates may be trusted at all): a
      // certificate trusted now and refused again is not asked about twice.
      if (attempt == 0 && options.trustCertificate && options.trustCertificate(check)) {
        options.trust.pinned.push_back(check.fingerprint);
        continue;
      }
      return Fail(Kind::kUntrusted, UntrustedText(host, check.reason));
    }
    // A server that says nothing is told in the same words by every way.
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return Fail(Kind::kUnreachable, std::string(kNoAnswerText));
    }
    return Fail(code == CURLE_LOGIN_DENIED ? Kind::kRefused : Kind::kUnreachable, s.Describe(code));
  }
}

Expected<FtpConnection::FileInfo> FtpConnection::Stat(const std::string& remotePath) {
  Session& s = *m_session;
  const std::string path = s.AbsolutePath(remotePath);
  const auto lastValue = [&s]() -> std::string {
    for (auto reply = s.replies.rbegin(); reply != s.replies.rend(); ++reply) {
      if (reply->starts_with("213 ")) return reply->substr(4);
    }
    return {};
  };
  FileInfo info;
  // SIZE in binary: some servers refuse it for ASCII. "550" means no such file; a server that
  // knows no SIZE leaves the question to the transfer. The "*" keeps a refusal from ending the
  // session (libcurl drops the connection after a quoted command that failed).
  const Expected<void> sized = s.Quote({"TYPE I", "*SIZE " + path});
  if (!sized) return Fail(sized.error());
  const bool missing =
      std::any_of(s.replies.begin(), s.replies.end(),
                  [](const std::string& reply) { return reply.starts_with("550"); });
  if (missing) return info;
  info.exists = true;
  if (const std::string size = lastValue(); !size.empty()) {
    info.sizeKnown = true;
    info.size = std::strtoumax(size.c_str(), nullptr, 10);
  }
  // The time of change, where the server tells it.
  if (s.Quote({"*MDTM " + path})) info.changed = lastValue();
  return info;
}

Expected<std::string> FtpConnection::Get(const std::string& remotePath) {
  Session& s = *m_session;
  // Held in memory (the caller bounds it with maxDownload): a failed or cut transfer hands
  // nothing over.
  s.downloaded.clear();
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, Session::OnData);
  curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(s.curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::uintmax_t>(
                       s.options.maxDownload, std::numeric_limits<curl_off_t>::max())));
  const Expected<void> got = s.Transfer(s.UrlFor(remotePath), [&s] { s.downloaded.clear(); });
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(s.curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{0});
  std::string bytes = std::move(s.downloaded);
  s.downloaded = {};
  if (!got) return Fail(got.error());
  return bytes;
}

Expected<void> FtpConnection::Put(std::string_view bytes, const std::string& remotePath) {
  Session& s = *m_session;
  s.upload = bytes;
  s.uploaded = 0;
  curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, Session::OnRead);
  curl_easy_setopt(s.curl, CURLOPT_READDATA, &s);
  curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  const Expected<void> stored = s.Transfer(s.UrlFor(remotePath), [&s] { s.uploaded = 0; });
  curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(s.curl, CURLOPT_READDATA, nullptr);
  s.upload = {};
  return stored;
}

Expected<void> FtpConnection::Rename(const std::string& from, const std::string& to) {
  Session& s = *m_session;
  return s.Quote({"RNFR " + s.AbsolutePath(from), "RNTO " + s.AbsolutePath(to)});
}

Expected<void> FtpConnection::Delete(const std::string& remotePath) {
  Session& s = *m_session;
  return s.Quote({"DELE " + s.AbsolutePath(remotePath)});
}

}  // namespace platform
