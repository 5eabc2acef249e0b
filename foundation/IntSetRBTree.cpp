// Set of signed integers.
#include "foundation/IntSetRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates an integer tree with its own node heap type and answers membership by whether a
// search for the value finds a node.
template class TRBTree<int32_t, TIntSetRBTNodeHeap>;

namespace {

int CompareKeys(const int32_t& a, const int32_t& b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

TIntSetRBTNodeHeap::TIntSetRBTNodeHeap() : TElementHeap(sizeof(TRBTreeNode<int32_t>), 256) {}

TIntSet::TIntSet(TIntSetRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

bool TIntSet::Contains(int32_t value) { return Find(value) != nullptr; }
