// Set of object references.
#include "foundation/ObjectSetRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for object pointers; the supplied comparison alone decides which
// references count as the same entry.
template class TRBTree<TObject*, TObjectSetRBTNodeHeap>;

TObjectSetRBTNodeHeap::TObjectSetRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TObject*>), 256) {}

TObjectSet::TObjectSet(TItemCompare compare, TObjectSetRBTNodeHeap* heap)
    : TRBTree(std::move(compare), heap) {}
