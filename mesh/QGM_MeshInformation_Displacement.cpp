// Displacement records and relief infos through face edits, merges and the information block.
#include "mesh/QGM_MeshInformation_Displacement.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps a packed record per face that refers by a 1-based id to a list of relief infos, and holds
// the two together when faces are copied, split, merged or stored. Moving faces between
// attachments takes two steps: MergeResourcesFrom builds the id map, then CopyFaceRecord
// translates each face's id through it and marks the info as referenced. That mark decides which
// infos SaveToStream writes, so loading has to renumber the faces again. Reads and writes of whole
// records pass through Unpack and Pack.
constexpr uint32_t DisplacementMagic = 0x956B237A;
constexpr uint32_t DisplacementVersion = 1;
constexpr int32_t DisplacementHeaderSize = 64;
// Relief ids are 16 bits wide in the records.
constexpr int32_t MaxReliefInfoCount = 0xFFFF;

[[noreturn]] void InvalidBlock() { throw EKorvane("invalid mesh information block"); }

bool IsCorner(int32_t i) { return i >= 0 && i < 3; }

// The stored record: the relief id, then the three corners, without padding.
TMeshDisplacementRecord Unpack(const void* stored) {
  // Copied field by field because the corners start at byte 2, where floats are not aligned, while
  // the struct has padding after the id. A cast or a single memcpy of the struct would read the
  // corners from the wrong place.
  TMeshDisplacementRecord record;
  std::memcpy(&record.ReliefId, stored, 2);
  std::memcpy(record.Corners, static_cast<const uint8_t*>(stored) + 2, sizeof record.Corners);
  return record;
}

void Pack(void* stored, const TMeshDisplacementRecord& record) {
  std::memcpy(stored, &record.ReliefId, 2);
  std::memcpy(static_cast<uint8_t*>(stored) + 2, record.Corners, sizeof record.Corners);
}

// Any position other than 0 or 1 gives the third edge, so callers keep to 0 .. 2.
TMeshEdgeRecord* FaceEdge(const TMeshFaceRecord* face, int32_t position) {
  return position == 0 ? face->Edge1 : position == 1 ? face->Edge2 : face->Edge3;
}

}  // namespace

TQGM_MeshInformation_Displacement::TQGM_MeshInformation_Displacement(int32_t count)
    : TQGM_MeshInformation_FaceRecords(count, RecordSize) {}

TQGM_MeshInformation_Displacement::~TQGM_MeshInformation_Displacement() = default;

bool TQGM_MeshInformation_Displacement::GetFaceRecord(int32_t faceIndex,
                                                      TMeshDisplacementRecord& record) const {
  const void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  record = Unpack(stored);
  return true;
}

// Stores the relief id as given: it is neither checked against the list nor is its info marked as
// referenced here.
bool TQGM_MeshInformation_Displacement::SetFaceRecord(int32_t faceIndex,
                                                      const TMeshDisplacementRecord& record) {
  void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  Pack(stored, record);
  return true;
}

int32_t TQGM_MeshInformation_Displacement::AddReliefInfo(const TQGM_DisplacementReliefInfo* info) {
  return ReliefInfos.AddCopy(info);
}

// Both GetStreamSize and the stored header rely on this count, so its test has to stay the same as
// the one SaveToStream uses to pick infos.
int32_t TQGM_MeshInformation_Displacement::GetReferencedReliefInfoCount() const {
  int32_t count = 0;
  for (int32_t id = 1; id <= ReliefInfos.GetCount(); ++id)
    if (ReliefInfos.GetInfo(id)->GetReferenced()) ++count;
  return count;
}

// The source must be a displacement attachment too; the reference cast throws std::bad_cast for
// any other kind.
void TQGM_MeshInformation_Displacement::MergeResourcesFrom(const TQGM_MeshInformation& source) {
  const auto& from = dynamic_cast<const TQGM_MeshInformation_Displacement&>(source);
  // A new map replaces that of the previous merge, so faces of an earlier source have to be copied
  // before the next merge.
  IDMap = TReliefInfoIDMap::CreateForList(from.ReliefInfos);
  for (int32_t sourceId = 1; sourceId <= from.GetReliefInfoCount(); ++sourceId) {
    const TQGM_DisplacementReliefInfo* info = from.GetReliefInfo(sourceId);
    int32_t ownId = 0;
    // With own images A and B and a source whose referenced infos name B and C, source id 1 maps
    // to the present id 2, and source id 2 is appended as id 3.
    if (info->GetReferenced()) {
      for (int32_t id = 1; id <= GetReliefInfoCount() && ownId == 0; ++id)
        if (GetReliefInfo(id)->GetTextureUUID().IsEqual(info->GetTextureUUID())) ownId = id;
    }
    if (ownId == 0) {
      // An info no face uses may name an image the manager has freed since; no face can
      // miss it, so it is left out instead of failing the merge.
      if (!info->GetReferenced() &&
          TQGM_TextureStreamManager::FindTexture(info->GetTextureUUID()) == nullptr)
        continue;
      ownId = AddReliefInfo(info);
      // The copy starts without the mark and gets it when CopyFaceRecord brings in a face that
      // uses it. Otherwise an info that no copied face needs would still be written to the stream.
      GetReliefInfo(ownId)->SetReferenced(false);
    }
    IDMap->SetMapping(sourceId, ownId);
  }
}

