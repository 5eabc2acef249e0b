// The repair kernels on large meshes, and admesh (the Debian package) on the same files:
//
// - degenerate-face removal at 0.002 of a sphere of 2,000,000 faces (its pole bands are
//   thinner than the grid step);
// - stitching at 0.005 and closing all holes of a sphere of about 1,000,000 faces cut into eight
//   pieces that lie 0.001 apart, with 1,000 small quadrilateral holes; admesh does the same with
//   --nearby --tolerance=0.005 --fill-holes;
// - closing one hole of 500 nodes (an open cylinder); admesh with --fill-holes;
// - a part's repair (its working mesh built through the mesh manager) running the built-in
//   "Default Repair" script on a sphere of about 2,000,000 faces cut into eight pieces 0.001
//   apart with 1,000 small holes; admesh with -n -t 0.01 -u -f -d.
//
// Our runs include reading the binary STL, as admesh's do. The files go to $KORVANE_BENCH_DIR
// when it is set, otherwise to the private temporary folder.
//
// Counters: peakMiB is the growth of the peak resident set during the run (ours) or the child's
// whole peak resident set (admesh).
#include "foundation/FastLists.h"
#include "bench/BenchMemory.h"
#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_STL.h"
#include "repair/QGM_BatchRepair.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/QGM_Mesh_Stitcher.h"
#include "foundation/Config.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/RepairActions.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/Bytes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

void WriteBinarySTL(const std::string& file, const std::vector<TSTLFacetRecord>& facets) {
  std::ofstream out(file, std::ios::binary);
  const char header[80] = "korvane repair benchmark";
  out.write(header, sizeof(header));
  out << UInt32Bytes(static_cast<uint32_t>(facets.size()));
  out.write(reinterpret_cast<const char*>(facets.data()),
            static_cast<std::streamsize>(facets.size() * sizeof(TSTLFacetRecord)));
}

std::unique_ptr<TQGM_BasicMesh> Load(const std::string& file) {
  TSTLFile stl(new TUniCodeFileStream(file, fmOpenRead | fmShareDenyWrite), true);
  return TQGM_BasicMesh::CreateFromSTLFile(stl, {});
}

// A UV sphere of radius 50; the quad filter may leave out quads (band, segment).
std::vector<TSTLFacetRecord> Sphere(int segments, int bands,
                                    const std::function<TVector3f(TVector3f)>& place,
                                    const std::function<bool(int, int)>& keepQuad) {
  const auto point = [&](int band, int segment) -> TVector3f {
    const double theta = std::numbers::pi * band / bands;
    const double phi = 2 * std::numbers::pi * (segment % segments) / segments;
    if (band == 0) return {0, 0, 50};
    if (band == bands) return {0, 0, -50};
    return {float(50 * std::sin(theta) * std::cos(phi)),
            float(50 * std::sin(theta) * std::sin(phi)), float(50 * std::cos(theta))};
  };
  std::vector<TSTLFacetRecord> facets;
  for (int band = 0; band < bands; ++band) {
    for (int s = 0; s < segments; ++s) {
      if (!keepQuad(band, s)) continue;
      const TVector3f a = point(band, s), b = point(band + 1, s), c = point(band + 1, s + 1),
                      d = point(band, s + 1);
      // A facet belongs to the piece of its centre; its corners move with the piece.
      const auto add = [&](TVector3f p, TVector3f q, TVector3f r) {
        const TVector3f centre{(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3,
                               (p.z + q.z + r.z) / 3};
        const TVector3f shift = place(centre);
        const auto moved = [&](TVector3f v) {
          return TVector3f{v.x + shift.x, v.y + shift.y, v.z + shift.z};
        };
        facets.push_back(Facet(moved(p), moved(q), moved(r)));
      };
      if (band > 0) add(a, b, d);
      if (band < bands - 1) add(d, b, c);
    }
  }
  return facets;
}

const std::string& DegenerateFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "repair_sphere_2m.stl";
    WriteBinarySTL(file, Sphere(1000, 1001, [](TVector3f) { return TVector3f{}; },
                                [](int, int) { return true; }));
    return file;
  }();
  return name;
}

// Eight pieces by octant, each moved by 0.0005 / sqrt 3 along its octant's diagonal, so that
// copies of one seam node lie up to 0.001 apart; 1,000 quads far from seams and from each
// other are left out.
std::string WritePieces(int segments, int bands, const std::string& fileName) {
  std::set<std::pair<int, int>> holes;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> band(4, bands / 7 - 4), segment(0, segments / 7 - 1);
  while (holes.size() < 1000) {
    const int b = band(random) * 7, s = segment(random) * 7 + 3;
    // Keep away from the octant seams: the meridians at multiples of 90 degrees and the
    // equator.
    const int quarter = segments / 4;
    if (std::abs(b - bands / 2) < 4 || s % quarter < 3 || s % quarter > quarter - 4) continue;
    holes.emplace(b, s);
  }
  const float d = 0.0005f / std::sqrt(3.0f);
  const auto place = [d](TVector3f c) {
    return TVector3f{c.x >= 0 ? d : -d, c.y >= 0 ? d : -d, c.z >= 0 ? d : -d};
  };
  const std::string file = BenchFolder() + fileName;
  WriteBinarySTL(file, Sphere(segments, bands, place,
                              [&](int b, int s) { return holes.count({b, s}) == 0; }));
  return file;
}

const std::string& PiecesFile() {
  static const std::string name = WritePieces(707, 708, "repair_pieces_1m.stl");
  return name;
}

const std::string& Pieces2MFile() {
  static const std::string name = WritePieces(1000, 1001, "repair_pieces_2m.stl");
  return name;
}

