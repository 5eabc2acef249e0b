// Reads each file named through the reader the table of mesh readers gives its extension, as
// the parts import does, and prints per file the wall time, the faces read or the message it
// was refused with, and what it left out; then the process's peak resident memory. Run it
// under `ulimit -v` to see that a hostile file is refused before it takes the memory it asks
// for. Built with the benchmarks.
//
//   korvane_mesh_read FILE...
#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReadOmissions.h"
#include "meshformats/MeshReaderTable.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvane_mesh_read FILE...\n");
    return 2;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const TMeshReaderEntry* reader = FindMeshReader(std::filesystem::path(file).extension());
    if (reader == nullptr || reader->ReadFile == nullptr) {
      std::printf("%s: no reader\n", file.c_str());
      ++failed;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    TMeshReadOmissions omissions;
    try {
      const auto mesh = reader->ReadFile(file, nullptr, nullptr, &omissions);
      outcome = std::to_string(mesh->GetFaceCount()) + " faces";
      if (!omissions.GeometryKinds.empty())
        outcome += "; geometry not read: " + Joined(omissions.GeometryKinds);
      if (!omissions.NodeKinds.empty()) outcome += "; nodes not read: " + Joined(omissions.NodeKinds);
    } catch (const EKorvane& e) {
      outcome = std::string("refused: ") + e.what();
    } catch (const std::exception& e) {
      outcome = std::string("failed: ") + e.what();
      ++failed;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.3f s: %s\n", file.c_str(), seconds, outcome.c_str());
  }
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(PeakKiB()) / 1024);
  return failed == 0 ? 0 : 1;
}
