// The repair view of a part's repair: the display models built from the working mesh (the part
// in its selection and problem colours, sharp edges, border edges, bad faces, highlighted
// lines), the display switches, the throttled crease angle and the clip planes.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/OGLmodelSet.h"
#include "foundation/QMS_ModuleEvents.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLtriangleModel.h"
#include "repair/ui/RepairViewColors.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace repairview;

// Attribute flags of the part model: normals, colours, texture coordinates, pick ids and
// back colours.
constexpr uint8_t PartModelFlags = 31;
constexpr uint8_t BorderEdgeModelFlags = OGLLoadColors | OGLLoadSecondaryColors;
constexpr uint8_t HighlightLineModelFlags = OGLLoadColors;
constexpr float ProblemLineWidth = 1.75f;
// Much wider than the 1.75 line that is drawn, so that a click close to a thin border edge can
// still hit it.
constexpr float BorderEdgePickWidth = 10.0f;
// Has to stay above 0 and at most 1: RefreshRepairView tests the old part model for exactly that
// range to decide whether the rebuilt one gets this alpha again or 0.
constexpr float ClippedSectionAlpha = 0.1f;

// Packs with red in the lowest byte, then green, then blue, and leaves the top byte zero. White,
// 0xFFFFFF, comes back as 0x2F2F2F, and pure red, 0x0000FF, as about 0x000062. A caller that needs
// alpha has to add it itself.
uint32_t DarkenedBytes(uint32_t rgb) {
  const std::array<uint8_t, 3> d = DarkenColor(static_cast<uint8_t>(rgb),
                                               static_cast<uint8_t>(rgb >> 8),
                                               static_cast<uint8_t>(rgb >> 16));
  return d[0] | (static_cast<uint32_t>(d[1]) << 8) | (static_cast<uint32_t>(d[2]) << 16);
}

void AddEdgeLine(TOGLlineContainer& lines, const TMeshEdgeRecord* edge, int32_t id,
                 TOGLpackedColor color) {
  TOGLline line;
  // The id travels with the line. The border and bad face builders pass the index of the mesh edge
  // here, so a line can be traced back to its edge; the sharp edge builder passes 0 for all its
  // lines.
  line.Id = id;
  line.Point1 = QGM_NodePosition(edge->Node1);
  line.Point2 = QGM_NodePosition(edge->Node2);
  line.Color1 = color;
  line.Color2 = color;
  lines.AddLine(line);
}

void SetProblemLineStyle(TOGLlineModel& model, bool withPickWidth) {
  TOGLlineStyle style = model.GetLineStyle();
  style.Width = ProblemLineWidth;
  style.WidthInSceneUnits = false;
  // Without the flag the pick width the model already has is kept, because the style is read from
  // the model first and written back whole.
  if (withPickWidth) style.PickWidth = BorderEdgePickWidth;
  model.SetLineStyle(style);
}

// The f of the conversion to L*a*b* and the g of the way back; the thresholds, factors and
// the white point are singles, as the colours of the original view were computed.
long double LabForward(long double t) {
  // Above the threshold the curve is a cube root, below it a straight line, which avoids the
  // infinite slope of the root at zero. The two pieces meet at about 0.2069, the threshold
  // LabBackward uses, so a change to one function needs the matching change in the other.
  if (t > static_cast<long double>(0.008856452f)) return std::cbrt(t);
  return (static_cast<long double>(903.2963f) * t + 16) / 116;
}

long double LabBackward(long double t) {
  if (t > static_cast<long double>(0.20689656f)) return t * t * t;
  // The factor is the reciprocal of the 903.2963 in LabForward, so this undoes the straight piece:
  // an input of 16/116 gives 0 again, and black therefore stays black.
  return (116 * t - 16) * static_cast<long double>(0.0011070565f);
}

