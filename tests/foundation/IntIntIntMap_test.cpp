/*
 * Checks a map keyed by a pair of ints: the walk order of its keys, and how Put and TryGet treat
 * present and absent pairs.
 */
#include "foundation/IntIntIntMap.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(IntIntIntMap, SignedOrderByFirstKeyThenSecond) {
  TIntIntIntMap map;
  map.Put(2, 0, 20);
  map.Put(1, 9, 19);
  map.Put(-1, 5, -15);
  map.Put(1, -9, 1);
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (auto* node = map.First(); node != nullptr; map.MoveNext(node))
    keys.emplace_back(node->Item.Key1, node->Item.Key2);
  // Both key parts compare as signed numbers; unsigned, -1 would come last and (1, -9) after (1,
  // 9).
  EXPECT_EQ(keys, (std::vector<std::pair<int32_t, int32_t>>{{-1, 5}, {1, -9}, {1, 9}, {2, 0}}));
}

TEST(IntIntIntMap, PutReplacesAndTryGetLeavesOutputForAbsentKeys) {
  TIntIntIntMap map;
  map.Put(1, 2, 3);
  map.Put(1, 2, 4);
  EXPECT_EQ(map.Count, 1);
  int32_t value = 77;
  // The pair is ordered: (2, 1) is absent although (1, 2) is stored.
  EXPECT_FALSE(map.TryGet(2, 1, value));
  EXPECT_EQ(value, 77);
  EXPECT_TRUE(map.TryGet(1, 2, value));
  EXPECT_EQ(value, 4);
}

}  // namespace
