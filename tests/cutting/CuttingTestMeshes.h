// Closed test bodies for the plane cut: prisms over a polygon and tubes, outward oriented.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/TestMeshes.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace cuttingtest {

struct TPoint2 {
  float x, y;
};

// Appends the prism over the counter-clockwise polygon between the two heights; side quads are
// split from each polygon corner's bottom to the next corner's top.
inline void AddPrism(testmeshes::TTestMeshBuilder& builder, const std::vector<TPoint2>& polygon,
                     float bottom, float top) {
  const int n = static_cast<int>(polygon.size());
  std::vector<int> b(n), t(n);
  for (int i = 0; i < n; ++i) b[i] = builder.AddNode({polygon[i].x, polygon[i].y, bottom});
  for (int i = 0; i < n; ++i) t[i] = builder.AddNode({polygon[i].x, polygon[i].y, top});
  for (int i = 1; i + 1 < n; ++i) {
    builder.AddFace({b[0], b[i + 1], b[i]});
    builder.AddFace({t[0], t[i], t[i + 1]});
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    builder.AddFace({b[i], b[j], t[j]});
    builder.AddFace({b[i], t[j], t[i]});
  }
}

inline std::vector<TPoint2> Rectangle(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline std::vector<TPoint2> RegularPolygon(float radius, int corners) {
  std::vector<TPoint2> polygon;
  for (int i = 0; i < corners; ++i) {
    const double angle = 2 * std::numbers::pi * i / corners;
    polygon.push_back({static_cast<float>(radius * std::cos(angle)),
                       static_cast<float>(radius * std::sin(angle))});
  }
  return polygon;
}

inline double PolygonArea(const std::vector<TPoint2>& polygon) {
  double twice = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const TPoint2& p = polygon[i];
    const TPoint2& q = polygon[(i + 1) % polygon.size()];
    twice += double{p.x} * q.y - double{q.x} * p.y;
  }
  return twice / 2;
}

// A tube around the z axis between the two heights: outer wall outward, inner wall inward.
inline void AddTube(testmeshes::TTestMeshBuilder& builder, float outer, float inner, int corners,
                    float bottom, float top) {
  const auto o = RegularPolygon(outer, corners);
  const auto in = RegularPolygon(inner, corners);
  std::vector<int> ob(corners), ot(corners), ib(corners), it(corners);
  for (int i = 0; i < corners; ++i) {
    ob[i] = builder.AddNode({o[i].x, o[i].y, bottom});
    ot[i] = builder.AddNode({o[i].x, o[i].y, top});
    ib[i] = builder.AddNode({in[i].x, in[i].y, bottom});
    it[i] = builder.AddNode({in[i].x, in[i].y, top});
  }
  for (int i = 0; i < corners; ++i) {
    const int j = (i + 1) % corners;
    builder.AddFace({ob[i], ob[j], ot[j]});
    builder.AddFace({ob[i], ot[j], ot[i]});
    builder.AddFace({ib[j], ib[i], it[i]});
    builder.AddFace({ib[j], it[i], it[j]});
    builder.AddFace({ot[i], ot[j], it[j]});
    builder.AddFace({ot[i], it[j], it[i]});
    builder.AddFace({ob[j], ob[i], ib[i]});
    builder.AddFace({ob[j], ib[i], ib[j]});
  }
}

// A UV sphere around the origin: `segments` around, `bands` from pole to pole.
inline std::unique_ptr<TQGM_BasicMesh> UVSphere(float radius, int segments, int bands) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  const int top = builder.AddNode({0, 0, radius});
  std::vector<std::vector<int>> rings;
  for (int band = 1; band < bands; ++band) {
    const double theta = std::numbers::pi * band / bands;
    std::vector<int> ring;
    for (int s = 0; s < segments; ++s) {
      const double phi = 2 * std::numbers::pi * s / segments;
      ring.push_back(builder.AddNode({static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                                      static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                      static_cast<float>(radius * std::cos(theta))}));
    }
    rings.push_back(ring);
  }
  const int bottom = builder.AddNode({0, 0, -radius});
  for (int s = 0; s < segments; ++s) {
    const int t = (s + 1) % segments;
    builder.AddFace({top, rings.front()[s], rings.front()[t]});
    builder.AddFace({bottom, rings.back()[t], rings.back()[s]});
    for (size_t r = 0; r + 1 < rings.size(); ++r) {
      builder.AddFace({rings[r][s], rings[r + 1][s], rings[r + 1][t]});
      builder.AddFace({rings[r][s], rings[r + 1][t], rings[r][t]});
    }
  }
  return mesh;
}

