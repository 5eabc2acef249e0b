// Slicing a 2,000,000-triangle torus into 1,000 layers at resolution 0.001 with the topological
// slicer (one worker and one per core), beside CGAL's Polygon_mesh_slicer on the same planes.
// Counters: layers, the largest difference of a layer's area against CGAL's, the resident
// memory before the run (the meshes) and its peak during the run.
#include "bench/BenchMemory.h"
#include "bench/Torus.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_USF.h"
#include "slices/QTCTopologySlicer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#ifdef KORVANE_HAVE_CGAL
#include <CGAL/AABB_halfedge_graph_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>
#endif

namespace {

constexpr float MinorRadius = 10;
constexpr float Thickness = 0.02f, Resolution = 0.001f;
// Lifted a little, so that no plane touches the rings of nodes at the top and the bottom.
constexpr float Lift = 0.005f;
// From 0 to 20 in steps of 0.02 gives 1,000 layers. With the lift the torus spans about 0.005 to
// 20.005, so a plane at 0 passes just below it.
constexpr float Bottom = 0, Top = 2 * MinorRadius;

const TTorus& Torus() {
  static const TTorus torus = MakeTorus(Lift + MinorRadius);
  return torus;
}

const TQGM_BasicMesh& TorusMesh() {
  static const std::unique_ptr<TQGM_BasicMesh> mesh = MakeTorusMesh(Torus());
  return *mesh;
}

// Areas by layer index, left by the topological runs for the CGAL run to compare against, and
// empty until one of them has run. Each run overwrites them, so the last one's areas remain.
std::vector<double>& KorvaneAreas() {
  static std::vector<double> areas;
  return areas;
}

double PeakMegabytes() { return static_cast<double>(StatusKiB("VmHWM")) / 1024.0; }

void BM_TopologySlicer(benchmark::State& state) {
  // Fetching the mesh here builds it outside the timed loop and ahead of ResetPeak, so its
  // construction counts neither as time nor as peak.
  const TQGM_BasicMesh& mesh = TorusMesh();
  int32_t layers = 0;
  ResetPeak();
  state.counters["mesh_MB"] = static_cast<double>(StatusKiB("VmRSS")) / 1024.0;
  for (auto _ : state) {
    TQTCTopologySlicer slicer(mesh, nullptr, Thickness, Bottom, Top, Resolution, 100,
                              5 * Resolution, 64);
    slicer.SetThreadCount(static_cast<int32_t>(state.range(0)));
    TMemoryStream stream;
    slicer.WriteUSF(stream, nullptr, {});
    layers = slicer.GetLayerCount();
    // Reading the layers back and measuring their areas is left out of the time, but not out of
    // peak_MB, which covers the whole loop. The file is declared after the stream it reads and so
    // is destroyed before it.
    state.PauseTiming();
    stream.SetPosition(0);
    TQGS_USFFile file(&stream, false, nullptr, nullptr);
    KorvaneAreas().assign(static_cast<size_t>(layers), 0);
    for (int32_t l = 0; l < layers; ++l) {
      TQGS_Slice slice;
      file.LoadSlice(l, slice, false, nullptr, nullptr);
      KorvaneAreas()[l] = slice.GetTotalArea();
    }
    state.ResumeTiming();
  }
  state.counters["layers"] = layers;
  state.counters["peak_MB"] = PeakMegabytes();
}
// The argument is the thread count, 0 standing for one worker per core. These runs are registered
// ahead of CGAL's, which takes its layer count and reference areas from them.
BENCHMARK(BM_TopologySlicer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KORVANE_HAVE_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

void BM_CGALPolygonMeshSlicer(benchmark::State& state) {
  const TTorus& t = Torus();
  SurfaceMesh mesh;
  std::vector<SurfaceMesh::Vertex_index> vertices;
  for (const TVector3f& p : t.Nodes) vertices.push_back(mesh.add_vertex({p.x, p.y, p.z}));
  for (const auto& f : t.Faces) mesh.add_face(vertices[f[0]], vertices[f[1]], vertices[f[2]]);
  // The planes of the topological slicer's run when it ran first.
  ResetPeak();
  state.counters["mesh_MB"] = static_cast<double>(StatusKiB("VmRSS")) / 1024.0;
  const int32_t layers = KorvaneAreas().empty()
                             ? static_cast<int32_t>(std::ceil((Top - Bottom) / Thickness))
                             : static_cast<int32_t>(KorvaneAreas().size());
  std::vector<double> areas(static_cast<size_t>(layers), 0);
  for (auto _ : state) {
    using HGSP = CGAL::AABB_halfedge_graph_segment_primitive<SurfaceMesh>;
    using AABBTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, HGSP>>;
    // The tree is built inside the timed loop, so its cost counts towards CGAL's time.
    AABBTree tree(edges(mesh).first, edges(mesh).second, mesh);
    CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel> slicer(mesh, tree);
    for (int32_t l = 0; l < layers; ++l) {
      std::vector<std::vector<Kernel::Point_3>> polylines;
      // The plane is given as ax + by + cz + d = 0, hence the negated height: layer 500 gives z -
      // 10 = 0.
      slicer(Kernel::Plane_3(0, 0, 1, -(static_cast<float>(l) * Thickness + Bottom)),
             std::back_inserter(polylines));
      // Unsigned contour areas: the largest is the outer ring, the others holes.
      std::vector<double> rings;
      for (const auto& line : polylines) {
        // Trapezoid sum over the edges. CGAL ends a closed polyline with its first point again, so
        // the loop covers the closing edge too. The square (0,0), (1,0), (1,1), (0,1), (0,0) sums
        // to 1.
        double a = 0;
        for (size_t i = 0; i + 1 < line.size(); ++i)
          a += (line[i].x() - line[i + 1].x()) * (line[i].y() + line[i + 1].y()) / 2;
        rings.push_back(std::fabs(a));
      }
      std::sort(rings.rbegin(), rings.rend());
      double area = 0;
      // This holds because a level cut of the torus has one outer ring and one hole: near the
      // middle, radii 40 and 20 give pi * (1600 - 400), about 3,770. A plane that misses the torus
      // gives no rings and area 0.
      for (size_t i = 0; i < rings.size(); ++i) area += i == 0 ? rings[i] : -rings[i];
      areas[l] = area;
    }
  }
  double worst = 0;
  // Layers are compared by index, so the counts must agree; otherwise nothing is compared and the
  // counter stays 0.
  if (KorvaneAreas().size() == areas.size())
    for (size_t l = 0; l < areas.size(); ++l)
      worst = std::max(worst, std::fabs(areas[l] - KorvaneAreas()[l]));
  state.counters["layers"] = layers;
  state.counters["max_area_diff_mm2"] = worst;
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_CGALPolygonMeshSlicer)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
