/*
 * Checks a map from strings to untyped pointers whose constructor argument decides whether keys
 * that differ in case are one entry or two.
 */
#include "foundation/StringPointerMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(StringPointerMapRBTree, CaseSensitivityDecidesWhetherNameAndNAMEAreOneKey) {
  int first = 0;
  int second = 0;
  struct Case {
    bool caseSensitive;
    int32_t count;
    const char* storedKey;
    void* valueOfName;
  };
  // Without case sensitivity the second Put lands on the existing entry: the value becomes &second
  // but the key keeps its first spelling. With it, both entries exist and "Name" sorts before
  // "NAME".
  const Case cases[] = {
      {false, 1, "Name", &second},
      {true, 2, "Name", &first},
  };
  for (const auto& c : cases) {
    TStringPointerMapRBTree map(c.caseSensitive);
    EXPECT_EQ(map.CaseSensitive, c.caseSensitive);
    map.Put("Name", &first);
    map.Put("NAME", &second);
    EXPECT_EQ(map.Count, c.count);
    EXPECT_EQ(map.First()->Item.Key, c.storedKey);
    void* value = nullptr;
    EXPECT_TRUE(map.TryGet("Name", value));
    EXPECT_EQ(value, c.valueOfName);
    EXPECT_TRUE(map.TryGet("NAME", value));
    EXPECT_EQ(value, &second);
  }
}

TEST(StringPointerMapRBTree, TryGetLeavesOutputForAbsentKeys) {
  int target = 0;
  TStringPointerMapRBTree map(false);
  void* value = &target;
  EXPECT_FALSE(map.TryGet("x", value));
  EXPECT_EQ(value, &target);
}

}  // namespace
