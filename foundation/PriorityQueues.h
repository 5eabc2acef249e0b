// Red-black trees written for one purpose each, with nodes taken from large blocks: priority
// queues of items addressed by an id (the mesh reducer, refinement and stitching take their
// candidates from them) and a pointer-keyed map ordered by a compare callback.
#pragma once

#include "foundation/FastLists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Items are the caller's data pointers, filed under a non-negative id; the priority is computed
// from the data by a callback when the item is pushed, and the smallest priority comes first.
// To change an item's priority, remove its id and push it again.
//
// Order: TPriorityQueue (single priorities) takes NaN as +infinity and breaks ties by the
// smaller id; TInt64PriorityQueue breaks ties by the data address, then by id.
template <class TPriority>
class TBlockPriorityQueue {
public:
  using TPriorityCallback = std::function<TPriority(void* data)>;

  explicit TBlockPriorityQueue(TPriorityCallback priority);
  ~TBlockPriorityQueue();
  TBlockPriorityQueue(const TBlockPriorityQueue&) = delete;
  TBlockPriorityQueue& operator=(const TBlockPriorityQueue&) = delete;

  // The id must not be in the queue already. A negative id raises "invalid array index".
  void Push(void* data, int32_t id);
  // An id that is not in the queue raises "node not found" when raiseIfMissing is set and is
  // ignored otherwise.
  void Remove(int32_t id, bool raiseIfMissing);
  // The data of the item with the smallest priority, nullptr when the queue is empty.
  void* First() const;
  int32_t Count() const { return itemCount; }
  int32_t BlockCount() const { return static_cast<int32_t>(nodeBlocks.size()); }

private:
  struct TNode {
    TNode* Left;
    TNode* Right;
    TNode* Parent;
    uint8_t Color;
    void* data;
    int32_t id;
    TPriority priority;
  };

  TNode* NewNode();
  TNode* Insert(void* data, int32_t id);
  void Delete(TNode* z);

  TNode sentinelNode;
  TNode* const sentinel;
  TNode* root;
  std::vector<std::unique_ptr<TNode[]>> nodeBlocks;
  int32_t nodeCapacity = 0;
  int32_t nodesTaken = 0;
  int32_t itemCount = 0;
  TPriorityCallback priority;
  std::vector<TNode*> freeNodes;
  TFastPointerList idIndex;
};

extern template class TBlockPriorityQueue<float>;
extern template class TBlockPriorityQueue<int64_t>;

class TPriorityQueue : public TBlockPriorityQueue<float> {
public:
  using TBlockPriorityQueue::TBlockPriorityQueue;
};

class TInt64PriorityQueue : public TBlockPriorityQueue<int64_t> {
public:
  using TBlockPriorityQueue::TBlockPriorityQueue;
};

// Returns a negative number when key a comes before key b, 0 when they are equal.
using TKeyCompare = std::function<int32_t(void* a, void* b)>;

// A map from pointer keys to pointer values ordered by a compare callback; insert and look-up
// only, nodes are never removed.
class TGenericBinaryTree {
public:
  explicit TGenericBinaryTree(TKeyCompare compare);
  ~TGenericBinaryTree();
  TGenericBinaryTree(const TGenericBinaryTree&) = delete;
  TGenericBinaryTree& operator=(const TGenericBinaryTree&) = delete;

  // The value stored under a key equal to key, nullptr when there is none.
  void* Get(void* key) const;
  // Inserts the key when absent, then sets its value.
  void Put(void* key, void* value);
  int32_t BlockCount() const { return static_cast<int32_t>(nodeBlocks.size()); }

private:
  struct TNode {
    TNode* Left;
    TNode* Right;
    TNode* Parent;
    uint8_t Color;
    void* key;
    void* value;
  };

  TNode* NewNode();

  TNode sentinelNode;
  TNode* const sentinel;
  TNode* root;
  std::vector<std::unique_ptr<TNode[]>> nodeBlocks;
  int32_t nodeCapacity = 0;
  int32_t nodesTaken = 0;
  TKeyCompare compare;
};