uint8_t ToByte(long double value) {
  // Half to even, as the rest of the program rounds.
  const long double rounded = std::nearbyint(value);
  // Clamping comes before the cast, since converting a value outside the byte range would not give
  // a usable result. It does happen: darkening pure red yields a green of about -11, which becomes
  // 0 here. With the default rounding mode 2.5 goes to 2 and 3.5 to 4.
  if (rounded < 0) return 0;
  if (rounded > 255) return 255;
  return static_cast<uint8_t>(rounded);
}

}  // namespace

// Halves the lightness and leaves the two colour axes a and b as they are, so the hue is roughly
// kept. The bytes are scaled to 0..1 and used directly, with no gamma curve on the way in or out.
// White traced through: lightness 100 becomes 50, fy is 66/116 = 0.569, its cube 0.184, and 255
// times that gives 47 for each channel.
std::array<uint8_t, 3> DarkenColor(uint8_t red, uint8_t green, uint8_t blue) {
  const long double r = red, g = green, b = blue;
  const auto byteScale = static_cast<long double>(1.0f / 255.0f);
  const auto whiteX = static_cast<long double>(0.9504492f);
  const auto whiteZ = static_cast<long double>(1.0889167f);
  const long double x = (0.4124564L * r + 0.3575761L * g + 0.1804375L * b) * byteScale;
  const long double y = (0.2126729L * r + 0.7151522L * g + 0.072175L * b) * byteScale;
  const long double z = (0.0193339L * r + 0.119192L * g + 0.9503041L * b) * byteScale;
  long double fy = LabForward(y);
  long double fx = LabForward(x / whiteX);
  long double fz = LabForward(z / whiteZ);
  long double lightness = 116 * fy - 16;
  const long double a = 500 * (fx - fy);
  const long double bb = 200 * (fy - fz);
  lightness *= 0.5L;
  // The inverse steps must run in this order: fy follows from the halved lightness, and fx and fz
  // are then rebuilt relative to the new fy from the unchanged a and b.
  fy = (lightness + 16) / 116;
  fx = a / 500 + fy;
  fz = fy - bb / 200;
  const long double y2 = LabBackward(fy);
  const long double x2 = whiteX * LabBackward(fx);
  const long double z2 = whiteZ * LabBackward(fz);
  return {ToByte(255 * (3.2404542L * x2 - 1.5371385L * y2 - 0.4985314L * z2)),
          ToByte(255 * (-0.969266L * x2 + 1.8760108L * y2 + 0.041556L * z2)),
          ToByte(255 * (0.0556434L * x2 - 0.2040259L * y2 + 1.0572252L * z2))};
}

// Guards the model builders: creating a model needs the render scheme of the engine's class, so a
// repair without an engine, or with one whose class is not acquired, builds nothing.
bool TModuleOption_MeshRepair::IsEngineAcquired() const {
  const TOGLrenderEngine* engine = GetRenderEngine();
  return engine != nullptr && TOGLrenderEngineRegistry::IsEngineAcquired(engine->GetClass());
}

