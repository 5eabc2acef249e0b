// The kept smooth regions answer the nearest-sharp-edge search exactly as a flood from the start
// face does: the same edge, point and distance, and of equally near edges the one the flood
// meets first, over many start faces and points on several meshes and for any thread count.
#include "mesh/QGM_SharpEdgeRegions.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testmeshes::TTriangle;

constexpr float kAngle = 5.0f;

// Builds meshes from lattice points: a node per distinct position.
struct TMeshSketch {
  std::vector<TVector3f> Nodes;
  std::vector<TTriangle> Faces;
  std::map<std::tuple<float, float, float>, int> Known;
  int Node(TVector3f p) {
    const auto [it, added] = Known.emplace(std::make_tuple(p.x, p.y, p.z), 0);
    if (added) {
      it->second = static_cast<int>(Nodes.size());
      Nodes.push_back(p);
    }
    return it->second;
  }
  // A quad a-b-c-d cut into n x n cells of two triangles, the diagonals alternating.
  void Quad(TVector3f a, TVector3f b, TVector3f d, int n) {
    const auto at = [&](int i, int j) {
      const float u = static_cast<float>(i) / static_cast<float>(n);
      const float v = static_cast<float>(j) / static_cast<float>(n);
      return Node({a.x + u * (b.x - a.x) + v * (d.x - a.x), a.y + u * (b.y - a.y) + v * (d.y - a.y),
                   a.z + u * (b.z - a.z) + v * (d.z - a.z)});
    };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const int p = at(i, j), q = at(i + 1, j), r = at(i + 1, j + 1), s = at(i, j + 1);
        if ((i + j) % 2 == 0) {
          Faces.push_back({p, q, r});
          Faces.push_back({p, r, s});
        } else {
          Faces.push_back({p, q, s});
          Faces.push_back({q, r, s});
        }
      }
  }
  std::unique_ptr<TQGM_BasicMesh> Make() const { return testmeshes::MakeMesh(Nodes, Faces); }
};

// A box of 10 mm, each side cut into n x n cells.
std::unique_ptr<TQGM_BasicMesh> FineBox(int n) {
  TMeshSketch s;
  const float m = 10;
  s.Quad({0, 0, 0}, {0, m, 0}, {m, 0, 0}, n);  // bottom, outward down
  s.Quad({0, 0, m}, {m, 0, m}, {0, m, m}, n);  // top
  s.Quad({0, 0, 0}, {m, 0, 0}, {0, 0, m}, n);  // y = 0
  s.Quad({0, m, 0}, {0, m, m}, {m, m, 0}, n);  // y = m
  s.Quad({0, 0, 0}, {0, 0, m}, {0, m, 0}, n);  // x = 0
  s.Quad({m, 0, 0}, {m, m, 0}, {m, 0, m}, n);  // x = m
  return s.Make();
}

// An open L-shaped floor (reflex corner at (5, 5)) with a wall standing on its long side.
std::unique_ptr<TQGM_BasicMesh> FloorWithWall() {
  TMeshSketch s;
  s.Quad({0, 0, 0}, {5, 0, 0}, {0, 5, 0}, 3);
  s.Quad({5, 0, 0}, {10, 0, 0}, {5, 5, 0}, 3);
  s.Quad({0, 5, 0}, {5, 5, 0}, {0, 10, 0}, 3);
  s.Quad({0, 0, 0}, {0, 0, 4}, {10, 0, 0}, 3);
  return s.Make();
}

// A closed cylinder of radius 5 and height 10 with 128 sides (their faces meet at under 5
// degrees), its caps fanned from their centres.
std::unique_ptr<TQGM_BasicMesh> SmoothCylinder() {
  constexpr int n = 128;
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      nodes.push_back({static_cast<float>(5 * std::cos(a)), static_cast<float>(5 * std::sin(a)),
                       10.0f * static_cast<float>(k)});
    }
  nodes.push_back({0, 0, 0});
  nodes.push_back({0, 0, 10});
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    faces.push_back({i, j, n + j});
    faces.push_back({i, n + j, n + i});
    faces.push_back({2 * n, j, i});
    faces.push_back({2 * n + 1, n + i, n + j});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

