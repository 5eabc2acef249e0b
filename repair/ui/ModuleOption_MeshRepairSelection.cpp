// Picking faces and border edges of a part's repair under a pixel, and every way of selecting
// faces: painting single faces, smooth surfaces and shells, and the selection commands.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"

#include <cmath>
#include <vector>

namespace {

// The engine's pick modes: the id of the line, or of the triangle, under the pixel.
constexpr uint8_t PickLines = 1;
constexpr uint8_t PickTriangles = 2;

// The engine's element id under the pixel (y downwards, as the caller gives it).
bool PickWithEngine(TOGLrenderEngine& boundEngine, const TOGLstate& state, TOGLmodel* model,
                    int32_t x, int32_t y, uint8_t mode, int32_t& id) {
  // The engine is looked up by the class of the bound one and may be missing or unable to pick;
  // both count as nothing hit.
  TOGLrenderEngine* engine = TOGLrenderEngineRegistry::GetEngine(boundEngine.GetClass());
  if (engine == nullptr || !engine->GetClass().SupportsPicking()) return false;
  const auto height = static_cast<int32_t>(state.GetViewport().Height);
  engine->SetState(state);
  engine->SetPickModel(model);
  // The engine counts y from the bottom: in a viewport 600 high, y = 10 from the top becomes 590.
  // The state and the pick model must be set before this call, as the pick uses them.
  return engine->Pick(id, x, height - y, mode);
}

}  // namespace

// ---- picking --------------------------------------------------------------------------------

bool TModuleOption_MeshRepair::PickFace(int32_t x, int32_t y, int32_t& faceIndex) {
  // Set first, so that every failing path leaves -1 and not the index of an earlier pick.
  faceIndex = -1;
  if (!IsEngineAcquired() || PartModel == nullptr) return false;
  int32_t id = -1;
  if (!PickWithEngine(*GetRenderEngine(), GetRenderState(), PartModel, x, y, PickTriangles, id))
    return false;
  // The model may still show faces an edit has deleted since the last refresh.
  if (id < 0 || id >= WorkingMesh->GetFaceCount() || !QGM_IsLiveFace(WorkingMesh->GetFace(id)))
    return false;
  faceIndex = id;
  return true;
}

bool TModuleOption_MeshRepair::PickBorderEdge(int32_t x, int32_t y, int32_t& edgeIndex) {
  edgeIndex = -1;
  if (!IsEngineAcquired() || BorderEdgeCount == 0 || BorderEdgeModel == nullptr) return false;
  int32_t id = -1;
  if (!PickWithEngine(*GetRenderEngine(), GetRenderState(), BorderEdgeModel, x, y, PickLines, id))
    return false;
  // The id of a line is used directly as an edge index of the mesh. An edit since the model was
  // built may have removed that edge, so it is checked before use.
  if (id < 0 || id >= WorkingMesh->GetEdgeCount() || !QGM_IsLiveEdge(WorkingMesh->GetEdge(id)))
    return false;
  edgeIndex = id;
  return true;
}

// ---- single faces ---------------------------------------------------------------------------

void TModuleOption_MeshRepair::SetFaceSelected(int32_t faceIndex, bool value) {
  ResizeSelection();
  Selection.SetBit(static_cast<uint32_t>(faceIndex), value);
  // The selection is kept even when no model is shown; only the recolouring is left out.
  if (PartModel == nullptr) return;
  TOGLpackedColor front = 0, back = 0;
  // The colours are asked for after the bit is set, so that they can follow the new state. Only
  // this one face is recoloured, which keeps painting quick on large parts.
  GetFaceColors(faceIndex, front, back);
  PartModel->SetFaceColor(faceIndex, front, back);
}

bool TModuleOption_MeshRepair::PaintDirection(int32_t faceIndex, uint8_t& paintMode) const {
  // Mode 0 selects, 1 deselects, and any other value inverts the first face and then fixes the
  // mode. Starting with 2 on a selected face gives false and mode 1, so the rest of the stroke
  // deselects instead of flickering between the two.
  const bool value = paintMode == 0 ? true : paintMode == 1 ? false : !IsSelected(faceIndex);
  paintMode = value ? 0 : 1;
  return value;
}