// An open cylinder: 500 segments, 20 rings, the bottom closed by a fan, the top open.
const std::string& CylinderFile() {
  static const std::string name = [] {
    const int segments = 500, rings = 20;
    const auto point = [&](int ring, int s) {
      const double phi = 2 * std::numbers::pi * (s % segments) / segments;
      return TVector3f{float(20 * std::cos(phi)), float(20 * std::sin(phi)), float(ring)};
    };
    std::vector<TSTLFacetRecord> facets;
    for (int s = 0; s < segments; ++s) {
      facets.push_back(Facet({0, 0, 0}, point(0, s + 1), point(0, s)));
      for (int ring = 0; ring < rings; ++ring) {
        facets.push_back(Facet(point(ring, s), point(ring, s + 1), point(ring + 1, s + 1)));
        facets.push_back(Facet(point(ring, s), point(ring + 1, s + 1), point(ring + 1, s)));
      }
    }
    const std::string file = BenchFolder() + "repair_cylinder_500.stl";
    WriteBinarySTL(file, facets);
    return file;
  }();
  return name;
}

// Runs admesh on the file; the child's wall time and peak resident set.
void RunAdmesh(benchmark::State& state, const std::vector<std::string>& options,
               const std::string& file) {
  std::vector<std::string> arguments{"admesh"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("--write-binary-stl=" + BenchFolder() + "repair_admesh_out.stl");
  arguments.push_back(file);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "admesh", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("admesh is not installed");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_DegenerateRemoval2M(benchmark::State& state) {
  const std::string& file = DegenerateFile();
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = Load(file);
    state.counters["faces"] = mesh->GetFaceCount();
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    state.ResumeTiming();
    TDegenerateFaceRemoval remover(std::move(mesh), 0.002f);
    remover.Execute();
    const auto result = remover.TakeResult();
    state.PauseTiming();
    state.counters["peakMiB"] = double(StatusKiB("VmHWM") - before) / 1024;
    state.counters["resultFaces"] = result->GetFaceCount();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DegenerateRemoval2M)->Unit(benchmark::kMillisecond)->Iterations(2);

void StitchAndClose(benchmark::State& state, const std::string& file, bool stitch) {
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto mesh = Load(file);
    TQGM_Mesh_Advanced advanced(*mesh);
    if (stitch) {
      TQGM_Mesh_Stitcher stitcher(advanced, 0.005f, false, nullptr);
      stitcher.Execute(nullptr);
    }
    TFastIntegerList added;
    const int32_t closed =
        TQGM_BatchRepair(advanced).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    state.counters["peakMiB"] = double(StatusKiB("VmHWM") - before) / 1024;
    state.counters["faces"] = advanced.GetFaceCount();
    state.counters["holesClosed"] = closed;
    int32_t borders = 0, faceless = 0;
    float length = 0;
    mesh->GetBorderStatistics(borders, faceless, length);
    state.counters["bordersLeft"] = borders;
  }
}

void BM_StitchAndCloseHoles1M(benchmark::State& state) {
  StitchAndClose(state, PiecesFile(), true);
}
BENCHMARK(BM_StitchAndCloseHoles1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_AdmeshStitchAndFill1M(benchmark::State& state) {
  RunAdmesh(state, {"--nearby", "--tolerance=0.005", "--iterations=1", "--fill-holes"},
            PiecesFile());
}
BENCHMARK(BM_AdmeshStitchAndFill1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_CloseOneHole500(benchmark::State& state) { StitchAndClose(state, CylinderFile(), false); }
BENCHMARK(BM_CloseOneHole500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_AdmeshFillOneHole500(benchmark::State& state) {
  RunAdmesh(state, {"--fill-holes"}, CylinderFile());
}
BENCHMARK(BM_AdmeshFillOneHole500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A checksum of the live faces in order, each by its three corners' positions and record
// indices: equal before and after a change of the kernels' inner workings when the result is.
double MeshChecksum(const TQGM_Mesh_Advanced& mesh) {
  uint32_t sum = 2166136261u;
  const auto add = [&sum](uint32_t word) { sum = (sum ^ word) * 16777619u; };
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
    for (const TMeshNodeRecord* node : corners) {
      add(static_cast<uint32_t>(node->Tag));
      for (const float c : {node->X, node->Y, node->Z}) add(std::bit_cast<uint32_t>(c));
    }
  }
  return sum;
}

void BM_DefaultRepairScript2M(benchmark::State& state) {
  const std::string& file = Pieces2MFile();
  ConfigHandler().RegisterAllDefaults();
  RegisterMeshRepairDefaults(ConfigHandler());
  TRepairActionHandler scripts;
  scripts.AddDefaultScripts();
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    TModuleOptionMeshContainer parts;
    parts.AddMesh(TUUID::CreateNew(), MeshManager().AddMesh(Load(file), nullptr, false), TMMatrix());
    TModuleOption_MeshRepair repair(&parts, nullptr);
    scripts.GetScript(0)->Execute(nullptr, repair);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    state.counters["peakMiB"] = double(StatusKiB("VmHWM") - before) / 1024;
    state.counters["faces"] = repair.GetLiveFaceCount();
    state.counters["holesLeft"] = repair.GetHoleCount();
    state.counters["shells"] = repair.GetShellCount();
    state.counters["checksum"] = MeshChecksum(repair.GetWorkingMesh());
  }
}
BENCHMARK(BM_DefaultRepairScript2M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_AdmeshDefaultRepair2M(benchmark::State& state) {
  RunAdmesh(state, {"-n", "-t", "0.01", "-u", "-f", "-d"}, Pieces2MFile());
}
BENCHMARK(BM_AdmeshDefaultRepair2M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
