#include "geometry2d/QGM_PolygonFaceTriangulation.h"

#include "foundation/FastLists.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <GL/glu.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct TCorner {
  float X, Y, Z;
};

// An importer in miniature: edges are shared through a map of node pairs while they have room
// for a face, and every getEdge and addTriangle call is recorded. The polygon's nodes go into a
// mesh of its own or at the end of a shared one.
class TImporter {
public:
  std::unique_ptr<TQGM_BasicMesh> OwnMesh;
  TQGM_BasicMesh& Mesh;
  std::vector<TMeshNodeRecord*> Nodes;
  std::vector<std::string> Asked;  // "a-b" per getEdge call, node tags
  std::vector<TMeshFaceRecord*> Faces;

  explicit TImporter(const std::vector<TCorner>& corners, TQGM_BasicMesh* shared = nullptr)
      : OwnMesh(shared == nullptr ? std::make_unique<TQGM_BasicMesh>() : nullptr),
        Mesh(shared == nullptr ? *OwnMesh : *shared) {
    for (const TCorner& c : corners) {
      TMeshNodeRecord* node = Mesh.AddNode();
      node->X = c.X;
      node->Y = c.Y;
      node->Z = c.Z;
      Nodes.push_back(node);
    }
  }

  TMeshEdgeRecord* Edge(TMeshNodeRecord* a, TMeshNodeRecord* b) {
    auto& shared = Shared[std::minmax(a->Tag, b->Tag)];
    for (TMeshEdgeRecord* e : shared)
      if (QGM_GetEdgeFaceCount(e) < 2) return e;
    shared.push_back(Mesh.AddEdge(a, b));
    return shared.back();
  }
  // The loop through the corners in order; edge i joins corner i and i + 1, stored from the
  // higher corner to the lower one where flipped[i] is set.
  TFastPointerList& Loop(const std::vector<bool>& flipped = {}) {
    const size_t n = Nodes.size();
    for (size_t i = 0; i < n; ++i) {
      TMeshNodeRecord* a = Nodes[i];
      TMeshNodeRecord* b = Nodes[(i + 1) % n];
      const bool flip = i < flipped.size() && flipped[i];
      LoopEdges.Add(flip ? Edge(b, a) : Edge(a, b));
    }
    return LoopEdges;
  }
  void Enumerate(TQGM_PolygonFaceTriangulation& t) {
    t.EnumerateTriangles(
        [this](TMeshNodeRecord* a, TMeshNodeRecord* b) {
          Asked.push_back(std::to_string(a->Tag) + "-" + std::to_string(b->Tag));
          return Edge(a, b);
        },
        [this](TMeshEdgeRecord* e1, TMeshEdgeRecord* e2, TMeshEdgeRecord* e3) {
          Faces.push_back(Mesh.AddFace(e1, e2, e3));
        });
  }
  // Corner tags of each face in orientation order.
  std::vector<std::string> FaceCorners() const {
    std::vector<std::string> rows;
    for (const TMeshFaceRecord* f : Faces) {
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(f, n[0], n[1], n[2]);
      rows.push_back(std::to_string(n[0]->Tag) + " " + std::to_string(n[1]->Tag) + " " +
                     std::to_string(n[2]->Tag));
    }
    return rows;
  }
  // Twice the area vector of a face, in doubles.
  static std::array<double, 3> TwiceAreaVector(const TMeshFaceRecord* f) {
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(f, a, b, c);
    const double ux = b->X - a->X, uy = b->Y - a->Y, uz = b->Z - a->Z;
    const double vx = c->X - a->X, vy = c->Y - a->Y, vz = c->Z - a->Z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  }

private:
  std::map<std::pair<int32_t, int32_t>, std::vector<TMeshEdgeRecord*>> Shared;
  TFastPointerList LoopEdges{64};
};

std::vector<TCorner> InPlaneZ(const std::vector<std::pair<float, float>>& points) {
  std::vector<TCorner> corners;
  for (const auto& [x, y] : points) corners.push_back({x, y, 0});
  return corners;
}

