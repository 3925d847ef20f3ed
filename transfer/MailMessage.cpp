#include "transfer/MailMessage.h"

#include <cstdio>

#include "transfer/Base64.h"
#include "transfer/SealedCopy.h"
#include "transfer/TransferSettings.h"

namespace mailmessage {
namespace {

constexpr const char* kDamaged = "favorites message damaged";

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

}  // namespace

std::string Build(std::string_view list) {
  char field[24];  // room for any size_t in hexadecimal
  std::string message = "Subject: favorites\r\n\r\n";
  // A sealed copy is bytes, not lines of text: only base64 carries it through every mail server,
  // and a reader that knows only the first form passes over it.
  if (list.size() <= kMaxMailList && !sealedcopy::LooksSealed(list)) {
    std::snprintf(field, sizeof field, "%04zx", list.size() + 5);
    message += "!@#$";
    message += field;
    message += list;
    message += "\r\n.\r\n";
    return message;
  }
  std::snprintf(field, sizeof field, "%08zx", list.size());
  message += "!@#&";
  message += field;
  message += "\r\n";
  message += EncodeBase64Lines(list);
  message += ".\r\n";
  return message;
}

bool IsFavorites(std::string_view headers) {
  const std::size_t subject = headers.find("Subject:");
  return subject != std::string_view::npos &&
         headers.compare(subject, 18, "Subject: favorites") == 0;
}

Expected<std::string> ReadList(std::string_view message) {
  const std::size_t marker = message.find("!@#$");
  if (marker == std::string_view::npos) {
    // A list too long for the four-digit field comes after a marker of its own, in base64.
    const std::size_t longMarker = message.find("!@#&");
    if (longMarker == std::string_view::npos) return Fail(Error::Kind::kDamaged, kDamaged);
    const std::string_view rest = message.substr(longMarker + 4);
    const std::optional<std::size_t> length = HexField(rest, 8);
    if (!length) return Fail(Error::Kind::kDamaged, kDamaged);
    if (*length > kMaxListBytes) {
      return Fail(Error::Kind::kTooLarge, "server copy larger than 64 MiB: refused");
    }
    std::optional<std::string> list = DecodeBase64(rest.substr(8));
    if (!list || list->size() != *length) return Fail(Error::Kind::kDamaged, kDamaged);
    return std::move(*list);
  }
  // The length field counts the list and the 5 bytes that closed the message when it was sent.
  const std::string_view rest = message.substr(marker + 4);
  const std::optional<std::size_t> length = HexField(rest, 4);
  if (!length || *length < 5 || 4 + *length - 5 > rest.size()) {
    return Fail(Error::Kind::kDamaged, kDamaged);
  }
  return std::string(rest.substr(4, *length - 5));
}

}  // namespace mailmessage
