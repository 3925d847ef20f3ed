#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/Commands.h"
#include "platform/CommandOwner.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "transfer/ServerStore.h"

// What the transfer commands share.
namespace commands {

// The state folder is one run's at a time: a command that changes working files holds its lock.
// Null, and the owner told, when another run holds it.
std::unique_ptr<platform::FileLock> LockStateFolder(Session& session);

// The Favorites folder, for a command that writes into it. A missing default folder (a new
// machine) is made, and a status line says so (a dry run says it would be); a missing folder the
// user chose ("&Move favorites folder ...": a disk not mounted, say) is refused and nothing is
// made. The error is in the user's words.
Expected<std::string> FavoritesFolderToWrite(Session& session, bool dryRun);

// One status line for what a reading of the Favorites folder left out; none when it read all.
void SayLeftOut(CommandOwner& owner, const ScanReport& report);

// Keeps the bytes of a server copy in the history (the last 20 stay). False when it can't.
bool KeepInHistory(const Places& places, std::string_view copy, bool replacedByUpload);

// The store of the chosen way, with the settings as they are now and the session's network (a
// certificate the user trusts is kept in the settings). None, and the owner told why, when the
// settings can't make one.
std::unique_ptr<ServerStore> MakeStore(Session& session, const TransferSettings& settings);

// Tells the owner of a store's failure: a server that can't be reached or refuses the sign-in in
// a message box where the way has always shown it there (true), anything else as a status line;
// nothing when the store's log already said it.
bool Report(Session& session, const ServerStore& store, const Error& error);

}  // namespace commands
