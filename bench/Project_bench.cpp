// Saving and loading a project of 100 parts totalling 5,000,000 faces: every mesh goes through
// the mesh manager and is stored as a compact mesh stream (SaveMeshes), and comes back through
// LoadMeshes. The project file lives in the private temporary folder, removed at exit.
//
// Counters: faces in the project, the file size in MiB, the processor time of all threads per
// run (cpu_s: steadier than the wall time on a shared machine) and the resident set's peak rise
// above what it was before the runs (peak_rise_MiB).
#include "bench/BenchMemory.h"
#include "foundation/FileStreams.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/MorlProject.h"
#include "scene/QGM_MeshManager.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int PartCount = 100;
// A torus of Around x Across quads: 2 x 250 x 100 = 50,000 faces per part.
constexpr int Around = 250;
constexpr int Across = 100;

// A closed torus; each part gets its own radius, so that no two meshes are the same.
std::unique_ptr<TQGM_BasicMesh> Torus(float radius) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (int i = 0; i < Around; ++i)
    for (int j = 0; j < Across; ++j) {
      const double u = 2 * std::numbers::pi * i / Around;
      const double v = 2 * std::numbers::pi * j / Across;
      TMeshNodeRecord* node = mesh->AddNode();
      node->X = static_cast<float>((radius + 10 * std::cos(v)) * std::cos(u));
      node->Y = static_cast<float>((radius + 10 * std::cos(v)) * std::sin(u));
      node->Z = static_cast<float>(10 * std::sin(v));
      nodes.push_back(node);
    }
  const auto at = [&](int i, int j) { return nodes[static_cast<size_t>((i % Around) * Across + j % Across)]; };
  // Per grid point: the edge along u, the edge along v and the diagonal of its quad.
  std::vector<TMeshEdgeRecord*> alongU, alongV, diagonal;
  for (int i = 0; i < Around; ++i)
    for (int j = 0; j < Across; ++j) {
      alongU.push_back(mesh->AddEdge(at(i, j), at(i + 1, j)));
      alongV.push_back(mesh->AddEdge(at(i, j), at(i, j + 1)));
      diagonal.push_back(mesh->AddEdge(at(i, j), at(i + 1, j + 1)));
    }
  const auto index = [](int i, int j) { return static_cast<size_t>((i % Around) * Across + j % Across); };
  for (int i = 0; i < Around; ++i)
    for (int j = 0; j < Across; ++j) {
      mesh->AddFace(alongU[index(i, j)], alongV[index(i + 1, j)], diagonal[index(i, j)]);
      mesh->AddFace(diagonal[index(i, j)], alongU[index(i, j + 1)], alongV[index(i, j)]);
    }
  return mesh;
}

// The parts' meshes, held once by the mesh manager for the whole run.
std::vector<TUUID>& PartMeshes() {
  static std::vector<TUUID> uuids = [] {
    std::vector<TUUID> made;
    for (int k = 0; k < PartCount; ++k) {
      TQGM_MeshManagerEntry& entry =
          MeshManager().AddMesh(Torus(20.0f + 0.5f * static_cast<float>(k)), nullptr, true);
      entry.AddRef();
      made.push_back(entry.GetUUID());
    }
    return made;
  }();
  return uuids;
}

// User and system time of all the process's threads so far, in seconds.
double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Measures the processor time and the peak resident set of the timed part of the runs.
class TRunCosts {
public:
  TRunCosts() {
    ResetPeak();
    Start = StatusKiB("VmRSS");
  }
  void Begin() { Started = ProcessSeconds(); }
  void End() { Seconds += ProcessSeconds() - Started; }
  void Report(benchmark::State& state) const {
    state.counters["cpu_s"] = Seconds / static_cast<double>(state.iterations());
    state.counters["peak_rise_MiB"] = static_cast<double>(StatusKiB("VmHWM") - Start) / 1024;
  }

private:
  int64_t Start = 0;
  double Started = 0;
  double Seconds = 0;
};

std::string ProjectFile() { return GetTempFolder() + "bench.morlproject"; }

void SaveProject() {
  auto project =
      TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(ProjectFile(), 2));
  project->SaveTextures();
  project->SaveMeshes(nullptr);
  TXMLFile document(true);
  project->SaveXMLData(document);
  project->finish();
}

void BM_SaveProject(benchmark::State& state) {
  PartMeshes();
  TRunCosts costs;
  for (auto _ : state) {
    costs.Begin();
    SaveProject();
    costs.End();
  }
  costs.Report(state);
  const int64_t size = TUniCodeFileStream(ProjectFile(), fmOpenRead).GetSize();
  state.counters["faces"] = static_cast<double>(PartCount) * Around * Across * 2;
  state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(2);

// Loads into a mesh manager that holds none of the project's meshes.
void BM_LoadProject(benchmark::State& state) {
  PartMeshes();
  SaveProject();
  TRunCosts costs;
  for (auto _ : state) {
    state.PauseTiming();
    FreeMeshManager();
    state.ResumeTiming();
    costs.Begin();
    auto project = TMorlProject_Version2::Create(
        TMorlProjectDataHandler_File::CreateOpen(ProjectFile()));
    project->LoadTextures();
    project->LoadMeshes(nullptr);
    benchmark::DoNotOptimize(MeshManager().GetEntryCount());
    costs.End();
  }
  costs.Report(state);
  if (MeshManager().GetEntryCount() != PartCount) state.SkipWithError("parts missing after load");
  state.counters["faces"] = static_cast<double>(PartCount) * Around * Across * 2;
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
