// Text-to-text map.
#include "foundation/StringMapRBTree.h"

#include "foundation/RBTreeImpl.h"
#include "foundation/StringCollation.h"

// Instantiates a red-black tree of text pairs ordered by key alone, so a search needs only a probe
// item with an empty value. Put and TryGet go through that one ordering and work on the node it
// leads to.
template class TRBTree<TStringMap, TStringMapRBTNodeHeap>;

namespace {

int CompareKeys(const TStringMap& a, const TStringMap& b) {
  return CompareStringLocale(a.Key, b.Key);
}

}  // namespace

TStringMapRBTNodeHeap::TStringMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TStringMap>), 256) {}

TStringMapRBTree::TStringMapRBTree(TStringMapRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TStringMapRBTree::Put(const std::string& key, const std::string& value) {
  TNode* node = nullptr;
  // A false result means the key was present and node is its entry; only the value is overwritten,
  // so the entry keeps its place in the order.
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TStringMapRBTree::TryGet(const std::string& key, std::string& value) {
  const TNode* node = Find({key, {}});
  if (node == nullptr) {
    value.clear();
    return false;
  }
  value = node->Item.Value;
  return true;
}
