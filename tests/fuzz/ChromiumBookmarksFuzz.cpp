// Any bytes read as a Chromium profile's Bookmarks file are refused whole, leaving no tree, or
// give a tree as every browser's bookmarks must (names, addresses, nothing left to rename when
// written as a bookmarks file and read back).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/ChromiumBookmarks.h"
#include "tests/fuzz/FuzzBookmarks.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FavoritesTree tree;
  const auto read = ReadChromiumBookmarks(bytes, tree);
  if (!read) {
    Require(tree.Empty(), "a refused file leaves the tree empty");
    Require(!read.error().text.empty(), "a refusal says why");
    return 0;
  }
  fuzzcheck::CheckBookmarksTree(tree, *read);
  fuzzcheck::CheckRoundTrip(tree);
  return 0;
}
