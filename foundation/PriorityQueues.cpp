// Priority queues and the generic binary tree: red-black trees with one black sentinel node and
// the root's parent nil, nodes taken from blocks and (in the queues) recycled through a free
// stack.
#include "foundation/PriorityQueues.h"

#include "foundation/KorvaneException.h"
#include "foundation/RBBalance.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

constexpr int32_t QueueNodesPerBlock = 1024;
constexpr int32_t TreeNodesPerBlock = 16384;
constexpr int32_t IdIndexEntriesPerBlock = 1024;

// Takes the next node from the blocks, adding a block of perBlock nodes when all are taken.
// Blocks are not cleared: the caller sets every field.
template <class Node>
Node* TakeNode(std::vector<std::unique_ptr<Node[]>>& blocks, int32_t& capacity, int32_t& taken,
               int32_t perBlock) {
  if (taken >= capacity) {
    blocks.push_back(std::make_unique_for_overwrite<Node[]>(static_cast<std::size_t>(perBlock)));
    capacity += perBlock;
  }
  Node* node = &blocks[static_cast<std::size_t>(taken / perBlock)][taken % perBlock];
  ++taken;
  return node;
}

// The order of the queues, on priority keys: a NaN single would compare unordered with every
// priority and make the tree's order intransitive, so it is filed as +infinity.
float PriorityKey(float priority) {
  return std::isnan(priority) ? std::numeric_limits<float>::infinity() : priority;
}

int64_t PriorityKey(int64_t priority) { return priority; }

int Sign(bool less, bool greater) { return less ? -1 : greater ? 1 : 0; }

// Single priorities: smaller first, then the smaller id.
int CompareEntries(float pa, void*, int32_t ida, float pb, void*, int32_t idb) {
  if (pa != pb) return Sign(pa < pb, pa > pb);
  return Sign(ida < idb, ida > idb);
}

// 64-bit priorities: smaller first, then the lower data address, then the smaller id (which
// only matters for a caller that files one data pointer under two ids).
int CompareEntries(int64_t pa, void* da, int32_t ida, int64_t pb, void* db, int32_t idb) {
  if (pa != pb) return Sign(pa < pb, pa > pb);
  if (da != db) return Sign(std::less<void*>{}(da, db), std::less<void*>{}(db, da));
  return Sign(ida < idb, ida > idb);
}

}  // namespace

// ---- TBlockPriorityQueue ------------------------------------------------------------------

template <class TPriority>
TBlockPriorityQueue<TPriority>::TBlockPriorityQueue(TPriorityCallback priority)
    : sentinelNode{&sentinelNode, &sentinelNode, nullptr, RBBlack, nullptr, -1, TPriority{}},
      sentinel(&sentinelNode), root(sentinel), priority(std::move(priority)),
      idIndex(IdIndexEntriesPerBlock) {}

template <class TPriority>
TBlockPriorityQueue<TPriority>::~TBlockPriorityQueue() = default;

// The free stack is reserved for every node the blocks hold, so that recycling a node in
// Delete cannot fail halfway through a removal.
template <class TPriority>
typename TBlockPriorityQueue<TPriority>::TNode* TBlockPriorityQueue<TPriority>::NewNode() {
  if (!freeNodes.empty()) {
    TNode* node = freeNodes.back();
    freeNodes.pop_back();
    return node;
  }
  if (nodesTaken >= nodeCapacity)
    freeNodes.reserve(static_cast<std::size_t>(nodeCapacity) + QueueNodesPerBlock);
  return TakeNode(nodeBlocks, nodeCapacity, nodesTaken, QueueNodesPerBlock);
}

template <class TPriority>
typename TBlockPriorityQueue<TPriority>::TNode* TBlockPriorityQueue<TPriority>::Insert(
    void* data, int32_t id) {
  const TPriority key = PriorityKey(priority(data));
  TNode* parent = nullptr;
  int side = 0;
  for (TNode* x = root; x != sentinel;) {
    side = CompareEntries(key, data, id, x->priority, x->data, x->id);
    if (side == 0) return x;
    parent = x;
    x = side < 0 ? x->Left : x->Right;
  }
  TNode* z = NewNode();
  *z = TNode{sentinel, sentinel, parent, RBRed, data, id, key};
  if (parent == nullptr)
    root = z;
  else if (side < 0)
    parent->Left = z;
  else
    parent->Right = z;
  TRBBalance<TNode>(root, sentinel, nullptr).AfterInsert(z);
  return z;
}

