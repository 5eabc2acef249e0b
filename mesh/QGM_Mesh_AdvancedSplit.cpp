// Splitting and refinement of the advanced mesh: new nodes on edges and faces, refinement of
// long edges, and separation of inconsistently oriented and repeated edges. Every split keeps
// the orientation of the faces it replaces and interpolates their information.
#include "mesh/QGM_Mesh_Advanced.h"

#include "foundation/PriorityQueues.h"
#include "mesh/QGM_MeshEditHelpers.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_TriangleMapping.h"

#include <algorithm>
#include <cmath>

namespace {

using qgm_edit::EdgeAt;
using qgm_edit::EdgeHasNode;
using qgm_edit::EdgePosition;
using qgm_edit::OtherNode;
using qgm_edit::ReplaceEdgeInFace;

// Corner parameters of the first, second and third node of a face.
constexpr TVector2f CornerParameters[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

TVector2f Interpolated(TVector2f a, TVector2f b, float t) {
  return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y};
}

// A null selection or an index past its capacity counts as not selected; a negative index becomes
// a huge unsigned number and fails the same test.
bool IsSelected(const TPackedBitArray* selection, int32_t faceIndex) {
  return selection != nullptr && static_cast<uint64_t>(faceIndex) < selection->Capacity() &&
         selection->GetBit(static_cast<uint32_t>(faceIndex));
}

// The selection is enlarged first, because new faces may have indices past its end. False is
// written as well as true, so a bit left at a reused index cannot survive.
void SelectFaces(TPackedBitArray* selection, int32_t faceCount, bool value,
                 std::initializer_list<const TMeshFaceRecord*> faces) {
  if (selection == nullptr) return;
  if (selection->Capacity() < static_cast<uint64_t>(faceCount))
    selection->SetSize(static_cast<uint32_t>(faceCount));
  for (const TMeshFaceRecord* face : faces)
    selection->SetBit(static_cast<uint32_t>(face->Index), value);
}

// Replaces one face by new ones: takes the face's information and the corner parameters of its
// nodes, deletes it, and fills every new face from that information at the parameters of its
// corners. The first new face takes over the deleted face's record and index.
class TFaceReplacement {
public:
  // The nodes and the backup are taken before DeleteFace, which ends the old record. Callers must
  // likewise read the face's edges, tag and selection before constructing this object.
  TFaceReplacement(TQGM_Mesh_Advanced& mesh, TMeshFaceRecord* face) : Mesh(mesh) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (int32_t i = 0; i < 3; ++i) AddCorner(nodes[i], CornerParameters[i]);
    if (const TQGM_MeshInformationHandler* information = mesh.GetInformationHandler())
      Backup = information->CreateFaceBackup(face->Index);
    mesh.DeleteFace(face);
  }

  // Corners has room for four entries and the constructor fills three, so a caller may add one new
  // node.
  void AddCorner(const TMeshNodeRecord* node, TVector2f parameter) {
    Corners[CornerCount++] = {node, parameter};
  }

  // Nodes are matched by pointer. One that was never added gets the parameter of the first corner,
  // (0, 0).
  TVector2f ParameterOf(const TMeshNodeRecord* node) const {
    for (int32_t i = 0; i < CornerCount; ++i)
      if (Corners[i].Node == node) return Corners[i].Parameter;
    return CornerParameters[0];
  }

  // The parameters follow the node order read back from the new face, so they fit its corners
  // whichever edge the caller passes first.
  TMeshFaceRecord* AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                           TMeshEdgeRecord* edge3) {
    TMeshFaceRecord* face = Mesh.AddFace(edge1, edge2, edge3);
    if (Backup != nullptr) {
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      Mesh.GetInformationHandler()->InterpolateFaceFromBackup(
          face->Index, *Backup, ParameterOf(nodes[0]), ParameterOf(nodes[1]),
          ParameterOf(nodes[2]));
    }
    return face;
  }

private:
  struct TCorner {
    const TMeshNodeRecord* Node;
    TVector2f Parameter;
  };

  TQGM_Mesh_Advanced& Mesh;
  TCorner Corners[4]{};
  int32_t CornerCount = 0;
  // Stays null when the mesh has no information handler; AddFace then builds the face alone.
  std::unique_ptr<TQGM_MeshInformationBackupObject> Backup;
};

// The edge index is the key under which RefineLongEdges later removes the entry. A null queue is
// ignored.
void PushEdge(TPriorityQueue* queue, TMeshEdgeRecord* edge) {
  if (queue != nullptr) queue->Push(edge, edge->Index);
}

}  // namespace