struct TAnswer {
  bool Found = false;
  TVector3f Node1{7, 7, 7}, Node2{7, 7, 7}, Closest{7, 7, 7};
  float Distance = 7;
  // Bit for bit.
  bool operator==(const TAnswer& other) const {
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    return Found == other.Found && same(Node1, other.Node1) && same(Node2, other.Node2) &&
           same(Closest, other.Closest) && same(Distance, other.Distance);
  }
};

std::string Describe(const TAnswer& a) {
  const auto v = [](TVector3f p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
           ")";
  };
  return a.Found ? v(a.Node1) + "-" + v(a.Node2) + " at " + v(a.Closest) + " d " +
                       std::to_string(a.Distance)
                 : "none";
}

// The flood's answer, and whether equally near edges that answer differently were listed.
TAnswer FloodAnswer(const std::vector<TSharpEdgeCandidate>& edges, TVector3f point, bool& tie) {
  TAnswer answer;
  const int32_t nearest =
      TQGM_VirtualMesh::NearestSharpEdge(edges, point, answer.Closest, answer.Distance);
  tie = false;
  if (nearest < 0) return answer;
  answer.Found = true;
  answer.Node1 = edges[static_cast<size_t>(nearest)].Node1;
  answer.Node2 = edges[static_cast<size_t>(nearest)].Node2;
  for (const TSharpEdgeCandidate& edge : edges) {
    TVector3f foot;
    float d = -1;
    if (!PointSegmentDistance(edge.Node1, edge.Node2, point, foot, d) || d != answer.Distance)
      continue;
    if (std::memcmp(&edge.Node1, &answer.Node1, sizeof(TVector3f)) != 0 ||
        std::memcmp(&edge.Node2, &answer.Node2, sizeof(TVector3f)) != 0)
      tie = true;
  }
  return answer;
}

TAnswer RegionAnswer(const TQGM_SharpEdgeRegions& regions, const TMeshFaceRecord* face,
                     TVector3f point) {
  TAnswer answer;
  answer.Found =
      regions.FindNearest(face, point, answer.Node1, answer.Node2, answer.Closest, answer.Distance);
  return answer;
}

// Points to ask about around a face: its corners and edge midpoints (many equally near edges),
// its centre, points on the diagonals of the mesh's box and random points nearby.
std::vector<TVector3f> PointsAround(const TMeshFaceRecord* face, std::mt19937& random) {
  TMeshNodeRecord *a, *b, *c;
  QGM_GetFaceNodes(face, a, b, c);
  const TVector3f p[3] = {QGM_NodePosition(a), QGM_NodePosition(b), QGM_NodePosition(c)};
  std::vector<TVector3f> points(p, p + 3);
  for (int k = 0; k < 3; ++k) {
    const TVector3f q = p[(k + 1) % 3];
    points.push_back({(p[k].x + q.x) / 2, (p[k].y + q.y) / 2, (p[k].z + q.z) / 2});
  }
  const TVector3f centre{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3,
                         (p[0].z + p[1].z + p[2].z) / 3};
  points.push_back(centre);
  points.push_back({centre.x, centre.x, centre.z});
  points.push_back({centre.x, centre.y, centre.x});
  points.push_back({centre.x, centre.y, centre.y});
  std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
  for (int k = 0; k < 4; ++k)
    points.push_back({centre.x + jitter(random), centre.y + jitter(random),
                      centre.z + jitter(random)});
  return points;
}

struct TCompared {
  int Asked = 0;
  int Found = 0;
  int Ties = 0;
};

