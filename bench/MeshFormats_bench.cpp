// Importing and exporting OBJ, binary PLY and VRML files of a grid of 1,000,000 triangles,
// written by the benchmark itself, side by side with assimp on the same files (assimp is told
// to triangulate and join identical vertices, so that it builds what our readers build); each
// of our imports runs once without and once with a progress handler. The
// grid also goes through 3DS beside assimp, through AMF (beside assimp on a tenth of the grid,
// the whole being too much for assimp's AMF import), through 3MF beside lib3mf's bare read of
// the same package, and through X3D and binary X3D, written by our writers, beside assimp's
// X3D import. assimp reads neither binary X3D nor VRML: the VRML reader runs beside tovrmlx3d,
// and beside assimp on the X3D file of the same grid. Our readers are the ones the table of
// mesh readers gives the extension, after-steps included, as the import runs them. The file
// sizes and the peak resident memory above the process's before the run are reported as
// counters.
//
// The files go to $KORVANE_BENCH_DIR when it is set, otherwise to the private temporary folder.
#include "bench/BenchMemory.h"
#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "meshformats/Lib3MF.h"
#include "meshformats/MeshReaderTable.h"
#include "meshformats/QGM_MeshWriter_3DS.h"
#include "meshformats/QGM_MeshWriter_3MF.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter_OBJ.h"
#include "meshformats/QGM_MeshWriter_PLY.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/QGM_MeshWriter_X3D.h"
#include "meshformats/QGM_Mesh_PLY.h"

#include <cstdlib>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// 708 x 706 cells of two triangles: 999,696 triangles.
constexpr int Columns = 708;
constexpr int Rows = 706;

int Vertex(int i, int j) { return j * (Columns + 1) + i; }

float Height(int i, int j) { return static_cast<float>((i * 7 + j * 13) % 17) * 0.01f; }

const std::string& ObjFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "grid.obj";
    std::ofstream out(file);
    for (int j = 0; j <= Rows; ++j) {
      for (int i = 0; i <= Columns; ++i) out << "v " << i << ' ' << j << ' ' << Height(i, j) << '\n';
    }
    for (int j = 0; j < Rows; ++j) {
      for (int i = 0; i < Columns; ++i) {
        const int a = Vertex(i, j) + 1, b = Vertex(i + 1, j) + 1, c = Vertex(i + 1, j + 1) + 1,
                  d = Vertex(i, j + 1) + 1;
        out << "f " << a << ' ' << b << ' ' << c << "\nf " << a << ' ' << c << ' ' << d << '\n';
      }
    }
    return file;
  }();
  return name;
}

// The first rows of the grid as binary PLY.
void WriteGridPly(const std::string& file, int rows) {
  std::ofstream out(file, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << (Columns + 1) * (rows + 1)
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
      << 2 * Columns * rows << "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= Columns; ++i) {
      const float p[3] = {static_cast<float>(i), static_cast<float>(j), Height(i, j)};
      out.write(reinterpret_cast<const char*>(p), sizeof p);
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < Columns; ++i) {
      const int a = Vertex(i, j), b = Vertex(i + 1, j), c = Vertex(i + 1, j + 1),
                d = Vertex(i, j + 1);
      const int faces[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& f : faces) {
        const unsigned char three = 3;
        out.write(reinterpret_cast<const char*>(&three), 1);
        out.write(reinterpret_cast<const char*>(f), sizeof f);
      }
    }
  }
}

const std::string& PlyFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "grid.ply";
    WriteGridPly(file, Rows);
    return file;
  }();
  return name;
}

// Written by our VRML writer from the PLY grid.
const std::string& VrmlFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "grid.wrl";
    TQGM_Mesh_PLYFile mesh(PlyFile(), nullptr, nullptr);
    TUniCodeFileStream stream(file, fmCreate);
    TQGM_MeshWriter_VRML writer(stream, false, true, "grid", BenchFolder());
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
    return file;
  }();
  return name;
}

// The peak resident memory of the timed iterations above what the process held before them.
class TPeakMemory {
public:
  TPeakMemory() {
    ResetPeak();
    Base = StatusKiB("VmRSS");
  }
  void Report(benchmark::State& state) const {
    state.counters["peak_MiB"] = static_cast<double>(StatusKiB("VmHWM") - Base) / 1024;
  }

private:
  int64_t Base = 0;
};

