// A part of a scene tree: identity, placement, cached box, area and volume, properties by
// inheritance, ray hits and the move between groups.
#include "scene/QGM_MeshTreeMesh.h"

#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLOutboxModel.h"
#include "render/OGLlabelModel.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "scene/QGM_SharedOGLModels.h"
#include "scene/ModuleOptions.h"
#include "scene/ScreenMapping.h"
#include "view/MeshCulling.h"
#include "view/OGLMarkerModel.h"

#include <utility>

namespace {

// The value is 128 in each of its three low bytes: 128 * 65536 + 128 * 256 + 128. GetColor falls
// back on it when neither the part nor a group above it has a colour entry.
constexpr uint32_t DefaultColor = 8421504;
// Matrices further apart than this count as moved.
constexpr float MatrixChangeTolerance = 0.001f;

// Edge length of the box along one axis: 0 is x, 1 is y and anything else is z, so callers must
// keep the axis within 0 to 2.
float Extent(const TOutboxRecord& box, int axis) {
  switch (axis) {
    case 0:
      return box.Maximum.x - box.Minimum.x;
    case 1:
      return box.Maximum.y - box.Minimum.y;
    default:
      return box.Maximum.z - box.Minimum.z;
  }
}

// Label infos of the part's name and dimensions: black text on white at the part's centre.
TOGLlabelInfo PartLabelInfo(const TMVector& centre, std::string text, int32_t margin) {
  TOGLlabelInfo info;
  info.AnchorPoint = {centre.GetX(), centre.GetY(), centre.GetZ()};
  info.Text = std::move(text);
  info.TextColor = {0, 0, 0, 255};
  info.BackgroundColor = {255, 255, 255, 255};
  info.FrameWidth = 1;
  info.FrameColor = {0, 0, 0, 255};
  info.Margins = {margin, margin, margin, margin};
  return info;
}

constexpr TOGLcolor4f PartMarkColor{0, 1, 0, 1};
constexpr float DimensionLabelAlpha = 0.7f;

}  // namespace

// Only builds the part; listing it in the group and in the tree is left to the caller. Without a
// matrix it takes a default TMMatrix, without a UUID a newly created one. With compute off, the
// box, area and volume are not calculated here, which suits a caller that supplies or updates them
// itself.
TQGM_MeshTreeMesh::TQGM_MeshTreeMesh(TQGM_MeshTreeGroup* ownerGroup, const TMMatrix* matrix,
                                     bool compute, const TUUID* uuid,
                                     TQGM_MeshManagerEntry* meshEntry)
    : Matrix(matrix != nullptr ? *matrix : TMMatrix()),
      ID(TInternalIDGenerator::NewID()),
      UUID(uuid != nullptr ? *uuid : TUUID::CreateNew()),
      OwnerGroup(ownerGroup),
      MeshEntry(meshEntry) {
  if (compute) {
    UpdateAreaAndVolume();
    UpdateOutbox(true);
  }
  // The part holds one reference on its mesh entry for its whole life; the destructor gives it
  // back.
  MeshEntry->AddRef();
  ApplyCulling(GetTree()->GetCullingSettings());
}

TQGM_MeshTreeMesh::~TQGM_MeshTreeMesh() {
  // The option handler was created with a pointer to this part, so it is freed first, while the
  // rest of the part is still intact.
  ModuleOptions.reset();
  try {
    // Caught here because an exception leaving a destructor would end the program, and the models
    // and the mesh reference still have to be released.
    RemoveTreeEntry();
  } catch (...) {
    TreeEntry = nullptr;
  }
  MeshModel.reset();
  OutboxModel.reset();
  EdgeModel.reset();
  MarkerModel.reset();
  NameLabel.reset();
  for (auto& label : DimensionLabels) label.reset();
  try {
    MeshEntry->Release();
  } catch (...) {
    // A failing removal from the mesh manager must not end the program in a destructor.
  }
}

// The mesh belongs to the entry, so parts that share an entry share the mesh, and the placement
// comes from each part's own Matrix.
TQGM_VirtualMesh* TQGM_MeshTreeMesh::GetMesh() const { return &MeshEntry->GetMesh(); }

TModuleOption* TQGM_MeshTreeMesh::FindOptionOfType(int32_t typeId) const {
  // A query does not create the option handler; a part without one simply has no options.
  // GetModuleOptions is the call that creates it.
  return ModuleOptions != nullptr ? ModuleOptions->FindOptionOfType(typeId) : nullptr;
}

