#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/TlsTrust.h"

namespace platform {

// One connection to a server by SFTP, HTTP(S) or IMAP(S) over libcurl, kept for the requests of
// one store call: each request runs through libcurl's multi interface in slices, so the owner's
// window answers, Cancel is heard and every time limit holds. A server's certificate that no
// authority vouches for, and an SSH host key that ~/.ssh/known_hosts does not know, are asked
// about once (the request then runs again); an SSH host key that differs from the known one is
// refused.
class CurlSession {
 public:
  struct Options {
    std::string user;
    std::string password;
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds reply{30000};  // also how long a transfer may stall
    // Each store call's limit, from BeginCall() on (each request's when no call began).
    std::chrono::milliseconds total{std::chrono::minutes(5)};
    std::uintmax_t maxDownload = UINTMAX_MAX;  // a larger body fails with kTooLarge
    TlsTrust trust;
    bool requireTls = false;  // imap:// : STARTTLS or nothing
    // SSH: the server as known_hosts names it, the known hosts file, and the private keys to try
    // in turn (the agent is tried too).
    std::string host;
    int port = 22;
    std::string knownHosts;
    std::vector<std::string> keyFiles;
    std::function<bool()> interrupted;
    std::function<void(long long done, long long total)> progress;
    // May this certificate be trusted from now on? (Asked once; the user's answer is kept.)
    std::function<bool(const CertificateCheck&)> trustCertificate;
    // May this SSH host key ("SHA256:..." fingerprint, key type) be trusted from now on? On a
    // Yes the key is added to knownHosts.
    std::function<bool(const std::string& fingerprint, const std::string& type)> trustHostKey;
  };

  struct Request {
    std::string url;
    std::string method;                // a custom request (HTTP method, IMAP command); empty: none
    std::vector<std::string> headers;  // HTTP request headers
    std::vector<std::string> quote;    // SFTP commands run before the transfer (rename, rm)
    std::optional<std::string_view> upload;  // the bytes to send
    bool noBody = false;                     // ask about a file without its bytes
    bool createFolders = false;              // SFTP: make the missing folders of an upload
    bool listNames = false;                  // SFTP: the names in a folder, one a line
  };
  struct Response {
    long status = 0;                   // HTTP status; 0 for the other protocols
    std::vector<std::string> headers;  // header lines (HTTP) or the server's reply lines (IMAP)
    std::string body;
    long long size = -1;      // the file's size when the server says it
    long long fileTime = -1;  // seconds since 1970, when the server says it
  };

  explicit CurlSession(Options options);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Runs one request. The failure's kind: kUnreachable (no connection, no answer, no TLS),
  // kRefused (the sign-in, a refused command), kUntrusted (certificate, host key), kNotFound (no
  // such file), kTooLarge, kTimeout, kCancelled, kIo (the server's disk is full), kOther; its text
  // in the user's words with libcurl's and the server's. An HTTP status is no failure: the caller
  // reads it.
  Expected<Response> Perform(const Request& request);
  // A store call begins: the requests from now on share its time limit.
  void BeginCall();

  // The SSH key files a user has, the ones libcurl would not look for first included.
  static std::vector<std::string> UserKeyFiles(const std::string& home);
  // Adds "host key" to the known hosts file the way OpenSSH writes it ("[host]:port" off 22).
  static Expected<void> AddKnownHost(const std::string& file, const std::string& host, int port,
                                     const std::string& type, const std::string& keyBase64);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// %-escapes each segment of a path, keeping its slashes.
std::string EscapePath(std::string_view path);

}  // namespace platform
