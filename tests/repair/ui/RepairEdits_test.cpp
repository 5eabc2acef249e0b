#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace repairview_test;
using repairtest::Select;
using repairtest::SelectedFaces;
using testmeshes::BuildMesh;

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKorvane& e) {
    return e.what();
  }
  return "no exception";
}

// Pixel of a scene point of the plane z = 0 in the top view at zoom 1.
int32_t PixelX(float x) { return static_cast<int32_t>(x) + 128; }
int32_t PixelY(float y) { return 128 - static_cast<int32_t>(y); }

int32_t LiveFaces(const TQGM_Mesh_Advanced& mesh) {
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) count += QGM_IsLiveFace(mesh.GetFace(i));
  return count;
}

// The corner node tags of every live face, each set.
std::multiset<std::set<int>> FaceNodeSets(const TQGM_Mesh_Advanced& mesh) {
  std::multiset<std::set<int>> sets;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *a = nullptr, *b = nullptr, *c = nullptr;
    QGM_GetFaceNodes(face, a, b, c);
    sets.insert({a->Tag, b->Tag, c->Tag});
  }
  return sets;
}

TVector3f Position(const TQGM_Mesh_Advanced& mesh, int32_t node) {
  return QGM_NodePosition(mesh.GetNode(node));
}

// An outward cube of side 40 around the origin, z from -40 to 0, two faces a side (-z, +z,
// -y, +y, -x, +x); the +z side can be left open.
std::unique_ptr<TQGM_BasicMesh> Cube(bool openTop = false) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 8; ++i)
    nodes.push_back({-20.0f + 40.0f * (i & 1), -20.0f + 40.0f * ((i >> 1) & 1),
                     -40.0f + 40.0f * ((i >> 2) & 1)});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::array<int, 3>> faces;
  for (int side = 0; side < 6; ++side) {
    if (openTop && side == 1) continue;
    const auto& q = quads[side];
    faces.push_back({q[0], q[1], q[2]});
    faces.push_back({q[0], q[2], q[3]});
  }
  return BuildMesh(nodes, faces);
}

using RepairPickRay = RepairViewTest;

