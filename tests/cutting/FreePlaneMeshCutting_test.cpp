#include "cutting/FreePlaneMeshCutting.h"

#include "foundation/VectorMath.h"
#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/common/TestMeshes.h"
#include "tests/cutting/CuttingTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr float Unit = 0.001f;
constexpr TVector3f XAxis{1, 0, 0};
constexpr TVector3f YAxis{0, 1, 0};

TOutboxRecord Box(const TQGM_VirtualMesh& mesh) { return mesh.GetOutbox(nullptr); }

TEST(FreePlaneMeshCutting, ACubeCutThroughItsMiddleGivesTwoClosedPiecesWithCaps) {
  auto cube = cuttingtest::Box(0, 0, 0, 10, 10, 10);
  TGMPLibrary library;
  for (const bool stitch : {false, true}) {
    TFreePlaneMeshCutting cut(*cube, nullptr, {5, 5, 5}, XAxis, YAxis, &library, Unit, true,
                              false, 100, 100);
    SCOPED_TRACE(stitch ? "stitched" : "as cut");
    EXPECT_TRUE(cut.GetPlanarCutting().HasBothSides());
    EXPECT_FALSE(cut.GetPlanarCutting().GetProblem());
    auto upper = cut.GetNextResultMesh(stitch, 0.005f);
    auto lower = cut.GetNextResultMesh(stitch, 0.005f);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_GT(Box(*upper).Minimum.z, 4.99f);
    EXPECT_LT(Box(*lower).Maximum.z, 5.01f);
    for (auto* piece : {upper.get(), lower.get()}) {
      EXPECT_TRUE(piece->IsClosed());
      EXPECT_FALSE(piece->HasFlippedFaces());
      EXPECT_EQ(piece->GetShellCount(), 1);
      EXPECT_NEAR(cuttingtest::Volume(*piece), 500, 1.0);
      // The cap covers the square; its normal points out of the piece.
      const auto cap = cuttingtest::FlatFacesAt(*piece, 5, 0.002f);
      EXPECT_GE(cap.Count, 2);
      EXPECT_NEAR(cap.Area, 100, 0.1);
      EXPECT_EQ(cap.NormalSum.z < 0, piece == upper.get());
    }
    EXPECT_NEAR(cuttingtest::Volume(*upper) + cuttingtest::Volume(*lower), 1000, 1.0);
  }
}

TEST(FreePlaneMeshCutting, SpheresCutAtSeveralHeightsGiveClosedPiecesOfTheWholeVolume) {
  auto sphere = cuttingtest::UVSphere(20, 48, 25);
  ASSERT_TRUE(sphere->IsClosed());
  const float whole = cuttingtest::Volume(*sphere);
  TGMPLibrary library;
  for (const float height : {0.0f, 0.37f, -11.2f, 19.5f}) {
    TFreePlaneMeshCutting cut(*sphere, nullptr, {0.2f, -0.1f, height}, XAxis, YAxis, &library,
                              Unit, true, false, 100, 100);
    SCOPED_TRACE(height);
    EXPECT_FALSE(cut.GetPlanarCutting().GetProblem());
    auto upper = cut.GetNextResultMesh(true, 0.005f);
    auto lower = cut.GetNextResultMesh(true, 0.005f);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    for (auto* piece : {upper.get(), lower.get()}) {
      EXPECT_TRUE(piece->IsClosed());
      EXPECT_FALSE(piece->HasFlippedFaces());
      EXPECT_TRUE(piece->AllFacesValid());
      EXPECT_EQ(piece->GetShellCount(), 1);
    }
    EXPECT_NEAR(cuttingtest::Volume(*upper) + cuttingtest::Volume(*lower), whole, whole * 0.001f);
  }
}

TEST(FreePlaneMeshCutting, TheUpperSideIsTheSideOfXCrossY) {
  // With the axes swapped, x × y points down: the first result is the lower half of the cube.
  auto cube = cuttingtest::Box(0, 0, 0, 10, 10, 10);
  TGMPLibrary library;
  TFreePlaneMeshCutting cut(*cube, nullptr, {5, 5, 5}, YAxis, XAxis, &library, Unit, true, false,
                            100, 100);
  auto first = cut.GetNextResultMesh(false, 0.005f);
  ASSERT_NE(first, nullptr);
  EXPECT_LT(Box(*first).Maximum.z, 5.01f);
  EXPECT_TRUE(first->IsClosed());
  EXPECT_FALSE(first->HasFlippedFaces());
  EXPECT_GT(cuttingtest::Volume(*first), 499);
}

