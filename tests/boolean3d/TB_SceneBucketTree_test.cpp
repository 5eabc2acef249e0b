#include "boolean3d/TB_SceneBucketTree.h"

#include "foundation/ProgressHandler.h"
#include "tests/RaisedMessage.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <set>
#include <utility>

namespace {

// The leaves met walking down from the root, lower half first.
void WalkLeaves(const TTB_SceneBucket& bucket, std::vector<const TTB_SceneBucket*>& leaves) {
  if (bucket.IsLeaf()) {
    leaves.push_back(&bucket);
    return;
  }
  WalkLeaves(*bucket.GetLowerChild(), leaves);
  WalkLeaves(*bucket.GetUpperChild(), leaves);
}

// The triangle indices of each leaf, leaves in tree order.
std::vector<std::vector<int32_t>> LeafContents(const TTB_SceneBucketTree& tree) {
  std::vector<const TTB_SceneBucket*> leaves;
  WalkLeaves(tree.GetRoot(), leaves);
  std::vector<std::vector<int32_t>> result;
  for (const TTB_SceneBucket* leaf : leaves) {
    const std::span<const int32_t> triangles = leaf->GetTriangles();
    result.emplace_back(triangles.begin(), triangles.end());
  }
  return result;
}

std::vector<TTBTestFace> Faces(const std::vector<TTB_Triangle>& triangles) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, triangles);
  return faces;
}

TEST(TBSceneBucketTree, SplitsInHalvesThatShareTheMiddle) {
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
    std::vector<std::vector<int32_t>> leaves;
    int64_t pairTotal;
  };
  const Case cases[] = {
      // x from 0 to 10: halves [0, 5] and [5, 10], the triangle at x = 5 in both.
      {"middle in both halves",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{5, 0, 0}, {5, 1, 0}, {5, 0, 1}},
        {{9, 0, 0}, {10, 0, 0}, {9, 1, 0}}},
       {{0}, {1}, {1}, {2}},
       1},
      // An odd extent of 5 puts the upper half at 3, so a triangle up to x = 2 stays below.
      {"odd extent rounds the upper half up",
       {{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{5, 0, 0}, {5, 1, 0}, {5, 0, 1}}},
       {{0}, {1}},
       1},
      // Equal extents in x and y: x is split first.
      {"ties split x first",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{10, 0, 0}, {10, 1, 0}, {9, 0, 0}},
        {{0, 10, 0}, {0, 9, 0}, {1, 10, 0}},
        {{10, 10, 0}, {9, 10, 0}, {10, 9, 0}}},
       {{0}, {2}, {1}, {3}},
       1},
      {"longest axis first",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{10, 0, 0}, {10, 1, 0}, {9, 0, 0}},
        {{0, 12, 0}, {0, 11, 0}, {1, 12, 0}},
        {{10, 12, 0}, {9, 12, 0}, {10, 11, 0}}},
       {{0}, {1}, {2}, {3}},
       1},
      // Triangles that all span the whole box never split: 3 * 3 div 2 pairs.
      {"spanning triangles",
       {{{0, 0, 0}, {10, 10, 10}, {0, 10, 0}},
        {{0, 0, 0}, {10, 10, 10}, {10, 0, 0}},
        {{0, 0, 10}, {10, 10, 0}, {0, 10, 10}}},
       {{0, 1, 2}},
       4},
  };
  for (const Case& c : cases) {
    const auto scene = BuildTestScene(Faces(c.triangles));
    const TTB_SceneBucketTree tree(*scene);
    EXPECT_EQ(LeafContents(tree), c.leaves) << c.name;
    EXPECT_EQ(tree.GetPairTotal(), c.pairTotal) << c.name;
  }
}

// A triangle whose box starts (ends) on the middle coordinate counts in the lower (upper) half
// too, on every axis: two triangles on either side of the middle, one of them touching it, do
// not split (1 + 4 pairs are not fewer than 4), while a gap on both sides of the middle does.
// Both trees split alike: the same boxes, the same inner buckets and leaves, each leaf's
// triangles in the same order.
void ExpectSameBuckets(const TTB_SceneBucket& a, const TTB_SceneBucket& b, const std::string& name) {
  ASSERT_EQ(a.IsLeaf(), b.IsLeaf()) << name;
  ASSERT_TRUE(a.GetBox().Minimum.x == b.GetBox().Minimum.x && a.GetBox().Minimum.y == b.GetBox().Minimum.y &&
              a.GetBox().Minimum.z == b.GetBox().Minimum.z && a.GetBox().Maximum.x == b.GetBox().Maximum.x &&
              a.GetBox().Maximum.y == b.GetBox().Maximum.y && a.GetBox().Maximum.z == b.GetBox().Maximum.z)
      << name;
  if (a.IsLeaf()) {
    const std::span<const int32_t> ta = a.GetTriangles(), tb = b.GetTriangles();
    ASSERT_TRUE(std::equal(ta.begin(), ta.end(), tb.begin(), tb.end())) << name;
    return;
  }
  ExpectSameBuckets(*a.GetLowerChild(), *b.GetLowerChild(), name);
  ExpectSameBuckets(*a.GetUpperChild(), *b.GetUpperChild(), name);
}

// The leaf list the build keeps is the tree's leaves in walking order.
void ExpectLeafListWalksTheTree(const TTB_SceneBucketTree& tree, const std::string& name) {
  std::vector<const TTB_SceneBucket*> walked, listed, collected;
  WalkLeaves(tree.GetRoot(), walked);
  for (size_t i = 0; i < tree.GetLeafCount(); ++i) listed.push_back(&tree.GetLeaf(i));
  tree.CollectLeaves(collected);
  EXPECT_EQ(listed, walked) << name;
  EXPECT_EQ(collected, walked) << name;
  // Their triangles side by side from the start of the list, leaf after leaf.
  size_t next = 0;
  for (const TTB_SceneBucket* leaf : walked) {
    EXPECT_EQ(leaf->GetFirstTriangle(), next) << name;
    next += leaf->GetTriangles().size();
  }
}

