// Distance values of a mesh: one value per face corner, with four attachment-wide values V1 to V4
// that the mesh stores and writes back without interpreting them.
#pragma once

#include "mesh/QGM_MeshInformation_FaceRecords.h"

#include <array>

// The values of a face's first, second and third corner (QGM_GetFaceNodes order).
struct TMeshDistanceRecord {
  float Values[3];
};
static_assert(sizeof(TMeshDistanceRecord) == 12);

class TQGM_MeshInformation_Distance : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindDistance;

  // count zero records; V1 to V4 are 0.
  explicit TQGM_MeshInformation_Distance(int32_t count);

  // The record of a face, nullptr outside the records.
  TMeshDistanceRecord* GetRecord(int32_t faceIndex) const;
  // V1 .. V4 as index 1 .. 4; any other index raises "invalid array index".
  uint32_t GetV(int index) const;
  void SetV(int index, uint32_t value);

  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  // Takes over V2, V3 and V4; V1 starts at 0.
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2) override;
  // A 60-byte header holding V4, V3, V2, V1 in this order, then the record area.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  // Raises "invalid mesh information block" for a header of another kind or version.
  void LoadFromStream(TStream& stream) override;
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // Each corner takes the mean of the neighbours' corners at the same node, 0 without any.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  // The sum of the three values.
  float GetFaceSortKey(int32_t faceIndex) const override;

private:
  std::array<uint32_t, 4> V{};  // V1 .. V4
};
