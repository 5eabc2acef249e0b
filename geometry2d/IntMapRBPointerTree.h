// Map from signed integers to untyped references, in ascending key order (the mesh cutting keeps
// its per-edge records in one). The values are the caller's: the map never frees them.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TIntPtrMap {
  int32_t Key;
  void* Value;
};

class TIntPtrMapRBTNodeHeap : public TElementHeap {
public:
  TIntPtrMapRBTNodeHeap();
};

extern template class TRBTree<TIntPtrMap, TIntPtrMapRBTNodeHeap>;

class TIntPtrMapRBTree : public TRBTree<TIntPtrMap, TIntPtrMapRBTNodeHeap> {
public:
  explicit TIntPtrMapRBTree(TIntPtrMapRBTNodeHeap* heap = nullptr);
  // Inserts the pair, or overwrites the value of a present key.
  void SetValue(int32_t key, void* value);
  // False for an absent key, value untouched.
  bool TryGetValue(int32_t key, void*& value);
};