// Below its top the tree is split on several threads into parts that are put together
// afterwards: the tree is the one a single thread makes, for any number of threads.
TEST(TBSceneBucketTree, TheTreeIsTheSameForEveryThreadCount) {
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
  };
  std::vector<Case> cases(7);
  cases[0].name = "two overlapping spheres";
  cases[0].triangles = SmallSpherePairTriangles();
  cases[1].name = "a fine grid under triangles spanning all of it";
  cases[1].triangles = FlatGridTriangles(60, 10);
  for (int32_t i = 0; i < 40; ++i)
    cases[1].triangles.push_back({{0, 0, i + 1}, {600, 0, i + 1}, {0, 600, i + 1}});
  // Across the longest axis (x) 60 % of the triangles cross the middle and 20 % lie on each
  // side: both halves would hold 80 % of the root, so the top splits on y instead, from the
  // counts of its pieces.
  cases[2].name = "most triangles across the middle of the longest axis";
  for (int32_t i = 0; i < 2400; ++i) {
    const int32_t y = (i % 48) * 20, z = (i / 48) * 20;
    cases[2].triangles.push_back({{3000, y, z}, {7000, y, z}, {3000, y + 10, z + 10}});
  }
  for (int32_t i = 0; i < 800; ++i)
    for (const int32_t x : {500 + (i % 40) * 10, 9000 + (i % 40) * 10}) {
      const int32_t y = (i / 40) * 45, z = (i % 7) * 100;
      cases[2].triangles.push_back({{x, y, z}, {x + 8, y, z}, {x, y + 8, z + 3}});
    }
  // The same moved to start at the origin on every axis: the scene's box of its vertices, which
  // holds the origin, is then the root's box, and the root's list is counted as the triangles'
  // boxes are made. Above, where the two boxes differ, the split counts the list on its own.
  cases[3].name = "the same from the origin";
  for (const TTB_Triangle& t : cases[2].triangles)
    cases[3].triangles.push_back({{t.A.x - 500, t.A.y, t.A.z}, {t.B.x - 500, t.B.y, t.B.z},
                                  {t.C.x - 500, t.C.y, t.C.z}});

  // A sixth of the triangles span the grid on x and y: each half of a split keeps them all, and
  // the parts list half as many entries again as the root, more than the room taken for the
  // parts' lists at once.
  cases[4].name = "a fine grid under many triangles spanning all of it";
  cases[4].triangles = FlatGridTriangles(60, 10);
  for (int32_t i = 0; i < 1500; ++i)
    cases[4].triangles.push_back({{0, 0, i + 1}, {600, 0, i + 1}, {0, 600, i + 1}});
  // The grid under spanning triangles moved off the origin on x, the axis the root splits on:
  // the scene's box of its vertices, which holds the origin, has another middle there than the
  // root's box, and counts made for it would place the halves' entries wrongly.
  cases[5].name = "the grid under spanning triangles off the origin on x";
  for (const TTB_Triangle& t : cases[1].triangles)
    cases[5].triangles.push_back({{t.A.x + 300, t.A.y, t.A.z}, {t.B.x + 300, t.B.y, t.B.z},
                                  {t.C.x + 300, t.C.y, t.C.z}});
  // Every triangle spans the whole box: no split lowers the pairs, and on several threads the
  // root, long enough to be split level by level, is the one part, its list every triangle.
  cases[6].name = "triangles that all span the root";
  for (int32_t i = 0; i < 2400; ++i)
    cases[6].triangles.push_back({{0, 0, 0}, {1000, 1000, 1000}, {i % 1000, 1000 - i % 1000, i % 7}});

  for (const Case& c : cases) {
    const auto scene = BuildTestScene(Faces(c.triangles));
    const TTB_SceneBucketTree reference(*scene, 1);
    ExpectLeafListWalksTheTree(reference, std::string(c.name) + ", 1 thread");
    for (const int32_t threads : {2, 3, 8}) {
      const TTB_SceneBucketTree tree(*scene, threads);
      const std::string name = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(tree.GetPairTotal(), reference.GetPairTotal()) << name;
      ExpectSameBuckets(tree.GetRoot(), reference.GetRoot(), name);
      ExpectLeafListWalksTheTree(tree, name);
      for (const int32_t triangle : {0, scene->GetTriangleCount() - 1}) {
        const TIntBox3D box = tree.GetTriangleBox(triangle);
        const TTB_SceneTriangle& t = scene->GetTriangle(triangle);
        const TIntBox3D expected = IntTriangleBox3D(scene->GetVertex(t.Corners[0]),
                                                    scene->GetVertex(t.Corners[1]),
                                                    scene->GetVertex(t.Corners[2]));
        EXPECT_TRUE(box.Minimum.x == expected.Minimum.x && box.Maximum.z == expected.Maximum.z)
            << name;
      }
    }
  }
}

// The split rule written out plainly: a bucket's halves share its middle (the upper half
// starting at the middle rounded up), a triangle goes to each half its box reaches, and the
// bucket splits on the first axis, longest first, whose halves hold fewer pairs than it.
::testing::AssertionResult SplitsAsTheRuleSays(const TTB_SceneBucketTree& tree,
                                               const TTB_SceneBucket& bucket, const TIntBox3D& box,
                                               const std::vector<int32_t>& list) {
  const auto bounds = [](const TIntBox3D& b) {
    return std::array<int32_t, 6>{b.Minimum.x, b.Minimum.y, b.Minimum.z,
                                  b.Maximum.x, b.Maximum.y, b.Maximum.z};
  };
  if (bounds(bucket.GetBox()) != bounds(box))
    return ::testing::AssertionFailure() << "a bucket of " << list.size() << " triangles has another box";
  const std::array<int32_t, 6> own = bounds(box);
  std::array<int32_t, 3> lowerMaximum{}, upperMinimum{};
  std::array<int64_t, 3> extent{};
  for (int a = 0; a < 3; ++a) {
    extent[a] = int64_t{own[3 + a]} - own[a];
    lowerMaximum[a] = static_cast<int32_t>(own[3 + a] - extent[a] / 2);
    upperMinimum[a] = static_cast<int32_t>(own[a] + (extent[a] + 1) / 2);
  }
  std::array<int, 3> axes{0, 1, 2};
  std::stable_sort(axes.begin(), axes.end(), [&](int a, int b) { return extent[a] > extent[b]; });
  const auto n = static_cast<int64_t>(list.size());
  for (const int a : axes) {
    std::vector<int32_t> lower, upper;
    lower.reserve(list.size());
    upper.reserve(list.size());
    for (const int32_t t : list) {
      const std::array<int32_t, 6> b = bounds(tree.GetTriangleBox(t));
      if (b[a] <= lowerMaximum[a]) lower.push_back(t);
      if (b[3 + a] >= upperMinimum[a]) upper.push_back(t);
    }
    const auto nl = static_cast<int64_t>(lower.size()), nu = static_cast<int64_t>(upper.size());
    if (nl * nl + nu * nu >= n * n) continue;
    if (bucket.IsLeaf())
      return ::testing::AssertionFailure() << "a leaf of " << n << " triangles splits on axis " << a;
    TIntBox3D lowerBox = box, upperBox = box;
    (a == 0 ? lowerBox.Maximum.x : a == 1 ? lowerBox.Maximum.y : lowerBox.Maximum.z) = lowerMaximum[a];
    (a == 0 ? upperBox.Minimum.x : a == 1 ? upperBox.Minimum.y : upperBox.Minimum.z) = upperMinimum[a];
    const ::testing::AssertionResult lowerHalf =
        SplitsAsTheRuleSays(tree, *bucket.GetLowerChild(), lowerBox, lower);
    if (!lowerHalf) return lowerHalf;
    return SplitsAsTheRuleSays(tree, *bucket.GetUpperChild(), upperBox, upper);
  }
  if (!bucket.IsLeaf())
    return ::testing::AssertionFailure() << "a bucket of " << n << " triangles splits, none of its axes lowers its pairs";
  const std::span<const int32_t> triangles = bucket.GetTriangles();
  if (!std::equal(triangles.begin(), triangles.end(), list.begin(), list.end()))
    return ::testing::AssertionFailure() << "a leaf of " << n << " triangles lists others";
  return ::testing::AssertionSuccess();
}

