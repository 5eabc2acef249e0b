// The cutting plane of the volume-cut tool and its cut of the scene's parts.
#include "workspace/CutterObject_Plane.h"

#include "cutting/FreePlaneMeshCutting.h"
#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/ParallelParts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/SystemInformation.h"
#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLstate.h"
#include "scene/PrefixSuffix.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_SharedOGLModels.h"
#include "scene/QMS_UndoManagerStates.h"
#include "shell/MessageDialogs.h"
#include "view/OGLMarkerModel.h"
#include "view/OGLPlatformModels.h"
#include "workspace/SnapIn_Default.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A vector at or below this length is returned unscaled. Since it is then shorter than
// UsableAxisLength, while a scaled one has length 1, SetPlaneFromPoints can tell a failed axis by
// its length alone.
constexpr float NormaliseLimit = 0.0001f;
constexpr float UsableAxisLength = 0.001f;
constexpr int16_t CursorMove = 6;
constexpr int16_t CursorDefault = 0;

TVector3f Sub(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
TVector3f NormalisedIfLong(TVector3f v) {
  const float length = Length(v);
  if (length <= NormaliseLimit) return v;
  return {v.x / length, v.y / length, v.z / length};
}

TVector3d Sub(TVector3d a, TVector3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3d Cross(TVector3d a, TVector3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Here too a vector too short to scale comes back as it is, not as an error; PickRay uses the
// result without testing it.
TVector3d NormalisedIfLong(TVector3d v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length <= NormaliseLimit) return v;
  return {v.x / length, v.y / length, v.z / length};
}

// Plane coordinates (s, t) of handle index i, in units of the half extents.
struct THandlePlace {
  float S, T;
  bool Black;
};
// Index 0 is the centre, 1 to 4 the corners, 5 to 8 the middles of the edges. HandleCodes and the
// model ids use the same index, so a change of order here has to be made there as well.
const THandlePlace HandlePlaces[9] = {
    {0, 0, true},  {-1, -1, true}, {1, -1, true}, {1, 1, true},   {-1, 1, true},
    {0, -1, false}, {1, 0, false},  {0, 1, false}, {-1, 0, false},
};

// The handle code of the table the frame and the status texts use, by handle index.
const int32_t HandleCodes[9] = {1, 4, 5, 3, 2, 8, 7, 6, 9};

// The pieces of one crossed part, made on a worker.
struct TPartCut {
  // Borrowed from the tree, which must keep the part until the results have been put in.
  TQGM_MeshTreeMesh* Part = nullptr;
  bool BothSides = false;
  bool Problem = false;
  std::vector<std::unique_ptr<TQGM_BasicMesh>> Results;
};

// What a run has changed in the tree so far, undone when the run fails: a failed cut changes
// nothing.
class TCutRun {
public:
  explicit TCutRun(TQGM_MeshTree& tree) : Tree(tree) {}
  // Leaving the scope without Commit, or resetting the pointer that holds the run, is what
  // triggers the roll back.
  ~TCutRun() {
    if (!Committed) RollBack();
  }
  TCutRun(const TCutRun&) = delete;
  TCutRun& operator=(const TCutRun&) = delete;

  void AddedGroup(TQGM_MeshTreeGroup* group) { Groups.push_back(group); }
  // Parts are kept by ID, so that the roll back can look each one up again and pass over any the
  // tree no longer holds.
  void AddedPart(TQGM_MeshTreeMesh* part) { Results.push_back(part->GetID()); }
  void HidPart(TQGM_MeshTreeMesh* part) { Hidden.push_back(part->GetID()); }
  void Commit() { Committed = true; }

private:
  void RollBack() {
    // The result parts go before the groups that were made for them, and both go in the reverse
    // order of their making. The cut parts are shown again last.
    for (auto id = Results.rbegin(); id != Results.rend(); ++id)
      if (TQGM_MeshTreeMesh* part = Tree.FindMeshByID(*id)) part->GetOwnerGroup()->RemoveMesh(part);
    for (auto group = Groups.rbegin(); group != Groups.rend(); ++group)
      if ((*group)->GetParent() != nullptr) (*group)->GetParent()->RemoveSubgroup(*group);
    for (int32_t id : Hidden)
      if (TQGM_MeshTreeMesh* part = Tree.FindMeshByID(id)) part->Visible = true;
  }

  TQGM_MeshTree& Tree;
  std::vector<TQGM_MeshTreeGroup*> Groups;
  std::vector<int32_t> Results;
  std::vector<int32_t> Hidden;
  bool Committed = false;
};

}  // namespace

TCutterObject::TCutterObject(IVolumeCutSnapIn* snapIn, ISnapIn_DefaultModuleInterface* module)
    : SnapIn(snapIn), Module(module) {}

TCutterObject_Plane::TCutterObject_Plane(IVolumeCutSnapIn* snapIn,
                                         ISnapIn_DefaultModuleInterface* module)
    : TCutterObject(snapIn, module) {}

TCutterObject_Plane::~TCutterObject_Plane() = default;

// A count of 0 means one worker per processor, and at least one even if the system reports none.
size_t TCutterObject_Plane::GetWorkerCount() const {
  return WorkerCount != 0 ? WorkerCount
                          : static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

TOGLMarkerModel* TCutterObject_Plane::GetHandleModel(int32_t index) const {
  if (index < 0 || index >= 9) return nullptr;
  return Handles[static_cast<size_t>(index)].get();
}

TVector3f TCutterObject_Plane::GetBasePoint() const {
  return {Frame.GetField(0, 3), Frame.GetField(1, 3), Frame.GetField(2, 3)};
}

// Both half extents are reset even when the points turn out unusable. With origin (0,0,0), p1
// (1,0,0) and p2 (0,1,0), x is (1,0,0), n is (0,0,1) and y = a × n is (0,-1,0): the plane's y
// points away from p2.
void TCutterObject_Plane::SetPlaneFromPoints(TVector3f origin, TVector3f p1, TVector3f p2) {
  SetHalfWidth(DefaultHalfExtent);
  SetHalfHeight(DefaultHalfExtent);
  const TVector3f a = NormalisedIfLong(Sub(p1, origin));
  const TVector3f b = NormalisedIfLong(Sub(p2, origin));
  const TVector3f n = NormalisedIfLong(Cross(a, b));
  const TVector3f y = NormalisedIfLong(Cross(a, n));
  const TVector3f& x = a;
  // Points that coincide, or that lie on one line with the origin, give a cross product of length
  // near 0 and end here, before the frame is touched.
  if (Length(x) <= UsableAxisLength || Length(y) <= UsableAxisLength ||
      Length(n) <= UsableAxisLength) {
    Valid = false;
    return;
  }
  // The columns are x, y, normal and origin. MoveAlongNormal reads the normal from column 2, and
  // GetBasePoint and MouseMove use the origin in column 3.
  const TVector3f columns[4] = {x, y, n, origin};
  Frame.SetIdentity();
  for (int c = 0; c < 4; ++c) {
    Frame.SetField(0, c, columns[c].x);
    Frame.SetField(1, c, columns[c].y);
    Frame.SetField(2, c, columns[c].z);
  }
  UpdateModels();
  Valid = true;
}

void TCutterObject_Plane::SetHalfWidth(float value) {
  HalfWidth = value;
  UpdateModels();
}

void TCutterObject_Plane::SetHalfHeight(float value) {
  HalfHeight = value;
  UpdateModels();
}

void TCutterObject_Plane::SetAxisPlane(int32_t axis, const TOutboxRecord& box, float position,
                                       bool notify) {
  if (axis < 0 || axis > 2) return;
  const float c[3] = {(box.Minimum.x + box.Maximum.x) / 2, (box.Minimum.y + box.Maximum.y) / 2,
                      (box.Minimum.z + box.Maximum.z) / 2};
  const float extent[3] = {box.Maximum.x - box.Minimum.x, box.Maximum.y - box.Minimum.y,
                           box.Maximum.z - box.Minimum.z};
  // The two in-plane axes, in the order of the plane's x and y.
  const int u = axis == 0 ? 1 : 0;
  // Axis 0 gives u, v = 1, 2, axis 1 gives 0, 2 and axis 2 gives 0, 1. The normal is u × v, so it
  // points along +x for axis 0 and +z for axis 2, but along -y for axis 1.
  const int v = axis == 2 ? 1 : 2;
  float origin[3] = {c[0], c[1], c[2]};
  // The plane is centred on the box in its own two directions; only the coordinate along the axis
  // comes from the caller.
  origin[axis] = position;
  float p1[3] = {origin[0], origin[1], origin[2]};
  float p2[3] = {origin[0], origin[1], origin[2]};
  p1[u] += 1;
  p2[v] += 1;
  SetPlaneFromPoints({origin[0], origin[1], origin[2]}, {p1[0], p1[1], p1[2]},
                     {p2[0], p2[1], p2[2]});
  // These must follow SetPlaneFromPoints, which puts both half extents back to 50. A box 100 wide
  // gives 0.55 × 100 + 1 = 56, so the plane reaches 6 beyond the box on either side.
  HalfWidth = 0.55f * extent[u] + 1;
  HalfHeight = 0.55f * extent[v] + 1;
  if (notify) ModuleEventHandler().CallSimple("default_updatevolumecutinfo");
}

// Moves the origin column only, so the orientation stays. The models follow at the next
// UpdateModels. A negative distance moves against the normal.
void TCutterObject_Plane::MoveAlongNormal(float distance) {
  const TVector3f n = NormalisedIfLong(
      TVector3f{Frame.GetField(0, 2), Frame.GetField(1, 2), Frame.GetField(2, 2)});
  for (int r = 0; r < 3; ++r) {
    const float component = r == 0 ? n.x : r == 1 ? n.y : n.z;
    Frame.SetField(r, 3, Frame.GetField(r, 3) + distance * component);
  }
}

// The angles are in radians. The second is taken first, from the lowest entry of the x column,
// with a root that is never negative, so it stays within ±π/2. An x column of (0,1,0) gives a
// second angle of 0 and a third of π/2.
void TCutterObject_Plane::GetAngles(float& first, float& second, float& third) const {
  const auto m = [this](int r, int c) { return Frame.GetField(r, c); };
  second = std::atan2(-m(2, 0), std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0)));
  const float c = std::cos(second);
  first = std::atan2(m(2, 1) / c, m(2, 2) / c);
  third = std::atan2(m(1, 0) / c, m(0, 0) / c);
}

