// The exact planar union (graph, sweep, booleans) against Clipper on the same integer input:
// (a) two 50,000-edge star contours, (b) 2,000 layers of 200 small contours, one union per layer
// as the slice booleans run it.
#include "geometry2d/BoolOps.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/LineSegIntxn.h"

#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using TContour = std::vector<std::pair<int64_t, int64_t>>;
using TLayer = std::vector<TContour>;

// A star of 2 * spikes edges around (cx, cy), its tips turned by phase (in spikes).
TContour Star(int spikes, double cx, double cy, double outer, double inner, double phase) {
  TContour c;
  for (int i = 0; i < 2 * spikes; ++i) {
    // The step is pi / spikes, so 2 * spikes vertices make one full turn, counter-clockwise, and
    // the last one does not repeat the first. Star(3, 0, 0, 1000, 600, 0) starts (1000, 0), (300,
    // 520), (-500, 866).
    const double a = M_PI * (i + phase) / spikes;
    const double r = i % 2 == 0 ? outer : inner;
    c.emplace_back(std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a)));
  }
  return c;
}

const TLayer& Stars() {
  // Built on the first call only. The benchmarks fetch it before their timing loop, so the
  // construction is not measured.
  static const TLayer stars = {Star(25000, 0, 0, 1000000, 900000, 0),
                               Star(25000, 1500, -700, 1000000, 900000, 0.37)};
  return stars;
}

// Small polygons (8 to 16 edges) scattered so that about half of them overlap a neighbour.
const std::vector<TLayer>& Layers() {
  static const std::vector<TLayer> layers = [] {
    // The fixed seed gives both libraries the same layers, and repeated runs of one binary as
    // well.
    std::mt19937_64 random(2000);
    std::uniform_real_distribution<double> place(0, 200000);
    std::uniform_real_distribution<double> size(2000, 9000);
    std::uniform_int_distribution<int> spikes(4, 8);
    std::vector<TLayer> all(2000);
    for (TLayer& layer : all) {
      for (int i = 0; i < 200; ++i) {
        // Drawn into a variable because it is used twice: the inner radius has to be 0.8 of this
        // same outer one.
        const double r = size(random);
        layer.push_back(Star(spikes(random), place(random), place(random), r, 0.8 * r, 0));
      }
    }
    return all;
  }();
  return layers;
}

// The callers' sequence; returns the number of ring vertices, as a caller would read them.
int64_t KorvaneUnion(const TLayer& contours) {
  // A new graph for each call, so its set-up and release are part of the measured time.
  TGraphContainer graph(true, true);
  std::vector<int32_t> ids;
  for (const TContour& c : contours) {
    ids.clear();
    for (const auto& [x, y] : c) ids.push_back(graph.AddPoint(IntCoord(x), IntCoord(y))->Id);
    for (size_t i = 0; i < ids.size(); ++i) {
      // The modulo closes the ring: with four ids, index 3 connects back to index 0. An empty
      // contour never gets here, so there is no division by zero.
      const int32_t next = ids[(i + 1) % ids.size()];
      // Consecutive vertices that came back with the same id would give a line from a point to
      // itself.
      if (ids[i] != next) graph.AddLine(ids[i], next);
    }
  }
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  {
    // The inner scope destroys the sweep before the boolean stage starts on the split graph.
    TLineSegIntxn sweep(&graph, true);
    sweep.SplitLines();
  }
  TBoolOps ops(&graph);
  ops.Execute(0, 1);
  int64_t vertices = 0;
  for (int32_t i = 0; i < ops.GetContourCount(); ++i) {
    const TContourNode* first = ops.GetContour(i);
    const TContourNode* node = first;
    // The ring is circular and the walk starts at its own end mark, so the test has to come after
    // the step; a plain while loop would count nothing.
    do {
      ++vertices;
      node = node->Next;
    } while (node != first);
  }
  return vertices;
}

// Counterpart of KorvaneUnion: it also builds its container afresh and reads the result only to
// count vertices, so both timings cover the same span of work.
int64_t ClipperUnion(const TLayer& contours) {
  ClipperLib::Clipper clipper;
  for (const TContour& c : contours) {
    ClipperLib::Path path;
    for (const auto& [x, y] : c) path.emplace_back(x, y);
    // The last argument marks the path as closed, which is why the first vertex is not repeated.
    clipper.AddPath(path, ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths solution;
  // All stars turn the same way, so an overlap has winding number 2 and stays filled under the
  // non-zero rule; even-odd would cut it out.
  clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  int64_t vertices = 0;
  for (const auto& p : solution) vertices += static_cast<int64_t>(p.size());
  return vertices;
}

void BM_KorvaneStars(benchmark::State& state) {
  const TLayer& stars = Stars();
  for (auto _ : state) state.counters["vertices"] = static_cast<double>(KorvaneUnion(stars));
}

void BM_ClipperStars(benchmark::State& state) {
  const TLayer& stars = Stars();
  for (auto _ : state) state.counters["vertices"] = static_cast<double>(ClipperUnion(stars));
}

void BM_KorvaneLayers(benchmark::State& state) {
  const auto& layers = Layers();
  for (auto _ : state) {
    // Reset in each iteration, so the counter shows one pass over all layers however often the
    // loop runs.
    int64_t vertices = 0;
    for (const TLayer& layer : layers) vertices += KorvaneUnion(layer);
    state.counters["vertices"] = static_cast<double>(vertices);
  }
  // One item is one layer, so the reported rate reads as unions per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(layers.size()));
}

void BM_ClipperLayers(benchmark::State& state) {
  const auto& layers = Layers();
  for (auto _ : state) {
    int64_t vertices = 0;
    for (const TLayer& layer : layers) vertices += ClipperUnion(layer);
    state.counters["vertices"] = static_cast<double>(vertices);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(layers.size()));
}

// A ten-edge operation: what one small contour pair costs, container set-up included.
void BM_KorvaneTenEdges(benchmark::State& state) {
  // 2 * 3 + 2 * 2 = 10 edges. The phase of 0.5 turns the second star by 45 degrees, putting its
  // first tip at (936, 736).
  const TLayer pair = {Star(3, 0, 0, 1000, 600, 0), Star(2, 300, 100, 900, 500, 0.5)};
  for (auto _ : state) benchmark::DoNotOptimize(KorvaneUnion(pair));
}

void BM_ClipperTenEdges(benchmark::State& state) {
  const TLayer pair = {Star(3, 0, 0, 1000, 600, 0), Star(2, 300, 100, 900, 500, 0.5)};
  for (auto _ : state) benchmark::DoNotOptimize(ClipperUnion(pair));
}

}  // namespace

BENCHMARK(BM_KorvaneStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvaneLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvaneTenEdges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipperTenEdges)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
