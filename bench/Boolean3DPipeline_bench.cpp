// The whole exact boolean on two UV spheres of 131,072 and of 524,288 triangles each (radius 1,
// the second moved by half a radius), as difference, union and intersection, and the difference
// of two spheres of 8,192 and of 32,768:
//
// - TopBoolean: the operands merged as the workbench merges them (copied, the subtracted one
//   inverted, long edges split; the merged mesh's compact form where that applies) and the
//   pipeline on them, with W workers (1.5 per processor) and
//   with one (for a one-core figure, run it under taskset -c with one processor: the merge's
//   passes take every processor they are given); the time is the whole operation, from the
//   merge to the exported mesh, and the merged mesh goes as soon as the scene has read it, as
//   in the workbench; the counters give the seconds of each stage (merge, scene, also as processor time of all threads and of the calling
//   one; intersections, re-triangulation, winding numbers with the export, also as processor time
//   of its one thread; the intersections and the re-triangulation also as processor time of all
//   threads), the result's faces and volume (identical for every worker count) and the peak
//   resident set above the start in MiB, also as it stood when each stage ended, each stage's
//   own peak above the same start (own_peak_..., the peak restarted from the resident set as the
//   stage begins, nothing given back to the system), the resident set held once the scene,
//   the intersections and the re-triangulation are done, and per stage the minor page faults
//   (faults_..., a huge page counting once) and the processor time the kernel spent
//   (kernel_s_..., mostly on filling fresh pages);
// - BooleanOperandsWithLongEdges: the merge alone where an operand has edges to split (a box
//   minus a sphere of about a million triangles), which takes the placement of each operand's
//   nodes against the other's faces;
// - TopBooleanScene: the scene stage alone, for a difference, a few times over, and the processor
//   time of its edge planes apart (the pipeline makes them as the re-triangulation starts);
// - PipelineBucketTree: the intersection stage's bucket tree alone, built on the scene of the
//   difference with one thread and with W; the label digests the tree, equal for every thread
//   count;
// - PipelineIntersections: the intersection stage alone on the same scene, with one worker and
//   with W; the label digests its records in their order, equal for every worker count;
// - CGAL (when installed, release builds): Polygon_mesh_processing::corefine_and_compute_difference, _union and
//   _intersection on copies of the same meshes, with its result's faces, volume and peak memory.
//
// Run from the release build: build/release/bench/Boolean3DPipeline_bench. Each peer runs with its
// own allocator settings. By default (--memory_policy=program) the process takes the program's
// allocator policy first (SetProcessMemoryPolicy), which holds for the whole process once set and
// so would hold for CGAL too: CGAL is skipped then. With --memory_policy=default nothing is set,
// and korvane and CGAL both run with the C library's defaults. The counter memory_policy of the
// korvane benchmarks is 1 under the program's policy, 0 under the defaults.
#include "BenchMemory.h"
#include "boolean3d/BooleanOperands.h"
#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"
#include "foundation/ProcessMemory.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <benchmark/benchmark.h>

#include <cstring>

// CGAL's corefinement takes minutes to compile in the sanitizer build, where benchmarks are only
// built, never run: it is timed in release builds alone.
#if defined(KORVANE_HAVE_CGAL) && defined(NDEBUG)
#define KORVANE_TIME_CGAL_BOOLEANS
#endif

#ifdef KORVANE_TIME_CGAL_BOOLEANS
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <time.h>

