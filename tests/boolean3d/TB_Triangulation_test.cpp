// The re-triangulation of single planes: which pieces come out, with which source, weight and
// orientation, and which points they share.
#include "boolean3d/TB_Triangulation.h"

#include "boolean3d/QGM_TopBoolean.h"
#include "boolean3d/TB_PlanarTriangulationLookup.h"
#include "tests/RaisedMessage.h"
#include "tests/boolean3d/BooleanTestMeshes.h"
#include "tests/boolean3d/TBKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace {

const TTB_Triangle Lower{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};        // canonical (+z)
const TTB_Triangle LowerFlipped{{0, 0, 0}, {0, 100, 0}, {100, 0, 0}};  // -z
const TTB_Triangle Upper{{100, 0, 0}, {100, 100, 0}, {0, 100, 0}};

// Per source, the summed doubled area of the faces of the plane z = 0 and the weights met.
struct TPlaneSummary {
  std::map<int32_t, double> Area;
  std::map<int32_t, std::set<int32_t>> Weights;
  int32_t Faces = 0;
};

TPlaneSummary SummarisePlaneZ0(const TTBKernel& k) {
  TPlaneSummary s;
  for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
    const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
    const TTB_Plane& plane = k.Scene->GetPlane(k.Triangulation->GetTrianglePlane(i));
    if (plane.Nx != 0 || plane.Ny != 0 || plane.Offset != 0) continue;
    ++s.Faces;
    // Every piece runs the way of its plane's normalised normal.
    EXPECT_GT(DoubleAreaZ(*k.Triangulation, t), 0.0);
    s.Area[t.Source] += DoubleAreaZ(*k.Triangulation, t);
    s.Weights[t.Source].insert(t.Weight);
  }
  return s;
}

TEST(TB_Triangulation, PiecesCarryTheirSourceAndSignedWeight) {
  // A vertical triangle piercing Lower along y = 10, x 22.5 .. 47.5.
  const TTB_Triangle piercing{{10, 10, -50}, {60, 10, -50}, {35, 10, 50}};
  struct Case {
    const char* name;
    std::vector<std::vector<TTB_Triangle>> groups;
    std::map<int32_t, int32_t> weights;  // scene index -> winding weight
    std::map<int32_t, double> area;      // source -> doubled area in z = 0
    std::map<int32_t, std::set<int32_t>> pieceWeights;
    bool split;  // more faces than sources
  };
  const Case cases[] = {
      {"untouched, canonical", {{Lower}}, {{0, 3}}, {{0, 10000}}, {{0, {3}}}, false},
      {"untouched, flipped", {{LowerFlipped}}, {{0, 3}}, {{0, 10000}}, {{0, {-3}}}, false},
      {"crossed by a segment", {{Lower, piercing}}, {{0, 2}}, {{0, 10000}}, {{0, {2}}}, true},
      {"two sharing an edge", {{Lower, Upper}}, {{1, 2}}, {{0, 10000}, {1, 10000}},
       {{0, {1}}, {1, {2}}}, false},
      // Coincident and opposite: the larger index is the source, the weights cancel.
      {"coincident opposite", {{Lower, LowerFlipped}}, {}, {{1, 10000}}, {{1, {0}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(Faces(c.groups));
    for (const auto& [index, weight] : c.weights) k.Scene->SetTriangleWeight(index, weight);
    k.Triangulate();
    const TPlaneSummary s = SummarisePlaneZ0(k);
    EXPECT_EQ(s.Area.size(), c.area.size());
    for (const auto& [source, area] : c.area) EXPECT_DOUBLE_EQ(s.Area.at(source), area);
    EXPECT_EQ(s.Weights, c.pieceWeights);
    if (c.split) {
      EXPECT_GT(s.Faces, static_cast<int32_t>(c.area.size()));
    } else if (c.groups[0].size() == 1) {
      EXPECT_EQ(s.Faces, 1);
    }
  }
}

// Triangles of one plane that nothing crosses but that meet each other other than at common
// corners and edges: a corner on another's edge, an edge along part of another's, overlapping
// triangles, one inside another. The lines must be split where they meet, as for any plane; triangles that share
// only corners and edges come out whole.
TEST(TB_Triangulation, CoplanarTrianglesAreSplitWhereTheyMeet) {
  const TTB_Triangle a{{0, 0, 0}, {200, 0, 0}, {0, 200, 0}};
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
    int32_t faces;
    std::map<int32_t, double> areaByWeight;  // doubled
  };
  const Case cases[] = {
      {"sharing an edge and a corner", {a, {{200, 0, 0}, {200, 200, 0}, {0, 200, 0}},
                                        {{0, 0, 0}, {0, -100, 0}, {100, -100, 0}}},
       3, {{1, 90000}}},
      {"a corner on an edge", {a, {{100, 100, 0}, {200, 100, 0}, {200, 200, 0}}}, 3, {{1, 50000}}},
      {"an edge along part of an edge", {a, {{200, 0, 0}, {200, 200, 0}, {100, 100, 0}}}, 3,
       {{1, 60000}}},
      {"overlapping", {a, {{50, 50, 0}, {250, 50, 0}, {50, 250, 0}}}, -1,
       {{1, 60000}, {2, 10000}}},
      // No line meets another, yet one triangle covers the other.
      {"one inside the other", {a, {{20, 20, 0}, {100, 20, 0}, {20, 100, 0}}}, -1,
       {{1, 33600}, {2, 6400}}},
      {"inside, at a common corner", {a, {{0, 0, 0}, {100, 20, 0}, {20, 100, 0}}}, -1,
       {{1, 30400}, {2, 9600}}},
  };
  // Each case again with the triangles in the other order and their corners turned, so that
  // the meeting lines come in every order and direction.
  const auto turned = [](const TTB_Triangle& t, int32_t turns) {
    return turns == 0 ? t : turns == 1 ? TTB_Triangle{t.B, t.C, t.A} : TTB_Triangle{t.C, t.A, t.B};
  };
  for (const Case& c : cases)
    for (int32_t variant = 0; variant < 18; ++variant) {
      SCOPED_TRACE(testing::Message() << c.name << ", variant " << variant);
      std::vector<TTB_Triangle> triangles;
      for (size_t i = 0; i < c.triangles.size(); ++i)
        triangles.push_back(turned(c.triangles[i], i == 0 ? variant % 3 : variant / 3 % 3));
      if (variant >= 9) std::reverse(triangles.begin(), triangles.end());
      TTBKernel k(Faces({triangles}));
      k.Triangulate();
      std::map<int32_t, double> areaByWeight;
      for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
        const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
        areaByWeight[t.Weight] += DoubleAreaZ(*k.Triangulation, t);
      }
      EXPECT_EQ(areaByWeight, c.areaByWeight);
      if (c.faces >= 0) {
        EXPECT_EQ(k.Triangulation->GetTriangleCount(), c.faces);
      }
      // No corner of a piece lies inside another piece's edge.
      for (int32_t i = 0; i < k.Triangulation->GetEdgeCount(); ++i) {
        const TTB_TriangulationEdge& e = *k.Triangulation->GetEdge(i);
        const TTB_TriangulationPoint* p = k.Triangulation->GetPoint(e.A);
        const TTB_TriangulationPoint* q = k.Triangulation->GetPoint(e.B);
        for (int32_t j = 0; j < k.Triangulation->GetPointCount(); ++j) {
          const TTB_TriangulationPoint* r = k.Triangulation->GetPoint(j);
          const double side = (double{q->X} - p->X) * (double{r->Y} - p->Y) -
                              (double{q->Y} - p->Y) * (double{r->X} - p->X);
          const double along = (double{r->X} - p->X) * (double{r->X} - q->X) +
                               (double{r->Y} - p->Y) * (double{r->Y} - q->Y);
          EXPECT_FALSE(side == 0 && along < 0) << "point " << j << " inside edge " << i;
        }
      }
    }
}

TEST(TB_Triangulation, AnUntouchedTriangleKeepsItsVertexPoints) {
  TTBKernel k(Faces({{LowerFlipped}}));
  k.Triangulate();
  ASSERT_EQ(k.Triangulation->GetTriangleCount(), 1);
  const TTB_TriangulationPoint* c[3];
  k.Triangulation->GetTriangleCorners(*k.Triangulation->GetTriangle(0), c);
  int32_t ids[3];
  k.Triangulation->GetTriangleCornerIds(*k.Triangulation->GetTriangle(0), ids);
  // The flipped triangle (V0, V1, V2) comes out as V0, V2, V1.
  const TTB_SceneTriangle& t = k.Scene->GetTriangle(0);
  EXPECT_EQ(std::set<int32_t>(ids, ids + 3), (std::set<int32_t>{0, 1, 2}));
  for (const auto& [corner, vertex] : {std::pair{0, 0}, {1, 2}, {2, 1}}) {
    EXPECT_EQ(ids[corner], k.Triangulation->GetVertexPointId(t.Corners[vertex])) << corner;
    EXPECT_EQ(c[corner], k.Triangulation->GetVertexPoint(t.Corners[vertex])) << corner;
  }
}

TEST(TB_Triangulation, SegmentEndsOnVerticesAndPointsReuseTheirPoints) {
  // Ends on Lower's vertex (0, 0, 0): the segment (0,0)-(25,25) of the plane z = 0.
  const TTB_Triangle throughVertex{{0, 0, -10}, {50, 50, -10}, {0, 0, 10}};
  // A tetrahedron standing on Lower's interior point (20, 20, 0) with its apex.
  const TTB_Triangle apex[3] = {{{20, 20, 0}, {10, 30, 40}, {30, 30, 40}},
                                {{20, 20, 0}, {30, 30, 40}, {20, 5, 40}},
                                {{20, 20, 0}, {20, 5, 40}, {10, 30, 40}}};
  for (const bool workCopy : {false, true}) {
    SCOPED_TRACE(workCopy);
    {
      TTBKernel k(Faces({{Lower, throughVertex}}));
      k.Triangulate(workCopy);
      const TTB_TriangulationPoint* origin =
          k.Triangulation->GetVertexPoint(k.Scene->GetTriangle(0).Corners[0]);
      int32_t cornersAtOrigin = 0;
      // A work copy finds the same point again in other planes, where it is no vertex (the
      // merge unites them); in the vertex's own plane the graph reuses the vertex's point.
      for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
        const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
        if (k.Triangulation->GetTrianglePlane(i) != k.Scene->GetTriangle(0).Plane) continue;
        const TTB_TriangulationPoint* c[3];
        k.Triangulation->GetTriangleCorners(t, c);
        for (const TTB_TriangulationPoint* p : c)
          if (p->X == 0 && p->Y == 0 && p->Z == 0) {
            EXPECT_EQ(p, origin);
            ++cornersAtOrigin;
          }
      }
      EXPECT_GE(cornersAtOrigin, 2);
    }
    {
      TTBKernel k(Faces({{Lower}, {apex[0], apex[1], apex[2]}}));
      k.Triangulate(workCopy);
      // The touching point enters the plane's graph, but no line: Lower stays whole.
      EXPECT_EQ(SummarisePlaneZ0(k).Faces, 1);
    }
  }
}

