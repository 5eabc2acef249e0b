#include "repair/QGB_IntegerBucketTree.h"

#include "RepairTestMeshes.h"
#include "SelfIntersectionTestMeshes.h"
#include "foundation/ProgressHandler.h"
#include "repair/CalculationThread_MeshSelfIntersection.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <tuple>

using selftest::TGridMesh;
using selftest::TTriangle;

namespace {

// A small right triangle in z = 0 with its corner at (x, y).
void AddTriangle(std::vector<TVector3f>& nodes, std::vector<TTriangle>& faces, float x, float y,
                 float size = 1) {
  const int base = static_cast<int>(nodes.size());
  nodes.insert(nodes.end(), {{x, y, 0}, {x + size, y, 0}, {x, y + size, 0}});
  faces.push_back({base, base + 1, base + 2});
}

// The tree's leaves, left before right.
std::vector<const TIntegerBucketTreeNode*> Leaves(const TIntegerBucketTree& tree) {
  std::vector<const TIntegerBucketTreeNode*> leaves;
  std::vector<const TIntegerBucketTreeNode*> stack = {&tree.GetRoot()};
  while (!stack.empty()) {
    const TIntegerBucketTreeNode* node = stack.back();
    stack.pop_back();
    if (node->IsLeaf()) {
      leaves.push_back(node);
    } else {
      stack.push_back(node->GetRight());
      stack.push_back(node->GetLeft());
    }
  }
  return leaves;
}

TEST(TIntegerBucketTree, OneFaceIsARootLeafAndTestsNothing) {
  TGridMesh m({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {{0, 1, 2}});
  TIntegerBucketTree tree(*m.mesh);
  EXPECT_TRUE(tree.GetRoot().IsLeaf());
  EXPECT_EQ(tree.GetNodeCount(), 1);
  EXPECT_EQ(tree.GetRoot().GetFaceCount(), 1);
  tree.FindIntersections(*m.container, nullptr, {});
  EXPECT_EQ(tree.GetTestedPairCount(), 0);
  EXPECT_EQ(m.container->GetCount(), 0);
}

TEST(TIntegerBucketTree, NodesSplitAtTheMiddleOfTheirLongestUsefulAxis) {
  struct Case {
    const char* name;
    // Corners of small triangles; every face's box is one unit wide unless said otherwise.
    std::vector<std::pair<float, float>> corners;
    bool spanning;  // one face across the whole box along x, at each corner's y
    bool leaf;
    int32_t axis;
    int32_t leftMax, rightMin;
  };
  const Case cases[] = {
      {"extent 9 is never split", {{0, 0}, {8, 0}, {0, 8}, {8, 8}}, false, true, 0, 0, 0},
      {"extent 10 is split", {{0, 0}, {9, 0}, {0, 9}, {9, 9}}, false, false, 0, 5, 6},
      // (-11 + 0) div 2 truncates to -5.
      {"negative coordinates", {{-11, 0}, {-1, 0}}, false, false, 0, -5, -4},
      // Every face spans x: x is refused, y is split.
      {"spanning the longest axis", {{0, 0}, {0, 50}}, true, false, 1, 25, 26},
      // Every face spans x and y: the third axis, z, is split.
      {"spanning two axes", {}, false, false, 2, 20, 21},
      // Every face spans the whole box on every axis.
      {"spanning everything", {}, false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    for (auto [x, y] : c.corners) {
      if (c.spanning) {
        const int base = static_cast<int>(nodes.size());
        nodes.insert(nodes.end(), {{0, y, 0}, {100, y, 0}, {0, y + 1, 0}});
        faces.push_back({base, base + 1, base + 2});
      } else {
        AddTriangle(nodes, faces, x, y);
      }
    }
    if (c.corners.empty() && !c.leaf) {
      for (float z : {0.0f, 40.0f}) {
        const int base = static_cast<int>(nodes.size());
        nodes.insert(nodes.end(), {{0, 0, z}, {100, 0, z}, {0, 90, z + 1}});
        faces.push_back({base, base + 1, base + 2});
      }
    } else if (c.corners.empty()) {
      for (int i = 0; i < 6; ++i) {
        const int base = static_cast<int>(nodes.size());
        const float t = static_cast<float>(10 * i);
        nodes.insert(nodes.end(), {{0, 0, 0}, {100, 100, 100}, {t, 100 - t, 50}});
        faces.push_back({base, base + 1, base + 2});
      }
    }
    TGridMesh m(nodes, faces);
    TIntegerBucketTree tree(*m.mesh);
    const TIntegerBucketTreeNode& root = tree.GetRoot();
    EXPECT_EQ(root.IsLeaf(), c.leaf) << c.name;
    if (c.leaf) {
      EXPECT_EQ(tree.GetNodeCount(), 1) << c.name;
      EXPECT_EQ(root.GetFaceCount(), static_cast<int32_t>(faces.size())) << c.name;
      continue;
    }
    EXPECT_EQ(root.GetSplitAxis(), c.axis) << c.name;
    EXPECT_EQ(root.GetFaceCount(), 0) << c.name;
    const auto max = [](const TIntegerBox& b, int32_t a) {
      return a == 0 ? b.maxX : (a == 1 ? b.maxY : b.maxZ);
    };
    const auto min = [](const TIntegerBox& b, int32_t a) {
      return a == 0 ? b.minX : (a == 1 ? b.minY : b.minZ);
    };
    EXPECT_EQ(max(root.GetLeft()->GetBox(), c.axis), c.leftMax) << c.name;
    EXPECT_EQ(min(root.GetRight()->GetBox(), c.axis), c.rightMin) << c.name;
    EXPECT_EQ(root.GetLeft()->GetParent(), &root) << c.name;
  }
}

TEST(TIntegerBucketTree, ASplitIsWeighedByTheSquaresOfBothSides) {
  // Faces spanning x (or x and y); along the next axis, from 0 to 30, one face spans the box,
  // the others lie near its lower or upper end. One spanning and two upper faces put 1 on the
  // left and 3 on the right: 1 + 9 is not below 3 x 3, the split is refused although the left
  // side alone is small; the same with two lower faces (3 and 1). One lower and one upper face
  // give 2 + 2 (4 + 4 < 9): taken.
  struct Case {
    const char* name;
    bool spanningY;  // the faces span y too: the axis weighed is z
    int lower, upper;
    bool leaf;
  };
  const Case cases[] = {{"second axis, refused, right side full", false, 0, 2, true},
                        {"second axis, refused, left side full", false, 2, 0, true},
                        {"second axis, taken", false, 1, 1, false},
                        {"third axis, refused, right side full", true, 0, 2, true},
                        {"third axis, refused, left side full", true, 2, 0, true},
                        {"third axis, taken", true, 1, 1, false}};
  for (const Case& c : cases) {
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    const auto add = [&](float low, float high) {
      const int base = static_cast<int>(nodes.size());
      if (c.spanningY)
        nodes.insert(nodes.end(), {{0, 0, low}, {60, 0, low}, {0, 50, high}});
      else
        nodes.insert(nodes.end(), {{0, low, 0}, {60, low, 0}, {0, high, 0}});
      faces.push_back({base, base + 1, base + 2});
    };
    add(0, 30);
    for (int i = 0; i < c.lower; ++i) add(0, 1);
    for (int i = 0; i < c.upper; ++i) add(29, 30);
    TGridMesh m(nodes, faces);
    TIntegerBucketTree tree(*m.mesh);
    EXPECT_EQ(tree.GetRoot().IsLeaf(), c.leaf) << c.name;
    if (!c.leaf) {
      EXPECT_EQ(tree.GetRoot().GetSplitAxis(), c.spanningY ? 2 : 1) << c.name;
    }
  }
}

TEST(TIntegerBucketTree, AFaceEndingAtEitherSideOfTheSplitGoesToThatSide) {
  // x from 0 to 10 splits at 5 | 6. The middle face spans x 5..6: it reaches the left part with
  // its minimum and the right part with its maximum, so both leaves hold it.
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (float x : {0.0f, 9.0f, 5.0f}) AddTriangle(nodes, faces, x, 0);
  TGridMesh m(nodes, faces);
  TIntegerBucketTree tree(*m.mesh);
  std::vector<std::vector<int32_t>> leaves;
  for (const TIntegerBucketTreeNode* leaf : Leaves(tree)) {
    leaves.emplace_back();
    for (int32_t i = 0; i < leaf->GetFaceCount(); ++i)
      leaves.back().push_back(leaf->GetFace(i)->index);
  }
  EXPECT_EQ(leaves, (std::vector<std::vector<int32_t>>{{0, 2}, {1, 2}}));
}

TEST(TIntegerBucketTree, LeavesKeepTheirFacesInOrderOfMinimumZ) {
  struct Case {
    const char* name;
    std::vector<float> z;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {"increasing z", {7, 3, 5, 1}, {3, 1, 2, 0}},
      // Below zero comes first; equal z in index order.
      {"negative z and ties", {2, -3, 2, -1, -3}, {1, 4, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    for (float z : c.z) {
      const int base = static_cast<int>(nodes.size());
      nodes.insert(nodes.end(), {{0, 0, z}, {5, 0, z + 1}, {0, 5, z}});
      faces.push_back({base, base + 1, base + 2});
    }
    TGridMesh m(nodes, faces);
    TIntegerBucketTree tree(*m.mesh);
    ASSERT_TRUE(tree.GetRoot().IsLeaf()) << c.name;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < tree.GetRoot().GetFaceCount(); ++i)
      order.push_back(tree.GetRoot().GetFace(i)->index);
    EXPECT_EQ(order, c.order) << c.name;
  }
  // The boxes are kept in the faces' work words.
  TGridMesh m({{0, 0, 7}, {5, 0, 8}, {0, 5, 7}}, {{0, 1, 2}});
  TIntegerBucketTree tree(*m.mesh);
  const TIntegerMeshFace* f = m.Face(0);
  EXPECT_EQ((std::vector<int32_t>(f->work, f->work + 6)),
            (std::vector<int32_t>{0, 0, 7, 5, 5, 8}));
}

TEST(TIntegerBucketTree, LeavesLargerThanAStorageBlockKeepTheirFaces) {
  // In x order: three small faces, 17,000 faces that no split separates, three small faces. The
  // large leaf is stored between small ones and must keep its own faces.
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (float x : {0.0f, 4.0f, 8.0f}) AddTriangle(nodes, faces, x, 0);
  const int firstLarge = static_cast<int>(faces.size());
  const int large = 17000;
  for (int i = 0; i < large; ++i) {
    const int base = static_cast<int>(nodes.size());
    const float t = 100.0f * static_cast<float>(i) / large;
    nodes.insert(nodes.end(), {{300, 0, 0}, {400, 100, 100}, {300 + t, 100 - t, 50}});
    faces.push_back({base, base + 1, base + 2});
  }
  for (float x : {990.0f, 994.0f, 998.0f}) AddTriangle(nodes, faces, x, 0);
  TGridMesh m(nodes, faces);
  TIntegerBucketTree tree(*m.mesh);
  std::vector<int32_t> inLargeLeaf, elsewhere;
  for (const TIntegerBucketTreeNode* leaf : Leaves(tree)) {
    auto& into = leaf->GetFaceCount() > 1000 ? inLargeLeaf : elsewhere;
    for (int32_t i = 0; i < leaf->GetFaceCount(); ++i) into.push_back(leaf->GetFace(i)->index);
  }
  std::vector<int32_t> expected(large);
  std::iota(expected.begin(), expected.end(), firstLarge);
  EXPECT_EQ(inLargeLeaf, expected);
  std::sort(elsewhere.begin(), elsewhere.end());
  EXPECT_EQ(elsewhere, (std::vector<int32_t>{0, 1, 2, firstLarge + large, firstLarge + large + 1,
                                             firstLarge + large + 2}));
}

TEST(TIntegerBucketTree, TheTreeHoldsEveryLiveFaceAndNoRemovedOne) {
  // Faces are described in runs of 1,024 on several threads, each run placing its live faces in
  // the list that the tree is built from; removed faces at the ends of runs, a whole removed run
  // and the last face must leave no gap and no removed face behind.
  struct Case {
    const char* name;
    std::vector<int32_t> removed;
  };
  std::vector<int32_t> wholeRun(1024);
  std::iota(wholeRun.begin(), wholeRun.end(), 2048);
  const Case cases[] = {
      {"none removed", {}},
      {"the first face", {0}},
      {"both sides of a run's end", {1023, 1024}},
      {"a whole run", wholeRun},
      {"the last face and one before it", {30000, 30257}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridMesh m(repairtest::MakeGrid(123, 0.25f));
    ASSERT_EQ(m.mesh->GetFaceCount(), 30258);
    const std::vector<int32_t>& removed = c.removed;
    for (int32_t i : removed) m.mesh->RemoveFace(m.mesh->GetFace(i));
    TIntegerBucketTree tree(*m.mesh);
    std::set<int32_t> held;
    for (const TIntegerBucketTreeNode* leaf : Leaves(tree))
      for (int32_t i = 0; i < leaf->GetFaceCount(); ++i) held.insert(leaf->GetFaceIndex(i));
    std::set<int32_t> live;
    for (int32_t i = 0; i < m.mesh->GetFaceCount(); ++i)
      if (std::find(removed.begin(), removed.end(), i) == removed.end()) live.insert(i);
    EXPECT_EQ(held, live);
  }
}

TEST(TIntegerBucketTree, BoxesTouchingInOnePlaneAreStillTested) {
  struct Case {
    const char* name;
    float x;
    int64_t tested;
  };
  const Case cases[] = {{"touching at x = 10", 10, 1}, {"one unit apart", 11, 0}};
  for (const Case& c : cases) {
    auto m = selftest::TwoFaces(
        {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {c.x, 0, -5}, {c.x + 10, 0, -5}, {c.x, 0, 5}});
    TIntegerBucketTree tree(*m->mesh);
    tree.FindIntersections(*m->container, nullptr, {});
    EXPECT_EQ(tree.GetTestedPairCount(), c.tested) << c.name;
    EXPECT_EQ(m->container->GetCount(), 0) << c.name;
  }
}

TEST(TIntegerBucketTree, AZeroAreaFaceStopsTheSearchBeforeAnyTest) {
  // Three faces, and a sheet large enough that its faces are described on several threads; the
  // zero-area face comes last.
  struct Case {
    const char* name;
    int sheet;  // squares along each side of a flat sheet before the faces below
  };
  const Case cases[] = {{"three faces", 0}, {"a large sheet", 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    const auto at = [&c](int i, int j) { return i * (c.sheet + 1) + j; };
    for (int i = 0; i <= c.sheet && c.sheet > 0; ++i)
      for (int j = 0; j <= c.sheet; ++j)
        nodes.push_back({static_cast<float>(i), static_cast<float>(j), -20});
    for (int i = 0; i < c.sheet; ++i)
      for (int j = 0; j < c.sheet; ++j) {
        faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    const int base = static_cast<int>(nodes.size());
    nodes.insert(nodes.end(), {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, -5}, {4, 3, -5},
                               {3, 3, 5}, {20, 0, 0}, {21, 0, 0}, {22, 0, 0}});
    for (const TTriangle& t : std::initializer_list<TTriangle>{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}})
      faces.push_back({base + t.a, base + t.b, base + t.c});
    TGridMesh m(nodes, faces);
    TIntegerBucketTree tree(*m.mesh);
    EXPECT_EQ(RaisedMessage([&] { tree.FindIntersections(*m.container, nullptr, {}); }),
              "degenerate faces in mesh!");
    EXPECT_EQ(m.container->GetCount(), 0);
  }
}

// Runs the whole search on a mesh copied with the thread's grid unit.
std::unique_ptr<TGridMesh> Searched(std::unique_ptr<TQGM_BasicMesh> mesh,
                                    const TCancelQuery& cancel = {}) {
  const float unit = TCalculationThread_MeshSelfIntersection::GridUnitFor(
      mesh->GetLongestEdgeLength());
  auto grid = std::make_unique<TGridMesh>(std::move(mesh), unit);
  TIntegerBucketTree tree(*grid->mesh);
  tree.FindIntersections(*grid->container, nullptr, cancel);
  return grid;
}

TEST(TIntegerBucketTree, CancelPollsAtTheirIntervals) {
  // A flat grid: every face of a leaf is a candidate for every later one.
  auto mesh = repairtest::MakeGrid(40, 0.25f);
  const float unit = TCalculationThread_MeshSelfIntersection::GridUnitFor(
      mesh->GetLongestEdgeLength());
  TGridMesh m(std::move(mesh), unit);
  TIntegerBucketTree tree(*m.mesh);
  int64_t candidates = 0;
  for (const TIntegerBucketTreeNode* node : Leaves(tree)) {
    const int32_t count = node->GetFaceCount();
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = i + 1; j < count && node->GetFace(j)->work[2] <= node->GetFace(i)->work[5];
           ++j)
        ++candidates;
  }
  ASSERT_GT(candidates, 5000);
  int64_t calls = 0;
  tree.FindIntersections(*m.container, nullptr, [&] {
    ++calls;
    return false;
  });
  const auto ceilDiv = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
  const int64_t expected = ceilDiv(m.mesh->GetFaceCount(), 1000) +
                           ceilDiv(m.mesh->GetNodeCount(), 1000) +
                           ceilDiv(m.mesh->GetEdgeCount(), 10000) + 3 + tree.GetNodeCount() +
                           candidates / 1001;
  EXPECT_EQ(calls, expected);

  // 60 faces that no split separates: one leaf whose sweep polls once, after 1,001 of its
  // 1,770 candidates, and goes on.
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (int i = 0; i < 60; ++i) {
    const int base = static_cast<int>(nodes.size());
    const float t = static_cast<float>(i);
    nodes.insert(nodes.end(), {{0, 0, 0}, {100, 100, 100}, {t, 100 - t, 50 + t / 4}});
    faces.push_back({base, base + 1, base + 2});
  }
  TGridMesh fat(nodes, faces);
  TIntegerBucketTree fatTree(*fat.mesh);
  ASSERT_TRUE(fatTree.GetRoot().IsLeaf());
  calls = 0;
  fatTree.FindIntersections(*fat.container, nullptr, [&] {
    ++calls;
    return false;
  });
  EXPECT_EQ(fatTree.GetTestedPairCount(), 1770);
  // Faces, nodes, edges, the three between the phases, the one node and one candidate poll.
  EXPECT_EQ(calls, 1 + 1 + 1 + 3 + 1 + 1);
}

TEST(TIntegerBucketTree, ACancelEndsTheSearchWithWhatWasFound) {
  // Two crossing faces (a box-overlap pair) beside a face folded onto its neighbour.
  const std::vector<TVector3f> nodes = {{0, 0, 0},  {10, 0, 0},  {0, 10, 0},
                                        {2, 2, -5}, {4, 3, -5},  {3, 3, 5},
                                        {30, 0, 0}, {40, 0, 0},  {30, 10, 0},
                                        {31, 5, 0}};
  const std::vector<TTriangle> faces = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {7, 6, 9}};
  struct Case {
    const char* name;
    int32_t stopAtCall;  // 0: never
    int32_t segments;
  };
  const Case cases[] = {
      {"never", 0, 2},
      {"at the first poll", 1, 0},
      // The polls of phase 1 (faces, nodes) pass; the one before the folded edges stops.
      {"before the folded edges", 3, 0},
      // The folded edge is found; the box sweep never starts.
      {"before the box sweep", 5, 1},
  };
  for (const Case& c : cases) {
    int32_t calls = 0;
    auto m = Searched(testmeshes::MakeMesh(nodes, faces), [&] {
      return ++calls == c.stopAtCall || (c.stopAtCall > 0 && calls > c.stopAtCall);
    });
    EXPECT_EQ(m->container->GetCount(), c.segments) << c.name;
  }
}

// Segments of distinct face pairs, each end as (edge index, exact position from the edge's
// first node); in general position every such point ends exactly two segments.
std::map<std::tuple<int32_t, int64_t, int64_t>, int> EndPointUses(
    const TQGB_SelfIntersectionContainer& container) {
  std::set<std::pair<int32_t, int32_t>> pairs;
  std::map<std::tuple<int32_t, int64_t, int64_t>, int> uses;
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    const TQGB_SelfIntersectionInfo& info = container.GetInfo(i);
    const auto pair = std::minmax(info.faceA->index, info.faceB->index);
    if (!pairs.insert(pair).second) continue;
    for (const TSelfIntersectionEnd* e : {&info.end1, &info.end2}) {
      int64_t n = e->numerator, d = e->denominator;
      if (d < 0) {
        n = -n;
        d = -d;
      }
      if (e->fromNode != e->edge->node1) n = d - n;
      const int64_t g = std::gcd(n, d);
      ++uses[{e->edge->index, n / g, d / g}];
    }
  }
  return uses;
}

std::unique_ptr<TQGM_BasicMesh> TwoCubes(bool overlapping) {
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  selftest::AddBox(nodes, faces, {0, 0, 0}, {10, 10, 10});
  const size_t first = nodes.size();
  selftest::AddBox(nodes, faces, {-4, -4, -4}, {4, 4, 4});
  // The second cube turned about two axes and moved so that it pierces the first in general
  // position (no corner or edge of one on a face or edge of the other).
  const float a = 0.37f, b = 0.61f;
  for (size_t i = first; i < nodes.size(); ++i) {
    TVector3f p = nodes[i];
    p = {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), p.z};
    p = {p.x, p.y * std::cos(b) - p.z * std::sin(b), p.y * std::sin(b) + p.z * std::cos(b)};
    const float shift = overlapping ? 1.3f : -20.0f;
    nodes[i] = {p.x + shift, p.y + 2.9f, p.z + 3.1f};
  }
  return testmeshes::MakeMesh(nodes, faces);
}

TEST(TIntegerBucketTree, SearchesWholeMeshes) {
  // A closed cube alone: no segment and no patch (faces that share a corner and whose edge
  // lies in the other's plane touch there).
  {
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    selftest::AddBox(nodes, faces, {0, 0, 0}, {10, 10, 10});
    auto m = Searched(testmeshes::MakeMesh(nodes, faces));
    EXPECT_EQ(m->container->GetCount(), 0);
    EXPECT_EQ(m->Filed(), 0);
  }
  // Two cubes apart, then piercing each other: the segments close into loops.
  EXPECT_EQ(Searched(TwoCubes(false))->container->GetCount(), 0);
  auto m = Searched(TwoCubes(true));
  EXPECT_GT(m->container->GetCount(), 0);
  EXPECT_EQ(m->Filed(), 0);
  const auto uses = EndPointUses(*m->container);
  for (const auto& [point, count] : uses)
    EXPECT_EQ(count, 2) << "edge " << std::get<0>(point) << " at " << std::get<1>(point) << "/"
                        << std::get<2>(point);
  // A second face on three nodes of the tetrahedron, with edges of its own.
  repairtest::TRawMesh raw;
  for (TVector3f p : testmeshes::TetrahedronNodes()) raw.Node(p.x, p.y, p.z);
  for (const TTriangle& t : testmeshes::TetrahedronFaces()) raw.Tri(t.a, t.b, t.c);
  raw.Face(raw.Edge(1, 2), raw.Edge(2, 3), raw.Edge(3, 1));
  auto doubled = Searched(std::move(raw.mesh));
  // The three other faces each share two corners with it but no edge record: they meet along
  // the shared side, found once at each of the two corners.
  EXPECT_EQ(doubled->container->GetCount(), 6);
  EXPECT_EQ(doubled->Filed(), 2);
  EXPECT_TRUE(doubled->container->GetPlanarPatching().IsFaceMarked(doubled->Face(4)));
  EXPECT_TRUE(doubled->container->GetPlanarPatching().IsFaceMarked(doubled->Face(3)));
}

// A cone of faces around one apex, open at its base ring.
std::unique_ptr<TQGM_BasicMesh> Cone(int faces) {
  std::vector<TVector3f> nodes = {{0, 0, 4}};
  std::vector<TTriangle> triangles;
  for (int k = 0; k < faces; ++k) {
    const double angle = 2 * std::numbers::pi * k / faces;
    nodes.push_back({6 * static_cast<float>(std::cos(angle)),
                     6 * static_cast<float>(std::sin(angle)), 0});
    triangles.push_back({0, 1 + k, 1 + (k + 1) % faces});
  }
  return testmeshes::MakeMesh(nodes, triangles);
}

TEST(TIntegerBucketTree, ProgressRunsThroughThePhases) {
  // Phase 1 runs from 0 to 20 (its half, the nodes, at 10), the folded edges to 30 and the
  // sweep to 100. The workers report after each chunk they file and not for the folded edges:
  // the 44,850 pairs around the apex of a 300-face cone fill two chunks.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    int32_t parallelFaces;
    std::vector<int32_t> percents;
  };
  const Case cases[] = {
      {"on the calling thread", [] { return TwoCubes(true); },
       std::numeric_limits<int32_t>::max(), {0, 10, 20, 30, 100}},
      {"on the workers", [] { return TwoCubes(true); }, 0, {0, 20, 30, 100}},
      {"on the workers, two chunks of pairs", [] { return Cone(300); }, 0,
       {0, 15, 20, 30, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> percents;
    TProgressHandler progress([&](int32_t percent, const std::string&) {
      if (percents.empty() || percents.back() != percent) percents.push_back(percent);
    });
    auto mesh = c.make();
    const float unit = TCalculationThread_MeshSelfIntersection::GridUnitFor(
        mesh->GetLongestEdgeLength());
    TGridMesh m(std::move(mesh), unit);
    TIntegerBucketTree tree(*m.mesh);
    tree.SetParallelFaceCount(c.parallelFaces);
    tree.FindIntersections(*m.container, &progress, {});
    EXPECT_EQ(percents, c.percents);
  }
}

}  // namespace

// Everything one search recorded, by face and edge index, in the order recorded.
struct TRecord {
  std::vector<std::tuple<int32_t, int32_t, int32_t, int64_t, int64_t, int32_t, int64_t, int64_t,
                         int32_t, int32_t>>
      segments;
  // Edge, numerator, denominator, from node, to node, face.
  std::vector<std::tuple<int32_t, int64_t, int64_t, int32_t, int32_t, int32_t>> touchPoints;
  // Per plane (in key order) its faces, the last filed first.
  std::vector<std::vector<int32_t>> planes;
  int64_t tested = 0;
  int32_t nodes = 0;
  bool operator==(const TRecord&) const = default;
};

int32_t EdgeIndex(const TIntegerMeshEdge* e) { return e ? e->index : -1; }

using TBuild = TIntegerBucketTree::TBuild;

// With parallelFaces above the face count the search runs on the calling thread.
// edit, when given, changes the integer copy before the search.
TRecord SearchedWith(TQGM_VirtualMesh& source, int32_t workers, int32_t parallelFaces = 20000,
                     TBuild build = TBuild::Kept, int32_t taskFaces = 8192,
                     const std::function<void(TIntegerMesh&)>& edit = {}) {
  const float unit =
      TCalculationThread_MeshSelfIntersection::GridUnitFor(source.GetLongestEdgeLength());
  TIntegerMesh mesh(source, unit, true);
  if (edit) edit(mesh);
  TQGB_SelfIntersectionContainer container(mesh, unit);
  TIntegerBucketTree tree(mesh, build);
  tree.SetWorkerCount(workers);
  tree.SetParallelFaceCount(parallelFaces);
  tree.SetSweepTaskFaceCount(taskFaces);
  tree.FindIntersections(container, nullptr, {});
  TRecord r;
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    const TQGB_SelfIntersectionInfo& s = container.GetInfo(i);
    EXPECT_EQ(s.index, i);
    r.segments.emplace_back(s.faceA->index, s.faceB->index, EdgeIndex(s.end1.edge),
                            s.end1.numerator, s.end1.denominator, EdgeIndex(s.end2.edge),
                            s.end2.numerator, s.end2.denominator, EdgeIndex(s.coincidentEdge1),
                            EdgeIndex(s.coincidentEdge2));
  }
  for (int32_t i = 0; i < container.GetTouchPointCount(); ++i) {
    const TQGB_SelfIntersectionTouchPointInfo& t = container.GetTouchPoint(i);
    r.touchPoints.emplace_back(EdgeIndex(t.point.edge), t.point.numerator, t.point.denominator,
                               t.point.fromNode->index, t.point.toNode->index, t.face->index);
  }
  std::map<const TQGB_PlanarPatching::TPlaneRecord*, std::vector<int32_t>> planes;
  std::set<const TQGB_PlanarPatching::TPlaneRecord*> seen;
  std::vector<const TQGB_PlanarPatching::TPlaneRecord*> order;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
    if (const auto* plane = container.GetPlanarPatching().GetFacePlane(mesh.GetFace(i));
        plane && seen.insert(plane).second)
      order.push_back(plane);
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return ComparePlaneKeys(a->key, b->key) < 0;
  });
  for (const auto* plane : order) {
    r.planes.emplace_back();
    for (auto* e = plane->faces; e; e = e->next) r.planes.back().push_back(e->face->index);
  }
  r.tested = tree.GetTestedPairCount();
  r.nodes = tree.GetNodeCount();
  return r;
}

