// Ordered set of signed integers (the plain integer tree): users call the tree operations and read
// the nodes' Item directly.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

class TIntRBTNodeHeap : public TElementHeap {
public:
  TIntRBTNodeHeap();
};

extern template class TRBTree<int32_t, TIntRBTNodeHeap>;

class TIntRBTree : public TRBTree<int32_t, TIntRBTNodeHeap> {
public:
  explicit TIntRBTree(TIntRBTNodeHeap* heap = nullptr);
};
