// The ground stages of the 3D booleans on two overlapping UV spheres of 131,072 and of 524,288
// triangles each (radius 1,000,000 grid units, the second moved by 0.6 and 0.3 radii):
//
// - SceneBuild: the collection, the deduplicated scene and its bucket tree;
// - Intersections: the intersection stage in packages of 1,000 leaf buckets with 1, 2, 4, 8 and
//   W workers (W = 1.5 per processor of this machine), the merged container included. The
//   counter `records` is the number of crossing pairs, identical for every worker count.
//
// Run from the release build: build/release/bench/Boolean3D_bench.
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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

void BM_Intersections(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  int32_t records = 0;
  for (auto _ : state) {
    TMultiCoreCalculation_TBIntersection calculation(*pair.Scene, 1000, *pair.Tree, workers);
    TMultiCoreOfflineCalculation runner(calculation, workers);
    if (!runner.Run(nullptr)) state.SkipWithError("the intersection stage failed");
    records = calculation.GetResult()->GetCount();
  }
  state.counters["workers"] = workers;
  state.counters["records"] = records;
}

// The same pairs by one builder over the whole tree on the calling thread: the stage's work
// without the framework.
void BM_IntersectionsOnOneThread(benchmark::State& state) {
  TSpherePair& pair = CachedSpherePair(state.range(0));
  int32_t records = 0;
  for (auto _ : state) {
    TTB_IntersectionBuilderImplementation builder(pair.Scene.get(), false, pair.Tree.get(), false);
    pair.Tree->ForEachPair([&](int32_t a, int32_t b) { builder.IntersectPairCallback(a, b); },
                           nullptr, {});
    records = builder.GetContainer()->GetCount();
  }
  std::vector<const TTB_SceneBucket*> leaves;
  pair.Tree->CollectLeaves(leaves);
  state.counters["records"] = records;
  state.counters["leaves"] = static_cast<double>(leaves.size());
  state.counters["pairs"] = static_cast<double>(pair.Tree->GetPairCounter());
}

BENCHMARK(BM_SceneBuild)->Arg(131072)->Arg(524288)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IntersectionsOnOneThread)
    ->Arg(131072)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// Worker count 0 stands for W.
BENCHMARK(BM_Intersections)
    ->ArgsProduct({{131072, 524288}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
