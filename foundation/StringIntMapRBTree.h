// Map from text keys to signed integers, in the alphabetical key order of CompareStringLocale.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>
#include <string>

struct TStringIntMap {
  std::string Key;
  int32_t Value;
};

class TStringIntMapRBTNodeHeap : public TElementHeap {
public:
  TStringIntMapRBTNodeHeap();
};

extern template class TRBTree<TStringIntMap, TStringIntMapRBTNodeHeap>;

class TStringIntMapRBTree : public TRBTree<TStringIntMap, TStringIntMapRBTNodeHeap> {
public:
  explicit TStringIntMapRBTree(TStringIntMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces the value of a present key.
  void Put(const std::string& key, int32_t value);
  // False for an absent key, value keeping what it held.
  bool TryGet(const std::string& key, int32_t& value);
};
