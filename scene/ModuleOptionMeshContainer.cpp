// Mesh references of module options and export jobs.
#include "scene/ModuleOptionMeshContainer.h"

#include <algorithm>

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/QGM_MeshManager.h"

#include <string>

namespace {

// Keeps lists of placed meshes, each entry joining a part UUID, a matrix and a counted use of a
// mesh manager entry. The use is taken in the entry's constructor and returned in its destructor,
// so copying or loading a container shares meshes instead of duplicating them. The container sums
// figures over its entries and picks the best ray hit among them. Ray queries first test the
// entry's cached box, then move the ray into the mesh's own coordinates. XML stores only UUIDs and
// matrices, so the mesh manager must hold the meshes before loading.
constexpr float NoHit = 1.0e10f;

}  // namespace

// Without a part UUID the entry gets a new one, and without a matrix a default one. The use taken
// here is the one the destructor returns.
TModuleOptionMeshContainerEntry::TModuleOptionMeshContainerEntry(const TUUID* partUUID,
                                                                 const TMMatrix* matrix,
                                                                 TQGM_MeshManagerEntry& meshEntry)
    : InternalId(TInternalIDGenerator::NewID()), MeshEntry(&meshEntry),
      Matrix(matrix != nullptr ? *matrix : TMMatrix()),
      PartUUID(partUUID != nullptr ? *partUUID : TUUID::CreateNew()) {
  MeshEntry->AddRef();
}

// Raises when the mesh manager does not hold the mesh.
std::unique_ptr<TModuleOptionMeshContainerEntry> TModuleOptionMeshContainerEntry::CreateFromXML(
    const TXMLNode& element) {
  const TUUID partUUID = TUUID::CreateFromString(element.ReadValue("treeuuid"));
  const TUUID meshUUID = TUUID::CreateFromString(element.ReadValue("meshuuid"));
  TQGM_MeshManagerEntry* meshEntry = MeshManager().FindEntry(meshUUID);
  if (meshEntry == nullptr) throw EKorvane("mesh entry not found");
  // The matrix is read before the reference is taken: a failure then cannot release (and so
  // remove) a mesh that nobody else holds yet.
  TMMatrix matrix;
  matrix.FromText(element.ReadValue("matrix"));
  return std::make_unique<TModuleOptionMeshContainerEntry>(&partUUID, &matrix, *meshEntry);
}

TModuleOptionMeshContainerEntry::~TModuleOptionMeshContainerEntry() { MeshEntry->Release(); }

void TModuleOptionMeshContainerEntry::SaveToXML(TXMLNode& element) const {
  element.WriteString("treeuuid", PartUUID.ToString(), true);
  element.WriteString("meshuuid", MeshEntry->GetUUID().ToString(), true);
  element.WriteString("matrix", Matrix.ToText(), true);
}

TOutboxRecord TModuleOptionMeshContainerEntry::GetOutbox() {
  // The box is computed once and then reused while OutboxValid is set; a change of the mesh or
  // Matrix shows only after that flag is cleared.
  if (!OutboxValid) {
    Outbox = MeshEntry->GetMesh().GetOutbox(&Matrix);
    OutboxValid = true;
  }
  return Outbox;
}

// Callers apply the parameter found in mesh space to the original ray, so the transformed ray must
// keep the parameter scale. With scaling 2, a hit at parameter 10 must stay at 10, although its
// distance in the mesh is 5.
TMRay TModuleOptionMeshContainerEntry::RayToMeshSpace(const TMRay& ray) const {
  return Matrix.Inverted().TransformRay(ray);
}

TMeshFaceRecord* TModuleOptionMeshContainerEntry::FindRayFace(const TMRay& ray, double& parameter,
                                                              TMeshNodeRecord*& nearestNode) {
  parameter = NoHit;
  float boxParameter = 0;
  // The box is in the ray's own space, so this test needs no inverse matrix and spares the mesh
  // search on a miss. In that case parameter stays at NoHit and nearestNode is not written.
  if (!ray.IntersectBox(GetOutbox(), boxParameter)) return nullptr;
  return MeshEntry->GetMesh().FindRayFace(RayToMeshSpace(ray), parameter, nearestNode, false,
                                          nullptr);
}

bool TModuleOptionMeshContainerEntry::FindTwoNearestRayHits(const TMRay& ray, float& first,
                                                            float& second) {
  // Set before the box test, so that a miss leaves defined values behind.
  first = NoHit;
  second = NoHit;
  float boxParameter = 0;
  if (!ray.IntersectBox(GetOutbox(), boxParameter)) return false;
  return MeshEntry->GetMesh().FindTwoNearestRayHits(RayToMeshSpace(ray), first, second);
}

TModuleOptionMeshContainer::TModuleOptionMeshContainer()
    : InternalId(TInternalIDGenerator::NewID()) {}

TModuleOptionMeshContainer::~TModuleOptionMeshContainer() = default;

