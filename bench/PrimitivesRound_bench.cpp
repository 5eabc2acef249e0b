// The round primitives at their largest: a meridian sphere of 1500 x 1500 edges, a geodesic
// sphere of subdivision 300, a torus of 1500 x 1500 edges and a frustum cone of 1500 sides in
// 1500 bands (each about 4.5 million triangles), and every default round primitive rebuilt.
// Peak memory is counted over the build, beside the mesh's own.
#include "bench/BenchMemory.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Ellipsoid.h"
#include "primitives/QGPrimitive_FrustumPyramid.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Torus.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// Times one build into a fresh mesh and reports its triangles, the mesh's memory and the peak.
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

void BM_MeridianSphere(benchmark::State& state) {
  TQGPrimitive_Handler registry;
  TQGPrimitive_Sphere sphere(&registry);
  sphere.EdgesW = 1500;
  sphere.EdgesL = 1500;
  Measure(state, [&](TQGM_BasicMesh& mesh) {
    sphere.BuildUVSurface(mesh, {100, 100, 100}, 100, 100, 100);
  });
}
BENCHMARK(BM_MeridianSphere)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GeodesicSphere(benchmark::State& state) {
  TQGPrimitive_Handler registry;
  TQGPrimitive_Sphere sphere(&registry);
  // The finest tolerance on this radius gives the subdivision 300.
  const float radius = 656.5f;
  sphere.SetFloatValue("radius", radius, true);
  sphere.SetFloatValue("tolerance", 0.001f, true);
  state.counters["subdivision"] = sphere.GeodesicSubdivision(radius, radius, radius);
  Measure(state, [&](TQGM_BasicMesh& mesh) {
    sphere.BuildGeodesicSurface(mesh, {radius, radius, radius}, radius, radius, radius);
  });
}
BENCHMARK(BM_GeodesicSphere)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Torus(benchmark::State& state) {
  TQGPrimitive_Handler registry;
  TQGPrimitive_Elliptical_Torus torus(&registry);
  BuiltInDefaults(torus);
  torus.SetTorusEdges(1500);
  torus.SetProfileEdges(1500);
  Measure(state, [&](TQGM_BasicMesh& mesh) { torus.BuildMesh(mesh); });
}
BENCHMARK(BM_Torus)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FrustumCone(benchmark::State& state) {
  TQGPrimitive_Handler registry;
  TQGPrimitive_FrustumPyramid frustum(&registry);
  BuiltInDefaults(frustum);
  frustum.SetIntegerValue("edges", 1500, true);
  frustum.SetIntegerValue("height_partitions", 1500, true);
  Measure(state, [&](TQGM_BasicMesh& mesh) { frustum.BuildMesh(mesh); });
}
BENCHMARK(BM_FrustumCone)->Unit(benchmark::kMillisecond)->Iterations(2);

// The registry's primitives from the pyramid to the elliptical torus, each at its defaults.
void BM_DefaultRebuild(benchmark::State& state) {
  TQGPrimitive_Handler_korvane registry;
  TQGPrimitive_Entity* e = registry.Get(static_cast<int32_t>(state.range(0)));
  BuiltInDefaults(*e);
  state.SetLabel(e->Name);
  for (auto _ : state) {
    TQGM_BasicMesh mesh;
    e->BuildMesh(mesh);
    benchmark::DoNotOptimize(mesh.GetFaceCount());
  }
  state.counters["triangles"] = e->TriangleCount;
}
BENCHMARK(BM_DefaultRebuild)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
