// Corner distance values through face edits and the information block.
#include "mesh/QGM_MeshInformation_Distance.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"

#include <cstring>

namespace {

// Keeps three floats per face, one for each corner, together with four values that belong to the
// whole attachment. The stream form is a header with those four values followed by the container's
// record area, and loading reads them in the same order. For edited faces the corner values come
// either from a backup of the old face, by weighting its corners, or from neighbouring faces, by
// averaging at shared nodes. Most per-face work goes through GetRecord, whose null result makes
// the methods here do nothing or return 0.
constexpr uint32_t DistanceMagic = 0x08D4E1AB;
constexpr uint32_t DistanceVersion = 1;
constexpr uint32_t DistanceHeaderSize = 60;
// V4 is stored first, V1 last.
constexpr size_t ValuesOffset = 12;

TMeshDistanceRecord Copy(const void* record) {
  TMeshDistanceRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  return copy;
}

bool IsCorner(int32_t i) { return i >= 0 && i < 3; }

}  // namespace

TQGM_MeshInformation_Distance::TQGM_MeshInformation_Distance(int32_t count)
    : TQGM_MeshInformation_FaceRecords(count, static_cast<int32_t>(sizeof(TMeshDistanceRecord))) {}

TMeshDistanceRecord* TQGM_MeshInformation_Distance::GetRecord(int32_t faceIndex) const {
  return static_cast<TMeshDistanceRecord*>(Container->GetRecord(faceIndex));
}

uint32_t TQGM_MeshInformation_Distance::GetV(int index) const {
  // Indices count from 1 while the array counts from 0, so index 4 reads V[3]. The test comes
  // before the subtraction, as index 0 would otherwise turn into a huge size_t.
  if (index < 1 || index > 4) throw EKorvane("invalid array index");
  return V[static_cast<size_t>(index - 1)];
}

void TQGM_MeshInformation_Distance::SetV(int index, uint32_t value) {
  if (index < 1 || index > 4) throw EKorvane("invalid array index");
  V[static_cast<size_t>(index - 1)] = value;
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_Distance::CreateEmpty(
    int32_t faceCount) const {
  auto empty = std::make_unique<TQGM_MeshInformation_Distance>(faceCount);
  for (int index = 2; index <= 4; ++index) empty->SetV(index, GetV(index));
  return empty;
}

void TQGM_MeshInformation_Distance::PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                   int32_t i2) {
  TMeshDistanceRecord* record = GetRecord(faceIndex);
  if (record == nullptr || !IsCorner(i0) || !IsCorner(i1) || !IsCorner(i2)) return;
  // A copy is needed because a later corner may read a slot that was already overwritten: (1, 0,
  // 2) on 5, 7, 9 gives 7, 5, 9, but 7, 7, 9 without it.
  const TMeshDistanceRecord old = *record;
  record->Values[0] = old.Values[i0];
  record->Values[1] = old.Values[i1];
  record->Values[2] = old.Values[i2];
}

int64_t TQGM_MeshInformation_Distance::GetStreamSize() const {
  return DistanceHeaderSize + Container->GetStreamSize();
}

void TQGM_MeshInformation_Distance::SaveToStream(TStream& stream) const {
  uint8_t header[DistanceHeaderSize] = {};
  PutUInt32(header + 0, DistanceMagic);
  PutUInt32(header + 4, DistanceVersion);
  PutUInt32(header + 8, DistanceHeaderSize);
  // Index 4 goes to offset 12 + 4 * 0 = 12 and index 1 to 12 + 4 * 3 = 24. Bytes 28 to 59 stay
  // zero from the initialiser.
  for (int index = 4; index >= 1; --index)
    PutUInt32(header + ValuesOffset + 4 * static_cast<size_t>(4 - index), GetV(index));
  stream.WriteBuffer(header, DistanceHeaderSize);
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_Distance::LoadFromStream(TStream& stream) {
  uint8_t header[DistanceHeaderSize];
  stream.ReadBuffer(header, DistanceHeaderSize);
  // Checked before any value is taken over, so a foreign header leaves V1 to V4 and the records
  // unchanged.
  if (GetUInt32(header + 0) != DistanceMagic || GetUInt32(header + 4) != DistanceVersion ||
      GetUInt32(header + 8) != DistanceHeaderSize)
    throw EKorvane("invalid mesh information block");
  // Must use the same offsets as SaveToStream, or the four values would change places on a round
  // trip.
  for (int index = 4; index >= 1; --index)
    SetV(index, GetUInt32(header + ValuesOffset + 4 * static_cast<size_t>(4 - index)));
  Container->LoadFromStream(stream);
}

void TQGM_MeshInformation_Distance::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0,
    TVector2f c1, TVector2f c2) {
  const uint8_t* area = backup.GetKindData(KindIndex);
  TMeshDistanceRecord* record = GetRecord(faceIndex);
  if (area == nullptr || record == nullptr) return;
  // Taken out of the raw bytes as a separate record, so writing one corner cannot affect the next.
  const TMeshDistanceRecord old = Copy(area);
  const TVector2f parameters[3] = {c0, c1, c2};
  for (int corner = 0; corner < 3; ++corner) {
    const float s = parameters[corner].x;
    const float t = parameters[corner].y;
    // The weights add up to 1. With old values 2, 4, 8 and parameters (0.5, 0.25), w is 0.25 and
    // the corner becomes (2 + 2) + 0.5 = 4.5.
    const float w = 1.0f - s - t;
    const float a = s * old.Values[1];
    const float b = t * old.Values[2];
    const float c = w * old.Values[0];
    record->Values[corner] = (a + b) + c;
  }
}

void TQGM_MeshInformation_Distance::InheritFromNeighbours(const TMeshFaceRecord* face) {
  TMeshDistanceRecord* record = GetRecord(face->Index);
  if (record == nullptr) return;
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  // Sums and match counts are gathered over all three edges first, because a corner lies on two of
  // them and can receive a value from each neighbour: 1 and 3 give 2.
  float sums[3] = {};
  int matches[3] = {};
  for (int32_t edge = 0; edge < 3; ++edge) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, edge);
    if (neighbour == nullptr) continue;
    const TMeshDistanceRecord* other = GetRecord(neighbour->Index);
    if (other == nullptr) continue;
    TMeshNodeRecord* otherNodes[3];
    QGM_GetFaceNodes(neighbour, otherNodes[0], otherNodes[1], otherNodes[2]);
    for (int corner = 0; corner < 3; ++corner) {
      for (int otherCorner = 0; otherCorner < 3; ++otherCorner) {
        // Corners match by being the same node object, not by having equal positions.
        if (nodes[corner] != otherNodes[otherCorner]) continue;
        sums[corner] += other->Values[otherCorner];
        ++matches[corner];
      }
    }
  }
  // Every corner is rewritten, so nothing of the record's former contents survives. The count is
  // tested first to avoid dividing by zero.
  for (int corner = 0; corner < 3; ++corner)
    record->Values[corner] =
        matches[corner] > 0 ? sums[corner] / static_cast<float>(matches[corner]) : 0.0f;
}

float TQGM_MeshInformation_Distance::GetFaceSortKey(int32_t faceIndex) const {
  const TMeshDistanceRecord* record = GetRecord(faceIndex);
  if (record == nullptr) return 0.0f;
  return (record->Values[0] + record->Values[1]) + record->Values[2];
}
