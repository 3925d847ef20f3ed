// "Sync both ways" as a command: the sync of SyncRun over the chosen server store, the Favorites
// folder on disk and the state folder, which keeps the base per store, the last sync's counts
// and the paths this machine keeps out of Sync.
#include <algorithm>
#include <cstdlib>

#include "commands/CommandSupport.h"
#include "commands/Settings.h"
#include "commands/SyncRun.h"
#include "model/DiskSyncTarget.h"
#include "model/FavoritesScan.h"
#include "platform/FileTree.h"
#include "platform/Sha256.h"
#include "platform/WholeFile.h"

namespace commands {
namespace {

// Both files live in the state folder. The first holds one excluded path per line; the second
// holds key=value lines with the last sync's time and counts.
constexpr const char* kExclusionsFile = "sync-exclusions.txt";
constexpr const char* kLastSyncFile = "sync-last.txt";

// The base of the store the settings name: one per way, server and account, so a machine that
// syncs with two stores keeps two, and one it no longer uses is never taken for another's.
std::string BaseFile(const Places& places, const TransferSettings& settings) {
  // The identity is the method number (or -1 when none is set), then the field naming the way's
  // server or address, then the user, one per line.
  std::string identity = std::to_string(settings.method ? static_cast<int>(*settings.method) : -1);
  identity += '\n';
  // With no method, the switch takes the FTP branch, so such settings still get an identity from
  // the ftp field.
  switch (settings.method.value_or(SaveMethod::kFtp)) {
    case SaveMethod::kMail:
      identity += settings.pop3;
      break;
    case SaveMethod::kFtp:
      identity += settings.ftp;
      break;
    case SaveMethod::kTestAccount:
      identity += TestAccountFile(settings.user, settings.pass);
      break;
    case SaveMethod::kStore:
      identity += settings.store;
      break;
  }
  identity += '\n';
  identity += settings.user;
  // Only the first 16 hex digits of the identity's SHA-256 go into the name, so the server and
  // user names do not appear in the file name.
  return places.WorkingFile("sync-base-" + platform::Sha256Hex(identity).substr(0, 16) + ".txt");
}

// The step the test seam QUILLMERE_SYNC_STOP_AFTER names ("fetch", "local", "replace"): a run
// ends there as if it was killed, so the tests can see the next run finish it.
std::optional<SyncStep> StopAfter() {
  const char* value = std::getenv("QUILLMERE_SYNC_STOP_AFTER");
  if (!value) return std::nullopt;
  const std::string_view step = value;
  if (step == "fetch") return SyncStep::kFetched;
  if (step == "local") return SyncStep::kLocalChanged;
  if (step == "replace") return SyncStep::kReplaced;
  // When the variable is unset or holds any other word, there is no stop step, and Reached never
  // ends a run early.
  return std::nullopt;
}

// Binds the SyncSides calls made by RunSync to this session. It uses the chosen ServerStore for
// fetch and replace, the Favorites folder on disk through DiskSyncTarget, the base file in the
// state folder, and the history of server copies. It also records the list a finished sync left on
// the server.
class DiskSides : public SyncSides {
 public:
  DiskSides(Session& session, ServerStore& store, const std::string& favorites,
            std::string baseFile)
      : m_session(session),
        m_store(store),
        m_favorites(favorites),
        m_folder(favorites),
        m_baseFile(std::move(baseFile)),
        m_stopAfter(StopAfter()) {}

  // Replace hands the fetched token back to the store. RunSync starts over when the refusal comes
  // back as kChanged.
  Expected<ServerCopy> Fetch() override { return m_store.Fetch(ServerStore::Session::kKeep); }
  Expected<std::string> Replace(std::string_view bytes, const std::string& token) override {
    return m_store.Replace(bytes, token);
  }
  void TellStoreFailure(const Error& error) override { Report(m_session, m_store, error); }
  void KeepInHistory(std::string_view copy) override {
    // Always filed as a download (false), since this is the copy fetched before the sync changes
    // anything.
    commands::KeepInHistory(m_session.GetPlaces(), copy, false);
  }
  ScanReport ScanLocal(FavoritesTree& tree) override {
    return ScanFavorites(tree, m_favorites, &m_session.Owner());
  }
  SyncFolderTarget& Folder() override { return m_folder; }
  std::optional<std::string> ReadBase() override {
    std::string bytes;
    // The read is bounded by kMaxListBytes. If it fails while the file exists, the user is told,
    // and the sync proceeds as if there were no base.
    if (platform::ReadWholeFile(m_baseFile, bytes, kMaxListBytes)) return bytes;
    if (platform::PathExists(m_baseFile)) {
      m_session.Owner().LogStatus(
          "The base of the last sync can't be read: this sync joins both "
          "sides and deletes nothing.\r\n");
    }
    return std::nullopt;
  }
  bool WriteBase(std::string_view bytes) override {
    // ReplaceFileWhole returns 0 on success, as it does everywhere in these files.
    return platform::ReplaceFileWhole(m_baseFile, bytes) == 0;
  }
  // RunSync calls this only after all its steps. SyncBothWays then uses the copy to update the
  // server view.
  void Synced(std::string_view serverCopy) override { m_synced.emplace(serverCopy); }
  // With no stop step set, comparing an empty optional with any step gives true, so every step is
  // reached.
  bool Reached(SyncStep step) override { return step != m_stopAfter; }

