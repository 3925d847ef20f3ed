/*
 * Wraps another store so the server copy is sealed on its way up and opened on its way down, while
 * the store underneath only moves bytes. Fetch records in m_found what it met (nothing, a plain
 * list, a copy sealed with the current or the previous passphrase), and Replace reads that to
 * choose its log line and then updates it, so a Replace that follows a Fetch on the same object
 * logs correctly. Keys are cached in m_keys, so one Fetch followed by a Replace derives a key only
 * once.
 */
#include "transfer/SealedStore.h"

#include "platform/CommandOwner.h"

SealedStore::SealedStore(std::unique_ptr<ServerStore> store, CommandOwner& owner, Sealing sealing)
    : m_store(std::move(store)), m_owner(owner), m_sealing(std::move(sealing)) {}

void SealedStore::Log(std::string_view line) {
  m_owner.LogStatus(std::string(line) + "\r\n");
}

// The cache is keyed by the address of the Sealing field, not by its text, so the current and the
// previous passphrase always get separate entries even when they are equal. Only a derivation that
// succeeded is cached, so a kTooLarge failure is tried again on the next call.
Expected<sealedcopy::Key> SealedStore::KeyFor(
    const std::string& passphrase, const std::array<unsigned char, sealedcopy::kSaltBytes>& salt,
    const sealedcopy::Limits& limits) {
  for (const Derived& derived : m_keys) {
    if (derived.passphrase == &passphrase && derived.key.Salt() == salt &&
        derived.key.GetLimits() == limits) {
      return derived.key;
    }
  }
  Expected<sealedcopy::Key> key = sealedcopy::DeriveKey(passphrase, salt, limits);
  if (key) m_keys.push_back({&passphrase, *key});
  return key;
}

Expected<std::string> SealedStore::OpenCopy(std::string_view sealed) {
  // The header is checked before the passphrases, so a damaged or newer copy is refused with those
  // words even when no passphrase is set.
  const Expected<sealedcopy::Header> header = sealedcopy::ReadHeader(sealed);
  if (!header) return Fail(header.error());
  if (m_sealing.passphrase.empty() && m_sealing.previousPassphrase.empty()) {
    return Fail(Error::Kind::kSettings, sealedcopy::kNoPassphrase);
  }
  // Each passphrase that fails with kSettings overwrites this, so the error returned is that of
  // the last one tried. The check above guarantees that at least one passphrase is tried.
  Error refusal(Error::Kind::kSettings, sealedcopy::kWrongPassphrase);
  for (const std::string* passphrase : {&m_sealing.passphrase, &m_sealing.previousPassphrase}) {
    if (passphrase->empty()) continue;
    const Expected<sealedcopy::Key> key = KeyFor(*passphrase, header->salt, header->limits);
    if (!key) return Fail(key.error());
    Expected<std::string> list = sealedcopy::Open(sealed, *header, *key);
    if (list) {
      m_found = passphrase == &m_sealing.passphrase ? Found::kSealed : Found::kSealedWithPrevious;
      return list;
    }
    // Damage is damage whichever passphrase opened the header.
    if (!list.error().Is(Error::Kind::kSettings)) return Fail(list.error());
    refusal = list.error();
  }
  return Fail(std::move(refusal));
}

Expected<ServerCopy> SealedStore::Fetch(Session session) {
  // Reset first, so a Replace after a failed or empty fetch reports no earlier state.
  m_found = Found::kNothing;
  Expected<ServerCopy> copy = m_store->Fetch(session);
  if (!copy || !copy->bytes) return copy;
  // Anything that is not close to the magic is handed on untouched as a plain list.
  if (!sealedcopy::LooksSealed(*copy->bytes)) {
    m_found = Found::kPlain;
    if (m_sealing.encrypt)
      Log("The server copy is not encrypted yet: the next upload encrypts it.");
    return copy;
  }
  Expected<std::string> list = OpenCopy(*copy->bytes);
  if (!list) return Fail(list.error());
  copy->bytes = std::move(*list);
  if (m_found == Found::kSealedWithPrevious) {
    Log("The server copy is encrypted with the previous passphrase: the next upload encrypts it "
        "with the new one.");
  } else if (!m_sealing.encrypt) {
    Log("The server copy is encrypted: it was opened with the passphrase, though encryption is "
        "off here.");
  }
  return copy;
}

Expected<sealedcopy::Key> SealedStore::SealingKey() {
  // The salt of the copy just opened serves again: the key is the same, the stream header new.
  for (const Derived& derived : m_keys) {
    if (derived.passphrase == &m_sealing.passphrase &&
        derived.key.GetLimits() == m_sealing.limits) {
      return derived.key;
    }
  }
  return KeyFor(m_sealing.passphrase, sealedcopy::NewSalt(), m_sealing.limits);
}

Expected<std::string> SealedStore::Replace(std::string_view bytes,
                                           const std::string& expectedToken) {
  // Taken before m_found is updated below, so the log lines describe the copy that was replaced.
  const Found found = m_found;
  Expected<std::string> token;
  if (!m_sealing.encrypt) {
    token = m_store->Replace(bytes, expectedToken);
    if (token && (found == Found::kSealed || found == Found::kSealedWithPrevious)) {
      Log("Encryption is off: the server copy is no longer encrypted.");
    }
  } else {
    if (m_sealing.passphrase.empty()) {
      return Fail(Error::Kind::kSettings,
                  "encryption is on but no passphrase is set: set one in the settings");
    }
    const Expected<sealedcopy::Key> key = SealingKey();
    if (!key) return Fail(key.error());
    const std::string sealed = sealedcopy::Seal(bytes, *key);
    // The limit is checked on the sealed size, since sealing adds the 120 header bytes and 17
    // bytes per chunk, so a list just under the limit can exceed it once sealed.
    if (sealed.size() > kMaxListBytes) {
      return Fail(Error::Kind::kTooLarge,
                  "favorites list larger than 64 MiB once encrypted: not sent");
    }
    token = m_store->Replace(sealed, expectedToken);
    if (token && found == Found::kPlain) Log("The server copy is encrypted from this upload on.");
    if (token && found == Found::kSealedWithPrevious) {
      Log("The server copy is encrypted with the new passphrase now.");
    }
  }
  if (!token) return token;
  // Now the copy on the server is whatever was just sent, so a second Replace on this object logs
  // against it.
  m_found = m_sealing.encrypt ? Found::kSealed : Found::kPlain;
  // Only after a successful upload, whether sealed with the new passphrase or sent plain: in
  // either case the server copy no longer needs the previous passphrase.
  if (!m_sealing.previousPassphrase.empty() && m_sealing.forgetPreviousPassphrase) {
    m_sealing.forgetPreviousPassphrase();
  }
  return token;
}
