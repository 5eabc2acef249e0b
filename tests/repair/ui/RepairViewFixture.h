// A repair whose view is built headless: a fixed-function engine that draws nothing (models get
// client-memory buffers, as on a GL 1.1 driver) and whose pick answer the test gives, an
// orthographic view of 256 x 256 pixels one scene unit each, and readers of the colours the
// part model holds.
#pragma once

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OpenGL.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>
#include <functional>
#include <memory>
#include <utility>

namespace repairview_test {

// The engine's answer at a window position (origin at the lower left) in a pick mode.
using TPickAnswer = std::function<bool(int32_t& id, int32_t x, int32_t y, uint8_t mode)>;

class TPickEngineClass : public TOGLrenderEngineClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  uint8_t GetEngineId() const override { return 1; }
  bool IsSupported() const override { return true; }
  bool SupportsPicking() const override { return Picking; }
  bool SupportsTransparency() const override { return true; }
  bool Picking = true;
};

class TPickEngine : public TOGLrenderEngine {
public:
  TPickEngine(TOGLscreen* screen, const TPickEngineClass& c) : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  bool Pick(int32_t& result, int32_t x, int32_t y, uint8_t mode) override {
    result = -1;
    LastX = x;
    LastY = y;
    LastMode = mode;
    return Answer ? Answer(result, x, y, mode) : false;
  }
  const TPickEngineClass& Class;
  TPickAnswer Answer;
  int32_t LastX = -1, LastY = -1;
  uint8_t LastMode = 0;
};

inline std::unique_ptr<TOGLrenderEngine> TPickEngineClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TPickEngine>(screen, *this);
}

// The engine class registered and acquired while the scope lives.
class TPickEngineScope {
public:
  TPickEngineScope() {
    ogl::glGetString = [](GLenum) { return reinterpret_cast<const GLubyte*>("1.1"); };
    ogl::glGetIntegerv = [](GLenum, GLint* value) { *value = 0; };
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(Class);
    TOGLrenderEngineRegistry::AcquireEngine(Class);
  }
  ~TPickEngineScope() {
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    ogl::glGetString = nullptr;
    ogl::glGetIntegerv = nullptr;
  }
  TPickEngine& Engine() const {
    return static_cast<TPickEngine&>(*TOGLrenderEngineRegistry::GetEngine(Class));
  }
  TPickEngineClass Class;
};

// Down -z onto the origin: pixel (x, y) lies over the scene point (x - 128, 128 - y), exactly.
inline void SetTopView(TOGLstate& state, double zoom = 1) {
  state.SetViewport(0, 0, 256, 256);
  state.ProjectionMode = 0;
  state.OrthoLeft = -128;
  state.OrthoRight = 128;
  state.OrthoBottom = -128;
  state.OrthoTop = 128;
  state.Zoom = zoom;
  state.SetLookAt({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
}

// Counts the view's model-tree events while it lives.
class TModelTreeEvents {
public:
  TModelTreeEvents() {
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("meshrepair_updatemodeltree", [this] { ++Fired; }),
        "test");
  }
  ~TModelTreeEvents() { ModuleEventHandler().UnregisterEvent("meshrepair_updatemodeltree"); }
  int Fired = 0;
};

// A repair of the mesh with its view built on the engine and the top view.
class RepairViewTest : public ::testing::Test {
protected:
  void Open(std::unique_ptr<TQGM_BasicMesh> mesh) {
    Repair = repairtest::MakeRepair(std::move(mesh));
    SetTopView(Repair->GetRenderState());
    Repair->ApplyDisplayOptions(&Engines.Engine());
  }
  TQGM_Mesh_Advanced& Mesh() { return Repair->GetWorkingMesh(); }
  // The engine answers id wherever it is asked in the given mode, nothing in the other.
  void AnswerEverywhere(int32_t id, uint8_t mode) {
    Engines.Engine().Answer = [id, mode](int32_t& result, int32_t, int32_t, uint8_t asked) {
      if (asked != mode) return false;
      result = id;
      return id >= 0;
    };
  }
  void AnswerFace(int32_t face) { AnswerEverywhere(face, 2); }
  void AnswerEdge(int32_t edge) { AnswerEverywhere(edge, 1); }

  TPickEngineScope Engines;
  std::unique_ptr<TModuleOption_MeshRepair> Repair;
};

inline uint32_t NamedColor(const std::string& name) {
  return static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(name)) & 0xFFFFFFu;
}

