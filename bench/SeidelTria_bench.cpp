// The triangulation of polygons on doubles against GLU's tessellator on the same input: (a) one
// random star-shaped polygon of 100,000 corners, through the graph and the Seidel triangulation
// and through the whole polygon face path of the importers; (b) 200,000 polygon faces of 5 to 12
// corners, as an importer meets them in a large CAD file.
#include "geometry2d/DSeidelTria.h"
#include "geometry2d/QGM_PolygonFaceTriangulation.h"

#include "foundation/FastLists.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using TPolygon = std::vector<std::pair<double, double>>;

// Corners at random radii around (cx, cy), counter-clockwise, one in each of n equal sectors at
// a random angle in its first half, so that rounding the corners keeps the polygon simple.
TPolygon StarPolygon(std::mt19937_64& random, int32_t n, double cx, double cy, double size) {
  // Corner i lies at sector i plus 0 to 0.5 of a sector, so neighbours are more than half and less
  // than one and a half sectors apart. With n = 5 the widest gap stays below 108 degrees, under
  // the 180 at which the centre would no longer lie inside.
  std::uniform_real_distribution<double> offset(0, 0.5);
  std::uniform_real_distribution<double> radius(0.2 * size, size);
  TPolygon polygon;
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * (i + offset(random)) / n;
    const double r = radius(random);
    polygon.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return polygon;
}

const TPolygon& BigStar() {
  // Built on the first call and kept, so the benchmarks that fetch it before their loops don't
  // time its making, and repeated runs of a benchmark function share one polygon.
  static const TPolygon star = [] {
    std::mt19937_64 random(100000);
    // Integer-valued corners within float range, as a mesh holds them.
    TPolygon p = StarPolygon(random, 100000, 0, 0, 1000000);
    // The nearest neighbours are half a sector apart at the smallest radius: pi / 100000 * 200000,
    // about 6.3 units. Rounding moves a corner by at most 0.71, so no two merge, and a float holds
    // integers of this size exactly.
    for (auto& [x, y] : p) {
      x = std::nearbyint(x);
      y = std::nearbyint(y);
    }
    return p;
  }();
  return star;
}

// Polygons as an importer holds them: mesh nodes and a loop of mesh edges per polygon.
struct TMeshPolygons {
  // Loops point to edges of this mesh, and Loops[i] and Planar[i] describe the same polygon.
  // Planar keeps the doubles while the nodes hold floats, so the small faces differ slightly
  // between the two forms.
  TQGM_BasicMesh Mesh;
  std::vector<std::unique_ptr<TFastPointerList>> Loops;
  std::vector<TPolygon> Planar;

  void Add(const TPolygon& polygon, float z) {
    std::vector<TMeshNodeRecord*> nodes;
    for (const auto& [x, y] : polygon) {
      TMeshNodeRecord* node = Mesh.AddNode();
      node->X = static_cast<float>(x);
      node->Y = static_cast<float>(y);
      node->Z = z;
      nodes.push_back(node);
    }
    auto loop = std::make_unique<TFastPointerList>(16);
    // The modulo closes the loop: with 5 nodes the last edge runs from node 4 back to node 0.
    // Every polygon gets nodes of its own, so no two loops share one.
    for (size_t i = 0; i < nodes.size(); ++i)
      loop->Add(Mesh.AddEdge(nodes[i], nodes[(i + 1) % nodes.size()]));
    Loops.push_back(std::move(loop));
    Planar.push_back(polygon);
  }
};

const TMeshPolygons& BigStarMesh() {
  static const auto polygons = [] {
    auto p = std::make_unique<TMeshPolygons>();
    p->Add(BigStar(), 0);
    return p;
  }();
  return *polygons;
}

const TMeshPolygons& SmallFaces() {
  static const auto polygons = [] {
    auto p = std::make_unique<TMeshPolygons>();
    std::mt19937_64 random(200000);
    std::uniform_int_distribution<int32_t> corners(5, 12);
    std::uniform_real_distribution<double> place(-100, 100);
    for (int32_t i = 0; i < 200000; ++i) {
      const double cx = place(random);
      const double cy = place(random);
      // One height for the whole polygon keeps each face flat and parallel to the XY plane, which
      // lets the planar copy leave z out.
      p->Add(StarPolygon(random, corners(random), cx, cy, 2), static_cast<float>(place(random)));
    }
    return p;
  }();
  return *polygons;
}

int64_t SeidelTriangles(const TPolygon& polygon) {
  TDGraphContainer graph(true, 1e-5);
  std::vector<int32_t> ids;
  for (const auto& [x, y] : polygon) ids.push_back(graph.AddPoint(x, y, 0));
  // Where AddPoint gives two neighbours the same id, the edge between them would join a point to
  // itself, so it is left out.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] != ids[(i + 1) % ids.size()]) graph.AddLine(ids[i], ids[(i + 1) % ids.size()], 0);
  TDSeidelTria tria;
  // The graph must be complete before it is assigned, and it must outlive the triangulation, which
  // leaves its triangle count there.
  tria.AssignGraph(&graph);
  tria.Triangulate();
  return graph.TriangleCount;
}

