// The primitives' mesh builders and node curator.
#include "primitives/QGPrimitive_Builder.h"

#include "foundation/MeshNodeRBTree.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

TMeshNodeRecord* Node(TQGM_BasicMesh& mesh, float x, float y, float z) {
  TMeshNodeRecord* node = mesh.AddNode();
  node->X = x;
  node->Y = y;
  node->Z = z;
  return node;
}

std::array<TMeshNodeRecord*, 3> Corners(const TMeshFaceRecord* face) {
  std::array<TMeshNodeRecord*, 3> corners{};
  QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
  return corners;
}

// A builder that queues polygons of any corner count, as a primitive of its own could.
class TPolygonBuilder : public TQGPrimitive_Builder {
public:
  using TQGPrimitive_Builder::TQGPrimitive_Builder;
  using TQGPrimitive_Builder::AddPolygonRecord;
};

struct UnitSquare {
  TQGM_BasicMesh Mesh;
  TMeshNodeRecord* N0 = Node(Mesh, 0, 0, 0);
  TMeshNodeRecord* N1 = Node(Mesh, 1, 0, 0);
  TMeshNodeRecord* N2 = Node(Mesh, 1, 1, 0);
  TMeshNodeRecord* N3 = Node(Mesh, 0, 1, 0);
};

class PrimitiveBuilder : public ::testing::Test {
protected:
  void SetUp() override { LoadEnglish(); }
};

TEST_F(PrimitiveBuilder, UnitSquareOfTriangleLengthOne) {
  UnitSquare square;
  TQGPrimitive_Builder builder(square.Mesh, 1.0f);
  builder.AddQuad(square.N0, square.N1, square.N2, square.N3);
  builder.Flush();
  EXPECT_EQ(square.Mesh.GetNodeCount(), 4);
  EXPECT_EQ(square.Mesh.GetEdgeCount(), 5);
  ASSERT_EQ(square.Mesh.GetFaceCount(), 2);
  using TCorners = std::array<TMeshNodeRecord*, 3>;
  EXPECT_EQ(Corners(square.Mesh.GetFace(0)), (TCorners{square.N0, square.N1, square.N2}));
  EXPECT_EQ(Corners(square.Mesh.GetFace(1)), (TCorners{square.N2, square.N3, square.N0}));
}

TEST_F(PrimitiveBuilder, UnitSquareOfTriangleLengthHalf) {
  UnitSquare square;
  TQGPrimitive_Builder builder(square.Mesh, 0.5f);
  builder.AddQuad(square.N0, square.N1, square.N2, square.N3);
  EXPECT_EQ(builder.CountTriangles(), 8.0);
  builder.Flush();
  ASSERT_EQ(square.Mesh.GetNodeCount(), 9);
  EXPECT_EQ(square.Mesh.GetFaceCount(), 8);
  EXPECT_EQ(square.Mesh.GetEdgeCount(), 16);
  // Side nodes in side order, then the interior node.
  const float expected[][3] = {{0.5f, 0, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}, {0, 0.5f, 0},
                               {0.5f, 0.5f, 0}};
  for (int i = 0; i < 5; ++i) {
    const TMeshNodeRecord* node = square.Mesh.GetNode(4 + i);
    EXPECT_EQ(node->X, expected[i][0]) << i;
    EXPECT_EQ(node->Y, expected[i][1]) << i;
    EXPECT_EQ(node->Z, expected[i][2]) << i;
  }
  // Every face keeps the quad's orientation: its normal points along +z.
  for (int f = 0; f < square.Mesh.GetFaceCount(); ++f)
    EXPECT_GT(QGM_GetFaceNormal(square.Mesh.GetFace(f)).z, 0.99f) << f;
  // The first cell is split along the diagonal from the grid's corner G[0][0].
  using TCorners = std::array<TMeshNodeRecord*, 3>;
  TMeshNodeRecord* side0 = square.Mesh.GetNode(4);
  TMeshNodeRecord* centre = square.Mesh.GetNode(8);
  TMeshNodeRecord* side3 = square.Mesh.GetNode(7);
  EXPECT_EQ(Corners(square.Mesh.GetFace(0)), (TCorners{square.N0, side0, centre}));
  EXPECT_EQ(Corners(square.Mesh.GetFace(1)), (TCorners{centre, side3, square.N0}));
}

