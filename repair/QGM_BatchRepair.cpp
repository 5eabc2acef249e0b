// Hole filling through a triangulated patch mesh, and the batch over all holes of a mesh.
#include "repair/QGM_BatchRepair.h"

#include "foundation/FastLists.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshHoleTria.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"

#include <vector>

namespace {

// The patch marks the edges of the hole's loop with 1, inner edges with 0.
constexpr int32_t BorderMark = 1;

// The direction of an edge carries no meaning here: a-b and b-a are the same side.
bool EdgeJoins(const TMeshEdgeRecord* edge, const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
  return (edge->Node1 == a && edge->Node2 == b) || (edge->Node1 == b && edge->Node2 == a);
}

// A patch edge between the two nodes that still has room for a face, or a new inner edge.
TMeshEdgeRecord* PatchEdge(TQGM_Mesh_Advanced& patch, TMeshNodeRecord* a, TMeshNodeRecord* b) {
  // The loop's edges exist before the first triangle, so a border side is found here and takes its
  // patch face instead of being doubled. An edge that already has two faces is passed over, and a
  // further triangle on the same two nodes gets a parallel edge of its own.
  for (const TNodeEdgeLink* link = patch.GetNodeEdgeLinks(a); link != nullptr; link = link->Next)
    if (EdgeJoins(link->Edge, a, b) && QGM_GetEdgeFaceCount(link->Edge) < 2) return link->Edge;
  TMeshEdgeRecord* edge = patch.AddEdge(a, b);
  // Any value other than BorderMark would do for the ordering; the border mark here would make
  // InheritanceOrder take an inner side for one that already has a neighbour in the mesh.
  edge->Tag = 0;
  return edge;
}

// An order of the patch faces in which every face, when its turn comes, has two sides on the
// patch border or shared with a face placed before it, so that it can inherit attachments from
// two neighbours. The face tags serve as placed marks.
std::vector<TMeshFaceRecord*> InheritanceOrder(TQGM_Mesh_Advanced& patch) {
  // Fill leaves every patch face tagged 1. Without this reset each face would count as placed and
  // the order would come out empty.
  patch.SetFaceTags(0);
  const auto known = [](const TMeshFaceRecord* face) {
    int32_t sides = 0;
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
      if (edge->Tag == BorderMark || (other != nullptr && other->Tag == 1)) ++sides;
    }
    // In a polygon cut into triangles without inner nodes some triangle has two border sides, and
    // taking it away leaves a smaller polygon, so the order can go on to the end. In a hexagon
    // whose middle triangle touches no border, that triangle has to wait until two of the three
    // outer ones are placed.
    return sides >= 2;
  };
  std::vector<TMeshFaceRecord*> order;
  const int32_t faceCount = patch.GetFaceCount();
  for (int32_t position = 0; position < faceCount; ++position) {
    TMeshFaceRecord* chosen = nullptr;
    // The neighbours of the face placed last are tried first, which keeps the order running along
    // the patch and often saves the scan over all faces below.
    if (!order.empty()) {
      for (int32_t k = 0; k < 3 && chosen == nullptr; ++k) {
        TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(order.back(), k);
        if (neighbour != nullptr && neighbour->Tag == 0 && known(neighbour)) chosen = neighbour;
      }
    }
    for (int32_t i = 0; i < faceCount && chosen == nullptr; ++i) {
      TMeshFaceRecord* face = patch.GetFace(i);
      if (QGM_IsLiveFace(face) && face->Tag == 0 && known(face)) chosen = face;
    }
    // A patch that is not a triangulated disc: the rest in index order.
    for (int32_t i = 0; i < faceCount && chosen == nullptr; ++i) {
      TMeshFaceRecord* face = patch.GetFace(i);
      if (QGM_IsLiveFace(face) && face->Tag == 0) chosen = face;
    }
    // The outer loop counts face slots, deleted ones included, so the live faces can run out
    // before it ends.
    if (chosen == nullptr) break;
    chosen->Tag = 1;
    order.push_back(chosen);
  }
  patch.SetFaceTags(0);
  return order;
}

}  // namespace

// ---- one hole ----

TMeshHoleFilling::TMeshHoleFilling() : Triangulator(std::make_unique<TMeshHoleTria>()) {}

// Defined here because the header only declares the triangulator and mesh classes, and the owning
// pointers need the complete types to delete them.
TMeshHoleFilling::~TMeshHoleFilling() = default;

void TMeshHoleFilling::SetMesh(TQGM_Mesh_Advanced* mesh) {
  Mesh = mesh;
  Hole = nullptr;
  Patch.reset();
}

// A patch matches its hole by node and edge index, so one built for another hole must not survive
// the change.
void TMeshHoleFilling::SetHole(TMeshHole* hole) {
  Hole = hole;
  Patch.reset();
}