namespace {

// Whether this run took the program's allocator policy (--memory_policy=program, the default).
bool ProgramMemoryPolicy = true;


using namespace booleantest;

struct TSpheres {
  std::unique_ptr<TQGM_BasicMesh> A, B;
};

const TSpheres& CachedSpheres(int64_t trianglesPerSphere) {
  static std::map<int64_t, TSpheres> cache;
  TSpheres& s = cache[trianglesPerSphere];
  if (!s.A) {
    // 2 x segments x (bands - 1) triangles, four segments to a band.
    int segments = 128;
    while (segments * segments / 2 < trianglesPerSphere) segments *= 2;
    const int bands = segments / 4 + 1;
    s.A = MakeSphere({0, 0, 0}, 1.0f, segments, bands);
    s.B = MakeSphere({0.5f, 0, 0}, 1.0f, segments, bands);
  }
  return s;
}

// FNV-1a over every face's corner coordinates, bit for bit, in face order: equal for equal
// meshes, the check that a change or another worker count left the result as it was.
std::string MeshHash(const TQGM_VirtualMesh& mesh) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    for (const TMeshNodeRecord* node : n)
      for (const float c : {node->X, node->Y, node->Z}) {
        uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xFFu)) * 1099511628211ull;
      }
  }
  char text[32];
  std::snprintf(text, sizeof text, "hash=%016llx", static_cast<unsigned long long>(h));
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The calling thread's processor time in seconds: for the stages that run on it alone (the
// winding numbers and the export), a figure a loaded machine disturbs far less than the clock.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's processor time in seconds, every thread's together: for the stages on the
// workers, the work done whatever the load and the worker count (at one worker, a locality
// measure the clock cannot give on a loaded machine).
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's minor page faults and its processor time in the kernel so far: per stage, the
// memory it faults in afresh (huge pages count once each) and the time the kernel spends on it.
struct TFaultReading {
  int64_t Faults = 0;
  double KernelSeconds = 0;
};
TFaultReading ReadFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_minflt, static_cast<double>(usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_stime.tv_usec) * 1e-6};
}

