// Reduction of a 1,000,000-face sphere to a tenth of its faces by both strategies, with the
// settings of the parts scene, on one thread and on eight (workers). Reported besides the time:
// the resident memory of the process with the mesh built, its peak while the mesh is reduced,
// and the quality of the result: how far its corners and face centres lie from the sphere
// (largest and root mean square) and how much its volume differs from the input's.
// When CGAL is installed (release builds), its Garland-Heckbert edge collapse (plane quadrics,
// its default settings otherwise) reduces the same sphere in a surface mesh to a tenth of its
// edges, which on a closed mesh is a tenth of its faces.
#include "mesh/MeshReducer.h"
#include "mesh/QGM_Mesh_Advanced.h"

#if defined(KORVANE_HAVE_CGAL) && defined(NDEBUG)
#define KORVANE_TIME_CGAL_REDUCTION
#endif

#ifdef KORVANE_TIME_CGAL_REDUCTION
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_ratio_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
#endif

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A UV sphere of 2 x slices x (stacks - 1) faces, outward oriented, of radius 100 mm as a part
// would be: on a unit sphere a million faces would all lie below the mesh epsilon.
std::unique_ptr<TQGM_BasicMesh> MakeSphere(int slices, int stacks) {
  constexpr double radius = 100.0;
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  const auto add = [&](double x, double y, double z) {
    TMeshNodeRecord* node = mesh->AddNode();
    node->X = static_cast<float>(radius * x);
    node->Y = static_cast<float>(radius * y);
    node->Z = static_cast<float>(radius * z);
    nodes.push_back(node);
  };
  add(0, 0, 1);
  for (int i = 1; i < stacks; ++i) {
    const double polar = std::numbers::pi * i / stacks;
    for (int j = 0; j < slices; ++j) {
      const double azimuth = 2.0 * std::numbers::pi * j / slices;
      add(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
          std::cos(polar));
    }
  }
  add(0, 0, -1);
  const int south = static_cast<int>(nodes.size()) - 1;
  const auto ring = [slices](int i, int j) { return 1 + (i - 1) * slices + (j % slices); };
  std::map<std::pair<int, int>, TMeshEdgeRecord*> edges;
  const auto edge = [&](int a, int b) {
    const auto key = std::minmax(a, b);
    auto [found, added] = edges.emplace(key, nullptr);
    if (added)
      found->second = mesh->AddEdge(nodes[static_cast<size_t>(a)], nodes[static_cast<size_t>(b)]);
    return found->second;
  };
  const auto face = [&](int a, int b, int c) { mesh->AddFace(edge(a, b), edge(b, c), edge(c, a)); };
  for (int j = 0; j < slices; ++j) face(0, ring(1, j), ring(1, j + 1));
  for (int i = 1; i + 1 < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      face(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
      face(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
    }
  }
  for (int j = 0; j < slices; ++j) face(south, ring(stacks - 1, j + 1), ring(stacks - 1, j));
  return mesh;
}

// A line "<key>: <n> kB" of /proc/self/status, in megabytes.
double StatusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key + ":") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
  }
  return 0;
}

// The quality of a reduced sphere of radius 100 around the origin.
struct TSphereDeviation {
  double Largest = 0;
  double RootMeanSquare = 0;
};

class TSphereDeviationSum {
public:
  void Add(double x, double y, double z) {
    const double d = std::fabs(std::sqrt(x * x + y * y + z * z) - 100.0);
    Result.Largest = std::max(Result.Largest, d);
    Squares += d * d;
    ++Count;
  }
  // A face's corners and centre, and its share of the enclosed volume.
  void AddFace(const double (&c)[3][3]) {
    for (const auto& corner : c) Add(corner[0], corner[1], corner[2]);
    Add((c[0][0] + c[1][0] + c[2][0]) / 3, (c[0][1] + c[1][1] + c[2][1]) / 3,
        (c[0][2] + c[1][2] + c[2][2]) / 3);
    Volume += (c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
               c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
               c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0])) /
              6.0;
  }
  double GetVolume() const { return Volume; }
  TSphereDeviation Get() const {
    TSphereDeviation result = Result;
    result.RootMeanSquare = Count > 0 ? std::sqrt(Squares / static_cast<double>(Count)) : 0.0;
    return result;
  }

private:
  TSphereDeviation Result;
  double Squares = 0;
  double Volume = 0;
  int64_t Count = 0;
};

// Corners and face centres of the live faces, and the volume they enclose.
void MeasureSphere(const TQGM_VirtualMesh& mesh, TSphereDeviation& deviation, double& volume) {
  TSphereDeviationSum sum;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    double c[3][3];
    for (int k = 0; k < 3; ++k) {
      c[k][0] = n[k]->X;
      c[k][1] = n[k]->Y;
      c[k][2] = n[k]->Z;
    }
    sum.AddFace(c);
  }
  deviation = sum.Get();
  volume = sum.GetVolume();
}

