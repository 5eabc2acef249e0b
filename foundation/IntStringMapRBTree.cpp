// Integer-to-text map.
#include "foundation/IntStringMapRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for integer keys with text and orders items by Key alone, so a search item
// may carry any text as its Value.
template class TRBTree<TIntStringMap, TIntStringMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntStringMap& a, const TIntStringMap& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntStringMapRBTNodeHeap::TIntStringMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntStringMap>), 256) {}

TIntStringMapRBTree::TIntStringMapRBTree(TIntStringMapRBTNodeHeap* heap)
    : TRBTree(CompareKeys, heap) {}
