// The plane cut with caps on a UV sphere of 2,000,000 faces cut through its equator, beside
// CGAL's closed clip (Polygon_mesh_processing::clip with clip_volume) of the same sphere.
// Counters: the pieces' faces and the peak resident set of one run (MiB).
#include "bench/BenchMemory.h"
#include "bench/SphereFacets.h"
#include "cutting/FreePlaneMeshCutting.h"
#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Surface_mesh.h>

#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

struct TSphere {
  std::vector<TVector3f> Nodes;
  std::vector<std::array<int32_t, 3>> Faces;
};

// Corners shared by their bits; segments x (bands - 1) x 2 faces.
TSphere MakeSphere(int segments, int bands) {
  TSphere sphere;
  std::map<std::tuple<float, float, float>, int32_t> index;
  const auto node = [&](TVector3f p) {
    const auto [it, added] = index.try_emplace({p.x, p.y, p.z}, 0);
    if (added) {
      it->second = static_cast<int32_t>(sphere.Nodes.size());
      sphere.Nodes.push_back(p);
    }
    return it->second;
  };
  ForEachSphereFacet(segments, bands, [&](const TSTLFacetRecord& f) {
    sphere.Faces.push_back({node(f.Corners[0]), node(f.Corners[1]), node(f.Corners[2])});
  });
  return sphere;
}

const TSphere& Sphere() {
  static const TSphere sphere = MakeSphere(1000, 1001);
  return sphere;
}

std::unique_ptr<TQGM_BasicMesh> KorvaneSphere(const TSphere& sphere) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (const TVector3f& p : sphere.Nodes) {
    TMeshNodeRecord* n = mesh->AddNode();
    n->X = p.x;
    n->Y = p.y;
    n->Z = p.z;
    nodes.push_back(n);
  }
  std::unordered_map<uint64_t, TMeshEdgeRecord*> edges;
  const auto edge = [&](int32_t a, int32_t b) {
    const uint64_t key = (uint64_t(std::min(a, b)) << 32) | uint32_t(std::max(a, b));
    TMeshEdgeRecord*& e = edges[key];
    if (e == nullptr) e = mesh->AddEdge(nodes[a], nodes[b]);
    return e;
  };
  for (const auto& f : sphere.Faces) mesh->AddFace(edge(f[0], f[1]), edge(f[1], f[2]), edge(f[2], f[0]));
  return mesh;
}

void BM_PlaneCutWithCaps(benchmark::State& state) {
  const auto mesh = KorvaneSphere(Sphere());
  TGMPLibrary library;
  const bool stitch = state.range(0) != 0;
  double faces = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    ResetPeak();
    TFreePlaneMeshCutting cut(*mesh, nullptr, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &library, 0.001f,
                              true, false, 100, 100);
    auto upper = cut.GetNextResultMesh(stitch, 0.005f);
    auto lower = cut.GetNextResultMesh(stitch, 0.005f);
    faces = upper->GetFaceCount() + lower->GetFaceCount();
    peak = StatusKiB("VmHWM");
  }
  state.counters["faces"] = faces;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_PlaneCutWithCaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

using TCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using TCgalMesh = CGAL::Surface_mesh<TCgalKernel::Point_3>;

void BM_CGALClipClosed(benchmark::State& state) {
  const TSphere& sphere = Sphere();
  TCgalMesh source;
  std::vector<TCgalMesh::Vertex_index> vertices;
  for (const TVector3f& p : sphere.Nodes)
    vertices.push_back(source.add_vertex(TCgalKernel::Point_3(p.x, p.y, p.z)));
  for (const auto& f : sphere.Faces)
    source.add_face(vertices[f[0]], vertices[f[1]], vertices[f[2]]);
  double faces = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TCgalMesh mesh = source;
    ResetPeak();
    state.ResumeTiming();
    CGAL::Polygon_mesh_processing::clip(
        mesh, TCgalKernel::Plane_3(0, 0, 1, 0),
        CGAL::parameters::clip_volume(true));
    faces = static_cast<double>(mesh.number_of_faces());
    peak = StatusKiB("VmHWM");
  }
  state.counters["faces"] = faces;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_CGALClipClosed)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
