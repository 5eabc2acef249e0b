// A scene tree: the owning part list with its look-ups, boxes, placement of many parts, part
// numbers, derived parts, stored views and change tracking.
#include "scene/QGM_MeshTree.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/PrefixSuffix.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ModuleOptions.h"
#include "view/MeshCulling.h"
#include "view/MeshOutboxCache.h"
#include "view/Slide.h"
#include "view/ViewState.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Start of a box that the first corner added replaces.
constexpr float OpenBoxLimit = 1.0e20f;

// The length is passed explicitly because UUID bytes may contain zeros, and a key built from the
// pointer alone would end at the first one.
std::string UUIDKey(const TUUID& uuid) {
  const auto& bytes = uuid.GetBytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The box starts inside out, so the first Widen sets both sides: a part reaching from 2 to 5 gives
// min(1e20, 2) = 2 and max(-1e20, 5) = 5. A caller that widens it with nothing must replace it
// before handing it out, as CollectOutbox does.
TOutboxRecord OpenBox() {
  return {{OpenBoxLimit, OpenBoxLimit, OpenBoxLimit, 0},
          {-OpenBoxLimit, -OpenBoxLimit, -OpenBoxLimit, 0}};
}

void Widen(TOutboxRecord& box, const TOutboxRecord& other) {
  box.Minimum.x = std::min(box.Minimum.x, other.Minimum.x);
  box.Minimum.y = std::min(box.Minimum.y, other.Minimum.y);
  box.Minimum.z = std::min(box.Minimum.z, other.Minimum.z);
  box.Maximum.x = std::max(box.Maximum.x, other.Maximum.x);
  box.Maximum.y = std::max(box.Maximum.y, other.Maximum.y);
  box.Maximum.z = std::max(box.Maximum.z, other.Maximum.z);
}

// T(centre) x m x T(-centre).
TMMatrix AboutCentre(const TMVector& centre, const TMMatrix& m) {
  // The centre itself stays where it is. With centre 10 and a scaling by 2, the point 12 moves to
  // 2, grows to 4 and moves back to 14.
  TMMatrix result = TMMatrix::CreateTranslation(centre);
  result.Multiply(m);
  result.Multiply(TMMatrix::CreateTranslationXYZ(-centre.GetX(), -centre.GetY(), -centre.GetZ()));
  return result;
}

}  // namespace

TQGM_MeshTree::TQGM_MeshTree(IKorvaneTreeRows* listeners)
    : ViewState(std::make_unique<TViewState>()),
      RootGroup(std::make_unique<TQGM_MeshTreeGroup>(this, nullptr)),
      ID(TInternalIDGenerator::NewID()),
      Listeners(listeners),
      CullingSettings(std::make_unique<TCullingSettings>()),
      OutboxCache(std::make_unique<TQGM_MeshOutboxCache>()),
      ModuleOptions(std::make_unique<TModuleOptionHandler>(this)) {
  ResetCullingSettings(*CullingSettings);
}

// Parts still listed once the root group has gone leave through RemovePart, so a part's look-up
// entries are removed before the part is destroyed. Taking them from the back finds each at the
// first step of RemovePart's search and moves no other list element.
TQGM_MeshTree::~TQGM_MeshTree() {
  ViewState.reset();
  ModuleOptions.reset();
  RootGroup.reset();
  while (!Parts.empty()) RemovePart(Parts.back().get());
  OutboxCache.reset();
}

