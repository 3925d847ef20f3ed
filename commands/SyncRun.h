#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/Commands.h"
#include "model/FavoritesScan.h"
#include "model/SyncApply.h"
#include "platform/CommandOwner.h"
#include "platform/Error.h"
#include "transfer/ServerStore.h"

// One sync both ways, written once against what it works with: SyncBothWays gives it the server
// store, the Favorites folder on disk and the state folder; the simulation test gives it machines
// and a store in memory.
namespace commands {

// Where a sync may be cut off (as if the process ended there), for the tests.
enum class SyncStep {
  kFetched,       // the server copy fetched (and kept in the history)
  kLocalChanged,  // the Favorites folder changed
  kReplaced,      // the server copy replaced; the base not yet written
};

class SyncSides {
 public:
  virtual ~SyncSides() = default;
  // The server copy and its token; a failure the store already told the owner of, or words to
  // show.
  virtual Expected<ServerCopy> Fetch() = 0;
  virtual Expected<std::string> Replace(std::string_view bytes, const std::string& token) = 0;
  // Says a store's failure to the owner.
  virtual void TellStoreFailure(const Error& error) = 0;
  // The copy each sync fetched goes into the history of server copies before anything changes:
  // what a sync deletes from the server stays recoverable there.
  virtual void KeepInHistory(std::string_view copy) = 0;
  virtual ScanReport ScanLocal(FavoritesTree& tree) = 0;
  virtual SyncFolderTarget& Folder() = 0;
  // The base, when there is one.
  virtual std::optional<std::string> ReadBase() = 0;
  virtual bool WriteBase(std::string_view bytes) = 0;
  // The server copy as the sync left it (the same bytes the base was made from, where all went
  // as planned).
  virtual void Synced(std::string_view serverCopy) { static_cast<void>(serverCopy); }
  // False: the run ends here, as if cut off.
  virtual bool Reached(SyncStep step) {
    static_cast<void>(step);
    return true;
  }
};

// How many times a sync starts again when the server copy changed under it.
inline constexpr int kSyncTries = 3;

Outcome RunSync(SyncSides& sides, CommandOwner& owner, const SyncBothWaysOptions& options,
                std::span<const std::string> exclusions, SyncSummary* summary);

// The words for a conflict, as the owner offers it and the status log says it.
SyncConflict ConflictInWords(const MergeConflict& conflict);

}  // namespace commands
