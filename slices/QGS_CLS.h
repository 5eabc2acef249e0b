// CLS, a binary layer format of laser-melting machines: up to four 256-byte header blocks of
// text ("concept laser slice file version 0003;" or "0004;"), then keyword records in upper-case
// letters with little-endian int32 fields in 1/10000 mm. There is no writer.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_BufferReader.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reads keywords and their fields from a stream (not owned) through a 4096-byte buffer.
// Reading past the end raises "ran into EOF".
class TCLSFileParser : public TBufferReader {
public:
  explicit TCLSFileParser(TStream& stream) : TBufferReader(stream, 4096) {}

  uint8_t ReadByte();
  int32_t ReadInt32();
  // Upper-case letters and "_", zero bytes before the first letter skipped. It ends before
  // any other byte, right after it spells a keyword of the format (so an int32 that starts
  // with a letter stays a field), and after 18 letters at the latest. May be empty.
  std::string ReadKeyword();
  bool IsEOF() { return Peek() < 0; }
};

struct TQGS_CLSLayerEntry {
  float Z;
  int64_t Position;  // right after the layer's "NEW_LAYER" record
};

class TQGS_CLSFile : public TQGS_SliceFile {
public:
  // Reads the header and walks every record once for the layer table and the box. Raises
  // "could not read header", "invalid cls header", "invalid cls version: " + version,
  // "PointCount < 0" and "parse error at file position: " + position.
  TQGS_CLSFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_CLSFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  int32_t GetLayerCount() override { return static_cast<int32_t>(Layers.size()); }
  TOutboxRecord GetOutbox() override { return Box; }
  // One contour per border; a closed border whose last point differs from its first gains
  // the first point again. Raises "List index out of bounds (<index>)" outside the layers.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_CLS; }

  // Version 4 borders carry a closed flag; version 3 borders are all closed.
  bool IsVersion4() const { return Version4; }
  int64_t GetDataStart() const { return DataStart; }

private:
  const TQGS_CLSLayerEntry& Entry(int32_t layer) const;

  std::vector<TQGS_CLSLayerEntry> Layers;
  TOutboxRecord Box{};
  bool Version4 = false;
  int64_t DataStart = 0;
};
