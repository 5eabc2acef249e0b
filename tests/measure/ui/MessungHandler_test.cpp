// The measuring engine on a cube of 10 mm placed at x = 100: which marking each mode builds
// from which picks, the point modes' snapping, the wall thickness, a vanished anchor marking
// and the status texts. No GL: the preview is taken off where the test draws nothing.
#include "measure/ui/MessungHandler.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MarkingMath.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MeasurePreview.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

void ExpectNear(TVector3f expected, TVector3f actual, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Where a click lands: from above onto the top face (z = 10), from below onto the bottom face.
struct TClick {
  float x, y;
  bool FromBelow = false;
};

class MessungHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnglishTexts();
    UsePart(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}));
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("messung_updatemessungen", [this] { ++Updates; }),
        "test");
  }
  void TearDown() override {
    Container.reset();
    ModuleEventHandler().Clear();
  }

  void UsePart(std::unique_ptr<TQGM_BasicMesh> mesh) {
    Container = std::make_unique<TModuleOptionMeshContainer>();
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
    Entry = Container->AddMesh(TUUID::CreateNew(), entry, TMMatrix::CreateTranslationXYZ(100, 0, 0));
  }

  // The face and world point the module's ray pick finds under the click.
  std::pair<TMeshFaceRecord*, TVector3f> Hit(TClick click) {
    const float z = click.FromBelow ? -50.0f : 50.0f;
    const TMRay ray(TMVector(click.x, click.y, z), TMVector(0, 0, click.FromBelow ? 1.0f : -1.0f));
    TMeshFaceRecord* face = nullptr;
    TVector3f point{0, 0, 0};
    TMeshNodeRecord* node = nullptr;
    EXPECT_NE(nullptr, Container->FindRayFace(ray, face, point, node));
    return {face, point};
  }

  void Pick(TClick click) {
    const auto [face, point] = Hit(click);
    Handler.UpdateHover(*Entry, face, point);
    Handler.AddPick(*Entry, face, point, Markings);
  }

  void Start(TMeasureMode mode, TPointMode pointMode) {
    Handler.SetMeasureMode(mode);
    Handler.SetPointMode(pointMode);
    Handler.Reset();
  }

  static const TMeshMarking_MeshObjectAnchor& PartAnchor(const TMeshMarking& marking, int i) {
    return dynamic_cast<const TMeshMarking_MeshObjectAnchor&>(marking.GetAnchor(i));
  }

  std::unique_ptr<TModuleOptionMeshContainer> Container;
  TModuleOptionMeshContainerEntry* Entry = nullptr;
  TMessungHandler Handler;
  TMeshMarkingHandler Markings;
  int Updates = 0;
};

