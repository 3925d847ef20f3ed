/*
 * Wraps one libcurl easy handle and one multi handle in a State that owns both, along with the
 * callbacks' buffers and the TLS verification. The constructor configures the easy handle once.
 * Perform hands each Request to State::Run, which sets the per-request options, lets RunMulti
 * drive the transfer in slices and reads status, size and file time back. When a request fails on
 * an unknown SSH host key, an unvouched certificate or a refused key, Perform asks the owner or
 * moves to the next key, then runs the same request again. Failure turns what is left into an
 * Error.
 */
#include "platform/CurlSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "platform/NetworkWords.h"
#include "platform/TlsVerification.h"

namespace platform {

namespace {

// How long one curl_multi_poll may wait, and how often Interrupted is consulted: this bounds how
// late a Cancel or the time limit is noticed.
constexpr std::chrono::milliseconds kSlice{50};
// Progress goes out at most this often, so a fast transfer does not call the owner thousands of
// times.
constexpr std::chrono::milliseconds kProgressEvery{100};

// Why RunMulti left its loop early. Perform and Failure tell a stop apart from libcurl's own
// result by this value.
enum class Stop { kNone, kCancelled, kOverTime };

std::string Base64(const unsigned char* data, std::size_t size) {
  // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock writes.
  // A 32-byte digest gives 4*11+1 = 45, and 44 characters remain after the resize.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// An SSH public key blob begins with its type's name ("ssh-ed25519", "ecdsa-sha2-nistp256").
std::string KeyType(const unsigned char* blob, std::size_t size) {
  // The blob opens with a 4-byte big-endian length followed by that many bytes of name. The bytes
  // 00 00 00 0b followed by "ssh-ed25519" give 11. A length of 0, over 64, or running past the
  // blob gives an empty type.
  if (size < 4) return {};
  const std::size_t length = (std::size_t{blob[0]} << 24) | (std::size_t{blob[1]} << 16) |
                             (std::size_t{blob[2]} << 8) | std::size_t{blob[3]};
  if (length == 0 || length > 64 || 4 + length > size) return {};
  return std::string(reinterpret_cast<const char*>(blob) + 4, length);
}

}  // namespace

// Letters, digits, '/' and the listed punctuation pass through. Every other byte becomes '%' plus
// two uppercase hex digits, one byte at a time: a space gives %20, and the UTF-8 bytes C3 A9 give
// %C3%A9.
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

// Everything libcurl's callbacks write into lives here, which is why `this` is their user data.
// Run resets the per-request fields before each attempt.
struct CurlSession::State {
  Options options;
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  // libcurl writes its detailed message here. Run blanks it first, so Describe never shows an
  // earlier request's text.
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<TlsVerification> verification;
  // Set by BeginCall. While it is empty, each request gets its own total limit counted from the
  // start of RunMulti.
  std::optional<std::chrono::steady_clock::time_point> callEnd;
  bool tlsUsed = false;
  // Per request.
  Response response;
  bool tooLarge = false;
  std::string_view upload;
  std::size_t uploaded = 0;
  std::string headerLine;
  // The host key the server showed when known_hosts did not vouch for it.
  std::string keyFingerprint, keyType, keyBase64;
  bool keyUnknown = false;
  bool keyChanged = false;
  // Index into options.keyFiles of the key libcurl offers now. Perform advances it on a refused
  // sign-in and nothing resets it, so later requests keep the key that got in.
  std::size_t keyIndex = 0;

  ~State() {
    // The easy handle leaves the multi handle before either is cleaned up, the order libcurl
    // requires.
    if (multi && curl) curl_multi_remove_handle(multi, curl);
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
  }

