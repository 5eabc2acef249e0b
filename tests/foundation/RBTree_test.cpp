/*
 * Tests ordered trees whose nodes come from a block heap, either the tree's own or one shared by
 * several trees. Besides order and the refusal of equal items, the tests pin down that a node
 * keeps its address until it is deleted, and that nodes go back to the heap when they leave a
 * tree. Structure is checked through `ExpectRedBlack`. The two random tests apply each operation
 * to a standard container as well and compare the contents after every step.
 */
#include "foundation/IntMapRBTree.h"
#include "foundation/IntRBTree.h"
#include "foundation/StringMapRBTree.h"

#include "RBTreeChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using rbtree_checks::ExpectRedBlack;

std::vector<int32_t> Keys(const TIntRBTree& tree) {
  std::vector<int32_t> keys;
  // MoveNext turns the pointer into null after the largest node, which ends the loop; an empty
  // tree gives an empty list.
  for (auto* node = tree.First(); node != nullptr; tree.MoveNext(node)) keys.push_back(node->Item);
  return keys;
}

TEST(RBTree, EmptyTree) {
  TIntRBTree tree;
  EXPECT_EQ(tree.First(), nullptr);
  EXPECT_EQ(tree.Find(1), nullptr);
  EXPECT_FALSE(tree.Delete(1));
  tree.Clear();
  EXPECT_EQ(tree.Count, 0);
  // The root of an empty tree is the sentinel, whereas First and Find report the absence of a node
  // as null.
  EXPECT_EQ(tree.GetRoot(), tree.GetSentinel());
}

TEST(RBTree, IteratesInAscendingOrder) {
  struct Case {
    std::vector<int32_t> inserted;
    std::vector<int32_t> iterated;
  };
  // The sorted runs of eight lean to one side and need rotations to stay balanced. The last row
  // would break a comparison by subtraction, since INT32_MAX - INT32_MIN overflows.
  const Case cases[] = {
      {{3, 1, 2}, {1, 2, 3}},
      {{5, -7, 0, -1, 2}, {-7, -1, 0, 2, 5}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{INT32_MAX, INT32_MIN, 0}, {INT32_MIN, 0, INT32_MAX}},
  };
  for (const auto& c : cases) {
    TIntRBTree tree;
    for (int32_t key : c.inserted) EXPECT_TRUE(tree.Insert(key));
    EXPECT_EQ(Keys(tree), c.iterated);
    ExpectRedBlack(tree);
    // Next of the largest node ends the iteration.
    TIntRBTree::TNode* last = tree.Find(c.iterated.back());
    EXPECT_EQ(tree.Next(last), nullptr);
    // Backwards from the largest node gives the reverse order and ends before the smallest.
    std::vector<int32_t> backwards;
    for (auto* node = last; node != nullptr; tree.MovePrev(node)) backwards.push_back(node->Item);
    EXPECT_EQ(backwards, std::vector<int32_t>(c.iterated.rbegin(), c.iterated.rend()));
  }
}

TEST(RBTree, EqualItemIsRefusedAndItsNodeReturned) {
  TIntRBTree tree;
  TIntRBTree::TNode* stored = nullptr;
  ASSERT_TRUE(tree.InsertGetNode(4, stored));
  const int32_t freeBefore = tree.GetHeap()->GetFreeCount();

  TIntRBTree::TNode* node = nullptr;
  EXPECT_FALSE(tree.InsertGetNode(4, node));
  EXPECT_EQ(node, stored);

  // The node-compare family fills a node first and gives it back when refused.
  const TIntRBTree::TNodeCompare byNode = [](const TIntRBTree::TNode* a,
                                             const TIntRBTree::TNode* b) {
    return a->Item < b->Item ? -1 : (a->Item > b->Item ? 1 : 0);
  };
  // Reset so that the pointer found below can only come from this call, not from the refused
  // insertion before it.
  node = nullptr;
  EXPECT_FALSE(tree.InsertNodeCmpGetNode(4, byNode, node));
  EXPECT_EQ(node, stored);
  // After both refusals the free list is one node longer: a node filled for a refused item goes
  // there instead of being lost.
  EXPECT_EQ(tree.GetHeap()->GetFreeCount(), freeBefore + 1);
  EXPECT_EQ(tree.Count, 1);

  EXPECT_TRUE(tree.InsertNodeCmp(2, byNode));
  // Mixing the two lookups works only because byNode gives the same order as the tree's default
  // comparison.
  EXPECT_EQ(tree.FindNodeCmp(2, byNode), tree.Find(2));
  EXPECT_TRUE(tree.DeleteNodeCmp(4, byNode));
  EXPECT_FALSE(tree.DeleteNodeCmp(4, byNode));
  EXPECT_EQ(Keys(tree), std::vector<int32_t>{2});
}

