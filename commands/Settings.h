#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transfer/SealedStore.h"
#include "transfer/ServerStore.h"
#include "transfer/TransferSettings.h"

// The program's settings, each declared once with its type and default. They live in the store's
// section "Settings", which folds case in value names: an older installation's "Save method" is
// the same value as "Save Method".
struct IntSetting {
  const char* name;
  int defaultValue;
  int lowest, highest;  // the values it takes
};
struct StringSetting {
  const char* name;
  const char* defaultValue;
};

namespace keys {
inline constexpr IntSetting kSaveMethod{"Save Method", 0, 0, 3};
inline constexpr StringSetting kPop3{"pop3", ""};
inline constexpr StringSetting kSmtp{"smtp", ""};
inline constexpr StringSetting kFtp{"ftp", ""};
// The store address of "Save Method" 3: sftp://, https://, imaps://, file:// or rclone:.
inline constexpr StringSetting kStore{"store", ""};
inline constexpr StringSetting kUser{"user", ""};
inline constexpr StringSetting kPass{"pass", ""};
inline constexpr IntSetting kDeleteLink{"delete link", 0, 0, 1};
inline constexpr StringSetting kFolder{"folder", ""};
// Self-signed server certificates the user chose to trust: "host=SHA-256 fingerprint", by ";".
inline constexpr StringSetting kTrustedCertificates{"trusted certificates", ""};
// Whether the server copy is encrypted (0 or 1), and the passphrase that encrypts it; both on the
// settings sheet.
inline constexpr IntSetting kEncrypt{"encrypt", 0, 0, 1};
inline constexpr StringSetting kPassphrase{"passphrase", ""};
// The passphrase before the last change, kept by WriteSetting until an upload encrypted the server
// copy with the new one (the copy on the server still needs it). Not on the sheet.
inline constexpr StringSetting kPreviousPassphrase{"previous passphrase", ""};
// The window's sync both ways by itself: 0 never, 1 every 15 minutes, 2 every hour, 3 every day;
// and (1) once as the window opens.
inline constexpr IntSetting kAutoSync{"auto sync", 0, 0, 3};
inline constexpr IntSetting kAutoSyncAtStart{"auto sync at start", 0, 0, 1};
}  // namespace keys

int ReadSetting(const IntSetting& key);
std::string ReadSetting(const StringSetting& key);
void WriteSetting(const IntSetting& key, int value);
// Writing a new passphrase keeps the one it replaces as the previous passphrase, unless one is
// kept already (the server copy may still be sealed with that).
void WriteSetting(const StringSetting& key, const std::string& value);
// Drops the previous passphrase once no server copy needs it.
void ForgetPreviousPassphrase();

// A key of either type, as the command line's get and set name it.
struct AnySetting {
  const IntSetting* integer = nullptr;  // exactly one of the two is set
  const StringSetting* text = nullptr;
  const char* Name() const { return integer ? integer->name : text->name; }
};
// Every key of the settings sheet, in the sheet's order.
const std::vector<AnySetting>& AllSettings();
// The key of that name, compared without regard to case; null when there is none.
const AnySetting* FindSetting(std::string_view name);

// The settings one transfer works with, as the store holds them now.
TransferSettings ReadTransferSettings();
// Whether the chosen way has what it needs: a user name and a password, and for mail both
// servers, for FTP the server; the test account needs no server. A "Save Method" that names no
// way (a hand-edited value, or no choice on the page) is incomplete too, and so is encryption
// without a passphrase.
bool TransferSettingsComplete(const TransferSettings& settings);
// How the server copy is sealed, from those settings; the previous passphrase is forgotten once
// an upload no longer needs it.
Sealing SealingOf(const TransferSettings& settings);
// The value of a setting a way needs, and its key.
const std::string& SettingValue(const TransferSettings& settings, StoreSetting setting);
const StringSetting& SettingKey(StoreSetting setting);
