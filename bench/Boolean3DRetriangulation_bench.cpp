// The re-triangulation stage of the exact boolean alone, run again and again on the scene and
// intersections of one difference of two UV spheres (radius 1, the second moved by half a
// radius; the operands merged as the workbench merges them), with W workers (1.5 per processor,
// range 1 = 0) or with the given number. The counters give the stage's seconds per run, also as
// processor time of all threads, and the triangulation's points, edges and triangles with a
// digest of all their records (tri_hash, equal for every worker count and for every change that
// keeps the stage's output as it was). For a one-core figure run a one-worker case under
// taskset -c with one processor. Its profile holds the scene and intersections once and the
// stage as often as the runs: perf record on this program shows the stage's own costs.
//
// Run from the release build: build/release/bench/Boolean3DRetriangulation_bench. The process
// takes the program's allocator policy first, as the pipeline does.
#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/QGM_TopBoolean.h"
#include "foundation/ProcessMemory.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <time.h>

namespace {

using namespace booleantest;

// The pipeline after its intersections, which the runs share: the stages keep their data.
struct TPrepared {
  std::unique_ptr<TQGM_TopBoolean> Boolean;
};

TQGM_TopBoolean& PreparedDifference(int64_t trianglesPerSphere) {
  static std::map<int64_t, TPrepared> cache;
  TPrepared& prepared = cache[trianglesPerSphere];
  if (!prepared.Boolean) {
    // 2 x segments x (bands - 1) triangles, four segments to a band, as the pipeline's bench.
    int segments = 128;
    while (segments * segments / 2 < trianglesPerSphere) segments *= 2;
    const int bands = segments / 4 + 1;
    const auto a = MakeSphere({0, 0, 0}, 1.0f, segments, bands);
    const auto b = MakeSphere({0.5f, 0, 0}, 1.0f, segments, bands);
    const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
    prepared.Boolean = std::make_unique<TQGM_TopBoolean>(*merged.Mesh, merged.GridUnit);
    prepared.Boolean->KeepStageDataForRepeats();
    prepared.Boolean->WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
    prepared.Boolean->CalculateIntersections(nullptr, {});
  }
  return *prepared.Boolean;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// FNV-1a over every point (planes and approximations), edge and triangle record in id order.
std::string TriangulationHash(const TTB_Triangulation& t) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&h](const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (int32_t i = 0; i < t.GetPointCount(); ++i) add(t.GetPoint(i), sizeof(TTB_TriangulationPoint));
  for (int32_t i = 0; i < t.GetEdgeCount(); ++i) add(t.GetEdge(i), sizeof(TTB_TriangulationEdge));
  for (int32_t i = 0; i < t.GetTriangleCount(); ++i)
    add(t.GetTriangle(i), sizeof(TTB_TriangulationTriangle));
  char text[32];
  std::snprintf(text, sizeof text, "tri_hash=%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Range 0: triangles per sphere; 1: workers (0 = W).
void BM_Retriangulation(benchmark::State& state) {
  TQGM_TopBoolean& boolean = PreparedDifference(state.range(0));
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  boolean.SetWorkerCount(workers);
  double wall = 0, process = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double processStart = ProcessSeconds();
    boolean.Triangulate(nullptr, {});
    process += ProcessSeconds() - processStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const TTB_Triangulation& t = *boolean.GetTriangulation();
  const auto runs = static_cast<double>(state.iterations());
  state.SetLabel(TriangulationHash(t));
  state.counters["retriangulation_s"] = wall / runs;
  state.counters["retriangulation_process_s"] = process / runs;
  state.counters["workers"] = workers;
  state.counters["points"] = t.GetPointCount();
  state.counters["edges"] = t.GetEdgeCount();
  state.counters["triangles"] = t.GetTriangleCount();
}
BENCHMARK(BM_Retriangulation)
    ->ArgsProduct({{32768, 524288}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  SetProcessMemoryPolicy();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