TQGM_MeshTreeMesh* TQGM_MeshTree::GetMesh(int32_t index) const {
  if (index < 0 || index >= GetMeshCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Parts[static_cast<size_t>(index)].get();
}

IQGM_MeshTreeMeshAccess* TQGM_MeshTree::GetMeshObject(int32_t index) const {
  return GetMesh(index);
}

// Does nothing for a part that is not in the list. The caller's pointer is dead after a successful
// call.
void TQGM_MeshTree::RemovePart(TQGM_MeshTreeMesh* part) {
  const auto found = std::find_if(Parts.rbegin(), Parts.rend(),
                                  [part](const auto& listed) { return listed.get() == part; });
  if (found == Parts.rend()) return;
  // ForgetPart reads the part's ID and UUID, so it must run while the part still exists.
  ForgetPart(part);
  // Holding the part here delays its destruction to the end of the function, when neither the list
  // nor the look-ups contain it any more.
  std::unique_ptr<TQGM_MeshTreeMesh> doomed = std::move(*found);
  // The base of a reverse iterator lies one element behind the one it refers to. For a part at
  // index 3, found.base() is index 4, and stepping on once more gives index 3, the slot to erase.
  Parts.erase(std::next(found).base());
}

int32_t TQGM_MeshTree::IndexOfMesh(const TQGM_MeshTreeMesh* part) const {
  const auto found = std::find_if(Parts.begin(), Parts.end(),
                                  [part](const auto& listed) { return listed.get() == part; });
  return found == Parts.end() ? -1 : static_cast<int32_t>(found - Parts.begin());
}

// The index is the position the part has afterwards. Moving A to 2 in A B C D first leaves B C D
// and then gives B C A D; an index of 9 is cut to 3, which appends. An unlisted part or a negative
// index changes nothing. The look-ups hold pointers, not positions, so they need no update.
void TQGM_MeshTree::MoveMeshToIndex(const TQGM_MeshTreeMesh* part, int32_t index) {
  const int32_t from = IndexOfMesh(part);
  if (from < 0 || index < 0) return;
  const int32_t to = std::min(index, GetMeshCount() - 1);
  std::unique_ptr<TQGM_MeshTreeMesh> moved = std::move(Parts[static_cast<size_t>(from)]);
  Parts.erase(Parts.begin() + from);
  Parts.insert(Parts.begin() + to, std::move(moved));
}

int32_t TQGM_MeshTree::GetSelectedMeshCount() const { return CountSelectedMeshes(); }

int32_t TQGM_MeshTree::CountSelectedMeshes() const {
  return static_cast<int32_t>(
      std::count_if(Parts.begin(), Parts.end(), [](const auto& part) { return part->Selected; }));
}

int32_t TQGM_MeshTree::CountVisibleParts() const {
  return static_cast<int32_t>(
      std::count_if(Parts.begin(), Parts.end(), [](const auto& part) { return part->Visible; }));
}

TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByID(int32_t id) const {
  const auto found = PartsByID.find(id);
  return found != PartsByID.end() ? found->second : nullptr;
}

// Several parts may carry the same UUID. A single one is answered from its bucket; otherwise the
// list is searched, because the first part in list order must win and MoveMeshToIndex changes that
// order without touching the buckets.
TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByUUID(const TUUID& uuid) const {
  const auto found = PartsByUUID.find(UUIDKey(uuid));
  if (found == PartsByUUID.end()) return nullptr;
  if (found->second.size() == 1) return found->second.front();
  for (const auto& part : Parts)
    if (part->GetUUID().IsEqual(uuid)) return part.get();
  return nullptr;
}

TModuleOptionHandler* TQGM_MeshTree::FindModuleOptions(const TUUID& uuid) {
  for (const auto& part : Parts)
    if (TModuleOptionHandler& options = part->GetModuleOptions(); options.UUID.IsEqual(uuid))
      return &options;
  return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTree::FindOptionOwner(int32_t optionId, TModuleOption*& option) {
  for (const auto& part : Parts) {
    option = part->GetModuleOptions().FindOptionByID(optionId);
    if (option != nullptr) return part.get();
  }
  option = nullptr;
  return nullptr;
}

// The first part with the legacy ID wins if its digest matches too, and unique stays true even
// when other parts share the geometry. Otherwise the digest alone decides and the last match is
// returned. With equal parts of IDs 5, 6 and 7, asking for 6 gives part 6 and true; asking for 9
// gives part 7 and false. No match gives null with unique still true.
TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByDigest(const std::array<uint8_t, 16>& digest,
                                                   int32_t legacyID, bool& unique) const {
  unique = true;
  for (const auto& part : Parts)
    if (part->LegacyID == legacyID) {
      if (part->GetMeshEntry()->GetGeometryDigest() == digest) return part.get();
      break;
    }
  TQGM_MeshTreeMesh* match = nullptr;
  int32_t matches = 0;
  for (const auto& part : Parts)
    if (part->GetMeshEntry()->GetGeometryDigest() == digest) {
      match = part.get();
      ++matches;
    }
  if (matches > 1) unique = false;
  return match;
}

void TQGM_MeshTree::SetAllSelected(bool selected) {
  for (const auto& part : Parts) part->SetSelected(selected);
}

// Asks IsSolid, which works the answer out even while the checks are deferred, so this can be slow
// on large meshes. An empty tree counts as solid.
bool TQGM_MeshTree::AreAllPartsSolid() const {
  return std::all_of(Parts.begin(), Parts.end(),
                     [](const auto& part) { return part->GetMeshEntry()->IsSolid(); });
}

// Parts whose solidity is still open count as solid here, so only a known failure makes the answer
// false.
bool TQGM_MeshTree::AreAllPartsShownSolid() const {
  return GetShownSolidity(false).value_or(true);
}

bool TQGM_MeshTree::HasSelectedMultiShellMesh() const {
  return std::any_of(Parts.begin(), Parts.end(), [](const auto& part) {
    return part->Selected && part->GetMeshEntry()->GetShellCount() > 1;
  });
}

// The sums come from the areas and volumes stored in the parts, while the solidity is asked of the
// mesh entries, which may have to compute it.
void TQGM_MeshTree::GetTotalAreaAndVolume(double& area, double& volume, bool& allSolid,
                                          bool selectedOnly) const {
  GetTotalAreaAndVolume(area, volume, selectedOnly);
  allSolid = true;
  for (const auto& part : Parts) {
    if (selectedOnly && !part->Selected) continue;
    if (!part->GetMeshEntry()->IsSolid()) allSolid = false;
  }
}

void TQGM_MeshTree::GetTotalAreaAndVolume(double& area, double& volume, bool selectedOnly) const {
  area = 0;
  volume = 0;
  for (const auto& part : Parts) {
    if (selectedOnly && !part->Selected) continue;
    area += part->Area;
    volume += part->Volume;
  }
}

// A known false outweighs an open answer, and an open answer outweighs true. Solid, open, not
// solid gives false; solid, open gives no value; no counted part at all gives true.
std::optional<bool> TQGM_MeshTree::GetShownSolidity(bool selectedOnly) const {
  std::optional<bool> solid = true;
  for (const auto& part : Parts) {
    if (selectedOnly && !part->Selected) continue;
    const std::optional<bool> own = part->GetMeshEntry()->GetShownSolidity();
    // An optional without a value does not equal false, so an open answer passes on to the next
    // test.
    if (own == false) return false;
    // The loop goes on after this, since a later part may still be known not to be solid. Nothing
    // sets the value back to true.
    if (!own.has_value()) solid.reset();
  }
  return solid;
}

void TQGM_MeshTree::CollectOptionDescriptions(std::vector<std::string>& lines) {
  RootGroup->CollectOptionDescriptions(lines);
  ModuleOptions->AddDescriptions(lines);
}

int32_t TQGM_MeshTree::NextPartNumber() { return ++LastPartNumber; }

// Zero stands for no number yet, which is why NextPartNumber counts up before it returns and
// starts at 1. With LastPartNumber at 7, the numbers 3, 0, 7 become 3, 8, 7. Existing numbers are
// not compared with LastPartNumber, so it must not lie below them if numbers are to stay unique.
void TQGM_MeshTree::AssignMissingPartNumbers() {
  for (const auto& part : Parts) {
    auto* number = part->Properties.Need<TPropertyEntryPartNumber>();
    if (number->Value == 0) number->Value = NextPartNumber();
  }
}

void TQGM_MeshTree::RenumberParts() {
  LastPartNumber = 0;
  for (const auto& part : Parts)
    part->Properties.Need<TPropertyEntryPartNumber>()->Value = NextPartNumber();
  MarkChanged();
}

// Uses the boxes stored in the parts, so they must be up to date. When both filters are set, a
// part has to be selected and visible to count.
int32_t TQGM_MeshTree::CollectOutbox(bool selectedOnly, bool visibleOnly,
                                     TOutboxRecord& box) const {
  box = OpenBox();
  int32_t count = 0;
  for (const auto& part : Parts) {
    if ((selectedOnly && !part->Selected) || (visibleOnly && !part->Visible)) continue;
    Widen(box, part->Outbox);
    ++count;
  }
  if (count == 0) box = TOutboxRecord{};
  return count;
}

// When the filters match no part, the box of all parts is returned together with their count. With
// three parts and none selected, a call for the selection returns 3, so the count does not tell
// whether anything was selected.
int32_t TQGM_MeshTree::GetOutbox(bool selectedOnly, bool visibleOnly, TOutboxRecord& box) {
  const int32_t count = CollectOutbox(selectedOnly, visibleOnly, box);
  if (count == 0 && !Parts.empty() && (selectedOnly || visibleOnly))
    return CollectOutbox(false, false, box);
  return count;
}

// Measures the mesh under the part's matrix instead of using the stored box. Unlike GetOutbox it
// does not fall back to all parts: with nothing selected it returns 0 and a default box.
int32_t TQGM_MeshTree::GetExactOutbox(bool selectedOnly, TOutboxRecord& box) {
  box = OpenBox();
  int32_t count = 0;
  for (const auto& part : Parts) {
    if (selectedOnly && !part->Selected) continue;
    TOutboxRecord partBox;
    // The matrix is part of the look-up, so a part that has moved since its box was cached is
    // measured again.
    if (const TQGM_MeshOutboxCacheEntry* cached =
            OutboxCache->Find(part->GetUUID(), part->Matrix)) {
      partBox = cached->Box;
    } else {
      partBox = part->GetMesh()->GetOutbox(&part->Matrix);
      OutboxCache->Update(part->GetUUID(), part->Matrix, partBox);
    }
    Widen(box, partBox);
    ++count;
  }
  if (count == 0) box = TOutboxRecord{};
  return count;
}

void TQGM_MeshTree::UpdateOutboxes(bool selectedOnly) {
  for (const auto& part : Parts)
    if (!selectedOnly || part->Selected) part->UpdateOutbox(true);
}

void TQGM_MeshTree::UpdateAreasAndVolumes(bool selectedOnly) {
  for (const auto& part : Parts)
    if (!selectedOnly || part->Selected) part->UpdateAreaAndVolume();
}

void TQGM_MeshTree::OffsetOutboxes(bool selectedOnly, float dx, float dy, float dz) {
  for (const auto& part : Parts)
    if (!selectedOnly || part->Selected) part->OffsetOutbox(dx, dy, dz);
}

// A shift changes neither shape nor size, so the stored boxes are moved along instead of being
// recomputed, and areas and volumes stay as they are.
void TQGM_MeshTree::TranslateParts(bool selectedOnly, float dx, float dy, float dz) {
  const TMMatrix translation = TMMatrix::CreateTranslationXYZ(dx, dy, dz);
  for (const auto& part : Parts)
    if (!selectedOnly || part->Selected) part->Matrix.MultiplyLeft(translation);
  OffsetOutboxes(selectedOnly, dx, dy, dz);
}

// Goes through GetOutbox, so with nothing selected the middle of all parts is returned. Hidden
// parts count as well.
TMVector TQGM_MeshTree::OutboxMidpoint(bool selectedOnly) {
  TOutboxRecord box;
  GetOutbox(selectedOnly, false, box);
  return TMVector((box.Minimum.x + box.Maximum.x) / 2, (box.Minimum.y + box.Maximum.y) / 2,
                  (box.Minimum.z + box.Maximum.z) / 2);
}

void TQGM_MeshTree::ScaleParts(bool selectedOnly, const TMVector* centre, float sx, float sy,
                               float sz) {
  // One centre is fixed before any matrix changes and serves all parts, so their distances scale
  // along with them. Parts spanning 0 to 30 have the centre 15; doubled, they span -15 to 45.
  const TMVector c = centre != nullptr ? *centre : OutboxMidpoint(selectedOnly);
  const TMMatrix scaling = AboutCentre(c, TMMatrix::CreateScalingXYZ(sx, sy, sz));
  for (const auto& part : Parts)
    if (!selectedOnly || part->Selected) part->Matrix.MultiplyLeft(scaling);
  UpdateOutboxes(selectedOnly);
  UpdateAreasAndVolumes(selectedOnly);
  MarkChanged();
}

// Only selected parts turn, whatever centreFromSelection says; that flag merely chooses which
// parts' box gives the centre when none is passed.
void TQGM_MeshTree::RotateParts(const TMVector& axis, bool centreFromSelection,
                                const TMVector* centre, float angle) {
  const TMVector c = centre != nullptr ? *centre : OutboxMidpoint(centreFromSelection);
  const TMMatrix rotation = AboutCentre(c, TMMatrix::CreateRotation(axis, angle));
  for (const auto& part : Parts)
    if (part->Selected) {
      part->Matrix.MultiplyLeft(rotation);
      part->OutboxMatrix.MultiplyLeft(rotation);
    }
  MarkChanged();
}

// The part's matrix is worked into the copied nodes first, so axis and c refer to scene
// coordinates, and the matrix is not copied to the result as InvertPart does. The original part
// stays in the tree.
TQGM_MeshTreeMesh* TQGM_MeshTree::MirrorPart(TQGM_MeshTreeMesh* part, int32_t axis, float c) {
  std::unique_ptr<TQGM_BasicMesh> mirrored = TQGM_BasicMesh::CreateCopy(*part->GetMesh());
  mirrored->TransformNodes(part->Matrix);
  // Mirroring turns the orientation of every face round; inverting the faces makes up for it, so
  // that the outside stays outside.
  mirrored->InvertFaces();
  for (int32_t i = 0; i < mirrored->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = mirrored->GetNode(i);
    float& v = axis == 0 ? node->X : axis == 1 ? node->Y : node->Z;
    // Equals 2c - v: with the plane at 10, a node at 13 goes to 7, and one on the plane stays.
    v = c - (v - c);
  }
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mirrored), nullptr, false);
  TQGM_MeshTreeMesh* result = part->GetOwnerGroup()->AddMesh(
      &entry, GetPrefixSuffixHandler().MakeName("mirrorpart", part->Name), nullptr, nullptr,
      true, part->GetColor());
  MarkChanged();
  return result;
}

