#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/TlsTrust.h"

namespace platform {

// One FTP session, binary, user and password, over libcurl. TLS (explicit, AUTH TLS) whenever
// the server offers it, with the certificate verified as the mail socket does; active mode with
// the data connection's peer checked, passive whenever TLS is on (libcurl 7.88 sends active-mode
// TLS data unencrypted) and once more in passive when active mode can't open a data connection.
// Open() connects and signs in; the calls after it reuse the session (libcurl signs in again by
// itself when the server dropped it meanwhile). Paths are relative to the sign-in folder.
class FtpConnection {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds reply{30000};                    // also how long a transfer may stall
    std::chrono::milliseconds total{std::chrono::minutes(5)};  // each call's time limit
    std::uintmax_t maxDownload = UINTMAX_MAX;                  // larger copies are refused
    TlsTrust trust;
    // Runs every few tens of milliseconds while the session waits or works; true stops it.
    std::function<bool()> interrupted;
    std::function<void(long long done, long long total)> progress;
    // A status line (the switch to passive mode).
    std::function<void(std::string_view)> log;
    // The server's certificate is not trusted: may it be, from now on? The session then
    // connects again, trusting that certificate alone.
    std::function<bool(const CertificateCheck&)> trustCertificate;
  };

  // A session that signed in. The failure's kind: kUnreachable (no connection, or no answer),
  // kRefused (the sign-in), kUntrusted, kCancelled, kTimeout (the time limit); its text the
  // server's own reply where there is one.
  static Expected<std::unique_ptr<FtpConnection>> Open(const std::string& host, int port,
                                                       const std::string& user,
                                                       const std::string& password,
                                                       Options options);
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // What the server says of a file: whether it is there (or may be: a server without SIZE
  // can't say), its size and its time of change, in the server's own MDTM words, where it tells.
  struct FileInfo {
    bool exists = false;
    bool sizeKnown = false;
    std::uintmax_t size = 0;
    std::string changed;
  };
  Expected<FileInfo> Stat(const std::string& remotePath);
  // The file's bytes, whole: kNotFound when there is no such file, kTooLarge over maxDownload,
  // kDamaged when the data connection came from another address than the server's, kTimeout,
  // kCancelled, kRefused.
  Expected<std::string> Get(const std::string& remotePath);
  // Stores the bytes under remotePath (over a file of that name).
  Expected<void> Put(std::string_view bytes, const std::string& remotePath);
  // Renames from over to (RNFR, RNTO): the server replaces a file named to in one step.
  Expected<void> Rename(const std::string& from, const std::string& to);
  // Deletes the file; kNotFound when the server says there is none.
  Expected<void> Delete(const std::string& remotePath);

 private:
  struct Session;
  explicit FtpConnection(std::unique_ptr<Session> session);
  std::unique_ptr<Session> m_session;
};

}  // namespace platform