// Every step-th face as a start face; returns how many answers were compared.
TCompared CompareWithFlood(TQGM_VirtualMesh& mesh, int step, const std::string& name) {
  const TQGM_SharpEdgeRegions regions(mesh, kAngle);
  EXPECT_TRUE(regions.IsUsable()) << name;
  TCompared compared;
  std::mt19937 random(17);
  for (int32_t i = 0; i < mesh.GetFaceCount(); i += step) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!regions.Covers(face)) {
      ADD_FAILURE() << name << " face " << i;
      continue;
    }
    const std::vector<TSharpEdgeCandidate> edges = mesh.CollectSharpEdges(face, kAngle);
    for (TVector3f point : PointsAround(face, random)) {
      bool tie = false;
      const TAnswer expected = FloodAnswer(edges, point, tie);
      const TAnswer actual = RegionAnswer(regions, face, point);
      ++compared.Asked;
      compared.Found += expected.Found ? 1 : 0;
      compared.Ties += tie ? 1 : 0;
      EXPECT_EQ(expected, actual) << name << " face " << i << " point (" << point.x << ", "
                                  << point.y << ", " << point.z << "): " << Describe(expected)
                                  << " but " << Describe(actual);
    }
  }
  return compared;
}

TEST(QGM_SharpEdgeRegions, AnswersAsTheFloodFromEachFaceIncludingTies) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> Make;
    int Step;
    int Regions;
  };
  const Case cases[] = {
      {"box of 6 x 4 x 4 x 2 faces", [] { return FineBox(4); }, 1, 6},
      {"box of 6 x 2 faces", [] { return FineBox(1); }, 1, 6},
      {"L-shaped floor with a wall", FloorWithWall, 1, 2},
      {"smooth cylinder", SmoothCylinder, 3, 3},
  };
  int ties = 0;
  for (const Case& c : cases) {
    const auto mesh = c.Make();
    EXPECT_EQ(c.Regions, TQGM_SharpEdgeRegions(*mesh, kAngle).GetRegionCount()) << c.Name;
    const TCompared compared = CompareWithFlood(*mesh, c.Step, c.Name);
    EXPECT_GT(compared.Found, compared.Asked / 4) << c.Name;
    ties += compared.Ties;
  }
  // Equally near edges that answer differently, which only the flood's order decides.
  EXPECT_GT(ties, 100);
}

// A wavy grid (sharp and smooth edges, borders), a band that cannot be oriented and
// tetrahedra, large enough to be cut into ranges on the pass threads.
TEST(QGM_SharpEdgeRegions, SameRegionsAndAnswersForAnyThreadCount) {
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  testmeshes::TShellMix mix = testmeshes::BuildShellMix();
  TQGM_VirtualMesh& mesh = *mix.Mesh;
  SetMeshPassThreads(1);
  const TQGM_SharpEdgeRegions single(mesh, kAngle);
  ASSERT_TRUE(single.IsUsable());
  EXPECT_GT(single.GetRegionCount(), 10);
  for (size_t threads : {size_t{3}, size_t{0}}) {
    SetMeshPassThreads(threads);
    const TQGM_SharpEdgeRegions regions(mesh, kAngle);
    ASSERT_EQ(single.GetRegionCount(), regions.GetRegionCount()) << threads;
    std::mt19937 random(5);
    for (int32_t i = 0; i < mesh.GetFaceCount(); i += 997) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      for (TVector3f point : PointsAround(face, random))
        EXPECT_EQ(RegionAnswer(single, face, point), RegionAnswer(regions, face, point)) << i;
    }
  }
  const TCompared compared = CompareWithFlood(mesh, 4999, "shell mix");
  EXPECT_GT(compared.Found, compared.Asked / 4);
}

