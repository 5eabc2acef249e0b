// The code of the red-black tree. Included only by the .cpp of a tree instance, which explicitly
// instantiates TRBTree for its item and heap.
#pragma once

#include "foundation/RBTree.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T, class THeap>
TRBTree<T, THeap>::TRBTree(TItemCompare compare, THeap* heap)
    : Root(&Sentinel), Compare(std::move(compare)) {
  if (heap != nullptr) {
    Heap = heap;
    HeapShared = true;
  } else {
    OwnHeap = std::make_unique<THeap>();
    Heap = OwnHeap.get();
  }
  Sentinel.Left = &Sentinel;
  Sentinel.Right = &Sentinel;
  Sentinel.Parent = nullptr;
  Sentinel.Color = RBBlack;
}

// A derived class whose Clear does more must call it in its own destructor: from here only this
// class's Clear can run.
template <class T, class THeap>
TRBTree<T, THeap>::~TRBTree() {
  Clear();
}

template <class T, class THeap>
void TRBTree<T, THeap>::SetNodeItem(T& nodeItem, const T& item) {
  nodeItem = item;
}

template <class T, class THeap>
bool TRBTree<T, THeap>::Insert(const T& item) {
  TNode* node = nullptr;
  return InsertCmpGetNode(item, Compare, node);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::InsertGetNode(const T& item, TNode*& node) {
  return InsertCmpGetNode(item, Compare, node);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::InsertCmp(const T& item, const TItemCompare& compare) {
  TNode* node = nullptr;
  return InsertCmpGetNode(item, compare, node);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::InsertCmpGetNode(const T& item, const TItemCompare& compare,
                                         TNode*& node) {
  return InsertWith(item, compare, node);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::InsertNodeCmp(const T& item, const TNodeCompare& compare) {
  TNode* node = nullptr;
  return InsertNodeCmpGetNode(item, compare, node);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::InsertNodeCmpGetNode(const T& item, const TNodeCompare& compare,
                                             TNode*& node) {
  TNode* z = NewNode(item);
  TNode* parent = nullptr;
  int c = 0;
  if (TNode* equal = Descend([&](const TNode* x) { return compare(z, x); }, parent, c)) {
    z->~TNode();
    Heap->FreeElement(z);
    node = equal;
    return false;
  }
  z->Parent = parent;
  LinkNode(parent, c, z);
  node = z;
  return true;
}

template <class T, class THeap>
typename TRBTree<T, THeap>::TNode* TRBTree<T, THeap>::Find(const T& item) {
  return FindCmp(item, Compare);
}

template <class T, class THeap>
typename TRBTree<T, THeap>::TNode* TRBTree<T, THeap>::FindCmp(const T& item,
                                                              const TItemCompare& compare) {
  return FindWith(item, compare);
}

template <class T, class THeap>
typename TRBTree<T, THeap>::TNode* TRBTree<T, THeap>::FindNodeCmp(const T& item,
                                                                  const TNodeCompare& compare) {
  TNode probe{};
  probe.Color = RBBlack;
  probe.Item = item;
  TNode* parent = nullptr;
  int c = 0;
  return Descend([&](const TNode* x) { return compare(&probe, x); }, parent, c);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::Delete(const T& item) {
  return DeleteCmp(item, Compare);
}

template <class T, class THeap>
bool TRBTree<T, THeap>::DeleteCmp(const T& item, const TItemCompare& compare) {
  TNode* node = FindCmp(item, compare);
  if (node == nullptr) return false;
  DeleteNode(node);
  return true;
}

template <class T, class THeap>
bool TRBTree<T, THeap>::DeleteNodeCmp(const T& item, const TNodeCompare& compare) {
  TNode* node = FindNodeCmp(item, compare);
  if (node == nullptr) return false;
  DeleteNode(node);
  return true;
}

template <class T, class THeap>
void TRBTree<T, THeap>::DeleteNode(TNode* z) {
  if (z == nullptr || z == &Sentinel) return;
  // y is the node that leaves its position: z itself, or z's successor when z has two children.
  TNode* y = z;
  if (z->Left != &Sentinel && z->Right != &Sentinel) {
    y = z->Right;
    while (y->Left != &Sentinel) y = y->Left;
  }
  TNode* x = y->Left != &Sentinel ? y->Left : y->Right;
  x->Parent = y->Parent;
  if (y->Parent == nullptr)
    Root = x;
  else if (y == y->Parent->Left)
    y->Parent->Left = x;
  else
    y->Parent->Right = x;
  const uint8_t removedColor = y->Color;
  if (y != z) {
    // The successor node itself takes z's place, so no item moves between nodes.
    if (z->Parent == nullptr)
      Root = y;
    else if (z == z->Parent->Left)
      z->Parent->Left = y;
    else
      z->Parent->Right = y;
    y->Parent = z->Parent;
    y->Left = z->Left;
    y->Right = z->Right;
    y->Color = z->Color;
    // Also when a child is the sentinel: the fix-up below reads its parent link.
    z->Left->Parent = y;
    z->Right->Parent = y;
  }
  if (removedColor == RBBlack) Balance().AfterDelete(x);
  z->~TNode();
  std::memset(static_cast<void*>(z), 0, sizeof(TNode));
  Heap->FreeElement(z);
  --Count;
}

template <class T, class THeap>
void TRBTree<T, THeap>::Clear() {
  if (Root != &Sentinel) {
    if (HeapShared) {
      FreeSubtree(Root);
    } else {
      if constexpr (!std::is_trivially_destructible_v<TNode>) DestroySubtree(Root);
      Heap->FreeAll();
    }
  }
  Root = &Sentinel;
  Count = 0;
}

template <class T, class THeap>
typename TRBTree<T, THeap>::TNode* TRBTree<T, THeap>::NewNode(const T& item) {
  TNode* z = ::new (Heap->NewElement()) TNode;
  z->Left = &Sentinel;
  z->Right = &Sentinel;
  z->Parent = nullptr;
  z->Color = RBRed;
  try {
    SetNodeItem(z->Item, item);
  } catch (...) {
    z->~TNode();
    Heap->FreeElement(z);
    throw;
  }
  return z;
}

template <class T, class THeap>
void TRBTree<T, THeap>::LinkNode(TNode* parent, int c, TNode* node) {
  if (parent == nullptr)
    Root = node;
  else if (c > 0)
    parent->Right = node;
  else
    parent->Left = node;
  ++Count;
  Balance().AfterInsert(node);
}

// Gives every node of a subtree back to a shared heap; recursion depth is the tree height.
template <class T, class THeap>
void TRBTree<T, THeap>::FreeSubtree(TNode* node) {
  TNode* left = node->Left;
  TNode* right = node->Right;
  node->~TNode();
  Heap->FreeElement(node);
  if (left != &Sentinel) FreeSubtree(left);
  if (right != &Sentinel) FreeSubtree(right);
}

// Ends the items of a subtree before its heap recycles the blocks.
template <class T, class THeap>
void TRBTree<T, THeap>::DestroySubtree(TNode* node) {
  TNode* left = node->Left;
  TNode* right = node->Right;
  if (left != &Sentinel) DestroySubtree(left);
  if (right != &Sentinel) DestroySubtree(right);
  node->~TNode();
}
