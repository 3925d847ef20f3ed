// A stand-in for the two-way sync until its engine is merged: it fetches the server copy and
// remembers exclusions in memory, so the window can be built and driven against the interface.
#include <algorithm>
#include <ctime>
#include <map>

#include "commands/Commands.h"

namespace commands {
namespace {

std::map<std::string, std::vector<std::string>>& Exclusions() {
  static std::map<std::string, std::vector<std::string>> exclusions;
  return exclusions;
}
std::map<std::string, SyncSummary>& Last() {
  static std::map<std::string, SyncSummary> last;
  return last;
}

}  // namespace

Outcome SyncBothWays(Session& session, SyncBothWaysOptions, SyncSummary* summary) {
  const Outcome fetched = Download(session);
  if (fetched != Outcome::kDone) return fetched;
  SyncSummary done;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  done.when = when;
  Last()[session.GetPlaces().StateFolder()] = done;
  if (summary) *summary = done;
  return Outcome::kDone;
}

std::optional<SyncSummary> LastSync(const Session& session) {
  const auto found = Last().find(session.GetPlaces().StateFolder());
  if (found == Last().end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> SyncExclusions(const Session& session) {
  return Exclusions()[session.GetPlaces().StateFolder()];
}

Outcome ExcludeFromSync(Session& session, const std::string& path) {
  std::vector<std::string>& paths = Exclusions()[session.GetPlaces().StateFolder()];
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  return Outcome::kDone;
}

Outcome IncludeInSync(Session& session, const std::string& path) {
  std::vector<std::string>& paths = Exclusions()[session.GetPlaces().StateFolder()];
  std::erase(paths, path);
  return Outcome::kDone;
}

}  // namespace commands
