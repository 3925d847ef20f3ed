#pragma once

#include <string>
#include <string_view>

#include "model/BookmarksBuilder.h"
#include "model/FavoritesTree.h"
#include "platform/Error.h"

class CommandOwner;

// Chromium keeps a profile's bookmarks in its file "Bookmarks": JSON whose "roots" hold the
// folders "bookmark_bar", "other" and "synced" (the mobile bookmarks); a folder is {"type":
// "folder", "name", "children": [...]}, a link {"type": "url", "name", "url"}. The browser
// replaces the file whole whenever it changes, so it can be read while the browser runs.
//
// Reading gives the tree the browser's own export gives: the bookmarks bar (as the links folder),
// then what "other" and "synced" hold, at the top.

// The bookmarks in the bytes of a Bookmarks file. JSON that is damaged, nested or counted past
// the limits, or that holds no roots is refused, and the tree is left empty.
Expected<BookmarksRead> ReadChromiumBookmarks(std::string_view json, FavoritesTree& tree,
                                              const BookmarksOptions& options = {},
                                              CommandOwner* owner = nullptr);

// The same from the profile folder's Bookmarks file (at most kMaxBookmarksFile bytes).
Expected<BookmarksRead> ReadChromiumProfile(const std::string& profileFolder, FavoritesTree& tree,
                                            const BookmarksOptions& options = {},
                                            CommandOwner* owner = nullptr);
