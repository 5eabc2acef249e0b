// Meshes and checks shared by the repair tests: meshes from node lists and corner triples,
// texture coordinates that follow the geometry, and the counts the checks compare.
#pragma once

#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/common/TestMeshes.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"

#include <memory>
#include <vector>

namespace repairtest {

using testmeshes::MakeMesh;
using testmeshes::TTriangle;

// Gives every face texture coordinates (x, y) of its corners, texture number 1, so that an
// interpolated record can be checked against the geometry of its face.
inline void AddPlanarTexCoords(TQGM_BasicMesh& mesh) {
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_TexCoords>(mesh.GetFaceCount()));
  auto* coords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  coords->AddTexture();
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    TMeshTexCoordsRecord record{1, {{n[0]->X, n[0]->Y}, {n[1]->X, n[1]->Y}, {n[2]->X, n[2]->Y}}};
    coords->SetFaceRecord(face->Index, record);
  }
}

// Empty when every live face of a mesh with planar texture coordinates has, at every corner,
// the (x, y) of that corner within the tolerance; otherwise the first face that does not.
inline std::string CheckPlanarTexCoords(const TQGM_VirtualMesh& mesh, float tolerance) {
  const auto* coords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  if (coords == nullptr) return "no texture coordinates";
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    TMeshTexCoordsRecord record{};
    if (!coords->GetFaceRecord(face->Index, record)) return "face without record";
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(record.UV[k].x - n[k]->X) > tolerance ||
          std::fabs(record.UV[k].y - n[k]->Y) > tolerance || record.TextureNumber == 0)
        return "face " + std::to_string(i) + " corner " + std::to_string(k) + ": (" +
               std::to_string(record.UV[k].x) + ", " + std::to_string(record.UV[k].y) +
               ") at (" + std::to_string(n[k]->X) + ", " + std::to_string(n[k]->Y) + ")";
    }
  }
  return "";
}

// A flat n x n grid of unit squares in z = 0, two faces each, facing +z.
inline std::unique_ptr<TQGM_BasicMesh> MakeGrid(int n, float step = 1.0f, TVector3f origin = {}) {
  std::vector<TVector3f> nodes;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      nodes.push_back({origin.x + step * i, origin.y + step * j, origin.z});
  const auto at = [n](int i, int j) { return j * (n + 1) + i; };
  std::vector<TTriangle> faces;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return MakeMesh(nodes, faces);
}

// Builds a mesh record by record, so that a test can give two faces their own edges on one node
// pair. Tri shares an edge on the same node pair that still has room for a face.
class TRawMesh {
public:
  TRawMesh() : mesh(std::make_unique<TQGM_BasicMesh>()) {}

  int Node(float x, float y, float z = 0.0f) {
    TMeshNodeRecord* node = mesh->AddNode();
    node->X = x;
    node->Y = y;
    node->Z = z;
    nodes.push_back(node);
    return static_cast<int>(nodes.size()) - 1;
  }
  TMeshEdgeRecord* Edge(int a, int b) {
    edges.push_back(mesh->AddEdge(nodes[static_cast<size_t>(a)], nodes[static_cast<size_t>(b)]));
    return edges.back();
  }
  TMeshFaceRecord* Face(TMeshEdgeRecord* e1, TMeshEdgeRecord* e2, TMeshEdgeRecord* e3) {
    return mesh->AddFace(e1, e2, e3);
  }
  TMeshFaceRecord* Tri(int a, int b, int c) {
    return Face(Shared(a, b), Shared(b, c), Shared(c, a));
  }
  TMeshEdgeRecord* Shared(int a, int b) {
    const TMeshNodeRecord* p = nodes[static_cast<size_t>(a)];
    const TMeshNodeRecord* q = nodes[static_cast<size_t>(b)];
    for (TMeshEdgeRecord* e : edges) {
      const bool joins = (e->Node1 == p && e->Node2 == q) || (e->Node1 == q && e->Node2 == p);
      if (joins && QGM_IsLiveEdge(e) && QGM_GetEdgeFaceCount(e) < 2) return e;
    }
    return Edge(a, b);
  }

  std::unique_ptr<TQGM_BasicMesh> mesh;
  std::vector<TMeshNodeRecord*> nodes;
  std::vector<TMeshEdgeRecord*> edges;
};

}  // namespace repairtest
