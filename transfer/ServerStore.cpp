/*
 * Builds the store for the way the settings name and checks the user name and password before any
 * store sees them. Mail, FTP and address-based stores are made from their settings. The test
 * account is a shared FTP account whose file name is derived from the user name and a hash of the
 * user name and password. The conversion from the stored integer and the list of settings each way
 * needs live here too.
 */
#include "transfer/ServerStore.h"

#include "platform/Sha256.h"
#include "transfer/FileStore.h"
#include "transfer/FtpStore.h"
#include "transfer/ImapStore.h"
#include "transfer/MailStore.h"
#include "transfer/RcloneStore.h"
#include "transfer/ServerAddress.h"
#include "transfer/SftpStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/WebDavStore.h"

namespace {

constexpr const char* kRemoteFile = "favorites.txt";
constexpr const char* kUnsafeName =
    "the user name or the password holds a line break or a NUL byte, which no server may be "
    "sent: correct it in the settings";
constexpr const char* kUnsafeTestAccountName =
    "the user name names your file on the test account and may not hold \"/\", \"\\\", \"..\", "
    "line breaks or NUL bytes: correct it in the settings";

bool HoldsLineBreakOrNul(std::string_view text) {
  // The explicit length 3 makes the NUL part of the set; a bare "\r\n\0" literal would end at the
  // NUL and search for the line breaks alone.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether the text can be part of a file name without leading out of the account's folder.
bool SafeInFileName(std::string_view text) {
  // ".." is refused anywhere in the text, so a name such as "a..b" is refused too.
  return !HoldsLineBreakOrNul(text) && text.find_first_of("/\\") == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

Expected<std::unique_ptr<ServerStore>> MakeAddressStore(StoreContext context,
                                                        const std::string& text) {
  Expected<StoreAddress> address = ParseStoreAddress(text);
  if (!address) return Fail(address.error());
  std::unique_ptr<ServerStore> store;
  // Each kind of address gets its own store class, and that store takes both the context and the
  // parsed address.
  switch (address->kind) {
    case StoreAddress::Kind::kSftp:
      store = std::make_unique<SftpStore>(std::move(context), std::move(*address));
      break;
    case StoreAddress::Kind::kWebDav:
      store = std::make_unique<WebDavStore>(std::move(context), std::move(*address));
      break;
    case StoreAddress::Kind::kImap:
      store = std::make_unique<ImapStore>(std::move(context), std::move(*address));
      break;
    case StoreAddress::Kind::kFile:
      store = std::make_unique<FileStore>(std::move(context), std::move(*address));
      break;
    case StoreAddress::Kind::kRclone:
      store = std::make_unique<RcloneStore>(std::move(context), std::move(*address));
      break;
  }
  return store;
}

}  // namespace

// Maps the stored number onto a way: 0 is mail, 1 FTP, 2 the test account, 3 an address store. Any
// other number gives no way, which MakeServerStore refuses.
std::optional<SaveMethod> SaveMethodFrom(int value) {
  switch (value) {
    case 0:
      return SaveMethod::kMail;
    case 1:
      return SaveMethod::kFtp;
    case 2:
      return SaveMethod::kTestAccount;
    case 3:
      return SaveMethod::kStore;
    default:
      return std::nullopt;
  }
}

const std::vector<StoreSetting>& SettingsNeeded(SaveMethod method) {
  using S = StoreSetting;
  static const std::vector<StoreSetting> mail = {S::kUser, S::kPass, S::kPop3, S::kSmtp};
  static const std::vector<StoreSetting> ftp = {S::kUser, S::kPass, S::kFtp};
  // The test account's address is built in; the user name and password name the file on it.
  static const std::vector<StoreSetting> testAccount = {S::kUser, S::kPass};
  // A key, an agent, a folder or rclone's own configuration may sign in without either.
  static const std::vector<StoreSetting> store = {S::kStore};
  switch (method) {
    case SaveMethod::kMail:
      return mail;
    case SaveMethod::kFtp:
      return ftp;
    case SaveMethod::kStore:
      return store;
    case SaveMethod::kTestAccount:
      // The test account's list is returned after the switch, so a value outside the enumeration
      // also gets it.
      break;
  }
  return testAccount;
}

std::string TestAccountFile(const std::string& user, const std::string& pass) {
  // The password itself never shows in the account's listing, which every user of it can read.
  const std::string hash = platform::Sha256Hex(user + '\0' + pass).substr(0, 32);
  return "Quillmere/favorites-" + user + "-" + hash + ".txt";
}

std::string FormerTestAccountFile(const std::string& user, const std::string& pass) {
  // No separator is used, so "ab" with "c" and "a" with "bc" name the same file.
  return "Quillmere/favorites" + user + pass + ".txt";
}

Expected<std::unique_ptr<ServerStore>> MakeServerStore(CommandOwner& owner,
                                                       const TransferSettings& settings,
                                                       const TransferNetwork& network) {
  if (!settings.method) {
    return Fail(Error::Kind::kSettings, "the settings name no way of keeping the server copy");
  }
  // Checked for every way before any store is made; the test account's stricter check on the user
  // name comes later.
  if (HoldsLineBreakOrNul(settings.user) || HoldsLineBreakOrNul(settings.pass)) {
    return Fail(Error::Kind::kSettings, kUnsafeName);
  }
  StoreContext context(owner, settings, network);
  switch (*settings.method) {
    case SaveMethod::kMail:
      return std::unique_ptr<ServerStore>(std::make_unique<MailStore>(std::move(context)));
    case SaveMethod::kFtp: {
      const ServerAddress server = ParseServerAddress(settings.ftp, network.ftpPort);
      // An address that does not parse leaves the host empty for FtpStore to refuse.
      FtpStore::Address address{server.valid ? server.host : std::string(),
                                server.port,
                                settings.user,
                                settings.pass,
                                kRemoteFile,
                                {}};
      return std::unique_ptr<ServerStore>(
          std::make_unique<FtpStore>(std::move(context), std::move(address)));
    }
    case SaveMethod::kStore:
      return MakeAddressStore(std::move(context), settings.store);
    case SaveMethod::kTestAccount:
      break;
  }
  // Only the user name is checked here, because the password reaches the current file name only
  // through the hash.
  if (!SafeInFileName(settings.user)) return Fail(Error::Kind::kSettings, kUnsafeTestAccountName);
  FtpStore::Address address{QUILLMERE_TEST_HOST,
                            network.ftpPort,
                            QUILLMERE_TEST_USER,
                            QUILLMERE_TEST_PASS,
                            TestAccountFile(settings.user, settings.pass),
                            {}};
  // Where older versions kept it, as long as that name leads nowhere else.
  if (SafeInFileName(settings.pass)) {
    // The former name holds the password as it stands, so it is only looked for when the password,
    // too, can sit in a file name.
    address.formerly = FormerTestAccountFile(settings.user, settings.pass);
  }
  return std::unique_ptr<ServerStore>(
      std::make_unique<FtpStore>(std::move(context), std::move(address)));
}
