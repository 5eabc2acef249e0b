// Pick-id map.
#include "foundation/OGLpickIdMapRBTree.h"

#include "foundation/RBTreeImpl.h"

// Maps signed pick ids to a pair of values, ordered by id alone. Put overwrites an existing entry
// in place, which cannot disturb the order because the key stays the same.
template class TRBTree<TOGLpickIdMap, TOGLpickIdMapRBTNodeHeap>;

namespace {

int CompareKeys(const TOGLpickIdMap& a, const TOGLpickIdMap& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TOGLpickIdMapRBTNodeHeap::TOGLpickIdMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TOGLpickIdMap>), 256) {}

TOGLpickIdMapRBTree::TOGLpickIdMapRBTree(TOGLpickIdMapRBTNodeHeap* heap)
    : TRBTree(CompareKeys, heap) {}

void TOGLpickIdMapRBTree::Put(int32_t id, uintptr_t value1, int32_t value2) {
  TNode* node = nullptr;
  // When the id is taken, node refers to the existing entry, whose values are then replaced.
  if (!InsertGetNode({id, value1, value2}, node)) {
    node->Item.Value1 = value1;
    node->Item.Value2 = value2;
  }
}

bool TOGLpickIdMapRBTree::TryGet(int32_t id, uintptr_t& value1, int32_t& value2) {
  // The zeros are fillers; the comparison reads only Key.
  const TNode* node = Find({id, 0, 0});
  if (node == nullptr) return false;
  value1 = node->Item.Value1;
  value2 = node->Item.Value2;
  return true;
}
