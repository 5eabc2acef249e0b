/*
 * Checks a string-to-string map: iteration order, replacement, lookup misses and the release of
 * nodes into a heap that several maps share.
 */
#include "foundation/StringMapRBTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Keys(const TStringMapRBTree& map) {
  std::vector<std::string> keys;
  // MoveNext advances the node it is given, and a null node ends the walk, so an empty map yields
  // no keys.
  for (auto* node = map.First(); node != nullptr; map.MoveNext(node)) keys.push_back(node->Item.Key);
  return keys;
}

TEST(StringMapRBTree, KeysIterateAlphabeticallyLowerCaseFirst) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> iterated;
  };
  const Case cases[] = {
      {{"c", "B", "a"}, {"a", "B", "c"}},
      {{"B", "a", "c"}, {"a", "B", "c"}},
      {{"a", "c", "B"}, {"a", "B", "c"}},
      {{"Name", "name", "NAME", ""}, {"", "name", "Name", "NAME"}},
  };
  for (const auto& c : cases) {
    TStringMapRBTree map;
    for (const auto& key : c.inserted) map.Put(key, "v" + key);
    EXPECT_EQ(Keys(map), c.iterated);
  }
}

TEST(StringMapRBTree, PutReplacesOnlyTheValueAndTryGetClearsForAbsentKeys) {
  TStringMapRBTree map;
  map.Put("key", "first");
  map.Put("key", "second");
  EXPECT_EQ(map.Count, 1);
  std::string value = "untouched";
  EXPECT_TRUE(map.TryGet("key", value));
  EXPECT_EQ(value, "second");
  EXPECT_FALSE(map.TryGet("KEY", value));
  EXPECT_EQ(value, "");
}

TEST(StringMapRBTree, DestroyingReleasesStringsAlsoOnASharedHeap) {
  // A string left in a node would show as a leak under AddressSanitizer.
  TStringMapRBTNodeHeap heap;
  for (int round = 0; round < 3; ++round) {
    TStringMapRBTree map(&heap);
    // Keys and values of 50 or more characters normally get their own allocation, which makes a
    // string that is not released visible as a leak.
    for (int i = 0; i < 40; ++i) map.Put(std::string(50, 'k') + std::to_string(i), std::string(60, 'v'));
  }
  // Each map hands its 40 nodes back when it dies and the next round reuses them, so three rounds
  // fit in one block.
  EXPECT_EQ(heap.GetBlockCount(), 1);
  EXPECT_EQ(heap.GetFreeCount(), 40);
}

}  // namespace
