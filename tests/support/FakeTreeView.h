/*
 * Lets tests run TreeView code straight on a FavoriteNode tree: ShowNodes only records the top
 * node, each query follows the nodes' own links, and SetCheck writes into the nodes themselves, so
 * a test reads the result from the tree it built.
 */
#pragma once

#include <set>

#include "model/TreeView.h"

namespace testsupport {

// A tree view in memory over the tree itself, for the model's and the tree-view algorithms'
// tests: its items are the nodes, its check boxes their `check`.
class FakeTreeView : public TreeView {
 public:
  TreeItem ShowNodes(FavoriteNode* top) override {
    top_ = top;
    expanded_.clear();
    return top;
  }
  int GetCheck(TreeItem item) const override { return item ? AsNode(item)->Check() : 0; }
  void SetCheck(TreeItem item, int state) override {
    AsNode(item)->check = static_cast<unsigned char>(state);
  }
  // The null item stands for the invisible root above the shown top, whose one child is that top.
  int ChildCount(TreeItem item) const override {
    if (!item) return top_ ? 1 : 0;
    return static_cast<int>(AsNode(item)->childCount);
  }
  // Steps index siblings along from the first child with no bound, so index must be below
  // ChildCount.
  TreeItem ChildAt(TreeItem item, int index) const override {
    if (!item) return top_;
    const FavoriteNode* child = AsNode(item)->firstChild;
    while (index-- > 0) child = child->nextSibling;
    return child;
  }
  // The shown top has no parent here even when its node has one, so upward walks stop at it.
  TreeItem Parent(TreeItem item) const override {
    return item == top_ ? nullptr : AsNode(item)->parent;
  }
  TreeItem Selected() const override { return selected; }
  void Expand(TreeItem item) override { expanded_.insert(item); }
  void DeleteAllItems() override {
    top_ = nullptr;
    expanded_.clear();
  }

  bool IsExpanded(TreeItem item) const { return expanded_.count(item) > 0; }
  // Every item at every level.
  int Count() const {
    int count = 0;
    for (const FavoriteNode* node = top_; node; node = Next(node)) ++count;
    return count;
  }
  static FavoriteNode* AsNode(TreeItem item) {
    return const_cast<FavoriteNode*>(static_cast<const FavoriteNode*>(item));
  }

  TreeItem selected = nullptr;

 private:
  // Pre-order step: the first child, else the next sibling of the nearest ancestor below top_, so
  // a shown subtree never runs on into top_'s siblings.
  const FavoriteNode* Next(const FavoriteNode* node) const {
    if (node->firstChild) return node->firstChild;
    for (; node != top_; node = node->parent) {
      if (node->nextSibling) return node->nextSibling;
    }
    return nullptr;
  }

  FavoriteNode* top_ = nullptr;
  std::set<TreeItem> expanded_;
};

}  // namespace testsupport
