// The plane cut with caps beside CGAL's closed clip (Polygon_mesh_processing::clip with
// clip_volume, its other parameters at their defaults) of the same mesh by the same plane:
//
// - inputs: UV spheres of radius 50 with 1,000,000 and 2,000,000 faces, cut at the equator and
//   by an oblique plane, and a torus (radii 30 and 10) of 1,000,000 faces cut obliquely;
// - PlaneCutWithCaps/input/workers: the whole free-plane cut (the copy onto the grid, the cut,
//   both results handed out in world coordinates) on 1 or 8 workers. Counters: the seconds of
//   each stage as the kernel reports them (grid_s, classification_s, contours_s,
//   crossed_faces_s, caps_s, shells_s, results_s), the pieces' faces and volume, the head of each piece's
//   geometry digest (upper_digest, lower_digest: the same for every worker count and build that
//   gives the same pieces), the peak resident set (peak_MiB) and its rise over the resident set
//   at the start (peak_rise_MiB);
// - CGALClipClosed/input: the clip of a copy of the same mesh (the copy is made untimed), its
//   faces and the same memory counters.
//
// Each benchmark cuts or clips once untimed before its timed runs: the first run in a fresh
// process pays the system's first touches of the memory it takes (in a virtual machine, the
// host's too), which belong to whichever benchmark comes first, not to the cut.
//
// Alternate the rounds on a shared machine: --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true, and read the medians and minima.
#include "bench/BenchMemory.h"
#include "bench/Torus.h"
#include "cutting/FreePlaneMeshCutting.h"
#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TriangleMapping.h"

#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct TInputMesh {
  std::vector<TVector3f> Nodes;
  std::vector<std::array<int32_t, 3>> Faces;
};

// The UV sphere of bench/SphereFacets.h (the same corners), indexed: the poles and the rings
// between them; segments x (bands - 1) x 2 faces.
TInputMesh MakeSphere(int segments, int bands) {
  constexpr double Radius = 50;
  TInputMesh sphere;
  sphere.Nodes.push_back({0, 0, static_cast<float>(Radius)});
  for (int band = 1; band < bands; ++band)
    for (int s = 0; s < segments; ++s) {
      const double theta = std::numbers::pi * band / bands;
      const double phi = 2 * std::numbers::pi * s / segments;
      sphere.Nodes.push_back({float(Radius * std::sin(theta) * std::cos(phi)),
                              float(Radius * std::sin(theta) * std::sin(phi)),
                              float(Radius * std::cos(theta))});
    }
  sphere.Nodes.push_back({0, 0, static_cast<float>(-Radius)});
  const int32_t south = static_cast<int32_t>(sphere.Nodes.size()) - 1;
  const auto node = [&](int band, int segment) -> int32_t {
    if (band == 0) return 0;
    if (band == bands) return south;
    return 1 + (band - 1) * segments + segment % segments;
  };
  for (int band = 0; band < bands; ++band)
    for (int s = 0; s < segments; ++s) {
      const int32_t a = node(band, s), b = node(band + 1, s), c = node(band + 1, s + 1),
                    d = node(band, s + 1);
      if (band > 0) sphere.Faces.push_back({a, b, d});
      if (band < bands - 1) sphere.Faces.push_back({d, b, c});
    }
  return sphere;
}

TInputMesh MakeTorusInput() {
  const TTorus torus = MakeTorus(0, 1000, 500);
  TInputMesh mesh;
  mesh.Nodes = torus.Nodes;
  for (const auto& f : torus.Faces) mesh.Faces.push_back({f[0], f[1], f[2]});
  return mesh;
}

struct TPlane {
  TVector3f Origin, XAxis, YAxis;
};

// The oblique plane's normal is (1, 2, 3); x × y points along it.
const TVector3f ObliqueX{2 / std::sqrt(5.0f), -1 / std::sqrt(5.0f), 0};
const TVector3f ObliqueY = [] {
  const float n = std::sqrt(14.0f);
  const TVector3f z{1 / n, 2 / n, 3 / n};
  return TVector3f{z.y * ObliqueX.z - z.z * ObliqueX.y, z.z * ObliqueX.x - z.x * ObliqueX.z,
                   z.x * ObliqueX.y - z.y * ObliqueX.x};
}();

struct TInput {
  const char* Name;
  int Kind;  // 0 sphere of 1,000,000 faces, 1 of 2,000,000, 2 the torus
  TPlane Plane;
};