// Corner picks near the cube's edges: (102, 1) snaps to the corner (0, 0, 10) of the part,
// (108, 9) to (10, 10, 10), (102, 9) to (0, 10, 10), from below (102, 1) to (0, 0, 0).
TEST_F(MessungHandlerTest, EachModeBuildsItsMarkingWithTheAnchorsInItsOrder) {
  struct Case {
    TMeasureMode Mode;
    std::vector<TClick> Clicks;
    TMeshMarkingKind Kind;  // None: a step is stored and nothing is built
    std::vector<TVector3f> AnchorPositions;
    int EdgeAnchor;  // the anchor whose vector is an edge's, -1 for none
  };
  const std::vector<Case> cases = {
      {mmPointPoint, {{102, 1}, {108, 9}}, TMeshMarkingKind::PointPoint,
       {{0, 0, 10}, {10, 10, 10}}, -1},
      // The face first, then the point: the marking takes the point first.
      {mmFacePoint, {{105, 5}, {102, 1, true}}, TMeshMarkingKind::PointFace,
       {{0, 0, 0}, {5, 5, 10}}, -1},
      {mmCircleRadius, {{102, 1}, {108, 9}, {102, 9}}, TMeshMarkingKind::Circle,
       {{0, 0, 10}, {10, 10, 10}, {0, 10, 10}}, -1},
      // The second pick is the apex and becomes the first anchor.
      {mmAngle, {{102, 1}, {108, 9}, {102, 9}}, TMeshMarkingKind::Angle,
       {{10, 10, 10}, {0, 0, 10}, {0, 10, 10}}, -1},
      // Point, then edge: the edge comes first.
      {mmPointEdge, {{108, 9}, {102, 1}}, TMeshMarkingKind::PointEdge,
       {{0, 0, 10}, {10, 10, 10}}, 0},
      {mmEdgePoint, {{102, 1}, {108, 9}}, TMeshMarkingKind::PointEdge,
       {{0, 0, 10}, {10, 10, 10}}, 0},
      {mmSphere, {{102, 1}, {108, 9}, {102, 9}, {102, 1, true}}, TMeshMarkingKind::Sphere,
       {{0, 0, 10}, {10, 10, 10}, {0, 10, 10}, {0, 0, 0}}, -1},
      {9, {{102, 1}}, TMeshMarkingKind::None, {}, -1},
      {11, {{102, 1}}, TMeshMarkingKind::None, {}, -1},
      {13, {{102, 1}}, TMeshMarkingKind::None, {}, -1},
      {14, {{102, 1}}, TMeshMarkingKind::None, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.Mode));
    Markings.Clear();
    Updates = 0;
    Start(c.Mode, pmCorner);
    for (const TClick& click : c.Clicks) Pick(click);
    if (c.Kind == TMeshMarkingKind::None) {
      EXPECT_EQ(0, Markings.GetCount());
      EXPECT_EQ(static_cast<int32_t>(c.Clicks.size()), Handler.GetStepCount());
      EXPECT_EQ(0, Updates);
      continue;
    }
    ASSERT_EQ(1, Markings.GetCount());
    const TMeshMarking& marking = Markings.GetMarking(0);
    EXPECT_EQ(c.Kind, marking.GetKind());
    ASSERT_EQ(static_cast<int32_t>(c.AnchorPositions.size()), marking.GetAnchorCount());
    for (size_t i = 0; i < c.AnchorPositions.size(); ++i) {
      const auto& anchor = PartAnchor(marking, static_cast<int>(i));
      const bool edge = static_cast<int>(i) == c.EdgeAnchor;
      // An edge anchor lies on the edge's first node; a point on the snapped corner.
      if (!edge) ExpectNear(c.AnchorPositions[i], anchor.Position);
      EXPECT_TRUE(Entry->PartUUID.IsEqual(anchor.PartUUID));
    }
    if (c.EdgeAnchor >= 0) {
      // The edge y = 0 on top: its vector runs along x over the full 10 mm.
      const auto& edge = PartAnchor(marking, c.EdgeAnchor);
      EXPECT_NEAR(10, std::fabs(edge.Normal.x), 1e-4f);
      EXPECT_NEAR(0, edge.Normal.y, 1e-4f);
      EXPECT_NEAR(10, edge.Position.z, 1e-4f);
      EXPECT_NEAR(0, edge.Position.y, 1e-4f);
    }
    EXPECT_EQ(0, Handler.GetStepCount());
    EXPECT_EQ(1, Updates);
    // The marking starts specified with its own value.
    TMarkingValueUnit unit;
    EXPECT_FLOAT_EQ(std::fabs(static_cast<float>(marking.GetValue(unit))), marking.SpecifiedValue);
  }
}

TEST_F(MessungHandlerTest, EdgeModesAskForAnEdgeFirstAndTheFacePointModeForAFace) {
  struct Case {
    TMeasureMode Mode;
    TMeasurePickKind First;
  };
  for (const Case& c : {Case{mmPointPoint, TMeasurePickKind::pkPoint},
                        Case{mmFacePoint, TMeasurePickKind::pkFace},
                        Case{mmCircleArc, TMeasurePickKind::pkCircle},
                        Case{mmWallThickness, TMeasurePickKind::pkFace},
                        Case{mmPointEdge, TMeasurePickKind::pkPoint},
                        Case{mmEdgePoint, TMeasurePickKind::pkEdge},
                        Case{mmEdgeEdge, TMeasurePickKind::pkEdge},
                        Case{mmEdgeAngle, TMeasurePickKind::pkEdge},
                        Case{mmSphere, TMeasurePickKind::pkPoint}}) {
    Start(c.Mode, pmCorner);
    EXPECT_EQ(c.First, Handler.NextPick) << int(c.Mode);
  }
  Start(mmPointEdge, pmCorner);
  Pick({108, 9});
  EXPECT_EQ(TMeasurePickKind::pkEdge, Handler.NextPick);
  Start(mmEdgePoint, pmCorner);
  Pick({102, 1});
  EXPECT_EQ(TMeasurePickKind::pkPoint, Handler.NextPick);
  Start(mmEdgeEdge, pmCorner);
  Pick({102, 1});
  EXPECT_EQ(TMeasurePickKind::pkEdge, Handler.NextPick);
}

