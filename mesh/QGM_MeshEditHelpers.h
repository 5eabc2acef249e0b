// Small record helpers shared by the editing operations of the advanced mesh and the reducer:
// a face's edges by position, the other node of an edge, the other face of an edge, and the
// exchange of one edge of a face for another.
#pragma once

#include "mesh/QGM_Mesh.h"

namespace qgm_edit {

// The edge at position 0 .. 2 of the face, positions taken modulo 3.
inline TMeshEdgeRecord* EdgeAt(const TMeshFaceRecord* face, int32_t position) {
  switch (position % 3) {
    case 0: return face->Edge1;
    case 1: return face->Edge2;
    default: return face->Edge3;
  }
}

// The first position of the edge in the face, -1 when the face does not use it.
inline int32_t EdgePosition(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  for (int32_t i = 0; i < 3; ++i)
    if (EdgeAt(face, i) == edge) return i;
  return -1;
}

inline bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

inline TMeshNodeRecord* OtherNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node ? edge->Node2 : edge->Node1;
}

// The edge's face slot that does not hold the face (possibly empty).
inline TMeshFaceRecord* OtherFace(const TMeshEdgeRecord* edge, const TMeshFaceRecord* face) {
  return edge->Face1 == face ? edge->Face2 : edge->Face1;
}

// Puts the new edge in the old one's place in the face's edge list; the links of the edges to
// the face are the caller's.
inline void ReplaceEdgeInFace(TMeshFaceRecord* face, const TMeshEdgeRecord* oldEdge,
                              TMeshEdgeRecord* newEdge) {
  if (face->Edge1 == oldEdge) face->Edge1 = newEdge;
  else if (face->Edge2 == oldEdge) face->Edge2 = newEdge;
  else if (face->Edge3 == oldEdge) face->Edge3 = newEdge;
}

}  // namespace qgm_edit
