// Output edges and faces of a boolean result.
#include "boolean3d/TB_TriangulationExportMap.h"

#include "foundation/KorvaneException.h"

int32_t TTB_TriangulationExportMap::AddEdge(int32_t a, int32_t b) {
  Edges.push_back({a, b});
  return static_cast<int32_t>(Edges.size()) - 1;
}

void TTB_TriangulationExportMap::AddFace(int32_t face, int32_t e0, int32_t e1, int32_t e2,
                                         int32_t tag) {
  Faces.push_back({face, {e0, e1, e2}, tag});
}

void TTB_TriangulationExportMap::SetFaceEdge(int32_t edge, int32_t face, int32_t exportEdge) {
  FaceEdges.FindOrAdd(TTB_PairIndex::Key(edge, face), exportEdge) = exportEdge;
}

int32_t TTB_TriangulationExportMap::GetFaceEdge(int32_t edge, int32_t face) const {
  const int32_t found = FaceEdges.Find(TTB_PairIndex::Key(edge, face));
  if (found < 0) throw EKorvane("double edge not found!");
  return found;
}