TEST(RBTree, CustomCompareOrdersDescending) {
  TIntRBTree tree;
  const TIntRBTree::TItemCompare descending = [](const int32_t& a, const int32_t& b) {
    return a > b ? -1 : (a < b ? 1 : 0);
  };
  for (int32_t key : {1, 3, 2}) EXPECT_TRUE(tree.InsertCmp(key, descending));
  EXPECT_EQ(Keys(tree), (std::vector<int32_t>{3, 2, 1}));
  // The comparison has to be passed again on each call. The tree now has 2 at the root with 3 on
  // its left, so an ascending search for 3 would turn right and miss it.
  EXPECT_NE(tree.FindCmp(3, descending), nullptr);
  EXPECT_TRUE(tree.DeleteCmp(3, descending));
  EXPECT_EQ(Keys(tree), (std::vector<int32_t>{2, 1}));
}

TEST(RBTree, DeletingKeepsEveryOtherNodeInPlace) {
  TIntRBTree tree;
  // This order fills three levels with 4 at the root, so the root has two children and its
  // successor is 5.
  for (int32_t key : {4, 2, 6, 1, 3, 5, 7}) tree.Insert(key);
  TIntRBTree::TNode* root = tree.GetRoot();
  ASSERT_NE(root->Left, tree.GetSentinel());
  ASSERT_NE(root->Right, tree.GetSentinel());
  TIntRBTree::TNode* successor = tree.Next(root);
  const int32_t successorKey = successor->Item;

  // The successor node itself is relinked into the root's place. Copying its item into the old
  // root would free the node that callers still point to.
  tree.DeleteNode(root);
  EXPECT_EQ(tree.Find(successorKey), successor);
  EXPECT_EQ(successor->Item, successorKey);
  EXPECT_EQ(tree.GetRoot(), successor);
  ExpectRedBlack(tree);

  // Filtering while iterating: fetch the successor, then delete the current node.
  for (auto* node = tree.First(); node != nullptr;) {
    auto* next = tree.Next(node);
    // The fetched successor stays valid because deleting one node does not move another. Of the
    // remaining 1, 2, 3, 5, 6 and 7, this leaves 2 and 6.
    if (node->Item % 2 == 1) tree.DeleteNode(node);
    node = next;
  }
  EXPECT_EQ(Keys(tree), (std::vector<int32_t>{2, 6}));
  ExpectRedBlack(tree);
}

TEST(RBTree, DeleteNodeIgnoresNilAndSentinel) {
  TIntRBTree tree;
  tree.Insert(1);
  tree.DeleteNode(nullptr);
  tree.DeleteNode(const_cast<TIntRBTree::TNode*>(tree.GetSentinel()));
  EXPECT_EQ(Keys(tree), std::vector<int32_t>{1});
  ExpectRedBlack(tree);
}

