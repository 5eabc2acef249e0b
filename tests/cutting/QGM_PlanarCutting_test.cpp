#include "cutting/QGM_PlanarCutting.h"

#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "repair/QGB_IntegerMesh.h"
#include "tests/common/TestMeshes.h"
#include "tests/cutting/CuttingTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using cuttingtest::AddPrism;
using cuttingtest::Rectangle;
using testmeshes::TTestMeshBuilder;

constexpr float Unit = 0.001f;

// A coordinate half a cell above grid value k, so that it floors to k whatever float rounding
// does to the division.
float G(int32_t k) { return (static_cast<float>(k) + 0.5f) * Unit; }
// Where the cut puts grid value k.
float O(int32_t k) { return static_cast<float>(k) * Unit; }
TVector3f GP(int32_t x, int32_t y, int32_t z) { return {G(x), G(y), G(z)}; }

struct TCut {
  TGMPLibrary Library;
  std::unique_ptr<TQGM_PlanarCutting> Cut;
  TCut(TQGM_VirtualMesh& mesh, bool caps, bool restrict = false, int32_t halfWidth = 0,
       int32_t halfHeight = 0) {
    Cut = std::make_unique<TQGM_PlanarCutting>(std::make_unique<TIntegerMesh>(mesh, Unit, false),
                                               &Library, caps, restrict, halfWidth, halfHeight);
  }
};

float MaxZ(const TQGM_VirtualMesh& mesh) { return mesh.GetOutbox(nullptr).Maximum.z; }
float MinZ(const TQGM_VirtualMesh& mesh) { return mesh.GetOutbox(nullptr).Minimum.z; }

int32_t LiveFaces(const TQGM_VirtualMesh& mesh) {
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) count += QGM_IsLiveFace(mesh.GetFace(i));
  return count;
}

TEST(QGM_PlanarCutting, ANodeOnThePlaneCountsAsAbove) {
  // One corner on the plane and two above: nothing crosses.
  {
    auto mesh = testmeshes::BuildTriangle(GP(0, 0, 0), GP(1000, 0, 1000), GP(0, 1000, 1000));
    TCut cut(*mesh, false);
    EXPECT_FALSE(cut.Cut->HasBothSides());
    EXPECT_EQ(cut.Cut->TakeUpperMesh(), nullptr);
  }
  // One corner on the plane and two below, and a second face there with a corner above: the
  // corner is lifted one grid unit and the first face's tip cut off.
  {
    auto mesh = testmeshes::MakeMesh({GP(0, 0, 0), GP(1000, 0, -1000), GP(0, 1000, -1000),
                                      GP(-1000, 0, 1000), GP(0, -1000, 1000)},
                                     {{0, 1, 2}, {0, 3, 4}});
    TCut cut(*mesh, false);
    ASSERT_TRUE(cut.Cut->HasBothSides());
    auto upper = cut.Cut->TakeUpperMesh();
    auto lower = cut.Cut->TakeLowerMesh();
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(LiveFaces(*upper), 2);
    EXPECT_EQ(LiveFaces(*lower), 2);
    EXPECT_FLOAT_EQ(MinZ(*upper), 0);
    EXPECT_FLOAT_EQ(MaxZ(*lower), 0);
    EXPECT_TRUE(cut.Cut->GetProblem());
  }
  // One corner on the plane and two below, alone: a tip of what lies below, it goes down with it
  // rather than stand one unit up as a piece of its own.
  {
    auto mesh = testmeshes::BuildTriangle(GP(0, 0, 0), GP(1000, 0, -1000), GP(0, 1000, -1000));
    TCut cut(*mesh, false);
    EXPECT_FALSE(cut.Cut->HasBothSides());
    EXPECT_EQ(cut.Cut->TakeUpperMesh(), nullptr);
    EXPECT_EQ(cut.Cut->TakeLowerMesh(), nullptr);
  }
}