// Random triangles on coarse grids, so that many boxes start or end exactly on the middles of a
// bucket and of its halves, where a count for a half's own split may go wrong: the tree is split
// by the rule, from one thread and from several, whose top splits its levels in ranges and the
// buckets below each on one thread. A half splits again on its bucket's axis where the scene is
// long on that axis, and on the other axes by counts that differ between the halves where
// triangles across all of y fill the lower half of x only.
TEST(TBSceneBucketTree, SplitsByTheRuleWhereBoxesTouchTheMiddles) {
  struct Case {
    const char* name;
    TTB_Point offset;
    std::array<int32_t, 3> grid;
    bool acrossYBelowTheMiddleOfX;
  };
  const Case cases[] = {
      {"a cube of a coarse grid", {0, 0, 0}, {96, 96, 96}, false},
      {"long on x, below the origin", {-1000000, 700000, -3}, {4000, 100, 100}, false},
      {"long on z", {5, -5, 0}, {100, 100, 4000}, false},
      {"across y below the middle of x", {0, 0, 0}, {2000, 600, 600}, true},
  };
  for (const Case& c : cases) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int32_t> x(0, c.grid[0]), y(0, c.grid[1]), z(0, c.grid[2]);
    std::uniform_int_distribution<int32_t> kind(0, 19);
    const int32_t shortest = *std::min_element(c.grid.begin(), c.grid.end());
    std::vector<TTB_Triangle> triangles;
    for (int32_t i = 0; i < 12000; ++i) {
      // Mostly small triangles, some larger, a few across most of the grid.
      const int32_t k = kind(random);
      const int32_t reach = k == 0 ? shortest : k < 4 ? std::max(shortest / 3, 2) : std::max(shortest / 40, 2);
      std::uniform_int_distribution<int32_t> size(1, reach);
      TTB_Point p{x(random), y(random), z(random)};
      int32_t across = size(random);
      if (c.acrossYBelowTheMiddleOfX && p.x < c.grid[0] / 2) {
        p.y = 0;
        across = c.grid[1];
      }
      p = {c.offset.x + p.x, c.offset.y + p.y, c.offset.z + p.z};
      triangles.push_back({p, {p.x + size(random), p.y, p.z + size(random) - reach / 2},
                           {p.x, p.y + across, p.z + size(random) - reach / 2}});
    }
    const auto scene = BuildTestScene(Faces(triangles));
    std::vector<int32_t> all(static_cast<size_t>(scene->GetTriangleCount()));
    std::iota(all.begin(), all.end(), 0);
    for (const int32_t threads : {1, 2, 8}) {
      const TTB_SceneBucketTree tree(*scene, threads);
      EXPECT_TRUE(SplitsAsTheRuleSays(tree, tree.GetRoot(), tree.GetBox(), all))
          << c.name << ", " << threads << " threads";
    }
  }
}

// A scene large enough for the parts' arrays to be mapped on their own and for the scene's
// boxes to be given back but for the rooms in which the parts make their triangles' boxes again:
// a room shared by two parts at once, or a box made for another triangle, changes the tree.
TEST(TBSceneBucketTree, ALargeTreeIsTheSameWhileItsPartsAreCopiedOut) {
  std::vector<TTB_Triangle> triangles = SphereTriangles({1000000, 1000000, 1000000}, 150000, 256, 100);
  const std::vector<TTB_Triangle> second =
      SphereTriangles({1090000, 1045000, 1000000}, 150000, 256, 100);
  triangles.insert(triangles.end(), second.begin(), second.end());
  const auto scene = BuildTestScene(Faces(triangles));
  const TTB_SceneBucketTree reference(*scene, 1);
  const TTB_SceneBucketTree tree(*scene, 2);
  EXPECT_EQ(tree.GetPairTotal(), reference.GetPairTotal());
  ExpectSameBuckets(tree.GetRoot(), reference.GetRoot(), "2 threads");
  ExpectLeafListWalksTheTree(tree, "2 threads");
}

// What a walk over leaves hands over: each leaf's triangles, and the pairs by triangle.
struct TLeafWalk {
  std::vector<std::vector<int32_t>> Leaves;
  std::vector<std::pair<int32_t, int32_t>> Pairs;
  auto Prepare() {
    return [this](std::span<const int32_t> triangles) { Leaves.emplace_back(triangles.begin(), triangles.end()); };
  }
  auto Pair() {
    return [this](size_t i, size_t j) { Pairs.emplace_back(Leaves.back()[i], Leaves.back()[j]); };
  }
};

