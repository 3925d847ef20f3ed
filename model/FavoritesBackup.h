#pragma once

#include <string>

#include "platform/FileTree.h"

class CommandOwner;

// What a Backup or a Restore did, or where it stopped. The command words it.
struct BackupOutcome {
  enum class Step {
    kDone,
    kFolderUnknown,  // the Favorites folder is not known
    kNoBackup,       // Restore: there is no backup folder (item)
    kFolderNotMade,  // Restore: the Favorites folder (item) can't be made
    kNoRoomBeside,   // no folder can be made beside item
    kCopyFailed,     // the copy failed; system says where and why
    kCantTrash,      // before anything changed, item can't be moved to the trash
    kTrashRefused,   // the trash refused item (system says why); see trashedBefore
    kNotRenamed,     // Backup: the copy can't be named item; Restore: the rest is in item
    kStopped,        // the owner asked to stop while it copied: nothing changed
  };
  Step step = Step::kDone;
  std::string item;
  std::string system;
  platform::CopyCounts counts;
  // Backup: the previous backup went to the trash. Restore: what the Favorites folder held did
  // (all of it when done; for kTrashRefused, the items before the one refused).
  bool trashed = false;
};

// Backup and restore of the whole Favorites folder. The backup folder is the Favorites folder's
// path with "2" appended, beside it.
//
// Neither loses data when it fails half-way: Backup copies into a new folder first and replaces
// the previous backup only once the copy is complete; Restore copies the backup in beside the
// Favorites folder first and touches the Favorites folder only once that copy is complete.
// Whatever is replaced goes to the desktop's trash; where the trash can't take it, the work stops
// rather than delete anything for good.
class FavoritesBackup {
 public:
  // favoritesFolder: the Favorites folder as the shell names it now.
  explicit FavoritesBackup(const std::string& favoritesFolder);

  // With an owner, the copy reports its progress and can be stopped (kStopped), its part removed.
  BackupOutcome Backup(CommandOwner* owner = nullptr);
  BackupOutcome Restore(CommandOwner* owner = nullptr);
  // Whether anything bears the backup folder's name (what enables "&Restore").
  bool Exists() const;
  // Whether that is a folder, which Restore can restore from.
  bool CanRestore() const;

  const std::string& FavoritesPath() const { return m_favorites; }
  static std::string BackupPath(const std::string& favorites) { return favorites + "2"; }

 private:
  std::string m_favorites;  // without a trailing slash, so the backup stays beside it
};
