// The repair operations of a part's repair: thin fixed sequences of calls into the mesh
// primitives and the repair algorithms. None refreshes the view or records an undo state; the
// caller does both.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGM_BatchRepair.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/QGM_Mesh_Stitcher.h"

#include <unordered_map>
#include <vector>

namespace {

// A cost estimate that grows with the cube of each hole's size: holes of 10 and 20 nodes give 1000
// + 8000 = 9000. The cube is taken in floating point because 2000 nodes already give
// 8,000,000,000, beyond 32 bits.
long double SumOfCubedNodeCounts(const TMeshHoleList& holes) {
  long double cost = 0;
  for (int32_t i = 0; i < holes.GetHoleCount(); ++i) {
    const auto n = static_cast<long double>(holes.GetHole(i)->GetNodeCount());
    cost += n * n * n;
  }
  return cost;
}

}  // namespace

void TModuleOption_MeshRepair::Stitch(bool onlySelected, bool respectOrientation,
                                      TProgressHandler* progress, float tolerance) {
  if (!WorkingMesh) return;
  ResizeSelection();
  try {
    TQGM_Mesh_Stitcher stitcher(*WorkingMesh, tolerance, respectOrientation,
                                onlySelected ? &Selection : nullptr);
    // A stitcher that runs to its end has removed the edges left without faces itself.
    stitcher.Execute(progress);
  } catch (...) {
    // The edges the stitcher left without faces go also when it fails.
    WorkingMesh->DeleteUnusedEdges();
    // Rethrown after the clean-up, so the caller still learns of the failure or cancellation. The
    // selection is not rewritten in that case.
    throw;
  }
  if (!onlySelected) return;
  // The stitcher tagged the faces that took part: the selected ones and those it made.
  ResizeSelection();
  // Stitching can change the number of faces, hence the second ResizeSelection. Each bit is
  // rewritten from the tag, so a face with tag 0 also loses a bit it had before.
  for (int32_t i = 0; i < WorkingMesh->GetFaceCount(); ++i)
    Selection.SetBit(static_cast<uint32_t>(i), WorkingMesh->GetFace(i)->Tag != 0);
}

void TModuleOption_MeshRepair::CloseTrivialHoles(bool onlySelected) {
  if (!WorkingMesh) return;
  ResizeSelection();
  TFastIntegerList newFaces;
  const int32_t count =
      WorkingMesh->CloseTrivialHoles(onlySelected ? &Selection : nullptr, &newFaces);
  // When no hole was closed there are no new faces to show, and the user's selection stays.
  if (count > 0) SelectNewFaces(newFaces);
}

void TModuleOption_MeshRepair::CloseAllHoles(TProgressHandler* progress, float firstLimit,
                                             float secondLimit) {
  TFastIntegerList newFaces;
  TQGM_BatchRepair repair(*WorkingMesh);
  const int32_t count = repair.CloseAllHoles(progress, nullptr, firstLimit, secondLimit, &newFaces);
  if (count > 0) SelectNewFaces(newFaces);
}

void TModuleOption_MeshRepair::CloseSelectedHoles(TProgressHandler* progress, float firstLimit,
                                                  float secondLimit) {
  // CloseHoles reads the selection to decide which holes to close, so it has to match the present
  // number of faces first.
  ResizeSelection();
  TFastIntegerList newFaces;
  TQGM_BatchRepair repair(*WorkingMesh);
  const int32_t count =
      repair.CloseHoles(progress, nullptr, firstLimit, secondLimit, &newFaces, &Selection);
  if (count > 0) SelectNewFaces(newFaces);
}

void TModuleOption_MeshRepair::CloseHoleAtEdge(int32_t edgeIndex, TProgressHandler* progress) {
  // An index out of range does nothing here, whereas GetHoleClosingCost takes it to mean all
  // holes.
  if (edgeIndex < 0 || edgeIndex >= WorkingMesh->GetEdgeCount()) return;
  std::unique_ptr<TMeshHoleList> holes = WorkingMesh->GetHoleAtEdge(WorkingMesh->GetEdge(edgeIndex));
  if (holes->GetHoleCount() < 1) return;
  TFastIntegerList newFaces;
  // The hole belongs to the list, so holes must live until the repair below has finished with it.
  TMeshHole& hole = *holes->GetHole(0);
  // The simple closing is tried first; the general repair, which takes the progress handler, runs
  // only when that one declines.
  bool closed = WorkingMesh->CloseTrivialHole(hole, &newFaces);
  if (!closed) {
    TQGM_BatchRepair repair(*WorkingMesh);
    closed = repair.RepairHole(hole, progress, &newFaces, nullptr);
  }
  if (closed) SelectNewFaces(newFaces);
}

// The cost of closing the hole at the given edge, or of all holes when the index is out of range,
// such as -1. It can be asked for before a closing starts, as it does not change the mesh.
long double TModuleOption_MeshRepair::GetHoleClosingCost(int32_t edgeIndex) const {
  std::unique_ptr<TMeshHoleList> holes;
  if (edgeIndex < 0 || edgeIndex >= WorkingMesh->GetEdgeCount())
    holes = WorkingMesh->GetHoleList();
  else
    holes = WorkingMesh->GetHoleAtEdge(WorkingMesh->GetEdge(edgeIndex));
  return SumOfCubedNodeCounts(*holes);
}

void TModuleOption_MeshRepair::FixFlippedTriangles(bool onlySelected) {
  WorkingMesh->UnifyOrientation(onlySelected ? &Selection : nullptr);
}

void TModuleOption_MeshRepair::SplitInconsistentEdges(bool onlySelected) {
  WorkingMesh->SplitInconsistentEdges(onlySelected ? &Selection : nullptr);
}

