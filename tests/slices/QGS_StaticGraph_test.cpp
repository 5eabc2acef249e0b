#include "slices/QGS_StaticGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<TSimpleEdge> BothWays(const std::vector<std::pair<int32_t, int32_t>>& edges) {
  std::vector<TSimpleEdge> records;
  int32_t id = 0;
  for (auto [a, b] : edges) {
    records.push_back({id, a, b});
    records.push_back({id, b, a});
    ++id;
  }
  return records;
}

std::vector<int32_t> ParentChain(const TStaticGraph& graph, int32_t v) {
  std::vector<int32_t> chain;
  for (; v >= 0; v = graph.GetParent(v)) chain.push_back(v);
  return chain;
}

TEST(TStaticGraph, SlotsOfAVertexAreInReverseRecordOrder) {
  const TStaticGraph graph(3, 3, {{0, 0, 1}, {1, 0, 2}, {2, 1, 0}});
  EXPECT_EQ(graph.FirstSlot(0), 0);
  EXPECT_EQ(graph.LastSlot(0), 1);
  EXPECT_EQ(graph.GetSlotTarget(0), 2);
  EXPECT_EQ(graph.GetSlotTarget(1), 1);
  EXPECT_EQ(graph.GetSlotEdge(0), 1);
  EXPECT_EQ(graph.FindSlot(0, 1), 1);
  EXPECT_EQ(graph.FindSlot(2, 0), -1);
  EXPECT_EQ(graph.ActiveDegree(0), 2);
  EXPECT_EQ(graph.ActiveDegree(2), 0);
}

TEST(TStaticGraph, LongestPathsOfEachPart) {
  struct Case {
    const char* name;
    int32_t n;
    std::vector<std::pair<int32_t, int32_t>> edges;
    std::vector<std::vector<int32_t>> ends;  // the two ends of each part's path, any order
    std::vector<size_t> lengths;             // nodes on each path
  } cases[] = {
      // The search from a path's inner vertex finds an end; the chain leads to the other.
      {"path a-b-c-d", 4, {{0, 1}, {1, 2}, {2, 3}}, {{0, 3}}, {4}},
      {"path given in another order", 4, {{2, 3}, {0, 1}, {1, 2}}, {{0, 3}}, {4}},
      // The centre (degree 3) is the start; the chain runs from a leaf through it to a leaf.
      {"star", 4, {{0, 1}, {0, 2}, {0, 3}}, {{}}, {3}},
      {"two parts", 5, {{0, 1}, {2, 3}, {3, 4}}, {{0, 1}, {2, 4}}, {2, 3}},
  };
  for (const Case& c : cases) {
    const auto records = BothWays(c.edges);
    TStaticGraph graph(c.n, static_cast<int32_t>(records.size()), records);
    for (size_t part = 0; part < c.lengths.size(); ++part) {
      const int32_t end = graph.FindNextPathEnd();
      ASSERT_GE(end, 0) << c.name;
      std::vector<int32_t> chain = ParentChain(graph, end);
      EXPECT_EQ(chain.size(), c.lengths[part]) << c.name;
      if (!c.ends[part].empty()) {
        std::vector<int32_t> ends = {chain.front(), chain.back()};
        std::sort(ends.begin(), ends.end());
        EXPECT_EQ(ends, c.ends[part]) << c.name;
      } else {
        EXPECT_NE(chain.front(), 0) << c.name;
        EXPECT_EQ(chain[1], 0) << c.name;
        EXPECT_NE(chain.back(), 0) << c.name;
      }
    }
    EXPECT_EQ(graph.FindNextPathEnd(), -1) << c.name;
  }
}

TEST(TStaticGraph, RemovedPathsLeaveNothingToPrepare) {
  const auto records = BothWays({{0, 1}, {1, 2}, {2, 3}, {1, 4}});
  TStaticGraph graph(5, static_cast<int32_t>(records.size()), records);
  int32_t v = graph.FindNextPathEnd();
  ASSERT_GE(v, 0);
  const std::vector<int32_t> path = ParentChain(graph, v);
  EXPECT_EQ(path.size(), 4u);
  while (v >= 0) v = graph.StepBack(v, TStaticGraph::Unchanged, TStaticGraph::Removed);
  // The branch that the path did not take remains: its two vertices.
  EXPECT_TRUE(graph.Prepare());
  int32_t remaining = 0;
  for (int32_t i = 0; i < 5; ++i) remaining += graph.GetVertexState(i) != TStaticGraph::Removed;
  EXPECT_EQ(remaining, 2);
  graph.ClearMarks();
  v = graph.FindNextPathEnd();
  ASSERT_GE(v, 0);
  EXPECT_EQ(ParentChain(graph, v).size(), 2u);
  while (v >= 0) v = graph.StepBack(v, TStaticGraph::Unchanged, TStaticGraph::Removed);
  EXPECT_FALSE(graph.Prepare());
}

TEST(TStaticWeightedGraph, WavefrontFollowsTheWeights) {
  const std::vector<TWeightedEdge> records = {
      {0, 1, 0, 1}, {0, 1, 1, 0}, {1, 5, 1, 2}, {1, 5, 2, 1}};
  TStaticWeightedGraph graph(3, 4, records);
  EXPECT_TRUE(graph.IsWeighted());
  const int32_t end = graph.FindNextPathEnd();
  std::vector<int32_t> chain = ParentChain(graph, end);
  ASSERT_EQ(chain.size(), 3u);
  std::vector<int32_t> ends = {chain.front(), chain.back()};
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<int32_t>{0, 2}));

  // By weight the far end of a-b (1), b-c (1), b-d (5) from d's side is a or c; by edge count
  // alone it could be d; the wave must end at d when started from a.
  const std::vector<TWeightedEdge> star = {{0, 1, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 2},
                                           {1, 1, 2, 1}, {2, 5, 1, 3}, {2, 5, 3, 1}};
  TStaticWeightedGraph weighted(4, 6, star);
  chain = ParentChain(weighted, weighted.FindNextPathEnd());
  EXPECT_TRUE(chain.front() == 3 || chain.back() == 3);
}

}  // namespace
