// Frame times of engine 1 (fixed function) and engine 2 (shaders) in a real context at
// 1600 x 1200: a translucent mesh of a million faces (antialiasing off and on) and 2,000 small
// models, where the per-model uniform uploads dominate; and a 200 x 200 rectangle pick of the
// million faces by the id target against the CPU path.
// Run under a virtual display: xvfb-run -a -s "-screen 0 1920x1200x24" RenderEngines_bench
#include "foundation/FastLists.h"
#include "render/OGLconfig.h"
#include "render/OGLmeshModel.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OGLreFallbackStandard.h"
#include "render/OGLscreenLCL.h"
#include "render/OpenGL.h"
#include "tests/common/GLDriverModules.h"
#include "tests/common/TestMeshes.h"

#include <QDeadlineTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Sets up one window, GL context and screen in main, then times engines that draw or pick on that
// screen. Each benchmark makes its engine from an id, builds models with the render scheme of the
// same id, sets the state from View and repeats one call in the timed loop. The million-face mesh
// is built once and shared, while engines and models are made anew for each benchmark run, outside
// the timing.
constexpr int Width = 1600;
constexpr int Height = 1200;

// Both point at locals of main, which owns them, and are set before the benchmarks run; MakeEngine
// needs Screen.
TOGLcontextWindow* Window = nullptr;
TOGLscreenLCL* Screen = nullptr;

// columns x rows squares of two faces over -200 … 200 in x and y, a gentle wave in z.
std::unique_ptr<TQGM_BasicMesh> Grid(int columns, int rows) {
  // The x range is -200 to 200 and the y range -150 to 150. Grid(1000, 500) gives 1001 x 501 =
  // 501,501 nodes, 0.4 apart in x and 0.6 in y.
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i)
      nodes.push_back({-200.0f + 400.0f * i / columns, -150.0f + 300.0f * j / rows,
                       static_cast<float>((i + j) % 7)});
  // Nodes lie row by row with columns + 1 in a row: with 1000 columns, at(2, 1) is 1003.
  auto at = [&](int i, int j) { return j * (columns + 1) + i; };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      // Both faces share the diagonal from (i, j) to (i + 1, j + 1) and run counterclockwise seen
      // from +z, the side the camera of View is on.
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return testmeshes::MakeMesh(nodes, faces);
}

std::unique_ptr<TOGLstate> View() {
  auto state = std::make_unique<TOGLstate>();
  state->SetLightCount(1);
  state->SetViewport(0, 0, Width, Height);
  state->SetLookAt({0, 0, 300}, {0, 0, 0}, {0, 1, 0});
  // Eight divides the window into -200 to 200 by -150 to 150, so Grid fills the view exactly and
  // one unit covers four pixels. The eye at z = 300 with a depth range of 600 takes in z from 300
  // down to -300.
  state->SetOrthoLeft(-Width / 8.0);
  state->SetOrthoRight(Width / 8.0);
  state->SetOrthoBottom(-Height / 8.0);
  state->SetOrthoTop(Height / 8.0);
  state->SetOrthoNear(0);
  state->SetOrthoFar(600);
  return state;
}

std::unique_ptr<TOGLrenderEngine> MakeEngine(int id) {
  // Any id other than 1 yields the shader engine.
  if (id == 1) return std::make_unique<TOGLreFallbackStandard>(Screen);
  return std::make_unique<TOGLreEnhancedStandard>(Screen);
}

const TQGM_BasicMesh& MillionFaces() {
  static const std::unique_ptr<TQGM_BasicMesh> mesh = Grid(1000, 500);
  return *mesh;
}

