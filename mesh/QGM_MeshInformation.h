// Per-face information a mesh carries beside its shape (texture coordinates, colours, normals,
// support, displacement, distance): the attachment base, its record store, the per-face backup
// and the handler that keeps one record per face slot through every edit and stores all
// attachments as one information block.
#pragma once

#include "mesh/QGM_Mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TStream;

// Kind indices of the attachments; the handler has one slot per kind.
inline constexpr TMeshInformationKind QGM_InformationKindFaceColors = 0;  // older colour form
inline constexpr TMeshInformationKind QGM_InformationKindTexCoords = 1;
inline constexpr TMeshInformationKind QGM_InformationKindColoredNodes = 2;
inline constexpr TMeshInformationKind QGM_InformationKindNodeNormals = 3;
inline constexpr TMeshInformationKind QGM_InformationKindSupportInformation = 4;
inline constexpr TMeshInformationKind QGM_InformationKindDisplacement = 5;
inline constexpr TMeshInformationKind QGM_InformationKindDistance = 6;
inline constexpr int32_t QGM_InformationKindCount = 7;

// Store of fixed-size records, record i belonging to the face of index i.
class TQGM_MeshInformationContainer {
public:
  TQGM_MeshInformationContainer() = default;
  virtual ~TQGM_MeshInformationContainer() = default;
  TQGM_MeshInformationContainer(const TQGM_MeshInformationContainer&) = delete;
  TQGM_MeshInformationContainer& operator=(const TQGM_MeshInformationContainer&) = delete;

  virtual int32_t GetRecordCount() const = 0;
  // Appends a zero-filled record (the face index is not used); nullptr in the base.
  virtual void* AddRecord(int32_t faceIndex);
  // nullptr outside 0 .. count - 1, and in the base.
  virtual void* GetRecord(int32_t faceIndex) const;
  virtual int64_t GetStreamSize() const = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void Clear() = 0;
};

// A copy of one face's records of every kind, taken before the face is replaced.
class TQGM_MeshInformationBackupObject {
public:
  // size zero-filled bytes; no kind has an area yet.
  explicit TQGM_MeshInformationBackupObject(int32_t size);

  // The kind's area, nullptr for a kind without one or outside 0 .. 6.
  uint8_t* GetKindData(TMeshInformationKind kind);
  const uint8_t* GetKindData(TMeshInformationKind kind) const;
  // Gives the kind the area that starts at the offset.
  void SetKindData(TMeshInformationKind kind, int32_t offset);

private:
  std::vector<uint8_t> Data;
  std::array<int32_t, QGM_InformationKindCount> Offsets;
};

// One kind of per-face information: one fixed-size record per face slot of the mesh, in a
// container the attachment owns. Corners are those of QGM_GetFaceNodes; a corner parameter
// (s, t) = (x, y) weighs the old first, second and third corner with 1 - s - t, s and t.
class TQGM_MeshInformation {
public:
  explicit TQGM_MeshInformation(std::unique_ptr<TQGM_MeshInformationContainer> container);
  virtual ~TQGM_MeshInformation();
  TQGM_MeshInformation(const TQGM_MeshInformation&) = delete;
  TQGM_MeshInformation& operator=(const TQGM_MeshInformation&) = delete;

  // Takes over resource lists (textures, reliefs) of a source of the same kind; nothing here.
  virtual void MergeResourcesFrom(const TQGM_MeshInformation& source);
  // Sets a record to the kind's default; raises here, for kinds without face data.
  virtual void InitFaceRecord(void* record);
  virtual TMeshInformationKind GetKindIndex() const = 0;
  // Copies the record of a face of a source attachment of the same kind; nothing here.
  virtual void CopyFaceRecord(int32_t faceIndex, const TQGM_MeshInformation& source,
                              int32_t sourceFaceIndex);
  // An attachment of the same class with faceCount default records.
  virtual std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const = 0;
  // Afterwards corner k holds the old corner i_k; nothing here.
  virtual void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2);
  // The face's record back to the default.
  virtual void ResetFaceRecord(int32_t faceIndex);
  virtual int64_t GetStreamSize() const = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual int32_t GetBackupRecordSize() const = 0;
  virtual void SaveFaceToBackup(int32_t faceIndex,
                                TQGM_MeshInformationBackupObject& backup) const = 0;
  virtual void RestoreFaceFromBackup(int32_t faceIndex,
                                     const TQGM_MeshInformationBackupObject& backup) = 0;
  // Fills the face from the backup of the face it replaces; c0, c1, c2 are the corner
  // parameters of the face's corners in the old face.
  virtual void InterpolateFaceRecord(int32_t faceIndex,
                                     const TQGM_MeshInformationBackupObject& backup, TVector2f c0,
                                     TVector2f c1, TVector2f c2) = 0;
  // Fills a face that closes a hole from the faces across its edges.
  virtual void InheritFromNeighbours(const TMeshFaceRecord* face) = 0;
  // Decides which information to keep among faces of equal geometry.
  virtual float GetFaceSortKey(int32_t faceIndex) const = 0;

  TQGM_MeshInformationContainer& GetContainer() const { return *Container; }

protected:
  std::unique_ptr<TQGM_MeshInformationContainer> Container;
};

// All attachments of one mesh. The list owns them and keeps insertion order (the order of the
// information block); the kind slots give the attachment of each kind. A later attachment of a
// kind replaces the earlier one in the slot, and the earlier one stays in the list.
class TQGM_MeshInformationHandler {
public:
  TQGM_MeshInformationHandler();
  ~TQGM_MeshInformationHandler();
  TQGM_MeshInformationHandler(const TQGM_MeshInformationHandler&) = delete;
  TQGM_MeshInformationHandler& operator=(const TQGM_MeshInformationHandler&) = delete;

  // Takes ownership; returns the attachment. Raises "no mesh information to add" for none.
  TQGM_MeshInformation* Add(std::unique_ptr<TQGM_MeshInformation> attachment);
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  // Raises "List index out of bounds (i)" outside 0 .. count - 1.
  TQGM_MeshInformation* GetItem(int32_t index) const;
  // The attachment filed under the kind, nullptr when none or outside 0 .. 6.
  TQGM_MeshInformation* GetInformation(TMeshInformationKind kind) const;
  template <class T>
  T* GetInformationOf() const {
    return dynamic_cast<T*>(GetInformation(T::KindIndex));
  }

  // A face was appended; faceCount is the mesh's face count after the append.
  void NotifyFaceAdded(int32_t faceCount);
  void ResetFaceInformation(int32_t faceIndex);
  void CopyFaceInformation(int32_t faceIndex, const TQGM_MeshInformationHandler& source,
                           int32_t sourceFaceIndex);
  void PermuteFaceCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2);
  // Before the faces of another mesh are appended: adds empty attachments of faceCount records
  // for the source's kinds that are missing here and takes over the source's resources.
  void PrepareMerge(const TQGM_MeshInformationHandler& source, int32_t faceCount);

  // The information block.
  int64_t GetStreamSize() const;
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

  std::unique_ptr<TQGM_MeshInformationBackupObject> CreateFaceBackup(int32_t faceIndex) const;
  void InterpolateFaceFromBackup(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                                 TVector2f c0, TVector2f c1, TVector2f c2);
  void InheritFaceFromNeighbours(const TMeshFaceRecord* face);
  float GetFaceSortKey(int32_t faceIndex) const;

private:
  std::vector<std::unique_ptr<TQGM_MeshInformation>> Items;
  std::array<TQGM_MeshInformation*, QGM_InformationKindCount> Kinds{};
};
