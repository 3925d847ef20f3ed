/*
 * Turns a sync's counts and outcome into the words the window shows. Side names one side's nonzero
 * counts, ChangesText joins both sides and appends conflicts, and NoticeOfAutomaticSync picks a
 * title and body for each outcome.
 */
#include "app/SyncNotice.h"

#include <initializer_list>
#include <utility>

namespace {

// The side's name goes only before the first nonzero count, and later counts are separated by
// commas. All zeros give an empty string, which the caller skips.
std::string Side(const char* name, std::initializer_list<std::pair<int, const char*>> counts) {
  std::string text;
  for (const auto& [count, what] : counts) {
    if (count == 0) continue;
    text += (text.empty() ? std::string(name) + " " : std::string(", ")) + std::to_string(count) +
            " " + what;
  }
  return text;
}

}  // namespace

std::string ChangesText(const commands::SyncSummary& sync) {
  std::string counts;
  for (const std::string& part : {Side("here", {{sync.localAdded, "added"},
                                                {sync.localDeleted, "deleted"},
                                                {sync.localMoved, "moved"},
                                                {sync.localChanged, "changed"}}),
                                  Side("on the server", {{sync.serverAdded, "added"},
                                                         {sync.serverDeleted, "deleted"},
                                                         {sync.serverMoved, "moved"},
                                                         {sync.serverChanged, "changed"}})}) {
    // Empty sides are left out, so a change only on the server reads "on the server 1 moved" with
    // no leading separator.
    if (!part.empty()) counts += (counts.empty() ? "" : "; ") + part;
  }
  if (counts.empty()) counts = "nothing changed";
  // Conflicts are appended even after "nothing changed": all-zero counts with one conflict give
  // "nothing changed; 1 conflict".
  if (sync.conflicts == 1) counts += "; 1 conflict";
  if (sync.conflicts > 1) counts += "; " + std::to_string(sync.conflicts) + " conflicts";
  return counts;
}

std::optional<SyncNotice> NoticeOfAutomaticSync(commands::Outcome outcome,
                                                const commands::SyncSummary& sync,
                                                std::string_view failure) {
  switch (outcome) {
    case commands::Outcome::kDone:
      // A finished sync that changed nothing gets no notification.
      if (!sync.changedSomething) return std::nullopt;
      return SyncNotice{"Favorites synced", ChangesText(sync)};
    case commands::Outcome::kFailed:
      return SyncNotice{"Favorites could not be synced", std::string(failure)};
    case commands::Outcome::kDeclined:
      // A declined sync with conflicts says how many; without conflicts, the body says nothing was
      // changed yet.
      if (sync.conflicts > 0) {
        return SyncNotice{
            "Favorites sync waits for you",
            (sync.conflicts == 1 ? std::string("1 favorite was")
                                 : std::to_string(sync.conflicts) + " favorites were") +
                " changed here and on the server. Choose which version stays: "
                "Action, Sync both ways."};
      }
      return SyncNotice{"Favorites sync waits for you",
                        "It stopped before changing anything. See what it would do: Action, Sync "
                        "both ways."};
  }
  // Reached only for an outcome value outside the three cases, and that gets no notification.
  return std::nullopt;
}
