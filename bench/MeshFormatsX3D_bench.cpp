// Importing and exporting an X3D file of a grid of 999,696 triangles, written by the benchmark
// itself, side by side with assimp's X3D import of the same file (assimp is told to
// triangulate and join identical vertices, so that it builds what our reader builds). The
// binary encoding is written and read back too; its size is reported as a counter.
//
// The files go to $KORVANE_BENCH_DIR when it is set, otherwise to the private temporary folder.
#include "bench/BenchMemory.h"
#include "foundation/FileStreams.h"
#include "meshformats/QGM_MeshWriter_X3D.h"
#include "meshformats/QGM_Mesh_X3D.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int Columns = 708;
constexpr int Rows = 706;

// One IndexedFaceSet of quadrangles split by hand into triangles, in metres.
const std::string& X3DFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "grid.x3d";
    std::ofstream out(file);
    out << "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Interchange' version='3.0'>"
           "<Scene><Shape><IndexedFaceSet coordIndex='";
    for (int j = 0; j < Rows; ++j) {
      for (int i = 0; i < Columns; ++i) {
        const int a = j * (Columns + 1) + i, b = a + 1, c = a + Columns + 2, d = a + Columns + 1;
        out << a << ' ' << b << ' ' << c << " -1 " << a << ' ' << c << ' ' << d << " -1\n";
      }
    }
    out << "'><Coordinate point='";
    for (int j = 0; j <= Rows; ++j) {
      for (int i = 0; i <= Columns; ++i) {
        out << i * 0.001 << ' ' << j * 0.001 << ' ' << ((i * 7 + j * 13) % 17) * 0.00001 << '\n';
      }
    }
    out << "'/></IndexedFaceSet></Shape></Scene></X3D>\n";
    return file;
  }();
  return name;
}

template <class Writer>
const std::string& WrittenFile(const char* extension) {
  static const std::string name = [&] {
    TQGM_Mesh_X3DFile mesh(X3DFile(), nullptr, false);
    const std::string out = BenchFolder() + "grid_out." + extension;
    TUniCodeFileStream stream(out, fmCreate);
    Writer writer(stream, false, true, "grid_out", BenchFolder());
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
    return out;
  }();
  return name;
}

void Import(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TQGM_Mesh_X3DFile mesh(file, nullptr, false);
    mesh.ApplyMaterialColours();
    state.counters["faces"] = mesh.GetFaceCount();
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void BM_X3DImport(benchmark::State& state) { Import(state, X3DFile()); }
void BM_X3DBImport(benchmark::State& state) {
  Import(state, WrittenFile<TQGM_MeshWriter_X3DB>("x3db"));
}

template <class Writer>
void Export(benchmark::State& state, const char* extension) {
  TQGM_Mesh_X3DFile mesh(X3DFile(), nullptr, false);
  const std::string out = BenchFolder() + "grid_export." + extension;
  for (auto _ : state) {
    TUniCodeFileStream stream(out, fmCreate);
    Writer writer(stream, false, true, "grid_export", BenchFolder());
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_X3DExport(benchmark::State& state) { Export<TQGM_MeshWriter_X3D>(state, "x3d"); }
void BM_X3DBExport(benchmark::State& state) { Export<TQGM_MeshWriter_X3DB>(state, "x3db"); }

void BM_AssimpX3DImport(benchmark::State& state) {
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFile(X3DFile(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    if (scene == nullptr) {
      state.SkipWithError(importer.GetErrorString());
      return;
    }
    double faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    state.counters["faces"] = faces;
  }
}

}  // namespace

BENCHMARK(BM_X3DImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AssimpX3DImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_X3DExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_X3DBExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_X3DBImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