// The intersection stage splits the top's parts one at a time, each worker into one part whose
// arrays it keeps for the next: the parts in order hold the tree's leaves and hand over the
// pairs of the tree's first-leaf walk, in whatever order they are split, after whatever part
// was split before, also one of another top.
TEST(TBSceneBucketTree, ThePartsOfTheTopSplitOneByOneHoldTheTreesLeavesAndPairs) {
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
  };
  std::vector<Case> cases(3);
  cases[0].name = "two overlapping spheres";
  cases[0].triangles = SmallSpherePairTriangles();
  cases[1].name = "a fine grid under triangles spanning all of it";
  cases[1].triangles = FlatGridTriangles(60, 10);
  for (int32_t i = 0; i < 40; ++i)
    cases[1].triangles.push_back({{0, 0, i + 1}, {600, 0, i + 1}, {0, 600, i + 1}});
  cases[2].name = "no triangles";
  TTB_SceneBucketPart part;
  for (const Case& c : cases) {
    const auto scene = BuildTestScene(Faces(c.triangles));
    const TTB_SceneBucketTree tree(*scene, 1);
    TLeafWalk expected;
    tree.GetRoot().ForEachPairByPlace<true>(expected.Prepare(), expected.Pair(), nullptr, {});
    ASSERT_EQ(expected.Leaves, LeafContents(tree)) << c.name;
    for (const int32_t threads : {1, 3, 8}) {
      const std::string name = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      const TTB_SceneBucketTop top(*scene, threads);
      if (threads > 1 && !c.triangles.empty()) EXPECT_GT(top.GetPartCount(), 8u) << name;
      // The last part first: a part's leaves follow none of those split before it.
      std::vector<TLeafWalk> walks(top.GetPartCount());
      for (size_t p = top.GetPartCount(); p-- > 0;) {
        part.Split(top, p);
        part.ForEachPairByPlace<true>(walks[p].Prepare(), walks[p].Pair(), nullptr, {});
        EXPECT_EQ(part.GetLeafCount(), walks[p].Leaves.size()) << name;
      }
      TLeafWalk joined;
      for (const TLeafWalk& walk : walks) {
        joined.Leaves.insert(joined.Leaves.end(), walk.Leaves.begin(), walk.Leaves.end());
        joined.Pairs.insert(joined.Pairs.end(), walk.Pairs.begin(), walk.Pairs.end());
      }
      EXPECT_EQ(joined.Leaves, expected.Leaves) << name;
      EXPECT_EQ(joined.Pairs, expected.Pairs) << name;
      // Split and walked in one go, after a part split the other way and in another order, the
      // parts hand over the same leaves and pairs, and keep no leaves.
      std::vector<TLeafWalk> inTurn(top.GetPartCount());
      for (size_t p = 0; p < top.GetPartCount(); ++p) {
        part.SplitForEachPairByPlace<true>(top, p, inTurn[p].Prepare(), inTurn[p].Pair(), nullptr, {});
        EXPECT_EQ(part.GetLeafCount(), 0u) << name;
      }
      TLeafWalk joinedInTurn;
      for (const TLeafWalk& walk : inTurn) {
        joinedInTurn.Leaves.insert(joinedInTurn.Leaves.end(), walk.Leaves.begin(), walk.Leaves.end());
        joinedInTurn.Pairs.insert(joinedInTurn.Pairs.end(), walk.Pairs.begin(), walk.Pairs.end());
      }
      EXPECT_EQ(joinedInTurn.Leaves, expected.Leaves) << name;
      EXPECT_EQ(joinedInTurn.Pairs, expected.Pairs) << name;
    }
  }
}

// Each bucket finds its tree from the head of its large page: a tree of several pages' buckets
// walks, enumerates its pairs and visits its leaves' triangles from buckets on every page, with
// one thread and with several. A bucket numbered onto another page's head, or a head that is
// not the tree's, breaks the walk.
TEST(TBSceneBucketTree, ATreeOfSeveralLargePagesOfBucketsFindsItselfFromEach) {
  // Two triangles with one box in each cell of a grid, the cells far apart: a leaf a cell.
  constexpr int32_t side = 190;
  std::vector<TTB_Triangle> triangles;
  for (int32_t i = 0; i < side; ++i)
    for (int32_t j = 0; j < side; ++j) {
      const int32_t x = 100 * i, y = 100 * j;
      triangles.push_back({{x, y, 0}, {x + 10, y, 5}, {x, y + 10, 0}});
      triangles.push_back({{x, y, 5}, {x + 10, y, 0}, {x, y + 10, 5}});
    }
  const auto scene = BuildTestScene(Faces(triangles));
  std::set<std::pair<int32_t, int32_t>> expected;
  {
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> cells;
    for (int32_t t = 0; t < scene->GetTriangleCount(); ++t) {
      const TTB_SceneTriangle& c = scene->GetTriangle(t);
      const TIntBox3D box = IntTriangleBox3D(scene->GetVertex(c.Corners[0]),
                                             scene->GetVertex(c.Corners[1]),
                                             scene->GetVertex(c.Corners[2]));
      cells[{box.Minimum.x, box.Minimum.y}].push_back(t);
    }
    for (const auto& [cell, members] : cells) {
      ASSERT_EQ(members.size(), 2u);
      expected.insert({std::min(members[0], members[1]), std::max(members[0], members[1])});
    }
  }
  TTB_SceneBucketTree reference(*scene, 1), threaded(*scene, 3);
  for (TTB_SceneBucketTree* built : {&reference, &threaded}) {
    TTB_SceneBucketTree& tree = *built;
    const std::string name = built == &reference ? "1 thread" : "3 threads";
    int64_t buckets = 0;
    const auto count = [&](const auto& self, const TTB_SceneBucket& bucket) -> void {
      ++buckets;
      if (bucket.IsLeaf()) return;
      self(self, *bucket.GetLowerChild());
      self(self, *bucket.GetUpperChild());
    };
    count(count, tree.GetRoot());
    // More than a large page of 32-byte records.
    EXPECT_GT(buckets, 65536) << name;
    ExpectSameBuckets(tree.GetRoot(), reference.GetRoot(), name);
    ExpectLeafListWalksTheTree(tree, name);
    std::set<std::pair<int32_t, int32_t>> reported;
    tree.ForEachPair([&](int32_t a, int32_t b) { reported.insert({std::min(a, b), std::max(a, b)}); },
                     nullptr, {});
    EXPECT_EQ(reported, expected) << name;
  }
}

