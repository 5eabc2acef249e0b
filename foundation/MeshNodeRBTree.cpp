// Tolerance-keyed position set.
#include "foundation/MeshNodeRBTree.h"

#include "foundation/RBTreeImpl.h"

#include <cmath>
#include <cstring>

template class TRBTree<TMeshNodeRBT, TMeshNodeRBTNodeHeap>;

namespace {

// The first axis, in the order x, y, z, whose difference reaches the tolerance decides; positions
// within the tolerance on all three are one key. Differences are formed in double precision, and a
// NaN on either side is never within the tolerance (the given position then sorts first).
int CompareWithin(const void* a, const void* b, double tolerance) {
  float p[3];
  float q[3];
  std::memcpy(p, a, sizeof p);
  std::memcpy(q, b, sizeof q);
  for (int axis = 0; axis < 3; ++axis) {
    const double d = static_cast<double>(p[axis]) - static_cast<double>(q[axis]);
    if (!(std::fabs(d) < tolerance)) return p[axis] > q[axis] ? 1 : -1;
  }
  return 0;
}

}  // namespace

TMeshNodeRBTNodeHeap::TMeshNodeRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TMeshNodeRBT>), 256) {}

TMeshNodeRBTree::TMeshNodeRBTree(TMeshNodeRBTNodeHeap* heap, float tolerance)
    : TRBTree(
          [this](const TMeshNodeRBT& a, const TMeshNodeRBT& b) {
            return CompareWithin(a.Position, b.Position, Tolerance);
          },
          heap),
      Tolerance(tolerance) {}
