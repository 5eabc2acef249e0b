// Set of untyped references.
#include "geometry2d/PointerRBTree.h"

#include "foundation/RBTreeImpl.h"

// Emits the tree code once, from RBTreeImpl.h, for every unit that sees the header's extern
// template declaration.
template class TRBTree<void*, TPointerRBTNodeHeap>;

TPointerRBTNodeHeap::TPointerRBTNodeHeap()
    : TGrowingElementHeap(sizeof(TRBTreeNode<void*>), 256) {}

TPointerRBTree::TPointerRBTree(TItemCompare compare, TPointerRBTNodeHeap* heap)
    : TRBTree(std::move(compare), heap) {}

bool TPointerRBTree::PopFirst(void*& item) {
  TNode* first = First();
  if (first == nullptr) return false;
  // Copied out before DeleteNode, after which the node must not be read; an empty tree leaves item
  // unchanged.
  item = first->Item;
  DeleteNode(first);
  return true;
}
