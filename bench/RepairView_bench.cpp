// The repair view of a part of two million faces in a real GL context (run under xvfb-run with
// Mesa): opening a repair of the part and applying it, the refresh that rebuilds every model after each repair command, and painting one
// face, which recolours that face only. The engine picks the painted face by id in the real
// view; here its answer is given, so that the paint is timed without the id render.
#include "foundation/Config.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OGLscreenLCL.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/GLDriverModules.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Columns = 1000, Rows = 1000;

// Columns x rows squares, two faces each, over gentle waves with a ridge every 50 columns
// (sharp edges), one slit of short edges and the open rim (border edges).
std::unique_ptr<TQGM_BasicMesh> Terrain() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  const int width = Columns + 1;
  std::vector<TMeshNodeRecord*> nodes;
  nodes.reserve(static_cast<size_t>(width) * (Rows + 1));
  for (int j = 0; j <= Rows; ++j)
    for (int i = 0; i <= Columns; ++i) {
      // Column 500 lies 0.00005 beside column 499: a slit of bad faces.
      const int at = i == 500 ? 499 : i;
      TMeshNodeRecord* node = mesh->AddNode();
      node->X = static_cast<float>(at) + (i == 500 ? 0.00005f : 0.0f);
      node->Y = static_cast<float>(j);
      node->Z = static_cast<float>(std::sin(at * 0.05) + std::cos(j * 0.07)) +
                (at % 50 == 0 ? 2.0f : 0.0f);
      nodes.push_back(node);
    }
  const auto node = [&](int i, int j) { return nodes[static_cast<size_t>(j * width + i)]; };
  // Horizontal edge of (i, j) to (i + 1, j), vertical of (i, j) to (i, j + 1).
  std::vector<TMeshEdgeRecord*> horizontal(static_cast<size_t>(width) * (Rows + 1));
  std::vector<TMeshEdgeRecord*> vertical(static_cast<size_t>(width) * (Rows + 1));
  for (int j = 0; j <= Rows; ++j)
    for (int i = 0; i <= Columns; ++i) {
      if (i < Columns) horizontal[static_cast<size_t>(j * width + i)] = mesh->AddEdge(node(i, j), node(i + 1, j));
      if (j < Rows) vertical[static_cast<size_t>(j * width + i)] = mesh->AddEdge(node(i, j), node(i, j + 1));
    }
  for (int j = 0; j < Rows; ++j)
    for (int i = 0; i < Columns; ++i) {
      TMeshEdgeRecord* diagonal = mesh->AddEdge(node(i + 1, j), node(i, j + 1));
      TMeshEdgeRecord* bottom = horizontal[static_cast<size_t>(j * width + i)];
      TMeshEdgeRecord* top = horizontal[static_cast<size_t>((j + 1) * width + i)];
      TMeshEdgeRecord* left = vertical[static_cast<size_t>(j * width + i)];
      TMeshEdgeRecord* right = vertical[static_cast<size_t>(j * width + i + 1)];
      mesh->AddFace(bottom, diagonal, left);  // (i, j) -> (i + 1, j) -> (i, j + 1)
      mesh->AddFace(right, top, diagonal);    // (i + 1, j) -> (i + 1, j + 1) -> (i, j + 1)
    }
  return mesh;
}

// A shown window with a current context and the shader engine acquired for the whole program.
struct TGLView {
  TGLView() {
    Window.resize(256, 256);
    if (!Window.CreateContext()) return;
    KeepGLDriverModulesLoaded();
    Window.show();
    while (!Window.isExposed()) QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
    Screen.SetControl(&Window);
    if (!TOGLreEnhancedStandard::Class().IsSupported()) return;
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(&Screen);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    TOGLrenderEngineRegistry::AcquireEngine(EngineClass);
    Ready = true;
  }

  // The shader engine, with the pick answer given.
  class TEngine : public TOGLreEnhancedStandard {
  public:
    TEngine(TOGLscreen* screen, const TOGLrenderEngineClass& c)
        : TOGLreEnhancedStandard(screen), Class(c) {}
    const TOGLrenderEngineClass& GetClass() const override { return Class; }
    bool Pick(int32_t& result, int32_t, int32_t, uint8_t) override {
      result = Answer;
      return Answer >= 0;
    }
    const TOGLrenderEngineClass& Class;
    int32_t Answer = -1;
  };
  class TEngineClass : public TOGLreEnhancedStandardClass {
  public:
    std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override {
      return std::make_unique<TEngine>(screen, *this);
    }
  };

  TEngine& Engine() const {
    return static_cast<TEngine&>(*TOGLrenderEngineRegistry::GetEngine(EngineClass));
  }

  static std::unique_ptr<QGuiApplication> MakeApplication() {
    static int argc = 1;
    static char name[] = "RepairView_bench";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
  }

