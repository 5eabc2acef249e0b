// The exact boolean pipeline end to end: volumes, closedness and orientation of the results on
// unit cubes and friends, the grid unit, and the weighting of subtracted operands.
#include "boolean3d/QGM_TopBoolean.h"

#include "tests/RaisedMessage.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cmath>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace booleantest;

// Every edge has two faces that run it in opposite directions.
void ExpectClosedAndOriented(const TQGM_VirtualMesh& mesh) {
  std::map<std::pair<const TMeshNodeRecord*, const TMeshNodeRecord*>, int> directed;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    ASSERT_NE(e->Face1, nullptr) << "edge " << i;
    ASSERT_NE(e->Face2, nullptr) << "edge " << i;
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(mesh.GetFace(i), a, b, c);
    ++directed[{a, b}];
    ++directed[{b, c}];
    ++directed[{c, a}];
  }
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
  }
}

// Nodes that faces use, edges and faces: V - E + F.
int32_t EulerCharacteristic(const TQGM_VirtualMesh& mesh) {
  std::set<const TMeshNodeRecord*> nodes;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    nodes.insert(mesh.GetEdge(i)->Node1);
    nodes.insert(mesh.GetEdge(i)->Node2);
  }
  return static_cast<int32_t>(nodes.size()) - mesh.GetEdgeCount() + mesh.GetFaceCount();
}

TEST(QGM_TopBoolean, UnitCubesGiveExactVolumes) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto shifted = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  const auto touching = MakeBox({1, 0, 0}, {2, 1, 1});
  const auto same = MakeBox({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    const TQGM_BasicMesh* b;
    TOp op;
    float volume;
    // -1: not checked; -2: as many as the first cube alone, after the long edges are split.
    int32_t faces;
  };
  const Case cases[] = {
      {"overlap union", shifted.get(), TOp::Add, 1.5f, -1},
      {"overlap difference", shifted.get(), TOp::Subtract, 0.5f, -1},
      {"overlap intersection", shifted.get(), TOp::Intersect, 0.5f, -1},
      // The shared face disappears: nothing inside remains.
      {"shared face union", touching.get(), TOp::Add, 2.0f, -1},
      {"identical union", same.get(), TOp::Add, 1.0f, -2},
      {"identical intersection", same.get(), TOp::Intersect, 1.0f, -2},
      {"identical difference", same.get(), TOp::Subtract, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMergedOperands merged = c.op == TOp::Subtract ? MergeOperands({a.get()}, {c.b})
                                                         : MergeOperands({a.get(), c.b});
    const auto result = RunBoolean(merged, c.op);
    EXPECT_NEAR(Volume(*result), c.volume, 1e-4);
    if (c.faces >= 0) {
      EXPECT_EQ(result->GetFaceCount(), c.faces);
    }
    if (c.faces == -2) {
      EXPECT_EQ(result->GetFaceCount(), MergeOperands({a.get()}).Mesh->GetFaceCount());
    }
    ExpectClosedAndOriented(*result);
    if (c.volume > 0) {
      EXPECT_EQ(EulerCharacteristic(*result), 2);
    }
  }
}

} // namespace

namespace {

using namespace booleantest;

struct TVolumes {
  float Union, Difference, Intersection;
};

TVolumes RunAll(const TQGM_BasicMesh& a, const TQGM_BasicMesh& b) {
  const auto add = RunBoolean(MergeOperands({&a, &b}), TOp::Add);
  const auto subtract = RunBoolean(MergeOperands({&a}, {&b}), TOp::Subtract);
  const auto intersect = RunBoolean(MergeOperands({&a, &b}), TOp::Intersect);
  for (const TQGM_BasicMesh* m : {add.get(), subtract.get(), intersect.get()}) {
    ExpectClosedAndOriented(*m);
    EXPECT_GT(Volume(*m), 0.0f);
  }
  EXPECT_EQ(EulerCharacteristic(*add), 2);
  EXPECT_EQ(EulerCharacteristic(*intersect), 2);
  return {Volume(*add), Volume(*subtract), Volume(*intersect)};
}

// Curved operands whose results are closed balls: the three results and the operands obey
// |A u B| + |A n B| = |A| + |B| and |A - B| = |A u B| - |B|, to the grid's rounding.
TEST(QGM_TopBoolean, CurvedOperandsKeepTheVolumeIdentities) {
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> a, b;
  };
  Case cases[] = {
      {"sphere minus sphere", MakeSphere({0, 0, 0}, 1.0f, 16, 8),
       MakeSphere({0.5f, 0.1f, 0.05f}, 1.0f, 16, 8)},
      {"cube minus cylinder", MakeBox({0, 0, 0}, {2, 2, 2}),
       MakeCylinder({1, 1, -0.5f}, 0.5f, 3.0f, 20)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVolumes v = RunAll(*c.a, *c.b);
    const float va = Volume(*c.a), vb = Volume(*c.b);
    const float tolerance = 1e-3f * (va + vb);
    EXPECT_NEAR(v.Union + v.Intersection, va + vb, tolerance);
    EXPECT_NEAR(v.Difference, v.Union - vb, tolerance);
    EXPECT_LT(v.Intersection, std::min(va, vb));
  }
}

// Directed edges that more than one face runs, the nodes told apart by position: the mark of a
// skin, whose two sides run the same edges, or of a sheet pinched onto another face.
int32_t DoubledDirectedEdges(const TQGM_VirtualMesh& mesh) {
  std::map<std::array<float, 6>, int32_t> directed;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    for (int32_t k = 0; k < 3; ++k) {
      const TMeshNodeRecord* p = n[k];
      const TMeshNodeRecord* q = n[(k + 1) % 3];
      ++directed[{p->X, p->Y, p->Z, q->X, q->Y, q->Z}];
    }
  }
  int32_t doubled = 0;
  for (const auto& [edge, count] : directed) doubled += count > 1 ? 1 : 0;
  return doubled;
}

// The second operand's side faces lie in the planes of the first's, which are not axis-aligned,
// and the operands' edges are long enough to be split before the scene is built: the shared
// walls stay one wall, so that the difference leaves no skin where the walls meet and union and
// intersection none either. Volumes within one grid step per unit of the exact result's area.
TEST(QGM_TopBoolean, SlantedWallsSharedByRefinedOperandsLeaveNoSkin) {
  const std::vector<TVector2f> diamond{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  constexpr float DiamondArea = 200.0f;
  const float cylinderArea = 16.0f * 100.0f * std::sin(std::numbers::pi_v<float> / 16.0f);
  const float diamondSide = 4.0f * std::sqrt(200.0f);
  const float cylinderSide = 32.0f * 20.0f * std::sin(std::numbers::pi_v<float> / 32.0f);
  constexpr float HalfVolume = 150.0f * 20;
  constexpr float HalfArea = 2 * 150.0f + (20 + 15 + 25) * 20;
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> a, b;
    // Exact volumes of difference, union and intersection, and the exact results' areas.
    float difference, unite, intersection;
    float differenceArea, uniteArea, intersectionArea;
  };
  Case cases[] = {
      {"diamond prism minus the same prism, taller both ways", MakePrism(diamond, 0, 20),
       MakePrism(diamond, -5, 30), 0, DiamondArea * 35, DiamondArea * 20, 0,
       2 * DiamondArea + 35 * diamondSide, 2 * DiamondArea + 20 * diamondSide},
      {"32-sided cylinder minus the same cylinder, taller both ways",
       MakeCylinder({0, 0, 0}, 10, 20, 32), MakeCylinder({0, 0, -5}, 10, 30, 32), 0,
       cylinderArea * 30, cylinderArea * 20, 0, 2 * cylinderArea + 30 * cylinderSide,
       2 * cylinderArea + 20 * cylinderSide},
      {"diamond prism minus the same prism over its upper half", MakePrism(diamond, 0, 20),
       MakePrism(diamond, 10, 35), DiamondArea * 10, DiamondArea * 35, DiamondArea * 10,
       2 * DiamondArea + 10 * diamondSide, 2 * DiamondArea + 35 * diamondSide,
       2 * DiamondArea + 10 * diamondSide},
      // The wall shared from either side: the union is the whole block, without a crack where
      // the halves meet, the intersection empty, the difference the first half.
      {"two halves of a block that meet along its diagonal",
       MakePrism({{0, 0}, {20, 0}, {0, 15}}, 0, 20), MakePrism({{20, 0}, {20, 15}, {0, 15}}, 0, 20),
       HalfVolume, 2 * HalfVolume, 0, HalfArea, 2 * 300 + 70 * 20, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the workbench merges them for each mode, the second part red.
    const auto merge = [&c](TBooleanMode mode) {
      return PrepareBooleanOperands({{c.a.get(), nullptr, false}, {c.b.get(), nullptr, true}}, mode);
    };
    const TMergedOperands subtracted = merge(TBooleanMode::Subtract);
    // The operands go in refined: the walls' edges were long enough to be split.
    ASSERT_GT(subtracted.Mesh->GetFaceCount(), c.a->GetFaceCount() + c.b->GetFaceCount());
    struct Run {
      const char* op;
      std::unique_ptr<TQGM_BasicMesh> result;
      float volume, area;
    };
    Run runs[] = {
        {"difference", RunBoolean(subtracted, TOp::Subtract), c.difference, c.differenceArea},
        {"union", RunBoolean(merge(TBooleanMode::Add), TOp::Add), c.unite, c.uniteArea},
        {"intersection", RunBoolean(merge(TBooleanMode::Intersect), TOp::Intersect),
         c.intersection, c.intersectionArea},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.op);
      EXPECT_EQ(DoubledDirectedEdges(*r.result), 0);
      if (r.volume == 0) {
        EXPECT_EQ(r.result->GetFaceCount(), 0);
        continue;
      }
      EXPECT_NEAR(Volume(*r.result), r.volume, subtracted.GridUnit * r.area);
      ExpectClosedAndOriented(*r.result);
      EXPECT_EQ(EulerCharacteristic(*r.result), 2);
    }
  }
}

// A solid turned about x by ax and about y by ay, in single precision.
std::unique_ptr<TQGM_BasicMesh> TurnedAbout(std::unique_ptr<TQGM_BasicMesh> mesh, float ax,
                                            float ay) {
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* n = mesh->GetNode(i);
    const float y = n->Y * std::cos(ax) - n->Z * std::sin(ax);
    const float z = n->Y * std::sin(ax) + n->Z * std::cos(ax);
    const float x = n->X;
    n->X = x * std::cos(ay) + z * std::sin(ay);
    n->Y = y;
    n->Z = -x * std::sin(ay) + z * std::cos(ay);
  }
  return mesh;
}

