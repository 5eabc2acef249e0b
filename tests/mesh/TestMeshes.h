// Small meshes for the mesh tests, built from node positions and corner triples.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace testmeshes {

struct TTriangle {
  int a, b, c;
};

// Appends nodes and faces; an edge is shared by the triangles that use its two nodes, so
// consistently ordered triangles give a consistently oriented surface.
class TTestMeshBuilder {
public:
  explicit TTestMeshBuilder(TQGM_VirtualMesh& mesh) : mesh_(mesh) {}

  int AddNode(TVector3f p) {
    TMeshNodeRecord* node = mesh_.AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
  }

  TMeshEdgeRecord* Edge(int a, int b) {
    const auto key = std::minmax(a, b);
    auto found = edges_.find(key);
    if (found != edges_.end()) return found->second;
    TMeshEdgeRecord* edge =
        mesh_.AddEdge(nodes_[static_cast<size_t>(a)], nodes_[static_cast<size_t>(b)]);
    edges_.emplace(key, edge);
    return edge;
  }

  // New edges are made in the order ab, bc, ca.
  TMeshFaceRecord* AddFace(TTriangle t) {
    TMeshEdgeRecord* ab = Edge(t.a, t.b);
    TMeshEdgeRecord* bc = Edge(t.b, t.c);
    TMeshEdgeRecord* ca = Edge(t.c, t.a);
    return mesh_.AddFace(ab, bc, ca);
  }

  TMeshNodeRecord* Node(int i) const { return nodes_[static_cast<size_t>(i)]; }

private:
  TQGM_VirtualMesh& mesh_;
  std::vector<TMeshNodeRecord*> nodes_;
  std::map<std::pair<int, int>, TMeshEdgeRecord*> edges_;
};

inline std::unique_ptr<TQGM_BasicMesh> MakeMesh(const std::vector<TVector3f>& nodes,
                                                const std::vector<TTriangle>& triangles) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  for (const TVector3f& p : nodes) builder.AddNode(p);
  for (const TTriangle& t : triangles) builder.AddFace(t);
  return mesh;
}

// The tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1), outward oriented: volume 1/6.
inline std::vector<TVector3f> TetrahedronNodes() {
  return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}
inline std::vector<TTriangle> TetrahedronFaces() {
  return {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
}
inline std::vector<TTriangle> Inverted(std::vector<TTriangle> faces) {
  for (TTriangle& t : faces) std::swap(t.b, t.c);
  return faces;
}

}  // namespace testmeshes