void TMeshHoleFilling::Fill(TProgressHandler* progress, const TCancelQuery& cancel) {
  Patch.reset();
  Patch = std::make_unique<TQGM_Mesh_Advanced>();
  const int32_t n = Hole->GetNodeCount();
  std::vector<TMeshNodeRecord*> nodes;
  // Positions are copied into separate nodes, so the mesh itself stays unchanged until AddToMesh,
  // even when the triangulation raises.
  for (int32_t i = 0; i < n; ++i) {
    const TMeshNodeRecord* source = Hole->GetNode(i)->MeshNode;
    TMeshNodeRecord* node = Patch->AddNode();
    node->X = source->X;
    node->Y = source->Y;
    node->Z = source->Z;
    nodes.push_back(node);
  }
  // These must be the first edges added, since AddToMesh pairs them with the hole's edges by
  // index. For four nodes they are 0-1, 1-2, 2-3 and 0-3; a single node gets none.
  for (int32_t i = 0; i + 1 < n; ++i) Patch->AddEdge(nodes[i], nodes[i + 1])->Tag = BorderMark;
  if (n > 1) Patch->AddEdge(nodes[0], nodes[n - 1])->Tag = BorderMark;
  Triangulator->SetHole(Hole);
  Triangulator->Triangulate(progress, cancel);
  // The triangle corners are hole node indexes, which nodes translates into patch nodes.
  for (int32_t t = 0; t < Triangulator->GetTriangleCount(); ++t) {
    const TMeshHoleTriple triple = Triangulator->GetTriangle(t);
    TMeshNodeRecord* a = nodes[static_cast<size_t>(triple.A)];
    TMeshNodeRecord* b = nodes[static_cast<size_t>(triple.B)];
    TMeshNodeRecord* c = nodes[static_cast<size_t>(triple.C)];
    TMeshEdgeRecord* ab = PatchEdge(*Patch, a, b);
    TMeshEdgeRecord* bc = PatchEdge(*Patch, b, c);
    TMeshEdgeRecord* ca = PatchEdge(*Patch, c, a);
    TMeshFaceRecord* face = Patch->AddFace(ab, bc, ca);
    face->Tag = 1;
    if (!QGM_IsFaceValid(face)) throw EKorvane("patching mesh is not sane");
  }
  if (!Patch->AllFacesValid()) throw EKorvane("patching mesh is not sane");
}

void TMeshHoleFilling::AddToMesh(TFastIntegerList* newFaces) {
  TQGM_MeshInformationHandler* information = Mesh->GetInformationHandler();
  std::vector<TMeshFaceRecord*> order;
  // Only inherited attachments depend on the order of the faces; without an information handler
  // the index order is enough.
  if (information != nullptr) {
    order = InheritanceOrder(*Patch);
  } else {
    for (int32_t i = 0; i < Patch->GetFaceCount(); ++i)
      if (QGM_IsLiveFace(Patch->GetFace(i))) order.push_back(Patch->GetFace(i));
  }
  if (!Patch->AllFacesValid()) throw EKorvane("patching mesh is not sane!");

  std::vector<TMeshNodeRecord*> nodeMap(static_cast<size_t>(Patch->GetNodeCount()));
  for (int32_t i = 0; i < Patch->GetNodeCount(); ++i) {
    // The first patch nodes stand for the hole's own nodes. Reusing those joins the patch to the
    // surrounding surface instead of laying copies on top of it.
    if (i < Hole->GetNodeCount()) {
      nodeMap[static_cast<size_t>(i)] = Hole->GetNode(i)->MeshNode;
      continue;
    }
    const TMeshNodeRecord* source = Patch->GetNode(i);
    TMeshNodeRecord* node = Mesh->AddNode();
    node->X = source->X;
    node->Y = source->Y;
    node->Z = source->Z;
    nodeMap[static_cast<size_t>(i)] = node;
  }
  // Patch edge i is hole edge i for the loop's edges: hole edge i joins hole nodes i and i + 1,
  // the last one nodes n - 1 and 0, as the patch's loop edges do.
  std::vector<TMeshEdgeRecord*> edgeMap(static_cast<size_t>(Patch->GetEdgeCount()), nullptr);
  std::vector<TMeshEdgeRecord*> created;
  for (int32_t i = 0; i < Patch->GetEdgeCount(); ++i) {
    if (i < Hole->GetEdgeCount()) {
      edgeMap[static_cast<size_t>(i)] = Hole->GetEdge(i)->MeshEdge;
      continue;
    }
    const TMeshEdgeRecord* edge = Patch->GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    TMeshNodeRecord* a = nodeMap[static_cast<size_t>(edge->Node1->Tag)];
    TMeshNodeRecord* b = nodeMap[static_cast<size_t>(edge->Node2->Tag)];
    // Two patch nodes can stand for the same mesh node when the loop passes it twice. Such an edge
    // would have no length, so it is not made and its map entry stays null.
    if (a == b) continue;
    edgeMap[static_cast<size_t>(i)] = Mesh->AddEdge(a, b);
    created.push_back(edgeMap[static_cast<size_t>(i)]);
  }
  for (const TMeshFaceRecord* patchFace : order) {
    TMeshEdgeRecord* e1 = edgeMap[static_cast<size_t>(patchFace->Edge1->Index)];
    TMeshEdgeRecord* e2 = edgeMap[static_cast<size_t>(patchFace->Edge2->Index)];
    TMeshEdgeRecord* e3 = edgeMap[static_cast<size_t>(patchFace->Edge3->Index)];
    // A face with a side that was not carried over cannot be built and is left out.
    if (e1 == nullptr || e2 == nullptr || e3 == nullptr) continue;
    TMeshFaceRecord* face = Mesh->AddFace(e1, e2, e3);
    if (!QGM_IsFaceValid(face)) throw EKorvane("mesh sanity failed while applying patch");
    // Has to follow each face at once: the faces after it in the order may take their attachments
    // from this one.
    if (information != nullptr) information->InheritFaceFromNeighbours(face);
    if (newFaces != nullptr) newFaces->Add(face->Index);
  }
  // The order holds pointers into the patch, so the patch can go only after the last face is
  // copied.
  Patch.reset();
  // Only edges made here can be left without faces: every loop edge carries a patch face. A
  // sweep over the whole mesh per hole would make closing many holes quadratic.
  for (TMeshEdgeRecord* edge : created)
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 0) Mesh->DeleteEdge(edge);
}