  // libcurl may hand one header line over in pieces, and they gather in headerLine until one ends
  // in a newline. Each piece is capped at 8192 bytes. Returning length, not 0, tells libcurl to go
  // on.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<State*>(self);
    const std::size_t length = size * count;
    s->headerLine.append(data, std::min<std::size_t>(length, 8192));
    if (s->headerLine.empty() || s->headerLine.back() != '\n') {
      if (s->headerLine.size() > 8192) s->headerLine.clear();  // a line without end: dropped
      return length;
    }
    std::string line = std::move(s->headerLine);
    s->headerLine.clear();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A new HTTP response (after a sign-in's challenge) starts its headers afresh.
    if (line.starts_with("HTTP/")) s->response.headers.clear();
    // After 10000 lines, further ones are dropped but the transfer continues.
    if (s->response.headers.size() < 10000) s->response.headers.push_back(std::move(line));
    return length;
  }

  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<State*>(self);
    const std::size_t length = size * count;
    // The check comes before the append, so the body never exceeds maxDownload. With a limit of
    // 100, a body of 90 and a chunk of 20, 110 > 100 refuses the chunk. Returning 0 makes libcurl
    // abort, and tooLarge lets Failure report kTooLarge instead of a write error.
    if (s->response.body.size() + length > s->options.maxDownload) {
      s->tooLarge = true;
      return 0;
    }
    s->response.body.append(data, length);
    return length;
  }

  // Copies the next part of the upload view into libcurl's buffer. Once uploaded reaches
  // upload.size() it returns 0, which tells libcurl the body is complete.
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<State*>(self);
    const std::size_t length = std::min(size * count, s->upload.size() - s->uploaded);
    std::copy_n(s->upload.data() + s->uploaded, length, buffer);
    s->uploaded += length;
    return length;
  }

  // libcurl calls this while building the TLS context, before the handshake. When Prepare returns
  // no value, the connection fails with CURLE_SSL_CACERT_BADFILE.
  static CURLcode OnTlsContext(CURL*, void* ctx, void* self) {
    auto* s = static_cast<State*>(self);
    s->tlsUsed = true;
    return s->verification->Prepare(static_cast<SSL_CTX*>(ctx), false).has_value()
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
  }