  // Before the window: Qt needs the application first.
  std::unique_ptr<QGuiApplication> Application = MakeApplication();
  TOGLcontextWindow Window;
  TOGLscreenLCL Screen{0, 0, 256, 256};
  TEngineClass EngineClass;
  bool Ready = false;
};

TGLView& View() {
  static TGLView view;
  return view;
}

std::unique_ptr<TModuleOption_MeshRepair> OpenRepair(TModuleOptionMeshContainer& parts) {
  ConfigHandler().RegisterAllDefaults();
  RegisterMeshRepairDefaults(ConfigHandler());
  parts.AddMesh(TUUID::CreateNew(), MeshManager().AddMesh(Terrain(), nullptr, false), TMMatrix());
  auto repair = std::make_unique<TModuleOption_MeshRepair>(&parts, nullptr);
  TOGLstate& state = repair->GetRenderState();
  state.SetViewport(0, 0, 256, 256);
  repair->ApplyDisplayOptions(&View().Engine());
  return repair;
}

void BM_RefreshRepairView2M(benchmark::State& state) {
  if (!View().Ready) {
    state.SkipWithError("no GL context with the shader engine (run under xvfb-run)");
    return;
  }
  TModuleOptionMeshContainer parts;
  auto repair = OpenRepair(parts);
  const double faces = repair->GetLiveFaceCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    repair->RefreshRepairView();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    state.counters["nsPerFace"] = elapsed.count() * 1e9 / faces;
  }
  state.counters["faces"] = faces;
  state.counters["borderEdges"] = repair->GetBorderEdgeCount();
  const auto lines = [](const TOGLmodel* model) {
    int32_t count = 0;
    for (int32_t i = 0; model != nullptr && i < model->GetDrawableCount(); ++i)
      count += model->GetDrawable(i)->GetVertexCount() / 2;
    return count;
  };
  state.counters["sharpEdges"] = lines(repair->GetSharpEdgeModel());
  state.counters["badFaceEdges"] = lines(repair->GetBadFaceModel());
}
BENCHMARK(BM_RefreshRepairView2M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_PaintOneFace2M(benchmark::State& state) {
  if (!View().Ready) {
    state.SkipWithError("no GL context with the shader engine (run under xvfb-run)");
    return;
  }
  TModuleOptionMeshContainer parts;
  auto repair = OpenRepair(parts);
  int32_t face = 0;
  for (auto _ : state) {
    View().Engine().Answer = face;
    face = (face + 7919) % repair->GetLiveFaceCount();
    int32_t picked = -1;
    uint8_t mode = 2;
    const auto start = std::chrono::steady_clock::now();
    repair->PaintSelectFace(10, 10, picked, mode);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  state.counters["selected"] = repair->GetSelectedFaceCount();
}
BENCHMARK(BM_PaintOneFace2M)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

// What the workbench does to open a repair of the part (working mesh merged from the part,
// view built) and to apply it as a new part (copy of the working mesh, new mesh-manager entry,
// part in the group with its box, area and volume).
void BM_OpenAndApplyRepair2M(benchmark::State& state) {
  if (!View().Ready) {
    state.SkipWithError("no GL context with the shader engine (run under xvfb-run)");
    return;
  }
  ConfigHandler().RegisterAllDefaults();
  RegisterMeshRepairDefaults(ConfigHandler());
  TModuleOptionMeshContainer parts;
  parts.AddMesh(TUUID::CreateNew(), MeshManager().AddMesh(Terrain(), nullptr, false), TMMatrix());
  TQGM_MeshTreeGroup* group = MeshTreeHandler().AddTree(nullptr)->GetRootGroup();
  double faces = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto repair = std::make_unique<TModuleOption_MeshRepair>(&parts, nullptr);
    repair->GetRenderState().SetViewport(0, 0, 256, 256);
    repair->ApplyDisplayOptions(&View().Engine());
    const auto opened = std::chrono::steady_clock::now();
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(repair->CreateMeshCopy(), nullptr, true);
    TQGM_MeshTreeMesh* part = group->AddMesh(&entry, "repaired", nullptr, nullptr, true, 0xC0C0C0);
    part->UpdateOutbox(true);
    part->UpdateAreaAndVolume();
    const auto applied = std::chrono::steady_clock::now();
    faces = repair->GetLiveFaceCount();
    repair.reset();
    const std::chrono::duration<double> total = applied - start;
    const std::chrono::duration<double> open = opened - start;
    state.SetIterationTime(total.count());
    state.counters["nsPerFace"] = total.count() * 1e9 / faces;
    state.counters["openNsPerFace"] = open.count() * 1e9 / faces;
    state.counters["applyNsPerFace"] = (total - open).count() * 1e9 / faces;
    group->RemoveMesh(part);
  }
  state.counters["faces"] = faces;
}
BENCHMARK(BM_OpenAndApplyRepair2M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
