// SLM layer files (also the MTT variant), in the LF record layout: a header of models and
// build styles, a seek table of the layers, the layer records and a CRC-32 record over every
// byte before its value. The reader keeps the header and the layer table and reads a layer
// per request; there is no writer.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_CLF.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TQGS_SLMFileLayer {
  int32_t ZLevel = 0;        // z units
  int64_t SeekPosition = 0;  // 0 when the seek table gave none
};

struct TQGS_SLMFileModelBuildStyle {
  int32_t Id = 0;
  float LaserFocus = 0;
  float LaserPower = 0;
  float LaserSpeed = 0;
  int32_t PointDistance = 0;
  int32_t PointExposureTime = 0;
  int32_t LaserNumber = 0;
};

struct TQGS_SLMFileModel {
  int32_t Id = 0;
  std::string Name;
  int32_t TopSlice = 0;
  std::vector<TQGS_SLMFileModelBuildStyle> BuildStyles;
};

class TQGS_SLMFile : public TQGS_IndexedSliceFile<TQGS_SLMFileLayer> {
public:
  // Reads the top-level records up to the CRC record, which must match; then the seek table
  // at the header's position, and every layer once for the box (progress per layer). The
  // layers are as many as the highest top slice of the models, at least 1.
  TQGS_SLMFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  ~TQGS_SLMFile() override;
  static std::unique_ptr<TQGS_SLMFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  // Polygons become closed contours (the first point appended again), hatches hatch
  // segments, and each point of a point sequence a short hatch segment along x. The slice's
  // z is not set.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // The z level over the z unit; 0 for a layer the seek table gave no position.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_SLM; }
  bool IsInvalidLayer(int32_t) override { return true; }

  const std::vector<TQGS_SLMFileModel>& GetModels() const { return Models; }
  int32_t GetZUnit() const { return ZUnit; }

private:
  void ReadHeader(const TLFRecordHeader& header);
  void ReadModel(const TLFRecordHeader& record);
  void ReadBuildStyle(const TLFRecordHeader& record, TQGS_SLMFileModelBuildStyle& style);
  void ReadSeekTable(const TLFRecordHeader& table);
  void CheckCRCSection(const TLFRecordHeader& record);
  // Reads the layer's coordinates into the slice, or into the box when no slice is given.
  void ReadLayer(int32_t layer, TQGS_Slice* target, const TQGS_Position* position);
  void CheckEntry(const TLFRecordHeader& record, const char* message);

  std::unique_ptr<TLFFormatReader> Reader;
  int32_t VersionMajor = 0;
  int32_t VersionMinor = 0;
  int32_t ZUnit = 1000;
  std::vector<TQGS_SLMFileModel> Models;
  int64_t SeekTablePosition = 0;
  int32_t HighestTopSlice = 0;
  float PointMarkLength = 0.01f;
};
