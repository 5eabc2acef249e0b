// Map from text keys to untyped references, in the alphabetical key order of CompareStringLocale,
// or of CompareTextLocale (keys that differ only in case are one key) when created
// case-insensitive.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <string>

struct TStringPointerMap {
  std::string Key;
  void* Value;
};

class TStringPointerMapRBTNodeHeap : public TElementHeap {
public:
  TStringPointerMapRBTNodeHeap();
};

extern template class TRBTree<TStringPointerMap, TStringPointerMapRBTNodeHeap>;

class TStringPointerMapRBTree : public TRBTree<TStringPointerMap, TStringPointerMapRBTNodeHeap> {
public:
  explicit TStringPointerMapRBTree(bool caseSensitive,
                                   TStringPointerMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key; the key stored first stays.
  void Put(const std::string& key, void* value);
  // False for an absent key, value keeping what it held.
  bool TryGet(const std::string& key, void*& value);

  const bool CaseSensitive;
};
