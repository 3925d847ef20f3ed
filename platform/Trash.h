#pragma once

#include <string>

#include "platform/Error.h"

// The desktop's trash (the freedesktop.org trash of the user), where deleted items stay
// recoverable. Items move by their bytes: any name the file system allows can go, whatever its
// encoding.
namespace platform {

// Whether MoveToTrash can take the item: it exists, and a symbolic link among them points
// somewhere. Lets a caller refuse before it changes anything.
bool CanMoveToTrash(const std::string& path);

// Moves the file, folder or symbolic link (the link itself) into the trash of its file system:
// the home trash ($XDG_DATA_HOME/Trash) for an item on the home trash's file system, else the
// trash at the top of the item's own (".Trash/UID" when the administrator made one, else
// ".Trash-UID"). The item goes under a name no other trashed item has, with a ".trashinfo" note
// of where it came from. On failure it stays where it was, and the error says why: nothing is
// ever copied or deleted for good.
Expected<void> MoveToTrash(const std::string& path);
// The same for the entry of that name in an open folder (folderFd); pathByName is where the user
// knows it, for the note.
Expected<void> MoveToTrashAt(int folderFd, const std::string& name, const std::string& pathByName);

}  // namespace platform
