// The commands on the Favorites folder as a whole: read it again, back it up, restore it; and
// the folder itself, made on a new machine.

#include "commands/CommandSupport.h"
#include "model/FavoritesBackup.h"
#include "platform/CommandOwner.h"
#include "platform/Counted.h"
#include "platform/FileTree.h"

namespace commands {
namespace {

// Zero counts are skipped, and the parts are joined with commas. For example, 2 unreadable
// folders, 0 unreadable files and 1 oversized file give "2 folders that can't be read, 1 file too
// large to be a shortcut".
void AddPart(std::string& parts, std::size_t n, const char* one, const char* many) {
  if (n == 0) return;
  if (!parts.empty()) parts += ", ";
  parts += platform::Counted(n, one, many);
}

// "12 files and 3 folders", with the symbolic links when there are any.
std::string Copied(const platform::CopyCounts& counts) {
  std::string text = platform::Counted(counts.files, "file", "files");
  // The joining word is chosen before the folders are added, so "and" always comes before the last
  // part. With no links: "12 files and 3 folders". With 2 links: "12 files, 3 folders and 2
  // symbolic links".
  text += counts.links > 0 ? ", " : " and ";
  text += platform::Counted(counts.folders, "folder", "folders");
  if (counts.links > 0) {
    text += " and " + platform::Counted(counts.links, "symbolic link", "symbolic links");
  }
  return text;
}

// Gives one sentence per step. kNoBackup and kFolderNotMade, which SaidOfRestore words, fall
// through to the plain "Backup failed.".
std::string SaidOfBackup(const BackupOutcome& outcome) {
  using Step = BackupOutcome::Step;
  switch (outcome.step) {
    case Step::kDone:
      return "Backup: " + Copied(outcome.counts) + " copied to " + outcome.item + "." +
             (outcome.trashed ? " The previous backup is in the trash." : "");
    case Step::kFolderUnknown:
      return "Backup failed: the Favorites folder is not known.";
    case Step::kNoRoomBeside:
      return "Backup failed: no folder can be made beside " + outcome.item + ".";
    case Step::kCopyFailed:
      return "Backup failed, the previous backup is kept: " + outcome.system;
    case Step::kCantTrash:
    case Step::kTrashRefused:
      return "Backup failed, the previous backup is kept: it can't be moved to the trash: " +
             outcome.item;
    case Step::kNotRenamed:
      // Even when the copy cannot take its name, the previous backup may already be in the trash.
      // `trashed` decides whether the sentence says so.
      return "Backup failed: the copy can't be named " + outcome.item +
             (outcome.trashed ? "; the previous backup is in the trash." : ".");
    case Step::kStopped:
      return "Backup stopped: the previous backup is kept.";
    case Step::kNoBackup:
    case Step::kFolderNotMade:
      break;
  }
  return "Backup failed.";
}

// kFolderUnknown has no wording of its own here and ends in the plain "Restore failed.".
std::string SaidOfRestore(const BackupOutcome& outcome) {
  using Step = BackupOutcome::Step;
  const std::string unchanged = "Restore failed, the Favorites folder is unchanged: ";
  switch (outcome.step) {
    case Step::kDone:
      return "Restore: " + Copied(outcome.counts) + " copied from " + outcome.item + "." +
             (outcome.trashed ? " What the Favorites folder held before is in the trash." : "");
    case Step::kNoBackup:
      return "Restore failed: there is no backup folder " + outcome.item + ".";
    case Step::kFolderNotMade:
      return "Restore failed: the Favorites folder can't be made: " + outcome.item;
    case Step::kCantTrash:
      return unchanged + "this can't be moved to the trash: " + outcome.item;
    case Step::kNoRoomBeside:
      return "Restore failed: no folder can be made beside " + outcome.item + ".";
    case Step::kCopyFailed:
      return unchanged + outcome.system;
    case Step::kTrashRefused:
      // If part of the folder has already gone to the trash when the trash refuses an item, the
      // restore is reported as stopped with that said. Otherwise the folder is reported unchanged.
      return outcome.trashed ? "Restore stopped: the trash can't take " + outcome.item +
                                   "; what came before it is in the trash."
                             : unchanged + "the trash can't take " + outcome.item;
    case Step::kNotRenamed:
      return "Restore incomplete: the rest of the backup is in " + outcome.item;
    case Step::kStopped:
      return "Restore stopped: the Favorites folder is unchanged.";
    case Step::kFolderUnknown:
      break;
  }
  return "Restore failed.";
}

}  // namespace

// The checks run in this order. An unknown folder is a settings error. An existing folder is
// returned as it is. Something at the path that is not a folder is refused. A chosen folder that
// is missing is refused and not made. A dry run only logs. Otherwise the default folder is made,
// and MakeFolders' error kind is kept while the text is put in the user's words.
Expected<std::string> FavoritesFolderToWrite(Session& session, bool dryRun) {
  const Places& places = session.GetPlaces();
  const std::string folder = places.FavoritesFolder();
  if (folder.empty()) {
    return Fail(Error::Kind::kSettings,
                "The Favorites folder is not known: there is no home folder. Choose one with "
                "\"Move favorites folder\".");
  }
  // The folder test comes before PathExists so that a plain file at the path is told apart from
  // nothing there.
  if (platform::IsFolder(folder)) return folder;
  if (platform::PathExists(folder)) {
    return Fail(Error::Kind::kIo,
                "The Favorites folder " + folder + " is not a folder. Nothing was written.");
  }
  if (places.FavoritesFolderIsChosen()) {
    return Fail(Error::Kind::kNotFound,
                "The Favorites folder " + folder +
                    " is not there (it was chosen with \"Move favorites folder\"; a disk that is "
                    "not mounted?). Nothing was written: make the folder, or choose another "
                    "one.");
  }
  // A dry run returns the path even though nothing exists there yet, so callers in a dry run must
  // not expect the folder to be present.
  if (dryRun) {
    session.Owner().LogStatus("would create the Favorites folder " + folder + "\r\n");
    return folder;
  }
  if (const Expected<void> made = platform::MakeFolders(folder); !made) {
    return Fail(made.error().kind,
                "The Favorites folder " + folder + " can't be made: " + made.error().text);
  }
  session.Owner().LogStatus("There was no Favorites folder; " + folder + " was made.\r\n");
  return folder;
}

// The state folder is made first. A failure to make it is carried through as the lock's error, so
// the generic message reports it. Only kBusy gets the "Another Quillmere" wording.
std::unique_ptr<platform::FileLock> LockStateFolder(Session& session) {
  const Places& places = session.GetPlaces();
  const Expected<void> there = places.EnsureStateFolder();
  Expected<platform::FileLock> lock =
      there ? platform::FileLock::Take(places.WorkingFile(".lock")) : Fail(there.error());
  if (lock) return std::make_unique<platform::FileLock>(std::move(*lock));
  session.Owner().Tell(lock.error().Is(Error::Kind::kBusy)
                           ? "Another Quillmere is working with " + places.StateFolder() +
                                 " right now. Try again when it has finished."
                           : "Quillmere can't use its state folder " + places.StateFolder() +
                                 ", so nothing was done: " + lock.error().text + ".",
                       CommandOwner::Notice::kError);
  return nullptr;
}

Outcome RefreshLocal(Session& session) {
  const ScanReport report =
      session.Manager().ScanLocal(session.GetPlaces().FavoritesFolder(), &session.Owner());
  // A stopped read logs its own line and skips SayLeftOut, so no left-out summary follows it.
  if (report.stopped) {
    session.Owner().LogStatus(
        "Reading the Favorites folder was stopped: the local favorites are as they were.\r\n");
    return Outcome::kFailed;
  }
  SayLeftOut(session.Owner(), report);
  return Outcome::kDone;
}

// A complete read logs nothing. Otherwise one line lists only the kinds of entries that were left
// out.
void SayLeftOut(CommandOwner& owner, const ScanReport& report) {
  if (report.Complete()) return;
  std::string parts;
  AddPart(parts, report.unreadableFolders, "folder that can't be read",
          "folders that can't be read");
  AddPart(parts, report.unreadableFiles, "file that can't be read", "files that can't be read");
  AddPart(parts, report.tooLarge, "file too large to be a shortcut",
          "files too large to be shortcuts");
  AddPart(parts, report.unlistableNames, "name that holds a line break, a 0x01 or a leading TAB",
          "names that hold a line break, a 0x01 or a leading TAB");
  owner.LogStatus("Left out of the local favorites: " + parts +
                  ". They stay as they are in the Favorites folder; fix or rename them there to "
                  "take them in.\r\n");
}

// Returns true whenever a read was attempted, even one that was stopped. Callers such as Export
// and ExportBookmarks check LocalTree().Empty() afterwards to find out whether they have a tree.
bool ReadLocalTreeIfNone(Session& session) {
  if (!session.Manager().LocalTree().Empty()) return false;
  RefreshLocal(session);
  return true;
}

// The outcome is always logged as a status line, never as an error message. Only kDone counts as
// success.
Outcome Backup(Session& session) {
  const BackupOutcome outcome =
      FavoritesBackup(session.GetPlaces().FavoritesFolder()).Backup(&session.Owner());
  session.Owner().LogStatus(SaidOfBackup(outcome) + "\r\n");
  return outcome.step == BackupOutcome::Step::kDone ? Outcome::kDone : Outcome::kFailed;
}

Outcome Restore(Session& session) {
  CommandOwner& owner = session.Owner();
  FavoritesBackup backup(session.GetPlaces().FavoritesFolder());
  // Without a backup folder nothing is asked: Restore says why it can't.
  if (backup.CanRestore()) {
    const Expected<std::string> favorites = FavoritesFolderToWrite(session, false);
    if (!favorites) {
      owner.Tell(favorites.error().text, CommandOwner::Notice::kError);
      return Outcome::kFailed;
    }
    // The default is No, so an owner that cannot ask leaves the folder as it is and the result is
    // kDeclined.
    if (!owner.Ask("Restore the Favorites folder " + backup.FavoritesPath() + " from its backup " +
                       FavoritesBackup::BackupPath(backup.FavoritesPath()) +
                       "? Everything the Favorites folder holds now goes to the trash.",
                   false)) {
      owner.LogStatus("Restore cancelled: the Favorites folder is unchanged.\r\n");
      return Outcome::kDeclined;
    }
  }
  const BackupOutcome outcome = backup.Restore(&owner);
  owner.LogStatus(SaidOfRestore(outcome) + "\r\n");
  // After anything but kStopped, the folder may have changed, even partly, so the local tree is
  // read again. A stopped restore is reported as leaving the folder unchanged.
  if (outcome.step != BackupOutcome::Step::kStopped) RefreshLocal(session);
  return outcome.step == BackupOutcome::Step::kDone ? Outcome::kDone : Outcome::kFailed;
}

// A FavoritesBackup is built from the current folder path on each call, so the answer follows a
// folder that has been moved since.
bool BackupExists(const Session& session) {
  return FavoritesBackup(session.GetPlaces().FavoritesFolder()).Exists();
}

bool CanRestore(const Session& session) {
  return FavoritesBackup(session.GetPlaces().FavoritesFolder()).CanRestore();
}

}  // namespace commands