// Rebuilds the whole view from the working mesh. Does nothing without an acquired engine; the old
// models, if there are any, then stay as they are.
void TModuleOption_MeshRepair::RefreshRepairView() {
  if (!IsEngineAcquired()) return;
  // Has to be read before ClearModels, which sets PartModel to null. A rebuild thus keeps the
  // see-through section on or off as it was, while the first build takes it from what the engine
  // class supports.
  const bool clippedAlpha =
      PartModel != nullptr
          ? PartModel->GetClippedSectionAlpha() > 0 && PartModel->GetClippedSectionAlpha() <= 1
          : GetRenderEngine()->GetClass().SupportsTransparency();
  ClearModels();
  if (WorkingMesh->GetFaceCount() > 0) {
    // The steps depend on each other: the part model must exist and the selection must fit the
    // face count before UpdateFaceColors runs, and the clip planes go last so that they reach the
    // models built above. If a step throws, the half-built view is dropped and the exception
    // passed on.
    try {
      MeshBox = WorkingMesh->GetOutbox(nullptr);
      BuildPartModel(clippedAlpha);
      if (RenderSharpEdges) RebuildSharpEdgeSlot();
      // Called even when boundaries are hidden, because building the model is also what counts the
      // border edges.
      BuildAndShowBorderEdges();
      if (ShowBadFaces) BuildAndShowBadFaces();
      FirstBorderEdge = -1;
      SecondBorderEdge = -1;
      FirstEdgeChosen = false;
      ResizeSelection();
      UpdateFaceColors();
      ApplyClipPlanes();
    } catch (...) {
      ClearModels();
      throw;
    }
  }
  // Sent for an empty mesh as well, since the old models have gone in that case too.
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::ClearModels() {
  // The slots and overlay slots hold plain pointers to models that Models frees, so they are
  // emptied before FreeObjects. The duplicate faces and highlighted lines are dropped as well and
  // have to be set again after a rebuild.
  SceneSlots.fill(nullptr);
  OverlaySlots.fill(nullptr);
  if (Models) Models->FreeObjects();
  PartModel = nullptr;
  SharpEdgeModel = nullptr;
  BorderEdgeModel = nullptr;
  BadFaceModel = nullptr;
  HighlightLineModel = nullptr;
  PreviewModel = nullptr;
  ShowHighlightLines = false;
  ShowDuplicateFaces = false;
  DuplicateFaces.reset();
}

// Differs from RefreshRepairView in two ways: the models go even when no engine is acquired, and
// with PartModel already null the section alpha is decided by the engine class instead of carried
// over.
void TModuleOption_MeshRepair::ResetView() {
  ClearModels();
  RefreshRepairView();
}

void TModuleOption_MeshRepair::BuildPartModel(bool clippedAlpha) {
  auto model = std::make_unique<TOGLmappedMeshModel>(GetRenderEngine()->GetClass().GetRenderScheme(),
                                                     PartModelFlags, WorkingMesh->GetBasicMesh());
  model->SetModelId(PartModelSlot);
  model->SetLightingEnabled(true);
  model->SetUseVertexColors(true);
  model->SetTwoSided(true);
  model->SetUseTexture(false);
  model->ModelMatrix = OGLIdentityMatrix();
  model->SetClippedSectionAlpha(clippedAlpha ? ClippedSectionAlpha : 0.0f);
  model->SetDepthRangeEnabled(true);
  // The problem line models use 0.0005 to 0.9995, a range of the same length moved 0.0005 towards
  // the viewer. A surface point at depth 0.5 lands at 0.5005 and a line on it at 0.5, so the line
  // is not swallowed by its own faces.
  model->SetDepthRange(0.001, 1.0);
  model->SetRenderMode(ShowTriangleMesh ? OGLModelShadedWithEdges : OGLModelShaded);
  // The unique_ptr keeps the model until Add has returned, so an exception there does not leak it.
  // From then on Models frees it, and the member and the slot merely point to it.
  Models->Add(model.get());
  PartModel = model.release();
  SceneSlots[PartModelSlot] = PartModel;
}

// Empties the slot first, even when there is no model, and sets the caller's own member to null
// through the reference. After the call neither can point to a removed model, so calling it twice
// does no harm.
template <class T>
void TModuleOption_MeshRepair::RemoveModel(T*& model, int32_t slot) {
  SceneSlots[static_cast<size_t>(slot)] = nullptr;
  if (model == nullptr) return;
  Models->Remove(model, true);
  model = nullptr;
}

// ---- line models ----------------------------------------------------------------------------

void TModuleOption_MeshRepair::BuildSharpEdgeModel() {
  RemoveSharpEdgeModel();
  if (!IsEngineAcquired()) return;
  TOGLlineContainer lines;
  int32_t count = 0;
  const int32_t edges = WorkingMesh->GetEdgeCount();
  for (int32_t i = 0; i < edges; ++i) {
    const TMeshEdgeRecord* edge = WorkingMesh->GetEdge(i);
    // An angle needs two faces. Edges with one face are left to the border edge model.
    if (!QGM_IsLiveEdge(edge) || edge->Face1 == nullptr || edge->Face2 == nullptr) continue;
    const long double angle = std::fabs(QGM_GetFaceAngle(edge->Face1, edge->Face2));
    // Strictly greater, so an edge exactly at the crease angle is not drawn. The absolute value
    // makes ridges and valleys count alike; the angle is compared in radians, the unit
    // ApplyPendingCreaseAngle checks against pi.
    if (angle > CreaseAngle) {
      // Id and colour stay 0 because the model is created without attribute flags and takes one
      // colour for all its lines below.
      AddEdgeLine(lines, edge, 0, 0);
      ++count;
    }
  }
  // SharpEdgeModel is null at this point, so RebuildSharpEdgeSlot then stores an empty slot.
  if (count == 0) return;
  auto model = std::make_unique<TOGLlineModel>(GetRenderEngine()->GetClass().GetRenderScheme(),
                                               0, lines);
  model->SetModelId(SharpEdgeModelSlot);
  model->SetColor(OpaqueColorOf("meshrepair_edges"));
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.001, 1.0);
  model->SetClipPlanes(ClipPlanes);
  Models->Add(model.get());
  SharpEdgeModel = model.release();
}

