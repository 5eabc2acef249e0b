// The workbench's operands and part check: which part goes into which operand, inverted or not
// and through which matrix, the grid unit of the larger box, the refinement of each operand
// before the subtracted one is appended and the side of the other's wall that the operation
// gives its nodes, the unified orientation, the compact form that stands for the merged mesh
// and where it is not made, and the check's verdicts.
#include "boolean3d/BooleanOperands.h"

#include "boolean3d/BooleanOperandPlacement.h"
#include "foundation/Matrix.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace booleantest;

// The faces a mesh has after the refinement the workbench applies at that grid unit.
int32_t RefinedFaceCount(const TQGM_BasicMesh& mesh, float unit) {
  auto copy = TQGM_BasicMesh::CreateCopy(const_cast<TQGM_BasicMesh&>(mesh));
  TQGM_Mesh_Advanced advanced(*copy);
  advanced.RefineLongEdges(nullptr, BooleanRefinementLength(unit));
  return copy->GetFaceCount();
}

float LongestEdge(const TQGM_VirtualMesh& mesh) {
  float longest = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(e)) continue;
    longest = std::max(longest, std::hypot(e->Node1->X - e->Node2->X, e->Node1->Y - e->Node2->Y,
                                           e->Node1->Z - e->Node2->Z));
  }
  return longest;
}

void RemoveFace(TQGM_BasicMesh& mesh, int32_t index) {
  TQGM_Mesh_Advanced(mesh).DeleteFaceAndUnusedEdges(mesh.GetFace(index));
}

float BoxUnit(TVector3f lo, TVector3f hi) {
  return TQGM_TopBoolean::GetGridUnit(MakeBox(lo, hi)->GetOutbox(nullptr));
}

TEST(BooleanOperands, SubtractionSplitsByColourAndInvertsTheRedParts) {
  const auto green = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto red = MakeBox({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f});
  const auto other = MakeBox({3, 0, 0}, {4, 1, 1});
  // Tree order: red first; the green parts still form the first operand.
  const TBooleanOperands operands = PrepareBooleanOperands(
      {{red.get(), nullptr, true}, {green.get(), nullptr, false}, {other.get(), nullptr, false}},
      TBooleanMode::Subtract);
  const float unit = BoxUnit({0, 0, 0}, {4, 1, 1});
  EXPECT_FLOAT_EQ(operands.GridUnit, unit);
  EXPECT_EQ(operands.PartCount, 3);
  EXPECT_EQ(operands.FirstPart, 1);
  EXPECT_EQ(operands.ShellCount, 3);
  TQGM_BasicMesh kept;
  kept.AddMesh(*green, nullptr, false);
  kept.AddMesh(*other, nullptr, false);
  EXPECT_EQ(operands.FirstOperandFaceCount, RefinedFaceCount(kept, unit));
  EXPECT_EQ(operands.Mesh->GetFaceCount() - operands.FirstOperandFaceCount,
            RefinedFaceCount(*red, unit));
  // The red part counts negatively: it was inverted.
  EXPECT_NEAR(Volume(*operands.Mesh), 2.0f - 0.125f, 1e-5f);
}

TEST(BooleanOperands, AddAndIntersectTakeEveryPartWhateverItsColour) {
  const auto green = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto red = MakeBox({0.5f, 0, 0}, {1.5f, 0.5f, 0.5f});
  for (const TBooleanMode mode : {TBooleanMode::Add, TBooleanMode::Intersect}) {
    const TBooleanOperands operands =
        PrepareBooleanOperands({{green.get(), nullptr, false}, {red.get(), nullptr, true}}, mode);
    EXPECT_EQ(operands.PartCount, 2);
    EXPECT_EQ(operands.FirstPart, 0);
    EXPECT_EQ(operands.FirstOperandFaceCount, operands.Mesh->GetFaceCount());
    EXPECT_NEAR(Volume(*operands.Mesh), 1.25f, 1e-5f);
  }
}

TEST(BooleanOperands, RedPartsOnlyLeaveTheFirstOperandEmpty) {
  const auto a = MakeBox({0, 0, 0}, {1, 1, 1});
  const auto b = MakeBox({2, 0, 0}, {3, 1, 1});
  const TBooleanOperands operands = PrepareBooleanOperands(
      {{a.get(), nullptr, true}, {b.get(), nullptr, true}}, TBooleanMode::Subtract);
  EXPECT_EQ(operands.FirstOperandFaceCount, 0);
  EXPECT_EQ(operands.PartCount, 2);
  EXPECT_EQ(operands.FirstPart, 0);
  EXPECT_FLOAT_EQ(operands.GridUnit, BoxUnit({0, 0, 0}, {3, 1, 1}));
  EXPECT_NEAR(Volume(*operands.Mesh), -2.0f, 1e-5f);
  EXPECT_TRUE(PrepareBooleanOperands({}, TBooleanMode::Add).Mesh->GetFaceCount() == 0);
  EXPECT_EQ(PrepareBooleanOperands({}, TBooleanMode::Add).FirstPart, -1);
}

TEST(BooleanOperands, EachPartGoesThroughItsOwnMatrix) {
  const auto box = MakeBox({0, 0, 0}, {1, 1, 1});
  const TMMatrix there = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  const TMMatrix scaled = TMMatrix::CreateScalingXYZ(2, 1, 1);
  // One mesh shared by two parts, placed apart.
  const TBooleanOperands operands = PrepareBooleanOperands(
      {{box.get(), &there, false}, {box.get(), &scaled, true}}, TBooleanMode::Subtract);
  const TOutboxRecord all = operands.Mesh->GetOutbox(nullptr);
  EXPECT_FLOAT_EQ(all.Minimum.x, 0);
  EXPECT_FLOAT_EQ(all.Maximum.x, 11);
  EXPECT_NEAR(Volume(*operands.Mesh), 1.0f - 2.0f, 1e-5f);
  // The grid unit of the wider, second operand.
  EXPECT_FLOAT_EQ(operands.GridUnit, BoxUnit({0, 0, 0}, {2, 1, 1}));
  EXPECT_GT(operands.GridUnit, BoxUnit({10, 0, 0}, {11, 1, 1}));
}

