// Output edges and faces of a boolean result.
#include "boolean3d/TB_TriangulationExportMap.h"

#include "boolean3d/TB_Triangulation.h"
#include "foundation/KorvaneException.h"

TTB_TriangulationExportMap::TTB_TriangulationExportMap(const TTB_Triangulation& triangulation)
    : Triangulation(triangulation),
      FaceEdges(3 * static_cast<size_t>(triangulation.GetTriangleCount()), -1) {}

void TTB_TriangulationExportMap::Reserve(int32_t faces, int32_t edges) {
  Faces.reserve(static_cast<size_t>(faces));
  Edges.reserve(static_cast<size_t>(edges));
}

int32_t TTB_TriangulationExportMap::AddEdge(int32_t a, int32_t b) {
  Edges.push_back({a, b});
  return static_cast<int32_t>(Edges.size()) - 1;
}

void TTB_TriangulationExportMap::AddFace(int32_t face, int32_t e0, int32_t e1, int32_t e2,
                                         int32_t tag) {
  Faces.push_back({face, {e0, e1, e2}, tag});
}

int32_t TTB_TriangulationExportMap::Slot(int32_t edge, int32_t face) const {
  if (face < 0 || face >= Triangulation.GetTriangleCount()) return -1;
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  for (int32_t k = 0; k < 3; ++k)
    if (t.Edges[k]->Id == edge) return 3 * face + k;
  return -1;
}

void TTB_TriangulationExportMap::SetFaceEdge(int32_t edge, int32_t face, int32_t exportEdge) {
  const int32_t slot = Slot(edge, face);
  if (slot < 0) throw EKorvane("double edge not found!");
  FaceEdges[slot] = exportEdge;
}

int32_t TTB_TriangulationExportMap::GetFaceEdge(int32_t edge, int32_t face) const {
  const int32_t slot = Slot(edge, face);
  if (slot < 0 || FaceEdges[slot] < 0) throw EKorvane("double edge not found!");
  return FaceEdges[slot];
}