TEST(FreePlaneMeshCutting, ResultsComeUpperLowerThenNothingInWorldCoordinates) {
  // The part is turned by 30 degrees about z and moved; the plane is the world's z = 3.
  auto cube = cuttingtest::Box(-2, -2, -2, 2, 2, 2);
  TMMatrix part = TMMatrix::CreateRotationXYZ(0, 0, 1, std::numbers::pi_v<float> / 6);
  TMMatrix placed = TMMatrix::CreateTranslationXYZ(10, 20, 3);
  placed.Multiply(part);
  TGMPLibrary library;
  TFreePlaneMeshCutting cut(*cube, &placed, {0, 0, 3}, XAxis, YAxis, &library, Unit, true, false,
                            100, 100);
  auto upper = cut.GetNextResultMesh(true, 0.005f);
  auto lower = cut.GetNextResultMesh(true, 0.005f);
  EXPECT_EQ(cut.GetNextResultMesh(true, 0.005f), nullptr);
  EXPECT_EQ(cut.GetNextResultMesh(true, 0.005f), nullptr);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // A square of side 4 turned by 30 degrees reaches 2 (cos 30 + sin 30) from its centre.
  const float reach = 2 * (std::cos(std::numbers::pi_v<float> / 6) + 0.5f);
  const TOutboxRecord u = Box(*upper), l = Box(*lower);
  EXPECT_NEAR(u.Minimum.z, 3, 0.002);
  EXPECT_NEAR(u.Maximum.z, 5, 0.002);
  EXPECT_NEAR(l.Minimum.z, 1, 0.002);
  EXPECT_NEAR(l.Maximum.z, 3, 0.002);
  for (const TOutboxRecord& b : {u, l}) {
    EXPECT_NEAR(b.Minimum.x, 10 - reach, 0.002);
    EXPECT_NEAR(b.Maximum.x, 10 + reach, 0.002);
    EXPECT_NEAR(b.Minimum.y, 20 - reach, 0.002);
    EXPECT_NEAR(b.Maximum.y, 20 + reach, 0.002);
  }
  EXPECT_NEAR(cuttingtest::Volume(*upper) + cuttingtest::Volume(*lower), 64, 0.064);
}

TEST(FreePlaneMeshCutting, AZeroRectangleIsCutAsOneTenthAroundTheOrigin) {
  // Half extents of 0.1 mm: a cube of half size 0.05 lies within, one of 0.15 does not and
  // stays whole as the mixed result.
  struct Case {
    float half;
    bool cut;
  };
  TGMPLibrary library;
  for (const Case c : {Case{0.05f, true}, Case{0.15f, false}}) {
    auto cube = cuttingtest::Box(-c.half, -c.half, -c.half, c.half, c.half, c.half);
    TFreePlaneMeshCutting cut(*cube, nullptr, {0, 0, 0}, XAxis, YAxis, &library, Unit, true, true,
                              0, 0);
    EXPECT_FLOAT_EQ(cut.GetHalfWidth(), 0.1f);
    EXPECT_FLOAT_EQ(cut.GetHalfHeight(), 0.1f);
    auto first = cut.GetNextResultMesh(false, 0.005f);
    auto second = cut.GetNextResultMesh(false, 0.005f);
    ASSERT_NE(first, nullptr) << c.half;
    if (c.cut) {
      ASSERT_NE(second, nullptr) << c.half;
      EXPECT_TRUE(first->IsClosed());
      EXPECT_LT(Box(*first).Maximum.z - Box(*first).Minimum.z, c.half * 1.01f);
    } else {
      EXPECT_EQ(second, nullptr) << c.half;
      EXPECT_EQ(first->GetFaceCount(), 12);
    }
  }
}

TEST(FreePlaneMeshCutting, StitchingAResultClosesItsThreeEdgeHoles) {
  // The cube lacks one triangle of its top: only the stitched upper result is closed again.
  TGMPLibrary library;
  for (const bool stitch : {false, true}) {
    auto cube = cuttingtest::Box(0, 0, 0, 10, 10, 10);
    auto open = std::make_unique<TQGM_BasicMesh>();
    for (int32_t i = 0; i < cube->GetNodeCount(); ++i) {
      TMeshNodeRecord* node = open->AddNode();
      *node = *cube->GetNode(i);
    }
    for (int32_t i = 0; i < cube->GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = cube->GetEdge(i);
      open->AddEdge(open->GetNode(e->Node1->Tag), open->GetNode(e->Node2->Tag));
    }
    // Face 3 is the second triangle of the top (see AddPrism).
    for (int32_t i = 0; i < cube->GetFaceCount(); ++i) {
      if (i == 3) continue;
      const TMeshFaceRecord* f = cube->GetFace(i);
      open->AddFace(open->GetEdge(f->Edge1->Index), open->GetEdge(f->Edge2->Index),
                    open->GetEdge(f->Edge3->Index));
    }
    ASSERT_FALSE(open->IsClosed());
    TFreePlaneMeshCutting cut(*open, nullptr, {5, 5, 5}, XAxis, YAxis, &library, Unit, true,
                              false, 100, 100);
    EXPECT_TRUE(cut.GetPlanarCutting().GetProblem());
    auto upper = cut.GetNextResultMesh(stitch, 0.005f);
    auto lower = cut.GetNextResultMesh(stitch, 0.005f);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->IsClosed(), stitch);
    EXPECT_FALSE(upper->HasFlippedFaces());
    EXPECT_TRUE(lower->IsClosed());
  }
}

