// Mesh references of module options and export jobs.
#include "meshformats/ModuleOptionMeshContainer.h"

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh.h"

#include <string>

namespace {

// Holds the one lookup of the program, built on first use, so it can be set from another file's
// static initialisation. Access is not locked: set it before other threads load containers.
TModuleOptionMeshLookup& MeshLookup() {
  static TModuleOptionMeshLookup lookup;
  return lookup;
}

}  // namespace

TQGM_MeshManagerEntry::TQGM_MeshManagerEntry(std::unique_ptr<TQGM_VirtualMesh> mesh)
    : Mesh(std::move(mesh)) {}

// Defined here because the header only declares TQGM_VirtualMesh, and unique_ptr needs the full
// type to delete it.
TQGM_MeshManagerEntry::~TQGM_MeshManagerEntry() = default;

TQGM_VirtualMesh& TQGM_MeshManagerEntry::GetMesh() const {
  if (Mesh == nullptr) throw EKorvane("fatal error: empty mesh manager entry!");
  return *Mesh;
}

// Replaces the earlier lookup. After an empty function is set, CreateFromXML finds no mesh and
// raises.
void SetModuleOptionMeshLookup(TModuleOptionMeshLookup lookup) {
  MeshLookup() = std::move(lookup);
}

// The mesh entry is borrowed and must outlive this object. Each construction draws a new
// InternalId.
TModuleOptionMeshContainerEntry::TModuleOptionMeshContainerEntry(
    const TUUID& partUUID, TQGM_MeshManagerEntry* meshEntry, const TUUID& meshUUID,
    const TMMatrix& matrix)
    : InternalId(TInternalIDGenerator::NewID()), MeshEntry(meshEntry), MeshUUID(meshUUID),
      Matrix(matrix), PartUUID(partUUID) {}

std::unique_ptr<TModuleOptionMeshContainerEntry> TModuleOptionMeshContainerEntry::CreateFromXML(
    const TXMLNode& element) {
  const TUUID partUUID = TUUID::CreateFromString(element.ReadValue("treeuuid"));
  const TUUID meshUUID = TUUID::CreateFromString(element.ReadValue("meshuuid"));
  // A lookup that was not set counts as a mesh not found.
  TQGM_MeshManagerEntry* meshEntry = MeshLookup() ? MeshLookup()(meshUUID) : nullptr;
  if (meshEntry == nullptr) throw EKorvane("mesh entry not found");
  auto entry =
      std::make_unique<TModuleOptionMeshContainerEntry>(partUUID, meshEntry, meshUUID, TMMatrix());
  // Filled in place; if the text is refused with an exception, the unique_ptr frees the entry.
  entry->Matrix.FromText(element.ReadValue("matrix"));
  return entry;
}

// InternalId and the mesh pointer are not written; loading finds the mesh again through MeshUUID.
void TModuleOptionMeshContainerEntry::SaveToXML(TXMLNode& element) const {
  element.WriteString("treeuuid", PartUUID.ToString(), true);
  element.WriteString("meshuuid", MeshUUID.ToString(), true);
  element.WriteString("matrix", Matrix.ToText(), true);
}

TModuleOptionMeshContainer::TModuleOptionMeshContainer()
    : InternalId(TInternalIDGenerator::NewID()) {}

TModuleOptionMeshContainer::~TModuleOptionMeshContainer() = default;

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::AddMesh(
    const TUUID& partUUID, TQGM_MeshManagerEntry* meshEntry, const TUUID& meshUUID,
    const TMMatrix& matrix) {
  // The vector holds pointers, so the returned address survives its growth. It ends with Assign,
  // LoadFromXML or the container.
  Entries.push_back(
      std::make_unique<TModuleOptionMeshContainerEntry>(partUUID, meshEntry, meshUUID, matrix));
  return Entries.back().get();
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::AddMesh(
    TQGM_MeshManagerEntry& meshEntry, const TMMatrix* matrix) {
  // Both UUIDs keep their default value, so such an entry loads from XML only if the lookup
  // answers for that value.
  return AddMesh(TUUID(), &meshEntry, TUUID(), matrix != nullptr ? *matrix : TMMatrix());
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Entries[static_cast<size_t>(index)].get();
}

void TModuleOptionMeshContainer::Assign(const TModuleOptionMeshContainer& other) {
  // Without this test, assigning a container to itself would clear the entries it is about to
  // copy.
  if (&other == this) return;
  Entries.clear();
  // The copies get their own InternalId and matrix but refer to the same mesh entries.
  for (const auto& entry : other.Entries)
    AddMesh(entry->PartUUID, entry->MeshEntry, entry->MeshUUID, entry->Matrix);
}

void TModuleOptionMeshContainer::SaveToXML(TXMLNode& element) const {
  for (const auto& entry : Entries) entry->SaveToXML(*element.AddChild("mesh"));
}

void TModuleOptionMeshContainer::LoadFromXML(const TXMLNode& element) {
  Entries.clear();
  for (int i = 0; i < element.GetChildCount(); ++i) {
    const TXMLNode* child = element.GetChild(i);
    // Children with other names are skipped.
    if (child->Name == "mesh")
      Entries.push_back(TModuleOptionMeshContainerEntry::CreateFromXML(*child));
  }
}
