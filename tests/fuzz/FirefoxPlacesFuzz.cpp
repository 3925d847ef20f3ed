// Any bytes as a Firefox profile's places.sqlite are refused whole, leaving no tree, or give a
// tree as every browser's bookmarks must. SQLite reads a file, so each input is one, in a folder
// of this process's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/FirefoxBookmarks.h"
#include "tests/fuzz/FuzzBookmarks.h"

using fuzzcheck::Require;

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quillmere-fuzz-places-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Folder() + "/places.sqlite";
  std::filesystem::remove(Folder() + "/places.sqlite-wal");
  std::filesystem::remove(Folder() + "/places.sqlite-shm");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  FavoritesTree tree;
  const auto read = ReadPlacesDatabase(file, tree);
  if (!read) {
    Require(tree.Empty(), "a refused database leaves the tree empty");
    Require(!read.error().text.empty(), "a refusal says why");
    return 0;
  }
  fuzzcheck::CheckBookmarksTree(tree, *read);
  fuzzcheck::CheckRoundTrip(tree);
  return 0;
}
