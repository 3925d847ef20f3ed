/*
 * Writes a favorites tree as text lines of "/"-joined name paths, a link's line adding a tab and
 * its address, and unchecks nodes found by such a path. Both walk the tree through
 * ForEachBelowRoot, which rebuilds each path by cutting one shared string back to its parent
 * folder's length.
 */
#include "commands/TreePaths.h"

#include <vector>

#include "model/TreeWalk.h"

namespace commands {
namespace {

// Visits every node below the root, depth-first in list order, with its path.
template <typename Node, typename Visit>
void ForEachBelowRoot(Node* root, Visit visit) {
  std::string path;
  std::vector<std::size_t> parents;  // the length of each open folder's path
  WalkBelow(
      root,
      [&](Node* node) {
        // After "A/b" with parents holding 1, a sibling "c" cuts the path back to "A" and becomes
        // "A/c".
        path.resize(parents.empty() ? 0 : parents.back());
        if (!parents.empty()) path += '/';
        path += node->Name();
        visit(node, path);
        if (node->firstChild) parents.push_back(path.size());
        return node->firstChild != nullptr;
      },
      [&](Node*) { parents.pop_back(); });
}

}  // namespace

std::string TreeLines(const FavoritesTree& tree) {
  std::string lines;
  ForEachBelowRoot(static_cast<const FavoriteNode*>(tree.Root()),
                   [&lines](const FavoriteNode* node, const std::string& path) {
                     lines += path;
                     if (node->IsLink()) {
                       lines += '\t';
                       lines += node->Url();
                     }
                     lines += '\n';
                   });
  return lines;
}

bool ExcludePath(FavoritesTree& tree, std::string_view path) {
  bool found = false;
  ForEachBelowRoot(tree.Root(), [&](FavoriteNode* node, const std::string& nodePath) {
    // Every match is unchecked, not only the first, as siblings may share a name.
    if (nodePath == path) {
      node->check = kUnchecked;
      found = true;
    }
  });
  return found;
}

}  // namespace commands