int32_t TModuleOption_MeshRepair::RemoveDoubleFaces() { return WorkingMesh->RemoveDuplicateFaces(); }

void TModuleOption_MeshRepair::RemoveDegenerateFaces(float tolerance) {
  // The remover consumes the mesh it is given: it gets a copy, so that a failure leaves the
  // user's working mesh as it was.
  TDegenerateFaceRemoval remover(TQGM_BasicMesh::CreateCopy(*WorkingMesh), tolerance);
  remover.Execute();
  std::unique_ptr<TQGM_BasicMesh> result = remover.TakeResult();
  // Without a result the working mesh and the selection both stay untouched.
  if (!result) return;
  // The former mesh is released here, so no pointer to one of its nodes, edges or faces may be
  // kept across this call.
  WorkingMesh = std::make_unique<TQGM_Mesh_Advanced>(std::move(result));
  // The faces are numbered anew: old selection bits would name other faces.
  Selection.ClearAll();
  // This comes after ClearAll, so that the selection fits the new face count with no old bit
  // carried over.
  ResizeSelection();
}

int32_t TModuleOption_MeshRepair::InvertShellsWithNegativeVolume() {
  return WorkingMesh->FlipInvertedShells();
}

int32_t TModuleOption_MeshRepair::RemoveGhostShells(float minimumVolume) {
  return WorkingMesh->RemoveSmallShells(minimumVolume);
}

void TModuleOption_MeshRepair::FlipSelectedFaces() {
  // The selection is not resized here, so it may be shorter than the face list. Faces beyond its
  // capacity count as unselected, and the loop stops there.
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces && static_cast<uint64_t>(i) < Selection.Capacity(); ++i) {
    TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (QGM_IsLiveFace(face) && Selection.GetBit(static_cast<uint32_t>(i)))
      WorkingMesh->FlipFace(face);
  }
}

void TModuleOption_MeshRepair::DeleteSelectedFaces() {
  // The count is read once, before anything is deleted. The loop relies on a deletion leaving the
  // indices of the other faces as they are; places without a live face are skipped.
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces && static_cast<uint64_t>(i) < Selection.Capacity(); ++i) {
    TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (QGM_IsLiveFace(face) && Selection.GetBit(static_cast<uint32_t>(i)))
      WorkingMesh->DeleteFaceAndUnusedEdges(face);
  }
  // The set bits named the faces just deleted and must not linger for whatever takes their numbers
  // later.
  Selection.ClearAll();
}

// Copies the selected faces into a new mesh. Each face asks mapEdge for its edges, and mapEdge
// asks mapNode for their nodes; both maps create a copy on first use and hand out the same one
// afterwards. Two selected triangles with a common edge thus become four nodes, five edges and two
// faces, still joined.
std::unique_ptr<TQGM_BasicMesh> TModuleOption_MeshRepair::ExtractSelectedFaces(
    bool removeFromWorkingMesh) {
  auto result = std::make_unique<TQGM_BasicMesh>();
  // Nodes are mapped by their records: node tags are scratch that algorithms overwrite.
  std::unordered_map<const TMeshNodeRecord*, TMeshNodeRecord*> nodeMap;
  std::vector<TMeshEdgeRecord*> edgeMap(static_cast<size_t>(WorkingMesh->GetEdgeCount()), nullptr);
  // Merged meshes always have a handler; only one with attachments gives the result one.
  const TQGM_MeshInformationHandler* information = WorkingMesh->GetInformationHandler();
  if (information != nullptr && information->GetCount() == 0) information = nullptr;
  TQGM_MeshInformationHandler* resultInformation = nullptr;
  if (information != nullptr) {
    // The result's handler has to be prepared from the source's before the loop below copies
    // information face by face.
    resultInformation = result->NeedInformationHandler();
    resultInformation->PrepareMerge(*information, 0);
  }
  auto mapNode = [&](const TMeshNodeRecord* node) {
    // Looking up a new node inserts a null entry, and the reference lets the lines below fill it
    // in place.
    TMeshNodeRecord*& mapped = nodeMap[node];
    if (mapped == nullptr) {
      mapped = result->AddNode();
      mapped->X = node->X;
      mapped->Y = node->Y;
      mapped->Z = node->Z;
    }
    return mapped;
  };
  auto mapEdge = [&](const TMeshEdgeRecord* edge) {
    // This reference stays good while nodes are added, because edgeMap has its full size from the
    // start and does not grow.
    TMeshEdgeRecord*& mapped = edgeMap.at(static_cast<size_t>(edge->Index));
    if (mapped == nullptr) {
      TMeshNodeRecord* node1 = mapNode(edge->Node1);
      TMeshNodeRecord* node2 = mapNode(edge->Node2);
      mapped = result->AddEdge(node1, node2);
    }
    return mapped;
  };
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces && static_cast<uint64_t>(i) < Selection.Capacity(); ++i) {
    const TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (!QGM_IsLiveFace(face) || !Selection.GetBit(static_cast<uint32_t>(i))) continue;
    TMeshEdgeRecord* edge1 = mapEdge(face->Edge1);
    TMeshEdgeRecord* edge2 = mapEdge(face->Edge2);
    TMeshEdgeRecord* edge3 = mapEdge(face->Edge3);
    // The edges are passed in the order of the source face, which keeps the sequence of its
    // corners.
    TMeshFaceRecord* added = result->AddFace(edge1, edge2, edge3);
    if (resultInformation != nullptr)
      resultInformation->CopyFaceInformation(added->Index, *information, face->Index);
  }
  // Removal waits until everything is copied, since DeleteSelectedFaces also clears the selection
  // that the loop reads. Without removal both the mesh and the selection stay as they were.
  if (removeFromWorkingMesh) {
    DeleteSelectedFaces();
    RefreshRepairView();
  }
  return result;
}
