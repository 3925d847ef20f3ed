/*
 * Learns a server's certificate by connecting and securing the connection with TLS in whatever way
 * its protocol allows. Ports that use TLS from the first byte go straight to the handshake.
 * Otherwise the greeting is read under a wait of at most 5 seconds. A timeout means a reconnect
 * followed by direct TLS, while a greeting chooses STLS, STARTTLS or AUTH TLS. The handshake
 * trusts the configured CA file and the fingerprints already trusted for the host.
 */
#include "transfer/CertificateProbe.h"

#include <algorithm>
#include <chrono>

#include "transfer/CMailSocket.h"
#include "transfer/ServerAddress.h"
#include "transfer/TrustedCertificates.h"

Expected<ProbedCertificate> ProbeCertificate(CommandOwner& owner, const std::string& address,
                                             int defaultPort, const TransferNetwork& network,
                                             const std::string& trustedCertificates) {
  const ServerAddress server = ParseServerAddress(address, defaultPort);
  if (!server.valid) return Fail(Error::Kind::kSettings, "no server address: " + address);
  CMailSocket socket;
  socket.SetTimeLimits(network.connectLimit, network.replyLimit, network.totalLimit);
  if (Expected<void> connected = socket.Connect(&owner, server.host, server.port); !connected) {
    return Fail(connected.error());
  }
  bool implicit = server.port == network.smtpTlsPort || server.port == network.pop3TlsPort ||
                  server.port == 990;  // FTPS from the first byte
  if (!implicit) {
    // A server that greets nobody waits for TLS from the first byte: it is asked that way next.
    constexpr std::chrono::milliseconds kGreeting{5000};
    socket.SetTimeLimits(network.connectLimit, std::min(network.replyLimit, kGreeting),
                         network.totalLimit);
    Expected<void> greeted = socket.ReadGreeting();
    // The normal limits are restored right away. SetTimeLimits also restarts the whole-transfer
    // clock.
    socket.SetTimeLimits(network.connectLimit, network.replyLimit, network.totalLimit);
    if (!greeted && greeted.error().Is(Error::Kind::kTimeout)) {
      implicit = true;
      // A reconnect is needed because the timed-out read dropped the connection.
      if (Expected<void> again = socket.Connect(&owner, server.host, server.port); !again) {
        return Fail(again.error());
      }
    } else if (!greeted) {
      return Fail(greeted.error());
    }
  }
  if (!implicit) {
    // "+OK" greets in POP3; "220" in SMTP and FTP alike, which EHLO tells apart.
    const bool pop3 = socket.LastReply().starts_with("+OK");
    std::string ask = pop3 ? "stls\r\n" : "starttls\r\n";
    std::string_view ready = pop3 ? "+OK" : "220";
    if (!pop3) {
      if (Expected<void> hello = socket.Exchange("ehlo pelgo\r\n", CMailSocket::Reply::kStatus);
          !hello) {
        return Fail(hello.error());
      }
      // An EHLO reply that does not start with "250" is taken as FTP, which asks for AUTH TLS and
      // expects 234.
      if (!socket.LastReply().starts_with("250")) {
        ask = "AUTH TLS\r\n";
        ready = "234";
      }
    }
    if (Expected<void> asked = socket.Exchange(ask, CMailSocket::Reply::kStatus); !asked) {
      return Fail(asked.error());
    }
    if (!socket.LastReply().starts_with(ready)) {
      socket.LogReply();
      return Fail(Error::Kind::kRefused,
                  "the server offers no TLS: it has no certificate to trust");
    }
  }
  platform::TlsTrust trust;
  trust.caFile = network.tlsCaFile;
  trust.pinned = TrustedFingerprints(trustedCertificates, server.host);
  const platform::TlsOutcome outcome = socket.StartTls(server.host, trust);
  // A failed handshake that still reports a fingerprint returns that certificate so it can be
  // shown. Only a failure with no certificate at all is an error.
  if (!outcome.established && outcome.certificate.fingerprint.empty()) {
    return Fail(Error::Kind::kUnreachable,
                "no secure connection to " + server.host + ": " + outcome.error);
  }
  return ProbedCertificate{server.host, outcome.certificate};
}
