// Grid meshes for the boolean kernel's tests and benchmarks: closed solids as triangle lists with
// their source face indices, and the scene built from them.
#pragma once

#include "boolean3d/TB_Scene.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

struct TTBTestFace {
  TTB_Point A, B, C;
  int32_t SourceFaceIndex;
};

// Each list continues the source face indices of the faces before it.
inline void AddFaces(std::vector<TTBTestFace>& faces, const std::vector<TTB_Triangle>& triangles) {
  for (const TTB_Triangle& t : triangles)
    faces.push_back({t.A, t.B, t.C, static_cast<int32_t>(faces.size())});
}

inline std::unique_ptr<TTB_Scene> BuildTestScene(const std::vector<TTBTestFace>& faces) {
  auto collection = std::make_unique<TTB_TriangleCollection>();
  for (const TTBTestFace& f : faces) collection->AddTriangle(f.A, f.B, f.C, nullptr, f.SourceFaceIndex);
  TTB_SceneBuilder_Implementation builder(collection.release(), true);
  builder.Build();
  return builder.ExtractScene();
}

// An axis-aligned box, outward oriented, two triangles a side.
inline std::vector<TTB_Triangle> BoxTriangles(TTB_Point lo, TTB_Point hi) {
  const auto p = [&](int i) {
    return TTB_Point{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  };
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<TTB_Triangle> result;
  for (const auto& q : quads) {
    result.push_back({p(q[0]), p(q[1]), p(q[2])});
    result.push_back({p(q[0]), p(q[2]), p(q[3])});
  }
  return result;
}

// A square of n x n cells of the given side in the plane z = 0, two triangles a cell.
inline std::vector<TTB_Triangle> FlatGridTriangles(int32_t n, int32_t side) {
  std::vector<TTB_Triangle> result;
  for (int32_t row = 0; row < n; ++row)
    for (int32_t column = 0; column < n; ++column) {
      const TTB_Point a{side * column, side * row, 0}, b{side * column + side, side * row, 0},
          c{side * column + side, side * row + side, 0}, d{side * column, side * row + side, 0};
      result.push_back({a, b, c});
      result.push_back({a, c, d});
    }
  return result;
}

// A UV sphere on the grid, outward oriented: 2 x segments x (bands - 1) triangles.
inline std::vector<TTB_Triangle> SphereTriangles(TTB_Point centre, int32_t radius, int segments,
                                                 int bands) {
  const auto point = [&](int band, int segment) -> TTB_Point {
    const double theta = std::numbers::pi * band / bands;
    const double phi = 2 * std::numbers::pi * (segment % segments) / segments;
    if (band == 0) return {centre.x, centre.y, centre.z + radius};
    if (band == bands) return {centre.x, centre.y, centre.z - radius};
    return {centre.x + static_cast<int32_t>(std::llrint(radius * std::sin(theta) * std::cos(phi))),
            centre.y + static_cast<int32_t>(std::llrint(radius * std::sin(theta) * std::sin(phi))),
            centre.z + static_cast<int32_t>(std::llrint(radius * std::cos(theta)))};
  };
  std::vector<TTB_Triangle> result;
  for (int band = 0; band < bands; ++band)
    for (int s = 0; s < segments; ++s) {
      const TTB_Point a = point(band, s), b = point(band + 1, s), c = point(band + 1, s + 1),
                      d = point(band, s + 1);
      if (band > 0) result.push_back({a, b, d});
      if (band < bands - 1) result.push_back({d, b, c});
    }
  return result;
}

// Two overlapping spheres of 4,096 triangles each, enough for the scene build to use 8 threads.
inline std::vector<TTB_Triangle> SmallSpherePairTriangles() {
  std::vector<TTB_Triangle> result = SphereTriangles({1000000, 1000000, 1000000}, 150000, 64, 33);
  const std::vector<TTB_Triangle> second = SphereTriangles({1090000, 1045000, 1000000}, 150000, 64, 33);
  result.insert(result.end(), second.begin(), second.end());
  return result;
}
