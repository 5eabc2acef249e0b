// A set of GL models by object identity.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

class TOGLmodelBase;

struct TOGLmodelSetItem {
  TOGLmodelBase* Model;
};

class TOGLmodelSetRBTNodeHeap : public TElementHeap {
public:
  TOGLmodelSetRBTNodeHeap();
};

extern template class TRBTree<TOGLmodelSetItem, TOGLmodelSetRBTNodeHeap>;

class TOGLmodelSet : public TRBTree<TOGLmodelSetItem, TOGLmodelSetRBTNodeHeap> {
public:
  explicit TOGLmodelSet(TOGLmodelSetRBTNodeHeap* heap = nullptr);
  // A model already in the set changes nothing.
  void Add(TOGLmodelBase* model);
  // Deletes the entry of a present model, destroying the model when destroy is set; nil and
  // absent models are ignored.
  void Remove(TOGLmodelBase* model, bool destroy);
  // Destroys every stored model, then clears the set.
  void FreeObjects();
};
