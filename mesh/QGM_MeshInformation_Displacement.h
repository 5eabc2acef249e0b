// Displacement information of a mesh: per face a relief id naming one of the attachment's relief
// infos (and through it a relief image of the texture stream manager), and per corner a
// parameter (u, v) and a direction that place the relief on the face.
#pragma once

#include "mesh/QGM_DisplacementReliefInfo.h"
#include "mesh/QGM_MeshInformation_FaceRecords.h"

#include <memory>

// A face's record as GetFaceRecord and SetFaceRecord hand it over; stored packed in 62 bytes.
struct TMeshDisplacementCorner {
  float U, V;
  TVector3f Direction;
};
static_assert(sizeof(TMeshDisplacementCorner) == 20);
struct TMeshDisplacementRecord {
  uint16_t ReliefId;  // 0: none
  TMeshDisplacementCorner Corners[3];  // QGM_GetFaceNodes order
};

class TQGM_MeshInformation_Displacement : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindDisplacement;
  static constexpr int32_t RecordSize = 62;

  // count zero records, no relief infos.
  explicit TQGM_MeshInformation_Displacement(int32_t count);
  ~TQGM_MeshInformation_Displacement() override;

  // False (record untouched) for a face without a record.
  bool GetFaceRecord(int32_t faceIndex, TMeshDisplacementRecord& record) const;
  bool SetFaceRecord(int32_t faceIndex, const TMeshDisplacementRecord& record);

  // Appends a copy of the info, holding its own reference on the image; returns its id.
  int32_t AddReliefInfo(const TQGM_DisplacementReliefInfo* info);
  // Raises "List index out of bounds (<id - 1>)" for an id outside 1 .. count.
  TQGM_DisplacementReliefInfo* GetReliefInfo(int32_t id) const { return ReliefInfos.GetInfo(id); }
  int32_t GetReliefInfoCount() const { return ReliefInfos.GetCount(); }
  int32_t GetReferencedReliefInfoCount() const;

  // Takes over the source's relief infos (an info with the same image counts as present) and
  // maps the source's relief ids to the own ones for CopyFaceRecord.
  void MergeResourcesFrom(const TQGM_MeshInformation& source) override;
  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  // After MergeResourcesFrom with the same source: the relief id becomes the mapped one (0
  // when unmapped), and that info is marked referenced.
  void CopyFaceRecord(int32_t faceIndex, const TQGM_MeshInformation& source,
                      int32_t sourceFaceIndex) override;
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2) override;
  // A 64-byte header, the referenced relief infos (76 bytes each), then the record area.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  // Appends the stored relief infos (their images must be held by the texture stream manager)
  // and renumbers the faces' relief ids to them; ids of infos that were not stored become 0.
  // Raises "invalid mesh information block" for a header of another kind or version, counts the
  // stream cannot hold and stored ids outside the stored list.
  void LoadFromStream(TStream& stream) override;
  // Relief id copied; (u, v) and direction weighted, the direction scaled to length 1 when it
  // is longer than 0.0001.
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // Corners on a shared edge take the direction of the first neighbour's corner at that node.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  // The relief id.
  float GetFaceSortKey(int32_t faceIndex) const override;

private:
  TReliefInfoList ReliefInfos;
  // Source id -> own id, from the last merge.
  std::unique_ptr<TReliefInfoIDMap> IDMap;
};
