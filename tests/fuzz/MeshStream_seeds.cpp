// Writes the seed corpus of MeshStream_fuzz: the plain mesh streams of a tetrahedron with a
// loose triangle, with and without deleted slots, and of an empty mesh.
// Usage: build/fuzz/tests/fuzz/MeshStream_seeds tests/fuzz/corpus/MeshStream
#include "foundation/Stream.h"
#include "mesh/QGM_MeshBuilder.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/Bytes.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The mesh is serialised in memory first, and the temporary file stream closes at the end of its
// statement, so the file is complete on return.
void Write(const std::string& name, TQGM_BasicMesh& mesh) {
  TMemoryStream stream;
  mesh.SaveToMeshStream(stream, nullptr);
  std::ofstream(name, std::ios::binary) << stream.ToString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  TQGM_BasicMesh empty;
  Write(folder + "empty", empty);

  const TVector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
  // The first four facets wind outwards, so two neighbours run along their common edge in opposite
  // directions, such as b to a in the first and a to b in the second. The fifth shares no corner
  // with them.
  const std::vector<TSTLFacetRecord> facets = {Facet(a, c, b), Facet(a, b, d), Facet(b, c, d),
                                               Facet(c, a, d),
                                               Facet({5, 5, 5}, {6, 5, 5}, {5, 6, 5})};
  TMeshBuilder builder;
  builder.AddSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), {});
  TQGM_BasicMesh mesh;
  mesh.LoadFromMeshBuilder(builder, nullptr);
  Write(folder + "tetrahedron", mesh);

  // Index 4 is the fifth facet, so this relies on the mesh keeping the order in which the facets
  // were added. No other face uses its edges, so deleting them leaves the tetrahedron whole.
  TMeshFaceRecord* loose = mesh.GetFace(4);
  for (TMeshEdgeRecord* edge : {loose->Edge1, loose->Edge2, loose->Edge3}) {
    mesh.UnlinkFaceFromEdge(loose, edge);
    edge->Node1 = edge->Node2 = QGM_DeletedNode;
  }
  // The face is cleared only after the loop, which takes the edges from these fields. Edges and
  // face are marked together because the fuzz target aborts on a live face with a dead edge.
  loose->Edge1 = loose->Edge2 = loose->Edge3 = QGM_DeletedEdge;
  Write(folder + "deleted_slots", mesh);
  return 0;
}
