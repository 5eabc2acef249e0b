// Texture records by name.
#include "foundation/OGLtexInfoRBTree.h"

#include "foundation/RBTreeImpl.h"
#include "foundation/StringCollation.h"

// Orders texture records by name through CompareStringLocale; the other fields take no part, so a
// search record needs only its Name filled in.
template class TRBTree<TOGLtexInfo, TOGLtexInfoRBTNodeHeap>;

namespace {

int CompareKeys(const TOGLtexInfo& a, const TOGLtexInfo& b) {
  return CompareStringLocale(a.Name, b.Name);
}

}  // namespace

TOGLtexInfoRBTNodeHeap::TOGLtexInfoRBTNodeHeap()
    : TElementHeap(sizeof(TRBTreeNode<TOGLtexInfo>), 256) {}

TOGLtexInfoRBTree::TOGLtexInfoRBTree(TOGLtexInfoRBTNodeHeap* heap) : TRBTree(CompareKeys, heap) {}