void SetQualityCounters(benchmark::State& state, const TSphereDeviation& deviation,
                        double volume, double inputVolume) {
  state.counters["deviation_max_mm"] = deviation.Largest;
  state.counters["deviation_rms_mm"] = deviation.RootMeanSquare;
  state.counters["volume_change_pct"] = 100.0 * (volume - inputVolume) / inputVolume;
}

// Starts a new peak of the resident memory (VmHWM) at the current resident memory.
void ResetPeakResidentMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <bool Limited>
void BM_ReduceSphereToATenth(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<TQGM_Mesh_Advanced>(MakeSphere(1000, 501));
    const int32_t target = mesh->GetFaceCount() / 10;
    TSphereDeviation deviation;
    double inputVolume = 0;
    MeasureSphere(*mesh, deviation, inputVolume);
    malloc_trim(0);
    ResetPeakResidentMemory();
    state.counters["mesh_rss_MB"] = StatusMegabytes("VmRSS");
    state.ResumeTiming();
    TMeshReducer reducer(*mesh);
    reducer.SetThreadCount(static_cast<int32_t>(state.range(0)));
    if (Limited) {
      reducer.ReduceToFaceCountLimited(target, 1.0f, 400.0f, {}, {});
    } else {
      reducer.ReduceToFaceCount(target, 10000.0f, 10000.0f, {});
    }
    state.PauseTiming();
    state.counters["peak_rss_MB"] = StatusMegabytes("VmHWM");
    state.counters["faces_left"] =
        static_cast<double>(mesh->GetFaceCount() - mesh->GetDeletedFaceCount());
    double volume = 0;
    MeasureSphere(*mesh, deviation, volume);
    SetQualityCounters(state, deviation, volume, inputVolume);
    mesh.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ReduceSphereToATenth<false>)
    ->Name("ReduceToFaceCount/1M_faces_to_10pct")
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReduceSphereToATenth<true>)
    ->Name("ReduceToFaceCountLimited/1M_faces_to_10pct")
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#ifdef KORVANE_TIME_CGAL_REDUCTION
using TCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using TCgalMesh = CGAL::Surface_mesh<TCgalKernel::Point_3>;

// The same sphere, node for node and face for face.
std::unique_ptr<TCgalMesh> MakeCgalSphere(int slices, int stacks) {
  const auto sphere = MakeSphere(slices, stacks);
  auto mesh = std::make_unique<TCgalMesh>();
  std::vector<TCgalMesh::Vertex_index> vertices;
  for (int32_t i = 0; i < sphere->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = sphere->GetNode(i);
    node->Tag = i;
    vertices.push_back(mesh->add_vertex({node->X, node->Y, node->Z}));
  }
  for (int32_t i = 0; i < sphere->GetFaceCount(); ++i) {
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(sphere->GetFace(i), a, b, c);
    mesh->add_face(vertices[static_cast<size_t>(a->Tag)], vertices[static_cast<size_t>(b->Tag)],
                   vertices[static_cast<size_t>(c->Tag)]);
  }
  return mesh;
}

void MeasureCgalSphere(const TCgalMesh& mesh, TSphereDeviation& deviation, double& volume) {
  TSphereDeviationSum sum;
  for (const auto face : mesh.faces()) {
    double c[3][3];
    int k = 0;
    for (const auto vertex : CGAL::vertices_around_face(mesh.halfedge(face), mesh)) {
      if (k == 3) break;
      const auto& p = mesh.point(vertex);
      c[k][0] = p.x();
      c[k][1] = p.y();
      c[k][2] = p.z();
      ++k;
    }
    sum.AddFace(c);
  }
  deviation = sum.Get();
  volume = sum.GetVolume();
}

void BM_CgalGarlandHeckbert(benchmark::State& state) {
  namespace SMS = CGAL::Surface_mesh_simplification;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = MakeCgalSphere(1000, 501);
    TSphereDeviation deviation;
    double inputVolume = 0;
    MeasureCgalSphere(*mesh, deviation, inputVolume);
    malloc_trim(0);
    ResetPeakResidentMemory();
    state.counters["mesh_rss_MB"] = StatusMegabytes("VmRSS");
    state.ResumeTiming();
    {
      // The policies keep a property map of the mesh: they go before it does.
      SMS::Count_ratio_stop_predicate<TCgalMesh> stop(0.1);
      SMS::GarlandHeckbert_plane_policies<TCgalMesh, TCgalKernel> policies(*mesh);
      SMS::edge_collapse(*mesh, stop,
                         CGAL::parameters::get_cost(policies.get_cost())
                             .get_placement(policies.get_placement()));
    }
    state.PauseTiming();
    state.counters["peak_rss_MB"] = StatusMegabytes("VmHWM");
    state.counters["faces_left"] = static_cast<double>(mesh->number_of_faces());
    double volume = 0;
    MeasureCgalSphere(*mesh, deviation, volume);
    SetQualityCounters(state, deviation, volume, inputVolume);
    mesh.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_CgalGarlandHeckbert)
    ->Name("CGAL_GarlandHeckbert/1M_faces_to_10pct")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
