// The exact boolean pipeline end to end: volumes, closedness and orientation of the results on
// unit cubes and friends, the grid unit, and the weighting of subtracted operands.
#include "boolean3d/QGM_TopBoolean.h"

#include "tests/RaisedMessage.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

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
    if (c.faces >= 0) EXPECT_EQ(result->GetFaceCount(), c.faces);
    if (c.faces == -2) EXPECT_EQ(result->GetFaceCount(), MergeOperands({a.get()}).Mesh->GetFaceCount());
    ExpectClosedAndOriented(*result);
    if (c.volume > 0) EXPECT_EQ(EulerCharacteristic(*result), 2);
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
      {"sphere minus sphere", MakeSphere({0, 0, 0}, 1.0f, 24, 12),
       MakeSphere({0.5f, 0.1f, 0.05f}, 1.0f, 24, 12)},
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

} // namespace
