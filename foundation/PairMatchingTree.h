// Map from a pair of keys (typically two element references, such as the two nodes of an edge) to
// a reference. Unordered trees store a pair smaller key first, so (a, b) and (b, a) are one key.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>

struct TPairMatching {
  uintptr_t Key1;
  uintptr_t Key2;
  void* Value;
};

class TPairMatchingNodeHeap : public TElementHeap {
public:
  TPairMatchingNodeHeap();
};

extern template class TRBTree<TPairMatching, TPairMatchingNodeHeap>;

class TPairMatchingTree : public TRBTree<TPairMatching, TPairMatchingNodeHeap> {
public:
  // Always with its own heap.
  explicit TPairMatchingTree(bool ordered);
  // Inserts the pair, or replaces the value of a present pair.
  void Put(uintptr_t a, uintptr_t b, void* value);
  // False for an absent pair, value untouched.
  bool TryGet(uintptr_t a, uintptr_t b, void*& value);
  // Deletes the pair; an absent pair is ignored.
  void Remove(uintptr_t a, uintptr_t b);

  const bool Ordered;

private:
  TPairMatching Normalised(uintptr_t a, uintptr_t b, void* value) const;
};