void TQGM_MeshTreeMesh::SetUUID(const TUUID& uuid) { GetTree()->ChangePartUUID(this, uuid); }

TQGM_MeshTree* TQGM_MeshTreeMesh::GetTree() const { return OwnerGroup->GetTree(); }

TModuleOptionHandler& TQGM_MeshTreeMesh::GetModuleOptions() {
  if (ModuleOptions == nullptr) ModuleOptions = std::make_unique<TModuleOptionHandler>(this);
  return *ModuleOptions;
}

void TQGM_MeshTreeMesh::NotifyChanged() { GetTree()->MarkChanged(); }

TPropertyEntry* TQGM_MeshTreeMesh::FindProperty(int32_t kind) const {
  TPropertyEntry* own = Properties.FindEntry(kind);
  // The group's lookup climbs through its parents, so this is the effective entry of all groups
  // above. It wins with a higher level, or with level 2 regardless of the own one. Own 1 against
  // inherited 1 gives the own entry, own 0 against inherited 1 the inherited one, and own 2
  // against inherited 2 the inherited one as well.
  TPropertyEntry* inherited = OwnerGroup->FindProperty(kind);
  if (inherited != nullptr &&
      (own == nullptr || inherited->Level > own->Level || inherited->Level == 2))
    return inherited;
  return own;
}

uint32_t TQGM_MeshTreeMesh::GetColor() const {
  const auto* entry =
      static_cast<const TPropertyEntryColor*>(FindProperty(TPropertyEntryColor::Kind));
  return entry != nullptr ? entry->Value : DefaultColor;
}

int32_t TQGM_MeshTreeMesh::GetPartNumber() const {
  const auto* entry =
      static_cast<const TPropertyEntryPartNumber*>(FindProperty(TPropertyEntryPartNumber::Kind));
  return entry != nullptr ? entry->Value : 0;
}

bool TQGM_MeshTreeMesh::GetShowTriangleMesh() const {
  const auto* entry = static_cast<const TPropertyEntryShowTriangleMesh*>(
      FindProperty(TPropertyEntryShowTriangleMesh::Kind));
  return entry != nullptr && entry->Value;
}

void TQGM_MeshTreeMesh::SetShowTriangleMesh(bool show) {
  // Writes to the effective entry, which may belong to a group above; the value then holds for the
  // other parts that resolve to that entry too. Without an entry nothing happens, and none is
  // created.
  if (auto* entry = static_cast<TPropertyEntryShowTriangleMesh*>(
          FindProperty(TPropertyEntryShowTriangleMesh::Kind)))
    entry->Value = show;
}

void TQGM_MeshTreeMesh::Translate(float dx, float dy, float dz) {
  // A translation keeps the size of the box, so the cached box and centre are shifted instead of
  // being recomputed from the mesh. Area, volume and dimensions stay valid.
  Matrix.MultiplyLeft(TMMatrix::CreateTranslationXYZ(dx, dy, dz));
  OffsetOutbox(dx, dy, dz);
}

// Shifts only the cached values and leaves Matrix alone. With dx = 5, a box from x = 10 to 30
// becomes 15 to 35 and its centre goes from 20 to 25. Marks the tree changed, which UpdateOutbox
// does not.
void TQGM_MeshTreeMesh::OffsetOutbox(float dx, float dy, float dz) {
  Outbox.Minimum.x += dx;
  Outbox.Minimum.y += dy;
  Outbox.Minimum.z += dz;
  Outbox.Maximum.x += dx;
  Outbox.Maximum.y += dy;
  Outbox.Maximum.z += dz;
  Centre.Add(TMVector(dx, dy, dz));
  NotifyChanged();
}

void TQGM_MeshTreeMesh::UpdateOutbox(bool labels) {
  // The mesh computes the box with the part's matrix applied, so Outbox and Centre are in tree
  // space. Call this after any change of Matrix other than a translation.
  Outbox = GetMesh()->GetOutbox(&Matrix);
  Centre = TMVector((Outbox.Minimum.x + Outbox.Maximum.x) / 2,
                    (Outbox.Minimum.y + Outbox.Maximum.y) / 2,
                    (Outbox.Minimum.z + Outbox.Maximum.z) / 2);
  if (labels)
    for (int axis = 0; axis < 3; ++axis) {
      TOGLlabelModel* label = DimensionLabels[static_cast<size_t>(axis)].get();
      // Only labels that already exist get the new text; CreateDimensionLabel makes them.
      if (label == nullptr) continue;
      TOGLlabelInfo info = label->GetLabelInfo();
      info.Text = FormatDimension(Extent(Outbox, axis));
      label->SetLabelInfo(info);
      label->SetLightingEnabled(false);
      label->SetAlpha(DimensionLabelAlpha);
    }
  OutboxMatrix.SetIdentity();
}

