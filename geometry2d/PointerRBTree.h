// Ordered set of untyped references, ordered by a compare that its creator supplies: the point
// and line indexes of the planar graph and the event queue of its sweep.
#pragma once

#include "geometry2d/ElementStore.h"

#include "foundation/RBTree.h"

class TPointerRBTNodeHeap : public TGrowingElementHeap {
public:
  TPointerRBTNodeHeap();
};

extern template class TRBTree<void*, TPointerRBTNodeHeap>;

class TPointerRBTree : public TRBTree<void*, TPointerRBTNodeHeap> {
public:
  explicit TPointerRBTree(TItemCompare compare, TPointerRBTNodeHeap* heap = nullptr);
  // Copies out the item of the smallest node and deletes that node; false on an empty tree.
  bool PopFirst(void*& item);
};