// The side of the material at a face lying in the plane, from its corners' x and y in face order:
// below where they run counter-clockwise seen from above (the outward normal points up), above
// where they run clockwise, none where they lie on a line; the sign holds for corners at the
// ends of the grid.
TEST(QGM_PlanarCutting, AFaceInThePlaneHasItsMaterialOnTheSideOppositeItsNormal) {
  struct Case {
    const char* name;
    int64_t ax, ay, bx, by, cx, cy;
    uint8_t material;
  };
  constexpr int64_t Far = 2147483647, Near = -2147483648LL;
  const Case cases[] = {
      {"counter-clockwise", 0, 0, 10, 0, 0, 10, PlaneFaceMaterialBelow},
      {"clockwise", 0, 0, 0, 10, 10, 0, PlaneFaceMaterialAbove},
      // (b - a) x (c - a): 10 x 5 - 10 x (-10), where the first product alone is smaller.
      {"counter-clockwise, leaning back", 10, 5, 20, 15, 0, 0, PlaneFaceMaterialBelow},
      {"clockwise, leaning back", 10, 5, 0, 0, 20, 15, PlaneFaceMaterialAbove},
      {"on a line", 0, 0, 10, 10, 20, 20, 0},
      {"the smallest, counter-clockwise", 0, 0, 1, 0, 0, 1, PlaneFaceMaterialBelow},
      {"the smallest, clockwise", 0, 0, 0, 1, 1, 0, PlaneFaceMaterialAbove},
      {"counter-clockwise across the grid", Near, Near, Far, Near, Near, Far,
       PlaneFaceMaterialBelow},
      {"clockwise across the grid", Near, Near, Near, Far, Far, Near, PlaneFaceMaterialAbove},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaneFaceMaterial(c.ax, c.ay, c.bx, c.by, c.cx, c.cy), c.material) << c.name;
  // A node goes down where the faces in the plane it is a corner of all have the material
  // below, whatever its other faces reach, or where it is a corner of none and no face of it
  // reaches above.
  struct Marks {
    uint8_t marks;
    bool lowers;
  };
  const Marks marks[] = {
      {0, true},
      {PlaneFaceReachesAbove, false},
      {PlaneFaceMaterialAbove, false},
      {PlaneFaceMaterialAbove | PlaneFaceReachesAbove, false},
      {PlaneFaceMaterialBelow, true},
      {PlaneFaceMaterialBelow | PlaneFaceReachesAbove, true},
      {PlaneFaceMaterialAbove | PlaneFaceMaterialBelow, false},
      {PlaneFaceMaterialAbove | PlaneFaceMaterialBelow | PlaneFaceReachesAbove, false},
  };
  for (const Marks& m : marks) EXPECT_EQ(LowersOffPlane(m.marks), m.lowers) << int{m.marks};
}

