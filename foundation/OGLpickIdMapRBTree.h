// Pick ids mapped to two values: the drawable (a reference) and the first vertex that draw the
// picked element.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TOGLpickIdMap {
  int32_t Key;
  uintptr_t Value1;
  int32_t Value2;
};

class TOGLpickIdMapRBTNodeHeap : public TElementHeap {
public:
  TOGLpickIdMapRBTNodeHeap();
};

extern template class TRBTree<TOGLpickIdMap, TOGLpickIdMapRBTNodeHeap>;

class TOGLpickIdMapRBTree : public TRBTree<TOGLpickIdMap, TOGLpickIdMapRBTNodeHeap> {
public:
  explicit TOGLpickIdMapRBTree(TOGLpickIdMapRBTNodeHeap* heap = nullptr);
  // Inserts, or replaces both values of a present id.
  void Put(int32_t id, uintptr_t value1, int32_t value2);
  // False for an absent id, both outputs untouched.
  bool TryGet(int32_t id, uintptr_t& value1, int32_t& value2);
};
