#pragma once

#include "model/FavoriteNode.h"

// A tree view as the favorites algorithms see it: a view over the tree itself, whose items are
// the nodes and whose check boxes are the nodes' `check`, reached by position. The Qt view and the
// tests' fake view implement it.
using TreeItem = const void*;  // null means "none" (or, as a parent, the top level)

class TreeView {
 public:
  virtual ~TreeView() = default;

  // Shows the node and everything below it as the view's one top-level item.
  virtual TreeItem ShowNodes(FavoriteNode* top) = 0;

  virtual int GetCheck(TreeItem item) const = 0;
  virtual void SetCheck(TreeItem item, int checkState) = 0;
  // Children of an item (of the top level when item is null), by index.
  virtual int ChildCount(TreeItem item) const = 0;
  virtual TreeItem ChildAt(TreeItem item, int index) const = 0;
  virtual TreeItem Parent(TreeItem item) const = 0;  // null for a top-level item
  virtual TreeItem Selected() const = 0;
  virtual void Expand(TreeItem item) = 0;
  virtual void DeleteAllItems() = 0;

  TreeItem FirstRoot() const { return ChildCount(nullptr) > 0 ? ChildAt(nullptr, 0) : nullptr; }
};
