// The repair of one part: working mesh, selection, view state, counters and operations.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/OGLmodelSet.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "repair/QGM_BatchRepair.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/QGM_Mesh_Stitcher.h"
#include "scene/ModuleOptionMeshContainer.h"

#include <algorithm>
#include <numbers>
#include <vector>

namespace {

// Holds the state of one repair and answers questions about it. The constructor merges the part
// meshes into a mesh of its own, sizes the selection to it and then refreshes the view; the class
// object here lets the option registrator create and recognise such repairs. A face index is a
// slot number, and deleted faces keep their slots, so loops over the mesh test for live faces. The
// selection has one bit per slot and has to be enlarged when a mesh gains faces. Box, area and
// face counts are worked out anew at each call.
class TMeshRepairOptionClass : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TModuleOption_MeshRepair::OptionType; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TModuleOption_MeshRepair>(meshSource, owner);
  }
  // The dynamic cast also accepts objects of classes derived from the repair option.
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TModuleOption_MeshRepair*>(&option) != nullptr;
  }
};

// The first node sets both corners, so no artificial start value can slip into the box. For
// example, nodes (1, 5, 0) and (3, 2, 0) give the minimum (1, 2, 0) and the maximum (3, 5, 0). The
// caller starts with first set to true and can tell from it afterwards whether any node was added.
void AddNodeToBox(const TMeshNodeRecord* node, TOutboxRecord& box, bool& first) {
  if (first) {
    box.Minimum = {node->X, node->Y, node->Z, 0};
    box.Maximum = box.Minimum;
    first = false;
    return;
  }
  box.Minimum.x = std::min(box.Minimum.x, node->X);
  box.Minimum.y = std::min(box.Minimum.y, node->Y);
  box.Minimum.z = std::min(box.Minimum.z, node->Z);
  box.Maximum.x = std::max(box.Maximum.x, node->X);
  box.Maximum.y = std::max(box.Maximum.y, node->Y);
  box.Maximum.z = std::max(box.Maximum.z, node->Z);
}

}  // namespace

const TModuleOptionClass& TModuleOption_MeshRepair::Class() {
  static const TMeshRepairOptionClass optionClass;
  return optionClass;
}

void RegisterMeshRepairOptionClass() {
  // The lambda runs while the static is initialised, so the class is registered once even with
  // several threads. If registration throws, the static stays uninitialised and the next call
  // tries again.
  static const bool registered = [] {
    ModuleOptionRegistrator().RegisterClass(TModuleOption_MeshRepair::Class());
    return true;
  }();
  (void)registered;
}

// The angles are in radians: pi/4 is a crease angle of 45 degrees, pi/2 a surface angle of 90
// degrees.
TModuleOption_MeshRepair::TModuleOption_MeshRepair(const TModuleOptionMeshContainer* meshSource,
                                                   TModuleOptionHandler* owner)
    : TModuleOption(meshSource, owner), CreaseAngle(std::numbers::pi_v<long double> / 4),
      SurfaceAngle(std::numbers::pi_v<long double> / 2),
      Models(std::make_unique<TOGLmodelSet>()) {
  // The mesh has to come first, because the box and the size of the selection are taken from it,
  // and the clip planes in turn are placed on that box.
  BuildWorkingMesh();
  MeshBox = WorkingMesh->GetOutbox(nullptr);
  TConfigHandler& config = ConfigHandler();
  ShowTriangleMesh = config.GetBool("module_repair", "showtrianglemesh");
  RenderSharpEdges = config.GetBool("general_menuentry", "meshrenderedges");
  ShowBoundaries = config.GetBool("module_repair", "showboundaries");
  ShowBadFaces = config.GetBool("module_repair", "showbadfaces");
  Selection.SetSize(static_cast<uint32_t>(WorkingMesh->GetFaceCount()));
  Selection.ClearAll();
  ResetClipPlanes();
  // Although the method is virtual, a call from the constructor runs this class's version, not an
  // override in a derived class.
  RefreshRepairView();
}

// The models go while the set still exists, because removing a model also takes it out of the set.
// The working mesh they were built from goes last.
TModuleOption_MeshRepair::~TModuleOption_MeshRepair() {
  DuplicateFaces.reset();
  ClearModels();
  Models.reset();
  WorkingMesh.reset();
}

std::string TModuleOption_MeshRepair::GetDescription() {
  return StringResources().GetString("KORVANETREE_MESHREPAIR");
}

void TModuleOption_MeshRepair::AddModelsToScene(TOGLmodelRBTree* models) {
  for (TOGLmodel* model : SceneSlots)
    if (model != nullptr) models->Add(model);
}

void TModuleOption_MeshRepair::AddOverlayModelsToScene(TOGLmodelRBTree* models) {
  for (TOGLmodel* model : OverlaySlots)
    if (model != nullptr) models->Add(model);
}

// The base call has to come first: it binds the engine, and without a bound engine the refresh
// would return without building anything.
void TModuleOption_MeshRepair::ApplyDisplayOptions(TOGLrenderEngine* engine) {
  TModuleOption::ApplyDisplayOptions(engine);
  RefreshRepairView();
}