// Points are one record when exactly equal, however they are reached, and two when they only
// round to the same single coordinates: beyond 2^25 floats lie 4 apart, so x = 40,000,000 and
// x = 40,000,001 are both 40,000,000.0f. The work copy borrowing the vertex points finds the
// same again.
TEST(TB_Triangulation, PointsAreOneRecordExactlyWhenEqual) {
  const auto plane = [](TTB_Point a, TTB_Point b, TTB_Point c) {
    return TB_PlaneFromTriangle(TB_MakeTriangle(a, b, c));
  };
  const int32_t far = 40000000;
  const TTB_Plane x0 = plane({far, 0, 0}, {far, 1, 0}, {far, 0, 1});
  const TTB_Plane x1 = plane({far + 1, 0, 0}, {far + 1, 1, 0}, {far + 1, 0, 1});
  const TTB_Plane x100 = plane({100, 0, 0}, {100, 1, 0}, {100, 0, 1});
  const TTB_Plane y0 = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  const TTB_Plane z0 = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Through (far, 0, 0) as well: x + y = far.
  const TTB_Plane slanted = plane({far, 0, 0}, {far - 1, 1, 0}, {far, 0, 1});
  TTBKernel k(Faces({{Lower}}));
  k.Triangulate();
  TTB_Triangulation& shared = *k.Triangulation;
  TTB_Triangulation copy(shared, k.Interface);
  for (TTB_Triangulation* t : {&shared, &copy}) {
    SCOPED_TRACE(t == &shared ? "shared" : "work copy");
    const int32_t ia = t->AddPoint({&x0, &y0, &z0});
    const int32_t ib = t->AddPoint({&x1, &y0, &z0});
    const TTB_TriangulationPoint *a = t->GetPoint(ia), *b = t->GetPoint(ib);
    EXPECT_EQ(a->X, b->X);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(t->AddPoint({&slanted, &y0, &z0}), ia);
    EXPECT_EQ(t->AddPoint({&z0, &x1, &y0}), ib);
    const TTB_TriangulationPoint* near = t->GetPoint(t->AddPoint({&x100, &y0, &z0}));
    // Exact where the single coordinates lie within 2.0, by them beyond.
    struct Case {
      const TTB_TriangulationPoint *p, *q;
      int32_t order;
    };
    for (const Case c : {Case{a, b, -1}, Case{b, a, 1}, Case{a, a, 0}, Case{near, a, -1},
                         Case{a, near, 1}})
      EXPECT_EQ(t->ComparePoints(*c.p, *c.q), c.order) << c.p->X << " " << c.q->X;
  }
  // Points of the scene's planes (known by their indices) with equal single coordinates that
  // share two of their three planes, the shared ones named first in the point met first: two
  // points all the same. The same three planes in another order are the same point.
  TTBKernel planes(Faces({{Lower,
                           {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}},
                           {{far - 1, 0, 0}, {far - 1, 100, 0}, {far - 1, 0, 100}},
                           {{far + 1, 0, 0}, {far + 1, 100, 0}, {far + 1, 0, 100}}}}));
  planes.Triangulate();
  // The scene's own record of the plane.
  const auto scenePlane = [&](const TTB_Plane& p) -> const TTB_Plane& {
    int32_t index = 0;
    while (index + 1 < planes.Scene->GetPlaneCount() &&
           TB_ComparePlanes(planes.Scene->GetPlane(index), p) != 0)
      ++index;
    EXPECT_EQ(TB_ComparePlanes(planes.Scene->GetPlane(index), p), 0);
    return planes.Scene->GetPlane(index);
  };
  const TTB_Plane& sx1 = scenePlane(x1);
  const TTB_Plane& sy0 = scenePlane(y0);
  const TTB_Plane& sz0 = scenePlane(z0);
  const TTB_Plane& sxm1 = scenePlane(plane({far - 1, 0, 0}, {far - 1, 1, 0}, {far - 1, 0, 1}));
  TTB_Triangulation fresh(*planes.Triangulation, planes.Interface);
  const int32_t first = fresh.AddPoint({&sy0, &sz0, &sxm1});
  const int32_t second = fresh.AddPoint({&sx1, &sy0, &sz0});
  EXPECT_EQ(fresh.GetPoint(first)->X, fresh.GetPoint(second)->X);
  EXPECT_NE(first, second);
  EXPECT_EQ(fresh.AddPoint({&sxm1, &sz0, &sy0}), first);
  EXPECT_EQ(fresh.AddPoint({&sz0, &sy0, &sx1}), second);
}

