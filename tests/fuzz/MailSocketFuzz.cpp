// Any bytes from a mail server, split into reads in any way, through the POP3 client (greeting,
// USER, PASS, STAT, TOP, then RETR of the newest favorites message or DELE of every one, QUIT) or
// the whole SMTP dialogue. Nothing may crash or leak; a removal never retrieves and a retrieval
// never deletes; RETR and DELE name only messages a TOP showed to be favorites messages; and a
// list handed over is exactly one list that the server sent after a marker and a length field
// that match it.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StreamConnection.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/RecordingOwner.h"
#include "transfer/MailMessage.h"
#include "transfer/Pop3Client.h"
#include "transfer/SmtpClient.h"

using fuzzcheck::Require;

namespace {

using Owner = testsupport::RecordingOwner;

// The server: the fuzzer's bytes, handed out in reads of sizes the fuzzer also chooses. At the
// end it either closes the stream or stays silent until the deadline; a send can fail too.
class FuzzServer : public platform::StreamConnection {
 public:
  FuzzServer(std::string_view bytes, std::vector<size_t> splits, bool silentAtEnd, int failingSend,
             std::vector<std::string>& sent)
      : m_bytes(bytes),
        m_splits(std::move(splits)),
        m_silentAtEnd(silentAtEnd),
        m_failingSend(failingSend),
        m_sent(sent) {}

  Expected<void> Send(std::string_view bytes, Clock::time_point) override {
    if (static_cast<int>(m_sent.size()) + 1 == m_failingSend) {
      return Fail(Error::Kind::kUnreachable, "connection lost");
    }
    m_sent.emplace_back(bytes);
    return {};
  }

  Expected<void> Receive(std::string& out, std::size_t maxBytes, Clock::time_point) override {
    if (m_pos == m_bytes.size()) {
      return m_silentAtEnd ? Fail(Error::Kind::kTimeout, "server did not answer in time")
                           : Fail(Error::Kind::kUnreachable, "connection lost");
    }
    size_t want = m_splits.empty() ? m_bytes.size() : m_splits[m_read++ % m_splits.size()];
    want = std::min({want, maxBytes, m_bytes.size() - m_pos});
    out.append(m_bytes.substr(m_pos, want));
    m_pos += want;
    return {};
  }

 private:
  std::string_view m_bytes;
  std::vector<size_t> m_splits;
  bool m_silentAtEnd;
  int m_failingSend;
  std::vector<std::string>& m_sent;
  size_t m_pos = 0;
  size_t m_read = 0;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when the list follows "!@#$" and a length field of list size + 5 somewhere in the stream.
bool SentAsAList(std::string_view stream, std::string_view list) {
  char field[5];
  std::snprintf(field, sizeof field, "%04zx", list.size() + 5);
  for (size_t at = stream.find("!@#$"); at != std::string_view::npos;
       at = stream.find("!@#$", at + 1)) {
    const std::string_view rest = stream.substr(at + 4);
    if (rest.size() < 4 + list.size()) break;
    bool lengthMatches = true;
    for (int i = 0; i < 4; ++i) {
      const char c = rest[static_cast<size_t>(i)];
      const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
      lengthMatches = lengthMatches && lower == field[i];
    }
    if (lengthMatches && rest.substr(4, list.size()) == list) return true;
  }
  return false;
}

// The copy a retrieval handed over, if any.
std::optional<std::string> RunPop3(StoreContext& context,
                                   std::unique_ptr<platform::StreamConnection> server,
                                   bool deleteMode) {
  Pop3Client client(context);
  if (!client.SignIn(std::move(server))) return std::nullopt;
  const Expected<int> count = client.Count();
  if (!count) return std::nullopt;
  Require(*count >= 0, "the message count is never negative");
  // Bounded here to keep one run short.
  const Expected<std::vector<int>> found = client.FindFavorites(std::min(*count, 8));
  if (!found) return std::nullopt;
  std::optional<std::string> copy;
  if (deleteMode) {
    for (const int n : *found) {
      if (!client.Delete(n)) break;
    }
  } else if (!found->empty()) {
    if (Expected<std::string> list = client.Retrieve(found->back())) copy = std::move(*list);
  }
  (void)client.Quit();
  return copy;
}

void RunSmtp(StoreContext& context, std::unique_ptr<platform::StreamConnection> server) {
  SmtpClient client(context);
  (void)client.Send(mailmessage::Build("Favorites\r\n\tA\x01http://a/\r\n"), std::move(server));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t mode = input.ConsumeIntegral<uint8_t>();
  const bool smtp = mode & 1;
  const bool deleteMode = mode & 2;
  const bool silentAtEnd = mode & 4;
  const int failingSend = (mode >> 3) & 15;  // 0: every send succeeds
  std::vector<size_t> splits;
  for (int i = input.ConsumeIntegralInRange<int>(0, 8); i > 0; --i) {
    splits.push_back(input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(1, 8)
                                         : input.ConsumeIntegralInRange<size_t>(1, 70000));
  }
  const std::string stream = input.ConsumeRemainingBytesAsString();

  Owner owner;
  std::vector<std::string> sent;
  std::optional<std::string> copy;
  {
    TransferSettings settings;
    settings.user = "someone";
    settings.pass = "secret";
    TransferNetwork network;
    network.connectLimit = network.replyLimit = std::chrono::milliseconds(50);
    StoreContext context(owner, settings, network);
    auto server = std::make_unique<FuzzServer>(stream, splits, silentAtEnd, failingSend, sent);
    if (smtp) {
      RunSmtp(context, std::move(server));
    } else {
      copy = RunPop3(context, std::move(server), deleteMode);
    }
  }

  for (const std::string& command : sent) {
    if (!smtp && deleteMode) Require(!StartsWith(command, "retr "), "delete mode never retrieves");
    if (!smtp && !deleteMode) Require(!StartsWith(command, "dele "), "a download never deletes");
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    if (!StartsWith(sent[i], "retr ") && !StartsWith(sent[i], "dele ")) continue;
    // "retr 3\r\n" or "dele 3\r\n" names a message that "top 3 0\r\n" showed earlier.
    const std::string top = "top " + sent[i].substr(5, sent[i].size() - 7) + " 0\r\n";
    Require(std::find(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(i), top) !=
                sent.begin() + static_cast<std::ptrdiff_t>(i),
            "RETR and DELE name a message that TOP examined");
  }

  if (copy) {
    Require(!smtp && !deleteMode, "only a retrieval hands over a server copy");
    Require(SentAsAList(stream, *copy), "the server copy is one whole list the server sent");
  }
  return 0;
}
