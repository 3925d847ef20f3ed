/*
 * Holds the owner, settings and network a store works with, and adds a trusted certificate when
 * the user agrees. TrustFor reads m_settings and TrustCertificate changes it. A certificate
 * trusted during a transfer is therefore pinned for every later TrustFor on the same context.
 */
#include "transfer/StoreContext.h"

#include "platform/CommandOwner.h"
#include "transfer/TrustedCertificates.h"

StoreContext::StoreContext(CommandOwner& owner, TransferSettings settings, TransferNetwork network)
    : m_owner(owner), m_settings(std::move(settings)), m_network(std::move(network)) {}

void StoreContext::LogStatus(std::string_view text) const {
  m_owner.LogStatus(text);
}

platform::TlsTrust StoreContext::TrustFor(const std::string& host) const {
  platform::TlsTrust trust;
  trust.caFile = m_network.tlsCaFile;
  trust.pinned = TrustedFingerprints(m_settings.trustedCertificates, host);
  return trust;
}

std::string TrustQuestion(const std::string& host, const platform::CertificateCheck& check) {
  return "The server " + host + " shows a certificate that no authority vouches for (" +
         check.reason + "). Its SHA-256 fingerprint is\n\n" + check.fingerprint +
         "\n\nTrust it only if this is the fingerprint of your own server's certificate. Trust "
         "this certificate for " +
         host + " from now on?";
}

bool StoreContext::TrustCertificate(const std::string& host,
                                    const platform::CertificateCheck& check) {
  // Only a self-signed certificate with a fingerprint is offered; any other certificate failure
  // stays a failure, without a question.
  if (!check.selfSigned || check.fingerprint.empty()) return false;
  if (!m_owner.Ask(TrustQuestion(host, check), false)) return false;
  // The in-memory settings change even when no callback is set to keep them.
  m_settings.trustedCertificates =
      WithTrustedFingerprint(m_settings.trustedCertificates, host, check.fingerprint);
  if (m_network.storeTrustedCertificates) {
    m_network.storeTrustedCertificates(m_settings.trustedCertificates);
  }
  return true;
}
