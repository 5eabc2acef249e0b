// Support values and flags through face edits and the information block.
#include "mesh/QGM_MeshInformation_SupportInformation.h"


#include <cstddef>
#include <cstring>

namespace {

// The stored record: the value, then the flag byte.
constexpr size_t FlagOffset = 4;

}  // namespace

// Keeps a packed value and flag per face in the inherited Container, with the flag in the byte
// after the four value bytes. Callers exchange whole records through GetFaceRecord and
// SetFaceRecord, while the edit methods touch the flag byte alone and so leave the value in place.
// Streaming is handed to the container unchanged.
TQGM_MeshInformation_SupportInformation::TQGM_MeshInformation_SupportInformation(int32_t count)
    : TQGM_MeshInformation_FaceRecords(
          count, TQGM_MeshInformation_SupportInformation::RecordSize) {}

bool TQGM_MeshInformation_SupportInformation::GetFaceRecord(
    int32_t faceIndex, TMeshSupportInformationRecord& record) const {
  const void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  // Records lie 5 bytes apart, so the value is often not aligned for an int32_t; copying bytes
  // avoids a misaligned read.
  std::memcpy(&record.Value, stored, 4);
  record.Flag = static_cast<const uint8_t*>(stored)[FlagOffset];
  return true;
}

bool TQGM_MeshInformation_SupportInformation::SetFaceRecord(
    int32_t faceIndex, const TMeshSupportInformationRecord& record) {
  void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  std::memcpy(stored, &record.Value, 4);
  static_cast<uint8_t*>(stored)[FlagOffset] = record.Flag;
  return true;
}

void TQGM_MeshInformation_SupportInformation::InitFaceRecord(void* record) {
  if (record != nullptr) static_cast<uint8_t*>(record)[FlagOffset] = 0;
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_SupportInformation::CreateEmpty(
    int32_t faceCount) const {
  return std::make_unique<TQGM_MeshInformation_SupportInformation>(faceCount);
}

int64_t TQGM_MeshInformation_SupportInformation::GetStreamSize() const {
  return Container->GetStreamSize();
}

void TQGM_MeshInformation_SupportInformation::SaveToStream(TStream& stream) const {
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_SupportInformation::LoadFromStream(TStream& stream) {
  Container->LoadFromStream(stream);
}

void TQGM_MeshInformation_SupportInformation::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f, TVector2f,
    TVector2f) {
  auto* record = static_cast<uint8_t*>(Container->GetRecord(faceIndex));
  const uint8_t* area = backup.GetKindData(KindIndex);
  // Only the flag byte moves over from the old face; copying all 5 bytes would replace the piece's
  // own value.
  if (record != nullptr && area != nullptr) record[FlagOffset] = area[FlagOffset];
}

void TQGM_MeshInformation_SupportInformation::InheritFromNeighbours(const TMeshFaceRecord* face) {
  auto* record = static_cast<uint8_t*>(Container->GetRecord(face->Index));
  if (record == nullptr) return;
  // Starting from 0 means that a face without usable neighbours loses the flag it had. Each later
  // neighbour overwrites the earlier one: flags 1, 1 and 0 in edge order give 0, not a majority. A
  // neighbour without a record is passed over.
  uint8_t flag = 0;
  for (int32_t edge = 0; edge < 3; ++edge) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, edge);
    if (neighbour == nullptr) continue;
    if (const auto* other = static_cast<const uint8_t*>(Container->GetRecord(neighbour->Index)))
      flag = other[FlagOffset];
  }
  record[FlagOffset] = flag;
}

float TQGM_MeshInformation_SupportInformation::GetFaceSortKey(int32_t faceIndex) const {
  // The key tells only whether a record exists; neither value nor flag enters it.
  return Container->GetRecord(faceIndex) != nullptr ? 1.0f : 0.0f;
}
