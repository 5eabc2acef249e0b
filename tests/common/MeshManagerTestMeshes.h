// Meshes for the mesh-manager, mesh-reference and slicing tests: boxes, a hinge of two
// triangles at a chosen angle, a single triangle and a flat grid.
#pragma once

#include "tests/common/TestMeshes.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace meshmanagertest {

// The box between the corners, outward oriented: 8 nodes, 18 edges, 12 faces.
inline std::unique_ptr<TQGM_BasicMesh> Box(TVector3f low, TVector3f high) {
  const std::vector<TVector3f> nodes = {
      {low.x, low.y, low.z},  {high.x, low.y, low.z},  {high.x, high.y, low.z},
      {low.x, high.y, low.z}, {low.x, low.y, high.z},  {high.x, low.y, high.z},
      {high.x, high.y, high.z}, {low.x, high.y, high.z}};
  return testmeshes::MakeMesh(nodes, {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                      {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
                                      {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
}

inline std::unique_ptr<TQGM_BasicMesh> UnitBox() { return Box({0, 0, 0}, {1, 1, 1}); }

// Two triangles on the edge (0,0,0)-(1,0,0) whose normals are the angle (degrees) apart.
inline std::unique_ptr<TQGM_BasicMesh> Hinge(double degrees) {
  const double angle = degrees * std::numbers::pi / 180.0;
  return testmeshes::MakeMesh({{0, 0, 0},
                               {1, 0, 0},
                               {0.5f, 1, 0},
                               {0.5f, static_cast<float>(-std::cos(angle)),
                                static_cast<float>(std::sin(angle))}},
                              {{0, 1, 2}, {1, 0, 3}});
}

inline std::unique_ptr<TQGM_BasicMesh> Triangle() {
  return testmeshes::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
}

// A flat grid of columns x rows unit squares in the plane z = 0, two faces per square.
inline std::unique_ptr<TQGM_BasicMesh> Grid(int columns, int rows) {
  std::vector<TVector3f> nodes;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i)
      nodes.push_back({static_cast<float>(i), static_cast<float>(j), 0});
  std::vector<testmeshes::TTriangle> faces;
  const auto at = [columns](int i, int j) { return j * (columns + 1) + i; };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return testmeshes::MakeMesh(nodes, faces);
}

}  // namespace meshmanagertest
