#include "transfer/SmtpClient.h"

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

}  // namespace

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
    if (Expected<void> ehlo = Command("ehlo pelgo\r\n"); !ehlo) return ehlo;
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

Expected<void> SmtpClient::Dialogue(std::string_view message, bool startTls) {
  // After STARTTLS the client starts afresh with EHLO (RFC 3207 section 4.2).
  if (Expected<void> hello = Command(startTls ? "ehlo pelgo\r\n" : "helo pelgo\r\n"); !hello) {
    return hello;
  }
  if (Expected<void> signedIn = Authenticate(); !signedIn) return signedIn;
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
    return Fail(Error::Kind::kRefused, "");
  }
  // Accepted: the message is on its way whatever QUIT brings.
  (void)Command("quit\r\n");
  m_socket.Close();
  return {};
}