const TInput Inputs[] = {
    {"sphere1M_equator", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    {"sphere1M_oblique", 0, {{1.3f, -0.7f, 2.1f}, ObliqueX, ObliqueY}},
    {"sphere2M_equator", 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    {"sphere2M_oblique", 1, {{1.3f, -0.7f, 2.1f}, ObliqueX, ObliqueY}},
    {"torus1M_oblique", 2, {{0.5f, 0.3f, 1.1f}, ObliqueX, ObliqueY}},
};

// One input mesh at a time, kept while the rounds of one input follow one another.
const TInputMesh& InputMesh(int kind) {
  static int held = -1;
  static TInputMesh mesh;
  if (held != kind) {
    mesh = {};
    mesh = kind == 0   ? MakeSphere(1000, 501)
           : kind == 1 ? MakeSphere(1000, 1001)
                       : MakeTorusInput();
    held = kind;
  }
  return mesh;
}

std::unique_ptr<TQGM_BasicMesh> KorvaneMesh(const TInputMesh& input) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (const TVector3f& p : input.Nodes) {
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
  for (const auto& f : input.Faces)
    mesh->AddFace(edge(f[0], f[1]), edge(f[1], f[2]), edge(f[2], f[0]));
  return mesh;
}

// The first six bytes of the mesh's geometry digest, a whole number a double holds exactly: equal
// between builds that give the same records.
double DigestHead(const TQGM_BasicMesh& mesh) {
  const std::array<uint8_t, 16> digest = mesh.GetGeometryDigest();
  uint64_t head = 0;
  for (int i = 0; i < 6; ++i) head = head << 8 | digest[static_cast<size_t>(i)];
  return static_cast<double>(head);
}

double Volume(const TQGM_BasicMesh& mesh) {
  double volume = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(face, a, b, c);
    volume += (double(a->X) * (double(b->Y) * c->Z - double(b->Z) * c->Y) -
               double(a->Y) * (double(b->X) * c->Z - double(b->Z) * c->X) +
               double(a->Z) * (double(b->X) * c->Y - double(b->Y) * c->X)) /
              6;
  }
  return volume;
}

void BM_PlaneCutWithCaps(benchmark::State& state) {
  const TInput& input = Inputs[state.range(0)];
  const size_t workers = static_cast<size_t>(state.range(1));
  state.SetLabel(input.Name);
  const auto mesh = KorvaneMesh(InputMesh(input.Kind));
  TGMPLibrary library;
  double faces = 0, volume = 0, upperDigest = 0, lowerDigest = 0;
  int64_t peak = 0, rise = 0;
  TPlaneCutStageTimes times;
  const auto cutPieces = [&](TPlaneCutStageTimes* stages) {
    TFreePlaneMeshCutting cut(*mesh, nullptr, input.Plane.Origin, input.Plane.XAxis,
                              input.Plane.YAxis, &library, 0.001f, true, false, 100, 100,
                              nullptr, workers, stages);
    auto upper = cut.GetNextResultMesh(false, 0.005f);
    auto lower = cut.GetNextResultMesh(false, 0.005f);
    return std::pair(std::move(upper), std::move(lower));
  };
  cutPieces(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const int64_t start = StatusKiB("VmRSS");
    state.ResumeTiming();
    times = {};
    auto [upper, lower] = cutPieces(&times);
    peak = StatusKiB("VmHWM");
    rise = peak - start;
    state.PauseTiming();
    faces = upper->GetFaceCount() + lower->GetFaceCount();
    volume = Volume(*upper) + Volume(*lower);
    upperDigest = DigestHead(*upper);
    lowerDigest = DigestHead(*lower);
    upper.reset();
    lower.reset();
    state.ResumeTiming();
  }
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["grid_s"] = times.Grid;
  state.counters["classification_s"] = times.Classification;
  state.counters["contours_s"] = times.Contours;
  state.counters["crossed_faces_s"] = times.CrossedFaces;
  state.counters["caps_s"] = times.Caps;
  state.counters["shells_s"] = times.Shells;
  state.counters["results_s"] = times.Results;
  state.counters["faces"] = faces;
  state.counters["volume"] = volume;
  state.counters["upper_digest"] = upperDigest;
  state.counters["lower_digest"] = lowerDigest;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["peak_rise_MiB"] = static_cast<double>(rise) / 1024;
}
BENCHMARK(BM_PlaneCutWithCaps)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

using TCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using TCgalMesh = CGAL::Surface_mesh<TCgalKernel::Point_3>;

void BM_CGALClipClosed(benchmark::State& state) {
  const TInput& input = Inputs[state.range(0)];
  state.SetLabel(input.Name);
  const TInputMesh& mesh = InputMesh(input.Kind);
  TCgalMesh source;
  std::vector<TCgalMesh::Vertex_index> vertices;
  for (const TVector3f& p : mesh.Nodes)
    vertices.push_back(source.add_vertex(TCgalKernel::Point_3(p.x, p.y, p.z)));
  for (const auto& f : mesh.Faces) source.add_face(vertices[f[0]], vertices[f[1]], vertices[f[2]]);
  // The kept side is the one the normal points away from: the lower piece of the cut.
  const TPlane& plane = input.Plane;
  const TVector3f x = plane.XAxis, y = plane.YAxis;
  const TCgalKernel::Vector_3 normal(x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z,
                                     x.x * y.y - x.y * y.x);
  const TCgalKernel::Plane_3 cgalPlane(
      TCgalKernel::Point_3(plane.Origin.x, plane.Origin.y, plane.Origin.z), normal);
  double faces = 0;
  int64_t peak = 0, rise = 0;
  {
    TCgalMesh copy = source;
    CGAL::Polygon_mesh_processing::clip(copy, cgalPlane, CGAL::parameters::clip_volume(true));
  }
  for (auto _ : state) {
    state.PauseTiming();
    TCgalMesh copy = source;
    ResetPeak();
    const int64_t start = StatusKiB("VmRSS");
    state.ResumeTiming();
    CGAL::Polygon_mesh_processing::clip(copy, cgalPlane, CGAL::parameters::clip_volume(true));
    peak = StatusKiB("VmHWM");
    rise = peak - start;
    faces = static_cast<double>(copy.number_of_faces());
  }
  state.counters["faces"] = faces;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["peak_rise_MiB"] = static_cast<double>(rise) / 1024;
}
BENCHMARK(BM_CGALClipClosed)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