// Operands whose faces lie exactly in faces of the other however those faces lean, their edges
// long enough to be split: a solid with its own copy, and solids whose slanted walls, leaning
// across two axes, lie in the walls of a taller one. A difference that is empty is empty, one
// that is not has no skin (no doubled edge, the exact area); the copies' union and intersection
// are the solid. On one worker and on many.
TEST(QGM_TopBoolean, WallsSharedExactlyInAnyDirectionLeaveNoSkin) {
  const auto tetrahedron = [] {
    return testmeshes::MakeMesh({{0, 0, 0}, {30, 0, 0}, {0, 25, 0}, {3, 4, 35}},
                                {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
  };
  const auto turnedBox = [] { return TurnedAbout(MakeBox({0, 0, 0}, {20, 30, 40}), 0.4f, 0.9f); };
  // The solid whose profile at height z is the base shrunk by 1 - z / 20, between two heights.
  const auto frustum = [](const std::vector<TVector2f>& base, float z0, float z1) {
    const auto at = [&base](float z) {
      std::vector<TVector2f> profile;
      for (const TVector2f& p : base) profile.push_back({p.x * (1 - z / 20), p.y * (1 - z / 20)});
      return profile;
    };
    return MakeLoft(at(z0), z0, at(z1), z1);
  };
  // The same solid with its walls divided: each side of the base into `parts`, the height into
  // `levels`, the caps into fans about the middle. With 4 or 8 of each every corner is exact.
  const auto dividedFrustum = [](const std::vector<TVector2f>& base, float z0, float z1,
                                 int32_t levels, int32_t parts) {
    std::vector<TVector2f> ring;
    for (size_t s = 0; s < base.size(); ++s) {
      const TVector2f a = base[s], b = base[(s + 1) % base.size()];
      for (int32_t k = 0; k < parts; ++k)
        ring.push_back({a.x + (b.x - a.x) * k / parts, a.y + (b.y - a.y) * k / parts});
    }
    const int32_t n = static_cast<int32_t>(ring.size());
    std::vector<TVector3f> nodes;
    for (int32_t i = 0; i <= levels; ++i) {
      const float z = z0 + (z1 - z0) * i / levels;
      for (const TVector2f& p : ring) nodes.push_back({p.x * (1 - z / 20), p.y * (1 - z / 20), z});
    }
    const int32_t bottom = static_cast<int32_t>(nodes.size());
    nodes.push_back({0, 0, z0});
    nodes.push_back({0, 0, z1});
    const auto at = [n](int32_t level, int32_t k) { return level * n + k % n; };
    std::vector<testmeshes::TTriangle> faces;
    for (int32_t k = 0; k < n; ++k) {
      faces.push_back({bottom, at(0, k + 1), at(0, k)});
      faces.push_back({bottom + 1, at(levels, k), at(levels, k + 1)});
      for (int32_t i = 0; i < levels; ++i) {
        faces.push_back({at(i, k), at(i, k + 1), at(i + 1, k + 1)});
        faces.push_back({at(i, k), at(i + 1, k + 1), at(i + 1, k)});
      }
    }
    return testmeshes::MakeMesh(nodes, faces);
  };
  const std::vector<TVector2f> diamond{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  const std::vector<TVector2f> triangle{{-10, -10}, {20, -10}, {-10, 20}};
  // The triangle frustum between two heights: its volume, 450 (1 - z/20)^2 integrated, and its
  // area: both caps, and the walls, each a third of the ring between the caps as seen from
  // above; two lean about one axis (times the square root of 5), one about two (times 3).
  const auto triangleBand = [](float z0, float z1) {
    const float s0 = 1 - z0 / 20, s1 = 1 - z1 / 20;
    const float ring = 450 * (s0 * s0 - s1 * s1);
    return std::pair{3000 * (s0 * s0 * s0 - s1 * s1 * s1),
                     450 * (s0 * s0 + s1 * s1) + ring / 3 * (2 * std::sqrt(5.0f) + 3)};
  };
  const auto [lowerBand, lowerBandArea] = triangleBand(0, 1);
  const auto [upperBand, upperBandArea] = triangleBand(9, 10);
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> a, b;
    // The exact difference's volume and area; where the operands are one solid, its volume, as
    // union and intersection must give.
    float difference, differenceArea, same;
  };
  Case cases[] = {
      {"a tetrahedron minus its copy", tetrahedron(), tetrahedron(), 0, 0, 4375},
      {"a box turned about two axes minus its copy", turnedBox(), turnedBox(), 0, 0, 24000},
      {"the tetrahedron turned about two axes minus its copy",
       TurnedAbout(tetrahedron(), 0.3f, 0.7f), TurnedAbout(tetrahedron(), 0.3f, 0.7f), 0, 0, 4375},
      {"the tetrahedron turned otherwise minus its copy", TurnedAbout(tetrahedron(), 4.73f, 10.55f),
       TurnedAbout(tetrahedron(), 4.73f, 10.55f), 0, 0, 4375},
      {"a diamond frustum minus the same solid, taller both ways", frustum(diamond, 0, 10),
       frustum(diamond, -5, 15), 0, 0, 0},
      {"a triangle frustum minus the same solid, taller both ways", frustum(triangle, 0, 10),
       frustum(triangle, -5, 15), 0, 0, 0},
      // Below z = 5: 2 (10 - z/2)^2 integrated; the base, the cap at z = 5 and the walls,
      // which lean at a third.
      {"a diamond frustum minus the same solid over its upper half", frustum(diamond, 0, 10),
       frustum(diamond, 5, 15), 2 * (500 - 125 + 125.0f / 12), 200 + 112.5f + 3 * 87.5f, 0},
      // The corners of each lie inside the slanted edges of the other. Below z = 5: 450 (1 -
      // z/20)^2 integrated; the base, the cap, two walls leaning about one axis (a third of
      // 196.875 mm^2 each as seen from above, times the square root of 5) and one leaning about
      // two (times 3).
      {"a triangle frustum minus the same solid over its upper half", frustum(triangle, 0, 10),
       frustum(triangle, 5, 15), 3000 * (1 - 0.75f * 0.75f * 0.75f),
       450 + 253.125f + 131.25f * std::sqrt(5.0f) + 196.875f, 0},
      // The same with the other's lower half, and with the other shifted up by 2: each leaves a
      // band, and the slanted edges that the two share along one line are too short to split.
      {"a triangle frustum minus the same solid over its lower half", frustum(triangle, 0, 10),
       frustum(triangle, -5, 5), triangleBand(5, 10).first, triangleBand(5, 10).second, 0},
      {"a triangle frustum minus the same solid from z = 2 to 12", frustum(triangle, 0, 10),
       frustum(triangle, 2, 12), triangleBand(0, 2).first, triangleBand(0, 2).second, 0},
      {"a triangle frustum minus the same solid from z = 1 to 9, inside it",
       frustum(triangle, 0, 10), frustum(triangle, 1, 9), lowerBand + upperBand,
       lowerBandArea + upperBandArea, 0},
      // Walls divided into many faces, whose nodes lie inside the other's faces and edges, or
      // are corners of the other (at z = 2.5 and 5), and whose faces reach beyond the other.
      {"a divided triangle frustum minus the same solid over its lower half",
       dividedFrustum(triangle, 0, 10, 4, 4), frustum(triangle, -5, 5),
       triangleBand(5, 10).first, triangleBand(5, 10).second, 0},
      {"a divided triangle frustum minus the same solid over its upper half",
       dividedFrustum(triangle, 0, 10, 4, 4), frustum(triangle, 5, 15),
       triangleBand(0, 5).first, triangleBand(0, 5).second, 0},
      {"a finer divided triangle frustum minus the same solid over its upper half",
       dividedFrustum(triangle, 0, 10, 8, 8), frustum(triangle, 5, 15),
       triangleBand(0, 5).first, triangleBand(0, 5).second, 0},
      {"a divided triangle frustum minus the same solid from z = 2.5 to 12.5",
       dividedFrustum(triangle, 0, 10, 4, 4), frustum(triangle, 2.5f, 12.5f),
       triangleBand(0, 2.5f).first, triangleBand(0, 2.5f).second, 0},
      {"a divided diamond frustum minus the same solid, taller both ways",
       dividedFrustum(diamond, 0, 10, 8, 8), frustum(diamond, -5, 15), 0, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merge = [&c](TBooleanMode mode) {
      return PrepareBooleanOperands({{c.a.get(), nullptr, false}, {c.b.get(), nullptr, true}},
                                    mode);
    };
    const TMergedOperands subtracted = merge(TBooleanMode::Subtract);
    ASSERT_GT(subtracted.Mesh->GetFaceCount(), c.a->GetFaceCount() + c.b->GetFaceCount());
    for (const int32_t workers : {1, 8}) {
      SCOPED_TRACE(workers);
      const auto difference = RunBoolean(subtracted, TOp::Subtract, workers);
      EXPECT_EQ(DoubledDirectedEdges(*difference), 0);
      if (c.difference == 0) {
        EXPECT_EQ(difference->GetFaceCount(), 0);
      } else {
        float volume = 0, area = 0;
        difference->GetVolumeAndArea(volume, area, nullptr);
        EXPECT_NEAR(volume, c.difference, subtracted.GridUnit * c.differenceArea);
        // A kept wall that a wall of the other lies in recedes by up to two steps where its
        // plane holds no grid point, and so do its edges at the far side of the grid.
        EXPECT_NEAR(area, c.differenceArea, subtracted.GridUnit * 150);
        ExpectClosedAndOriented(*difference);
      }
      if (c.same == 0) continue;
      for (const auto& [mode, op] : {std::pair{TBooleanMode::Add, TOp::Add},
                                     std::pair{TBooleanMode::Intersect, TOp::Intersect}}) {
        const auto result = RunBoolean(merge(mode), op, workers);
        EXPECT_EQ(DoubledDirectedEdges(*result), 0);
        EXPECT_NEAR(Volume(*result), c.same, 1e-4f * c.same);
        ExpectClosedAndOriented(*result);
      }
    }
  }
}

// The area of the triangle's corners, in double precision.
double TriangleArea(const TVector3f& a, const TVector3f& b, const TVector3f& c) {
  const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

double MeshArea(const TQGM_VirtualMesh& mesh) {
  double area = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    area += TriangleArea({n[0]->X, n[0]->Y, n[0]->Z}, {n[1]->X, n[1]->Y, n[1]->Z},
                         {n[2]->X, n[2]->Y, n[2]->Z});
  }
  return area;
}

// Two parts that touch from outside where a face of one lies in a face of the other, their
// edges long enough to be split: the union is one closed part, the two without the face they
// share, with no doubled edge; the intersection is empty; the first minus the second is the
// first. On one worker and on many.
void ExpectTouchingPartsJoinExactly(const TQGM_BasicMesh& a, const TQGM_BasicMesh& b,
                                    double sharedArea) {
  const auto merge = [&](TBooleanMode mode) {
    return PrepareBooleanOperands({{const_cast<TQGM_BasicMesh*>(&a), nullptr, false},
                                   {const_cast<TQGM_BasicMesh*>(&b), nullptr, true}},
                                  mode);
  };
  const float va = Volume(a), vb = Volume(b);
  const double areaA = MeshArea(a), areaB = MeshArea(b);
  const TMergedOperands united = merge(TBooleanMode::Add);
  ASSERT_GT(united.Mesh->GetFaceCount(), a.GetFaceCount() + b.GetFaceCount());
  const double tolerance = united.GridUnit * (areaA + areaB);
  for (const int32_t workers : {1, 8}) {
    SCOPED_TRACE(workers);
    const auto sum = RunBoolean(united, TOp::Add, workers);
    EXPECT_EQ(DoubledDirectedEdges(*sum), 0);
    ExpectClosedAndOriented(*sum);
    EXPECT_EQ(EulerCharacteristic(*sum), 2);
    EXPECT_NEAR(Volume(*sum), va + vb, tolerance);
    EXPECT_NEAR(MeshArea(*sum), areaA + areaB - 2 * sharedArea, united.GridUnit * 100);
    const auto common = RunBoolean(merge(TBooleanMode::Intersect), TOp::Intersect, workers);
    EXPECT_EQ(common->GetFaceCount(), 0);
    const auto difference = RunBoolean(merge(TBooleanMode::Subtract), TOp::Subtract, workers);
    EXPECT_EQ(DoubledDirectedEdges(*difference), 0);
    ExpectClosedAndOriented(*difference);
    EXPECT_NEAR(Volume(*difference), va, tolerance);
    EXPECT_NEAR(MeshArea(*difference), areaA, united.GridUnit * 100);
  }
}

// What both parts have in the same place, a whole face or a face and a part of another that
// holds it, is placed alike in both, however the face leans: two tetrahedra on either side of
// one face, turned about two axes, and a pyramid standing on the slanted face of a wedge.
TEST(QGM_TopBoolean, PartsTouchingOnATiltedFaceJoinIntoOnePart) {
  const TVector3f face[3] = {{0, 0, 0}, {20, 0, 10}, {5, 20, 4}};
  const auto tetrahedron = [&face](TVector3f apex) {
    return MakeTetrahedron(face[0], face[1], face[2], apex);
  };
  constexpr double Degree = std::numbers::pi / 180;
  const std::vector<TVector3f> wedgeCorners{{0, 0, 0},   {20, 0, 0},  {20, 20, 0},
                                            {0, 20, 0},  {20, 0, 10}, {20, 20, 10}};
  const std::vector<TVector3f> pyramidCorners{{4, 4, 2}, {16, 4, 8}, {16, 16, 8}, {4, 16, 2},
                                              {5, 10, 15}};
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> a, b;
    double sharedArea;
  };
  Case cases[] = {
      {"two tetrahedra sharing a face", tetrahedron({4, 5, 15}), tetrahedron({12, 5, -8}),
       TriangleArea(face[0], face[1], face[2])},
      {"two tetrahedra sharing a face, turned 37 degrees about z and 23 about x",
       TurnedZThenX(tetrahedron({4, 5, 15}), 37 * Degree, 23 * Degree),
       TurnedZThenX(tetrahedron({12, 5, -8}), 37 * Degree, 23 * Degree),
       TriangleArea(face[0], face[1], face[2])},
      {"a pyramid standing on the slanted face of a wedge",
       testmeshes::MakeMesh(wedgeCorners, {{0, 2, 1}, {0, 3, 2}, {0, 4, 5}, {0, 5, 3}, {1, 2, 5},
                                           {1, 5, 4}, {0, 1, 4}, {3, 5, 2}}),
       testmeshes::MakeMesh(pyramidCorners,
                            {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}),
       TriangleArea(pyramidCorners[0], pyramidCorners[1], pyramidCorners[2]) +
           TriangleArea(pyramidCorners[0], pyramidCorners[2], pyramidCorners[3])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTouchingPartsJoinExactly(*c.a, *c.b, c.sharedArea);
  }
}

// Pairs of tetrahedra on either side of one face, the face's corners and the apexes on whole
// millimetres, turned about z and then x at random (from one seed): the same as above.
TEST(QGM_TopBoolean, PartsTouchingOnAFaceTurnedAtRandomJoinIntoOnePart) {
  std::mt19937 random(118);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto whole = [&unit, &random](double scale) {
    return static_cast<float>(std::round(scale * unit(random)));
  };
  for (int32_t made = 0; made < 6;) {
    const TVector3f face[3] = {{whole(20), whole(20), whole(20)},
                               {whole(20), whole(20), whole(20)},
                               {whole(20), whole(20), whole(20)}};
    const double u[3] = {double(face[1].x) - face[0].x, double(face[1].y) - face[0].y,
                         double(face[1].z) - face[0].z};
    const double v[3] = {double(face[2].x) - face[0].x, double(face[2].y) - face[0].y,
                         double(face[2].z) - face[0].z};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                   u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double heights[2] = {5 + 15 * unit(random), -5 - 15 * unit(random)};
    const double turn[2] = {2 * std::numbers::pi * unit(random),
                            2 * std::numbers::pi * unit(random)};
    // Faces too small or too thin to carry an edge long enough to be split are drawn again.
    if (length < 150) continue;
    TVector3f apexes[2];
    for (int32_t k = 0; k < 2; ++k) {
      const double h = heights[k] / length;
      apexes[k] = {static_cast<float>(std::round((face[0].x + face[1].x + face[2].x) / 3.0 + h * n[0])),
                   static_cast<float>(std::round((face[0].y + face[1].y + face[2].y) / 3.0 + h * n[1])),
                   static_cast<float>(std::round((face[0].z + face[1].z + face[2].z) / 3.0 + h * n[2]))};
    }
    const auto a = TurnedZThenX(MakeTetrahedron(face[0], face[1], face[2], apexes[0]), turn[0],
                                turn[1]);
    const auto b = TurnedZThenX(MakeTetrahedron(face[0], face[1], face[2], apexes[1]), turn[0],
                                turn[1]);
    if (Volume(*a) < 100 || Volume(*b) < 100) continue;
    SCOPED_TRACE(made++);
    ExpectTouchingPartsJoinExactly(*a, *b, TriangleArea(face[0], face[1], face[2]));
  }
}

// Two kept parts that meet along a slanted wall whose edges are split, a small part subtracted
// inside them: the kept parts stay joined along the wall, with no crack between them, and the
// subtracted part leaves a cavity (a second shell).
TEST(QGM_TopBoolean, KeptPartsMeetingAlongASlantedWallStayJoinedInADifference) {
  const auto first = MakePrism({{0, 0}, {20, 0}, {0, 15}}, 0, 20);
  const auto second = MakePrism({{20, 0}, {20, 15}, {0, 15}}, 0, 20);
  const auto hole = MakeBox({5, 2, 5}, {6, 3, 6});
  const TMergedOperands merged = PrepareBooleanOperands(
      {{first.get(), nullptr, false}, {second.get(), nullptr, false}, {hole.get(), nullptr, true}},
      TBooleanMode::Subtract);
  ASSERT_GT(merged.Mesh->GetFaceCount(),
            first->GetFaceCount() + second->GetFaceCount() + hole->GetFaceCount());
  const auto result = RunBoolean(merged, TOp::Subtract);
  EXPECT_EQ(DoubledDirectedEdges(*result), 0);
  ExpectClosedAndOriented(*result);
  EXPECT_EQ(EulerCharacteristic(*result), 4);
  EXPECT_NEAR(Volume(*result), 300.0f * 20 - 1, merged.GridUnit * (2 * 300 + 70 * 20 + 6));
}

} // namespace

#include "boolean3d/CalculationThread_Boolean.h"
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"
#include "geometry2d/NU_Universe32.h"
#include "foundation/MainThreadDispatcher.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"

namespace {

using namespace booleantest;

TEST(QGM_TopBoolean, GridUnitFollowsTheBoxDiagonalWithinItsLimits) {
  struct Case {
    float edge;  // of a cube: diagonal edge x sqrt(3)
    float unit;
  };
  const Case cases[] = {
      {0.05f, 1e-6f},                       // diagonal below 0.1
      {1.0f, std::sqrt(3.0f) / 100000.0f},  // in between: diagonal / 100,000
      {100000.0f, 1.0f},                    // diagonal above 100,000
  };
  for (const Case& c : cases) {
    const TOutboxRecord box{{0, 0, 0, 0}, {c.edge, c.edge, c.edge, 0}};
    EXPECT_FLOAT_EQ(TQGM_TopBoolean::GetGridUnit(box), c.unit) << c.edge;
  }
}

TEST(QGM_TopBoolean, OperandGroupsDecideWhatRemains) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  // Inside both a and b.
  const auto inner = MakeBox({0.6f, 0.2f, 0.2f}, {0.9f, 0.8f, 0.8f});
  struct Case {
    const char* name;
    TMergedOperands merged;
    TOp op;
    float volume;
  };
  const Case cases[] = {
      {"subtract with nothing to subtract is the union", MergeOperands({a.get(), b.get()}),
       TOp::Subtract, 1.5f},
      {"intersect with one part is the part", MergeOperands({a.get()}), TOp::Intersect, 1.0f},
      // Winding 2 - S there, S counting all three shells.
      {"a subtracted part inside two overlapping kept ones",
       MergeOperands({a.get(), b.get()}, {inner.get()}), TOp::Subtract, 1.5f - 0.3f * 0.6f * 0.6f},
      // Unweighted, the inverted part only lowers the winding number there to 1.
      {"the same merge added", MergeOperands({a.get(), b.get()}, {inner.get()}), TOp::Add, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunBoolean(c.merged, c.op);
    EXPECT_NEAR(Volume(*result), c.volume, 1e-4);
    ExpectClosedAndOriented(*result);
  }
}

// Every face's corners, bit for bit, in face order.
std::vector<std::array<float, 9>> FaceCorners(const TQGM_VirtualMesh& mesh) {
  std::vector<std::array<float, 9>> faces;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    faces.push_back({n[0]->X, n[0]->Y, n[0]->Z, n[1]->X, n[1]->Y, n[1]->Z, n[2]->X, n[2]->Y,
                     n[2]->Z});
  }
  return faces;
}

// Both multi-core stages run several packages here (more than 1,000 leaf buckets, more than
// 5,000 planes); whichever worker finishes first, the mesh is the same to the last bit.
TEST(QGM_TopBoolean, ResultsAreTheSameForEveryWorkerCount) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 48, 32);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 48, 32);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  {
    TQGM_TopBoolean probe(*merged.Mesh, merged.GridUnit);
    ASSERT_GT(probe.GetScene().GetPlaneCount(), 5000);
    std::vector<const TTB_SceneBucket*> leaves;
    TTB_SceneBucketTree(probe.GetScene()).CollectLeaves(leaves);
    ASSERT_GT(leaves.size(), 1000u);
  }
  const auto one = FaceCorners(*RunBoolean(merged, TOp::Subtract, 1));
  ASSERT_GT(one.size(), 3000u);
  for (const int32_t workers : {2, 3, 8})
    EXPECT_TRUE(FaceCorners(*RunBoolean(merged, TOp::Subtract, workers)) == one) << workers;
}