TEST(RBTree, ClearWithOwnHeapRecyclesBlocksLastFirst) {
  TIntRBTree tree;
  const TIntRBTNodeHeap& heap = *tree.GetHeap();
  for (int32_t key = 0; key < 512; ++key) tree.Insert(key);
  // The 512 nodes fill two blocks of 256 exactly, which the block checks below depend on.
  ASSERT_EQ(heap.GetBlockCount(), 2);

  tree.Clear();
  EXPECT_EQ(tree.Count, 0);
  for (int32_t key = 0; key < 256; ++key) {
    tree.Insert(key);
    // Clearing keeps the blocks and makes their nodes available again, beginning with the last
    // block: the first 256 insertions use block 1, the next 256 block 0.
    EXPECT_TRUE(heap.BlockHolds(1, tree.Find(key)));
  }
  for (int32_t key = 256; key < 512; ++key) {
    tree.Insert(key);
    EXPECT_TRUE(heap.BlockHolds(0, tree.Find(key)));
  }
  EXPECT_EQ(heap.GetBlockCount(), 2);
  // The 513th node no longer fits in the recycled blocks, so a third one is allocated.
  tree.Insert(512);
  EXPECT_EQ(heap.GetBlockCount(), 3);
  ExpectRedBlack(tree);
}

TEST(RBTree, SharedHeapTakesBackEveryNode) {
  // Declared outside the trees' scope because their destructors give nodes back to it.
  TIntRBTNodeHeap heap;
  {
    TIntRBTree first(&heap);
    TIntRBTree second(&heap);
    for (int32_t key = 0; key < 100; ++key) first.Insert(key);
    for (int32_t key = 0; key < 30; ++key) second.Insert(key);
    first.Clear();
    EXPECT_EQ(heap.GetFreeCount(), 100);
    // The second tree's nodes are untouched by the first tree's clearing.
    EXPECT_EQ(second.Count, 30);
    EXPECT_NE(second.Find(29), nullptr);
    // Reuses one freed node, taking the count from 100 to 99. Destroying the trees then returns 1
    // and 30 nodes, which makes 130.
    first.Insert(7);
    EXPECT_EQ(heap.GetFreeCount(), 99);
  }
  // Destroying the trees returned their nodes; the heap outlives them.
  EXPECT_EQ(heap.GetFreeCount(), 130);
  EXPECT_EQ(heap.GetBlockCount(), 1);
}

TEST(RBTree, StringItemsAreReleasedOnEveryWayOut) {
  // Run under AddressSanitizer: a string left behind in a node shows as a leak.
  const std::string longText(100, 'x');
  TStringMapRBTNodeHeap heap;
  {
    TStringMapRBTree shared(&heap);
    TStringMapRBTree own;
    for (int i = 0; i < 50; ++i) {
      // With more than 100 characters the text exceeds a string's internal buffer, so each stored
      // copy owns an allocation that can show up as a leak.
      const std::string key = longText + std::to_string(i);
      shared.Put(key, longText);
      own.Put(key, longText);
    }
    // The key alone decides the match, so an empty value is enough here.
    shared.Delete({longText + "3", {}});
    own.DeleteNode(own.First());
    const TStringMapRBTree::TNodeCompare byKey = [](const TStringMapRBTree::TNode* a,
                                                    const TStringMapRBTree::TNode* b) {
      return a->Item.Key.compare(b->Item.Key);
    };
    // Key 7 is still present, so the node already filled with two long strings has to release them
    // on refusal.
    EXPECT_FALSE(shared.InsertNodeCmp({longText + "7", longText}, byKey));
    own.Clear();
    EXPECT_EQ(own.Count, 0);
    // Fills the tree again after clearing, so strings are also stored once nodes have been
    // emptied, and the destructor has items to release.
    for (int i = 0; i < 10; ++i) own.Put(longText + std::to_string(i), longText);
  }
}

