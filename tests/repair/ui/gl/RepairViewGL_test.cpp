// The repair view in a real GL context: its models are built for the shader engine and drawn,
// and the engine's id picking finds the faces and border edges under the pixels. With
// KORVANE_SCREENSHOTS set to a folder, the drawn view is kept there as a PNG.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/OGLmodelRBTree.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLmeshModel.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OpenGL.h"
#include "scene/ScreenMapping.h"
#include "tests/common/MissingTool.h"
#include "tests/common/TestMeshes.h"
#include "tests/render_gl/GLTestContext.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using testmeshes::BuildMesh;

// An open box of side 40 (its top at z = 0 left open), two faces a side: -z, -y, +y, -x, +x.
std::unique_ptr<TQGM_BasicMesh> OpenBox() {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 8; ++i)
    nodes.push_back({-20.0f + 40.0f * (i & 1), -20.0f + 40.0f * ((i >> 1) & 1),
                     -40.0f + 40.0f * ((i >> 2) & 1)});
  const int quads[5][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::array<int, 3>> faces;
  for (const auto& q : quads) {
    faces.push_back({q[0], q[1], q[2]});
    faces.push_back({q[0], q[2], q[3]});
  }
  return BuildMesh(nodes, faces);
}

class RepairViewGL : public ::testing::Test {
protected:
  void SetUp() override {
    Context = TGLTestContext::Get(Reason);
    if (Context == nullptr) KORVANE_SKIP_MISSING(Reason);
    if (!TOGLreEnhancedStandard::Class().IsSupported()) KORVANE_SKIP_MISSING("no shader engine");
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(&Context->Screen);
    TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreEnhancedStandard::Class());
    TOGLrenderEngineRegistry::AcquireEngine(TOGLreEnhancedStandard::Class());
    Acquired = true;
    Engine = TOGLrenderEngineRegistry::GetEngine(TOGLreEnhancedStandard::Class());
  }
  void TearDown() override {
    Repair.reset();
    if (!Acquired) return;
    TOGLrenderEngineRegistry::ReleaseEngine(TOGLreEnhancedStandard::Class());
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
  }

  // The repair of the mesh in the given view.
  void Open(std::unique_ptr<TQGM_BasicMesh> mesh, const TVector3d& eye, const TVector3d& up) {
    Repair = repairtest::MakeRepair(std::move(mesh));
    TOGLstate& state = Repair->GetRenderState();
    state.SetViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
    state.SetLookAt(eye, {0, 0, -20}, up);
    state.SetOrthoLeft(-40);
    state.SetOrthoRight(40);
    state.SetOrthoBottom(-40);
    state.SetOrthoTop(40);
    state.SetOrthoNear(1);
    state.SetOrthoFar(400);
    state.SetZoom(1);
    state.ProjectionMode = 0;
    Repair->ApplyDisplayOptions(Engine);
  }

  // Draws the repair's scene models; the pixels come back as rows from the top.
  QImage Draw() {
    TOGLmodelRBTree models;
    Repair->AddModelsToScene(&models);
    Engine->SetRenderMode(OGLRenderScene);
    Engine->SetState(Repair->GetRenderState());
    Engine->SetSceneModels(&models);
    Engine->Render();
    std::vector<uint32_t> pixels;
    Engine->ReadPixels(pixels);
    Engine->ClearModelLists();
    QImage image(TGLTestContext::Width, TGLTestContext::Height, QImage::Format_RGBA8888);
    for (int y = 0; y < TGLTestContext::Height; ++y)
      std::memcpy(image.scanLine(TGLTestContext::Height - 1 - y),
                  pixels.data() + static_cast<size_t>(y) * TGLTestContext::Width,
                  4 * TGLTestContext::Width);
    return image;
  }

  // The pixel (y downwards) over a scene point.
  void PixelOf(const TVector3d& point, int32_t& x, int32_t& y) const {
    TSceneScreenMapping(Repair->GetRenderState()).SceneToPixel(point, x, y);
  }

  std::string Reason;
  TGLTestContext* Context = nullptr;
  bool Acquired = false;
  TOGLrenderEngine* Engine = nullptr;
  std::unique_ptr<TModuleOption_MeshRepair> Repair;
};

