// Red-black insertion with one black sentinel standing for every empty link and for the root's
// parent.
#include "mesh/QGM_STLTree.h"

#include "foundation/RBBalance.h"

namespace {

// -1, 0 or 1: x first, then y, then z.
int Compare(TVector3f a, float x, float y, float z) {
  // Later coordinates count only on a tie: (1, 5, 0) against (1, 2, 9) gives 1 at y, and z is
  // never compared.
  if (a.x < x) return -1;
  if (a.x > x) return 1;
  if (a.y < y) return -1;
  if (a.y > y) return 1;
  if (a.z < z) return -1;
  if (a.z > z) return 1;
  return 0;
}

}  // namespace

// Root at the sentinel means an empty tree. Nodes store the sentinel's address, which lies inside
// this object, so the tree must stay where it was built.
TSTLBinaryTree::TSTLBinaryTree()
    : Sentinel{&Sentinel, &Sentinel, &Sentinel, RBBlack, 0, 0, 0, nullptr}, Root(&Sentinel) {}

TSTLBinaryTree::~TSTLBinaryTree() = default;

TSTLBinaryTree::TNode* TSTLBinaryTree::NewNode(TVector3f point, void* data) {
  if (NodeCount == NodeCapacity) {
    Blocks.push_back(std::make_unique<TNode[]>(NodesPerBlock));
    NodeCapacity += NodesPerBlock;
  }
  // Only the last block has free slots: with NodeCount 16384 a second block has just been added
  // and slot 0 is taken. Growing Blocks moves the block pointers, not the nodes, so links stay
  // valid.
  TNode* node = &Blocks.back()[NodeCount % NodesPerBlock];
  ++NodeCount;
  *node = {&Sentinel, &Sentinel, &Sentinel, RBRed, point.x, point.y, point.z, data};
  return node;
}

void* TSTLBinaryTree::Find(TVector3f point) const {
  const TNode* node = Root;
  while (node != &Sentinel) {
    const int order = Compare(point, node->X, node->Y, node->Z);
    if (order == 0) return node->Data;
    node = order < 0 ? node->Left : node->Right;
  }
  return nullptr;
}

void TSTLBinaryTree::Insert(TVector3f point, void* data) {
  TNode* parent = &Sentinel;
  TNode* node = Root;
  int order = 0;
  while (node != &Sentinel) {
    order = Compare(point, node->X, node->Y, node->Z);
    if (order == 0) {
      node->Data = data;
      return;
    }
    parent = node;
    node = order < 0 ? node->Left : node->Right;
  }
  // Here order still holds the comparison with parent, which picks the side below.
  TNode* added = NewNode(point, data);
  added->Parent = parent;
  if (parent == &Sentinel)
    Root = added;
  else if (order < 0)
    parent->Left = added;
  else
    parent->Right = added;
  // The new red node may hang under a red parent, so balancing needs both links set first.
  TRBBalance<TNode>(Root, &Sentinel, &Sentinel).AfterInsert(added);
}
