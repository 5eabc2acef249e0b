// Map from a pair of signed integers to a signed integer, ordered by the first key, then the second.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TIntIntInt {
  int32_t Key1;
  int32_t Key2;
  int32_t Value;
};

class TIntIntIntMapRBTNodeHeap : public TElementHeap {
public:
  TIntIntIntMapRBTNodeHeap();
};

extern template class TRBTree<TIntIntInt, TIntIntIntMapRBTNodeHeap>;

class TIntIntIntMap : public TRBTree<TIntIntInt, TIntIntIntMapRBTNodeHeap> {
public:
  explicit TIntIntIntMap(TIntIntIntMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key pair.
  void Put(int32_t key1, int32_t key2, int32_t value);
  // False for an absent key pair, value untouched.
  bool TryGet(int32_t key1, int32_t key2, int32_t& value);
};
