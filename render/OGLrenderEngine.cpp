// Render-engine base and the engine registry.
#include "render/OGLrenderEngine.h"

#include "foundation/OGLmodelRBTree.h"
#include "foundation/ScopeGuard.h"
#include "foundation/SystemInformation.h"
#include "render/OGLbufferFill.h"
#include "render/OGLconfig.h"
#include "render/OGLmodel.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// Keeps the process-wide table of engine descriptors and the shared, use-counted engines, and
// supplies the base engine, which draws nothing. Descriptors sit in a table indexed by engine id
// that exists apart from the registry; Initialize creates the registry, and until then
// AcquireEngine does nothing and lookups find no engine. An engine collects state and model lists
// through its setters, and Render then runs the method stored for the render mode, with heap
// prepared for the vertices in the scene and overlay lists.
constexpr int EngineSlots = 5;

// A function-local static is built on first use, so registration does not depend on the order of
// static initialisers. Finalize leaves the table alone, so classes stay registered for a later
// Initialize.
std::array<const TOGLrenderEngineClass*, EngineSlots>& ClassTable() {
  static std::array<const TOGLrenderEngineClass*, EngineSlots> table{};
  return table;
}

struct TRegistry {
  TOGLscreen* Screen = nullptr;
  std::array<std::unique_ptr<TOGLrenderEngine>, EngineSlots> Engines;
  std::array<int32_t, EngineSlots> UseCounts{};
};

// Null before Initialize and after Finalize, so users must test it before reaching through it.
std::unique_ptr<TRegistry>& Registry() {
  static std::unique_ptr<TRegistry> registry;
  return registry;
}

const TOGLrenderEngineClass BaseClass;

// The heap a software driver takes for a frame: the triangles it bins, per vertex drawn, up to
// the scenes it keeps at once.
constexpr int64_t FrameBytesPerVertex = 16;
// The cap of 128 MiB is reached at 8,388,608 vertices.
constexpr int64_t FrameBytesAtMost = int64_t{128} << 20;

// The cast yields null for an empty entry as well as for another kind of model, so both are
// skipped. One million visible vertices give 16,000,000 bytes; a model in both lists counts twice.
int64_t FrameBytes(const std::vector<TOGLmodelBase*>& scene,
                   const std::vector<TOGLmodelBase*>& overlay) {
  int64_t vertices = 0;
  for (const auto* models : {&scene, &overlay})
    for (TOGLmodelBase* base : *models)
      if (const auto* model = dynamic_cast<const TOGLmodel*>(base);
          model != nullptr && model->Visible)
        for (int32_t i = 0; i < model->GetDrawableCount(); ++i)
          if (const TOGLdrawable* drawable = model->GetDrawable(i); drawable->Visible)
            vertices += drawable->GetVertexCount();
  return std::min(vertices * FrameBytesPerVertex, FrameBytesAtMost);
}

// Copies the pointers, so later insertions into the tree do not reach the engine until its list is
// set again.
std::vector<TOGLmodelBase*> ModelsOf(TOGLmodelRBTree* tree) {
  std::vector<TOGLmodelBase*> models;
  if (tree == nullptr) return models;
  for (auto* node = tree->First(); node != nullptr; tree->MoveNext(node))
    models.push_back(node->Item.Model);
  return models;
}

// The usable instance slot of a class: ids 1 to 4.
int SlotOf(const TOGLrenderEngineClass& engineClass) {
  int id = engineClass.GetEngineId();
  return id >= 1 && id < EngineSlots ? id : -1;
}

// Indexes without a range check, so callers must pass a valid slot. Support is asked anew on each
// call.
const TOGLrenderEngineClass* SupportedClass(int id) {
  const TOGLrenderEngineClass* c = ClassTable()[id];
  return c != nullptr && c->IsSupported() ? c : nullptr;
}

}  // namespace

void TOGLselectionBounds::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t width, int32_t height) {
  // Clamping both ends keeps them ordered: x from 900 to -20 in a width of 800 gives 0 to 800. A
  // rectangle wholly outside collapses to zero width or height at the edge.
  XMin = std::clamp(std::min(x1, x2), 0, width);
  XMax = std::clamp(std::max(x1, x2), 0, width);
  YMin = std::clamp(std::min(y1, y2), 0, height);
  YMax = std::clamp(std::max(y1, y2), 0, height);
}

void TOGLselectionBounds::SetSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // From (10, 10) to (4, 30) the side is 20. The drag goes left, so x runs from -10 to 10, and up,
  // so y runs from 10 to 30; the start point stays a corner.
  int32_t side = std::max(std::abs(x1 - x2), std::abs(y1 - y2));
  XMin = x2 < x1 ? x1 - side : x1;
  XMax = x2 < x1 ? x1 : x1 + side;
  YMin = y2 < y1 ? y1 - side : y1;
  YMax = y2 < y1 ? y1 : y1 + side;
}

