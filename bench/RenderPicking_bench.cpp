// CPU picking of the fixed-function engine over a mesh of a million faces: one pixel (a full
// scan), a 200 x 200 rectangle (binned: far below 40,000 full scans), and loading the mesh into
// a mesh model in client memory.
#include "foundation/FastLists.h"
#include "render/OGLconfig.h"
#include "render/OGLmeshModel.h"
#include "render/OGLreFallback.h"
#include "render/OGLtriangleModel.h"
#include "render/OpenGL.h"
#include "tests/common/TestMeshes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times three operations on a flat square grid in the plane z = 0, with GL queries answered by
// stubs. The two picking benchmarks share one scene, built on first use before their timed loops,
// so building the grid is not measured. The loading benchmark builds its own indexed mesh and
// times only the model made from it.
constexpr int GridSide = 708;  // 708 x 708 squares of two triangles: 1,002,528 faces
constexpr uint32_t ViewSize = 400;

const GLubyte* Version(GLenum) {
  return reinterpret_cast<const GLubyte*>("2.1 benchmark");
}

void NoIntegers(GLenum, GLint* value) {
  *value = 0;
}

// Client-memory buffers without a GL context.
void UseClientMemory() {
  ogl::glGetString = &Version;
  ogl::glGetIntegerv = &NoIntegers;
  GetOGLConfig().usevertexbufferobjects = false;
}

// Maps a grid index onto -200 to 200, the extent of the orthographic view: 0 gives -200, 354 gives
// 0 and 708 gives 200.
float Coordinate(int i) {
  return -200.0f + 400.0f * static_cast<float>(i) / GridSide;
}

std::unique_ptr<TOGLtriangleModel> GridModel() {
  TOGLtriangleContainer container;
  int32_t id = 0;
  for (int y = 0; y < GridSide; ++y)
    for (int x = 0; x < GridSide; ++x) {
      TVector3f a{Coordinate(x), Coordinate(y), 0}, b{Coordinate(x + 1), Coordinate(y), 0};
      TVector3f c{Coordinate(x + 1), Coordinate(y + 1), 0}, d{Coordinate(x), Coordinate(y + 1), 0};
      TOGLtriangle t;
      t.Id = id++;
      t.Corners[0] = a;
      t.Corners[1] = b;
      t.Corners[2] = c;
      container.AddTriangle(t);
      t.Id = id++;
      // Corner 0 is still a from the first triangle, so the square splits into (a, b, c) and (a,
      // c, d), both wound the same way.
      t.Corners[1] = c;
      t.Corners[2] = d;
      container.AddTriangle(t);
    }
  return std::make_unique<TOGLtriangleModel>(OGLRenderSchemeFixedFunction, OGLLoadSecondaryColors,
                                             container);
}

TOGLstate& View() {
  static TOGLstate state;
  // 400 units across 400 pixels make one pixel one unit wide. The grid lies 10 in front of the
  // eye, between near 0 and far 20.
  state.SetViewport(0, 0, ViewSize, ViewSize);
  state.SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  state.SetOrthoLeft(-200);
  state.SetOrthoRight(200);
  state.SetOrthoBottom(-200);
  state.SetOrthoTop(200);
  state.SetOrthoNear(0);
  state.SetOrthoFar(20);
  return state;
}

struct TPickScene {
  // The comma operator installs the stubs before the model is built. Model is declared before
  // Engine, so it exists when its raw pointer is handed over and is destroyed after the engine.
  TPickScene() : Model((UseClientMemory(), GridModel())), Engine(nullptr) {
    Engine.SetState(View());
    Engine.SetPickModel(Model.get());
  }
  std::unique_ptr<TOGLtriangleModel> Model;
  TOGLreFallback Engine;
};

TPickScene& Scene() {
  static TPickScene scene;
  return scene;
}

void BM_PickPixel(benchmark::State& state) {
  TPickScene& scene = Scene();
  for (auto _ : state) {
    int32_t id = -1;
    benchmark::DoNotOptimize(scene.Engine.Pick(id, 200, 200, static_cast<uint8_t>(state.range(0))));
  }
}
BENCHMARK(BM_PickPixel)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_PickRectangle200(benchmark::State& state) {
  TPickScene& scene = Scene();
  for (auto _ : state) {
    // A new list for each pass keeps ids from piling up across iterations.
    TFastIntegerList ids;
    auto mode = static_cast<uint8_t>(state.range(0));
    benchmark::DoNotOptimize(scene.Engine.PickInRectangle(ids, 100, 100, 299, 299, mode));
  }
}
BENCHMARK(BM_PickRectangle200)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_LoadMeshModel(benchmark::State& state) {
  UseClientMemory();
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  // Must equal GridSide, because Coordinate divides by that.
  const int side = 708;
  for (int y = 0; y <= side; ++y)
    for (int x = 0; x <= side; ++x) nodes.push_back({Coordinate(x), Coordinate(y), 0});
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // A row holds side + 1 = 709 nodes, so the first square has a = 0, b = 1, c = 710, d = 709.
      int a = y * (side + 1) + x, b = a + 1, c = a + side + 2, d = a + side + 1;
      faces.push_back({a, b, c});
      faces.push_back({a, c, d});
    }
  auto mesh = testmeshes::MakeMesh(nodes, faces);
  for (auto _ : state) {
    // The model is also destroyed within each iteration, so its teardown is timed too.
    TOGLmeshModel model(OGLRenderSchemeFixedFunction, OGLLoadNormals | OGLLoadSecondaryColors,
                        *mesh);
    benchmark::DoNotOptimize(model.GetDrawableCount());
  }
}
BENCHMARK(BM_LoadMeshModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
