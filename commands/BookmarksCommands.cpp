// Browsers' bookmarks files: imported into the Favorites folder as a server copy is
// synchronised, and the local tree exported for a browser to import.
#include <chrono>

#include "commands/BookmarksImport.h"
#include "commands/Commands.h"
#include "model/BookmarksFile.h"
#include "platform/CommandOwner.h"
#include "platform/Counted.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"

namespace commands {
namespace {

// Why a file gave no bookmarks; empty when it did.
std::string Refusal(const std::string& file, BookmarksRead::Status status) {
  // kRead maps to the empty string. kNotBookmarks and kInterrupted leave the switch and share the
  // closing sentence. ImportBookmarks handles kInterrupted itself before calling, so from there
  // only kNotBookmarks reaches that sentence.
  switch (status) {
    case BookmarksRead::Status::kRead:
      return {};
    case BookmarksRead::Status::kCantRead:
      return file + " can't be read.";
    case BookmarksRead::Status::kTooLarge:
      // The limit is shown in whole MiB by shifting right 20 bits, so a limit of 10485760 bytes
      // reads "10 MiB". Any part below a MiB is dropped from the text.
      return file + " is larger than " + std::to_string(kMaxBookmarksFile >> 20) +
             " MiB, more than a bookmarks file holds.";
    case BookmarksRead::Status::kTooMany:
      return file + " holds more than " + std::to_string(kMaxBookmarks) +
             " folders and links, more than one import takes.";
    case BookmarksRead::Status::kNotBookmarks:
    case BookmarksRead::Status::kInterrupted:
      break;
  }
  return file + " is not a bookmarks file. Export the bookmarks from the browser as an HTML " +
         "file and import that file.";
}

}  // namespace

void LogRead(CommandOwner& owner, const std::string& file, const BookmarksRead& read) {
  // Every status line carries its own "\r\n". Nothing here adds line ends for the caller.
  owner.LogStatus("read " + platform::Counted(read.folders, "folder", "folders") + " and " +
                  platform::Counted(read.links, "link", "links") + " from " + file + "\r\n");
  // The same rounding down as in Refusal, in KiB: a limit of 65536 bytes reads "64 KiB".
  const std::string tooLong = std::to_string(kMaxBookmarkUrl >> 10) + " KiB";
  // Pairs each count of skipped bookmarks with its singular and plural wording. The loop below
  // then logs one line for each kind with a nonzero count and stays silent for kinds with none.
  const struct {
    std::size_t count;
    std::string one;
    std::string many;
  } leftOut[] = {
      {read.withoutAddress, "bookmark without an address", "bookmarks without an address"},
      {read.scripts, "script bookmark (javascript:)", "script bookmarks (javascript:)"},
      {read.queries, "browser query (place:)", "browser queries (place:)"},
      {read.tooLong, "bookmark whose address is longer than " + tooLong,
       "bookmarks whose addresses are longer than " + tooLong},
  };
  for (const auto& left : leftOut) {
    if (left.count)
      owner.LogStatus("left out " + platform::Counted(left.count, left.one, left.many) + "\r\n");
  }
  // Each renamed node gets its own line giving its path and the reason, in the order the read
  // recorded them.
  for (const BookmarksRead::Renamed& renamed : read.renamed) {
    owner.LogStatus("named " + renamed.path + ": " + renamed.why + "\r\n");
  }
}

// An empty string from the registry, whether the value is absent or blank, leaves the links folder
// that a default BookmarksOptions has.
BookmarksOptions BookmarksOptionsForUser() {
  BookmarksOptions options;
  const std::string links = platform::RegGetString(platform::kBrowserToolbarKey, "LinksFolderName");
  if (!links.empty()) options.linksFolder = links;
  return options;
}

// A command-line session may not have read the local tree yet. If the tree is empty, it is read
// first, and a read that is stopped or fails ends the merge before anything is written. A tree
// that is already present is used as it is, without reading again.
Outcome MergeBookmarks(Session& session, const FavoritesTree& bookmarks, SyncOptions options) {
  // The merge adds to the local tree as it is; one never read would take nothing.
  if (session.Manager().LocalTree().Empty() && RefreshLocal(session) != Outcome::kDone) {
    return Outcome::kFailed;
  }
  return MergeIntoFavorites(session, bookmarks, options);
}

Outcome ImportBookmarks(Session& session, const std::string& file, SyncOptions options) {
  CommandOwner& owner = session.Owner();
  FavoritesTree bookmarks;
  const BookmarksRead read = LoadBookmarks(file, bookmarks, &owner, BookmarksOptionsForUser());
  // A read the user stopped is not an error. It gets a status line rather than an error message,
  // and nothing is merged.
  if (read.status == BookmarksRead::Status::kInterrupted) {
    owner.LogStatus("import stopped: nothing was changed\r\n");
    return Outcome::kFailed;
  }
  if (read.status != BookmarksRead::Status::kRead) {
    // Every other failed status becomes one error message built by Refusal.
    owner.Tell(Refusal(file, read.status), CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  LogRead(owner, file, read);
  // Part of a file is imported only when the user says so: what is missing would be missing
  // without a word, and a second machine would take the part for the whole.
  if (read.endsEarly) {
    owner.LogStatus(file +
                    " ends early: it may have been cut off while it was written or copied\r\n");
    const std::string part = platform::Counted(read.folders, "folder", "folders") + " and " +
                             platform::Counted(read.links, "link", "links");
    // A dry run skips the question, because nothing is written anyway: the partial file is merged
    // as a listing. Otherwise the default is No, so an owner that cannot ask declines, and the
    // result is kDeclined rather than kFailed.
    if (!options.dryRun && !owner.Ask(file + " ends early, as if it was cut off. Import the " +
                                          part + " read before its end?",
                                      false)) {
      owner.LogStatus("import stopped: nothing was changed\r\n");
      return Outcome::kDeclined;
    }
  }
  return MergeBookmarks(session, bookmarks, options);
}

// If the tree is still empty after the read (a stopped read), the export fails without a message
// of its own. RefreshLocal has already logged why.
Outcome ExportBookmarks(Session& session, const std::string& file) {
  ReadLocalTreeIfNone(session);
  if (session.Manager().LocalTree().Empty()) return Outcome::kFailed;
  // The export is stamped with the current time in whole seconds since the system clock's epoch.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // SaveBookmarks returning 0 means the file was written. Any other value gets the single error
  // message below.
  if (SaveBookmarks(session.Manager().LocalTree(), file, now, BookmarksOptionsForUser()) == 0) {
    return Outcome::kDone;
  }
  session.Owner().Tell("The favorites can't be written to " + file + ".",
                       CommandOwner::Notice::kError);
  return Outcome::kFailed;
}

}  // namespace commands
