#include "slices/QGS_Skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Path = std::vector<std::pair<int32_t, int32_t>>;

std::vector<Path> Split(const TSkeletonPathList& list) {
  std::vector<Path> paths(1);
  for (const TSkeletonNode* node : list) {
    if (node == nullptr)
      paths.emplace_back();
    else
      paths.back().emplace_back(node->Column, node->Row);
  }
  paths.pop_back();
  return paths;
}

TEST(TSkeletonLocalization, ParallelSidesMeetHalfway) {
  TSkeletonLocalization localization(0, 0, 1, 30, 20, 30);
  EXPECT_EQ(localization.GetColumns(), 31);
  EXPECT_EQ(localization.GetRows(), 21);
  // Bottom side running right (inside above it) and top side running left.
  localization.AddSegment(localization.AddPoint(5, 5), localization.AddPoint(25, 5), 2);
  localization.AddSegment(localization.AddPoint(25, 15), localization.AddPoint(5, 15), 3);
  const TSkeletonBitmap bitmap(localization);
  EXPECT_EQ(bitmap.Value(-1, 0), 0);
  EXPECT_EQ(bitmap.Value(15, 2), 0) << "outside the bottom side";
  EXPECT_EQ(bitmap.Value(15, 7), 2);
  EXPECT_EQ(bitmap.Value(15, 12), 3);
  EXPECT_EQ(bitmap.Value(15, 18), 0) << "outside the top side";

  TSkeletonGraph graph(false);
  bitmap.BuildGraph(graph);
  ASSERT_GT(graph.GetEdgeCount(), 0);
  for (int32_t i = 0; i < graph.GetEdgeCount(); ++i) {
    EXPECT_EQ(graph.GetEdge(i)->First->Row, 10);
    EXPECT_EQ(graph.GetEdge(i)->Second->Row, 10);
  }
  TSkeletonPathList list;
  graph.ExtractPaths(list, 1.5);
  const std::vector<Path> paths = Split(list);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 2u);
  EXPECT_EQ(std::abs(paths[0][0].first - paths[0][1].first), graph.GetEdgeCount());
}

TEST(TSkeletonLocalization, OneSideAloneAndFarPixelsGiveNothing) {
  TSkeletonLocalization localization(0, 0, 1, 100, 10, 30);
  localization.AddSegment(localization.AddPoint(0, 5), localization.AddPoint(10, 5), 2);
  localization.AddSegment(localization.AddPoint(10, 5), localization.AddPoint(10, 9), 2);
  localization.AddSegment(localization.AddPoint(100, 0), localization.AddPoint(100, 9), 3);
  EXPECT_EQ(localization.PixelSide(5, 7), 0) << "only side 2 reaches";
  // Beyond the reach of side 2 but reached by side 3 alone.
  EXPECT_EQ(localization.PixelSide(60, 5), 0);
}

TEST(TSkeletonGraph, RingsGiveTwoPathsAndStraightRunsReduceToTheirEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> nodes;
    bool closed;
    double tolerance;
    std::vector<size_t> sizes;
  } cases[] = {
      {"two nodes", {{0, 0}, {1, 0}}, false, 1.5, {2}},
      {"ten collinear nodes", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0},
                               {8, 0}, {9, 0}}, false, 1.5, {2}},
      {"a corner is kept", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}, false, 1.5,
       {3}},
      {"a ring", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, true, 0,
       {5, 5}},
  };
  for (const Case& c : cases) {
    TSkeletonGraph graph(false);
    std::vector<TSkeletonNode*> nodes;
    for (auto [col, row] : c.nodes) nodes.push_back(graph.GetOrAddNode(col, row));
    EXPECT_EQ(graph.GetOrAddNode(c.nodes[0].first, c.nodes[0].second), nodes[0]);
    for (size_t i = 1; i < nodes.size(); ++i) graph.AddEdge(nodes[i - 1], nodes[i]);
    if (c.closed) graph.AddEdge(nodes.back(), nodes.front());
    TSkeletonPathList list;
    graph.ExtractPaths(list, c.tolerance);
    std::vector<size_t> sizes;
    for (const Path& p : Split(list)) sizes.push_back(p.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

TEST(TSkeletonGraph, TrimPathsCutsCornerEnds) {
  struct Case {
    const char* name;
    int32_t length;  // path from (0, 0) to (length, 0), one node per column
    int32_t startFlag, endFlag;
    double cut;
    int32_t firstKept, lastKept;  // columns; -1: nothing kept
    double firstValue, lastValue;
  } cases[] = {
      {"both ends at corners", 10, 0, 0, 2.5, 2, 8, 2 + 1e-8, -2 - 1e-6},
      {"no cut at a plain end", 10, -1, 0, 2.5, 0, 8, 0, -2 - 1e-6},
      {"cut length 0", 10, 0, 0, 0, 0, 10, 0, 0},
      {"just longer than both cuts", 6, 0, 0, 2.9, 2, 4, 2 + 1e-8, -2 - 1e-6},
      {"no longer than both cuts", 6, 0, 0, 3, -1, -1, 0, 0},
      {"one cut as long as the path", 3, 0, -1, 3, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    TSkeletonGraph graph(false);
    TSkeletonPathList list;
    for (int32_t i = 0; i <= c.length; ++i) {
      TSkeletonNode* node = graph.GetOrAddNode(i, 0);
      node->Flag = i == 0 ? c.startFlag : (i == c.length ? c.endFlag : -1);
      list.push_back(node);
    }
    list.push_back(nullptr);
    std::vector<double> store;
    TSkeletonGraph::TrimPaths(list, c.cut, store);
    ASSERT_EQ(store.size(), list.size());
    std::vector<int32_t> kept;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] != nullptr) kept.push_back(list[i]->Column);
    if (c.firstKept < 0) {
      EXPECT_TRUE(kept.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(kept.empty()) << c.name;
    EXPECT_EQ(kept.front(), c.firstKept) << c.name;
    EXPECT_EQ(kept.back(), c.lastKept) << c.name;
    EXPECT_DOUBLE_EQ(store[static_cast<size_t>(c.firstKept)], c.firstValue) << c.name;
    EXPECT_DOUBLE_EQ(store[static_cast<size_t>(c.lastKept)], c.lastValue) << c.name;
  }
}

}  // namespace
