// Operand meshes for the boolean pipeline's tests and benchmarks, merged by the workbench's own
// operand preparation: the grid unit from both groups, the subtracted group inverted and
// appended, and every edge of at least unit x 0.95 x 32,000 split, so that no scene edge exceeds
// the grid limit.
#pragma once

#include "boolean3d/BooleanOperands.h"
#include "boolean3d/QGM_TopBoolean.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/TestMeshes.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace booleantest {

// An axis-aligned box, outward oriented, two triangles a side.
inline std::unique_ptr<TQGM_BasicMesh> MakeBox(TVector3f lo, TVector3f hi) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 8; ++i)
    nodes.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<testmeshes::TTriangle> faces;
  for (const auto& q : quads) {
    faces.push_back({q[0], q[1], q[2]});
    faces.push_back({q[0], q[2], q[3]});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// A UV sphere, outward oriented: 2 x segments x (bands - 1) faces.
inline std::unique_ptr<TQGM_BasicMesh> MakeSphere(TVector3f centre, float radius, int segments,
                                                  int bands) {
  std::vector<TVector3f> nodes{{centre.x, centre.y, centre.z + radius}};
  for (int b = 1; b < bands; ++b)
    for (int s = 0; s < segments; ++s) {
      const double theta = std::numbers::pi * b / bands;
      const double phi = 2 * std::numbers::pi * s / segments;
      nodes.push_back({centre.x + static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                       centre.y + static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                       centre.z + static_cast<float>(radius * std::cos(theta))});
    }
  nodes.push_back({centre.x, centre.y, centre.z - radius});
  const int south = static_cast<int>(nodes.size()) - 1;
  const auto ring = [&](int b, int s) { return 1 + (b - 1) * segments + (s % segments); };
  std::vector<testmeshes::TTriangle> faces;
  for (int s = 0; s < segments; ++s) faces.push_back({0, ring(1, s), ring(1, s + 1)});
  for (int b = 1; b < bands - 1; ++b)
    for (int s = 0; s < segments; ++s) {
      faces.push_back({ring(b, s), ring(b + 1, s), ring(b + 1, s + 1)});
      faces.push_back({ring(b, s), ring(b + 1, s + 1), ring(b, s + 1)});
    }
  for (int s = 0; s < segments; ++s)
    faces.push_back({ring(bands - 1, s), south, ring(bands - 1, s + 1)});
  return testmeshes::MakeMesh(nodes, faces);
}

// A closed cylinder along z, outward oriented.
inline std::unique_ptr<TQGM_BasicMesh> MakeCylinder(TVector3f base, float radius, float height,
                                                    int segments) {
  std::vector<TVector3f> nodes{{base.x, base.y, base.z}, {base.x, base.y, base.z + height}};
  for (int s = 0; s < segments; ++s) {
    const double phi = 2 * std::numbers::pi * s / segments;
    const float x = base.x + static_cast<float>(radius * std::cos(phi));
    const float y = base.y + static_cast<float>(radius * std::sin(phi));
    nodes.push_back({x, y, base.z});
    nodes.push_back({x, y, base.z + height});
  }
  const auto lo = [&](int s) { return 2 + 2 * (s % segments); };
  const auto hi = [&](int s) { return 3 + 2 * (s % segments); };
  std::vector<testmeshes::TTriangle> faces;
  for (int s = 0; s < segments; ++s) {
    faces.push_back({0, lo(s + 1), lo(s)});
    faces.push_back({1, hi(s), hi(s + 1)});
    faces.push_back({lo(s), lo(s + 1), hi(s + 1)});
    faces.push_back({lo(s), hi(s + 1), hi(s)});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// A solid between two convex profiles with as many corners, given counter-clockwise, at heights
// z0 < z1, outward oriented: each cap a fan from the profile's first corner, each side two
// triangles, split from its lower first corner to its upper second one.
inline std::unique_ptr<TQGM_BasicMesh> MakeLoft(const std::vector<TVector2f>& lower, float z0,
                                                const std::vector<TVector2f>& upper, float z1) {
  std::vector<TVector3f> nodes;
  for (size_t i = 0; i < lower.size(); ++i) {
    nodes.push_back({lower[i].x, lower[i].y, z0});
    nodes.push_back({upper[i].x, upper[i].y, z1});
  }
  const int n = static_cast<int>(lower.size());
  const auto lo = [n](int s) { return 2 * (s % n); };
  const auto hi = [n](int s) { return 2 * (s % n) + 1; };
  std::vector<testmeshes::TTriangle> faces;
  for (int s = 1; s + 1 < n; ++s) {
    faces.push_back({lo(0), lo(s + 1), lo(s)});
    faces.push_back({hi(0), hi(s), hi(s + 1)});
  }
  for (int s = 0; s < n; ++s) {
    faces.push_back({lo(s), lo(s + 1), hi(s + 1)});
    faces.push_back({lo(s), hi(s + 1), hi(s)});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// A straight prism along z over a convex profile given counter-clockwise, outward oriented.
inline std::unique_ptr<TQGM_BasicMesh> MakePrism(const std::vector<TVector2f>& profile, float z0,
                                                 float z1) {
  return MakeLoft(profile, z0, profile, z1);
}

// The tetrahedron of the four corners, outward oriented whichever side of a, b, c the apex d
// lies on.
inline std::unique_ptr<TQGM_BasicMesh> MakeTetrahedron(TVector3f a, TVector3f b, TVector3f c,
                                                       TVector3f d) {
  const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double w[3] = {double(d.x) - a.x, double(d.y) - a.y, double(d.z) - a.z};
  const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                     u[2] * (v[0] * w[1] - v[1] * w[0]);
  if (det < 0) std::swap(b, c);
  return testmeshes::MakeMesh({a, b, c, d}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
}

// The mesh turned by aboutZ, then by aboutX (radians), in double precision, each corner rounded
// to single precision once.
inline std::unique_ptr<TQGM_BasicMesh> TurnedZThenX(std::unique_ptr<TQGM_BasicMesh> mesh,
                                                    double aboutZ, double aboutX) {
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* n = mesh->GetNode(i);
    const double x0 = n->X, y0 = n->Y, z0 = n->Z;
    const double x1 = x0 * std::cos(aboutZ) - y0 * std::sin(aboutZ);
    const double y1 = x0 * std::sin(aboutZ) + y0 * std::cos(aboutZ);
    n->X = static_cast<float>(x1);
    n->Y = static_cast<float>(y1 * std::cos(aboutX) - z0 * std::sin(aboutX));
    n->Z = static_cast<float>(y1 * std::sin(aboutX) + z0 * std::cos(aboutX));
  }
  return mesh;
}

using TMergedOperands = TBooleanOperands;

// The kept meshes, then the subtracted ones, merged as the workbench merges the parts of a
// subtraction (without placements: the meshes are in scene coordinates); the merged mesh, or
// with CompactWherePossible its compact form where that applies, as the workbench takes it.
inline TMergedOperands MergeOperands(const std::vector<const TQGM_BasicMesh*>& keep,
                                     const std::vector<const TQGM_BasicMesh*>& subtract = {},
                                     TBooleanOperandForm form = TBooleanOperandForm::Mesh) {
  std::vector<TBooleanOperandPart> parts;
  for (const TQGM_BasicMesh* m : keep)
    parts.push_back({const_cast<TQGM_BasicMesh*>(m), nullptr, false});
  for (const TQGM_BasicMesh* m : subtract)
    parts.push_back({const_cast<TQGM_BasicMesh*>(m), nullptr, true});
  return PrepareBooleanOperands(parts, TBooleanMode::Subtract, form);
}

enum class TOp { Add, Subtract, Intersect };

// Runs the pipeline on the calling thread with the given worker count, on the merged mesh or
// on a copy of its compact form.
inline std::unique_ptr<TQGM_BasicMesh> RunBoolean(const TMergedOperands& merged, TOp op,
                                                  int32_t workers = 2) {
  TQGM_TopBoolean boolean =
      merged.Mesh ? TQGM_TopBoolean(*merged.Mesh, merged.GridUnit)
                  : TQGM_TopBoolean(std::make_unique<TBooleanCompactMesh>(*merged.Compact),
                                    merged.GridUnit);
  boolean.SetWorkerCount(workers);
  if (op == TOp::Subtract)
    boolean.WeightSubtractedTriangles(merged.FirstOperandFaceCount, merged.ShellCount);
  boolean.CalculateIntersections(nullptr, {});
  boolean.Triangulate(nullptr, {});
  auto result = std::make_unique<TQGM_BasicMesh>();
  if (op == TOp::Intersect)
    boolean.ExportIntersection(*result, merged.PartCount, {}, nullptr);
  else
    boolean.ExportResult(*result, nullptr, {});
  return result;
}

inline float Volume(const TQGM_VirtualMesh& mesh) {
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  return volume;
}

} // namespace booleantest
