// The self-intersection search (integer mesh, bucket tree, the three search phases) on a fine
// sphere of about 1,000,000 faces with a few small spheres stuck through its surface, beside
// CGAL's self_intersections on the same mesh in the same run.
//
// The timed part of ours is what the calculation thread does between its status reports: the
// copy onto the grid, the zero-area cleanup, the tree and the search; not its pause at the end.
// CGAL's part is self_intersections on a Surface_mesh of the same grid coordinates, built
// beforehand.
//
// Counters: ours_ms, cgal_ms, ratio (ours / CGAL), our steps (copy_ms, clean_ms, tree_ms,
// search_ms), the processor time of all threads (ours_cpu_ms, cgal_cpu_ms, copy_cpu_ms,
// tree_cpu_ms, search_cpu_ms) and of the calling thread alone (ours_thread_cpu_ms), the time in
// the kernel and the minor page faults of our part, of the copy and of the tree and search alone
// (ours_kernel_ms, ours_minor_faults, copy_minor_faults, search_kernel_ms, search_minor_faults), the face pairs that cut each other without sharing a vertex as each side found them, and our records: segments, touch
// points and a digest of all of them in order.
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/CalculationThread_MeshSelfIntersection.h"
#include "repair/QGB_IntegerBucketTree.h"
#include "repair/QGB_MeshIntersectionContainer.h"
#include "tests/common/TestMeshes.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

struct TSoup {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
};

// A UV sphere: 2 x segments x (bands - 1) faces.
void AddSphere(TSoup& soup, TVector3f centre, float radius, int segments, int bands) {
  const int base = static_cast<int>(soup.nodes.size());
  soup.nodes.push_back({centre.x, centre.y, centre.z + radius});
  for (int band = 1; band < bands; ++band) {
    const double theta = std::numbers::pi * band / bands;
    for (int s = 0; s < segments; ++s) {
      const double phi = 2 * std::numbers::pi * s / segments;
      soup.nodes.push_back({centre.x + float(radius * std::sin(theta) * std::cos(phi)),
                            centre.y + float(radius * std::sin(theta) * std::sin(phi)),
                            centre.z + float(radius * std::cos(theta))});
    }
  }
  soup.nodes.push_back({centre.x, centre.y, centre.z - radius});
  const auto at = [&](int band, int s) {
    if (band == 0) return base;
    if (band == bands) return base + 1 + (bands - 1) * segments;
    return base + 1 + (band - 1) * segments + s % segments;
  };
  for (int band = 0; band < bands; ++band)
    for (int s = 0; s < segments; ++s) {
      if (band > 0) soup.faces.push_back({at(band, s), at(band + 1, s), at(band, s + 1)});
      if (band < bands - 1)
        soup.faces.push_back({at(band, s + 1), at(band + 1, s), at(band + 1, s + 1)});
    }
}

const TSoup& BumpySphere() {
  static const TSoup soup = [] {
    TSoup s;
    AddSphere(s, {0, 0, 0}, 50, 1000, 500);
    // Small spheres centred a little off the big one's surface, each cut by it along a loop.
    const TVector3f bumps[] = {{50.3f, 0.7f, 1.1f},   {-0.9f, 49.6f, 2.3f}, {3.1f, -1.7f, 50.2f},
                               {-35.2f, -35.9f, 0.4f}, {21.3f, 17.9f, -41.2f}};
    for (TVector3f b : bumps) AddSphere(s, b, 4, 40, 20);
    return s;
  }();
  return soup;
}

using TPairs = std::set<std::pair<int32_t, int32_t>>;

// Processor time of every thread of the process so far, in milliseconds: on a busy machine it
// tells a change of work from a change of load.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Processor time of the calling thread so far, in milliseconds: the work that no other thread
// shares, which bounds the wall time from below however many processors are free.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's time in the kernel so far, in milliseconds, and its minor page faults: fresh
// memory shows there (zeroing, page tables, large pages compacted or migrated), apart from the
// work itself.
std::pair<double, double> KernelMsAndMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_stime.tv_sec) * 1e3 + static_cast<double>(u.ru_stime.tv_usec) / 1e3,
          static_cast<double>(u.ru_minflt)};
}