bool TModuleOption_MeshRepair::PaintSelectFace(int32_t x, int32_t y, int32_t& faceIndex,
                                               uint8_t& paintMode) {
  if (PartModel == nullptr || !PickFace(x, y, faceIndex)) return false;
  const bool old = IsSelected(faceIndex);
  const bool value = PaintDirection(faceIndex, paintMode);
  if (value != old) SetFaceSelected(faceIndex, value);
  return true;
}

// ---- floods ---------------------------------------------------------------------------------

template <class F>
void TModuleOption_MeshRepair::FloodSmoothSurface(TMeshFaceRecord* start, F handle) {
  // Clears the marks of earlier algorithms. Tag 0 means not yet visited, and a tag left over would
  // stop the flood early.
  WorkingMesh->SetFaceTags(0);
  std::vector<TMeshFaceRecord*> stack{start};
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    // The handler runs before the face is tagged. A face can be pushed by several neighbours
    // before its turn and so be handled more than once; CollectSmoothSurface uses the tag, still 0
    // on the first visit, to add it just once.
    handle(face);
    face->Tag = 1;
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      // The flood crosses only edges with exactly two faces, so it stops at borders.
      if (QGM_GetEdgeFaceCount(edge) != 2) continue;
      TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
      // Measured against the start face, which keeps a gently curved surface from being followed
      // all the way round. With a limit of 30 and steps of 8 per face, the faces at 8, 16 and 24
      // are taken and the one at 32 is not.
      if (!(QGM_GetFaceAngle(start, other) < SurfaceAngle)) continue;
      // The second limit is the bend at this one edge: a sharp crease stops the flood even where
      // the far face is close to the start face's direction.
      if (!(CreaseAngle > std::fabs(QGM_GetFaceAngle(edge->Face1, edge->Face2)))) continue;
      // The present face already has tag 1, so whichever of the two has tag 0 is the unvisited one
      // across the edge.
      if (edge->Face1->Tag == 0)
        stack.push_back(edge->Face1);
      else if (edge->Face2->Tag == 0)
        stack.push_back(edge->Face2);
    }
  }
}

bool TModuleOption_MeshRepair::PaintSelectSurface(int32_t x, int32_t y, int32_t& faceIndex,
                                                  uint8_t& paintMode) {
  if (!PickFace(x, y, faceIndex)) return false;
  // The clicked face decides the direction for the whole surface, so a partly selected surface
  // ends up uniform and is not inverted face by face.
  const bool value = PaintDirection(faceIndex, paintMode);
  ResizeSelection();
  bool changed = false;
  FloodSmoothSurface(WorkingMesh->GetFace(faceIndex), [&](TMeshFaceRecord* face) {
    if (IsSelected(face->Index) == value) return;
    Selection.SetBit(static_cast<uint32_t>(face->Index), value);
    changed = true;
  });
  // The flood may change many faces, so the colours are renewed once at the end, and only if a bit
  // really changed.
  if (changed) UpdateFaceColors();
  return true;
}

bool TModuleOption_MeshRepair::CollectSmoothSurface(int32_t x, int32_t y, TFastPointerList& faces,
                                                    int32_t& faceIndex) {
  if (!PickFace(x, y, faceIndex)) return false;
  FloodSmoothSurface(WorkingMesh->GetFace(faceIndex), [&](TMeshFaceRecord* face) {
    if (face->Tag == 0) faces.Add(face);
  });
  return true;
}

bool TModuleOption_MeshRepair::SelectShellAt(int32_t x, int32_t y, int32_t& faceIndex,
                                             uint8_t& paintMode) {
  if (!PickFace(x, y, faceIndex)) return false;
  // PaintDirection reads the clicked face's state before SelectShell changes it.
  SelectShell(faceIndex, PaintDirection(faceIndex, paintMode));
  return true;
}