void TCutterObject_Plane::SetHandlesVisible(bool visible) {
  if (PlaneModel) PlaneModel->Visible = visible;
  for (auto& handle : Handles)
    if (handle) handle->Visible = visible;
}

void TCutterObject_Plane::SetMode(uint8_t mode) {
  Mode = mode;
  ModuleEventHandler().CallSimple("updatestatusbar");
}

// Puts the plane and its handles where the frame and half extents say. It may run before
// CreateModels, as models not yet made are skipped.
void TCutterObject_Plane::UpdateModels() {
  if (PlaneModel) {
    TMMatrix placed = Frame;
    // The shift by minus the half extents is applied in plane coordinates, before the frame, so
    // that a rectangle of twice those extents starting at its own corner ends up centred on the
    // frame's origin.
    placed.Multiply(TMMatrix::CreateTranslationXYZ(-HalfWidth, -HalfHeight, 0));
    std::array<float, 16> values{};
    placed.GetTransposedArray(values);
    std::copy(values.begin(), values.end(), PlaneModel->ModelMatrix.begin());
    PlaneModel->SetSize({2.0 * HalfWidth, 2.0 * HalfHeight, 0});
  }
  for (size_t i = 0; i < Handles.size(); ++i) {
    if (!Handles[i]) continue;
    // With half extents 50 and 30, handle 2 at (1,-1) sits at (50,-30,0) in the plane before the
    // frame takes it into the scene.
    TMVector place(HandlePlaces[i].S * HalfWidth, HandlePlaces[i].T * HalfHeight, 0);
    Handles[i]->Position = Frame.TransformPoint(place).GetRecord();
  }
  // The handles have moved, so they are fitted to the current view again here.
  if (Module != nullptr)
    if (TOGLstate* state = Module->GetDefaultOGLState()) UpdateForView(*state);
}

