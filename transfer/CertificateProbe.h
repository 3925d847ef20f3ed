#pragma once

#include <string>

#include "platform/Error.h"
#include "platform/TlsTrust.h"
#include "transfer/TransferSettings.h"

class CommandOwner;

// What a server's certificate is, as a TLS handshake with it learns: for `quillmere trust`, which
// shows the fingerprint before the user trusts it. The connection is secured as the server's
// protocol allows, told by its greeting: TLS from the first byte on the implicit-TLS ports,
// STARTTLS (SMTP), STLS (POP3) or AUTH TLS (FTP) otherwise. Nothing but these commands is sent.
struct ProbedCertificate {
  std::string host;
  platform::CertificateCheck check;
};
// trustedCertificates: those the user trusts already ("host=fingerprint;..."), which count as
// trusted here as in a transfer.
Expected<ProbedCertificate> ProbeCertificate(CommandOwner& owner, const std::string& address,
                                             int defaultPort, const TransferNetwork& network,
                                             const std::string& trustedCertificates);