std::unique_ptr<TOGLrenderEngine> TOGLrenderEngineClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TOGLrenderEngine>(screen);
}

TOGLrenderEngine::TOGLrenderEngine(TOGLscreen* screen)
    : State(std::make_unique<TOGLstate>()),
      Screen(screen),
      BackgroundColors{0xFFAFAFAFu, 0xFFAFAFAFu, 0xFFFFFFFFu, 0xFFFFFFFFu} {}

TOGLrenderEngine::~TOGLrenderEngine() = default;

const TOGLrenderEngineClass& TOGLrenderEngine::GetClass() const {
  return BaseClass;
}

void TOGLrenderEngine::SetScreen(TOGLscreen* screen) {
  Screen = screen;
}

void TOGLrenderEngine::SetState(const TOGLstate& state) {
  State->Assign(state);
  // Must come between the copy and the clearing: the flags set by Assign are what tells a derived
  // engine which groups to update.
  StateChanged(State->ChangeFlags);
  State->ClearChangeFlags();
}

void TOGLrenderEngine::SetRenderMode(uint8_t) {
  // Any requested mode ends as nothing here, and the empty method makes Render return at once.
  RenderMode = OGLRenderNothing;
  RenderMethod = nullptr;
}

void TOGLrenderEngine::SetBackgroundGradientEnabled(bool enabled) {
  // GetClass is virtual, so the derived engine's descriptor decides; an unsupported request leaves
  // the gradient off.
  BackgroundGradientEnabled = enabled && GetClass().SupportsBackgroundGradient();
}

void TOGLrenderEngine::SetBackgroundColors(const std::array<TOGLcolorRGBA, 4>& colors) {
  BackgroundColors = colors;
}

void TOGLrenderEngine::SetAntialiasingEnabled(bool enabled) {
  AntialiasingEnabled = enabled && GetClass().SupportsAntialiasing();
}

void TOGLrenderEngine::StateChanged(TOGLstateChangeFlags) {}

void TOGLrenderEngine::SetSceneModel(TOGLmodelBase* model) {
  SceneModels.clear();
  if (model != nullptr) SceneModels.push_back(model);
}

void TOGLrenderEngine::SetSceneModelArray(std::span<TOGLmodelBase* const> models) {
  // Only pointers are copied: the caller's array may go after the call, but the models must
  // outlive their place in the list.
  SceneModels.assign(models.begin(), models.end());
}

void TOGLrenderEngine::SetSceneModels(TOGLmodelRBTree* models) {
  SceneModels = ModelsOf(models);
}

void TOGLrenderEngine::SetOverlayModel(TOGLmodelBase* model) {
  OverlayModels.clear();
  if (model != nullptr) OverlayModels.push_back(model);
}

void TOGLrenderEngine::SetOverlayModelArray(std::span<TOGLmodelBase* const> models) {
  OverlayModels.assign(models.begin(), models.end());
}

void TOGLrenderEngine::SetOverlayModels(TOGLmodelRBTree* models) {
  OverlayModels = ModelsOf(models);
}

void TOGLrenderEngine::SetPickModel(TOGLmodelBase* model) {
  PickModels.assign(1, model);
}

void TOGLrenderEngine::SetPickModelArray(std::span<TOGLmodelBase* const> models) {
  PickModels.assign(models.begin(), models.end());
}

void TOGLrenderEngine::SetPickModels(TOGLmodelRBTree* models) {
  PickModels = ModelsOf(models);
}

// Reports no hit and leaves the result untouched, so callers must check the return value first.
bool TOGLrenderEngine::Pick(int32_t&, int32_t, int32_t, uint8_t) {
  return false;
}

bool TOGLrenderEngine::PickInRectangle(TFastIntegerList&, int32_t, int32_t, int32_t, int32_t,
                                       uint8_t) {
  return false;
}

void TOGLrenderEngine::FreePickResources() {}
void TOGLrenderEngine::CaptureScene() {}
void TOGLrenderEngine::ReleaseSceneCapture() {}

uint32_t TOGLrenderEngine::GetSceneCaptureTexture() {
  return 0;
}

void TOGLrenderEngine::SetSelectionRectangle(int32_t, int32_t, int32_t, int32_t) {}
void TOGLrenderEngine::SetSelectionSquare(int32_t, int32_t, int32_t, int32_t) {}

void TOGLrenderEngine::GetMaxViewportSize(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
}

void TOGLrenderEngine::ReadPixels(std::vector<uint32_t>&) {}