void TQGM_Mesh_Advanced::SplitEdge(TMeshEdgeRecord* edge, float t) {
  SplitEdgeAt(edge, t, nullptr, false);
}

void TQGM_Mesh_Advanced::SplitEdgeQueued(TMeshEdgeRecord* edge, TPriorityQueue* queue) {
  SplitEdgeAt(edge, 0.5f, queue, true);
}

// A given point replaces only the position of the new node; t still sets its parameter in the
// faces. With queued set, the new edges are pushed and the face tags are handed on to the new
// faces.
void TQGM_Mesh_Advanced::SplitEdgeAt(TMeshEdgeRecord* edge, float t, TPriorityQueue* queue,
                                     bool queued, const TVector3f* point) {
  TMeshNodeRecord* n1 = edge->Node1;
  TMeshNodeRecord* n2 = edge->Node2;
  TMeshNodeRecord* middle = AddNode();
  if (point != nullptr) {
    middle->X = point->x;
    middle->Y = point->y;
    middle->Z = point->z;
  } else {
    middle->X = (1.0f - t) * n1->X + t * n2->X;
    middle->Y = (1.0f - t) * n1->Y + t * n2->Y;
    middle->Z = (1.0f - t) * n1->Z + t * n2->Z;
  }
  // Each half starts at an old node and ends at the new one: e1 touches n1 and e2 touches n2. Both
  // faces share these halves, so they are made once, before the loop.
  TMeshEdgeRecord* e1 = AddEdge(n1, middle);
  TMeshEdgeRecord* e2 = AddEdge(n2, middle);
  if (queued) {
    PushEdge(queue, e1);
    PushEdge(queue, e2);
  }
  for (int32_t slot = 0; slot < 2; ++slot) {
    TMeshFaceRecord* face = slot == 0 ? edge->Face1 : edge->Face2;
    if (face == nullptr) continue;
    const int32_t position = EdgePosition(face, edge);
    TMeshEdgeRecord* next = EdgeAt(face, position + 1);
    TMeshEdgeRecord* previous = EdgeAt(face, position + 2);
    // The face runs either (O, N1, N2), entering the edge at N1 from a1, or (O, N2, N1).
    const bool entersAtN1 = EdgeHasNode(previous, n1);
    TMeshEdgeRecord* a1 = entersAtN1 ? previous : next;
    TMeshEdgeRecord* a2 = entersAtN1 ? next : previous;
    TMeshNodeRecord* opposite = OtherNode(a1, n1);
    // Read now because the replacement deletes the face on the next step.
    const int32_t tag = face->Tag;

    TFaceReplacement replacement(*this, face);
    // The new corner lies at t along the edge, and so does its parameter.
    replacement.AddCorner(middle, Interpolated(replacement.ParameterOf(n1),
                                               replacement.ParameterOf(n2), t));
    TMeshEdgeRecord* cross = AddEdge(opposite, middle);
    // The halves are queued in either case, but the cross edge lies inside this face and is queued
    // only if the face is tagged for refinement.
    if (queued && tag == 1) PushEdge(queue, cross);
    TMeshFaceRecord* first;
    TMeshFaceRecord* second;
    if (entersAtN1) {
      // For a face (O, N1, N2) with new node M this gives O-N1-M and O-M-N2, both running in the
      // old direction; the other branch mirrors it for (O, N2, N1).
      first = replacement.AddFace(a1, e1, cross);
      second = replacement.AddFace(cross, e2, a2);
    } else {
      first = replacement.AddFace(cross, e1, a1);
      second = replacement.AddFace(a2, e2, cross);
    }
    if (queued) {
      first->Tag = tag;
      second->Tag = tag;
    }
  }
  // The edge goes last, since the loop still reads its faces and its place in them.
  DeleteEdge(edge);
}

