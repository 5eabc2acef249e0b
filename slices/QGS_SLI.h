// SLI, the binary layer format of laser-sintering machines ("EOS 1993 SLI FILE"): three header
// blocks, the layers as command streams of unsigned 16-bit coordinate steps, and a layer index
// at the end. Coordinates must lie in 0 .. 65530 steps of the file's scale.
#pragma once

#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class TBufferedStreamWriter;
class TQGS_Slice;

inline constexpr int32_t SLI_HEADER_SIZE = 48;
inline constexpr int32_t SLI_MAX_STEP = 65530;
inline constexpr int32_t SLI_MAX_POLYLINE_POINTS = 65000;
inline constexpr int32_t SLI_MAX_HATCH_RUN = 32000;

class TQGS_SliceExporter_SLI : public TQGS_SliceExporter {
public:
  // Writes the three header blocks (176 bytes) at the stream's position, which must be 0.
  TQGS_SliceExporter_SLI(TStream* stream, bool ownsStream, int32_t layerCount, float scale,
                         float zOffset);
  // Writes into a temporary file beside fileName, which Finish moves over it.
  TQGS_SliceExporter_SLI(const std::string& fileName, int32_t layerCount, float scale,
                         float zOffset);
  ~TQGS_SliceExporter_SLI() override;

  int32_t GetFormatID() const override { return QGS_EXPORT_SLI; }
  int32_t GetLayerCount() const override { return LayerCount; }
  float GetZOffset() const override { return ZOffset; }
  // The layer starts at z + z offset and is ended also when loading or writing it raises.
  void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) override;
  // Appends the layer index and rewrites the headers with counts and box.
  void Finish(TProgressHandler* progress) override;

  // z includes the offset. Raises "Parts outside valid space!" (translated) outside the steps.
  void StartLayer(float z);
  // Hatches first, in commands of at most 32000, then one polyline command per contour.
  void WriteSlice(const TQGS_Slice& slice);
  void EndLayer();

  // Every contour segment is written as a hatch instead of a polyline.
  bool ContoursAsHatches = false;

private:
  TQGS_SliceExporter_SLI(TQGS_ExportTarget target, int32_t layerCount, float scale, float zOffset);
  struct TLayerInfo {
    int64_t Position;
    float Z;
  };
  uint16_t ToStep(float value) const;
  void AddToBox(float x, float y);
  void WriteHeaders();

  int32_t LayerCount;
  float Scale;
  float ZOffset;
  std::vector<TLayerInfo> Layers;
  std::unique_ptr<TBufferedStreamWriter> LayerWriter;
  uint32_t PolylineCount = 0;
  uint32_t PointCount = 0;
  uint32_t IndexOffset = 0;
  bool NoPoint = true;
  float MinX = 0, MaxX = 0, MinY = 0, MaxY = 0, MinZ = 0, MaxZ = 0;
};

class TQGS_SLIFile : public TQGS_SliceFile {
public:
  // Reads and checks the headers and the layer index from position 0.
  TQGS_SLIFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_SLIFile> CreateFromFile(const std::string& fileName);

  int32_t GetLayerCount() override { return LayerCount; }
  TOutboxRecord GetOutbox() override { return Box; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // Raises "invalid layer index" outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_SLI; }
  // True outside the layers, for a malformed start-layer command and for a layer without a
  // polyline or hatches command of a non-zero count.
  bool IsInvalidLayer(int32_t layer) override;

private:
  struct TIndexEntry {
    uint16_t ZSteps;
    uint32_t Offset;
  };
  // Seeks to the layer's start command, checks it and returns the layer's z steps.
  uint16_t OpenLayer(int32_t layer);

  uint32_t HeaderSize = 0;
  int32_t LayerCount = 0;
  std::vector<TIndexEntry> Index;
  TOutboxRecord Box{};
};