void TQGM_MeshInformation_Displacement::CopyFaceRecord(int32_t faceIndex,
                                                       const TQGM_MeshInformation& source,
                                                       int32_t sourceFaceIndex) {
  void* stored = Container->GetRecord(faceIndex);
  const void* from = source.GetContainer().GetRecord(sourceFaceIndex);
  if (stored == nullptr || from == nullptr) return;
  TMeshDisplacementRecord record = Unpack(from);
  if (record.ReliefId != 0) {
    // Without a preceding merge there is no map, and the face keeps its corners but loses its
    // relief.
    const int32_t id = IDMap != nullptr ? IDMap->MapId(record.ReliefId) : 0;
    // Id 0 must not reach GetReliefInfo, which raises for ids below 1.
    if (id != 0) GetReliefInfo(id)->SetReferenced(true);
    record.ReliefId = static_cast<uint16_t>(id);
  }
  Pack(stored, record);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_Displacement::CreateEmpty(
    int32_t faceCount) const {
  // The relief infos are not carried over; the new attachment gets them through
  // MergeResourcesFrom.
  return std::make_unique<TQGM_MeshInformation_Displacement>(faceCount);
}

void TQGM_MeshInformation_Displacement::PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                       int32_t i2) {
  TMeshDisplacementRecord record;
  if (!IsCorner(i0) || !IsCorner(i1) || !IsCorner(i2) || !GetFaceRecord(faceIndex, record))
    return;
  // The corners are read from a copy since the record is overwritten on the way. With (1, 2, 0),
  // corners A, B, C become B, C, A; working in place would put B into the last corner again.
  const TMeshDisplacementRecord old = record;
  record.Corners[0] = old.Corners[i0];
  record.Corners[1] = old.Corners[i1];
  record.Corners[2] = old.Corners[i2];
  SetFaceRecord(faceIndex, record);
}

int64_t TQGM_MeshInformation_Displacement::GetStreamSize() const {
  // With two referenced infos and ten faces this is 64 + 2 * 76 + (52 + 10 * 62) = 888 bytes.
  return DisplacementHeaderSize +
         TQGM_DisplacementReliefInfo::GetStreamSize() * GetReferencedReliefInfoCount() +
         Container->GetStreamSize();
}