void TModuleOption_MeshRepair::RemoveSharpEdgeModel() { RemoveModel(SharpEdgeModel, SharpEdgeModelSlot); }

void TModuleOption_MeshRepair::RebuildSharpEdgeSlot() {
  BuildSharpEdgeModel();
  SceneSlots[SharpEdgeModelSlot] = SharpEdgeModel;
}

void TModuleOption_MeshRepair::BuildBorderEdgeModel() {
  RemoveBorderEdgeModel();
  if (!IsEngineAcquired()) return;
  BorderEdgeCount = 0;
  TOGLlineContainer lines;
  const TOGLpackedColor color = WithAlpha(ColorBytes("meshrepair_badedges"), 255);
  const int32_t edges = WorkingMesh->GetEdgeCount();
  for (int32_t i = 0; i < edges; ++i) {
    const TMeshEdgeRecord* edge = WorkingMesh->GetEdge(i);
    // A closed surface has two faces at each edge. One face means an open border, three or more a
    // place where surfaces branch; both are drawn and counted.
    if (!QGM_IsLiveEdge(edge) || QGM_GetEdgeFaceCount(edge) == 2) continue;
    AddEdgeLine(lines, edge, i, color);
    ++BorderEdgeCount;
  }
  if (BorderEdgeCount == 0) return;
  auto model = std::make_unique<TOGLmappedLineModel>(
      GetRenderEngine()->GetClass().GetRenderScheme(), BorderEdgeModelFlags, lines);
  model->SetModelId(BorderEdgeModelSlot);
  model->SetUseVertexColors(true);
  SetProblemLineStyle(*model, true);
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.0005, 0.9995);
  model->SetClipPlanes(ClipPlanes);
  Models->Add(model.get());
  BorderEdgeModel = model.release();
}

void TModuleOption_MeshRepair::RemoveBorderEdgeModel() {
  RemoveModel(BorderEdgeModel, BorderEdgeModelSlot);
}

void TModuleOption_MeshRepair::BuildAndShowBorderEdges() {
  BuildBorderEdgeModel();
  SceneSlots[BorderEdgeModelSlot] = ShowBoundaries ? BorderEdgeModel : nullptr;
}