// Results of several pieces, and of shells one inside another, whose first seed is found before
// their components are known and whose later seeds after: each piece keeps the side its
// winding numbers give, the same on one worker as on eight (where the first seed is found
// while the faces are checked for forming one piece).
TEST(QGM_TopBoolean, SeveralPiecesAndNestedShellsGetTheirOwnSides) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  const auto apart = MakeBox({3, 0, 0}, {4, 1, 1});
  const auto inner = MakeBox({0.2f, 0.2f, 0.2f}, {0.4f, 0.8f, 0.8f});
  const float innerVolume = 0.2f * 0.6f * 0.6f;
  struct Case {
    const char* name;
    TMergedOperands merged;
    TOp op;
    float volume;
  };
  const Case cases[] = {
      {"union of two crossing boxes and one apart", MergeOperands({a.get(), b.get(), apart.get()}),
       TOp::Add, 2.5f},
      {"difference of a box crossing one and one apart",
       MergeOperands({a.get(), apart.get()}, {b.get()}), TOp::Subtract, 1.5f},
      {"intersection of two crossing boxes", MergeOperands({a.get(), b.get()}), TOp::Intersect,
       0.5f},
      {"intersection of a box and one apart", MergeOperands({a.get(), apart.get()}),
       TOp::Intersect, 0.0f},
      {"difference of a box inside a box", MergeOperands({a.get()}, {inner.get()}),
       TOp::Subtract, 1.0f - innerVolume},
      {"union of a box inside a box", MergeOperands({a.get(), inner.get()}), TOp::Add, 1.0f},
      {"intersection of a box inside a box", MergeOperands({a.get(), inner.get()}),
       TOp::Intersect, innerVolume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = RunBoolean(c.merged, c.op, 1);
    EXPECT_NEAR(Volume(*one), c.volume, 1e-4);
    ExpectClosedAndOriented(*one);
    const auto eight = RunBoolean(c.merged, c.op, 8);
    EXPECT_TRUE(FaceCorners(*eight) == FaceCorners(*one));
  }
}

// The weight goes to the triangles of the source faces from the given one on, and to no other,
// wherever that face falls: before all, on a face of either operand, or past the last.
TEST(QGM_TopBoolean, WeightsGoToTheTrianglesFromTheFirstSubtractedFaceOn) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 12, 8);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 12, 8);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  const int32_t faces = merged.Mesh->GetFaceCount();
  for (const int32_t first : {0, 1, merged.FirstOperandFaceCount - 1, merged.FirstOperandFaceCount,
                              merged.FirstOperandFaceCount + 1, faces - 1, faces, faces + 5}) {
    TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
    boolean.WeightSubtractedTriangles(first, 3);
    const TTB_Scene& scene = boolean.GetScene();
    ASSERT_EQ(scene.GetTriangleCount(), faces);
    for (int32_t i = 0; i < scene.GetTriangleCount(); ++i)
      ASSERT_EQ(scene.GetTriangleWeight(i), scene.GetSourceFaceIndex(i) >= first ? 3 : 1)
          << "from " << first << ", triangle " << i;
  }
}

// Each stage frees what the next ones no longer need (the bucket tree after the rays, the
// triangulation's tables); a second export, and the stages run again, still give the same mesh.
TEST(QGM_TopBoolean, ASecondExportAndRepeatedStagesGiveTheSameMesh) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 12, 8);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 12, 8);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  const auto once = FaceCorners(*RunBoolean(merged, TOp::Subtract, 2));
  ASSERT_GT(once.size(), 100u);
  TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
  boolean.SetWorkerCount(2);
  boolean.KeepStageDataForRepeats();
  boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
  for (int32_t round = 0; round < 2; ++round) {
    boolean.CalculateIntersections(nullptr, {});
    boolean.Triangulate(nullptr, {});
    for (int32_t exports = 0; exports < 2; ++exports) {
      TQGM_BasicMesh result;
      boolean.ExportResult(result, nullptr, {});
      EXPECT_TRUE(FaceCorners(result) == once) << round << " " << exports;
    }
  }
}