TMRay TCutterObject_Plane::PickRay(const TOGLstate& state, int32_t x, int32_t y) {
  if (state.ProjectionMode != 0) throw EKorvane("Illegal projection mode");
  const double w = state.Viewport.Width;
  const double h = state.Viewport.Height;
  const double fw = state.OrthoRight - state.OrthoLeft;
  const double fh = state.OrthoTop - state.OrthoBottom;
  // Compares the shape of the viewport with that of the view's extents; the direction in which the
  // viewport is relatively longer shows more than those extents. For 200 × 100 pixels and extents
  // of -10 to 10 both ways, c is 2: the right edge maps to 20 and the top edge to 10, before the
  // zoom.
  const double c = (w / h) * (fh / fw);
  double px = 0;
  double py = 0;
  if (c >= 1) {
    px = (x / w * fw + state.OrthoLeft) * c;
    // y is counted from the top of the viewport but grows upwards in the view, hence h - y.
    py = (h - y) * fh / h + state.OrthoBottom;
  } else {
    px = x * fw / w + state.OrthoLeft;
    py = ((h - y) / h * fh + state.OrthoBottom) / c;
  }
  px *= state.Zoom;
  py *= state.Zoom;
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  const TVector3d d = NormalisedIfLong(Sub(centre, eye));
  const TVector3d r = NormalisedIfLong(Cross(d, up));
  // Built from r and d rather than taken from the view's up vector, which need not be at right
  // angles to the viewing direction.
  const TVector3d u = NormalisedIfLong(Cross(r, d));
  // In an orthographic view all rays are parallel, so the pixel shifts the start of the ray and
  // leaves its direction alone.
  const TMVector start(static_cast<float>(eye.x + px * r.x + py * u.x),
                       static_cast<float>(eye.y + px * r.y + py * u.y),
                       static_cast<float>(eye.z + px * r.z + py * u.z));
  return TMRay(start, TMVector(static_cast<float>(d.x), static_cast<float>(d.y),
                               static_cast<float>(d.z)));
}

