// GL models by model id: scenes, overlays and picking passes collect their models here, and the
// render engine walks them in ascending (unsigned) id order.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/KorvaneException.h"
#include "foundation/RBTree.h"

#include <cstdint>

class TOGLmodelBase;

class EOGLmodelRBTree : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TOGLmodelRBT {
  uint32_t Key;
  TOGLmodelBase* Model;
};

class TOGLmodelRBTnodeHeap : public TElementHeap {
public:
  TOGLmodelRBTnodeHeap();
};

extern template class TRBTree<TOGLmodelRBT, TOGLmodelRBTnodeHeap>;

class TOGLmodelRBTree : public TRBTree<TOGLmodelRBT, TOGLmodelRBTnodeHeap> {
public:
  explicit TOGLmodelRBTree(TOGLmodelRBTnodeHeap* heap = nullptr);
  // Destroys every stored model when OwnsObjects is set.
  ~TOGLmodelRBTree() override;
  // Stores the model under its own id; raises EOGLmodelRBTree "Model already exists." when the id
  // is taken (the tree is unchanged and the caller keeps the model).
  void Add(TOGLmodelBase* model);
  // The model stored under the id, or nil.
  TOGLmodelBase* Get(uint32_t id);
  // Deletes the entry of a present id, destroying its model when OwnsObjects or destroy is set.
  void Remove(uint32_t id, bool destroy);
  // Destroys every stored model, then clears the tree.
  void FreeObjects();

  // While set, removing an entry and destroying the tree destroy the entry's model.
  bool OwnsObjects = false;

private:
  void DestroyModels();
};