TEST_F(PrimitiveBuilder, SidesSplitIntoEqualPiecesNoLongerThanTheLength) {
  struct Case {
    float length;
    float triangleLength;
    int pieces;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1}, {2.5f, 1.0f, 3}, {3.0f, 1.0f, 3}, {3.0001f, 1.0f, 4}, {0.2f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TQGM_BasicMesh mesh;
    TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
    TMeshNodeRecord* b = Node(mesh, c.length, 0, 0);
    TMeshNodeRecord* cc = Node(mesh, c.length, 0.5f, 0);
    TMeshNodeRecord* d = Node(mesh, 0, 0.5f, 0);
    TQGPrimitive_Builder builder(mesh, c.triangleLength);
    builder.AddQuad(a, b, cc, d);
    builder.Flush();
    EXPECT_EQ(mesh.GetFaceCount(), 2 * c.pieces);
    EXPECT_EQ(mesh.GetNodeCount(), 2 * (c.pieces + 1));
    // The first inserted node of the side a-b lies one piece from a.
    if (c.pieces > 1) EXPECT_FLOAT_EQ(mesh.GetNode(4)->X, c.length / c.pieces);
  }
}

TEST_F(PrimitiveBuilder, NeighboursShareTheirSideInEitherDirection) {
  TQGM_BasicMesh mesh;
  TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
  TMeshNodeRecord* b = Node(mesh, 1, 0, 0);
  TMeshNodeRecord* c = Node(mesh, 1, 1, 0);
  TMeshNodeRecord* d = Node(mesh, 0, 1, 0);
  TMeshNodeRecord* e = Node(mesh, 2, 0, 0);
  TMeshNodeRecord* f = Node(mesh, 2, 1, 0);
  TQGPrimitive_Builder builder(mesh, 0.5f);
  builder.AddQuad(a, b, c, d);  // shares b -> c
  builder.AddQuad(b, e, f, c);  // as c -> b
  builder.Flush();
  // 6 corners, 7 side nodes (the shared side once), 2 interior nodes.
  EXPECT_EQ(mesh.GetNodeCount(), 15);
  EXPECT_EQ(mesh.GetFaceCount(), 16);
  EXPECT_FALSE(mesh.HasFlippedFaces());
  int sharedSideEdges = 0;
  for (int i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (edge->Node1->X == 1.0f && edge->Node2->X == 1.0f) {
      ++sharedSideEdges;
      EXPECT_EQ(QGM_GetEdgeFaceCount(edge), 2);
    }
  }
  EXPECT_EQ(sharedSideEdges, 2);
}

