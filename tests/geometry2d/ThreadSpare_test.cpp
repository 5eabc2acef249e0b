#include "geometry2d/ThreadSpare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

struct TTestArrays {
  std::vector<int32_t> Values;
  std::vector<uint8_t> Flags;
  size_t Bytes() const { return CapacityBytes(Values) + CapacityBytes(Flags); }
  void Clear() {
    Values.clear();
    Flags.clear();
  }
};

using TSpare = TThreadSpare<TTestArrays>;

TEST(ThreadSpare, AGivenSetComesBackEmptyWithItsRoomOnceAndOnlyOnThisThread) {
  {
    TTestArrays first = TSpare::Take();
    first.Values.assign(1000, 7);
    first.Flags.assign(10, 1);
    const int32_t* memory = first.Values.data();
    TSpare::Give(first);
    TTestArrays again = TSpare::Take();
    EXPECT_TRUE(again.Values.empty());
    EXPECT_TRUE(again.Flags.empty());
    EXPECT_GE(again.Values.capacity(), 1000u);
    EXPECT_EQ(again.Values.data(), memory);
    // While it is taken, another holder starts empty.
    TTestArrays second = TSpare::Take();
    EXPECT_EQ(second.Values.capacity(), 0u);
    std::thread([] { EXPECT_EQ(TSpare::Take().Values.capacity(), 0u); }).join();
    second.Values.assign(10, 1);
    TSpare::Give(again);
    // The slot is full: a second set given back is not kept in place of the first.
    TSpare::Give(second);
    EXPECT_GE(TSpare::Take().Values.capacity(), 1000u);
    EXPECT_EQ(TSpare::Take().Values.capacity(), 0u);
  }
  {
    // A set beyond the limit is freed, one at the limit kept.
    TTestArrays big;
    big.Flags.reserve(SpareLimit + 1);
    TSpare::Give(big);
    EXPECT_EQ(TSpare::Take().Flags.capacity(), 0u);
    TTestArrays limit;
    limit.Flags.reserve(SpareLimit);
    const size_t kept = limit.Flags.capacity();
    TSpare::Give(limit);
    EXPECT_EQ(TSpare::Take().Flags.capacity(), kept);
  }
}

}  // namespace
