// Least-area hole triangulation: results on small loops against a brute-force reference,
// progress and cancellation, the size limit, and closing the holes of meshes.
#include "mesh/QGM_MeshHoleTria.h"

#include "foundation/Config.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshHole.h"
#include "tests/common/TestMeshes.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the bytes its heap holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A loop over free-standing node records (the triangulation reads only the node positions).
class THoleFixture {
public:
  explicit THoleFixture(const std::vector<TVector3f>& points) : Nodes(points.size()) {
    Hole = List.AddHole();
    for (size_t i = 0; i < points.size(); ++i) {
      Nodes[i] = {points[i].x, points[i].y, points[i].z, static_cast<int32_t>(i)};
      Hole->AddNode()->MeshNode = &Nodes[i];
    }
  }

  std::vector<TMeshNodeRecord> Nodes;
  TMeshHoleList List;
  TMeshHole* Hole;
};

std::vector<std::vector<int32_t>> Triangles(const TMeshHoleTria& tria) {
  std::vector<std::vector<int32_t>> triangles;
  for (int32_t i = 0; i < tria.GetTriangleCount(); ++i) {
    const TMeshHoleTriple t = tria.GetTriangle(i);
    triangles.push_back({t.A, t.B, t.C});
  }
  return triangles;
}

std::vector<std::vector<int32_t>> Triangulate(const std::vector<TVector3f>& points) {
  THoleFixture fixture(points);
  TMeshHoleTria tria;
  tria.SetHole(fixture.Hole);
  tria.Triangulate(nullptr, {});
  return Triangles(tria);
}

// The weight of a triangle: its area, or 10000 when twice the area is below 0.0001.
double Weight(const TVector3f& a, const TVector3f& b, const TVector3f& c) {
  const double ux = a.x - c.x, uy = a.y - c.y, uz = a.z - c.z;
  const double vx = b.x - c.x, vy = b.y - c.y, vz = b.z - c.z;
  const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  const double length = std::sqrt(x * x + y * y + z * z);
  return length < 0.0001 ? 10000.0 : 0.5 * length;
}

// The least total weight over all triangulations of the range (i, j), by enumeration.
double LeastWeight(const std::vector<TVector3f>& p, int i, int j) {
  if (j - i < 2) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (int k = i + 1; k < j; ++k) {
    const size_t si = static_cast<size_t>(i), sk = static_cast<size_t>(k),
                 sj = static_cast<size_t>(j);
    best =
        std::min(best, Weight(p[si], p[sk], p[sj]) + LeastWeight(p, i, k) + LeastWeight(p, k, j));
  }
  return best;
}

// n - 2 triangles whose nodes follow the loop order and which together use every side of the
// loop once and every diagonal twice.
void ExpectTriangulationOfLoop(const std::vector<std::vector<int32_t>>& triangles, int n) {
  ASSERT_EQ(static_cast<int>(triangles.size()), n - 2);
  std::map<std::pair<int, int>, int> uses;
  for (const auto& t : triangles) {
    ASSERT_TRUE(0 <= t[0] && t[0] < t[1] && t[1] < t[2] && t[2] < n);
    ++uses[{t[0], t[1]}];
    ++uses[{t[1], t[2]}];
    ++uses[{t[0], t[2]}];
  }
  for (const auto& [side, count] : uses) {
    const bool onLoop = side.second == side.first + 1 || (side.first == 0 && side.second == n - 1);
    EXPECT_EQ(count, onLoop ? 1 : 2) << side.first << "-" << side.second;
  }
  EXPECT_EQ(static_cast<int>(uses.size()), 2 * n - 3);
}

