/*
 * Builds the transfer session options for a store address from the context's settings and network
 * limits, and wires the owner's Cancel, progress and trust questions into callbacks. It also makes
 * and recognises the random temporary names written beside a file.
 */
#include "transfer/CurlOptions.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/CommandOwner.h"
#include "transfer/TransferSettings.h"

platform::CurlSession::Options CurlOptionsFor(StoreContext& context, const StoreAddress& address) {
  const TransferNetwork& network = context.Network();
  platform::CurlSession::Options options;
  options.user = address.user.empty() ? context.Settings().user : address.user;
  options.password = context.Settings().pass;
  options.connect = network.connectLimit;
  options.reply = network.replyLimit;
  options.total = network.totalLimit;
  // The mail form of a list over 64 KiB is base64: a third larger, and its headers besides.
  options.maxDownload = kMaxListBytes / 3 * 4 + (kMaxListBytes >> 10) * 2 + 4096;
  if (address.kind != StoreAddress::Kind::kImap) options.maxDownload = kMaxListBytes;
  options.trust = context.TrustFor(address.host);
  // TLS is required only when the scheme is exactly "imap".
  options.requireTls = address.scheme == "imap";
  options.host = address.host;
  options.port = address.port;
  if (address.kind == StoreAddress::Kind::kSftp) {
    const char* home = std::getenv("HOME");
    // When HOME is unset or empty, the current folder stands in.
    const std::string folder = home && *home ? home : ".";
    options.knownHosts = folder + "/.ssh/known_hosts";
    options.keyFiles = platform::CurlSession::UserKeyFiles(folder);
  }
  CommandOwner& owner = context.Owner();
  // These lambdas hold the owner by reference, so the owner must outlive any use of the options.
  options.interrupted = [&owner] { return owner.Interrupted(); };
  options.progress = [&owner](long long done, long long total) {
    owner.Progress("bytes", done, total);
  };
  // The host is copied so the callbacks keep their own copy after address goes away.
  const std::string host = address.host;
  options.trustCertificate = [&context, host](const platform::CertificateCheck& check) {
    return context.TrustCertificate(host, check);
  };
  const std::string knownHosts = options.knownHosts;
  options.trustHostKey = [&owner, host, knownHosts](const std::string& fingerprint,
                                                    const std::string& type) {
    return owner.Ask("The server " + host + " shows an SSH host key (" + type +
                         ") that is not in " + knownHosts + ". Its fingerprint is\n\n" +
                         fingerprint +
                         "\n\nTrust it only if this is the fingerprint of your own server's key "
                         "(ssh-keygen -lf on the server shows it). Trust this key for " +
                         host + " from now on?",
                     false);
  };
  return options;
}

std::string TemporaryNameBeside(const std::string& file) {
  std::random_device random;
  // Two draws are folded into 64 bits and printed as 16 hex digits.
  const unsigned long long value =
      (static_cast<unsigned long long>(random()) << 32) ^ static_cast<unsigned long long>(random());
  char suffix[32];
  // The suffix is 1 + 16 + 4 = 21 characters, the length IsTemporaryOf expects.
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", value);
  return file + suffix;
}

bool IsTemporaryOf(std::string_view name, std::string_view file) {
  if (name.size() != file.size() + 21 || !name.starts_with(file)) return false;
  const std::string_view suffix = name.substr(file.size());
  if (suffix.front() != '.' || !suffix.ends_with(".tmp")) return false;
  // Only lowercase hex digits pass, as %016llx writes them.
  for (const char c : suffix.substr(1, 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