TEST_F(MessungHandlerTest, FacePickOutlinesTheFlatFaceRegion) {
  Start(mmFacePoint, pmCorner);
  Pick({105, 5});
  // The top square: four edges, eight points, all at z = 10 in the world.
  ASSERT_EQ(8, Handler.PickedLines.GetCount());
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(10, Handler.PickedLines.GetPoint(i).z, 1e-4f);
  EXPECT_EQ(0, Handler.PickedPoints.GetCount());
  ASSERT_EQ(1, Handler.GetStepCount());
  auto& step = dynamic_cast<TMeasureStep_MeshPoint&>(Handler.GetStep(0));
  ExpectNear({5, 5, 10}, step.Position);
  ExpectNear({0, 0, 1}, step.Normal);
}

TEST_F(MessungHandlerTest, PointModesSnapAsChosen) {
  const auto [face, hit] = Hit({105, 1});  // exactly halfway along the edge y = 0
  TVector3f a, b, nearest;
  float distance;
  ASSERT_TRUE(Entry->MeshEntry->GetMesh().FindNearestSharpEdgeNodes(face, {5, 1, 10}, a, b,
                                                                   nearest, distance));
  struct Case {
    TPointMode Mode;
    TVector3f Expected;
  };
  for (const Case& c : {Case{pmFree, {105, 1, 10}}, Case{pmEdge, {105, 0, 10}},
                        Case{pmCorner, {b.x + 100, b.y, b.z}}}) {
    Start(mmPointPoint, c.Mode);
    Handler.UpdateHover(*Entry, face, hit);
    EXPECT_TRUE(Handler.HoverValid);
    ExpectNear(c.Expected, Handler.HoverPoint);
  }
}

TEST_F(MessungHandlerTest, HoversWorkOutAMeshsRegionsOnceAndAnswerAsTheMeshDoes) {
  TQGM_VirtualMesh& mesh = Entry->MeshEntry->GetMesh();
  const auto [face, hit] = Hit({105, 1});
  // What the mesh's own search answers, flooding afresh each time.
  const auto expected = [&mesh, face = face](TPointMode mode, TVector3f world) {
    using namespace marking;
    TVector3f a, b, p;
    float distance;
    EXPECT_TRUE(mesh.FindNearestSharpEdgeNodes(face, Sub(world, {100, 0, 0}), a, b, p, distance));
    if (mode == pmCorner) p = Dot(Sub(a, p), Sub(a, p)) < Dot(Sub(b, p), Sub(b, p)) ? a : b;
    return mode == pmFree ? world : Add(p, {100, 0, 0});
  };
  const auto hoverMatches = [&](TPointMode mode, TVector3f world) {
    Start(mmPointPoint, mode);
    Handler.UpdateHover(*Entry, face, world);
    EXPECT_TRUE(Handler.HoverValid);
    ExpectNear(expected(mode, world), Handler.HoverPoint);
  };
  const TVector3f nearY0 = hit;                         // halfway along the edge y = 0
  const TVector3f nearCorner{108.5f, 9.0f, 10.0f};      // the edge y = 10, near (10, 10)
  for (TPointMode mode : {pmEdge, pmCorner, pmFree})
    for (TVector3f world : {nearY0, nearCorner, nearY0}) hoverMatches(mode, world);
  EXPECT_EQ(1, Handler.GetSnapRegionBuildCount());
  ExpectNear({105, 1, 10}, Handler.HoverPoint);
  hoverMatches(pmCorner, nearCorner);
  ExpectNear({110, 10, 10}, Handler.HoverPoint);

  // The same face after the mesh has grown: the kept edges are dropped.
  mesh.AddNode()->X = 50;
  hoverMatches(pmCorner, nearCorner);
  EXPECT_EQ(2, Handler.GetSnapRegionBuildCount());
  hoverMatches(pmCorner, nearCorner);
  EXPECT_EQ(2, Handler.GetSnapRegionBuildCount());

  // Moved in place: the counts stay, so the owner says that the mesh changed. On the top of
  // 20 by 20 the point lies nearest to the edge x = 0, near (0, 0).
  mesh.TransformNodes(TMMatrix::CreateScalingXYZ(2, 2, 1));
  Handler.ForgetSnapRegion();
  hoverMatches(pmCorner, nearCorner);
  ExpectNear({100, 0, 10}, Handler.HoverPoint);
  EXPECT_EQ(3, Handler.GetSnapRegionBuildCount());

  // Another part works out its regions, which serve each of its faces.
  UsePart(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}));
  const auto [otherFace, otherHit] = Hit({105, 1});
  Start(mmPointPoint, pmEdge);
  Handler.UpdateHover(*Entry, otherFace, otherHit);
  EXPECT_EQ(4, Handler.GetSnapRegionBuildCount());
  const auto [below, belowHit] = Hit({105, 1, true});
  Handler.UpdateHover(*Entry, below, belowHit);
  EXPECT_EQ(4, Handler.GetSnapRegionBuildCount());
  ExpectNear({105, 0, 0}, Handler.HoverPoint);

  // Worked out ahead of the first hover.
  UsePart(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}));
  Handler.PrepareSnapping(*Container);
  EXPECT_EQ(5, Handler.GetSnapRegionBuildCount());
  const auto [preparedFace, preparedHit] = Hit({105, 1});
  Handler.UpdateHover(*Entry, preparedFace, preparedHit);
  EXPECT_EQ(5, Handler.GetSnapRegionBuildCount());
  ExpectNear({105, 0, 10}, Handler.HoverPoint);
}