  // known_hosts decides; what it does not know is refused for now and asked about after.
  static int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                       void* self) {
    auto* s = static_cast<State*>(self);
    if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
    if (found && found->key) {
      const auto* blob = reinterpret_cast<const unsigned char*>(found->key);
      // With a zero len the key is taken as a NUL-ended string; the fingerprint below is computed
      // only when len is set.
      const std::size_t size = found->len ? found->len : std::strlen(found->key);
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digestLength = 0;
      // The fingerprint is the SHA-256 of the raw key blob in base64 after "SHA256:". The 44
      // characters of a 32-byte digest lose their one '=' and leave 43.
      if (found->len && EVP_Digest(blob, size, digest, &digestLength, EVP_sha256(), nullptr)) {
        std::string base64 = Base64(digest, digestLength);
        while (!base64.empty() && base64.back() == '=') base64.pop_back();
        s->keyFingerprint = "SHA256:" + base64;
        s->keyType = KeyType(blob, size);
        // The blob as known_hosts stores it; AddKnownHost writes exactly this text.
        s->keyBase64 = Base64(blob, size);
      }
    }
    (match == CURLKHMATCH_MISMATCH ? s->keyChanged : s->keyUnknown) = true;
    // Rejecting makes the transfer fail. Perform then decides whether to ask and retry.
    return CURLKHSTAT_REJECT;
  }

  // Options that stay the same for every request of the session, set once from the constructor.
  void Configure() {
    CURL* c = curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!options.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
    if (!options.password.empty()) {
      curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
    }
    // In milliseconds. With the defaults, 15000 + 30000 = 45000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((options.connect + options.reply).count()));
    // Whole seconds, rounded up: a reply of 30000 ms gives 30, and 1500 ms gives 2.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((options.reply.count() + 999) / 1000));
    // A transfer that moves no byte for the reply limit is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Under 1 byte a second for this many seconds, libcurl gives up with CURLE_OPERATION_TIMEDOUT,
    // which Failure reports as no answer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((options.reply.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    // Lets Run read the remote file's modification time afterwards.
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    // Redirects are not followed: the caller sees the 3xx status and its headers.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "sftp,http,https,imap,imaps");
    // libcurl refuses a download whose announced size is too large before its bytes arrive. The
    // clamp is needed because the default UINTMAX_MAX does not fit in curl_off_t.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uintmax_t>(
                         options.maxDownload, std::numeric_limits<curl_off_t>::max())));
    // Basic only over TLS would be safer, but servers of one's own often run plain HTTP on a
    // home network: libcurl picks Digest whenever the server offers it.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    // CURLUSESSL_ALL makes the connection fail, rather than go on in plain text, when STARTTLS is
    // not offered.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(options.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // A pinned certificate may name another host: the verification callback decides then.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.trust.pinned.empty() ? 2L : 0L);
    if (!options.trust.caFile.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, options.trust.caFile.c_str());
      // Clearing CAPATH makes only the given file vouch for certificates.
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnTlsContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
    // Built before any request, because OnTlsContext uses it on every connection.
    verification = std::make_unique<TlsVerification>(options.host, options.trust);
    // SSH: known_hosts, the agent, the user's keys and the password.
    long auth = CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_AGENT;
    // Password and keyboard sign-in are offered only when there is a password to give.
    if (!options.password.empty()) auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
    curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, auth);
    // OnHostKey is installed only together with a known hosts file. Without one, keyUnknown and
    // keyChanged stay false.
    if (!options.knownHosts.empty()) {
      curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, options.knownHosts.c_str());
      curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, OnHostKey);
      curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, this);
    }
    // Offers keyFiles[0], or nothing when the list is empty.
    UseKeyFile();
  }

  void UseKeyFile() {
    // Past the end of the list, both options go back to null, which leaves libcurl's own choice.
    const bool any = keyIndex < options.keyFiles.size();
    curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE,
                     any ? options.keyFiles[keyIndex].c_str() : nullptr);
    // libssh2 reads the public half from the private key itself.
    curl_easy_setopt(curl, CURLOPT_SSH_PUBLIC_KEYFILE, any ? "" : nullptr);
  }

  // Every per-request field is reset first, because Perform may run the same request several
  // times.
  CURLcode Run(const Request& request, Stop& stop) {
    error[0] = '\0';
    response = {};
    headerLine.clear();
    tooLarge = keyUnknown = keyChanged = false;
    upload = request.upload.value_or(std::string_view());
    uploaded = 0;
    stop = Stop::kNone;
    // The lists are built for this attempt. Afterwards the handle's options are set to null before
    // the lists are freed, so the handle never points at freed memory.
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers) {
      headers = curl_slist_append(headers, header.c_str());
    }
    curl_slist* quote = nullptr;
    for (const std::string& command : request.quote) {
      quote = curl_slist_append(quote, command.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                     request.method.empty() ? nullptr : request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.noBody ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, request.upload ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                     request.upload ? static_cast<curl_off_t>(upload.size()) : curl_off_t{-1});
    curl_easy_setopt(
        curl, CURLOPT_FTP_CREATE_MISSING_DIRS,
        static_cast<long>(request.createFolders ? CURLFTP_CREATE_DIR : CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, request.listNames ? 1L : 0L);
    const CURLcode code = RunMulti(stop);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(headers);
    curl_slist_free_all(quote);
    upload = {};
    // Read even after a failure. Size and file time stay -1 when the server did not say.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1, time = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &time);
    response.size = length;
    response.fileTime = time;
    return code;
  }

  // Each turn performs, maybe reports progress, stops when done, stops when past the deadline,
  // checks for a cancel once a slice, then polls. Completion is checked before the deadline, so a
  // transfer that finished in the last slice still counts.
  CURLcode RunMulti(Stop& stop) {
    using Clock = std::chrono::steady_clock;
    // When a call began, all its requests share callEnd; otherwise the limit counts from now.
    const Clock::time_point end = callEnd.value_or(Clock::now() + options.total);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    auto lookedUp = Clock::now();
    auto reported = lookedUp;
    // Starting at -1 lets the first report go out even when nothing has moved yet.
    curl_off_t lastDone = -1;
    CURLcode code = CURLE_OK;
    for (int running = 1;;) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      const auto now = Clock::now();
      if (options.progress && now - reported >= kProgressEvery) {
        reported = now;
        curl_off_t done = 0, total = 0;
        Transferred(done, total);
        if (done != lastDone) options.progress(lastDone = done, total);
      }
      if (running == 0) {
        int left = 0;
        // This session puts only one handle on the multi handle, so the DONE message carries this
        // transfer's result.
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
      // Returns early when a socket is ready; the timeout only caps the wait.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(kSlice.count()), nullptr);
    }
    // Removed on every path so the next request can add the handle again.
    curl_multi_remove_handle(multi, curl);
    // After a stop, Failure goes by the stop, not by this code.
    if (stop != Stop::kNone) return CURLE_ABORTED_BY_CALLBACK;
    if (options.progress) {
      curl_off_t done = 0, total = 0;
      Transferred(done, total);
      // Sends a final report when the last in-loop one missed the end. A transfer that moved
      // nothing is not reported.
      if (done > 0 && done != lastDone) options.progress(done, total);
    }
    return code;
  }

  // The upload counts take precedence once anything went up. libcurl's -1 for an unknown total
  // becomes 0, as the owner expects.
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

  std::string Describe(CURLcode code) const {
    return error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  }

  // Checked in order: stop, size, host key, certificate, then libcurl's code. A certificate
  // refusal is therefore reported as kUntrusted even when libcurl only saw a generic TLS error.
  Error Failure(CURLcode code, Stop stop) const {
    using Kind = Error::Kind;
    if (stop == Stop::kCancelled) return {Kind::kCancelled, std::string(kCancelledText)};
    if (stop == Stop::kOverTime) return {Kind::kTimeout, TimeLimitText(options.total)};
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      return {Kind::kTooLarge, "server copy larger than 64 MiB: refused"};
    }
    if (keyChanged) {
      return {Kind::kUntrusted,
              "the SSH host key of " + options.host + " (" + keyFingerprint + ") is not the one " +
                  options.knownHosts +
                  " knows for it: someone may be posing as the server, so nothing was sent. If "
                  "the server's key really changed, remove its old line from that file"};
    }
    if (keyUnknown) {
      return {Kind::kUntrusted, "the SSH host key of " + options.host + " (" + keyFingerprint +
                                    ") is not trusted, so nothing was sent"};
    }
    if (const CertificateCheck& check = verification->Check(); !check.reason.empty()) {
      return {Kind::kUntrusted, UntrustedText(options.host, check.reason)};
    }
    switch (code) {
      case CURLE_REMOTE_FILE_NOT_FOUND:
        return {Kind::kNotFound, Describe(code)};
      case CURLE_OPERATION_TIMEDOUT:
        return {Kind::kTimeout, std::string(kNoAnswerText)};
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_USE_SSL_FAILED:
        return {Kind::kUnreachable, Describe(code)};
      case CURLE_LOGIN_DENIED:
      case CURLE_REMOTE_ACCESS_DENIED:
        return {Kind::kRefused, "sign-in refused: " + Describe(code)};
      case CURLE_QUOTE_ERROR:
        return {Kind::kRefused, Describe(code)};
      case CURLE_REMOTE_DISK_FULL:
        return {Kind::kIo, "the server's disk is full: " + Describe(code)};
      case CURLE_PEER_FAILED_VERIFICATION:
        return {Kind::kUntrusted, Describe(code)};
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_PARTIAL_FILE:
        return {Kind::kOther, std::string(kConnectionLostText) + ": " + Describe(code)};
      default:
        return {Kind::kOther, Describe(code)};
    }
  }
};

