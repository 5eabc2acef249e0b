// USF, korvane's own binary slice format, and the format in which the topological slicer
// hands its layers over: a 248-byte header, a table of 48 bytes per layer, and per layer a
// backward chain of blocks (one contour, or hatch pairs) appended at the end of the stream.
// Offsets count from the start of the USF data, also inside a project stream.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMOutbox;
class TQGS_Slice;

struct TQGS_USFPolyPoint {
  int32_t x, y;
};

// The nearest integer, ties to even; values beyond the 32-bit range are clamped, not-a-number
// gives 0. Every grid coordinate of the slices is made so.
int32_t USFRoundToInt32(long double value);

inline constexpr uint32_t USF_SIGN = 0x7561DE32;
inline constexpr int32_t USF_HEADER_SIZE = 248;
inline constexpr int32_t USF_TABLE_ENTRY_SIZE = 48;
inline constexpr int32_t USF_BLOCK_HEADER_SIZE = 24;
inline constexpr int32_t USF_FLAG_HATCHES = 1;

// One layer-table entry as it lies in memory; written field by field.
struct TQGS_USFLayerEntry {
  int32_t BlockCount = 0;
  int64_t ChainHead = 0;  // offset of the last written block header, 0 without blocks
  float Z = 0;
};

class TQGS_SliceExporter_USF : public TQGS_SliceExporter {
public:
  // Writes the header and a zero table at once; the stream is left at its end.
  TQGS_SliceExporter_USF(TStream* stream, bool ownsStream, int32_t layerCount, float units);
  // Writes into a temporary file beside fileName, which Finish moves over it.
  TQGS_SliceExporter_USF(const std::string& fileName, int32_t layerCount, float units);
  ~TQGS_SliceExporter_USF() override;

  int32_t GetFormatID() const override { return QGS_EXPORT_USF; }
  int32_t GetLayerCount() const override { return LayerCount; }
  void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) override;
  // Widens the box by the z range seen, rewrites header and table.
  void Finish(TProgressHandler* progress) override;

  void WriteHeader();
  void WriteTable();
  // Raises "Invalid LayerCount" when there is no current layer.
  void SetLayerZ(float z);
  void NextLayer();
  // Raises "invalid point count!" for a count below 1.
  void WriteBlockHeader(int32_t layer, int32_t flags, int32_t pointCount);
  void WriteSlice(const TQGS_Slice& slice);
  // Contours lie one after the other in points; with twoPointHatches the two-point contours
  // are collected into one hatch block (the array is reordered in place). A contour of fewer
  // than two points raises "invalid point count!".
  void WriteRawLayer(int32_t layer, TQGS_USFPolyPoint* points, bool twoPointHatches,
                     int32_t contourCount, const int32_t* contourCounts);

  void SetBox(const TOutboxRecord& box);
  const TQGS_USFLayerEntry& GetTableEntry(int32_t layer) const { return Table.at(layer); }
  int32_t GetCurrentLayer() const { return CurrentLayer; }

private:
  TQGS_SliceExporter_USF(TQGS_ExportTarget target, int32_t layerCount, float units);
  TQGS_USFPolyPoint ToPoint(float x, float y) const;

  int32_t LayerCount;
  std::unique_ptr<TMOutbox> Box;
  float Units;
  int64_t TableOffset = USF_HEADER_SIZE;
  std::vector<TQGS_USFLayerEntry> Table;
  int32_t CurrentLayer = 0;
  float CurrentZ = 0;
  float LowestZ = 0;
  float HighestZ = 0;
};

class TQGS_USFFile : public TQGS_SliceFile {
public:
  // Reads the header and the table from the stream's position, which is the start of the USF
  // data. Every count and offset is checked against the stream's size before it is used.
  TQGS_USFFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_USFFile> CreateFromFile(const std::string& fileName);

  int32_t GetLayerCount() override { return LayerCount; }
  TOutboxRecord GetOutbox() override { return Box; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // Raises "invalid usf file layer: <index>" outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_USF; }

  const TQGS_USFLayerEntry& GetTableEntry(int32_t layer) const { return Table.at(layer); }

private:
  int64_t Start;
  int64_t Size;  // bytes of the stream from Start on
  int32_t LayerCount = 0;
  std::vector<TQGS_USFLayerEntry> Table;
  TOutboxRecord Box{};
  int64_t TableOffset = 0;
};