TEST(QGM_MeshHoleTria, SmallLoops) {
  struct Case {
    const char* Name;
    std::vector<TVector3f> Points;
    std::vector<std::vector<int32_t>> Triangles;
  };
  const Case cases[] = {
      {"two nodes", {{0, 0, 0}, {1, 0, 0}}, {}},
      {"three nodes", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}},
      // Both diagonals give the total 1; the tie keeps the split at node 1.
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 3}, {1, 2, 3}}},
      // Folded along the diagonal 1-3 the total is 2 x 0.5; along 0-2 it is larger.
      {"quadrilateral folded along 1-3",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}},
       {{0, 1, 3}, {1, 2, 3}}},
      // Folded along 0-2 the other diagonal wins.
      {"quadrilateral folded along 0-2",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}},
       {{0, 1, 2}, {0, 2, 3}}},
      // Nodes 0, 1, 2 lie on a line, the loop turning back at node 1: the flat triangle
      // (0, 1, 2) would make the total 2, but it weighs 10000 and is avoided (total 3).
      {"three collinear nodes among five",
       {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {-2, -2, -2}, {0, -1, 0}},
       {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}}},
      // The triangle on the closing side splits the loop at node 3: the triangles of the range
      // before it come first, those after it last.
      {"hexagon split at node 3",
       {{2, 0, -3}, {1, 2, 1}, {-1, 2, 3}, {-2, 0, -3}, {-1, -2, 0}, {1, -2, -3}},
       {{0, 1, 3}, {1, 2, 3}, {0, 3, 5}, {3, 4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Triangulate(c.Points), c.Triangles);
  }
}

TEST(QGM_MeshHoleTria, LeastWeightAgainstEnumeration) {
  std::mt19937 random(1729);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    const int n = 3 + round % 7;
    std::vector<TVector3f> points;
    for (int i = 0; i < n; ++i) {
      // Round the loop with some noise, and now and then a node on the line of its predecessors.
      const float angle =
          2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
      points.push_back({std::cos(angle) + 0.3f * coordinate(random),
                        std::sin(angle) + 0.3f * coordinate(random), 0.5f * coordinate(random)});
      if (i >= 2 && round % 5 == 0) {
        const TVector3f& a = points[static_cast<size_t>(i - 2)];
        const TVector3f& b = points[static_cast<size_t>(i - 1)];
        points.back() = {2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z};
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const auto triangles = Triangulate(points);
    ExpectTriangulationOfLoop(triangles, n);
    double total = 0.0;
    for (const auto& t : triangles)
      total += Weight(points[static_cast<size_t>(t[0])], points[static_cast<size_t>(t[1])],
                      points[static_cast<size_t>(t[2])]);
    const double least = LeastWeight(points, 0, n - 1);
    EXPECT_NEAR(total, least, 1e-4 * std::max(1.0, least));
  }
}

// Node 0 lies beyond node 1, at the height t over the line of the closing side, with two or
// seven nodes on an arc between nodes 1 and n - 1: twice the area of (0, 1, n - 1) is 2t, and
// the triangle is a candidate that the search weighs alone or several at a time. A triangle
// that is not degenerate is the cheapest choice; a degenerate one is avoided.
TEST(QGM_MeshHoleTria, DegenerateCandidatesAreAvoided) {
  struct Case {
    float t;
    bool chosen;
  };
  // 2 x 0.00005f is 0.0001f, the single just below 0.0001.
  const Case cases[] = {{0, false}, {0.00005f, false}, {0.0001f, true}};
  for (const int arc : {2, 7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(arc) + " on the arc, t = " + std::to_string(c.t));
      std::vector<TVector3f> points{{3, c.t, 0}, {1, 0, 0}};
      for (int i = 1; i <= arc; ++i) {
        const float angle =
            std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(arc + 1);
        points.push_back({std::cos(angle), std::sin(angle), 0});
      }
      points.push_back({-1, 0, 0});
      const int n = arc + 3;
      const auto triangles = Triangulate(points);
      ExpectTriangulationOfLoop(triangles, n);
      EXPECT_EQ(std::count(triangles.begin(), triangles.end(), std::vector<int32_t>{0, 1, n - 1}),
                c.chosen ? 1 : 0);
      double total = 0.0;
      for (const auto& t : triangles)
        total += Weight(points[static_cast<size_t>(t[0])], points[static_cast<size_t>(t[1])],
                        points[static_cast<size_t>(t[2])]);
      EXPECT_NEAR(total, LeastWeight(points, 0, n - 1), 1e-4);
    }
  }
}