// A node on the plane stays up where any face of it reaches above the plane, however little, and
// wherever the node and the corner above stand among that face's corners: a face of the node
// below the plane, and one from a corner above across the node to a corner below.
TEST(QGM_PlanarCutting, ANodeOnThePlaneStaysUpWhereAnyFaceOfItReachesAbove) {
  struct Case {
    int32_t height;  // of the corner above, in grid units
    testmeshes::TTriangle face;  // the second face's corners: 0 the node, 3 above, 4 below
  };
  const Case cases[] = {
      {1000, {3, 0, 4}}, {1000, {0, 4, 3}}, {1000, {4, 3, 0}},
      {1, {3, 0, 4}},    {1, {0, 4, 3}},    {1, {4, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + ": " + std::to_string(c.face.a) +
                 std::to_string(c.face.b) + std::to_string(c.face.c));
    auto mesh = testmeshes::MakeMesh({GP(0, 0, 0), GP(1000, 0, -1000), GP(0, 1000, -1000),
                                      GP(-1000, 0, c.height), GP(0, -1000, -1000)},
                                     {{0, 1, 2}, c.face});
    TCut cut(*mesh, false);
    ASSERT_TRUE(cut.Cut->HasBothSides());
    auto upper = cut.Cut->TakeUpperMesh();
    ASSERT_NE(upper, nullptr);
    bool lifted = false;
    for (int32_t i = 0; i < upper->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = upper->GetNode(i);
      lifted = lifted || (node->X == O(0) && node->Y == O(0) && node->Z == 1 * Unit);
    }
    EXPECT_TRUE(lifted);
  }
}

// A node in the plane that is a corner both of a face in the plane with the material below and
// of one with the material above goes up, as every node on the plane did: the first face's other
// corners go down, the second's up.
TEST(QGM_PlanarCutting, ANodeOfFacesInThePlaneOnBothSidesGoesUp) {
  auto mesh = testmeshes::MakeMesh(
      {GP(0, 0, 0), GP(1000, 0, 0), GP(0, 1000, 0), GP(0, -1000, 0), GP(-1000, 0, 0)},
      {{0, 1, 2}, {0, 3, 4}});
  TCut cut(*mesh, false);
  ASSERT_TRUE(cut.Cut->HasBothSides());
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // The first face crosses the plane from its lifted corner to its lowered ones; the second
  // lies one unit above it, whole.
  EXPECT_FLOAT_EQ(MaxZ(*upper), 1 * Unit);
  EXPECT_FLOAT_EQ(MinZ(*lower), -1 * Unit);
  EXPECT_EQ(LiveFaces(*lower), 2);
  bool shared = false;
  for (int32_t i = 0; i < upper->GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = upper->GetNode(i);
    shared = shared || (node->X == O(0) && node->Y == O(0) && node->Z == 1 * Unit);
  }
  EXPECT_TRUE(shared);
}

// The cut of a part with a border counts its border edges as closed; any other edge of the
// output whose two faces run it the same way, as beside a face turned over, is the cut's
// problem, as a flipped face is for the whole mesh's cut. A box across the plane taken whole as
// the part (no edge of it on the border), once as built and once with a face of its top, above
// the plane, turned over.
TEST(QGM_PlanarCutting, AFaceTurnedOverInAPartWithABorderIsTheCutsProblem) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "a face turned over" : "as built");
    auto mesh = cuttingtest::Box(G(0), G(0), G(-500), G(1000), G(1000), G(500));
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(mesh->GetFace(1), corners[0], corners[1], corners[2]);
    for (const TMeshNodeRecord* corner : corners) ASSERT_GT(corner->Z, 0);
    if (turned) mesh->FlipFace(mesh->GetFace(1));
    auto grid = std::make_unique<TIntegerMesh>(*mesh, Unit, false);
    TPlanarCutBorder border;
    border.Box = {0, 0, -500, 1000, 1000, 500};
    border.Held.assign(static_cast<size_t>(grid->GetEdgeCount()), 0);
    TGMPLibrary library;
    TQGM_PlanarCutting cut(std::move(grid), &library, true, false, 0, 0, std::move(border));
    EXPECT_TRUE(cut.IsPartJoinable());
    EXPECT_EQ(cut.GetProblem(), turned);
    TCut whole(*mesh, true);
    EXPECT_EQ(whole.Cut->GetProblem(), turned);
  }
}

TEST(QGM_PlanarCutting, AMeshWhollyOnOneSideHasNoResults) {
  for (const int32_t z : {0, 5000, -6000}) {
    auto mesh = cuttingtest::Box(G(0), G(0), G(z), G(1000), G(1000), G(z + 1000));
    TCut cut(*mesh, true);
    EXPECT_FALSE(cut.Cut->HasBothSides()) << z;
    EXPECT_EQ(cut.Cut->TakeUpperMesh(), nullptr) << z;
    EXPECT_EQ(cut.Cut->TakeLowerMesh(), nullptr) << z;
    EXPECT_EQ(cut.Cut->TakeMixedMesh(), nullptr) << z;
  }
}

TEST(QGM_PlanarCutting, SplitFacesKeepOrientationAndTheDiagonalStartsAtTheFirstCrossing) {
  // Corners in face order P (below), apex (above), Q (below): the first crossing edge is P-apex,
  // so the lower quadrilateral's diagonal joins its cut point to Q.
  const TVector3f p = GP(0, 0, -1000), apex = GP(1000, 0, 1000), q = GP(0, 2000, -1000);
  auto mesh = testmeshes::BuildTriangle(p, apex, q);
  const TVector3f normal = QGM_GetFaceNormal(mesh->GetFace(0));
  TCut cut(*mesh, false);
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(lower, nullptr);
  ASSERT_EQ(LiveFaces(*lower), 2);
  for (TQGM_BasicMesh* piece : {upper.get(), lower.get()})
    for (int32_t i = 0; i < piece->GetFaceCount(); ++i) {
      const TVector3f n = QGM_GetFaceNormal(piece->GetFace(i));
      EXPECT_GT(n.x * normal.x + n.y * normal.y + n.z * normal.z, 0.99f);
    }
  // The cut point of P-apex is halfway: (500, 0) grid units.
  bool diagonalToQ = false;
  for (int32_t i = 0; i < lower->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = lower->GetEdge(i);
    for (auto [a, b] : {std::pair{e->Node1, e->Node2}, std::pair{e->Node2, e->Node1}})
      if (std::fabs(a->X - O(500)) < 1e-6f && a->Z == 0 && std::fabs(b->Y - O(2000)) < 1e-6f &&
          std::fabs(b->Z - O(-1000)) < 1e-6f)
        diagonalToQ = true;
  }
  EXPECT_TRUE(diagonalToQ);
}