TEST_F(MessungHandlerTest, WhereRegionsCannotBeKeptTheHoveredFaceIsFlooded) {
  // A fin on the top's edge y = 0 (three faces on one edge): the hovers answer as the mesh's
  // own search, flooding once per hovered face.
  std::vector<TVector3f> nodes = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                  {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}, {5, -5, 15}};
  std::vector<testmeshes::TTriangle> faces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                             {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                             {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7},
                                             {4, 5, 8}};
  UsePart(testmeshes::MakeMesh(nodes, faces));
  TQGM_VirtualMesh& mesh = Entry->MeshEntry->GetMesh();
  ASSERT_FALSE(TQGM_SharpEdgeRegions(mesh, 5.0f).IsUsable());
  Start(mmPointPoint, pmEdge);
  int32_t builds = Handler.GetSnapRegionBuildCount();
  for (TClick click : {TClick{103, 2}, TClick{103, 2}, TClick{103, 7}, TClick{107, 7, true}}) {
    const auto [face, hit] = Hit(click);
    TVector3f a, b, p;
    float distance;
    const bool found =
        mesh.FindNearestSharpEdgeNodes(face, {hit.x - 100, hit.y, hit.z}, a, b, p, distance);
    Handler.UpdateHover(*Entry, face, hit);
    EXPECT_EQ(found, Handler.HoverValid);
    ExpectNear({p.x + 100, p.y, p.z}, Handler.HoverPoint);
  }
  // The regions tried once, then one flood for each of three faces.
  EXPECT_EQ(builds + 4, Handler.GetSnapRegionBuildCount());
}

TEST_F(MessungHandlerTest, FreePointsNeverFailButEdgesStillNeedASharpEdge) {
  Start(mmEdgePoint, pmFree);
  Pick({105, 2});
  ASSERT_EQ(1, Handler.GetStepCount());
  auto& edge = dynamic_cast<TMeasureStep_MeshPoint&>(Handler.GetStep(0));
  EXPECT_NEAR(10, std::fabs(edge.Normal.x), 1e-4f);  // the sharp edge y = 0, not the hit
  Pick({107, 7});
  ASSERT_EQ(1, Markings.GetCount());
  // The free point is the hit itself.
  ExpectNear({7, 7, 10}, PartAnchor(Markings.GetMarking(0), 1).Position);
}

