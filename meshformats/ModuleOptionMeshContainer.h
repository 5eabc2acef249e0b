// References to parts and their managed meshes with a copy of each placement matrix, with an
// XML form: what module options and export jobs receive. A small stand-in for the mesh manager
// entry until the parts scene provides its mesh manager.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQGM_VirtualMesh;
class TXMLNode;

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

class TModuleOptionMeshContainerEntry {
public:
  TModuleOptionMeshContainerEntry(const TUUID& partUUID, TQGM_MeshManagerEntry* meshEntry,
                                  const TUUID& meshUUID, const TMMatrix& matrix);
  // Reads "treeuuid", "meshuuid" and "matrix" (each required); raises "mesh entry not found"
  // when the mesh manager does not hold the mesh.
  static std::unique_ptr<TModuleOptionMeshContainerEntry> CreateFromXML(const TXMLNode& element);
  void SaveToXML(TXMLNode& element) const;

  int32_t InternalId;
  TQGM_MeshManagerEntry* MeshEntry;  // not owned
  TUUID MeshUUID;
  TMMatrix Matrix;
  TUUID PartUUID;
};

// How the container finds a mesh of the mesh manager by its UUID; the mesh manager sets it.
using TModuleOptionMeshLookup = std::function<TQGM_MeshManagerEntry*(const TUUID& meshUUID)>;
void SetModuleOptionMeshLookup(TModuleOptionMeshLookup lookup);

class TModuleOptionMeshContainer : public TObject {
public:
  TModuleOptionMeshContainer();
  ~TModuleOptionMeshContainer() override;

  TModuleOptionMeshContainerEntry* AddMesh(const TUUID& partUUID,
                                           TQGM_MeshManagerEntry* meshEntry,
                                           const TUUID& meshUUID, const TMMatrix& matrix);
  // A mesh without part: the matrix is copied; none gives the identity.
  TModuleOptionMeshContainerEntry* AddMesh(TQGM_MeshManagerEntry& meshEntry,
                                           const TMMatrix* matrix);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  // Raises "List index out of bounds (<index>)" outside 0 .. count - 1.
  TModuleOptionMeshContainerEntry* GetEntry(int32_t index) const;
  // Frees every entry, then copies the other's entries.
  void Assign(const TModuleOptionMeshContainer& other);
  // One child "mesh" per entry.
  void SaveToXML(TXMLNode& element) const;
  // Frees every entry, then reads every child "mesh"; entries read before a failing one stay.
  void LoadFromXML(const TXMLNode& element);

  int32_t InternalId;

private:
  std::vector<std::unique_ptr<TModuleOptionMeshContainerEntry>> Entries;
};