// ---- working mesh ---------------------------------------------------------------------------

void TModuleOption_MeshRepair::BuildWorkingMesh() {
  // The parts go into a basic mesh, which writes their records in bulk; the advanced mesh
  // then links the edges to their nodes in edge order, as adding them to it one by one does.
  auto merged = std::make_unique<TQGM_BasicMesh>();
  GetMeshContainer().MergeIntoMesh(*merged);
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>(std::move(merged));
  // Deleting invalid faces can leave edges that no face uses any more, so the unused edges are
  // removed afterwards. Selection and mesh box are not adjusted here; a caller that rebuilds the
  // mesh has to see to them.
  mesh->DeleteInvalidFaces();
  mesh->DeleteUnusedEdges();
  WorkingMesh = std::move(mesh);
}

std::unique_ptr<TQGM_BasicMesh> TModuleOption_MeshRepair::CreateMeshCopy() const {
  return TQGM_BasicMesh::CreateCopy(*WorkingMesh);
}

void TModuleOption_MeshRepair::GetModelMatrix(std::array<double, 16>& matrix) const {
  if (PartModel != nullptr) {
    matrix = PartModel->ModelMatrix;
    return;
  }
  matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// ---- selection and counters -----------------------------------------------------------------

void TModuleOption_MeshRepair::ResizeSelection() {
  // The selection only grows, so its capacity can exceed the number of face slots, for example
  // after a change to a mesh with fewer faces.
  const auto faces = static_cast<uint32_t>(WorkingMesh->GetFaceCount());
  if (Selection.Capacity() < faces) Selection.SetSize(faces);
}

void TModuleOption_MeshRepair::SelectNewFaces(const TFastIntegerList& newFaces) {
  Selection.ClearAll();
  ResizeSelection();
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < newFaces.Count(); ++i) {
    const int32_t index = newFaces.Get(i);
    // Indexes outside the mesh are skipped: with 10 face slots, -1 and 10 set nothing. A duplicate
    // index just sets the same bit again.
    if (index >= 0 && index < faces) Selection.SetBit(static_cast<uint32_t>(index), true);
  }
}

TOutboxRecord TModuleOption_MeshRepair::GetSelectionBox() const {
  TOutboxRecord box{};
  bool first = true;
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    // Faces added since the selection was last sized have no bit and count as not selected. As the
    // index only rises, the loop can end at the first of them.
    if (static_cast<uint64_t>(i) >= Selection.Capacity()) break;
    const TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (!QGM_IsLiveFace(face) || !Selection.GetBit(static_cast<uint32_t>(i))) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(face, a, b, c);
    AddNodeToBox(a, box, first);
    AddNodeToBox(b, box, first);
    AddNodeToBox(c, box, first);
  }
  // If first is still true, no selected live face was found, and the local box holds only zeros.
  return first ? MeshBox : box;
}

// The face count of the mesh includes deleted slots: 100 slots with 8 deleted ones give 92 live
// faces.
int32_t TModuleOption_MeshRepair::GetLiveFaceCount() const {
  return WorkingMesh->GetFaceCount() - WorkingMesh->GetDeletedFaceCount();
}

int32_t TModuleOption_MeshRepair::GetLiveEdgeCount() const {
  return WorkingMesh->GetEdgeCount() - WorkingMesh->GetDeletedEdgeCount();
}

int32_t TModuleOption_MeshRepair::GetSelectedFaceCount() const {
  return static_cast<int32_t>(Selection.CountValue(true));
}

// Sums the areas of the selected live faces. A deleted face adds nothing even if its bit is still
// set, and an empty selection gives 0.
double TModuleOption_MeshRepair::GetSelectedArea() const {
  double area = 0;
  const int32_t faces = WorkingMesh->GetFaceCount();
  for (int32_t i = 0; i < faces; ++i) {
    if (static_cast<uint64_t>(i) >= Selection.Capacity()) break;
    const TMeshFaceRecord* face = WorkingMesh->GetFace(i);
    if (QGM_IsLiveFace(face) && Selection.GetBit(static_cast<uint32_t>(i)))
      area += static_cast<double>(QGM_GetFaceArea(face));
  }
  return area;
}

// Faces of the rarer orientation count as flipped: 90 one way and 10 the other give 10. With an
// even split of 5 and 5 the result is 5, though neither side is then the odd one out.
int32_t TModuleOption_MeshRepair::GetFlippedFaceCount() const {
  int32_t majority = 0, minority = 0;
  WorkingMesh->GetOrientationCounts(majority, minority, false);
  return std::min(majority, minority);
}

// Shells and holes are asked of the mesh at each call, unlike the border-edge count, which is a
// stored value that changes when the border-edge model is built.
int32_t TModuleOption_MeshRepair::GetShellCount() const { return WorkingMesh->GetShellCount(); }
int32_t TModuleOption_MeshRepair::GetHoleCount() const { return WorkingMesh->GetHoleCount(); }
