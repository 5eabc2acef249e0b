// Corner normals of a mesh: one normal per face corner, so that a face can carry smooth-shading
// normals that differ from its geometric normal. Kept through every face edit and stored in the
// information block; nothing normalises them.
#pragma once

#include "mesh/QGM_MeshInformation_FaceRecords.h"

// The normals of a face's first, second and third corner (QGM_GetFaceNodes order).
struct TMeshNodeNormalsRecord {
  TVector3f Normals[3];
};
static_assert(sizeof(TMeshNodeNormalsRecord) == 36);

class TQGM_MeshInformation_NodeNormals : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindNodeNormals;

  // count all-zero records.
  explicit TQGM_MeshInformation_NodeNormals(int32_t count);

  // The record of a face, nullptr outside the records.
  TMeshNodeNormalsRecord* GetRecord(int32_t faceIndex) const;

  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2) override;
  // A 44-byte header, then the record area.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  // Raises "invalid mesh information block" for a header of another kind or version.
  void LoadFromStream(TStream& stream) override;
  // Each new corner takes the weighted sum of the old corner normals, not normalised.
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // Nothing: a face that closes a hole keeps zero normals.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  float GetFaceSortKey(int32_t) const override { return 0.0f; }
};
