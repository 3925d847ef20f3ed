#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/FavoriteNode.h"
#include "model/FavoritesTree.h"

namespace testsupport {

// A readable picture of a tree for assertions: one line per node, two spaces per level, the URL
// separator shown as " | ", unchecked nodes marked with "-".
inline std::string Describe(const FavoriteNode* node, int depth = 0) {
  std::string out;
  for (; node; node = node->nextSibling) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (node->Unchecked()) out += "-";
    for (char c : node->text) {
      if (c == FavoriteNode::kUrlSeparator) {
        out += " | ";
      } else {
        out += c;
      }
    }
    out += "\n";
    out += Describe(node->firstChild, depth + 1);
  }
  return out;
}

// A tree as sorted lines, "path/" for a folder and "path\taddress" for a link: two trees hold
// the same favorites when their lines are equal, whatever their order.
inline std::multiset<std::string> Lines(const FavoritesTree& tree) {
  std::multiset<std::string> lines;
  std::vector<std::pair<const FavoriteNode*, std::string>> pending;
  if (tree.Root()) pending.emplace_back(tree.Root(), "");
  while (!pending.empty()) {
    auto [node, path] = pending.back();
    pending.pop_back();
    for (const FavoriteNode* c = node->firstChild; c; c = c->nextSibling) {
      const std::string at = path + std::string(c->Name());
      if (c->IsLink()) {
        lines.insert(at + "\t" + std::string(c->Url()));
      } else {
        lines.insert(at + "/");
        pending.emplace_back(c, at + "/");
      }
    }
  }
  return lines;
}

}  // namespace testsupport
