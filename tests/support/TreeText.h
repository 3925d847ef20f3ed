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

// The parts of a text between the separators (empty ones left out).
inline std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(by, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// A tree from lines of paths: "A/" a folder, "A/x|http://..." a link; folders on the way are
// made.
inline FavoritesTree PathTree(const std::string& lines) {
  FavoritesTree tree;
  FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
  for (const std::string& line : Split(lines, '\n')) {
    const std::size_t bar = line.find('|');
    const std::string path = line.substr(0, bar);
    FavoriteNode* at = root;
    std::vector<std::string> names = Split(path, '/');
    const bool link = bar != std::string::npos;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (link && i + 1 == names.size()) {
        tree.AddLink(at, names[i], line.substr(bar + 1));
        break;
      }
      FavoriteNode* found = nullptr;
      for (FavoriteNode* c = at->firstChild; c && !found; c = c->nextSibling) {
        if (!c->IsLink() && c->Name() == names[i]) found = c;
      }
      at = found ? found : tree.AddNode(at, names[i]);
    }
  }
  return tree;
}

}  // namespace testsupport
