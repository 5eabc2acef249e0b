// The measuring engine on a 2,000,000-triangle torus: the hover of a corner pick (the nearest
// sharp edge around the face's smooth region) with the regions worked out ahead, the rebuild of
// the cut lines after a cut change, and one frame's placement and recalculation of 200 markings.
#include "bench/Torus.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MessungHandler.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "view/MeshCulling.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

TModuleOptionMeshContainer& Part() {
  static TModuleOptionMeshContainer* container = [] {
    auto* made = new TModuleOptionMeshContainer();
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(MakeTorusMesh(MakeTorus(0)), nullptr, true);
    made->AddMesh(TUUID::CreateNew(), entry, TMMatrix::CreateTranslationXYZ(10, 0, 0));
    return made;
  }();
  return *container;
}

// Where a ray from above lands at the fractions fx, fy of the part's box.
std::pair<TMeshFaceRecord*, TVector3f> HitFromAbove(float fx, float fy) {
  const TOutboxRecord box = Part().GetEntry(0)->GetOutbox();
  const TMRay ray(TMVector(box.Minimum.x + fx * (box.Maximum.x - box.Minimum.x),
                           box.Minimum.y + fy * (box.Maximum.y - box.Minimum.y), box.Maximum.z + 10),
                  TMVector(0, 0, -1));
  TMeshFaceRecord* face = nullptr;
  TVector3f hit{0, 0, 0};
  TMeshNodeRecord* node = nullptr;
  Part().FindRayFace(ray, face, hit, node);
  return {face, hit};
}

// The smooth regions and their sharp edges, worked out when the workbench shows the part.
void BM_PrepareSnapping(benchmark::State& state) {
  Part();
  for (auto _ : state) {
    TMessungHandler handler;
    handler.PrepareSnapping(Part());
    benchmark::DoNotOptimize(handler.GetSnapRegionBuildCount());
  }
}
BENCHMARK(BM_PrepareSnapping)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first hover on each of 100 faces across the part, the regions prepared: per hover.
void BM_UpdateHoverCorner(benchmark::State& state) {
  TModuleOptionMeshContainerEntry& entry = *Part().GetEntry(0);
  std::vector<std::pair<TMeshFaceRecord*, TVector3f>> hits;
  for (int i = 0; i < 100; ++i) {
    const auto hit = HitFromAbove(0.3f + 0.004f * static_cast<float>(i), 0.1f + 0.0005f * static_cast<float>(i));
    if (hit.first != nullptr) hits.push_back(hit);
  }
  TMessungHandler handler;
  handler.SetPointMode(pmCorner);
  handler.Reset();
  handler.PrepareSnapping(Part());
  size_t next = 0;
  for (auto _ : state) {
    const auto& [face, hit] = hits[next++ % hits.size()];
    handler.UpdateHover(entry, face, hit);
    benchmark::DoNotOptimize(handler.HoverPoint);
  }
  state.counters["valid"] = handler.HoverValid ? 1 : 0;
  state.counters["faces"] = static_cast<double>(hits.size());
  state.counters["builds"] = handler.GetSnapRegionBuildCount();
}
BENCHMARK(BM_UpdateHoverCorner)->Unit(benchmark::kMillisecond)->Iterations(100);

// The first hover of a handler that was not prepared: it works the regions out itself.
void BM_UpdateHoverCornerUnprepared(benchmark::State& state) {
  TModuleOptionMeshContainerEntry& entry = *Part().GetEntry(0);
  const auto [face, hit] = HitFromAbove(0.5f, 0.1f);
  for (auto _ : state) {
    TMessungHandler handler;
    handler.SetPointMode(pmCorner);
    handler.Reset();
    handler.UpdateHover(entry, face, hit);
    benchmark::DoNotOptimize(handler.HoverPoint);
  }
}
BENCHMARK(BM_UpdateHoverCornerUnprepared)->Unit(benchmark::kMillisecond)->Iterations(5);

// The mouse resting on one face.
void BM_UpdateHoverCornerAgain(benchmark::State& state) {
  TModuleOptionMeshContainerEntry& entry = *Part().GetEntry(0);
  const auto [face, hit] = HitFromAbove(0.5f, 0.1f);
  TMessungHandler handler;
  handler.SetPointMode(pmCorner);
  handler.Reset();
  handler.UpdateHover(entry, face, hit);
  for (auto _ : state) {
    handler.UpdateHover(entry, face, hit);
    benchmark::DoNotOptimize(handler.HoverPoint);
  }
  state.counters["valid"] = handler.HoverValid ? 1 : 0;
  state.counters["builds"] = handler.GetSnapRegionBuildCount();
}
BENCHMARK(BM_UpdateHoverCornerAgain)->Unit(benchmark::kMillisecond);

