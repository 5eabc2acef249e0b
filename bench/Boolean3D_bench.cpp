// The ground stages of the 3D booleans on two overlapping UV spheres of 131,072 and of 524,288
// triangles each (radius 1,000,000 grid units, the second moved by 0.6 and 0.3 radii):
//
// - SceneBuild: the collection, the deduplicated scene and its bucket tree;
// - Intersections: the intersection stage in packages of 1,000 leaf buckets with 1, 2, 4, 8 and
//   W workers (W = 1.5 per processor of this machine), the merged container included. The
//   counter `records` is the number of crossing pairs, identical for every worker count;
//   `packages` their number, `caller_ms` the calling thread's processor time per run (the
//   threads' start, the polls and the merge), `minor_faults` the pages the process touched
//   first per run (fresh memory costs the workers a fault each). For the scaling, run each
//   worker count on as many cores: taskset -c 0-(W-1).
// - IntersectionStage: the stage as the pipeline runs it, with the same worker counts and
//   counters: the bucket tree's top split on the workers' count of threads, a package for each
//   part below it, split by the worker that takes it, and the merged container.
//
// - CGAL (when installed): Polygon_mesh_processing::surface_intersection of the same two spheres
//   with exact predicates, on one thread; `polylines` counts its intersection curves.
//
// Run from the release build: build/release/bench/Boolean3D_bench.
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <benchmark/benchmark.h>

#ifdef KORVANE_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/intersection.h>
#include <CGAL/Surface_mesh.h>
#endif

#include <sys/resource.h>
#include <time.h>

#include <map>
#include <memory>
#include <tuple>

namespace {

struct TSpherePair {
  std::unique_ptr<TTB_Scene> Scene;
  std::unique_ptr<TTB_SceneBucketTree> Tree;
};

// 2 x segments x (bands - 1) triangles per sphere.
void SphereGrid(int64_t trianglesPerSphere, int& segments, int& bands) {
  segments = trianglesPerSphere == 131072 ? 512 : 1024;
  bands = trianglesPerSphere == 131072 ? 129 : 257;
}

std::vector<TTBTestFace> SpherePairFaces(int64_t trianglesPerSphere) {
  int segments, bands;
  SphereGrid(trianglesPerSphere, segments, bands);
  const int32_t radius = 1000000;
  std::vector<TTBTestFace> faces;
  AddFaces(faces, SphereTriangles({2000000, 2000000, 2000000}, radius, segments, bands));
  AddFaces(faces, SphereTriangles({2600000, 2300000, 2000000}, radius, segments, bands));
  return faces;
}

// The processor time of the calling thread: what the stage keeps off the workers, the start of
// the threads and the merge included.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int64_t MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

TSpherePair& CachedSpherePair(int64_t trianglesPerSphere) {
  static std::map<int64_t, TSpherePair> pairs;
  TSpherePair& pair = pairs[trianglesPerSphere];
  if (!pair.Scene) {
    pair.Scene = BuildTestScene(SpherePairFaces(trianglesPerSphere));
    pair.Tree = std::make_unique<TTB_SceneBucketTree>(*pair.Scene);
  }
  return pair;
}

void BM_SceneBuild(benchmark::State& state) {
  const std::vector<TTBTestFace> faces = SpherePairFaces(state.range(0));
  for (auto _ : state) {
    auto scene = BuildTestScene(faces);
    TTB_SceneBucketTree tree(*scene);
    benchmark::DoNotOptimize(tree.GetPairTotal());
  }
  state.counters["triangles"] = static_cast<double>(faces.size());
}

// The bucket tree alone, on one thread and on several: its top split level by level on all of
// them, then the parts below it.
void BM_BucketTree(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    const TTB_SceneBucketTree tree(*pair.Scene, threads);
    benchmark::DoNotOptimize(tree.GetPairTotal());
  }
}

