// The abstract slice exporter: one object per output file that takes the layers in order and
// completes the file in Finish.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Object.h"

class TProgressHandler;
class TQGS_SliceFile;
class TReplacingFileStream;
class TStream;

// Export format ids, persistent.
enum TQGS_SliceExportFormat : int32_t {
  QGS_EXPORT_SLC = 9,
  QGS_EXPORT_SLI = 10,
  QGS_EXPORT_CLI = 11,
  QGS_EXPORT_SSL = 13,
  QGS_EXPORT_USF = 14,
};

// Where an exporter writes: a stream (freed with the exporter when owned), or a new temporary
// file beside a named file, which the exporter's Finish moves over that name; an exporter
// destroyed before removes it, leaving any file of that name as it was.
struct TQGS_ExportTarget {
  TQGS_ExportTarget(TStream* stream, bool ownsStream);
  explicit TQGS_ExportTarget(const std::string& fileName);
  TQGS_ExportTarget(TQGS_ExportTarget&&) noexcept;
  ~TQGS_ExportTarget();

  TStream* Stream;
  std::unique_ptr<TStream> Owned;
  TReplacingFileStream* File = nullptr;
};

class TQGS_SliceExporter : public TObject {
public:
  ~TQGS_SliceExporter() override;
  TQGS_SliceExporter(const TQGS_SliceExporter&) = delete;
  TQGS_SliceExporter& operator=(const TQGS_SliceExporter&) = delete;

  virtual int32_t GetFormatID() const = 0;
  virtual int32_t GetLayerCount() const = 0;
  // Writes layer `layer` of the file as the next layer, at height z.
  virtual void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) = 0;
  // Completes the file. An exporter writing to a named file writes a temporary file beside
  // it, which only Finish moves into place: an export that fails leaves nothing behind.
  virtual void Finish(TProgressHandler* progress) = 0;
  // Added to every height the exporter is given; the export samples that much lower.
  virtual float GetZOffset() const { return 0; }

protected:
  explicit TQGS_SliceExporter(TQGS_ExportTarget target);
  // The last step of Finish: a named file's temporary file takes its place. Nothing for a
  // stream, which stays open.
  void FinishTarget();

  TStream* Stream;

private:
  TQGS_ExportTarget Target;
};
