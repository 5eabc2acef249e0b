// Integer-to-float-pair map.
#include "foundation/IntFloatFloatMapRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree code for this item type, which the header's extern template leaves to this
// place, and adds Put and TryGet as keyed access over whole items.
template class TRBTree<TIntFloatFloatMap, TIntFloatFloatMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntFloatFloatMap& a, const TIntFloatFloatMap& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntFloatFloatMapRBTNodeHeap::TIntFloatFloatMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntFloatFloatMap>), 256) {}

TIntFloatFloatMapRBTree::TIntFloatFloatMapRBTree(TIntFloatFloatMapRBTNodeHeap* heap)
    : TRBTree(CompareKeys, heap) {}

void TIntFloatFloatMapRBTree::Put(int32_t key, float value1, float value2) {
  TNode* node = nullptr;
  // False means the key was already there and node points to its entry; a new entry already
  // carries both values.
  if (!InsertGetNode({key, value1, value2}, node)) {
    node->Item.Value1 = value1;
    node->Item.Value2 = value2;
  }
}

bool TIntFloatFloatMapRBTree::TryGet(int32_t key, float& value1, float& value2) {
  const TNode* node = Find({key, 0.0f, 0.0f});
  if (node == nullptr) return false;
  value1 = node->Item.Value1;
  value2 = node->Item.Value2;
  return true;
}
