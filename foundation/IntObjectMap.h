// Map from signed integers to objects, in ascending key order. The objects are not owned: only
// Remove with its free flag and FreeObjects free them.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

class TObject;

struct TIntObjectMapItem {
  int32_t Key;
  TObject* Obj;
};

class TIntObjectMapRBTNodeHeap : public TElementHeap {
public:
  TIntObjectMapRBTNodeHeap();
};

extern template class TRBTree<TIntObjectMapItem, TIntObjectMapRBTNodeHeap>;

class TIntObjectMap : public TRBTree<TIntObjectMapItem, TIntObjectMapRBTNodeHeap> {
public:
  explicit TIntObjectMap(TIntObjectMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the object of a present key (the former object is not freed).
  void Put(int32_t key, TObject* obj);
  // The stored object; nil for an absent key.
  TObject* Get(int32_t key);
  // Deletes the entry of a present key, first freeing its object when freeObject is set.
  void Remove(int32_t key, bool freeObject);
  // Frees every stored object and sets each entry's object to nil; the entries stay.
  void FreeObjects();
};