// Two faces hinged on the x axis, swept through angles close to the limit, and degenerate ones:
// the test from the normals agrees with the face angle in every case.
TEST(QGM_SharpEdgeRegions, AngleTestFromNormalsAgreesWithTheFaceAngle) {
  const float limitRadians = std::numbers::pi_v<float> / 180.0f * kAngle;
  const TQGM_AngleLimit limit(limitRadians);
  int sharp = 0, checked = 0;
  for (int k = -400; k <= 400; ++k) {
    const double angle = static_cast<double>(limitRadians) + 2e-7 * k;
    const float y = static_cast<float>(10 * std::cos(angle));
    const float z = static_cast<float>(10 * std::sin(angle));
    for (const std::vector<TVector3f>& nodes :
         {std::vector<TVector3f>{{0, 0, 0}, {10, 0, 0}, {5, -10, 0}, {5, y, z}},
          std::vector<TVector3f>{{0, 0, 0}, {10, 0, 0}, {5, -10, 0}, {5, 0, 0}},
          std::vector<TVector3f>{{0, 0, 0}, {10, 0, 0}, {5, -10, 0}, {5, -y, -z}}}) {
      const auto mesh = testmeshes::MakeMesh(nodes, {{0, 2, 1}, {0, 1, 3}});
      const TMeshFaceRecord* a = mesh->GetFace(0);
      const TMeshFaceRecord* b = mesh->GetFace(1);
      const bool expected = std::fabs(QGM_GetFaceAngle(a, b)) >= limitRadians;
      EXPECT_EQ(expected, QGM_IsNormalAngleAtLeast(QGM_GetFaceNormal(a), QGM_GetFaceNormal(b), limit))
          << k;
      sharp += expected ? 1 : 0;
      ++checked;
    }
  }
  // Both sides of the limit were met; the flat and the folded-back pairs are sharp.
  EXPECT_GT(sharp, checked / 3 + 100);
  EXPECT_LT(sharp, checked - 100);
  // A normal without a length counts as degenerate (90 degrees); infinite ones give no angle.
  const TVector3f nan{std::numeric_limits<float>::quiet_NaN(), 0, 1};
  EXPECT_TRUE(QGM_IsNormalAngleAtLeast(nan, {0, 0, 1}, limit));
  const TVector3f infinite{std::numeric_limits<float>::infinity(), 0, 0};
  EXPECT_FALSE(QGM_IsNormalAngleAtLeast(infinite, infinite, limit));
}

TEST(QGM_SharpEdgeRegions, RecordsAFloodCannotWalkBackAreNotUsable) {
  // Three triangles on the edge 0-1: the edge lists two of them, so the third cannot be left
  // across it the way it was entered.
  const auto mesh = testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {5, -5, 0}, {5, 0, 5}},
                                         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  const TQGM_SharpEdgeRegions regions(*mesh, kAngle);
  EXPECT_FALSE(regions.IsUsable());
  EXPECT_FALSE(regions.Covers(mesh->GetFace(0)));
  // An edge of a face that is deleted, and an edge that lists a face the mesh does not hold.
  {
    const auto box = FineBox(1);
    box->GetFace(2)->Edge2 = QGM_DeletedEdge;
    EXPECT_FALSE(TQGM_SharpEdgeRegions(*box, kAngle).IsUsable());
  }
  {
    const auto box = FineBox(1);
    TMeshFaceRecord stranger = *box->GetFace(0);
    for (const int32_t index : {1000000, box->GetFaceCount(), -5, 1}) {
      stranger.Index = index;
      TMeshEdgeRecord* edge = box->GetFace(0)->Edge1;
      TMeshFaceRecord* kept = edge->Face2 == box->GetFace(0) ? edge->Face1 : edge->Face2;
      (edge->Face2 == kept ? edge->Face2 : edge->Face1) = &stranger;
      EXPECT_FALSE(TQGM_SharpEdgeRegions(*box, kAngle).IsUsable()) << index;
      (edge->Face2 == &stranger ? edge->Face2 : edge->Face1) = kept;
    }
    EXPECT_TRUE(TQGM_SharpEdgeRegions(*box, kAngle).IsUsable());
  }
  // A deleted face is no start face.
  const auto box = FineBox(1);
  TMeshFaceRecord* gone = box->GetFace(3);
  const TQGM_SharpEdgeRegions boxRegions(*box, kAngle);
  EXPECT_TRUE(boxRegions.Covers(gone));
  EXPECT_FALSE(boxRegions.Covers(nullptr));
  TMeshFaceRecord stranger = *gone;
  EXPECT_FALSE(boxRegions.Covers(&stranger));
}

}  // namespace