TEST(BooleanOperands, TheLargerBoxSetsTheUnitAndBothOperandsAreRefinedByIt) {
  struct Case {
    const char* name;
    TVector3f greenHi, redHi;
  };
  const Case cases[] = {
      {"the kept part is the larger", {100, 100, 100}, {1, 1, 1}},
      {"the subtracted part is the larger", {1, 1, 1}, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    const auto green = MakeBox({0, 0, 0}, c.greenHi);
    const auto red = MakeBox({0, 0, 0}, c.redHi);
    const TBooleanOperands operands = PrepareBooleanOperands(
        {{green.get(), nullptr, false}, {red.get(), nullptr, true}}, TBooleanMode::Subtract);
    const float unit = BoxUnit({0, 0, 0}, {100, 100, 100});
    EXPECT_FLOAT_EQ(operands.GridUnit, unit) << c.name;
    EXPECT_EQ(operands.FirstOperandFaceCount, RefinedFaceCount(*green, unit)) << c.name;
    EXPECT_EQ(operands.Mesh->GetFaceCount() - operands.FirstOperandFaceCount,
              RefinedFaceCount(*red, unit))
        << c.name;
    EXPECT_LT(LongestEdge(*operands.Mesh), BooleanRefinementLength(unit)) << c.name;
    // Each operand refined on its own, the subtracted one inverted, then appended: the same
    // records in the same order.
    TQGM_BasicMesh kept, subtracted;
    kept.AddMesh(*green, nullptr, false);
    subtracted.AddMesh(*red, nullptr, true);
    TQGM_Mesh_Advanced(kept).RefineLongEdges(nullptr, BooleanRefinementLength(unit));
    TQGM_Mesh_Advanced(subtracted).RefineLongEdges(nullptr, BooleanRefinementLength(unit));
    kept.AddMesh(subtracted, nullptr, false);
    EXPECT_EQ(operands.Mesh->GetGeometryDigest(), kept.GetGeometryDigest()) << c.name;
  }
  // The length in single precision: unit x 0.95 x 32,000.
  EXPECT_EQ(BooleanRefinementLength(0.001f), 0.001f * 0.95f * 32000.0f);
}

// Subtracted parts through their own matrices, several of them, with edges the refinement
// splits and without, and parts without faces or with deleted ones only: the merged mesh is the kept operand refined, with the subtracted parts
// merged on their own, inverted, refined and appended, record for record, and the grid unit is
// that of the larger of the two operands' boxes.
TEST(BooleanOperands, SubtractedPartsThroughMatricesGiveTheMergeOfTheSubtractedOperand) {
  const auto green = MakeSphere({0, 0, 0}, 1.0f, 24, 13);
  const auto fine = MakeSphere({0, 0, 0}, 0.6f, 20, 11);
  const auto coarse = MakeSphere({0, 0, 0}, 0.6f, 5, 3);
  const auto box = MakeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f});
  // Face records, none of them live.
  const auto emptied = MakeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f});
  for (int32_t i = 0; i < emptied->GetFaceCount(); ++i) RemoveFace(*emptied, i);
  ASSERT_GT(emptied->GetFaceCount(), 0);
  TMMatrix turned = TMMatrix::CreateRotationXYZ(0.3f, 1.0f, 0.2f, 0.7f);
  turned.MultiplyLeft(TMMatrix::CreateTranslationXYZ(0.4f, -0.1f, 0.25f));
  const TMMatrix stretched = TMMatrix::CreateScalingXYZ(3.0f, 0.5f, 1.0f);
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(-0.3f, 0.2f, 0.1f);
  const TMMatrix away = TMMatrix::CreateTranslationXYZ(10.0f, 10.0f, 10.0f);
  const auto empty = std::make_unique<TQGM_BasicMesh>();
  struct Case {
    const char* name;
    std::vector<TBooleanOperandPart> red;
  };
  const Case cases[] = {
      {"one fine part, turned", {{fine.get(), &turned, true}}},
      {"two fine parts, one stretched", {{fine.get(), &turned, true}, {fine.get(), &stretched, true}}},
      {"a coarse part, stretched", {{coarse.get(), &stretched, true}}},
      {"a fine part and a box", {{fine.get(), &moved, true}, {box.get(), &turned, true}}},
      {"a box, stretched", {{box.get(), &stretched, true}}},
      {"a part without live faces", {{emptied.get(), &moved, true}}},
      {"a part without live faces and a fine part",
       {{emptied.get(), &moved, true}, {fine.get(), &turned, true}}},
      // An empty part has an all-zero box, which must not widen the other's.
      {"an empty part and a fine part away from the origin",
       {{empty.get(), &away, true}, {fine.get(), &away, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBooleanOperandPart> parts{{green.get(), nullptr, false}};
    parts.insert(parts.end(), c.red.begin(), c.red.end());
    const TBooleanOperands operands = PrepareBooleanOperands(parts, TBooleanMode::Subtract);
    TQGM_BasicMesh kept, subtracted;
    kept.AddMesh(*green, nullptr, false);
    for (const TBooleanOperandPart& part : c.red) subtracted.AddMesh(*part.Mesh, part.Matrix, true);
    const float unit = std::max(TQGM_TopBoolean::GetGridUnit(kept.GetOutbox(nullptr)),
                                TQGM_TopBoolean::GetGridUnit(subtracted.GetOutbox(nullptr)));
    EXPECT_EQ(operands.GridUnit, unit);
    // The grid starts at the corner of both operands' box.
    TOutboxRecord gridBox = kept.GetOutbox(nullptr);
    if (subtracted.GetFaceCount() > 0)
      TOutboxFunctons::AddBox(gridBox, subtracted.GetOutbox(nullptr));
    // Each against the other as it came.
    const auto keptAsItCame = TQGM_BasicMesh::CreateCopy(kept);
    RefineBooleanOperand(kept, unit, gridBox, &subtracted);
    RefineBooleanOperand(subtracted, unit, gridBox, keptAsItCame.get());
    EXPECT_EQ(operands.FirstOperandFaceCount, kept.GetFaceCount());
    kept.AddMesh(subtracted, nullptr, false);
    EXPECT_EQ(operands.Mesh->GetFaceCount(), kept.GetFaceCount());
    EXPECT_EQ(operands.Mesh->GetGeometryDigest(), kept.GetGeometryDigest());
  }
}

// The refinement of the operands on a grid of 1/1024 from the origin, where grid points are
// the model points times 1024 exactly: each node that splits a long edge lies on the grid on
// every plane of the edge's faces where the grid has such a point near the edge's middle or on
// the edge, and otherwise behind the faces where the other operand has a face in their plane,
// else at the midpoint. The midpoints of these edges lie half a step off those planes on the
// grid, in front of the faces.
TEST(BooleanOperands, SplitNodesStayOnTheGridPlanesOfTheirFacesOrBehindASharedOne) {
  constexpr float Unit = 1.0f / 1024.0f;
  const TOutboxRecord gridBox{{0, 0, 0, 0}, {64, 64, 64, 0}};
  const auto model = [](int32_t x, int32_t y, int32_t z) {
    return TVector3f{x * Unit, y * Unit, z * Unit};
  };
  const auto isCorner = [](const TTB_Point& p, const std::vector<TTB_Point>& corners) {
    return std::find_if(corners.begin(), corners.end(), [&p](const TTB_Point& q) {
             return q.x == p.x && q.y == p.y && q.z == p.z;
           }) != corners.end();
  };
  // Every node but the corners strictly on the side of the first face's plane that `sign` gives,
  // positive where (b - a) x (c - a) points.
  const auto onSide = [&isCorner](int64_t sign) {
    return [sign, &isCorner](const TTB_Point& p, const std::vector<TTB_Point>& c) {
      const TTB_Normal64 n = TB_TriangleNormal({c[0], c[1], c[2]});
      const int64_t side = n.X * (int64_t{p.x} - c[0].x) + n.Y * (int64_t{p.y} - c[0].y) +
                           n.Z * (int64_t{p.z} - c[0].z);
      if (!isCorner(p, c)) {
        EXPECT_GT(sign * side, 0) << p.x << " " << p.y << " " << p.z;
      }
    };
  };
  // Every node a corner or at `split`.
  const auto cornersOr = [&isCorner](TTB_Point split) {
    return [split, &isCorner](const TTB_Point& p, const std::vector<TTB_Point>& c) {
      const bool atSplit = p.x == split.x && p.y == split.y && p.z == split.z;
      EXPECT_TRUE(isCorner(p, c) || atSplit) << p.x << " " << p.y << " " << p.z;
    };
  };
  struct Case {
    const char* name;
    // Whether the other operand is a wall in the same planes turned inside out, as a subtracted
    // part goes in, with a face in every plane of the mesh: the mesh's corners, those of its far
    // side moved further along the wall, so that the two share planes but no face.
    bool shared;
    std::vector<TTB_Point> corners;
    std::vector<testmeshes::TTriangle> faces;
    // Every node's grid point, checked against the corners; the first three span the first face.
    std::function<void(const TTB_Point&, const std::vector<TTB_Point>&)> check;
    int32_t splits;
    // Where given, the other operand is instead one triangle with these corners.
    std::vector<TVector3f> touching = {};
  };
  // A vertical wall through (0, 0) and (40001, 3) holds grid points only above those two.
  const std::vector<TTB_Point> sparseWall{{40001, 3, 0}, {0, 0, 0}, {0, 0, 1000}, {40001, 3, 1000}};
  const Case cases[] = {
      // x + y = 40961 holds a grid point in every column: the nodes of the wall's long diagonal
      // and of its long edges of one face each lie on it.
      {"a slanted wall whose plane is dense on the grid",
       false,
       {{0, 40961, 0}, {40961, 0, 0}, {40961, 0, 1000}, {0, 40961, 1000}},
       {{0, 1, 2}, {0, 2, 3}},
       [](const TTB_Point& p, const std::vector<TTB_Point>&) {
         EXPECT_EQ(int64_t{p.x} + p.y, 40961) << p.x << " " << p.y << " " << p.z;
       },
       3},
      {"a wall whose plane holds grid points far apart only, shared with the other operand",
       true, sparseWall, {{0, 1, 2}, {0, 2, 3}}, onSide(-1), 3},
      {"the same wall, not shared", false, sparseWall, {{0, 1, 2}, {0, 2, 3}}, onSide(1), 3},
      // The same turned: its normal has no x component.
      {"a wall across x whose plane holds grid points far apart only, shared", true,
       {{0, 40001, 3}, {0, 0, 0}, {1000, 0, 0}, {1000, 40001, 3}}, {{0, 1, 2}, {0, 2, 3}},
       onSide(-1), 3},
      // A crease of a floor and a wall along (33003, 3, 0), three steps of (11001, 1, 0): no grid
      // point on both planes near its middle, one on the edge a third of the way along.
      {"a crease whose edge holds grid points a third apart",
       false,
       {{0, 5000, 0}, {33003, 5003, 0}, {16500, 0, 0}, {11001, 5001, 5000}},
       {{0, 2, 1}, {0, 1, 3}},
       [&isCorner](const TTB_Point& p, const std::vector<TTB_Point>& c) {
         const bool third = p.z == 0 && ((p.x == 11001 && p.y == 5001) ||
                                         (p.x == 22002 && p.y == 5002));
         EXPECT_TRUE(isCorner(p, c) || third) << p.x << " " << p.y << " " << p.z;
       },
       1},
      // One face in 4x + 5y = 100020, its long edge rising one step: 4x + 5y is 2 too much at
      // the midpoint's own grid point and changes by 4 or 5 a step, so that the nearest grid
      // points on the plane lie two steps away in x and in y, and none lies one step away. The
      // edge's steps have no common divisor.
      {"a face whose plane has grid points two steps from the midpoint only",
       false,
       {{0, 20004, 0}, {25005, 0, 1}, {12505, 10000, 15000}},
       {{0, 1, 2}},
       cornersOr({12500, 10004, 0}),
       1},
      // A thin face in 4x + 5y = 100024, its third corner just below its long edge near the
      // edge's second end. Of the two nearest grid points on the plane, one above the other, the
      // lower lies beyond the line from the first end to the third corner, so that the face the
      // split makes between those two would turn over; the node takes the upper one.
      {"a thin face that the lower of two nearest grid points would turn over",
       false,
       {{1, 20004, 0}, {25006, 0, 3}, {22506, 2000, 2}},
       {{0, 1, 2}},
       cornersOr({12506, 10000, 2}),
       1},
      // A sliver in the same plane as the face above, its third corner right under its long
      // edge at the floor, on the line from the first end through the nearest grid point on the
      // plane to the edge's middle, (12500, 10004, 0): the face that a node there would make
      // has no area. The node takes the grid point one step above, as near to the middle.
      {"a sliver whose third corner lies on the line to the nearest grid point on its plane",
       false,
       {{0, 20004, 0}, {25005, 0, 1}, {22500, 2004, 0}},
       {{0, 1, 2}},
       cornersOr({12500, 10004, 1}),
       1},
      // The same sliver, its long edge running the other way: the face without area is the one
      // that the node makes in place of the edge's first end.
      {"the same sliver, its long edge running the other way",
       false,
       {{25005, 0, 1}, {0, 20004, 0}, {22500, 2004, 0}},
       {{0, 1, 2}},
       cornersOr({12500, 10004, 1}),
       1},
      // A face in 7x + 6y + z = 154008 standing on the grid's floor: the nearest grid point on the
      // plane to the middle of its bottom edge lies two steps below the floor, outside the grid;
      // the node takes the nearest inside it.
      {"a face standing on the floor of the grid",
       false,
       {{0, 25668, 0}, {22001, 0, 1}, {9021, 12834, 13857}},
       {{0, 1, 2}},
       cornersOr({11002, 12832, 2}),
       1},
      // The dense plane of the first case in a wall 10 steps high, whose faces hold less than
      // half a square millimetre each. A corner of the other operand stands at the middle of
      // the long diagonal, which lies inside the flat wall: the node that splits it goes on the
      // plane as before, not where the other's node is.
      {"a thin wall whose diagonal has a corner of the other operand at its middle",
       false,
       {{0, 40961, 0}, {40961, 0, 0}, {40961, 0, 10}, {0, 40961, 10}},
       {{0, 1, 2}, {0, 2, 3}},
       [](const TTB_Point& p, const std::vector<TTB_Point>&) {
         EXPECT_EQ(int64_t{p.x} + p.y, 40961) << p.x << " " << p.y << " " << p.z;
       },
       3,
       {{20480.5f * Unit, 20480.5f * Unit, 5 * Unit}, model(30000, 30000, 5),
        model(30000, 30000, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TVector3f> nodes;
    for (const TTB_Point& p : c.corners) nodes.push_back(model(p.x, p.y, p.z));
    auto mesh = testmeshes::MakeMesh(nodes, c.faces);
    std::vector<testmeshes::TTriangle> turned;
    for (const testmeshes::TTriangle& t : c.faces) turned.push_back({t.a, t.c, t.b});
    std::vector<TVector3f> longer;
    for (const TTB_Point& p : c.corners)
      longer.push_back(model(p.x == 1000 ? 3000 : p.x, p.y, p.z == 1000 ? 3000 : p.z));
    const auto other = c.touching.empty() ? testmeshes::MakeMesh(longer, turned)
                                          : testmeshes::MakeMesh(c.touching, {{0, 1, 2}});
    RefineBooleanOperand(*mesh, Unit, gridBox,
                         c.shared || !c.touching.empty() ? other.get() : nullptr);
    EXPECT_EQ(mesh->GetNodeCount(), static_cast<int32_t>(c.corners.size()) + c.splits);
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = mesh->GetNode(i);
      TTB_Point p;
      ASSERT_TRUE(TQGM_TopBoolean::PointOnGrid(gridBox, Unit, {node->X, node->Y, node->Z}, p));
      c.check(p, c.corners);
    }
  }
}

// Operand A placed against and refined with operand B, on the grid of 1/1024 from the origin,
// where B is a wall in the plane 3 x = 40001 y, which holds grid points only above (0, 0) and
// (40001, 3): no node near the wall's middle can be put on it. A node of A that keeps to that
// plane goes to the operation's side of it, as A's own face there faces: in a union on it or in
// front (A's faces may grow there), in a difference on it or behind (they may recede). The same
// operands go through both ways, whichever way B faces.
TEST(BooleanOperands, WhereTheGridHoldsNoPointOfTheOthersPlaneTheOperationChoosesTheSide) {
  constexpr float Unit = 1.0f / 1024.0f;
  const TOutboxRecord gridBox{{0, 0, 0, 0}, {64, 64, 64, 0}};
  const auto model = [](const std::vector<TTB_Point>& points) {
    std::vector<TVector3f> nodes;
    for (const TTB_Point& p : points) nodes.push_back({p.x * Unit, p.y * Unit, p.z * Unit});
    return nodes;
  };
  // B's wall from z0 to z1, facing +y.
  const auto wall = [](int32_t z0, int32_t z1) {
    return std::vector<TTB_Point>{{0, 0, z0}, {40001, 3, z0}, {40001, 3, z1}, {0, 0, z1}};
  };
  const std::vector<testmeshes::TTriangle> wallFaces{{0, 2, 1}, {0, 3, 2}};
  struct Case {
    const char* name;
    std::vector<TTB_Point> a;
    std::vector<testmeshes::TTriangle> aFaces;
    std::vector<TTB_Point> b;
    // The long edges of A that are split.
    int32_t splits;
    // The node of A that keeps to the plane: a corner, or the first split's (its longest edge's).
    int32_t node;
  };
  const Case cases[] = {
      // A face of A lies in B's wall, two corners on its sides and the third 1000 steps above
      // it, half a step off its plane: behind it as A's face faces, then in front. That far
      // corner keeps to the wall's plane as the face's corners in the wall do.
      {"a face in the wall, its far corner beyond it half a step behind the plane",
       {{0, 0, 100}, {40001, 3, 100}, {20000, 2, 5000}}, {{0, 1, 2}}, wall(0, 4000), 1, 2},
      {"a face in the wall, its far corner beyond it half a step in front of the plane",
       {{0, 0, 100}, {40001, 3, 100}, {20000, 1, 5000}}, {{0, 1, 2}}, wall(0, 4000), 1, 2},
      // A wall of A in the plane of B's, which lies 10 steps above it: B has the plane but no
      // face where A's long diagonal is split. Its midpoint lies half a step in front.
      {"a wall in the plane of the other's, which has no face where its longest edge is split",
       {{40001, 3, 0}, {0, 0, 0}, {0, 0, 1000}, {40001, 3, 1000}}, {{0, 1, 2}, {0, 2, 3}},
       wall(1010, 2000), 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTB_Normal64 own = TB_TriangleNormal({c.a[c.aFaces[0].a], c.a[c.aFaces[0].b],
                                                c.a[c.aFaces[0].c]});
    const TTB_Normal64 other = TB_TriangleNormal({c.b[0], c.b[2], c.b[1]});
    // The side of B's plane, positive in front of it as A's first face faces.
    const int64_t facing = own.X * other.X + own.Y * other.Y + own.Z * other.Z > 0 ? 1 : -1;
    const auto side = [&](const TTB_Point& p) {
      return facing * (other.X * (int64_t{p.x} - c.b[0].x) + other.Y * (int64_t{p.y} - c.b[0].y) +
                       other.Z * (int64_t{p.z} - c.b[0].z));
    };
    for (const auto& [way, sign] : {std::pair{TPlacementWay::InFront, int64_t{1}},
                                    std::pair{TPlacementWay::Behind, int64_t{-1}}}) {
      SCOPED_TRACE(way == TPlacementWay::InFront ? "union" : "difference");
      auto a = testmeshes::MakeMesh(model(c.a), c.aFaces);
      auto b = testmeshes::MakeMesh(model(c.b), wallFaces);
      const float length = BooleanRefinementLength(Unit);
      PlaceAndRefineBooleanOperands(*a, *b, gridBox, Unit, HasLongBooleanEdge(*a, length),
                                    HasLongBooleanEdge(*b, length), way);
      ASSERT_EQ(a->GetNodeCount(), static_cast<int32_t>(c.a.size()) + c.splits);
      const TMeshNodeRecord* node = a->GetNode(c.node);
      TTB_Point p;
      ASSERT_TRUE(TQGM_TopBoolean::PointOnGrid(gridBox, Unit, {node->X, node->Y, node->Z}, p));
      // Off the plane, which holds no grid point near it, and on the operation's side.
      EXPECT_NE(side(p), 0);
      EXPECT_GE(sign * side(p), 0) << p.x << " " << p.y << " " << p.z;
    }
  }
}

// Operand B's floor z = 100 and its wall 3 x + 10 y + z = 260100 meet along a crease that holds
// a grid point only every 10 steps along x (grid of 1/1024 from the origin). Operand A has a
// face on the floor beyond B's and a face in B's wall, which meet on the crease between its grid
// points: A's corners there lie in both of B's walls and the far corners of the face in the wall
// keep to it too, but each wall counts once. No grid point near them holds both; each corner's
// own grid point, on the floor and behind the wall as A's face there faces, is the nearest that
// holds one, and it stays, though grid points on the wall alone lie a step or two away.
TEST(BooleanOperands, ACornerOnACreaseOfTheOthersWallsCountsEachWallOnce) {
  constexpr float Unit = 1.0f / 1024.0f;
  const TOutboxRecord gridBox{{0, 0, 0, 0}, {64, 64, 64, 0}};
  const auto model = [](double x, double y, double z) {
    return TVector3f{static_cast<float>(x * Unit), static_cast<float>(y * Unit),
                     static_cast<float>(z * Unit)};
  };
  // The corners on the crease, and the far corners on the floor and in the wall.
  auto a = testmeshes::MakeMesh({model(20003.7, 19998.89, 100), model(50003.7, 10998.89, 100),
                                 model(40000, 30000, 100), model(28600, 17270, 1600)},
                                {{0, 1, 3}, {1, 0, 2}});
  // The crease from (19000, 20300) to (51000, 10700), the floor towards y = 0, the wall above it.
  auto b = testmeshes::MakeMesh({model(19000, 20300, 100), model(51000, 10700, 100),
                                 model(20000, 0, 100), model(19000, 20000, 3100)},
                                {{0, 1, 2}, {1, 0, 3}});
  std::vector<TTB_Point> before;
  for (int32_t i = 0; i < 2; ++i) {
    const TMeshNodeRecord* node = a->GetNode(i);
    ASSERT_TRUE(TQGM_TopBoolean::PointOnGrid(gridBox, Unit, {node->X, node->Y, node->Z},
                                             before.emplace_back()));
  }
  const float length = BooleanRefinementLength(Unit);
  PlaceAndRefineBooleanOperands(*a, *b, gridBox, Unit, HasLongBooleanEdge(*a, length),
                                HasLongBooleanEdge(*b, length), TPlacementWay::Behind);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TMeshNodeRecord* node = a->GetNode(i);
    TTB_Point p;
    ASSERT_TRUE(TQGM_TopBoolean::PointOnGrid(gridBox, Unit, {node->X, node->Y, node->Z}, p));
    const TTB_Point& q = before[static_cast<size_t>(i)];
    EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(BooleanOperands, TheMergedMeshIsOrientedConsistently) {
  auto box = MakeBox({0, 0, 0}, {1, 1, 1});
  // One face turned the wrong way: the shell is orientable but not oriented.
  box->FlipFace(box->GetFace(0));
  TBooleanOperands operands =
      PrepareBooleanOperands({{box.get(), nullptr, false}}, TBooleanMode::Add);
  int32_t majority = 0, minority = 0;
  ASSERT_TRUE(operands.Mesh->GetOrientationCounts(majority, minority, true));
  EXPECT_GT(majority, 0);
  EXPECT_EQ(minority, 0);
  EXPECT_NEAR(Volume(*operands.Mesh), 1.0f, 1e-5f);
}

// The six-node projective plane: closed, every edge on two faces, and no orientation exists.
std::unique_ptr<TQGM_BasicMesh> MakeProjectivePlane() {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 6; ++i)
    nodes.push_back(
        {static_cast<float>(i), static_cast<float>(i * i % 7), static_cast<float>(i % 3)});
  return testmeshes::MakeMesh(nodes, {{0, 1, 2},
                                      {0, 2, 3},
                                      {0, 3, 4},
                                      {0, 4, 5},
                                      {0, 5, 1},
                                      {1, 2, 4},
                                      {2, 3, 5},
                                      {3, 4, 1},
                                      {4, 5, 2},
                                      {5, 1, 3}});
}

// The compact form holds what the scene reads of the merged mesh: its nodes, bit for bit in
// their order, every face's corners as QGM_GetFaceNodes gives them, and the same counts.
void ExpectCompactFormOf(const TBooleanOperands& compact, const TBooleanOperands& merged) {
  ASSERT_NE(compact.Compact, nullptr);
  ASSERT_EQ(compact.Mesh, nullptr);
  EXPECT_EQ(compact.GridUnit, merged.GridUnit);
  EXPECT_EQ(compact.FirstOperandFaceCount, merged.FirstOperandFaceCount);
  EXPECT_EQ(compact.ShellCount, merged.ShellCount);
  EXPECT_EQ(compact.PartCount, merged.PartCount);
  EXPECT_EQ(compact.FirstPart, merged.FirstPart);
  const TQGM_BasicMesh& mesh = *merged.Mesh;
  const TBooleanCompactMesh& form = *compact.Compact;
  ASSERT_EQ(form.Nodes.size(), static_cast<size_t>(mesh.GetNodeCount()));
  ASSERT_EQ(form.Faces.size(), static_cast<size_t>(mesh.GetFaceCount()));
  std::unordered_map<const TMeshNodeRecord*, int32_t> nodeIndex;
  int32_t differentNodes = 0, differentFaces = 0;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    nodeIndex[node] = i;
    const TVector3f& p = form.Nodes[static_cast<size_t>(i)];
    for (const auto& [a, b] : {std::pair{p.x, node->X}, {p.y, node->Y}, {p.z, node->Z}})
      if (std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b)) {
        ++differentNodes;
        break;
      }
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    const std::array<int32_t, 3> corners{nodeIndex.at(n[0]), nodeIndex.at(n[1]), nodeIndex.at(n[2])};
    if (corners != form.Faces[static_cast<size_t>(i)]) ++differentFaces;
  }
  EXPECT_EQ(differentNodes, 0);
  EXPECT_EQ(differentFaces, 0);
  // Where the form carries the box of its faces, it is the box of the merged mesh's corners met
  // face by face in order, bit for bit: of 0 and -0 the first met stays.
  if (form.FaceBox) {
    constexpr float far = 1e20f;
    float low[3] = {far, far, far}, high[3] = {-far, -far, -far};
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
      for (const TMeshNodeRecord* node : n) {
        const float at[3] = {node->X, node->Y, node->Z};
        for (int axis = 0; axis < 3; ++axis) {
          if (at[axis] < low[axis]) low[axis] = at[axis];
          if (at[axis] > high[axis]) high[axis] = at[axis];
        }
      }
    }
    const TOutboxRecord& box = *form.FaceBox;
    const float carried[6] = {box.Minimum.x, box.Minimum.y, box.Minimum.z,
                              box.Maximum.x, box.Maximum.y, box.Maximum.z};
    const float expected[6] = {low[0], low[1], low[2], high[0], high[1], high[2]};
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(std::bit_cast<uint32_t>(carried[k]), std::bit_cast<uint32_t>(expected[k]))
          << "coordinate " << k;
  }
}

// A sphere reaching from x = 0 to 2 whose nodes near x = 0 are moved onto it, at 0 or -0.
std::unique_ptr<TQGM_BasicMesh> SphereOnZero(float zero, int segments, int bands) {
  auto sphere = MakeSphere({1, 0, 0}, 1.0f, segments, bands);
  for (int32_t i = 0; i < sphere->GetNodeCount(); ++i)
    if (sphere->GetNode(i)->X < 0.05f) sphere->GetNode(i)->X = zero;
  return sphere;
}

// Two parts that share the same mesh, turned and stretched, kept and subtracted ones, parts whose
// shells the unification turns (all of a shell's faces or a few), shells inside shells, a shell
// that cannot be oriented, a deleted face and a node without edges, a node without edges in an
// otherwise whole mesh, operands left empty, spheres whose passes run in several ranges, and
// corners at 0 and -0 in different parts or ranges, where the order in which the boxes are met
// decides the signs of the faces' box: each time the compact form stands for the merged mesh
// that the same parts give.
TEST(BooleanOperands, TheCompactFormStandsForTheMergedMesh) {
  const auto green = MakeSphere({0, 0, 0}, 1.0f, 24, 13);
  const auto fine = MakeSphere({0.2f, 0, 0}, 0.6f, 20, 11);
  auto insideOut = MakeSphere({0, 0.3f, 0}, 0.7f, 16, 9);
  for (int32_t i = 0; i < insideOut->GetFaceCount(); ++i) insideOut->FlipFace(insideOut->GetFace(i));
  auto fewFlipped = MakeSphere({0, 0, 0.1f}, 0.8f, 16, 9);
  for (const int32_t i : {0, 7, 40, 41, 100}) fewFlipped->FlipFace(fewFlipped->GetFace(i));
  // An outer shell, an inner one inverted and an innermost one turned inside out, in one mesh.
  auto nested = MakeSphere({0, 0, 0}, 1.2f, 24, 13);
  nested->AddMesh(*MakeSphere({0, 0, 0}, 0.8f, 20, 11), nullptr, true);
  nested->AddMesh(*insideOut, nullptr, false);
  auto holed = MakeSphere({0, 0, 0}, 0.9f, 18, 10);
  RemoveFace(*holed, 11);
  RemoveFace(*holed, 12);
  holed->AddNode()->X = 5.0f;
  // A short edge without faces, to a node no face uses (its second end): measured on its own.
  auto withEdge = MakeSphere({0, 0, 0}, 0.7f, 16, 9);
  TMeshNodeRecord* loose = withEdge->AddNode();
  *loose = {0.1f, 0.0f, 0.75f, loose->Tag};
  withEdge->AddEdge(withEdge->GetNode(0), loose);
  // Large enough that the projective plane's edges are not split.
  auto withPlane = MakeSphere({0, 0, 0}, 100.0f, 24, 13);
  withPlane->AddMesh(*MakeProjectivePlane(), nullptr, false);
  const auto large = MakeSphere({0, 0, 0}, 1.0f, 256, 129);
  const auto largeB = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 256, 129);
  TMMatrix turned = TMMatrix::CreateRotationXYZ(0.3f, 1.0f, 0.2f, 0.7f);
  turned.MultiplyLeft(TMMatrix::CreateTranslationXYZ(0.4f, -0.1f, 0.25f));
  const TMMatrix stretched = TMMatrix::CreateScalingXYZ(1.5f, 0.5f, 1.0f);
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(-0.3f, 0.2f, 0.1f);
  const TMMatrix shifted = TMMatrix::CreateTranslationXYZ(1.5f, 0.0f, 0.0f);
  const auto minusZero = SphereOnZero(-0.0f, 24, 13);
  const auto plusZero = SphereOnZero(0.0f, 20, 11);
  // A node that no edge holds, before all others: every face live and every edge held by one.
  auto looseFirst = std::make_unique<TQGM_BasicMesh>();
  *looseFirst->AddNode() = {0.3f, 0.2f, 0.1f, 0};
  looseFirst->AddMesh(*MakeSphere({0, 0, 0}, 0.7f, 16, 9), nullptr, false);
  // Two shells of two pass ranges each, the first with its nodes at -0.
  auto zeroShells = SphereOnZero(-0.0f, 256, 129);
  zeroShells->AddMesh(*SphereOnZero(0.0f, 256, 129), nullptr, false);
  struct Case {
    const char* name;
    std::vector<TBooleanOperandPart> parts;
    TBooleanMode mode;
  };
  const Case cases[] = {
      {"a sphere minus a turned one",
       {{green.get(), nullptr, false}, {fine.get(), &turned, true}},
       TBooleanMode::Subtract},
      {"one mesh in both operands, through matrices",
       {{fine.get(), &stretched, true}, {green.get(), &moved, false}, {fine.get(), &turned, true},
        {fine.get(), nullptr, false}},
       TBooleanMode::Subtract},
      {"a union takes the red parts uninverted",
       {{green.get(), nullptr, false}, {fine.get(), &turned, true}},
       TBooleanMode::Add},
      {"an intersection", {{green.get(), &turned, true}, {fine.get(), nullptr, false}},
       TBooleanMode::Intersect},
      {"red parts only", {{green.get(), nullptr, true}, {fine.get(), &moved, true}},
       TBooleanMode::Subtract},
      {"parts turned inside out, whole or in a few faces",
       {{insideOut.get(), &moved, false}, {fewFlipped.get(), nullptr, true},
        {insideOut.get(), nullptr, true}},
       TBooleanMode::Subtract},
      {"nested shells", {{green.get(), nullptr, false}, {nested.get(), &moved, true}},
       TBooleanMode::Subtract},
      {"deleted faces and a node without edges",
       {{holed.get(), &turned, false}, {fine.get(), nullptr, true}},
       TBooleanMode::Subtract},
      {"a shell that cannot be oriented", {{withPlane.get(), nullptr, false}}, TBooleanMode::Add},
      {"an edge without faces, its part moved",
       {{green.get(), nullptr, false}, {withEdge.get(), &shifted, true}},
       TBooleanMode::Subtract},
      {"spheres of several pass ranges",
       {{large.get(), nullptr, false}, {largeB.get(), &turned, true}},
       TBooleanMode::Subtract},
      {"a node without edges before the others",
       {{green.get(), nullptr, false}, {looseFirst.get(), &moved, true}},
       TBooleanMode::Subtract},
      {"corners at -0 in the first part, at 0 in the second",
       {{minusZero.get(), nullptr, false}, {plusZero.get(), nullptr, false}},
       TBooleanMode::Add},
      {"corners at -0 in the first shell's ranges, at 0 in the second's",
       {{zeroShells.get(), nullptr, false}},
       TBooleanMode::Add},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBooleanOperands merged = PrepareBooleanOperands(c.parts, c.mode);
    // Tags left by earlier work on the parts: the compact merge numbers the nodes afresh.
    for (const TBooleanOperandPart& part : c.parts)
      for (int32_t i = 0; i < part.Mesh->GetNodeCount(); ++i) part.Mesh->GetNode(i)->Tag = -1 - i;
    const TBooleanOperands compact =
        PrepareBooleanOperands(c.parts, c.mode, TBooleanOperandForm::CompactWherePossible);
    ExpectCompactFormOf(compact, merged);
  }
}

// Where the merged mesh would be other than the parts' records show, or the scene reads more of
// it than corners, the merged mesh is made as with the Mesh form.
TEST(BooleanOperands, TheMergedMeshIsMadeWhereTheCompactFormWouldDiffer) {
  const auto green = MakeSphere({0, 0, 0}, 1.0f, 24, 13);
  const auto box = MakeBox({0, 0, 0}, {1, 1, 1});
  auto coloured = MakeSphere({0.2f, 0, 0}, 0.6f, 20, 11);
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(coloured->GetFaceCount());
  for (int32_t i = 0; i < coloured->GetFaceCount(); ++i)
    *colours->GetRecord(i) = {{0xFFu, 0xFFu, 0xFFu}};
  coloured->NeedInformationHandler()->Add(std::move(colours));
  auto fine = MakeSphere({0.2f, 0, 0}, 0.6f, 20, 11);
  TQGM_Mesh_Advanced advanced(*fine);
  auto emptied = MakeSphere({0, 0, 0}, 0.5f, 8, 5);
  for (int32_t i = 0; i < emptied->GetFaceCount(); ++i) RemoveFace(*emptied, i);
  const auto nothing = std::make_unique<TQGM_BasicMesh>();
  // A fourth face on an edge of a tetrahedron: the edge holds two of them only.
  auto crowded = testmeshes::MakeMesh(
      {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {-0.3f, -0.3f, 0.2f}},
      {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 1, 4}});
  // An edge without faces, long enough to be split.
  auto longEdge = MakeSphere({0, 0, 0}, 0.7f, 16, 9);
  TMeshNodeRecord* far = longEdge->AddNode();
  *far = {0.0f, 0.0f, 3.0f, far->Tag};
  longEdge->AddEdge(longEdge->GetNode(0), far);
  // A face that holds one of its edges twice.
  auto twice = MakeSphere({0, 0, 0}, 0.7f, 16, 9);
  {
    TMeshNodeRecord* a = twice->GetNode(1);
    TMeshNodeRecord* b = twice->GetNode(2);
    TMeshNodeRecord* c = twice->GetNode(20);
    TMeshEdgeRecord* ab = twice->AddEdge(a, b);
    twice->AddFace(ab, twice->AddEdge(b, c), ab);
  }
  // The faces of one half turned: both orientations have nearly the same area, which the
  // unification's flood decides.
  auto halved = MakeSphere({0, 0, 0}, 0.8f, 16, 10);
  for (int32_t i = 0; i < halved->GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(halved->GetFace(i), n[0], n[1], n[2]);
    if (n[0]->Z + n[1]->Z + n[2]->Z > 0) halved->FlipFace(halved->GetFace(i));
  }
  struct Case {
    const char* name;
    std::vector<TBooleanOperandPart> parts;
  };
  const Case cases[] = {
      {"no parts", {}},
      {"a box, whose edges are split", {{green.get(), nullptr, false}, {box.get(), nullptr, true}}},
      {"a part with face colours", {{green.get(), nullptr, false}, {coloured.get(), nullptr, true}}},
      {"a part that is not a basic mesh", {{green.get(), nullptr, false}, {&advanced, nullptr, true}}},
      {"a part without live faces", {{green.get(), nullptr, false}, {emptied.get(), nullptr, true}}},
      {"a part without any record", {{green.get(), nullptr, false}, {nothing.get(), nullptr, true}}},
      {"an edge held by two of its three faces",
       {{green.get(), nullptr, false}, {crowded.get(), nullptr, false}}},
      {"a shell whose orientations have equal areas", {{halved.get(), nullptr, false}}},
      {"an edge without faces to split", {{green.get(), nullptr, false}, {longEdge.get(), nullptr, true}}},
      {"a face that holds an edge twice", {{green.get(), nullptr, false}, {twice.get(), nullptr, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBooleanOperands merged = PrepareBooleanOperands(c.parts, TBooleanMode::Subtract);
    const TBooleanOperands kept = PrepareBooleanOperands(c.parts, TBooleanMode::Subtract,
                                                         TBooleanOperandForm::CompactWherePossible);
    ASSERT_EQ(kept.Compact, nullptr);
    ASSERT_NE(kept.Mesh, nullptr);
    EXPECT_EQ(kept.Mesh->GetGeometryDigest(), merged.Mesh->GetGeometryDigest());
    EXPECT_EQ(kept.Mesh->GetFaceCount(), merged.Mesh->GetFaceCount());
    EXPECT_EQ(kept.GridUnit, merged.GridUnit);
    EXPECT_EQ(kept.ShellCount, merged.ShellCount);
    EXPECT_EQ(kept.FirstOperandFaceCount, merged.FirstOperandFaceCount);
  }
}

TEST(BooleanPartCheck, EachMeshGetsOneVerdict) {
  auto open = MakeBox({0, 0, 0}, {1, 1, 1});
  RemoveFace(*open, 0);
  auto flipped = MakeBox({0, 0, 0}, {1, 1, 1});
  flipped->FlipFace(flipped->GetFace(3));
  // Closed and consistently oriented, also when turned inside out.
  auto inverted = MakeBox({0, 0, 0}, {1, 1, 1});
  for (int32_t i = 0; i < inverted->GetFaceCount(); ++i) inverted->FlipFace(inverted->GetFace(i));
  TQGM_BasicMesh empty;
  struct Case {
    const char* name;
    TQGM_BasicMesh* mesh;
    TBooleanPartCheck expected;
  };
  auto good = MakeBox({0, 0, 0}, {1, 1, 1});
  auto plane = MakeProjectivePlane();
  const Case cases[] = {
      {"a closed box", good.get(), TBooleanPartCheck::Ok},
      {"a box turned inside out", inverted.get(), TBooleanPartCheck::Ok},
      {"a box without a face", open.get(), TBooleanPartCheck::Holes},
      {"the projective plane", plane.get(), TBooleanPartCheck::NotOrientable},
      {"a box with one face flipped", flipped.get(), TBooleanPartCheck::NotOriented},
      {"no faces at all", &empty, TBooleanPartCheck::NotOriented},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckBooleanPartMesh(*c.mesh), c.expected) << c.name;
}

TEST(BooleanPartCheck, SharedMeshesAreCheckedOnceAndTheFlagsFollowTheVerdicts) {
  auto good = MakeBox({0, 0, 0}, {1, 1, 1});
  auto open = MakeBox({0, 0, 0}, {1, 1, 1});
  RemoveFace(*open, 0);
  auto flipped = MakeBox({0, 0, 0}, {1, 1, 1});
  flipped->FlipFace(flipped->GetFace(3));
  auto plane = MakeProjectivePlane();

  const TBooleanPartCheckReport shared =
      CheckBooleanParts({{"A", good.get()}, {"B", flipped.get()}, {"C", good.get()}});
  ASSERT_EQ(shared.Lines.size(), 2u);
  EXPECT_EQ(shared.Lines[0].Name, "A");
  EXPECT_EQ(shared.Lines[0].Result, TBooleanPartCheck::Ok);
  EXPECT_EQ(shared.Lines[1].Name, "B");
  EXPECT_EQ(shared.Lines[1].Result, TBooleanPartCheck::NotOriented);
  EXPECT_TRUE(shared.Valid);
  EXPECT_FALSE(shared.Oriented);

  struct Case {
    const char* name;
    std::vector<TBooleanPartCheckEntry> parts;
    bool valid, oriented;
  };
  const Case cases[] = {
      {"all good", {{"A", good.get()}}, true, true},
      {"no parts", {}, true, true},
      {"holes", {{"A", good.get()}, {"B", open.get()}}, false, true},
      {"not orientable", {{"P", plane.get()}}, false, true},
      {"holes and not oriented", {{"B", open.get()}, {"F", flipped.get()}}, false, false},
  };
  for (const Case& c : cases) {
    const TBooleanPartCheckReport report = CheckBooleanParts(c.parts);
    EXPECT_EQ(report.Valid, c.valid) << c.name;
    EXPECT_EQ(report.Oriented, c.oriented) << c.name;
    EXPECT_EQ(report.Lines.size(), c.parts.size()) << c.name;
  }
}

// Many meshes checked side by side give the verdicts in part order.
TEST(BooleanPartCheck, VerdictsKeepThePartOrderOnManyCores) {
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  std::vector<TBooleanPartCheckEntry> parts;
  for (int i = 0; i < 24; ++i) {
    auto mesh = MakeSphere({0, 0, 0}, 1, 16, 8);
    if (i % 3 == 1) RemoveFace(*mesh, 5);
    parts.push_back({std::to_string(i), mesh.get()});
    meshes.push_back(std::move(mesh));
  }
  const TBooleanPartCheckReport report = CheckBooleanParts(parts);
  ASSERT_EQ(report.Lines.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(report.Lines[i].Name, std::to_string(i));
    EXPECT_EQ(report.Lines[i].Result,
              i % 3 == 1 ? TBooleanPartCheck::Holes : TBooleanPartCheck::Ok);
  }
}

}  // namespace

namespace {

// Loose triangles at random places: `count` of them, each about `size` mm across, with their
// centres in the box from `low` to `high`.
std::unique_ptr<TQGM_BasicMesh> ScatteredTriangles(std::mt19937& random, int32_t count,
                                                   float size, TVector3f low, TVector3f high) {
  std::uniform_real_distribution<float> unit(0, 1), spread(-size, size);
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int32_t i = 0; i < count; ++i) {
    const TVector3f centre{low.x + (high.x - low.x) * unit(random),
                           low.y + (high.y - low.y) * unit(random),
                           low.z + (high.z - low.z) * unit(random)};
    const int32_t first = static_cast<int32_t>(nodes.size());
    for (int32_t k = 0; k < 3; ++k)
      nodes.push_back({centre.x + spread(random), centre.y + spread(random),
                       centre.z + spread(random)});
    faces.push_back({first, first + 1, first + 2});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

}  // namespace

// The faces that may meet the other operand's: every face whose box on the grid, widened by 4
// steps, overlaps such a box of a face of the other is marked, whatever the sizes: faces far
// smaller than a cell of the index, faces across many cells, faces across the whole grid (in
// either operand: the one with fewer faces is looked at first), faces reaching off the grid's
// box. Faces far from every face of the other are left out, whichever operand they belong to.
TEST(BooleanOperands, EveryFaceNearAFaceOfTheOtherOperandIsMarked) {
  struct Case {
    const char* name;
    int32_t countA, countB;
    float sizeA, sizeB;
    // One face across the whole grid: 0 none, 1 in B, 2 in A.
    int32_t wide;
    // Whether A fills the box and B a corner of it, or the other way round.
    bool aSpread;
    // Whether B reaches beyond the grid's box, which is A's alone.
    bool offBox;
  };
  // Enough faces for a face across the grid to meet more cells than are listed.
  constexpr int32_t Many = 3900, Fewer = 200;
  const Case cases[] = {
      {"tiny faces", 400, 300, 0.002f, 0.003f, 0, true, false},
      {"faces of a cell or so", 400, 300, 0.05f, 0.02f, 0, true, false},
      {"large faces against tiny ones", 400, 300, 3, 0.002f, 0, true, false},
      {"the operand with fewer faces spread", 400, 300, 0.05f, 0.02f, 0, false, false},
      {"a face across the grid in B", Many, Fewer, 0.01f, 0.01f, 1, true, false},
      {"a face across the grid in A", Many, Fewer, 0.01f, 0.01f, 2, true, false},
      {"B reaching off the grid's box", 400, 300, 0.05f, 0.05f, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 random(seed);
      // One operand fills the box, the other a corner of it (or, off the box, a corner beyond
      // it), so that the first has faces far from every face of the other.
      const TVector3f cornerLow = c.offBox ? TVector3f{8, 8, 8} : TVector3f{0, 0, 0};
      const TVector3f cornerHigh = c.offBox ? TVector3f{12, 12, 12} : TVector3f{3, 3, 3};
      auto a = ScatteredTriangles(random, c.countA, c.sizeA, c.aSpread ? TVector3f{0, 0, 0} : cornerLow,
                                  c.aSpread ? TVector3f{10, 10, 10} : cornerHigh);
      auto b = ScatteredTriangles(random, c.countB, c.sizeB, c.aSpread ? cornerLow : TVector3f{0, 0, 0},
                                  c.aSpread ? cornerHigh : TVector3f{10, 10, 10});
      if (c.wide != 0)
        (c.wide == 1 ? b : a)
            ->AddMesh(*testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 10}}, {{0, 1, 2}}),
                      nullptr, false);
      TOutboxRecord box = a->GetOutbox(nullptr);
      if (!c.offBox) TOutboxFunctons::AddBox(box, b->GetOutbox(nullptr));
      const float unit = TQGM_TopBoolean::GetGridUnit(box);
      std::vector<char> nearA, nearB;
      MarkBooleanFacesNearEachOther(*a, *b, box, unit, nearA, nearB);
      ASSERT_EQ(nearA.size(), static_cast<size_t>(a->GetFaceCount()));
      ASSERT_EQ(nearB.size(), static_cast<size_t>(b->GetFaceCount()));
      // Each face's box on the grid, widened by 4 steps.
      const auto boxes = [&](const TQGM_BasicMesh& mesh) {
        std::vector<std::array<int64_t, 6>> result;
        for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
          TMeshNodeRecord* n[3];
          QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
          std::array<int64_t, 6> r{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, INT64_MIN};
          for (const TMeshNodeRecord* node : n) {
            TTB_Point p;
            EXPECT_TRUE(TQGM_TopBoolean::PointOnGrid(box, unit, {node->X, node->Y, node->Z}, p));
            const int64_t v[3] = {p.x, p.y, p.z};
            for (int32_t axis = 0; axis < 3; ++axis) {
              r[axis] = std::min(r[axis], v[axis] - 4);
              r[axis + 3] = std::max(r[axis + 3], v[axis] + 4);
            }
          }
          result.push_back(r);
        }
        return result;
      };
      const auto boxesA = boxes(*a), boxesB = boxes(*b);
      // Pairs that overlap with a face left unmarked; faces of the spread operand that overlap
      // none and are left out.
      int32_t missed = 0, leftOut = 0;
      std::vector<char> overlapsA(boxesA.size(), 0), overlapsB(boxesB.size(), 0);
      for (size_t i = 0; i < boxesA.size(); ++i)
        for (size_t j = 0; j < boxesB.size(); ++j) {
          bool both = true;
          for (int32_t axis = 0; axis < 3 && both; ++axis)
            both = boxesA[i][axis] <= boxesB[j][axis + 3] && boxesB[j][axis] <= boxesA[i][axis + 3];
          if (!both) continue;
          overlapsA[i] = overlapsB[j] = 1;
          missed += (nearA[i] == 0 ? 1 : 0) + (nearB[j] == 0 ? 1 : 0);
        }
      const std::vector<char>& spreadOverlaps = c.aSpread ? overlapsA : overlapsB;
      const std::vector<char>& spreadNear = c.aSpread ? nearA : nearB;
      for (size_t i = 0; i < spreadNear.size(); ++i)
        leftOut += spreadOverlaps[i] == 0 && spreadNear[i] == 0 ? 1 : 0;
      EXPECT_EQ(missed, 0);
      // Without a face across the grid or off it, most faces of the spread operand lie far from
      // the other and are left out.
      if (c.wide == 0 && !c.offBox) {
        EXPECT_GT(leftOut, static_cast<int32_t>(spreadNear.size()) / 2);
      }
    }
  }
}

