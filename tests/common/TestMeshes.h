// Small meshes for the tests, built from node positions and corner triples.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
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

  // Room for the nodes and the edges of that many faces, ahead of adding them.
  void Reserve(size_t nodes, size_t faces) {
    nodes_.reserve(nodes);
    firstLink_.reserve(nodes);
    links_.reserve(faces * 3 / 2 + 3);
  }

  int AddNode(TVector3f p) {
    TMeshNodeRecord* node = mesh_.AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    nodes_.push_back(node);
    firstLink_.push_back(-1);
    return static_cast<int>(nodes_.size()) - 1;
  }

  TMeshEdgeRecord* Edge(int a, int b) {
    const int low = std::min(a, b), high = std::max(a, b);
    for (int32_t at = firstLink_[static_cast<size_t>(low)]; at >= 0;
         at = links_[static_cast<size_t>(at)].Next)
      if (links_[static_cast<size_t>(at)].High == high) return links_[static_cast<size_t>(at)].Edge;
    TMeshEdgeRecord* edge =
        mesh_.AddEdge(nodes_[static_cast<size_t>(a)], nodes_[static_cast<size_t>(b)]);
    links_.push_back({high, firstLink_[static_cast<size_t>(low)], edge});
    firstLink_[static_cast<size_t>(low)] = static_cast<int32_t>(links_.size()) - 1;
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
  // The edges made so far, each listed at its lower node: a chain through links_ that starts
  // at firstLink_[lower node] (-1 for none). Flat lists rather than a map keyed by the pair, as
  // the large test meshes spend most of their building time in the map's nodes.
  struct TLink {
    int High;
    int32_t Next;
    TMeshEdgeRecord* Edge;
  };
  TQGM_VirtualMesh& mesh_;
  std::vector<TMeshNodeRecord*> nodes_;
  std::vector<int32_t> firstLink_;
  std::vector<TLink> links_;
};

inline std::unique_ptr<TQGM_BasicMesh> MakeMesh(const std::vector<TVector3f>& nodes,
                                                const std::vector<TTriangle>& triangles) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  builder.Reserve(nodes.size(), triangles.size());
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

// Faces in the given corner order, as MakeMesh builds them: edges are numbered in order of
// first use.
inline std::unique_ptr<TQGM_BasicMesh> BuildMesh(const std::vector<TVector3f>& vertices,
                                                 const std::vector<std::array<int, 3>>& faces) {
  std::vector<TTriangle> triangles;
  triangles.reserve(faces.size());
  for (const auto& f : faces) triangles.push_back({f[0], f[1], f[2]});
  return MakeMesh(vertices, triangles);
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
  vertices.reserve(2 * static_cast<size_t>(columns + 1));
  faces.reserve(static_cast<size_t>(count));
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

// Shells in a mesh large enough that the whole-mesh passes cut it into several parts, their
// faces interleaved in blocks of 1000: a wavy open grid of 2 x 160 x 120 faces (hills steeper
// than 60 degrees between flatter tops and dips) with every 997th face from the 6th reversed,
// a Moebius band of 2 x 10000 faces (it cannot be oriented), then three tetrahedra.
struct TShellMix {
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  int GridFaces = 0;
  int ReversedFaces = 0;
  int BandFaces = 0;
};

inline TShellMix BuildShellMix() {
  constexpr int Columns = 160, Rows = 120, Segments = 10000;
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> grid, band, faces;
  TShellMix mix;
  nodes.reserve((Columns + 1) * (Rows + 1) + 2 * Segments + 12);
  grid.reserve(2 * Columns * Rows);
  band.reserve(2 * Segments);
  faces.reserve(2 * Columns * Rows + 2 * Segments + 12);
  for (int i = 0; i <= Columns; ++i)
    for (int j = 0; j <= Rows; ++j)
      nodes.push_back({static_cast<float>(i), static_cast<float>(j),
                       static_cast<float>(8 * std::sin(0.3 * i) * std::cos(0.25 * j))});
  const auto gridNode = [](int i, int j) { return i * (Rows + 1) + j; };
  for (int i = 0; i < Columns; ++i)
    for (int j = 0; j < Rows; ++j) {
      grid.push_back({gridNode(i, j), gridNode(i + 1, j), gridNode(i + 1, j + 1)});
      grid.push_back({gridNode(i, j), gridNode(i + 1, j + 1), gridNode(i, j + 1)});
    }
  for (size_t k = 5; k < grid.size(); k += 997) {
    std::swap(grid[k].b, grid[k].c);
    ++mix.ReversedFaces;
  }
  // Rung k holds the band's two edge points at turn k; the last segment meets rung 0 turned.
  const int bandBase = static_cast<int>(nodes.size());
  for (int k = 0; k < Segments; ++k) {
    const double u = 2 * std::numbers::pi * k / Segments;
    for (const double s : {1.0, -1.0}) {
      const double r = 250 + 5 * s * std::cos(u / 2);
      nodes.push_back({static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                       static_cast<float>(5 * s * std::sin(u / 2))});
    }
  }
  for (int k = 0; k < Segments; ++k) {
    const int a = bandBase + 2 * k, b = a + 1;
    const int c = k + 1 < Segments ? a + 2 : bandBase + 1;
    const int d = k + 1 < Segments ? a + 3 : bandBase;
    band.push_back({a, b, d});
    band.push_back({a, d, c});
  }
  for (size_t g = 0, b = 0; g < grid.size() || b < band.size();) {
    for (int n = 0; n < 1000 && g < grid.size(); ++n) faces.push_back(grid[g++]);
    for (int n = 0; n < 1000 && b < band.size(); ++n) faces.push_back(band[b++]);
  }
  for (int t = 0; t < 3; ++t) {
    const int base = static_cast<int>(nodes.size());
    for (TVector3f p : TetrahedronNodes()) nodes.push_back({p.x + 400 + 5 * t, p.y, p.z});
    for (const TTriangle& f : TetrahedronFaces())
      faces.push_back({base + f.a, base + f.b, base + f.c});
  }
  mix.GridFaces = static_cast<int>(grid.size());
  mix.BandFaces = static_cast<int>(band.size());
  mix.Mesh = MakeMesh(nodes, faces);
  return mix;
}

}  // namespace testmeshes