struct TFaceColors {
  uint32_t Front = 0;  // with alpha
  uint32_t Back = 0;   // red, green and blue bytes
  bool operator==(const TFaceColors&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TFaceColors& c) {
  return out << std::hex << "front " << c.Front << " back " << c.Back << std::dec;
}

// The colours of the face's first vertex in the part model.
inline TFaceColors FaceColors(TOGLmappedMeshModel& model, int32_t face) {
  const TOGLmappedMeshModel::TFaceEntry entry = model.GetFaceEntry(face);
  TOGLdrawable& drawable = *model.GetDrawable(entry.Drawable);
  TFaceColors colors;
  std::memcpy(&colors.Front,
              static_cast<uint8_t*>(drawable.MapColors(GL_READ_ONLY)) + 4 * entry.FirstVertex, 4);
  drawable.UnmapColors();
  const auto* back = static_cast<uint8_t*>(drawable.MapBackColors(GL_READ_ONLY)) + 3 * entry.FirstVertex;
  colors.Back = back[0] | (back[1] << 8) | (back[2] << 16);
  drawable.UnmapBackColors();
  return colors;
}

inline TFaceColors Named(const std::string& front, const std::string& back) {
  return {NamedColor(front) | 0xFF000000u, NamedColor(back)};
}

inline TFaceColors PartColors() {
  return Named("meshrepair_part_frontside", "meshrepair_part_backside");
}
inline TFaceColors SelectedColors() {
  return Named("meshrepair_part_frontside_selected", "meshrepair_part_backside_selected");
}

inline int32_t LineCount(const TOGLmodel* model) {
  if (model == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < model->GetDrawableCount(); ++i)
    count += model->GetDrawable(i)->GetVertexCount() / 2;
  return count;
}

using TLinePoints = std::vector<std::pair<TVector3f, TVector3f>>;

// Each pair in ascending order, the pairs sorted.
inline TLinePoints Normalised(TLinePoints lines) {
  const auto key = [](const TVector3f& v) { return std::tie(v.x, v.y, v.z); };
  for (auto& [a, b] : lines)
    if (key(b) < key(a)) std::swap(a, b);
  std::sort(lines.begin(), lines.end(), [&](const auto& l, const auto& r) {
    return std::make_pair(key(l.first), key(l.second)) < std::make_pair(key(r.first), key(r.second));
  });
  return lines;
}

// The end points of every line of a line model, normalised.
inline TLinePoints LinePoints(const TOGLmodel& model) {
  TLinePoints lines;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const auto* p = static_cast<const float*>(drawable.MapPositions(GL_READ_ONLY));
    for (int32_t v = 0; v + 1 < drawable.GetVertexCount(); v += 2)
      lines.emplace_back(TVector3f{p[3 * v], p[3 * v + 1], p[3 * v + 2]},
                         TVector3f{p[3 * v + 3], p[3 * v + 4], p[3 * v + 5]});
    drawable.UnmapPositions();
  }
  return Normalised(lines);
}

inline bool SameLines(const TLinePoints& a, const TLinePoints& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (const auto& [p, q] : {std::pair{a[i].first, b[i].first}, std::pair{a[i].second, b[i].second}})
      if (p.x != q.x || p.y != q.y || p.z != q.z) return false;
  return true;
}

// The pick ids of a line model's lines (both end points carry the line's id).
inline std::vector<int32_t> LineIds(const TOGLmodel& model) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const auto* id = static_cast<const int32_t*>(drawable.MapSecondaryColors(GL_READ_ONLY));
    for (int32_t v = 0; v < drawable.GetVertexCount(); v += 2) ids.push_back(id[v]);
    drawable.UnmapSecondaryColors();
  }
  return ids;
}

// The packed colours of the first end point of each line.
inline std::vector<uint32_t> LineColors(const TOGLmodel& model) {
  std::vector<uint32_t> colors;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const auto* c = static_cast<const uint32_t*>(drawable.MapColors(GL_READ_ONLY));
    for (int32_t v = 0; v < drawable.GetVertexCount(); v += 2) colors.push_back(c[v]);
    drawable.UnmapColors();
  }
  return colors;
}

}  // namespace repairview_test