// The importer's path: one object per polygon, triangles handed out as mesh edges.
int64_t FaceTriangles(TQGM_VirtualMesh& mesh, const TFastPointerList& loop) {
  // Stands in for every inner edge the triangulation asks for, so this callback adds none to the
  // mesh however often a loop is run. The triangles' inner edges can't be told apart, which is
  // enough for counting.
  static TMeshEdgeRecord inner{};
  int64_t triangles = 0;
  TQGM_PolygonFaceTriangulation t(&mesh, loop);
  t.EnumerateTriangles([](TMeshNodeRecord*, TMeshNodeRecord*) { return &inner; },
                       [&](TMeshEdgeRecord*, TMeshEdgeRecord*, TMeshEdgeRecord*) { ++triangles; });
  return triangles;
}

// One tessellator for every polygon, separate triangles only.
class TGluTriangulator {
public:
  TGluTriangulator() : Tess(gluNewTess()) {
    // The _DATA callbacks receive the pointer given to gluTessBeginPolygon, here the vertex
    // counter of the current call.
    gluTessCallback(Tess, GLU_TESS_VERTEX_DATA,
                    reinterpret_cast<_GLUfuncptr>(+[](void*, void* data) {
                      ++*static_cast<int64_t*>(data);
                    }));
    // Empty but needed: with an edge flag callback set, GLU emits separate triangles only. A fan
    // of 5 vertices holds 3 triangles, which vertices / 3 would count as 1.
    gluTessCallback(Tess, GLU_TESS_EDGE_FLAG_DATA,
                    reinterpret_cast<_GLUfuncptr>(+[](GLboolean, void*) {}));
    // Giving the normal spares GLU from working out the polygon's plane. No combine callback is
    // set, so the input must not cross itself.
    gluTessNormal(Tess, 0, 0, 1);
  }
  ~TGluTriangulator() { gluDeleteTess(Tess); }

  int64_t Triangles(const TPolygon& polygon) {
    Coordinates.clear();
    // All corners are stored before the first gluTessVertex, because GLU keeps the pointers until
    // gluTessEndPolygon and a growing vector would move them.
    for (const auto& [x, y] : polygon) Coordinates.push_back({x, y, 0});
    int64_t vertices = 0;
    gluTessBeginPolygon(Tess, &vertices);
    gluTessBeginContour(Tess);
    for (auto& c : Coordinates) gluTessVertex(Tess, c.data(), c.data());
    gluTessEndContour(Tess);
    gluTessEndPolygon(Tess);
    return vertices / 3;
  }

private:
  GLUtesselator* Tess;
  std::vector<std::array<GLdouble, 3>> Coordinates;
};

void BM_BigStar_DSeidelTria(benchmark::State& state) {
  const TPolygon& polygon = BigStar();
  for (auto _ : state) benchmark::DoNotOptimize(SeidelTriangles(polygon));
  state.counters["corners"] = static_cast<double>(polygon.size());
}

void BM_BigStar_PolygonFace(benchmark::State& state) {
  // The face triangulation takes a mesh it may change. The cast is legal because the object behind
  // the const reference was not created const.
  TMeshPolygons& p = const_cast<TMeshPolygons&>(BigStarMesh());
  int64_t triangles = 0;
  for (auto _ : state) benchmark::DoNotOptimize(triangles = FaceTriangles(p.Mesh, *p.Loops[0]));
  // A simple polygon of n corners splits into n - 2 triangles, so 99,998 is the figure to hold
  // this and the GLU counter against.
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_BigStar_GLU(benchmark::State& state) {
  const TPolygon& polygon = BigStar();
  TGluTriangulator glu;
  int64_t triangles = 0;
  for (auto _ : state) benchmark::DoNotOptimize(triangles = glu.Triangles(polygon));
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_SmallFaces_PolygonFace(benchmark::State& state) {
  TMeshPolygons& p = const_cast<TMeshPolygons&>(SmallFaces());
  int64_t triangles = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the triangles of one pass and not a sum that
    // grows with the iterations.
    triangles = 0;
    for (const auto& loop : p.Loops) triangles += FaceTriangles(p.Mesh, *loop);
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_SmallFaces_DSeidelTria(benchmark::State& state) {
  const TMeshPolygons& p = SmallFaces();
  int64_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    // Each polygon pays for a new graph and triangulation here, whereas the GLU benchmark reuses
    // one tessellator made before its loop.
    for (const TPolygon& polygon : p.Planar) triangles += SeidelTriangles(polygon);
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_SmallFaces_GLU(benchmark::State& state) {
  const TMeshPolygons& p = SmallFaces();
  TGluTriangulator glu;
  int64_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const TPolygon& polygon : p.Planar) triangles += glu.Triangles(polygon);
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

}  // namespace

BENCHMARK(BM_BigStar_DSeidelTria)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigStar_PolygonFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigStar_GLU)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFaces_PolygonFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFaces_DSeidelTria)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFaces_GLU)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
