/*
 * Checks that an object set sorts, and recognises duplicates, solely by the comparison function
 * given at its creation. Two different objects that compare as equal therefore count as one key.
 */
#include "foundation/ObjectSetRBTree.h"

#include "foundation/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TRanked : public TObject {
public:
  explicit TRanked(int rank) : Rank(rank) {}
  int Rank;
};

TEST(ObjectSet, OrderedByTheCreatorsCompare) {
  TObjectSet set([](TObject* const& a, TObject* const& b) {
    // The cast is unchecked, so this compare is valid only while every object in the set is a
    // TRanked.
    const int ra = static_cast<TRanked*>(a)->Rank;
    const int rb = static_cast<TRanked*>(b)->Rank;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  });
  TRanked two(2), one(1), three(3), otherTwo(2);
  for (TObject* object : {static_cast<TObject*>(&two), static_cast<TObject*>(&one),
                          static_cast<TObject*>(&three)})
    EXPECT_TRUE(set.Insert(object));
  EXPECT_FALSE(set.Insert(&otherTwo));  // equal under the compare: one key
  std::vector<TObject*> order;
  for (auto* node = set.First(); node != nullptr; set.MoveNext(node)) order.push_back(node->Item);
  EXPECT_EQ(order, (std::vector<TObject*>{&one, &two, &three}));
}

}  // namespace
