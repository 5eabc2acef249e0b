// The engine base with its import-factor record and the part tree of support entries.
#include "scene/KorvaneEngine.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLmeshModel.h"
#include "scene/QGM_MeshManager.h"

#include <cmath>

namespace {

// Supplies the common state of a workspace engine: import factors that exist from BeginImport to
// EndImport, and a part tree whose entries each place a support mesh by a matrix. An entry holds a
// counted use of its mesh manager entry and owns a private copy of that mesh's display model.
// AddSceneModels hands these copies to the renderer and UpdateRenderState colours them. Loading a
// part tree fills entries already inserted, so they must be listed before LoadFromXML runs.
constexpr float FactorTolerance = 0.0001f;

}  // namespace

TEnginePartTreeEntry::TEnginePartTreeEntry(int32_t key, const std::string& partUUID,
                                           const std::string& ownerUUID)
    : PartUUID(partUUID), Key(key), OwnerUUID(ownerUUID) {}

TEnginePartTreeEntry::~TEnginePartTreeEntry() { ReleaseSupportMesh(); }

// Set Matrix before calling: both the box and the display model take it as it stands now. Passing
// the present entry again leaves the use count alone and only remakes the display model; null just
// releases.
void TEnginePartTreeEntry::SetSupportMesh(TQGM_MeshManagerEntry* meshEntry) {
  if (meshEntry != SupportMesh) {
    if (meshEntry != nullptr) meshEntry->AddRef();
    ReleaseSupportMesh();
    SupportMesh = meshEntry;
    if (meshEntry != nullptr) SupportBox = meshEntry->GetMesh().GetOutbox(&Matrix);
  }
  DisplayModel.reset();
  if (SupportMesh != nullptr)
    if (const TOGLmeshModel* shared = SupportMesh->GetSharedDisplayModel()) {
      // A copy, because the shared model may serve several entries while ModelMatrix belongs to
      // this one.
      DisplayModel = std::make_unique<TOGLmeshModel>(*shared);
      Matrix.GetDoubleArray(DisplayModel->ModelMatrix);
    }
}

void TEnginePartTreeEntry::ReleaseSupportMesh() {
  DisplayModel.reset();
  if (SupportMesh == nullptr) return;
  TQGM_MeshManagerEntry* entry = SupportMesh;
  // Cleared before Release, which may end the mesh entry, so that no dangling pointer stays here.
  SupportMesh = nullptr;
  entry->Release();
}

void TEnginePartTreeEntry::SaveToXML(TXMLNode& node) const {
  node.WriteString("partuuid", PartUUID, true);
  node.WriteInteger("supporttype", SupportType);
  if (SupportMesh != nullptr) node.WriteString("supportmesh", SupportMesh->GetUUID().ToString(), true);
}

// The matrix is not part of the XML, so the mesh is placed under the one the entry already has.
// Missing values keep the present part UUID and support type.
void TEnginePartTreeEntry::LoadFromXML(const TXMLNode& node) {
  PartUUID = node.ReadString("partuuid", PartUUID);
  SupportType = static_cast<uint8_t>(node.ReadIntegerDefault("supporttype", SupportType));
  ReleaseSupportMesh();
  if (node.FindChild("supportmesh", false) != nullptr) {
    const TUUID uuid = TUUID::CreateFromString(node.ReadValue("supportmesh"));
    if (TQGM_MeshManagerEntry* entry = MeshManager().FindEntry(uuid)) SetSupportMesh(entry);
  }
}

TEnginePartTree::TEnginePartTree() = default;
TEnginePartTree::~TEnginePartTree() = default;

std::unique_ptr<TEnginePartTreeEntry> TEnginePartTree::CreateEntry(
    int32_t key, const std::string& partUUID, const std::string& ownerUUID) const {
  return std::make_unique<TEnginePartTreeEntry>(key, partUUID, ownerUUID);
}

// The entry must not be null. For a repeated part UUID the list keeps both entries, but FindEntry
// answers the later one. The index uses the UUID as it is now and does not follow later changes of
// PartUUID.
TEnginePartTreeEntry* TEnginePartTree::Insert(std::unique_ptr<TEnginePartTreeEntry> entry) {
  TEnginePartTreeEntry* result = entry.get();
  ByPartUUID[result->PartUUID] = result;
  Entries.push_back(std::move(entry));
  return result;
}

TEnginePartTreeEntry* TEnginePartTree::FindEntry(const std::string& partUUID) const {
  const auto it = ByPartUUID.find(partUUID);
  return it == ByPartUUID.end() ? nullptr : it->second;
}

TEnginePartTreeEntry* TEnginePartTree::GetEntry(int32_t index) const {
  // A negative index turns into a huge unsigned one, so at() raises std::out_of_range for it too.
  return Entries.at(static_cast<size_t>(index)).get();
}

