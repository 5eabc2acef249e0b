// Triangulation of polygon faces of imported meshes.
#include "geometry2d/QGM_PolygonFaceTriangulation.h"

#include "foundation/FastLists.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

float Coordinate(const TMeshNodeRecord* node, int32_t axis) {
  return axis == 0 ? node->X : (axis == 1 ? node->Y : node->Z);
}

TMeshEdgeRecord* LoopEdge(const TFastPointerList& edges, int32_t i) {
  return static_cast<TMeshEdgeRecord*>(edges.Get(i));
}

// The corner that two lines of a triangle share.
int32_t SharedPoint(const TDGraphContainer& graph, int32_t l, int32_t m) {
  const TGCLine* a = graph.Lines[l].Line;
  const TGCLine* b = graph.Lines[m].Line;
  return a->PointA == b->PointA || a->PointA == b->PointB ? a->PointA : a->PointB;
}

// The corners L1/L2, L2/L3, L3/L1, counter-clockwise.
std::array<int32_t, 3> Corners(const TDGraphContainer& graph, const TGCTriangle* t) {
  return {SharedPoint(graph, t->LineA, t->LineB), SharedPoint(graph, t->LineB, t->LineC),
          SharedPoint(graph, t->LineC, t->LineA)};
}

}  // namespace

TQGM_PolygonFaceTriangulation::TQGM_PolygonFaceTriangulation(TQGM_VirtualMesh* mesh,
                                                             const TFastPointerList& edges)
    : Mesh(mesh) {
  const int32_t n = edges.Count();
  // Walk direction: an edge runs towards the node it shares with the next edge.
  std::vector<TMeshNodeRecord*> start(static_cast<size_t>(n));
  std::vector<TMeshNodeRecord*> end(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const TMeshEdgeRecord* e = LoopEdge(edges, i);
    const TMeshEdgeRecord* f = LoopEdge(edges, (i + 1) % n);
    const bool forward = e->Node2 == f->Node1 || e->Node2 == f->Node2;
    start[i] = forward ? e->Node1 : e->Node2;
    end[i] = forward ? e->Node2 : e->Node1;
  }

  // Newell normal, stored in single precision after every step.
  float nx = 0;
  float ny = 0;
  float nz = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TMeshNodeRecord* a = start[i];
    const TMeshNodeRecord* b = end[i];
    nx = nx + (a->Y - b->Y) * (a->Z + b->Z);
    ny = ny + (a->Z - b->Z) * (a->X + b->X);
    nz = nz + (a->X - b->X) * (a->Y + b->Y);
  }
  // Ties keep the lower axis; a zero normal gives x.
  float largest = std::fabs(nx);
  if (std::fabs(ny) > largest) {
    NormalAxis = 1;
    largest = std::fabs(ny);
  }
  if (std::fabs(nz) > largest) NormalAxis = 2;
  // A cyclic choice, so that a loop turning counter-clockwise around the normal axis stays
  // counter-clockwise in the plane.
  AxisU = (NormalAxis + 1) % 3;
  AxisV = (NormalAxis + 2) % 3;

  const auto addPoint = [&](const TMeshNodeRecord* node) {
    Points.AddPoint(Coordinate(node, AxisU), Coordinate(node, AxisV));
    LoopU.push_back(Coordinate(node, AxisU));
    LoopV.push_back(Coordinate(node, AxisV));
  };
  if (n > 0) {
    addPoint(start[0]);
    addPoint(end[0]);
    const TMeshNodeRecord* last = end[0];
    for (int32_t i = 1; i < n; ++i) {
      const TMeshEdgeRecord* e = LoopEdge(edges, i);
      last = e->Node1 == last ? e->Node2 : e->Node1;
      addPoint(last);
    }
  }
  Orientation = Points.GetOrientation(true);

  Graph = std::make_unique<TDGraphContainer>(true, 1e-5);
  Triangulation = std::make_unique<TDSeidelTria>();
  Triangulation->AssignGraph(Graph.get());
  // Each edge in its own node order; corners that meet in the projection are one point with the
  // first corner's tag, and an edge between them adds no line.
  for (int32_t i = 0; i < n; ++i) {
    const TMeshEdgeRecord* e = LoopEdge(edges, i);
    const int32_t a = Graph->AddPoint(Coordinate(e->Node1, AxisU), Coordinate(e->Node1, AxisV),
                                      e->Node1->Tag);
    const int32_t b = Graph->AddPoint(Coordinate(e->Node2, AxisU), Coordinate(e->Node2, AxisV),
                                      e->Node2->Tag);
    if (a == b) continue;
    const int32_t line = Graph->AddLine(a, b, e->Index);
    const int32_t walkStart = start[i] == e->Node1 ? a : b;
    LoopLines.emplace_back(line, Graph->Lines[line].Line->PointA == walkStart ? 1 : -1);
  }
  Triangulation->Triangulate();
  KeepTrianglesInside();
}

TQGM_PolygonFaceTriangulation::~TQGM_PolygonFaceTriangulation() = default;

int32_t TQGM_PolygonFaceTriangulation::Winding(double x, double y) const {
  int32_t winding = 0;
  for (size_t i = 0; i + 1 < LoopU.size(); ++i) {
    const double ax = LoopU[i];
    const double ay = LoopV[i];
    const double bx = LoopU[i + 1];
    const double by = LoopV[i + 1];
    const double side = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
    if (ay <= y) {
      if (by > y && side > 0) ++winding;
    } else if (by <= y && side < 0) {
      --winding;
    }
  }
  return winding;
}

