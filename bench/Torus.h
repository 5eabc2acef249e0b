// The 2,000,000-triangle torus that the slicing and measuring benchmarks (and their CGAL
// comparisons) run on: 2,000 rings of 500 nodes, each quad of the grid two triangles.
#pragma once

#include "foundation/VectorTypes.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

struct TTorus {
  std::vector<TVector3f> Nodes;
  std::vector<std::array<int, 3>> Faces;
};

// Radii 30 and 10 about the z axis, its centre lifted by `centreZ`; `around` rings of `tube`
// nodes.
inline TTorus MakeTorus(float centreZ, int around = 2000, int tube = 500) {
  constexpr float MajorRadius = 30, MinorRadius = 10;
  TTorus t;
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < tube; ++j) {
      const double u = 2 * std::numbers::pi * i / around, v = 2 * std::numbers::pi * j / tube;
      const double r = MajorRadius + MinorRadius * std::cos(v);
      t.Nodes.push_back({static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                         static_cast<float>(centreZ + MinorRadius * std::sin(v))});
    }
  const auto node = [around, tube](int i, int j) { return (i % around) * tube + (j % tube); };
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < tube; ++j) {
      t.Faces.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      t.Faces.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  return t;
}

// The torus as a basic mesh, its neighbouring faces sharing their edges.
inline std::unique_ptr<TQGM_BasicMesh> MakeTorusMesh(const TTorus& t) {
  auto m = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (const TVector3f& p : t.Nodes) {
    TMeshNodeRecord* n = m->AddNode();
    n->X = p.x;
    n->Y = p.y;
    n->Z = p.z;
    nodes.push_back(n);
  }
  std::map<std::pair<int, int>, TMeshEdgeRecord*> edges;
  const auto edge = [&](int a, int b) {
    auto& e = edges[std::minmax(a, b)];
    if (e == nullptr) e = m->AddEdge(nodes[a], nodes[b]);
    return e;
  };
  for (const auto& f : t.Faces) m->AddFace(edge(f[0], f[1]), edge(f[1], f[2]), edge(f[2], f[0]));
  return m;
}
