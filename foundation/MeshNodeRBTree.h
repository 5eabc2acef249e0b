// Set of 3D positions in which positions closer than a tolerance on every axis count as one:
// merges coincident mesh nodes. An entry refers to a record of the caller's whose first three
// fields are the floats x, y, z (a mesh node record, or a probe record of that form for Find); the
// records must outlive their entries and are never freed by the tree.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

struct TMeshNodeRBT {
  void* Position;
};

class TMeshNodeRBTNodeHeap : public TElementHeap {
public:
  TMeshNodeRBTNodeHeap();
};

extern template class TRBTree<TMeshNodeRBT, TMeshNodeRBTNodeHeap>;

class TMeshNodeRBTree : public TRBTree<TMeshNodeRBT, TMeshNodeRBTNodeHeap> {
public:
  // A tolerance of 0 or below makes no two positions equal.
  TMeshNodeRBTree(TMeshNodeRBTNodeHeap* heap, float tolerance);

  const float Tolerance;
};