// Two small faces in planes across one axis, 7 grid steps apart on either side of a boundary of
// the index's cells (1,024 steps wide on this grid of 1/1024 over 64 mm), the one above it just
// above: their boxes, widened by 4 steps, overlap below the upper face, in the cell under the
// boundary, and both faces are marked. On each axis, with either operand's face the upper one.
TEST(BooleanOperands, FacesNearEachOtherAcrossACellBoundaryBelowAreBothMarked) {
  constexpr float Unit = 1.0f / 1024.0f;
  const TOutboxRecord gridBox{{0, 0, 0, 0}, {64, 64, 64, 0}};
  // A triangle of 10 steps at 100 .. 110 steps on the other axes, at `at` steps on the axis.
  const auto face = [](int axis, int32_t at) {
    std::vector<TVector3f> corners;
    for (const auto& [u, v] : {std::pair{100, 100}, {110, 100}, {100, 110}}) {
      float p[3];
      p[axis] = static_cast<float>(at) * Unit;
      p[(axis + 1) % 3] = static_cast<float>(u) * Unit;
      p[(axis + 2) % 3] = static_cast<float>(v) * Unit;
      corners.push_back({p[0], p[1], p[2]});
    }
    return testmeshes::MakeMesh(corners, {{0, 1, 2}});
  };
  struct Case {
    const char* name;
    int axis;
    bool aAbove;  // whether A's face is the upper one
  };
  const Case cases[] = {
      {"x, A above", 0, true}, {"x, B above", 0, false}, {"y, A above", 1, true},
      {"y, B above", 1, false}, {"z, A above", 2, true}, {"z, B above", 2, false},
  };
  constexpr int32_t Boundary = 1024, Upper = Boundary + 1, Lower = Upper - 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = face(c.axis, c.aAbove ? Upper : Lower);
    const auto b = face(c.axis, c.aAbove ? Lower : Upper);
    std::vector<char> nearA, nearB;
    MarkBooleanFacesNearEachOther(*a, *b, gridBox, Unit, nearA, nearB);
    EXPECT_EQ(nearA, std::vector<char>{1});
    EXPECT_EQ(nearB, std::vector<char>{1});
  }
}