TEST(FreePlaneMeshCutting, HalfExtentsRoundToTheNearestCellTiesToEven) {
  // 100.5 cells wide round to 100: a box whose side lies at cell 101 is then not cut.
  const auto g = [](int32_t k) { return (static_cast<float>(k) + 0.5f) * Unit; };
  struct Case {
    float halfWidth;
    bool cut;
  };
  const float tie = 100.5f * Unit;
  ASSERT_EQ(tie / Unit, 100.5f);
  TGMPLibrary library;
  for (const Case c : {Case{tie, false}, Case{101 * Unit, true}}) {
    auto box = cuttingtest::Box(g(-50), g(-50), g(-50), g(101), g(50), g(50));
    TFreePlaneMeshCutting cut(*box, nullptr, {0, 0, 0}, XAxis, YAxis, &library, Unit, true, true,
                              c.halfWidth, 0);
    cut.GetNextResultMesh(false, 0.005f);
    const bool second = cut.GetNextResultMesh(false, 0.005f) != nullptr;
    EXPECT_EQ(second, c.cut) << c.halfWidth;
  }
}

TEST(FreePlaneMeshCutting, EdgesOf30Point4OrMoreAreSplitFirst) {
  // A bar along x through the plane z = 0; its long edges are split only from 30.4 on. Edges
  // beyond 32 grid thousand would not fit the integer mesh at all.
  struct Case {
    float length;
    bool split;
  };
  TGMPLibrary library;
  for (const Case c : {Case{30.0f, false}, Case{31.0f, true}, Case{45.0f, true}}) {
    auto bar = cuttingtest::Box(0, 0, -1, c.length, 1, 1);
    TFreePlaneMeshCutting cut(*bar, nullptr, {0, 0, 0}, XAxis, YAxis, &library, Unit, true, false,
                              100, 100);
    auto upper = cut.GetNextResultMesh(false, 0.005f);
    ASSERT_NE(upper, nullptr) << c.length;
    float longest = 0;
    for (int32_t i = 0; i < upper->GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = upper->GetEdge(i);
      if (QGM_IsLiveEdge(e) && std::fabs(e->Node1->Y - e->Node2->Y) < 1e-6f &&
          std::fabs(e->Node1->Z - e->Node2->Z) < 1e-6f)
        longest = std::max(longest, QGM_GetEdgeLength(e));
    }
    if (c.split) EXPECT_LT(longest, 30.4f) << c.length;
    else EXPECT_NEAR(longest, c.length, 0.002f);
    EXPECT_TRUE(upper->IsClosed()) << c.length;
  }
}

// A node's coordinates as bits, so that a set of them compares positions bit for bit.
using TBits = std::tuple<uint32_t, uint32_t, uint32_t>;
TBits Bits(float x, float y, float z) {
  uint32_t b[3];
  std::memcpy(&b[0], &x, 4);
  std::memcpy(&b[1], &y, 4);
  std::memcpy(&b[2], &z, 4);
  return {b[0], b[1], b[2]};
}

