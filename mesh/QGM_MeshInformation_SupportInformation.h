// Support information of a mesh: a value and a flag per face, which the mesh keeps, copies and
// stores without interpreting them.
#pragma once

#include "mesh/QGM_MeshInformation_FaceRecords.h"

// A face's record as GetFaceRecord and SetFaceRecord hand it over; stored packed in 5 bytes.
struct TMeshSupportInformationRecord {
  int32_t Value;
  uint8_t Flag;
};

class TQGM_MeshInformation_SupportInformation : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindSupportInformation;
  static constexpr int32_t RecordSize = 5;

  // count zero records.
  explicit TQGM_MeshInformation_SupportInformation(int32_t count);

  // False (record untouched) for a face without a record.
  bool GetFaceRecord(int32_t faceIndex, TMeshSupportInformationRecord& record) const;
  bool SetFaceRecord(int32_t faceIndex, const TMeshSupportInformationRecord& record);

  // Clears the flag only; the value stays.
  void InitFaceRecord(void* record) override;
  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  // The record area alone, without a header of its own.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  void LoadFromStream(TStream& stream) override;
  // A piece of a split face takes the old flag and keeps its own value.
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // The flag of the last neighbour found in edge order, 0 without one; the value stays.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  // 1 for a face with a record, else 0.
  float GetFaceSortKey(int32_t faceIndex) const override;
};
