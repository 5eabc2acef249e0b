// Map from signed integers to signed integers, in ascending key order.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TIntMap {
  int32_t Key;
  int32_t Value;
};

class TIntMapRBTNodeHeap : public TElementHeap {
public:
  TIntMapRBTNodeHeap();
};

extern template class TRBTree<TIntMap, TIntMapRBTNodeHeap>;

class TIntMapRBTree : public TRBTree<TIntMap, TIntMapRBTNodeHeap> {
public:
  explicit TIntMapRBTree(TIntMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key.
  void Put(int32_t key, int32_t value);
  // False for an absent key, value keeping what it held.
  bool TryGet(int32_t key, int32_t& value);
};
