// Integer-to-float map.
#include "foundation/IntFloatMapRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for integer keys with one float each and turns keyed calls into tree calls
// on whole items, which CompareKeys orders by Key alone.
template class TRBTree<TIntFloatMap, TIntFloatMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntFloatMap& a, const TIntFloatMap& b) {
  // Comparing avoids the overflow that subtraction would hit, as with INT32_MIN and 1.
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntFloatMapRBTNodeHeap::TIntFloatMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntFloatMap>), 256) {}

TIntFloatMapRBTree::TIntFloatMapRBTree(TIntFloatMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TIntFloatMapRBTree::Put(int32_t key, float value) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TIntFloatMapRBTree::TryGet(int32_t key, float& value) {
  const TNode* node = Find({key, 0.0f});
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}

// The 0.0f is filler, since the comparison skips Value.
void TIntFloatMapRBTree::Remove(int32_t key) { Delete({key, 0.0f}); }
