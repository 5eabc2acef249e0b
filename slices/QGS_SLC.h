// SLC, a layer format of contour boundaries: a text header of "-KEYWORD value" pairs ended by
// CR LF 0x1A, 256 reserved bytes, a sampling table and binary layers in millimetres or inches.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSLCSamplingTableEntry {
  float MinimumZ;
  float LayerThickness;
  float LineWidthCompensation;
  float Reserved;
};

// The parsed header; the reader itself uses only the millimetre flag.
struct TSLCHeaderInfo {
  // Reads the header from position 0 and leaves the stream at the data part, directly after
  // the first 0x1A. Raises "invalid SLC header: no end mark" when the first 2,048 bytes hold
  // none (before a zero byte).
  explicit TSLCHeaderInfo(TStream& stream);
  // The value after "-" + name (any case) up to the next "-" (for "extents" the line end),
  // trimmed; empty when the keyword is missing.
  std::string GetHeaderValue(const std::string& name) const;

  bool Millimetres = true;
  uint8_t PartType = 0;  // 1 part, 2 support, 3 web
  std::string Version;
  TOutboxRecord Extents{};
  std::string HeaderText;
  std::string LowerHeaderText;
};

class TQGS_SliceExporter_SLC : public TQGS_SliceExporter {
public:
  // Writes header, reserved bytes and a sampling table of one entry at once.
  TQGS_SliceExporter_SLC(TStream* stream, bool ownsStream, int32_t layerCount,
                         float layerThickness, bool millimetres, uint8_t partType);
  // Writes into a temporary file beside fileName, which Finish moves over it.
  TQGS_SliceExporter_SLC(const std::string& fileName, int32_t layerCount, float layerThickness,
                         bool millimetres, uint8_t partType);
  ~TQGS_SliceExporter_SLC() override;

  int32_t GetFormatID() const override { return QGS_EXPORT_SLC; }
  int32_t GetLayerCount() const override { return LayerCount; }
  void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) override;
  // Rewrites the header with the extents and appends the end record one thickness higher.
  void Finish(TProgressHandler* progress) override;

  // Raises "header too large" when the text does not fit the 512-byte block.
  void WriteHeader();

private:
  TQGS_SliceExporter_SLC(TQGS_ExportTarget target, int32_t layerCount, float layerThickness,
                         bool millimetres, uint8_t partType);
  float ToFile(float value) const { return Millimetres ? value : value / 25.4f; }

  int32_t LayerCount;
  float LayerThickness;
  bool Millimetres;
  uint8_t PartType;
  float LastZ = 0;
  TMOutbox Box;
};

struct TQGS_SLCLayerEntry {
  float Z;            // file units
  int64_t Position;   // of the layer's boundary data
  int64_t WordCount;  // 4-byte values of that data: 2 + 2 x vertices per boundary
  int32_t BoundaryCount;
};

class TQGS_SLCFile : public TQGS_IndexedSliceFile<TQGS_SLCLayerEntry> {
public:
  // Indexes the layers; with a handler, reports the share of the file read after every 100th.
  TQGS_SLCFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_SLCFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // 0 outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_SLC; }
  // The first sampling entry's thickness; 0 without entries.
  float GetLayerThickness() override;

  const TSLCHeaderInfo& GetHeader() const { return *Header; }
  const std::vector<TSLCSamplingTableEntry>& GetSamplingTable() const { return Sampling; }

private:
  std::unique_ptr<TSLCHeaderInfo> Header;
  std::vector<TSLCSamplingTableEntry> Sampling;
  float Scale = 1;
};