// A 32-bit digest of everything the search recorded, in order (segments, touch points, faces
// filed by plane), so that a change of speed can be checked to change nothing else.
uint32_t RecordsDigest(const TIntegerMesh& mesh, const TQGB_SelfIntersectionContainer& c) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](int64_t v) {
    h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
  };
  const auto edge = [&](const TIntegerMeshEdge* e) { mix(e != nullptr ? e->index : -1); };
  const auto node = [&](const TIntegerMeshNode* n) { mix(n != nullptr ? n->index : -1); };
  const auto end = [&](const TSelfIntersectionEnd& e) {
    edge(e.edge);
    mix(e.numerator);
    mix(e.denominator);
    node(e.fromNode);
    node(e.toNode);
  };
  for (int32_t i = 0; i < c.GetCount(); ++i) {
    const TQGB_SelfIntersectionInfo& info = c.GetInfo(i);
    mix(info.index);
    mix(info.faceA->index);
    mix(info.faceB->index);
    end(info.end1);
    end(info.end2);
    edge(info.coincidentEdge1);
    edge(info.coincidentEdge2);
  }
  for (int32_t i = 0; i < c.GetTouchPointCount(); ++i) {
    end(c.GetTouchPoint(i).point);
    mix(c.GetTouchPoint(i).face->index);
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
    if (c.GetPlanarPatching().IsFaceMarked(mesh.GetFace(i))) mix(i);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void BM_SelfIntersection(benchmark::State& state) {
  const TSoup& soup = BumpySphere();
  auto source = testmeshes::MakeMesh(soup.nodes, soup.faces);
  const float unit =
      TCalculationThread_MeshSelfIntersection::GridUnitFor(source->GetLongestEdgeLength());
  // CGAL gets the grid coordinates that our search decides on, so that both answer for the
  // same mesh.
  SurfaceMesh sm;
  {
    const TIntegerMesh grid(*source, unit, true);
    std::vector<SurfaceMesh::Vertex_index> vertices;
    for (int32_t i = 0; i < grid.GetNodeCount(); ++i) {
      const TIntegerMeshNode* n = grid.GetNode(i);
      vertices.push_back(sm.add_vertex({double(n->x), double(n->y), double(n->z)}));
    }
    for (int32_t i = 0; i < grid.GetFaceCount(); ++i) {
      TIntegerMeshNode* c[3];
      GetIntegerFaceNodes(grid.GetFace(i), c[0], c[1], c[2]);
      sm.add_face(vertices[static_cast<size_t>(c[0]->index)],
                  vertices[static_cast<size_t>(c[1]->index)],
                  vertices[static_cast<size_t>(c[2]->index)]);
    }
  }
  double oursMs = 0, cgalMs = 0, copyMs = 0, cleanMs = 0, treeMs = 0, searchMs = 0;
  double oursCpuMs = 0, cgalCpuMs = 0, copyCpuMs = 0, treeCpuMs = 0, searchCpuMs = 0,
         oursThreadCpuMs = 0;
  double oursKernelMs = 0, oursMinorFaults = 0, searchKernelMs = 0, searchMinorFaults = 0,
         copyMinorFaults = 0;
  const auto since = [](auto from, auto to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  TPairs ours, theirs;
  double segments = 0, touchPoints = 0, digest = 0;
  for (auto _ : state) {
    const double startCpu = ProcessCpuMs();
    const double startThreadCpu = ThreadCpuMs();
    const auto startKernel = KernelMsAndMinorFaults();
    const auto start = std::chrono::steady_clock::now();
    TIntegerMesh mesh(*source, unit, true);
    const auto copied = std::chrono::steady_clock::now();
    copyCpuMs = ProcessCpuMs() - startCpu;
    copyMinorFaults = KernelMsAndMinorFaults().second - startKernel.second;
    mesh.RemoveZeroAreaFaces();
    TQGB_SelfIntersectionContainer container(mesh, mesh.GetGridUnit());
    const auto cleaned = std::chrono::steady_clock::now();
    const double cleanedCpu = ProcessCpuMs();
    const auto cleanedKernel = KernelMsAndMinorFaults();
    TIntegerBucketTree tree(mesh, TIntegerBucketTree::TBuild::DuringSearch);
    const auto built = std::chrono::steady_clock::now();
    const double builtCpu = ProcessCpuMs();
    tree.FindIntersections(container, nullptr, {});
    const auto middle = std::chrono::steady_clock::now();
    const double middleCpu = ProcessCpuMs();
    oursThreadCpuMs = ThreadCpuMs() - startThreadCpu;
    const auto middleKernel = KernelMsAndMinorFaults();
    oursKernelMs = middleKernel.first - startKernel.first;
    oursMinorFaults = middleKernel.second - startKernel.second;
    searchKernelMs = middleKernel.first - cleanedKernel.first;
    searchMinorFaults = middleKernel.second - cleanedKernel.second;
    copyMs = since(start, copied);
    cleanMs = since(copied, cleaned);
    treeMs = since(cleaned, built);
    searchMs = since(built, middle);
    std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> found;
    CGAL::Polygon_mesh_processing::self_intersections(sm, std::back_inserter(found));
    const auto end = std::chrono::steady_clock::now();
    oursCpuMs = middleCpu - startCpu;
    treeCpuMs = builtCpu - cleanedCpu;
    searchCpuMs = middleCpu - builtCpu;
    cgalCpuMs = ProcessCpuMs() - middleCpu;
    oursMs = std::chrono::duration<double, std::milli>(middle - start).count();
    cgalMs = std::chrono::duration<double, std::milli>(end - middle).count();
    state.SetIterationTime(oursMs / 1000.0);

    segments = container.GetCount();
    touchPoints = container.GetTouchPointCount();
    digest = RecordsDigest(mesh, container);
    ours.clear();
    theirs.clear();
    for (int32_t i = 0; i < container.GetCount(); ++i) {
      const TQGB_SelfIntersectionInfo& info = container.GetInfo(i);
      if (!IntegerFacesShareNode(info.faceA, info.faceB))
        ours.insert(std::minmax(info.faceA->index, info.faceB->index));
    }
    for (const auto& [f, g] : found) {
      const auto a = static_cast<int32_t>(f.idx()), b = static_cast<int32_t>(g.idx());
      if (!IntegerFacesShareNode(mesh.GetFace(a), mesh.GetFace(b)))
        theirs.insert(std::minmax(a, b));
    }
  }
  state.counters["faces"] = static_cast<double>(soup.faces.size());
  state.counters["ours_ms"] = oursMs;
  state.counters["cgal_ms"] = cgalMs;
  state.counters["copy_ms"] = copyMs;
  state.counters["clean_ms"] = cleanMs;
  state.counters["tree_ms"] = treeMs;
  state.counters["search_ms"] = searchMs;
  state.counters["ratio"] = oursMs / cgalMs;
  state.counters["ours_cpu_ms"] = oursCpuMs;
  state.counters["cgal_cpu_ms"] = cgalCpuMs;
  state.counters["ours_thread_cpu_ms"] = oursThreadCpuMs;
  state.counters["ours_kernel_ms"] = oursKernelMs;
  state.counters["ours_minor_faults"] = oursMinorFaults;
  state.counters["search_kernel_ms"] = searchKernelMs;
  state.counters["search_minor_faults"] = searchMinorFaults;
  state.counters["copy_cpu_ms"] = copyCpuMs;
  state.counters["copy_minor_faults"] = copyMinorFaults;
  state.counters["tree_cpu_ms"] = treeCpuMs;
  state.counters["search_cpu_ms"] = searchCpuMs;
  state.counters["ours_pairs"] = static_cast<double>(ours.size());
  state.counters["cgal_pairs"] = static_cast<double>(theirs.size());
  state.counters["same_pairs"] = ours == theirs ? 1 : 0;
  state.counters["segments"] = segments;
  state.counters["touch_points"] = touchPoints;
  state.counters["digest"] = digest;
}
BENCHMARK(BM_SelfIntersection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The steps on their own, many times over, for comparing one build with another on a busy
// machine: the tree alone, and the search in a tree built once. cpu_ms is the processor time of
// all threads per iteration.
struct TPrepared {
  std::unique_ptr<TQGM_BasicMesh> source;
  std::unique_ptr<TIntegerMesh> mesh;
};

TPrepared PreparedMesh() {
  const TSoup& soup = BumpySphere();
  TPrepared p;
  p.source = testmeshes::MakeMesh(soup.nodes, soup.faces);
  p.mesh = std::make_unique<TIntegerMesh>(
      *p.source,
      TCalculationThread_MeshSelfIntersection::GridUnitFor(p.source->GetLongestEdgeLength()),
      true);
  p.mesh->RemoveZeroAreaFaces();
  return p;
}

void BM_BucketTreeBuild(benchmark::State& state) {
  const TPrepared prepared = PreparedMesh();
  TIntegerMesh& mesh = *prepared.mesh;
  const double startCpu = ProcessCpuMs();
  for (auto _ : state) {
    TIntegerBucketTree tree(mesh);
    benchmark::DoNotOptimize(tree.GetNodeCount());
  }
  state.counters["cpu_ms"] =
      (ProcessCpuMs() - startCpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BucketTreeBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// The copy onto the integer grid alone, in a process whose heap holds the blocks of earlier
// copies: there it takes several times as long as in BM_SelfIntersection's fresh process, most
// of it in the allocator.
void BM_IntegerMeshCopy(benchmark::State& state) {
  const TPrepared prepared = PreparedMesh();
  const float unit = prepared.mesh->GetGridUnit();
  double cpuMs = 0;
  for (auto _ : state) {
    const double before = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    auto mesh = std::make_unique<TIntegerMesh>(*prepared.source, unit, true);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpuMs += ProcessCpuMs() - before;
    benchmark::DoNotOptimize(mesh->GetFaceCount());
  }
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IntegerMeshCopy)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

// Our whole timed part (copy, clean-up, tree and search) many times over on one source mesh,
// without CGAL: for profiling and for comparing builds.
void BM_SelfIntersectionOurs(benchmark::State& state) {
  const TSoup& soup = BumpySphere();
  auto source = testmeshes::MakeMesh(soup.nodes, soup.faces);
  const float unit =
      TCalculationThread_MeshSelfIntersection::GridUnitFor(source->GetLongestEdgeLength());
  const double startCpu = ProcessCpuMs();
  for (auto _ : state) {
    TIntegerMesh mesh(*source, unit, true);
    mesh.RemoveZeroAreaFaces();
    TQGB_SelfIntersectionContainer container(mesh, mesh.GetGridUnit());
    TIntegerBucketTree tree(mesh, TIntegerBucketTree::TBuild::DuringSearch);
    tree.FindIntersections(container, nullptr, {});
    benchmark::DoNotOptimize(container.GetCount());
  }
  state.counters["cpu_ms"] =
      (ProcessCpuMs() - startCpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelfIntersectionOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void BM_BucketTreeSearch(benchmark::State& state) {
  const TPrepared prepared = PreparedMesh();
  TIntegerMesh& mesh = *prepared.mesh;
  TIntegerBucketTree tree(mesh);
  const double startCpu = ProcessCpuMs();
  for (auto _ : state) {
    TQGB_SelfIntersectionContainer container(mesh, mesh.GetGridUnit());
    tree.FindIntersections(container, nullptr, {});
    benchmark::DoNotOptimize(container.GetCount());
  }
  state.counters["cpu_ms"] =
      (ProcessCpuMs() - startCpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BucketTreeSearch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
