// Test helper: checks the red-black and link invariants of a tree.
#pragma once

#include <gtest/gtest.h>

namespace rbtree_checks {

// Black height of the subtree, or -1 after a reported violation.
template <class Tree>
int CheckSubtree(const Tree& tree, const typename Tree::TNode* node,
                 const typename Tree::TNode* parent, int& nodes) {
  if (node == tree.GetSentinel()) return 1;
  ++nodes;
  if (node->Parent != parent) {
    ADD_FAILURE() << "parent link broken";
    return -1;
  }
  if (node->Color == RBRed &&
      (node->Left->Color != RBBlack || node->Right->Color != RBBlack)) {
    ADD_FAILURE() << "red node with a red child";
    return -1;
  }
  const int left = CheckSubtree(tree, node->Left, node, nodes);
  const int right = CheckSubtree(tree, node->Right, node, nodes);
  if (left < 0 || right < 0) return -1;
  if (left != right) {
    ADD_FAILURE() << "black heights differ: " << left << " vs " << right;
    return -1;
  }
  return left + (node->Color == RBBlack ? 1 : 0);
}

// Root black, sentinel intact, consistent parent links and colours, Count equal to the nodes.
template <class Tree>
void ExpectRedBlack(const Tree& tree) {
  const auto* sentinel = tree.GetSentinel();
  ASSERT_EQ(sentinel->Color, RBBlack);
  ASSERT_EQ(sentinel->Left, sentinel);
  ASSERT_EQ(sentinel->Right, sentinel);
  ASSERT_EQ(tree.GetRoot()->Color, RBBlack);
  int nodes = 0;
  ASSERT_GE(CheckSubtree(tree, tree.GetRoot(), nullptr, nodes), 0);
  ASSERT_EQ(nodes, tree.Count);
}

}  // namespace rbtree_checks