// With a progress handler the reader runs as the import runs it, which always passes one; the
// handler's event only counts, where the import's repaints its dialog.
void Import(benchmark::State& state, const char* extension, const std::string& file,
            bool withProgress = false) {
  const TMeshReaderEntry* reader = FindMeshReader(extension);
  const TPeakMemory peak;
  int64_t events = 0;
  TProgressHandler handler([&events](int32_t, const std::string&) { ++events; });
  TProgressHandler* progress = withProgress ? &handler : nullptr;
  for (auto _ : state) {
    const std::unique_ptr<TQGM_BasicMesh> mesh = reader->ReadFile(file, nullptr, progress, nullptr);
    benchmark::DoNotOptimize(mesh->GetFaceCount());
    state.counters["faces"] = mesh->GetFaceCount();
  }
  if (withProgress) state.counters["progress_events"] = static_cast<double>(events);
  peak.Report(state);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(file)));
}

void BM_OBJImport(benchmark::State& state) { Import(state, ".obj", ObjFile()); }
void BM_PLYImport(benchmark::State& state) { Import(state, ".ply", PlyFile()); }
void BM_VRMLImport(benchmark::State& state) { Import(state, ".wrl", VrmlFile()); }
void BM_OBJImportWithProgress(benchmark::State& state) { Import(state, ".obj", ObjFile(), true); }
void BM_PLYImportWithProgress(benchmark::State& state) { Import(state, ".ply", PlyFile(), true); }
void BM_VRMLImportWithProgress(benchmark::State& state) {
  Import(state, ".wrl", VrmlFile(), true);
}

// tovrmlx3d (Debian view3dscene) parsing the same file and writing it back as classic VRML to
// nowhere: the peer's parse plus a cheap write.
void BM_Tovrmlx3dParse(benchmark::State& state) {
  if (!std::filesystem::exists("/usr/bin/tovrmlx3d")) {
    state.SkipWithError("view3dscene not installed");
    return;
  }
  const std::string command = "/usr/bin/tovrmlx3d '" + VrmlFile() + "' > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("tovrmlx3d failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(VrmlFile())));
}

template <class Writer>
void Export(benchmark::State& state, const char* extension) {
  TQGM_Mesh_PLYFile mesh(PlyFile(), nullptr, nullptr);
  const std::string out = BenchFolder() + "grid_out." + extension;
  for (auto _ : state) {
    TUniCodeFileStream stream(out, fmCreate);
    Writer writer(stream, false, true, "grid_out", BenchFolder());
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(out)));
}

void BM_OBJExport(benchmark::State& state) { Export<TQGM_MeshWriter_OBJ>(state, "obj"); }
void BM_PLYExport(benchmark::State& state) { Export<TQGM_MeshWriter_PLY>(state, "ply"); }
void BM_VRMLExport(benchmark::State& state) { Export<TQGM_MeshWriter_VRML>(state, "wrl"); }

void AssimpImport(benchmark::State& state, const std::string& file) {
  const TPeakMemory peak;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFile(file, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    if (scene == nullptr) {
      state.SkipWithError(importer.GetErrorString());
      return;
    }
    double faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    state.counters["faces"] = faces;
  }
  peak.Report(state);
}

void BM_AssimpOBJImport(benchmark::State& state) { AssimpImport(state, ObjFile()); }
void BM_AssimpPLYImport(benchmark::State& state) { AssimpImport(state, PlyFile()); }

void AssimpExport(benchmark::State& state, const char* format, const char* extension) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(PlyFile(), aiProcess_JoinIdenticalVertices);
  const std::string out = BenchFolder() + "grid_assimp." + extension;
  for (auto _ : state) {
    Assimp::Exporter exporter;
    if (exporter.Export(scene, format, out) != aiReturn_SUCCESS) {
      state.SkipWithError(exporter.GetErrorString());
      return;
    }
  }
}

void BM_AssimpOBJExport(benchmark::State& state) { AssimpExport(state, "objnomtl", "obj"); }
void BM_AssimpPLYExport(benchmark::State& state) { AssimpExport(state, "ply", "ply"); }

// The grid written once by one of our writers.
template <class Writer>
std::string WrittenFile(const char* extension) {
  TQGM_Mesh_PLYFile mesh(PlyFile(), nullptr, nullptr);
  const std::string out = BenchFolder() + "grid." + extension;
  TUniCodeFileStream stream(out, fmCreate);
  Writer writer(stream, false, true, "grid", BenchFolder());
  writer.WriteHeader();
  writer.WriteMesh(mesh, nullptr, nullptr);
  writer.WriteFooter(nullptr);
  writer.finish();
  stream.finish();
  return out;
}

const std::string& ThreeDSFile() {
  static const std::string name = WrittenFile<TQGM_MeshWriter_3DS>("3ds");
  return name;
}

void BM_3DSImport(benchmark::State& state) { Import(state, ".3ds", ThreeDSFile()); }
void BM_3DSImportWithProgress(benchmark::State& state) {
  Import(state, ".3ds", ThreeDSFile(), true);
}

const std::string& X3DFile() {
  static const std::string name = WrittenFile<TQGM_MeshWriter_X3D>("x3d");
  return name;
}

