// The edge lists of a work copy: pairs found again at their lower point whether that is one of
// the lender's points or one of the copy's own, and nothing found once the lists are cleared
// for the next package.
#include "boolean3d/TB_WorkEdgeLists.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct TStep {
  int32_t lower, higher;
  int32_t found;  // the listed edge's id, or -1 for a new edge
};

// Runs the steps, numbering new edges from `first` on; returns the next free id.
int32_t RunSteps(TTB_WorkEdgeLists& lists, const std::vector<TStep>& steps, int32_t lent,
            int32_t first = 0) {
  int32_t next = first;
  for (const TStep& s : steps) {
    SCOPED_TRACE(testing::Message() << s.lower << "-" << s.higher);
    const int32_t found = lists.FindOrAdd(s.lower, s.higher, next, lent);
    EXPECT_EQ(found, s.found);
    if (found < 0) ++next;
  }
  return next;
}

} // namespace

TEST(TB_WorkEdgeLists, PairsAreFoundAtTheirLowerPoint) {
  // Points 0 .. 4 are the lender's, 5 on the copy's own.
  constexpr int32_t lent = 5;
  struct Case {
    const char* name;
    std::vector<TStep> steps;
  };
  const Case cases[] = {
      {"several edges at one lent point",
       {{1, 3, -1}, {1, 4, -1}, {1, 7, -1}, {1, 4, 1}, {1, 3, 0}, {1, 7, 2}, {1, 2, -1},
        {1, 2, 3}}},
      {"one higher point at several lower ones",
       {{0, 4, -1}, {2, 4, -1}, {3, 4, -1}, {2, 4, 1}, {0, 4, 0}, {3, 4, 2}, {1, 4, -1}}},
      {"own points, with gaps between them",
       {{9, 12, -1}, {5, 6, -1}, {30, 31, -1}, {9, 30, -1}, {5, 6, 1}, {9, 12, 0}, {30, 31, 2},
        {9, 30, 3}, {12, 30, -1}, {6, 9, -1}}},
      {"lent and own mixed", {{4, 5, -1}, {5, 6, -1}, {4, 6, -1}, {4, 5, 0}, {5, 6, 1},
                              {4, 6, 2}, {0, 5, -1}, {0, 4, -1}, {0, 5, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTB_WorkEdgeLists lists;
    RunSteps(lists, c.steps, lent);
  }
}

// A worker's lists pass from package to package: cleared, they find none of the last package's
// edges, at lent points or own ones, and number the next package's from 0 again; lists handed on
// by moving keep what they hold.
TEST(TB_WorkEdgeLists, ClearedListsFindNothingOfTheLastPackage) {
  constexpr int32_t lent = 4;
  TTB_WorkEdgeLists worker;
  RunSteps(worker, {{1, 2, -1}, {0, 1, -1}, {0, 2, -1}, {2, 5, -1}, {5, 6, -1}, {0, 1, 1}}, lent);
  TTB_WorkEdgeLists copy(std::move(worker));
  // Left empty by the move: clearing it touches nothing.
  worker.Clear();
  RunSteps(copy, {{1, 2, 0}, {5, 6, 4}, {2, 3, -1}}, lent, 5);
  worker = std::move(copy);
  worker.Clear();
  // The same pairs, other ids: one of them found under its old id would be a wrong edge (point
  // 1's only edge was 0, which is now 0-2, of the same higher point).
  RunSteps(worker,
           {{0, 2, -1}, {1, 2, -1}, {5, 6, -1}, {2, 5, -1}, {0, 1, -1}, {2, 3, -1}, {1, 2, 1},
            {5, 6, 2}},
           lent);
  // Lists made for another number of lent points start empty.
  RunSteps(worker, {{1, 2, -1}, {5, 6, -1}, {1, 2, 0}}, 3);
}

// Clearing forgets every written lent entry, wherever it lies in the lent points' table: an entry
// on either side of a page boundary, alone or with others, is found no more after the clear.
TEST(TB_WorkEdgeLists, ClearingForgetsEntriesAtPageBoundaries) {
  constexpr int32_t lent = 5000;
  const std::vector<std::vector<int32_t>> lowerPoints = {
      {1024}, {1023}, {2047, 2048}, {0, 4096}, {1023, 1024, 4095}, {4999}};
  for (const std::vector<int32_t>& lowers : lowerPoints) {
    SCOPED_TRACE(testing::Message() << lowers.front() << " .. " << lowers.back());
    TTB_WorkEdgeLists lists;
    std::vector<TStep> steps;
    for (const int32_t lower : lowers) steps.push_back({lower, lent + 1, -1});
    for (size_t k = 0; k < lowers.size(); ++k)
      steps.push_back({lowers[k], lent + 1, static_cast<int32_t>(k)});
    RunSteps(lists, steps, lent);
    lists.Clear();
    std::vector<TStep> again;
    for (const int32_t lower : lowers) again.push_back({lower, lent + 1, -1});
    RunSteps(lists, again, lent);
  }
}

// The lent points' entries are kept in a table that grows with the points a package touches:
// entries made before it grows are found after, wherever the points lie (a run, a stride of a
// power of two, the two ends of a large count), and a clear after growing forgets them all.
TEST(TB_WorkEdgeLists, LentEntriesSurviveGrowthAndAreForgottenByClear) {
  constexpr int32_t lent = 1 << 20;
  struct Case {
    const char* name;
    int32_t first, stride, count;
  };
  const Case cases[] = {
      {"a run of points", 1000, 1, 5000},
      {"a stride of 4096", 0, 4096, 255},
      {"a stride of 1024, past the first growth", 7, 1024, 1000},
      {"both ends of the lent points", lent - 3000, 1, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTB_WorkEdgeLists lists;
    std::vector<TStep> steps, again;
    // Two edges at each point, the second to another higher point: the lists keep both.
    for (int32_t k = 0; k < c.count; ++k) steps.push_back({c.first + k * c.stride, lent + 1, -1});
    for (int32_t k = 0; k < c.count; ++k) steps.push_back({c.first + k * c.stride, lent + 2, -1});
    for (int32_t k = 0; k < c.count; ++k) {
      steps.push_back({c.first + k * c.stride, lent + 2, c.count + k});
      steps.push_back({c.first + k * c.stride, lent + 1, k});
    }
    RunSteps(lists, steps, lent);
    lists.Clear();
    for (int32_t k = c.count; k-- > 0;) again.push_back({c.first + k * c.stride, lent + 1, -1});
    for (int32_t k = 0; k < c.count; ++k)
      again.push_back({c.first + k * c.stride, lent + 1, c.count - 1 - k});
    RunSteps(lists, again, lent);
  }
}

// Point 0 is a lent point like any other: a point whose probe meets its slot, or that makes the
// table grow and then finds its home taken, takes a slot of its own and never point 0's list.
// Many runs of points, each from point 0 on and past two growths, so that both happen.
TEST(TB_WorkEdgeLists, PointZeroAndThePointsThatGrowTheTableKeepTheirOwnLists) {
  constexpr int32_t lent = 1 << 24;
  constexpr int32_t count = 7000;
  for (int32_t run = 0; run < 24; ++run) {
    SCOPED_TRACE(run);
    const int32_t stride = 1 + run % 6, start = 1 + run * 40009;
    const auto point = [&](int32_t k) { return k == 0 ? 0 : start + (k - 1) * stride; };
    TTB_WorkEdgeLists lists;
    std::vector<TStep> steps;
    // Every point to the same higher point: an entry taken over would find the other's edge.
    for (int32_t k = 0; k < count; ++k) steps.push_back({point(k), lent + 1, -1});
    for (int32_t k = 0; k < count; ++k) steps.push_back({point(k), lent + 1, k});
    RunSteps(lists, steps, lent);
  }
}

// The lists' arrays from the mapped size on go back to the system as they are freed, where a
// worker's heap would keep them; smaller ones come from the heap, whose pages stay mapped.
TEST(TB_WorkEdgeLists, ArraysFromTheMappedSizeOnGoBackToTheSystemWhenFreed) {
  using TAllocator = TTB_WorkListAllocator<uint64_t>;
  constexpr size_t mapped = TAllocator::MappedBytes / sizeof(uint64_t);
  struct Case {
    const char* name;
    size_t count;
    bool unmapped;
  };
  const Case cases[] = {
      {"a small array", 100, false},
      {"one element below the mapped size", mapped - 1, false},
      {"the mapped size", mapped, true},
      {"four times the mapped size and a bit", 4 * mapped + 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAllocator allocator;
    uint64_t* p = allocator.allocate(c.count);
    std::memset(p, 0xA5, c.count * sizeof(uint64_t));
    EXPECT_EQ(p[c.count - 1], 0xA5A5A5A5A5A5A5A5ull);
    // The page of the array's last element, which a heap keeps mapped whatever it holds.
    const auto last = reinterpret_cast<uintptr_t>(p + c.count - 1) / 4096 * 4096;
    allocator.deallocate(p, c.count);
    unsigned char resident = 0;
    errno = 0;
    const bool gone = mincore(reinterpret_cast<void*>(last), 1, &resident) != 0 && errno == ENOMEM;
    EXPECT_EQ(gone, c.unmapped);
  }
}

// A point met by many edges (the pole of a sphere) has them looked up in a table of pairs once
// its list grows long: the edges listed before find their ids there, new ones are numbered on,
// the point's pairs are told apart from those of its neighbours with the same higher points, and
// a clear or a move forgets or keeps them as it does the lists.
TEST(TB_WorkEdgeLists, EdgesOfAPointWithManyFindTheirIdsPastTheLongList) {
  constexpr int32_t lent = 100;
  struct Case {
    const char* name;
    int32_t pole, count;
  };
  const Case cases[] = {
      {"a lent point, a short ring", 3, 30},
      {"a lent point, a long ring", 0, 2000},
      {"an own point", lent + 5, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTB_WorkEdgeLists lists;
    // The ring's points lie above every pole and neighbour.
    const auto ring = [&](int32_t k) { return lent + 1000 + k; };
    const int32_t neighbour = c.pole + 1;
    std::vector<TStep> steps;
    int32_t next = 0;
    std::vector<int32_t> poleIds(static_cast<size_t>(c.count)), neighbourIds(poleIds.size());
    // A fan: each ring point's edge to the pole, the previous one found again, and every third
    // one's edge to a neighbour with the same higher point.
    for (int32_t k = 0; k < c.count; ++k) {
      steps.push_back({c.pole, ring(k), -1});
      poleIds[static_cast<size_t>(k)] = next++;
      if (k > 0) steps.push_back({c.pole, ring(k - 1), poleIds[static_cast<size_t>(k - 1)]});
      if (k % 3 == 0) {
        steps.push_back({neighbour, ring(k), -1});
        neighbourIds[static_cast<size_t>(k)] = next++;
      }
    }
    for (int32_t k = c.count; k-- > 0;) {
      steps.push_back({c.pole, ring(k), poleIds[static_cast<size_t>(k)]});
      if (k % 3 == 0) steps.push_back({neighbour, ring(k), neighbourIds[static_cast<size_t>(k)]});
    }
    EXPECT_EQ(RunSteps(lists, steps, lent), next);
    TTB_WorkEdgeLists moved(std::move(lists));
    RunSteps(moved, {{c.pole, ring(0), 0}, {c.pole, ring(c.count - 1), poleIds.back()}}, lent,
             next);
    moved.Clear();
    // The next package's edges at the same point, under new ids: none of the old is found.
    std::vector<TStep> again;
    for (int32_t k = c.count; k-- > 0;) again.push_back({c.pole, ring(k), -1});
    for (int32_t k = 0; k < c.count; ++k) again.push_back({c.pole, ring(k), c.count - 1 - k});
    again.push_back({neighbour, ring(0), -1});
    RunSteps(moved, again, lent);
  }
}