void TQGM_MeshTreeMesh::UpdateAreaAndVolume() {
  // The matrix is passed along because scaling in the placement changes both values.
  GetMesh()->GetVolumeAndArea(Volume, Area, &Matrix);
}

bool TQGM_MeshTreeMesh::IsMatrixChanged() const {
  // A part whose entry no longer has its unchanged source counts as changed even if it never
  // moved. Otherwise the distance decides: 0.0005 from StoredMatrix is unchanged, 0.01 is changed.
  return !MeshEntry->UnchangedSource ||
         TMMatrix::Distance(Matrix, StoredMatrix) > MatrixChangeTolerance;
}

TMRay TQGM_MeshTreeMesh::RayToPartSpace(const TMRay& ray) const {
  // Bringing one ray into mesh coordinates avoids transforming every vertex of the mesh. The
  // matrix must be invertible.
  return Matrix.Inverted().TransformRay(ray);
}

TMeshFaceRecord* TQGM_MeshTreeMesh::IntersectRay(const TMRay& ray, double& t,
                                                 TMeshNodeRecord*& corner) const {
  float boxParameter = 0;
  // A cheap rejection before the search through the faces. The box is in tree space and takes the
  // ray as given, while the mesh needs it in part space. On a miss of the box, t and corner keep
  // the caller's values.
  if (!ray.IntersectBox(Outbox, boxParameter)) return nullptr;
  return GetMesh()->FindRayFace(RayToPartSpace(ray), t, corner, false, nullptr);
}

void TQGM_MeshTreeMesh::MoveToGroup(TQGM_MeshTreeGroup* target) {
  RemoveTreeEntry();
  // Must run while OwnerGroup still names the old group. The part is only unlisted, not freed, and
  // the tree's own part list is not touched, so the target has to belong to the same tree. Moving
  // to the current group puts the part last.
  OwnerGroup->ExtractMesh(this);
  target->Parts.push_back(this);
  OwnerGroup = target;
}

void TQGM_MeshTreeMesh::ApplyCulling(const TCullingSettings& settings) {
  // With OnlySelected on, an unselected part has its clip planes removed, so planes from an
  // earlier call do not linger. The result depends on Selected, so it has to be applied again when
  // the selection changes.
  if (!settings.OnlySelected || Selected) {
    const TOGLclipPlanes planes = CullingToClipPlanes(settings);
    if (MeshModel != nullptr) MeshModel->SetClipPlanes(planes);
    if (EdgeModel != nullptr) EdgeModel->SetClipPlanes(planes);
  } else {
    if (MeshModel != nullptr) MeshModel->ResetClipPlanes();
    if (EdgeModel != nullptr) EdgeModel->ResetClipPlanes();
  }
}

void TQGM_MeshTreeMesh::RemoveTreeEntry() {
  if (TreeEntry == nullptr) return;
  // The field is emptied before the call, so the part no longer refers to the row while it is
  // being freed, even if the removal raises.
  std::exchange(TreeEntry, nullptr)->RemoveFromTree();
}

void TQGM_MeshTreeMesh::RebuildMeshModel(TOGLrenderScheme renderScheme) {
  MeshModel.reset();
  MeshEntry->GetOGLMeshModel(renderScheme, false);
  // The reduced model is preferred when the entry has one; the full model is the fallback.
  const TOGLmeshModel* source = MeshEntry->GetReducedDisplayModel();
  if (source == nullptr) source = &MeshEntry->GetOGLMeshModel(renderScheme, false);
  // A copy of its own, so that the settings below and the clip planes affect this part and not
  // others showing the same entry.
  MeshModel = std::make_unique<TOGLmeshModel>(*source);
  MeshModel->SetUseVertexColors(false);
  MeshModel->SetUseTexture(false);
  // Lighting needs normals to shade the faces, so a model without them is drawn unlit.
  MeshModel->SetLightingEnabled(MeshModel->HasNormals());
}