TEST_F(MessungHandlerTest, CutPointModesWithoutSlicesDoNothing) {
  for (TPointMode mode : {pmCut, pmCutCorner}) {
    for (TMeasureMode measure : {mmPointPoint, mmEdgeEdge}) {
      Start(measure, mode);
      Pick({102, 1});
      EXPECT_FALSE(Handler.HoverValid);
      EXPECT_EQ(0, Handler.GetStepCount());
      EXPECT_EQ(0, Handler.PickedPoints.GetCount());
      EXPECT_EQ(0, Handler.PickedLines.GetCount());
    }
  }
}

TEST_F(MessungHandlerTest, ResetEmptiesTheHoverAndThePreview) {
  Start(mmEdgeEdge, pmCorner);
  const auto [face, hit] = Hit({105, 1});
  Handler.UpdateHover(*Entry, face, hit);
  ASSERT_EQ(2, Handler.HoverLines.GetCount());
  Handler.AddPick(*Entry, face, hit, Markings);
  ASSERT_EQ(2, Handler.GetPreview()->Stage);
  Handler.UpdateHover(*Entry, face, hit);
  Handler.SetMeasureMode(mmAngle);
  Handler.Reset();
  EXPECT_EQ(0, Handler.HoverLines.GetCount());
  EXPECT_EQ(0, Handler.PickedLines.GetCount());
  EXPECT_EQ(0, Handler.GetPreview()->Stage);
  EXPECT_FALSE(Handler.GetPreview()->Visible);
  EXPECT_EQ(mmAngle, Handler.GetPreview()->Mode);
}

TEST_F(MessungHandlerTest, ASmoothPartOffersNoEdgeOrCircleToSnapTo) {
  // A torus of 80 x 80 quads: neighbouring faces meet at less than 5 degrees, no border.
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  constexpr int n = 80;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / n;
      const double r = 10 + 3 * std::cos(v);
      nodes.push_back({static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                       static_cast<float>(3 * std::sin(v))});
    }
  const auto at = [](int i, int j) { return (i % n) * n + (j % n); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  UsePart(testmeshes::MakeMesh(nodes, faces));
  const auto [face, hit] = Hit({100, 11});
  for (TMeasureMode mode : {mmPointPoint, mmEdgeEdge, mmCircleArc}) {
    Start(mode, pmCorner);
    Handler.UpdateHover(*Entry, face, hit);
    EXPECT_FALSE(Handler.HoverValid) << int(mode);
    Handler.AddPick(*Entry, face, hit, Markings);
    EXPECT_EQ(0, Handler.GetStepCount()) << int(mode);
  }
  // Free points still count.
  Start(mmPointPoint, pmFree);
  Handler.AddPick(*Entry, face, hit, Markings);
  EXPECT_EQ(1, Handler.GetStepCount());
}

// A closed cylinder of radius 5 and height 10 about the z axis, 32 sides.
std::unique_ptr<TQGM_BasicMesh> Cylinder() {
  constexpr int n = 32;
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      nodes.push_back({static_cast<float>(5 * std::cos(a)), static_cast<float>(5 * std::sin(a)),
                       10.0f * k});
    }
  nodes.push_back({0, 0, 0});
  nodes.push_back({0, 0, 10});
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    faces.push_back({i, j, n + j});
    faces.push_back({i, n + j, n + i});
    faces.push_back({2 * n, j, i});
    faces.push_back({2 * n + 1, n + i, n + j});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

TEST_F(MessungHandlerTest, CircleArcFindsTheRimAndBuildsItsCircle) {
  UsePart(Cylinder());
  Start(mmCircleArc, pmCorner);
  const auto [face, hit] = Hit({100, 4.8f});
  Handler.UpdateHover(*Entry, face, hit);
  ASSERT_TRUE(Handler.HoverValid);
  const TMeasurePreview& preview = *Handler.GetPreview();
  EXPECT_TRUE(preview.Visible);
  ExpectNear({100, 0, 10}, preview.P1, 0.05f);
  // Two different rim points span the circle's plane with the centre.
  EXPECT_NEAR(5, std::hypot(preview.P2.x - 100, preview.P2.y), 0.05f);
  EXPECT_NEAR(5, std::hypot(preview.P3.x - 100, preview.P3.y), 0.05f);
  EXPECT_GT(std::hypot(preview.P2.x - preview.P3.x, preview.P2.y - preview.P3.y), 0.1f);
  Handler.AddPick(*Entry, face, hit, Markings);
  ASSERT_EQ(1, Markings.GetCount());
  EXPECT_EQ(TMeshMarkingKind::Circle, Markings.GetMarking(0).GetKind());
  // The anchors lie on the rim in part coordinates, as three different points.
  for (int i = 0; i < 3; ++i) {
    const TVector3f p = PartAnchor(Markings.GetMarking(0), i).Position;
    EXPECT_NEAR(5, std::hypot(p.x, p.y), 0.05f);
    EXPECT_NEAR(10, p.z, 1e-3f);
  }
  EXPECT_EQ(0, Handler.GetStepCount());
  EXPECT_EQ(TMeasurePickKind::pkCircle, Handler.NextPick);
}

