/*
 * Implements the TreeView algorithms declared in TreeViewOps.h. ToggleSelectedCheck relies on the
 * order of its two steps: it sets the subtree before updating the ancestors. The subtree walks
 * keep their own stacks of items, so a deep tree does not deepen the call stack.
 */
#include "model/TreeViewOps.h"

#include <vector>

#include "model/TreeWalk.h"

int ShowTree(TreeView& view, FavoriteNode* node) {
  if (!node) return 1;
  // Every box starts checked. A tree no view has shown yet holds 0 in every node, which reads as
  // checked: a new tree (a million nodes at start-up) needs no walk. Its top is marked, so the
  // next fill walks.
  if (node->check != 0) {
    WalkBelow(node, [](FavoriteNode* below) {
      below->check = kChecked;
      return true;
    });
  }
  node->check = kChecked;
  view.ShowNodes(node);
  return 0;
}

int SetSubtreeCheck(TreeView& view, TreeItem item, int state) {
  std::vector<TreeItem> pending{item};
  while (!pending.empty()) {
    const TreeItem current = pending.back();
    pending.pop_back();
    view.SetCheck(current, state);
    const int count = view.ChildCount(current);
    // Children are pushed last to first, so the first child is popped next and items are visited
    // parent first, in list order.
    for (int i = count - 1; i >= 0; --i) pending.push_back(view.ChildAt(current, i));
  }
  return 0;
}

int AllChildrenHaveCheck(const TreeView& view, TreeItem item, int state) {
  const int count = view.ChildCount(item);
  for (int i = 0; i < count; ++i) {
    if (view.GetCheck(view.ChildAt(item, i)) != state) return 0;
  }
  return 1;
}

int UpdateAncestorChecks(TreeView& view, TreeItem item, int state) {
  for (TreeItem parent = view.Parent(item); parent; parent = view.Parent(parent)) {
    // A parent is judged only by its direct children. With one of three children unchecked, the
    // parent becomes kPartial, so every ancestor above it also becomes partial.
    view.SetCheck(parent, AllChildrenHaveCheck(view, parent, state) ? state : kPartial);
  }
  return 0;
}

int ToggleSelectedCheck(TreeView& view, int keyCode) {
  if (keyCode != kSpaceKey) return 0;
  const TreeItem selected = view.Selected();
  if (!selected) return 0;
  // Any state other than checked, partial included, toggles to checked.
  const int state = view.GetCheck(selected) == kChecked ? kUnchecked : kChecked;
  SetSubtreeCheck(view, selected, state);
  UpdateAncestorChecks(view, selected, state);
  return 0;
}

int ExpandAll(TreeView& view, TreeItem item) {
  if (!item) return 0;
  std::vector<TreeItem> pending{item};
  while (!pending.empty()) {
    const TreeItem current = pending.back();
    pending.pop_back();
    view.Expand(current);
    const int count = view.ChildCount(current);
    for (int i = count - 1; i >= 0; --i) {
      const TreeItem child = view.ChildAt(current, i);
      // Childless items are never pushed, so Expand is called only on the start item and on items
      // with children.
      if (view.ChildCount(child) > 0) pending.push_back(child);
    }
  }
  return 0;
}
