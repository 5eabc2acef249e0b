// References to parts for module options and export jobs: each entry names a part by its UUID,
// holds a counted reference to the part's mesh-manager entry and a copy of the part's matrix.
// The container answers boxes, mesh statistics and ray queries over the placed meshes, merges
// them into one mesh, and has an XML form.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"
#include "meshformats/QGM_ExportMeshSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQGM_MeshManagerEntry;
class TQGM_VirtualMesh;
class TSimpleStat;
class TXMLNode;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

class TModuleOptionMeshContainerEntry {
public:
  // Takes a reference to the mesh entry; the part UUID is copied or new, the matrix copied or
  // the identity.
  TModuleOptionMeshContainerEntry(const TUUID* partUUID, const TMMatrix* matrix,
                                  TQGM_MeshManagerEntry& meshEntry);
  // Reads "treeuuid", "meshuuid" and "matrix" (each required) and finds the mesh in the mesh
  // manager; raises "mesh entry not found" when it is not there.
  static std::unique_ptr<TModuleOptionMeshContainerEntry> CreateFromXML(const TXMLNode& element);
  // Releases the mesh entry.
  ~TModuleOptionMeshContainerEntry();
  TModuleOptionMeshContainerEntry(const TModuleOptionMeshContainerEntry&) = delete;
  TModuleOptionMeshContainerEntry& operator=(const TModuleOptionMeshContainerEntry&) = delete;

  // Writes "treeuuid", "meshuuid" and "matrix", replacing children of those names.
  void SaveToXML(TXMLNode& element) const;
  // The box of the mesh under the matrix, computed on the first call and kept.
  TOutboxRecord GetOutbox();
  // The ray under the inverse matrix; its parameters are those of the scene ray.
  TMRay RayToMeshSpace(const TMRay& ray) const;
  // None (parameter 1.0E10) when the ray's line misses the box; otherwise the nearest face
  // hit along the whole line, with its parameter and nearest corner.
  TMeshFaceRecord* FindRayFace(const TMRay& ray, double& parameter, TMeshNodeRecord*& nearestNode);
  // False when the ray's line misses the box; otherwise the two smallest hit parameters.
  bool FindTwoNearestRayHits(const TMRay& ray, float& first, float& second);

  const int32_t InternalId;
  TQGM_MeshManagerEntry* const MeshEntry;
  TMMatrix Matrix;
  TUUID PartUUID;

private:
  TOutboxRecord Outbox{};
  bool OutboxValid = false;
};

class TModuleOptionMeshContainer : public TObject, public IQGM_ExportMeshSource {
public:
  TModuleOptionMeshContainer();
  ~TModuleOptionMeshContainer() override;
  TModuleOptionMeshContainer(const TModuleOptionMeshContainer&) = delete;
  TModuleOptionMeshContainer& operator=(const TModuleOptionMeshContainer&) = delete;

  TModuleOptionMeshContainerEntry* AddMesh(const TUUID& partUUID,
                                           TQGM_MeshManagerEntry& meshEntry,
                                           const TMMatrix& matrix);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  // Raises "List index out of bounds (<index>)" outside 0 .. count - 1.
  TModuleOptionMeshContainerEntry* GetEntry(int32_t index) const;
  TModuleOptionMeshContainerEntry* FindEntryByTreeUUID(const TUUID& uuid) const;
  // Replaces the entries by entries with the other's part UUIDs, mesh entries and matrices.
  void Assign(const TModuleOptionMeshContainer& other);

  // One child "mesh" per entry, in order.
  void SaveToXML(TXMLNode& element) const;
  // Replaces the entries by one per child "mesh"; when a child fails, the entries read before
  // it stay. Meshes held before and named again are kept alive throughout.
  void LoadFromXML(const TXMLNode& element);

  // All zero for an empty container.
  TOutboxRecord GetOutbox();
  // Totals over the entries: a mesh counts once per entry that refers to it.
  int32_t GetTotalNodeCount() const;
  int32_t GetTotalEdgeCount() const;
  int32_t GetTotalFaceCount() const;
  int32_t GetTotalHoleCount() const;
  int32_t GetTotalShellCount() const;
  void GetTotalVolumeAndArea(float& volume, float& area) const;
  void GetBorderStatistics(int32_t& borderEdgeCount, int32_t& badEdgeCount,
                           float& borderLength) const;
  // Returns whether every mesh can be oriented consistently.
  bool GetOrientationCounts(int32_t& majority, int32_t& minority) const;
  // True for an empty container.
  bool AreAllWatertight() const;
  void CollectStatistics(TSimpleStat& nodeValence, TSimpleStat& edgeFaceCount,
                         TSimpleStat& faceQuality, TSimpleStat& edgeLength) const;

  // The entry with the nearest hit, with its face, the nearest corner of that face and the hit
  // point; none, with face and corner none, when nothing is hit.
  TModuleOptionMeshContainerEntry* FindRayFace(const TMRay& ray, TMeshFaceRecord*& face,
                                               TVector3f& hitPoint,
                                               TMeshNodeRecord*& nearestNode);
  // The middle between where the ray enters and leaves the nearest material; false when no
  // entry is hit twice.
  bool FindRayHitMidpoint(const TMRay& ray, TVector3f& point);
  // Appends every entry's mesh, placed by its matrix.
  void MergeIntoMesh(TQGM_VirtualMesh& target) const;

  int32_t GetExportMeshCount() const override { return GetCount(); }
  TQGM_VirtualMesh& GetExportMesh(int32_t index) const override;
  const TMMatrix& GetExportMatrix(int32_t index) const override;

  const int32_t InternalId;

private:
  std::vector<std::unique_ptr<TModuleOptionMeshContainerEntry>> Entries;
};
