#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "model/BookmarksFile.h"
#include "model/FavoritesMerge.h"
#include "model/FavoritesTree.h"
#include "platform/ShortcutFile.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTree.h"

// What every tree read from a browser's bookmarks must be, whatever the bytes: a file, a
// profile's database or JSON.
namespace fuzzcheck {

inline bool CanBeAName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxBookmarkName) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// Every name can be a file name, every address can be saved in a shortcut, no script or query is
// taken, every node is counted, and links of one name in one folder on disk (folders of one name
// are one folder there) have one address.
inline void CheckBookmarksTree(const FavoritesTree& tree, const BookmarksRead& read) {
  Require(tree.Root() && tree.Root()->text == "Favorites", "the root is the Favorites folder");
  Require(tree.Root()->nextSibling == nullptr, "the root has no siblings");
  Require(read.folders + read.links + 1 == tree.NodeCount(), "every node is counted");
  std::map<std::pair<std::string, std::string>, std::string> addresses;
  ForEachNode(tree.Root()->firstChild, [&](const FavoriteNode& node) {
    Require(CanBeAName(node.Name()), "every name can be a file name");
    if (!node.IsLink()) return;
    Require(node.firstChild == nullptr, "nothing lies below a link");
    const std::string_view url = node.Url();
    Require(platform::IsSavableUrl(url) && url.size() <= kMaxBookmarkUrl,
            "every address can be saved in a shortcut");
    Require(url.find(FavoriteNode::kUrlSeparator) == std::string_view::npos && url.front() != ' ' &&
                url.back() != ' ',
            "an address is one piece without blanks around it");
    Require(url.rfind("javascript:", 0) != 0 && url.rfind("place:", 0) != 0,
            "no script or query is taken");
    const auto [known, added] =
        addresses.try_emplace({NodePath(node.parent), std::string(node.Name())}, std::string(url));
    Require(added || known->second == url,
            "links of one name in one folder on disk have one address");
  });
}

// The bookmarks file written from the tree reads back as the same tree, with nothing more to
// rename or leave out, and is written again byte for byte.
inline void CheckRoundTrip(const FavoritesTree& first) {
  const std::string text = BookmarksText(first, 1700000000);
  FavoritesTree second;
  const BookmarksRead again = ReadBookmarks(text, second);
  Require(again.status == BookmarksRead::Status::kRead, "the written file is a bookmarks file");
  Require(!again.endsEarly, "the written file is whole");
  Require(SameTree(first.Root(), second.Root()), "the written file reads back the same");
  Require(again.renamed.empty() &&
              again.withoutAddress + again.scripts + again.queries + again.tooLong == 0,
          "nothing read back is renamed or left out");
  Require(BookmarksText(second, 1700000000) == text, "the second write gives the same bytes");
}

}  // namespace fuzzcheck
