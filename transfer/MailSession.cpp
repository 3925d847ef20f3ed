/*
 * Opens a mail dialogue on a socket for SMTP or POP3 and secures it with TLS where the port or the
 * server calls for it. On the implicit TLS port, TLS starts before the greeting is read. On other
 * ports the greeting comes first, then EHLO or CAPA asks whether STARTTLS or STLS is offered, and
 * the upgrade is asked for only if it is. TLS is required on the implicit TLS port and, for SMTP,
 * on the submission port; there a missing or refused upgrade closes the socket before anything
 * else is sent. A certificate the user agrees to trust leads to one more attempt on a fresh
 * connection.
 */
#include "transfer/MailSession.h"

#include "platform/CommandOwner.h"

namespace {

// Whether a reply names a capability on one of its lines ("250-STARTTLS", "STLS"), in any case.
bool Offers(std::string_view reply, std::string_view capability, std::size_t skip) {
  // Each line is checked in turn; for example "250-starttls size" with skip 4 becomes "starttls",
  // which matches "STARTTLS".
  while (!reply.empty()) {
    const std::size_t end = reply.find('\n');
    std::string_view line = reply.substr(0, end);
    reply = end == std::string_view::npos ? std::string_view() : reply.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line shorter than the prefix to skip cannot name the capability.
    if (line.size() < skip) continue;
    line.remove_prefix(skip);
    line = line.substr(0, line.find(' '));
    if (line.size() != capability.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < line.size(); ++i) {
      const char c = line[i];
      // Only the reply's letters are upper-cased, so the capability must be given in upper case.
      same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) == capability[i];
    }
    if (same) return true;
  }
  return false;
}

// One attempt; a certificate that is not trusted comes back in check.
Expected<MailOpening> TryOpen(StoreContext& context, CMailSocket& socket,
                              const ServerAddress& server, bool smtp,
                              std::unique_ptr<platform::StreamConnection> connection,
                              platform::CertificateCheck& check) {
  const TransferNetwork& network = context.Network();
  const int implicitPort = smtp ? network.smtpTlsPort : network.pop3TlsPort;
  // Whether TLS comes first is decided by the port number alone, compared with the configured TLS
  // port for the protocol.
  const bool implicit = server.port == implicitPort;
  const bool required = implicit || (smtp && server.port == network.submissionPort);
  const auto secure = [&]() -> Expected<void> {
    const platform::TlsOutcome outcome =
        socket.StartTls(server.host, context.TrustFor(server.host));
    if (outcome.established) return {};
    // A non-empty reason means the certificate itself failed; the caller gets it back through
    // check and may ask the user to trust it.
    check = outcome.certificate;
    if (!check.reason.empty()) {
      return Fail(Error::Kind::kUntrusted, platform::UntrustedText(server.host, check.reason));
    }
    return Fail(Error::Kind::kUnreachable,
                "no secure connection to " + server.host + ": " + outcome.error);
  };

  MailOpening opening;
  if (connection) {
    // A given connection is adopted as it is, and no connect happens.
    socket.Adopt(&context.Owner(), std::move(connection));
  } else if (Expected<void> connected = socket.Connect(
                 &context.Owner(), server.valid ? server.host : std::string(), server.port);
             !connected) {
    return Fail(connected.error());
  }
  if (implicit) {
    // With implicit TLS the greeting is read only over the secured channel.
    if (Expected<void> secured = secure(); !secured) return Fail(secured.error());
    if (Expected<void> greeted = socket.ReadGreeting(); !greeted) return Fail(greeted.error());
    return opening;
  }
  if (Expected<void> greeted = socket.ReadGreeting(); !greeted) return Fail(greeted.error());
  // Ask for TLS where the server offers it; the dialogue then goes on as it would in plain text.
  bool offered = false;
  if (smtp) {
    if (Expected<void> asked = socket.Exchange("ehlo pelgo\r\n", CMailSocket::Reply::kStatus);
        !asked) {
      return Fail(asked.error());
    }
    // SMTP continuation lines start with "250-" or "250 ", so four characters are skipped before
    // the keyword.
    offered = socket.LastReply().starts_with("250") && Offers(socket.LastReply(), "STARTTLS", 4);
  } else {
    if (Expected<void> asked = socket.Exchange("capa\r\n", CMailSocket::Reply::kMultiLine);
        !asked) {
      return Fail(asked.error());
    }
    offered = socket.LastReply().starts_with("+OK") && Offers(socket.LastReply(), "STLS", 0);
  }
  if (!offered) {
    // An optional upgrade that is not offered leaves the dialogue in plain text, and the opening
    // is returned with startTls false.
    if (!required) return opening;
    socket.Close();
    return Fail(Error::Kind::kRefused, "the server offers no STARTTLS, which port " +
                                           std::to_string(server.port) +
                                           " requires: nothing was sent");
  }
  if (Expected<void> asked =
          socket.Exchange(smtp ? "starttls\r\n" : "stls\r\n", CMailSocket::Reply::kStatus);
      !asked) {
    return Fail(asked.error());
  }
  // A refused upgrade is logged. When TLS is required, the socket is closed and kRefused comes
  // back with empty text; otherwise the dialogue goes on in plain text.
  if (!socket.LastReply().starts_with(smtp ? "220" : "+OK")) {
    socket.LogReply();
    if (required) {
      socket.Close();
      return Fail(Error::Kind::kRefused, "");
    }
    return opening;
  }
  if (Expected<void> secured = secure(); !secured) return Fail(secured.error());
  // startTls is set only when TLS was upgraded in place; implicit TLS returns with it false.
  opening.startTls = true;
  return opening;
}

}  // namespace

Expected<MailOpening> OpenMailSession(StoreContext& context, CMailSocket& socket,
                                      const ServerAddress& server, bool smtp,
                                      std::unique_ptr<platform::StreamConnection> connection) {
  // The connection is moved into the first attempt, so only a connection this function makes
  // itself can be made again.
  const bool given = connection != nullptr;
  for (int attempt = 0;; ++attempt) {
    platform::CertificateCheck check;
    Expected<MailOpening> opened =
        TryOpen(context, socket, server, smtp, std::move(connection), check);
    // Success and every error other than an untrusted certificate are returned as they are.
    if (opened || !opened.error().Is(Error::Kind::kUntrusted)) return opened;
    // Nothing was sent over the untrusted connection; it is made again if the user trusts it.
    if (attempt == 0 && !given && context.TrustCertificate(server.host, check)) continue;
    return opened;
  }
}
