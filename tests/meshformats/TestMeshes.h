// Small meshes built from a few lines of data for the format tests.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Faces in the given corner order; faces on the same two nodes share one edge. Edges are
// numbered in order of first use.
inline std::unique_ptr<TQGM_BasicMesh> BuildMesh(const std::vector<TVector3f>& vertices,
                                                 const std::vector<std::array<int, 3>>& faces) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  for (const TVector3f& v : vertices) {
    TMeshNodeRecord* node = mesh->AddNode();
    node->X = v.x;
    node->Y = v.y;
    node->Z = v.z;
  }
  std::map<std::pair<int, int>, TMeshEdgeRecord*> edges;
  auto edge = [&](int a, int b) {
    TMeshEdgeRecord*& e = edges[{std::min(a, b), std::max(a, b)}];
    if (e == nullptr) e = mesh->AddEdge(mesh->GetNode(a), mesh->GetNode(b));
    return e;
  };
  for (const auto& f : faces) {
    TMeshEdgeRecord* e1 = edge(f[0], f[1]);
    TMeshEdgeRecord* e2 = edge(f[1], f[2]);
    TMeshEdgeRecord* e3 = edge(f[2], f[0]);
    mesh->AddFace(e1, e2, e3);
  }
  return mesh;
}

inline std::unique_ptr<TQGM_BasicMesh> BuildTriangle(TVector3f a, TVector3f b, TVector3f c) {
  return BuildMesh({a, b, c}, {{0, 1, 2}});
}

// Outward-oriented.
inline std::unique_ptr<TQGM_BasicMesh> BuildTetrahedron() {
  return BuildMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}},
                   {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// A strip of count triangles along x.
inline std::unique_ptr<TQGM_BasicMesh> BuildStrip(int count) {
  std::vector<TVector3f> vertices;
  std::vector<std::array<int, 3>> faces;
  const int columns = count / 2 + 1;
  for (int i = 0; i <= columns; ++i) {
    vertices.push_back({static_cast<float>(i), 0, 0});
    vertices.push_back({static_cast<float>(i), 1, 0});
  }
  for (int f = 0; f < count; ++f) {
    const int i = f / 2;
    if (f % 2 == 0) {
      faces.push_back({2 * i, 2 * i + 2, 2 * i + 1});
    } else {
      faces.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
    }
  }
  return BuildMesh(vertices, faces);
}
