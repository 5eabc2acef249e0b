// The platform overview filled for a platform of 10,000 box parts (target: within 100 µs a
// part, that is one second for the whole table): the table rows, the totals and the boxes.
#include "foundation/StringResources.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "workspace/form_ModelInfo.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int PartCount = 10000;

TQGM_MeshTree& Platform() {
  static TQGM_MeshTree* tree = [] {
    auto* made = new TQGM_MeshTree(nullptr);
    made->PlatformSizeX = made->PlatformSizeY = made->PlatformSizeZ = 1000;
    for (int i = 0; i < PartCount; ++i) {
      const float x = static_cast<float>(i % 100) * 10, y = static_cast<float>(i / 100) * 10;
      TQGM_MeshManagerEntry& entry =
          MeshManager().AddMesh(meshmanagertest::Box({x, y, 0}, {x + 5, y + 5, 5}), nullptr, true);
      made->GetRootGroup()->AddMesh(&entry, "Part " + std::to_string(i), nullptr, nullptr, true, 255);
    }
    return made;
  }();
  return *tree;
}

void BM_FillAllParts(benchmark::State& state) {
  TModelInfoForm form(nullptr, Platform());
  for (auto _ : state) {
    form.Fill(false);
    benchmark::DoNotOptimize(form.ListView);
  }
  state.SetItemsProcessed(state.iterations() * PartCount);
}
BENCHMARK(BM_FillAllParts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