const std::string& X3DBFile() {
  static const std::string name = WrittenFile<TQGM_MeshWriter_X3DB>("x3db");
  return name;
}

void BM_X3DImport(benchmark::State& state) { Import(state, ".x3d", X3DFile()); }
void BM_X3DBImport(benchmark::State& state) { Import(state, ".x3db", X3DBFile()); }
void BM_X3DImportWithProgress(benchmark::State& state) { Import(state, ".x3d", X3DFile(), true); }
void BM_X3DBImportWithProgress(benchmark::State& state) {
  Import(state, ".x3db", X3DBFile(), true);
}
void BM_AssimpX3DImport(benchmark::State& state) { AssimpImport(state, X3DFile()); }
void BM_X3DExport(benchmark::State& state) { Export<TQGM_MeshWriter_X3D>(state, "x3d"); }
void BM_X3DBExport(benchmark::State& state) { Export<TQGM_MeshWriter_X3DB>(state, "x3db"); }
void BM_Assimp3DSImport(benchmark::State& state) { AssimpImport(state, ThreeDSFile()); }

// Plain XML, which assimp reads as well, of the grid's first rows.
std::string WriteGridAmf(const std::string& name, int rows) {
  const std::string ply = BenchFolder() + name + ".ply";
  WriteGridPly(ply, rows);
  TQGM_Mesh_PLYFile mesh(ply, nullptr, nullptr);
  const std::string out = BenchFolder() + name + ".amf";
  TUniCodeFileStream stream(out, fmCreate);
  TQGM_MeshWriter_AMF writer(stream, false, true, "grid", BenchFolder());
  writer.Compress = false;
  writer.WriteHeader();
  writer.WriteMesh(mesh, nullptr, nullptr);
  writer.WriteFooter(nullptr);
  writer.finish();
  stream.finish();
  return out;
}

const std::string& AmfFile() {
  static const std::string name = WriteGridAmf("grid", Rows);
  return name;
}

// assimp 5.2's AMF import did not finish the 1,000,000-triangle file in a quarter of an hour:
// the two readers are compared on the first 71 rows of the grid (100,536 triangles).
const std::string& SmallAmfFile() {
  static const std::string name = WriteGridAmf("grid71", 71);
  return name;
}

void BM_AMFImport(benchmark::State& state) { Import(state, ".amf", AmfFile()); }
void BM_AMFImportSmall(benchmark::State& state) { Import(state, ".amf", SmallAmfFile()); }
void BM_AMFImportWithProgress(benchmark::State& state) { Import(state, ".amf", AmfFile(), true); }
void BM_AssimpAMFImportSmall(benchmark::State& state) { AssimpImport(state, SmallAmfFile()); }

const std::string& ThreeMFFile() {
  static const std::string name = WrittenFile<TQGM_MeshWriter_3MF>("3mf");
  return name;
}

void BM_3MFImport(benchmark::State& state) { Import(state, ".3mf", ThreeMFFile()); }
void BM_3MFImportWithProgress(benchmark::State& state) {
  Import(state, ".3mf", ThreeMFFile(), true);
}

void BM_3MFWriteThenRead(benchmark::State& state) {
  for (auto _ : state) {
    const std::string file = WrittenFile<TQGM_MeshWriter_3MF>("3mf");
    const std::unique_ptr<TQGM_BasicMesh> mesh =
        FindMeshReader(".3mf")->ReadFile(file, nullptr, nullptr, nullptr);
    state.counters["faces"] = mesh->GetFaceCount();
  }
}

void BM_Lib3MFBareRead(benchmark::State& state) {
  const std::string& file = ThreeMFFile();
  TLib3MF lib;
  const TPeakMemory peak;
  for (auto _ : state) {
    T3MFHandleGuard model(lib);
    lib.CheckResult(lib.createmodel(&model), nullptr);
    T3MFHandleGuard reader(lib);
    lib.CheckResult(lib.model_queryreader(model.get(), "3mf", &reader), model.get());
    lib.CheckResult(lib.reader_readfromfileutf8(reader.get(), file.c_str()), reader.get());
  }
  peak.Report(state);
}

}  // namespace

BENCHMARK(BM_OBJImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OBJImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpOBJImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PLYImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PLYImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpPLYImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AMFImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AMFImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AMFImportSmall)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpAMFImportSmall)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VRMLImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VRMLImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Tovrmlx3dParse)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_3DSImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_3DSImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Assimp3DSImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpX3DImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DBImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DBImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_3MFImport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_3MFImportWithProgress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Lib3MFBareRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_3MFWriteThenRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VRMLExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OBJExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpOBJExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PLYExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AssimpPLYExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_X3DBExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