void TModuleOption_MeshRepair::BuildBadFaceModel() {
  RemoveBadFaceModel();
  if (!IsEngineAcquired()) return;
  // The tags are shared scratch space on the mesh edges, so this overwrites whatever another user
  // left in them. The first pass marks the three edges of each face next to a too short edge, the
  // second collects the marked edges, so an edge shared by two bad faces is added once.
  WorkingMesh->SetEdgeTags(0);
  const float limit = ConfigHandler().GetFloat("setting_repair", "maxbadfaceedgelength");
  const int32_t edges = WorkingMesh->GetEdgeCount();
  for (int32_t i = 0; i < edges; ++i) {
    const TMeshEdgeRecord* edge = WorkingMesh->GetEdge(i);
    // Written as a negated comparison so that a length that is not a number is skipped too. The
    // limit is read on each build, which means a changed setting shows only after the next one.
    if (!QGM_IsLiveEdge(edge) || !(QGM_GetEdgeLength(edge) < limit)) continue;
    for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
      if (face == nullptr) continue;
      face->Edge1->Tag = 1;
      face->Edge2->Tag = 1;
      face->Edge3->Tag = 1;
    }
  }
  TOGLlineContainer lines;
  int32_t count = 0;
  for (int32_t i = 0; i < edges; ++i) {
    const TMeshEdgeRecord* edge = WorkingMesh->GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || edge->Tag != 1) continue;
    AddEdgeLine(lines, edge, i, 0);
    ++count;
  }
  if (count == 0) return;
  auto model = std::make_unique<TOGLlineModel>(GetRenderEngine()->GetClass().GetRenderScheme(),
                                               0, lines);
  model->SetModelId(BadFaceModelSlot);
  model->SetColor(OpaqueColorOf("meshrepair_badfaces"));
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.0005, 0.9995);
  SetProblemLineStyle(*model, false);
  model->SetClipPlanes(ClipPlanes);
  Models->Add(model.get());
  BadFaceModel = model.release();
}

void TModuleOption_MeshRepair::RemoveBadFaceModel() { RemoveModel(BadFaceModel, BadFaceModelSlot); }

void TModuleOption_MeshRepair::BuildAndShowBadFaces() {
  BuildBadFaceModel();
  SceneSlots[BadFaceModelSlot] = BadFaceModel;
}

void TModuleOption_MeshRepair::SetHighlightLines(const TOGLlineContainer& lines) {
  RemoveHighlightLines();
  // Only the first block is tested for being empty, and the block count must be checked before it
  // is fetched.
  if (!IsEngineAcquired() || lines.GetBlockCount() == 0 || lines.GetBlock(0).Count == 0) return;
  auto model = std::make_unique<TOGLlineModel>(GetRenderEngine()->GetClass().GetRenderScheme(),
                                               HighlightLineModelFlags, lines);
  model->SetModelId(HighlightLineModelSlot);
  model->SetUseVertexColors(true);
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.0005, 0.9995);
  SetProblemLineStyle(*model, false);
  model->SetClipPlanes(ClipPlanes);
  Models->Add(model.get());
  HighlightLineModel = model.release();
  // When earlier lines were replaced, RemoveHighlightLines has just cleared the switch, so the new
  // model waits hidden until SetShowHighlightLines(true). With no earlier lines the switch keeps
  // its value.
  if (ShowHighlightLines) SceneSlots[HighlightLineModelSlot] = HighlightLineModel;
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::RemoveHighlightLines() {
  if (HighlightLineModel == nullptr) return;
  RemoveModel(HighlightLineModel, HighlightLineModelSlot);
  ShowHighlightLines = false;
}

void TModuleOption_MeshRepair::RemovePreviewModel() { RemoveModel(PreviewModel, PreviewModelSlot); }

// ---- display switches -----------------------------------------------------------------------

void TModuleOption_MeshRepair::SetShowTriangleMesh(bool value) {
  if (value == ShowTriangleMesh) return;
  ShowTriangleMesh = value;
  if (PartModel != nullptr)
    PartModel->SetRenderMode(value ? OGLModelShadedWithEdges : OGLModelShaded);
}

