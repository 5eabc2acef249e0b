// GL models by model id.
#include "foundation/OGLmodelRBTree.h"

#include "foundation/OGLmodelBase.h"
#include "foundation/RBTreeImpl.h"

// Keeps GL models in a tree ordered by unsigned id and, on request, destroys them with their
// entries. The key is copied from the model when it is added, so lookups compare stored keys and
// do not touch the model; an id changed afterwards would not move its entry.
template class TRBTree<TOGLmodelRBT, TOGLmodelRBTnodeHeap>;

namespace {

int CompareKeys(const TOGLmodelRBT& a, const TOGLmodelRBT& b) {
  return a.Key < b.Key ? -1 : (a.Key > b.Key ? 1 : 0);
}

}  // namespace

TOGLmodelRBTnodeHeap::TOGLmodelRBTnodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TOGLmodelRBT>), 32) {}

TOGLmodelRBTree::TOGLmodelRBTree(TOGLmodelRBTnodeHeap* heap) : TRBTree(CompareKeys, heap) {}

TOGLmodelRBTree::~TOGLmodelRBTree() {
  if (OwnsObjects) DestroyModels();
}

void TOGLmodelRBTree::Add(TOGLmodelBase* model) {
  TNode* node = nullptr;
  // The cast makes a negative id a large key: -1 becomes 4294967295 and sorts last.
  if (!InsertGetNode({static_cast<uint32_t>(model->GetModelId()), model}, node))
    throw EOGLmodelRBTree("Model already exists.");
}

TOGLmodelBase* TOGLmodelRBTree::Get(uint32_t id) {
  const TNode* node = Find({id, nullptr});
  return node != nullptr ? node->Item.Model : nullptr;
}

void TOGLmodelRBTree::Remove(uint32_t id, bool destroy) {
  TNode* node = Find({id, nullptr});
  if (node == nullptr) return;
  if (OwnsObjects || destroy) {
    delete node->Item.Model;
    node->Item.Model = nullptr;
  }
  DeleteNode(node);
}

void TOGLmodelRBTree::FreeObjects() {
  DestroyModels();
  Clear();
}

// In ascending id order; each entry's model is set to nil as it goes.
void TOGLmodelRBTree::DestroyModels() {
  // Only the models go here; the nodes stay so that the walk can continue, and FreeObjects clears
  // them afterwards.
  for (TNode* node = First(); node != nullptr; MoveNext(node)) {
    delete node->Item.Model;
    node->Item.Model = nullptr;
  }
}
