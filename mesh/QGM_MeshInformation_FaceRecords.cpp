// Fixed-size face records and their backups.
#include "mesh/QGM_MeshInformation_FaceRecords.h"

#include "mesh/QGM_MeshInformationContainer_CompleteFaces.h"

#include <cstring>

// Implements the handling of faces whose information is a plain run of bytes, so that derived
// kinds need to add just what depends on the meaning of those bytes. The constructor gives the
// base class its container and keeps the same record size for clearing, copying, saving and
// restoring.
TQGM_MeshInformation_FaceRecords::TQGM_MeshInformation_FaceRecords(int32_t count,
                                                                   int32_t recordSize)
    : TQGM_MeshInformation(
          std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(count, recordSize)),
      FaceRecordSize(recordSize) {}

void TQGM_MeshInformation_FaceRecords::InitFaceRecord(void* record) {
  if (record != nullptr) std::memset(record, 0, static_cast<size_t>(FaceRecordSize));
}

// The length comes from this attachment and not from the source, so both must have records of the
// same size. A missing record on either side leaves the target unchanged.
void TQGM_MeshInformation_FaceRecords::CopyFaceRecord(int32_t faceIndex,
                                                      const TQGM_MeshInformation& source,
                                                      int32_t sourceFaceIndex) {
  void* record = Container->GetRecord(faceIndex);
  const void* from = source.GetContainer().GetRecord(sourceFaceIndex);
  if (record != nullptr && from != nullptr)
    std::memcpy(record, from, static_cast<size_t>(FaceRecordSize));
}

void TQGM_MeshInformation_FaceRecords::SaveFaceToBackup(
    int32_t faceIndex, TQGM_MeshInformationBackupObject& backup) const {
  const void* record = Container->GetRecord(faceIndex);
  // The kind is asked through a virtual call, so each derived class reaches its own area in a
  // backup shared between kinds.
  uint8_t* area = backup.GetKindData(GetKindIndex());
  if (record != nullptr && area != nullptr)
    std::memcpy(area, record, static_cast<size_t>(FaceRecordSize));
}

void TQGM_MeshInformation_FaceRecords::RestoreFaceFromBackup(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup) {
  void* record = Container->GetRecord(faceIndex);
  const uint8_t* area = backup.GetKindData(GetKindIndex());
  if (record != nullptr && area != nullptr)
    std::memcpy(record, area, static_cast<size_t>(FaceRecordSize));
}