std::vector<TCorner> Reversed(std::vector<TCorner> corners) {
  std::reverse(corners.begin(), corners.end());
  return corners;
}

using TPolygon = std::vector<std::pair<int32_t, int32_t>>;

// Whether the loop winds around the point.
bool Inside(const TPolygon& p, double x, double y) {
  int32_t winding = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double ax = p[i].first, ay = p[i].second;
    const double bx = p[(i + 1) % p.size()].first, by = p[(i + 1) % p.size()].second;
    const double side = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
    if (ay <= y) {
      if (by > y && side > 0) ++winding;
    } else if (by <= y && side < 0) {
      --winding;
    }
  }
  return winding != 0;
}


// The triangles kept are exactly those of the graph whose centroid the loop winds around.
void ExpectKeptExactlyInside(const TQGM_PolygonFaceTriangulation& t, const TPolygon& loop) {
  const TDGraphContainer& graph = t.GetGraph();
  std::vector<int32_t> inside;
  for (int32_t i = 0; i < graph.TriangleCount; ++i) {
    const TGCTriangle* tri = graph.Triangles[i];
    double x = 0;
    double y = 0;
    for (const int32_t line : {tri->LineA, tri->LineB, tri->LineC}) {
      const TGCLine* l = graph.Lines[line].Line;
      x += graph.Points[l->PointA].Point->X + graph.Points[l->PointB].Point->X;
      y += graph.Points[l->PointA].Point->Y + graph.Points[l->PointB].Point->Y;
    }
    if (Inside(loop, x / 6, y / 6)) inside.push_back(i);
  }
  EXPECT_EQ(t.GetKeptTriangles(), inside);
}

// Reuses the loop's edges, asks for each inner diagonal once per triangle that uses it, and
// turns every triangle the way the polygon turns, whichever way its edges are stored.
TEST(TQGM_PolygonFaceTriangulation, ConvexPentagonReusesItsEdgesAndKeepsItsOrientation) {
  const std::vector<TCorner> pentagon = InPlaneZ({{0, 0}, {4, -1}, {6, 2}, {3, 5}, {-1, 3}});
  struct Case {
    const char* name;
    std::vector<TCorner> corners;
    std::vector<bool> flipped;
    double normalZ;  // sign of every face's normal
    uint8_t orientation;
  };
  const std::vector<Case> cases = {
      {"counter-clockwise", pentagon, {}, 1, 2},
      {"counter-clockwise, edges stored both ways", pentagon, {true, false, true, true, false}, 1,
       2},
      {"clockwise", Reversed(pentagon), {}, -1, 1},
      {"clockwise, edges stored both ways", Reversed(pentagon), {false, true, true, false, true},
       -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImporter importer(c.corners);
    TFastPointerList& loop = importer.Loop(c.flipped);
    TQGM_PolygonFaceTriangulation t(&importer.Mesh, loop);
    EXPECT_EQ(t.GetNormalAxis(), 2);
    EXPECT_EQ(t.GetOrientation(), c.orientation);
    importer.Enumerate(t);
    ASSERT_EQ(importer.Faces.size(), 3u);
    double twiceArea = 0;
    for (const TMeshFaceRecord* f : importer.Faces) {
      const auto v = TImporter::TwiceAreaVector(f);
      EXPECT_GT(v[2] * c.normalZ, 0);
      twiceArea += std::fabs(v[2]);
    }
    EXPECT_EQ(twiceArea, 52);
    for (int32_t i = 0; i < loop.Count(); ++i)
      EXPECT_EQ(QGM_GetEdgeFaceCount(static_cast<TMeshEdgeRecord*>(loop.Get(i))), 1);
    // Two diagonals, each asked for by both triangles beside it, and no loop edge.
    ASSERT_EQ(importer.Asked.size(), 4u);
    std::map<std::string, int> asked;
    for (const std::string& pair : importer.Asked) {
      const int32_t a = std::stoi(pair);
      const int32_t b = std::stoi(pair.substr(pair.find('-') + 1));
      const int32_t gap = std::abs(a - b);
      EXPECT_TRUE(gap == 2 || gap == 3) << pair;
      ++asked[std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b))];
    }
    EXPECT_EQ(asked.size(), 2u);
    for (const auto& [pair, count] : asked) EXPECT_EQ(count, 2) << pair;
    EXPECT_EQ(importer.Mesh.GetEdgeCount(), 7);
  }
}

