#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The largest favorites list a transfer sends or accepts, by any way.
inline constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;
// How long one store call (a fetch, a replacement, a removal) may take, whatever the server does;
// each reply has a shorter limit.
inline constexpr std::chrono::minutes kTransferTimeLimit{5};

// The status line of a server copy over kMaxListBytes.
inline constexpr std::string_view kServerCopyTooLargeLine =
    "server copy larger than 64 MiB: refused\r\n";
// How much of a server's reply a status line shows.
inline constexpr std::size_t kLoggedReply = 1023;

// The ways of keeping the server copy, as the settings value "Save Method" numbers them.
enum class SaveMethod {
  kMail = 0,         // a favorites message: SMTP up, POP3 down
  kFtp = 1,          // the user's FTP server
  kTestAccount = 2,  // the built-in test FTP account
  kStore = 3,        // a store address: sftp://, https:// (WebDAV), imaps://, file://, rclone:
};
// The way a "Save Method" value names; none for a value that names no way.
std::optional<SaveMethod> SaveMethodFrom(int value);

// The settings one transfer works with, read from the store when a command starts.
struct TransferSettings {
  std::optional<SaveMethod> method;  // none: the value names no way
  std::string pop3;
  std::string smtp;
  std::string ftp;
  std::string user;
  std::string pass;
  // Certificates the user chose to trust: "host=fingerprint" entries separated by ";".
  std::string trustedCertificates = {};
  // Whether the server copy is sealed with the passphrase (transfer/SealedStore.h); the previous
  // passphrase still opens a copy sealed before the last change.
  bool encrypt = false;
  std::string passphrase = {};
  std::string previousPassphrase = {};
  std::string store = {};  // the store address of the way kStore
};

// The ports the ways use when an address names none, the ports that decide how mail is secured,
// and the time limits. Tests point them at servers of their own.
struct TransferNetwork {
  int smtpPort = 25;
  int pop3Port = 110;
  int ftpPort = 21;
  int smtpTlsPort = 465;     // TLS from the first byte
  int submissionPort = 587;  // STARTTLS required
  int pop3TlsPort = 995;     // TLS from the first byte
  std::chrono::milliseconds connectLimit{15000};
  std::chrono::milliseconds replyLimit{30000};
  std::chrono::milliseconds totalLimit{kTransferTimeLimit};
  // Certificates in PEM to trust instead of the system's store (the tests' servers); empty: the
  // system's store.
  std::string tlsCaFile;
  // Keeps the trusted certificates when the user trusts one more (the settings store).
  std::function<void(const std::string& trustedCertificates)> storeTrustedCertificates;
};

// What a download does: fetch the server copy, remove it (delete the favorites messages), or
// only sign in and list the mailbox.
enum class DownloadMode { kRetrieve, kDelete, kList };
