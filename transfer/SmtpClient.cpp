#include "transfer/SmtpClient.h"

#include <cstdio>

#include "platform/TlsVerification.h"
#include "transfer/Base64.h"
#include "transfer/MailSession.h"
#include "transfer/ServerAddress.h"

namespace {

bool MentionsMechanism(std::string_view reply) {
  std::string lower(reply);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return lower.find("mechanism") != std::string::npos;
}

// A size in the words of a status line: "31.2 MB".
std::string Megabytes(std::uintmax_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::uintmax_t SmtpClient::AnnouncedSizeLimit(std::string_view reply) {
  for (std::size_t at = 0; at < reply.size();) {
    std::size_t end = reply.find('\n', at);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(at, end - at);
    at = end + 1;
    if (line.size() < 9 || !line.starts_with("250")) continue;
    std::string keyword(line.substr(4, 5));
    for (char& c : keyword) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    if (keyword != "SIZE ") continue;
    std::uintmax_t limit = 0;
    for (const char c : line.substr(9)) {
      if (c < '0' || c > '9') break;
      if (limit > UINTMAX_MAX / 10 - 1) return 0;  // beyond any message: no limit worth heeding
      limit = limit * 10 + static_cast<std::uintmax_t>(c - '0');
    }
    return limit;
  }
  return 0;
}

SmtpClient::SmtpClient(StoreContext& context) : m_context(context) {
  const TransferNetwork& network = context.Network();
  m_socket.SetTimeLimits(network.connectLimit, network.replyLimit, network.totalLimit);
}

std::string SmtpClient::MailDomain(const std::string& smtpHost) {
  // From the host alone: a port is not part of the domain.
  const ServerAddress address = ParseServerAddress(smtpHost, 25);
  const std::string& host = address.valid ? address.host : smtpHost;
  const std::size_t dot = host.find('.');
  return dot == std::string::npos ? host : host.substr(dot + 1);
}

std::string SmtpClient::SenderAddress(const std::string& user, const std::string& smtpHost) {
  if (user.find('@') != std::string::npos) return user;
  const ServerAddress address = ParseServerAddress(smtpHost, 25);
  if (address.valid && platform::IsIpAddress(address.host)) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return user + "@[" + (v6 ? "IPv6:" : "") + address.host + "]";
  }
  return user + "@" + MailDomain(smtpHost);
}

Expected<void> SmtpClient::Send(std::string_view message,
                                std::unique_ptr<platform::StreamConnection> connection) {
  m_socket.StartClock();
  const ServerAddress server =
      ParseServerAddress(m_context.Settings().smtp, m_context.Network().smtpPort);
  // Until the dialogue is open (greeting, TLS) there is no connection to speak of.
  const Expected<MailOpening> opened =
      OpenMailSession(m_context, m_socket, server, true, std::move(connection));
  if (!opened) return Fail(opened.error());
  return Dialogue(message, opened->startTls);
}

Expected<void> SmtpClient::Command(const std::string& line) {
  if (Expected<void> answered = m_socket.Exchange(line, CMailSocket::Reply::kStatus); !answered) {
    return answered;
  }
  m_socket.LogReply();
  if (m_socket.LastReply().starts_with("5")) return Fail(Error::Kind::kRefused, "");
  return {};
}

Expected<void> SmtpClient::Authenticate() {
  const TransferSettings& settings = m_context.Settings();
  Expected<void> result = Command("auth login\r\n");
  // AUTH is an extension of EHLO: a server that wants it asked for that way gets it.
  if (!result && m_socket.IsOpen() && m_socket.LastReply().starts_with("503")) {
    if (Expected<void> ehlo = Ehlo(); !ehlo) return ehlo;
    result = Command("auth login\r\n");
  }
  if (!result) {
    if (!m_socket.IsOpen()) return result;
    // A server that doesn't offer LOGIN offers PLAIN: every SASL server must.
    const std::string& reply = m_socket.LastReply();
    const bool mechanismRefused =
        reply.starts_with("504") || (reply.starts_with("535") && MentionsMechanism(reply));
    if (!mechanismRefused) return result;
    std::string plain(1, '\0');
    plain += settings.user;
    plain += '\0';
    plain += settings.pass;
    return Command("AUTH PLAIN " + EncodeBase64(plain) + "\r\n");
  }
  for (const std::string* secret : {&settings.user, &settings.pass}) {
    if (Expected<void> sent = Command(EncodeBase64(*secret) + "\r\n"); !sent) return sent;
  }
  return {};
}

Expected<void> SmtpClient::Ehlo() {
  Expected<void> answered = Command("ehlo pelgo\r\n");
  if (answered) m_sizeLimit = AnnouncedSizeLimit(m_socket.LastReply());
  return answered;
}

Expected<void> SmtpClient::Dialogue(std::string_view message, bool startTls) {
  // After STARTTLS the client starts afresh with EHLO (RFC 3207 section 4.2).
  if (Expected<void> hello = startTls ? Ehlo() : Command("helo pelgo\r\n"); !hello) {
    return hello;
  }
  if (Expected<void> signedIn = Authenticate(); !signedIn) return signedIn;
  // A message the server said it won't take is not sent only to be refused at its end.
  if (m_sizeLimit != 0 && message.size() > m_sizeLimit) {
    (void)Command("quit\r\n");
    m_socket.Close();
    return Fail(Error::Kind::kTooLarge, "the favorites message is " + Megabytes(message.size()) +
                                            ", more than the " + Megabytes(m_sizeLimit) +
                                            " the mail server takes: nothing was sent");
  }
  const std::string address = SenderAddress(m_context.Settings().user, m_context.Settings().smtp);
  for (const std::string& line : {"mail from: <" + address + ">\r\n",
                                  "rcpt to: <" + address + ">\r\n", std::string("data\r\n")}) {
    if (Expected<void> sent = Command(line); !sent) return sent;
  }
  if (Expected<void> sent = m_socket.Exchange(message, CMailSocket::Reply::kStatus); !sent) {
    return sent;
  }
  // A refused message must not pass for a sent one: a temporary refusal (4xx) leaves the server
  // without the list as surely as a permanent one, so both are shown and end the dialogue.
  const std::string& reply = m_socket.LastReply();
  if (reply.starts_with("4") || reply.starts_with("5")) {
    m_socket.LogReply();
    // 552 (RFC 5321) and 5.3.4 (RFC 3463): the message is over the server's size limit.
    if (reply.starts_with("552") || reply.find(" 5.3.4 ") != std::string::npos) {
      return Fail(Error::Kind::kTooLarge, "the mail server refused the favorites message of " +
                                              Megabytes(message.size()) +
                                              " as too large: nothing was sent");
    }
    return Fail(Error::Kind::kRefused, "");
  }
  // Accepted: the message is on its way whatever QUIT brings.
  (void)Command("quit\r\n");
  m_socket.Close();
  return {};
}
