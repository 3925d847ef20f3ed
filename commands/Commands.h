#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands/Session.h"
#include "transfer/TransferSettings.h"

// The user's commands, each the whole sequence it runs, reporting through the session's owner.
// The window routes its menu here; the command line parses its arguments into the same calls.
namespace commands {

enum class Outcome {
  kDone,
  kFailed,    // said why in the status log or in a message
  kDeclined,  // the user (or a default answer) said no, or left the settings unfilled
};

// Returns once the settings the chosen way needs are there (true), asking the owner to fill them
// in as often as it confirms; false when it doesn't.
bool CheckTransferSettings(Session& session);

// "&Upload local": the local tree, without the unchecked nodes, replaces the server copy. The
// old favorites message is deleted from the mailbox first.
Outcome Upload(Session& session);
// "&Download server" (kRetrieve): fetches the server copy into the server tree. kDelete deletes
// the favorites message; kList only signs in. The trees are not touched by those two.
Outcome Download(Session& session, DownloadMode mode = DownloadMode::kRetrieve);

// `quillmere trust HOST[:PORT]`: shows the SHA-256 fingerprint of the server's certificate and
// keeps it as trusted for HOST on the user's Yes, as the question a transfer asks does. Without a
// port, the one the chosen way uses when its address names none.
Outcome TrustServer(Session& session, const std::string& address);

struct SyncOptions {
  bool dryRun = false;  // say what would be written, write nothing
  // Which server copy: the one the server view shows, with the user's check marks, or the last
  // one downloaded (the command line's), read from its working file.
  enum class From { kShownCopy, kLastDownload };
  From from = From::kShownCopy;
  // Paths below the root ("News/Daily") to leave out of the server copy, as cleared check boxes.
  std::vector<std::string> exclude = {};
};
// "&Snychronize": the checked server folders and links that the local tree lacks are created in
// the Favorites folder, and the local tree shows the folder as it is then. When the server copy
// changed since the view showed it, the new copy is shown instead and nothing is written. Before
// anything is written it asks once about the addresses it would replace.
Outcome Synchronize(Session& session, SyncOptions options = {});
// The merge behind Synchronize and the bookmarks import: the checked nodes of the source tree
// that the local tree lacks are created in the Favorites folder (or, in a dry run, listed). The
// status log gets a line for each replaced address, each file left alone and each node not
// written, then one line of counts. The local tree is then what the folder holds: the merge's own
// nodes taken as written, the folders it could not account for read again.
Outcome MergeIntoFavorites(Session& session, const FavoritesTree& source, SyncOptions options);

// "Sync both ways": the server copy and the Favorites folder merged against the base (what both
// last agreed on, kept per store in the state folder): what one side added, deleted, moved or
// re-addressed since goes to the other; a change on both sides is a conflict, chosen per conflict
// or kept both ways. The server copy is replaced only while it is the one fetched (else the sync
// starts again), and the base is written last, so a sync cut off anywhere is finished by the next.
enum class OnConflict { kAsk, kBoth, kLocal, kServer };
struct SyncBothWaysOptions {
  bool dryRun = false;     // list every change on both sides, change nothing
  bool assumeYes = false;  // the mass-deletion question answered Yes
  OnConflict onConflict = OnConflict::kAsk;
  // A background run: a conflict, the mass-deletion guard or a needed preview stops it before it
  // changes anything, and nothing asks.
  bool automatic = false;
};
struct SyncSummary {
  int localAdded = 0, localDeleted = 0, localMoved = 0, localChanged = 0;      // done here
  int serverAdded = 0, serverDeleted = 0, serverMoved = 0, serverChanged = 0;  // on the server
  int conflicts = 0;
  bool changedSomething = false;
  std::string when;  // local time, "2026-12-11 14:05:09"
};
Outcome SyncBothWays(Session& session, SyncBothWaysOptions options, SyncSummary* summary = nullptr);
// The last sync that went through, for "Last sync: <time>, <counts>"; none before the first.
std::optional<SyncSummary> LastSync(const Session& session);
// The paths this machine keeps out of Sync for good ("News/Daily"), and the commands that change
// them ("Never sync this"). An excluded server node is neither made here nor deleted from the
// server; an excluded local node is neither sent nor deleted here.
std::vector<std::string> SyncExclusions(const Session& session);
Outcome ExcludeFromSync(Session& session, const std::string& path);
Outcome IncludeInSync(Session& session, const std::string& path);

// The history of server copies: every copy an upload replaced and every copy downloaded, the
// newest first, the last 20 kept in the state folder.
struct HistoryEntry {
  std::string file;    // the copy itself
  std::string time;    // when it was kept, local time, "2026-12-11 14:05:09"
  std::string origin;  // "downloaded" or "replaced by an upload"
};
std::vector<HistoryEntry> History(const Session& session);
// Shows the copy at that place of History() as the server copy, to synchronise from as usual.
Outcome RestoreHistory(Session& session, std::size_t index);

// "&Import bookmarks file ...": a browser's bookmarks file (the Netscape format) merged into the
// Favorites folder as Synchronize merges a server copy. "Export as &bookmarks file ...": the
// local tree written in that format.
Outcome ImportBookmarks(Session& session, const std::string& file, SyncOptions options = {});
Outcome ExportBookmarks(Session& session, const std::string& file);

// Reads the local tree from the Favorites folder again; one status line says what it left out.
// The owner sees the progress and may stop it: kFailed, and the local tree stays as it was.
Outcome RefreshLocal(Session& session);
// The local tree a command works on: the one the session shows, or, in a session that shows none
// yet (the command line's), the Favorites folder read now. True when it was read now. A read the
// user stopped leaves the session without a local tree (LocalTree().Empty()): the command stops.
bool ReadLocalTreeIfNone(Session& session);

// One line per folder and link of a tree, its path below the root and for a link a TAB and its
// address: the Favorites folder as it is now (kLocal; a missing folder is a failure), or the last
// server copy downloaded (kServer).
enum class Side { kLocal, kServer };
Outcome ListTree(Session& session, Side side, std::string& lines);

// "&Backup" and "&Restore" of the whole Favorites folder; each says what it copied. Restore asks
// first (default No).
Outcome Backup(Session& session);
Outcome Restore(Session& session);
// Whether anything bears the backup folder's name (which enables "&Restore"), and whether it is a
// folder that Restore can restore from.
bool BackupExists(const Session& session);
bool CanRestore(const Session& session);

// "&Export as text file ...": the local tree's favorites list, unchecked nodes left out, into
// the file. Says so when it can't be written.
Outcome Export(Session& session, const std::string& file);
// The same list as text (the print preview draws it).
std::string LocalListText(const Session& session);

}  // namespace commands