void TEnginePartTree::SaveToXML(TXMLNode& node) const {
  for (const auto& entry : Entries) entry->SaveToXML(*node.AddChild("entry"));
}

void TEnginePartTree::LoadFromXML(const TXMLNode& node) {
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "entry") continue;
    // The try block sits inside the loop so that one bad element costs only itself. An element
    // whose part is not listed is passed over without a warning.
    try {
      if (child.FindChild("partuuid", false) == nullptr) throw EKorvane("partuuid missing");
      if (TEnginePartTreeEntry* entry = FindEntry(child.ReadValue("partuuid")))
        entry->LoadFromXML(child);
    } catch (const std::exception& error) {
      if (TCrashLogger* logger = GetCrashLogger())
        logger->AddWarning(StringResources().GetString("WARNINGCATEGORY_KESTRAP") + ": " +
                               error.what(),
                           4352, true, 3, false);
    }
  }
}

TKorvaneEngine::TKorvaneEngine()
    : InternalId(TInternalIDGenerator::NewID()),
      PartTree(std::make_unique<TEnginePartTree>()),
      UndoManager(std::make_unique<TQMS_UndoManager>()) {}

// Defined here because the header only forward-declares the undo manager. Members go in reverse
// order: the undo manager before the part tree.
TKorvaneEngine::~TKorvaneEngine() = default;

void TKorvaneEngine::GetPlatformOutbox(TQGM_MeshTree*, int32_t, TOutboxRecord& box) { box = {}; }

void TKorvaneEngine::AddPart(IDefaultModuleImportInterface*, TQGM_MeshManagerEntry*,
                             const std::string&, TProgressHandler*, const TFileImportEntry*) {
  throw EKorvane("Abstract Error");
}

void TKorvaneEngine::BeginImport() {
  ImportFactors = std::make_unique<std::map<int32_t, TKorvaneEngineFileAddingProperty>>();
}

void TKorvaneEngine::EndImport(IDefaultModuleImportInterface*, bool) { ImportFactors.reset(); }

void TKorvaneEngine::AddFileAddingProperty(int32_t key, int32_t count, float scaling,
                                           float levelOfDetail) {
  // The first record for a key wins.
  if (ImportFactors == nullptr || ImportFactors->contains(key)) return;
  // A count of 0 or less passes as one copy. Scaling 1.00005 is off by 0.00005 and leaves no
  // record; 1.001 is recorded.
  if (count <= 1 && std::fabs(scaling - 1.0f) <= FactorTolerance &&
      std::fabs(levelOfDetail - 1.0f) <= FactorTolerance)
    return;
  ImportFactors->emplace(key, TKorvaneEngineFileAddingProperty{key, count, scaling, levelOfDetail});
}

void TKorvaneEngine::AddFileAddingPropertyFromEntry(int32_t key,
                                                    const TFileImportEntry& importEntry) {
  AddFileAddingProperty(key, importEntry.Count, importEntry.Scaling, importEntry.LevelOfDetail);
}

// The pointer leads into the map and ends with EndImport or the next BeginImport. Null during an
// import also stands for plain factors, since those are not recorded.
const TKorvaneEngineFileAddingProperty* TKorvaneEngine::FindFileAddingProperty(int32_t key) const {
  if (ImportFactors == nullptr) return nullptr;
  const auto it = ImportFactors->find(key);
  return it == ImportFactors->end() ? nullptr : &it->second;
}

void TKorvaneEngine::AddSceneModels(TOGLmodelRBTree& models) {
  for (int32_t i = 0; i < PartTree->GetCount(); ++i)
    if (TOGLmeshModel* model = PartTree->GetEntry(i)->GetDisplayModel()) {
      // The id follows the entry index, so entries without a model leave gaps: models at 0 and 2
      // get 0x18000000 and 0x18000002.
      model->SetModelId(SupportModelIdBase + i);
      models.Add(model);
    }
}

void TKorvaneEngine::UpdateRenderState(TOGLstate&) {
  const auto c = static_cast<uint32_t>(
      ConfigHandler().GetColorManager().GetColor("default_easysupport_support"));
  // The lowest byte becomes the first component and the top byte is ignored: 0x00FF8000 gives 0,
  // 0.502, 1, with the fourth fixed at 1.
  const TOGLcolor4f colour{static_cast<float>(c & 0xFF) / 255.0f,
                           static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f};
  for (int32_t i = 0; i < PartTree->GetCount(); ++i)
    if (TOGLmeshModel* model = PartTree->GetEntry(i)->GetDisplayModel()) {
      model->SetColor(colour);
      model->SetUseVertexColors(false);
    }
}