TEST_F(MessungHandlerTest, EdgesAreShownAndKeptInWorldCoordinates) {
  Start(mmEdgeEdge, pmEdge);
  const auto [face, hit] = Hit({105, 1});
  Handler.UpdateHover(*Entry, face, hit);
  ASSERT_EQ(2, Handler.HoverLines.GetCount());
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(0, Handler.HoverLines.GetPoint(i).y, 1e-4f);
    EXPECT_GE(Handler.HoverLines.GetPoint(i).x, 100 - 1e-3f);  // placed by the part's matrix
  }
  Handler.AddPick(*Entry, face, hit, Markings);
  ASSERT_EQ(2, Handler.PickedLines.GetCount());
  EXPECT_GE(Handler.PickedLines.GetPoint(0).x, 100 - 1e-3f);
  EXPECT_GE(Handler.PickedLines.GetPoint(1).x, 100 - 1e-3f);
  EXPECT_EQ(0, Handler.PickedPoints.GetCount());
}

TEST_F(MessungHandlerTest, WallThicknessOfAThinSlabAndItsPreview) {
  UsePart(meshmanagertest::Box({0, 0, 0}, {10, 10, 0.5f}));
  Start(mmWallThickness, pmCorner);
  const auto [face, hit] = Hit({104, 6});
  Handler.UpdateHover(*Entry, face, hit);
  // The preview's far point lies on the other wall.
  ExpectNear({104, 6, 0}, Handler.GetPreview()->P2, 1e-3f);
  ExpectNear({104, 6, 0.5f}, Handler.GetPreview()->P1, 1e-3f);
  Handler.AddPick(*Entry, face, hit, Markings);
  ASSERT_EQ(1, Markings.GetCount());
  TMarkingValueUnit unit;
  EXPECT_NEAR(0.5, Markings.GetMarking(0).GetValue(unit), 1e-3);
}

TEST_F(MessungHandlerTest, CircleSearchOnCutsNeedsCutLines) {
  Start(mmCircleArc, pmCut);
  const auto [face, hit] = Hit({105, 5});
  Handler.UpdateHover(*Entry, face, hit);
  EXPECT_FALSE(Handler.HoverValid);
  Handler.AddPick(*Entry, face, hit, Markings);
  EXPECT_EQ(0, Handler.GetStepCount());
  EXPECT_EQ(0, Markings.GetCount());
}

TEST_F(MessungHandlerTest, CutPointModesSnapToTheCutLines) {
  TCullingSettings cuts;
  ResetCullingSettings(cuts);
  cuts.Axes[2].ShowSlices = true;
  cuts.Axes[2].Value = 4;
  Handler.SetCutPlanes(cuts, *Container);
  ASSERT_NE(nullptr, Handler.GetCutLines());
  const auto [face, hit] = Hit({103, 0.5f});
  Start(mmPointPoint, pmCut);
  // The hit lies on top; the nearest cut segment is the one at z = 4 along the front wall.
  Handler.UpdateHover(*Entry, face, {103, 0, 4.5f});
  EXPECT_TRUE(Handler.HoverValid);
  ExpectNear({103, 0, 4}, Handler.HoverPoint);
  (void)hit;
  // An edge on a cut is the cut segment, kept in part coordinates.
  Start(mmEdgePoint, pmCutCorner);
  Handler.AddPick(*Entry, face, {103, 0, 4.5f}, Markings);
  ASSERT_EQ(1, Handler.GetStepCount());
  auto& edge = dynamic_cast<TMeasureStep_MeshPoint&>(Handler.GetStep(0));
  EXPECT_NEAR(4, edge.Position.z, 1e-4f);
  EXPECT_NEAR(0, edge.Position.y, 1e-4f);
  EXPECT_GE(edge.Position.x, -1e-4f);  // part coordinates: the part starts at x = 0
  EXPECT_LE(edge.Position.x, 10 + 1e-4f);
  EXPECT_NEAR(0, edge.Normal.z, 1e-4f);
  EXPECT_GT(std::fabs(edge.Normal.x), 1e-3f);

  ResetCullingSettings(cuts);
  Handler.SetCutPlanes(cuts, *Container);
  EXPECT_EQ(nullptr, Handler.GetCutLines());
}