// Randomised operations against std::map; after every operation the tree must be a valid red-black
// tree with the reference's items in order, and every node must have stayed where it was made.
TEST(RBTree, RandomOperationsMatchStdMap) {
  std::mt19937 random(20240611);
  TIntMapRBTree tree;
  std::map<int32_t, int32_t> reference;
  std::map<int32_t, TIntMapRBTree::TNode*> nodeOf;
  for (int step = 0; step < 6000; ++step) {
    // Only 400 keys, from -200 to 199, are possible over 6000 steps, so insertions often meet an
    // existing key and deletions often hit.
    const int32_t key = static_cast<int32_t>(random() % 400) - 200;
    const int32_t value = static_cast<int32_t>(random());
    switch (random() % 10) {
      case 0: case 1: case 2: case 3: {
        TIntMapRBTree::TNode* node = nullptr;
        const bool inserted = tree.InsertGetNode({key, value}, node);
        EXPECT_EQ(inserted, reference.count(key) == 0);
        // A refused insertion leaves the stored value alone, so the reference changes only on
        // success; Put below overwrites in both.
        if (inserted) {
          reference[key] = value;
          nodeOf[key] = node;
        }
        // Holds in either case, as a refused insertion returns the node already stored under the
        // key.
        EXPECT_EQ(node, nodeOf[key]);
        break;
      }
      case 4:
        tree.Put(key, value);
        reference[key] = value;
        // An overwriting Put must keep its node, so the recorded address is replaced only for a
        // new key; the comparison after the step would reveal a move.
        if (!nodeOf.count(key)) nodeOf[key] = tree.Find({key, 0});
        break;
      case 5: case 6:
        EXPECT_EQ(tree.Delete({key, 0}), reference.erase(key) == 1);
        nodeOf.erase(key);
        break;
      case 7:
        if (!reference.empty()) {
          // Picks a key that exists, since DeleteNode needs a pointer to a node still in the tree.
          const int32_t victim = std::next(reference.begin(), random() % reference.size())->first;
          tree.DeleteNode(nodeOf[victim]);
          reference.erase(victim);
          nodeOf.erase(victim);
        }
        break;
      case 8: {
        int32_t found = -1;
        const auto it = reference.find(key);
        EXPECT_EQ(tree.TryGet(key, found), it != reference.end());
        // A failed lookup must leave the caller's variable untouched, hence the preset -1.
        EXPECT_EQ(found, it != reference.end() ? it->second : -1);
        break;
      }
      default:
        // One step in ten gets here and one in fifty of those clears, about once in 500 steps,
        // which gives the tree time to grow.
        if (random() % 50 == 0) {
          tree.Clear();
          reference.clear();
          nodeOf.clear();
        }
    }
    ExpectRedBlack(tree);
    ASSERT_EQ(tree.Count, static_cast<int32_t>(reference.size()));
    auto* node = tree.First();
    for (const auto& [k, v] : reference) {
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(node->Item.Key, k);
      ASSERT_EQ(node->Item.Value, v);
      ASSERT_EQ(node, nodeOf[k]) << "node of key " << k << " moved";
      tree.MoveNext(node);
    }
    // The tree must end together with the reference; a node left over here would be an extra item.
    ASSERT_EQ(node, nullptr);
  }
}

// The same against std::set with two trees on one shared heap.
TEST(RBTree, RandomOperationsOnSharedHeapMatchStdSet) {
  std::mt19937 random(77);
  TIntRBTNodeHeap heap;
  TIntRBTree trees[2] = {TIntRBTree(&heap), TIntRBTree(&heap)};
  std::set<int32_t> references[2];
  for (int step = 0; step < 4000; ++step) {
    const int which = static_cast<int>(random() % 2);
    TIntRBTree& tree = trees[which];
    std::set<int32_t>& reference = references[which];
    const int32_t key = static_cast<int32_t>(random() % 300);
    // Out of 100, 55 values insert, 43 delete and 2 clear, so both trees keep filling and emptying
    // on the same heap.
    const unsigned op = random() % 100;
    if (op < 55) {
      EXPECT_EQ(tree.Insert(key), reference.insert(key).second);
    } else if (op < 98) {
      EXPECT_EQ(tree.Delete(key), reference.erase(key) == 1);
    } else {
      tree.Clear();
      reference.clear();
    }
    ExpectRedBlack(tree);
    EXPECT_EQ(Keys(tree), std::vector<int32_t>(reference.begin(), reference.end()));
  }
  // Every node that is not in a tree is on the heap's free list or was never handed out.
  const int32_t handedOut = heap.GetBlockCount() * heap.GetBlockSize();
  // The total is the capacity of all blocks. For one block of 256 with 80 nodes in the trees and
  // 20 freed, 156 must still be unused; any other sum means a node was lost or counted twice.
  EXPECT_EQ(trees[0].Count + trees[1].Count + heap.GetFreeCount() + heap.GetRemainingInBlock(),
            handedOut);
}

}  // namespace
