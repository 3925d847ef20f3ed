// Any bytes as a retrieved favorites message, in any of its forms: the reader refuses them or
// hands over a list no larger than the bound, never unpacking more than the bound however few
// bytes claim more; and a list it hands over, written as a message again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "transfer/MailMessage.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBound = 1 << 20;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const Expected<std::string> list = mailmessage::ReadList(message, kBound);
  if (!list) {
    Require(list.error().Is(Error::Kind::kDamaged) || list.error().Is(Error::Kind::kTooLarge),
            "a message is refused as damaged or too large");
    return 0;
  }
  Require(list->size() <= kBound, "no list over the bound is handed over");
  const std::string again = mailmessage::Build(*list);
  const std::size_t body = again.find("\r\n\r\n") + 4;
  const Expected<std::string> read =
      mailmessage::ReadList(std::string_view(again).substr(body, again.size() - body - 3), kBound);
  Require(read && *read == *list, "a list written again reads back the same");
  return 0;
}
