#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"

// A store address, the "store" setting of the way "Store address": where the server copy is
// kept, by which protocol.
//   sftp://[user@]host[:port]/path/favorites.txt     (/~/path: from the home folder)
//   https://[user@]host[:port]/path/favorites.txt    (and http://): WebDAV
//   imaps://[user@]host[:port]/MAILBOX               (and imap://, STARTTLS required)
//   file:///path/favorites.txt
//   rclone:REMOTE:PATH/favorites.txt
// %XX escapes stand for the byte they name. A user name in the address wins over the "user" key;
// a password never goes there (the password field keeps it).
struct StoreAddress {
  enum class Kind { kSftp, kWebDav, kImap, kFile, kRclone };
  Kind kind = Kind::kFile;
  std::string scheme;  // "sftp", "https", "http", "imaps", "imap", "file", "rclone"
  std::string user;    // from the address; empty: the "user" key's
  std::string host;    // without brackets
  int port = 0;        // the protocol's own when the address names none
  // The file's path ("/dir/favorites.txt"), the mailbox ("Quillmere" when none is named), or
  // rclone's "REMOTE:PATH".
  std::string path;
  std::string text;  // the address as the user wrote it (trimmed), for status lines
};

// The address, or kSettings with what is wrong with it.
Expected<StoreAddress> ParseStoreAddress(std::string_view text);

// The status lines every store address shows.
std::string DownloadedLine(const StoreAddress& address);
std::string NoCopyLine(const StoreAddress& address);
std::string UploadedLine(const StoreAddress& address);
