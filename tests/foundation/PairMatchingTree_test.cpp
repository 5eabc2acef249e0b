/*
 * Exercises a map from pairs of integers to pointers in its two modes, chosen at construction:
 * unordered, where (5, 3) and (3, 5) are one key, and ordered, where they are two. Putting a
 * present key replaces its value, and removing an absent one does nothing.
 */
#include "foundation/PairMatchingTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PairMatchingTree, UnorderedPairsAreOneKeyInEitherOrder) {
  int v = 0, w = 0;
  TPairMatchingTree tree(false);
  EXPECT_FALSE(tree.IsHeapShared());
  tree.Put(5, 3, &v);
  void* value = nullptr;
  EXPECT_TRUE(tree.TryGet(3, 5, value));
  EXPECT_EQ(value, &v);
  value = nullptr;
  EXPECT_TRUE(tree.TryGet(5, 3, value));
  EXPECT_EQ(value, &v);
  EXPECT_EQ(tree.Count, 1);
  // An unordered pair is stored with the smaller number first, so (5, 3) becomes (3, 5).
  EXPECT_EQ(tree.First()->Item.Key1, 3u);

  tree.Put(3, 5, &w);
  EXPECT_EQ(tree.Count, 1);
  EXPECT_TRUE(tree.TryGet(5, 3, value));
  EXPECT_EQ(value, &w);

  tree.Remove(5, 3);
  EXPECT_EQ(tree.Count, 0);
  tree.Remove(5, 3);
  EXPECT_FALSE(tree.TryGet(3, 5, value));
  EXPECT_EQ(value, &w);  // untouched
}

TEST(PairMatchingTree, OrderedPairsKeepTheirDirection) {
  int v = 0;
  TPairMatchingTree tree(true);
  tree.Put(5, 3, &v);
  void* value = nullptr;
  EXPECT_FALSE(tree.TryGet(3, 5, value));
  EXPECT_EQ(value, nullptr);
  EXPECT_TRUE(tree.TryGet(5, 3, value));
  // In ordered mode (3, 5) is a different key from the stored (5, 3), so nothing is removed.
  tree.Remove(3, 5);
  EXPECT_EQ(tree.Count, 1);
}

TEST(PairMatchingTree, EqualKeysAndUnsignedOrder) {
  for (bool ordered : {false, true}) {
    TPairMatchingTree tree(ordered);
    tree.Put(7, 7, nullptr);
    // A null value still makes an entry, and the repeated key adds no second one.
    tree.Put(7, 7, nullptr);
    EXPECT_EQ(tree.Count, 1);
    tree.Put(UINT32_MAX, 0, nullptr);
    // Compared as signed numbers, this key would be -1 and come first instead of last.
    tree.Put(UINTPTR_MAX, UINTPTR_MAX, nullptr);
    tree.Put(1, 1, nullptr);
    std::vector<uintptr_t> firstKeys;
    for (auto* node = tree.First(); node != nullptr; tree.MoveNext(node))
      firstKeys.push_back(node->Item.Key1);
    // Unordered, (max, 0) is stored as (0, max).
    const std::vector<uintptr_t> expected =
        ordered ? std::vector<uintptr_t>{1, 7, UINT32_MAX, UINTPTR_MAX}
                : std::vector<uintptr_t>{0, 1, 7, UINTPTR_MAX};
    EXPECT_EQ(firstKeys, expected);
  }
}

}  // namespace
