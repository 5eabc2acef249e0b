// Mesh references of export jobs.
#include "meshformats/ModuleOptionMeshContainer.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh.h"

#include <string>

TQGM_MeshManagerEntry::TQGM_MeshManagerEntry(std::unique_ptr<TQGM_VirtualMesh> mesh)
    : Mesh(std::move(mesh)) {}

TQGM_MeshManagerEntry::~TQGM_MeshManagerEntry() = default;

TQGM_VirtualMesh& TQGM_MeshManagerEntry::GetMesh() const {
  if (Mesh == nullptr) throw EKorvane("fatal error: empty mesh manager entry!");
  return *Mesh;
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::AddMesh(
    TQGM_MeshManagerEntry& meshEntry, const TMMatrix* matrix) {
  Entries.push_back(std::make_unique<TModuleOptionMeshContainerEntry>(
      TModuleOptionMeshContainerEntry{&meshEntry, matrix != nullptr ? *matrix : TMMatrix()}));
  return Entries.back().get();
}

TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Entries[static_cast<size_t>(index)].get();
}
