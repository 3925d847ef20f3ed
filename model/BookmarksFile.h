#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/BookmarksBuilder.h"
#include "model/FavoritesTree.h"

class CommandOwner;

// Browsers' bookmarks files ("bookmarks.html", the Netscape bookmark file format that browsers
// export and import): <DL> lists of <DT><H3> folders and <DT><A HREF=...> links.
//
// Reading gives the tree BookmarksBuilder makes of the bookmarks; the folder marked as the
// browser's toolbar (PERSONAL_TOOLBAR_FOLDER) becomes the links folder. The reader walks the file
// once with a stack of open lists, so any depth of nesting is read without recursion.

// Replaces the tree with the bookmarks in the bytes. Unless the status is kRead the tree is left
// empty. An owner is told the progress (in bytes) and asked whether to stop at every mebibyte.
BookmarksRead ReadBookmarks(std::string_view bytes, FavoritesTree& tree,
                            CommandOwner* owner = nullptr, const BookmarksOptions& options = {});
// The same from a file.
BookmarksRead LoadBookmarks(const std::string& fileName, FavoritesTree& tree,
                            CommandOwner* owner = nullptr, const BookmarksOptions& options = {});

// The tree as a bookmarks file that browsers import with the same folders in the same order;
// excluded nodes are left out with everything below them. The links folder (the root's first
// folder named options.linksFolder) is marked as the browser's toolbar. Every folder and link
// gets the date addDate (seconds since 1970): the tree keeps none of its own.
std::string BookmarksText(const FavoritesTree& tree, std::int64_t addDate,
                          const BookmarksOptions& options = {});
// Stores it in the file, whole or not at all: 0, or 1 when it can't be written (an earlier file
// of that name then stays as it was).
int SaveBookmarks(const FavoritesTree& tree, const std::string& fileName, std::int64_t addDate,
                  const BookmarksOptions& options = {});