// The plane that suits the normal best, by a cyclic choice of the other two axes; ties keep the
// lower axis. Each loop turns counter-clockwise around its positive normal axis.
TEST(TQGM_PolygonFaceTriangulation, ProjectsOntoThePlaneOfTheLargestNormalComponent) {
  struct Case {
    const char* name;
    std::vector<TCorner> corners;
    int32_t normalAxis, axisU, axisV;
    std::pair<float, float> firstPoint;
  };
  const std::vector<Case> cases = {
      {"x = const", {{7, 0, 0}, {7, 4, 0}, {7, 5, 3}, {7, 2, 5}, {7, -1, 3}}, 0, 1, 2, {0, 0}},
      {"y = const", {{0, 7, 1}, {1, 7, 4}, {3, 7, 5}, {5, 7, 2}, {3, 7, -1}}, 1, 2, 0, {1, 0}},
      {"z = const", {{1, 2, 7}, {5, 1, 7}, {7, 4, 7}, {4, 7, 7}, {0, 5, 7}}, 2, 0, 1, {1, 2}},
      // The normal (1, 1, 0) of the plane x + y = 4; the first edge gives the whole x part.
      {"x and y tie", {{0, 4, 3}, {4, 0, 3}, {4, 0, 0}, {2, 2, 0}, {0, 4, 0}}, 0, 1, 2, {4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImporter importer(c.corners);
    TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop());
    EXPECT_EQ(t.GetNormalAxis(), c.normalAxis);
    EXPECT_EQ(t.GetAxisU(), c.axisU);
    EXPECT_EQ(t.GetAxisV(), c.axisV);
    ASSERT_EQ(t.GetPoints().Count(), 6);
    EXPECT_EQ(t.GetPoints().GetPoint(0)->X, c.firstPoint.first);
    EXPECT_EQ(t.GetPoints().GetPoint(0)->Y, c.firstPoint.second);
    EXPECT_EQ(t.GetPoints().GetPoint(5)->X, c.firstPoint.first);
    EXPECT_EQ(t.GetOrientation(), 2);
    importer.Enumerate(t);
    EXPECT_EQ(importer.Faces.size(), 3u);
  }
}

TEST(TQGM_PolygonFaceTriangulation, LoopEdgeWithTwoFacesIsNotReused) {
  TImporter importer(InPlaneZ({{0, 0}, {4, -1}, {6, 2}, {3, 5}, {-1, 3}}));
  TFastPointerList& loop = importer.Loop();
  // Two faces on the edge 0-1 already, with corners of their own.
  auto* edge = static_cast<TMeshEdgeRecord*>(loop.Get(0));
  for (int i = 0; i < 2; ++i) {
    TMeshNodeRecord* apex = importer.Mesh.AddNode();
    importer.Mesh.AddFace(edge, importer.Mesh.AddEdge(importer.Nodes[1], apex),
                          importer.Mesh.AddEdge(apex, importer.Nodes[0]));
  }
  TQGM_PolygonFaceTriangulation t(&importer.Mesh, loop);
  importer.Enumerate(t);
  ASSERT_EQ(importer.Faces.size(), 3u);
  EXPECT_EQ(std::count(importer.Asked.begin(), importer.Asked.end(), "0-1") +
                std::count(importer.Asked.begin(), importer.Asked.end(), "1-0"),
            1);
  EXPECT_EQ(importer.Asked.size(), 5u);
  EXPECT_EQ(QGM_GetEdgeFaceCount(edge), 2);
}

// Corners 1 and 2 lie within 1e-5 of each other in the projection (not along the normal): one
// graph point with the tag of the corner added first, and no line for the edge between them.
// Points are added in each edge's own node order: edge 0 is stored from corner 1 to corner 0.
TEST(TQGM_PolygonFaceTriangulation, CornersThatMeetInTheProjectionBecomeOnePoint) {
  TImporter importer({{0, 0, 0}, {4, 0, 0}, {4.000004f, 0, 0.5f}, {4, 4, 0}, {0, 4, 0}, {-1, 2, 0}});
  TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop({true}));
  const TDGraphContainer& graph = t.GetGraph();
  ASSERT_EQ(t.GetNormalAxis(), 2);
  EXPECT_EQ(graph.PointCount, 5);
  EXPECT_EQ(graph.GetPointTag(0), 1);
  EXPECT_EQ(graph.GetPointTag(1), 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NE(graph.GetLineTag(i), 1);
  importer.Enumerate(t);
  EXPECT_EQ(importer.Faces.size(), 3u);
  for (const TMeshFaceRecord* f : importer.Faces)
    for (TMeshNodeRecord* n : {f->Edge1->Node1, f->Edge1->Node2, f->Edge2->Node1, f->Edge2->Node2})
      EXPECT_NE(n->Tag, 2);
}

// The lines of a collinear polygon overlap: the triangulation raises (which error depends on
// the insertion order, here the fixed seed's) and the importer drops the polygon.
TEST(TQGM_PolygonFaceTriangulation, CollinearPolygonGivesNoTriangle) {
  TImporter importer({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}});
  TFastPointerList& loop = importer.Loop();
  EXPECT_THAT([&] { TQGM_PolygonFaceTriangulation t(&importer.Mesh, loop); },
              ThrowsMessage<ESTria>(StrEq("Point on line")));
}