int32_t TCutterObject_Plane::PickHandle(TOGLstate& state, int32_t x, int32_t y) {
  // Cleared first, so that every early return below also leaves no handle picked.
  PickedHandle = 0;
  if (EngineClass == nullptr || !TOGLrenderEngineRegistry::IsEngineAcquired(*EngineClass))
    return 0;
  TOGLrenderEngine* engine = TOGLrenderEngineRegistry::GetEngine(*EngineClass);
  if (engine == nullptr || !EngineClass->SupportsPicking()) return 0;
  engine->SetState(state);
  std::array<TOGLmodelBase*, 9> models{};
  for (size_t i = 0; i < Handles.size(); ++i) models[i] = Handles[i].get();
  // Picking needs all nine handles; before CreateModels has made them nothing can be hit.
  if (std::find(models.begin(), models.end(), nullptr) != models.end()) return 0;
  engine->SetPickModelArray(models);
  int32_t id = 0;
  const auto height = static_cast<int32_t>(state.Viewport.Height);
  if (!engine->Pick(id, x, height - y, 3)) return 0;
  // The ids were given out in a row by CreateModels, so the difference is the handle index. Id
  // 0x8000003 gives index 2, which is code 5.
  const int32_t index = id - FirstHandleModelId;
  if (index < 0 || index >= 9) return 0;
  PickedHandle = HandleCodes[index];
  return PickedHandle;
}

