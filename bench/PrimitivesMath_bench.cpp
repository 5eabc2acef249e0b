// The helix and the mathematical bodies at the sizes that cost: a Menger sponge of 4 steps
// (672,768 triangles), a helix of 100 turns with 200 helix and 40 profile edges in 3 strands,
// a Klein bottle of 1500 x 1500 edges; and the six defaults rebuilt. Peak memory is counted
// over the build, beside the mesh's own.
#include "bench/BenchMemory.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Helix.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

void Measure(benchmark::State& state, const std::function<void(TQGM_BasicMesh&)>& build) {
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    TQGM_BasicMesh mesh;
    build(mesh);
    state.PauseTiming();
    const int64_t peak = StatusKiB("VmHWM") - before;
    const int64_t kept = StatusKiB("VmRSS") - before;
    state.counters["triangles"] = mesh.GetFaceCount();
    state.counters["meshMiB"] = double(kept) / 1024;
    state.counters["peakMiB"] = double(peak) / 1024;
    state.ResumeTiming();
  }
}

// Every setting at its built-in default, in registration order, as loading empty defaults does.
void BuiltInDefaults(TQGPrimitive_Entity& e) {
  for (int32_t i = 0; i < e.SettingCount(); ++i) {
    auto* setting = e.SettingByIndex(i);
    setting->SetValueFromText(setting->GetDefaultText());
  }
}

void BM_MengerSponge(benchmark::State& state) {
  TQGPrimitive_Handler_korvane registry;
  TQGPrimitive_Entity& sponge = *registry.Find("mengersponge");
  BuiltInDefaults(sponge);
  sponge.SetStringListIndex("steps", 4, true);
  Measure(state, [&](TQGM_BasicMesh& mesh) { sponge.BuildMesh(mesh); });
}
BENCHMARK(BM_MengerSponge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Helix(benchmark::State& state) {
  TQGPrimitive_Handler_korvane registry;
  auto& helix = dynamic_cast<TQGPrimitive_Helix&>(*registry.Find("helix"));
  BuiltInDefaults(helix);
  helix.SetFloatValue("turns", 100, true);
  helix.SetIntegerValue("gearnumber", 3, true);
  helix.SetStringListIndex("good_triangles", 1, true);
  helix.SetHelixEdges(200);
  helix.SetProfileEdges(40);
  Measure(state, [&](TQGM_BasicMesh& mesh) { helix.BuildMesh(mesh); });
}
BENCHMARK(BM_Helix)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KleinBottle(benchmark::State& state) {
  TQGPrimitive_Handler_korvane registry;
  TQGPrimitive_Entity& bottle = *registry.Find("kleinbottle");
  BuiltInDefaults(bottle);
  bottle.SetIntegerValue("rad_edges", 1500, true);
  bottle.SetIntegerValue("tang_edges", 1500, true);
  Measure(state, [&](TQGM_BasicMesh& mesh) { bottle.BuildMesh(mesh); });
}
BENCHMARK(BM_KleinBottle)->Unit(benchmark::kMillisecond)->Iterations(3);

// The helix, the rhombicuboctahedron and the four mathematical bodies, each at its defaults.
void BM_DefaultRebuild(benchmark::State& state) {
  TQGPrimitive_Handler_korvane registry;
  TQGPrimitive_Entity* e = registry.Get(static_cast<int32_t>(state.range(0)));
  BuiltInDefaults(*e);
  state.SetLabel(e->Name);
  for (auto _ : state) {
    TQGM_BasicMesh mesh;
    e->BuildMesh(mesh);
    benchmark::DoNotOptimize(mesh.GetFaceCount());
    state.counters["triangles"] = mesh.GetFaceCount();
  }
}
BENCHMARK(BM_DefaultRebuild)->DenseRange(10, 15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
