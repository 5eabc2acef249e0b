// Integer-pair-to-integer map.
#include "foundation/IntIntIntMap.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for key pairs and offers Put and TryGet over it, with each pair compared
// as one combined key.
template class TRBTree<TIntIntInt, TIntIntIntMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntIntInt& a, const TIntIntInt& b) {
  // Key2 counts only when Key1 is equal: (1, 9) comes before (2, 0), and (2, 0) before (2, 5).
  if (a.Key1 != b.Key1) return a.Key1 < b.Key1 ? -1 : 1;
  if (a.Key2 != b.Key2) return a.Key2 < b.Key2 ? -1 : 1;
  return 0;
}

}  // namespace

TIntIntIntMapRBTNodeHeap::TIntIntIntMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntIntInt>), 256) {}

TIntIntIntMap::TIntIntIntMap(TIntIntIntMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TIntIntIntMap::Put(int32_t key1, int32_t key2, int32_t value) {
  TNode* node = nullptr;
  if (!InsertGetNode({key1, key2, value}, node)) node->Item.Value = value;
}

bool TIntIntIntMap::TryGet(int32_t key1, int32_t key2, int32_t& value) {
  // The 0 is filler; CompareKeys never reads Value.
  const TNode* node = Find({key1, key2, 0});
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