void TOGLrenderEngine::Render() {
  if (!RenderMethod) return;
  // A software driver bins a frame's triangles in blocks it takes from the heap and frees as
  // the frame goes: for millions of vertices, faulting in their pages one at a time took a
  // third of the frame.
  const TOGLheapWarmup warmup(FrameBytes(SceneModels, OverlayModels), GetHeapWarmupThreads());
  RenderMethod();
}

size_t TOGLrenderEngine::GetHeapWarmupThreads() {
  return static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

// Lets the owner free the models afterwards without leaving dangling pointers in the engine.
void TOGLrenderEngine::ClearModelLists() {
  SceneModels.clear();
  OverlayModels.clear();
  PickModels.clear();
}

void TOGLrenderEngineRegistry::Initialize(TOGLscreen* screen) {
  // Replacing an existing registry destroys its engines, whatever their use counts.
  Registry() = std::make_unique<TRegistry>();
  Registry()->Screen = screen;
}

void TOGLrenderEngineRegistry::Finalize() {
  Registry().reset();
}

void TOGLrenderEngineRegistry::RegisterEngineClass(const TOGLrenderEngineClass& engineClass) {
  int id = engineClass.GetEngineId();
  // Stores the address only, so the descriptor must outlive its place in the table.
  if (id >= 0 && id < EngineSlots) ClassTable()[id] = &engineClass;
}

void TOGLrenderEngineRegistry::ClearEngineClasses() {
  ClassTable().fill(nullptr);
}

const TOGLrenderEngineClass* TOGLrenderEngineRegistry::GetPreferredEngineClass() {
  if (!Registry()) return nullptr;
  // Falls through to engine 1 when engine 2 is not registered or not supported; the result can
  // still be null.
  if (GetOGLConfig().useenhancedengine)
    if (const TOGLrenderEngineClass* c = SupportedClass(2)) return c;
  return SupportedClass(1);
}

const TOGLrenderEngineClass* TOGLrenderEngineRegistry::GetFallbackEngineClass() {
  return Registry() ? SupportedClass(1) : nullptr;
}

void TOGLrenderEngineRegistry::AcquireEngine(const TOGLrenderEngineClass& engineClass) {
  TRegistry* r = Registry().get();
  // Returns without a sign to the caller, who can ask IsEngineAcquired afterwards.
  if (r == nullptr || !engineClass.IsSupported()) return;
  int id = engineClass.GetEngineId();
  if (id == 0 || id >= EngineSlots) return;
  // A live engine is only counted, so each acquisition needs its own release.
  if (r->Engines[id]) {
    ++r->UseCounts[id];
    return;
  }
  TScopeGuard release([r, id] {
    r->Engines[id].reset();
    r->UseCounts[id] = 0;
  });
  r->Engines[id] = engineClass.Create(r->Screen);
  r->UseCounts[id] = 1;
  // Without this the guard would destroy the new engine on leaving the function.
  release.Dismiss();
}

void TOGLrenderEngineRegistry::ReleaseEngine(const TOGLrenderEngineClass& engineClass) {
  TRegistry* r = Registry().get();
  int id = SlotOf(engineClass);
  if (r == nullptr || id < 0) return;
  // After two acquisitions the first release leaves 1 and keeps the engine, the second destroys
  // it. Resetting to 0 stops a surplus release from leaving a negative count.
  if (--r->UseCounts[id] <= 0) {
    r->Engines[id].reset();
    r->UseCounts[id] = 0;
  }
}

bool TOGLrenderEngineRegistry::IsEngineAcquired(const TOGLrenderEngineClass& engineClass) {
  TRegistry* r = Registry().get();
  int id = SlotOf(engineClass);
  return r != nullptr && id >= 0 && r->UseCounts[id] > 0 && r->Engines[id] != nullptr;
}

TOGLscreen* TOGLrenderEngineRegistry::GetScreen() {
  return Registry() ? Registry()->Screen : nullptr;
}

// The pointer is borrowed and valid only until the last release or Finalize.
TOGLrenderEngine* TOGLrenderEngineRegistry::GetEngine(const TOGLrenderEngineClass& engineClass) {
  TRegistry* r = Registry().get();
  int id = SlotOf(engineClass);
  if (r == nullptr || id < 0 || r->UseCounts[id] <= 0) return nullptr;
  return r->Engines[id].get();
}

void TOGLrenderEngineRegistry::SetAntialiasing(bool enabled) {
  TRegistry* r = Registry().get();
  if (r == nullptr) return;
  // Reaches only engines alive now; the setting is not stored here, so one acquired later does not
  // receive it.
  for (int id = 1; id < EngineSlots; ++id) {
    const TOGLrenderEngineClass* c = ClassTable()[id];
    if (c != nullptr && c->SupportsAntialiasing() && r->UseCounts[id] > 0 && r->Engines[id])
      r->Engines[id]->SetAntialiasingEnabled(enabled);
  }
}