bool TCutterObject_Plane::MouseDown(TOGLstate& state, int32_t button, int32_t x, int32_t y,
                                    TShiftState) {
  // While the plane is still being placed, the press is left to the caller and nothing is picked.
  if (Mode >= 1 && Mode <= 3) return false;
  const bool centre = PickHandle(state, x, y) == 1;
  // Only the left button starts a drag, yet a press of another button on the centre handle still
  // counts as handled.
  if (centre && button == 0) Mode = ModeMoving;
  UpdateModels();
  return centre;
}

bool TCutterObject_Plane::MouseMove(TOGLstate& state, int32_t x, int32_t y, TShiftState) {
  if (Mode != ModeMoving) return false;
  const TMRay ray = PickRay(state, x, y);
  const TVector3f origin = GetBasePoint();
  // The plane hit here passes through the present base point and faces the viewer, so dragging
  // shifts the cutter sideways in the view and keeps its depth. Without a hit the frame stays put.
  if (const std::optional<TMVector> hit = ray.IntersectPlane(origin, ray.Direction.GetRecord())) {
    Frame.SetField(0, 3, hit->GetX());
    Frame.SetField(1, 3, hit->GetY());
    Frame.SetField(2, 3, hit->GetZ());
  }
  ModuleEventHandler().CallSimple("default_updatevolumecutinfo");
  UpdateModels();
  return true;
}

bool TCutterObject_Plane::MouseUp(TOGLstate&, int32_t, int32_t, int32_t, TShiftState) {
  if (SnapIn == nullptr || SnapIn->GetActiveMeshTree() == nullptr) return false;
  // Worked out before the mode is reset, since the answer depends on the mode the button was
  // released in.
  const bool handled = (Mode >= 1 && Mode <= 3) || Mode == ModeMoving;
  // Until a usable plane has been set, the mode stays, so placing can go on.
  if (Valid) Mode = ModeIdle;
  ModuleEventHandler().CallSimple("default_updatevolumecutinfo");
  return handled;
}

bool TCutterObject_Plane::MouseHover(TOGLstate& state, int32_t x, int32_t y, TShiftState) {
  if (Mode == ModeIdle) {
    const int32_t handle = PickHandle(state, x, y);
    if (handle == 1) {
      ModuleEventHandler().CallCursor("setcursor", CursorMove);
      return true;
    }
    // Over a corner or edge handle the cursor is left as it is; it goes back to the default only
    // off the handles or outside the idle mode.
    if (handle != 0) return false;
  }
  ModuleEventHandler().CallCursor("setcursor", CursorDefault);
  return false;
}

// Drops the old models first, so pointers handed out earlier become invalid. A null engine class
// leaves the cutter without models, which the other methods allow for.
void TCutterObject_Plane::CreateModels(const TOGLrenderEngineClass* engineClass) {
  TCutterObject::CreateModels(engineClass);
  PlaneModel.reset();
  for (auto& handle : Handles) handle.reset();
  if (engineClass == nullptr) return;
  const TOGLrenderScheme scheme = engineClass->GetRenderScheme();
  const auto colour =
      static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor("volumecut_plane"));
  // The colour keeps its low 24 bits and gets 127 as its top byte. The half extents passed here
  // are provisional: UpdateModels at the end sets the full size.
  PlaneModel = std::make_unique<TOGLCubePlatformModel>(
      scheme, TVector3d{HalfWidth, HalfHeight, 0},
      static_cast<float>(std::nearbyint(HalfWidth / 4)),
      static_cast<float>(std::nearbyint(HalfHeight / 4)), (colour & 0xFFFFFFu) | (127u << 24));
  PlaneModel->SetModelId(PlaneModelId);
  PlaneModel->Visible = false;
  const TOGLMarkerModel* prototype = GetSharedOGLModels().GetMarkerModel();
  // The shared marker is made on first need. Each handle is a copy of it, so that it can have its
  // own colour, id and position.
  if (prototype == nullptr) {
    GetSharedOGLModels().CreateModels(scheme);
    prototype = GetSharedOGLModels().GetMarkerModel();
  }
  for (size_t i = 0; i < Handles.size(); ++i) {
    Handles[i] = std::make_unique<TOGLMarkerModel>(*prototype);
    const float grey = HandlePlaces[i].Black ? 0.0f : 0.5f;
    Handles[i]->SetColor({grey, grey, grey, 1.0f});
    Handles[i]->SetModelId(FirstHandleModelId + static_cast<int32_t>(i));
    Handles[i]->Visible = false;
  }
  UpdateModels();
}