TQGM_MeshTreeMesh* TQGM_MeshTree::InvertPart(TQGM_MeshTreeMesh* part) {
  const std::string name = GetPrefixSuffixHandler().MakeName("invertpart", part->Name);
  std::unique_ptr<TQGM_BasicMesh> inverted = TQGM_BasicMesh::CreateCopy(*part->GetMesh());
  inverted->InvertFaces();
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(inverted), nullptr, false);
  TQGM_MeshTreeMesh* result =
      part->GetOwnerGroup()->AddMesh(&entry, name, nullptr, nullptr, false, part->GetColor());
  // The copied nodes are still in the mesh's own coordinates, so the result needs the source's
  // placement. Box, area and volume are worked out after that because they depend on the matrix.
  result->Matrix = part->Matrix;
  result->UpdateOutbox(true);
  result->UpdateAreaAndVolume();
  MarkChanged();
  return result;
}

// Every part is first hidden, deselected and put at identity, so that parts the view does not
// mention keep nothing of their earlier state. A null slide leaves the tree untouched.
void TQGM_MeshTree::ApplySlide(const TSlide* slide) {
  if (slide == nullptr) return;
  for (const auto& part : Parts) {
    part->Visible = false;
    part->SetSelected(false);
    part->Matrix.SetIdentity();
  }
  std::unordered_set<const TQGM_MeshTreeMesh*> placed;
  for (int32_t i = 0; i < slide->GetPartCount(); ++i) {
    const TSlideBauteil& record = slide->GetPart(i);
    bool unique = true;
    TQGM_MeshTreeMesh* part = FindMeshByDigest(record.PartHash, record.PartID, unique);
    // A record whose geometry is no longer in the tree is skipped. If two records find the same
    // part, the later one overwrites the earlier.
    if (part == nullptr) continue;
    part->Visible = record.Visible;
    part->SetSelected(record.Selected);
    part->Properties.Need<TPropertyEntryColor>()->Value = static_cast<uint32_t>(record.Color);
    part->Matrix = record.Placement;
    part->UpdateOutbox(true);
    placed.insert(part);
  }
  // Parts the view does not place now sit at identity: their boxes must say so.
  for (const auto& part : Parts)
    if (!placed.contains(part.get())) part->UpdateOutbox(true);
  SetCullingOptions(slide->CullingSettings);
  ViewState->Assign(slide->Camera);
  MarkChanged();
}