void TModuleOption_MeshRepair::SetRenderSharpEdges(bool value) {
  if (value == RenderSharpEdges) return;
  if (value)
    RebuildSharpEdgeSlot();
  else
    RemoveSharpEdgeModel();
  RenderSharpEdges = value;
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::SetShowBoundaries(bool value) {
  if (value == ShowBoundaries) return;
  // Hiding only empties the slot; the model and the border edge count remain. The switch must
  // change before BuildAndShowBorderEdges, which reads it to fill the slot.
  SceneSlots[BorderEdgeModelSlot] = nullptr;
  ShowBoundaries = value;
  if (value) BuildAndShowBorderEdges();
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::SetShowBadFaces(bool value) {
  if (value == ShowBadFaces) return;
  SceneSlots[BadFaceModelSlot] = nullptr;
  // Unlike the border edges, bad faces are freed when hidden and computed afresh when shown. The
  // switch is set last, as BuildAndShowBadFaces does not read it.
  if (value)
    BuildAndShowBadFaces();
  else
    RemoveBadFaceModel();
  ShowBadFaces = value;
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::SetShowHighlightLines(bool value) {
  if (value == ShowHighlightLines) return;
  SceneSlots[HighlightLineModelSlot] = value ? HighlightLineModel : nullptr;
  ShowHighlightLines = value;
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
}

void TModuleOption_MeshRepair::SetShowDuplicateFaces(bool value) {
  if (value == ShowDuplicateFaces) return;
  ShowDuplicateFaces = value;
  UpdateFaceColors();
}

// ---- face colours ---------------------------------------------------------------------------

void TModuleOption_MeshRepair::SetDuplicateFaces(const TFastIntegerList& faces) {
  DuplicateFaces.reset();
  if (faces.Count() == 0) return;
  int32_t highest = -1;
  for (int32_t i = 0; i < faces.Count(); ++i) highest = std::max(highest, faces.Get(i));
  // One bit for each face up to the highest index: the faces 3 and 7 need 8 bits. Negative indices
  // are skipped, and faces past the end are answered by the range check in IsDuplicateFace.
  auto set = std::make_unique<TPackedBitArray>(static_cast<uint32_t>(highest + 1));
  for (int32_t i = 0; i < faces.Count(); ++i)
    if (faces.Get(i) >= 0) set->SetBit(static_cast<uint32_t>(faces.Get(i)), true);
  DuplicateFaces = std::move(set);
  UpdateFaceColors();
}

bool TModuleOption_MeshRepair::IsDuplicateFace(int32_t faceIndex) const {
  // The bounds are tested before the bit is read. The negative case goes first because a negative
  // index would turn into a huge number in the unsigned comparison.
  return DuplicateFaces != nullptr && faceIndex >= 0 &&
         static_cast<uint64_t>(faceIndex) < DuplicateFaces->Capacity() &&
         DuplicateFaces->GetBit(static_cast<uint32_t>(faceIndex));
}

bool TModuleOption_MeshRepair::IsSelected(int32_t faceIndex) const {
  return faceIndex >= 0 && static_cast<uint64_t>(faceIndex) < Selection.Capacity() &&
         Selection.GetBit(static_cast<uint32_t>(faceIndex));
}

void TModuleOption_MeshRepair::UpdateFaceColors() {
  if (PartModel == nullptr) return;
  // Colours are laid on in layers: the whole part, then the duplicate faces, then the selection,
  // which wins. GetFaceColors decides the same order for a single face and has to change together
  // with this.
  PartModel->SetAllColors(WithAlpha(ColorBytes("meshrepair_part_frontside"), 255),
                          ColorBytes("meshrepair_part_backside"));
  PartModel->SetEdgeColor(ColorOf("meshrepair_trianglemesh"));
  const int32_t faces = WorkingMesh->GetFaceCount();
  std::vector<int32_t> list;
  if (ShowDuplicateFaces && DuplicateFaces != nullptr) {
    for (int32_t i = 0; i < faces; ++i)
      if (IsDuplicateFace(i) && !IsSelected(i)) list.push_back(i);
    const uint32_t duplicate = ColorBytes("meshrepair_duplicatetriangles");
    if (!list.empty())
      PartModel->SetFacesColors(list, WithAlpha(duplicate, 255), DarkenedBytes(duplicate));
  }
  list.clear();
  for (int32_t i = 0; i < faces; ++i)
    if (IsSelected(i)) list.push_back(i);
  if (!list.empty())
    PartModel->SetFacesColors(list, WithAlpha(ColorBytes("meshrepair_part_frontside_selected"), 255),
                              ColorBytes("meshrepair_part_backside_selected"));
}

void TModuleOption_MeshRepair::GetFaceColors(int32_t faceIndex, TOGLpackedColor& front,
                                             TOGLpackedColor& back) const {
  if (IsSelected(faceIndex)) {
    front = WithAlpha(ColorBytes("meshrepair_part_frontside_selected"), 255);
    back = ColorBytes("meshrepair_part_backside_selected");
    return;
  }
  // A duplicate face keeps the duplicate front here too, so that selecting and deselecting it
  // gives it back the colours the whole-model recolouring gives it.
  if (ShowDuplicateFaces && IsDuplicateFace(faceIndex)) {
    const uint32_t duplicate = ColorBytes("meshrepair_duplicatetriangles");
    front = WithAlpha(duplicate, 255);
    back = DarkenedBytes(duplicate);
    return;
  }
  front = WithAlpha(ColorBytes("meshrepair_part_frontside"), 255);
  back = ColorBytes("meshrepair_part_backside");
}

// ---- crease angle ---------------------------------------------------------------------------

bool TModuleOption_MeshRepair::ApplyPendingCreaseAngle() {
  if (PendingCreaseAngle == CreaseAngle) return false;
  // The range is open at both ends, and the negated form also rejects a value that is not a
  // number.
  if (!(PendingCreaseAngle > 0 && PendingCreaseAngle < std::numbers::pi_v<long double>))
    return false;
  const auto now = Clock();
  // At most one rebuild in half a second, as each one walks all edges. The first change applies at
  // once. After a change at 10.0 s, one wished for at 10.3 s returns false and stays pending, and
  // a call at 10.6 s applies it.
  if (LastCreaseAngleChange &&
      std::chrono::duration<double>(now - *LastCreaseAngleChange).count() <= 0.5)
    return false;
  CreaseAngle = PendingCreaseAngle;
  LastCreaseAngleChange = now;
  if (RenderSharpEdges)
    RebuildSharpEdgeSlot();
  else
    RemoveSharpEdgeModel();
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
  return true;
}

// ---- clip planes ----------------------------------------------------------------------------

void TModuleOption_MeshRepair::ResetClipPlanes() {
  ClipPlanes.fill(TOGLclipPlane{});
  // The equation gives Minimum.x - x, which is zero at the lowest corner of the mesh box: with a
  // minimum of 2, a point at 5 gives -3. Plane 0 keeps its default value.
  ClipPlanes[1].Equation = {-1, 0, 0, static_cast<double>(MeshBox.Minimum.x)};
  ClipPlanes[1].CapColor = ColorOf("slices_x");
  ClipPlanes[2].Equation = {0, -1, 0, static_cast<double>(MeshBox.Minimum.y)};
  ClipPlanes[2].CapColor = ColorOf("slices_y");
  ClipPlanes[3].Equation = {0, 0, -1, static_cast<double>(MeshBox.Minimum.z)};
  ClipPlanes[3].CapColor = ColorOf("slices_z");
  for (TOGLmodel* model : std::initializer_list<TOGLmodel*>{
           PartModel, SharpEdgeModel, BorderEdgeModel, BadFaceModel, HighlightLineModel})
    if (model != nullptr) model->ResetClipPlanes();
}

void TModuleOption_MeshRepair::ApplyClipPlanes() {
  // RefreshRepairView relies on this to give the part model its planes. The line builders set them
  // on their own models as well, because the display switches rebuild those one at a time.
  for (TOGLmodel* model : std::initializer_list<TOGLmodel*>{
           PartModel, SharpEdgeModel, BorderEdgeModel, BadFaceModel, HighlightLineModel})
    if (model != nullptr) model->SetClipPlanes(ClipPlanes);
}

void TModuleOption_MeshRepair::SetClipPlanes(const TOGLclipPlanes& planes) {
  ClipPlanes = planes;
  ApplyClipPlanes();
}
