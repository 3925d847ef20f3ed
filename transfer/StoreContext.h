#pragma once

#include <string>
#include <string_view>

#include "platform/TlsTrust.h"
#include "transfer/TransferSettings.h"

class CommandOwner;

// What every store works with: whom it reports to, the settings and the network it was made
// with, and the certificates the user trusts (one more when the user says so).
class StoreContext {
 public:
  StoreContext(CommandOwner& owner, TransferSettings settings, TransferNetwork network);

  CommandOwner& Owner() const { return m_owner; }
  const TransferSettings& Settings() const { return m_settings; }
  const TransferNetwork& Network() const { return m_network; }
  void LogStatus(std::string_view text) const;

  // Whom a TLS connection to host trusts: the system's store (or the tests'), and the
  // certificates the user pinned for it.
  platform::TlsTrust TrustFor(const std::string& host) const;
  // Asks whether the self-signed certificate may be trusted for host from now on, and keeps it
  // in the settings on a Yes.
  bool TrustCertificate(const std::string& host, const platform::CertificateCheck& check);

 private:
  CommandOwner& m_owner;
  TransferSettings m_settings;
  TransferNetwork m_network;
};

// The question that offers to trust a self-signed certificate, as every way and `quillmere
// trust` ask it.
std::string TrustQuestion(const std::string& host, const platform::CertificateCheck& check);