// A kept prism under a slanted triangle long enough to be split, and a small subtracted prism
// whose top lies in the triangle's plane: beside the triangle, a little beyond one of its sides
// and within the other two, or inside it. Only a node in the triangle, within 4 grid steps, is
// placed against it; the nodes beside it, in its plane but outside it, stay where they are, bit
// for bit, whichever side they lie beyond.
TEST(BooleanOperands, ANodeInThePlaneOfAFaceOfTheOtherButOutsideItStaysWhereItIs) {
  // The plane z = 5 + 0.3 x + 0.17 y, into which both prisms' tops are sheared.
  const auto shear = [](TQGM_BasicMesh& mesh) {
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
      TMeshNodeRecord* node = mesh.GetNode(i);
      node->Z = static_cast<float>(double{node->Z} + 0.3 * node->X + 0.17 * node->Y);
    }
  };
  const std::vector<TVector2f> triangle{{0, 10}, {80, 0}, {60, 80}};
  // An octagon of radius 1.5 around a point.
  const auto octagon = [](TVector2f centre) {
    std::vector<TVector2f> profile;
    for (int i = 0; i < 8; ++i) {
      const double angle = std::numbers::pi * i / 4;
      profile.push_back({static_cast<float>(centre.x + 1.5 * std::cos(angle)),
                         static_cast<float>(centre.y + 1.5 * std::sin(angle))});
    }
    return profile;
  };
  // 3 mm beyond the middle of the triangle's side from corner `from` to the next.
  const auto beyond = [&triangle](size_t from) {
    const TVector2f a = triangle[from], b = triangle[(from + 1) % 3];
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    return TVector2f{static_cast<float>((a.x + b.x) / 2 + 3 * dy / length),
                     static_cast<float>((a.y + b.y) / 2 - 3 * dx / length)};
  };
  struct Case {
    const char* name;
    TVector2f centre;
    bool placed;  // whether the subtracted prism's top lies in the triangle
  };
  const Case cases[] = {
      {"beyond the first side", beyond(0), false},
      {"beyond the second side", beyond(1), false},
      {"beyond the third side", beyond(2), false},
      {"inside", {45, 30}, true},
  };
  auto kept = MakePrism(triangle, -10, 5);
  shear(*kept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cutter = MakePrism(octagon(c.centre), 2, 5);
    shear(*cutter);
    std::vector<std::array<uint32_t, 3>> before;
    for (int32_t i = 0; i < cutter->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = cutter->GetNode(i);
      before.push_back({std::bit_cast<uint32_t>(node->X), std::bit_cast<uint32_t>(node->Y),
                        std::bit_cast<uint32_t>(node->Z)});
    }
    std::sort(before.begin(), before.end());
    const TBooleanOperands operands = MergeOperands({kept.get()}, {cutter.get()});
    // The triangle's long edges were split: its nodes were placed against the other's faces.
    ASSERT_GT(operands.FirstOperandFaceCount, kept->GetFaceCount());
    const TQGM_BasicMesh& merged = *operands.Mesh;
    int32_t moved = 0;
    std::set<const TMeshNodeRecord*> seen;
    for (int32_t i = operands.FirstOperandFaceCount; i < merged.GetFaceCount(); ++i) {
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(merged.GetFace(i), n[0], n[1], n[2]);
      for (const TMeshNodeRecord* node : n) {
        if (!seen.insert(node).second) continue;
        const std::array<uint32_t, 3> bits{std::bit_cast<uint32_t>(node->X),
                                           std::bit_cast<uint32_t>(node->Y),
                                           std::bit_cast<uint32_t>(node->Z)};
        moved += std::binary_search(before.begin(), before.end(), bits) ? 0 : 1;
      }
    }
    EXPECT_EQ(seen.size(), before.size());
    if (c.placed) EXPECT_GT(moved, 0);
    else EXPECT_EQ(moved, 0);
  }
}

