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
      // Every leaf is as far as the others: each search returns the first found. The centre's
      // slots run 3, 2, 1, so the search from it ends at 3, from 3 at 2 and from 2 at 3.
      {"star, the first found of the farthest", 4, {{0, 1}, {0, 2}, {0, 3}}, {{2, 3}}, {3}},
      {"two parts", 5, {{0, 1}, {2, 3}, {3, 4}}, {{0, 1}, {2, 4}}, {2, 3}},
      // The branching vertex 1 starts the search although the leaf 0 comes first; a second
      // call finds nothing left.
      {"a branching vertex after a leaf", 4, {{0, 1}, {1, 2}, {1, 3}}, {{2, 3}}, {3}},
      // The scan goes on after the first part's start, not from its last vertex.
      {"the first part holds the last vertex", 4, {{0, 3}, {1, 2}}, {{0, 3}, {1, 2}}, {2, 2}},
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
  // Removed slots no longer count: vertex 1 keeps its slot to the branch the path did not take.
  EXPECT_EQ(graph.ActiveDegree(1), 1);
  EXPECT_EQ(graph.ActiveDegree(2), 0);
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

TEST(TStaticGraph, PrepareStartsTheScanAgainAtTheFirstVertex) {
  const auto records = BothWays({{0, 3}, {1, 2}});
  TStaticGraph graph(4, static_cast<int32_t>(records.size()), records);
  std::vector<int32_t> first = ParentChain(graph, graph.FindNextPathEnd());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int32_t>{0, 3}));
  // Without ClearMarks: Prepare alone resets the markers and the cursor.
  EXPECT_TRUE(graph.Prepare());
  std::vector<int32_t> again = ParentChain(graph, graph.FindNextPathEnd());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<int32_t>{0, 3}));
}

TEST(TStaticWeightedGraph, WavesGoByTheSmallestRemainingWeight) {
  // 0-1 (weight 1), 0-2 (5), 1-3 (3): from 0 the wave reaches 1, then 3 at 4, then 2 at 5;
  // from 2 it ends at 3. The slot to 1 is vertex 0's last, vertex 1 joins before 2.
  const std::vector<TWeightedEdge> records = {{0, 1, 0, 1}, {0, 1, 1, 0}, {1, 5, 0, 2},
                                              {1, 5, 2, 0}, {2, 3, 1, 3}, {2, 3, 3, 1}};
  TStaticWeightedGraph graph(4, 6, records);
  const int32_t end = graph.FindNextPathEnd();
  EXPECT_EQ(end, 3);
  EXPECT_EQ(ParentChain(graph, end), (std::vector<int32_t>{3, 1, 0, 2}));
  // Once the path is taken out nothing is left.
  for (int32_t v = end; v >= 0;) v = graph.StepBack(v, TStaticGraph::Unchanged, TStaticGraph::Removed);
  graph.ClearMarks();
  EXPECT_EQ(graph.FindNextPathEnd(), -1);

  // The search starts in the part of vertex 0.
  const std::vector<TWeightedEdge> parts = {{0, 1, 0, 2}, {0, 1, 2, 0}, {1, 1, 1, 3}, {1, 1, 3, 1}};
  TStaticWeightedGraph two(4, 4, parts);
  std::vector<int32_t> chain = ParentChain(two, two.FindNextPathEnd());
  std::sort(chain.begin(), chain.end());
  EXPECT_EQ(chain, (std::vector<int32_t>{0, 2}));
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
