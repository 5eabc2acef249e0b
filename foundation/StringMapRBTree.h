// Map from text keys to text values, in the alphabetical key order of CompareStringLocale.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <string>

struct TStringMap {
  std::string Key;
  std::string Value;
};

class TStringMapRBTNodeHeap : public TElementHeap {
public:
  TStringMapRBTNodeHeap();
};

extern template class TRBTree<TStringMap, TStringMapRBTNodeHeap>;

class TStringMapRBTree : public TRBTree<TStringMap, TStringMapRBTNodeHeap> {
public:
  explicit TStringMapRBTree(TStringMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key.
  void Put(const std::string& key, const std::string& value);
  // The stored value; false and the empty string for an absent key.
  bool TryGet(const std::string& key, std::string& value);
};