TEST(FreePlaneMeshCutting, NodesThePlaneLeavesAloneKeepTheirCoordinatesBitForBit) {
  // Each case: a part, its placement, and the plane through the origin with normal x × y. Every
  // placed source node farther than two grid units from the plane must come out unchanged, and
  // every result node is one of them or lies on the plane.
  TMMatrix turned = TMMatrix::CreateTranslationXYZ(3.7f, -1.3f, 0.45f);
  turned.Multiply(TMMatrix::CreateRotationXYZ(0.3f, 0.4f, 1, 0.7f));
  TVector3f centre{10, 10, 10};
  turned.TransformXYZ(centre.x, centre.y, centre.z);
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> mesh;
    const TMMatrix* matrix;
    TVector3f origin, x, y;
    float halfVolume;
  };
  Case cases[] = {
      {"20 mm box at x = 10", cuttingtest::Box(0, 0, 0, 20, 20, 20), nullptr, {10, 0, 0},
       {0, 1, 0}, {0, 0, 1}, 4000},
      {"20 mm box, turned and moved, at a slant", cuttingtest::Box(0, 0, 0, 20, 20, 20), &turned,
       centre, {0.6f, 0.8f, 0}, {0, 0, 1}, 0},
      {"sphere across z = 0.37", cuttingtest::UVSphere(20, 48, 25), nullptr, {0.2f, -0.1f, 0.37f},
       XAxis, YAxis, 0},
  };
  TGMPLibrary library;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<TBits> untouched;
    std::set<TBits> placed;
    const TVector3d n = Cross(TVector3d{c.x.x, c.x.y, c.x.z}, TVector3d{c.y.x, c.y.y, c.y.z});
    const auto planeDistance = [&](float x, float y, float z) {
      const TVector3d d{x - static_cast<double>(c.origin.x), y - static_cast<double>(c.origin.y),
                        z - static_cast<double>(c.origin.z)};
      return std::fabs(Dot(n, d)) / std::sqrt(Dot(n, n));
    };
    for (int32_t i = 0; i < c.mesh->GetNodeCount(); ++i) {
      TMeshNodeRecord node = *c.mesh->GetNode(i);
      if (c.matrix != nullptr) c.matrix->TransformXYZ(node.X, node.Y, node.Z);
      placed.insert(Bits(node.X, node.Y, node.Z));
      if (planeDistance(node.X, node.Y, node.Z) > 2 * Unit)
        untouched.insert(Bits(node.X, node.Y, node.Z));
    }
    ASSERT_FALSE(untouched.empty());
    TFreePlaneMeshCutting cut(*c.mesh, c.matrix, c.origin, c.x, c.y, &library, Unit, true, false,
                              100, 100);
    std::set<TBits> seen;
    int32_t results = 0;
    while (auto piece = cut.GetNextResultMesh(false, 0.005f)) {
      ++results;
      EXPECT_TRUE(piece->IsClosed());
      // The cut nodes lie on the box's edges: each half is whole to a hundredth of a cubic
      // millimetre, where cut nodes a grid unit inside the section would cost 0.2 to 0.4.
      if (c.halfVolume > 0) {
        EXPECT_NEAR(cuttingtest::Volume(*piece), c.halfVolume, 0.01f);
      }
      for (int32_t i = 0; i < piece->GetNodeCount(); ++i) {
        const TMeshNodeRecord* node = piece->GetNode(i);
        const TBits bits = Bits(node->X, node->Y, node->Z);
        seen.insert(bits);
        if (placed.count(bits) == 0) {
          EXPECT_LT(planeDistance(node->X, node->Y, node->Z), 2 * Unit)
              << node->X << " " << node->Y << " " << node->Z;
        }
      }
    }
    EXPECT_EQ(results, 2);
    for (const TBits& bits : untouched) EXPECT_EQ(seen.count(bits), 1u);
  }
}