void TModuleOption_MeshRepair::SelectShell(int32_t faceIndex, bool value) {
  if (faceIndex < 0 || faceIndex >= WorkingMesh->GetFaceCount()) return;
  TMeshFaceRecord* start = WorkingMesh->GetFace(faceIndex);
  if (!QGM_IsLiveFace(start)) return;
  ResizeSelection();
  WorkingMesh->SetFaceTags(0);
  bool changed = false;
  std::vector<TMeshFaceRecord*> stack{start};
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    face->Tag = 1;
    // Faces that already have the wanted state are not written again, but the flood still passes
    // through them to reach the rest of the shell.
    if (IsSelected(face->Index) != value) {
      Selection.SetBit(static_cast<uint32_t>(face->Index), value);
      changed = true;
    }
    // No angle limits here: the flood crosses every edge that has a face on its other side. On a
    // border edge that side is null and is skipped.
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      if (edge->Face1 != nullptr && edge->Face1->Tag == 0)
        stack.push_back(edge->Face1);
      else if (edge->Face2 != nullptr && edge->Face2->Tag == 0)
        stack.push_back(edge->Face2);
    }
  }
  if (changed) UpdateFaceColors();
}

// ---- commands -------------------------------------------------------------------------------

void TModuleOption_MeshRepair::SelectAll() {
  ResizeSelection();
  const int32_t faces = WorkingMesh->GetFaceCount();
  // Bits are set for live faces only; the face list can also hold places without one.
  for (int32_t i = 0; i < faces; ++i)
    if (QGM_IsLiveFace(WorkingMesh->GetFace(i))) Selection.SetBit(static_cast<uint32_t>(i), true);
  UpdateFaceColors();
}

void TModuleOption_MeshRepair::ClearSelection() {
  Selection.ClearAll();
  UpdateFaceColors();
}

void TModuleOption_MeshRepair::InvertSelection() {
  ResizeSelection();
  bool live = false;
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    if (!QGM_IsLiveFace(WorkingMesh->GetFace(i))) continue;
    Selection.SetBit(static_cast<uint32_t>(i), !Selection.GetBit(static_cast<uint32_t>(i)));
    live = true;
  }
  if (live) UpdateFaceColors();
}

void TModuleOption_MeshRepair::GrowSelection() {
  ResizeSelection();
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    // The tags hold the selection as it was at the start. Reading the live bits in the second loop
    // would let it run on: in a strip of faces 0, 1, 2, 3 with only 0 selected, all four would be
    // taken in one pass instead of just 0 and 1.
    if (QGM_IsLiveFace(face)) face->Tag = IsSelected(i) ? 1 : 0;
  }
  bool grown = false;
  for (int32_t i = 0; i < faces; ++i) {
    const TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (!QGM_IsLiveFace(face) || face->Tag != 1) continue;
    for (int32_t k = 0; k < 3; ++k) {
      const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, k);
      if (neighbour == nullptr) continue;
      Selection.SetBit(static_cast<uint32_t>(neighbour->Index), true);
      grown = true;
    }
  }
  if (grown) UpdateFaceColors();
}

void TModuleOption_MeshRepair::ShrinkSelection() {
  ResizeSelection();
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    // The reverse of GrowSelection's marks: 1 stands for unselected. They too are a snapshot, so
    // that a face cleared in this pass does not go on to clear its own neighbours.
    if (QGM_IsLiveFace(face)) face->Tag = IsSelected(i) ? 0 : 1;
  }
  bool cleared = false;
  const auto clear = [&](int32_t index) {
    if (!IsSelected(index)) return;
    Selection.SetBit(static_cast<uint32_t>(index), false);
    cleared = true;
  };
  for (int32_t i = 0; i < faces; ++i) {
    const TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    // An unselected face clears the faces next to it, which takes one ring off each selected
    // patch. A selected face on a border edge goes too, so even a fully selected open surface
    // shrinks from its rim.
    if (face->Tag == 1) {
      for (int32_t k = 0; k < 3; ++k)
        if (const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, k))
          clear(neighbour->Index);
    } else if (QGM_GetEdgeFaceCount(face->Edge1) == 1 || QGM_GetEdgeFaceCount(face->Edge2) == 1 ||
               QGM_GetEdgeFaceCount(face->Edge3) == 1) {
      clear(i);
    }
  }
  if (cleared) UpdateFaceColors();
}

