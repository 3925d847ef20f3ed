#include "transfer/MailMessage.h"

#include <cstdio>

#include "transfer/Base64.h"
#include "transfer/ListCompression.h"
#include "transfer/SealedCopy.h"

namespace mailmessage {
namespace {

constexpr const char* kDamaged = "favorites message damaged";
constexpr std::string_view kHeaders = "Subject: favorites\r\n\r\n";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal field of `digits` digits at the start of text; none when one is missing.
std::optional<std::size_t> HexField(std::string_view text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  std::size_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::size_t>(digit);
  }
  return value;
}

// "Subject: ...", the marker, the length field and CR LF, the bytes in base64 lines, the end.
std::string Base64Form(std::string_view marker, std::size_t length, std::string_view bytes) {
  char field[24];  // room for any size_t in hexadecimal
  std::snprintf(field, sizeof field, "%08zx", length);
  std::string message;
  message.reserve(kHeaders.size() + 16 + bytes.size() / 57 * 78 + 84);
  message += kHeaders;
  message += marker;
  message += field;
  message += "\r\n";
  AppendBase64Lines(message, bytes);
  message += ".\r\n";
  return message;
}

}  // namespace

std::string Build(std::string_view list) {
  // A sealed copy is bytes, not lines of text, and compressed already: only base64 carries it
  // through every mail server.
  if (sealedcopy::LooksSealed(list)) return Base64Form("!@#&", list.size(), list);
  if (list.size() > kMaxMailList) {
    const std::string packed = listcompression::Compress(list);
    // Without a compressor (no memory for it) the list goes as the earlier long form.
    if (packed.empty()) return Base64Form("!@#&", list.size(), list);
    return Base64Form("!@#%", list.size(), packed);
  }
  char field[8];
  std::snprintf(field, sizeof field, "%04zx", list.size() + 5);
  std::string message;
  message.reserve(kHeaders.size() + 8 + list.size() + 5);
  message += kHeaders;
  message += "!@#$";
  message += field;
  message += list;
  message += "\r\n.\r\n";
  return message;
}

bool IsFavorites(std::string_view headers) {
  const std::size_t subject = headers.find("Subject:");
  return subject != std::string_view::npos &&
         headers.compare(subject, 18, "Subject: favorites") == 0;
}

Expected<std::string> ReadList(std::string_view message, std::size_t maxList) {
  // The first marker of a form this reader knows.
  std::size_t marker = 0;
  char form = 0;
  for (;; marker += 3) {
    marker = message.find("!@#", marker);
    if (marker == std::string_view::npos || marker + 3 >= message.size()) {
      return Fail(Error::Kind::kDamaged, kDamaged);
    }
    form = message[marker + 3];
    if (form == '$' || form == '&' || form == '%') break;
  }
  const std::string_view rest = message.substr(marker + 4);
  if (form == '$') {
    // The length field counts the list and the 5 bytes that closed the message when it was sent.
    const std::optional<std::size_t> length = HexField(rest, 4);
    if (!length || *length < 5 || 4 + *length - 5 > rest.size()) {
      return Fail(Error::Kind::kDamaged, kDamaged);
    }
    return std::string(rest.substr(4, *length - 5));
  }
  const std::optional<std::size_t> length = HexField(rest, 8);
  if (!length) return Fail(Error::Kind::kDamaged, kDamaged);
  if (*length > maxList) return Fail(Error::Kind::kTooLarge, ServerCopyTooLarge(maxList));
  std::optional<std::string> bytes = DecodeBase64(rest.substr(8));
  if (!bytes) return Fail(Error::Kind::kDamaged, kDamaged);
  if (form == '%') {
    // Unpacked no further than the length it said: a frame that unpacks to more is damaged.
    Expected<std::string> list = listcompression::Decompress(*bytes, *length);
    if (!list || list->size() != *length) return Fail(Error::Kind::kDamaged, kDamaged);
    return list;
  }
  if (bytes->size() != *length) return Fail(Error::Kind::kDamaged, kDamaged);
  return std::move(*bytes);
}

}  // namespace mailmessage
