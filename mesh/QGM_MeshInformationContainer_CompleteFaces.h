// The record store of the information attachments: one record per face slot in blocks that
// never move, stored as a record area with its own header.
#pragma once

#include "foundation/FastBuffers.h"
#include "mesh/QGM_MeshInformation.h"

class TQGM_MeshInformationContainer_CompleteFaces : public TQGM_MeshInformationContainer {
public:
  // count zero-filled records of recordSize bytes.
  TQGM_MeshInformationContainer_CompleteFaces(int32_t count, int32_t recordSize);

  int32_t GetRecordCount() const override { return Records.Count(); }
  void* AddRecord(int32_t faceIndex) override;
  void* GetRecord(int32_t faceIndex) const override;
  // The 52-byte header and the records.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  // Replaces the records with the stored ones, read with this container's record size.
  void LoadFromStream(TStream& stream) override;
  void Clear() override { Records.Clear(); }

private:
  TGenericRecordBuffer Records;
};
