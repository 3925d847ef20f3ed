// Any bytes read as a browser's bookmarks file give a tree whose every name can be a file name
// and whose every address can be saved in a shortcut; the file written from it reads back as the
// same tree, with nothing more to rename or leave out, and is written again byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/BookmarksFile.h"
#include "model/FavoritesTree.h"
#include "tests/fuzz/FuzzBookmarks.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FavoritesTree first;
  const BookmarksRead read = ReadBookmarks(bytes, first);
  if (read.status != BookmarksRead::Status::kRead) {
    Require(first.Empty(), "a refused file leaves the tree empty");
    return 0;
  }
  fuzzcheck::CheckBookmarksTree(first, read);
  fuzzcheck::CheckRoundTrip(first);
  return 0;
}
