// The red-black tree under every ordered map and set of korvane. Nodes come from an element heap
// and never move: deleting a node relinks its successor node into its place, so references to
// every other node stay valid until that node is deleted or the tree cleared or destroyed.
//
// An instance names its item record and its heap class (a TElementHeap sized for
// TRBTreeNode<Item>), derives its tree class from TRBTree<Item, Heap> and explicitly instantiates
// the template in its .cpp from foundation/RBTreeImpl.h; its header declares the instantiation
// extern so that users compile none of the tree code.
#pragma once

#include "foundation/RBBalance.h"

#include <cstdint>
#include <functional>
#include <memory>

template <class T>
struct TRBTreeNode {
  TRBTreeNode* Left;    // the tree's sentinel when there is no child
  TRBTreeNode* Right;   // likewise
  TRBTreeNode* Parent;  // nil at the root
  uint8_t Color;        // RBRed or RBBlack
  T Item;
};

template <class T, class THeap>
class TRBTree {
public:
  using TNode = TRBTreeNode<T>;
  // Order of the item being inserted or sought (a) against a node's item (b): negative, zero or
  // positive as a sorts before, equal to or after b.
  using TItemCompare = std::function<int(const T& a, const T& b)>;
  // The same by nodes: a is the new node (insertion) or a probe node holding the given item.
  using TNodeCompare = std::function<int(const TNode* a, const TNode* b)>;

  // Number of nodes; users read it, for example to iterate Count times.
  int32_t Count = 0;

  virtual ~TRBTree();
  TRBTree(const TRBTree&) = delete;
  TRBTree& operator=(const TRBTree&) = delete;

  // Fills the item of a fresh node (its item is default-constructed).
  virtual void SetNodeItem(T& nodeItem, const T& item);

  // The insertion family: true when the item was inserted (node = the new node), false when an
  // equal item is present (node = that node, the tree unchanged).
  virtual bool Insert(const T& item);
  virtual bool InsertGetNode(const T& item, TNode*& node);
  virtual bool InsertCmp(const T& item, const TItemCompare& compare);
  virtual bool InsertCmpGetNode(const T& item, const TItemCompare& compare, TNode*& node);
  virtual bool InsertNodeCmp(const T& item, const TNodeCompare& compare);
  virtual bool InsertNodeCmpGetNode(const T& item, const TNodeCompare& compare, TNode*& node);

  // The node whose item compares equal, or nil.
  virtual TNode* Find(const T& item);
  virtual TNode* FindCmp(const T& item, const TItemCompare& compare);
  virtual TNode* FindNodeCmp(const T& item, const TNodeCompare& compare);

  // Deletes the node of an equal item; false when there is none.
  virtual bool Delete(const T& item);
  virtual bool DeleteCmp(const T& item, const TItemCompare& compare);
  virtual bool DeleteNodeCmp(const T& item, const TNodeCompare& compare);
  // Removes the node from this tree; nil and the sentinel are ignored.
  virtual void DeleteNode(TNode* node);
  // Removes every node; with an own heap whole blocks are recycled.
  virtual void Clear();

  // In-order iteration: node = First(); while (node) { …; MoveNext(node); }
  TNode* First() const {
    if (Root == &Sentinel) return nullptr;
    TNode* node = Root;
    while (node->Left != &Sentinel) node = node->Left;
    return node;
  }
  // The in-order successor of a node (not nil); nil after the largest.
  TNode* Next(TNode* node) const {
    if (node->Right != &Sentinel) {
      node = node->Right;
      while (node->Left != &Sentinel) node = node->Left;
      return node;
    }
    TNode* p = node;
    node = node->Parent;
    while (node != nullptr && node->Left != p) {
      p = node;
      node = node->Parent;
    }
    return node;
  }
  void MoveNext(TNode*& node) const { node = Next(node); }
  // The in-order predecessor of a node (not nil); nil before the smallest.
  TNode* Prev(TNode* node) const {
    if (node->Left != &Sentinel) {
      node = node->Left;
      while (node->Right != &Sentinel) node = node->Right;
      return node;
    }
    TNode* p = node;
    node = node->Parent;
    while (node != nullptr && node->Right != p) {
      p = node;
      node = node->Parent;
    }
    return node;
  }
  void MovePrev(TNode*& node) const { node = Prev(node); }

  TNode* GetRoot() const { return Root; }
  const TNode* GetSentinel() const { return &Sentinel; }
  THeap* GetHeap() const { return Heap; }
  bool IsHeapShared() const { return HeapShared; }

protected:
  // With a heap the tree shares it and gives its nodes back one by one; without, it creates and
  // owns one.
  TRBTree(TItemCompare compare, THeap* heap);

  // InsertCmpGetNode and FindCmp with any callable compare, for trees whose own order the
  // compiler may see through (no std::function call per step).
  template <class C>
  bool InsertWith(const T& item, C&& compare, TNode*& node) {
    TNode* parent = nullptr;
    int c = 0;
    if (TNode* equal = Descend([&](const TNode* x) { return compare(item, x->Item); }, parent, c)) {
      node = equal;
      return false;
    }
    // The node is taken after the descent, so a failed allocation has linked nothing.
    node = InsertAt(item, parent, c);
    return true;
  }
  // Links a new node for the item as the child on side c (<0 left, >0 right) of parent, which
  // has none there and is where the order puts the item: where a descent ended without a match,
  // or a place the caller knows from the neighbours. Nil parent: the root of an empty tree.
  TNode* InsertAt(const T& item, TNode* parent, int c) {
    TNode* z = NewNode(item);
    z->Parent = parent;
    LinkNode(parent, c, z);
    return z;
  }
  template <class C>
  TNode* FindWith(const T& item, C&& compare) const {
    TNode* parent = nullptr;
    int c = 0;
    return Descend([&](const TNode* x) { return compare(item, x->Item); }, parent, c);
  }

  // Walks down from the root by order(node) (<0 left, >0 right): the node where it gives 0, or
  // nil with the last node passed (nil in an empty tree) and its last result.
  template <class C>
  TNode* Descend(C&& order, TNode*& parent, int& c) const {
    for (TNode* x = Root; x != &Sentinel;) {
      parent = x;
      c = order(x);
      if (c < 0)
        x = x->Left;
      else if (c > 0)
        x = x->Right;
      else
        return x;
    }
    return nullptr;
  }

private:
  TNode* NewNode(const T& item);
  void LinkNode(TNode* parent, int c, TNode* node);
  TRBBalance<TNode> Balance() { return {Root, &Sentinel, nullptr}; }
  void FreeSubtree(TNode* node);
  void DestroySubtree(TNode* node);

  TNode* Root;
  TNode Sentinel{};
  TItemCompare Compare;
  bool HeapShared = false;
  THeap* Heap = nullptr;
  std::unique_ptr<THeap> OwnHeap;
};