TEST(TBSceneBucketTree, ATriangleOnTheMiddleCountsInBothHalves) {
  // Along the axis from lo to hi; across it the box [0, 1] x [0, 1], which no split narrows.
  const auto along = [](int axis, int32_t lo, int32_t hi) {
    const auto point = [axis](int32_t a, int32_t u, int32_t v) {
      int32_t c[3];
      c[axis] = a;
      c[(axis + 1) % 3] = u;
      c[(axis + 2) % 3] = v;
      return TTB_Point{c[0], c[1], c[2]};
    };
    return TTB_Triangle{point(lo, 0, 0), point(hi, 1, 0), point(lo, 0, 1)};
  };
  struct Case {
    const char* name;
    int32_t firstHigh, secondLow;
    std::vector<std::vector<int32_t>> leaves;
  };
  const Case cases[] = {
      {"the upper one starts on the middle", 4, 5, {{0, 1}}},
      {"the lower one ends on the middle", 5, 6, {{0, 1}}},
      {"neither touches the middle", 4, 6, {{0}, {1}}},
  };
  for (int axis = 0; axis < 3; ++axis)
    for (const Case& c : cases) {
      const auto scene = BuildTestScene(Faces({along(axis, 0, c.firstHigh), along(axis, c.secondLow, 10)}));
      const TTB_SceneBucketTree tree(*scene);
      EXPECT_EQ(LeafContents(tree), c.leaves) << c.name << ", axis " << axis;
    }
}

// Two triangles across a split, one of them starting on its middle, lie in a leaf on either side:
// their pair is handed over in the lower one only, whichever of the two comes first in the leaf.
// Small triangles near both ends make the split worth it.
TEST(TBSceneBucketTree, APairAcrossASplitIsHandedOverInTheLowerLeafOnly) {
  const auto along = [](int axis, int32_t lo, int32_t hi, int32_t lift) {
    const auto point = [axis](int32_t a, int32_t u, int32_t v) {
      int32_t c[3];
      c[axis] = a;
      c[(axis + 1) % 3] = u;
      c[(axis + 2) % 3] = v;
      return TTB_Point{c[0], c[1], c[2]};
    };
    return TTB_Triangle{point(lo, lift, 0), point(hi, 1, 0), point(lo, 0, 1)};
  };
  for (int axis = 0; axis < 3; ++axis)
    for (const bool onTheMiddleFirst : {true, false}) {
      std::vector<TTB_Triangle> triangles;
      const TTB_Triangle onTheMiddle = along(axis, 50, 60, 0), across = along(axis, 40, 60, 1);
      triangles.push_back(onTheMiddleFirst ? onTheMiddle : across);
      triangles.push_back(onTheMiddleFirst ? across : onTheMiddle);
      for (int32_t k = 0; k < 6; ++k) {
        triangles.push_back(along(axis, k, k + 4, 0));
        triangles.push_back(along(axis, 96 - k, 100 - k, 0));
      }
      const auto scene = BuildTestScene(Faces(triangles));
      const TTB_SceneBucketTree tree(*scene);
      int leavesWithBoth = 0;
      for (const std::vector<int32_t>& leaf : LeafContents(tree))
        leavesWithBoth += std::count(leaf.begin(), leaf.end(), 0) + std::count(leaf.begin(), leaf.end(), 1) == 2;
      ASSERT_EQ(leavesWithBoth, 2) << "axis " << axis;
      std::vector<std::pair<int32_t, int32_t>> handed;
      std::span<const int32_t> leaf;
      tree.GetRoot().ForEachPairByPlace<true>(
          [&](std::span<const int32_t> list) { leaf = list; },
          [&](size_t i, size_t j) { handed.emplace_back(leaf[i], leaf[j]); }, nullptr, {});
      EXPECT_EQ(std::count(handed.begin(), handed.end(), std::pair<int32_t, int32_t>{0, 1}), 1)
          << "axis " << axis << (onTheMiddleFirst ? ", on the middle first" : ", across first");
    }
}

TEST(TBSceneBucketTree, EmptySceneIsOneEmptyLeaf) {
  const auto scene = BuildTestScene({});
  TTB_SceneBucketTree tree(*scene);
  EXPECT_TRUE(tree.GetRoot().IsLeaf());
  EXPECT_TRUE(tree.GetRoot().GetTriangles().empty());
  EXPECT_EQ(tree.GetPairTotal(), 1);
  const TIntBox3D& box = tree.GetBox();
  EXPECT_TRUE(box.Minimum.x == 0 && box.Minimum.y == 0 && box.Minimum.z == 0 &&
              box.Maximum.x == 0 && box.Maximum.y == 0 && box.Maximum.z == 0);
  int calls = 0;
  tree.ForEachPair([&](int32_t, int32_t) { ++calls; }, nullptr, {});
  EXPECT_EQ(calls, 0);
}

// The tree's box is the box of all corners, from the first corner of the first triangle on.
// The box starts at the first corner, not at the grid's origin, also for a single triangle.
TEST(TBSceneBucketTree, OverallBoxHoldsEveryCorner) {
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
    TIntBox3D box;
  };
  const Case cases[] = {
      {"three triangles",
       {{{5, 6, 7}, {9, 6, 7}, {5, 8, 7}},
        {{20, 1, 3}, {10, 2, 3}, {10, 1, 4}},
        {{6, 7, 9}, {7, 6, 8}, {6, 6, 9}}},
       {{5, 1, 3}, {20, 8, 9}}},
      {"one triangle", {{{5, 6, 7}, {9, 6, 7}, {5, 8, 8}}}, {{5, 6, 7}, {9, 8, 8}}},
  };
  for (const Case& c : cases) {
    const auto scene = BuildTestScene(Faces(c.triangles));
    const TTB_SceneBucketTree tree(*scene);
    const TIntBox3D& box = tree.GetBox();
    EXPECT_TRUE(box.Minimum.x == c.box.Minimum.x && box.Minimum.y == c.box.Minimum.y &&
                box.Minimum.z == c.box.Minimum.z)
        << c.name;
    EXPECT_TRUE(box.Maximum.x == c.box.Maximum.x && box.Maximum.y == c.box.Maximum.y &&
                box.Maximum.z == c.box.Maximum.z)
        << c.name;
    EXPECT_TRUE(scene->GetBox().Minimum.x == 0 && scene->GetBox().Maximum.x == c.box.Maximum.x)
        << c.name;
  }
  // Thousands of triangles, read in ranges on several threads: the corners that widen the box
  // lie in the first, a middle and the last triangle.
  std::vector<TTB_Triangle> triangles = FlatGridTriangles(40, 10);
  triangles.front() = {{0, 0, -7}, {10, 0, 0}, {10, 10, 0}};
  triangles[triangles.size() / 2] = {{-3, 200, 0}, {10, 210, 0}, {0, 410, 0}};
  triangles.back() = {{390, 390, 0}, {405, 390, 9}, {390, 400, 0}};
  const auto scene = BuildTestScene(Faces(triangles));
  for (const int32_t threads : {1, 3, 8}) {
    const TTB_SceneBucketTree tree(*scene, threads);
    const TIntBox3D& box = tree.GetBox();
    EXPECT_TRUE(box.Minimum.x == -3 && box.Minimum.y == 0 && box.Minimum.z == -7) << threads;
    EXPECT_TRUE(box.Maximum.x == 405 && box.Maximum.y == 410 && box.Maximum.z == 9) << threads;
  }
}

