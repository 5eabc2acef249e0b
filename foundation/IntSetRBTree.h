// Set of signed integers with a membership test (the project writer filters mesh ids with it).
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

class TIntSetRBTNodeHeap : public TElementHeap {
public:
  TIntSetRBTNodeHeap();
};

extern template class TRBTree<int32_t, TIntSetRBTNodeHeap>;

class TIntSet : public TRBTree<int32_t, TIntSetRBTNodeHeap> {
public:
  explicit TIntSet(TIntSetRBTNodeHeap* heap = nullptr);
  bool Contains(int32_t value);
};
