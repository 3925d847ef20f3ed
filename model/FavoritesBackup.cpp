/*
 * Copies the Favorites folder to its backup and back, so a failure never loses data. Backup copies
 * into a new folder beside the backup path, trashes any previous backup, then renames the copy
 * into place. Restore first checks that each current item can be trashed, copies the backup into a
 * staging folder, trashes the current items, and then moves the staged items in. Each stop returns
 * a BackupOutcome built by Stopped, with a failed copy's partial folder removed first.
 */
#include "model/FavoritesBackup.h"

#include <algorithm>
#include <vector>

#include "platform/CommandOwner.h"
#include "platform/DirectoryListing.h"
#include "platform/Trash.h"

namespace {

// Builds a result that stopped at step; its counts stay at their defaults and trashed stays false.
BackupOutcome Stopped(BackupOutcome::Step step, std::string item, std::string system = {}) {
  BackupOutcome outcome;
  outcome.step = step;
  outcome.item = std::move(item);
  outcome.system = std::move(system);
  return outcome;
}

// The copy's progress, and the owner's wish to stop it.
std::function<bool(const platform::CopyCounts&)> Watch(CommandOwner* owner) {
  // Without an owner the copy gets an empty callback. With one, it reports files, folders and
  // links as a single count and stops once the owner is interrupted.
  if (!owner) return {};
  return [owner](const platform::CopyCounts& counts) {
    owner->Progress("files", static_cast<long long>(counts.files + counts.folders + counts.links),
                    0);
    return !owner->Interrupted();
  };
}

// The copy failed or was stopped; the part copied is removed.
BackupOutcome CopyStopped(const Error& error, const std::string& part, std::string item) {
  platform::RemoveTree(part);
  // A cancelled copy is reported as kStopped, with no item.
  if (error.Is(Error::Kind::kCancelled)) return Stopped(BackupOutcome::Step::kStopped, {});
  return Stopped(BackupOutcome::Step::kCopyFailed, std::move(item), error.text);
}

}  // namespace

FavoritesBackup::FavoritesBackup(const std::string& favoritesFolder)
    : m_favorites(favoritesFolder) {
  while (m_favorites.size() > 1 && m_favorites.back() == '/') m_favorites.pop_back();
  // Trailing slashes are trimmed, so "/x/Fav/" gives the backup "/x/Fav2" rather than "/x/Fav/2".
  // A bare "/" becomes empty, which Backup reports as kFolderUnknown.
  if (m_favorites == "/") m_favorites.clear();
}

BackupOutcome FavoritesBackup::Backup(CommandOwner* owner) {
  using Step = BackupOutcome::Step;
  const std::string& favorites = m_favorites;
  if (favorites.empty()) return Stopped(Step::kFolderUnknown, {});
  const std::string backup = BackupPath(favorites);
  // The copy goes into a new folder, so an existing backup stays whole until the copy is complete.
  const Expected<std::string> beside = platform::MakeFolderBeside(backup, "new");
  if (!beside) return Stopped(Step::kNoRoomBeside, backup, beside.error().text);
  const std::string& fresh = *beside;
  BackupOutcome outcome;
  const Expected<platform::CopyCounts> copied =
      platform::CopyFolderContents(favorites, fresh, Watch(owner));
  if (!copied) return CopyStopped(copied.error(), fresh, favorites);
  outcome.counts = *copied;
  // Anything that bears the backup's name is moved to the trash, not only a folder.
  outcome.trashed = platform::PathExists(backup);
  if (outcome.trashed) {
    if (const Expected<void> trashed = platform::MoveToTrash(backup); !trashed) {
      // The trash refused the old backup: the fresh copy is removed, and the old backup stays
      // where it was.
      platform::RemoveTree(fresh);
      return Stopped(Step::kCantTrash, backup, trashed.error().text);
    }
  }
  platform::CopyFolderAttributes(favorites, fresh);
  // The rename failed after the old backup went to the trash, so trashed is carried into the
  // stopped result.
  if (!platform::RenamePath(fresh, backup)) {
    platform::RemoveTree(fresh);
    BackupOutcome stopped = Stopped(Step::kNotRenamed, backup);
    stopped.trashed = outcome.trashed;
    return stopped;
  }
  outcome.item = backup;
  return outcome;
}

BackupOutcome FavoritesBackup::Restore(CommandOwner* owner) {
  using Step = BackupOutcome::Step;
  const std::string& favorites = m_favorites;
  const std::string backup = favorites.empty() ? std::string() : BackupPath(favorites);
  if (backup.empty() || !platform::IsFolder(backup)) return Stopped(Step::kNoBackup, backup);
  // A missing Favorites folder is made, so the restored items have somewhere to go.
  if (!platform::IsFolder(favorites)) {
    if (const Expected<void> made = platform::MakeFolder(favorites); !made) {
      return Stopped(Step::kFolderNotMade, favorites, made.error().text);
    }
  }

  std::vector<platform::DirectoryEntry> current;
  platform::ListDirectory(favorites, current);
  // Links go first: the trash takes a link only while its target is there, and the target may be
  // one of the other items.
  std::stable_partition(current.begin(), current.end(), [&](const platform::DirectoryEntry& entry) {
    return platform::IsSymbolicLink(favorites + "/" + entry.name);
  });
  // Each current item is checked before anything changes, so a refusal here leaves both folders
  // untouched.
  for (const platform::DirectoryEntry& entry : current) {
    const std::string item = favorites + "/" + entry.name;
    if (!platform::CanMoveToTrash(item)) return Stopped(Step::kCantTrash, item);
  }

  const Expected<std::string> beside = platform::MakeFolderBeside(favorites, "restore");
  if (!beside) return Stopped(Step::kNoRoomBeside, favorites, beside.error().text);
  const std::string& staged = *beside;
  BackupOutcome outcome;
  const Expected<platform::CopyCounts> copied =
      platform::CopyFolderContents(backup, staged, Watch(owner));
  if (!copied) return CopyStopped(copied.error(), staged, backup);
  outcome.counts = *copied;

  for (size_t i = 0; i < current.size(); ++i) {
    const std::string item = favorites + "/" + current[i].name;
    if (const Expected<void> trashed = platform::MoveToTrash(item); !trashed) {
      platform::RemoveTree(staged);
      BackupOutcome stopped = Stopped(Step::kTrashRefused, item, trashed.error().text);
      // Items before index i are already in the trash; for i of 0, none are.
      stopped.trashed = i > 0;
      return stopped;
    }
  }

  std::vector<platform::DirectoryEntry> restored;
  platform::ListDirectory(staged, restored);
  for (const platform::DirectoryEntry& entry : restored) {
    if (!platform::RenamePath(staged + "/" + entry.name, favorites + "/" + entry.name)) {
      // Part of the staged items may already have moved, so the staging folder is kept and named
      // in the result.
      BackupOutcome stopped = Stopped(Step::kNotRenamed, staged);
      stopped.trashed = !current.empty();
      return stopped;
    }
  }
  // The staging folder is removed only when it is empty.
  platform::RemoveEmptyFolder(staged);
  outcome.item = backup;
  outcome.trashed = !current.empty();
  return outcome;
}

bool FavoritesBackup::Exists() const {
  // Anything by that name counts, as the menu has always shown it.
  return !m_favorites.empty() && platform::PathExists(BackupPath(m_favorites));
}

// Unlike Exists, a file bearing the backup's name does not count here.
bool FavoritesBackup::CanRestore() const {
  return !m_favorites.empty() && platform::IsFolder(BackupPath(m_favorites));
}