// Faces around one node whose ring goes up and down: faces that share only the node cross each
// other's plane on one side, on both or not at all.
std::unique_ptr<TQGM_BasicMesh> CrumpledFan() {
  constexpr int ring = 12;
  std::vector<TVector3f> nodes = {{0, 0, 0}};
  std::vector<TTriangle> faces;
  for (int k = 0; k < ring; ++k) {
    const double angle = 2 * std::numbers::pi * k / ring;
    const float z = k % 3 == 0 ? 4.5f : (k % 3 == 1 ? -3.0f : 0.7f);
    nodes.push_back({10 * static_cast<float>(std::cos(angle)),
                     10 * static_cast<float>(std::sin(angle)), z});
    faces.push_back({0, 1 + k, 1 + (k + 1) % ring});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

TEST(TIntegerBucketTreeWorkers, SmallMeshesFindTheSameOnTheWorkers) {
  // Searched on the workers although small: everything recorded, in order, as on the calling
  // thread. The fat leaf is the whole tree, so its sweep is the first and only chunk.
  std::vector<TVector3f> fatNodes;
  std::vector<TTriangle> fatFaces;
  for (int i = 0; i < 60; ++i) {
    const int base = static_cast<int>(fatNodes.size());
    const float t = static_cast<float>(i);
    fatNodes.insert(fatNodes.end(), {{0, 0, 0}, {100, 100, 100}, {t, 100 - t, 50 + t / 4}});
    fatFaces.push_back({base, base + 1, base + 2});
  }
  // Small faces in a row along x under long ones that run its whole length: every split puts
  // the long faces on both sides, so the pieces of work hold many more faces than the mesh.
  std::vector<TVector3f> rowNodes;
  std::vector<TTriangle> rowFaces;
  for (int i = 0; i < 200; ++i) {
    const int base = static_cast<int>(rowNodes.size());
    const float x = static_cast<float>(i);
    rowNodes.insert(rowNodes.end(), {{x, 0, 0}, {x + 0.8f, 0, 0}, {x, 0.8f, 0.3f}});
    rowFaces.push_back({base, base + 1, base + 2});
  }
  for (int k = 0; k < 30; ++k) {
    const int base = static_cast<int>(rowNodes.size());
    const float y = 0.1f * static_cast<float>(k), z = -1 + 0.2f * static_cast<float>(k % 7);
    rowNodes.insert(rowNodes.end(), {{-1, y, z}, {201, y, z + 0.5f}, {100, y + 0.05f, -z}});
    rowFaces.push_back({base, base + 1, base + 2});
  }
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> mesh;
  };
  Case cases[] = {
      {"two cubes piercing each other", TwoCubes(true)},
      {"one fat leaf", testmeshes::MakeMesh(fatNodes, fatFaces)},
      {"a crumpled fan", CrumpledFan()},
      {"long faces over a row of small ones", testmeshes::MakeMesh(rowNodes, rowFaces)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRecord serial = SearchedWith(*c.mesh, 3, std::numeric_limits<int32_t>::max());
    EXPECT_GT(serial.tested, 0);
    EXPECT_FALSE(serial.segments.empty() && serial.touchPoints.empty());
    EXPECT_TRUE(SearchedWith(*c.mesh, 3, 0) == serial);
    // The tree made by the search: on the calling thread, on the workers as one piece of work
    // and, with pieces of at most 15 faces, the fat leaf left whole by the calling thread.
    for (int32_t parallelFaces : {std::numeric_limits<int32_t>::max(), 0})
      for (int32_t taskFaces : {8192, 16})
        EXPECT_TRUE(SearchedWith(*c.mesh, 3, parallelFaces, TBuild::DuringSearch, taskFaces) ==
                    serial)
            << parallelFaces << " " << taskFaces;
  }
}

TEST(TIntegerBucketTreeWorkers, EditedMeshesFindTheSameOnTheWorkers) {
  // The workers read the faces' corners and boxes from tables by face index; here the records
  // are out of step with the indexes: a removed face left in the middle, a removed face's
  // record reused for a face on a new node, new faces and edges appended, and a node no face
  // uses. The faces on the new node P, above the ring, touch faces around the centre; a new
  // upright face pierces one of them.
  const auto edit = [](TIntegerMesh& mesh) {
    const auto edgeJoining = [&mesh](const TIntegerMeshNode* a, const TIntegerMeshNode* b) {
      for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i)
        if (IntegerEdgeJoins(mesh.GetEdge(i), a, b)) return mesh.GetEdge(i);
      return static_cast<TIntegerMeshEdge*>(nullptr);
    };
    TIntegerMeshNode* center = mesh.GetNode(0);
    TIntegerMeshNode* p3 = mesh.GetNode(3);
    TIntegerMeshNode* p4 = mesh.GetNode(4);
    mesh.RemoveFace(mesh.GetFace(2));
    mesh.NewNode({-5, 7, 1});
    TIntegerMeshNode* p = mesh.NewNode({center->x + (p3->x + p4->x - 2 * center->x) * 2 / 5,
                                        center->y + (p3->y + p4->y - 2 * center->y) * 2 / 5,
                                        std::max(p3->z, p4->z) + 3000});
    TIntegerMeshEdge* centerP = mesh.NewEdge(center, p);
    TIntegerMeshEdge* pCorner3 = mesh.NewEdge(p, p3);
    TIntegerMeshEdge* pCorner4 = mesh.NewEdge(p4, p);
    // Faces (center, p3, p) and (center, p, p4), each edge running with its face's corners
    // where a new edge allows it.
    const TIntegerMeshFace* reused =
        mesh.NewFace(edgeJoining(center, p3), pCorner3, centerP);
    const TIntegerMeshFace* appended =
        mesh.NewFace(centerP, pCorner4, edgeJoining(p4, center));
    EXPECT_EQ(reused->index, 2);
    EXPECT_EQ(appended->index, 12);
    // An upright face through the middle of (center, p3, p).
    const int32_t gx = (center->x + p3->x + p->x) / 3, gy = (center->y + p3->y + p->y) / 3,
                  gz = (center->z + p3->z + p->z) / 3;
    TIntegerMeshNode* q[3] = {mesh.NewNode({gx - 200, gy, gz - 2000}),
                              mesh.NewNode({gx + 200, gy, gz - 2000}),
                              mesh.NewNode({gx, gy, gz + 2000})};
    mesh.NewFace(mesh.NewEdge(q[0], q[1]), mesh.NewEdge(q[1], q[2]), mesh.NewEdge(q[2], q[0]));
    mesh.RemoveFace(mesh.GetFace(7));
    EXPECT_TRUE(mesh.IsTopologySane());
  };
  auto source = CrumpledFan();
  const TRecord serial = SearchedWith(*source, 3, std::numeric_limits<int32_t>::max(),
                                      TBuild::Kept, 8192, edit);
  EXPECT_FALSE(serial.touchPoints.empty());
  EXPECT_FALSE(serial.segments.empty());
  EXPECT_TRUE(SearchedWith(*source, 3, 0, TBuild::Kept, 8192, edit) == serial);
  EXPECT_TRUE(SearchedWith(*source, 3, 0, TBuild::DuringSearch, 16, edit) == serial);
}

TEST(TIntegerBucketTreeWorkers, LargeMeshesFindTheSameWithAnyNumberOfWorkers) {
  // A wavy sheet of 24,200 faces, flat where x < 20, with cubes stuck through it, triangles
  // lying on its flat part, folded pairs of faces on one another and a cone of 300 faces
  // through it, whose apex has more pairs around it than one chunk of work holds.
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  constexpr int n = 110;
  const auto height = [](int i, int j) {
    return i < 20 ? 0.0f : 2.0f * std::sin(i * 0.21f) * std::cos(j * 0.17f);
  };
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      nodes.push_back({static_cast<float>(i), static_cast<float>(j), height(i, j)});
  const auto at = [](int i, int j) { return i * (n + 1) + j; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  for (int k = 0; k < 40; ++k) {
    const float x = 2.3f + static_cast<float>((k * 37) % 105);
    const float y = 1.7f + static_cast<float>((k * 53) % 106);
    selftest::AddBox(nodes, faces, {x, y, -1.6f}, {x + 1.4f + 0.1f * (k % 3), y + 2.2f, 1.9f});
  }
  for (int k = 0; k < 15; ++k) {
    const int base = static_cast<int>(nodes.size());
    const float x = 1.5f + k, y = 3.25f + 6 * k;
    nodes.insert(nodes.end(), {{x, y, 0}, {x + 2.5f, y + 0.5f, 0}, {x + 0.5f, y + 3, 0}});
    faces.push_back({base, base + 1, base + 2});
  }
  for (int k = 0; k < 10; ++k) {
    const int base = static_cast<int>(nodes.size());
    const float x = 30.5f + 7 * k, y = 40.5f;
    nodes.insert(nodes.end(), {{x, y, 5}, {x + 3, y, 5.5f}, {x, y + 2, 6}});
    faces.push_back({base, base + 1, base + 2});
    faces.push_back({base, base + 2, base + 1});
  }
  {
    constexpr int fan = 300;
    const int apex = static_cast<int>(nodes.size());
    nodes.push_back({70.3f, 60.2f, 4.1f});
    for (int k = 0; k < fan; ++k) {
      const double angle = 2 * std::numbers::pi * k / fan;
      nodes.push_back({70.3f + 6 * static_cast<float>(std::cos(angle)),
                       60.2f + 6 * static_cast<float>(std::sin(angle)), -3.3f});
    }
    for (int k = 0; k < fan; ++k) faces.push_back({apex, apex + 1 + k, apex + 1 + (k + 1) % fan});
  }
  auto source = testmeshes::MakeMesh(nodes, faces);
  const TRecord serial = SearchedWith(*source, 1, std::numeric_limits<int32_t>::max());
  EXPECT_GT(serial.segments.size(), 500u);
  EXPECT_GT(serial.touchPoints.size(), 10000u);
  EXPECT_GE(serial.planes.size(), 11u);
  EXPECT_GT(serial.tested, 10000);
  for (int32_t workers : {1, 3, 8})
    EXPECT_TRUE(SearchedWith(*source, workers) == serial) << workers;
  // The tree made by the search, its top split on two threads down to pieces of work of fewer
  // than 8,192 or 100 faces.
  for (int32_t workers : {1, 3, 8})
    for (int32_t taskFaces : {8192, 100})
      EXPECT_TRUE(SearchedWith(*source, workers, 20000, TBuild::DuringSearch, taskFaces) ==
                  serial)
          << workers << " " << taskFaces;
}

TEST(TIntegerBucketTreeWorkers, FansAroundNodesFindWhatThePairTestFinds) {
  // Pairs of faces around a node are told apart on the workers from the fan alone where one
  // face touches the other at the node; on the calling thread every pair goes through the exact
  // pair test. Random fans, open or closed, some faces turned over, with corners at a few heights
  // so that corners lie on the other faces' planes, faces lie in one plane and rings fold back.
  std::mt19937 random(34);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (int fan = 0; fan < 150; ++fan) {
    const float x = 20.0f * static_cast<float>(fan % 15), y = 20.0f * static_cast<float>(fan / 15);
    const int center = static_cast<int>(nodes.size());
    nodes.push_back({x, y, 0});
    const int ring = 3 + pick(7);
    for (int k = 0; k < ring; ++k) {
      const double angle = 2 * std::numbers::pi * (k + 0.4 * pick(3)) / ring;
      const float radius = pick(2) == 0 ? 3.0f : 5.0f;
      const float heights[] = {-2, -1, 0, 0, 0, 1, 2};
      nodes.push_back({x + radius * static_cast<float>(std::cos(angle)),
                       y + radius * static_cast<float>(std::sin(angle)),
                       heights[pick(7)]});
    }
    const int last = pick(3) == 0 ? ring - 1 : ring;
    for (int k = 0; k < last; ++k) {
      const int p = center + 1 + k, q = center + 1 + (k + 1) % ring;
      if (pick(5) == 0)
        faces.push_back({center, q, p});
      else
        faces.push_back({center, p, q});
    }
  }
  auto source = testmeshes::MakeMesh(nodes, faces);
  const TRecord serial = SearchedWith(*source, 3, std::numeric_limits<int32_t>::max());
  EXPECT_GT(serial.touchPoints.size(), 100u);
  EXPECT_TRUE(SearchedWith(*source, 3, 0) == serial);
  EXPECT_TRUE(SearchedWith(*source, 3, 0, TBuild::DuringSearch) == serial);
}