// (2,2) lies on the line from (0,0) to (4,4): that corner is no ear, and the only diagonal that
// leaves no triangle without area is (6,0)-(2,2). The same mirrored, both ways round.
TEST(TQGM_PolygonFaceTriangulation, StraightCornerIsNoEar) {
  for (const float mirror : {1.0f, -1.0f})
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << (mirror > 0 ? "above" : "below") << ", "
                                      << (reversed ? "reversed" : "as given"));
      std::vector<TCorner> corners = InPlaneZ({{0, 0}, {6, 0}, {4, 4 * mirror}, {2, 2 * mirror}});
      if (reversed) corners = Reversed(corners);
      const double turn = (reversed ? -1 : 1) * mirror;
      TImporter importer(corners);
      TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop());
      importer.Enumerate(t);
      ASSERT_EQ(importer.Faces.size(), 2u);
      double twiceArea = 0;
      for (const TMeshFaceRecord* f : importer.Faces) {
        const double z = TImporter::TwiceAreaVector(f)[2];
        EXPECT_GT(z * turn, 0);
        twiceArea += std::fabs(z);
      }
      EXPECT_EQ(twiceArea, 24);
    }
}

// The notch between (6,0)-(4,1), (4,1)-(2,2) and (2,2)-(5,3) is a pocket of the outer face that
// the triangulation fills with the triangle (2,2), (4,1), (5,3); it is not handed out.
TEST(TQGM_PolygonFaceTriangulation, NotchOfTheOutlineGetsNoTriangle) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "clockwise" : "counter-clockwise");
    std::vector<TCorner> corners = InPlaneZ({{0, 0}, {6, 0}, {4, 1}, {2, 2}, {5, 3}, {5, 4}, {0, 4}});
    if (reversed) corners = Reversed(corners);
    TImporter importer(corners);
    TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop());
    EXPECT_EQ(t.GetGraph().TriangleCount, 6);
    EXPECT_EQ(t.GetKeptTriangles().size(), 5u);
    EXPECT_FALSE(t.GetJudgedByCentroids());
    TPolygon loop;
    for (const TCorner& c : corners) loop.emplace_back(int32_t(c.X), int32_t(c.Y));
    ExpectKeptExactlyInside(t, loop);
    importer.Enumerate(t);
    double twiceArea = 0;
    for (const TMeshFaceRecord* f : importer.Faces) {
      const double z = TImporter::TwiceAreaVector(f)[2];
      EXPECT_GT(reversed ? -z : z, 0);
      twiceArea += std::fabs(z);
    }
    EXPECT_EQ(twiceArea, 33);
    const std::vector<std::string> corners3 = importer.FaceCorners();
    for (const char* notch : {"2 3 4", "3 4 2", "4 2 3", "2 4 3", "4 3 2", "3 2 4"})
      EXPECT_EQ(std::count(corners3.begin(), corners3.end(), notch), 0);
  }
}