void BM_Intersections(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  int32_t records = 0, packages = 0;
  double callerMs = 0;
  int64_t faults = 0;
  for (auto _ : state) {
    const double before = ThreadCpuMs();
    const int64_t faultsBefore = MinorFaults();
    {
      TMultiCoreCalculation_TBIntersection calculation(*pair.Scene, 1000, *pair.Tree, workers);
      TMultiCoreOfflineCalculation runner(calculation, workers);
      if (!runner.Run(nullptr)) state.SkipWithError("the intersection stage failed");
      records = calculation.GetResult()->GetCount();
      packages = calculation.GetTaskCount();
    }
    // The workers joined and the builders freed.
    callerMs += ThreadCpuMs() - before;
    faults += MinorFaults() - faultsBefore;
  }
  state.counters["workers"] = workers;
  state.counters["records"] = records;
  state.counters["packages"] = packages;
  state.counters["caller_ms"] = benchmark::Counter(callerMs, benchmark::Counter::kAvgIterations);
  state.counters["minor_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void BM_IntersectionStage(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  int32_t records = 0, packages = 0;
  double callerMs = 0;
  int64_t faults = 0;
  for (auto _ : state) {
    const double before = ThreadCpuMs();
    const int64_t faultsBefore = MinorFaults();
    {
      const TTB_SceneBucketTop top(*pair.Scene, workers);
      TMultiCoreCalculation_TBIntersection calculation(*pair.Scene, top, workers);
      TMultiCoreOfflineCalculation runner(calculation, workers);
      if (!runner.Run(nullptr)) state.SkipWithError("the intersection stage failed");
      records = calculation.GetResult()->GetCount();
      packages = calculation.GetTaskCount();
    }
    callerMs += ThreadCpuMs() - before;
    faults += MinorFaults() - faultsBefore;
  }
  state.counters["workers"] = workers;
  state.counters["records"] = records;
  state.counters["packages"] = packages;
  state.counters["caller_ms"] = benchmark::Counter(callerMs, benchmark::Counter::kAvgIterations);
  state.counters["minor_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// The same leaves by one builder over the whole tree on the calling thread: the stage's work
// without the framework.
void BM_IntersectionsOnOneThread(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  int32_t records = 0;
  int64_t pairs = 0;
  for (auto _ : state) {
    const int64_t before = pair.Tree->GetPairCounter();
    TTB_IntersectionBuilderImplementation builder(pair.Scene.get(), false, pair.Tree.get(), false);
    builder.IntersectBucket(pair.Tree->GetRoot(), nullptr, {});
    records = builder.GetContainer()->GetCount();
    pairs = pair.Tree->GetPairCounter() - before;
  }
  std::vector<const TTB_SceneBucket*> leaves;
  pair.Tree->CollectLeaves(leaves);
  state.counters["records"] = records;
  state.counters["leaves"] = static_cast<double>(leaves.size());
  state.counters["pairs"] = static_cast<double>(pairs);
}

#ifdef KORVANE_HAVE_CGAL
using TCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using TCgalMesh = CGAL::Surface_mesh<TCgalKernel::Point_3>;

// One sphere of the pair as a CGAL surface mesh, corners shared by coordinates.
TCgalMesh CgalSphere(const std::vector<TTBTestFace>& faces, size_t first, size_t count) {
  TCgalMesh mesh;
  std::map<std::tuple<int32_t, int32_t, int32_t>, TCgalMesh::Vertex_index> vertices;
  const auto vertex = [&](TTB_Point p) {
    const auto [it, added] = vertices.try_emplace({p.x, p.y, p.z});
    if (added) it->second = mesh.add_vertex(TCgalKernel::Point_3(p.x, p.y, p.z));
    return it->second;
  };
  for (size_t i = first; i < first + count; ++i)
    mesh.add_face(vertex(faces[i].A), vertex(faces[i].B), vertex(faces[i].C));
  return mesh;
}

void BM_CGALSurfaceIntersection(benchmark::State& state) {
  const std::vector<TTBTestFace> faces = SpherePairFaces(state.range(0));
  const size_t half = faces.size() / 2;
  const TCgalMesh first = CgalSphere(faces, 0, half), second = CgalSphere(faces, half, half);
  size_t polylines = 0;
  for (auto _ : state) {
    std::vector<std::vector<TCgalKernel::Point_3>> curves;
    CGAL::Polygon_mesh_processing::surface_intersection(first, second, std::back_inserter(curves));
    polylines = curves.size();
  }
  state.counters["polylines"] = static_cast<double>(polylines);
}
BENCHMARK(BM_CGALSurfaceIntersection)
    ->Arg(131072)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
#endif

BENCHMARK(BM_SceneBuild)->Arg(131072)->Arg(524288)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BucketTree)
    ->ArgsProduct({{131072, 524288}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IntersectionsOnOneThread)
    ->Arg(131072)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// Worker count 0 stands for W.
// CPU is the processor time of all threads: against one worker's, what more workers spend on
// the same work (waiting for memory, the framework), whatever else the machine runs.
BENCHMARK(BM_Intersections)
    ->ArgsProduct({{131072, 524288}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);
BENCHMARK(BM_IntersectionStage)
    ->ArgsProduct({{131072, 524288}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
