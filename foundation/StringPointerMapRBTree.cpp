// Text-to-reference map, case-sensitive or not.
#include "foundation/StringPointerMapRBTree.h"

#include "foundation/RBTreeImpl.h"
#include "foundation/StringCollation.h"

// Keeps untyped pointers in a red-black tree whose key comparison is picked once, at construction.
// Insertion and search both use that comparison, so it decides which keys count as the same; the
// pointers are copied and never freed here.
template class TRBTree<TStringPointerMap, TStringPointerMapRBTNodeHeap>;

namespace {

int CompareKeysCaseSensitive(const TStringPointerMap& a, const TStringPointerMap& b) {
  return CompareStringLocale(a.Key, b.Key);
}

// With this order "Part" and "PART" are equal, so putting the second replaces the value stored
// under "Part".
int CompareKeysIgnoringCase(const TStringPointerMap& a, const TStringPointerMap& b) {
  return CompareTextLocale(a.Key, b.Key);
}

}  // namespace

TStringPointerMapRBTNodeHeap::TStringPointerMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TStringPointerMap>), 256) {}

TStringPointerMapRBTree::TStringPointerMapRBTree(bool caseSensitive,
                                                 TStringPointerMapRBTNodeHeap* heap)
    : TRBTree(caseSensitive ? CompareKeysCaseSensitive : CompareKeysIgnoringCase, heap),
      CaseSensitive(caseSensitive) {}

void TStringPointerMapRBTree::Put(const std::string& key, void* value) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, value}, node)) node->Item.Value = value;
}

bool TStringPointerMapRBTree::TryGet(const std::string& key, void*& value) {
  const TNode* node = Find({key, nullptr});
  // Returns before value is written, so a caller can preset a default.
  if (node == nullptr) return false;
  value = node->Item.Value;
  return true;
}