TEST(QGM_MeshHoleTria, ResultsAccumulateUntilTheNextHole) {
  THoleFixture square({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  TMeshHoleTria tria;
  tria.Triangulate(nullptr, {});
  EXPECT_EQ(tria.GetTriangleCount(), 0);
  tria.SetHole(square.Hole);
  tria.Triangulate(nullptr, {});
  tria.Triangulate(nullptr, {});
  EXPECT_EQ(Triangles(tria),
            (std::vector<std::vector<int32_t>>{{0, 1, 3}, {1, 2, 3}, {0, 1, 3}, {1, 2, 3}}));
  try {
    tria.GetTriangle(4);
    ADD_FAILURE() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (4)");
  }
  tria.SetHole(square.Hole);
  EXPECT_EQ(tria.GetTriangleCount(), 0);
  // More triangles than one block of triples holds.
  std::vector<TVector3f> circle;
  for (int i = 0; i < 60; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 60.0f;
    circle.push_back({std::cos(angle), std::sin(angle), 0});
  }
  THoleFixture large(circle);
  tria.SetHole(large.Hole);
  tria.Triangulate(nullptr, {});
  ExpectTriangulationOfLoop(Triangles(tria), 60);
}

// The bytes the heap holds for the program now.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::vector<TVector3f> Circle(int n) {
  std::vector<TVector3f> points;
  for (int i = 0; i < n; ++i) {
    const float angle =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    points.push_back({std::cos(angle), std::sin(angle), 0.1f * std::sin(3 * angle)});
  }
  return points;
}

TEST(QGM_MeshHoleTria, CancelledRightAfterTheFirstRow) {
  // The largest hole the default limit lets through: its weight table would take 36 MB.
  THoleFixture fixture(Circle(MeshHoleTria_DefaultMaxEdges));
  TMeshHoleTria tria;
  tria.SetHole(fixture.Hole);
  std::vector<int32_t> percents;
  TProgressHandler progress(
      [&percents](int32_t percent, const std::string&) { percents.push_back(percent); });
  int queries = 0;
  const size_t before = AllocatedBytes();
  size_t grownAtQuery = 0;
  try {
    tria.Triangulate(&progress, [&] {
      ++queries;
      grownAtQuery = AllocatedBytes() - before;
      return true;
    });
    ADD_FAILURE() << "no exception";
  } catch (const ECalculationTerminated& e) {
    EXPECT_STREQ(e.what(), "calculation terminated");
  }
  EXPECT_EQ(queries, 1);
  // The first split row and the loop's points, not the weight table.
  EXPECT_LT(grownAtQuery, size_t{1} << 20);
  // Only the report of the handler's creation: no weight was computed.
  EXPECT_EQ(percents, std::vector<int32_t>{0});
  EXPECT_EQ(tria.GetTriangleCount(), 0);
}

TEST(QGM_MeshHoleTria, CancelledBetweenCandidates) {
  // A loop of n nodes has the sum of (n - s)(s - 1) over the spans s from 3 candidates: 391,952
  // for 134 nodes, 400,862 for 135. The query is asked after row 0, and once more only when the
  // count exceeds 400,000.
  for (const auto& [nodes, expected] : {std::pair{133, 1}, std::pair{134, 1}, std::pair{135, 2}}) {
    THoleFixture loop(Circle(nodes));
    TMeshHoleTria tria;
    tria.SetHole(loop.Hole);
    int queries = 0;
    tria.Triangulate(nullptr, [&queries] {
      ++queries;
      return false;
    });
    EXPECT_EQ(queries, expected) << nodes;
  }

  // 200 nodes give about 1.3 million candidate triangles; the query is asked after row 0 and
  // then after every 400,000 candidates.
  THoleFixture fixture(Circle(200));
  TMeshHoleTria tria;
  tria.SetHole(fixture.Hole);
  int queries = 0;
  tria.Triangulate(nullptr, [&queries] {
    ++queries;
    return false;
  });
  EXPECT_EQ(queries, 4);
  EXPECT_EQ(tria.GetTriangleCount(), 198);

  tria.SetHole(fixture.Hole);
  queries = 0;
  EXPECT_EQ(RaisedMessageOf<ECalculationTerminated>([&] {
              tria.Triangulate(nullptr, [&queries] {
                ++queries;
                return queries == 3;
              });
            }),
            "calculation terminated");
  EXPECT_EQ(queries, 3);
  EXPECT_EQ(tria.GetTriangleCount(), 0);
}

TEST(QGM_MeshHoleTria, ProgressRunsThroughNestedIntervals) {
  THoleFixture fixture(Circle(40));
  TMeshHoleTria tria;
  tria.SetHole(fixture.Hole);
  std::vector<int32_t> percents;
  TProgressHandler progress(
      [&percents](int32_t percent, const std::string&) { percents.push_back(percent); });
  tria.Triangulate(&progress, {});
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 80);
  EXPECT_NE(std::find(percents.begin(), percents.end(), 20), percents.end());
  EXPECT_EQ(progress.CurrentInterval()->Start, 0.0f);
}

