// Integer-to-reference map.
#include "geometry2d/IntMapRBPointerTree.h"

#include "foundation/RBTreeImpl.h"

// Compiles the tree for key-reference pairs once, matching the header's extern template, and wraps
// its insert and find by key.
template class TRBTree<TIntPtrMap, TIntPtrMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntPtrMap& a, const TIntPtrMap& b) {
  // Compared, not subtracted: INT32_MIN - 1 would overflow.
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntPtrMapRBTNodeHeap::TIntPtrMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntPtrMap>), 256) {}

TIntPtrMapRBTree::TIntPtrMapRBTree(TIntPtrMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TIntPtrMapRBTree::SetValue(int32_t key, void* value) {
  TNode* node = nullptr;
  // A false return means the key was present, so its node's value is overwritten.
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TIntPtrMapRBTree::TryGetValue(int32_t key, void*& value) {
  // The null is filler: CompareKeys reads only Key.
  const TNode* node = Find({key, nullptr});
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
