#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/Commands.h"

// What the window tells of a sync in words: its counts beside the status log, and the desktop
// notification after a sync it started by itself.

// What each side got, the counts that are not 0: "here 2 added, 1 deleted; on the server 1
// moved", "nothing changed" when all are, and the conflicts.
std::string ChangesText(const commands::SyncSummary& sync);

struct SyncNotice {
  std::string summary;
  std::string body;
};
// The notification an automatic sync ends in: when it changed something, failed (failure: what
// went wrong, in the sync's words) or stopped to wait for the user; none when it had nothing to do.
std::optional<SyncNotice> NoticeOfAutomaticSync(commands::Outcome outcome,
                                                const commands::SyncSummary& sync,
                                                std::string_view failure);