// No check for duplicates: adding the same part and mesh twice makes two entries. The container
// owns the entry; the pointer survives further additions, but not Assign or LoadFromXML.
TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::AddMesh(
    const TUUID& partUUID, TQGM_MeshManagerEntry& meshEntry, const TMMatrix& matrix) {
  Entries.push_back(
      std::make_unique<TModuleOptionMeshContainerEntry>(&partUUID, &matrix, meshEntry));
  return Entries.back().get();
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Entries[static_cast<size_t>(index)].get();
}

// Answers the first match in list order; a part listed with several meshes has further entries
// that this does not reach.
TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::FindEntryByTreeUUID(
    const TUUID& uuid) const {
  for (const auto& entry : Entries)
    if (entry->PartUUID.IsEqual(uuid)) return entry.get();
  return nullptr;
}

void TModuleOptionMeshContainer::Assign(const TModuleOptionMeshContainer& other) {
  // Without this test, clearing the list would also empty the source.
  if (&other == this) return;
  Entries.clear();
  // Each copy takes its own use of the mesh and gets its own internal id; the cached box is not
  // carried over.
  for (const auto& entry : other.Entries)
    AddMesh(entry->PartUUID, *entry->MeshEntry, entry->Matrix);
}

void TModuleOptionMeshContainer::SaveToXML(TXMLNode& element) const {
  for (const auto& entry : Entries) entry->SaveToXML(*element.AddChild("mesh"));
}

void TModuleOptionMeshContainer::LoadFromXML(const TXMLNode& element) {
  // The former entries are released only after the new ones hold their meshes.
  const auto former = std::move(Entries);
  // A moved-from vector is only guaranteed to be valid, not empty.
  Entries.clear();
  for (int i = 0; i < element.GetChildCount(); ++i) {
    const TXMLNode& child = *element.GetChild(i);
    if (child.Name != "mesh") continue;
    // Older projects hold each entry twice (an option and its analyzer both wrote theirs into
    // one element): a part with a mesh already read is read once.
    const TUUID partUUID = TUUID::CreateFromString(child.ReadValue("treeuuid"));
    const TUUID meshUUID = TUUID::CreateFromString(child.ReadValue("meshuuid"));
    // Part and mesh must both match. Of (P1, M1), (P1, M1), (P1, M2) the first and third are kept,
    // and the matrix of the second is never read.
    const bool repeated = std::any_of(Entries.begin(), Entries.end(), [&](const auto& entry) {
      return entry->PartUUID.IsEqual(partUUID) && entry->MeshEntry->GetUUID().IsEqual(meshUUID);
    });
    // If this raises, the container keeps the entries read so far and the former ones are
    // released.
    if (!repeated) Entries.push_back(TModuleOptionMeshContainerEntry::CreateFromXML(child));
  }
}

TOutboxRecord TModuleOptionMeshContainer::GetOutbox() {
  TOutboxRecord box{};
  for (size_t i = 0; i < Entries.size(); ++i) {
    // The first box is the start value, because joining to the zero box would pull in the origin:
    // a part from 10 to 20 would give 0 to 20. An empty container answers the zero box.
    if (i == 0)
      box = Entries[i]->GetOutbox();
    else
      TOutboxFunctons::AddBox(box, Entries[i]->GetOutbox());
  }
  return box;
}

// Like the other totals below, this counts per entry: a mesh used by two entries counts twice.
int32_t TModuleOptionMeshContainer::GetTotalNodeCount() const {
  int32_t total = 0;
  for (const auto& entry : Entries) total += entry->MeshEntry->GetMesh().GetNodeCount();
  return total;
}

int32_t TModuleOptionMeshContainer::GetTotalEdgeCount() const {
  int32_t total = 0;
  for (const auto& entry : Entries) total += entry->MeshEntry->GetMesh().GetEdgeCount();
  return total;
}

int32_t TModuleOptionMeshContainer::GetTotalFaceCount() const {
  int32_t total = 0;
  for (const auto& entry : Entries) total += entry->MeshEntry->GetMesh().GetFaceCount();
  return total;
}

int32_t TModuleOptionMeshContainer::GetTotalHoleCount() const {
  int32_t total = 0;
  for (const auto& entry : Entries) total += entry->MeshEntry->GetMesh().GetHoleCount();
  return total;
}

int32_t TModuleOptionMeshContainer::GetTotalShellCount() const {
  int32_t total = 0;
  for (const auto& entry : Entries) total += entry->MeshEntry->GetMesh().GetShellCount();
  return total;
}

void TModuleOptionMeshContainer::GetTotalVolumeAndArea(float& volume, float& area) const {
  volume = 0;
  area = 0;
  for (const auto& entry : Entries) {
    float meshVolume = 0;
    float meshArea = 0;
    // Measured under the matrix, since scaling changes both figures: a factor of 2 gives 8 times
    // the volume and 4 times the area. Overlapping parts count in full.
    entry->MeshEntry->GetMesh().GetVolumeAndArea(meshVolume, meshArea, &entry->Matrix);
    volume += meshVolume;
    area += meshArea;
  }
}