TEST(QGM_MeshHoleTria, HolesAboveTheLimitAreRefused) {
  TConfigHandler& config = ConfigHandler();
  RegisterMeshHoleTriaDefaults(config);
  EXPECT_EQ(config.GetInt("setting_repair", "maxholetriangulationedges"), 3000);
  EXPECT_EQ(TMeshHoleTria().GetMaxEdges(), 3000);

  TScopedSetting limit("setting_repair", "maxholetriangulationedges", "10");
  TMeshHoleTria tria;
  THoleFixture fits(Circle(10));
  tria.SetHole(fits.Hole);
  tria.Triangulate(nullptr, {});
  EXPECT_EQ(tria.GetTriangleCount(), 8);

  THoleFixture tooLarge(Circle(11));
  tria.SetHole(tooLarge.Hole);
  try {
    tria.Triangulate(nullptr, {});
    ADD_FAILURE() << "no exception";
  } catch (const EMeshHoleTooLarge& e) {
    EXPECT_STREQ(e.what(), "hole too large to triangulate: 11 edges, the limit is 10");
  }
  EXPECT_EQ(tria.GetTriangleCount(), 0);
}

using TNodePair = std::pair<int32_t, int32_t>;

TNodePair Side(int32_t a, int32_t b) { return {std::min(a, b), std::max(a, b)}; }

// Closes a hole of the mesh with the triangles: the sides along the loop are the hole's mesh
// edges, diagonals become new edges.
void CloseHole(TQGM_BasicMesh& mesh, const TMeshHole& hole, const TMeshHoleTria& tria) {
  const int32_t n = hole.GetNodeCount();
  std::map<TNodePair, TMeshEdgeRecord*> edges;
  for (int32_t k = 0; k < n; ++k) edges[Side(k, (k + 1) % n)] = hole.GetEdge(k)->MeshEdge;
  const auto edge = [&](int32_t a, int32_t b) {
    TMeshEdgeRecord*& found = edges[Side(a, b)];
    if (found == nullptr)
      found = mesh.AddEdge(hole.GetNode(a)->MeshNode, hole.GetNode(b)->MeshNode);
    return found;
  };
  for (int32_t i = 0; i < tria.GetTriangleCount(); ++i) {
    const TMeshHoleTriple t = tria.GetTriangle(i);
    mesh.AddFace(edge(t.A, t.B), edge(t.B, t.C), edge(t.C, t.A));
  }
}

TEST(QGM_MeshHoleTria, AFreeTriangleClosesToATwoFaceShell) {
  auto mesh = testmeshes::MakeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  TMeshHoleTria tria;
  tria.SetHole(holes->GetHole(0));
  tria.Triangulate(nullptr, {});
  CloseHole(*mesh, *holes->GetHole(0), tria);
  EXPECT_EQ(mesh->GetFaceCount(), 2);
  EXPECT_TRUE(mesh->IsWatertight());
  EXPECT_FALSE(mesh->HasFlippedFaces());
  EXPECT_EQ(mesh->GetShellCount(), 1);
  int32_t majority = 0;
  int32_t minority = 0;
  EXPECT_TRUE(mesh->GetOrientationCounts(majority, minority, false));
  EXPECT_EQ(majority, 2);
  EXPECT_EQ(minority, 0);
}

// A torus of rings x segments quads, two outward faces a quad, with its nodes shaken a little.
struct TTorus {
  std::vector<TVector3f> Nodes;
  std::vector<testmeshes::TTriangle> Faces;
  int Rings;
  int Segments;

  int Node(int ring, int segment) const { return (ring % Rings) * Segments + segment % Segments; }
};

TTorus RandomTorus(std::mt19937& random, int rings, int segments) {
  std::uniform_real_distribution<float> shake(-0.05f, 0.05f);
  TTorus torus{{}, {}, rings, segments};
  for (int ring = 0; ring < rings; ++ring) {
    for (int segment = 0; segment < segments; ++segment) {
      const float theta =
          2.0f * std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
      const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) /
                        static_cast<float>(segments);
      const float r = 4.0f + (1.0f + shake(random)) * std::cos(phi);
      torus.Nodes.push_back(
          {r * std::cos(theta), r * std::sin(theta), std::sin(phi) + shake(random)});
    }
  }
  for (int ring = 0; ring < rings; ++ring) {
    for (int segment = 0; segment < segments; ++segment) {
      const int a = torus.Node(ring, segment), b = torus.Node(ring + 1, segment);
      const int c = torus.Node(ring + 1, segment + 1), d = torus.Node(ring, segment + 1);
      torus.Faces.push_back({a, b, c});
      torus.Faces.push_back({a, c, d});
    }
  }
  return torus;
}