// The intersections read no edge plane: the pipeline's scene makes them, and the auxiliary
// planes that come with them, as the re-triangulation starts, so that they are not held before.
TEST(QGM_TopBoolean, EdgePlanesAreMadeAsTheReTriangulationStarts) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 12, 8);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 12, 8);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
  boolean.SetWorkerCount(2);
  boolean.KeepStageDataForRepeats();
  boolean.CalculateIntersections(nullptr, {});
  const TTB_Scene& scene = boolean.GetScene();
  const TTB_SceneTriangle& first = scene.GetTriangle(0);
  EXPECT_FALSE(scene.HasEdgePlanes());
  std::set<int32_t> trianglePlanes;
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) trianglePlanes.insert(scene.GetTriangle(i).Plane);
  EXPECT_EQ(scene.GetPlaneCount(), static_cast<int32_t>(trianglePlanes.size()));
  boolean.Triangulate(nullptr, {});
  EXPECT_TRUE(scene.HasEdgePlanes());
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t plane = scene.GetEdgePlane(first, k);
    EXPECT_TRUE(plane >= 0 && plane < scene.GetPlaneCount() && plane != first.Plane) << k;
  }
}

// Run once, as the calculation thread runs it, the pipeline frees what no later stage reads: the
// re-triangulation the intersection records and the scene's stage data, the export with winding
// numbers the scene's geometry before it writes the mesh. Every call that would need freed data
// raises instead of reading it, and the result is the one that keeping everything gives.
TEST(QGM_TopBoolean, CallsAfterTheReleasesRaise) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 12, 8);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 12, 8);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  std::vector<std::array<float, 9>> kept;
  {
    TQGM_TopBoolean keeping(*merged.Mesh, merged.GridUnit);
    keeping.SetWorkerCount(2);
    keeping.KeepStageDataForRepeats();
    keeping.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
    keeping.CalculateIntersections(nullptr, {});
    keeping.Triangulate(nullptr, {});
    TQGM_BasicMesh result;
    keeping.ExportResult(result, nullptr, {});
    kept = FaceCorners(result);
    EXPECT_TRUE(keeping.GetScene().HasStageData());
  }
  TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
  boolean.SetWorkerCount(2);
  boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
  boolean.CalculateIntersections(nullptr, {});
  boolean.Triangulate(nullptr, {});
  const TTB_Scene& scene = boolean.GetScene();
  EXPECT_FALSE(scene.HasStageData());
  const TTB_SceneTriangle& t = scene.GetTriangle(0);
  const TTB_SceneTriangle& u = scene.GetTriangle(scene.GetTriangleCount() - 1);
  ASSERT_NE(t.Plane, u.Plane);
  TTB_IntersectionContainer none;
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  TQGM_BasicMesh other;
  const std::pair<const char*, std::function<void()>> afterTriangulation[] = {
      {"intersections", [&] { boolean.CalculateIntersections(nullptr, {}); }},
      {"re-triangulation", [&] { boolean.Triangulate(nullptr, {}); }},
      {"weights", [&] { boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, 2); }},
      {"triangulation", [&] { TTB_Triangulation{scene, predicates, none}; }},
      {"edge plane", [&] { scene.GetEdgePlane(t, 0); }},
      {"end point", [&] { scene.GetEndPointPlanes(t, u, 0); }},
      {"plane list", [&] { scene.GetFirstTriangleOfPlane(t.Plane); }},
      {"next of plane", [&] { scene.GetNextTriangleOfPlane(t.Index); }},
      {"source face", [&] { scene.GetSourceFaceIndex(0); }},
      {"weight", [&] { scene.GetTriangleWeight(0); }},
  };
  for (const auto& [name, call] : afterTriangulation)
    EXPECT_EQ(RaisedMessage(call), "boolean scene data released after the re-triangulation") << name;
  {
    TQGM_BasicMesh result;
    boolean.ExportResult(result, nullptr, {});
    EXPECT_TRUE(FaceCorners(result) == kept);
  }
  const std::pair<const char*, std::function<void()>> afterExport[] = {
      {"export", [&] { boolean.ExportResult(other, nullptr, {}); }},
      {"intersection export", [&] { boolean.ExportIntersection(other, 2, {}, nullptr); }},
      {"plain export", [&] { boolean.ExportPlain(other, nullptr, {}); }},
      {"intersections", [&] { boolean.CalculateIntersections(nullptr, {}); }},
      {"re-triangulation", [&] { boolean.Triangulate(nullptr, {}); }},
      {"weights", [&] { boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, 2); }},
      {"scene", [&] { boolean.GetScene(); }},
      {"triangulation", [&] { boolean.GetTriangulation(); }},
  };
  for (const auto& [name, call] : afterExport)
    EXPECT_EQ(RaisedMessage(call), "boolean data released by the export") << name;
  EXPECT_EQ(other.GetFaceCount(), 0);
}

// The export moves the nodes back off the grid as it writes them into an empty basic mesh; into a
// mesh that holds records already, every node is moved afterwards, those it held too. Either way
// the nodes are, bit for bit, those of the export that keeps the stage data and moves them
// afterwards.
TEST(QGM_TopBoolean, NodesMovedAsTheyAreWrittenAreThoseMovedAfterwards) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 24, 16);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 24, 16);
  const TMergedOperands merged = MergeOperands({a.get()}, {b.get()});
  const auto nodes = [&](bool keep, bool holding) {
    TQGM_BasicMesh result;
    if (holding) {
      TMeshNodeRecord* n[3];
      for (int32_t k = 0; k < 3; ++k) {
        n[k] = result.AddNode();
        n[k]->X = 0.25f * static_cast<float>(k);
        n[k]->Y = 1.0f / 3.0f;
        n[k]->Z = -0.5f;
      }
      result.AddFace(result.AddEdge(n[0], n[1]), result.AddEdge(n[1], n[2]),
                     result.AddEdge(n[2], n[0]));
    }
    TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
    boolean.SetWorkerCount(3);
    if (keep) boolean.KeepStageDataForRepeats();
    boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
    boolean.CalculateIntersections(nullptr, {});
    boolean.Triangulate(nullptr, {});
    boolean.ExportResult(result, nullptr, {});
    std::vector<std::array<uint32_t, 3>> bits;
    for (int32_t i = 0; i < result.GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = result.GetNode(i);
      bits.push_back({std::bit_cast<uint32_t>(node->X), std::bit_cast<uint32_t>(node->Y),
                      std::bit_cast<uint32_t>(node->Z)});
    }
    return bits;
  };
  for (const bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "into a mesh holding a face" : "into an empty mesh");
    const auto kept = nodes(true, holding);
    ASSERT_GT(kept.size(), 100u);
    EXPECT_TRUE(nodes(false, holding) == kept);
  }
}

// The grid's origin is the box of the live faces' corners, found on several threads for a large
// mesh: bit for bit the box the mesh gives, also where coordinates of 0 and -0 meet.
TEST(QGM_TopBoolean, TheGridBoxIsTheMeshsOwn) {
  const auto small = MakeSphere({0, -0.0f, 0}, 1, 24, 12);
  // 66,048 faces; its leftmost nodes, on faces far apart in face order, at x = 0 and -0 in turn.
  const auto large = MakeSphere({100, 0, 100}, 100, 256, 130);
  TQGM_BasicMesh& sphere = *large;
  int32_t flattened = 0;
  for (int32_t i = 0; i < sphere.GetNodeCount(); ++i)
    if (sphere.GetNode(i)->X < 1.0f) sphere.GetNode(i)->X = flattened++ % 2 == 0 ? -0.0f : 0.0f;
  ASSERT_GT(flattened, 20);
  for (const TQGM_BasicMesh* mesh : {small.get(), large.get()}) {
    const TOutboxRecord expected = mesh->GetOutbox(nullptr);
    TQGM_TopBoolean boolean(*mesh, TQGM_TopBoolean::GetGridUnit(expected));
    EXPECT_EQ(std::memcmp(&boolean.GetBox(), &expected, sizeof expected), 0) << mesh->GetFaceCount();
  }
}

// A large result's nodes are moved back from the grid's origin on the workers: node for node,
// bit for bit, those moved on one.
TEST(QGM_TopBoolean, LargeResultsAreMovedBackAsOnOneWorker) {
  const auto sphere = MakeSphere({100, 0, 100}, 100, 256, 130);
  const float unit = TQGM_TopBoolean::GetGridUnit(sphere->GetOutbox(nullptr));
  std::vector<uint32_t> reference;
  for (const int32_t workers : {1, 8}) {
    TQGM_TopBoolean boolean(*sphere, unit);
    boolean.SetWorkerCount(workers);
    boolean.CalculateIntersections(nullptr, {});
    boolean.Triangulate(nullptr, {});
    TQGM_BasicMesh result;
    boolean.ExportPlain(result, nullptr, {});
    ASSERT_GT(result.GetNodeCount(), 1 << 15);
    std::vector<uint32_t> bits;
    for (int32_t i = 0; i < result.GetNodeCount(); ++i)
      for (const float c : {result.GetNode(i)->X, result.GetNode(i)->Y, result.GetNode(i)->Z}) {
        uint32_t b;
        std::memcpy(&b, &c, sizeof b);
        bits.push_back(b);
      }
    if (workers == 1) reference = bits;
    else EXPECT_TRUE(bits == reference);
  }
}

// A box whose faces carry one colour at every corner.
std::unique_ptr<TQGM_BasicMesh> ColouredBox(TVector3f lo, TVector3f hi, uint32_t colour) {
  auto box = MakeBox(lo, hi);
  auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(box->GetFaceCount());
  for (int32_t i = 0; i < box->GetFaceCount(); ++i)
    *info->GetRecord(i) = {{colour, colour, colour}};
  box->NeedInformationHandler()->Add(std::move(info));
  return box;
}