// A small subtracted tetrahedron, some 15 to 35 grid steps across and 2 to 7 deep, its top
// corners within a few grid steps of the slanted top of a kept prism whose long edges are split:
// the corners near the face are placed against it, but never onto a grid point where one of the
// tetrahedron's faces would be turned over from the way it came, also where its corners move
// one after another. Each face keeps the way it faced, on the grid and in single precision.
TEST(BooleanOperands, ANodePlacedAgainstAFaceOfTheOtherTurnsNoneOfItsFacesOver) {
  auto kept = MakePrism({{0, 10}, {80, 0}, {60, 80}}, -10, 5);
  for (int32_t i = 0; i < kept->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = kept->GetNode(i);
    node->Z = static_cast<float>(double{node->Z} + 0.3 * node->X + 0.17 * node->Y);
  }
  // The corners of each: three near the plane z = 5 + 0.3 x + 0.17 y, the apex below it.
  const std::array<TVector3f, 4> cases[] = {
      {{{41.2320023f, 33.7961693f, 23.1130142f},
        {41.2314224f, 33.8125458f, 23.1181164f},
        {41.2329865f, 33.7993584f, 23.1126766f},
        {41.2240028f, 33.8017616f, 23.1055946f}}},
      {{{42.9917107f, 33.2778702f, 23.5563927f},
        {42.9830971f, 33.2784576f, 23.5498734f},
        {42.9909096f, 33.276329f, 23.5523987f},
        {42.9883537f, 33.2731285f, 23.5457859f}}},
      // Corners that move one after another, each turning a face by less than a right angle
      // from where the one before left it.
      {{{43.380661f, 32.8093071f, 23.5910797f},
        {43.3895798f, 32.7941322f, 23.5890465f},
        {43.3862877f, 32.7972107f, 23.5917664f},
        {43.3870659f, 32.7972488f, 23.5848866f}}},
      {{{41.5811424f, 31.8677444f, 22.893568f},
        {41.5916939f, 31.8511181f, 22.8964996f},
        {41.5783043f, 31.8706913f, 22.8938274f},
        {41.5976639f, 31.8647079f, 22.8933735f}}},
      // A face in a plane x = const, and one in a plane y = const: normals along an axis, which
      // are no less held than the others.
      {{{44.4580612f, 32.5451584f, 23.8728752f},
        {44.4580612f, 32.533844f, 23.8710155f},
        {44.4584579f, 32.5261307f, 23.8666344f},
        {44.4580612f, 32.5400505f, 23.8620968f}}},
      {{{42.9345131f, 33.5784836f, 23.5883064f},
        {42.9267616f, 33.5784836f, 23.5871563f},
        {42.964817f, 33.596405f, 23.5991936f},
        {42.9453659f, 33.5784836f, 23.5882816f}}},
  };
  using TPoint = std::array<double, 3>;
  const auto normal = [](const TPoint& a, const TPoint& b, const TPoint& c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return TPoint{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                  u[0] * v[1] - u[1] * v[0]};
  };
  const auto dot = [](const TPoint& a, const TPoint& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    const auto& p = cases[k];
    auto cutter = MakeTetrahedron(p[0], p[1], p[2], p[3]);
    const TBooleanOperands operands = MergeOperands({kept.get()}, {cutter.get()});
    ASSERT_GT(operands.FirstOperandFaceCount, kept->GetFaceCount());
    const TQGM_BasicMesh& merged = *operands.Mesh;
    // The tetrahedron's faces follow the kept part's, in their order, each turned inside out.
    ASSERT_EQ(merged.GetFaceCount() - operands.FirstOperandFaceCount, cutter->GetFaceCount());
    TOutboxRecord box{};
    box.Minimum = {1e30f, 1e30f, 1e30f, 0};
    for (int32_t i = 0; i < merged.GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = merged.GetNode(i);
      box.Minimum = {std::min(box.Minimum.x, node->X), std::min(box.Minimum.y, node->Y),
                     std::min(box.Minimum.z, node->Z), 0};
    }
    const auto at = [](const TMeshNodeRecord* node) {
      return TPoint{node->X, node->Y, node->Z};
    };
    const auto onGrid = [&](const TMeshNodeRecord* node) {
      TTB_Point point{};
      EXPECT_TRUE(TQGM_TopBoolean::PointOnGrid(box, operands.GridUnit,
                                               {node->X, node->Y, node->Z}, point));
      return TPoint{double(point.x), double(point.y), double(point.z)};
    };
    std::set<std::array<float, 3>> corners;
    for (int32_t i = 0; i < cutter->GetFaceCount(); ++i) {
      TMeshNodeRecord *a, *b, *c, *d, *e, *f;
      QGM_GetFaceNodes(cutter->GetFace(i), a, b, c);
      QGM_GetFaceNodes(merged.GetFace(operands.FirstOperandFaceCount + i), d, e, f);
      for (const TMeshNodeRecord* n : {d, e, f}) corners.insert({n->X, n->Y, n->Z});
      EXPECT_LT(dot(normal(at(a), at(b), at(c)), normal(at(d), at(e), at(f))), 0) << "face " << i;
      const auto before = normal(onGrid(a), onGrid(b), onGrid(c));
      const auto after = normal(onGrid(d), onGrid(e), onGrid(f));
      EXPECT_LT(dot(before, after), 0) << "face " << i << " on the grid";
    }
    // Some corner was placed against the kept part's face.
    int32_t moved = 0;
    for (const TVector3f& corner : p)
      moved += corners.contains({corner.x, corner.y, corner.z}) ? 0 : 1;
    EXPECT_GT(moved, 0);
  }
}
