// SSL, a text layer format in two versions ("Slice V0": closed contours only; "Slice V20":
// closed and open contours and hatches as numbered groups), in millimetres or inches.
#pragma once

#include "slices/QGS_BufferReader.h"
#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQGS_Slice;

class TBufferReader_SSL : public TBufferReader {
public:
  using TBufferReader::TBufferReader;
  // The next token and the white space after it, within 32 bytes: a longer token raises
  // "Invalid SSL Command Size". TokenStart is where the token began.
  std::string ReadToken();
  // The rest of the line up to CR or LF, then the white space after it.
  std::string ReadLine();
  void SkipWhitespace();
  // Comment lines ("#"), one after the other, with the white space after each.
  void SkipComment();
  // Reads the header up to the first "Z", which it leaves unread. Raises "Invalid SSL Header"
  // without a version, a unit or a "Z".
  void ReadHeader();

  double Scale = 1;  // 25.4 for inches
  int32_t Version = -1;
  bool Inches = false;
  bool HasUnit = false;
  int64_t TokenStart = 0;
  int64_t FirstLayer = -1;
};

class TQGS_SliceExporter_SSL : public TQGS_SliceExporter {
public:
  // Writes the header of the version (0 or 20) at once.
  TQGS_SliceExporter_SSL(TStream* stream, bool ownsStream, int32_t layerCount,
                         float layerThickness, int32_t version);
  // Writes into a temporary file beside fileName, which Finish moves over it.
  TQGS_SliceExporter_SSL(const std::string& fileName, int32_t layerCount, float layerThickness,
                         int32_t version);
  ~TQGS_SliceExporter_SSL() override;

  int32_t GetFormatID() const override { return QGS_EXPORT_SSL; }
  int32_t GetLayerCount() const override { return LayerCount; }
  void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) override;
  void Finish(TProgressHandler* progress) override;
  void WriteSlice(const TQGS_Slice& slice);

  // Version 20: closed contours are written as open ones (group 25) too.
  bool ForceOpenContours = true;

private:
  TQGS_SliceExporter_SSL(TQGS_ExportTarget target, int32_t layerCount, float layerThickness,
                         int32_t version);
  void Text(const std::string& text);
  void Point(float x, float y);

  int32_t LayerCount;
  float LayerThickness;
  int32_t Version;
};

class TQGS_SSLFile : public TQGS_SliceFile {
public:
  // Reads the header and indexes every layer; a malformed layer fails the open.
  TQGS_SSLFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
               const IQGS_SliceManagerInterface* manager);
  ~TQGS_SSLFile() override;
  static std::unique_ptr<TQGS_SSLFile> CreateFromFile(const std::string& fileName,
                                                      TProgressHandler* progress);

  int32_t GetLayerCount() override { return static_cast<int32_t>(Layers.size()); }
  TOutboxRecord GetOutbox() override { return Box; }
  // Raises "invalid layer index" outside the layers.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_SSL; }
  int32_t GetVersion() const { return Reader->Version; }
  bool IsInches() const { return Reader->Inches; }

private:
  struct TLayerEntry {
    float Z;
    float T;
    int64_t Position;
  };
  // Parses the layer after its "Z" into the slice and/or the box; returns the token that
  // ended it.
  std::string ParseLayer(TQGS_Slice* slice, const TQGS_Position* position, bool toBox,
                         float& z, float& t);
  void AddToBox(float x, float y, float z);

  std::unique_ptr<TBufferReader_SSL> Reader;
  std::vector<TLayerEntry> Layers;
  TOutboxRecord Box{};
  bool BoxEmpty = true;
};
