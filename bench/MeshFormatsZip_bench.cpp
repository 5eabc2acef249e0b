// The AMF import beside assimp on one plain 1,000,000-triangle AMF file, the ZIP writer beside
// Info-ZIP's "zip -6" on a 200 MB binary STL, and the in-memory unzip of that member beside
// "unzip -p". External peers are timed as whole processes (their start-up included, a few ms).
#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "meshformats/NativeZIPWriter.h"
#include "meshformats/QGM_Mesh_AMF.h"
#include "meshformats/UnzipHandler.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Has no trailing separator, so users append "/". AMFFile and STLFile create the directory; code
// that needs it otherwise must call one of them first.
const std::string Folder = (std::filesystem::temp_directory_path() / "korvane_zip_bench").string();

// A grid of n x n quads (2 n^2 triangles) as plain AMF.
const std::string& AMFFile() {
  // The static makes the first call write the file and later calls only return its path. The
  // stream closes when the lambda returns, so readers find complete data.
  static const std::string path = [] {
    std::filesystem::create_directories(Folder);
    const std::string file = Folder + "/grid.amf";
    std::ofstream out(file, std::ios::binary);
    const int n = 708;  // 2 * 708^2 = 1,002,528 triangles
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<amf unit=\"millimeter\">\n<object id=\"0\"><mesh><vertices>\n";
    char line[200];
    // Both bounds are inclusive: 709 x 709 = 502,681 vertices, row by row, so point (i, j) gets
    // index j * (n + 1) + i, which the triangles below rely on.
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        std::snprintf(line, sizeof line, "<vertex><coordinates><x>%.3f</x><y>%.3f</y><z>%.3f</z></coordinates></vertex>\n",
                      i * 0.1, j * 0.1, ((i * 7 + j * 3) % 11) * 0.01);
        out << line;
      }
    out << "</vertices><volume>\n";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Cell i = 0, j = 1 gives a = 709, b = 710, c = 1418, d = 1419. Both triangles share the
        // diagonal a-d and run counter-clockwise seen from +z.
        const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        // With six-digit indices the pair takes 134 characters, within the 200 of the buffer.
        std::snprintf(line, sizeof line, "<triangle><v1>%d</v1><v2>%d</v2><v3>%d</v3></triangle>\n<triangle><v1>%d</v1><v2>%d</v2><v3>%d</v3></triangle>\n", a, b, d, a, d, c);
        out << line;
      }
    out << "</volume></mesh></object></amf>\n";
    return file;
  }();
  return path;
}

// A 200 MB binary STL of a wavy grid: compressible like real parts, not trivially.
const std::string& STLFile() {
  static const std::string path = [] {
    std::filesystem::create_directories(Folder);
    const std::string file = Folder + "/part.stl";
    // Binary STL has 84 bytes before the triangles and 50 for each: 3,999,998 triangles, or
    // 199,999,984 bytes.
    const uint32_t count = (200u * 1000 * 1000 - 84) / 50;
    std::ofstream out(file, std::ios::binary);
    char header[80] = "korvane bench";
    out.write(header, 80);
    out.write(reinterpret_cast<const char*>(&count), 4);
    // The copy below fills 48 bytes; the last two, the attribute count, stay zero.
    char record[50] = {};
    for (uint32_t t = 0; t < count; ++t) {
      // Rows hold 4000 triangles: t = 8003 gives i = 3, j = 2.
      const float i = static_cast<float>(t % 4000), j = static_cast<float>(t / 4000);
      // A constant normal, then three corners whose heights cycle with periods 13, 7 and 5, so the
      // height pattern repeats after 455 triangles.
      const float v[12] = {0, 0, 1, i, j, (t % 13) * 0.01f, i + 1, j, (t % 7) * 0.02f, i, j + 1, (t % 5) * 0.03f};
      std::memcpy(record, v, 48);
      out.write(record, 50);
    }
    return file;
  }();
  return path;
}

const std::string& ZipFile() {
  static const std::string path = [] {
    const std::string file = Folder + "/part.zip";
    // STLFile also creates the folder, so this must come before the target is opened.
    TUniCodeFileStream source(STLFile(), fmOpenRead);
    TUniCodeFileStream target(file, fmCreate);
    TNativeZIPWriter writer(target, false, true);
    writer.AddFile(source, "part.stl", {2024, 1, 1, 0, 0, 0}, nullptr);
    writer.Finish();
    return file;
  }();
  return path;
}

// Reports wall-clock time itself, so benchmarks using it must be registered with UseManualTime.
void TimeCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_AMFImport_Korvane(benchmark::State& state) {
  // Fetched before the loop, so writing the file is not timed.
  const std::string& file = AMFFile();
  for (auto _ : state) {
    TQGM_Mesh_AMFFile mesh(file);
    benchmark::DoNotOptimize(mesh.GetFaceCount());
  }
}

void BM_AMFImport_Assimp(benchmark::State& state) {
  const std::string& file = AMFFile();
  for (auto _ : state) {
    Assimp::Importer importer;
    // Flags of 0 request no post-processing. The importer owns the scene, so freeing it falls
    // within the iteration.
    const aiScene* scene = importer.ReadFile(file, 0);
    if (scene == nullptr) state.SkipWithError("assimp could not read the file");
    benchmark::DoNotOptimize(scene);
  }
}

void BM_ZipWrite_Korvane(benchmark::State& state) {
  const std::string& file = STLFile();
  for (auto _ : state) {
    TUniCodeFileStream source(file, fmOpenRead);
    TUniCodeFileStream target(Folder + "/ours.zip", fmCreate);
    TNativeZIPWriter writer(target, false, true);
    writer.AddFile(source, "part.stl", {2024, 1, 1, 0, 0, 0}, nullptr);
    writer.Finish();
  }
}

void BM_ZipWrite_InfoZip(benchmark::State& state) {
  const std::string& file = STLFile();
  // zip would update an existing archive, hence the rm, which is timed too. -j drops the folder
  // from the member name, leaving part.stl as in our archive.
  TimeCommand(state, "rm -f " + Folder + "/peer.zip && zip -q -6 -j " + Folder + "/peer.zip " + file);
}

void BM_Unzip_Korvane(benchmark::State& state) {
  const std::string& file = ZipFile();
  for (auto _ : state) {
    TUniCodeFileStream source(file, fmOpenRead);
    TKorvaneUnzipHandler handler(source);
    // Entry 0 is the sole member ZipFile adds.
    benchmark::DoNotOptimize(handler.GetEntry(0).Data.GetSize());
  }
}

// The argument is built before TimeCommand starts its clock, so creating the archive is not timed.
void BM_Unzip_InfoZip(benchmark::State& state) { TimeCommand(state, "unzip -p " + ZipFile() + " > /dev/null"); }

}  // namespace

BENCHMARK(BM_AMFImport_Korvane)->Unit(benchmark::kMillisecond)->Iterations(3);
// assimp needs minutes on this file (about 26 s per 100,000 triangles through "assimp info").
BENCHMARK(BM_AMFImport_Assimp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZipWrite_Korvane)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZipWrite_InfoZip)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_Unzip_Korvane)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unzip_InfoZip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_MAIN();
