#include "foundation/ParallelParts.h"

#include "foundation/KorvaneException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

TEST(ParallelParts, EveryPartRunsOnceForAnyNumberOfThreads) {
  for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    for (const size_t parts : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(parts);
      parallelparts::ForEachPart(parts, threads, [&](size_t p) { runs[p].fetch_add(1); });
      for (size_t p = 0; p < parts; ++p)
        EXPECT_EQ(runs[p].load(), 1) << threads << " threads, part " << p << " of " << parts;
    }
  }
}

TEST(ParallelParts, TheLowestFailingPartsErrorIsRaisedAfterAllPartsRan) {
  // Parts 700 and 300 fail; a plain loop meets 300 first, whatever thread ran which.
  for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    std::atomic<int> ran{0};
    try {
      parallelparts::ForEachPart(1000, threads, [&](size_t p) {
        if (p == 700) throw EKorvane("part 700");
        if (p == 300) throw EKorvane("part 300");
        ran.fetch_add(1);
      });
      ADD_FAILURE() << threads << " threads: nothing raised";
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), "part 300") << threads << " threads";
    }
    // With one thread the loop stops at its first failure; with several, every part runs.
    if (threads > 1) {
      EXPECT_EQ(ran.load(), 998) << threads << " threads";
    }
  }
}

TEST(ParallelParts, RangesCoverTheItemsInOrderWithoutGaps) {
  struct Case {
    size_t count, grain, threads, expectedRanges;
  };
  const Case cases[] = {
      {0, 1024, 8, 1},        // one empty range
      {1000, 1024, 8, 1},     // fewer items than a grain
      {10240, 1024, 8, 10},   // a range a grain
      {1000000, 1024, 4, 16}, // at most four ranges a thread
      {7, 0, 3, 7},           // a grain of 0 counts as 1
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> ranges(c.expectedRanges + 1, {1, 0});
    std::atomic<size_t> seen{0};
    parallelparts::ForEachRange(c.count, c.grain, c.threads, [&](size_t begin, size_t end) {
      const size_t k = seen.fetch_add(1);
      if (k < ranges.size()) ranges[k] = {begin, end};
    });
    ASSERT_EQ(seen.load(), c.expectedRanges) << c.count << " items";
    std::sort(ranges.begin(), ranges.begin() + c.expectedRanges);
    size_t covered = 0;
    for (size_t k = 0; k < c.expectedRanges; ++k) {
      EXPECT_EQ(ranges[k].first, covered) << c.count << " items, range " << k;
      EXPECT_GE(ranges[k].second, ranges[k].first) << c.count << " items, range " << k;
      covered = ranges[k].second;
    }
    EXPECT_EQ(covered, c.count) << c.count << " items";
  }
}