TEST_F(RepairViewGL, TheEnginePicksTheFacesAndBorderEdgesUnderThePixels) {
  // Looking down into the box: its bottom faces 0 and 1 and the inner walls.
  Open(OpenBox(), {0, 0, 100}, {0, 1, 0});
  ASSERT_NE(Repair->GetPartModel(), nullptr);
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 4);
  struct Case {
    TVector3d point;
    int32_t face;
  };
  // Face 0 is (0, 2, 3): x below y on the bottom; face 1 is (0, 3, 1).
  const Case faces[] = {{{-10, 5, -40}, 0}, {{10, -5, -40}, 1}};
  for (const Case& c : faces) {
    int32_t x = 0, y = 0, picked = -1;
    PixelOf(c.point, x, y);
    EXPECT_TRUE(Repair->PickFace(x, y, picked));
    EXPECT_EQ(picked, c.face);
  }
  // The rim edge along y = -20 at the top.
  int32_t rim = -1;
  for (int32_t i = 0; i < Repair->GetWorkingMesh().GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = Repair->GetWorkingMesh().GetEdge(i);
    if (QGM_GetEdgeFaceCount(edge) == 1 && edge->Node1->Y == -20 && edge->Node2->Y == -20) rim = i;
  }
  ASSERT_GE(rim, 0);
  int32_t x = 0, y = 0, picked = -1;
  PixelOf({0, -20, 0}, x, y);
  EXPECT_TRUE(Repair->PickBorderEdge(x, y - 1, picked));
  EXPECT_EQ(picked, rim);
  EXPECT_FALSE(Repair->PickBorderEdge(x, y - 12, picked));

  // Painting through the engine recolours the face in the drawn view: from above the bottom
  // shows its back, dark green where selected, dark red elsewhere.
  PixelOf({-10, 5, -40}, x, y);
  uint8_t mode = 2;
  EXPECT_TRUE(Repair->PaintSelectFace(x, y, picked, mode));
  const QImage image = Draw();
  const QColor selected = image.pixelColor(x, y);
  PixelOf({10, -5, -40}, x, y);
  const QColor plain = image.pixelColor(x, y);
  EXPECT_GT(selected.green(), selected.red());
  EXPECT_GT(selected.green(), selected.blue());
  EXPECT_GT(plain.red(), plain.blue());
  EXPECT_GT(plain.red(), plain.green());
}

TEST_F(RepairViewGL, TheViewShowsThePartWithItsProblems) {
  Open(OpenBox(), {90, -160, 110}, {0, 0, 1});
  Repair->SelectFacesAtEdge(Repair->GetWorkingMesh().GetFace(8)->Edge2->Index, true);
  TFastIntegerList duplicates;
  duplicates.Add(2);
  duplicates.Add(3);
  Repair->SetDuplicateFaces(duplicates);
  Repair->SetShowDuplicateFaces(true);
  const QImage image = Draw();
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    image.save(QString::fromUtf8(folder) + "/repair_view.png");
  // The border edges of the open top are drawn in their colour (yellow).
  ASSERT_EQ(ConfigHandler().GetColorManager().GetColor("meshrepair_badedges") & 0xFFFFFF, 0x00FFFF);
  int32_t x = 0, y = 0;
  PixelOf({0, -20, 0}, x, y);
  bool rimShown = false;
  for (int dy = -3; dy <= 3; ++dy) {
    const QColor c = image.pixelColor(x, y + dy);
    rimShown = rimShown || (c.red() > 200 && c.green() > 200 && c.blue() < 80);
  }
  EXPECT_TRUE(rimShown);
}

}  // namespace