TEST(QGM_PlanarCutting, CornerColoursOfSplitFacesAreInterpolatedAtTheirNodes) {
  // Red grows with the step towards the apex, green with the step towards Q: at a node of any
  // piece, red = 200 x and green = 125 y (millimetres).
  auto mesh = testmeshes::BuildTriangle(GP(0, 0, -1000), GP(1000, 0, 1000), GP(0, 2000, -1000));
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(1));
  auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  colours->GetRecord(0)->Colours[0] = 0;
  colours->GetRecord(0)->Colours[1] = 200;
  colours->GetRecord(0)->Colours[2] = 250 << 8;
  TCut cut(*mesh, false);
  int32_t corners = 0;
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  for (TQGM_BasicMesh* piece : {upper.get(), lower.get()}) {
    ASSERT_NE(piece, nullptr);
    auto* pieceColours = piece->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(pieceColours, nullptr);
    for (int32_t i = 0; i < piece->GetFaceCount(); ++i) {
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(piece->GetFace(i), nodes[0], nodes[1], nodes[2]);
      for (int32_t k = 0; k < 3; ++k, ++corners) {
        const uint32_t colour = pieceColours->GetRecord(i)->Colours[k];
        EXPECT_NEAR(static_cast<float>(colour & 0xFF), 200 * nodes[k]->X, 1.0f);
        EXPECT_NEAR(static_cast<float>((colour >> 8) & 0xFF), 125 * nodes[k]->Y, 1.0f);
      }
    }
  }
  EXPECT_EQ(corners, 9);
}

TEST(QGM_PlanarCutting, RestrictedToARectangleAContourReachingOutIsNotCut) {
  // A triangular prism across the plane whose vertical edge at x = 200 leans to x = 1, so that
  // its cut point lies at x = 100.5 grid units; the other cut points lie within |x|, |y| <= 50.
  // Far away, a lone triangle across the plane makes a shell of straddling faces only.
  struct Case {
    int32_t halfWidth, halfHeight;
    bool cut;
  };
  const Case cases[] = {{100, 200, false}, {101, 200, true}, {101, 50, true}, {101, 49, false}};
  for (const Case& c : cases) {
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    TTestMeshBuilder builder(*mesh);
    const int b0 = builder.AddNode({200, 0, -1}), b1 = builder.AddNode({-50, 50, -1}),
              b2 = builder.AddNode({-50, -50, -1});
    const int t0 = builder.AddNode({1, 0, 1}), t1 = builder.AddNode({-50, 50, 1}),
              t2 = builder.AddNode({-50, -50, 1});
    builder.AddFace({b0, b2, b1});
    builder.AddFace({t0, t1, t2});
    const int bottom[3] = {b0, b1, b2}, top[3] = {t0, t1, t2};
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      builder.AddFace({bottom[i], bottom[j], top[j]});
      builder.AddFace({bottom[i], top[j], top[i]});
    }
    const int l0 = builder.AddNode({1000, 1000, -1}), l1 = builder.AddNode({1010, 1000, 1}),
              l2 = builder.AddNode({1000, 1010, 1});
    builder.AddFace({l0, l1, l2});
    // Grid unit 1 here: every coordinate above is a grid value exactly.
    TGMPLibrary library;
    TQGM_PlanarCutting cut(std::make_unique<TIntegerMesh>(*mesh, 1.0f, false), &library, true,
                           true, c.halfWidth, c.halfHeight);
    ASSERT_TRUE(cut.HasBothSides());
    auto upper = cut.TakeUpperMesh();
    auto lower = cut.TakeLowerMesh();
    auto mixed = cut.TakeMixedMesh();
    SCOPED_TRACE(testing::Message() << c.halfWidth << " x " << c.halfHeight);
    if (c.cut) {
      ASSERT_NE(upper, nullptr);
      ASSERT_NE(lower, nullptr);
      EXPECT_TRUE(upper->IsClosed());
      EXPECT_TRUE(lower->IsClosed());
      EXPECT_EQ(mixed, nullptr);
    } else {
      EXPECT_EQ(upper, nullptr);
      EXPECT_EQ(lower, nullptr);
      ASSERT_NE(mixed, nullptr);
      // The prism uncut: its eight faces whole; the lone triangle is dropped.
      EXPECT_EQ(LiveFaces(*mixed), 8);
      EXPECT_TRUE(mixed->IsClosed());
      EXPECT_FLOAT_EQ(mixed->GetOutbox(nullptr).Maximum.x, 200);
    }
  }
}