// curl_global_init runs once per process. If curl_easy_init fails, Configure is skipped and
// Perform fails every request.
CurlSession::CurlSession(Options options) : m_state(std::make_unique<State>()) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_state->options = std::move(options);
  m_state->curl = curl_easy_init();
  m_state->multi = curl_multi_init();
  if (m_state->curl) m_state->Configure();
}

CurlSession::~CurlSession() = default;

void CurlSession::BeginCall() {
  // The deadline holds for every later request until the next BeginCall.
  m_state->callEnd = std::chrono::steady_clock::now() + m_state->options.total;
}

Expected<CurlSession::Response> CurlSession::Perform(const Request& request) {
  State& s = *m_state;
  if (!s.curl || !s.multi) return Fail(Error::Kind::kOther, "Command failed.");
  // Each question is asked at most once, and keyIndex only grows, so the loop cannot run forever.
  bool askedKey = false, askedCertificate = false;
  for (;;) {
    Stop stop = Stop::kNone;
    const CURLcode code = s.Run(request, stop);
    if (stop == Stop::kNone && !s.tooLarge && code == CURLE_OK) return std::move(s.response);
    // After a cancel or timeout, nothing is asked or retried.
    if (stop != Stop::kNone) return Fail(s.Failure(code, stop));
    Options& options = s.options;
    // Asked once each; what the user trusts is tried at once.
    if (s.keyUnknown && !askedKey && !s.keyBase64.empty() && options.trustHostKey) {
      askedKey = true;
      if (options.trustHostKey(s.keyFingerprint, s.keyType)) {
        if (Expected<void> added = AddKnownHost(options.knownHosts, options.host, options.port,
                                                s.keyType, s.keyBase64);
            !added) {
          return Fail(added.error());
        }
        continue;
      }
    }
    const CertificateCheck check = s.verification->Check();
    if (!check.reason.empty() && !askedCertificate && options.trustCertificate) {
      askedCertificate = true;
      if (options.trustCertificate(check)) {
        // Pinning the fingerprint makes the new verification accept the certificate. Host name
        // checks go off, as Configure does whenever pinned is not empty.
        options.trust.pinned.push_back(check.fingerprint);
        s.verification = std::make_unique<TlsVerification>(options.host, options.trust);
        curl_easy_setopt(s.curl, CURLOPT_SSL_VERIFYHOST, 0L);
        continue;
      }
    }
    // The next key of the user's, while the server refuses the sign-in.
    if (code == CURLE_LOGIN_DENIED && s.keyIndex + 1 < options.keyFiles.size()) {
      ++s.keyIndex;
      s.UseKeyFile();
      continue;
    }
    return Fail(s.Failure(code, stop));
  }
}