// The plane x = 10 through a box of 20 mm. The grid rounds the nodes' coordinates in the
// plane's frame down, which moves a corner whose coordinate falls a little short of a grid
// step by a whole unit; the nodes the cut makes on the box's edges lie on those edges anyway:
// the corners of the caps are the box's, and the halves hold the box's 8,000 mm³ (a grid unit
// inside the section would lose 0.4 of them). The frame is taken as the cutting plane gives it,
// from a turn by 90 degrees (whose cosine is not 0 in singles), and as exact axes; around the
// plane only and with the whole mesh on the grid.
TEST(FreePlaneMeshCutting, NewNodesOnThePartsEdgesLieOnThoseEdges) {
  const TMMatrix turn = TMMatrix::CreateRotationXYZ(0, 1, 0, std::numbers::pi_v<float> / 2);
  const TMVector zero = turn.TransformPoint(TMVector(0, 0, 0));
  TMVector turnedX = turn.TransformPoint(TMVector(1, 0, 0));
  turnedX.Subtract(zero);
  TMVector turnedY = turn.TransformPoint(TMVector(0, 1, 0));
  turnedY.Subtract(zero);
  struct Case {
    const char* name;
    float boxX;  // where the box begins along x
    TVector3f origin, x, y;
    float smaller, larger;  // the halves' volumes
  };
  const Case cases[] = {
      {"box from x = -8.7, turned frame", -8.7f, {10, 10, 10}, turnedX.GetRecord(),
       turnedY.GetRecord(), 520, 7480},
      {"box from x = 0, turned frame", 0, {10, 10, 10}, turnedX.GetRecord(),
       turnedY.GetRecord(), 4000, 4000},
      {"box from x = 0, frame along y and z", 0, {10, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4000, 4000},
  };
  using TReach = TFreePlaneMeshCutting::TReach;
  TGMPLibrary library;
  for (const Case& c : cases)
    for (const TReach reach : {TReach::AroundPlane, TReach::WholeMesh}) {
      SCOPED_TRACE(std::string(c.name) +
                   (reach == TReach::AroundPlane ? ", around the plane" : ", whole mesh"));
      auto box = cuttingtest::Box(c.boxX, 0, 0, c.boxX + 20, 20, 20);
      TFreePlaneMeshCutting cut(*box, nullptr, c.origin, c.x, c.y, &library, Unit, true, false,
                                100, 100, nullptr, 1, nullptr, reach);
      EXPECT_FALSE(cut.GetPlanarCutting().GetProblem());
      std::vector<double> volumes;
      while (auto piece = cut.GetNextResultMesh(false, 0.005f)) {
        EXPECT_TRUE(piece->IsClosed());
        volumes.push_back(cuttingtest::Volume(*piece));
        // Every node on the plane is a corner of the cap, on one of the box's four edges that
        // the plane crosses, or lies on one of its faces.
        std::set<std::pair<long, long>> corners;
        for (int32_t i = 0; i < piece->GetNodeCount(); ++i) {
          const TMeshNodeRecord* node = piece->GetNode(i);
          if (std::fabs(node->X - 10) > 2 * Unit) continue;
          EXPECT_NEAR(node->X, 10, 1e-5f);
          const bool sideY = std::fabs(node->Y) < 1e-5f || std::fabs(node->Y - 20) < 1e-5f;
          const bool sideZ = std::fabs(node->Z) < 1e-5f || std::fabs(node->Z - 20) < 1e-5f;
          EXPECT_TRUE(sideY || sideZ) << node->Y << " " << node->Z;
          if (sideY && sideZ) corners.emplace(std::lround(node->Y), std::lround(node->Z));
        }
        EXPECT_EQ(corners, (std::set<std::pair<long, long>>{{0, 0}, {0, 20}, {20, 0}, {20, 20}}));
      }
      ASSERT_EQ(volumes.size(), 2u);
      std::sort(volumes.begin(), volumes.end());
      EXPECT_NEAR(volumes[0], c.smaller, 0.01);
      EXPECT_NEAR(volumes[1], c.larger, 0.01);
      EXPECT_NEAR(volumes[0] + volumes[1], 8000, 0.01);
    }
}

TEST(FreePlaneMeshCutting, NodesOnThePlaneStayLiftedOneGridUnit) {
  // An octahedron cut through its four equator nodes: they count as above and stay one grid
  // unit up, where the cut saw them; their lower faces end on cut nodes just below them.
  auto octahedron = testmeshes::MakeMesh(
      {{10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {0, 0, 10}, {0, 0, -10}},
      {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {1, 0, 5}, {2, 1, 5}, {3, 2, 5}, {0, 3, 5}});
  TGMPLibrary library;
  TFreePlaneMeshCutting cut(*octahedron, nullptr, {0, 0, 0}, XAxis, YAxis, &library, Unit, true,
                            false, 100, 100);
  auto upper = cut.GetNextResultMesh(false, 0.005f);
  ASSERT_NE(upper, nullptr);
  int32_t lifted = 0;
  for (int32_t i = 0; i < upper->GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = upper->GetNode(i);
    if (node->Z > 0 && node->Z < 0.01f) {
      EXPECT_EQ(node->Z, Unit);
      EXPECT_NEAR(std::fabs(node->X) + std::fabs(node->Y), 10, 2 * Unit);
      ++lifted;
    }
  }
  EXPECT_EQ(lifted, 4);
  EXPECT_TRUE(upper->IsClosed());
  EXPECT_FALSE(upper->HasFlippedFaces());
}

// A prism 20 deep along y (0 .. 20) over a counter-clockwise profile in the x, z plane, its two
// ends made of the given triangles of the profile's corners.
std::unique_ptr<TQGM_BasicMesh> ProfilePrism(const std::vector<cuttingtest::TPoint2>& profile,
                                             const std::vector<std::array<int, 3>>& ends) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  const int n = static_cast<int>(profile.size());
  // Built over the profile in x, y with z from -20 to 0, then turned a quarter about x.
  std::vector<int> b(n), t(n);
  for (int i = 0; i < n; ++i) b[i] = builder.AddNode({profile[i].x, profile[i].y, -20});
  for (int i = 0; i < n; ++i) t[i] = builder.AddNode({profile[i].x, profile[i].y, 0});
  for (const auto& e : ends) {
    builder.AddFace({b[e[0]], b[e[2]], b[e[1]]});
    builder.AddFace({t[e[0]], t[e[1]], t[e[2]]});
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    builder.AddFace({b[i], b[j], t[j]});
    builder.AddFace({b[i], t[j], t[i]});
  }
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = mesh->GetNode(i);
    const float y = node->Y;
    node->Y = -node->Z;
    node->Z = y;
  }
  return mesh;
}

