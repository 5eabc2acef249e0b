// Edge sharing of the polygon importers.
#include "meshformats/QGM_EdgeSharingBuilder.h"

#include "mesh/QGM_MeshInformation.h"

#include <cmath>
#include <exception>

namespace {

std::pair<const void*, const void*> UnorderedPair(const TMeshNodeRecord* a,
                                                  const TMeshNodeRecord* b) {
  return a < b ? std::pair<const void*, const void*>{a, b}
               : std::pair<const void*, const void*>{b, a};
}

bool IsInvalidCoordinate(float value) { return std::isnan(value) || std::fabs(value) > 1e12f; }

bool IsInvalidNode(const TMeshNodeRecord* node) {
  return IsInvalidCoordinate(node->X) || IsInvalidCoordinate(node->Y) ||
         IsInvalidCoordinate(node->Z);
}

}  // namespace

TQGM_EdgeSharingBuilder::TQGM_EdgeSharingBuilder(TQGM_BasicMesh& mesh, TFaceRule rule)
    : Mesh(mesh), Rule(rule) {}

TMeshEdgeRecord* TQGM_EdgeSharingBuilder::FindOrAddEdge(TMeshNodeRecord* a, TMeshNodeRecord* b) {
  TMeshEdgeRecord*& entry = EdgeMap[UnorderedPair(a, b)];
  if (entry == nullptr || QGM_GetEdgeFaceCount(entry) >= 2) entry = Mesh.AddEdge(a, b);
  return entry;
}

void TQGM_EdgeSharingBuilder::TakeOut(TMeshFaceRecord* face) {
  Mesh.UnlinkFaceFromEdge(face, face->Edge1);
  Mesh.UnlinkFaceFromEdge(face, face->Edge2);
  Mesh.UnlinkFaceFromEdge(face, face->Edge3);
  face->Edge1 = QGM_DeletedEdge;
  face->Edge2 = QGM_DeletedEdge;
  face->Edge3 = QGM_DeletedEdge;
}

TMeshFaceRecord* TQGM_EdgeSharingBuilder::AddFaceFromEdges(TMeshEdgeRecord* e1,
                                                           TMeshEdgeRecord* e2,
                                                           TMeshEdgeRecord* e3) {
  if (e1 == e2 || e2 == e3 || e1 == e3) return nullptr;
  if (Rule == TFaceRule::ValidNodes) {
    TMeshFaceRecord* face = Mesh.AddFace(e1, e2, e3);
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    bool invalid = false;
    for (TMeshNodeRecord* node : nodes) invalid = invalid || IsInvalidNode(node);
    if (invalid) {
      TakeOut(face);
      for (TMeshNodeRecord* node : nodes) {
        if (IsInvalidNode(node)) node->X = node->Y = node->Z = 0;
      }
      return nullptr;
    }
    if (FaceHook) FaceHook(face);
    return face;
  }
  // Replacements stay out of the map: the mapped edge of the pair is full and stays so.
  for (TMeshEdgeRecord** edge : {&e1, &e2, &e3}) {
    if (QGM_GetEdgeFaceCount(*edge) >= 2) *edge = Mesh.AddEdge((*edge)->Node1, (*edge)->Node2);
  }
  TMeshFaceRecord* face = Mesh.AddFace(e1, e2, e3);
  if (FaceHook) {
    // A hook that raises leaves no half-attached face behind.
    try {
      FaceHook(face);
    } catch (const std::exception&) {
      TakeOut(face);
      throw;
    }
  }
  if (QGM_IsFaceValid(face)) return face;
  TakeOut(face);
  if (TQGM_MeshInformationHandler* handler = Mesh.GetInformationHandler()) {
    handler->ResetFaceInformation(face->Index);
  }
  return nullptr;
}

void TQGM_EdgeSharingBuilder::DeleteFacelessEdges() {
  for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
    TMeshEdgeRecord* edge = Mesh.GetEdge(i);
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) < 1) {
      edge->Node1 = QGM_DeletedNode;
      edge->Node2 = QGM_DeletedNode;
    }
  }
}
