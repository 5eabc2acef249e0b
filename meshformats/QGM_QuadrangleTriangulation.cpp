// The quadrangle split of the polygon importers.
#include "meshformats/QGM_QuadrangleTriangulation.h"

#include <cmath>

namespace {

// Splits a four-edge face into two triangles by testing how its corners turn in a coordinate
// plane. The loop's normal picks the axis to drop, and the two axes that follow it cyclically span
// the plane. The constructor fixes the axes and the four edges; Split then compares opposite
// corners through CornerOrientation and gets the diagonal from the caller's handler. An edge's
// node order need not follow the loop, so the steps find shared nodes by comparing pointers.
float Coordinate(const TMeshNodeRecord* node, int32_t axis) {
  return axis == 0 ? node->X : (axis == 1 ? node->Y : node->Z);
}

TMeshEdgeRecord* LoopEdge(const TFastPointerList& edges, int32_t i) {
  return static_cast<TMeshEdgeRecord*>(edges.Get(i));
}

// The node of a that b does not share.
TMeshNodeRecord* OtherNode(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b) {
  return a->Node1 == b->Node1 || a->Node1 == b->Node2 ? a->Node2 : a->Node1;
}

}  // namespace

int32_t QGM_LoopNormalAxis(const TFastPointerList& edges) {
  const int32_t n = edges.Count();
  float nx = 0;
  float ny = 0;
  float nz = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TMeshEdgeRecord* e = LoopEdge(edges, i);
    const TMeshEdgeRecord* f = LoopEdge(edges, (i + 1) % n);
    // Walk direction: an edge runs towards the node it shares with the next edge.
    const bool forward = e->Node2 == f->Node1 || e->Node2 == f->Node2;
    const TMeshNodeRecord* a = forward ? e->Node1 : e->Node2;
    const TMeshNodeRecord* b = forward ? e->Node2 : e->Node1;
    // For the unit square (0,0), (1,0), (1,1), (0,1) at z = 0, only the edge from (1,1) to (0,1)
    // adds to nz: 1 * 2 = 2, so the axis becomes z.
    nx = nx + (a->Y - b->Y) * (a->Z + b->Z);
    ny = ny + (a->Z - b->Z) * (a->X + b->X);
    nz = nz + (a->X - b->X) * (a->Y + b->Y);
  }
  int32_t axis = 0;
  float largest = std::fabs(nx);
  if (std::fabs(ny) > largest) {
    axis = 1;
    largest = std::fabs(ny);
  }
  if (std::fabs(nz) > largest) axis = 2;
  return axis;
}

// Members initialise in declaration order, so NormalAxis is set before AxisU and AxisV derive from
// it: axis 1 gives U = 2 and V = 0.
TQGM_QuadrangleTriangulation::TQGM_QuadrangleTriangulation(TQGM_VirtualMesh* mesh,
                                                           const TFastPointerList& edges)
    : NormalAxis(QGM_LoopNormalAxis(edges)),
      AxisU((NormalAxis + 1) % 3),
      AxisV((NormalAxis + 2) % 3),
      Mesh(mesh),
      Edges{LoopEdge(edges, 0), LoopEdge(edges, 1), LoopEdge(edges, 2), LoopEdge(edges, 3)} {}

int32_t TQGM_QuadrangleTriangulation::CornerOrientation(const TMeshEdgeRecord* a,
                                                        const TMeshEdgeRecord* b) const {
  const TMeshNodeRecord* s;
  const TMeshNodeRecord* p;
  const TMeshNodeRecord* c;
  if (a->Node2 == b->Node1) {
    s = a->Node2, p = a->Node1, c = b->Node2;
  } else if (a->Node2 == b->Node2) {
    s = a->Node2, p = a->Node1, c = b->Node1;
  } else if (a->Node1 == b->Node1) {
    s = a->Node1, p = a->Node2, c = b->Node2;
  } else {
    // Reached without a test, so the two edges must share a node.
    s = a->Node1, p = a->Node2, c = b->Node1;
  }
  // Every difference and the result in single precision.
  const float au = Coordinate(p, AxisU) - Coordinate(s, AxisU);
  const float av = Coordinate(p, AxisV) - Coordinate(s, AxisV);
  const float cu = Coordinate(c, AxisU) - Coordinate(s, AxisU);
  const float cv = Coordinate(c, AxisV) - Coordinate(s, AxisV);
  // At corner (1,0) of the unit square, p is (0,0) and c is (1,1): -1 * 1 - 0 * 0 = -1, which
  // returns 2.
  const float left = au * cv;
  const float right = av * cu;
  const float value = left - right;
  if (value > 0) return 1;
  if (value < 0) return 2;
  return 0;
}

void TQGM_QuadrangleTriangulation::Split(const TQGM_GetEdgeHandler& getEdge,
                                         const TQGM_AddTriangleHandler& addTriangle) {
  TMeshEdgeRecord* const e0 = Edges[0];
  TMeshEdgeRecord* const e1 = Edges[1];
  TMeshEdgeRecord* const e2 = Edges[2];
  TMeshEdgeRecord* const e3 = Edges[3];
  const int32_t c1 = CornerOrientation(e0, e1);
  const int32_t c3 = CornerOrientation(e2, e3);
  if (c1 != 0 && c1 == c3) {
    TMeshEdgeRecord* d = getEdge(OtherNode(e0, e1), OtherNode(e1, e0));
    addTriangle(e0, e1, d);
    addTriangle(e2, e3, d);
    return;
  }
  // With a reflex corner at N1 the first pair disagrees, and this pair cuts from N1 to N3. The
  // zero checks keep two straight corners from counting as agreement.
  const int32_t c2 = CornerOrientation(e1, e2);
  const int32_t c0 = CornerOrientation(e3, e0);
  if (c2 != 0 && c2 == c0) {
    TMeshEdgeRecord* d = getEdge(OtherNode(e1, e2), OtherNode(e2, e1));
    addTriangle(e1, e2, d);
    addTriangle(e3, e0, d);
  }
}
