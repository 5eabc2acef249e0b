// Map from text keys to objects, in the alphabetical key order of CompareStringLocale. The objects
// are not owned: only Remove with its free flag and FreeObjects free them.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <string>

class TObject;

struct TStringObjMap {
  std::string Key;
  TObject* Obj;
};

class TStringObjMapRBTNodeHeap : public TElementHeap {
public:
  TStringObjMapRBTNodeHeap();
};

extern template class TRBTree<TStringObjMap, TStringObjMapRBTNodeHeap>;

class TStringObjMapRBTree : public TRBTree<TStringObjMap, TStringObjMapRBTNodeHeap> {
public:
  explicit TStringObjMapRBTree(TStringObjMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the object of a present key (the former object is not freed).
  void Put(const std::string& key, TObject* obj);
  // The stored object; false and nil for an absent key.
  bool TryGet(const std::string& key, TObject*& obj);
  // Deletes the entry of a present key, first freeing its object when freeObject is set.
  void Remove(const std::string& key, bool freeObject);
  // Frees every stored object and sets each entry's object to nil; the entries stay.
  void FreeObjects();
};
