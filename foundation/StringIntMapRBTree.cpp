// Text-to-integer map.
#include "foundation/StringIntMapRBTree.h"

#include "foundation/RBTreeImpl.h"
#include "foundation/StringCollation.h"

// Instantiates the shared red-black tree for text keys with integer values, ordered by key alone,
// so keys differing only in case remain separate entries.
template class TRBTree<TStringIntMap, TStringIntMapRBTNodeHeap>;

namespace {

int CompareKeys(const TStringIntMap& a, const TStringIntMap& b) {
  return CompareStringLocale(a.Key, b.Key);
}

}  // namespace

TStringIntMapRBTNodeHeap::TStringIntMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TStringIntMap>), 256) {}

TStringIntMapRBTree::TStringIntMapRBTree(TStringIntMapRBTNodeHeap* heap)
    : TRBTree(CompareKeys, heap) {}

void TStringIntMapRBTree::Put(const std::string& key, int32_t value) {
  TNode* node = nullptr;
  // A refused insert hands back the node already holding the key, so one descent serves both
  // adding and replacing.
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TStringIntMapRBTree::TryGet(const std::string& key, int32_t& value) {
  const TNode* node = Find({key, 0});
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
