// The exact segment-intersection sweep as the 3D booleans run it: one small graph after another
// on one thread, each filled, swept and read, with the sweep object reused. The universe
// rationals beside GMP's on the same graphs.
#include "geometry2d/NULineSegmentIntersection.h"
#include "geometry2d/RLineSegmentIntersection.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct TSegment {
  int32_t ax, ay, bx, by;
};

// 3 to 20 lines across a box of +-32,000 grid units, so that most of them cross.
const std::vector<std::vector<TSegment>>& Graphs() {
  static const std::vector<std::vector<TSegment>> graphs = [] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-32000, 32000);
    std::uniform_int_distribution<int32_t> count(3, 20);
    std::vector<std::vector<TSegment>> result(1000);
    for (auto& graph : result) {
      const int32_t n = count(random);
      while (static_cast<int32_t>(graph.size()) < n) {
        TSegment s{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
        if (s.ax != s.bx || s.ay != s.by) graph.push_back(s);
      }
    }
    return result;
  }();
  return graphs;
}

TNUNumber NUNumber(TNumberUniverse32& u, int32_t v) {
  TNUNumber x;
  u.InitRational(x.Exact);
  u.SetRational(x.Exact, v, 1);
  x.Approximation = v;
  return x;
}

void BM_SweepUniverse(benchmark::State& state) {
  TNumberUniverse32 universe;
  TNULineSegmentIntersection sweep(&universe);
  size_t next = 0;
  int64_t points = 0;
  for (auto _ : state) {
    const auto& segments = Graphs()[next++ % Graphs().size()];
    TNUGraphContainer graph(&universe, true);
    for (const TSegment& s : segments) {
      bool wasNewA = false;
      bool wasNewB = false;
      TNUNumber ax = NUNumber(universe, s.ax), ay = NUNumber(universe, s.ay);
      const int32_t a = graph.AddPoint(ax, ay, 0, &wasNewA);
      if (!wasNewA) {
        universe.ReleaseRational(ax.Exact);
        universe.ReleaseRational(ay.Exact);
      }
      TNUNumber bx = NUNumber(universe, s.bx), by = NUNumber(universe, s.by);
      const int32_t b = graph.AddPoint(bx, by, 0, &wasNewB);
      if (!wasNewB) {
        universe.ReleaseRational(bx.Exact);
        universe.ReleaseRational(by.Exact);
      }
      graph.AddLine(a, b, 0);
    }
    sweep.AssignGraph(&graph);
    sweep.FindIntersections();
    sweep.Execute();
    points += graph.PointCount;
    // The caller hands the coordinates back to the universe once it is done with the graph.
    for (int32_t p = 0; p < graph.PointCount; ++p) {
      universe.ReleaseRational(graph.Points[p].Point->X.Exact);
      universe.ReleaseRational(graph.Points[p].Point->Y.Exact);
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["points"] = benchmark::Counter(static_cast<double>(points) / state.iterations());
}

void BM_SweepGMP(benchmark::State& state) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  TRLineSegmentIntersection sweep(&heap);
  size_t next = 0;
  int64_t points = 0;
  const auto number = [&](int32_t v) {
    mpq_ptr q = heap.NewRational();
    mpq_set_si(q, v, 1);
    return q;
  };
  for (auto _ : state) {
    const auto& segments = Graphs()[next++ % Graphs().size()];
    {
      TRGraphContainer graph(&heap, true);
      for (const TSegment& s : segments) {
        const int32_t a = graph.AddPoint(number(s.ax), number(s.ay), 0);
        const int32_t b = graph.AddPoint(number(s.bx), number(s.by), 0);
        graph.AddLine(a, b, 0);
      }
      sweep.AssignGraph(&graph);
      sweep.FindIntersections();
      sweep.Execute();
      points += graph.PointCount;
    }
    // Every rational of the graph goes back at once.
    heap.FreeAll();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["points"] = benchmark::Counter(static_cast<double>(points) / state.iterations());
}

BENCHMARK(BM_SweepUniverse)->Iterations(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepGMP)->Iterations(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
