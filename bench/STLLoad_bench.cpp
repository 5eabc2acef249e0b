// Loading STL files into a basic mesh with merged vertices: a binary sphere of 2,000,000
// facets and an ASCII sphere of 200,000 facets, written by the benchmark itself.
//
// The files go to $KORVANE_BENCH_DIR when it is set (and stay there, so that other tools can
// be timed on the same files, e.g. `time admesh -e $KORVANE_BENCH_DIR/sphere_binary.stl`),
// otherwise to the private temporary folder, which is removed at exit.
//
// Counters: facets and nodes of the mesh, the mesh's own record memory in MiB, and the peak
// memory of the load (resident set above what was resident before it) as a multiple of that.
#include "bench/BenchMemory.h"
#include "bench/SphereFacets.h"
#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string& BinaryFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "sphere_binary.stl";
    WriteSphereSTL(file);
    return file;
  }();
  return name;
}

const std::string& AsciiFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "sphere_ascii.stl";
    std::ofstream out(file, std::ios::binary);
    const auto number = [](float v) {
      char buffer[32];
      const auto end =
          std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::scientific, 6).ptr;
      return std::string(buffer, end);
    };
    out << "solid sphere\n";
    ForEachSphereFacet(400, 251, [&](const TSTLFacetRecord& f) {
      out << "  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n    outer loop\n";
      for (int k = 0; k < 3; ++k) {
        const TVector3f c = f.Corners[k];
        out << "      vertex " << number(c.x) << ' ' << number(c.y) << ' ' << number(c.z) << '\n';
      }
      out << "    endloop\n  endfacet\n";
    });
    out << "endsolid sphere\n";
    return file;
  }();
  return name;
}

double MeshMiB(const TQGM_BasicMesh& mesh) {
  const double bytes = double(mesh.GetNodeCount()) * sizeof(TMeshNodeRecord) +
                       double(mesh.GetEdgeCount()) * sizeof(TMeshEdgeRecord) +
                       double(mesh.GetFaceCount()) * sizeof(TMeshFaceRecord);
  return bytes / (1 << 20);
}

void Report(benchmark::State& state, const TQGM_BasicMesh& mesh, double peakMiB) {
  state.counters["facets"] = mesh.GetFaceCount();
  state.counters["nodes"] = mesh.GetNodeCount();
  state.counters["meshMiB"] = MeshMiB(mesh);
  state.counters["peakPerMesh"] = peakMiB / MeshMiB(mesh);
}

void BM_LoadBinarySTL(benchmark::State& state) {
  const std::string& file = BinaryFile();
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    state.ResumeTiming();
    TSTLFile stl(new TUniCodeFileStream(file, fmOpenRead | fmShareDenyWrite), true);
    const auto mesh = TQGM_BasicMesh::CreateFromSTLFile(stl, {});
    state.PauseTiming();
    Report(state, *mesh, double(StatusKiB("VmHWM") - before) / 1024);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadBinarySTL)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadAsciiSTL(benchmark::State& state) {
  const std::string& file = AsciiFile();
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    state.ResumeTiming();
    TUniCodeFileStream stream(file, fmOpenRead | fmShareDenyWrite);
    TAsciiSTL stl(stream, {});
    const auto mesh = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true);
    state.PauseTiming();
    Report(state, *mesh, double(StatusKiB("VmHWM") - before) / 1024);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadAsciiSTL)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
