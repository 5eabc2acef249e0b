// What the 3D view asks of the parts scene on each mouse event and each rebuild: the ray pick
// through many parts and through one dense part, a rectangle selection over many parts, the
// part's display model (a copy of its entry's) against building the entry's model, and a point
// buffer refilled every frame.
#include "render/OGLconfig.h"
#include "render/OGLmeshModel.h"
#include "render/OGLstate.h"
#include "render/OpenGL.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "view/GLPointVertexBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr uint32_t ViewSize = 800;
// The cube cut into 200 x 200 squares a side: 480,000 faces.
constexpr int DenseCuts = 200;

const GLubyte* Version(GLenum) { return reinterpret_cast<const GLubyte*>("2.1 benchmark"); }
void NoIntegers(GLenum, GLint* value) { *value = 0; }

// Client-memory buffers without a GL context.
void UseClientMemory() {
  ogl::glGetString = &Version;
  ogl::glGetIntegerv = &NoIntegers;
  GetOGLConfig().usevertexbufferobjects = false;
}

// Looking down z onto a square of the given width centred on (cx, cy).
std::unique_ptr<TOGLstate> TopView(double cx, double cy, double width) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, ViewSize, ViewSize);
  state->SetLookAt({cx, cy, 500}, {cx, cy, 0}, {0, 1, 0});
  state->SetOrthoLeft(-width / 2);
  state->SetOrthoRight(width / 2);
  state->SetOrthoBottom(-width / 2);
  state->SetOrthoTop(width / 2);
  state->SetOrthoNear(1);
  state->SetOrthoFar(1000);
  state->SetZoom(1);
  return state;
}

// side x side boxes of 8 units, 10 units apart, each on a mesh of its own.
std::unique_ptr<TQGM_MeshTree> PartGrid(int side) {
  auto tree = std::make_unique<TQGM_MeshTree>(nullptr);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const TVector3f low{10.0f * x, 10.0f * y, 0};
      const TVector3f high{low.x + 8, low.y + 8, 8};
      TQGM_MeshManagerEntry& entry =
          MeshManager().AddMesh(meshmanagertest::Box(low, high), nullptr, true);
      tree->GetRootGroup()->AddMesh(&entry, "box", nullptr, nullptr, true, 255);
    }
  return tree;
}

void BM_PickAtRay_Parts(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  auto tree = PartGrid(side);
  const double extent = 10.0 * side;
  auto view = TopView(extent / 2, extent / 2, extent);
  for (auto _ : state) {
    TVector3f hit{};
    int32_t auxiliary = 0;
    TMeshFaceRecord* face = nullptr;
    benchmark::DoNotOptimize(tree->PickAt(ViewSize / 2 + 3, ViewSize / 2 + 3, hit, auxiliary,
                                          face, nullptr, *view));
  }
  state.SetLabel(std::to_string(side * side) + " parts");
}
BENCHMARK(BM_PickAtRay_Parts)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_PickAtRay_DensePart(benchmark::State& state) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(advtest::MakeBox(DenseCuts), nullptr, true);
  tree.GetRootGroup()->AddMesh(&entry, "dense", nullptr, nullptr, true, 255);
  auto view = TopView(0.5, 0.5, 2);
  for (auto _ : state) {
    TVector3f hit{};
    int32_t auxiliary = 0;
    TMeshFaceRecord* face = nullptr;
    benchmark::DoNotOptimize(tree.PickAt(ViewSize / 3, ViewSize / 3, hit, auxiliary, face,
                                         nullptr, *view));
  }
  state.SetLabel(std::to_string(entry.GetMesh().GetFaceCount()) + " faces");
}
BENCHMARK(BM_PickAtRay_DensePart)->Unit(benchmark::kMillisecond);

void BM_SelectInRectangle(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  auto tree = PartGrid(side);
  const double extent = 10.0 * side;
  auto view = TopView(extent / 2, extent / 2, extent);
  const std::array<int32_t, 4> rectangle{100, 100, 500, 500};
  for (auto _ : state) tree->SelectInRectangle(rectangle, *view, false, true);
  state.SetLabel(std::to_string(side * side) + " parts");
}
BENCHMARK(BM_SelectInRectangle)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The part's model shares the entry's buffers: rebuilding it costs next to nothing against
// building the entry's model from the mesh.
struct TDenseScene {
  TDenseScene() {
    UseClientMemory();
    Entry = &MeshManager().AddMesh(advtest::MakeBox(DenseCuts), nullptr, true);
    Part = Tree.GetRootGroup()->AddMesh(Entry, "dense", nullptr, nullptr, true, 255);
  }
  TQGM_MeshTree Tree{nullptr};
  TQGM_MeshManagerEntry* Entry;
  TQGM_MeshTreeMesh* Part;
};

TDenseScene& DenseScene() {
  static TDenseScene scene;
  return scene;
}

void BM_EntryDisplayModelBuild(benchmark::State& state) {
  TDenseScene& scene = DenseScene();
  for (auto _ : state)
    benchmark::DoNotOptimize(&scene.Entry->GetOGLMeshModel(OGLRenderSchemeFixedFunction, true));
}
BENCHMARK(BM_EntryDisplayModelBuild)->Unit(benchmark::kMillisecond);

void BM_PartMeshModelRebuild(benchmark::State& state) {
  TDenseScene& scene = DenseScene();
  scene.Entry->GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
  for (auto _ : state) scene.Part->RebuildMeshModel(OGLRenderSchemeFixedFunction);
}
BENCHMARK(BM_PartMeshModelRebuild)->Unit(benchmark::kMicrosecond);

void BM_PartLevelOfDetailHalf(benchmark::State& state) {
  TDenseScene& scene = DenseScene();
  for (auto _ : state) scene.Part->SetLevelOfDetail({}, OGLRenderSchemeFixedFunction, 0.5f);
}
BENCHMARK(BM_PartLevelOfDetailHalf)->Unit(benchmark::kMillisecond)->Iterations(3);

// A buffer that is cleared and refilled each frame allocates only while it first grows.
void BM_PointBufferRefill(benchmark::State& state) {
  const auto points = static_cast<int32_t>(state.range(0));
  TGLPointVertexBuffer buffer(1024);
  for (auto _ : state) {
    buffer.Clear();
    for (int32_t i = 0; i < points; ++i)
      buffer.AddPoint({static_cast<float>(i), 0, static_cast<float>(i & 7)});
    benchmark::DoNotOptimize(buffer.GetData());
  }
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_PointBufferRefill)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