void TQGM_MeshTree::SetCullingOptions(const TCullingSettings& settings) {
  *CullingSettings = settings;
  for (const auto& part : Parts) part->ApplyCulling(*CullingSettings);
}

// TranslateParts moves parts without calling MarkChanged, so such a move can only be reported by
// the parts themselves through IsMatrixChanged.
bool TQGM_MeshTree::IsModified() const {
  return std::any_of(Parts.begin(), Parts.end(),
                     [](const auto& part) { return part->IsMatrixChanged(); }) ||
         Changed;
}

// The row is searched anew on each call and no pointer to it is kept. Without listeners or a
// matching row the result is null, and RebuildTreeEntry and RefreshTreeEntry then do nothing.
IQGM_KorvaneTreeMeshInterface* TQGM_MeshTree::GetTreeEntry() const {
  if (Listeners == nullptr) return nullptr;
  for (int32_t i = 0; i < Listeners->GetRowCount(); ++i)
    if (auto* section = dynamic_cast<IQGM_KorvaneTreeMeshInterface*>(Listeners->GetRow(i));
        section != nullptr && section->ShowsTree(AssociatedUUID))
      return section;
  return nullptr;
}

void TQGM_MeshTree::RebuildTreeEntry() const {
  if (IQGM_KorvaneTreeMeshInterface* section = GetTreeEntry()) section->Rebuild();
}