void TModuleOptionMeshContainer::GetBorderStatistics(int32_t& borderEdgeCount,
                                                     int32_t& badEdgeCount,
                                                     float& borderLength) const {
  borderEdgeCount = 0;
  badEdgeCount = 0;
  borderLength = 0;
  for (const auto& entry : Entries) {
    int32_t borderEdges = 0;
    int32_t badEdges = 0;
    float length = 0;
    // Each mesh reports into fresh locals, so its figures are added to the totals and cannot
    // overwrite them.
    entry->MeshEntry->GetMesh().GetBorderStatistics(borderEdges, badEdges, length);
    borderEdgeCount += borderEdges;
    badEdgeCount += badEdges;
    borderLength += length;
  }
}

bool TModuleOptionMeshContainer::GetOrientationCounts(int32_t& majority, int32_t& minority) const {
  majority = 0;
  minority = 0;
  bool orientable = true;
  for (const auto& entry : Entries) {
    int32_t meshMajority = 0;
    int32_t meshMinority = 0;
    // The loop goes on after a mesh that fails, so the counts still cover all entries.
    if (!entry->MeshEntry->GetMesh().GetOrientationCounts(meshMajority, meshMinority, false))
      orientable = false;
    majority += meshMajority;
    minority += meshMinority;
  }
  return orientable;
}

// True for an empty container; callers that need a mesh must check the count themselves.
bool TModuleOptionMeshContainer::AreAllWatertight() const {
  for (const auto& entry : Entries)
    if (!entry->MeshEntry->GetMesh().IsWatertight()) return false;
  return true;
}

// Nothing is reset here, so the caller passes in accumulators that are ready for use.
void TModuleOptionMeshContainer::CollectStatistics(TSimpleStat& nodeValence,
                                                   TSimpleStat& edgeFaceCount,
                                                   TSimpleStat& faceQuality,
                                                   TSimpleStat& edgeLength) const {
  for (const auto& entry : Entries)
    entry->MeshEntry->GetMesh().AddToStatistics(nodeValence, edgeFaceCount, faceQuality,
                                                edgeLength);
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::FindRayFace(
    const TMRay& ray, TMeshFaceRecord*& face, TVector3f& hitPoint,
    TMeshNodeRecord*& nearestNode) {
  double best = NoHit;
  TModuleOptionMeshContainerEntry* result = nullptr;
  face = nullptr;
  nearestNode = nullptr;
  for (const auto& entry : Entries) {
    double parameter = NoHit;
    TMeshNodeRecord* corner = nullptr;
    TMeshFaceRecord* hit = entry->FindRayFace(ray, parameter, corner);
    // The corner belongs to the face of the best hit, not to whichever entry came last.
    if (hit != nullptr && parameter < best) {
      best = parameter;
      result = entry.get();
      face = hit;
      nearestNode = corner;
    }
  }
  // Without a hit this is the point at parameter 1.0e10, so hitPoint counts only when the result
  // is not null.
  hitPoint = ray.GetPoint(static_cast<float>(best));
  return result;
}

bool TModuleOptionMeshContainer::FindRayHitMidpoint(const TMRay& ray, TVector3f& point) {
  float keptFirst = NoHit;
  float keptSecond = NoHit;
  bool found = false;
  for (const auto& entry : Entries) {
    float first = NoHit;
    float second = NoHit;
    // The entry with the nearest second hit wins, and both hits come from that one mesh. With hits
    // (2, 9) and (4, 6) the second pair is kept, giving the point at parameter 5, although 2 is
    // the nearest first hit.
    if (entry->FindTwoNearestRayHits(ray, first, second) && second < keptSecond) {
      keptFirst = first;
      keptSecond = second;
      found = true;
    }
  }
  // The caller's point is left unchanged when no entry has two hits.
  if (!found) return false;
  const TVector3f entry = ray.GetPoint(keptFirst);
  const TVector3f exit = ray.GetPoint(keptSecond);
  point = {(entry.x + exit.x) * 0.5f, (entry.y + exit.y) * 0.5f, (entry.z + exit.z) * 0.5f};
  return true;
}

// Adds each mesh under its entry's matrix; what the target already holds is not cleared here.
void TModuleOptionMeshContainer::MergeIntoMesh(TQGM_VirtualMesh& target) const {
  for (const auto& entry : Entries)
    target.AddMesh(entry->MeshEntry->GetMesh(), &entry->Matrix, false);
}

// The mesh comes in its own coordinates: combine it with GetExportMatrix of the same index. It is
// the managed mesh itself, so a change to it reaches every holder.
TQGM_VirtualMesh& TModuleOptionMeshContainer::GetExportMesh(int32_t index) const {
  return GetEntry(index)->MeshEntry->GetMesh();
}

const TMMatrix& TModuleOptionMeshContainer::GetExportMatrix(int32_t index) const {
  return GetEntry(index)->Matrix;
}