  const std::optional<std::string>& SyncedCopy() const { return m_synced; }

 private:
  Session& m_session;
  ServerStore& m_store;
  std::string m_favorites;
  // Built from the same Favorites path; Folder hands it to ApplySyncPlan for the real changes.
  DiskSyncTarget m_folder;
  std::string m_baseFile;
  std::optional<SyncStep> m_stopAfter;
  std::optional<std::string> m_synced;
};

// The four local counts, then the four server counts, are written space-separated in the order
// added, deleted, moved, changed. LastSync reads them back with sscanf in that same order.
void WriteLastSync(const Places& places, const SyncSummary& s) {
  const std::string text =
      "when=" + s.when + "\nlocal=" + std::to_string(s.localAdded) + " " +
      std::to_string(s.localDeleted) + " " + std::to_string(s.localMoved) + " " +
      std::to_string(s.localChanged) + "\nserver=" + std::to_string(s.serverAdded) + " " +
      std::to_string(s.serverDeleted) + " " + std::to_string(s.serverMoved) + " " +
      std::to_string(s.serverChanged) + "\nconflicts=" + std::to_string(s.conflicts) +
      "\nchanged=" + (s.changedSomething ? "1" : "0") + "\n";
  platform::ReplaceFileWhole(places.WorkingFile(kLastSyncFile), text);
}

// A path as the user gives it, the way the trees name it: "News/Daily", no "/" at either end.
std::string Normalized(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  // Splits on '/' and drops empty pieces. "/News//Daily/" becomes "News/Daily", and "" or "///"
  // becomes empty.
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::string_view name =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!name.empty()) {
      if (!out.empty()) out += '/';
      out += name;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

bool WriteExclusions(const Places& places, const std::vector<std::string>& paths) {
  std::string text;
  // Every path ends in a newline, so an empty list writes an empty file.
  for (const std::string& path : paths) text += path + "\n";
  return platform::ReplaceFileWhole(places.WorkingFile(kExclusionsFile), text) == 0;
}

}  // namespace

std::vector<std::string> SyncExclusions(const Session& session) {
  std::string text;
  std::vector<std::string> paths;
  // A missing or unreadable file means nothing is excluded.
  if (!platform::ReadWholeFile(session.GetPlaces().WorkingFile(kExclusionsFile), text)) {
    return paths;
  }
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Each line is normalised again and blank lines are skipped, so a hand-edited line with stray
    // slashes still matches.
    std::string path = Normalized(std::string_view(text).substr(at, end - at));
    if (!path.empty()) paths.push_back(std::move(path));
    at = end + 1;
  }
  return paths;
}

Outcome ExcludeFromSync(Session& session, const std::string& path) {
  CommandOwner& owner = session.Owner();
  const std::string normal = Normalized(path);
  // A line break would split the entry in the one-per-line file, so such a path is refused, as is
  // one that normalises to nothing.
  if (normal.empty() || normal.find_first_of("\r\n") != std::string::npos) {
    owner.Tell("\"" + path + "\" names no folder or link.", CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  // The read, the change and the rewrite of the list all happen while the state folder lock is
  // held.
  const std::unique_ptr<platform::FileLock> lock = LockStateFolder(session);
  if (!lock) return Outcome::kFailed;
  std::vector<std::string> paths = SyncExclusions(session);
  // A path already listed counts as done and nothing is rewritten.
  if (std::find(paths.begin(), paths.end(), normal) != paths.end()) {
    owner.LogStatus(normal + " is kept out of Sync already.\r\n");
    return Outcome::kDone;
  }
  paths.push_back(normal);
  if (!WriteExclusions(session.GetPlaces(), paths)) {
    owner.Tell("The list of what is kept out of Sync can't be written to " +
                   session.GetPlaces().StateFolder() + ".",
               CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  owner.LogStatus(normal +
                  " is kept out of Sync from now on: not sent, not made here, not "
                  "deleted on either side.\r\n");
  return Outcome::kDone;
}

Outcome IncludeInSync(Session& session, const std::string& path) {
  CommandOwner& owner = session.Owner();
  // Unlike ExcludeFromSync, there is no shape check here. A path that normalises to nothing is
  // simply reported as not kept out.
  const std::string normal = Normalized(path);
  const std::unique_ptr<platform::FileLock> lock = LockStateFolder(session);
  if (!lock) return Outcome::kFailed;
  std::vector<std::string> paths = SyncExclusions(session);
  const auto found = std::find(paths.begin(), paths.end(), normal);
  if (found == paths.end()) {
    owner.Tell(normal + " is not kept out of Sync.", CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  paths.erase(found);
  if (!WriteExclusions(session.GetPlaces(), paths)) {
    owner.Tell("The list of what is kept out of Sync can't be written to " +
                   session.GetPlaces().StateFolder() + ".",
               CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  owner.LogStatus(normal + " takes part in Sync again from the next sync on.\r\n");
  return Outcome::kDone;
}

std::optional<SyncSummary> LastSync(const Session& session) {
  std::string text;
  if (!platform::ReadWholeFile(session.GetPlaces().WorkingFile(kLastSyncFile), text)) {
    return std::nullopt;
  }
  SyncSummary s;
  // Only a when= line makes the file count. Lines without '=' and unknown keys are skipped, and
  // counts missing from the file stay as a fresh SyncSummary holds them.
  bool when = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const char* value = line.c_str() + eq + 1;
    if (key == "when") {
      s.when = line.substr(eq + 1);
      when = true;
    } else if (key == "local") {
      // Reads back the four numbers WriteLastSync wrote for this side. Fields sscanf cannot parse
      // are left untouched.
      std::sscanf(value, "%d %d %d %d", &s.localAdded, &s.localDeleted, &s.localMoved,
                  &s.localChanged);
    } else if (key == "server") {
      std::sscanf(value, "%d %d %d %d", &s.serverAdded, &s.serverDeleted, &s.serverMoved,
                  &s.serverChanged);
    } else if (key == "conflicts") {
      s.conflicts = std::atoi(value);
    } else if (key == "changed") {
      s.changedSomething = std::atoi(value) != 0;
    }
  }
  if (!when) return std::nullopt;
  return s;
}

Outcome SyncBothWays(Session& session, SyncBothWaysOptions options, SyncSummary* summary) {
  CommandOwner& owner = session.Owner();
  // A background run asks for nothing, the settings included.
  if (options.automatic) {
    if (!TransferSettingsComplete(ReadTransferSettings())) {
      owner.LogStatus("Sync needs the transfer settings: fill them in on the settings sheet.\r\n");
      return Outcome::kFailed;
    }
  } else if (!CheckTransferSettings(session)) {
    return Outcome::kDeclined;
  }
  // The lock is held for the whole run, from reading the settings and exclusions to writing the
  // last-sync file and the server view.
  const std::unique_ptr<platform::FileLock> lock = LockStateFolder(session);
  if (!lock) return Outcome::kFailed;
  // dryRun is passed on to FavoritesFolderToWrite, and its error text reaches the user unchanged.
  const Expected<std::string> favorites = FavoritesFolderToWrite(session, options.dryRun);
  if (!favorites) {
    owner.Tell(favorites.error().text, CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  // The settings are read again after the lock is taken. This one snapshot both builds the store
  // and names the base file.
  const TransferSettings settings = ReadTransferSettings();
  const std::unique_ptr<ServerStore> store = MakeStore(session, settings);
  if (!store) return Outcome::kFailed;
  const Places& places = session.GetPlaces();
  const std::vector<std::string> exclusions = SyncExclusions(session);
  DiskSides sides(session, *store, *favorites, BaseFile(places, settings));
  SyncSummary done;
  const Outcome outcome = RunSync(sides, owner, options, exclusions, &done);
  if (summary) *summary = done;
  // A dry run leaves the last-sync file, the server working file and the local tree as they were;
  // the caller still gets the counts.
  if (options.dryRun) return outcome;
  // SyncedCopy is set only once RunSync got through all its steps, including a run where the disk
  // refused every change. An earlier failure or stop leaves the last-sync record and the server
  // view alone.
  if (const std::optional<std::string>& copy = sides.SyncedCopy()) {
    WriteLastSync(places, done);
    // The server view shows what the server holds now, as after an upload.
    const std::string serverFile = places.WorkingFile(Places::kServerFile);
    // The manager is told only when the file was written, so the view and the file hold the same
    // copy.
    if (platform::ReplaceFileWhole(serverFile, *copy) == 0) {
      session.Manager().SetServerCopy(*copy, serverFile);
    }
  }
  // The local tree is what is on disk now, whatever the sync managed to change.
  if (outcome != Outcome::kDeclined) RefreshLocal(session);
  return outcome;
}

}  // namespace commands