// Arguments: engine id, antialiasing.
void BM_TranslucentMillionFaces(benchmark::State& state) {
  const auto id = static_cast<int>(state.range(0));
  auto engine = MakeEngine(id);
  TOGLmeshModel model(static_cast<TOGLrenderScheme>(id), OGLLoadNormals, MillionFaces());
  // The alpha of 0.5 is what makes the mesh translucent.
  model.SetColor({0.2f, 0.5f, 0.9f, 0.5f});
  engine->SetAntialiasingEnabled(state.range(1) != 0);
  engine->SetState(*View());
  engine->SetSceneModel(&model);
  for (auto _ : state) {
    engine->Render();
    // GL may only queue the commands; glFinish waits until they are done, so the iteration covers
    // the whole frame. Wall time is reported below because work outside this thread would not show
    // in its processor time.
    ogl::glFinish();
  }
  state.SetItemsProcessed(state.iterations() * MillionFaces().GetFaceCount());
}
BENCHMARK(BM_TranslucentMillionFaces)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: engine id.
void BM_TwoThousandSmallModels(benchmark::State& state) {
  const auto id = static_cast<int>(state.range(0));
  auto engine = MakeEngine(id);
  auto cube = testmeshes::MakeMesh(
      {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
       {-1, 1, 1}},
      {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
       {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
  std::vector<std::unique_ptr<TOGLmeshModel>> models;
  std::vector<TOGLmodelBase*> scene;
  for (int i = 0; i < 2000; ++i) {
    // The models are held by pointer, so growth of the vector leaves them in place and the raw
    // pointers in scene stay valid.
    models.push_back(std::make_unique<TOGLmeshModel>(static_cast<TOGLrenderScheme>(id),
                                                     OGLLoadNormals, *cube));
    // The cubes are 2 wide and 5 apart, in rows of 80, so they don't overlap: model 83 is column 3
    // of row 1, at (-175, -135).
    models.back()->ModelMatrix =
        OGLTranslationMatrix({-190.0 + 5.0 * (i % 80), -140.0 + 5.0 * (i / 80), 0});
    scene.push_back(models.back().get());
  }
  engine->SetState(*View());
  engine->SetSceneModelArray(scene);
  for (auto _ : state) {
    engine->Render();
    ogl::glFinish();
  }
  // Items here are models, not faces.
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_TwoThousandSmallModels)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: engine id (1: CPU, 2: id target).
void BM_PickRectangle200(benchmark::State& state) {
  const auto id = static_cast<int>(state.range(0));
  auto engine = MakeEngine(id);
  TOGLmeshModel model(static_cast<TOGLrenderScheme>(id), OGLLoadSecondaryColors, MillionFaces());
  engine->SetState(*View());
  engine->SetPickModel(&model);
  TFastIntegerList ids;
  for (auto _ : state) {
    // The rectangle sits at the centre of the window. At four pixels a unit it spans 50 x 50
    // units, about 125 x 83 squares or some 20,800 faces.
    bool found = engine->PickInRectangle(ids, 700, 500, 900, 700, 2);
    benchmark::DoNotOptimize(found);
  }
  state.counters["ids"] = ids.Count();
}
BENCHMARK(BM_PickRectangle200)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Checked before QGuiApplication is made, since Qt ends the process when it can't reach a
  // display. Without one the run counts as a success, whereas a missing context returns 1.
  if (std::getenv("DISPLAY") == nullptr) {
    std::puts("RenderEngines_bench needs an X display (run it under xvfb-run).");
    return 0;
  }
  QGuiApplication application(argc, argv);
  TOGLcontextWindow window;
  window.resize(Width, Height);
  if (!window.CreateContext()) {
    std::puts("no OpenGL context");
    return 1;
  }
  KeepGLDriverModulesLoaded();
  window.show();
  QDeadlineTimer deadline(20000);
  // Events must be processed for the window to become exposed; after 20 seconds the run goes on
  // regardless.
  while (!deadline.hasExpired() && !window.isExposed())
    QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
  TOGLscreenLCL screen(0, 0, Width, Height);
  screen.SetControl(&window);
  Window = &window;
  Screen = &screen;
  // Set before any benchmark builds a model, so it applies to both engines.
  GetOGLConfig().usevertexbufferobjects = true;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
