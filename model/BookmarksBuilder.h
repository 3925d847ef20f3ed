#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/FavoritesTree.h"

// What reading a browser's bookmarks (a bookmarks file or a profile) gave, besides the tree.
struct BookmarksRead {
  enum class Status {
    kRead,
    kCantRead,      // the file can't be opened or read to its end
    kTooLarge,      // larger than kMaxBookmarksFile
    kTooMany,       // more than kMaxBookmarks folders and links
    kNotBookmarks,  // neither the format's DOCTYPE nor a <DL> list in it
    kInterrupted,   // the owner asked to stop
  };
  // A name the reader made up or changed, by the path of the node as it is now.
  struct Renamed {
    std::string path;  // "News/AC-DC"
    std::string why;
  };

  Status status = Status::kRead;
  std::size_t folders = 0;
  std::size_t links = 0;
  // Bookmarks left out: without an address, bookmarklets ("javascript:"), queries that only the
  // browser that made them can run ("place:"), and addresses too long to be web addresses.
  std::size_t withoutAddress = 0;
  std::size_t scripts = 0;
  std::size_t queries = 0;
  std::size_t tooLong = 0;
  std::vector<Renamed> renamed;
  // The file stops before its lists are closed (cut off while it was written or copied): the tree
  // holds what came before the cut, without a name the cut may have shortened.
  bool endsEarly = false;
};

// Favicons are written into the file inline, a kilobyte or more per bookmark, so real exports
// of a few ten thousand bookmarks pass 64 MiB.
inline constexpr std::size_t kMaxBookmarksFile = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxBookmarks = 1000000;
// Names are cut to this many bytes, so that a name, a number to keep it apart and ".url" fit in
// a file name.
inline constexpr std::size_t kMaxBookmarkName = 200;
inline constexpr std::size_t kMaxBookmarkUrl = 64 * 1024;

struct BookmarksOptions {
  // The Favorites folder's links folder, which browsers show as their bookmarks toolbar: the
  // shell's "LinksFolderName", "Links" when it has none.
  std::string linksFolder = "Links";
};

// Builds the tree a browser's bookmarks give, as the scan makes one: a root "Favorites", folders
// by name, links as name, 0x01 and address. Every reader (a bookmarks file, a browser's profile)
// hands it the folders and links in the browser's order with their titles as the browser has
// them. Names become names a file can have; the browser's toolbar becomes the links folder; and
// each link in a folder on disk gets a name of its own, because a synchronisation gives a link
// the address of another link of the same name, so two bookmarks "Home" would otherwise leave one
// shortcut. Every changed name is reported in BookmarksRead::renamed.
class BookmarksBuilder {
 public:
  // A folder being filled. Folders of one name in one folder are one folder on disk, so names
  // are kept apart per folder on disk (its group), not per folder node.
  struct Folder {
    FavoriteNode* node = nullptr;
    std::size_t group = 0;
  };

  // Empties the tree and gives it its root.
  BookmarksBuilder(FavoritesTree& tree, BookmarksRead& read, const BookmarksOptions& options);
  ~BookmarksBuilder();
  BookmarksBuilder(const BookmarksBuilder&) = delete;
  BookmarksBuilder& operator=(const BookmarksBuilder&) = delete;

  Folder Root() const;
  // A folder of that title in the folder; the browser's toolbar (toolbar set) becomes the links
  // folder. Nothing once kMaxBookmarks folders and links are in (TooMany()).
  std::optional<Folder> AddFolder(const Folder& in, std::string_view title, bool toolbar = false);
  // A link, or one more bookmark counted as left out (no address, a script, a query, too long).
  void AddLink(const Folder& in, std::string_view title, std::string_view url);
  bool TooMany() const;
  // Gives links that share a name in one folder on disk names of their own and fills the read's
  // renamed list, in the browser's order. Once, after the last folder or link.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