TEST(QGM_PlanarCutting, ARectangleThatIsNotSquareExcludesAContourLeavingThroughAnyOneSide) {
  // The prism of the test above, turned in the plane so that its far cut point (100.5 grid
  // units out) leaves through each side in turn; every other cut point lies within 50 of the
  // centre. The rectangle is 60 deep across that side: a width taken for the height, or one
  // side's test made on another, changes the outcome.
  struct Side {
    const char* name;
    int32_t cx, sx, cy, sy;  // x' = cx x + sx y, y' = cy x + sy y
    bool alongX;
  };
  const Side sides[] = {{"+x", 1, 0, 0, 1, true},
                        {"+y", 0, -1, 1, 0, false},
                        {"-x", -1, 0, 0, -1, true},
                        {"-y", 0, 1, -1, 0, false}};
  struct Case {
    int32_t across;  // the half extent across the side the contour leaves through
    bool cut;
  };
  for (const Side& side : sides)
    for (const Case c : {Case{100, false}, Case{101, true}}) {
      SCOPED_TRACE(testing::Message() << side.name << ", " << c.across);
      const auto at = [&side](float x, float y, float z) {
        return TVector3f{side.cx * x + side.sx * y, side.cy * x + side.sy * y, z};
      };
      auto mesh = std::make_unique<TQGM_BasicMesh>();
      TTestMeshBuilder builder(*mesh);
      const int b0 = builder.AddNode(at(200, 0, -1)), b1 = builder.AddNode(at(-50, 50, -1)),
                b2 = builder.AddNode(at(-50, -50, -1));
      const int t0 = builder.AddNode(at(1, 0, 1)), t1 = builder.AddNode(at(-50, 50, 1)),
                t2 = builder.AddNode(at(-50, -50, 1));
      builder.AddFace({b0, b2, b1});
      builder.AddFace({t0, t1, t2});
      const int bottom[3] = {b0, b1, b2}, top[3] = {t0, t1, t2};
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        builder.AddFace({bottom[i], bottom[j], top[j]});
        builder.AddFace({bottom[i], top[j], top[i]});
      }
      const int32_t halfWidth = side.alongX ? c.across : 60;
      const int32_t halfHeight = side.alongX ? 60 : c.across;
      TGMPLibrary library;
      TQGM_PlanarCutting cut(std::make_unique<TIntegerMesh>(*mesh, 1.0f, false), &library, true,
                             true, halfWidth, halfHeight);
      ASSERT_TRUE(cut.HasBothSides());
      auto upper = cut.TakeUpperMesh();
      auto lower = cut.TakeLowerMesh();
      auto mixed = cut.TakeMixedMesh();
      EXPECT_EQ(upper != nullptr, c.cut);
      EXPECT_EQ(lower != nullptr, c.cut);
      EXPECT_EQ(mixed == nullptr, c.cut);
      if (!c.cut && mixed != nullptr) {
        EXPECT_EQ(LiveFaces(*mixed), 8);
      }
    }
}

