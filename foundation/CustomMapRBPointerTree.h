// Map from untyped references to untyped references, ordered by a compare that the creator
// supplies. Keys and values are the caller's: the tree never dereferences or frees them.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <functional>

struct TCustomPtrMap {
  void* Key;
  void* Value;
};

// Order of key a (inserted or sought) against key b (a node's): negative, zero or positive.
using TPtrKeyCompare = std::function<int(void* a, void* b)>;

class TCustomPtrMapRBTNodeHeap : public TElementHeap {
public:
  TCustomPtrMapRBTNodeHeap();
};

extern template class TRBTree<TCustomPtrMap, TCustomPtrMapRBTNodeHeap>;

class TCustomPtrMapRBTree : public TRBTree<TCustomPtrMap, TCustomPtrMapRBTNodeHeap> {
public:
  explicit TCustomPtrMapRBTree(TPtrKeyCompare compare, TCustomPtrMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key; the key stored first stays.
  void Put(void* key, void* value);
  // False for an absent key, value untouched.
  bool TryGet(void* key, void*& value);

private:
  TPtrKeyCompare KeyCompare;
};