// Checks these three names in this order, keeping only the ones that exist as regular files.
// Perform tries the keys in the order of the returned list.
std::vector<std::string> CurlSession::UserKeyFiles(const std::string& home) {
  std::vector<std::string> found;
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    const std::string path = home + "/.ssh/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) found.push_back(path);
  }
  return found;
}

Expected<void> CurlSession::AddKnownHost(const std::string& file, const std::string& host, int port,
                                         const std::string& type, const std::string& keyBase64) {
  // Only the last folder of the path is created, with mode 0700, and one that already exists is
  // fine.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(Error::Kind::kIo, "can't make " + folder + ": " + std::strerror(errno));
  }
  // OpenSSH's form: the plain host on port 22, and "[host]:2222" on any other port.
  const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
  const std::string line = name + " " + type + " " + keyBase64 + "\n";
  // O_APPEND keeps the existing lines, a new file is made with mode 0600, and read access is
  // needed for the pread below.
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Error::Kind::kIo, "can't write " + file + ": " + std::strerror(errno));
  // A file that does not end its last line would run the two lines together.
  struct stat info {};
  std::string text = line;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    // Defaults to '\n', so a failed pread adds no extra line end.
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') text = "\n" + line;
  }
  // A short write counts as failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    return Fail(Error::Kind::kIo, "can't write " + file + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace platform
