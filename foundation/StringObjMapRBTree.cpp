// Text-to-object map.
#include "foundation/StringObjMapRBTree.h"

#include "foundation/Object.h"
#include "foundation/RBTreeImpl.h"
#include "foundation/StringCollation.h"

// Keeps object pointers in a red-black tree ordered by key alone, with nil standing in for the
// object in search items. Put and TryGet only copy pointers; Remove and FreeObjects can also
// delete what they point to.
template class TRBTree<TStringObjMap, TStringObjMapRBTNodeHeap>;

namespace {

int CompareKeys(const TStringObjMap& a, const TStringObjMap& b) {
  return CompareStringLocale(a.Key, b.Key);
}

}  // namespace

TStringObjMapRBTNodeHeap::TStringObjMapRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TStringObjMap>), 256) {}

TStringObjMapRBTree::TStringObjMapRBTree(TStringObjMapRBTNodeHeap* heap)
    : TRBTree(CompareKeys, heap) {}

void TStringObjMapRBTree::Put(const std::string& key, TObject* obj) {
  TNode* node = nullptr;
  if (!InsertGetNode({key, obj}, node)) node->Item.Obj = obj;
}

bool TStringObjMapRBTree::TryGet(const std::string& key, TObject*& obj) {
  const TNode* node = Find({key, nullptr});
  // A present key may hold nil, as after FreeObjects, so the result and not obj tells whether the
  // key exists.
  obj = node != nullptr ? node->Item.Obj : nullptr;
  return node != nullptr;
}

void TStringObjMapRBTree::Remove(const std::string& key, bool freeObject) {
  TNode* node = Find({key, nullptr});
  if (node == nullptr) return;
  if (freeObject) {
    delete node->Item.Obj;
    node->Item.Obj = nullptr;
  }
  DeleteNode(node);
}

void TStringObjMapRBTree::FreeObjects() {
  TNode* node = First();
  // Counting entries keeps an empty tree from touching node. An object must stand under one key
  // only here, since a second entry would delete it again.
  for (int32_t i = 0; i < Count; ++i) {
    delete node->Item.Obj;
    node->Item.Obj = nullptr;
    MoveNext(node);
  }
}
