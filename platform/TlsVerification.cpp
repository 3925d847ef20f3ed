/*
 * Verifies a TLS server for one connection. Prepare loads the trust store into a context, names
 * the expected host or IP address, stores a pointer to this object in the context's extra data and
 * installs Verify as the callback. OpenSSL then calls Verify for the certificates of the chain; it
 * finds the object through the session's context, records the leaf's fingerprint, the first
 * failure reason and the verdict in m_check, and lets a pinned leaf override any failure. Check
 * and Describe report that record after the handshake.
 */
#include "platform/TlsVerification.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace platform {

namespace {

// Where a context keeps its TlsVerification.
int ContextIndex() {
  // Allocated once per process, so every context keeps its verification under the same index.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string Fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Empty when there is no certificate or the digest fails; a pin is never compared against an
  // empty fingerprint.
  if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Uppercase hex pairs joined by colons: bytes 0xAB, 0x01 give "AB:01", and a 32-byte SHA-256
  // digest gives 95 characters.
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

bool IsIpAddress(const std::string& host) {
  // Sixteen bytes hold either an IPv4 or an IPv6 address.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

TlsVerification::TlsVerification(std::string host, TlsTrust trust)
    : m_host(std::move(host)), m_trust(std::move(trust)) {}

Expected<void> TlsVerification::Prepare(SSL_CTX* ctx, bool loadTrustStore) {
  // Each preparation starts a fresh verdict.
  m_check = {};
  const bool loaded = !loadTrustStore          ? true
                      : m_trust.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                               : SSL_CTX_load_verify_locations(
                                                     ctx, m_trust.caFile.c_str(), nullptr) == 1;
  if (!loaded) {
    return Fail(Error::Kind::kIo, m_trust.caFile.empty()
                                      ? "the system's trusted certificates can't be read"
                                      : "can't read " + m_trust.caFile);
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  // Wildcards count only as a whole label: "*.example.com" can match, "m*.example.com" can't.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool named = IsIpAddress(m_host)
                         ? X509_VERIFY_PARAM_set1_ip_asc(param, m_host.c_str()) == 1
                         : X509_VERIFY_PARAM_set1_host(param, m_host.c_str(), 0) == 1;
  if (!named) return Fail(Error::Kind::kSettings, "no certificate can name the host " + m_host);
  // The context holds only this pointer, so this object must outlive it.
  SSL_CTX_set_ex_data(ctx, ContextIndex(), this);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, Verify);
  return {};
}

int TlsVerification::Verify(int ok, X509_STORE_CTX* store) {
  const auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self =
      ssl ? static_cast<TlsVerification*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()))
          : nullptr;
  // Without the object the library's own verdict stands.
  if (!self) return ok;
  CertificateCheck& check = self->m_check;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  // The leaf is the same on every call, so its fingerprint and self-signed flag are taken once.
  if (check.fingerprint.empty()) {
    check.fingerprint = Fingerprint(leaf);
    check.selfSigned = leaf && X509_check_issued(leaf, leaf) == X509_V_OK;
  }
  const auto& pinned = self->m_trust.pinned;
  // A pinned leaf clears the error on every call, so the chain is accepted whatever else failed.
  if (!check.fingerprint.empty() &&
      std::find(pinned.begin(), pinned.end(), check.fingerprint) != pinned.end()) {
    // The user looked at this very certificate and trusted it for this host.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    check.trusted = true;
    return 1;
  }
  // Only the first failure's reason is kept; later calls don't overwrite it.
  if (!ok && check.reason.empty()) {
    check.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
  }
  // Once a reason is recorded the verdict stays untrusted for the rest of the chain.
  check.trusted = ok && check.reason.empty();
  return ok;
}

std::string TlsVerification::Describe(const std::string& libraryText) const {
  if (!m_check.reason.empty()) return UntrustedText(m_host, m_check.reason);
  return libraryText;
}

}  // namespace platform