TEST(QGM_MeshHoleTria, PropertyRemovedFacesAreFoundAsHolesAndClosedAgain) {
  std::mt19937 random(20240613);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Patches of one to four faces in cells of 3 x 3 quads: their borders share no node.
    const int rings = 3 * std::uniform_int_distribution<int>(2, 5)(random);
    const int segments = 3 * std::uniform_int_distribution<int>(2, 4)(random);
    TTorus torus = RandomTorus(random, rings, segments);
    std::set<size_t> removed;
    std::vector<std::set<TNodePair>> expectedBorders;
    for (int ring = 0; ring < rings; ring += 3) {
      for (int segment = 0; segment < segments; segment += 3) {
        const int kind = std::uniform_int_distribution<int>(0, 4)(random);
        if (kind == 0) continue;
        // 1: one face; 2: one quad; 3: the first face of two quads; 4: two quads.
        std::vector<size_t> faces;
        const size_t quad = static_cast<size_t>(torus.Node(ring, segment)) * 2;
        const size_t nextQuad = static_cast<size_t>(torus.Node(ring + 1, segment)) * 2;
        faces.push_back(quad);
        if (kind != 1 && kind != 3) faces.push_back(quad + 1);
        if (kind >= 3) faces.push_back(nextQuad + 1);
        if (kind == 4) faces.push_back(nextQuad);
        std::map<TNodePair, int> sides;
        for (const size_t f : faces) {
          removed.insert(f);
          const testmeshes::TTriangle& t = torus.Faces[f];
          for (const TNodePair& side : {Side(t.a, t.b), Side(t.b, t.c), Side(t.c, t.a)})
            ++sides[side];
        }
        std::set<TNodePair> border;
        for (const auto& [side, count] : sides)
          if (count == 1) border.insert(side);
        expectedBorders.push_back(border);
      }
    }
    std::vector<testmeshes::TTriangle> kept;
    for (size_t f = 0; f < torus.Faces.size(); ++f)
      if (!removed.contains(f)) kept.push_back(torus.Faces[f]);
    std::shuffle(kept.begin(), kept.end(), random);
    auto mesh = testmeshes::MakeMesh(torus.Nodes, kept);

    const auto holes = mesh->GetHoleList();
    holes->SplitComplexHoles();
    std::vector<std::set<TNodePair>> foundBorders;
    for (int32_t h = 0; h < holes->GetHoleCount(); ++h) {
      const TMeshHole& hole = *holes->GetHole(h);
      EXPECT_FALSE(hole.GetComplex());
      std::set<TNodePair> border;
      for (int32_t k = 0; k < hole.GetEdgeCount(); ++k) {
        const TMeshHoleEdgeRecord* edge = hole.GetEdge(k);
        EXPECT_EQ(edge->Start, hole.GetNode(k));
        border.insert(Side(edge->Start->MeshNode->Tag, edge->End->MeshNode->Tag));
      }
      foundBorders.push_back(border);
    }
    std::sort(expectedBorders.begin(), expectedBorders.end());
    std::sort(foundBorders.begin(), foundBorders.end());
    EXPECT_EQ(foundBorders, expectedBorders);
    EXPECT_EQ(mesh->GetHoleCount(), static_cast<int32_t>(expectedBorders.size()));

    TMeshHoleTria tria;
    for (int32_t h = 0; h < holes->GetHoleCount(); ++h) {
      tria.SetHole(holes->GetHole(h));
      tria.Triangulate(nullptr, {});
      CloseHole(*mesh, *holes->GetHole(h), tria);
    }
    EXPECT_TRUE(mesh->IsWatertight());
    EXPECT_FALSE(mesh->HasFlippedFaces());
    EXPECT_TRUE(mesh->IsSolid());
    EXPECT_EQ(mesh->GetHoleCount(), 0);
    EXPECT_EQ(mesh->GetShellCount(), 1);
    EXPECT_EQ(mesh->GetFaceCount(), static_cast<int32_t>(torus.Faces.size()));
  }
}

}  // namespace