TEST(QGM_PlanarCutting, ATetrahedronWhoseEveryFaceCrossesIsCutIntoTwoClosedPieces) {
  auto mesh = testmeshes::MakeMesh(
      {GP(0, 0, -1000), GP(2000, 0, -800), GP(700, 2000, 900), GP(900, 600, 1500)},
      testmeshes::TetrahedronFaces());
  ASSERT_TRUE(mesh->IsClosed());
  const float whole = std::fabs(cuttingtest::Volume(*mesh));
  TCut cut(*mesh, true);
  EXPECT_FALSE(cut.Cut->GetProblem());
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  for (auto* piece : {upper.get(), lower.get()}) {
    EXPECT_TRUE(piece->IsClosed());
    EXPECT_FALSE(piece->HasFlippedFaces());
  }
  EXPECT_NEAR(std::fabs(cuttingtest::Volume(*upper)) + std::fabs(cuttingtest::Volume(*lower)), whole,
              whole * 0.01f);
}

TEST(QGM_PlanarCutting, TwoBodiesOneCrossingOneAboveGiveTheUpperResultBoth) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-500), G(500));
  AddPrism(builder, Rectangle(G(3000), G(0), G(4000), G(1000)), G(100), G(1100));
  TCut cut(*mesh, true);
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(upper->GetShellCount(), 2);
  EXPECT_EQ(lower->GetShellCount(), 1);
  EXPECT_TRUE(upper->IsClosed());
  EXPECT_FALSE(cut.Cut->GetProblem());
  EXPECT_EQ(cut.Cut->TakeMixedMesh(), nullptr);
}

TEST(QGM_PlanarCutting, ABodyWhollyBelowGoesWithTheLowerResult) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-500), G(500));
  AddPrism(builder, Rectangle(G(3000), G(0), G(4000), G(1000)), G(-1100), G(-100));
  TCut cut(*mesh, true);
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(upper->GetShellCount(), 1);
  EXPECT_EQ(lower->GetShellCount(), 2);
  EXPECT_TRUE(lower->IsClosed());
  EXPECT_EQ(cut.Cut->TakeMixedMesh(), nullptr);
}

// Three faces on one edge away from the plane: the third gets an edge of its own, so that no
// edge of a result holds more than two faces and each face is held by its three edges.
TEST(QGM_PlanarCutting, AThirdFaceOnAnEdgeGetsAnEdgeOfItsOwn) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-500), G(500));
  // The prism's top corners are nodes 4 to 7; a fin stands on the top's diagonal from 4 to 6.
  const int fin = builder.AddNode(GP(300, 700, 1200));
  builder.AddFace({4, 6, fin});
  TCut cut(*mesh, false);
  auto upper = cut.Cut->TakeUpperMesh();
  ASSERT_NE(upper, nullptr);
  // The top, three pieces of each side, the fin.
  EXPECT_EQ(LiveFaces(*upper), 2 + 4 * 3 + 1);
  for (int32_t i = 0; i < upper->GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = upper->GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      EXPECT_TRUE(edge->Face1 == face || edge->Face2 == face) << i;
  }
}

std::set<const TMeshNodeRecord*> UsedNodesAt(const TQGM_VirtualMesh& mesh, float x, float y,
                                             float z) {
  std::set<const TMeshNodeRecord*> nodes;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(e) || QGM_GetEdgeFaceCount(e) == 0) continue;
    for (const TMeshNodeRecord* n : {e->Node1, e->Node2})
      if (std::fabs(n->X - x) < 1e-5f && std::fabs(n->Y - y) < 1e-5f && std::fabs(n->Z - z) < 1e-5f)
        nodes.insert(n);
  }
  return nodes;
}

TEST(QGM_PlanarCutting, ContoursTouchingAtACutPointShareItsNode) {
  // Two boxes meeting along one vertical edge line: both contours pass through (1000, 1000).
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-500), G(500));
  AddPrism(builder, Rectangle(G(1000), G(1000), G(2000), G(2000)), G(-500), G(500));
  TCut cut(*mesh, true);
  auto upper = cut.Cut->TakeUpperMesh();
  auto lower = cut.Cut->TakeLowerMesh();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  for (TQGM_BasicMesh* piece : {upper.get(), lower.get()}) {
    EXPECT_EQ(UsedNodesAt(*piece, O(1000), O(1000), 0).size(), 1u);
    const auto caps = cuttingtest::FlatFacesAt(*piece, 0, 1e-6f);
    EXPECT_NEAR(caps.Area, 2.0, 1e-4);
    EXPECT_TRUE(piece->IsClosed());
  }
  EXPECT_FALSE(cut.Cut->GetProblem());
}