TEST(QGM_TopBoolean, FaceColoursReachTheResultFaces) {
  const uint32_t red = 0x000000FF, blue = 0x00FF0000;
  const auto a = ColouredBox({0, 0, 0}, {1, 1, 1}, red);
  const auto b = ColouredBox({0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, blue);
  const auto result = RunBoolean(MergeOperands({a.get(), b.get()}), TOp::Add);
  const auto* colours = result->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  std::map<uint32_t, int32_t> seen;
  for (int32_t i = 0; i < result->GetFaceCount(); ++i) {
    const TMeshColoredNodesRecord* r = colours->GetRecord(result->GetFace(i)->Index);
    ASSERT_NE(r, nullptr);
    for (uint32_t c : r->Colours) ++seen[c];
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[red], 0);
  EXPECT_GT(seen[blue], 0);
}

// A pipeline handed the merged mesh lets it go once the scene has read it, unless its face
// information is still to be copied: the result is the borrowed mesh's, face colours included,
// and a build that fails frees the mesh with the pipeline (the sanitizer build checks for a
// leak or a read after the release).
TEST(QGM_TopBoolean, AHandedOverMeshGivesTheResultOfABorrowedOne) {
  // 9,216 faces a sphere: the reads are counted in chunks of 4,096 sources, the last short.
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 96, 49);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 96, 49);
  const auto red = ColouredBox({0, 0, 0}, {1, 1, 1}, 0x000000FF);
  const auto blue = ColouredBox({0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, 0x00FF0000);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> Merge;
    TOp Op;
  };
  const TCase cases[] = {
      // Merged meshes carry an empty information handler.
      {"spheres subtracted", [&] { return MergeOperands({a.get()}, {b.get()}).Mesh; }, TOp::Subtract},
      {"a mesh without a handler", [&] { return TQGM_BasicMesh::CreateCopy(*a); }, TOp::Add},
      {"coloured boxes added", [&] { return MergeOperands({red.get(), blue.get()}).Mesh; }, TOp::Add},
  };
  const auto run = [](TQGM_TopBoolean& boolean, TOp op, int32_t firstFaces) {
    if (op == TOp::Subtract) boolean.WeightSubtractedTriangles(firstFaces, 1);
    boolean.CalculateIntersections(nullptr, {});
    boolean.Triangulate(nullptr, {});
    auto result = std::make_unique<TQGM_BasicMesh>();
    boolean.ExportResult(*result, nullptr, {});
    return result;
  };
  const auto colours = [](const TQGM_BasicMesh& mesh) {
    std::vector<uint32_t> all;
    const auto* information = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    if (information == nullptr) return all;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
      for (const uint32_t c : information->GetRecord(mesh.GetFace(i)->Index)->Colours)
        all.push_back(c);
    return all;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TQGM_BasicMesh> borrowed = c.Merge();
    const int32_t firstFaces = a->GetFaceCount();
    const float unit = TQGM_TopBoolean::GetGridUnit(borrowed->GetOutbox(nullptr));
    TQGM_TopBoolean fromBorrowed(*borrowed, unit);
    const auto expected = run(fromBorrowed, c.Op, firstFaces);
    TQGM_TopBoolean fromHanded(c.Merge(), unit);
    const auto result = run(fromHanded, c.Op, firstFaces);
    ASSERT_GT(expected->GetFaceCount(), 0);
    EXPECT_TRUE(FaceCorners(*result) == FaceCorners(*expected));
    EXPECT_TRUE(colours(*result) == colours(*expected));
    EXPECT_EQ(colours(*result).empty(), c.Merge()->GetInformationHandler() == nullptr ||
                                            c.Merge()->GetInformationHandler()->GetCount() == 0);
  }
  // Unsplit, a unit cube's edges are beyond the grid limit; two 0.1 cubes 4,000 apart are
  // beyond 32 bits on the grid of the small ones.
  const auto cube = MakeBox({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(RaisedMessage([&] {
              TQGM_TopBoolean(TQGM_BasicMesh::CreateCopy(*cube),
                              TQGM_TopBoolean::GetGridUnit(cube->GetOutbox(nullptr)));
            }),
            "TB error: #2, an edge beyond the grid's limit");
  const auto small = MakeBox({0, 0, 0}, {0.1f, 0.1f, 0.1f});
  const auto far = MakeBox({4000, 0, 0}, {4000.1f, 0.1f, 0.1f});
  TMergedOperands merged = MergeOperands({small.get()}, {far.get()});
  const float unit = merged.GridUnit;
  EXPECT_EQ(RaisedMessage([&] { TQGM_TopBoolean(std::move(merged.Mesh), unit); }),
            "boolean grid coordinate beyond 32 bits");
}

TEST(QGM_TopBoolean, SceneBuildingRejectsEdgesAndCoordinatesBeyondTheGrid) {
  const auto cube = MakeBox({0, 0, 0}, {1, 1, 1});
  const float unit = TQGM_TopBoolean::GetGridUnit(cube->GetOutbox(nullptr));
  // Unsplit, a unit cube's edges are 57,700 grid units long.
  EXPECT_EQ(RaisedMessage([&] { TQGM_TopBoolean(*cube, unit); }), "TB error: #2, an edge beyond the grid's limit");
  // Two 0.1 cubes 4,000 apart on the grid of the small ones: beyond 32 bits.
  const auto small = MakeBox({0, 0, 0}, {0.1f, 0.1f, 0.1f});
  const auto far = MakeBox({4000, 0, 0}, {4000.1f, 0.1f, 0.1f});
  TMergedOperands merged = MergeOperands({small.get()}, {far.get()});
  EXPECT_EQ(RaisedMessage([&] { TQGM_TopBoolean(*merged.Mesh, merged.GridUnit); }),
            "boolean grid coordinate beyond 32 bits");
}

// What a scene holds, value by value: the grid box, vertices, triangles with their planes and
// source faces, planes, and whether it has an information handler.
std::vector<int64_t> SceneValues(const TQGM_TopBoolean& boolean) {
  const TTB_Scene& s = boolean.GetScene();
  std::vector<int64_t> values;
  values.reserve(7 + 3 * static_cast<size_t>(s.GetVertexCount()) +
                 6 * static_cast<size_t>(s.GetTriangleCount()) +
                 4 * static_cast<size_t>(s.GetPlaneCount()));
  const TOutboxRecord& box = boolean.GetBox();
  for (const float c : {box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x,
                        box.Maximum.y, box.Maximum.z})
    values.push_back(std::bit_cast<uint32_t>(c));
  values.push_back(s.HasInformationHandler());
  for (int32_t i = 0; i < s.GetVertexCount(); ++i) {
    const TTB_Point p = s.GetVertex(i);
    values.insert(values.end(), {p.x, p.y, p.z});
  }
  for (int32_t i = 0; i < s.GetTriangleCount(); ++i) {
    const TTB_SceneTriangle t = s.GetTriangle(i);
    values.insert(values.end(), {t.Corners[0], t.Corners[1], t.Corners[2], t.Plane,
                                 s.GetSourceFaceIndex(i), s.GetTriangleWeight(i)});
  }
  for (int32_t i = 0; i < s.GetPlaneCount(); ++i) {
    const TTB_Plane& p = s.GetPlane(i);
    values.insert(values.end(), {p.Nx, p.Ny, p.Nz, p.Offset});
  }
  return values;
}

// Each face's node indices, in face order.
std::vector<int32_t> FaceNodeIndices(const TQGM_BasicMesh& mesh) {
  std::unordered_map<const TMeshNodeRecord*, int32_t> nodeIndex;
  nodeIndex.reserve(static_cast<size_t>(mesh.GetNodeCount()));
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) nodeIndex[mesh.GetNode(i)] = i;
  std::vector<int32_t> indices;
  indices.reserve(3 * static_cast<size_t>(mesh.GetFaceCount()));
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    for (const TMeshNodeRecord* node : n) indices.push_back(nodeIndex.at(node));
  }
  return indices;
}

// The compact form handed over builds the scene the merged mesh does, and the pipeline gives the
// same result from it, node for node, for a difference, a union of parts through matrices and an
// intersection of spheres whose faces are read in several chunks; a node beyond the grid raises
// the same error.
// A node goes to the grid step nearest its distance from the grid's origin over the unit, ties
// to even, as the quotient in extended precision gives it: at half steps of a unit whose
// reciprocal is inexact (a quick product with the reciprocal lands just beside such a half
// step, on either side, and the exact quotient has to decide) and one float step beside them
// (where the quick product decides). The same from a mesh and from the compact form; one node
// at the origin puts the grid's origin there.
TEST(QGM_TopBoolean, NodesGoToTheNearestGridStepTiesToEven) {
  // 49/64: the product with its reciprocal lands beside a quarter of the half steps below.
  constexpr float unit = 0.765625f;
  std::vector<float> coordinates;
  for (int32_t k = 1; k <= 600; ++k) {
    // k + 1/2 units, exactly.
    const float half = static_cast<float>(2 * k + 1) * (unit / 2);
    for (const float c : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1e9f)}) coordinates.push_back(c);
  }
  // Triangle i: the origin, (c, 0, 0) and (0, c, c) for coordinate i.
  std::vector<TVector3f> nodes{{0, 0, 0}};
  std::vector<testmeshes::TTriangle> faces;
  for (const float c : coordinates) {
    const int32_t first = static_cast<int32_t>(nodes.size());
    nodes.push_back({c, 0, 0});
    nodes.push_back({0, c, c});
    faces.push_back({0, first, first + 1});
  }
  const auto expected = [unit](float c) {
    return static_cast<int32_t>(std::nearbyint(static_cast<long double>(c) / unit));
  };
  auto compact = std::make_unique<TBooleanCompactMesh>();
  for (const TVector3f& node : nodes) compact->Nodes.push_back(node);
  for (const testmeshes::TTriangle& face : faces) compact->Faces.push_back({face.a, face.b, face.c});
  const auto mesh = testmeshes::MakeMesh(nodes, faces);
  TQGM_TopBoolean fromMesh(*mesh, unit);
  TQGM_TopBoolean fromCompact(std::move(compact), unit);
  for (const TQGM_TopBoolean* boolean : {&fromMesh, &fromCompact}) {
    const TTB_Scene& scene = boolean->GetScene();
    ASSERT_EQ(scene.GetTriangleCount(), static_cast<int32_t>(coordinates.size()));
    for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) {
      const int32_t g = expected(coordinates[static_cast<size_t>(i)]);
      std::set<std::array<int32_t, 3>> corners, want{{0, 0, 0}, {g, 0, 0}, {0, g, g}};
      for (const int32_t corner : scene.GetTriangle(i).Corners) {
        const TTB_Point p = scene.GetVertex(corner);
        corners.insert({p.x, p.y, p.z});
      }
      ASSERT_EQ(corners, want) << (boolean == &fromMesh ? "mesh " : "compact form ") << i << " "
                               << coordinates[static_cast<size_t>(i)];
    }
  }
}

TEST(QGM_TopBoolean, TheCompactFormGivesTheSceneAndResultOfTheMergedMesh) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 96, 49);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 96, 49);
  const auto c = MakeSphere({-0.4f, 0.3f, 0.2f}, 0.5f, 40, 21);
  TMMatrix turned = TMMatrix::CreateRotationXYZ(0.3f, 1.0f, 0.2f, 0.7f);
  turned.MultiplyLeft(TMMatrix::CreateTranslationXYZ(0.1f, -0.1f, 0.25f));
  const TMMatrix stretched = TMMatrix::CreateScalingXYZ(1.5f, 0.5f, 1.0f);
  struct Case {
    const char* name;
    std::vector<TBooleanOperandPart> parts;
    TBooleanMode mode;
  };
  const Case cases[] = {
      {"difference", {{a.get(), nullptr, false}, {b.get(), &turned, true}, {c.get(), nullptr, true}},
       TBooleanMode::Subtract},
      {"union of parts through matrices",
       {{a.get(), &stretched, false}, {b.get(), nullptr, false}, {c.get(), &turned, false}},
       TBooleanMode::Add},
      {"intersection", {{a.get(), nullptr, false}, {b.get(), &turned, false}},
       TBooleanMode::Intersect},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TBooleanOperands merged = PrepareBooleanOperands(k.parts, k.mode);
    TBooleanOperands compact =
        PrepareBooleanOperands(k.parts, k.mode, TBooleanOperandForm::CompactWherePossible);
    ASSERT_NE(compact.Compact, nullptr);
    TQGM_TopBoolean fromMesh(std::move(merged.Mesh), merged.GridUnit);
    TQGM_TopBoolean fromCompact(std::move(compact.Compact), compact.GridUnit);
    std::vector<std::unique_ptr<TQGM_BasicMesh>> results;
    for (TQGM_TopBoolean* boolean : {&fromMesh, &fromCompact}) {
      boolean->SetWorkerCount(3);
      if (k.mode == TBooleanMode::Subtract)
        boolean->WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
    }
    const std::vector<int64_t> expected = SceneValues(fromMesh);
    ASSERT_GT(expected.size(), 100000u);
    EXPECT_TRUE(SceneValues(fromCompact) == expected);
    for (TQGM_TopBoolean* boolean : {&fromMesh, &fromCompact}) {
      boolean->CalculateIntersections(nullptr, {});
      boolean->Triangulate(nullptr, {});
      auto& result = results.emplace_back(std::make_unique<TQGM_BasicMesh>());
      if (k.mode == TBooleanMode::Intersect)
        boolean->ExportIntersection(*result, merged.PartCount, {}, nullptr);
      else
        boolean->ExportResult(*result, nullptr, {});
    }
    ASSERT_GT(results[0]->GetFaceCount(), 0);
    EXPECT_TRUE(FaceCorners(*results[1]) == FaceCorners(*results[0]));
    EXPECT_TRUE(FaceNodeIndices(*results[1]) == FaceNodeIndices(*results[0]));
    EXPECT_EQ(results[1]->GetInformationHandler() != nullptr,
              results[0]->GetInformationHandler() != nullptr);
  }
  // Two small spheres 8,000 apart on the grid of the small ones: beyond 32 bits.
  const auto small = MakeSphere({0, 0, 0}, 0.1f, 24, 13);
  const auto far = MakeSphere({8000, 0, 0}, 0.1f, 24, 13);
  const std::vector<TBooleanOperandPart> apart{{small.get(), nullptr, false},
                                               {far.get(), nullptr, true}};
  TBooleanOperands merged = PrepareBooleanOperands(apart, TBooleanMode::Subtract);
  TBooleanOperands compact = PrepareBooleanOperands(apart, TBooleanMode::Subtract,
                                                    TBooleanOperandForm::CompactWherePossible);
  ASSERT_NE(compact.Compact, nullptr);
  EXPECT_EQ(RaisedMessage([&] { TQGM_TopBoolean(std::move(merged.Mesh), merged.GridUnit); }),
            "boolean grid coordinate beyond 32 bits");
  EXPECT_EQ(RaisedMessage([&] { TQGM_TopBoolean(std::move(compact.Compact), compact.GridUnit); }),
            "boolean grid coordinate beyond 32 bits");
}