// A closed frustum over two squares around the same axis: side x side at the bottom, top x top
// at the top. The faces of the sides that reach the top with an edge start at a different corner
// from side to side, so that each of a face's corners in turn stands off the top's plane.
std::unique_ptr<TQGM_BasicMesh> Frustum(float side, float top, float height) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  const float c = std::max(side, top) / 2;
  const auto square = [&](float s, float z) {
    const float h = s / 2;
    return std::array<int, 4>{builder.AddNode({c - h, c - h, z}), builder.AddNode({c + h, c - h, z}),
                              builder.AddNode({c + h, c + h, z}), builder.AddNode({c - h, c + h, z})};
  };
  const auto b = square(side, 0);
  const auto t = square(top, height);
  builder.AddFace({b[0], b[2], b[1]});
  builder.AddFace({b[0], b[3], b[2]});
  builder.AddFace({t[0], t[1], t[2]});
  builder.AddFace({t[0], t[2], t[3]});
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    builder.AddFace({b[i], b[j], t[j]});
    const std::array<int, 3> face{b[i], t[j], t[i]};
    builder.AddFace({face[i % 3], face[(i + 1) % 3], face[(i + 2) % 3]});
  }
  return mesh;
}

// A plane lying on faces of the part cuts as the exact cut does: the faces in the plane go
// wholly to the side of the part's material, rather than one grid unit up as a film of their own
// (a piece, or hung on the piece above, joining what lies apart). So does a plane touching the
// part only at a tip or along a ridge: the part stays whole, rather than giving up a tip or a
// sliver one grid unit high as a piece. Around the plane only and with the whole mesh on the
// grid, on one worker and on three.
TEST(FreePlaneMeshCutting, APlaneOnFacesOfThePartLeavesNoFilm) {
  struct Piece {
    bool exists;
    double volume, area;
    int32_t shells;
    std::array<float, 6> box;  // the least x, y, z, then the greatest
  };
  const Piece none{false, 0, 0, 0, {}};
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> part;
    float height;  // of the plane z = height
    Piece upper, lower;  // neither: the part stays whole
  };
  Case cases[] = {
      {"cube at its top face", cuttingtest::Box(0, 0, 0, 20, 20, 20), 20, none, none},
      // Its sides, with two corners on the plane, lean out over the material: only the faces
      // wholly in the plane decide.
      {"frustum wider at the top, at its top face", Frustum(10, 20, 10), 10, none, none},
      {"cube at its bottom face", cuttingtest::Box(0, 0, 0, 20, 20, 20), 0, none, none},
      {"L prism at its step",
       ProfilePrism({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
                    {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}),
       10,
       {true, 2000, 1000, 1, {0, 0, 10, 10, 20, 20}},
       {true, 4000, 1600, 1, {0, 0, 0, 20, 20, 10}}},
      {"U prism at its step, two towers above",
       ProfilePrism({{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
                    {{0, 1, 5}, {1, 4, 5}, {1, 2, 4}, {2, 3, 4}, {0, 5, 6}, {0, 6, 7}}),
       10,
       {true, 4000, 2000, 2, {0, 0, 10, 30, 20, 20}},
       {true, 6000, 2200, 1, {0, 0, 0, 30, 20, 10}}},
      {"L prism upside down at its overhang",
       ProfilePrism({{0, 20}, {0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}},
                    {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}),
       10,
       {true, 4000, 1600, 1, {0, 0, 10, 20, 20, 20}},
       {true, 2000, 1000, 1, {0, 0, 0, 10, 20, 10}}},
      {"pyramid at its apex", cuttingtest::SquarePyramid(20, 0, 10), 10, none, none},
      {"roof prism at its ridge", ProfilePrism({{0, 0}, {20, 0}, {10, 10}}, {{0, 1, 2}}), 10,
       none, none},
      // The material lies above the tip: it stays up, where the whole part lies.
      {"pyramid on its tip at its tip", cuttingtest::SquarePyramid(20, 10, -10), 0, none, none},
      {"pyramid below its apex",
       cuttingtest::SquarePyramid(20, 0, 10),
       5,
       {true, 1000.0 / 6, 100 + 100 * std::numbers::sqrt2, 1, {5, 5, 5, 15, 15, 10}},
       {true, 7000.0 / 6, 500 + 300 * std::numbers::sqrt2, 1, {0, 0, 0, 20, 20, 5}}},
  };
  using TReach = TFreePlaneMeshCutting::TReach;
  TGMPLibrary library;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.part->IsClosed()) << c.name;
    ASSERT_FALSE(c.part->HasFlippedFaces()) << c.name;
    ASSERT_GT(cuttingtest::Volume(*c.part), 0) << c.name;
    for (const TReach reach : {TReach::AroundPlane, TReach::WholeMesh})
      for (const size_t workers : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE(std::string(c.name) +
                     (reach == TReach::AroundPlane ? ", around the plane" : ", whole mesh") +
                     ", workers " + std::to_string(workers));
        TFreePlaneMeshCutting cut(*c.part, nullptr, {0, 0, c.height}, XAxis, YAxis, &library,
                                  Unit, true, false, 100, 100, nullptr, workers, nullptr, reach);
        EXPECT_EQ(cut.GetPlanarCutting().HasBothSides(), c.upper.exists || c.lower.exists);
        EXPECT_FALSE(cut.GetPlanarCutting().GetProblem());
        for (const Piece* expected : {&c.upper, &c.lower}) {
          if (!expected->exists) continue;
          auto piece = cut.GetNextResultMesh(false, 0.005f);
          ASSERT_TRUE(piece != nullptr);
          EXPECT_TRUE(piece->IsClosed());
          EXPECT_FALSE(piece->HasFlippedFaces());
          float volume = 0, area = 0;
          piece->GetVolumeAndArea(volume, area, nullptr);
          // One grid unit on the cap at most.
          EXPECT_NEAR(volume, expected->volume, 0.5);
          EXPECT_NEAR(area, expected->area, 0.5);
          EXPECT_EQ(piece->GetShellCount(), expected->shells);
          const TOutboxRecord box = Box(*piece);
          const float found[6] = {box.Minimum.x, box.Minimum.y, box.Minimum.z,
                                  box.Maximum.x, box.Maximum.y, box.Maximum.z};
          for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(found[k], expected->box[k], 0.002) << k;
        }
        EXPECT_TRUE(cut.GetNextResultMesh(false, 0.005f) == nullptr);
      }
  }
}