// A box of 408 mm, each side cut into 408 x 408 squares of two triangles (1,997,568 faces): six
// flat regions whose sharp edges are the box's edges, 1,632 of them around each.
TModuleOptionMeshContainer& SharpPart() {
  static TModuleOptionMeshContainer* container = [] {
    constexpr int n = 408;
    TTorus box;
    std::map<std::array<int, 3>, int> known;
    const auto node = [&](std::array<int, 3> p) {
      const auto [it, added] = known.emplace(p, static_cast<int>(box.Nodes.size()));
      if (added)
        box.Nodes.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]),
                             static_cast<float>(p[2])});
      return it->second;
    };
    // Each side from its corner along two axes, in the order that turns its normal outwards.
    for (int a = 0; a < 3; ++a)
      for (int high = 0; high < 2; ++high) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        const int u = high ? b : c, v = high ? c : b;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const auto at = [&](int di, int dj) {
              std::array<int, 3> p{};
              p[static_cast<size_t>(a)] = high * n;
              p[static_cast<size_t>(u)] = i + di;
              p[static_cast<size_t>(v)] = j + dj;
              return node(p);
            };
            box.Faces.push_back({at(0, 0), at(1, 0), at(1, 1)});
            box.Faces.push_back({at(0, 0), at(1, 1), at(0, 1)});
          }
      }
    auto* made = new TModuleOptionMeshContainer();
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(MakeTorusMesh(box), nullptr, true);
    made->AddMesh(TUUID::CreateNew(), entry, TMMatrix());
    return made;
  }();
  return *container;
}

// First hovers on the top of the box, the regions prepared: at points nearest to one edge (the
// 1,632 edges around the top weighed), and on the diagonal, where the edges x = 0 and y = 0 are
// equally near and the flood from the face decides which is met first.
void BM_UpdateHoverCornerSharp(benchmark::State& state) {
  const bool onDiagonal = state.range(0) != 0;
  TModuleOptionMeshContainer& part = SharpPart();
  TModuleOptionMeshContainerEntry& entry = *part.GetEntry(0);
  std::vector<std::pair<TMeshFaceRecord*, TVector3f>> hits;
  for (int i = 0; i < 50; ++i) {
    const float x = 1.3f + 3.0f * static_cast<float>(i);
    const float y = onDiagonal ? x : 0.5f * x + 40.0f;
    const TMRay ray(TMVector(x, y, 500), TMVector(0, 0, -1));
    TMeshFaceRecord* face = nullptr;
    TVector3f hit{0, 0, 0};
    TMeshNodeRecord* node = nullptr;
    if (part.FindRayFace(ray, face, hit, node) != nullptr) hits.push_back({face, hit});
  }
  TMessungHandler handler;
  handler.SetPointMode(pmCorner);
  handler.Reset();
  handler.PrepareSnapping(part);
  size_t next = 0;
  for (auto _ : state) {
    const auto& [face, hit] = hits[next++ % hits.size()];
    handler.UpdateHover(entry, face, hit);
    benchmark::DoNotOptimize(handler.HoverPoint);
  }
  state.counters["valid"] = handler.HoverValid ? 1 : 0;
  state.counters["faces"] = static_cast<double>(hits.size());
  state.counters["builds"] = handler.GetSnapRegionBuildCount();
}
BENCHMARK(BM_UpdateHoverCornerSharp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SetCutPlanes(benchmark::State& state) {
  TCullingSettings settings;
  ResetCullingSettings(settings);
  const TOutboxRecord box = Part().GetOutbox();
  settings.Axes[0].ShowSlices = settings.Axes[1].ShowSlices = settings.Axes[2].ShowSlices = true;
  settings.Axes[0].Value = (box.Minimum.x + box.Maximum.x) / 2 + 0.013f;
  settings.Axes[1].Value = (box.Minimum.y + box.Maximum.y) / 2 + 0.017f;
  settings.Axes[2].Value = (box.Minimum.z + box.Maximum.z) / 2 + 0.011f;
  TMessungHandler handler;
  for (auto _ : state) handler.SetCutPlanes(settings, Part());
}
BENCHMARK(BM_SetCutPlanes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecalculateMarkings(benchmark::State& state) {
  TMeshMarkingHandler markings;
  const TUUID part = Part().GetEntry(0)->PartUUID;
  for (int i = 0; i < 200; ++i) {
    const float f = static_cast<float>(i);
    auto anchor = [&](float x) {
      return std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                              TVector3f{x, f, 0});
    };
    if (i % 2 == 0)
      markings.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(anchor(0), anchor(5)));
    else
      markings.AddMarking(std::make_unique<TMeshMarking_Angle>(anchor(0), anchor(3), anchor(-2)));
  }
  for (auto _ : state) markings.UpdateMeshMatrices(Part());
  state.counters["markings"] = markings.GetCount();
}
BENCHMARK(BM_RecalculateMarkings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