// The nodes are put on the grid once each when their tags are their indices; tags used as
// scratch marks, or a node no face uses lying far beyond the grid, must leave the scene as it
// was and raise nothing.
TEST(QGM_TopBoolean, TheSceneIgnoresNodeTagsAndNodesNoFaceUses) {
  const auto scene = [](const TQGM_BasicMesh& mesh, float unit) {
    const TQGM_TopBoolean boolean(mesh, unit);
    const TTB_Scene& s = boolean.GetScene();
    std::vector<std::array<int32_t, 4>> values;
    for (int32_t i = 0; i < s.GetVertexCount(); ++i) {
      const TTB_Point p = s.GetVertex(i);
      values.push_back({p.x, p.y, p.z, -1});
    }
    for (int32_t i = 0; i < s.GetTriangleCount(); ++i) {
      const TTB_SceneTriangle t = s.GetTriangle(i);
      values.push_back({t.Corners[0], t.Corners[1], t.Corners[2], t.Plane});
    }
    return values;
  };
  const auto sphere = MakeSphere({0.2f, -0.1f, 0.3f}, 1.0f, 24, 12);
  const float unit = TQGM_TopBoolean::GetGridUnit(sphere->GetOutbox(nullptr));
  const auto expected = scene(*sphere, unit);
  ASSERT_GT(expected.size(), 300u);
  const int32_t nodeCount = sphere->GetNodeCount();
  const std::vector<std::pair<const char*, std::function<void(TQGM_BasicMesh&)>>> cases = {
      {"tags reversed",
       [&](TQGM_BasicMesh& m) {
         for (int32_t i = 0; i < nodeCount; ++i) m.GetNode(i)->Tag = nodeCount - 1 - i;
       }},
      {"tags shifted by one",
       [&](TQGM_BasicMesh& m) {
         for (int32_t i = 0; i < nodeCount; ++i) m.GetNode(i)->Tag = (i + 1) % nodeCount;
       }},
      {"one tag off",
       [&](TQGM_BasicMesh& m) { m.GetNode(nodeCount / 2)->Tag = nodeCount / 2 + 1; }},
      {"an unused node beyond 32 bits",
       [&](TQGM_BasicMesh& m) {
         TMeshNodeRecord* far = m.AddNode();
         far->X = 1e30f;
         far->Y = far->Z = 0;
         far->Tag = nodeCount;
       }},
  };
  for (const auto& [name, change] : cases) {
    const auto mesh = MakeSphere({0.2f, -0.1f, 0.3f}, 1.0f, 24, 12);
    change(*mesh);
    EXPECT_EQ(scene(*mesh, unit), expected) << name;
  }
}

TEST(QGM_TopBoolean, PlanesArePackedInPackagesOfTheGivenSize) {
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 12, 6);
  const auto b = MakeSphere({0.4f, 0, 0}, 1.0f, 12, 6);
  const TMergedOperands merged = MergeOperands({a.get(), b.get()});
  TQGM_TopBoolean single(*merged.Mesh, merged.GridUnit);
  single.SetWorkerCount(1);
  single.KeepStageDataForRepeats();
  single.CalculateIntersections(nullptr, {});
  single.Triangulate(nullptr, {});
  const int32_t planes = single.GetScene().GetPlaneCount();
  TTB_IntersectionContainer none;
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  TTB_Triangulation target(single.GetScene(), predicates, none);
  struct Case {
    int32_t planesPerTask, tasks;
  };
  for (const Case c : {Case{planes, 1}, Case{planes - 1, 2}, Case{5000, 1}}) {
    TMultiCoreCalculation_TopBoolean calculation(target, c.planesPerTask, 2);
    EXPECT_EQ(calculation.GetTaskCount(), c.tasks) << c.planesPerTask;
  }
}

// The thread as the boolean module runs it, its events served by the test's thread.
struct TThreadRun {
  TQueuedMainThreadDispatcher Dispatcher;
  std::vector<int32_t> Statuses;
  int32_t FinishCode = 0;
  std::string FinishMessage;
  std::unique_ptr<TQGM_BasicMesh> Result;
  std::function<void(int32_t stage, int32_t package)> PackageHook;

  void Run(const TMergedOperands& merged, uint8_t mode, bool plain, bool cancelAtStart = false) {
    TCalculationThread_Boolean thread(Dispatcher, *merged.Mesh, merged.PartCount, mode,
                                      merged.GridUnit, plain, merged.ShellCount,
                                      merged.FirstOperandFaceCount);
    thread.GetPipeline().SetWorkerCount(2);
    if (PackageHook) thread.GetPipeline().SetPackageHook(PackageHook);
    thread.StartWithEvents(
        [&](int32_t code, const std::string&) {
          if (cancelAtStart && Statuses.empty()) thread.Terminate();
          Statuses.push_back(code);
        },
        [&](uint8_t code) {
          FinishCode = code;
          FinishMessage = thread.GetFinishMessage();
        });
    thread.WaitFor();
    Result = thread.TakeResult();
  }
};

TEST(CalculationThread_Boolean, ModesAndThePlainOption) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  const auto inner = MakeBox({0.6f, 0.2f, 0.2f}, {0.9f, 0.8f, 0.8f});
  const TMergedOperands merged = MergeOperands({a.get(), b.get()}, {inner.get()});
  // Every piece of the re-triangulation, unselected.
  TQGM_TopBoolean pieces(*merged.Mesh, merged.GridUnit);
  pieces.CalculateIntersections(nullptr, {});
  pieces.Triangulate(nullptr, {});
  const int32_t pieceCount = pieces.GetTriangulation()->GetTriangleCount();
  struct Case {
    uint8_t mode;
    bool plain;
    float volume;  // -1: not checked
    int32_t faces;  // -1: not checked
  };
  const Case cases[] = {
      {0, false, 1.5f, -1},
      {1, false, 1.5f - 0.3f * 0.6f * 0.6f, -1},
      {1, true, -1, pieceCount},
      {3, false, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.plain);
    TThreadRun run;
    run.Run(merged, c.mode, c.plain);
    EXPECT_EQ(run.FinishCode, TCalculationThread::FINISH_COMPLETED);
    EXPECT_EQ(run.FinishMessage, "");
    ASSERT_NE(run.Result, nullptr);
    if (c.volume >= 0) {
      EXPECT_NEAR(Volume(*run.Result), c.volume, 1e-4);
    }
    if (c.faces >= 0) {
      EXPECT_EQ(run.Result->GetFaceCount(), c.faces);
    }
    // 100 when finished, then back to 0.
    EXPECT_EQ(*std::max_element(run.Statuses.begin(), run.Statuses.end()), 100);
  }
  // Only a non-plain subtraction weights the subtracted triangles, with the shell count.
  for (const auto& [mode, plain, weight] :
       std::vector<std::tuple<uint8_t, bool, int32_t>>{{1, false, 3}, {1, true, 1}, {0, false, 1}}) {
    TQueuedMainThreadDispatcher dispatcher;
    TCalculationThread_Boolean thread(dispatcher, *merged.Mesh, 3, mode, merged.GridUnit, plain,
                                      merged.ShellCount, merged.FirstOperandFaceCount);
    const TTB_Scene& scene = thread.GetPipeline().GetScene();
    EXPECT_EQ(scene.GetTriangleWeight(scene.GetTriangleCount() - 1), weight);
    EXPECT_EQ(scene.GetTriangleWeight(0), 1);
  }
}

// A package that fails in the intersection or the re-triangulation stage fails its stage with
// the worker's message: the thread ends with code 4 and no later stage runs on partial work.
TEST(CalculationThread_Boolean, AWorkerFailingInStageTwoOrThreeFailsTheThread) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  const TMergedOperands merged = MergeOperands({a.get(), b.get()});
  for (const int32_t failing : {2, 3}) {
    SCOPED_TRACE(failing);
    TThreadRun run;
    std::atomic<int32_t> calls[4] = {0, 0, 0, 0};
    run.PackageHook = [&](int32_t stage, int32_t package) {
      ++calls[stage];
      if (stage == failing)
        throw EKorvane("package " + std::to_string(package) + " of stage " +
                       std::to_string(stage) + " failed");
    };
    run.Run(merged, 0, false);
    EXPECT_EQ(run.FinishCode, TCalculationThread::FINISH_FAILED);
    EXPECT_EQ(run.FinishMessage, "package 0 of stage " + std::to_string(failing) + " failed");
    EXPECT_EQ(calls[2].load(), 1);
    EXPECT_EQ(calls[3].load(), failing == 2 ? 0 : 1);
  }
}

TEST(CalculationThread_Boolean, ACancelDuringTheFirstStagesEndsWhenTheWindingStagePolls) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  TThreadRun run;
  run.Run(MergeOperands({a.get(), b.get()}), 0, false, true);
  EXPECT_EQ(run.FinishCode, TCalculationThread::FINISH_FAILED);
  EXPECT_EQ(run.FinishMessage, "calculation terminated");
  // The intersection and triangulation stages ran to their end.
  EXPECT_GE(*std::max_element(run.Statuses.begin(), run.Statuses.end()), 60);
}

} // namespace

namespace {

using namespace booleantest;

// Paused, the multi-core stages start no package; resumed, the run goes on to its end.
TEST(CalculationThread_Boolean, APauseHoldsTheMultiCoreStagesUntilResumed) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({0.5f, 0, 0}, {1.5f, 1, 1});
  const TMergedOperands merged = MergeOperands({a.get(), b.get()});
  TQueuedMainThreadDispatcher dispatcher;
  TCalculationThread_Boolean thread(dispatcher, *merged.Mesh, 2, 0, merged.GridUnit, false,
                                    merged.ShellCount, merged.FirstOperandFaceCount);
  thread.GetPipeline().SetWorkerCount(2);
  thread.Suspend();
  std::vector<int32_t> statuses;
  uint8_t finish = 0;
  thread.StartWithEvents([&](int32_t code, const std::string&) { statuses.push_back(code); },
                         [&](uint8_t code) { finish = code; });
  // The worker's first report, at 0, shows that it runs; a loaded machine may take a while to
  // start it.
  dispatcher.ServeUntil([&] { return !statuses.empty(); });
  // Polls go on while paused, yet nothing progresses.
  for (int i = 0; i < 8; ++i) {
    dispatcher.ServePendingCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  dispatcher.ServePendingCalls();
  EXPECT_FALSE(thread.GetFinished());
  EXPECT_LE(*std::max_element(statuses.begin(), statuses.end()), 0);
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(finish, TCalculationThread::FINISH_COMPLETED);
  auto result = thread.TakeResult();
  EXPECT_NEAR(Volume(*result), 1.5f, 1e-4);
}

} // namespace

namespace {

using namespace booleantest;

// FNV-1a over a mesh's face count and every face's corners, bit for bit, in face order.
uint64_t FaceDigest(const TQGM_VirtualMesh& mesh) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&h](uint32_t value) {
    for (int k = 0; k < 4; ++k) h = (h ^ ((value >> (8 * k)) & 0xFFu)) * 1099511628211ull;
  };
  add(static_cast<uint32_t>(mesh.GetFaceCount()));
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    for (const TMeshNodeRecord* node : n)
      for (const float c : {node->X, node->Y, node->Z}) {
        uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        add(bits);
      }
  }
  return h;
}