// A plane a micrometre under a tip cuts off a piece only where the tip's section keeps a volume:
// the section of a cone of many sides is far narrower than the stitch's tolerance, its cut nodes
// merge, and what is left above is nothing, or two faces back to back on the same three nodes.
// Such a side is empty and the cut says there is none, as for a plane at the tip itself; the
// other side's piece is the part less its point. The sections of pyramids of few sides stay
// wider, and their tips are true pieces with a volume, however small; so is a slab a micrometre
// thick. Around the plane only and with the whole mesh on the grid, on one worker and on four.
TEST(FreePlaneMeshCutting, APieceWithoutVolumeUnderATipIsNoPiece) {
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> part;
    float height;  // of the plane z = height
    bool upper, lower;  // whether each side holds a piece
    // The pieces' volumes, where large: within 0.2, which the point of a cone merged a
    // micrometre lower may cost; 0 for a tip, which must merely have a volume.
    double upperVolume, lowerVolume;
  };
  const auto cone = [](int sides) { return cuttingtest::Cone(sides, 10, 0, 0, 0, {0, 0, 15}); };
  const auto coneVolume = [](int sides) {
    return 15.0 / 3 * cuttingtest::PolygonArea(cuttingtest::RegularPolygon(10, sides));
  };
  Case cases[] = {
      {"32-sided cone 1 um under its apex", cone(32), 14.999f, false, true, 0, coneVolume(32)},
      {"100-sided cone 1 um under its apex", cone(100), 14.999f, false, true, 0,
       coneVolume(100)},
      {"16-sided cone 1 um under its apex", cone(16), 14.999f, false, true, 0, coneVolume(16)},
      {"32-sided cone off the axis, leaning, 1 um under its apex",
       cuttingtest::Cone(32, 10, 23.7f, -11.3f, 0, {27.1f, -9.2f, 15}), 14.999f, false, true, 0,
       coneVolume(32)},
      {"bicone 1 um under its upper apex",
       cuttingtest::Cone(32, 10, 0, 0, 0, {0, 0, 15}, true), 14.999f, false, true, 0,
       2 * coneVolume(32)},
      {"bicone 1 um over its lower apex",
       cuttingtest::Cone(32, 10, 0, 0, 0, {0, 0, 15}, true), -14.999f, true, false,
       2 * coneVolume(32), 0},
      {"square pyramid 1 um under its apex", cuttingtest::SquarePyramid(20, 0, 10), 9.999f, true,
       true, 0, 4000.0 / 3},
      {"three-sided pyramid 1 um under its apex", cone(3), 14.999f, true, true, 0, coneVolume(3)},
      {"square pyramid on its tip 1 um over it", cuttingtest::SquarePyramid(20, 10, -10), 0.001f,
       true, true, 4000.0 / 3, 0},
      {"box 1 um under its top", cuttingtest::Box(0, 0, 0, 20, 20, 15), 14.999f, true, true, 0.4,
       6000 - 0.4},
      {"32-sided cone through its middle", cone(32), 7.5f, true, true, coneVolume(32) / 8,
       coneVolume(32) * 7 / 8},
      {"32-sided cone at its apex", cone(32), 15, false, false, 0, 0},
  };
  using TReach = TFreePlaneMeshCutting::TReach;
  TGMPLibrary library;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.part->IsClosed()) << c.name;
    ASSERT_FALSE(c.part->HasFlippedFaces()) << c.name;
    for (const TReach reach : {TReach::AroundPlane, TReach::WholeMesh})
      for (const size_t workers : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(std::string(c.name) +
                     (reach == TReach::AroundPlane ? ", around the plane" : ", whole mesh") +
                     ", workers " + std::to_string(workers));
        TFreePlaneMeshCutting cut(*c.part, nullptr, {0, 0, c.height}, XAxis, YAxis, &library,
                                  Unit, true, false, 100, 100, nullptr, workers, nullptr, reach);
        EXPECT_EQ(cut.GetPlanarCutting().HasBothSides(), c.upper && c.lower);
        EXPECT_FALSE(cut.GetPlanarCutting().GetProblem());
        for (const bool upper : {true, false}) {
          if (!(upper ? c.upper : c.lower)) continue;
          SCOPED_TRACE(upper ? "upper" : "lower");
          auto piece = cut.GetNextResultMesh(false, 0.005f);
          EXPECT_TRUE(piece != nullptr);
          if (piece == nullptr) continue;
          EXPECT_TRUE(piece->IsClosed());
          EXPECT_FALSE(piece->HasFlippedFaces());
          const float plane = upper ? Box(*piece).Minimum.z : Box(*piece).Maximum.z;
          EXPECT_NEAR(plane, c.height, 0.002);
          const double volume = cuttingtest::Volume(*piece);
          const double expected = upper ? c.upperVolume : c.lowerVolume;
          EXPECT_GT(volume, 0);
          if (expected > 0) {
            EXPECT_NEAR(volume, expected, 0.2);
          }
        }
        EXPECT_TRUE(cut.GetNextResultMesh(false, 0.005f) == nullptr);
      }
  }
}

