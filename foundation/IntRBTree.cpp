// Ordered set of signed integers.
#include "foundation/IntRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for plain int32_t items, where the item is its own key, and supplies its
// ascending comparison and node heap.
template class TRBTree<int32_t, TIntRBTNodeHeap>;

namespace {

int CompareKeys(const int32_t& a, const int32_t& b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

TIntRBTNodeHeap::TIntRBTNodeHeap() : TElementHeap(sizeof(TRBTreeNode<int32_t>), 256) {}

TIntRBTree::TIntRBTree(TIntRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}
