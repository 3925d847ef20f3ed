/*
 * Reads and writes the settings declared in Settings.h through the platform settings store. The
 * password, passphrase and previous passphrase go to the desktop secret store when it accepts
 * them, and an empty string is left in the file. Writing the passphrase first keeps the value it
 * replaces as the previous passphrase. ReadTransferSettings hands that on, and SealingOf pairs it
 * with ForgetPreviousPassphrase. AllSettings and FindSetting give the command line the sheet's
 * keys by name. The remaining functions check a transfer's settings and map each needed setting to
 * its value and key.
 */
#include "commands/Settings.h"

#include "platform/AsciiCase.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "transfer/ServerStore.h"

namespace {

// Settings kept in the desktop's secret store where one runs, and in the settings file only
// where none does.
bool IsSecret(const StringSetting& key) {
  // Keys are compared by address, so only these three objects from keys count, not another key
  // that happens to share a name.
  return &key == &keys::kPass || &key == &keys::kPassphrase || &key == &keys::kPreviousPassphrase;
}

void KeepPreviousPassphrase(const std::string& next) {
  const std::string current = ReadSetting(keys::kPassphrase);
  // Nothing is kept when there is no current passphrase, when it is unchanged, or when a previous
  // one is already held. An older previous passphrase is never overwritten here.
  if (current.empty() || current == next || !ReadSetting(keys::kPreviousPassphrase).empty()) return;
  WriteSetting(keys::kPreviousPassphrase, current);
}

}  // namespace

int ReadSetting(const IntSetting& key) {
  return platform::GetSettingInt(key.name, key.defaultValue);
}

std::string ReadSetting(const StringSetting& key) {
  std::string value = platform::GetSettingString(key.name);
  // A secret left in the file is newer than the store's: a write that reached the store empties
  // the file's copy. It moves into the store at the next write.
  if (value.empty() && IsSecret(key)) {
    platform::SecretLookup secret = platform::LookupSecret(key.name);
    if (secret.found) value = std::move(secret.value);
  }
  // A secret found neither in the file nor in the store falls back to the key's default, like any
  // empty value.
  return value.empty() ? std::string(key.defaultValue) : value;
}

void WriteSetting(const IntSetting& key, int value) {
  platform::WriteSettingInt(key.name, value);
}

void WriteSetting(const StringSetting& key, const std::string& value) {
  if (&key == &keys::kPassphrase) KeepPreviousPassphrase(value);
  // When the store refuses, the value goes into the settings file, where ReadSetting looks first.
  if (IsSecret(key) && platform::StoreSecret(key.name, value)) {
    platform::WriteSettingString(key.name, "");
    return;
  }
  platform::WriteSettingString(key.name, value);
}

void ForgetPreviousPassphrase() {
  // Both places are cleared, because ReadSetting would still find the value in whichever of the
  // two held it.
  platform::ClearSecret(keys::kPreviousPassphrase.name);
  platform::WriteSettingString(keys::kPreviousPassphrase.name, "");
}

const std::vector<AnySetting>& AllSettings() {
  // Trusted certificates and the previous passphrase are not in this list, so FindSetting does not
  // find them by name.
  static const std::vector<AnySetting> all = {
      {&keys::kSaveMethod, nullptr},
      {nullptr, &keys::kPop3},
      {nullptr, &keys::kSmtp},
      {nullptr, &keys::kFtp},
      {nullptr, &keys::kStore},
      {nullptr, &keys::kUser},
      {nullptr, &keys::kPass},
      {&keys::kEncrypt, nullptr},
      {nullptr, &keys::kPassphrase},
      {&keys::kDeleteLink, nullptr},
      {nullptr, &keys::kFolder},
      {&keys::kAutoSync, nullptr},
      {&keys::kAutoSyncAtStart, nullptr},
  };
  return all;
}

const AnySetting* FindSetting(std::string_view name) {
  for (const AnySetting& key : AllSettings()) {
    // A linear search in sheet order; the first match without regard to case is returned.
    if (platform::EqualsNoCase(key.Name(), name)) return &key;
  }
  return nullptr;
}

TransferSettings ReadTransferSettings() {
  TransferSettings settings;
  // method is optional; when it is empty, TransferSettingsComplete rejects the settings and
  // BaseFile uses -1.
  settings.method = SaveMethodFrom(ReadSetting(keys::kSaveMethod));
  settings.pop3 = ReadSetting(keys::kPop3);
  settings.smtp = ReadSetting(keys::kSmtp);
  settings.ftp = ReadSetting(keys::kFtp);
  settings.store = ReadSetting(keys::kStore);
  settings.user = ReadSetting(keys::kUser);
  settings.pass = ReadSetting(keys::kPass);
  settings.trustedCertificates = ReadSetting(keys::kTrustedCertificates);
  settings.encrypt = ReadSetting(keys::kEncrypt) != 0;
  settings.passphrase = ReadSetting(keys::kPassphrase);
  settings.previousPassphrase = ReadSetting(keys::kPreviousPassphrase);
  return settings;
}

bool TransferSettingsComplete(const TransferSettings& settings) {
  // No way at all: a transfer would do nothing and pass for done.
  if (!settings.method) return false;
  if (settings.encrypt && settings.passphrase.empty()) return false;
  // Each setting the chosen way lists must be non-empty; SettingValue maps each one to its field.
  for (const StoreSetting needed : SettingsNeeded(*settings.method)) {
    if (SettingValue(settings, needed).empty()) return false;
  }
  return true;
}

Sealing SealingOf(const TransferSettings& settings) {
  return {settings.encrypt, settings.passphrase, settings.previousPassphrase,
          sealedcopy::kDefaultLimits, ForgetPreviousPassphrase};
}

const std::string& SettingValue(const TransferSettings& settings, StoreSetting setting) {
  switch (setting) {
    case StoreSetting::kUser:
      return settings.user;
    case StoreSetting::kPass:
      return settings.pass;
    case StoreSetting::kPop3:
      return settings.pop3;
    case StoreSetting::kSmtp:
      return settings.smtp;
    case StoreSetting::kStore:
      return settings.store;
    case StoreSetting::kFtp:
      // kFtp, and any value the switch does not name, both reach the ftp field returned after it.
      break;
  }
  return settings.ftp;
}

const StringSetting& SettingKey(StoreSetting setting) {
  switch (setting) {
    case StoreSetting::kUser:
      return keys::kUser;
    case StoreSetting::kPass:
      return keys::kPass;
    case StoreSetting::kPop3:
      return keys::kPop3;
    case StoreSetting::kSmtp:
      return keys::kSmtp;
    case StoreSetting::kStore:
      return keys::kStore;
    case StoreSetting::kFtp:
      // As in SettingValue, kFtp and any unnamed value both end at the ftp key.
      break;
  }
  return keys::kFtp;
}