TEST_F(MessungHandlerTest, WallThicknessAcrossTheSlab) {
  Start(mmWallThickness, pmCorner);
  Pick({104, 6});
  ASSERT_EQ(1, Markings.GetCount());
  const TMeshMarking& marking = Markings.GetMarking(0);
  EXPECT_EQ(TMeshMarkingKind::WallThickness, marking.GetKind());
  TMarkingValueUnit unit;
  EXPECT_NEAR(10, marking.GetValue(unit), 1e-3);
  ExpectNear({4, 6, 10}, PartAnchor(marking, 0).Position);
  ExpectNear({4, 6, 0}, PartAnchor(marking, 1).Position, 1e-3f);
  // The steps keep the negated world normal.
  ExpectNear({0, 0, -1}, PartAnchor(marking, 0).Normal);
  EXPECT_EQ(0, Handler.GetStepCount());
  EXPECT_EQ(TMeasurePickKind::pkFace, Handler.NextPick);
}

TEST_F(MessungHandlerTest, WallThicknessWithoutAFarWallMakesNoMarking) {
  // One upward triangle on its own: the ray into the part leaves it without a far wall.
  UsePart(testmeshes::MakeMesh({{0, 0, 10}, {10, 0, 10}, {0, 10, 10}}, {{0, 1, 2}}));
  Start(mmWallThickness, pmCorner);
  Pick({102, 2});
  EXPECT_EQ(0, Markings.GetCount());
  EXPECT_EQ(0, Updates);
}

TEST_F(MessungHandlerTest, DeletedAnchorMarkingMakesTheNextMarkingFail) {
  Start(mmPointPoint, pmCorner);
  Pick({102, 1});
  Pick({108, 9});
  ASSERT_EQ(1, Markings.GetCount());
  const int32_t id = Markings.GetMarking(0).Id;
  Handler.AddAnchorStep(id, pcAnchor0, {100, 0, 10}, Markings);
  EXPECT_EQ(1, Handler.GetStepCount());
  Markings.DeleteMarking(0);
  const auto [face, hit] = Hit({102, 9});
  try {
    Handler.AddPick(*Entry, face, hit, Markings);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("Invalid Measure Point", e.what());
  }
  EXPECT_EQ(0, Handler.GetStepCount());
  EXPECT_EQ(0, Markings.GetCount());
}

TEST_F(MessungHandlerTest, AnchorOfAnExistingMarkingStartsANewOne) {
  Start(mmPointPoint, pmCorner);
  Pick({102, 1});
  Pick({108, 9});
  Handler.AddAnchorStep(Markings.GetMarking(0).Id, pcAnchor0 + 1, {110, 10, 10}, Markings);
  Pick({102, 9});
  ASSERT_EQ(2, Markings.GetCount());
  TMarkingValueUnit unit;
  EXPECT_NEAR(10, Markings.GetMarking(1).GetValue(unit), 1e-4);
}

