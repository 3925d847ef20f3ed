#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "transfer/TransferSettings.h"

class CommandOwner;

// The server copy as a store holds it: its bytes (none when there is no copy) and the version
// token that names this copy to Replace.
struct ServerCopy {
  std::optional<std::string> bytes;
  std::string token;  // empty when there is no copy
};

// One way of keeping the server copy. A store takes and returns bytes and writes no file of this
// program's. While it works it logs the server's words to the owner's status log as the user has
// always seen them (a mail dialogue's replies, an FTP transfer's outcome) and hears the owner's
// Cancel; each call has its own time limit. A failure comes back as an Error whose text is the
// line still to be shown (empty when the log already says it).
class ServerStore {
 public:
  virtual ~ServerStore() = default;

  // Whether the session a Fetch opened stays open for a Replace that follows, or ends with it.
  enum class Session { kEnd, kKeep };
  // The copy and its token. A store may keep its session open for a Replace (kKeep), but never
  // depends on it: a Replace opens a new one when it has to.
  virtual Expected<ServerCopy> Fetch(Session session = Session::kEnd) = 0;
  // Puts the bytes in place of the copy, whole or not at all, as long as the copy is still the
  // one of expectedToken (empty: there was none); else fails with Error::Kind::kChanged and
  // changes nothing. The new copy's token.
  virtual Expected<std::string> Replace(std::string_view bytes,
                                        const std::string& expectedToken) = 0;
  // Removes the copy; done when there is none.
  virtual Expected<void> Remove() = 0;
  // Signs in and shows what the server holds, changing nothing.
  virtual Expected<void> List() = 0;
  // Whether a failure to reach the server or to sign in is told in a message box (the FTP ways)
  // rather than as a status line (the mail way).
  virtual bool TellsSignInFailuresInABox() const { return false; }
};

// What a way needs from the settings to work.
enum class StoreSetting { kUser, kPass, kPop3, kSmtp, kFtp, kStore };
const std::vector<StoreSetting>& SettingsNeeded(SaveMethod method);

// The store of the way the settings name, over the network given. None (with an Error of kind
// kSettings) when the settings name no way, or hold a name that can't be sent.
Expected<std::unique_ptr<ServerStore>> MakeServerStore(CommandOwner& owner,
                                                       const TransferSettings& settings,
                                                       const TransferNetwork& network);

// The test account's file for this user: "Quillmere/favorites-USER-HASH.txt", HASH from a
// one-way hash of the user name and the password. Older versions named it
// "Quillmere/favorites<user><pass>.txt" (FormerTestAccountFile), the password in plain sight.
std::string TestAccountFile(const std::string& user, const std::string& pass);
std::string FormerTestAccountFile(const std::string& user, const std::string& pass);
