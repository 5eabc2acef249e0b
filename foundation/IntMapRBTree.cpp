// Integer-to-integer map.
#include "foundation/IntMapRBTree.h"

#include "foundation/RBTreeImpl.h"

// Instantiates the tree for integer pairs of key and value and wraps its insert and find so that
// callers pass keys, not items.
template class TRBTree<TIntMap, TIntMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntMap& a, const TIntMap& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntMapRBTNodeHeap::TIntMapRBTNodeHeap() : TElementHeap(sizeof(TRBTreeNode<TIntMap>), 256) {}

TIntMapRBTree::TIntMapRBTree(TIntMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TIntMapRBTree::Put(int32_t key, int32_t value) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TIntMapRBTree::TryGet(int32_t key, int32_t& value) {
  const TNode* node = Find({key, 0});
  // Leaving before the assignment lets a caller preset value as its own default.
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
