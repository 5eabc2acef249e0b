/*
 * Checks a map from strings to object pointers, mainly who deletes the objects. The map frees them
 * on request, and a counter of living objects shows when that happens.
 */
#include "foundation/StringObjMapRBTree.h"

#include "CountedObject.h"

#include <gtest/gtest.h>

namespace {

TEST(StringObjMapRBTree, TryGetGivesNilForAbsentKeys) {
  int alive = 0;
  TCountedObject object(alive);
  TStringObjMapRBTree map;
  map.Put("a", &object);
  TObject* found = &object;
  // The output starts as a valid pointer, so the null below proves that a miss overwrites it.
  EXPECT_FALSE(map.TryGet("b", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(map.TryGet("a", found));
  EXPECT_EQ(found, &object);
}

TEST(StringObjMapRBTree, PutRemoveAndFreeObjects) {
  int alive = 0;
  TStringObjMapRBTree map;
  auto* replaced = new TCountedObject(alive);
  map.Put("one", replaced);
  map.Put("one", new TCountedObject(alive));
  EXPECT_EQ(map.Count, 1);
  EXPECT_EQ(alive, 2);  // the replaced object is not freed
  delete replaced;

  map.Put("two", new TCountedObject(alive));
  map.Put("nil", nullptr);
  map.Remove("nil", true);  // frees nothing
  map.Remove("absent", true);
  EXPECT_EQ(map.Count, 2);

  auto* kept = new TCountedObject(alive);
  map.Put("three", kept);
  map.Remove("three", false);
  // Alive are the objects under "one" and "two" and the one just taken out.
  EXPECT_EQ(alive, 3);
  delete kept;

  map.Remove("two", true);
  EXPECT_EQ(alive, 1);
  map.Put("four", new TCountedObject(alive));
  map.FreeObjects();
  EXPECT_EQ(alive, 0);
  // Freeing the objects keeps both keys with null values, so a second call finds nothing to delete
  // twice.
  EXPECT_EQ(map.Count, 2);
  TObject* object = nullptr;
  EXPECT_TRUE(map.TryGet("four", object));
  EXPECT_EQ(object, nullptr);
  map.FreeObjects();
  map.Clear();
  EXPECT_EQ(map.Count, 0);
}

}  // namespace
