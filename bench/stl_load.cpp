// Loads one STL file, binary or ASCII, into a basic mesh with merged vertices, as the parts
// import does (an ASCII file as one part), and prints its counts; or writes the 2,000,000-facet sphere that bench/compare_admesh.sh
// times it on. Built with the benchmarks.
#include "bench/SphereFacets.h"
#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--write-sphere") == 0) {
      WriteSphereSTL(argv[2]);
      return 0;
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: korvane_stl_load FILE | --write-sphere FILE\n");
      return 2;
    }
    std::unique_ptr<TQGM_BasicMesh> mesh;
    if (GetSTLFileKind(argv[1]) == STLKindASCII) {
      TUniCodeFileStream stream(argv[1], fmOpenRead | fmShareDenyWrite);
      TAsciiSTL stl(stream, {});
      mesh = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true);
    } else {
      TSTLFile stl(new TUniCodeFileStream(argv[1], fmOpenRead | fmShareDenyWrite), true);
      mesh = TQGM_BasicMesh::CreateFromSTLFile(stl, {});
    }
    std::printf("facets %d nodes %d edges %d\n", mesh->GetFaceCount(), mesh->GetNodeCount(),
                mesh->GetEdgeCount());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