TEST_F(RepairPickRay, RayAndToleranceOnEitherSideOfTheAspect) {
  Open(testmeshes::BuildTetrahedron());
  struct Case {
    uint32_t width, height;
    double left, right, bottom, top, zoom;
    int32_t x, y;
    TVector3d origin;
    long double tolerance;
  };
  const Case cases[] = {
      // r = 2: x stretched by r, seven pixels measured on the height.
      {200, 100, -100, 100, -100, 100, 1, 150, 30, {100, 40, 100}, 14},
      // r = 0.5: y stretched by 1 / r, seven pixels measured on the width.
      {100, 200, -100, 100, -100, 100, 0.5, 75, 50, {25, 50, 100}, 7},
      // r = 1.
      {200, 200, -50, 50, -50, 50, 2, 150, 50, {50, 50, 100}, 7},
      // r = 1.5 with bounds off centre.
      {300, 200, 0, 100, 0, 100, 1, 0, 200, {0, 0, 100}, 3.5L},
  };
  TOGLstate& state = Repair->GetRenderState();
  for (const Case& c : cases) {
    state.SetViewport(0, 0, c.width, c.height);
    state.OrthoLeft = c.left;
    state.OrthoRight = c.right;
    state.OrthoBottom = c.bottom;
    state.OrthoTop = c.top;
    state.Zoom = c.zoom;
    TVector3d origin{}, direction{};
    Repair->GetPickRay(c.x, c.y, origin, direction);
    EXPECT_NEAR(origin.x, c.origin.x, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(origin.y, c.origin.y, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(origin.z, c.origin.z, 1e-9);
    EXPECT_EQ(direction.z, -1);
    EXPECT_NEAR(static_cast<double>(Repair->GetPickTolerance()),
                static_cast<double>(c.tolerance), 1e-12)
        << c.width << "x" << c.height;
  }

  // A perspective view has no pick ray, an empty viewport a zero one.
  state.ProjectionMode = 1;
  TVector3d origin{}, direction{};
  EXPECT_EQ(MessageOf([&] { Repair->GetPickRay(10, 10, origin, direction); }),
            "Illegal projection mode");
  EXPECT_EQ(Repair->GetPickTolerance(), 0);
  state.SetViewport(0, 0, 0, 200);
  Repair->GetPickRay(10, 10, origin, direction);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.z, 0);
  EXPECT_EQ(direction.z, 0);
  state.ProjectionMode = 0;
  EXPECT_EQ(Repair->GetPickTolerance(), 0);
}

using RepairFaceSplit = RepairViewTest;

// The square (0, 0) - (80, 80) as the faces (A, B, C) and (A, C, D), facing the viewer.
std::unique_ptr<TQGM_BasicMesh> Square() {
  return BuildMesh({{0, 0, 0}, {80, 0, 0}, {80, 80, 0}, {0, 80, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

TEST_F(RepairFaceSplit, AClickInsideAFaceSplitsItInThree) {
  TModelTreeEvents events;
  Open(Square());
  events.Fired = 0;
  Select(*Repair, {0});
  AnswerFace(0);
  bool changed = false;
  EXPECT_TRUE(Repair->SplitFaceAt(PixelX(53), PixelY(27), changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(LiveFaces(Mesh()), 4);
  ASSERT_EQ(Mesh().GetNodeCount(), 5);
  const TVector3f added = Position(Mesh(), 4);
  EXPECT_FLOAT_EQ(added.x, 53);
  EXPECT_FLOAT_EQ(added.y, 27);
  EXPECT_FLOAT_EQ(added.z, 0);
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_EQ(Repair->GetFlippedFaceCount(), 0);
  // The three faces of the selected face are selected; the view was refreshed.
  int32_t selectedLive = 0;
  for (int face : SelectedFaces(*Repair)) {
    EXPECT_TRUE(QGM_FaceHasNode(Mesh().GetFace(face), Mesh().GetNode(4))) << face;
    selectedLive += QGM_IsLiveFace(Mesh().GetFace(face));
  }
  EXPECT_EQ(selectedLive, 3);
  EXPECT_EQ(events.Fired, 1);
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 4);

  // Nothing under the pointer.
  AnswerFace(-1);
  EXPECT_FALSE(Repair->SplitFaceAt(PixelX(53), PixelY(27), changed));
  EXPECT_FALSE(changed);
}

TEST_F(RepairFaceSplit, AClickNearAnEdgeSplitsTheEdgeAndTheFaceBeyond) {
  Open(Square());
  Select(*Repair, {1});
  AnswerFace(0);
  bool changed = false;
  // 2.8 units from the diagonal A-C, far from both its ends.
  EXPECT_TRUE(Repair->SplitFaceAt(PixelX(40), PixelY(36), changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(LiveFaces(Mesh()), 4);
  ASSERT_EQ(Mesh().GetNodeCount(), 5);
  const TVector3f added = Position(Mesh(), 4);
  EXPECT_NEAR(added.x, 38, 1e-4);
  EXPECT_NEAR(added.y, 38, 1e-4);
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_EQ(Repair->GetFlippedFaceCount(), 0);
  // The halves of the selected face are selected, those of the other not.
  const std::multiset<std::set<int>> selected = [&] {
    std::multiset<std::set<int>> sets;
    for (int face : SelectedFaces(*Repair)) {
      TMeshNodeRecord *a = nullptr, *b = nullptr, *c = nullptr;
      if (!QGM_IsLiveFace(Mesh().GetFace(face))) continue;
      QGM_GetFaceNodes(Mesh().GetFace(face), a, b, c);
      sets.insert({a->Tag, b->Tag, c->Tag});
    }
    return sets;
  }();
  EXPECT_EQ(selected, (std::multiset<std::set<int>>{{0, 4, 3}, {4, 2, 3}}));
}

TEST_F(RepairFaceSplit, AClickNearACornerChangesNothing) {
  TModelTreeEvents events;
  Open(Square());
  events.Fired = 0;
  AnswerFace(0);
  bool changed = true;
  for (const auto& [x, y] : {std::pair{77.0f, 3.0f}, {4.0f, 2.0f}, {76.0f, 75.0f}}) {
    EXPECT_TRUE(Repair->SplitFaceAt(PixelX(x), PixelY(y), changed));
    EXPECT_FALSE(changed);
  }
  EXPECT_EQ(LiveFaces(Mesh()), 2);
  EXPECT_EQ(Mesh().GetNodeCount(), 4);
  EXPECT_EQ(events.Fired, 0);
}

TEST_F(RepairFaceSplit, WhereTheClickFallsOnThePickedFace) {
  struct Case {
    float x, y;
    bool hit, changed;
    TVector3f added;
    int32_t faces;
  };
  // Face 0 is (A, B, C) = (0, 0), (80, 0), (80, 80).
  const Case cases[] = {
      {40, 3, true, true, {40, 0, 0}, 3},     // near the border edge A-B: one face in two
      {40, 40, true, true, {40, 40, 0}, 4},   // on the diagonal: both faces in two
      {20, 60, false, false, {}, 2},          // beyond the diagonal: the ray misses face 0
      {-5, 40, false, false, {}, 2},          // beside the square
  };
  for (const Case& c : cases) {
    Open(Square());
    AnswerFace(0);
    bool changed = !c.changed;
    EXPECT_EQ(Repair->SplitFaceAt(PixelX(c.x), PixelY(c.y), changed), c.hit) << c.x << ", " << c.y;
    EXPECT_EQ(changed, c.changed) << c.x << ", " << c.y;
    EXPECT_EQ(LiveFaces(Mesh()), c.faces) << c.x << ", " << c.y;
    if (!c.changed) continue;
    ASSERT_EQ(Mesh().GetNodeCount(), 5);
    EXPECT_NEAR(Position(Mesh(), 4).x, c.added.x, 1e-4) << c.x << ", " << c.y;
    EXPECT_NEAR(Position(Mesh(), 4).y, c.added.y, 1e-4) << c.x << ", " << c.y;
    EXPECT_TRUE(Mesh().AllFacesValid());
  }
  // A face seen edge on: the ray runs along it.
  Open(BuildMesh({{0, 0, 0}, {40, 0, 0}, {0, 0, -40}}, {{0, 1, 2}}));
  AnswerFace(0);
  bool changed = true;
  EXPECT_FALSE(Repair->SplitFaceAt(PixelX(10), PixelY(0), changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(Mesh().GetNodeCount(), 3);
}

TEST_F(RepairFaceSplit, OfTwoEdgesAtTheSameDistanceTheEarlierInTheOrderIsSplit) {
  // Slivers symmetric about the x axis, the thin corner at (-60, 0): the point (0, 0) lies 5
  // units from both long edges. The second face edge is tried first, then the third, then the
  // first, each only when strictly nearer; the upper edge is the second in both.
  const TVector3f lower{60, -10, 0}, upper{60, 10, 0}, thin{-60, 0, 0};
  for (const auto& corners : {std::array{lower, upper, thin}, std::array{lower, thin, upper}}) {
    Open(BuildMesh({corners[0], corners[1], corners[2]}, {{0, 1, 2}}));
    AnswerFace(0);
    bool changed = false;
    EXPECT_TRUE(Repair->SplitFaceAt(PixelX(0), PixelY(0), changed));
    ASSERT_TRUE(changed);
    ASSERT_EQ(Mesh().GetNodeCount(), 4);
    EXPECT_GT(Position(Mesh(), 3).y, 4.0f);
    EXPECT_EQ(LiveFaces(Mesh()), 2);
  }
}

TEST_F(RepairFaceSplit, SplitsKeepAClosedMeshConsistent) {
  Open(Cube());
  ASSERT_TRUE(Mesh().IsClosedAndOriented());
  // The top faces: 2 is (4, 5, 7), 3 is (4, 7, 6), seen from above.
  AnswerFace(2);
  bool changed = false;
  Repair->SplitFaceAt(PixelX(10), PixelY(-10), changed);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_TRUE(Mesh().IsClosedAndOriented());
  AnswerFace(3);
  Repair->SplitFaceAt(PixelX(-17), PixelY(10), changed);  // 3 from the edge at x = -20
  ASSERT_TRUE(changed);
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_TRUE(Mesh().IsClosedAndOriented());
  EXPECT_EQ(LiveFaces(Mesh()), 12 + 2 + 2);
}

TEST_F(RepairFaceSplit, ATooShortEdgeOrAPerspectiveViewIsRefused) {
  Open(BuildMesh({{-0.00002f, 0, 0}, {0.00003f, 0, 0}, {0, 50, 0}}, {{0, 1, 2}}));
  AnswerFace(0);
  bool changed = true;
  EXPECT_EQ(MessageOf([&] { Repair->SplitFaceAt(PixelX(0), PixelY(10), changed); }),
            "Illegal triangle");
  EXPECT_FALSE(changed);
  EXPECT_EQ(MessageOf([&] { Repair->PreviewFaceSplit(PixelX(0), PixelY(10)); }),
            "Illegal triangle");
  EXPECT_EQ(Mesh().GetNodeCount(), 3);

  Open(Square());
  AnswerFace(0);
  Repair->GetRenderState().ProjectionMode = 1;
  EXPECT_EQ(MessageOf([&] { Repair->SplitFaceAt(PixelX(53), PixelY(27), changed); }),
            "Illegal projection mode");
  EXPECT_EQ(MessageOf([&] { Repair->PickNode(PixelX(53), PixelY(27)); }),
            "Illegal projection mode");
  EXPECT_EQ(LiveFaces(Mesh()), 2);
}

// The normals of a triangle model's triangles, one per triangle.
std::vector<TVector3f> TriangleNormals(const TOGLmodel& model) {
  std::vector<TVector3f> normals;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const auto* n = static_cast<const float*>(drawable.MapNormals(GL_READ_ONLY));
    for (int32_t v = 0; v < drawable.GetVertexCount(); v += 3)
      normals.push_back({n[3 * v], n[3 * v + 1], n[3 * v + 2]});
    drawable.UnmapNormals();
  }
  return normals;
}

// The corners of a triangle model's triangles, each triangle from its lowest corner on (its
// orientation kept), sorted.
std::vector<std::array<std::array<float, 2>, 3>> TriangleCorners(const TOGLmodel& model) {
  std::vector<std::array<std::array<float, 2>, 3>> triangles;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const auto* p = static_cast<const float*>(drawable.MapPositions(GL_READ_ONLY));
    for (int32_t v = 0; v < drawable.GetVertexCount(); v += 3) {
      std::array<std::array<float, 2>, 3> t;
      for (int k = 0; k < 3; ++k) t[static_cast<size_t>(k)] = {p[3 * (v + k)], p[3 * (v + k) + 1]};
      std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
      triangles.push_back(t);
    }
    drawable.UnmapPositions();
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

TEST_F(RepairFaceSplit, ThePreviewShowsTheTrianglesASplitWouldMake) {
  TModelTreeEvents events;
  Open(Square());
  events.Fired = 0;
  AnswerFace(0);
  EXPECT_TRUE(Repair->PreviewFaceSplit(PixelX(53), PixelY(27)));
  TOGLtriangleModel* preview = Repair->GetPreviewModel();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(5), preview);
  EXPECT_EQ(preview->GetModelId(), 5);
  EXPECT_EQ(preview->GetRenderMode(), OGLModelShadedWithEdges);
  EXPECT_TRUE(preview->GetPolygonOffsetEnabled());
  float factor = 0, units = 0;
  preview->GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, -1.0f);
  EXPECT_EQ(units, -1.0f);
  const uint32_t edges = NamedColor("meshrepair_facesplitedges");
  EXPECT_EQ(preview->GetEdgeColor(), (TOGLcolor3f{float(edges & 0xFF) / 255,
                                                  float((edges >> 8) & 0xFF) / 255,
                                                  float(edges >> 16) / 255}));
  using TCorners = std::vector<std::array<std::array<float, 2>, 3>>;
  EXPECT_EQ(TriangleCorners(*preview), (TCorners{{{{0, 0}, {53, 27}, {80, 80}}},
                                                 {{{0, 0}, {80, 0}, {53, 27}}},
                                                 {{{53, 27}, {80, 0}, {80, 80}}}}));
  EXPECT_EQ(events.Fired, 1);
  EXPECT_EQ(LiveFaces(Mesh()), 2);

  // Near the diagonal: both faces in two halves, each facing as its face.
  EXPECT_TRUE(Repair->PreviewFaceSplit(PixelX(40), PixelY(36)));
  const std::vector<TVector3f> normals = TriangleNormals(*Repair->GetPreviewModel());
  ASSERT_EQ(normals.size(), 4u);
  for (const TVector3f& n : normals) EXPECT_FLOAT_EQ(n.z, 1);
  EXPECT_EQ(TriangleCorners(*Repair->GetPreviewModel()),
            (TCorners{{{{0, 0}, {38, 38}, {0, 80}}},
                      {{{0, 0}, {80, 0}, {38, 38}}},
                      {{{0, 80}, {38, 38}, {80, 80}}},
                      {{{38, 38}, {80, 0}, {80, 80}}}}));

  // Near a corner nothing would change: no preview, but the view changed.
  EXPECT_TRUE(Repair->PreviewFaceSplit(PixelX(77), PixelY(3)));
  EXPECT_EQ(Repair->GetPreviewModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(5), nullptr);
  AnswerFace(-1);
  EXPECT_FALSE(Repair->PreviewFaceSplit(PixelX(77), PixelY(3)));
  EXPECT_EQ(events.Fired, 4);
}

using RepairNodeMove = RepairViewTest;

TEST_F(RepairNodeMove, TheNearestCornerIsPickedTiesGoingToTheLater) {
  // Corners (0, 0), (40, 0), (0, 40).
  Open(BuildMesh({{0, 0, 0}, {40, 0, 0}, {0, 40, 0}}, {{0, 1, 2}}));
  AnswerFace(0);
  struct Case {
    float x, y;
    int32_t node;
  };
  const Case cases[] = {
      {20, 5, 1},   // as far from the first corner as from the second
      {5, 20, 2},   // as far from the first as from the third
      {20, 20, 2},  // as far from all three
      {5, 5, 0},
      {30, 2, 1},
  };
  for (const Case& c : cases) {
    Repair->PickedNode = -1;
    EXPECT_TRUE(Repair->PickNode(PixelX(c.x), PixelY(c.y)));
    EXPECT_EQ(Repair->PickedNode, c.node) << c.x << ", " << c.y;
  }
  // Nothing hit: the held node stays.
  AnswerFace(-1);
  EXPECT_FALSE(Repair->PickNode(PixelX(5), PixelY(5)));
  EXPECT_EQ(Repair->PickedNode, 1);
  // The first node moves like any other.
  Repair->PickedNode = 0;
  EXPECT_TRUE(Repair->MovePickedNode(PixelX(-3), PixelY(4)));
  EXPECT_EQ(Position(Mesh(), 0).x, -3);
  EXPECT_EQ(Position(Mesh(), 0).y, 4);
}

TEST_F(RepairNodeMove, ADragKeepsTheDepthAndTheReleaseRebuildsTheEdges) {
  TModelTreeEvents events;
  Open(Cube(true));
  events.Fired = 0;
  // An oblique view onto the open box.
  TOGLstate& state = Repair->GetRenderState();
  state.SetLookAt({100, 60, 80}, {0, 0, -20}, {0, 0, 1});
  const TVector3d view{-100, -60, -100};
  TMeshNodeRecord* node = Mesh().GetNode(7);
  const TVector3f before = QGM_NodePosition(node);
  Repair->PickedNode = 7;
  const int32_t borderLines = LineCount(Repair->GetBorderEdgeModel());
  const auto borderBefore = LinePoints(*Repair->GetBorderEdgeModel());
  EXPECT_TRUE(Repair->MovePickedNode(120, 90));
  const TVector3f after = QGM_NodePosition(node);
  const double moved = std::hypot(after.x - before.x, after.y - before.y, after.z - before.z);
  EXPECT_GT(moved, 1);
  const double along = ((after.x - before.x) * view.x + (after.y - before.y) * view.y +
                        (after.z - before.z) * view.z) /
                       std::hypot(view.x, view.y, view.z);
  EXPECT_NEAR(along, 0, 1e-3);
  // The faces around the node moved in the part model; the edge models wait.
  for (int32_t face = 0; face < Mesh().GetFaceCount(); ++face) {
    const TMeshFaceRecord* record = Mesh().GetFace(face);
    if (!QGM_FaceHasNode(record, node)) continue;
    const TOGLmappedMeshModel::TFaceEntry entry = Repair->GetPartModel()->GetFaceEntry(face);
    TOGLdrawable& drawable = *Repair->GetPartModel()->GetDrawable(entry.Drawable);
    const auto* p = static_cast<const float*>(drawable.MapPositions(GL_READ_ONLY));
    const int corner = QGM_GetNodePositionInFace(node, record);
    EXPECT_EQ(p[3 * (entry.FirstVertex + corner)], after.x) << face;
    EXPECT_EQ(p[3 * (entry.FirstVertex + corner) + 2], after.z) << face;
    drawable.UnmapPositions();
  }
  EXPECT_TRUE(SameLines(LinePoints(*Repair->GetBorderEdgeModel()), borderBefore));
  EXPECT_EQ(events.Fired, 0);

  // An empty viewport gives no ray: the node stays.
  state.SetViewport(0, 0, 0, 0);
  EXPECT_FALSE(Repair->MovePickedNode(10, 10));
  EXPECT_EQ(QGM_NodePosition(node).x, after.x);
  state.SetViewport(0, 0, 256, 256);

  EXPECT_TRUE(Repair->EndNodeMove());
  EXPECT_EQ(Repair->PickedNode, -1);
  EXPECT_EQ(events.Fired, 1);
  EXPECT_EQ(LineCount(Repair->GetBorderEdgeModel()), borderLines);
  EXPECT_FALSE(SameLines(LinePoints(*Repair->GetBorderEdgeModel()), borderBefore));
  EXPECT_EQ(Repair->GetSceneSlot(2), Repair->GetBorderEdgeModel());
  EXPECT_FALSE(Repair->EndNodeMove());
  EXPECT_FALSE(Repair->MovePickedNode(120, 90));
  Repair->PickedNode = Mesh().GetNodeCount();
  EXPECT_FALSE(Repair->MovePickedNode(120, 90));
  EXPECT_FALSE(Repair->EndNodeMove());
  EXPECT_EQ(events.Fired, 1);
}

using RepairEdgeBridge = RepairViewTest;

// The index of the edge between the nodes.
int32_t EdgeBetween(const TQGM_Mesh_Advanced& mesh, int a, int b) {
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (QGM_IsLiveEdge(edge) && std::set<int>{edge->Node1->Tag, edge->Node2->Tag} ==
                                    std::set<int>{a, b})
      return i;
  }
  return -1;
}

TEST_F(RepairEdgeBridge, TwoEdgesSharingANodeGetOneTriangle) {
  // Faces (O, A, B) and (O, C, D) around O; their border edges O-B and O-C share O.
  Open(BuildMesh({{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 40, 0}, {-30, 30, 0}},
                 {{0, 1, 2}, {0, 3, 4}}));
  const int32_t first = EdgeBetween(Mesh(), 0, 2), second = EdgeBetween(Mesh(), 0, 3);
  bool changed = true;
  AnswerEdge(first);
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Repair->FirstEdgeChosen);
  EXPECT_EQ(Repair->FirstBorderEdge, first);
  AnswerEdge(second);
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(FaceNodeSets(Mesh()),
            (std::multiset<std::set<int>>{{0, 1, 2}, {0, 3, 4}, {0, 2, 3}}));
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_EQ(Repair->GetFlippedFaceCount(), 0);
  EXPECT_FALSE(Repair->FirstEdgeChosen);
  EXPECT_EQ(Repair->FirstBorderEdge, -1);
}

// Below the edge a-b a face running b -> a, above the edge d-e one running e -> d; a, b, d, e
// in the plane z = 0 at the given points.
std::unique_ptr<TQGM_BasicMesh> Gap(TVector3f a, TVector3f b, TVector3f d, TVector3f e) {
  return BuildMesh({a, b, {20, -20, 0}, d, e, {50, 30, 0}}, {{1, 0, 2}, {4, 3, 5}});
}

TEST_F(RepairEdgeBridge, TwoEdgesFacingTheSameWayShareTheDiagonalAD) {
  Open(Gap({0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}));
  const int32_t first = EdgeBetween(Mesh(), 0, 1), second = EdgeBetween(Mesh(), 3, 4);
  TEdgeBridge bridge;
  Repair->BuildEdgeBridge(bridge, Mesh().GetEdge(first), Mesh().GetEdge(second));
  EXPECT_EQ(bridge.A, Mesh().GetNode(0));
  EXPECT_EQ(bridge.B, Mesh().GetNode(1));
  EXPECT_EQ(bridge.C, Mesh().GetNode(3));
  EXPECT_EQ(bridge.D, Mesh().GetNode(3));
  EXPECT_EQ(bridge.E, Mesh().GetNode(4));
  EXPECT_EQ(bridge.F, Mesh().GetNode(0));

  bool changed = false;
  AnswerEdge(first);
  Repair->ClickBorderEdge(10, 10, changed);
  AnswerEdge(second);
  Repair->ClickBorderEdge(10, 10, changed);
  EXPECT_EQ(FaceNodeSets(Mesh()), (std::multiset<std::set<int>>{
                                      {1, 0, 2}, {4, 3, 5}, {0, 1, 3}, {3, 4, 0}}));
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_EQ(Repair->GetFlippedFaceCount(), 0);
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 6);
}

TEST_F(RepairEdgeBridge, EdgesWhosePairWouldFoldGetTheOtherDiagonal) {
  // Seen from above, b lies inside the triangle (a, d, e): (a, b, d) faces away while
  // (a, d, e) faces the viewer. Both new triangles must run as their neighbours do.
  Open(Gap({0, 0, 0}, {20, 10, 0}, {40, 0, 0}, {20, 20, 0}));
  const int32_t first = EdgeBetween(Mesh(), 0, 1), second = EdgeBetween(Mesh(), 3, 4);
  bool changed = false;
  AnswerEdge(first);
  Repair->ClickBorderEdge(10, 10, changed);
  AnswerEdge(second);
  Repair->ClickBorderEdge(10, 10, changed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(FaceNodeSets(Mesh()), (std::multiset<std::set<int>>{
                                      {1, 0, 2}, {4, 3, 5}, {0, 1, 4}, {1, 3, 4}}));
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_EQ(Repair->GetFlippedFaceCount(), 0);
  // Every new face faces the viewer as the old ones do.
  for (int32_t face = 0; face < Mesh().GetFaceCount(); ++face)
    EXPECT_GT(QGM_GetFaceNormal(Mesh().GetFace(face)).z, 0) << face;
}

TEST_F(RepairEdgeBridge, APerspectiveViewJudgesEachTriangleFromTheEye) {
  // The pair along a-d is folded: (a, d, e) rises towards +y. Looking straight down both face
  // the viewer; from an eye low over +y, (a, d, e) turns its back to it.
  const TVector3f a{0, 0, 0}, b{20, -20, 0}, d{40, 0, 0}, e{20, 20, 20};
  Open(BuildMesh({a, b, d, e, {-10, -20, 0}, {30, 40, 20}}, {{1, 0, 4}, {3, 2, 5}}));
  TOGLstate& state = Repair->GetRenderState();
  state.SetLookAt({20, 50, 10}, {20, 50, -100}, {0, 1, 0});
  TMeshEdgeRecord* first = Mesh().GetEdge(EdgeBetween(Mesh(), 0, 1));
  TMeshEdgeRecord* second = Mesh().GetEdge(EdgeBetween(Mesh(), 2, 3));
  TMeshNodeRecord* n[4] = {Mesh().GetNode(0), Mesh().GetNode(1), Mesh().GetNode(2),
                           Mesh().GetNode(3)};
  TEdgeBridge bridge;
  Repair->BuildEdgeBridge(bridge, first, second);
  EXPECT_EQ((std::array{bridge.A, bridge.B, bridge.C, bridge.D, bridge.E, bridge.F}),
            (std::array{n[0], n[1], n[2], n[2], n[3], n[0]}));
  state.ProjectionMode = 1;
  Repair->BuildEdgeBridge(bridge, first, second);
  EXPECT_EQ((std::array{bridge.A, bridge.B, bridge.C, bridge.D, bridge.E, bridge.F}),
            (std::array{n[0], n[1], n[3], n[1], n[2], n[3]}));
}

TEST_F(RepairEdgeBridge, BridgingCloseAHoleOfAClosedBox) {
  Open(Cube(true));
  // The open top: nodes 4 (-20, -20), 5 (20, -20), 7 (20, 20), 6 (-20, 20) at z = 0.
  bool changed = false;
  AnswerEdge(EdgeBetween(Mesh(), 4, 5));
  Repair->ClickBorderEdge(10, 10, changed);
  AnswerEdge(EdgeBetween(Mesh(), 7, 6));
  Repair->ClickBorderEdge(10, 10, changed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(LiveFaces(Mesh()), 12);
  EXPECT_TRUE(Mesh().AllFacesValid());
  EXPECT_TRUE(Mesh().IsClosedAndOriented());
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 0);
  EXPECT_EQ(Repair->GetBorderEdgeModel(), nullptr);
}

TEST_F(RepairEdgeBridge, HoveringAndClickingWalkTheConnectionStates) {
  TModelTreeEvents events;
  Open(Gap({0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}));
  events.Fired = 0;
  const int32_t first = EdgeBetween(Mesh(), 0, 1), second = EdgeBetween(Mesh(), 3, 4);
  const uint32_t plain = NamedColor("meshrepair_badedges") | 0xFF000000u;
  const uint32_t chosen = NamedColor("meshrepair_selectededge") | 0xFF000000u;
  const auto colourOf = [&](int32_t edge) {
    const std::vector<int32_t> ids = LineIds(*Repair->GetBorderEdgeModel());
    const std::vector<uint32_t> colours = LineColors(*Repair->GetBorderEdgeModel());
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == edge) return colours[i];
    return 0u;
  };

  // Idle: the first index follows the pointer.
  AnswerEdge(first);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(Repair->FirstBorderEdge, first);
  EXPECT_FALSE(Repair->FirstEdgeChosen);
  EXPECT_EQ(colourOf(first), chosen);
  EXPECT_EQ(colourOf(second), plain);
  AnswerEdge(-1);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(Repair->FirstBorderEdge, -1);
  EXPECT_EQ(colourOf(first), plain);
  EXPECT_FALSE(Repair->HoverBorderEdge(10, 10));  // nothing to change
  EXPECT_EQ(events.Fired, 2);

  // Chosen: the second edge follows the pointer with a preview of the bridge.
  bool changed = true;
  AnswerEdge(first);
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_FALSE(changed);
  AnswerEdge(second);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(Repair->SecondBorderEdge, second);
  ASSERT_NE(Repair->GetPreviewModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(5), Repair->GetPreviewModel());
  EXPECT_EQ(Repair->GetPreviewModel()->GetRenderMode(), OGLModelShaded);
  EXPECT_EQ(Repair->GetPreviewModel()->GetDrawable(0)->GetVertexCount(), 6);
  EXPECT_EQ(colourOf(second), chosen);
  AnswerEdge(first);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(Repair->SecondBorderEdge, second);
  // Off every edge: the preview goes, the choice stays.
  AnswerEdge(-1);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(Repair->GetPreviewModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(5), nullptr);
  EXPECT_TRUE(Repair->FirstEdgeChosen);
  EXPECT_EQ(Repair->FirstBorderEdge, first);
  EXPECT_EQ(Repair->SecondBorderEdge, -1);
  EXPECT_EQ(colourOf(second), plain);
  EXPECT_FALSE(Repair->HoverBorderEdge(10, 10));

  // The same edge clicked again: nothing changes in the mesh, nothing stays chosen.
  const auto faces = FaceNodeSets(Mesh());
  AnswerEdge(first);
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_EQ(FaceNodeSets(Mesh()), faces);
  EXPECT_EQ(Mesh().GetEdgeCount(), 6);
  EXPECT_FALSE(Repair->FirstEdgeChosen);
  EXPECT_EQ(Repair->FirstBorderEdge, -1);

  // A click beside every edge forgets the choice and the preview; so does a reset from
  // outside.
  AnswerEdge(first);
  Repair->ClickBorderEdge(10, 10, changed);
  AnswerEdge(second);
  Repair->HoverBorderEdge(10, 10);
  ASSERT_NE(Repair->GetPreviewModel(), nullptr);
  AnswerEdge(-1);
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(Repair->FirstEdgeChosen);
  EXPECT_EQ(Repair->GetPreviewModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(5), nullptr);
  EXPECT_EQ(colourOf(first), plain);
  AnswerEdge(first);
  Repair->ClickBorderEdge(10, 10, changed);
  Repair->ResetEdgeConnection();
  EXPECT_FALSE(Repair->FirstEdgeChosen);
  EXPECT_EQ(colourOf(first), plain);
}

TEST_F(RepairEdgeBridge, WithoutAnEngineOrBorderEdgesTheToolsDoNothing) {
  auto repair = repairtest::MakeRepair(Square());
  SetTopView(repair->GetRenderState());
  bool changed = true;
  EXPECT_FALSE(repair->PreviewFaceSplit(PixelX(53), PixelY(27)));
  EXPECT_FALSE(repair->HoverBorderEdge(10, 10));
  EXPECT_FALSE(repair->ClickBorderEdge(10, 10, changed));
  EXPECT_FALSE(changed);

  Open(Cube());
  AnswerEdge(0);
  EXPECT_FALSE(Repair->HoverBorderEdge(10, 10));
  EXPECT_FALSE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_FALSE(Repair->FirstEdgeChosen);
}

TEST_F(RepairEdgeBridge, ALoneBorderEdgeIsHighlightedButBridgesNothing) {
  // A closed box and one edge without faces: the only border edge.
  Open(Cube());
  Mesh().AddEdge(Mesh().GetNode(0), Mesh().GetNode(7));
  Repair->RefreshRepairView();
  ASSERT_EQ(Repair->GetBorderEdgeCount(), 1);
  const int32_t lone = EdgeBetween(Mesh(), 0, 7);
  AnswerEdge(lone);
  EXPECT_TRUE(Repair->HoverBorderEdge(10, 10));
  EXPECT_EQ(LineColors(*Repair->GetBorderEdgeModel()),
            (std::vector<uint32_t>{NamedColor("meshrepair_selectededge") | 0xFF000000u}));
  bool changed = true;
  EXPECT_TRUE(Repair->ClickBorderEdge(10, 10, changed));
  EXPECT_TRUE(Repair->FirstEdgeChosen);
  TEdgeBridge bridge;
  Repair->BuildEdgeBridge(bridge, Mesh().GetEdge(lone), Mesh().GetEdge(EdgeBetween(Mesh(), 1, 3)));
  EXPECT_FALSE(bridge.HasFirst());
  EXPECT_FALSE(bridge.HasSecond());
}

TEST_F(RepairEdgeBridge, AnExistingBorderEdgeIsReusedOthersAreNot) {
  Open(BuildMesh({{0, 0, 0}, {40, 0, 0}, {0, 40, 0}}, {{0, 1, 2}}));
  TMeshNodeRecord* a = Mesh().GetNode(0);
  TMeshNodeRecord* b = Mesh().GetNode(1);
  const int32_t edges = Mesh().GetEdgeCount();
  EXPECT_EQ(Repair->FindOrAddBorderEdge(a, b)->Index, EdgeBetween(Mesh(), 0, 1));
  EXPECT_EQ(Repair->FindOrAddBorderEdge(b, a)->Index, EdgeBetween(Mesh(), 0, 1));
  EXPECT_EQ(Mesh().GetEdgeCount(), edges);
  // A node pair joined by an edge without faces gets a new edge.
  TMeshNodeRecord* far = Mesh().AddNode();
  far->X = 100;
  Mesh().AddEdge(a, far);
  TMeshEdgeRecord* added = Repair->FindOrAddBorderEdge(a, far);
  EXPECT_EQ(added->Index, edges + 1);
}

}  // namespace
