// Per-face information kept as one record of fixed size for every face: a new record is zero,
// a copied face copies its record byte for byte, and the backup of a face is its record.
#pragma once

#include "mesh/QGM_MeshInformation.h"

class TQGM_MeshInformation_FaceRecords : public TQGM_MeshInformation {
public:
  void InitFaceRecord(void* record) override;
  void CopyFaceRecord(int32_t faceIndex, const TQGM_MeshInformation& source,
                      int32_t sourceFaceIndex) override;
  int32_t GetBackupRecordSize() const override { return FaceRecordSize; }
  void SaveFaceToBackup(int32_t faceIndex,
                        TQGM_MeshInformationBackupObject& backup) const override;
  void RestoreFaceFromBackup(int32_t faceIndex,
                             const TQGM_MeshInformationBackupObject& backup) override;

protected:
  // count records of recordSize bytes, one for every face.
  TQGM_MeshInformation_FaceRecords(int32_t count, int32_t recordSize);

  const int32_t FaceRecordSize;
};
