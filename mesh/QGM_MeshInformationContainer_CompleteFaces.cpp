// Records of one information attachment and their record area.
#include "mesh/QGM_MeshInformationContainer_CompleteFaces.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"

namespace {

// Keeps fixed-size records in a block buffer and moves them through a stream as a small header
// followed by the buffer's own output. The record size set at construction governs the store:
// saving writes it into the header, and loading requires the same value there.
constexpr uint32_t RecordsMagic = 0x7AB13DC3;
constexpr int32_t RecordsVersion = 1;
constexpr int32_t RecordsHeaderSize = 52;
constexpr int32_t RecordsPerBlock = 32;

}  // namespace

TQGM_MeshInformationContainer_CompleteFaces::TQGM_MeshInformationContainer_CompleteFaces(
    int32_t count, int32_t recordSize)
    : Records(recordSize, RecordsPerBlock) {
  for (int32_t i = 0; i < count; ++i) Records.NewRecord();
}

// The index plays no part in where the record goes, so callers have to add records in face order.
void* TQGM_MeshInformationContainer_CompleteFaces::AddRecord(int32_t) {
  return Records.NewRecord();
}

void* TQGM_MeshInformationContainer_CompleteFaces::GetRecord(int32_t faceIndex) const {
  return Records.GetRecord(faceIndex);
}

int64_t TQGM_MeshInformationContainer_CompleteFaces::GetStreamSize() const {
  // Widened before multiplying: 40,000,000 records of 62 bytes are 2,480,000,000 bytes, more than
  // an int32_t holds.
  return RecordsHeaderSize + int64_t{Records.Count()} * Records.RecordSize();
}

void TQGM_MeshInformationContainer_CompleteFaces::SaveToStream(TStream& stream) const {
  uint8_t header[RecordsHeaderSize] = {};
  PutInt32(header + 0, RecordsMagic);
  PutInt32(header + 4, RecordsVersion);
  PutInt32(header + 8, static_cast<uint32_t>(Records.Count()));
  PutInt32(header + 12, static_cast<uint32_t>(Records.RecordSize()));
  PutInt32(header + 16, RecordsHeaderSize);
  stream.WriteBuffer(header, RecordsHeaderSize);
  Records.SaveToStream(stream);
}

void TQGM_MeshInformationContainer_CompleteFaces::LoadFromStream(TStream& stream) {
  uint8_t header[RecordsHeaderSize];
  stream.ReadBuffer(header, RecordsHeaderSize);
  const int32_t count = GetInt32(header + 8);
  // The whole header is checked before the buffer is touched, so a rejected one leaves the present
  // records as they were.
  if (static_cast<uint32_t>(GetInt32(header + 0)) != RecordsMagic ||
      GetInt32(header + 4) != RecordsVersion || count < 0 ||
      GetInt32(header + 12) != Records.RecordSize() || GetInt32(header + 16) != RecordsHeaderSize)
    throw EKorvane("invalid mesh information block");
  Records.LoadFromStream(stream, count);
}
