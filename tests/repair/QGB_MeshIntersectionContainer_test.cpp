#include "repair/QGB_MeshIntersectionContainer.h"

#include "RepairTestMeshes.h"
#include "SelfIntersectionTestMeshes.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>

using selftest::TGridMesh;
using selftest::TwoFaces;

namespace {

TEST(QGB_PlanarPatches, ProportionalPlanesGetOneKey) {
  // The plane x + 2y + 3z + 4 = 0 through three grid points, in both orientations: the raw
  // equations are (2, 4, 6, 8) and (-2, -4, -6, -8).
  TGridMesh m({{-4, 0, 0}, {0, -2, 0}, {-1, 0, -1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
              {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}});
  for (int face : {0, 1}) {
    TIntegerPlaneKey key{};
    GetIntegerFacePlane(m.Face(face), key);
    EXPECT_EQ(key, (TIntegerPlaneKey{1, 2, 3, 4})) << face;
  }
  // Keys are ordered on nx, ny, nz, then d.
  EXPECT_LT(ComparePlaneKeys({1, 2, 3, 4}, {1, 2, 3, 5}), 0);
  EXPECT_GT(ComparePlaneKeys({1, 2, 4, 0}, {1, 2, 3, 5}), 0);
  EXPECT_GT(ComparePlaneKeys({0, 3, 0, 0}, {0, 2, 9, 9}), 0);
  TIntegerPlaneKey key{};
  EXPECT_EQ(RaisedMessage([&] { GetIntegerFacePlane(m.Face(2), key); }), "face is degenerated");
}

TEST(QGB_PlanarPatches, KeysStartWithAPositiveComponentAndKeepTheirOffset) {
  struct Case {
    std::vector<TVector3f> corners;
    TIntegerPlaneKey key;
  };
  const Case cases[] = {
      // z = 5 facing down: the normal (0, 0, -k) turns round, d follows.
      {{{0, 0, 5}, {0, 3, 5}, {3, 0, 5}}, {0, 0, 1, -5}},
      // y = -2 facing +y.
      {{{0, -2, 0}, {0, -2, 7}, {7, -2, 0}}, {0, 1, 0, 2}},
      // x = 3 facing -x, no common divisor beyond the normal's.
      {{{3, 0, 0}, {3, 0, 2}, {3, 2, 0}}, {1, 0, 0, -3}},
  };
  for (const Case& c : cases) {
    TGridMesh m(c.corners, {{0, 1, 2}});
    TIntegerPlaneKey key{};
    GetIntegerFacePlane(m.Face(0), key);
    EXPECT_EQ(key, c.key) << key.nx << " " << key.ny << " " << key.nz << " " << key.d;
  }
}

TEST(QGB_SelfIntersectionContainer, SingleSideIndexOfEverySignTriple) {
  struct Case {
    int32_t s1, s2, s3, index;
  };
  const Case cases[] = {
      {-1, -1, -1, -1}, {-1, -1, 0, 2}, {-1, -1, 1, 2}, {-1, 0, -1, 1}, {-1, 0, 0, 0},
      {-1, 0, 1, 0},    {-1, 1, -1, 1}, {-1, 1, 0, 0},  {-1, 1, 1, 0},  {0, -1, -1, 0},
      {0, -1, 0, 1},    {0, -1, 1, 2},  {0, 0, -1, 2},  {0, 0, 0, -1},  {0, 0, 1, 2},
      {0, 1, -1, 2},    {0, 1, 0, 1},   {0, 1, 1, 0},   {1, -1, -1, 0}, {1, -1, 0, 0},
      {1, -1, 1, 1},    {1, 0, -1, 0},  {1, 0, 0, 0},   {1, 0, 1, 1},   {1, 1, -1, 2},
      {1, 1, 0, 2},     {1, 1, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetSingleSideIndex(c.s1, c.s2, c.s3), c.index) << c.s1 << c.s2 << c.s3;
}

TEST(QGB_SelfIntersectionContainer, SingleSideEdgesJoinTheSingleCornerToTheOthers) {
  TGridMesh m({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  TIntegerMeshFace* f = m.Face(0);
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(f, c[0], c[1], c[2]);
  struct Case {
    int32_t index;
    int single, other1, other2;
    TIntegerMeshEdge *edge1, *edge2;
  };
  const Case cases[] = {{0, 0, 1, 2, f->edge1, f->edge3},
                        {1, 1, 0, 2, f->edge1, f->edge2},
                        {2, 2, 0, 1, f->edge3, f->edge2}};
  for (const Case& k : cases) {
    const TSingleSideEdges e = GetSingleSideEdges(k.index, f);
    EXPECT_EQ(e.single, c[k.single]) << k.index;
    EXPECT_EQ(e.others[0], c[k.other1]) << k.index;
    EXPECT_EQ(e.others[1], c[k.other2]) << k.index;
    EXPECT_EQ(e.edges[0], k.edge1) << k.index;
    EXPECT_EQ(e.edges[1], k.edge2) << k.index;
  }
  for (int32_t index : {-1, 3})
    EXPECT_EQ(RaisedMessage([&] { GetSingleSideEdges(index, f); }), "invalid single side index");
}

// What one call of TestFacePair on faces 0 and 1 records.
struct TPairResult {
  int segments, touchPoints, filed;
  bool operator==(const TPairResult&) const = default;
};

// The flat face (0, 0, 0), (10, 0, 0), (0, 10, 0) facing +z, then the nodes given.
std::vector<TVector3f> FlatAnd(const std::vector<TVector3f>& more) {
  std::vector<TVector3f> nodes = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  nodes.insert(nodes.end(), more.begin(), more.end());
  return nodes;
}

TPairResult TestPair(TGridMesh& m, bool skipSharedNodes = false) {
  m.container->TestFacePair(m.Face(0), m.Face(1), skipSharedNodes);
  return {m.container->GetCount(), m.container->GetTouchPointCount(), m.Filed()};
}

TEST(QGB_SelfIntersectionContainer, PairsThatCrossTouchOrMiss) {
  struct Case {
    const char* name;
    std::vector<TVector3f> nodes;
    std::vector<selftest::TTriangle> faces;
    bool skipSharedNodes;
    TPairResult result;
  };
  const Case cases[] = {
      {"upright face through the middle", FlatAnd({{2, 2, -5}, {4, 3, -5}, {3, 3, 5}}),
       {{0, 1, 2}, {3, 4, 5}}, false, {1, 0, 0}},
      {"upright face beside it", FlatAnd({{20, 2, -5}, {24, 3, -5}, {23, 3, 5}}),
       {{0, 1, 2}, {3, 4, 5}}, false, {0, 0, 0}},
      {"parallel above", FlatAnd({{0, 0, 1}, {10, 0, 1}, {0, 10, 1}}), {{0, 1, 2}, {3, 4, 5}},
       false, {0, 0, 0}},
      // Intervals [0, 10] and [10, 15] along the x axis share only their end.
      {"intervals sharing an end", FlatAnd({{10, 0, -5}, {20, 0, -5}, {10, 0, 5}}),
       {{0, 1, 2}, {3, 4, 5}}, false, {0, 0, 0}},
      {"intervals overlapping by one", FlatAnd({{9, 0, -5}, {19, 0, -5}, {9, 0, 5}}),
       {{0, 1, 2}, {3, 4, 5}}, false, {1, 0, 0}},
      // The upright face's corner rests inside the flat one.
      {"corner resting on the face", FlatAnd({{2, 2, 0}, {4, 3, 6}, {3, 5, 6}}),
       {{0, 1, 2}, {3, 4, 5}}, false, {0, 1, 0}},
      // Sharing corner 0, each wholly on one side of the other's plane.
      {"shared corner, both aside", FlatAnd({{-10, -1, 5}, {-1, -10, 5}}), {{0, 1, 2}, {0, 3, 4}},
       false, {0, 0, 0}},
      // Sharing corner 0: the second face crosses the plane z = 0 there, the first only touches
      // the second's plane x + 5y = 0 at the corner.
      {"shared corner, one crossing", FlatAnd({{-5, 1, 5}, {-5, 1, -5}}), {{0, 1, 2}, {0, 3, 4}},
       false, {0, 1, 0}},
      {"shared corner skipped", FlatAnd({{-5, 1, 5}, {-5, 1, -5}}), {{0, 1, 2}, {0, 3, 4}}, true,
       {0, 0, 0}},
      // Sharing the edge 0-1 and crossing each other's plane elsewhere is no business of the
      // pair test, folded or not.
      {"shared edge", FlatAnd({{5, 5, 0}}), {{0, 1, 2}, {1, 0, 3}}, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    TGridMesh m(c.nodes, c.faces);
    EXPECT_EQ(TestPair(m, c.skipSharedNodes), c.result) << c.name;
  }
}

TEST(QGB_SelfIntersectionContainer, SegmentEndsAndTouchPointsLieWhereTheFacesMeet) {
  // The upright face crosses z = 0 on the segment x = 2 .. 4 of the line y = 2.
  auto m = TwoFaces({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, -5}, {4, 2, 5}, {2, 2, 5}});
  TestPair(*m);
  ASSERT_EQ(m->container->GetCount(), 1);
  const TQGB_SelfIntersectionInfo& info = m->container->GetInfo(0);
  EXPECT_EQ(info.index, 0);
  EXPECT_EQ(info.faceA, m->Face(0));
  EXPECT_EQ(info.faceB, m->Face(1));
  TVector3f p1, p2;
  info.GetSegment(p1, p2, 0.5f);
  EXPECT_FLOAT_EQ(p1.x, 1.0f);
  EXPECT_FLOAT_EQ(p2.x, 1.5f);
  for (TVector3f p : {p1, p2}) {
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
  }

  // A corner resting on the flat face is a touch point of the flat face.
  auto t = TwoFaces({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 3, 0}, {4, 3, 6}, {3, 5, 6}});
  TestPair(*t);
  ASSERT_EQ(t->container->GetTouchPointCount(), 1);
  const TQGB_SelfIntersectionTouchPointInfo& touch = t->container->GetTouchPoint(0);
  EXPECT_EQ(touch.face, t->Face(0));
  const TSelfIntersectionEnd& e = touch.point;
  const double f = static_cast<double>(e.numerator) / static_cast<double>(e.denominator);
  EXPECT_DOUBLE_EQ(e.fromNode->x + f * (e.toNode->x - e.fromNode->x), 2.0);
  EXPECT_DOUBLE_EQ(e.fromNode->y + f * (e.toNode->y - e.fromNode->y), 3.0);
}

TEST(QGB_SelfIntersectionContainer, EqualIntervalEndsSetTheCoincidentEdge) {
  // The flat face meets the plane y = 0 on its edge from x = 0 to x = 10 (its corners 1 and 2).
  // The upright faces in y = 0 cross z = 0 on the x ranges given.
  struct Case {
    const char* name;
    std::vector<TVector3f> upright;
    float from, to;
    bool lowsMeet, highsMeet;
    // Which face's end each segment end is: true for the flat face.
    bool end1OfFlat, end2OfFlat;
  };
  const Case cases[] = {
      // Equal lows, the flat face reaching further: the upright face's low with the flat face's
      // edge as the coincident one.
      {"equal lows, upright shorter", {{0, 0, -5}, {10, 0, -5}, {0, 0, 5}}, 0, 5, true, false,
       false, false},
      // Equal lows, the upright face reaching further: the flat face's low.
      {"equal lows, upright longer", {{0, 0, -5}, {30, 0, -5}, {0, 0, 5}}, 0, 10, true, false,
       true, true},
      {"equal highs, upright starting later", {{10, 0, -5}, {4, 0, 5}, {10, 0, 5}}, 7, 10, false,
       true, false, false},
      {"equal highs, upright starting earlier", {{10, 0, -5}, {-20, 0, 5}, {10, 0, 5}}, 0, 10,
       false, true, true, true},
      {"both ends equal", {{0, 0, -5}, {20, 0, -5}, {0, 0, 5}}, 0, 10, true, true, true, true},
  };
  for (const Case& c : cases) {
    std::vector<TVector3f> nodes = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    nodes.insert(nodes.end(), c.upright.begin(), c.upright.end());
    auto m = TwoFaces(nodes);
    TestPair(*m);
    ASSERT_EQ(m->container->GetCount(), 1) << c.name;
    const TQGB_SelfIntersectionInfo& info = m->container->GetInfo(0);
    TVector3f p1, p2;
    info.GetSegment(p1, p2, 1.0f);
    EXPECT_FLOAT_EQ(p1.x, c.from) << c.name;
    EXPECT_FLOAT_EQ(p2.x, c.to) << c.name;
    const auto ofFace = [](const TSelfIntersectionEnd& e, const TIntegerMeshFace* f) {
      return e.edge == f->edge1 || e.edge == f->edge2 || e.edge == f->edge3;
    };
    const TIntegerMeshFace* flat = m->Face(0);
    const TIntegerMeshFace* upright = m->Face(1);
    EXPECT_EQ(ofFace(info.end1, flat), c.end1OfFlat) << c.name;
    EXPECT_EQ(ofFace(info.end2, flat), c.end2OfFlat) << c.name;
    // The coincident edge is the other face's edge at that end.
    const auto other = [&](bool ofFlat) { return ofFlat ? upright : flat; };
    if (c.lowsMeet) {
      ASSERT_NE(info.coincidentEdge1, nullptr) << c.name;
      const TIntegerMeshFace* o = other(c.end1OfFlat);
      EXPECT_TRUE(info.coincidentEdge1 == o->edge1 || info.coincidentEdge1 == o->edge2 ||
                  info.coincidentEdge1 == o->edge3)
          << c.name;
    } else {
      EXPECT_EQ(info.coincidentEdge1, nullptr) << c.name;
    }
    if (c.highsMeet) {
      ASSERT_NE(info.coincidentEdge2, nullptr) << c.name;
      const TIntegerMeshFace* o = other(c.end2OfFlat);
      EXPECT_TRUE(info.coincidentEdge2 == o->edge1 || info.coincidentEdge2 == o->edge2 ||
                  info.coincidentEdge2 == o->edge3)
          << c.name;
    } else {
      EXPECT_EQ(info.coincidentEdge2, nullptr) << c.name;
    }
  }
}

TEST(QGB_SelfIntersectionContainer, FoldedFacesAreFiledWithTheirWholeEdge) {
  struct Case {
    const char* name;
    TVector3f third;
    TPairResult result;
  };
  const Case cases[] = {
      {"folded flat onto the first", {1, 5, 0}, {1, 0, 2}},
      {"hinged upwards", {1, 5, 3}, {0, 0, 0}},
      // Unfolded: both face +z, the second beyond the edge.
      {"continuing the first", {5, -5, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    TGridMesh m({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, c.third}, {{0, 1, 2}, {1, 0, 3}});
    m.container->TestFacePair(m.Face(0), m.Face(1), false);
    m.container->TestFoldedPair(m.Face(0), m.Face(1));
    EXPECT_EQ((TPairResult{m.container->GetCount(), m.container->GetTouchPointCount(),
                           m.Filed()}),
              c.result)
        << c.name;
    if (m.container->GetCount() == 0) continue;
    const TQGB_SelfIntersectionInfo& info = m.container->GetInfo(0);
    const TIntegerMeshEdge* shared = m.Face(0)->edge1;
    for (const TSelfIntersectionEnd* e : {&info.end1, &info.end2}) {
      EXPECT_EQ(e->edge, nullptr);
      EXPECT_EQ(e->fromNode, shared->node1);
      EXPECT_EQ(e->toNode, shared->node2);
      EXPECT_EQ(e->denominator, 1);
    }
    EXPECT_EQ(info.end1.numerator, 0);
    EXPECT_EQ(info.end2.numerator, 1);
    EXPECT_EQ(info.coincidentEdge1, nullptr);
    EXPECT_EQ(info.coincidentEdge2, nullptr);
  }
}

TEST(QGB_SelfIntersectionContainer, CoplanarOverlapsAreFiledWithoutSegments) {
  struct Case {
    const char* name;
    std::vector<TVector3f> nodes;
    std::vector<selftest::TTriangle> faces;
    int filed;
  };
  const Case cases[] = {
      {"overlapping", FlatAnd({{2, 2, 0}, {12, 2, 0}, {2, 12, 0}}), {{0, 1, 2}, {3, 4, 5}}, 2},
      {"apart", FlatAnd({{20, 2, 0}, {30, 2, 0}, {20, 12, 0}}), {{0, 1, 2}, {3, 4, 5}}, 0},
      // Sharing corner 0: the second face's wedge starts on the first's side along +y.
      {"wedges touching along a ray", FlatAnd({{0, 20, 0}, {-10, 10, 0}}), {{0, 1, 2}, {0, 3, 4}},
       2},
      {"wedges apart", FlatAnd({{-1, 20, 0}, {-10, 10, 0}}), {{0, 1, 2}, {0, 3, 4}}, 0},
      {"wedges overlapping", FlatAnd({{3, 20, 0}, {-10, 10, 0}}), {{0, 1, 2}, {0, 3, 4}}, 2},
      // In a plane that is not axis-parallel: x + y + z = 10, projected on the dominant axis.
      {"slanted planes overlapping", {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {6, 2, 2}, {2, 6, 2},
                                      {2, 2, 6}},
       {{0, 1, 2}, {3, 4, 5}}, 2},
  };
  for (const Case& c : cases) {
    TGridMesh m(c.nodes, c.faces);
    EXPECT_EQ(TestPair(m), (TPairResult{0, 0, c.filed})) << c.name;
  }
}

TEST(QGB_SelfIntersectionContainer, CoplanarFacesOnTwoCornersWithEdgesOfTheirOwn) {
  struct Case {
    const char* name;
    TVector3f third;
    int filed;
  };
  const Case cases[] = {{"third corners on one side", {2, 2, 0}, 2},
                        {"third corners on both sides", {10, 10, 0}, 0}};
  for (const Case& c : cases) {
    repairtest::TRawMesh raw;
    raw.Node(0, 0);
    raw.Node(10, 0);
    raw.Node(0, 10);
    raw.Node(c.third.x, c.third.y);
    raw.Tri(0, 1, 2);
    // Corners 1 and 2 again, joined by an edge of the second face's own.
    raw.Face(raw.Edge(3, 2), raw.Edge(2, 1), raw.Edge(1, 3));
    TGridMesh m(std::move(raw.mesh));
    EXPECT_EQ(TestPair(m), (TPairResult{0, 0, c.filed})) << c.name;
  }
}

TEST(QGB_SelfIntersectionContainer, FiledFacesShareTheirPlaneRecord) {
  TGridMesh m({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, 0}, {12, 2, 0}, {2, 12, 0}},
              {{0, 1, 2}, {3, 4, 5}, {3, 5, 4}});
  TestPair(m);
  const TQGB_PlanarPatching& patching = m.container->GetPlanarPatching();
  EXPECT_EQ(patching.GetPlaneCount(), 1);
  const TQGB_PlanarPatching::TPlaneRecord* plane = patching.GetFacePlane(m.Face(0));
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane, patching.GetFacePlane(m.Face(1)));
  EXPECT_EQ(plane->key, (TIntegerPlaneKey{0, 0, 1, 0}));
  // Filed A first, then B: the list starts with the last filed.
  ASSERT_NE(plane->faces, nullptr);
  EXPECT_EQ(plane->faces->face, m.Face(1));
  ASSERT_NE(plane->faces->next, nullptr);
  EXPECT_EQ(plane->faces->next->face, m.Face(0));
  EXPECT_EQ(plane->faces->next->next, nullptr);
  EXPECT_FALSE(patching.IsFaceMarked(m.Face(2)));
}

TEST(QGB_SelfIntersectionContainer, OverlapOfTrianglesIn2DIncludesTheirBoundaries) {
  using P = TIntPoint2D64;
  struct Case {
    const char* name;
    P t[3];
    P u[3];
    bool overlap;
  };
  const Case cases[] = {
      {"inside", {{0, 0}, {10, 0}, {0, 10}}, {{1, 1}, {2, 1}, {1, 2}}, true},
      {"first corner on an edge", {{0, 0}, {10, 0}, {0, 10}}, {{5, 0}, {5, -5}, {8, -5}}, true},
      {"clockwise and containing", {{0, 0}, {0, 10}, {10, 0}}, {{-5, -5}, {-5, 30}, {30, -5}},
       true},
      {"edge through a corner", {{0, 0}, {10, 0}, {0, 10}}, {{-5, 5}, {5, -5}, {-5, -5}}, true},
      {"corner on a corner, first elsewhere", {{0, 0}, {10, 0}, {0, 10}},
       {{20, 0}, {10, 0}, {20, -5}}, true},
      {"edges along one line, overlapping", {{0, 0}, {10, 0}, {0, 10}},
       {{12, 0}, {5, 0}, {8, -5}}, true},
      {"edges along one line, apart", {{0, 0}, {10, 0}, {0, 10}}, {{20, 0}, {11, 0}, {15, -5}},
       false},
      {"crossing edges, no corner inside", {{0, 0}, {10, 0}, {5, 8}}, {{0, 5}, {10, 5}, {5, -3}},
       true},
      {"beyond an edge", {{0, 0}, {10, 0}, {0, 10}}, {{6, 6}, {20, 6}, {6, 20}}, false},
      {"beyond a corner", {{0, 0}, {10, 0}, {0, 10}}, {{-1, -1}, {-10, -1}, {-1, -10}}, false},
      // Corners 58,000 units apart: 32-bit products of the differences overflow and would put
      // the first corner inside.
      {"far corners beyond the long edge", {{0, 0}, {58000, 0}, {0, 58000}},
       {{29000, 29001}, {40000, 40000}, {29000, 40000}}, false},
      {"far corners on the long edge", {{0, 0}, {58000, 0}, {0, 58000}},
       {{29000, 29000}, {40000, 40000}, {29000, 40000}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IntTrianglesOverlap2D(c.t, c.u), c.overlap) << c.name;

  const P t[3] = {{0, 0}, {10, 0}, {0, 10}};
  const P flat[3] = {{1, 1}, {2, 2}, {3, 3}};
  const P onCorner[3] = {{10, 0}, {20, 0}, {20, 5}};
  EXPECT_EQ(RaisedMessage([&] { IntTrianglesOverlap2D(t, flat); }),
            "degenerated triangles in overlapping test");
  EXPECT_EQ(RaisedMessage([&] { IntTrianglesOverlap2D(flat, t); }),
            "degenerated triangles in overlapping test");
  EXPECT_EQ(RaisedMessage([&] { IntTrianglesOverlap2D(t, onCorner); }),
            "common node in triangle overlapping test");
}

TEST(QGB_SelfIntersectionContainer, WedgesAtASharedCorner) {
  using P = TIntPoint2D64;
  struct Case {
    const char* name;
    P a1, a2, b1, b2;
    bool overlap;
  };
  const P p{0, 0};
  const Case cases[] = {
      {"touching along a ray", {10, 0}, {0, 10}, {0, 20}, {-10, 10}, true},
      {"apart", {10, 0}, {0, 10}, {-1, 20}, {-10, 10}, false},
      {"one inside the other", {10, 0}, {0, 10}, {5, 1}, {1, 5}, true},
      {"the other around the one", {5, 1}, {1, 5}, {10, 0}, {0, 10}, true},
      {"opposite", {10, 0}, {0, 10}, {-10, 0}, {0, -10}, false},
      {"opposite rays", {10, 0}, {0, 10}, {0, -10}, {-10, 1}, false},
      {"clockwise pairs", {0, 10}, {10, 0}, {5, 1}, {1, 5}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntTrianglesOverlapAtNode2D(p, c.a1, c.a2, c.b1, c.b2), c.overlap) << c.name;
}

TEST(QGB_SelfIntersectionContainer, TouchPointsKeptAheadAreFiledInTheOrderFound) {
  // Touch points moved into the container's keeping ahead of filing come before those found
  // after them, and a second move keeps both runs in order; the findings keep their vector's
  // memory for the next run of tests and are empty once filed.
  TGridMesh m({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  TQGB_SelfIntersectionContainer& container = *m.container;
  TQGB_PairFindings findings;
  int64_t next = 0;
  const auto find = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      findings.touchPoints.push_back({{nullptr, next++, 1, nullptr, nullptr}, m.Face(0)});
  };
  find(3);
  const size_t capacity = findings.touchPoints.capacity();
  container.KeepTouchPoints(findings);
  EXPECT_TRUE(findings.touchPoints.empty());
  EXPECT_EQ(findings.touchPoints.capacity(), capacity);
  EXPECT_EQ(findings.keptTouchPoints.size(), 3u);
  find(2);
  container.File(findings);
  find(4);
  container.KeepTouchPoints(findings);
  find(1);
  container.KeepTouchPoints(findings);
  container.KeepTouchPoints(findings);
  find(2);
  container.File(findings);
  EXPECT_TRUE(findings.keptTouchPoints.empty());
  EXPECT_TRUE(findings.touchPoints.empty());
  ASSERT_EQ(container.GetTouchPointCount(), next);
  for (int32_t i = 0; i < container.GetTouchPointCount(); ++i)
    EXPECT_EQ(container.GetTouchPoint(i).point.numerator, i);
}

}  // namespace

TEST(TStableRecords, RunsOfAnyLengthKeepTheirOrderAndPlaces) {
  // Short runs are copied into the container's own blocks, long ones taken over whole, and runs
  // copied ahead into room of the records' own are filed where they lie; a record must keep its
  // index and its address whatever comes after it. Room comes a few megabytes at a time (half
  // a million of these records), so rooms taken one after another must not overlap, within
  // one piece of room or across two.
  struct TRun {
    size_t length;
    bool inRoom;
  };
  struct Case {
    const char* name;
    std::vector<TRun> runs;
  };
  const Case cases[] = {
      {"short runs filling several blocks", {{5000, false}, {1, false}, {3000, false},
                                             {200, false}, {1023, false}}},
      {"a long run between short ones", {{10, false}, {1024, false}, {3, false}, {1, false}}},
      {"long runs only", {{5000, false}, {1024, false}}},
      {"a short run after a long one opens a block", {{2000, false}, {1, false}, {1, false},
                                                      {9000, false}}},
      {"a short run after one in room opens a block", {{10, false}, {7, true}, {3, false},
                                                       {1, true}, {1, true}, {2, false}}},
      {"rooms filling one piece and going on in the next", {{300000, true}, {200000, true},
                                                            {24288, true}, {1, true},
                                                            {300000, true}}},
      {"a room larger than a piece, then more in the last piece", {{5, true}, {600000, true},
                                                                   {7, true}, {4, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStableRecords<int64_t> records;
    std::vector<const int64_t*> places;
    int64_t next = 0;
    for (const TRun& run : c.runs) {
      if (run.inRoom) {
        int64_t* room = records.TakeRoom(run.length);
        for (size_t i = 0; i < run.length; ++i) room[i] = next++;
        records.AppendTaken({room, run.length});
      } else {
        TFilledBlockVector<int64_t> found;
        for (size_t i = 0; i < run.length; ++i) found.push_back(next++);
        records.Append(found);
        EXPECT_TRUE(found.empty());
      }
      for (size_t i = places.size(); i < records.size(); ++i) places.push_back(&records[i]);
    }
    ASSERT_EQ(records.size(), static_cast<size_t>(next));
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i], static_cast<int64_t>(i));
      ASSERT_EQ(&records[i], places[i]) << i;
    }
  }
}

TEST(TLargeBlockAllocator, VectorsKeepTheirElementsAcrossTheLargeBlockSize) {
  // Growing from ordinary allocations into mapped large blocks and back through copies and
  // shrinking keeps every element; each block is returned the way it was taken.
  for (const size_t count : {size_t{1000}, size_t{131072}, size_t{600000}}) {
    SCOPED_TRACE(count);
    TLargeBlockVector<int64_t> grown;
    for (size_t i = 0; i < count; ++i) grown.push_back(static_cast<int64_t>(i) * 3);
    TLargeBlockVector<int64_t> copy = grown;
    grown.resize(count / 2);
    grown.shrink_to_fit();
    ASSERT_EQ(copy.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(copy[i], static_cast<int64_t>(i) * 3);
    for (size_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], static_cast<int64_t>(i) * 3);
    const TLargeBlockVector<int32_t> zeros(count, 0);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](int32_t v) { return v == 0; }));
  }
}
