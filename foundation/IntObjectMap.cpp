// Integer-to-object map.
#include "foundation/IntObjectMap.h"

#include "foundation/Object.h"
#include "foundation/RBTreeImpl.h"

// Instantiates the tree for object pointers and adds keyed access plus the two calls that free
// objects, which need the full TObject type for delete.
template class TRBTree<TIntObjectMapItem, TIntObjectMapRBTNodeHeap>;

namespace {

int CompareKeys(const TIntObjectMapItem& a, const TIntObjectMapItem& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TIntObjectMapRBTNodeHeap::TIntObjectMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TIntObjectMapItem>), 256) {}

TIntObjectMap::TIntObjectMap(TIntObjectMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TIntObjectMap::Put(int32_t key, TObject* obj) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, obj}, node)) node->Item.Obj = obj;
}

TObject* TIntObjectMap::Get(int32_t key) {
  const TNode* node = Find({key, nullptr});
  // nullptr comes back both for an absent key and for a key stored with nullptr.
  return node != nullptr ? node->Item.Obj : nullptr;
}

void TIntObjectMap::Remove(int32_t key, bool freeObject) {
  TNode* node = Find({key, nullptr});
  if (node == nullptr) return;
  if (freeObject) {
    // The pointer lives in the node, so the object goes before DeleteNode.
    delete node->Item.Obj;
    node->Item.Obj = nullptr;
  }
  DeleteNode(node);
}

void TIntObjectMap::FreeObjects() {
  for (TNode* node = First(); node != nullptr; MoveNext(node)) {
    delete node->Item.Obj;
    // Clearing lets a later freeing call delete nullptr, which does nothing.
    node->Item.Obj = nullptr;
  }
}
