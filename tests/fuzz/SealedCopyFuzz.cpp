// Any bytes as a fetched server copy: the opener refuses them with one of its reasons or opens
// them, reads nothing outside them, and asks for no more key derivation than a reader allows;
// what it opens seals again and opens to the same list. The seeds are sealed with kPassphrase
// and the cheapest limits, so mutations of them reach the chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "transfer/SealedCopy.h"

using fuzzcheck::Require;
using namespace sealedcopy;

namespace {

constexpr std::string_view kPassphrase = "fuzz";
constexpr Limits kSeedLimits{1, 8};

bool IsOneOfTheReasons(const Error& error) {
  const std::string& text = error.text;
  return text == kDamaged || text == kWrongPassphrase || text == kNewer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!LooksSealed(bytes)) return 0;
  const Expected<Header> header = ReadHeader(bytes);
  if (!header) {
    Require(IsOneOfTheReasons(header.error()), "a header is refused for one of its reasons");
    return 0;
  }
  // Dearer limits would only cost time: their copies meet a key of other limits, which the key
  // check refuses.
  static const Expected<Key> other = DeriveKey(kPassphrase, NewSalt(), kSeedLimits);
  const Expected<Key> key = header->limits == kSeedLimits
                                ? DeriveKey(kPassphrase, header->salt, header->limits)
                                : other;
  Require(key.has_value(), "the cheapest limits always derive");
  const Expected<std::string> list = Open(bytes, *header, *key);
  if (!list) {
    Require(IsOneOfTheReasons(list.error()), "a copy is refused for one of its reasons");
    return 0;
  }
  Require(list->size() < size, "a list is shorter than its sealed copy");
  const std::string again = Seal(*list, *key);
  const Expected<Header> header2 = ReadHeader(again);
  Require(header2.has_value(), "a new seal has a header");
  const Expected<std::string> reopened = Open(again, *header2, *key);
  Require(reopened && *reopened == *list, "a list sealed again opens to itself");
  return 0;
}
