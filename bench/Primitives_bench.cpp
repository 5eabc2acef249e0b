// The primitives' quad builder on boxes of about one and four million triangles, and one million
// look-ups in the node curator. Peak memory is counted over the build, beside the mesh's own; for
// the curator, the mesh's nodes alone beside the mesh and the curator together.
#include "bench/BenchMemory.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A 100-mm cube with `pieces` pieces a side: 12 * pieces^2 triangles.
void BuildCube(TQGM_BasicMesh& mesh, int pieces) {
  const float size = 100.0f;
  TMeshNodeRecord* corners[8];
  const int pattern[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                             {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int k = 0; k < 8; ++k) {
    corners[k] = mesh.AddNode();
    corners[k]->X = pattern[k][0] * size;
    corners[k]->Y = pattern[k][1] * size;
    corners[k]->Z = pattern[k][2] * size;
  }
  const int quads[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  TQGPrimitive_Builder builder(mesh, size / (pieces - 0.5f), int64_t{1} << 30);
  for (const auto& q : quads)
    builder.AddQuad(corners[q[0]], corners[q[1]], corners[q[2]], corners[q[3]]);
  builder.Flush();
}

void BM_BuilderBox(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    TQGM_BasicMesh mesh;
    BuildCube(mesh, pieces);
    state.PauseTiming();
    const int64_t peak = StatusKiB("VmHWM") - before;
    const int64_t kept = StatusKiB("VmRSS") - before;
    state.counters["triangles"] = mesh.GetFaceCount();
    state.counters["meshMiB"] = double(kept) / 1024;
    state.counters["peakMiB"] = double(peak) / 1024;
    state.ResumeTiming();
  }
}
// 289 and 578 pieces a side: 1,002,252 and 4,009,008 triangles.
BENCHMARK(BM_BuilderBox)->Arg(289)->Arg(578)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CuratorLookups(benchmark::State& state) {
  constexpr int kSide = 100;  // a grid of one million nodes
  // The memory of the mesh's nodes alone, then of the mesh and the curator together.
  ResetPeak();
  int64_t before = StatusKiB("VmRSS");
  {
    TQGM_BasicMesh alone;
    for (int i = 0; i < kSide * kSide * kSide; ++i) alone.AddNode();
    state.counters["meshMiB"] = double(StatusKiB("VmRSS") - before) / 1024;
  }
  ResetPeak();
  before = StatusKiB("VmRSS");
  TQGM_BasicMesh mesh;
  TQGPrimitive_NodeCurator curator(mesh, 0.0001f);
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j)
      for (int k = 0; k < kSide; ++k) curator.GetNode({float(i), float(j), float(k)});
  state.counters["withCuratorMiB"] = double(StatusKiB("VmRSS") - before) / 1024;
  state.counters["peakMiB"] = double(StatusKiB("VmHWM") - before) / 1024;
  // Every node once, within the tolerance of its position: in grid order, as a primitive asks
  // for the corners of neighbouring cells, or shuffled, the worst case for the caches.
  std::mt19937 random(67);
  std::uniform_real_distribution<float> jitter(-0.00004f, 0.00004f);
  std::vector<TVector3f> probes;
  probes.reserve(kSide * kSide * kSide);
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j)
      for (int k = 0; k < kSide; ++k)
        probes.push_back({i + jitter(random), j + jitter(random), k + jitter(random)});
  if (state.range(0) == 1) std::shuffle(probes.begin(), probes.end(), random);
  for (auto _ : state) {
    int64_t found = 0;
    for (const auto& p : probes) found += curator.GetNode(p) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  // Every probe found its node: none was added.
  state.counters["nodes"] = mesh.GetNodeCount();
  state.SetItemsProcessed(state.iterations() * int64_t(probes.size()));
}
BENCHMARK(BM_CuratorLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