// Work copies come and go by the thousand: a copy made with pools takes its edge and triangle
// blocks from them and gives every one back when it is freed, and the next copy takes the same
// blocks again instead of asking the system for new ones. Its own points are not pooled: the
// stage's peak is lower when their blocks go straight back to the system.
TEST(TB_Triangulation, AWorkCopyGivesItsBlocksBackToThePools) {
  const auto plane = [](TTB_Point a, TTB_Point b, TTB_Point c) {
    return TB_PlaneFromTriangle(TB_MakeTriangle(a, b, c));
  };
  const TTB_Plane x0 = plane({100, 0, 0}, {100, 1, 0}, {100, 0, 1});
  const TTB_Plane y0 = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  const TTB_Plane z0 = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const TTB_Plane z1 = plane({0, 0, 7}, {1, 0, 7}, {0, 1, 7});
  TTBKernel k(Faces({{Lower}}));
  k.Triangulate();
  TTB_TriangulationBlockPools pools;
  struct TBlocks {
    const void *edge, *triangle;
  };
  const auto fill = [&](TTB_Triangulation& copy) {
    const int32_t a = copy.AddPoint({&x0, &y0, &z0});
    const int32_t b = copy.AddPoint({&x0, &y0, &z1});
    const int32_t e = copy.AddEdge(a, b);
    return TBlocks{copy.GetEdge(e), copy.AddTriangle(e, e, e, 0)};
  };
  struct TSpares {
    size_t edges, triangles;
  };
  const auto spares = [&] {
    return TSpares{pools.Edges.GetSpareCount(), pools.Triangles.GetSpareCount()};
  };
  auto first = std::make_unique<TTB_Triangulation>(*k.Triangulation, k.Interface, &pools);
  const TBlocks firstBlocks = fill(*first);
  first.reset();
  TTB_Triangulation second(*k.Triangulation, k.Interface, &pools);
  const TSpares between = spares();
  // Each record is the first of its store, so it sits at the start of the block.
  const TBlocks secondBlocks = fill(second);
  const TSpares after = spares();
  struct Case {
    const char* kind;
    size_t spareBetween, spareAfter;
    const void *first, *second;
  };
  for (const Case& c : {Case{"edges", between.edges, after.edges, firstBlocks.edge,
                             secondBlocks.edge},
                        Case{"triangles", between.triangles, after.triangles,
                             firstBlocks.triangle, secondBlocks.triangle}}) {
    SCOPED_TRACE(c.kind);
    // The freed block is back, and is the one taken next.
    EXPECT_EQ(c.spareBetween, c.spareAfter + 1);
    EXPECT_EQ(c.second, c.first);
  }
}

// A finished triangulation frees its point and edge tables; an addition after that finds the
// records made before (vertex points and crossing points, edges either way round) instead of
// making second ones, and new records still get the next ids.
TEST(TB_Triangulation, ReleasedLookupsFindTheEarlierRecordsAgain) {
  const TTB_Triangle crossing{{20, 20, -10}, {60, 20, 10}, {20, 60, 10}};
  // The point table rebuilt on one thread, and on several taking two points each.
  for (const auto& [workCopy, slice] : {std::pair{false, 65536}, {true, 65536}, {false, 2}}) {
    SCOPED_TRACE(testing::Message() << workCopy << " " << slice);
    TTBKernel k(Faces({{Lower}, {crossing}}));
    k.Triangulate(workCopy);
    TTB_Triangulation& t = *k.Triangulation;
    t.SetParallelIndexing(slice);
    const int32_t points = t.GetPointCount();
    int32_t edges = t.GetEdgeCount();
    ASSERT_GT(points, t.GetVertexPointCount());
    std::vector<const TTB_TriangulationEdge*> before;
    for (int32_t id = 0; id < edges; ++id) before.push_back(t.GetEdge(id));
    t.ReleaseLookups();
    // A work copy does not look its vertex points up (see above): only the crossing point.
    for (int32_t id = workCopy ? points - 1 : 0; id < points; ++id)
      EXPECT_EQ(t.AddPoint(t.GetPointPlanes(*t.GetPoint(id))), id) << id;
    t.ReleaseLookups();
    // A point added first, as the pipeline merges points before any edge: the edges listed
    // afterwards hold the earlier ones, and its own edge is new.
    const auto plane = [](TTB_Point a, TTB_Point b, TTB_Point c) {
      return TB_PlaneFromTriangle(TB_MakeTriangle(a, b, c));
    };
    const TTB_Plane x90 = plane({90, 0, 0}, {90, 1, 0}, {90, 0, 1});
    const TTB_Plane y90 = plane({0, 90, 0}, {0, 90, 1}, {1, 90, 0});
    const TTB_Plane z0 = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const int32_t added = t.AddPoint({&x90, &y90, &z0});
    EXPECT_EQ(added, points);
    for (int32_t id = 0; id < edges; ++id) {
      const TTB_TriangulationEdge* e = before[id];
      EXPECT_EQ(t.AddEdge(e->A, e->B), id);
      EXPECT_EQ(t.AddEdge(e->B, e->A), id);
      EXPECT_EQ(t.GetEdge(id), e) << id;
    }
    EXPECT_EQ(t.AddEdge(0, added), edges);
    EXPECT_EQ(t.AddEdge(added, 0), edges);
    EXPECT_EQ(t.GetPointCount(), points + 1);
    EXPECT_EQ(t.GetEdgeCount(), edges + 1);
    // Two points no edge joins yet get a new edge with the next id.
    ++edges;
    const int32_t a = points - 1;
    for (int32_t b = 0; b < points; ++b) {
      if (b == a) continue;
      bool joined = false;
      for (const TTB_TriangulationEdge* e : before)
        joined = joined || (e->A == a && e->B == b) || (e->A == b && e->B == a);
      if (joined) continue;
      t.ReleaseLookups();
      EXPECT_EQ(t.AddEdge(a, b), edges);
      EXPECT_EQ(t.AddEdge(b, a), edges);
      break;
    }
  }
}

