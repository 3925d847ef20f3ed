#pragma once

#include "model/FavoriteNode.h"

// The walks over a favorites tree, written once. They follow the nodes' own links (a parent
// link leads back up), so they need no stack and no recursion: a tree of any depth is walked in
// constant memory.

// The node after this one below top, a parent before its children and siblings in list order;
// null after the last. Top itself is never returned.
template <typename Node>
Node* NextInOrder(Node* node, const FavoriteNode* top) {
  if (node->firstChild) return node->firstChild;
  for (; node != top; node = node->parent) {
    if (node->nextSibling) return node->nextSibling;
  }
  return nullptr;
}

// Visits every node below top in that order. visit(node) says whether to go into the node's
// children; left(node), when given, is called for each node visit went into, once everything
// below it was visited (also when it has no children).
struct NothingToDo {
  template <typename Node>
  void operator()(Node*) const {}
};
template <typename Node, typename Visit, typename Left = NothingToDo>
void WalkBelow(Node* top, Visit visit, Left left = {}) {
  if (!top) return;
  for (Node* node = top->firstChild; node;) {
    if (visit(node)) {
      if (node->firstChild) {
        node = node->firstChild;
        continue;
      }
      left(node);
    }
    while (!node->nextSibling) {
      node = node->parent;
      if (node == top) return;
      left(node);
    }
    node = node->nextSibling;
  }
}
