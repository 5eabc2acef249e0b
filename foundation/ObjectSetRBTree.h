// Set of object references in an order that its creator supplies; the objects are not owned.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

class TObject;

class TObjectSetRBTNodeHeap : public TElementHeap {
public:
  TObjectSetRBTNodeHeap();
};

extern template class TRBTree<TObject*, TObjectSetRBTNodeHeap>;

class TObjectSet : public TRBTree<TObject*, TObjectSetRBTNodeHeap> {
public:
  TObjectSet(TItemCompare compare, TObjectSetRBTNodeHeap* heap = nullptr);
};