// Random scenes: every pair of triangles whose boxes overlap is reported, in some leaf, and no
// other pair; the counter counts every pair of every leaf.
TEST(TBSceneBucketTree, ReportsExactlyTheOverlappingPairs) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> place(0, 400), step(-30, 30);
  for (int round = 0; round < 10; ++round) {
    std::vector<TTB_Triangle> triangles;
    for (int i = 0; i < 150; ++i) {
      const TTB_Point a{place(random), place(random), place(random)};
      triangles.push_back({a, {a.x + step(random), a.y + step(random), a.z + step(random)},
                           {a.x + step(random), a.y + step(random), a.z + step(random)}});
    }
    const auto scene = BuildTestScene(Faces(triangles));
    TTB_SceneBucketTree tree(*scene);
    std::set<std::pair<int32_t, int32_t>> expected, reported;
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i)
      for (int32_t j = i + 1; j < scene->GetTriangleCount(); ++j) {
        const auto box = [&](int32_t k) {
          const TTB_SceneTriangle& t = scene->GetTriangle(k);
          return IntTriangleBox3D(scene->GetVertex(t.Corners[0]), scene->GetVertex(t.Corners[1]),
                                  scene->GetVertex(t.Corners[2]));
        };
        if (IntBoxesOverlap3D(box(i), box(j))) expected.insert({i, j});
      }
    // In tree order with repeats, as met in leaf after leaf.
    std::vector<std::pair<int32_t, int32_t>> met;
    tree.ForEachPair([&](int32_t a, int32_t b) { met.emplace_back(a, b); }, nullptr, {});
    for (const auto& [a, b] : met) reported.insert({std::min(a, b), std::max(a, b)});
    EXPECT_EQ(reported, expected) << round;
    int64_t pairs = 0;
    for (const auto& leaf : LeafContents(tree))
      pairs += static_cast<int64_t>(leaf.size()) * (static_cast<int64_t>(leaf.size()) - 1) / 2;
    EXPECT_EQ(tree.GetPairCounter(), pairs);
    EXPECT_GT(LeafContents(tree).size(), 1u);
    ASSERT_GT(met.size(), reported.size()) << "no pair shares two leaves in round " << round;
    // Handed over in its first leaf only: the first meetings, in their order.
    std::vector<std::pair<int32_t, int32_t>> firstMeetings, firstLeafOnly;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const auto& p : met)
      if (seen.insert(p).second) firstMeetings.push_back(p);
    std::span<const int32_t> leaf;
    tree.GetRoot().ForEachPairByPlace<true>(
        [&](std::span<const int32_t> triangles) { leaf = triangles; },
        [&](size_t i, size_t j) { firstLeafOnly.emplace_back(leaf[i], leaf[j]); }, nullptr, {});
    EXPECT_EQ(firstLeafOnly, firstMeetings) << round;
  }
}

// Triangles spanning one box: one leaf; 50 of them give 1,225 pairs and a total of 2,500 div 2.
std::unique_ptr<TTB_Scene> SpanningScene(int32_t count = 50) {
  std::vector<TTB_Triangle> triangles;
  for (int32_t i = 0; i < count; ++i) triangles.push_back({{0, 0, 0}, {100, 100, 100}, {i, 100 - i, 3}});
  return BuildTestScene(Faces(triangles));
}

// Leaves of a few and of many triangles (their boxes are gathered in different places): every
// pair once, in list order.
TEST(TBSceneBucketTree, ALeafReportsEachPairOnceInListOrder) {
  for (const int32_t count : {2, 64, 65, 150}) {
    const auto scene = SpanningScene(count);
    TTB_SceneBucketTree tree(*scene);
    std::vector<std::pair<int32_t, int32_t>> reported, expected;
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = i + 1; j < count; ++j) expected.emplace_back(i, j);
    tree.ForEachPair([&](int32_t a, int32_t b) { reported.emplace_back(a, b); }, nullptr, {});
    EXPECT_EQ(reported, expected) << count;
  }
}

TEST(TBSceneBucketTree, EveryThousandthPairReportsProgressAndAsksToCancel) {
  const auto scene = SpanningScene();
  TTB_SceneBucketTree tree(*scene);
  ASSERT_EQ(tree.GetPairTotal(), 1250);
  std::vector<int32_t> percents;
  TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
  int asked = 0;
  tree.ForEachPair([](int32_t, int32_t) {}, &progress, [&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 80}));
  EXPECT_EQ(tree.GetPairCounter(), 1225);

  int calls = 0;
  EXPECT_EQ(RaisedMessage([&] {
              tree.ForEachPair([&](int32_t, int32_t) { ++calls; }, nullptr, [] { return true; });
            }),
            "calculation terminated");
  EXPECT_EQ(calls, 999);
  EXPECT_EQ(tree.GetPairCounter(), 1225);
}