// Without a crossing pass the lines of a self-crossing loop cross in the triangulation; what it
// makes of them does not fit together as faces of the plane, and the triangles are then judged
// by their centroids one by one.
TEST(TQGM_PolygonFaceTriangulation, SelfCrossingLoopKeepsTrianglesWithCentroidsInside) {
  const std::vector<std::pair<TPolygon, size_t>> cases = {
      {{{8, 8}, {3, 5}, {8, 6}, {9, 7}, {7, 0}}, 4},
      {{{4, 5}, {6, 1}, {6, 8}, {1, 9}, {7, 8}}, 1},
      {{{9, 5}, {0, 6}, {0, 7}, {8, 7}, {6, 4}, {2, 3}, {6, 3}}, 3},
      {{{8, 0}, {8, 6}, {1, 3}, {1, 6}}, 0},
  };
  for (const auto& [loop, faces] : cases) {
    SCOPED_TRACE(testing::Message() << loop.size() << " corners");
    std::vector<TCorner> corners;
    for (const auto& [x, y] : loop) corners.push_back({float(x), float(y), 0});
    TImporter importer(corners);
    TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop());
    EXPECT_TRUE(t.GetJudgedByCentroids());
    ExpectKeptExactlyInside(t, loop);
    importer.Enumerate(t);
    EXPECT_EQ(importer.Faces.size(), faces);
  }
}

// ---- property test against GLU's tessellator --------------------------------------------

// Integer points sorted by angle around the origin, which lies in the kernel: a star-shaped
// polygon, concave as a rule.
TPolygon StarShaped(std::mt19937& random, int32_t n) {
  std::uniform_int_distribution<int32_t> coordinate(-10000, 10000);
  for (;;) {
    TPolygon points;
    while (static_cast<int32_t>(points.size()) < n) {
      const int32_t x = coordinate(random);
      const int32_t y = coordinate(random);
      if (x != 0 || y != 0) points.emplace_back(x, y);
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
      return std::atan2(a.second, a.first) < std::atan2(b.second, b.first);
    });
    // One point per direction from the origin.
    TPolygon polygon;
    for (const auto& p : points) {
      if (!polygon.empty()) {
        const auto& q = polygon.back();
        const int64_t cross = int64_t{q.first} * p.second - int64_t{q.second} * p.first;
        const int64_t dot = int64_t{q.first} * p.first + int64_t{q.second} * p.second;
        if (cross == 0 && dot > 0) continue;
      }
      polygon.push_back(p);
    }
    // The origin must lie strictly inside: no angular gap of half a turn or more.
    bool inside = polygon.size() >= 5;
    for (size_t i = 0; inside && i < polygon.size(); ++i) {
      const auto& a = polygon[i];
      const auto& b = polygon[(i + 1) % polygon.size()];
      inside = int64_t{a.first} * b.second - int64_t{a.second} * b.first > 0;
    }
    if (inside) return polygon;
  }
}

// An x-monotone polygon with corners above and below the x axis on both chains: concave and,
// as a rule, not star-shaped.
TPolygon Monotone(std::mt19937& random, int32_t n) {
  std::uniform_int_distribution<int32_t> height(1, 10000);
  std::vector<int32_t> xs;
  std::uniform_int_distribution<int32_t> coordinate(-10000, 10000);
  while (static_cast<int32_t>(xs.size()) < n) {
    xs.push_back(coordinate(random));
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  }
  TPolygon lower{{xs.front(), 0}};
  TPolygon upper;
  for (size_t i = 1; i + 1 < xs.size(); ++i) {
    if (random() & 1)
      lower.emplace_back(xs[i], -height(random));
    else
      upper.emplace_back(xs[i], height(random));
  }
  lower.emplace_back(xs.back(), 0);
  std::reverse(upper.begin(), upper.end());
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

int64_t TwiceArea(const TPolygon& p) {
  int64_t sum = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    sum += int64_t{a.first} * b.second - int64_t{b.first} * a.second;
  }
  return sum;
}

