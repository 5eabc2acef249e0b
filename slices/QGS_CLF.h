// LF, a binary layout of nested tagged records (id and length as variable-length integers)
// shared by two layer-file formats, and CLF, the layer files that name themselves
// "Arcam Layer File". The reader keeps the header and the layer table and reads a layer per
// request; there is no writer.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_BufferReader.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TLFRecordHeader {
  int32_t Id = 0;
  int64_t StartPosition = 0;    // of the record's id
  int64_t Length = 0;           // content bytes
  int64_t ContentPosition = 0;  // right after the length
  int64_t End() const { return ContentPosition + Length; }
};

// Reads the LF primitives from a stream (not owned) through a buffer, from the stream's
// position when created. Reading past the end of the stream raises "Stream read error", and
// so does a block or a skip longer than the bytes that remain, before anything is allocated.
class TLFFormatReader : public TBufferReader {
public:
  explicit TLFFormatReader(TStream& stream) : TBufferReader(stream, 4096) {}

  // The first byte's top three bits count the bytes that follow (big-endian below its low
  // five bits): 05 is 5, 21 00 and 40 01 00 are 256. At most 61 bits, never negative.
  int64_t ReadVarInt();
  // A variable-length integer taken as its low 32 bits, signed: ids, counts, z levels.
  int32_t ReadInt32();
  float ReadFloat32();
  TLFRecordHeader ReadRecordHeader();
  // True while the position lies before the record's end.
  bool IsInsideRecord(const TLFRecordHeader& record) const;
  // Passes over the content; call it right after ReadRecordHeader.
  void SkipRecord(const TLFRecordHeader& record);
  // 8-bit text ended by one byte the length counts. Nothing is read for a length of 0 or
  // less or above 65535: the text is empty.
  std::string ReadString(int64_t length);
  // UTF-16LE text ended by one unit, returned as UTF-8; the same limits.
  std::string ReadWideString(int64_t length);
  void ReadBlock(void* target, int64_t count);
  // Sized to the count once the stream is known to hold that many bytes.
  void ReadBlock(std::vector<uint8_t>& target, int64_t count);
  void Skip(int64_t count);
  // A position beyond the end raises "Stream read error", as reading there would.
  void SetPosition(int64_t position);

private:
  uint8_t ReadByte();
};

struct TQGS_CLFFileLayer {
  float Z = 0;
  int64_t SeekPosition = 0;  // 0 when the layer list gave none
};

struct TQGS_CLFFileModel {
  int32_t Id = -1;
  std::string Name;
  TOutboxRecord Box{};
  float LayerThickness = 0.1f;
  std::string Text;
};

class TQGS_CLFFile : public TQGS_SliceFile {
public:
  // Reads the top-level records up to the end record: the header (which must come before
  // the layer list) and the layer list.
  TQGS_CLFFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  ~TQGS_CLFFile() override;
  static std::unique_ptr<TQGS_CLFFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  int32_t GetLayerCount() override { return LayerCount; }
  // The header's box, whatever the models carry.
  TOutboxRecord GetOutbox() override { return Box; }
  // Closed polygons gain their first point again, open ones stay, hatch pairs become hatch
  // segments; the slice's z is not set.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // 0 for a layer the layer list gave no position.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_CLF; }
  bool IsInvalidLayer(int32_t) override { return true; }

  const std::vector<TQGS_CLFFileModel>& GetModels() const { return Models; }
  int32_t GetVersionMajor() const { return VersionMajor; }
  int32_t GetVersionMinor() const { return VersionMinor; }

private:
  void ReadHeader(const TLFRecordHeader& header);
  void ReadModel(const TLFRecordHeader& model);
  void ReadLayerList(const TLFRecordHeader& list);
  // Raises the message when the value did not fill its record.
  void CheckEntry(const TLFRecordHeader& record, const char* message);

  std::unique_ptr<TLFFormatReader> Reader;
  int32_t VersionMajor = 0;
  int32_t VersionMinor = 0;
  int32_t LayerCount = 0;
  TOutboxRecord Box{};
  std::vector<TQGS_CLFFileModel> Models;
  std::vector<TQGS_CLFFileLayer> Layers;
};