// A caller that claimed the counter values itself: the pairs count on from its value, which
// the leaf advances, and the tree's counter stays where it is.
TEST(TBSceneBucketTree, PairsCountOnFromClaimedValues) {
  const auto scene = SpanningScene();
  TTB_SceneBucketTree tree(*scene);
  ASSERT_EQ(tree.GetRoot().CountPairs(), 1225);
  struct Case {
    int64_t claimed;
    int callsBeforeCancel;
  };
  // The leaf's rows hold 49, 48, ... pairs: from 951 and 903 on, the report falls on the last
  // pair of the first and of the second row, and comes before it.
  for (const Case c : {Case{0, 999}, Case{500, 499}, Case{999, 0}, Case{1001, 998}, Case{951, 48},
                       Case{903, 96}}) {
    int64_t claimed = c.claimed;
    int calls = 0;
    EXPECT_EQ(RaisedMessage([&] {
                tree.GetRoot().ForEachPairByPlace<false>(
                    [](std::span<const int32_t>) {}, [&](size_t, size_t) { ++calls; }, nullptr,
                    [] { return true; }, &claimed);
              }),
              "calculation terminated");
    EXPECT_EQ(calls, c.callsBeforeCancel) << c.claimed;
    EXPECT_EQ(claimed, c.claimed + 1225);
    EXPECT_EQ(tree.GetPairCounter(), 0);
  }
  EXPECT_EQ(tree.ClaimPairs(1225), 0);
  EXPECT_EQ(tree.ClaimPairs(10), 1225);
  EXPECT_EQ(tree.GetPairCounter(), 1235);
}

// Leaves of up to a few dozen triangles whose boxes overlap in part, run with a cancel at the
// first report: the pairs handed over before it are exactly the overlapping ones that count
// below the first multiple of 1,000 past the claimed value, whether that multiple falls on an
// overlapping pair or not, and wherever it falls in a row of pairs.
TEST(TBSceneBucketTree, TheReportComesBeforeThePairThatReachesIt) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> place(0, 120), step(-40, 40);
  std::vector<TTB_Triangle> triangles;
  for (int i = 0; i < 120; ++i) {
    const TTB_Point a{place(random), place(random), place(random)};
    triangles.push_back({a, {a.x + step(random), a.y + step(random), a.z + step(random)},
                         {a.x + step(random), a.y + step(random), a.z + step(random)}});
  }
  const auto scene = BuildTestScene(Faces(triangles));
  TTB_SceneBucketTree tree(*scene);
  // Each pair's counter value, from 1 on, in the order the leaves count them, and whether it is
  // handed over.
  std::vector<std::pair<int64_t, std::pair<int32_t, int32_t>>> counted;
  int64_t ordinal = 0;
  for (const std::vector<int32_t>& leaf : LeafContents(tree))
    for (size_t i = 0; i < leaf.size(); ++i)
      for (size_t j = i + 1; j < leaf.size(); ++j) {
        ++ordinal;
        if (IntBoxesOverlap3D(tree.GetTriangleBox(leaf[i]), tree.GetTriangleBox(leaf[j])))
          counted.push_back({ordinal, {leaf[i], leaf[j]}});
      }
  ASSERT_GT(ordinal, 1000);
  ASSERT_GT(LeafContents(tree).size(), 3u);
  for (const int64_t claimed : {0, 1, 998, 999, 1000, 1717, 2500, 3999}) {
    const int64_t report = claimed + 1000 - claimed % 1000;
    std::vector<std::pair<int32_t, int32_t>> expected, handed;
    for (const auto& [value, pair] : counted)
      if (claimed + value < report) expected.push_back(pair);
    int64_t counter = claimed;
    std::span<const int32_t> leaf;
    EXPECT_EQ(RaisedMessage([&] {
                tree.GetRoot().ForEachPairByPlace<false>(
                    [&](std::span<const int32_t> list) { leaf = list; },
                    [&](size_t i, size_t j) { handed.emplace_back(leaf[i], leaf[j]); }, nullptr,
                    [] { return true; }, &counter);
              }),
              "calculation terminated");
    EXPECT_EQ(handed, expected) << claimed;
  }
}

// A part split from the top counts its pairs from 0 at every walk, and its progress is their
// share of its own total: its leaf of 50 triangles reports at its 1,000th pair, 80 % of 1,250,
// and stops there when asked to.
TEST(TBSceneBucketTree, APartCountsItsOwnPairsForTheProgress) {
  const auto scene = SpanningScene();
  const TTB_SceneBucketTop top(*scene, 1);
  ASSERT_EQ(top.GetPartCount(), 1u);
  TTB_SceneBucketPart part;
  part.Split(top, 0);
  for (int run = 0; run < 2; ++run) {
    std::vector<int32_t> percents;
    TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
    int asked = 0, calls = 0;
    part.ForEachPairByPlace<false>(
        [](std::span<const int32_t>) {}, [&](size_t, size_t) { ++calls; }, &progress, [&] {
          ++asked;
          return false;
        });
    EXPECT_EQ(calls, 1225) << run;
    EXPECT_EQ(asked, 1) << run;
    // The handler's own 0 as it is made, then the report.
    EXPECT_EQ(percents, (std::vector<int32_t>{0, 80})) << run;
  }
  int calls = 0;
  EXPECT_EQ(RaisedMessage([&] {
              part.ForEachPairByPlace<false>([](std::span<const int32_t>) {},
                                             [&](size_t, size_t) { ++calls; }, nullptr,
                                             [] { return true; });
            }),
            "calculation terminated");
  EXPECT_EQ(calls, 999);
}

// A part's count goes on from leaf to leaf: two leaves of 50 triangles far apart report at the
// 1,000th pair, in the first, and at the 2,000th, the second's 775th; of 2,500, 40 and 80 %.
TEST(TBSceneBucketTree, APartsCountGoesOnFromLeafToLeaf) {
  std::vector<TTB_Triangle> triangles;
  for (const int32_t x : {0, 1000})
    for (int32_t i = 0; i < 50; ++i)
      triangles.push_back({{x, 0, 0}, {x + 100, 100, 100}, {x + i, 100 - i, 3}});
  const auto scene = BuildTestScene(Faces(triangles));
  const TTB_SceneBucketTop top(*scene, 1);
  TTB_SceneBucketPart part;
  part.Split(top, 0);
  ASSERT_EQ(part.GetLeafCount(), 2u);
  std::vector<int32_t> percents;
  TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
  part.ForEachPairByPlace<false>([](std::span<const int32_t>) {}, [](size_t, size_t) {}, &progress, {});
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 40, 80}));
  int asked = 0, calls = 0;
  EXPECT_EQ(RaisedMessage([&] {
              part.ForEachPairByPlace<false>([](std::span<const int32_t>) {},
                                             [&](size_t, size_t) { ++calls; }, nullptr,
                                             [&] { return ++asked == 2; });
            }),
            "calculation terminated");
  EXPECT_EQ(calls, 1999);
}

