/*
 * Encodes bytes as standard padded base64, either on one line or in lines ending in CR LF, and
 * decodes such text back to bytes. Encode is the shared worker: it writes into a buffer its
 * callers have already sized exactly, so no call reallocates partway through. EncodeBase64Lines
 * goes through AppendBase64Lines, which grows the string once and then encodes one 57-byte slice
 * per line. DecodeBase64 builds a reverse table once, gathers six bits per character and checks
 * the padding when the text ends.
 */
#include "transfer/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 is 19 groups of three bytes, so every line except the last encodes without padding.
constexpr std::size_t kLineBytes = 57;  // 76 characters

// Writes the base64 of bytes at out; the end of what it wrote.
char* Encode(std::string_view bytes, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
    *out++ = kAlphabet[group >> 18 & 63];
    *out++ = kAlphabet[group >> 12 & 63];
    *out++ = kAlphabet[group >> 6 & 63];
    *out++ = kAlphabet[group & 63];
  }
  // Here rest is 1 or 2. For example, "M" (0x4D) gives group 0x4D0000, which writes "T", "Q", "=",
  // "=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = unsigned{in[i]} << 16;
    if (rest == 2) group |= unsigned{in[i + 1]} << 8;
    *out++ = kAlphabet[group >> 18 & 63];
    *out++ = kAlphabet[group >> 12 & 63];
    *out++ = rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    *out++ = '=';
  }
  return out;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  // Rounds up to whole groups of four characters: 4 bytes give (4+2)/3*4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  Encode(bytes, out.data());
  return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
  std::string out;
  AppendBase64Lines(out, bytes);
  return out;
}

void AppendBase64Lines(std::string& out, std::string_view bytes) {
  // 58 bytes make 2 lines. Empty input makes 0 lines, so nothing is appended.
  const std::size_t lines = (bytes.size() + kLineBytes - 1) / kLineBytes;
  const std::size_t start = out.size();
  // Size for 58 bytes: 80 characters plus 2 CR LF pairs, so 84.
  out.resize(start + (bytes.size() + 2) / 3 * 4 + 2 * lines);
  char* at = out.data() + start;
  for (std::size_t from = 0; from < bytes.size(); from += kLineBytes) {
    at = Encode(bytes.substr(from, kLineBytes), at);
    *at++ = '\r';
    *at++ = '\n';
  }
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  static constexpr auto kValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
      values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return values;
  }();
  // An upper bound, since line ends only shrink the output. It is trimmed to what was written at
  // the end.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* at = out.data();
  unsigned group = 0;
  int filled = 0;   // characters in group
  int padding = 0;  // "=" seen; only the end of the text may follow them
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // "=" may only follow at least two characters of a group, and the group plus its padding may
      // not pass four: "QQ==" passes, but "QQ===" and "Q=" fail.
      if (filled < 2 || ++padding > 4 - filled) return std::nullopt;
      continue;
    }
    const int v = kValues[static_cast<unsigned char>(c)];
    // A base64 character after any "=" is refused.
    if (v < 0 || padding > 0) return std::nullopt;
    group = group << 6 | static_cast<unsigned>(v);
    if (++filled == 4) {
      *at++ = static_cast<char>(group >> 16 & 255);
      *at++ = static_cast<char>(group >> 8 & 255);
      *at++ = static_cast<char>(group & 255);
      group = 0;
      filled = 0;
    }
  }
  // Padding after a complete group, as in "QUJD=", is refused.
  if (filled == 0 && padding != 0) return std::nullopt;
  if (filled != 0) {
    // A single leftover character cannot hold a byte, and unpadded endings such as "QQ" are
    // refused. For "QQ==", group 1040 is shifted by 12 to 0x410000 and yields one byte, 0x41.
    if (filled == 1 || filled + padding != 4) return std::nullopt;
    group <<= 6 * (4 - filled);
    *at++ = static_cast<char>(group >> 16 & 255);
    if (filled == 3) *at++ = static_cast<char>(group >> 8 & 255);
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}