// A torus around the z axis: `segments` around the axis, `sides` around the tube.
inline std::unique_ptr<TQGM_BasicMesh> Torus(float major, float minor, int segments, int sides) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  std::vector<std::vector<int>> rings(segments);
  for (int s = 0; s < segments; ++s) {
    const double phi = 2 * std::numbers::pi * s / segments;
    for (int k = 0; k < sides; ++k) {
      const double theta = 2 * std::numbers::pi * k / sides;
      const double r = major + minor * std::cos(theta);
      rings[s].push_back(builder.AddNode({static_cast<float>(r * std::cos(phi)),
                                          static_cast<float>(r * std::sin(phi)),
                                          static_cast<float>(minor * std::sin(theta))}));
    }
  }
  for (int s = 0; s < segments; ++s) {
    const int t = (s + 1) % segments;
    for (int k = 0; k < sides; ++k) {
      const int l = (k + 1) % sides;
      builder.AddFace({rings[s][k], rings[t][k], rings[t][l]});
      builder.AddFace({rings[s][k], rings[t][l], rings[s][l]});
    }
  }
  return mesh;
}

inline std::unique_ptr<TQGM_BasicMesh> Box(float x0, float y0, float z0, float x1, float y1,
                                           float z1) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  AddPrism(builder, Rectangle(x0, y0, x1, y1), z0, z1);
  return mesh;
}

// A pyramid over the square [0, side]² at the height `base`, its apex over the square's middle at
// base + height: above it, or below it for a negative height. The apex takes each place among the
// corners of the sides' faces in turn.
inline std::unique_ptr<TQGM_BasicMesh> SquarePyramid(float side, float base, float height) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  int b[4];
  for (int i = 0; i < 4; ++i) {
    const TPoint2 corner = Rectangle(0, 0, side, side)[static_cast<size_t>(i)];
    b[i] = builder.AddNode({corner.x, corner.y, base});
  }
  const int apex = builder.AddNode({side / 2, side / 2, base + height});
  // Seen from outside counter-clockwise: the order is turned round under an apex below.
  const auto face = [&](int p, int q, int r) {
    if (height > 0) builder.AddFace({p, q, r});
    else builder.AddFace({p, r, q});
  };
  face(b[0], b[2], b[1]);
  face(b[0], b[3], b[2]);
  for (int i = 0; i < 4; ++i) {
    const int corners[3] = {b[i], b[(i + 1) % 4], apex};
    face(corners[i % 3], corners[(i + 1) % 3], corners[(i + 2) % 3]);
  }
  return mesh;
}

// A cone over the regular polygon of `sides` corners and the radius around (x, y) at the height
// `base`, its apex at `apex`; with `lower`, a second cone under the same polygon down to the
// apex mirrored in the base (a bicone).
inline std::unique_ptr<TQGM_BasicMesh> Cone(int sides, float radius, float x, float y, float base,
                                            TVector3f apex, bool lower = false) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  std::vector<int> ring;
  for (const TPoint2& p : RegularPolygon(radius, sides))
    ring.push_back(builder.AddNode({x + p.x, y + p.y, base}));
  const int top = builder.AddNode(apex);
  for (int i = 0; i < sides; ++i) builder.AddFace({ring[i], ring[(i + 1) % sides], top});
  if (!lower) {
    for (int i = 1; i + 1 < sides; ++i) builder.AddFace({ring[0], ring[i + 1], ring[i]});
    return mesh;
  }
  const int bottom = builder.AddNode({apex.x, apex.y, 2 * base - apex.z});
  for (int i = 0; i < sides; ++i) builder.AddFace({ring[(i + 1) % sides], ring[i], bottom});
  return mesh;
}

inline float Volume(TQGM_VirtualMesh& mesh) {
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  return volume;
}

// The faces all of whose corners lie at the height, with their area and their summed normal.
struct TFlatFaces {
  int Count = 0;
  double Area = 0;
  TVector3f NormalSum{0, 0, 0};
};

inline TFlatFaces FlatFacesAt(const TQGM_VirtualMesh& mesh, float z, float tolerance) {
  TFlatFaces flat;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(face, a, b, c);
    if (std::fabs(a->Z - z) > tolerance || std::fabs(b->Z - z) > tolerance ||
        std::fabs(c->Z - z) > tolerance)
      continue;
    ++flat.Count;
    flat.Area += QGM_GetFaceArea(face);
    const TVector3f n = QGM_GetFaceNormal(face);
    flat.NormalSum = {flat.NormalSum.x + n.x, flat.NormalSum.y + n.y, flat.NormalSum.z + n.z};
  }
  return flat;
}

}  // namespace cuttingtest
