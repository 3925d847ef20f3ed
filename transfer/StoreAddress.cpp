/*
 * Turns the text of the "store" setting into a StoreAddress, and words the status lines a store
 * writes. Parsing trims the text and takes the rclone form apart on its own. Any other form is
 * split into scheme, authority and path. The path is %-decoded, the authority gives user, host and
 * port, and the scheme decides the kind, the default port and whether the path names a file or an
 * IMAP mailbox. Each refusal is a kSettings error from Wrong, and the first check that fails
 * decides the message.
 */
#include "transfer/StoreAddress.h"

#include <optional>

namespace {

constexpr const char* kExamples =
    " (for example sftp://me@host/favorites.txt, https://host/dav/favorites.txt, "
    "imaps://host/Quillmere, file:///path/favorites.txt or rclone:remote:favorites.txt)";

// Each message begins "the store address ", so why is the rest of that sentence, such as "is
// empty".
Unexpected Wrong(const std::string& why) {
  return Fail(Error::Kind::kSettings, "the store address " + why);
}

// Gives 0 to 15 for a hex digit in either case, or -1, which Decoded reads as a broken escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes %XX escapes stand for; none for a broken escape or a byte no server may be sent.
std::optional<std::string> Decoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" needs two characters after it, so "%4" at the end is refused rather than kept as it
      // stands.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The check runs after decoding, so "%0A" or "%00" is refused as surely as a raw line break.
    if (c == '\0' || c == '\r' || c == '\n') return std::nullopt;
    bytes += c;
  }
  return bytes;
}

// Called only once the scheme is known, so the last return serves imap alone.
int DefaultPort(std::string_view scheme) {
  if (scheme == "sftp") return 22;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  if (scheme == "imaps") return 993;
  return 143;  // imap
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

Expected<StoreAddress> ParseStoreAddress(std::string_view text) {
  text = Trimmed(text);
  StoreAddress address;
  // text keeps the trimmed address with its own case, for status lines; only the scheme's copy is
  // lowercased below.
  address.text = std::string(text);
  if (text.empty()) return Wrong("is empty" + std::string(kExamples));
  // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Wrong("holds a line break or a NUL byte");
  }
  if (text.starts_with("rclone:")) {
    const std::string_view rest = text.substr(7);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return Wrong("names no rclone remote: write rclone:REMOTE:PATH/favorites.txt");
    }
    // The remote's name as rclone allows it; never an option of its own.
    for (const char c : rest.substr(0, colon)) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ' ';
      if (!allowed) return Wrong("names an rclone remote that rclone can't have");
    }
    // The loop lets '-' through, and colon 0 was refused above, so front() is the remote's first
    // character.
    if (rest.front() == '-') return Wrong("names an rclone remote that rclone can't have");
    const std::string_view file = rest.substr(colon + 1);
    if (file.empty() || file.back() == '/') return Wrong("names no file on the rclone remote");
    address.kind = StoreAddress::Kind::kRclone;
    address.scheme = "rclone";
    address.path = std::string(rest);
    return address;
  }
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    return Wrong("names no protocol" + std::string(kExamples));
  }
  std::string scheme(text.substr(0, schemeEnd));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  // Checked before decoding, so the escapes %3F and %23 pass and decode to "?" and "#".
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return Wrong("holds \"?\" or \"#\": write them as %3F and %23");
  }
  const std::size_t slash = rest.find('/');
  // With no slash the whole rest is the authority and the path is empty: the file checks refuse
  // that as no file, while IMAP takes the default mailbox.
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view rawPath =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  const std::optional<std::string> path = Decoded(rawPath);
  if (!path) return Wrong("holds a broken %-escape or a byte no server may be sent");
  address.scheme = scheme;

  if (scheme == "file") {
    if (!authority.empty() && authority != "localhost") {
      return Wrong("names a file on another machine: write file:///path/favorites.txt");
    }
    // A size under 2 refuses "" and "/"; a trailing slash names a folder.
    if (path->size() < 2 || path->back() == '/') return Wrong("names no file");
    address.kind = StoreAddress::Kind::kFile;
    address.path = *path;
    return address;
  }
  if (scheme == "sftp") {
    address.kind = StoreAddress::Kind::kSftp;
  } else if (scheme == "https" || scheme == "http") {
    address.kind = StoreAddress::Kind::kWebDav;
  } else if (scheme == "imaps" || scheme == "imap") {
    address.kind = StoreAddress::Kind::kImap;
  } else {
    return Wrong("names a protocol Quillmere does not know: " + scheme + std::string(kExamples));
  }

  std::string_view hostPort = authority;
  // rfind takes the last '@', so "a@b@host" gives the user "a@b" and the host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // Checked before decoding, so an escaped %3A passes as part of the name.
    if (user.find(':') != std::string_view::npos) {
      return Wrong("holds a password: keep it in the password field instead");
    }
    const std::optional<std::string> decoded = Decoded(user);
    if (!decoded || decoded->empty()) return Wrong("names an empty or broken user name");
    address.user = *decoded;
    hostPort = authority.substr(at + 1);
  }
  address.port = DefaultPort(scheme);
  std::string_view portText;
  // "[::1]:8080" gives host "::1" and port 8080; "[::1]x" is refused.
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return Wrong("holds a broken IPv6 address");
    address.host = std::string(hostPort.substr(1, close - 1));
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Wrong("holds a broken IPv6 address");
      portText = after.substr(1);
      if (portText.empty()) return Wrong("names an empty port");
    }
  } else {
    // The first colon splits, so "host:80:1" gives the port text "80:1", refused below as not
    // digits.
    const std::size_t colon = hostPort.find(':');
    address.host = std::string(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = hostPort.substr(colon + 1);
      if (portText.empty()) return Wrong("names an empty port");
    }
  }
  if (address.host.empty()) return Wrong("names no server");
  for (const char c : address.host) {
    if (c == ' ' || c == '%' || c == '/' || c == '\\' || c == '@') {
      return Wrong("names a server that can't be: " + address.host);
    }
  }
  // port is tested before each multiply, so it stays within int: "700000" stops at its last digit
  // since 70000 > 65535, and "70000" fails the check after the loop. "0" is refused; "0080" gives
  // 80.
  if (!portText.empty()) {
    int port = 0;
    for (const char c : portText) {
      if (c < '0' || c > '9' || port > 65535) return Wrong("names a port that is not 1 to 65535");
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return Wrong("names a port that is not 1 to 65535");
    address.port = port;
  }
  if (address.kind == StoreAddress::Kind::kImap) {
    // The mailbox: one name, without the slash that begins it.
    std::string mailbox = path->empty() ? std::string() : path->substr(1);
    if (!mailbox.empty() && mailbox.back() == '/') mailbox.pop_back();
    if (mailbox.find_first_of("\"\\*%") != std::string::npos) {
      return Wrong("names a mailbox with a character IMAP can't take here (\" \\ * %)");
    }
    address.path = mailbox.empty() ? "Quillmere" : mailbox;
    return address;
  }
  if (path->size() < 2 || path->back() == '/') {
    return Wrong("names no file: end it with the file's name, such as /favorites.txt");
  }
  address.path = *path;
  return address;
}

// Each status line ends in CRLF and shows the address as the user wrote it, not the decoded path.
std::string DownloadedLine(const StoreAddress& address) {
  return "Downloaded the server copy from " + address.text + "\r\n";
}

std::string NoCopyLine(const StoreAddress& address) {
  return "No server copy at " + address.text + "\r\n";
}

std::string UploadedLine(const StoreAddress& address) {
  return "Uploaded the server copy to " + address.text + "\r\n";
}
