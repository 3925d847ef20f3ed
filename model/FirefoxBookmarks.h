#pragma once

#include <cstddef>
#include <string>

#include "model/BookmarksBuilder.h"
#include "model/FavoritesTree.h"
#include "platform/Error.h"

class CommandOwner;

// Firefox keeps a profile's bookmarks in "places.sqlite", an SQLite database in write-ahead-log
// mode that the running browser holds with an exclusive lock: moz_bookmarks (id, type, parent,
// position, title, fk) joined with moz_places (id, url). The roots are known by their GUIDs
// ("menu________", "toolbar_____", ...); profiles older than those GUIDs name them in
// moz_bookmarks_roots.
//
// Reading gives the tree the browser's own export gives: the bookmarks menu's folders and links
// at the top, then the toolbar (as the links folder) and "Other Bookmarks" when they hold
// anything, and "Mobile Bookmarks" when it does (the export leaves those out, the import doesn't
// lose them). Tags and separators are no bookmarks.

// Larger than any places.sqlite Firefox keeps (it expires history long before).
inline constexpr std::size_t kMaxPlacesFile = std::size_t(1) << 30;

// The bookmarks of the profile in the folder. places.sqlite and its log are copied into a new
// folder inside workFolder and read from that copy, read-only, so a running Firefox is never
// waited for, locked out or written to; a copy taken while Firefox wrote is taken again. The copy
// is removed afterwards. Unless it succeeds the tree is left empty.
Expected<BookmarksRead> ReadFirefoxProfile(const std::string& profileFolder,
                                           const std::string& workFolder, FavoritesTree& tree,
                                           const BookmarksOptions& options = {},
                                           CommandOwner* owner = nullptr);

// The bookmarks of a places database as it lies, opened read-only (its log beside it is read, so
// the folder must let SQLite make the log's index there). A damaged database, or one that is no
// places database, is refused.
Expected<BookmarksRead> ReadPlacesDatabase(const std::string& databaseFile, FavoritesTree& tree,
                                           const BookmarksOptions& options = {},
                                           CommandOwner* owner = nullptr);
