// Corner colours of a mesh: one colour word per face corner (red in the low byte, then green,
// blue and a fourth channel). Coloured importers fill it, the STL output and the exporters
// derive face colours from it; it also reads the older per-face colour form of kind 0.
#pragma once

#include "mesh/QGM_MeshInformation_FaceRecords.h"

// The colour words of a face's first, second and third corner (QGM_GetFaceNodes order).
struct TMeshColoredNodesRecord {
  uint32_t Colours[3];
};
static_assert(sizeof(TMeshColoredNodesRecord) == 12);

class TQGM_MeshInformation_ColoredNodes : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindColoredNodes;
  // White, fourth channel 0.
  static constexpr uint32_t DefaultColour = 0x00FFFFFF;

  // count records of default colours. With olderForm the next LoadFromStream reads the older
  // per-face form (a record area of one colour word per face) and clears the flag.
  explicit TQGM_MeshInformation_ColoredNodes(int32_t count, bool olderForm = false);

  // The record of a face, nullptr outside the records.
  TMeshColoredNodesRecord* GetRecord(int32_t faceIndex) const;
  // Every channel, the fourth included, is the truncated mean over the three corners.
  static uint32_t GetAverageColour(const TMeshColoredNodesRecord& record);

  void InitFaceRecord(void* record) override;
  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2) override;
  int64_t GetStreamSize() const override;
  // Always the current form: a 44-byte header, then the record area.
  void SaveToStream(TStream& stream) const override;
  void LoadFromStream(TStream& stream) override;
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // Each corner takes the mean of the neighbours' corners at the same node; a corner that no
  // neighbour shares becomes 0xFF000000.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  // 0 for three black corners, 1 for three white ones (the fourth channel ignored).
  float GetFaceSortKey(int32_t faceIndex) const override;

  bool ReadsOlderForm() const { return OlderForm; }

private:
  bool OlderForm;
};
