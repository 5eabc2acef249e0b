// The parts a module option concerns: per part its tree UUID, its mesh in the mesh manager and
// a copy of its placement matrix, with an XML form. This holds what module options need; the
// mesh queries and statistics belong to the parts scene.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQGM_MeshManagerEntry;
class TXMLNode;

class TModuleOptionMeshContainerEntry {
public:
  TModuleOptionMeshContainerEntry(const TUUID& partUUID, TQGM_MeshManagerEntry* meshEntry,
                                  const TUUID& meshUUID, const TMMatrix& matrix);
  // Reads "treeuuid", "meshuuid" and "matrix" (each required); raises "mesh entry not found"
  // when the mesh manager does not hold the mesh.
  static std::unique_ptr<TModuleOptionMeshContainerEntry> CreateFromXML(const TXMLNode& element);
  void SaveToXML(TXMLNode& element) const;

  int32_t InternalId;
  TQGM_MeshManagerEntry* MeshEntry;
  TUUID MeshUUID;
  TMMatrix Matrix;
  TUUID PartUUID;
};

// How the container finds a mesh of the mesh manager by its UUID; the mesh manager sets it.
using TModuleOptionMeshLookup = std::function<TQGM_MeshManagerEntry*(const TUUID& meshUUID)>;
void SetModuleOptionMeshLookup(TModuleOptionMeshLookup lookup);

class TModuleOptionMeshContainer {
public:
  TModuleOptionMeshContainer();
  ~TModuleOptionMeshContainer();

  TModuleOptionMeshContainerEntry* AddMesh(const TUUID& partUUID,
                                           TQGM_MeshManagerEntry* meshEntry,
                                           const TUUID& meshUUID, const TMMatrix& matrix);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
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
