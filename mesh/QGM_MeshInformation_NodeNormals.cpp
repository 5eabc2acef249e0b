// Corner normals: defaults, copies, corner permutations, interpolation for split faces and the
// stream form.
#include "mesh/QGM_MeshInformation_NodeNormals.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"

#include <cstring>

namespace {

// Keeps a record of three corner normals per face in the inherited Container and carries it
// through face edits and streams. The edits reach a record through GetRecord and leave without a
// change when it yields nullptr. Splitting a face reads the old normals from the backup and writes
// the blend into the container. Saving puts a fixed header in front of the container's own stream
// form, and loading checks that header before the container reads on.
constexpr uint32_t NormalsMagic = 0x08D4E3AC;
constexpr uint32_t NormalsVersion = 1;
constexpr uint32_t NormalsHeaderSize = 44;

TMeshNodeNormalsRecord Copy(const void* record) {
  TMeshNodeNormalsRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  return copy;
}

bool IsCorner(int32_t i) { return i >= 0 && i < 3; }

}  // namespace

TQGM_MeshInformation_NodeNormals::TQGM_MeshInformation_NodeNormals(int32_t count)
    : TQGM_MeshInformation_FaceRecords(
          count, static_cast<int32_t>(sizeof(TMeshNodeNormalsRecord))) {}

TMeshNodeNormalsRecord* TQGM_MeshInformation_NodeNormals::GetRecord(int32_t faceIndex) const {
  return static_cast<TMeshNodeNormalsRecord*>(Container->GetRecord(faceIndex));
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_NodeNormals::CreateEmpty(
    int32_t faceCount) const {
  return std::make_unique<TQGM_MeshInformation_NodeNormals>(faceCount);
}

// Corner k takes the old normal at the k-th index, so (1, 2, 0) turns A, B, C into B, C, A. An
// index outside 0 to 2 leaves the whole record as it was.
void TQGM_MeshInformation_NodeNormals::PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                      int32_t i2) {
  TMeshNodeNormalsRecord* record = GetRecord(faceIndex);
  if (record == nullptr || !IsCorner(i0) || !IsCorner(i1) || !IsCorner(i2)) return;
  // The copy is needed because each assignment overwrites a normal that a later one may still
  // read: with (1, 0, 2) corner 1 wants the old normal 0, which is gone by then.
  const TMeshNodeNormalsRecord old = *record;
  record->Normals[0] = old.Normals[i0];
  record->Normals[1] = old.Normals[i1];
  record->Normals[2] = old.Normals[i2];
}

int64_t TQGM_MeshInformation_NodeNormals::GetStreamSize() const {
  return NormalsHeaderSize + Container->GetStreamSize();
}

void TQGM_MeshInformation_NodeNormals::SaveToStream(TStream& stream) const {
  // Bytes 12 to 43 stay zero, and LoadFromStream reads them without checking them.
  uint8_t header[NormalsHeaderSize] = {};
  PutUInt32(header + 0, NormalsMagic);
  PutUInt32(header + 4, NormalsVersion);
  PutUInt32(header + 8, NormalsHeaderSize);
  stream.WriteBuffer(header, NormalsHeaderSize);
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_NodeNormals::LoadFromStream(TStream& stream) {
  uint8_t header[NormalsHeaderSize];
  stream.ReadBuffer(header, NormalsHeaderSize);
  if (GetUInt32(header + 0) != NormalsMagic || GetUInt32(header + 4) != NormalsVersion ||
      GetUInt32(header + 8) != NormalsHeaderSize)
    throw EKorvane("invalid mesh information block");
  Container->LoadFromStream(stream);
}

void TQGM_MeshInformation_NodeNormals::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0,
    TVector2f c1, TVector2f c2) {
  const uint8_t* area = backup.GetKindData(KindIndex);
  TMeshNodeNormalsRecord* record = GetRecord(faceIndex);
  if (area == nullptr || record == nullptr) return;
  // The backup area holds the face as it was before the edit, so its first record is taken
  // whatever faceIndex is.
  const TMeshNodeNormalsRecord old = Copy(area);
  const TVector2f parameters[3] = {c0, c1, c2};
  // Every product and sum is a single-precision step.
  const auto blend = [](float n0, float n1, float n2, float w, float s, float t) {
    const float a = w * n0;
    const float b = s * n1;
    const float c = t * n2;
    return (a + b) + c;
  };
  for (int corner = 0; corner < 3; ++corner) {
    const float s = parameters[corner].x;
    const float t = parameters[corner].y;
    // s weighs old corner 1, t old corner 2, and corner 0 gets the rest: (0.25, 0.5) gives the
    // weights 0.25, 0.25 and 0.5.
    const float w = 1.0f - (s + t);
    const TVector3f n0 = old.Normals[0];
    const TVector3f n1 = old.Normals[1];
    const TVector3f n2 = old.Normals[2];
    record->Normals[corner] = {blend(n0.x, n1.x, n2.x, w, s, t), blend(n0.y, n1.y, n2.y, w, s, t),
                               blend(n0.z, n1.z, n2.z, w, s, t)};
  }
}

void TQGM_MeshInformation_NodeNormals::InheritFromNeighbours(const TMeshFaceRecord*) {}
