// Map from signed integers to single-precision values, in ascending key order.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TIntFloatMap {
  int32_t Key;
  float Value;
};

class TIntFloatMapRBTNodeHeap : public TElementHeap {
public:
  TIntFloatMapRBTNodeHeap();
};

extern template class TRBTree<TIntFloatMap, TIntFloatMapRBTNodeHeap>;

class TIntFloatMapRBTree : public TRBTree<TIntFloatMap, TIntFloatMapRBTNodeHeap> {
public:
  explicit TIntFloatMapRBTree(TIntFloatMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key.
  void Put(int32_t key, float value);
  // False for an absent key, value untouched.
  bool TryGet(int32_t key, float& value);
  // Deletes the key; an absent key is ignored.
  void Remove(int32_t key);
};