// The merged operands and the results, as the code gave them when these digests were taken:
// a faster merge, scene, intersection or re-triangulation must not move a single corner. The
// cases cover curved operands, long edges that the merge splits, coplanar faces, operands that
// touch at a face, an edge and a corner, and a shell inside another; each on one worker and on
// eight.
TEST(QGM_TopBoolean, ResultsKeepTheirDigests) {
  const auto sphereA = MakeSphere({0, 0, 0}, 1.0f, 40, 21);
  const auto sphereB = MakeSphere({0.5f, 0.1f, 0.05f}, 1.0f, 36, 19);
  const auto box = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto shifted = MakeBox({0.5f, 0.25f, 0}, {1.5f, 0.75f, 1});
  const auto sameBox = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto faceTouch = MakeBox({1, 0.2f, 0.2f}, {2, 0.8f, 0.8f});
  const auto edgeTouch = MakeBox({1, 1, 0}, {2, 2, 1});
  const auto cornerTouch = MakeBox({1, 1, 1}, {2, 2, 2});
  const auto inner = MakeBox({0.2f, 0.2f, 0.2f}, {0.4f, 0.8f, 0.8f});
  const auto cylinder = MakeCylinder({0.5f, 0.5f, -0.5f}, 0.3f, 2.0f, 24);
  struct Case {
    const char* name;
    const TQGM_BasicMesh* a;
    const TQGM_BasicMesh* b;
    TOp op;
    uint64_t merged, result;
  };
  const Case cases[] = {
      {"spheres union", sphereA.get(), sphereB.get(), TOp::Add,
       0xfc9489252ce64beeull, 0x9bfe6b735de1cb8cull},
      {"spheres difference", sphereA.get(), sphereB.get(), TOp::Subtract,
       0x9e229bd4347a2eb6ull, 0x428478d973ef415aull},
      {"spheres intersection", sphereA.get(), sphereB.get(), TOp::Intersect,
       0xfc9489252ce64beeull, 0x74899ded6ca640beull},
      {"coplanar boxes union", box.get(), shifted.get(), TOp::Add,
       0x55e690288d75935bull, 0xd9da7b9e31320280ull},
      {"coplanar boxes difference", box.get(), shifted.get(), TOp::Subtract,
       0x51358ed099ce05cbull, 0x3ff8d1f459a8e5e5ull},
      {"coplanar boxes intersection", box.get(), shifted.get(), TOp::Intersect,
       0x55e690288d75935bull, 0x3fdc59f287acc127ull},
      {"identical boxes union", box.get(), sameBox.get(), TOp::Add,
       0xc7a7f2d549c89a73ull, 0x93070d9d5ab9eb9full},
      {"identical boxes difference", box.get(), sameBox.get(), TOp::Subtract,
       0x362401517411a473ull, 0x315446a086a23133ull},
      {"boxes touching at a face, union", box.get(), faceTouch.get(), TOp::Add,
       0x1158514da7898b2bull, 0xf3840b93cdefea76ull},
      {"boxes touching at a face, difference", box.get(), faceTouch.get(), TOp::Subtract,
       0x185fddb25736b463ull, 0x398cc4538a25856aull},
      {"boxes touching at an edge, union", box.get(), edgeTouch.get(), TOp::Add,
       0x9c19a1e2d5b25b33ull, 0xb894f8ab9cd7be2full},
      {"boxes touching at a corner, intersection", box.get(), cornerTouch.get(), TOp::Intersect,
       0x6838d52931e47723ull, 0x315446a086a23133ull},
      {"box inside a box, difference", box.get(), inner.get(), TOp::Subtract,
       0x37a2ae6319fd3bdbull, 0x39cfed779b669a47ull},
      {"box minus cylinder", box.get(), cylinder.get(), TOp::Subtract,
       0x3aa902ccf664b35full, 0x5b08264b0226ac7full},
      {"box and cylinder intersection", box.get(), cylinder.get(), TOp::Intersect,
       0x5419c73adce958cdull, 0xd00c1cabff1b4064ull},
      {"sphere and box union", sphereA.get(), box.get(), TOp::Add,
       0x4342b31c8f5f2479ull, 0x21c51b24f60317f5ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMergedOperands merged = c.op == TOp::Subtract ? MergeOperands({c.a}, {c.b})
                                                         : MergeOperands({c.a, c.b});
    EXPECT_EQ(FaceDigest(*merged.Mesh), c.merged);
    for (const int32_t workers : {1, 8}) {
      const auto result = RunBoolean(merged, c.op, workers);
      EXPECT_EQ(FaceDigest(*result), c.result) << workers << " workers";
    }
    // The workbench's form of the same operands, compact where that applies.
    constexpr TBooleanOperandForm form = TBooleanOperandForm::CompactWherePossible;
    const TMergedOperands workbench = c.op == TOp::Subtract ? MergeOperands({c.a}, {c.b}, form)
                                                            : MergeOperands({c.a, c.b}, {}, form);
    EXPECT_EQ(FaceDigest(*RunBoolean(workbench, c.op, 8)), c.result) << "workbench form";
  }
}

} // namespace

