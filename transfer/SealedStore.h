#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/SealedCopy.h"
#include "transfer/ServerStore.h"

// What sealing the server copy works with, read from the settings when a command starts.
struct Sealing {
  bool encrypt = false;    // whether every replacement is sealed
  std::string passphrase;  // opens and seals; may be empty
  // The passphrase before the last change, kept until an upload sealed with the new one: the copy
  // on the server is still sealed with it.
  std::string previousPassphrase;
  sealedcopy::Limits limits = sealedcopy::kDefaultLimits;
  // Called once an upload no longer needs the previous passphrase.
  std::function<void()> forgetPreviousPassphrase;
};

// Any store, with the server copy sealed end to end: a replacement seals the list (when
// encryption is on), a fetch opens a sealed copy with the passphrase, or the previous one, and
// hands a plain copy on as it is. The store under it only ever sees the sealed bytes; its token,
// its sign-in and its words stay its own. Each distinct salt costs one key derivation per store,
// so an upload that fetches and replaces derives once.
class SealedStore : public ServerStore {
 public:
  SealedStore(std::unique_ptr<ServerStore> store, CommandOwner& owner, Sealing sealing);

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override { return m_store->Remove(); }
  Expected<void> List() override { return m_store->List(); }
  bool TellsSignInFailuresInABox() const override { return m_store->TellsSignInFailuresInABox(); }

 private:
  // What the last fetch found.
  enum class Found { kNothing, kPlain, kSealed, kSealedWithPrevious };

  Expected<std::string> OpenCopy(std::string_view sealed);
  // The key of that passphrase for the salt and limits, derived once.
  Expected<sealedcopy::Key> KeyFor(const std::string& passphrase,
                                   const std::array<unsigned char, sealedcopy::kSaltBytes>& salt,
                                   const sealedcopy::Limits& limits);
  // The key to seal with: the current passphrase's key derived already (for the copy just
  // fetched) when its limits are the ones sealing uses, else one for a new salt.
  Expected<sealedcopy::Key> SealingKey();
  void Log(std::string_view line);

  std::unique_ptr<ServerStore> m_store;
  CommandOwner& m_owner;
  Sealing m_sealing;
  Found m_found = Found::kNothing;
  struct Derived {
    const std::string* passphrase;  // m_sealing's
    sealedcopy::Key key;
  };
  std::vector<Derived> m_keys;
};
