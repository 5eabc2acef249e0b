// Map from signed integers to pairs of single-precision values, in ascending key order.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TIntFloatFloatMap {
  int32_t Key;
  float Value1;
  float Value2;
};

class TIntFloatFloatMapRBTNodeHeap : public TElementHeap {
public:
  TIntFloatFloatMapRBTNodeHeap();
};

extern template class TRBTree<TIntFloatFloatMap, TIntFloatFloatMapRBTNodeHeap>;

class TIntFloatFloatMapRBTree : public TRBTree<TIntFloatFloatMap, TIntFloatFloatMapRBTNodeHeap> {
public:
  explicit TIntFloatFloatMapRBTree(TIntFloatFloatMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces both values of a present key.
  void Put(int32_t key, float value1, float value2);
  // False for an absent key, both outputs untouched.
  bool TryGet(int32_t key, float& value1, float& value2);
};