// Every node's coordinate bits and every face's nodes, result after result.
struct TPieces {
  std::vector<TBits> Nodes;
  std::vector<std::array<int32_t, 3>> Faces;
  bool operator==(const TPieces&) const = default;
};

TPieces CutPieces(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TVector3f origin, TVector3f x,
                  TVector3f y) {
  TGMPLibrary library;
  // The whole mesh on the grid in every case: the cut around the plane writes the same faces
  // in an order of its own.
  TFreePlaneMeshCutting cut(mesh, matrix, origin, x, y, &library, Unit, true, false, 100, 100,
                            nullptr, 1, nullptr, TFreePlaneMeshCutting::TReach::WholeMesh);
  TPieces pieces;
  while (auto piece = cut.GetNextResultMesh(false, 0.005f)) {
    std::map<const TMeshNodeRecord*, int32_t> index;
    for (int32_t i = 0; i < piece->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = piece->GetNode(i);
      index[node] = static_cast<int32_t>(pieces.Nodes.size());
      pieces.Nodes.push_back(Bits(node->X, node->Y, node->Z));
    }
    for (int32_t i = 0; i < piece->GetFaceCount(); ++i) {
      TMeshNodeRecord *a, *b, *c;
      QGM_GetFaceNodes(piece->GetFace(i), a, b, c);
      pieces.Faces.push_back({index.at(a), index.at(b), index.at(c)});
    }
  }
  return pieces;
}

TEST(FreePlaneMeshCutting, ASourceCutWithoutACopyGivesWhatItsCopyGives) {
  // A source with a node no edge holds, or with tags that are not the node indexes, is copied
  // first; the same mesh without them is put on the grid as it is. Both give the same pieces,
  // bit for bit, turned and moved by a part matrix or not.
  TMMatrix turned = TMMatrix::CreateTranslationXYZ(3.7f, -1.3f, 0.45f);
  turned.Multiply(TMMatrix::CreateRotationXYZ(0.3f, 0.4f, 1, 0.7f));
  struct Case {
    const char* name;
    void (*change)(TQGM_BasicMesh& mesh);
  };
  const Case cases[] = {
      {"a node without an edge",
       [](TQGM_BasicMesh& mesh) {
         TMeshNodeRecord* node = mesh.AddNode();
         node->X = 1;
         node->Y = 2;
         node->Z = 3;
       }},
      {"node tags that are not their indexes",
       [](TQGM_BasicMesh& mesh) {
         for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) mesh.GetNode(i)->Tag = -1;
       }},
  };
  const TMMatrix* const matrices[] = {nullptr, &turned};
  for (const TMMatrix* matrix : matrices) {
    auto sphere = cuttingtest::UVSphere(20, 48, 25);
    const TPieces direct =
        CutPieces(*sphere, matrix, {0.2f, -0.1f, 0.37f}, {0.6f, 0.8f, 0}, {0, 0.28f, 0.96f});
    ASSERT_FALSE(direct.Faces.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (matrix != nullptr ? ", turned" : ""));
      auto changed = cuttingtest::UVSphere(20, 48, 25);
      c.change(*changed);
      EXPECT_TRUE(CutPieces(*changed, matrix, {0.2f, -0.1f, 0.37f}, {0.6f, 0.8f, 0},
                            {0, 0.28f, 0.96f}) == direct);
    }
  }
}

}  // namespace