void TQGM_MeshTreeMesh::RebuildEdgeModel(TOGLrenderScheme renderScheme) {
  EdgeModel.reset();
  const TOGLlineModel* source = MeshEntry->GetReducedEdgeModel();
  if (source == nullptr) source = &MeshEntry->GetOGLEdgeModel(renderScheme);
  // Copied for the same reason as the mesh model: the black colour is set on this part's lines
  // only.
  EdgeModel = std::make_unique<TOGLlineModel>(*source);
  EdgeModel->SetColor({0, 0, 0, 1});
}

void TQGM_MeshTreeMesh::SetLevelOfDetail(const TProgressEvent& progress,
                                         TOGLrenderScheme renderScheme, float fraction) {
  // The reduction must come first, because both rebuilds fetch its result from the entry. Other
  // parts of the same entry keep their present model copies until they are rebuilt themselves.
  MeshEntry->BuildReducedMesh(progress, renderScheme, fraction);
  RebuildMeshModel(renderScheme);
  RebuildEdgeModel(renderScheme);
}

void TQGM_MeshTreeMesh::SetLevelOfDetailLimited(const TProgressEvent& progress,
                                                TOGLrenderScheme renderScheme, float fraction) {
  MeshEntry->BuildReducedMeshLimited(progress, renderScheme, fraction);
  RebuildMeshModel(renderScheme);
  RebuildEdgeModel(renderScheme);
}

TOGLOutboxModel* TQGM_MeshTreeMesh::GetOutboxModel() {
  if (OutboxModel == nullptr) {
    const TOGLOutboxModel* shared = GetSharedOGLModels().GetOutboxModel();
    // Nothing is cached while the shared model is missing, so a later call tries again.
    if (shared == nullptr) return nullptr;
    OutboxModel = std::make_unique<TOGLOutboxModel>(*shared);
    OutboxModel->SetColor(PartMarkColor);
    // The box is taken over when the model is created; later calls return the same model as it
    // stands.
    OutboxModel->SetOutbox(Outbox);
    TOGLlineStyle style = OutboxModel->GetLineStyle();
    style.Width = 3.0f;
    OutboxModel->SetLineStyle(style);
  }
  return OutboxModel.get();
}

TOGLMarkerModel* TQGM_MeshTreeMesh::GetMarkerModel() {
  if (MarkerModel == nullptr) {
    const TOGLMarkerModel* shared = GetSharedOGLModels().GetMarkerModel();
    if (shared == nullptr) return nullptr;
    MarkerModel = std::make_unique<TOGLMarkerModel>(*shared);
    MarkerModel->SetColor(PartMarkColor);
    // As with the box model, the centre is read at creation only.
    MarkerModel->Position = Centre.GetRecord();
  }
  return MarkerModel.get();
}

TOGLlabelModel* TQGM_MeshTreeMesh::CreateNameLabel(TOGLrenderScheme renderScheme) {
  // Always builds a new label from the current name and centre. The part owns it, so a pointer
  // from an earlier call is invalid afterwards.
  NameLabel.reset();
  NameLabel = std::make_unique<TOGLlabelModel>(renderScheme, PartLabelInfo(Centre, Name, 4));
  NameLabel->SetLightingEnabled(false);
  return NameLabel.get();
}

TOGLlabelModel* TQGM_MeshTreeMesh::CreateDimensionLabel(int32_t axis,
                                                        TOGLrenderScheme renderScheme) {
  // Rejected before any label is touched. For axis 0 and a box from x = 10 to 35, the text is the
  // formatted 25.
  if (axis < 0 || axis > 2) return nullptr;
  auto& label = DimensionLabels[static_cast<size_t>(axis)];
  label.reset();
  label = std::make_unique<TOGLlabelModel>(
      renderScheme, PartLabelInfo(Centre, FormatDimension(Extent(Outbox, axis)), 2));
  label->SetLightingEnabled(false);
  label->SetAlpha(DimensionLabelAlpha);
  return label.get();
}

TOGLlabelModel* TQGM_MeshTreeMesh::GetDimensionLabel(int32_t axis) const {
  // Gives none both for an axis outside 0 to 2 and for a label that has not been created.
  return axis >= 0 && axis <= 2 ? DimensionLabels[static_cast<size_t>(axis)].get() : nullptr;
}