TEST_F(MessungHandlerTest, StatusTextsByModeAndCount) {
  const auto translated = [](const char* key) { return StringResources().GetString(key); };
  std::string text1, text2;
  Start(mmSphere, pmCorner);
  Pick({102, 1});
  Handler.GetStatusTexts(text1, text2);
  EXPECT_EQ(translated("MEASUREMENT_STATUSSTRING_SPHERE1"), text1);
  EXPECT_EQ("Select point 2 of the sphere.", text2);

  Start(mmPointPoint, pmCorner);
  Handler.GetStatusTexts(text1, text2);
  EXPECT_EQ(translated("MEASUREMENT_STATUSSTRING_POINTPOINT2_START"), text2);
  Pick({102, 1});
  Handler.GetStatusTexts(text1, text2);
  EXPECT_EQ(translated("MEASUREMENT_STATUSSTRING_POINTPOINT2_END"), text2);

  struct Case {
    TMeasureMode Mode;
    int Picks;
    const char* Text2;  // null: left as it was
  };
  const std::vector<Case> cases = {
      {mmFacePoint, 0, "MEASUREMENT_STATUSSTRING_FACEPOINT2_STEP1"},
      {mmFacePoint, 1, "MEASUREMENT_STATUSSTRING_FACEPOINT2_STEP2"},
      {mmAngle, 2, "MEASUREMENT_STATUSSTRING_ANGLE2_STEP3"},
      {mmPointEdge, 1, "MEASUREMENT_STATUSSTRING_POINTEDGE2_STEP2"},
      {mmCircleArc, 0, "MEASUREMENT_STATUSSTRING_CIRCLEARC2"},
      {mmWallThickness, 0, "MEASUREMENT_STATUSSTRING_WALLTHICKNESS2"},
      {mmAnnotation, 0, "MEASUREMENT_STATUSSTRING_ANNOTATION2"},
      {9, 0, "MEASUREMENT_STATUSSTRING_DEFAULT2"},
      {9, 2, "MEASUREMENT_STATUSSTRING_DEFAULT2"},
      {12, 2, nullptr},
  };
  for (const Case& c : cases) {
    Start(c.Mode, pmCorner);
    // Only the step count matters for the texts: steps of mode 9 build nothing.
    const TMeasureMode mode = c.Mode;
    Handler.MeasureMode = 9;
    for (int i = 0; i < c.Picks; ++i) Pick({102, 1});
    Handler.MeasureMode = mode;
    text2 = "unchanged";
    Handler.GetStatusTexts(text1, text2);
    EXPECT_EQ(c.Text2 ? translated(c.Text2) : std::string("unchanged"), text2) << int(c.Mode);
  }
  Start(mmCircleRadius, pmCorner);
  Handler.GetStatusTexts(text1, text2);
  EXPECT_EQ("Select point 1 of the circle.", text2);
  EXPECT_EQ(translated("MEASUREMENT_STATUSSTRING_DEFAULT1"), [&] {
    Handler.MeasureMode = 9;
    Handler.GetStatusTexts(text1, text2);
    return text1;
  }());
}

TEST_F(MessungHandlerTest, AnnotationWithTextNeedsNoDialog) {
  bool asked = false;
  Handler.AnnotationDialog = [&asked](TAnnotationLook&) {
    asked = true;
    return false;
  };
  Start(mmAnnotation, pmFree);
  const auto [face, hit] = Hit({103, 4});
  const std::vector<std::string> text = {"hole", "deburr"};
  Handler.AddAnnotation(*Entry, face, hit, Markings, &text);
  ASSERT_EQ(1, Markings.GetCount());
  EXPECT_EQ(text, Markings.GetMarking(0).Annotations);
  EXPECT_FALSE(asked);
  // Without text the dialog decides: cancelled, nothing is added.
  Handler.AddAnnotation(*Entry, face, hit, Markings, nullptr);
  EXPECT_TRUE(asked);
  EXPECT_EQ(1, Markings.GetCount());
  Handler.AnnotationDialog = [](TAnnotationLook& look) {
    look.Transparency = 2;
    look.Lines = {"seen"};
    return true;
  };
  Handler.AddAnnotation(*Entry, face, hit, Markings, nullptr);
  ASSERT_EQ(2, Markings.GetCount());
  EXPECT_EQ(2, Markings.GetMarking(1).Transparency);
  ExpectNear({3, 4, 10}, PartAnchor(Markings.GetMarking(1), 0).Position);
}

TEST(MessungHandler, NewHandlerStartsWithPointToPointAndCorners) {
  TMessungHandler handler;
  EXPECT_EQ(mmPointPoint, handler.MeasureMode);
  EXPECT_EQ(pmCorner, handler.PointMode);
  EXPECT_EQ(nullptr, handler.GetCutLines());
  EXPECT_FALSE(handler.CutSettings.Axes[0].ShowSlices);
}

}  // namespace
