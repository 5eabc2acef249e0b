#include "scene/QGM_MeshTree.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ScreenMapping.h"
#include "tests/common/ProcessSettings.h"
#include "tests/RaisedMessage.h"
#include "tests/scene/SceneTestParts.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace scenetest;

namespace {

// Looking down z: bounds of 100 x 100 units on a viewport of the given pixels, zoom 1. On a
// 100 x 100 viewport the pixel (x, y) shows the scene point (x - 50, 50 - y).
std::unique_ptr<TOGLstate> TopView(uint32_t width = 100, uint32_t height = 100) {
  auto state = std::make_unique<TOGLstate>();
  state->SetLookAt({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
  state->SetOrthoLeft(-50);
  state->SetOrthoRight(50);
  state->SetOrthoBottom(-50);
  state->SetOrthoTop(50);
  state->SetZoom(1);
  state->SetViewport(0, 0, width, height);
  return state;
}

// A = [0,0,0]-[2,2,2] (centre pixel (51, 49)) and B = [-30,-30,0]-[-20,-20,2].
struct TwoParts {
  TQGM_MeshTree Tree{nullptr};
  TQGM_MeshTreeMesh* A = AddBoxPart(*Tree.GetRootGroup(), {0, 0, 0}, {2, 2, 2}, "A");
  TQGM_MeshTreeMesh* B = AddBoxPart(*Tree.GetRootGroup(), {-30, -30, 0}, {-20, -20, 2}, "B");
};

}  // namespace

TEST(SceneScreenMapping, PixelsRoundHalfToEvenAndWideViewsStretchX) {
  auto state = TopView();
  const TSceneScreenMapping mapping(*state);
  struct Case {
    double x;
    int32_t pixel;
  };
  for (const Case c : {Case{-49.5, 0}, Case{-48.5, 2}, Case{-47.5, 2}, Case{0.4, 50}}) {
    int32_t px = 0, py = 0;
    mapping.SceneToPixel({c.x, 0, 0}, px, py);
    EXPECT_EQ(px, c.pixel) << c.x;
  }
  const TVector3d p = mapping.PixelToScene(10, 20);
  EXPECT_DOUBLE_EQ(p.x, -40);
  EXPECT_DOUBLE_EQ(p.y, 30);
  // Twice as wide as high: the x bounds stretch by the aspect, y keeps its bounds.
  auto wide = TopView(200, 100);
  const TSceneScreenMapping stretched(*wide);
  EXPECT_DOUBLE_EQ(stretched.PixelToScene(0, 0).x, -100);
  EXPECT_DOUBLE_EQ(stretched.PixelToScene(0, 0).y, 50);
  int32_t px = 0, py = 0;
  stretched.SceneToPixel({-99, 49, 0}, px, py);
  EXPECT_EQ(px, 1);
  EXPECT_EQ(py, 1);
  // Twice as high as wide: y stretches instead.
  auto tall = TopView(100, 200);
  EXPECT_DOUBLE_EQ(TSceneScreenMapping(*tall).PixelToScene(0, 0).y, 100);
  EXPECT_DOUBLE_EQ(TSceneScreenMapping(*tall).PixelToScene(0, 0).x, -50);
}

TEST(QGM_MeshTreeScreen, SelectionHandleHitsAtNinePixelsAndMissesAtTen) {
  TwoParts scene;
  auto state = TopView();
  scene.A->Selected = true;
  struct Case {
    int32_t x, y;
    bool hit;
  };
  for (const Case c : {Case{51, 49, true}, Case{60, 49, true}, Case{61, 49, false},
                       Case{51, 58, true}, Case{51, 39, false}, Case{42, 40, true}}) {
    int32_t id = -1;
    EXPECT_EQ(scene.Tree.HitTestSelectionHandle(c.x, c.y, id, *state), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(id, c.hit ? scene.A->GetID() : -1);
  }
  // Unselected parts have no handle; box corners count within nine pixels.
  EXPECT_FALSE(scene.Tree.IsOverSelectionHandle(25, 75, *state));
  EXPECT_TRUE(scene.Tree.HitTestOutboxCorners(59, 48, *state));   // corner (2, 2) is (52, 48)
  EXPECT_FALSE(scene.Tree.HitTestOutboxCorners(62, 48, *state));
}

TEST(QGM_MeshTreeScreen, RectanglesUnderElevenPixelsSelectNothing) {
  struct Case {
    std::array<int32_t, 4> rect;
    bool toggle, replace;
    bool a, b;  // selected afterwards; B starts selected
  };
  const Case cases[] = {
      {{45, 40, 55, 60}, false, true, false, true},   // 10 wide: nothing, even replacing
      {{45, 40, 56, 60}, false, true, true, false},   // replace: B outside is cleared
      {{56, 60, 45, 40}, false, false, true, true},   // corners in any order; B kept
      {{45, 40, 56, 60}, true, false, true, true},    // toggle only what lies inside
      {{0, 0, 100, 100}, true, true, true, false},    // toggle everything
  };
  for (const Case& c : cases) {
    TwoParts scene;
    auto state = TopView();
    scene.B->Selected = true;
    scene.Tree.SelectInRectangle(c.rect, *state, c.toggle, c.replace);
    EXPECT_EQ(scene.A->Selected, c.a) << c.rect[0] << " " << c.toggle << c.replace;
    EXPECT_EQ(scene.B->Selected, c.b) << c.rect[0] << " " << c.toggle << c.replace;
  }
  // A hidden part is never inside.
  TwoParts scene;
  auto state = TopView();
  scene.A->Visible = false;
  scene.Tree.SelectInRectangle({0, 0, 100, 100}, *state, false, false);
  EXPECT_FALSE(scene.A->Selected);
  EXPECT_TRUE(scene.B->Selected);
}

TEST(QGM_MeshTreeScreen, RayPickingFindsTheNearestVisiblePart) {
  TwoParts scene;
  auto state = TopView();
  TVector3f hit{0, 0, 0};
  int32_t auxiliary = 0;
  TMeshFaceRecord* face = nullptr;
  EXPECT_EQ(scene.Tree.PickAt(51, 49, hit, auxiliary, face, nullptr, *state), scene.A);
  EXPECT_NE(face, nullptr);
  EXPECT_NEAR(hit.z, 2.0f, 1e-4);  // the top face, seen from above
  EXPECT_NEAR(hit.x, 1.0f, 1e-4);
  scene.A->Visible = false;
  face = nullptr;
  EXPECT_EQ(scene.Tree.PickAt(51, 49, hit, auxiliary, face, nullptr, *state), nullptr);
  EXPECT_EQ(scene.Tree.PickAt(25, 75, hit, auxiliary, face, nullptr, *state), scene.B);
}

TEST(QGM_MeshTreeScreen, PerspectiveStatesRaiseBeforeAnythingChanges) {
  TwoParts scene;
  auto state = TopView();
  state->SetProjectionMode(1);
  scene.A->Selected = true;
  scene.Tree.ClearChanged();
  const TMMatrix before = scene.A->Matrix;
  TVector3f hit{0, 0, 0};
  int32_t auxiliary = 0;
  TMeshFaceRecord* face = nullptr;
  EXPECT_EQ(RaisedMessage([&] { scene.Tree.PickAt(51, 49, hit, auxiliary, face, nullptr, *state); }),
            "Illegal projection mode");
  EXPECT_EQ(RaisedMessage([&] { scene.Tree.MoveSelectionByMouse(5, 5, *state); }),
            "Illegal projection mode");
  EXPECT_EQ(RaisedMessage([&] { scene.Tree.RotateSelectionByMouse(*state, false, 1); }),
            "Illegal projection mode");
  EXPECT_EQ(TMMatrix::Distance(before, scene.A->Matrix), 0.0f);
  EXPECT_FALSE(scene.Tree.IsChanged());
}

TEST(QGM_MeshTreeScreen, MovingAndTurningTheSelectionFollowTheMouse) {
  TwoParts scene;
  auto state = TopView();
  scene.A->Selected = true;
  scene.Tree.MoveSelectionByMouse(10, 5, *state);
  EXPECT_NEAR(scene.A->Outbox.Minimum.x, 10.0f, 1e-5);
  EXPECT_NEAR(scene.A->Outbox.Minimum.y, -5.0f, 1e-5);  // y grows downwards on screen
  EXPECT_NEAR(scene.A->Matrix.GetField(0, 3), 10.0f, 1e-5);
  EXPECT_TRUE(scene.Tree.IsChanged());
  EXPECT_NEAR(scene.B->Outbox.Minimum.x, -30.0f, 1e-5);
  // Right of the selection's centre is angle 0; below it (larger y) a quarter turn.
  EXPECT_NEAR(scene.Tree.GetScreenAngleAroundSelection(90, 54, *state), 0.0, 1e-9);
  EXPECT_NEAR(scene.Tree.GetScreenAngleAroundSelection(61, 80, *state), M_PI / 2, 1e-3);
  // Snapped turns go about the largest component of the view direction, with its sign.
  auto oblique = TopView();
  oblique->SetLookAt({-6, 8, 0}, {0, 0, 0}, {0, 0, 1});  // looking along (0.6, -0.8, 0)
  TwoParts turned;
  turned.A->Selected = true;
  turned.Tree.RotateSelectionByMouse(*oblique, true, M_PI / 2);
  // About -y through the box midpoint (1, 1, 1), by minus a quarter turn: x goes to z.
  const TMVector corner = turned.A->Matrix.TransformPoint(TMVector(2, 1, 1));
  EXPECT_NEAR(corner.GetX(), 1.0f, 1e-5);
  EXPECT_NEAR(corner.GetY(), 1.0f, 1e-5);
  EXPECT_NEAR(std::fabs(corner.GetZ() - 1.0f), 1.0f, 1e-5);
}

TEST(QGM_MeshTreeScreen, DimensionTextsFollowTheLengthUnit) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TScopedLengthUnit unit(1);
  const std::string millimetres = FormatDimension(12.3456);
  EXPECT_EQ(millimetres, "12.35" + GetLengthUnitName());
  SetLengthUnit(2);
  const std::string inches = FormatDimension(12.3456);
  EXPECT_EQ(inches, "0.4860" + GetLengthUnitName());
  SetLengthUnit(1);
  // A decimal comma of the user's locale never reaches the label.
  TScopedLocale german("de_DE.UTF-8");
  EXPECT_EQ(FormatDimension(12.3456), millimetres);
}
