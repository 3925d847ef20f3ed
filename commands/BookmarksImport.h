#pragma once

#include <string>

#include "commands/Commands.h"
#include "model/BookmarksBuilder.h"
#include "platform/CommandOwner.h"

// What importing a bookmarks file and importing a browser's profile share.
namespace commands {

// How the bookmarks map onto the Favorites folder: the browsers' toolbar is the links folder the
// shell names ("LinksFolderName"), "Links" when it names none.
BookmarksOptions BookmarksOptionsForUser();

// Says what was read from the source: its counts, what was left out, every name changed.
void LogRead(CommandOwner& owner, const std::string& source, const BookmarksRead& read);
// Merges the bookmarks into the Favorites folder as Synchronize merges a server copy; the local
// tree is read again afterwards.
Outcome MergeBookmarks(Session& session, const FavoritesTree& bookmarks, SyncOptions options);

}  // namespace commands