// Restarts the peak from the current resident set between two stages: unlike ResetPeak it gives
// nothing back to the system, so that the stages run as they would without it.
void RestartStagePeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Range 0: triangles per sphere; 1: 0 difference, 1 union, 2 intersection; 2: workers (0 = W).
void BM_TopBoolean(benchmark::State& state) {
  const TSpheres& s = CachedSpheres(state.range(0));
  const TOp op = state.range(1) == 0 ? TOp::Subtract : (state.range(1) == 1 ? TOp::Add : TOp::Intersect);
  const int32_t workers =
      state.range(2) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(2));
  double merge = 0, scene = 0, sceneProcess = 0, sceneThread = 0, intersections = 0, intersectionsProcess = 0, triangulation = 0, triangulationProcess = 0, winding = 0, windingThread = 0;
  int32_t faces = 0;
  int64_t peak = 0;
  // The peak above the start when each stage has ended: which stage sets it.
  int64_t peakScene = 0, peakIntersections = 0, peakTriangulation = 0;
  // Each stage's own peak above the start, which the stages before it may hide in the others.
  int64_t ownIntersections = 0, ownTriangulation = 0, ownExport = 0;
  // The resident set above the start once the scene, the intersections and the re-triangulation
  // are done: what the stages so far keep for those after them.
  int64_t heldAfterScene = 0, heldAfterIntersections = 0, heldAfterTriangulation = 0;
  double volume = 0;
  std::string hash;
  // Per stage (merge, scene, intersections, re-triangulation, winding numbers with the export).
  TFaultReading stageFaults[5];
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const int64_t base = StatusKiB("VmRSS");
    state.ResumeTiming();
    TFaultReading readings[6];
    readings[0] = ReadFaults();
    auto t = std::chrono::steady_clock::now();
    constexpr TBooleanOperandForm form = TBooleanOperandForm::CompactWherePossible;
    TMergedOperands merged = op == TOp::Subtract
                                 ? MergeOperands({s.A.get()}, {s.B.get()}, form)
                                 : MergeOperands({s.A.get(), s.B.get()}, {}, form);
    merge = Seconds(t);
    readings[1] = ReadFaults();
    t = std::chrono::steady_clock::now();
    const double sceneProcessStart = ProcessSeconds(), sceneThreadStart = ThreadSeconds();
    // The merged mesh, or its compact form, goes once the scene has read it, as in the workbench.
    TQGM_TopBoolean boolean = merged.Compact
                                  ? TQGM_TopBoolean(std::move(merged.Compact), merged.GridUnit)
                                  : TQGM_TopBoolean(std::move(merged.Mesh), merged.GridUnit);
    boolean.SetWorkerCount(workers);
    if (op == TOp::Subtract)
      boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
    scene = Seconds(t);
    readings[2] = ReadFaults();
    sceneProcess = ProcessSeconds() - sceneProcessStart;
    sceneThread = ThreadSeconds() - sceneThreadStart;
    peakScene = StatusKiB("VmHWM") - base;
    heldAfterScene = StatusKiB("VmRSS") - base;
    RestartStagePeak();
    t = std::chrono::steady_clock::now();
    const double processStart = ProcessSeconds();
    boolean.CalculateIntersections(nullptr, {});
    intersections = Seconds(t);
    readings[3] = ReadFaults();
    intersectionsProcess = ProcessSeconds() - processStart;
    ownIntersections = StatusKiB("VmHWM") - base;
    peakIntersections = std::max(peakScene, ownIntersections);
    heldAfterIntersections = StatusKiB("VmRSS") - base;
    RestartStagePeak();
    t = std::chrono::steady_clock::now();
    const double triangulationStart = ProcessSeconds();
    boolean.Triangulate(nullptr, {});
    triangulation = Seconds(t);
    readings[4] = ReadFaults();
    triangulationProcess = ProcessSeconds() - triangulationStart;
    ownTriangulation = StatusKiB("VmHWM") - base;
    peakTriangulation = std::max(peakIntersections, ownTriangulation);
    heldAfterTriangulation = StatusKiB("VmRSS") - base;
    RestartStagePeak();
    t = std::chrono::steady_clock::now();
    const double threadStart = ThreadSeconds();
    TQGM_BasicMesh result;
    if (op == TOp::Intersect)
      boolean.ExportIntersection(result, merged.PartCount, {}, nullptr);
    else
      boolean.ExportResult(result, nullptr, {});
    winding = Seconds(t);
    readings[5] = ReadFaults();
    for (int k = 0; k < 5; ++k)
      stageFaults[k] = {readings[k + 1].Faults - readings[k].Faults,
                        readings[k + 1].KernelSeconds - readings[k].KernelSeconds};
    windingThread = ThreadSeconds() - threadStart;
    faces = result.GetFaceCount();
    ownExport = StatusKiB("VmHWM") - base;
    peak = std::max(peakTriangulation, ownExport);
    state.PauseTiming();
    volume = Volume(result);
    hash = MeshHash(result);
    state.ResumeTiming();
  }
  state.SetLabel(hash);
  state.counters["volume"] = volume;
  state.counters["workers"] = workers;
  state.counters["memory_policy"] = ProgramMemoryPolicy ? 1 : 0;
  state.counters["merge_s"] = merge;
  state.counters["scene_s"] = scene;
  state.counters["scene_process_s"] = sceneProcess;
  state.counters["scene_thread_s"] = sceneThread;
  state.counters["intersections_s"] = intersections;
  state.counters["intersections_process_s"] = intersectionsProcess;
  state.counters["retriangulation_process_s"] = triangulationProcess;
  state.counters["retriangulation_s"] = triangulation;
  state.counters["winding_export_s"] = winding;
  state.counters["winding_export_thread_s"] = windingThread;
  state.counters["faces"] = faces;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["peak_scene_MiB"] = static_cast<double>(peakScene) / 1024.0;
  state.counters["peak_intersections_MiB"] = static_cast<double>(peakIntersections) / 1024.0;
  state.counters["peak_retriangulation_MiB"] = static_cast<double>(peakTriangulation) / 1024.0;
  state.counters["held_scene_MiB"] = static_cast<double>(heldAfterScene) / 1024.0;
  state.counters["held_intersections_MiB"] =
      static_cast<double>(heldAfterIntersections) / 1024.0;
  state.counters["held_retriangulation_MiB"] =
      static_cast<double>(heldAfterTriangulation) / 1024.0;
  state.counters["own_peak_intersections_MiB"] = static_cast<double>(ownIntersections) / 1024.0;
  state.counters["own_peak_retriangulation_MiB"] = static_cast<double>(ownTriangulation) / 1024.0;
  state.counters["own_peak_winding_export_MiB"] = static_cast<double>(ownExport) / 1024.0;
  const char* stages[5] = {"merge", "scene", "intersections", "retriangulation", "winding_export"};
  for (int k = 0; k < 5; ++k) {
    state.counters[std::string("faults_") + stages[k]] = static_cast<double>(stageFaults[k].Faults);
    state.counters[std::string("kernel_s_") + stages[k]] = stageFaults[k].KernelSeconds;
  }
}
BENCHMARK(BM_TopBoolean)
    ->ArgsProduct({{8192, 32768}, {0}, {0}})
    ->ArgsProduct({{131072, 524288}, {0, 1, 2}, {0}})
    ->ArgsProduct({{131072}, {0}, {1, 3, 8}})
    ->ArgsProduct({{524288}, {0}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What the workbench does before the pipeline, on the same spheres as BM_TopBoolean, each part
// through its own matrix. Range 0: triangles per sphere; 1: 0 the operands of a difference
// (merged, refined, shells counted, orientation unified, in the compact form where it applies), 1 the part check of both meshes side
// by side. The counter ns_per_input_face is the time per face of both spheres, process_s the
// processor time of all threads per run; the pipeline's time on the same spheres is
// BM_TopBoolean's.
void BM_BooleanOperands(benchmark::State& state) {
  const TSpheres& s = CachedSpheres(state.range(0));
  // The check recounts the orientation, which writes the face tags: on copies.
  const std::unique_ptr<TQGM_BasicMesh> a = TQGM_BasicMesh::CreateCopy(*s.A);
  const std::unique_ptr<TQGM_BasicMesh> b = TQGM_BasicMesh::CreateCopy(*s.B);
  const TMMatrix identity;
  const double inputFaces = static_cast<double>(a->GetFaceCount() + b->GetFaceCount());
  int32_t faces = 0;
  bool checked = false;
  double seconds = 0, process = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double processStart = ProcessSeconds();
    if (state.range(1) == 0) {
      const TBooleanOperands operands = PrepareBooleanOperands(
          {{a.get(), &identity, false}, {b.get(), &identity, true}}, TBooleanMode::Subtract,
          TBooleanOperandForm::CompactWherePossible);
      faces = operands.Compact ? static_cast<int32_t>(operands.Compact->Faces.size())
                               : operands.Mesh->GetFaceCount();
    } else {
      const TBooleanPartCheckReport report = CheckBooleanParts({{"A", a.get()}, {"B", b.get()}});
      checked = report.Valid && report.Oriented;
    }
    seconds += Seconds(start);
    process += ProcessSeconds() - processStart;
  }
  state.counters["ns_per_input_face"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * inputFaces);
  state.counters["process_s"] = process / static_cast<double>(state.iterations());
  state.counters["faces"] = faces;
  state.counters["checked"] = checked ? 1 : 0;
  state.counters["memory_policy"] = ProgramMemoryPolicy ? 1 : 0;
}
BENCHMARK(BM_BooleanOperands)
    ->ArgsProduct({{524288}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The operands of a difference whose kept part has edges long enough to be split, which the
// spheres above never have: a box of 24 mm minus a UV sphere of radius 10 (range 0: its
// segments; the sphere has 2 x segments^2 / 2 triangles), range 1: 0 the sphere inside the box,
// 1 through one of its walls, 2 the two swapped (the sphere minus the box, through its wall).
// Each operand's nodes are placed against the other's faces and the long edges split against
// them; the time is the whole merge.
void BM_BooleanOperandsWithLongEdges(benchmark::State& state) {
  const int32_t segments = static_cast<int32_t>(state.range(0));
  const int64_t placement = state.range(1);
  const std::unique_ptr<TQGM_BasicMesh> box = MakeBox({-12, -12, -12}, {12, 12, 12});
  const std::unique_ptr<TQGM_BasicMesh> sphere =
      MakeSphere({placement == 0 ? 0.3f : 12.3f, 0.2f, 0.1f}, 10, segments, segments / 2);
  TQGM_BasicMesh* kept = placement == 2 ? sphere.get() : box.get();
  TQGM_BasicMesh* subtracted = placement == 2 ? box.get() : sphere.get();
  int32_t faces = 0;
  for (auto _ : state) {
    const TBooleanOperands operands = PrepareBooleanOperands(
        {{kept, nullptr, false}, {subtracted, nullptr, true}}, TBooleanMode::Subtract,
        TBooleanOperandForm::CompactWherePossible);
    faces = operands.Compact ? static_cast<int32_t>(operands.Compact->Faces.size())
                             : operands.Mesh->GetFaceCount();
  }
  state.counters["faces"] = faces;
}
BENCHMARK(BM_BooleanOperandsWithLongEdges)
    ->ArgsProduct({{1024}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The front of BM_TopBoolean alone, a few times over: the operands of the difference merged in
// their compact form and the scene built from it, as the pipeline does, on every processor it is
// given (taskset -c for one). The counters give each step's wall and processor time on all threads per run, and
// its minor page faults: figures for the profiler, whose runs need not pay for the later stages.
void BM_BooleanFront(benchmark::State& state) {
  const TSpheres& s = CachedSpheres(state.range(0));
  double merge = 0, mergeProcess = 0, scene = 0, sceneProcess = 0;
  int64_t mergeFaults = 0, sceneFaults = 0;
  int32_t triangles = 0;
  for (auto _ : state) {
    TFaultReading readings[3];
    readings[0] = ReadFaults();
    auto t = std::chrono::steady_clock::now();
    double processStart = ProcessSeconds();
    TMergedOperands merged =
        MergeOperands({s.A.get()}, {s.B.get()}, TBooleanOperandForm::CompactWherePossible);
    merge += Seconds(t);
    mergeProcess += ProcessSeconds() - processStart;
    readings[1] = ReadFaults();
    t = std::chrono::steady_clock::now();
    processStart = ProcessSeconds();
    {
      TQGM_TopBoolean boolean = merged.Compact
                                    ? TQGM_TopBoolean(std::move(merged.Compact), merged.GridUnit)
                                    : TQGM_TopBoolean(std::move(merged.Mesh), merged.GridUnit);
      boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
      scene += Seconds(t);
      sceneProcess += ProcessSeconds() - processStart;
      readings[2] = ReadFaults();
      triangles = boolean.GetScene().GetTriangleCount();
    }
    mergeFaults += readings[1].Faults - readings[0].Faults;
    sceneFaults += readings[2].Faults - readings[1].Faults;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["merge_s"] = merge / runs;
  state.counters["merge_process_s"] = mergeProcess / runs;
  state.counters["scene_s"] = scene / runs;
  state.counters["scene_process_s"] = sceneProcess / runs;
  state.counters["faults_merge"] = static_cast<double>(mergeFaults) / runs;
  state.counters["faults_scene"] = static_cast<double>(sceneFaults) / runs;
  state.counters["triangles"] = triangles;
}
BENCHMARK(BM_BooleanFront)
    ->Arg(32768)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The scene stage alone, as BM_TopBoolean times it for a difference: the source mesh snapped to
// the grid, the scene built, the subtracted triangles weighted. Range 0: triangles per sphere.
// The counters give its processor time on all threads and on the calling one, per run, and the
// peak resident set above the start: figures for the profiler and for a loaded machine.
void BM_TopBooleanScene(benchmark::State& state) {
  const TSpheres& s = CachedSpheres(state.range(0));
  const TMergedOperands merged = MergeOperands({s.A.get()}, {s.B.get()});
  double process = 0, thread = 0, edgePlanes = 0, edgePlanesWall = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    ResetPeak();
    const int64_t base = StatusKiB("VmRSS");
    const double processStart = ProcessSeconds(), threadStart = ThreadSeconds();
    {
      TQGM_TopBoolean boolean(*merged.Mesh, merged.GridUnit);
      boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
      process += ProcessSeconds() - processStart;
      thread += ThreadSeconds() - threadStart;
      peak = std::max(peak, StatusKiB("VmHWM") - base);
      // The edge planes, which the pipeline leaves to the start of the re-triangulation, and
      // there in full width: they go once the re-triangulation's packages have copied them.
      state.PauseTiming();
      const double edgePlanesStart = ProcessSeconds();
      const auto edgePlanesWallStart = std::chrono::steady_clock::now();
      boolean.GetScene().PrepareEdgePlanes(0, false);
      edgePlanesWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - edgePlanesWallStart).count();
      edgePlanes += ProcessSeconds() - edgePlanesStart;
      state.ResumeTiming();
    }
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["process_s"] = process / runs;
  state.counters["thread_s"] = thread / runs;
  state.counters["edge_planes_process_s"] = edgePlanes / runs;
  state.counters["edge_planes_s"] = edgePlanesWall / runs;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["memory_policy"] = ProgramMemoryPolicy ? 1 : 0;
}
BENCHMARK(BM_TopBooleanScene)
    ->Arg(131072)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The scene of the difference of the spheres of the given size, built once for the stage benches.
const TQGM_TopBoolean* CachedDifferenceScene(int64_t trianglesPerSphere) {
  static std::map<int64_t, std::unique_ptr<TQGM_TopBoolean>> booleans;
  std::unique_ptr<TQGM_TopBoolean>& boolean = booleans[trianglesPerSphere];
  if (!boolean) {
    const TSpheres& s = CachedSpheres(trianglesPerSphere);
    const TMergedOperands merged = MergeOperands({s.A.get()}, {s.B.get()});
    boolean = std::make_unique<TQGM_TopBoolean>(*merged.Mesh, merged.GridUnit);
  }
  return boolean.get();
}

// The bucket tree of the intersection stage alone, on the scene the difference builds, with
// one thread and with W (range 1: 0 = W): its shape in the counters (buckets, leaves, deepest
// level, the pair total and the triangles its leaves list together), its time also as processor
// time of all threads and of the calling thread, and the minor page faults it takes.
void BM_PipelineBucketTree(benchmark::State& state) {
  const TQGM_TopBoolean* boolean = CachedDifferenceScene(state.range(0));
  const TTB_Scene& scene = boolean->GetScene();
  const int32_t threads =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  double process = 0, thread = 0;
  int64_t faults = 0;
  int64_t buckets = 0, depth = 0, listed = 0, pairTotal = 0;
  size_t leaves = 0;
  uint64_t digest = 0;
  int64_t peak = 0;
  double heldMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const int64_t base = StatusKiB("VmRSS");
    state.ResumeTiming();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double processStart = ProcessSeconds(), threadStart = ThreadSeconds();
    const TTB_SceneBucketTree tree(scene, threads);
    thread += ThreadSeconds() - threadStart;
    process += ProcessSeconds() - processStart;
    peak = std::max(peak, StatusKiB("VmHWM") - base);
    const int64_t held = StatusKiB("VmRSS") - base;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    faults += after.ru_minflt - before.ru_minflt;
    state.PauseTiming();
    buckets = 0;
    depth = 0;
    listed = 0;
    // FNV-1a over every bucket's box, walking down lower half first, and each leaf's place in
    // the list and its triangles: equal for equal trees.
    digest = 1469598103934665603ull;
    const auto add = [&](int64_t value) { digest = (digest ^ static_cast<uint64_t>(value)) * 1099511628211ull; };
    const auto walk = [&](const auto& self, const TTB_SceneBucket& bucket, int64_t level) -> void {
      ++buckets;
      depth = std::max(depth, level);
      listed += static_cast<int64_t>(bucket.GetTriangles().size());
      const TIntBox3D& box = bucket.GetBox();
      for (const int32_t c : {box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x,
                              box.Maximum.y, box.Maximum.z})
        add(c);
      add(bucket.IsLeaf());
      if (bucket.IsLeaf()) {
        add(static_cast<int64_t>(bucket.GetFirstTriangle()));
        for (const int32_t t : bucket.GetTriangles()) add(t);
        return;
      }
      self(self, *bucket.GetLowerChild(), level + 1);
      self(self, *bucket.GetUpperChild(), level + 1);
    };
    walk(walk, tree.GetRoot(), 0);
    leaves = tree.GetLeafCount();
    for (size_t i = 0; i < leaves; ++i) add(tree.GetLeaf(i).GetBox().Minimum.x);
    pairTotal = tree.GetPairTotal();
    heldMiB = static_cast<double>(held) / 1024.0;
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  char label[32];
  std::snprintf(label, sizeof label, "tree=%016llx", static_cast<unsigned long long>(digest));
  state.SetLabel(label);
  state.counters["threads"] = threads;
  state.counters["memory_policy"] = ProgramMemoryPolicy ? 1 : 0;
  state.counters["process_s"] = process / iterations;
  state.counters["thread_s"] = thread / iterations;
  state.counters["minor_faults"] = static_cast<double>(faults) / iterations;
  state.counters["triangles"] = scene.GetTriangleCount();
  state.counters["buckets"] = static_cast<double>(buckets);
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["depth"] = static_cast<double>(depth);
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["pair_total"] = static_cast<double>(pairTotal);
  // Resident set above the start: the most the build held at once, and what the tree keeps.
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["held_MiB"] = heldMiB;
}
BENCHMARK(BM_PipelineBucketTree)
    ->ArgsProduct({{131072, 524288}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The tree's top alone, as the intersection stage makes it (every triangle's box, the levels
// split on all threads down to the parts), with one worker and with W (range 1: 0 = W): its
// processor time on all threads beside the wall time.
void BM_PipelineBucketTop(benchmark::State& state) {
  const TQGM_TopBoolean* boolean = CachedDifferenceScene(state.range(0));
  const TTB_Scene& scene = boolean->GetScene();
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  double process = 0;
  size_t parts = 0;
  for (auto _ : state) {
    const double processStart = ProcessSeconds();
    const TTB_SceneBucketTop top(scene, workers);
    process += ProcessSeconds() - processStart;
    parts = top.GetPartCount();
  }
  state.counters["workers"] = workers;
  state.counters["process_s"] = process / static_cast<double>(state.iterations());
  state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_PipelineBucketTop)
    ->ArgsProduct({{524288}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// The intersection stage alone as the pipeline runs it (the tree's top, its parts split and
// their pairs tested by the workers, the records merged), on the scene the difference builds,
// with one worker and with W (range 1: 0 = W): its time also as processor time of all threads,
// the wall time of the tree's top alone (top_s), the minor page faults it takes, the records it finds, and in the label a digest of the
// records in their order, equal for every worker count.
void BM_PipelineIntersections(benchmark::State& state) {
  const TQGM_TopBoolean* boolean = CachedDifferenceScene(state.range(0));
  // The stage only reads the scene.
  TTB_Scene& scene = const_cast<TTB_Scene&>(boolean->GetScene());
  const int32_t workers =
      state.range(1) == 0 ? MultiCoreThreadCount() : static_cast<int32_t>(state.range(1));
  double process = 0, topWall = 0;
  int64_t faults = 0;
  uint64_t digest = 0;
  int32_t records = 0;
  for (auto _ : state) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double processStart = ProcessSeconds();
    std::unique_ptr<TTB_IntersectionContainer> container;
    {
      const auto topStart = std::chrono::steady_clock::now();
      const TTB_SceneBucketTop top(scene, workers);
      topWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - topStart).count();
      TMultiCoreCalculation_TBIntersection calculation(scene, top, workers);
      TMultiCoreOfflineCalculation runner(calculation, workers);
      if (!runner.Run(nullptr)) state.SkipWithError("the intersection stage failed");
      container = calculation.GetResult();
    }
    process += ProcessSeconds() - processStart;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    faults += after.ru_minflt - before.ru_minflt;
    state.PauseTiming();
    records = container->GetCount();
    digest = 1469598103934665603ull;
    const auto add = [&](int64_t value) { digest = (digest ^ static_cast<uint64_t>(value)) * 1099511628211ull; };
    for (int32_t i = 0; i < records; ++i) {
      const TTB_IntersectionRecord& r = container->GetIntersection(i);
      add(r.LowerTriangle);
      add(r.HigherTriangle);
      add(r.FirstEnd);
      add(r.SecondEnd);
    }
    container.reset();
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  char label[40];
  std::snprintf(label, sizeof label, "records=%016llx", static_cast<unsigned long long>(digest));
  state.SetLabel(label);
  state.counters["workers"] = workers;
  state.counters["process_s"] = process / iterations;
  state.counters["top_s"] = topWall / iterations;
  state.counters["minor_faults"] = static_cast<double>(faults) / iterations;
  state.counters["triangles"] = scene.GetTriangleCount();
  state.counters["records"] = records;
}
BENCHMARK(BM_PipelineIntersections)
    ->ArgsProduct({{131072, 524288}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

#ifdef KORVANE_TIME_CGAL_BOOLEANS
using TCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using TCgalMesh = CGAL::Surface_mesh<TCgalKernel::Point_3>;

TCgalMesh CgalMesh(const TQGM_BasicMesh& mesh) {
  TCgalMesh result;
  std::map<const TMeshNodeRecord*, TCgalMesh::Vertex_index> vertices;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
    TCgalMesh::Vertex_index v[3];
    for (int k = 0; k < 3; ++k) {
      const auto [it, added] = vertices.try_emplace(n[k]);
      if (added) it->second = result.add_vertex(TCgalKernel::Point_3(n[k]->X, n[k]->Y, n[k]->Z));
      v[k] = it->second;
    }
    result.add_face(v[0], v[1], v[2]);
  }
  return result;
}

void BM_CGALBoolean(benchmark::State& state) {
  if (ProgramMemoryPolicy) {
    state.SkipWithError("CGAL runs with the C library's allocator defaults: --memory_policy=default");
    return;
  }
  const TSpheres& s = CachedSpheres(state.range(0));
  const TCgalMesh a = CgalMesh(*s.A), b = CgalMesh(*s.B);
  size_t faces = 0;
  int64_t peak = 0;
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TCgalMesh first = a, second = b, out;
    ResetPeak();
    const int64_t base = StatusKiB("VmRSS");
    state.ResumeTiming();
    namespace PMP = CGAL::Polygon_mesh_processing;
    if (state.range(1) == 0) PMP::corefine_and_compute_difference(first, second, out);
    else if (state.range(1) == 1) PMP::corefine_and_compute_union(first, second, out);
    else PMP::corefine_and_compute_intersection(first, second, out);
    faces = out.number_of_faces();
    peak = StatusKiB("VmHWM") - base;
    state.PauseTiming();
    volume = CGAL::to_double(PMP::volume(out));
    state.ResumeTiming();
  }
  state.counters["volume"] = volume;
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_CGALBoolean)
    ->ArgsProduct({{8192, 32768}, {0}})
    ->ArgsProduct({{131072, 524288}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

} // namespace

// The program's own allocator policy, so that the peaks are those the program reaches, unless
// --memory_policy=default asks for the C library's defaults.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory_policy=default") == 0)
      ProgramMemoryPolicy = false;
    else if (std::strcmp(argv[i], "--memory_policy=program") == 0)
      ProgramMemoryPolicy = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  if (ProgramMemoryPolicy) SetProcessMemoryPolicy();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