TEST_F(PrimitiveBuilder, PolygonsThatCannotBeFilledWriteNoFace) {
  struct Case {
    const char* what;
    int corners;
    std::array<std::array<float, 2>, 4> positions;
  };
  const Case cases[] = {
      {"five corners", 5, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      {"two corners", 2, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      // 3 pieces along the bottom, one along the top: no regular grid.
      {"unequal opposite sides", 4, {{{0, 0}, {3, 0}, {2, 1}, {1, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQGM_BasicMesh mesh;
    std::vector<TMeshNodeRecord*> nodes;
    for (const auto& p : c.positions) nodes.push_back(Node(mesh, p[0], p[1], 0));
    TPolygonBuilder builder(mesh, 1.0f);
    builder.AddQuad(nodes[0], nodes[1], nodes[2], nodes[3]);
    builder.AddPolygonRecord(c.corners, nodes[0], nodes[1], nodes[2], nodes[3]);
    try {
      builder.Flush();
      ADD_FAILURE() << "no error";
    } catch (const EKorvane& error) {
      EXPECT_STREQ(error.what(), "invalid polygon!");
    }
    EXPECT_EQ(mesh.GetFaceCount(), 0);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
  }
  // A three-sided polygon is one triangle of its corners.
  TQGM_BasicMesh mesh;
  TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
  TMeshNodeRecord* b = Node(mesh, 5, 0, 0);
  TMeshNodeRecord* c = Node(mesh, 0, 5, 0);
  TPolygonBuilder builder(mesh, 1.0f);
  builder.AddPolygonRecord(3, a, b, c, nullptr);
  builder.Flush();
  ASSERT_EQ(mesh.GetFaceCount(), 1);
  EXPECT_EQ(Corners(mesh.GetFace(0)), (std::array<TMeshNodeRecord*, 3>{a, b, c}));
}

TEST_F(PrimitiveBuilder, RefusesMoreTrianglesThanTheCap) {
  struct Case {
    float triangleLength;
    int64_t cap;
    bool refused;
    int faces;
  };
  const Case cases[] = {
      {0.1f, 200, false, 200},  // exactly the cap
      {0.1f, 199, true, 0},
      {0.0f, 1000000, true, 0},  // no triangle length: unbounded
      {-1.0f, 1000000, false, 2},  // no side is longer than a negative length: unsplit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    UnitSquare square;
    TQGPrimitive_Builder builder(square.Mesh, c.triangleLength, c.cap);
    builder.AddQuad(square.N0, square.N1, square.N2, square.N3);
    if (!c.refused) {
      EXPECT_EQ(builder.CountTriangles(), double(c.faces));
      builder.Flush();
      EXPECT_EQ(square.Mesh.GetFaceCount(), c.faces);
      continue;
    }
    try {
      builder.Flush();
      ADD_FAILURE() << "not refused";
    } catch (const EQGPrimitiveTooManyTriangles& error) {
      EXPECT_EQ(error.Cap, c.cap);
      if (c.triangleLength > 0) {
        EXPECT_EQ(error.Count, 200.0);
        EXPECT_EQ(std::string(error.what()),
                  "This part would have 200 triangles, more than the limit of 199. Choose a "
                  "longer triangle edge length.");
      }
    }
    // Refused before anything was inserted.
    EXPECT_EQ(square.Mesh.GetNodeCount(), 4);
    EXPECT_EQ(square.Mesh.GetFaceCount(), 0);
  }
}

TEST_F(PrimitiveBuilder, CapGivenOrFromTheSettingWithinAHardBound) {
  UnitSquare square;
  // An explicit cap of 0 refuses every triangle; only a negative one means the setting's.
  TQGPrimitive_Builder none(square.Mesh, 1.0f, 0);
  EXPECT_EQ(none.MaxTriangleCount, 0);
  none.AddQuad(square.N0, square.N1, square.N2, square.N3);
  EXPECT_THROW(none.Flush(), EQGPrimitiveTooManyTriangles);
  // Whatever is asked, the mesh's edges must stay countable in 32 bits.
  EXPECT_EQ(TQGPrimitive_Builder(square.Mesh, 1.0f, int64_t{1} << 40).MaxTriangleCount,
            1000000000);
  EXPECT_EQ(TQGPrimitive_Builder(square.Mesh, 1.0f, 1000000000).MaxTriangleCount, 1000000000);
  EXPECT_EQ(TQGPrimitive_Builder(square.Mesh, 1.0f, 999999999).MaxTriangleCount, 999999999);
}

TEST_F(PrimitiveBuilder, TheCapIsASetting) {
  EXPECT_EQ(QGPrimitive_DefaultMaxTriangleCount, 10000000);
  {
    // Declared on first use, with the user's stored value read then.
    std::map<std::string, TRecordingConfigLoader::TValues> storage;
    std::vector<std::string> calls;
    storage["qgprimitives"]["maxtrianglecount"] = "77";
    TConfigHandler config;
    config.SetLoader(std::make_unique<TRecordingConfigLoader>(storage, calls));
    EXPECT_EQ(QGPrimitive_GetMaxTriangleCount(config), 77);
    const TConfigSetting* setting = config.FindSetting("qgprimitives", "maxtrianglecount", true);
    EXPECT_EQ(setting->Default, "10000000");
    config.SaveGroupByName("qgprimitives");
    EXPECT_EQ(storage["qgprimitives"]["maxtrianglecount"], "77");
  }
  {
    TConfigHandler config;
    EXPECT_EQ(QGPrimitive_GetMaxTriangleCount(config), 10000000);
  }
  // Builders read the process-wide setting.
  UnitSquare square;
  QGPrimitive_GetMaxTriangleCount();
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", 77, true);
  EXPECT_EQ(TQGPrimitive_Builder(square.Mesh, 1.0f).MaxTriangleCount, 77);
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", 10000000, true);
  EXPECT_EQ(TQGPrimitive_Builder(square.Mesh, 1.0f).MaxTriangleCount, 10000000);
}

TEST_F(PrimitiveBuilder, SimpleBuilderSharesEachEdgeOnce) {
  UnitSquare square;
  TQGPrimitive_SimpleBuilder builder(square.Mesh);
  builder.AddQuad(square.N0, square.N1, square.N2, square.N3);
  using TCorners = std::array<TMeshNodeRecord*, 3>;
  ASSERT_EQ(square.Mesh.GetFaceCount(), 2);
  EXPECT_EQ(Corners(square.Mesh.GetFace(0)), (TCorners{square.N0, square.N1, square.N2}));
  EXPECT_EQ(Corners(square.Mesh.GetFace(1)), (TCorners{square.N0, square.N2, square.N3}));
  EXPECT_EQ(square.Mesh.GetEdgeCount(), 5);
  // A third triangle on the diagonal gets an edge of its own.
  TMeshNodeRecord* below = Node(square.Mesh, 1, 1, -1);
  builder.AddTriangle(square.N2, square.N0, below);
  EXPECT_EQ(square.Mesh.GetEdgeCount(), 8);
  for (int i = 0; i < square.Mesh.GetEdgeCount(); ++i)
    EXPECT_LE(QGM_GetEdgeFaceCount(square.Mesh.GetEdge(i)), 2);
}

TEST_F(PrimitiveBuilder, CuratorMergesWithinTheTolerance) {
  TQGM_BasicMesh mesh;
  TQGPrimitive_NodeCurator curator(mesh, 0.0001f);
  TMeshNodeRecord* first = curator.GetNode({1, 2, 3});
  EXPECT_EQ(curator.GetNode({1.00005f, 2, 3}), first);
  EXPECT_EQ(curator.GetNode({1, 2.00005f, 2.99995f}), first);
  EXPECT_TRUE(curator.HasNode({1, 2, 3}));
  EXPECT_EQ(mesh.GetNodeCount(), 1);
  TMeshNodeRecord* second = curator.GetNode({1.0002f, 2, 3});
  EXPECT_NE(second, first);
  EXPECT_EQ(second->X, 1.0002f);
  EXPECT_EQ(mesh.GetNodeCount(), 2);
  EXPECT_FALSE(curator.HasNode({1, 2, 3.001f}));
  EXPECT_EQ(curator.FindNode({5, 5, 5}), nullptr);
  EXPECT_EQ(mesh.GetNodeCount(), 2);
  // A difference of exactly the tolerance is no longer "smaller than" it.
  TMeshNodeRecord* origin = curator.GetNode({0, 0, 0});
  EXPECT_NE(curator.GetNode({0.0001f, 0, 0}), origin);
  EXPECT_NE(curator.GetNode({0, 0, -0.0001f}), origin);
  EXPECT_EQ(mesh.GetNodeCount(), 5);
}

// The curator answers as the mesh's tolerance-keyed node set does, for positions that crowd
// within and around the tolerance of each other (where an order by tolerance can keep apart what
// lies within it): the same merges, the same new nodes, in the same order.
TEST_F(PrimitiveBuilder, CuratorAnswersAsTheMeshsTolerantNodeSet) {
  std::mt19937 random(1567);
  for (const float tolerance : {0.0001f, 0.01f, 0.5f}) {
    std::uniform_int_distribution<int> cell(0, 6);
    std::uniform_real_distribution<float> offset(-2.5f * tolerance, 2.5f * tolerance);
    TQGM_BasicMesh mesh;
    TQGPrimitive_NodeCurator curator(mesh, tolerance);
    TMeshNodeRBTree reference(nullptr, tolerance);
    std::vector<std::array<float, 3>> stored;
    stored.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
      const std::array<float, 3> p = {cell(random) * 3 * tolerance + offset(random),
                                      cell(random) * 3 * tolerance + offset(random),
                                      cell(random) * 3 * tolerance + offset(random)};
      // The reference: the index of the position found, or a new one.
      std::array<float, 3> probe = p;
      TMeshNodeRBTree::TNode* found = reference.Find(TMeshNodeRBT{probe.data()});
      int32_t expected = static_cast<int32_t>(stored.size());
      if (found != nullptr) {
        expected = static_cast<int32_t>(static_cast<std::array<float, 3>*>(found->Item.Position) -
                                        stored.data());
      } else {
        stored.push_back(p);
        ASSERT_TRUE(reference.Insert(TMeshNodeRBT{stored.back().data()}));
      }
      TMeshNodeRecord* node = curator.GetNode({p[0], p[1], p[2]});
      ASSERT_EQ(mesh.GetNodeCount(), static_cast<int32_t>(stored.size())) << i;
      ASSERT_EQ(node, mesh.GetNode(expected)) << tolerance << " " << i;
    }
  }
}

}  // namespace

namespace {

// Runs the positions through a curator and through the mesh's tolerance-keyed node set and
// expects the same merges and the same new nodes, position by position.
void ExpectCuratorAnswersAsNodeSet(float tolerance, const std::vector<std::array<float, 3>>& positions,
                                   const std::string& what) {
  TQGM_BasicMesh mesh;
  TQGPrimitive_NodeCurator curator(mesh, tolerance);
  TMeshNodeRBTree reference(nullptr, tolerance);
  std::vector<std::array<float, 3>> stored;
  stored.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const std::array<float, 3>& p = positions[i];
    std::array<float, 3> probe = p;
    TMeshNodeRBTree::TNode* found = reference.Find(TMeshNodeRBT{probe.data()});
    int32_t expected = static_cast<int32_t>(stored.size());
    if (found != nullptr) {
      expected = static_cast<int32_t>(static_cast<std::array<float, 3>*>(found->Item.Position) -
                                      stored.data());
    } else {
      stored.push_back(p);
      ASSERT_TRUE(reference.Insert(TMeshNodeRBT{stored.back().data()}));
    }
    // FindNode first: a look-up that finds nothing adds nothing.
    EXPECT_EQ(curator.FindNode({p[0], p[1], p[2]}),
              found != nullptr ? mesh.GetNode(expected) : nullptr)
        << what << " " << i;
    TMeshNodeRecord* node = curator.GetNode({p[0], p[1], p[2]});
    ASSERT_EQ(mesh.GetNodeCount(), static_cast<int32_t>(stored.size())) << what << " " << i;
    ASSERT_EQ(node, mesh.GetNode(expected)) << what << " " << i;
  }
}

}  // namespace

// Positions mostly far apart, probed again and again within the tolerance, with a few that come
// close to them on one axis only: on x anywhere in space, on y along the same x, on z along the
// same x and y, at distances around one to three tolerances, where a look-up that skips the walk
// through the set would answer otherwise than the walk. Also past the range of any grid, and
// near it.
TEST_F(PrimitiveBuilder, CuratorAnswersAsTheMeshsTolerantNodeSetBesideLonePositions) {
  struct TCase {
    const char* What;
    float Tolerance;
    float Origin;
    int SpoilerAxis;  // -1 none; 0 x anywhere; 1 y on the same x; 2 z on the same x and y
    std::array<int, 3> Sites = {6, 6, 6};  // lattice positions along x, y and z
  };
  const TCase cases[] = {
      {"apart", 0.0001f, 0.0f, -1},      {"apart far out", 0.0001f, 3000.0f, -1},
      {"x anywhere", 0.0001f, 0.0f, 0},  {"y along x", 0.0001f, 0.0f, 1},
      {"z along x y", 0.0001f, 0.0f, 2}, {"x anywhere far out", 0.0001f, -700.0f, 0},
      {"y along x, coarse", 0.5f, 0.0f, 1}, {"x anywhere, coarse", 0.5f, 2.0f, 0},
      {"z along x y, fine", 0.01f, 5.0f, 2},
      // Hundreds of coordinates on one axis, for the grid's own tables to grow.
      {"x anywhere, many x", 0.0001f, 0.0f, 0, {300, 2, 2}},
      {"y along x, many y", 0.0001f, 1.0f, 1, {2, 300, 2}},
  };
  std::mt19937 random(6767);
  for (const TCase& c : cases) {
    const float t = c.Tolerance;
    std::uniform_int_distribution<int> lattice[3] = {
        std::uniform_int_distribution<int>(0, c.Sites[0] - 1),
        std::uniform_int_distribution<int>(0, c.Sites[1] - 1),
        std::uniform_int_distribution<int>(0, c.Sites[2] - 1)};
    std::uniform_real_distribution<float> jitter(-0.99f * t, 0.99f * t);
    std::uniform_real_distribution<float> near(1.0f * t, 2.6f * t);
    std::uniform_int_distribution<int> pick(0, 9);
    const float step = 9.7f * t;  // not a whole number of tolerances
    auto point = [&](int axis) { return c.Origin + lattice[axis](random) * step; };
    // Close on one axis to a lattice position, the axes before it equal, the rest anywhere.
    auto spoiler = [&] {
      std::array<float, 3> p = {point(0), point(1), point(2)};
      for (int axis = c.SpoilerAxis + 1; axis < 3; ++axis) p[axis] += 3 * t * pick(random);
      p[c.SpoilerAxis] += (pick(random) < 5 ? -1 : 1) * near(random);
      return p;
    };
    // Some spoilers first, so that they also sit high in the set, above the lattice; then the
    // lattice itself, so that a position on it shares coordinates with a stored one.
    std::vector<std::array<float, 3>> positions;
    for (int i = 0; c.SpoilerAxis >= 0 && i < 300; ++i) positions.push_back(spoiler());
    for (int i = 0; i < c.Sites[0]; ++i)
      for (int j = 0; j < c.Sites[1]; ++j)
        for (int k = 0; k < c.Sites[2]; ++k)
          positions.push_back({c.Origin + i * step, c.Origin + j * step, c.Origin + k * step});
    for (int i = 0; i < 6000; ++i) {
      if (c.SpoilerAxis >= 0 && pick(random) == 0) {
        positions.push_back(spoiler());
        continue;
      }
      positions.push_back({point(0) + jitter(random), point(1) + jitter(random),
                           point(2) + jitter(random)});
    }
    ExpectCuratorAnswersAsNodeSet(t, positions, c.What);
  }
  // A position past any grid's range, then lone positions again around it.
  std::vector<std::array<float, 3>> positions = {{1, 2, 3}, {1.00005f, 2, 3}, {2, 2, 3}};
  positions.push_back({3.0e30f, 0, 0});
  positions.push_back({-1.0e12f, 5, 5});
  for (int i = 0; i < 200; ++i)
    positions.push_back({1 + (i % 7) * 0.00003f, 2.0f + (i % 3), 3 - (i % 5) * 0.00002f});
  positions.push_back({3.0e30f, 0.00001f, 0});
  ExpectCuratorAnswersAsNodeSet(0.0001f, positions, "out of range");
  // -0 and 0 are the same x: a position there close in y to the origin is the origin's
  // neighbour, and a probe between the two walks past the origin (a position elsewhere in
  // between, so that the probe does not follow one on its own line).
  const float t = 0.0001f;
  ExpectCuratorAnswersAsNodeSet(
      t, {{-0.0f, 1.6f * t, -50 * t}, {0, 0, 0}, {5, 5, 5}, {0, 0.9f * t, 0}}, "signed zero");
  // No tolerance: nothing merges, not even equal positions.
  ExpectCuratorAnswersAsNodeSet(0.0f, {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}, {-0.0f, 0, 0}},
                                "no tolerance");
}