// Across a line, the winding number changes by the loop's crossings of it; the region beyond a
// line with a triangle on one side only is the outer face (every bounded face is triangulated),
// whose winding number is 0. A triangle lies left of each of its lines taken counter-clockwise.
bool TQGM_PolygonFaceTriangulation::WindingsByAdjacency(std::vector<int32_t>& winding) const {
  const int32_t count = Graph->TriangleCount;
  std::vector<int32_t> jump(static_cast<size_t>(Graph->LineCount), 0);
  for (const auto& [line, direction] : LoopLines) jump[line] += direction;
  // Per line, the triangle on its left (from its first point to its second) and on its right.
  std::vector<std::array<int32_t, 2>> sides(static_cast<size_t>(Graph->LineCount), {-1, -1});
  for (int32_t i = 0; i < count; ++i) {
    const TGCTriangle* t = Graph->Triangles[i];
    const std::array<int32_t, 3> c = Corners(*Graph, t);
    const int32_t lines[3] = {t->LineA, t->LineB, t->LineC};
    for (int32_t k = 0; k < 3; ++k) {
      const bool left = Graph->Lines[lines[k]].Line->PointA == c[(k + 2) % 3];
      int32_t& slot = sides[lines[k]][left ? 0 : 1];
      if (slot >= 0) return false;
      slot = i;
    }
  }
  constexpr int32_t unknown = std::numeric_limits<int32_t>::min();
  winding.assign(static_cast<size_t>(count), unknown);
  std::vector<int32_t> queue;
  const auto reach = [&](int32_t triangle, int32_t value) {
    if (winding[triangle] == unknown) {
      winding[triangle] = value;
      queue.push_back(triangle);
      return true;
    }
    return winding[triangle] == value;
  };
  for (size_t line = 0; line < sides.size(); ++line) {
    const auto [left, right] = sides[line];
    if (left >= 0 && right < 0 && !reach(left, jump[line])) return false;
    if (right >= 0 && left < 0 && !reach(right, -jump[line])) return false;
  }
  for (size_t next = 0; next < queue.size(); ++next) {
    const TGCTriangle* t = Graph->Triangles[queue[next]];
    const int32_t w = winding[queue[next]];
    for (const int32_t line : {t->LineA, t->LineB, t->LineC}) {
      const auto [left, right] = sides[line];
      if (left < 0 || right < 0) continue;
      const bool fits = queue[next] == left ? reach(right, w - jump[line]) : reach(left, w + jump[line]);
      if (!fits) return false;
    }
  }
  if (static_cast<int32_t>(queue.size()) != count) return false;
  // The triangles weighted by their winding numbers must make up the loop's own area.
  const auto cross = [&](int32_t p, int32_t q) {
    const auto* a = Graph->Points[p].Point;
    const auto* b = Graph->Points[q].Point;
    return a->X * b->Y - b->X * a->Y;
  };
  double loop = 0;
  double scale = 0;
  for (const auto& [line, direction] : LoopLines) {
    const double term = direction * cross(Graph->Lines[line].Line->PointA, Graph->Lines[line].Line->PointB);
    loop += term;
    scale += std::fabs(term);
  }
  double covered = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::array<int32_t, 3> c = Corners(*Graph, Graph->Triangles[i]);
    const double twice = cross(c[0], c[1]) + cross(c[1], c[2]) + cross(c[2], c[0]);
    covered += winding[i] * twice;
    scale += std::fabs(winding[i] * twice);
  }
  return std::fabs(covered - loop) <= 1e-9 * scale;
}

// The triangulation also fills pockets of the outer face between lines above and below, as in
// the notch of a non-convex outline; such a triangle lies outside the polygon and would be glued
// to its boundary edges. Only triangles with a non-zero winding number are kept: taken from the
// triangles' adjacency, or from each centroid where the adjacency does not fit together.
void TQGM_PolygonFaceTriangulation::KeepTrianglesInside() {
  std::vector<int32_t> winding;
  if (!WindingsByAdjacency(winding)) {
    JudgedByCentroids = true;
    winding.clear();
    for (int32_t i = 0; i < Graph->TriangleCount; ++i) {
      double x = 0;
      double y = 0;
      for (const int32_t p : Corners(*Graph, Graph->Triangles[i])) {
        x += Graph->Points[p].Point->X;
        y += Graph->Points[p].Point->Y;
      }
      winding.push_back(Winding(x / 3, y / 3));
    }
  }
  for (int32_t i = 0; i < Graph->TriangleCount; ++i)
    if (winding[i] != 0) Kept.push_back(i);
}

void TQGM_PolygonFaceTriangulation::EnumerateTriangles(const TQGM_GetEdgeHandler& getEdge,
                                                       const TQGM_AddTriangleHandler& addTriangle) {
  for (const int32_t index : Kept) {
    const TGCTriangle* t = Graph->Triangles[index];
    TMeshEdgeRecord* edge[3];
    const int32_t lines[3] = {t->LineA, t->LineB, t->LineC};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t tag = Graph->GetLineTag(lines[k]);
      edge[k] = nullptr;
      if (tag >= 0) {
        TMeshEdgeRecord* own = Mesh->GetEdge(tag);
        if (QGM_GetEdgeFaceCount(own) < 2) edge[k] = own;
      }
      if (edge[k] == nullptr) {
        const TGCLine* l = Graph->Lines[lines[k]].Line;
        edge[k] = getEdge(Mesh->GetNode(Graph->GetPointTag(l->PointA)),
                          Mesh->GetNode(Graph->GetPointTag(l->PointB)));
      }
    }
    if (Orientation == GF2DCounterClockwise)
      addTriangle(edge[0], edge[1], edge[2]);
    else
      addTriangle(edge[2], edge[1], edge[0]);
  }
}