namespace {

using namespace booleantest;

// The parallelepiped on corner o and edges u, v, w (a right-handed set), outward oriented.
std::unique_ptr<TQGM_BasicMesh> MakeParallelepiped(TVector3f o, TVector3f u, TVector3f v,
                                                   TVector3f w) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 8; ++i) {
    const float a = (i & 1) ? 1.0f : 0.0f, b = (i & 2) ? 1.0f : 0.0f, c = (i & 4) ? 1.0f : 0.0f;
    nodes.push_back({o.x + a * u.x + b * v.x + c * w.x, o.y + a * u.y + b * v.y + c * w.y,
                     o.z + a * u.z + b * v.z + c * w.z});
  }
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<testmeshes::TTriangle> faces;
  for (const auto& q : quads) {
    faces.push_back({q[0], q[1], q[2]});
    faces.push_back({q[0], q[2], q[3]});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// A closed cylinder of `segments` sides standing on the plane through `base` spanned by the
// unit vectors e1 and e2, along their cross product, each corner computed in double precision
// and rounded once.
std::unique_ptr<TQGM_BasicMesh> MakeStandingCylinder(const std::array<double, 3>& base,
                                                     const std::array<double, 3>& e1,
                                                     const std::array<double, 3>& e2,
                                                     double radius, double height,
                                                     int segments) {
  const std::array<double, 3> axis{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                   e1[0] * e2[1] - e1[1] * e2[0]};
  const auto at = [&](double x, double y, double z) {
    return TVector3f{static_cast<float>(base[0] + x * e1[0] + y * e2[0] + z * axis[0]),
                     static_cast<float>(base[1] + x * e1[1] + y * e2[1] + z * axis[1]),
                     static_cast<float>(base[2] + x * e1[2] + y * e2[2] + z * axis[2])};
  };
  std::vector<TVector3f> nodes{at(0, 0, 0), at(0, 0, height)};
  for (int s = 0; s < segments; ++s) {
    const double phi = 2 * std::numbers::pi * s / segments;
    nodes.push_back(at(radius * std::cos(phi), radius * std::sin(phi), 0));
    nodes.push_back(at(radius * std::cos(phi), radius * std::sin(phi), height));
  }
  const auto lo = [&](int s) { return 2 + 2 * (s % segments); };
  const auto hi = [&](int s) { return 3 + 2 * (s % segments); };
  std::vector<testmeshes::TTriangle> faces;
  for (int s = 0; s < segments; ++s) {
    faces.push_back({0, lo(s + 1), lo(s)});
    faces.push_back({1, hi(s), hi(s + 1)});
    faces.push_back({lo(s), lo(s + 1), hi(s + 1)});
    faces.push_back({lo(s), hi(s + 1), hi(s)});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// A 32-sided cylinder of radius 3 standing on the top face of a box turned about x, whose
// corners are whole millimetres, its middle on an edge of that face, where the box's edges are
// split: the box's split node at the cylinder's middle must not go where the cylinder's node
// went, into the cylinder. The two meet in nothing, their union is one closed part, and the box
// minus the cylinder is the box. On one worker and on many.
TEST(QGM_TopBoolean, ACylinderStandingHalfOverTheEdgeOfATurnedBoxMeetsItInNothing) {
  const TVector3f u{20, 0, 0}, v{0, 12, 9}, w{0, -9, 12};
  const auto box = MakeParallelepiped({0, 0, 0}, u, v, w);
  const double boxVolume = 20.0 * 15 * 15, boxArea = 2 * (20.0 * 15 * 2 + 15.0 * 15);
  const std::array<double, 3> across{1, 0, 0}, along{0, 0.8, 0.6};
  // The top face is the one at w; its edges run along u (at v = 0 and v = 15) and along v (at
  // u = 0 and u = 20). Each cylinder's middle as a point of the edge, and its height; its
  // bottom's first corner lies across the edges along v.
  struct Case {
    const char* name;
    std::array<double, 3> middle;
    double height;
  };
  const Case cases[] = {
      {"half over the edge at u = 20, 6 high", {20, 6 - 9, 4.5 + 12}, 6},
      {"half over the edge at u = 0, 10 high", {0, 6 - 9, 4.5 + 12}, 10},
      {"half over the edge at v = 0, 3 high", {10, -9, 12}, 3},
      {"half over the edge at v = 15, 6 high", {10, 12 - 9, 9 + 12}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cylinder = MakeStandingCylinder(c.middle, across, along, 3, c.height, 32);
    const double cylinderVolume = Volume(*cylinder);
    ASSERT_GT(cylinderVolume, 0);
    const auto merge = [&](TBooleanMode mode) {
      return PrepareBooleanOperands({{box.get(), nullptr, false},
                                     {cylinder.get(), nullptr, mode == TBooleanMode::Subtract}},
                                    mode);
    };
    const TMergedOperands subtracted = merge(TBooleanMode::Subtract);
    ASSERT_GT(subtracted.Mesh->GetFaceCount(), box->GetFaceCount() + cylinder->GetFaceCount());
    for (const int32_t workers : {1, 8}) {
      SCOPED_TRACE(workers);
      EXPECT_EQ(RunBoolean(merge(TBooleanMode::Intersect), TOp::Intersect, workers)->GetFaceCount(),
                0);
      const auto sum = RunBoolean(merge(TBooleanMode::Add), TOp::Add, workers);
      EXPECT_EQ(DoubledDirectedEdges(*sum), 0);
      ExpectClosedAndOriented(*sum);
      EXPECT_EQ(EulerCharacteristic(*sum), 2);
      EXPECT_NEAR(Volume(*sum), boxVolume + cylinderVolume,
                  subtracted.GridUnit * (boxArea + MeshArea(*cylinder)));
      const auto difference = RunBoolean(subtracted, TOp::Subtract, workers);
      EXPECT_EQ(DoubledDirectedEdges(*difference), 0);
      ExpectClosedAndOriented(*difference);
      EXPECT_NEAR(Volume(*difference), boxVolume, subtracted.GridUnit * boxArea);
      EXPECT_NEAR(MeshArea(*difference), boxArea, 0.02);
    }
  }
}

} // namespace

namespace {

using namespace booleantest;

// The union of the parts, as the workbench unites a selection; on the given workers.
std::unique_ptr<TQGM_BasicMesh> UniteAll(const std::vector<const TQGM_BasicMesh*>& meshes,
                                         int32_t workers) {
  std::vector<TBooleanOperandPart> parts;
  for (const TQGM_BasicMesh* mesh : meshes)
    parts.push_back({const_cast<TQGM_BasicMesh*>(mesh), nullptr, false});
  return RunBoolean(PrepareBooleanOperands(parts, TBooleanMode::Add), TOp::Add, workers);
}

int32_t ShellCount(const TQGM_VirtualMesh& mesh) {
  std::map<const TMeshFaceRecord*, const TMeshFaceRecord*> parent;
  const std::function<const TMeshFaceRecord*(const TMeshFaceRecord*)> find =
      [&](const TMeshFaceRecord* f) {
        const TMeshFaceRecord* p = parent.at(f);
        return p == f ? f : parent[f] = find(p);
      };
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) parent[mesh.GetFace(i)] = mesh.GetFace(i);
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    if (e->Face1 != nullptr && e->Face2 != nullptr) parent[find(e->Face1)] = find(e->Face2);
  }
  int32_t shells = 0;
  for (const auto& [face, p] : parent) shells += face == p ? 1 : 0;
  return shells;
}

// Boxes stacked, each standing on the top face of the one below, united in one go as the
// workbench unites a selection: every part is placed against every other, so that each contact
// goes, not only those of the first part. The boxes have their corners at a U + b V + c W for
// whole a, b, c, in the tilted basis U = (2, 0, 1), V = (0, 1, 0), W = (-1, 0, 2), or are
// upright boxes; some of the stacks are turned about z and then x. Also a box with its own copy
// and a box standing on it, and the tilted stack two at a time, (A u B) u C. One closed part of
// the exact volume and area, without a doubled edge; on one worker and on many.
TEST(QGM_TopBoolean, ThreeOrMorePartsStackedOnTiltedFacesJoinIntoOnePart) {
  struct TBasisBox {
    int a0, a1, b0, b1, c0, c1;
  };
  const auto basisBox = [](const TBasisBox& k) {
    const auto at = [](int a, int b, int c) {
      return TVector3f{static_cast<float>(2 * a - c), static_cast<float>(b),
                       static_cast<float>(a + 2 * c)};
    };
    const TVector3f o = at(k.a0, k.b0, k.c0);
    const TVector3f u = at(k.a1 - k.a0, 0, 0), v = at(0, k.b1 - k.b0, 0),
                    w = at(0, 0, k.c1 - k.c0);
    return MakeParallelepiped(o, u, v, w);
  };
  // |U x V| = |V x W| = sqrt 5, |W x U| = 5; the volume of a unit cell is 5.
  const auto basisArea = [](const TBasisBox& k) {
    const double a = k.a1 - k.a0, b = k.b1 - k.b0, c = k.c1 - k.c0;
    return 2 * (std::sqrt(5.0) * (a * b + b * c) + 5 * c * a);
  };
  const auto basisFoot = [](const TBasisBox& k) {
    return std::sqrt(5.0) * (k.a1 - k.a0) * (k.b1 - k.b0);
  };
  const std::vector<TBasisBox> tilted{
      {0, 8, 0, 16, 0, 3}, {1, 7, 2, 14, 3, 6}, {2, 6, 4, 12, 6, 9}, {3, 5, 6, 10, 9, 12}};
  const auto stackOf = [&](size_t count, double aboutZ, double aboutX) {
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
    for (size_t k = 0; k < count; ++k)
      meshes.push_back(TurnedZThenX(basisBox(tilted[k]), aboutZ, aboutX));
    return meshes;
  };
  // The same stack with its parts in another order: whichever part comes first is placed
  // against the others as they are against it.
  const auto inOrder = [](std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes,
                          const std::vector<size_t>& order) {
    std::vector<std::unique_ptr<TQGM_BasicMesh>> ordered;
    for (const size_t k : order) ordered.push_back(std::move(meshes[k]));
    return ordered;
  };
  const auto stackArea = [&](size_t count) {
    double area = basisArea(tilted[0]);
    for (size_t k = 1; k < count; ++k) area += basisArea(tilted[k]) - 2 * basisFoot(tilted[k]);
    return area;
  };
  const auto uprightStack = [](double aboutZ, double aboutX) {
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
    meshes.push_back(TurnedZThenX(MakeBox({0, 0, 0}, {30, 20, 10}), aboutZ, aboutX));
    meshes.push_back(TurnedZThenX(MakeBox({5, 3, 10}, {25, 17, 20}), aboutZ, aboutX));
    meshes.push_back(TurnedZThenX(MakeBox({8, 6, 20}, {20, 14, 30}), aboutZ, aboutX));
    return meshes;
  };
  const double uprightArea = 2 * (600 + 300 + 200) + 2 * (280 + 200 + 140) +
                             2 * (96 + 120 + 80) - 2 * 280 - 2 * 96;
  const auto copyAndBoxOnIt = [&](double aboutZ, double aboutX) {
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
    meshes.push_back(TurnedZThenX(basisBox(tilted[0]), aboutZ, aboutX));
    meshes.push_back(TurnedZThenX(basisBox(tilted[0]), aboutZ, aboutX));
    meshes.push_back(TurnedZThenX(basisBox(tilted[1]), aboutZ, aboutX));
    return meshes;
  };
  const double copyAndBoxArea =
      basisArea(tilted[0]) + basisArea(tilted[1]) - 2 * basisFoot(tilted[1]);
  struct Case {
    const char* name;
    std::vector<std::unique_ptr<TQGM_BasicMesh>> parts;
    double volume, area;
    // Each part united with the union of those before it, rather than all in one go.
    bool twoAtATime = false;
  };
  Case cases[] = {
      {"three boxes in the tilted basis", stackOf(3, 0, 0), 3480, stackArea(3)},
      {"four boxes in the tilted basis", stackOf(4, 0, 0), 3600, stackArea(4)},
      {"three boxes in the tilted basis, two at a time", stackOf(3, 0, 0), 3480, stackArea(3),
       true},
      {"three boxes in the tilted basis turned 0.3 and 0.7", stackOf(3, 0.3, 0.7), 3480,
       stackArea(3)},
      {"three boxes in the tilted basis turned 1.1 and 3.3", stackOf(3, 1.1, 3.3), 3480,
       stackArea(3)},
      {"three boxes in the tilted basis turned 4.0 and 5.2", stackOf(3, 4.0, 5.2), 3480,
       stackArea(3)},
      {"three boxes in the tilted basis turned 1.1 and 1.9, the top one first",
       inOrder(stackOf(3, 1.1, 1.9), {2, 1, 0}), 3480, stackArea(3)},
      {"three boxes in the tilted basis turned 0.3 and 3.3, the middle one first",
       inOrder(stackOf(3, 0.3, 3.3), {1, 0, 2}), 3480, stackArea(3)},
      {"three upright boxes turned 0.3 and 1.9", uprightStack(0.3, 1.9), 9760, uprightArea},
      {"three upright boxes turned 2.5 and 3.3", uprightStack(2.5, 3.3), 9760, uprightArea},
      {"a box, its copy and a box on it, turned 1.1 and 1.9", copyAndBoxOnIt(1.1, 1.9), 3000,
       copyAndBoxArea},
      {"a box, its copy and a box on it, turned 4.0 and 1.9", copyAndBoxOnIt(4.0, 1.9), 3000,
       copyAndBoxArea},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const TQGM_BasicMesh*> parts;
    for (const auto& part : c.parts) parts.push_back(part.get());
    for (const int32_t workers : {1, 8}) {
      SCOPED_TRACE(workers);
      std::unique_ptr<TQGM_BasicMesh> sum;
      if (c.twoAtATime) {
        sum = UniteAll({parts[0], parts[1]}, workers);
        for (size_t k = 2; k < parts.size(); ++k) sum = UniteAll({sum.get(), parts[k]}, workers);
      } else {
        sum = UniteAll(parts, workers);
      }
      EXPECT_EQ(DoubledDirectedEdges(*sum), 0);
      ExpectClosedAndOriented(*sum);
      EXPECT_EQ(ShellCount(*sum), 1);
      // Within the grid's steps: each contact kept twice would add its area, 40 to 280 mm^2.
      EXPECT_NEAR(Volume(*sum), c.volume, 0.5);
      EXPECT_NEAR(MeshArea(*sum), c.area, 0.3);
    }
  }
}

} // namespace

#include "foundation/Matrix.h"

namespace {

using namespace booleantest;

// Two parts, one standing on the other, through their part matrices as the workbench passes
// them: the union is one closed part of the exact area, the intersection has no volume, and the
// first minus the second keeps the first's volume. The contact is kept on neither side.
struct TStandingPair {
  const TQGM_BasicMesh* base;
  const TMMatrix* baseMatrix;
  const TQGM_BasicMesh* standing;
  const TMMatrix* standingMatrix;
  double contact;
};

void ExpectStandingPartJoins(const TStandingPair& c, int32_t workers) {
  const auto merge = [&c](TBooleanMode mode) {
    return PrepareBooleanOperands(
        {{const_cast<TQGM_BasicMesh*>(c.base), c.baseMatrix, false},
         {const_cast<TQGM_BasicMesh*>(c.standing), c.standingMatrix,
          mode == TBooleanMode::Subtract}},
        mode);
  };
  const double area = MeshArea(*c.base) + MeshArea(*c.standing) - 2 * c.contact;
  const double volume = Volume(*c.base) + Volume(*c.standing);
  const TMergedOperands united = merge(TBooleanMode::Add);
  const auto sum = RunBoolean(united, TOp::Add, workers);
  EXPECT_EQ(DoubledDirectedEdges(*sum), 0);
  ExpectClosedAndOriented(*sum);
  EXPECT_EQ(EulerCharacteristic(*sum), 2);
  EXPECT_NEAR(Volume(*sum), volume, united.GridUnit * area);
  // The contact kept on both sides would add twice its area; a patch of it, 5 mm^2 and more.
  EXPECT_NEAR(MeshArea(*sum), area, 0.3);
}

// A box standing on part of the slope of a wedge, every corner on whole millimetres: the wedge
// is the triangle (x, z) = (0, 0), (40, 0), (40, 20) over y from 0 to 16, the box's bottom lies
// on the slope across the diagonal of its two faces. As it stands, and turned about z and x.
TEST(QGM_TopBoolean, ABoxStandingOnPartOfASlopeJoinsIt) {
  const auto wedge = [] {
    return testmeshes::MakeMesh({{0, 0, 0}, {40, 0, 0}, {40, 0, 20}, {0, 16, 0}, {40, 16, 0},
                                 {40, 16, 20}},
                                {{0, 1, 2}, {3, 5, 4}, {0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                                 {0, 2, 5}, {0, 5, 3}});
  };
  const auto box = [] {
    return MakeParallelepiped({10, 4, 5}, {14, 0, 7}, {0, 8, 0}, {-3, 0, 6});
  };
  const double contact = std::sqrt(245.0) * 8;
  struct Case {
    const char* name;
    double aboutZ, aboutX;
  };
  const Case cases[] = {
      {"as it stands", 0, 0},
      {"turned 0.3 and 0.7", 0.3, 0.7},
      {"turned 2.5 and 5.2", 2.5, 5.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = TurnedZThenX(wedge(), c.aboutZ, c.aboutX);
    const auto b = TurnedZThenX(box(), c.aboutZ, c.aboutX);
    ASSERT_NEAR(Volume(*w) + Volume(*b), 7240, 0.01);
    for (const int32_t workers : {1, 8}) {
      SCOPED_TRACE(workers);
      ExpectStandingPartJoins({w.get(), nullptr, b.get(), nullptr, contact}, workers);
      const TMergedOperands common = PrepareBooleanOperands(
          {{w.get(), nullptr, false}, {b.get(), nullptr, false}}, TBooleanMode::Intersect);
      EXPECT_EQ(RunBoolean(common, TOp::Intersect, workers)->GetFaceCount(), 0);
      const TMergedOperands subtracted = PrepareBooleanOperands(
          {{w.get(), nullptr, false}, {b.get(), nullptr, true}}, TBooleanMode::Subtract);
      const auto difference = RunBoolean(subtracted, TOp::Subtract, workers);
      ExpectClosedAndOriented(*difference);
      EXPECT_NEAR(MeshArea(*difference), MeshArea(*w), 0.3);
    }
  }
}

// A box, and a 32-sided cylinder, standing on a box in their own frames, both turned by the same
// part matrix, a turn about a random axis, as a selection is turned; the cylinder shifted on
// the box's top by offsets typed to a tenth of a millimetre. Their unions are one part of the
// exact area, from one seed.
TEST(QGM_TopBoolean, PartsStandingOnABoxThroughTheirPartMatricesJoinIt) {
  const auto base = MakeBox({0, 0, 0}, {30, 20, 10});
  const auto top = MakeBox({6, 4, 10}, {21, 14, 18});
  const auto cylinder = MakeStandingCylinder({15, 10, 10}, {1, 0, 0}, {0, 1, 0}, 4, 8, 32);
  const double cap = 0.5 * 32 * 16 * std::sin(2 * std::numbers::pi / 32);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), offset(-4, 4),
      component(-1, 1);
  for (int32_t seed = 0; seed < 13; ++seed) {
    SCOPED_TRACE(seed);
    const float ax = static_cast<float>(component(random));
    const float ay = static_cast<float>(component(random));
    const float az = static_cast<float>(component(random));
    const TMMatrix turn =
        TMMatrix::CreateRotationXYZ(ax, ay, az, static_cast<float>(angle(random)));
    const float ox = static_cast<float>(std::round(offset(random) * 10) / 10);
    const float oy = static_cast<float>(std::round(offset(random) * 10) / 10);
    TMMatrix shifted = turn;
    shifted.Multiply(TMMatrix::CreateTranslationXYZ(ox, oy, 0));
    {
      SCOPED_TRACE("a box on the box");
      ExpectStandingPartJoins({base.get(), &turn, top.get(), &turn, 150}, 1);
    }
    {
      SCOPED_TRACE("a cylinder on the box");
      ExpectStandingPartJoins({base.get(), &turn, cylinder.get(), &shifted, cap}, 1);
    }
  }
}

} // namespace