// Removes z's item. When z has two children, the item of its successor y moves into z and
// y's node is the one unlinked; the id index follows the moved item.
template <class TPriority>
void TBlockPriorityQueue<TPriority>::Delete(TNode* z) {
  if (z == nullptr || z == sentinel) return;
  TNode* y = (z->Left == sentinel || z->Right == sentinel) ? z : z->Right;
  if (y != z)
    while (y->Left != sentinel) y = y->Left;
  TNode* x = y->Left != sentinel ? y->Left : y->Right;
  x->Parent = y->Parent;
  if (y->Parent == nullptr)
    root = x;
  else if (y == y->Parent->Left)
    y->Parent->Left = x;
  else
    y->Parent->Right = x;
  if (y != z) {
    z->data = y->data;
    z->id = y->id;
    z->priority = y->priority;
    if (z->id >= 0 && z->id < idIndex.Count()) idIndex.Put(z->id, z);
  }
  if (y->Color == RBBlack) TRBBalance<TNode>(root, sentinel, nullptr).AfterDelete(x);
  y->data = nullptr;
  y->id = -1;
  y->priority = TPriority{};
  freeNodes.push_back(y);
}

template <class TPriority>
void TBlockPriorityQueue<TPriority>::Push(void* data, int32_t id) {
  if (id < 0 || id == std::numeric_limits<int32_t>::max()) throw EKorvane("invalid array index");
  if (id >= idIndex.Count()) idIndex.SetCount(id + 1);
  TNode* node = Insert(data, id);
  ++itemCount;
  idIndex.Put(id, node);
}

template <class TPriority>
void TBlockPriorityQueue<TPriority>::Remove(int32_t id, bool raiseIfMissing) {
  auto* node = id >= 0 && id < idIndex.Count() ? static_cast<TNode*>(idIndex.Get(id)) : nullptr;
  if (node == nullptr) {
    if (raiseIfMissing) throw EKorvane("node not found");
    return;
  }
  idIndex.Put(id, nullptr);
  Delete(node);
  --itemCount;
}

template <class TPriority>
void* TBlockPriorityQueue<TPriority>::First() const {
  if (root == sentinel) return nullptr;
  TNode* x = root;
  while (x->Left != sentinel) x = x->Left;
  return x->data;
}

template class TBlockPriorityQueue<float>;
template class TBlockPriorityQueue<int64_t>;

// ---- TGenericBinaryTree -------------------------------------------------------------------

TGenericBinaryTree::TGenericBinaryTree(TKeyCompare compare)
    : sentinelNode{&sentinelNode, &sentinelNode, nullptr, RBBlack, nullptr, nullptr},
      sentinel(&sentinelNode), root(sentinel), compare(std::move(compare)) {}

TGenericBinaryTree::~TGenericBinaryTree() = default;

TGenericBinaryTree::TNode* TGenericBinaryTree::NewNode() {
  return TakeNode(nodeBlocks, nodeCapacity, nodesTaken, TreeNodesPerBlock);
}

void* TGenericBinaryTree::Get(void* key) const {
  for (TNode* x = root; x != sentinel;) {
    const int32_t c = compare(key, x->key);
    if (c == 0) return x->value;
    x = c < 0 ? x->Left : x->Right;
  }
  return nullptr;
}

void TGenericBinaryTree::Put(void* key, void* value) {
  TNode* parent = nullptr;
  int32_t side = 0;
  for (TNode* x = root; x != sentinel;) {
    side = compare(key, x->key);
    if (side == 0) {
      x->value = value;
      return;
    }
    parent = x;
    x = side < 0 ? x->Left : x->Right;
  }
  TNode* z = NewNode();
  *z = TNode{sentinel, sentinel, parent, RBRed, key, value};
  if (parent == nullptr)
    root = z;
  else if (side < 0)
    parent->Left = z;
  else
    parent->Right = z;
  TRBBalance<TNode>(root, sentinel, nullptr).AfterInsert(z);
}