TEST(QGM_PlanarCutting, ARegionWhoseEvidenceConflictsIsAProblemEvenWhenBothPiecesAreClosed) {
  // Two boxes side by side sharing the side x = 1000 (all of it, or a part): each region's
  // border holds the other box's side, running against it. Both regions are capped and both
  // pieces come out closed and oriented: only the conflicting evidence makes the problem.
  for (const int32_t from : {0, 200}) {
    SCOPED_TRACE(from);
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    TTestMeshBuilder builder(*mesh);
    AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-500), G(500));
    AddPrism(builder, Rectangle(G(1000), G(from), G(2000), G(1000 - from)), G(-400), G(400));
    TCut cut(*mesh, true);
    auto upper = cut.Cut->TakeUpperMesh();
    auto lower = cut.Cut->TakeLowerMesh();
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(cut.Cut->TakeMixedMesh(), nullptr);
    const double area = 1.0 + (1000.0 - 2 * from) / 1000;
    for (TQGM_BasicMesh* piece : {upper.get(), lower.get()}) {
      EXPECT_TRUE(piece->IsClosed());
      EXPECT_FALSE(piece->HasFlippedFaces());
      EXPECT_NEAR(cuttingtest::FlatFacesAt(*piece, 0, 1e-6f).Area, area, 1e-4);
    }
    EXPECT_TRUE(cut.Cut->GetProblem());
  }
}

TEST(QGM_PlanarCutting, OverlappingContoursAreSplitAtTheirCrossings) {
  // Two separate boxes overlapping in the plane: the caps cover their union, with new nodes
  // where the outlines cross.
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  // Heights chosen so that no side diagonal meets the plane at a crossing of the outlines.
  AddPrism(builder, Rectangle(G(0), G(0), G(1000), G(1000)), G(-300), G(700));
  AddPrism(builder, Rectangle(G(500), G(500), G(1500), G(1500)), G(-200), G(600));
  TCut cut(*mesh, true);
  auto upper = cut.Cut->TakeUpperMesh();
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(UsedNodesAt(*upper, O(1000), O(500), 0).size(), 1u);
  EXPECT_EQ(UsedNodesAt(*upper, O(500), O(1000), 0).size(), 1u);
  const auto caps = cuttingtest::FlatFacesAt(*upper, 0, 1e-6f);
  EXPECT_NEAR(caps.Area, 1.75, 1e-4);
  EXPECT_LT(caps.NormalSum.z, 0);
  // The regions covered by one box only see the other box's outline running against them.
  EXPECT_TRUE(cut.Cut->GetProblem());
}

TEST(QGM_PlanarCutting, ATubeGetsAnnularCapsOrTwoBordersPerSide) {
  const int corners = 16;
  const double ring = cuttingtest::PolygonArea(cuttingtest::RegularPolygon(10, corners)) -
                      cuttingtest::PolygonArea(cuttingtest::RegularPolygon(5, corners));
  for (const bool caps : {true, false}) {
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    TTestMeshBuilder builder(*mesh);
    cuttingtest::AddTube(builder, 10, 5, corners, G(-5000), G(5000));
    TCut cut(*mesh, caps);
    auto upper = cut.Cut->TakeUpperMesh();
    auto lower = cut.Cut->TakeLowerMesh();
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    SCOPED_TRACE(caps ? "caps" : "no caps");
    EXPECT_EQ(cut.Cut->GetProblem(), !caps);
    for (auto* piece : {upper.get(), lower.get()}) {
      const bool isUpper = piece == upper.get();
      TQGM_Mesh_Advanced view(*piece);
      EXPECT_EQ(view.GetHoleCount(), caps ? 0 : 2);
      EXPECT_EQ(piece->IsClosed(), caps);
      const auto flat = cuttingtest::FlatFacesAt(*piece, 0, 1e-6f);
      if (caps) {
        // The cap's corners lie on the cut points, which floor to the grid: within a cell.
        EXPECT_NEAR(flat.Area, ring, ring * 0.002);
        EXPECT_EQ(flat.NormalSum.z < 0, isUpper);
        EXPECT_FALSE(piece->HasFlippedFaces());
      } else {
        EXPECT_EQ(flat.Count, 0);
      }
    }
  }
}


}  // namespace