// GLU's triangles of the polygon, their doubled areas summed.
double GluTwiceArea(const TPolygon& p) {
  struct TState {
    std::vector<const GLdouble*> Vertices;
    double Sum = 0;
  } state;
  std::vector<std::array<GLdouble, 3>> coordinates;
  for (const auto& [x, y] : p) coordinates.push_back({double(x), double(y), 0});
  GLUtesselator* tess = gluNewTess();
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA,
                  reinterpret_cast<_GLUfuncptr>(+[](void* vertex, void* data) {
                    static_cast<TState*>(data)->Vertices.push_back(
                        static_cast<const GLdouble*>(vertex));
                  }));
  // An edge-flag callback makes GLU give separate triangles only.
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA,
                  reinterpret_cast<_GLUfuncptr>(+[](GLboolean, void*) {}));
  gluTessNormal(tess, 0, 0, 1);
  gluTessBeginPolygon(tess, &state);
  gluTessBeginContour(tess);
  for (auto& c : coordinates) gluTessVertex(tess, c.data(), c.data());
  gluTessEndContour(tess);
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  for (size_t i = 0; i + 2 < state.Vertices.size(); i += 3) {
    const GLdouble* a = state.Vertices[i];
    const GLdouble* b = state.Vertices[i + 1];
    const GLdouble* c = state.Vertices[i + 2];
    state.Sum += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
  }
  return state.Sum;
}

// Random simple polygons of 5 to 200 integer corners (log-uniform, so that small polygons, where
// the special cases lie, are frequent and the test stays fast), half of them turned clockwise:
// the triangles cover the polygon's area exactly, lie inside and turn the polygon's way, and
// GLU's tessellation of the same polygon has the same area.
TEST(TQGM_PolygonFaceTriangulation, RandomSimplePolygonsAgreeWithGlu) {
  std::mt19937 random(2025);
  std::uniform_real_distribution<double> logCorners(std::log(5.0), std::log(200.5));
  const auto corners = [&](std::mt19937& r) {
    return static_cast<int32_t>(std::exp(logCorners(r)));
  };
  TQGM_BasicMesh mesh;
  for (int32_t k = 0; k < 1000; ++k) {
    TPolygon polygon = k % 2 == 0 ? StarShaped(random, corners(random)) : Monotone(random, corners(random));
    if (k % 4 >= 2) std::reverse(polygon.begin(), polygon.end());
    SCOPED_TRACE(testing::Message() << "polygon " << k << " of " << polygon.size() << " corners");
    std::vector<TCorner> corners3;
    for (const auto& [x, y] : polygon)
      corners3.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    TImporter importer(corners3, &mesh);
    TQGM_PolygonFaceTriangulation t(&importer.Mesh, importer.Loop());
    ASSERT_FALSE(t.GetJudgedByCentroids());
    importer.Enumerate(t);
    const int64_t twice = TwiceArea(polygon);
    const int64_t sign = twice > 0 ? 1 : -1;
    int64_t sum = 0;
    for (const TMeshFaceRecord* f : importer.Faces) {
      const auto v = TImporter::TwiceAreaVector(f);
      const auto z = static_cast<int64_t>(v[2]);
      ASSERT_GT(z * sign, 0);
      sum += z;
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(f, n[0], n[1], n[2]);
      ASSERT_TRUE(Inside(polygon, (double(n[0]->X) + n[1]->X + n[2]->X) / 3,
                         (double(n[0]->Y) + n[1]->Y + n[2]->Y) / 3));
    }
    ASSERT_EQ(sum, twice);
    ASSERT_EQ(importer.Faces.size(), polygon.size() - 2);
    ASSERT_EQ(GluTwiceArea(polygon), static_cast<double>(std::llabs(twice)));
  }
}

}  // namespace