void TQGM_MeshTree::RefreshTreeEntry() const {
  if (IQGM_KorvaneTreeMeshInterface* section = GetTreeEntry()) section->Refresh();
}

// The ID must be new to the tree, since an equal one would take over the other part's place in
// PartsByID. Equal UUIDs are allowed and share a bucket.
TQGM_MeshTreeMesh* TQGM_MeshTree::AppendPart(std::unique_ptr<TQGM_MeshTreeMesh> part) {
  TQGM_MeshTreeMesh* added = part.get();
  Parts.push_back(std::move(part));
  PartsByID[added->GetID()] = added;
  PartsByUUID[UUIDKey(added->GetUUID())].push_back(added);
  return added;
}

void TQGM_MeshTree::ChangePartUUID(TQGM_MeshTreeMesh* part, const TUUID& uuid) {
  const auto listed = PartsByID.find(part->GetID());
  const bool inList = listed != PartsByID.end() && listed->second == part;
  // ForgetPart finds the bucket by the part's current UUID, so it has to run before the UUID
  // changes; otherwise the old bucket would keep the pointer. A part not yet appended just gets
  // the UUID, and AppendPart files it later.
  if (inList) ForgetPart(part);
  part->UUID = uuid;
  if (inList) {
    PartsByID[part->GetID()] = part;
    PartsByUUID[UUIDKey(uuid)].push_back(part);
  }
}

// Clears only the look-ups; the list keeps the part. Other parts with the same UUID stay in the
// bucket, which is dropped once it is empty.
void TQGM_MeshTree::ForgetPart(const TQGM_MeshTreeMesh* part) {
  PartsByID.erase(part->GetID());
  const auto bucket = PartsByUUID.find(UUIDKey(part->GetUUID()));
  if (bucket == PartsByUUID.end()) return;
  std::erase(bucket->second, part);
  if (bucket->second.empty()) PartsByUUID.erase(bucket);
}