// The vertex points have a table of their own, made when a point on the grid is looked up: with
// hundreds of them in it, many share a first slot, and each must still be found where the
// lookup walks on.
TEST(TB_Triangulation, EveryVertexPointIsFoundAgainAmongMany) {
  TTBKernel k(Faces({FlatGridTriangles(20, 7)}));
  k.Triangulate();
  TTB_Triangulation& t = *k.Triangulation;
  const int32_t points = t.GetPointCount();
  ASSERT_GT(t.GetVertexPointCount(), 400);
  t.ReleaseLookups();
  for (int32_t id = 0; id < t.GetVertexPointCount(); ++id)
    EXPECT_EQ(t.AddPoint(t.GetPointPlanes(*t.GetPoint(id))), id) << id;
  EXPECT_EQ(t.GetPointCount(), points);
}

// The scene's triangles go before the last readers of the triangles' planes. Kept, every
// triangle still gives the plane it was made in: for planes triangulated in ascending order
// (kept as a bit per triangle), in descending order or with planes left out (a plane per
// triangle), on one thread or on several, each starting within the triangles.
TEST(TB_Triangulation, KeptTrianglePlanesOutliveTheScenesTriangles) {
  std::vector<TTB_Triangle> spheres = SphereTriangles({100000, 100000, 100000}, 50000, 48, 25);
  const std::vector<TTB_Triangle> second = SphereTriangles({130000, 115000, 100000}, 50000, 48, 25);
  spheres.insert(spheres.end(), second.begin(), second.end());
  TTBKernel k(Faces({spheres}));
  k.Triangulate();
  k.Triangulation.reset();
  struct Case {
    const char* name;
    bool descending;
    int32_t planeStep;
    std::vector<int32_t> threads;
    bool runs;
  };
  const Case cases[] = {
      {"ascending", false, 1, {1, 3}, true},
      {"descending", true, 1, {3}, false},
      {"every other plane", false, 2, {3}, false},
  };
  std::vector<std::unique_ptr<TTB_Triangulation>> made;
  std::vector<std::vector<int32_t>> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTB_Triangulation& t = *made.emplace_back(
        std::make_unique<TTB_Triangulation>(*k.Scene, k.Interface, *k.Container));
    TTB_Triangulator_Implementation triangulator(t, k.Universe);
    const int32_t planes = k.Scene->GetPlaneCount();
    std::vector<int32_t>& planeOf = expected.emplace_back();
    for (int32_t i = 0; i < planes; i += c.planeStep) {
      const int32_t plane = c.descending ? planes - 1 - i : i;
      triangulator.TriangulatePlane(plane);
      planeOf.resize(static_cast<size_t>(t.GetTriangleCount()), plane);
    }
    ASSERT_GT(t.GetTriangleCount(), 2048);
  }
  const auto check = [&](size_t at) {
    const TTB_Triangulation& t = *made[at];
    int32_t wrong = 0;
    for (int32_t i = 0; i < t.GetTriangleCount(); ++i)
      if (t.GetTrianglePlane(i) != expected[at][static_cast<size_t>(i)] && wrong++ < 5)
        ADD_FAILURE() << cases[at].name << ", triangle " << i << ": plane "
                      << t.GetTrianglePlane(i) << ", not " << expected[at][static_cast<size_t>(i)];
  };
  for (size_t at = 0; at < made.size(); ++at) {
    for (const int32_t threads : cases[at].threads) {
      SCOPED_TRACE(testing::Message() << cases[at].name << ", threads " << threads);
      made[at]->KeepTrianglePlanes(threads);
      EXPECT_EQ(made[at]->KeepsTrianglePlanesInRuns(), cases[at].runs);
      check(at);
    }
  }
  k.Scene->ReleaseTrianglesAndVertices();
  for (size_t at = 0; at < made.size(); ++at) check(at);
}

// Every record of two triangulations of the same scene, in order.
void ExpectSameRecords(const TTB_Triangulation& made, const TTB_Triangulation& expected) {
  ASSERT_EQ(made.GetPointCount(), expected.GetPointCount());
  ASSERT_EQ(made.GetEdgeCount(), expected.GetEdgeCount());
  ASSERT_EQ(made.GetTriangleCount(), expected.GetTriangleCount());
  for (int32_t i = 0; i < expected.GetPointCount(); ++i)
    ASSERT_EQ(std::memcmp(made.GetPoint(i), expected.GetPoint(i), sizeof(TTB_TriangulationPoint)), 0)
        << "point " << i;
  for (int32_t i = 0; i < expected.GetEdgeCount(); ++i)
    ASSERT_EQ(std::memcmp(made.GetEdge(i), expected.GetEdge(i), sizeof(TTB_TriangulationEdge)), 0)
        << "edge " << i;
  for (int32_t i = 0; i < expected.GetTriangleCount(); ++i)
    ASSERT_EQ(std::memcmp(made.GetTriangle(i), expected.GetTriangle(i),
                          sizeof(TTB_TriangulationTriangle)),
              0)
        << "triangle " << i;
}

// A plane of one uncrossed triangle adds its triangle over its three corners in one call: the
// edges, found or new with their directions, the edges' order and the weight's sign must be
// what adding each side and then the triangle gives, in a full triangulation, a work copy with
// vertex points of its own and one borrowing them, also at a pole met by more edges than a
// list is walked for.
TEST(TB_Triangulation, ATriangleOverItsCornersIsWhatItsSidesAndTheTriangleGive) {
  using namespace booleantest;
  const auto sphere = MakeSphere({0, 0, 0}, 1.0f, 40, 12);
  const TMergedOperands merged = MergeOperands({sphere.get()});
  TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
  const TTB_Scene& scene = boolean.GetScene();
  TNumberUniverse32 universe;
  TTB_Interface_Implementation interface(universe);
  const TTB_IntersectionContainer none;
  TTB_Triangulation lender(scene, interface, none);
  // Each triangle in scene order, then again from the last, the other way round: every side is
  // met new and found again, in both directions.
  struct TAdd {
    int32_t triangle;
    bool reversed;
    int32_t weight;
  };
  std::vector<TAdd> adds;
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) adds.push_back({i, i % 3 == 1, i % 5 - 2});
  for (int32_t i = scene.GetTriangleCount(); i-- > 0;) adds.push_back({i, i % 3 != 1, 2 - i % 7});
  const auto fill = [&](TTB_Triangulation& t, bool overCorners) {
    for (const TAdd& add : adds) {
      const TTB_SceneTriangle& s = scene.GetTriangle(add.triangle);
      int32_t q[3];
      for (int32_t k = 0; k < 3; ++k) q[k] = t.GetVertexPointId(s.Corners[k]);
      if (overCorners) {
        t.AddTriangleOverPoints(q, add.triangle, add.reversed, add.weight);
        continue;
      }
      const int32_t e[3] = {t.AddEdge(q[0], q[1]), t.AddEdge(q[1], q[2]), t.AddEdge(q[2], q[0])};
      TTB_TriangulationTriangle* made = add.reversed ? t.AddTriangle(e[2], e[1], e[0], add.triangle)
                                                     : t.AddTriangle(e[0], e[1], e[2], add.triangle);
      made->Weight = add.reversed ? -add.weight : add.weight;
    }
  };
  enum TKind { Full, OwnVertexPoints, Borrowing };
  for (const TKind kind : {Full, OwnVertexPoints, Borrowing}) {
    SCOPED_TRACE(kind);
    const auto make = [&]() {
      return kind == Borrowing ? std::make_unique<TTB_Triangulation>(lender, interface)
                               : std::make_unique<TTB_Triangulation>(scene, interface, none,
                                                                     kind == OwnVertexPoints);
    };
    const auto expected = make();
    const auto made = make();
    fill(*expected, false);
    fill(*made, true);
    ASSERT_EQ(expected->GetTriangleCount(), static_cast<int32_t>(adds.size()));
    ExpectSameRecords(*made, *expected);
  }
}

