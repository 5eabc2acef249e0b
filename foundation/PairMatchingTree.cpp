// Pair-keyed map.
#include "foundation/PairMatchingTree.h"

#include "foundation/RBTreeImpl.h"

// Keeps values under pairs of keys in a tree ordered by Key1, then Key2. Put, TryGet and Remove
// all pass their keys through Normalised first, so an unordered tree handles (9, 4) as (4, 9) in
// each of them.
template class TRBTree<TPairMatching, TPairMatchingNodeHeap>;

namespace {

int CompareKeys(const TPairMatching& a, const TPairMatching& b) {
  if (a.Key1 != b.Key1) return a.Key1 < b.Key1 ? -1 : 1;
  if (a.Key2 != b.Key2) return a.Key2 < b.Key2 ? -1 : 1;
  return 0;
}

}  // namespace

TPairMatchingNodeHeap::TPairMatchingNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TPairMatching>), 256) {}

TPairMatchingTree::TPairMatchingTree(bool ordered) : TRBTree(CompareKeys, nullptr), Ordered(ordered) {}

TPairMatching TPairMatchingTree::Normalised(uintptr_t a, uintptr_t b, void* value) const {
  if (Ordered || a < b) return {a, b, value};
  return {b, a, value};
}

void TPairMatchingTree::Put(uintptr_t a, uintptr_t b, void* value) {
  TNode* node = nullptr;
  // A present pair keeps its node and only the value changes, which cannot disturb the order
  // because CompareKeys ignores Value.
  if (!InsertGetNode(Normalised(a, b, value), node)) node->Item.Value = value;
}

bool TPairMatchingTree::TryGet(uintptr_t a, uintptr_t b, void*& value) {
  const TNode* node = Find(Normalised(a, b, nullptr));
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}

void TPairMatchingTree::Remove(uintptr_t a, uintptr_t b) { Delete(Normalised(a, b, nullptr)); }
