// GL models by identity.
#include "foundation/OGLmodelSet.h"

#include "foundation/OGLmodelBase.h"
#include "foundation/RBTreeImpl.h"

#include <functional>

// Keeps each GL model once, ordered by its address. The set has no owning flag: models are
// destroyed only through Remove with destroy set or through FreeObjects.
template class TRBTree<TOGLmodelSetItem, TOGLmodelSetRBTNodeHeap>;

namespace {

int CompareKeys(const TOGLmodelSetItem& a, const TOGLmodelSetItem& b) {
  // std::less gives a total order even for pointers to unrelated objects, which the built-in <
  // does not promise.
  const std::less<TOGLmodelBase*> before;
  return before(a.Model, b.Model) ? -1 : (before(b.Model, a.Model) ? 1 : 0);
}

}  // namespace

TOGLmodelSetRBTNodeHeap::TOGLmodelSetRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TOGLmodelSetItem>), 256) {}

TOGLmodelSet::TOGLmodelSet(TOGLmodelSetRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}

void TOGLmodelSet::Add(TOGLmodelBase* model) { Insert({model}); }

void TOGLmodelSet::Remove(TOGLmodelBase* model, bool destroy) {
  if (model == nullptr) return;
  TNode* node = Find({model});
  if (node == nullptr) return;
  if (destroy) {
    delete node->Item.Model;
    // The pointer is also the key, so no search may run between this and DeleteNode.
    node->Item.Model = nullptr;
  }
  DeleteNode(node);
}

void TOGLmodelSet::FreeObjects() {
  for (TNode* node = First(); node != nullptr; MoveNext(node)) {
    delete node->Item.Model;
    node->Item.Model = nullptr;
  }
  Clear();
}
