/*
 * Checks a map from int keys to object pointers: lookup, key order and who frees the objects. The
 * counter passed to each TCountedObject shows how many still exist, so a missed or unwanted free
 * appears as a wrong number.
 */
#include "foundation/IntObjectMap.h"

#include "CountedObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IntObjectMap, GetIsNilForAbsentKeysAndNilObjects) {
  int alive = 0;
  TCountedObject object(alive);
  TIntObjectMap map;
  map.Put(3, &object);
  map.Put(4, nullptr);
  EXPECT_EQ(map.Get(3), &object);
  EXPECT_EQ(map.Get(4), nullptr);
  EXPECT_EQ(map.Get(5), nullptr);
}

TEST(IntObjectMap, NegativeKeysComeFirst) {
  TIntObjectMap map;
  for (int32_t key : {2, -3, 0, -1}) map.Put(key, nullptr);
  std::vector<int32_t> keys;
  for (auto* node = map.First(); node != nullptr; map.MoveNext(node)) keys.push_back(node->Item.Key);
  EXPECT_EQ(keys, (std::vector<int32_t>{-3, -1, 0, 2}));
}

TEST(IntObjectMap, RemoveAndFreeObjectsFreeOnlyWhenAsked) {
  int alive = 0;
  TIntObjectMap map;
  auto* kept = new TCountedObject(alive);
  map.Put(1, kept);
  map.Put(2, new TCountedObject(alive));
  map.Put(3, nullptr);
  map.Put(4, new TCountedObject(alive));

  // With false only the entry goes; the object stays alive and the test must delete it.
  map.Remove(1, false);
  EXPECT_EQ(alive, 3);
  delete kept;
  map.Remove(2, true);
  // A nil object and an absent key must both be harmless when freeing is requested.
  map.Remove(3, true);
  map.Remove(99, true);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(map.Count, 1);

  map.FreeObjects();
  EXPECT_EQ(alive, 0);
  // The entry for key 4 stays but now holds nil, so the second FreeObjects has nothing to free
  // twice.
  EXPECT_EQ(map.Count, 1);
  EXPECT_EQ(map.Get(4), nullptr);
  map.FreeObjects();
  map.Clear();
  EXPECT_EQ(map.Count, 0);
}

}  // namespace
