// Map from signed integers to text, in ascending key order: users call the tree operations and
// read the nodes' Item directly.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>
#include <string>

struct TIntStringMap {
  int32_t Key;
  std::string Value;
};

class TIntStringMapRBTNodeHeap : public TElementHeap {
public:
  TIntStringMapRBTNodeHeap();
};

extern template class TRBTree<TIntStringMap, TIntStringMapRBTNodeHeap>;

class TIntStringMapRBTree : public TRBTree<TIntStringMap, TIntStringMapRBTNodeHeap> {
public:
  explicit TIntStringMapRBTree(TIntStringMapRBTNodeHeap* heap = nullptr);
};
