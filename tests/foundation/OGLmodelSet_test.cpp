/*
 * Exercises a set that tells models apart by object, not by id. Removing a model destroys it only
 * on request and only if it is in the set, while FreeObjects destroys them all and leaves the set
 * empty.
 */
#include "foundation/OGLmodelSet.h"

#include "OGLmodelTestModel.h"

#include <gtest/gtest.h>

namespace {

TEST(OGLmodelSet, OneEntryPerModelAndRemoveDestroysOnlyWhenAsked) {
  int alive = 0;
  auto* a = new TTestModel(1, alive);
  auto* b = new TTestModel(1, alive);  // same id, other object: another entry
  TOGLmodelSet set;
  set.Add(a);
  set.Add(a);
  set.Add(b);
  EXPECT_EQ(set.Count, 2);

  set.Remove(nullptr, true);
  EXPECT_EQ(set.Count, 2);
  set.Remove(a, false);
  EXPECT_EQ(alive, 2);
  set.Remove(a, true);  // no longer in the set: nothing
  EXPECT_EQ(alive, 2);
  // The set gave this model up without destroying it, so the test deletes it.
  delete a;
  set.Remove(b, true);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(set.Count, 0);
}

TEST(OGLmodelSet, FreeObjectsDestroysEveryModel) {
  int alive = 0;
  TOGLmodelSet set;
  set.FreeObjects();
  for (int i = 0; i < 10; ++i) set.Add(new TTestModel(i, alive));
  set.FreeObjects();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(set.Count, 0);
}

}  // namespace
