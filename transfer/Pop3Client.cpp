#include "transfer/Pop3Client.h"

#include <algorithm>
#include <climits>

#include "transfer/MailMessage.h"
#include "transfer/MailSession.h"

namespace {

// The decimal number at the first digit at or after from; 0 without one. Saturates rather than
// overflows: a server may claim any count.
int FirstNumber(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

}  // namespace

Pop3Client::Pop3Client(StoreContext& context) : m_context(context) {
  const TransferNetwork& network = context.Network();
  m_socket.SetTimeLimits(network.connectLimit, network.replyLimit, network.totalLimit);
  m_socket.SetListBound(network.maxListBytes);
}

Expected<void> Pop3Client::SignIn() {
  m_socket.StartClock();
  const ServerAddress server =
      ParseServerAddress(m_context.Settings().pop3, m_context.Network().pop3Port);
  if (Expected<MailOpening> opened = OpenMailSession(m_context, m_socket, server, false); !opened) {
    return Fail(opened.error());
  }
  return SignInOver();
}

Expected<void> Pop3Client::SignIn(std::unique_ptr<platform::StreamConnection> connection) {
  m_socket.StartClock();
  if (Expected<void> opened = m_socket.OpenDialogue(&m_context.Owner(), std::move(connection));
      !opened) {
    return opened;
  }
  return SignInOver();
}

Expected<void> Pop3Client::SignInOver() {
  if (Expected<void> user = Command("user " + m_context.Settings().user + "\r\n", false); !user) {
    return user;
  }
  if (Expected<void> pass = Command("pass " + m_context.Settings().pass + "\r\n", false); !pass) {
    return pass;
  }
  if (m_socket.LastReply().starts_with("-ERR")) {
    // The reply says why; the session ends politely, with nothing marked.
    (void)Command("quit\r\n", false);
    m_socket.Close();
    return Fail(Error::Kind::kRefused,
                "the POP3 server refused the sign-in: check the user name and the password");
  }
  return {};
}

Expected<void> Pop3Client::Command(const std::string& line, bool judge) {
  if (Expected<void> answered = m_socket.Exchange(line, CMailSocket::Reply::kStatus); !answered) {
    return answered;
  }
  m_socket.LogReply();
  const std::string& reply = m_socket.LastReply();
  // A reply beginning with 5 is no POP3 reply at all: the dialogue is over.
  if (reply.starts_with("5")) {
    m_socket.Close();
    return Fail(Error::Kind::kRefused, "");
  }
  if (judge && reply.starts_with("-ERR")) return Fail(Error::Kind::kRefused, "");
  return {};
}

Expected<int> Pop3Client::Count() {
  if (Expected<void> asked = m_socket.Exchange("stat\r\n", CMailSocket::Reply::kStatus); !asked) {
    return Fail(asked.error());
  }
  // Not shown: the count is all it says. A mailbox that can't be counted holds nothing to take.
  const std::string& reply = m_socket.LastReply();
  return reply.starts_with("+OK") ? FirstNumber(reply, 1) : 0;
}

Expected<std::vector<int>> Pop3Client::FindFavorites(int count) {
  std::vector<int> found;
  for (int k = 1; k <= count; ++k) {
    if (k > kMaxMessagesExamined) {
      if (found.empty()) {
        m_socket.LogStatus("no favorites message among the first " +
                           std::to_string(kMaxMessagesExamined) +
                           " messages: the rest are not examined\r\n");
      }
      break;
    }
    const std::string top = "top " + std::to_string(k) + " 0\r\n";
    if (Expected<void> asked = m_socket.Exchange(top, CMailSocket::Reply::kMultiLine); !asked) {
      return Fail(asked.error());
    }
    // The Subject and Date lines of each message are shown, or that it has none.
    const std::string_view reply = m_socket.LastReply();
    const auto logHeader = [&](std::string_view name, std::string_view none) {
      const std::size_t at = reply.find(name);
      const std::size_t end = at == std::string_view::npos ? at : reply.find("\r\n", at);
      if (at == std::string_view::npos) {
        m_socket.LogStatus(none);
      } else if (end != std::string_view::npos) {
        m_socket.LogStatus(reply.substr(at, end + 2 - at));
      }
    };
    logHeader("Subject:", "no subject\r\n");
    logHeader("Date:", "no date\r\n");
    if (mailmessage::IsFavorites(reply)) found.push_back(k);
    // A message the server won't show doesn't exist, nor do the ones after it; this also keeps
    // a server that claims billions of messages from holding the scan.
    if (!reply.starts_with("+OK")) break;
  }
  return found;
}

Expected<std::string> Pop3Client::Retrieve(int n) {
  const std::string line = "retr " + std::to_string(n) + "\r\n";
  if (Expected<void> asked = m_socket.Exchange(line, CMailSocket::Reply::kRetrieval); !asked) {
    return Fail(asked.error());
  }
  const std::string_view reply = m_socket.LastReply();
  if (!reply.starts_with("+OK")) {
    // The server's own words say best why it won't hand the message over.
    m_socket.LogStatus(reply.substr(0, std::min(reply.find('\n') + 1, kLoggedReply)));
    return Fail(Error::Kind::kRefused, "");
  }
  return mailmessage::ReadList(m_socket.Content(), m_context.Network().maxListBytes);
}

bool Pop3Client::StillOpen() {
  if (!m_socket.IsOpen()) return false;
  m_socket.StartClock();
  if (!m_socket.Exchange("noop\r\n", CMailSocket::Reply::kStatus)) return false;
  if (m_socket.LastReply().starts_with("+OK")) return true;
  m_socket.Close();
  return false;
}

Expected<void> Pop3Client::Delete(int n) {
  return Command("dele " + std::to_string(n) + "\r\n", true);
}

Expected<void> Pop3Client::Quit() {
  Expected<void> quit = Command("quit\r\n", true);
  m_socket.Close();
  return quit;
}
