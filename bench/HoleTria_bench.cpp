// Least-area triangulation of a wavy circular hole loop of 300 edges (and a few other lengths),
// with the process's peak resident memory as a counter.
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshHoleTria.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Builds one closed ring of n nodes on a circle of radius 10 whose height follows five sine waves,
// then times SetHole and Triangulate together on one reused TMeshHoleTria. The node vector gets
// its full size first, because the hole keeps pointers into it.
void BM_TriangulateHole(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<TMeshNodeRecord> nodes(static_cast<size_t>(n));
  TMeshHoleList list;
  TMeshHole* hole = list.AddHole();
  for (int32_t i = 0; i < n; ++i) {
    const float angle =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    nodes[static_cast<size_t>(i)] = {10.0f * std::cos(angle), 10.0f * std::sin(angle),
                                     std::sin(5.0f * angle), i};
    hole->AddNode()->MeshNode = &nodes[static_cast<size_t>(i)];
  }
  TMeshHoleTria tria;
  for (auto _ : state) {
    tria.SetHole(hole);
    tria.Triangulate(nullptr, {});
    benchmark::DoNotOptimize(tria.GetTriangleCount());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // About the number of node triples, 4,500,000 for n = 300; multiplying as double avoids int32_t
  // overflow at 3000.
  state.counters["candidates"] = static_cast<double>(n) * n * n / 6.0;
}

// The peak never falls within a process, so sizes run in ascending order.
BENCHMARK(BM_TriangulateHole)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateHole)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateHole)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
