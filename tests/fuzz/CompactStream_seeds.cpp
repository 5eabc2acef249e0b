// Writes the seed corpus of CompactStream_fuzz: the inflated content of compact streams of a
// few small meshes that together use every part of the format. Usage:
//   build/fuzz/tests/fuzz/CompactStream_seeds tests/fuzz/corpus/CompactStream
#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "mesh/PortableZLib.h"
#include "mesh/QGM_DisplacementReliefInfo.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation_Displacement.h"
#include "mesh/QGM_MeshInformation_Distance.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_NodeNormals.h"
#include "mesh/QGM_MeshInformation_SupportInformation.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Indices into the list of positions, counted from 0.
struct TTriangle {
  int a, b, c;
};

// Faces on edges found by node pair, except where a face lists its own edge for (a, b).
std::unique_ptr<TQGM_BasicMesh> Mesh(const std::vector<TVector3f>& positions,
                                     const std::vector<TTriangle>& triangles,
                                     bool ownFirstEdges = false) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (const TVector3f& p : positions) {
    TMeshNodeRecord* node = mesh->AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    nodes.push_back(node);
  }
  std::vector<TMeshEdgeRecord*> edges;
  // Looks through the edges made so far for one joining the two nodes in either direction and adds
  // an edge only if none is found, so neighbouring triangles share it. With own set the search is
  // skipped and a new edge is added even if the pair has one.
  const auto edge = [&](int a, int b, bool own) {
    for (TMeshEdgeRecord* e : edges) {
      if (own) break;
      if ((e->Node1 == nodes[a] && e->Node2 == nodes[b]) ||
          (e->Node1 == nodes[b] && e->Node2 == nodes[a]))
        return e;
    }
    edges.push_back(mesh->AddEdge(nodes[a], nodes[b]));
    return edges.back();
  };
  for (size_t i = 0; i < triangles.size(); ++i) {
    const TTriangle& t = triangles[i];
    mesh->AddFace(edge(t.a, t.b, ownFirstEdges && i % 2 == 0), edge(t.b, t.c, false),
                  edge(t.c, t.a, false));
  }
  return mesh;
}

// The bytes handed in are short words, not a real PNG, which keeps the seeds small. The position
// goes back to 0 so that the texture is read from the start.
TQGM_TextureStream* Image(const std::string& bytes) {
  TMemoryStream data;
  data.WriteString(bytes);
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, "seed.png");
}

// The fuzz target compresses its input before its second read, so a seed holding the inflated
// content reaches the parser there, and a changed byte alters the content itself rather than the
// compressed data.
void Write(const std::string& folder, const std::string& name, TQGM_BasicMesh& mesh) {
  TMemoryStream compressed;
  mesh.SaveToCompactStream(compressed, true, nullptr);
  compressed.SetPosition(0);
  TMemoryStream content;
  PortableZDecompress(compressed, content, int64_t{1} << 30);
  std::ofstream file(folder + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(content.GetMemory()), content.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<TVector3f> tetrahedron = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Each of the 6 edges occurs twice, once in each direction: 4 triangles times 3 sides makes 12.
  // This leaves the surface closed with one winding.
  const std::vector<TTriangle> closed = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

  auto plain = Mesh(tetrahedron, closed);
  Write(folder, "tetrahedron", *plain);

  // Spans 60000 along x and starts 100000 from the origin, where the coordinates of the other
  // seeds stay between -1 and 1.
  auto far = Mesh({{100000, 0, 0}, {160000, 0, 0}, {100000, 5, 0}}, {{0, 1, 2}});
  Write(folder, "scaled", *far);

  // Four faces on the node pair (0, 1), joined as two edges: pairs and position bytes.
  auto pairs = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, -1, 0}, {1, -1, 1}},
                    {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}, true);
  Write(folder, "pairs", *pairs);

  auto informed = Mesh(tetrahedron, closed);
  // The tetrahedron has four nodes and four faces, so 4 fits whether an information keeps a record
  // for each node or each face.
  auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(4);
  texCoords->AddTexture()->SetTextureStream(Image("seed image"));
  texCoords->AddTexture()->SetDiffuseColor(1, 0.5f, 0);
  // Faces 0 and 1 get one record for each of the two textures above, the first with an image, the
  // second with a colour; faces 2 and 3 are given none.
  texCoords->SetFaceRecord(0, {1, {{0, 0}, {1, 0}, {0, 1}}});
  texCoords->SetFaceRecord(1, {2, {{0, 0}, {1, 0}, {0, 1}}});
  informed->AddInformation(std::move(texCoords));
  informed->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(4));
  informed->AddInformation(std::make_unique<TQGM_MeshInformation_NodeNormals>(4));
  informed->AddInformation(std::make_unique<TQGM_MeshInformation_SupportInformation>(4));
  auto displacement = std::make_unique<TQGM_MeshInformation_Displacement>(4);
  {
    const auto relief = TQGM_DisplacementReliefInfo::CreateFromTextureStream(Image("relief"));
    // The local holder ends with this block, before the mesh is saved, so the information cannot
    // lean on it.
    displacement->AddReliefInfo(relief.get());
  }
  TMeshDisplacementRecord record{};
  record.ReliefId = 1;
  displacement->SetFaceRecord(2, record);
  informed->AddInformation(std::move(displacement));
  informed->AddInformation(std::make_unique<TQGM_MeshInformation_Distance>(4));
  Write(folder, "information", *informed);
  return 0;
}
