// The part analyses and a three-plane cross-section of a 2,000,000-triangle torus, beside
// CGAL's Polygon_mesh_slicer on the same three planes (its tree build timed with it).
//
// With KORVANE_MEASURE_STL set, the torus is first written there as a binary STL file, so that
// `admesh -e` can be timed on the same part (read plus statistics) for comparison.
#include "bench/Torus.h"
#include "foundation/FileStreams.h"
#include "measure/MeshAnalysis.h"
#include "measure/MeshPlaneIntersection.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "view/MeshCulling.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// The three planes: x = 0.3, y = 0.7 and z = 0.1 (off the rings of nodes).
constexpr float PlaneX = 0.3f, PlaneY = 0.7f, PlaneZ = 0.1f;

const TTorus& Torus() {
  static const TTorus torus = MakeTorus(0);
  return torus;
}

std::unique_ptr<TQGM_BasicMesh> TorusMesh() { return MakeTorusMesh(Torus()); }

void WriteTorusSTL(const char* path) {
  const TTorus& t = Torus();
  TUniCodeFileStream file(path, fmCreate);
  char header[80] = {};
  std::strncpy(header, "korvane measure bench torus", sizeof header);
  file.Write(header, 80);
  const auto count = static_cast<uint32_t>(t.Faces.size());
  file.Write(&count, 4);
  std::vector<TSTLFacetRecord> records(t.Faces.size(), TSTLFacetRecord{});
  for (size_t i = 0; i < t.Faces.size(); ++i)
    for (int k = 0; k < 3; ++k) records[i].Corners[k] = t.Nodes[static_cast<size_t>(t.Faces[i][k])];
  file.Write(records.data(), static_cast<int64_t>(records.size() * sizeof(TSTLFacetRecord)));
}

// The torus as one part of a container, as the part-analysis document holds it.
TModuleOptionMeshContainer& Part() {
  static TModuleOptionMeshContainer* container = [] {
    if (const char* path = std::getenv("KORVANE_MEASURE_STL")) WriteTorusSTL(path);
    auto* made = new TModuleOptionMeshContainer();
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(TorusMesh(), nullptr, true);
    made->AddMesh(TUUID::CreateNew(), entry, TMMatrix());
    return made;
  }();
  return *container;
}

std::vector<const char*> ComparedValues(const TMeshAnalysis_Default*) {
  return {"shellcount", "flippedtrianglecount", "volume", "area", "boundarylength",
          "edgesperpoint_mean", "trianglequality_mean", "edgelength_stddev"};
}

std::vector<const char*> ComparedValues(const TMeshAnalysis_UpDownSkin*) {
  return {"upskincomponentcount", "downskincomponentcount", "upskinarea", "downskinarea",
          "componentarea0", "componentarea1"};
}

template <class T>
void BM_Analysis(benchmark::State& state) {
  TMeshAnalyzer analyzer(Part());
  for (auto _ : state) {
    TMeshAnalysis& analysis = analyzer.AddAnalysis(T::Class());
    analysis.Compute({});
    state.PauseTiming();
    // A few values, so that builds can be compared on what they compute as well.
    for (const char* name : ComparedValues(static_cast<const T*>(nullptr)))
      state.counters[name] = analysis.GetProperty(name);
    analyzer.DeleteAnalysis(analysis.GetId());
    state.ResumeTiming();
  }
  state.counters["facets"] = static_cast<double>(Torus().Faces.size());
}
// CPU is that of all threads: on a busy machine the wall time says little, the sum of the work
// and the share the calling thread does alone say more.
BENCHMARK(BM_Analysis<TMeshAnalysis_Default>)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Analysis<TMeshAnalysis_UpDownSkin>)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime()->UseRealTime();

void BM_ThreePlaneSection(benchmark::State& state) {
  TModuleOptionMeshContainer& part = Part();
  TCullingSettings settings;
  ResetCullingSettings(settings);
  const float positions[3] = {PlaneX, PlaneY, PlaneZ};
  for (int axis = 0; axis < 3; ++axis) {
    settings.Axes[axis].ShowSlices = true;
    settings.Axes[axis].Value = positions[axis];
  }
  const TOutboxRecord box = part.GetOutbox();
  int32_t segments = 0;
  for (auto _ : state) {
    TIntersections sections;
    sections.Compute(part.GetEntry(0)->MeshEntry->GetMesh(), &part.GetEntry(0)->Matrix, false,
                     box, settings);
    segments = 0;
    for (int axis = 0; axis < 3; ++axis)
      segments += sections.GetPolyData(axis)->GetAliveSegmentCount();
  }
  state.counters["segments"] = segments;
}
BENCHMARK(BM_ThreePlaneSection)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef KORVANE_HAVE_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

void BM_CGALThreePlaneSection(benchmark::State& state) {
  const TTorus& t = Torus();
  SurfaceMesh mesh;
  std::vector<SurfaceMesh::Vertex_index> vertices;
  for (const TVector3f& p : t.Nodes) vertices.push_back(mesh.add_vertex({p.x, p.y, p.z}));
  for (const auto& f : t.Faces) mesh.add_face(vertices[f[0]], vertices[f[1]], vertices[f[2]]);
  size_t points = 0;
  for (auto _ : state) {
    using HGSP = CGAL::AABB_halfedge_graph_segment_primitive<SurfaceMesh>;
    using AABBTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, HGSP>>;
    AABBTree tree(edges(mesh).first, edges(mesh).second, mesh);
    CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel> slicer(mesh, tree);
    points = 0;
    const Kernel::Plane_3 planes[3] = {Kernel::Plane_3(1, 0, 0, -PlaneX),
                                       Kernel::Plane_3(0, 1, 0, -PlaneY),
                                       Kernel::Plane_3(0, 0, 1, -PlaneZ)};
    for (const auto& plane : planes) {
      std::vector<std::vector<Kernel::Point_3>> polylines;
      slicer(plane, std::back_inserter(polylines));
      for (const auto& line : polylines) points += line.size();
    }
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_CGALThreePlaneSection)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