void TCutterObject_Plane::AddPickingModels(TOGLmodelRBTree& models) {
  if (PlaneModel) models.Add(PlaneModel.get());
}

// The tree is handed plain pointers; the handles stay owned by this object.
void TCutterObject_Plane::AddModels(TOGLmodelRBTree& models) {
  for (auto& handle : Handles)
    if (handle) models.Add(handle.get());
}

void TCutterObject_Plane::UpdateForView(const TOGLstate& state) {
  for (auto& handle : Handles)
    if (handle) handle->UpdateForView(state);
}

// Works in three stages: collect the parts, cut them on workers without changing the tree, then
// put the pieces in on the calling thread. Only the last stage changes the scene, and TCutRun
// records what it does.
void TCutterObject_Plane::Execute(bool restrictToPlane, bool selectedOnly, bool keepOriginals,
                                  bool closeCuts, bool stitchResults, bool createGroup) {
  TQGM_MeshTree* tree = SnapIn != nullptr ? SnapIn->GetActiveMeshTree() : nullptr;
  if (tree == nullptr) return;
  // Both are declared outside the try block so that the handler can still reach them and end them
  // in its own order.
  std::unique_ptr<TCutRun> run;
  std::unique_ptr<TQMS_UndoManagerState_Cutting> undo;
  try {
    auto* gmp = dynamic_cast<TGMPLibrary*>(ModuleEventHandler().CallObject("getglobalgmplibrary"));
    const TMVector o = Frame.TransformPoint(TMVector(0, 0, 0));
    // Subtracting the transformed origin takes the translation out again and leaves the axis as a
    // pure direction.
    TMVector xAxis = Frame.TransformPoint(TMVector(1, 0, 0));
    xAxis.Subtract(o);
    TMVector yAxis = Frame.TransformPoint(TMVector(0, 1, 0));
    yAxis.Subtract(o);
    TQGM_MeshTreeGroup* target =
        selectedOnly ? tree->GetRootGroup()->FindSelectionGroup() : tree->GetRootGroup();
    undo = std::make_unique<TQMS_UndoManagerState_Cutting>(*Module->GetUndoManager(), *tree);

    std::vector<TPartCut> cuts;
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      // A hidden part is skipped even when it is selected.
      if (!part->Visible || (selectedOnly && !part->Selected)) continue;
      cuts.emplace_back().Part = part;
    }
    // The parts are cut side by side; what each yields goes into the tree in part order below,
    // so the scene is the same for any number of workers. Duplicated parts share one mesh,
    // which each cut's copy writes tags into: one lock per mesh takes those copies in turn.
    std::map<const TQGM_VirtualMesh*, std::mutex> copyLocks;
    // All entries are made before the workers start. They only look locks up with at(), so the map
    // does not change while several threads read it.
    for (const TPartCut& cut : cuts) copyLocks[&cut.Part->GetMeshEntry()->GetMesh()];
    const size_t workers = GetWorkerCount();
    parallelparts::ForEachPart(cuts.size(), workers, [&](size_t k) {
      // Each worker writes to its own element, and the vector is not resized while they run, so
      // the results need no lock.
      TPartCut& cut = cuts[k];
      TQGM_BasicMesh& mesh = cut.Part->GetMeshEntry()->GetMesh();
      TFreePlaneMeshCutting cutting(mesh, &cut.Part->Matrix, o.GetRecord(), xAxis.GetRecord(),
                                    yAxis.GetRecord(), gmp, GridUnit, closeCuts, restrictToPlane,
                                    HalfWidth, HalfHeight, &copyLocks.at(&mesh), workers);
      cut.BothSides = cutting.GetPlanarCutting().HasBothSides();
      cut.Problem = cutting.GetPlanarCutting().GetProblem();
      if (!cut.BothSides) return;
      while (std::unique_ptr<TQGM_BasicMesh> mesh =
                 cutting.GetNextResultMesh(stitchResults, ResultStitchTolerance))
        cut.Results.push_back(std::move(mesh));
    });

    // Created only now, as nothing in the tree has changed before; a failure while cutting has no
    // run to undo.
    run = std::make_unique<TCutRun>(*tree);
    TPrefixSuffixHandler& names = GetPrefixSuffixHandler();
    std::vector<TQGM_MeshTreeMesh*> cutParts;
    std::vector<int32_t> resultGroups;
    for (TPartCut& cut : cuts) {
      TQGM_MeshTreeMesh* part = cut.Part;
      if (cut.BothSides) {
        TQGM_MeshTreeGroup* group = target;
        if (createGroup) {
          group = target->AddSubgroup(names.MakeName("volumecut_group", part->Name));
          run->AddedGroup(group);
          resultGroups.push_back(group->GetID());
        }
        undo->AddGroup(*part, keepOriginals, createGroup, *group);
        int32_t number = 0;
        for (std::unique_ptr<TQGM_BasicMesh>& mesh : cut.Results) {
          const std::string name = names.MakeNameWithNumber("volumecut_shells", part->Name, ++number);
          TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
          TQGM_MeshTreeMesh* result =
              group->AddMesh(&entry, name, nullptr, nullptr, false, part->GetColor());
          // The part is recorded as soon as it is in the tree, so that a failure in any later
          // step, the hook included, takes it out again.
          run->AddedPart(result);
          result->UpdateOutbox(true);
          result->UpdateAreaAndVolume();
          undo->AddResultPart(*result);
          if (ResultAdded) ResultAdded(*result);
        }
        // The original is only hidden at this point, because a roll back can show a part again but
        // cannot bring back one that was removed.
        part->Visible = false;
        run->HidPart(part);
        cutParts.push_back(part);
      }
      // The warning does not depend on the part having been cut, so a part with no pieces can
      // cause one too.
      if (cut.Problem && GetCrashLogger() != nullptr)
        GetCrashLogger()->AddWarning(StringResources().GetString("VOLUMECUT_MESSAGE_CUTTINGPROBLEM"),
                                     4103, true, 4, true);
    }
    // Removal waits until the pieces of every part are in the tree.
    if (!keepOriginals)
      for (TQGM_MeshTreeMesh* part : cutParts) part->GetOwnerGroup()->RemoveMesh(part);
    run->Commit();
    // The pointer gives up the undo state before Push is called, so the handler below cannot
    // delete it afterwards.
    undo.release()->Push();
    ModuleEventHandler().CallSimple("korvane_updateundomenu");
    if (IQGM_KorvaneTreeMeshInterface* entry = tree->GetTreeEntry()) {
      entry->Rebuild();
      // The halves are what the user looks for next: their groups open.
      for (const int32_t group : resultGroups) entry->ExpandGroup(group);
    }
    // Every part lay wholly on one side: no side of the cut holds anything a part could be made
    // of, and the user is told rather than left to look for pieces.
    if (cutParts.empty())
      ShowMessageDialog(StringResources().GetString("VOLUMECUT_MESSAGE_NOTHINGCUT"), mtInformation,
                        mbOK);
  } catch (const std::exception& error) {
    // The run is rolled back: its results and groups go, the cut parts show again.
    run.reset();
    // Null once the state has been released for Push, in which case nothing is deleted here.
    undo.reset();
    LogException(error, 4096, 3);
  }
}
