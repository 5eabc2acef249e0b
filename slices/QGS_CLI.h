// CLI (Common Layer Interface), the layer format of many additive-manufacturing machines: a
// text header, then the layers either as text lines or as binary commands of 16-bit integers
// or 32-bit reals, all in file units of "$$UNITS/" millimetres.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBufferedStreamWriter;
class TRisingProgress;
class TQGS_Slice;

enum TQGS_CLIExportType : uint8_t {
  CLI_EXPORT_ASCII = 1,
  CLI_EXPORT_BINARY_SHORT = 2,  // 16-bit integer steps
  CLI_EXPORT_BINARY_LONG = 3,   // 32-bit reals
};

inline constexpr int32_t CLI_MAX_POLYLINE_POINTS = 65000;
inline constexpr int32_t CLI_MAX_HATCH_BLOCK = 32768;
inline constexpr int32_t CLI_MAX_STEP = 65530;

class TQGS_SliceExporter_CLI : public TQGS_SliceExporter {
public:
  // Writes the header at once. The unit length is millimetres per file unit (positive).
  TQGS_SliceExporter_CLI(TStream* stream, bool ownsStream, int32_t layerCount, float unitLength,
                         float zOffset, TQGS_CLIExportType type, bool writeHatches);
  // Writes into a temporary file beside fileName, which Finish moves over it.
  TQGS_SliceExporter_CLI(const std::string& fileName, int32_t layerCount, float unitLength,
                         float zOffset, TQGS_CLIExportType type, bool writeHatches);
  ~TQGS_SliceExporter_CLI() override;

  int32_t GetFormatID() const override { return QGS_EXPORT_CLI; }
  int32_t GetLayerCount() const override { return LayerCount; }
  float GetZOffset() const override { return ZOffset; }
  void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) override;
  void Finish(TProgressHandler* progress) override;

  // h includes the offset. Binary short raises "Parts outside valid space!" (translated)
  // outside 0 .. 65530 steps.
  void WriteLayerStart(float h);
  // The hatches and polylines of one part under its id.
  void WriteSlice(const TQGS_Slice& slice, int32_t id = 1);
  // 2 open (ends farther apart than the unit length), 1 closed counter-clockwise, 0 clockwise.
  int32_t GetContourDirection(const TQGS_Slice& slice, int32_t contour) const;

  bool WriteHatches = true;
  bool WriteContours = true;
  bool WriteContoursAsHatches = false;

private:
  TQGS_SliceExporter_CLI(TQGS_ExportTarget target, int32_t layerCount, float unitLength,
                         float zOffset, TQGS_CLIExportType type, bool writeHatches);
  void WriteHeader();
  void WriteHatchesOf(const TQGS_Slice& slice, int32_t id);
  void WritePolylines(const TQGS_Slice& slice, int32_t id);
  void WritePoint(float x, float y);
  void Text(const std::string& text);
  void Word(uint16_t value);
  void Int(int32_t value);
  void Real(float value);
  uint16_t Step(float value) const;

  int32_t LayerCount;
  float UnitLength;
  float ZOffset;
  TQGS_CLIExportType Type;
  std::unique_ptr<TBufferedStreamWriter> Writer;
};

struct TQGS_CLILayerEntry {
  int64_t Position;  // where the layer's contents start
  float Z;
};

class TQGS_CLIFile : public TQGS_IndexedSliceFile<TQGS_CLILayerEntry> {
public:
  // Reads the header, indexes the layers and gathers the box. Raises "unknown CLI type!"
  // without "$$ASCII" or "$$BINARY", and refuses a header without "$$HEADEREND" or
  // "$$UNITS/". With a handler, the index pass reports the share of the file read up to 50 %,
  // the box pass the share of the layers up to 100 %, each only when it has grown.
  TQGS_CLIFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_CLIFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  // Outside the layers nothing is read.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // Raises "invalid layer index" outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_CLI; }

  // 1 text, 2 binary.
  int32_t GetExportKind() const { return ExportKind; }
  int64_t GetGeometryStart() const { return GeometryStart; }

private:
  void ReadHeader();
  void IndexASCIILayers(TRisingProgress& progress);
  void IndexBinaryLayers(TRisingProgress& progress);
  void ReadLayer(int32_t layer, TQGS_Slice* target, const TQGS_Position* position);
  void ReadASCIILayer(const TQGS_CLILayerEntry& entry, TQGS_Slice* target, const TQGS_Position* position);
  void ReadBinaryLayer(const TQGS_CLILayerEntry& entry, TQGS_Slice* target,
                       const TQGS_Position* position);
  void AddPoint(float x, float y, float z, TQGS_Slice* target, const TQGS_Position* position,
                float& outX, float& outY);

  int32_t ExportKind = 0;
  float UnitFactor = 0;
  int64_t GeometryStart = 0;
};