void TModuleOption_MeshRepair::SelectInvertedShells() {
  Selection.ClearAll();
  ResizeSelection();
  // Tag 0 marks faces whose shell has not been measured yet.
  WorkingMesh->SetFaceTags(0);
  TFastPointerList shell(1024);
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (!QGM_IsLiveFace(face) || face->Tag != 0) continue;
    bool closed = false;
    // The loop relies on this call giving the faces of the shell the tag 1; they are then skipped,
    // and each shell is measured once. The faces are also collected in the list for selecting them
    // below.
    const float volume = WorkingMesh->GetShellVolume(face, 1, nullptr, closed, &shell);
    // The sign of a volume tells the orientation only for a closed shell, so open ones are never
    // selected. The negated comparison also takes in a volume that is NaN.
    if (closed && !(volume >= 0))
      for (int32_t k = 0; k < shell.Count(); ++k)
        Selection.SetBit(
            static_cast<uint32_t>(static_cast<TMeshFaceRecord*>(shell.Get(k))->Index), true);
    // The list is reused for the next shell, and faces left in it would be selected along with
    // that one.
    shell.SetCount(0);
  }
  UpdateFaceColors();
}

void TModuleOption_MeshRepair::SelectFacesAtEdge(int32_t edgeIndex, bool value) {
  if (edgeIndex < 0 || edgeIndex >= WorkingMesh->GetEdgeCount()) return;
  const TMeshEdgeRecord* edge = WorkingMesh->GetEdge(edgeIndex);
  if (!QGM_IsLiveEdge(edge)) return;
  ResizeSelection();
  bool changed = false;
  for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
    // A border edge has a face on one side only; the missing one is skipped here, as is a face
    // already in the wanted state.
    if (!QGM_IsLiveFace(face) || IsSelected(face->Index) == value) continue;
    Selection.SetBit(static_cast<uint32_t>(face->Index), value);
    changed = true;
  }
  if (changed) UpdateFaceColors();
}

void TModuleOption_MeshRepair::SelectFacesAroundHole(int32_t edgeIndex, bool value) {
  if (edgeIndex < 0 || edgeIndex >= WorkingMesh->GetEdgeCount()) return;
  TMeshEdgeRecord* edge = WorkingMesh->GetEdge(edgeIndex);
  if (!QGM_IsLiveEdge(edge)) return;
  const std::unique_ptr<TMeshHoleList> holes = WorkingMesh->GetHoleAtEdge(edge);
  if (holes->GetHoleCount() == 0) return;
  ResizeSelection();
  bool changed = false;
  const TMeshHole& hole = *holes->GetHole(0);
  // Goes round the hole by its nodes, not its edges, so faces that touch the rim with just a
  // corner are included as well.
  for (int32_t n = 0; n < hole.GetNodeCount(); ++n)
    for (TNodeEdgeLink* link = WorkingMesh->GetNodeEdgeLinks(hole.GetNode(n)->MeshNode);
         link != nullptr; link = link->Next)
      for (const TMeshFaceRecord* face : {link->Edge->Face1, link->Edge->Face2}) {
        // The same face turns up through several edges and nodes; after the first time its bit
        // matches and it is skipped.
        if (!QGM_IsLiveFace(face) || IsSelected(face->Index) == value) continue;
        Selection.SetBit(static_cast<uint32_t>(face->Index), value);
        changed = true;
      }
  if (changed) UpdateFaceColors();
}