// ---- the batch ----

TQGM_BatchRepair::TQGM_BatchRepair(TQGM_Mesh_Advanced& mesh) : Mesh(mesh) {}

int32_t TQGM_BatchRepair::CloseAllHoles(TProgressHandler* progress, const TCancelQuery& cancel,
                                        float maxPerimeter, float minPerimeter,
                                        TFastIntegerList* newFaces) {
  return CloseHoles(progress, cancel, maxPerimeter, minPerimeter, newFaces, nullptr);
}

int32_t TQGM_BatchRepair::CloseHoles(TProgressHandler* progress, const TCancelQuery& cancel,
                                     float maxPerimeter, float minPerimeter,
                                     TFastIntegerList* newFaces,
                                     const TPackedBitArray* selection) {
  if (!Mesh.AllFacesValid()) throw EKorvane("sanity failed before closeholes");
  const bool limited = maxPerimeter >= 0.0f || minPerimeter >= 0.0f;
  int32_t closed = 0;
  {
    // The list lives only in this block, because its holes point at mesh edges and must be gone
    // before the unused edges are deleted below.
    std::unique_ptr<TMeshHoleList> holes = limited
                                               ? Mesh.GetHoleListByPerimeter(minPerimeter,
                                                                             maxPerimeter)
                                               : Mesh.GetHoleList();
    // Comes before the count, so that the loop also covers the holes a split produces.
    holes->SplitComplexHoles();
    const int32_t n = holes->GetHoleCount();
    // Going down, the deletion of hole i leaves the indexes still to be visited valid.
    for (int32_t i = n - 1; i >= 0; --i) {
      // With four holes the values are 25, 50, 75 and 100.
      if (progress != nullptr) progress->PushInterval(static_cast<float>(n - i) * 100.0f / n);
      TMeshHole* hole = holes->GetHole(i);
      if (selection == nullptr || hole->AreAllFacesMarked(*selection)) {
        // Loops of up to three nodes need no triangulation and skip the patch mesh.
        const bool done = hole->GetNodeCount() > 3
                              ? FillHole(*hole, progress, newFaces, cancel)
                              : Mesh.CloseTrivialHole(*hole, newFaces);
        // A hole that could not be closed stays in the list and is not counted.
        if (done) {
          holes->DeleteHole(i);
          ++closed;
        }
      }
      if (progress != nullptr) progress->PopInterval();
    }
  }
  Mesh.DeleteUnusedEdges();
  // Holes closed by this last pass are not part of the returned count.
  if (!limited) Mesh.CloseTrivialHoles(selection, newFaces);
  if (!Mesh.AllFacesValid()) throw EKorvane("sanity failed after closeholes");
  return closed;
}

bool TQGM_BatchRepair::RepairHole(TMeshHole& hole, TProgressHandler* progress,
                                  TFastIntegerList* newFaces, const TCancelQuery& cancel) {
  // Checks the whole mesh on every call, so a caller with many holes is better served by
  // CloseHoles.
  if (!Mesh.AllFacesValid()) throw EKorvane("sanity check failed for repairhole");
  return FillHole(hole, progress, newFaces, cancel);
}

bool TQGM_BatchRepair::FillHole(TMeshHole& hole, TProgressHandler* progress,
                                TFastIntegerList* newFaces, const TCancelQuery& cancel) {
  TMeshHoleFilling filler;
  filler.SetMesh(&Mesh);
  // Asked before anything is built, so cancelling here leaves this hole as it was, while the holes
  // the batch closed earlier stay closed.
  if (cancel && cancel()) throw ECalculationTerminated();
  if (hole.GetNodeCount() <= 1) return false;
  const TMeshHoleEdgeRecord* first = hole.GetEdge(0);
  // AddToMesh relies on hole edge i starting at hole node i. The first edge is tested as a sample
  // of that numbering, and a hole numbered otherwise is not filled.
  if (EdgeJoins(first->MeshEdge, hole.GetNode(0)->MeshNode, hole.GetNode(1)->MeshNode)) {
    filler.SetHole(&hole);
    filler.Fill(progress, cancel);
    filler.AddToMesh(newFaces);
  }
  return true;
}
