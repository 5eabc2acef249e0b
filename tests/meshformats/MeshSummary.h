// What two readings of one file must agree on: the number of triangles, the bounding box of
// the nodes the triangles use and the enclosed volume.
#pragma once

#include "mesh/QGM_Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

// The box starts inside out, with Min at the largest double and Max at its negative, so the first
// corner added sets both. A summary without triangles keeps that inverted box.
struct TMeshSummary {
  int32_t Triangles = 0;
  std::array<double, 3> Min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max()};
  std::array<double, 3> Max{-std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max()};
  double Volume = 0;

  void Add(const std::array<std::array<double, 3>, 3>& corners) {
    ++Triangles;
    for (const auto& p : corners) {
      for (int k = 0; k < 3; ++k) {
        Min[k] = std::min(Min[k], p[k]);
        Max[k] = std::max(Max[k], p[k]);
      }
    }
    const auto& [a, b, c] = corners;
    // This is the signed volume of the tetrahedron between the origin and the triangle: (1,0,0),
    // (0,1,0), (0,0,1) gives 1/6, and swapping two corners gives -1/6. Over a closed, consistently
    // oriented surface the parts outside the body cancel out.
    Volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0])) /
              6;
  }
};

inline std::ostream& operator<<(std::ostream& out, const TMeshSummary& s) {
  return out << s.Triangles << " triangles, box (" << s.Min[0] << ' ' << s.Min[1] << ' '
             << s.Min[2] << ")-(" << s.Max[0] << ' ' << s.Max[1] << ' ' << s.Max[2]
             << "), volume " << s.Volume;
}

// Box and volume to a millionth of the box's size, triangles exactly.
inline void ExpectSameSummary(const TMeshSummary& a, const TMeshSummary& b) {
  // The scale comes from the first summary alone. A box of size 10 allows 1e-5 on lengths and 1e-5
  // * 10 * 10 = 1e-3 on the volume; below size 1 the length tolerance stays at 1e-6.
  double size = 0;
  for (int k = 0; k < 3; ++k) size = std::max(size, a.Max[k] - a.Min[k]);
  const double tolerance = 1e-6 * std::max(size, 1.0);
  EXPECT_EQ(a.Triangles, b.Triangles) << a << " / " << b;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(a.Min[k], b.Min[k], tolerance) << a << " / " << b;
    EXPECT_NEAR(a.Max[k], b.Max[k], tolerance) << a << " / " << b;
  }
  EXPECT_NEAR(a.Volume, b.Volume, tolerance * size * size) << a << " / " << b;
}

inline TMeshSummary SummaryOf(const TQGM_VirtualMesh& mesh) {
  TMeshSummary summary;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // Faces that are not live keep their index in the mesh, so the triangle count can be lower
    // than GetFaceCount().
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    std::array<std::array<double, 3>, 3> corners;
    for (int k = 0; k < 3; ++k) corners[k] = {nodes[k]->X, nodes[k]->Y, nodes[k]->Z};
    summary.Add(corners);
  }
  return summary;
}