// Split and walked in one go, a part reports the share of its triangle entries done: leaves of
// 50 and 70 triangles far apart have 1,225 and 2,415 pairs; the 1,000th pair reports 0 %, the
// 2,000th and 3,000th 50 / 120 of it, 41 %. The second cancel query stops the walk before the
// 2,000th pair.
TEST(TBSceneBucketTree, APartSplitAndWalkedInOneGoReportsTheShareDone) {
  std::vector<TTB_Triangle> triangles;
  for (const auto& [x, count] : {std::pair{0, 50}, std::pair{1000, 70}})
    for (int32_t i = 0; i < count; ++i)
      triangles.push_back({{x, 0, 0}, {x + 100, 100, 100}, {x + i, 100 - i, 3}});
  const auto scene = BuildTestScene(Faces(triangles));
  const TTB_SceneBucketTop top(*scene, 1);
  TTB_SceneBucketPart part;
  std::vector<int32_t> percents;
  std::vector<size_t> leaves;
  TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
  part.SplitForEachPairByPlace<false>(
      top, 0, [&](std::span<const int32_t> t) { leaves.push_back(t.size()); },
      [](size_t, size_t) {}, &progress, {});
  EXPECT_EQ(leaves, (std::vector<size_t>{50, 70}));
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 0, 41, 41}));
  int asked = 0, calls = 0;
  EXPECT_EQ(RaisedMessage([&] {
              part.SplitForEachPairByPlace<false>(top, 0, [](std::span<const int32_t>) {},
                                                  [&](size_t, size_t) { ++calls; }, nullptr,
                                                  [&] { return ++asked == 2; });
            }),
            "calculation terminated");
  EXPECT_EQ(calls, 1999);
}

// A leaf of 1,500 triangles has rows of pairs that hold two multiples of 1,000: each report
// comes just before the pair of its count, the k-th cancel query stops the walk there, in the
// tree and in a part.
TEST(TBSceneBucketTree, EveryMultipleOfAThousandInALongRowIsReported) {
  const auto scene = SpanningScene(1500);
  TTB_SceneBucketTree tree(*scene);
  const TTB_SceneBucketTop top(*scene, 1);
  TTB_SceneBucketPart part;
  part.Split(top, 0);
  struct Case {
    int64_t claimed;
    int stopAt;  // the cancel query's call that says yes
    int callsBefore;
  };
  // From 999 on, the first row's 1,499 pairs reach 1,000 and 2,000.
  const Case cases[] = {{0, 1, 999}, {0, 2, 1999}, {999, 1, 0}, {999, 2, 1000}, {999, 3, 2000},
                        {1500, 2, 1499}};
  for (const Case& c : cases) {
    for (const bool inPart : {false, true}) {
      if (inPart && c.claimed != 0) continue;
      int64_t claimed = c.claimed;
      int asked = 0;
      std::vector<std::pair<size_t, size_t>> pairs;
      const auto pair = [&](size_t i, size_t j) { pairs.emplace_back(i, j); };
      const TCancelQuery cancel = [&] { return ++asked == c.stopAt; };
      EXPECT_EQ(RaisedMessage([&] {
                  if (inPart)
                    part.ForEachPairByPlace<false>([](std::span<const int32_t>) {}, pair, nullptr, cancel);
                  else
                    tree.GetRoot().ForEachPairByPlace<false>([](std::span<const int32_t>) {}, pair,
                                                             nullptr, cancel, &claimed);
                }),
                "calculation terminated");
      ASSERT_EQ(static_cast<int>(pairs.size()), c.callsBefore) << c.claimed << " " << inPart;
      // The pairs in list order up to there: row by row, each row from its next triangle on.
      size_t i = 0, j = 1;
      for (const auto& p : pairs) {
        ASSERT_EQ(p, std::make_pair(i, j)) << c.claimed << " " << inPart;
        if (++j == 1500) j = ++i + 1;
      }
    }
  }
}

// A leaf run by itself, as the workers do, counts on without starting again from 0.
TEST(TBSceneBucketTree, LeavesCountOnTheSharedCounter) {
  const auto scene = SpanningScene();
  TTB_SceneBucketTree tree(*scene);
  tree.GetRoot().ForEachPair([](int32_t, int32_t) {}, nullptr, {});
  tree.GetRoot().ForEachPair([](int32_t, int32_t) {}, nullptr, {});
  EXPECT_EQ(tree.GetPairCounter(), 2450);
  tree.ForEachPair([](int32_t, int32_t) {}, nullptr, {});
  EXPECT_EQ(tree.GetPairCounter(), 1225);
}

class RecordingRay : public TTB_SceneBucketRay {
public:
  RecordingRay(const TTB_Scene& scene, int32_t x) : Scene(scene), X(x) {}
  bool TestBox(const TIntBox3D& box) override {
    ++Tests;
    return box.Minimum.x <= X && X <= box.Maximum.x;
  }
  uint8_t TestTriangle(const TTB_SceneTriangle&) override { return 0; }
  void VisitTriangle(const TTB_SceneTriangle& t) override { Visited.push_back(Scene.GetTriangleIndex(t)); }
  const TTB_Scene& Scene;
  int32_t X;
  int Tests = 0;
  std::vector<int32_t> Visited;
};

TEST(TBSceneBucketTree, RaysVisitTheTrianglesOfTheBoxesTheyAccept) {
  const auto scene = BuildTestScene(Faces({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                           {{5, 0, 0}, {5, 1, 0}, {5, 0, 1}},
                                           {{9, 0, 0}, {10, 0, 0}, {9, 1, 0}}}));
  const TTB_SceneBucketTree tree(*scene);
  RecordingRay atFive(*scene, 5), atZero(*scene, 0), outside(*scene, 20);
  tree.VisitRay(atFive);
  tree.VisitRay(atZero);
  tree.VisitRay(outside);
  // The triangle at x = 5 lies in two leaves and is visited in each.
  EXPECT_EQ(atFive.Visited, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(atZero.Visited, (std::vector<int32_t>{0}));
  EXPECT_TRUE(outside.Visited.empty());
  EXPECT_EQ(outside.Tests, 1);
}

} // namespace