// The selection is only read here. Face tags carry it through the refinement, because faces are
// replaced as it goes and new ones inherit the tag.
void TQGM_Mesh_Advanced::RefineLongEdges(TPackedBitArray* selection, float limit,
                                         const TSplitPlacement& placement) {
  // The longest edge first, ties to the smaller index.
  TPriorityQueue queue(
      [](void* data) { return -QGM_GetEdgeLength(static_cast<TMeshEdgeRecord*>(data)); });
  if (selection != nullptr) {
    const int32_t faceCount = GetFaceCount();
    for (int32_t i = 0; i < faceCount; ++i) GetFace(i)->Tag = IsSelected(selection, i) ? 1 : 0;
  } else {
    SetFaceTags(1);
  }
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = GetEdge(i);
    // An edge of no length (a corner that is not a number) is never split: its halves would be
    // no shorter.
    if (!QGM_IsLiveEdge(edge) || !(QGM_GetEdgeLength(edge) >= limit)) continue;
    // One tagged face is enough, so an edge on the border of the selection is split and its
    // outside face is divided too. Without a selection, edges that have no face also qualify.
    const bool inSelection = selection == nullptr ||
                             (edge->Face1 != nullptr && edge->Face1->Tag != 0) ||
                             (edge->Face2 != nullptr && edge->Face2->Tag != 0);
    if (inSelection) PushEdge(&queue, edge);
  }
  while (queue.Count() > 0) {
    auto* edge = static_cast<TMeshEdgeRecord*>(queue.First());
    const float length = QGM_GetEdgeLength(edge);
    // The queue gives the longest edge first, so one below the limit ends the work. With limit 1,
    // an edge of length 3 becomes two of 1.5, then four of 0.75, which stay; an edge of exactly 1
    // is still split.
    if (length < limit) break;
    // Removed before the split, which deletes this edge and pushes new ones.
    queue.Remove(edge->Index, true);
    // A length that is not a number fails every comparison and so gets past the test above; it is
    // dropped here, already out of the queue.
    if (!QGM_IsLiveEdge(edge) || std::isnan(length)) continue;
    TVector3f point;
    // Without a placement, or when it returns false, the edge is halved at its midpoint.
    if (placement && placement(edge, point)) SplitEdgeAt(edge, 0.5f, &queue, true, &point);
    else SplitEdgeQueued(edge, &queue);
  }
}

TMeshNodeRecord* TQGM_Mesh_Advanced::SplitFaceAtPoint(TMeshFaceRecord* face, TVector3f point,
                                                      TPackedBitArray* selection) {
  TMeshNodeRecord* middle = AddNode();
  middle->X = point.x;
  middle->Y = point.y;
  middle->Z = point.z;
  TMeshNodeRecord* a;
  TMeshNodeRecord* b;
  TMeshNodeRecord* c;
  QGM_GetFaceNodes(face, a, b, c);
  TMeshEdgeRecord* e0 = face->Edge1;
  TMeshEdgeRecord* e1 = face->Edge2;
  TMeshEdgeRecord* e2 = face->Edge3;
  TMeshEdgeRecord* ea = AddEdge(a, middle);
  TMeshEdgeRecord* eb = AddEdge(b, middle);
  TMeshEdgeRecord* ec = AddEdge(c, middle);
  // Selection and barycentric parameter must be taken while the face exists; its index then passes
  // to the first new face.
  const bool selected = IsSelected(selection, face->Index);
  TVector2f parameter;
  GetFaceBarycentric(face, point, parameter);

  TFaceReplacement replacement(*this, face);
  replacement.AddCorner(middle, parameter);
  // Each old edge becomes the base of one face with the new node M as its tip: a-b-M, b-c-M and
  // c-a-M, all in the old direction.
  TMeshFaceRecord* f1 = replacement.AddFace(e0, eb, ea);
  TMeshFaceRecord* f2 = replacement.AddFace(e1, ec, eb);
  TMeshFaceRecord* f3 = replacement.AddFace(e2, ea, ec);
  // The face count is read after the faces were added, so the selection grows far enough to hold
  // them.
  SelectFaces(selection, GetFaceCount(), selected, {f1, f2, f3});
  return middle;
}