void TQGM_MeshInformation_Displacement::SaveToStream(TStream& stream) const {
  uint8_t header[DisplacementHeaderSize] = {};
  PutLE(header + 0, DisplacementMagic, 4);
  PutLE(header + 4, DisplacementVersion, 4);
  // Two counts are stored because infos without the mark are skipped. If ids 1 and 3 of a list of
  // three are referenced, the counts are 2 and 3: the first says how many infos follow, the second
  // bounds the ids they may carry.
  PutLE(header + 8, static_cast<uint32_t>(GetReferencedReliefInfoCount()), 4);
  PutLE(header + 12, static_cast<uint32_t>(GetReliefInfoCount()), 4);
  PutLE(header + 16, DisplacementHeaderSize, 8);
  stream.WriteBuffer(header, DisplacementHeaderSize);
  for (int32_t id = 1; id <= GetReliefInfoCount(); ++id) {
    const TQGM_DisplacementReliefInfo* info = GetReliefInfo(id);
    if (info->GetReferenced()) info->SaveToStream(stream);
  }
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_Displacement::LoadFromStream(TStream& stream) {
  uint8_t header[DisplacementHeaderSize];
  stream.ReadBuffer(header, DisplacementHeaderSize);
  const auto storedCount = static_cast<int32_t>(GetLE(header + 8, 4));
  const auto listCount = static_cast<int32_t>(GetLE(header + 12, 4));
  if (GetLE(header + 0, 4) != DisplacementMagic || GetLE(header + 4, 4) != DisplacementVersion ||
      GetLE(header + 16, 8) != DisplacementHeaderSize)
    InvalidBlock();
  // Taken after the header was read, so it covers just what follows. The counts are tested against
  // it before the map is sized or any info is read, and the product is formed in 64 bits so that
  // it cannot wrap.
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  if (listCount < 0 || listCount > MaxReliefInfoCount || storedCount < 0 ||
      storedCount > listCount ||
      int64_t{storedCount} * TQGM_DisplacementReliefInfo::GetStreamSize() > remaining)
    InvalidBlock();

  // Maps stored ids to the ids the infos get here, as infos already in the list stay in front.
  // With two present and stored ids 1 and 3, these become 3 and 4, and a face naming id 2 ends
  // with 0.
  TReliefInfoIDMap map(listCount);
  for (int32_t i = 0; i < storedCount; ++i) {
    const std::unique_ptr<TQGM_DisplacementReliefInfo> stored =
        TQGM_DisplacementReliefInfo::CreateFromStream(stream);
    if (stored->Id < 1 || stored->Id > listCount) InvalidBlock();
    map.SetMapping(stored->Id, ReliefInfos.AddCopy(stored.get()));
  }
  // The records have to be in place before the loop below can renumber them.
  Container->LoadFromStream(stream);

  // Every id goes through the map, so that ids of infos that were not stored (and ids no list
  // ever had) become 0 instead of naming some other info.
  for (int32_t face = 0; face < Container->GetRecordCount(); ++face) {
    TMeshDisplacementRecord record;
    GetFaceRecord(face, record);
    record.ReliefId = static_cast<uint16_t>(map.MapId(record.ReliefId));
    SetFaceRecord(face, record);
  }
}

void TQGM_MeshInformation_Displacement::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0,
    TVector2f c1, TVector2f c2) {
  // The backup area holds the record of the face before the edit, and all three new corners are
  // computed from it. The face's own record must already exist, but its contents are replaced.
  const uint8_t* area = backup.GetKindData(KindIndex);
  TMeshDisplacementRecord record;
  if (area == nullptr || !GetFaceRecord(faceIndex, record)) return;
  const TMeshDisplacementRecord old = Unpack(area);
  record.ReliefId = old.ReliefId;
  const TMeshDisplacementCorner o0 = old.Corners[0];
  const TMeshDisplacementCorner o1 = old.Corners[1];
  const TMeshDisplacementCorner o2 = old.Corners[2];
  const TVector2f parameters[3] = {c0, c1, c2};
  for (int corner = 0; corner < 3; ++corner) {
    const float s = parameters[corner].x;
    const float t = parameters[corner].y;
    // Old corner 0 has the weight 1 - s - t, corner 1 has s and corner 2 has t. So (0, 0) gives
    // corner 0 itself, and (0.5, 0) the middle between corners 0 and 1.
    const float w = 1.0f - s - t;
    const auto blend = [&](float v0, float v1, float v2) {
      const float a = w * v0;
      const float b = s * v1;
      const float c = t * v2;
      return (a + b) + c;
    };
    TMeshDisplacementCorner result;
    result.U = blend(o0.U, o1.U, o2.U);
    result.V = blend(o0.V, o1.V, o2.V);
    TVector3f d = {blend(o0.Direction.x, o1.Direction.x, o2.Direction.x),
                   blend(o0.Direction.y, o1.Direction.y, o2.Direction.y),
                   blend(o0.Direction.z, o1.Direction.z, o2.Direction.z)};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Opposite directions can cancel: halfway between (1, 0, 0) and (-1, 0, 0) the length is 0,
    // and dividing by it would give NaN. Such short results are kept unscaled.
    if (length > QGM_MeshEpsilon) d = {d.x / length, d.y / length, d.z / length};
    result.Direction = d;
    record.Corners[corner] = result;
  }
  SetFaceRecord(faceIndex, record);
}

void TQGM_MeshInformation_Displacement::InheritFromNeighbours(const TMeshFaceRecord* face) {
  TMeshDisplacementRecord record;
  if (!GetFaceRecord(face->Index, record)) return;
  // A corner lies on two edges and may be met through two neighbours; the flag lets the first one
  // found in edge order win. Corners without a match keep their direction, and the relief id and
  // (u, v) are not changed at all.
  bool given[3] = {};
  for (int32_t position = 0; position < 3; ++position) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, position);
    TMeshDisplacementRecord other;
    if (neighbour == nullptr || !GetFaceRecord(neighbour->Index, other)) continue;
    const TMeshEdgeRecord* edge = FaceEdge(face, position);
    for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2}) {
      const int32_t corner = QGM_GetNodePositionInFace(node, face);
      const int32_t otherCorner = QGM_GetNodePositionInFace(node, neighbour);
      // The sign tests must come before given[corner], because a node not found in the face yields
      // a negative position.
      if (corner < 0 || otherCorner < 0 || given[corner]) continue;
      record.Corners[corner].Direction = other.Corners[otherCorner].Direction;
      given[corner] = true;
    }
  }
  SetFaceRecord(face->Index, record);
}

float TQGM_MeshInformation_Displacement::GetFaceSortKey(int32_t faceIndex) const {
  TMeshDisplacementRecord record;
  // A 16-bit id converts to float exactly, so different ids never share a key.
  return GetFaceRecord(faceIndex, record) ? static_cast<float>(record.ReliefId) : 0.0f;
}
