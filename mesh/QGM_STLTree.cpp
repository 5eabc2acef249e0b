// Red-black insertion after the textbook, with one black sentinel standing for every empty link.
#include "mesh/QGM_STLTree.h"

namespace {

constexpr uint8_t Red = 1;
constexpr uint8_t Black = 0;

// -1, 0 or 1: x first, then y, then z.
int Compare(TVector3f a, float x, float y, float z) {
  if (a.x < x) return -1;
  if (a.x > x) return 1;
  if (a.y < y) return -1;
  if (a.y > y) return 1;
  if (a.z < z) return -1;
  if (a.z > z) return 1;
  return 0;
}

}  // namespace

TSTLBinaryTree::TSTLBinaryTree()
    : Sentinel{&Sentinel, &Sentinel, &Sentinel, Black, 0, 0, 0, nullptr}, Root(&Sentinel) {}

TSTLBinaryTree::~TSTLBinaryTree() = default;

TSTLBinaryTree::TNode* TSTLBinaryTree::NewNode(TVector3f point, void* data) {
  if (NodeCount == NodeCapacity) {
    Blocks.push_back(std::make_unique<TNode[]>(NodesPerBlock));
    NodeCapacity += NodesPerBlock;
  }
  TNode* node = &Blocks.back()[NodeCount % NodesPerBlock];
  ++NodeCount;
  *node = {&Sentinel, &Sentinel, &Sentinel, Red, point.x, point.y, point.z, data};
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
  TNode* added = NewNode(point, data);
  added->Parent = parent;
  if (parent == &Sentinel)
    Root = added;
  else if (order < 0)
    parent->Left = added;
  else
    parent->Right = added;
  FixAfterInsert(added);
}

void TSTLBinaryTree::RotateLeft(TNode* x) {
  TNode* y = x->Right;
  x->Right = y->Left;
  if (y->Left != &Sentinel) y->Left->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == &Sentinel)
    Root = y;
  else if (x == x->Parent->Left)
    x->Parent->Left = y;
  else
    x->Parent->Right = y;
  y->Left = x;
  x->Parent = y;
}

void TSTLBinaryTree::RotateRight(TNode* x) {
  TNode* y = x->Left;
  x->Left = y->Right;
  if (y->Right != &Sentinel) y->Right->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == &Sentinel)
    Root = y;
  else if (x == x->Parent->Right)
    x->Parent->Right = y;
  else
    x->Parent->Left = y;
  y->Right = x;
  x->Parent = y;
}

void TSTLBinaryTree::FixAfterInsert(TNode* z) {
  while (z->Parent->Colour == Red) {
    TNode* grandparent = z->Parent->Parent;
    if (z->Parent == grandparent->Left) {
      TNode* uncle = grandparent->Right;
      if (uncle->Colour == Red) {
        z->Parent->Colour = Black;
        uncle->Colour = Black;
        grandparent->Colour = Red;
        z = grandparent;
      } else {
        if (z == z->Parent->Right) {
          z = z->Parent;
          RotateLeft(z);
        }
        z->Parent->Colour = Black;
        z->Parent->Parent->Colour = Red;
        RotateRight(z->Parent->Parent);
      }
    } else {
      TNode* uncle = grandparent->Left;
      if (uncle->Colour == Red) {
        z->Parent->Colour = Black;
        uncle->Colour = Black;
        grandparent->Colour = Red;
        z = grandparent;
      } else {
        if (z == z->Parent->Left) {
          z = z->Parent;
          RotateRight(z);
        }
        z->Parent->Colour = Black;
        z->Parent->Parent->Colour = Red;
        RotateLeft(z->Parent->Parent);
      }
    }
  }
  Root->Colour = Black;
}