// Unlike SplitEdgeAt, no fraction along the edge is known, so each face works out the parameter of
// the new node from the point itself.
TMeshNodeRecord* TQGM_Mesh_Advanced::SplitEdgeAtPoint(TMeshEdgeRecord* edge, TVector3f point,
                                                      TPackedBitArray* selection) {
  TMeshNodeRecord* n1 = edge->Node1;
  TMeshNodeRecord* n2 = edge->Node2;
  TMeshNodeRecord* middle = AddNode();
  middle->X = point.x;
  middle->Y = point.y;
  middle->Z = point.z;
  TMeshEdgeRecord* e1 = AddEdge(n1, middle);
  TMeshEdgeRecord* e2 = AddEdge(n2, middle);
  for (int32_t slot = 0; slot < 2; ++slot) {
    TMeshFaceRecord* face = slot == 0 ? edge->Face1 : edge->Face2;
    if (face == nullptr) continue;
    const int32_t position = EdgePosition(face, edge);
    TMeshEdgeRecord* next = EdgeAt(face, position + 1);
    TMeshEdgeRecord* previous = EdgeAt(face, position + 2);
    const bool selected = IsSelected(selection, face->Index);
    TVector2f parameter;
    GetFaceBarycentric(face, point, parameter);

    TFaceReplacement replacement(*this, face);
    replacement.AddCorner(middle, parameter);
    TMeshFaceRecord* first;
    TMeshFaceRecord* second;
    // The edge after the split one tells the direction: if it touches n1, the face passes the edge
    // from N2 to N1. Each branch orders its edges so that both new faces keep that direction.
    if (EdgeHasNode(next, n1)) {
      // The face runs (N2, N1, O).
      TMeshEdgeRecord* cross = AddEdge(middle, OtherNode(next, n1));
      first = replacement.AddFace(e1, next, cross);
      second = replacement.AddFace(e2, cross, previous);
    } else {
      // The face runs (N1, N2, O).
      TMeshEdgeRecord* cross = AddEdge(middle, OtherNode(previous, n1));
      first = replacement.AddFace(e1, cross, previous);
      second = replacement.AddFace(e2, next, cross);
    }
    SelectFaces(selection, GetFaceCount(), selected, {first, second});
  }
  DeleteEdge(edge);
  return middle;
}

void TQGM_Mesh_Advanced::SplitInconsistentEdges(TPackedBitArray* selection) {
  for (int32_t i = GetEdgeCount() - 1; i >= 0; --i) {
    TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || edge->Face1 == nullptr || edge->Face2 == nullptr) continue;
    // One selected face of the two is enough for the edge to be considered.
    if (selection != nullptr && !IsSelected(selection, edge->Face1->Index) &&
        !IsSelected(selection, edge->Face2->Index))
      continue;
    // Neighbours that agree run their common edge in opposite directions, as (A, B, C) and (B, A,
    // D) do. With (A, B, C) and (A, B, D) both run it forward, and the edge is separated.
    if (QGM_IsEdgeForwardInFace(edge, edge->Face1) != QGM_IsEdgeForwardInFace(edge, edge->Face2))
      continue;
    // The second face moves to an edge of its own between the same nodes and the first keeps the
    // old one. No node moves, but each edge is left with a single face.
    TMeshEdgeRecord* own = AddEdge(edge->Node1, edge->Node2);
    TMeshFaceRecord* face = edge->Face2;
    BasicMesh->UnlinkFaceFromEdge(face, edge);
    ReplaceEdgeInFace(face, edge, own);
    BasicMesh->LinkFaceToEdge(face, own);
  }
  BasicMesh->SetModified(true);
}

// Returns the largest number of duplicates found beside one edge, not counting that edge; 0 means
// nothing was split.
int32_t TQGM_Mesh_Advanced::SplitDuplicateEdgeGroups() {
  SetEdgeTags(-1);
  int32_t largest = 0;
  const int32_t edgeCount = GetEdgeCount();
  std::vector<TMeshEdgeRecord*> duplicates;
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    duplicates.clear();
    // A duplicate joins both nodes, so the chain of one suffices. The duplicates are collected
    // before any is split, because splitting changes the edges at this node.
    for (const TNodeEdgeLink* link = GetNodeEdgeLinks(edge->Node1); link != nullptr;
         link = link->Next) {
      TMeshEdgeRecord* other = link->Edge;
      // An edge on one node appears twice in its chain; it is split once.
      if (other != edge && QGM_EdgesJoinSameNodes(other, edge) &&
          std::find(duplicates.begin(), duplicates.end(), other) == duplicates.end())
        duplicates.push_back(other);
    }
    const auto count = static_cast<int32_t>(duplicates.size());
    largest = std::max(largest, count);
    for (int32_t g = 0; g < count; ++g) {
      TMeshEdgeRecord* duplicate = duplicates[static_cast<size_t>(g)];
      // Duplicates are split at evenly spaced places so that their new nodes lie apart: one at
      // 1/2, two at 1/3 and 2/3. The edge itself stays whole.
      float t = static_cast<float>(g + 1) / static_cast<float>(count + 1);
      // The fraction is meant from the first node of edge, so it is turned round for a duplicate
      // running the other way. Otherwise 1/3 on a forward duplicate and 2/3 on a backward one
      // would be the same place.
      if (duplicate->Node1 != edge->Node1) t = 1.0f - t;
      SplitEdge(duplicate, t);
    }
  }
  return largest;
}
