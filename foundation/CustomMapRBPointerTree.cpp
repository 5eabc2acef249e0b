// Reference-to-reference map in a caller's order.
#include "foundation/CustomMapRBPointerTree.h"

#include "foundation/RBTreeImpl.h"

// Maps one untyped pointer to another in a red-black tree whose items are compared by key alone,
// so a lookup can pass a null value.
template class TRBTree<TCustomPtrMap, TCustomPtrMapRBTNodeHeap>;

TCustomPtrMapRBTNodeHeap::TCustomPtrMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TCustomPtrMap>), 256) {}

// The base is built before KeyCompare, so the lambda captures this and reads the member only when
// a comparison runs.
TCustomPtrMapRBTree::TCustomPtrMapRBTree(TPtrKeyCompare compare, TCustomPtrMapRBTNodeHeap* heap)
    : TRBTree([this](const TCustomPtrMap& a, const TCustomPtrMap& b) {
                return KeyCompare(a.Key, b.Key);
              },
              heap),
      KeyCompare(std::move(compare)) {}

void TCustomPtrMapRBTree::Put(void* key, void* value) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TCustomPtrMapRBTree::TryGet(void* key, void*& value) {
  const TNode* node = Find({key, nullptr});
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