// A triangulator keeps its graph, sets and lookup from plane to plane: what one triangulator
// makes of plane after plane must be what a fresh one makes of each. Large planes (a flat grid of
// 128 triangles, crossed by a box) come before and after small ones (the box's sides, two
// spheres' faces), crossed and not, so that whatever a plane left behind meets the next.
TEST(TB_Triangulation, OneTriangulatorForManyPlanesGivesWhatOneAPlaneGives) {
  std::vector<TTB_Triangle> triangles = FlatGridTriangles(8, 10000);
  for (const auto& part : {BoxTriangles({30000, 30000, -10000}, {50000, 45000, 10000}),
                           SphereTriangles({100000, 100000, 100000}, 50000, 24, 13),
                           SphereTriangles({130000, 115000, 100000}, 50000, 24, 13)})
    triangles.insert(triangles.end(), part.begin(), part.end());
  TTBKernel k(Faces({triangles}));
  k.Triangulate();
  const int32_t planes = k.Scene->GetPlaneCount();
  // The grid's plane, the largest, first and again in the middle of the others.
  int32_t largest = 0;
  for (int32_t p = 0, most = 0; p < planes; ++p) {
    int32_t count = 0;
    for (int32_t t = k.Scene->GetFirstTriangleOfPlane(p); t >= 0; t = k.Scene->GetNextTriangleOfPlane(t))
      ++count;
    if (count > most) std::tie(most, largest) = std::pair{count, p};
  }
  std::vector<int32_t> order{largest};
  for (int32_t p = planes - 1; p >= 0; --p) {
    if (p == planes / 2) order.push_back(largest);
    if (p != largest) order.push_back(p);
  }
  TTB_Triangulation kept(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulation fresh(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation triangulator(kept, k.Universe);
  for (const int32_t p : order) {
    triangulator.TriangulatePlane(p);
    TTB_Triangulator_Implementation(fresh, k.Universe).TriangulatePlane(p);
  }
  ASSERT_GT(kept.GetTriangleCount(), 1000);
  ExpectSameRecords(kept, fresh);
}

namespace {
// Lattice steps s and t that span no plane.
bool Parallel(const TTB_Point& s, const TTB_Point& t) {
  return static_cast<int64_t>(s.y) * t.z == static_cast<int64_t>(s.z) * t.y &&
         static_cast<int64_t>(s.z) * t.x == static_cast<int64_t>(s.x) * t.z &&
         static_cast<int64_t>(s.x) * t.y == static_cast<int64_t>(s.y) * t.x;
}

bool OnOneLine(const TTB_Point& p, const TTB_Point& q, const TTB_Point& r) {
  return Parallel({q.x - p.x, q.y - p.y, q.z - p.z}, {r.x - p.x, r.y - p.y, r.z - p.z});
}
}  // namespace

// Planes of two triangles with a common edge take what the map of the lines decided for an
// earlier plane of the same arrangement. Quads, darts, overlapping and touching pairs on tilted
// planes, on a small grid where points share a coordinate and three lie on a line often: every
// plane made from the earlier decisions must be what the map alone makes of it, record for record,
// with the decisions learnt within the run and with all of them known before it.
TEST(TB_Triangulation, PlanesOfTwoTrianglesTakeWhatTheMapDecidedForTheirArrangement) {
  std::mt19937 random(72);
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  std::vector<TTB_Triangle> triangles;
  for (int32_t pair = 0; triangles.size() < 2 * 3000; ++pair) {
    // A plane through a lattice of two small steps, far from every other pair's.
    TTB_Point s{pick(-2, 2), pick(-2, 2), pick(-2, 2)}, t{pick(-2, 2), pick(-2, 2), pick(-2, 2)};
    if (pair % 3 == 0) std::tie(s, t) = std::pair{TTB_Point{1, 0, 0}, TTB_Point{0, 1, 0}};
    if (Parallel(s, t)) continue;
    const int32_t base = 1000 * pair;
    const auto at = [&](int32_t i, int32_t j) {
      return TTB_Point{base + i * s.x + j * t.x, base + i * s.y + j * t.y,
                       base + i * s.z + j * t.z};
    };
    const auto corner = [&] { return at(pick(0, 3), pick(0, 3)); };
    const TTB_Point a = corner(), b = corner(), c = corner(), d = corner();
    if (OnOneLine(a, b, c) || OnOneLine(a, b, d)) continue;
    // Either turn, starting at any corner: the common edge is named in either direction.
    const auto turned = [&](TTB_Point p, TTB_Point q, TTB_Point r) {
      if (pick(0, 1) == 1) std::swap(q, r);
      for (int32_t k = pick(0, 2); k > 0; --k) std::tie(p, q, r) = std::tuple{q, r, p};
      return TTB_Triangle{p, q, r};
    };
    triangles.push_back(turned(a, b, c));
    triangles.push_back(turned(a, b, d));
  }
  TTB_Triangulator_Implementation::ForgetPairDecisions();
  TTBKernel k(Faces({triangles}));
  k.Triangulate();
  TTB_Triangulation byMap(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation mapOnly(byMap, k.Universe);
  mapOnly.SetPairDecisions(false);
  TTB_Triangulation known(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation decided(known, k.Universe);
  int32_t pairPlanes = 0;
  for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) {
    int32_t count = 0;
    for (int32_t t = k.Scene->GetFirstTriangleOfPlane(p); t >= 0;
         t = k.Scene->GetNextTriangleOfPlane(t))
      ++count;
    pairPlanes += count == 2;
    mapOnly.TriangulatePlane(p);
    decided.TriangulatePlane(p);
  }
  ASSERT_GT(pairPlanes, 2500);
  // The decisions are used: most pairs are quads and darts of a few arrangements.
  EXPECT_EQ(mapOnly.GetPairDecisionsTaken(), 0);
  EXPECT_GT(decided.GetPairDecisionsTaken(), pairPlanes / 5);
  for (const TTB_Triangulation* made : {k.Triangulation.get(), &known}) {
    SCOPED_TRACE(made == &known ? "decisions known before" : "decisions learnt in the run");
    ExpectSameRecords(*made, byMap);
  }
}

// Groups of a few triangles, each group on a tilted plane of its own: fans and strips of a mesh,
// and triangles thrown at random on a small lattice (overlapping, touching, three points on a
// line, points sharing a coordinate), mostly in a few planes' directions so that arrangements
// come again.
std::vector<TTB_Triangle> FewTriangleGroups() {
  std::mt19937 random(7272);
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  std::vector<TTB_Triangle> triangles;
  int32_t groups = 0;
  // Mostly a few planes' directions, so that arrangements come again.
  const std::pair<TTB_Point, TTB_Point> directions[] = {
      {{1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {0, 1, 1}}, {{2, -1, 0}, {1, 1, 1}},
      {{0, 0, 1}, {1, 0, 0}}, {{1, 2, 0}, {-1, 0, 2}}, {{0, 1, -1}, {1, 0, 1}}};
  for (int32_t group = 0; groups < 4000; ++group) {
    TTB_Point s{pick(-2, 2), pick(-2, 2), pick(-2, 2)}, t{pick(-2, 2), pick(-2, 2), pick(-2, 2)};
    if (pick(0, 3) != 0) std::tie(s, t) = directions[pick(0, 5)];
    if (Parallel(s, t)) continue;
    const TTB_Point base{1000 * group, 3000 * group + 7, 7000 * group + 1};
    const auto at = [&](int32_t i, int32_t j) {
      return TTB_Point{base.x + i * s.x + j * t.x, base.y + i * s.y + j * t.y,
                       base.z + i * s.z + j * t.z};
    };
    // Lattice corners (i, j) of the group's triangles.
    std::vector<std::array<std::pair<int32_t, int32_t>, 3>> made;
    switch (group % 4) {
      case 0: {  // a strip between two rows
        const int32_t cells = pick(1, 5);
        int32_t top = pick(0, 1), bottom = pick(0, 1);
        for (int32_t c = 0; c < cells; ++c) {
          const int32_t nextTop = top + pick(1, 2), nextBottom = bottom + pick(1, 2);
          made.push_back({{{bottom, 0}, {nextBottom, 0}, {top, 2}}});
          made.push_back({{{nextBottom, 0}, {nextTop, 2}, {top, 2}}});
          top = nextTop;
          bottom = nextBottom;
        }
        break;
      }
      case 1: {  // an open fan round a centre
        const std::pair<int32_t, int32_t> ring[8] = {{2, 0}, {2, 1}, {1, 2}, {0, 2},
                                                    {-2, 1}, {-1, -1}, {0, -2}, {1, -1}};
        // Ring points near or far: the fan is convex or not.
        std::pair<int32_t, int32_t> at[8];
        for (int32_t r = 0; r < 8; ++r) {
          const int32_t far = pick(1, 2);
          at[r] = {ring[r].first * far, ring[r].second * far};
        }
        const int32_t first = pick(0, 7), count = pick(3, 7);
        for (int32_t r = 0; r < count; ++r)
          made.push_back({{{0, 0}, at[(first + r) % 8], at[(first + r + 1) % 8]}});
        break;
      }
      default:  // a few triangles anywhere on a lattice of 3 x 3
        for (int32_t c = 3; c > 0; --c)
          made.push_back({{{pick(0, 2), pick(0, 2)}, {pick(0, 2), pick(0, 2)},
                           {pick(0, 2), pick(0, 2)}}});
    }
    // All triangles of the group turned alike, either way, starting at any corner.
    const bool swapped = pick(0, 1) == 1;
    const int32_t turns = pick(0, 2);
    std::vector<TTB_Triangle> groupTriangles;
    bool flat = false;
    for (const auto& corners : made) {
      TTB_Point p = at(corners[0].first, corners[0].second);
      TTB_Point q = at(corners[1].first, corners[1].second);
      TTB_Point r = at(corners[2].first, corners[2].second);
      flat = flat || OnOneLine(p, q, r);
      if (swapped) std::swap(q, r);
      for (int32_t k = turns; k > 0; --k) std::tie(p, q, r) = std::tuple{q, r, p};
      groupTriangles.push_back({p, q, r});
    }
    if (flat) continue;
    triangles.insert(triangles.end(), groupTriangles.begin(), groupTriangles.end());
    ++groups;
  }
  return triangles;
}

// Planes of a few triangles that nothing crosses take what the map of the lines decided for an
// earlier plane of the same arrangement. Fans and strips of a mesh, and triangles thrown at random
// on a small lattice (overlapping, touching, three points on a line, points sharing a coordinate),
// each group on a tilted plane of its own: every plane made from the decisions must be what the
// map alone makes of it, record for record, with the decisions learnt within the run and with all
// of them known before it.
TEST(TB_Triangulation, PlanesOfAFewTrianglesTakeWhatTheMapDecidedForTheirArrangement) {
  const std::vector<TTB_Triangle> triangles = FewTriangleGroups();
  TTBKernel k(Faces({triangles}));
  k.Triangulate();
  TTB_Triangulator_Implementation::ForgetFewDecisions();
  TTB_Triangulation learnt(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation learning(learnt, k.Universe);
  TTB_Triangulation byMap(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation mapOnly(byMap, k.Universe);
  mapOnly.SetPairDecisions(false);
  mapOnly.SetFewDecisions(false);
  int32_t fewPlanes = 0;
  for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) {
    int32_t count = 0;
    for (int32_t t = k.Scene->GetFirstTriangleOfPlane(p); t >= 0;
         t = k.Scene->GetNextTriangleOfPlane(t))
      ++count;
    fewPlanes += count >= 3;
    learning.TriangulatePlane(p);
    mapOnly.TriangulatePlane(p);
  }
  TTB_Triangulation known(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation decided(known, k.Universe);
  for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) decided.TriangulatePlane(p);
  ASSERT_GT(fewPlanes, 2500);
  EXPECT_EQ(mapOnly.GetFewDecisionsTaken(), 0);
  EXPECT_GT(learning.GetFewDecisionsTaken(), fewPlanes / 16);
  EXPECT_GT(decided.GetFewDecisionsTaken(), fewPlanes / 2);
  for (const TTB_Triangulation* made : {&learnt, &known}) {
    SCOPED_TRACE(made == &known ? "decisions known before" : "decisions learnt in the run");
    ExpectSameRecords(*made, byMap);
  }
}

// Spheres crossing each other and a tilted grid, large and small (where points lie close to
// lines they are not on).
std::vector<TTB_Triangle> CrossingSpheresAndGrid() {
  std::vector<TTB_Triangle> triangles = SmallSpherePairTriangles();
  for (const auto& part : {SphereTriangles({5000, 5000, 5000}, 300, 24, 13),
                           SphereTriangles({5170, 5090, 5040}, 300, 24, 13),
                           SphereTriangles({5100, 4980, 5130}, 170, 16, 9)})
    triangles.insert(triangles.end(), part.begin(), part.end());
  // A tilted grid through the small spheres.
  for (int32_t i = 0; i < 12; ++i)
    for (int32_t j = 0; j < 12; ++j) {
      const auto at = [](int32_t a, int32_t b) {
        return TTB_Point{4600 + 70 * a, 4600 + 70 * b, 4800 + 31 * a + 17 * b};
      };
      triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return triangles;
}

// Workers on threads of their own start on arrangements none has met, and learn them at once:
// one stores an arrangement while others look up theirs or store the same. Every plane must still
// be what the map alone makes of it, on every thread.
TEST(TB_Triangulation, ThreadsLearningTheFewTriangleDecisionsAtOnceGetWhatTheMapMakes) {
  TTBKernel k(Faces({FewTriangleGroups()}));
  k.Triangulate();
  TTB_Triangulation byMap(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation mapOnly(byMap, k.Universe);
  mapOnly.SetPairDecisions(false);
  mapOnly.SetFewDecisions(false);
  for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) mapOnly.TriangulatePlane(p);
  const auto expectAsByMap = [&](const TTB_Triangulation& made) {
    ASSERT_EQ(made.GetEdgeCount(), byMap.GetEdgeCount());
    ASSERT_EQ(made.GetTriangleCount(), byMap.GetTriangleCount());
    for (int32_t i = 0; i < byMap.GetEdgeCount(); ++i)
      ASSERT_EQ(std::memcmp(made.GetEdge(i), byMap.GetEdge(i), sizeof(TTB_TriangulationEdge)), 0)
          << "edge " << i;
    for (int32_t i = 0; i < byMap.GetTriangleCount(); ++i)
      ASSERT_EQ(
          std::memcmp(made.GetTriangle(i), byMap.GetTriangle(i), sizeof(TTB_TriangulationTriangle)),
          0)
          << "triangle " << i;
  };

  TTB_Triangulator_Implementation::ForgetFewDecisions();
  constexpr int32_t Threads = 4;
  struct TWorker {
    TNumberUniverse32 Universe;
    TTB_Interface_Implementation Interface{Universe};
    std::unique_ptr<TTB_Triangulation> Made;
    int64_t Taken = 0;
  };
  std::vector<std::unique_ptr<TWorker>> workers;
  for (int32_t w = 0; w < Threads; ++w) workers.push_back(std::make_unique<TWorker>());
  {
    // All from the first plane on, side by side: they meet the same arrangements at about the
    // same time.
    std::vector<std::jthread> threads;
    for (const auto& worker : workers)
      threads.emplace_back([&k, worker = worker.get()] {
        worker->Made = std::make_unique<TTB_Triangulation>(*k.Scene, worker->Interface, *k.Container);
        TTB_Triangulator_Implementation triangulator(*worker->Made, worker->Universe);
        for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) triangulator.TriangulatePlane(p);
        worker->Taken = triangulator.GetFewDecisionsTaken();
      });
  }
  int64_t taken = 0;
  for (const auto& worker : workers) {
    SCOPED_TRACE("a thread's planes");
    taken += worker->Taken;
    expectAsByMap(*worker->Made);
  }
  EXPECT_GT(taken, 1000);
  // What the threads stored is what the map decided: a run taking only stored decisions makes
  // what the map makes.
  TTB_Triangulation known(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation decided(known, k.Universe);
  for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) decided.TriangulatePlane(p);
  EXPECT_GT(decided.GetFewDecisionsTaken(), 1250);
  SCOPED_TRACE("decisions the threads stored");
  expectAsByMap(known);
}

// Two shortcuts of the sweep over a crossed plane, each against the same sweep with it switched
// off, on spheres crossing each other and a tilted grid, large and small (where points lie close
// to lines they are not on), record for record:
// - a point's side of a line is taken as zero, without working it out, where the point's record
//   names the line's second plane (most ends of crossing segments lie on edges), or where the
//   event point is an end of the line;
// - the ends of a plane's crossing segments on the same edge and crossing plane are one point:
//   the second takes the first's graph point;
// - so are ends on the same edge and crossing plane on different planes (the triangles on both
//   sides of the edge, and the crossing plane itself): a later plane takes the point id.
TEST(TB_Triangulation, SweepShortcutsGiveWhatWorkingEverythingOutGives) {
  struct TShortcut {
    const char* Name;
    void (TTB_Triangulator_Implementation::*Use)(bool);
    int64_t (TTB_Triangulator_Implementation::*Taken)() const;
    int64_t AtLeast;
  };
  const TShortcut shortcuts[] = {
      {"sides from point records", &TTB_Triangulator_Implementation::SetRecordedSides,
       &TTB_Triangulator_Implementation::GetRecordedSides, 9000},
      {"ends on the same edge and plane", &TTB_Triangulator_Implementation::SetKnownEnds,
       &TTB_Triangulator_Implementation::GetKnownEndsTaken, 800},
      {"ends met on earlier planes", &TTB_Triangulator_Implementation::SetEarlierEnds,
       &TTB_Triangulator_Implementation::GetEarlierEndsTaken, 1500},
  };
  TTBKernel k(Faces({CrossingSpheresAndGrid()}));
  k.Triangulate();
  for (const TShortcut& shortcut : shortcuts) {
    SCOPED_TRACE(shortcut.Name);
    TTB_Triangulation taken(*k.Scene, k.Interface, *k.Container);
    TTB_Triangulation exact(*k.Scene, k.Interface, *k.Container);
    TTB_Triangulator_Implementation byShortcut(taken, k.Universe);
    TTB_Triangulator_Implementation worked(exact, k.Universe);
    (worked.*shortcut.Use)(false);
    for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) {
      byShortcut.TriangulatePlane(p);
      worked.TriangulatePlane(p);
    }
    EXPECT_GT((byShortcut.*shortcut.Taken)(), shortcut.AtLeast);
    EXPECT_EQ((worked.*shortcut.Taken)(), 0);
    ExpectSameRecords(taken, exact);
  }
}

// A package hands the triangulator its planes' triangles and edge planes instead of the scene:
// planes asked for in the package's order, backwards, again and with gaps, or in runs given at
// once (TriangulatePlanes), must come out as the scene's own plane lists give them.
TEST(TB_Triangulation, APackagesPlanesInAnyOrderGiveWhatTheScenesListsGive) {
  std::vector<TTB_Triangle> triangles = FlatGridTriangles(4, 10000);
  for (const auto& part : {BoxTriangles({12000, 12000, -10000}, {25000, 21000, 10000}),
                           SphereTriangles({60000, 60000, 60000}, 30000, 12, 7),
                           SphereTriangles({80000, 70000, 60000}, 30000, 12, 7)})
    triangles.insert(triangles.end(), part.begin(), part.end());
  TTBKernel k(Faces({triangles}));
  k.Triangulate();
  const TTB_Scene& scene = *k.Scene;
  const int32_t planes = scene.GetPlaneCount();
  // Every triangle, by plane and within a plane from the highest index down, each linked.
  std::vector<int32_t> byPlane;
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t t = scene.GetFirstTriangleOfPlane(p); t >= 0; t = scene.GetNextTriangleOfPlane(t))
      byPlane.push_back(t);
  TTB_PlanePackage package;
  package.Triangles = byPlane.data();
  package.TriangleCount = byPlane.size();
  for (int32_t t = 0; t < scene.GetTriangleCount(); ++t) {
    package.LinkedTriangles.push_back(t);
    TTB_SceneTriangleLinks links;
    for (int32_t e = 0; e < 3; ++e)
      links.EdgePlanes[e] = scene.GetEdgePlane(scene.GetTriangle(t), e);
    package.Links.push_back(links);
  }
  std::vector<int32_t> order;
  for (int32_t p = 0; p < planes; p += 2) order.push_back(p);
  for (int32_t p = planes - 1; p >= 0; p -= 3) order.push_back(p);
  for (int32_t p = planes / 2; p < planes; ++p) order.push_back(p);
  order.push_back(0);
  order.push_back(planes - 1);
  // Runs of planes given at once, among single planes: after the first and into the middle,
  // again over the middle, none, past the last, and single planes before, inside and after the
  // run just done.
  struct TRun {
    int32_t First, Last;
    bool Single;
  };
  const int32_t half = planes / 2;
  const std::vector<TRun> runs = {
      {0, planes / 3, false},         {planes / 3 + 1, half, false}, {half + 1, half + 1, true},
      {half - 5, half + 5, false},    {9, 8, false},                 {3, 3, true},
      {half + 6, planes - 1, false},  {planes - 4, planes + 2, false}, {planes - 2, planes - 2, true},
      {0, planes - 1, false}};
  // The runs also without a package: the triangulator then reads each plane's list in the scene.
  for (const auto& [inRuns, withPackage] : {std::pair{false, true}, {true, true}, {true, false}}) {
    SCOPED_TRACE(std::string(inRuns ? "runs of planes" : "one plane at a time") +
                 (withPackage ? "" : " without a package"));
    TTB_Triangulation fromPackage(scene, k.Interface, *k.Container);
    TTB_Triangulation fromScene(scene, k.Interface, *k.Container);
    TTB_Triangulator_Implementation packaged(fromPackage, k.Universe);
    if (withPackage) packaged.SetPackage(&package);
    TTB_Triangulator_Implementation plain(fromScene, k.Universe);
    if (!inRuns) {
      for (const int32_t p : order) {
        packaged.TriangulatePlane(p);
        plain.TriangulatePlane(p);
      }
    } else {
      for (const TRun& run : runs) {
        if (run.Single)
          packaged.TriangulatePlane(run.First);
        else
          packaged.TriangulatePlanes(run.First, run.Last);
        for (int32_t p = run.First; p <= run.Last; ++p) plain.TriangulatePlane(p);
      }
    }
    ASSERT_GT(fromScene.GetTriangleCount(), 500);
    ExpectSameRecords(fromPackage, fromScene);
  }
}

TEST(TB_Triangulation, ThreePlanesWithoutOneCommonPointRaiseCode15) {
  TTBKernel k(Faces({{Lower}}));
  k.Triangulate();
  const TTB_Plane& z0 = k.Scene->GetPlane(k.Scene->GetTriangle(0).Plane);
  EXPECT_EQ(RaisedMessage([&] { k.Triangulation->AddPoint({&z0, &z0, &z0}); }), "TB error: #15, three planes that do not meet in one point");
}

TEST(TB_PlanarTriangulationLookup, AThirdTriangleOnALineRaisesCode21) {
  TTB_PlanarTriangulationLookup lookup;
  auto* shared = lookup.AddLine(0);
  auto* a = lookup.AddLine(1);
  auto* b = lookup.AddLine(2);
  lookup.AddTriangle(shared, a, b);
  lookup.AddTriangle(shared, a, b);
  EXPECT_EQ(RaisedMessage([&] { lookup.AddTriangle(shared, a, b); }), "TB error: #21, a line bordering more than two triangles");
}

TEST(TB_PlanarTriangulationLookup, CrossingALineEntersAndLeavesItsTriangles) {
  TTB_PlanarTriangulationLookup lookup;
  auto* line = lookup.AddLine(0);
  lookup.AddLineValue(line, 4);
  lookup.AddLineValue(line, 7);
  auto* t = lookup.AddTriangle(line, lookup.AddLine(1), lookup.AddLine(2));
  auto* m = lookup.AddTriangle(line, lookup.AddLine(3), lookup.AddLine(4));
  lookup.AddTriangleValue(t, 7);
  lookup.AddTriangleValue(t, 9);
  lookup.Propagate(t);
  EXPECT_EQ(m->Values, (std::vector<int32_t>{9, 4}));
  EXPECT_EQ(TTB_PlanarTriangulationLookup::GetMaxValue(m), 9);
  EXPECT_TRUE(TTB_PlanarTriangulationLookup::IsCovered(m));
}

} // namespace

// The vertex points of a large scene, made on several threads: each vertex's point is made
// from the first corner in triangle order naming it, and the points are numbered in the order
// of those corners, as one loop over the triangles gives; found from the scene's numbering of
// its vertices in that order, and from a table of every vertex's first corner.
TEST(TB_Triangulation, VertexPointsFollowTheFirstCornerOfEachVertex) {
  using namespace booleantest;
  // 2 x 120 x 79 faces each: several ranges of triangles.
  const auto a = MakeSphere({0, 0, 0}, 1.0f, 120, 80);
  const auto b = MakeSphere({0.5f, 0.1f, 0}, 1.0f, 120, 80);
  const TMergedOperands merged = MergeOperands({a.get(), b.get()});
  TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
  const TTB_Scene& scene = boolean.GetScene();
  ASSERT_GT(scene.GetTriangleCount(), 3 * 8192);
  TNumberUniverse32 universe;
  TTB_Interface_Implementation interface(universe);
  const TTB_IntersectionContainer none;
  for (const auto& [workCopy, table] : {std::pair{false, false}, std::pair{true, false},
                                         std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(testing::Message() << "work copy " << workCopy << ", table " << table);
    TTB_Triangulation::ForceVertexPointTable = table;
    TTB_Triangulation triangulation(scene, interface, none, workCopy);
    TTB_Triangulation::ForceVertexPointTable = false;
    // The pipeline's scene numbers its vertices in the order of their first corners.
    EXPECT_EQ(triangulation.FoundVertexPointsInCornerOrder(), !table);
    std::vector<int32_t> pointOfVertex(scene.GetVertexCount(), -1);
    int32_t next = 0;
    bool allMatch = true;
    for (int32_t i = 0; i < scene.GetTriangleCount() && allMatch; ++i) {
      const TTB_SceneTriangle& t = scene.GetTriangle(i);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = t.Corners[k];
        if (pointOfVertex[v] < 0) {
          pointOfVertex[v] = next;
          const TTB_TriangulationPoint& p = *triangulation.GetPoint(next);
          const TTB_Point& grid = scene.GetVertex(v);
          const bool match = p.Planes[0] == t.Plane &&
                             p.Planes[1] == scene.GetEdgePlane(t, k) &&
                             p.Planes[2] == scene.GetEdgePlane(t, (k + 2) % 3) &&
                             p.X == static_cast<float>(grid.x) &&
                             p.Y == static_cast<float>(grid.y) && p.Z == static_cast<float>(grid.z);
          EXPECT_TRUE(match) << "point " << next << " from triangle " << i << " corner " << k;
          allMatch = allMatch && match;
          ++next;
        }
        allMatch = allMatch && triangulation.GetVertexPoint(v) == triangulation.GetPoint(pointOfVertex[v]);
      }
    }
    EXPECT_TRUE(allMatch);
    EXPECT_EQ(triangulation.GetPointCount(), next);
    EXPECT_EQ(triangulation.GetVertexPointCount(), next);
    // A copy borrowing them reads the lender's records, across all of their blocks.
    TTB_Triangulation borrower(triangulation, interface);
    ASSERT_GT(next, 4 * 4096);
    bool same = borrower.GetVertexPointCount() == next;
    for (int32_t id = 0; id < next && same; ++id)
      same = borrower.GetPoint(id) == triangulation.GetPoint(id);
    for (int32_t v = 0; v < scene.GetVertexCount() && same; ++v)
      same = borrower.GetVertexPoint(v) == triangulation.GetVertexPoint(v);
    EXPECT_TRUE(same);
  }
}
