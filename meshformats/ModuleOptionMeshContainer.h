// References to managed meshes with their placement, as export jobs receive them. A small
// stand-in until the parts scene provides its mesh manager and mesh-reference container: only
// what the export jobs use.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQGM_VirtualMesh;

// One mesh of the scene.
class TQGM_MeshManagerEntry : public TObject {
public:
  explicit TQGM_MeshManagerEntry(std::unique_ptr<TQGM_VirtualMesh> mesh);
  ~TQGM_MeshManagerEntry() override;

  // Raises "fatal error: empty mesh manager entry!" when the entry holds no mesh.
  TQGM_VirtualMesh& GetMesh() const;

private:
  std::unique_ptr<TQGM_VirtualMesh> Mesh;
};

struct TModuleOptionMeshContainerEntry {
  TQGM_MeshManagerEntry* MeshEntry;  // not owned
  TMMatrix Matrix;
};

class TModuleOptionMeshContainer : public TObject {
public:
  // The matrix is copied; none gives the identity.
  TModuleOptionMeshContainerEntry* AddMesh(TQGM_MeshManagerEntry& meshEntry,
                                           const TMMatrix* matrix);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  // Raises "List index out of bounds (<index>)" outside 0 .. count - 1.
  TModuleOptionMeshContainerEntry* GetEntry(int32_t index) const;

private:
  std::vector<std::unique_ptr<TModuleOptionMeshContainerEntry>> Entries;
};
