// Shell and hole queries of the advanced mesh over its basic mesh, and the closing of the
// smallest holes, those of two and three edges; larger holes are triangulated elsewhere.
#include "mesh/QGM_Mesh_Advanced.h"

#include "mesh/QGM_MeshEditHelpers.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshInformation.h"

#include <cmath>

// Passes shell, orientation and hole queries to the basic mesh, then works on hole lists to pick
// holes by edge or perimeter and to close those of two or three edges. GetHoleAtEdge walks a
// single boundary itself, while the perimeter filter and CloseTrivialHoles start from the complete
// list. Loops that delete holes run from the end of the list, so the indices still to be visited
// stay valid.
int32_t TQGM_Mesh_Advanced::GetShellCount() { return BasicMesh->GetShellCount(); }

bool TQGM_Mesh_Advanced::GetOrientationCounts(int32_t& majority, int32_t& minority,
                                              bool force) {
  return BasicMesh->GetOrientationCounts(majority, minority, force);
}

int32_t TQGM_Mesh_Advanced::GetHoleCount() { return BasicMesh->GetHoleCount(); }

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::GetHoleList() {
  return BasicMesh->GetHoleList();
}

void TQGM_Mesh_Advanced::FlipFace(TMeshFaceRecord* face) { BasicMesh->FlipFace(face); }

void TQGM_Mesh_Advanced::UnifyOrientation(const TPackedBitArray* selection) {
  BasicMesh->UnifyOrientation(selection);
}

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::GetHoleAtEdge(TMeshEdgeRecord* edge) {
  auto holes = std::make_unique<TMeshHoleList>();
  // Only a live edge with exactly one face can border a hole; for others the caller gets an empty
  // list, not null.
  if (!QGM_IsLiveEdge(edge) || QGM_GetEdgeFaceCount(edge) != 1) return holes;
  QGM_SetHoleEdgeCounters(*this);
  holes->AddHole()->WalkBoundary(edge, GetEdgeCount());
  // Splitting can turn the one walked boundary into several holes, so the loop below keeps just
  // those that pass through the given edge.
  holes->SplitComplexHoles();
  for (int32_t i = holes->GetHoleCount() - 1; i >= 0; --i) {
    const TMeshHole* hole = holes->GetHole(i);
    bool throughEdge = false;
    for (int32_t k = 0; k < hole->GetEdgeCount() && !throughEdge; ++k)
      throughEdge = hole->GetEdge(k)->MeshEdge == edge;
    if (!throughEdge) holes->DeleteHole(i);
  }
  return holes;
}

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::GetHoleListByPerimeter(float minimum,
                                                                          float maximum) {
  std::unique_ptr<TMeshHoleList> holes = GetHoleList();
  // With neither limit above zero the list comes back unfiltered; the negated tests also treat a
  // limit that is not a number as absent.
  if (!(minimum > 0.0f) && !(maximum > 0.0f)) return holes;
  for (int32_t i = holes->GetHoleCount() - 1; i >= 0; --i) {
    const TMeshHole* hole = holes->GetHole(i);
    float perimeter = 0.0f;
    for (int32_t k = 0; k < hole->GetEdgeCount(); ++k) {
      const TMeshHoleEdgeRecord* edge = hole->GetEdge(k);
      const TMeshNodeRecord* a = edge->Start->MeshNode;
      const TMeshNodeRecord* b = edge->End->MeshNode;
      const float dx = a->X - b->X;
      const float dy = a->Y - b->Y;
      const float dz = a->Z - b->Z;
      perimeter += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Both limits are exclusive: with minimum 2 and maximum 5, perimeters of 2 and 5 are dropped
    // and 3 stays.
    if ((maximum > 0.0f && perimeter >= maximum) || (minimum > 0.0f && perimeter <= minimum))
      holes->DeleteHole(i);
  }
  return holes;
}

// Returns false when the hole is left open. A closed slit adds no face, so addedFaces grows only
// for three edges.
bool TQGM_Mesh_Advanced::CloseTrivialHole(const TMeshHole& hole, TFastIntegerList* addedFaces) {
  switch (hole.GetEdgeCount()) {
    case 2: {
      // A slit: both edges join the same two nodes.
      TMeshEdgeRecord* p = hole.GetEdge(0)->MeshEdge;
      TMeshEdgeRecord* q = hole.GetEdge(1)->MeshEdge;
      TMeshFaceRecord* face = q->Face2 != nullptr ? q->Face2 : q->Face1;
      if (face == nullptr) return false;
      // The face must refer to p and be linked there before q is deleted, or it would keep an edge
      // that is gone.
      qgm_edit::ReplaceEdgeInFace(face, q, p);
      BasicMesh->LinkFaceToEdge(face, p);
      BasicMesh->UnlinkFaceFromEdge(face, q);
      DeleteEdge(q);
      return true;
    }
    case 3: {
      TMeshFaceRecord* face = AddFace(hole.GetEdge(0)->MeshEdge, hole.GetEdge(1)->MeshEdge,
                                      hole.GetEdge(2)->MeshEdge);
      if (TQGM_MeshInformationHandler* information = GetInformationHandler())
        information->InheritFaceFromNeighbours(face);
      if (addedFaces != nullptr) addedFaces->Add(face->Index);
      return true;
    }
    default:
      return false;
  }
}

int32_t TQGM_Mesh_Advanced::CloseTrivialHoles(const TPackedBitArray* selection,
                                              TFastIntegerList* addedFaces) {
  int32_t closed = 0;
  {
    // The inner scope destroys the list before DeleteUnusedEdges runs, as its holes still point at
    // mesh edges.
    std::unique_ptr<TMeshHoleList> holes = GetHoleList();
    holes->SplitComplexHoles();
    for (int32_t i = holes->GetHoleCount() - 1; i >= 0; --i) {
      const TMeshHole* hole = holes->GetHole(i);
      if (selection != nullptr && !hole->AreAllFacesMarked(*selection)) continue;
      if (CloseTrivialHole(*hole, addedFaces)) {
        holes->DeleteHole(i);
        ++closed;
      }
    }
  }
  DeleteUnusedEdges();
  return closed;
}
