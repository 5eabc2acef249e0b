// The abstract slice exporter: one object per output file that takes the layers in order and
// completes the file in Finish.
#pragma once

#include "foundation/Object.h"

#include <cstdint>

class TProgressHandler;
class TQGS_SliceFile;

// Export format ids, persistent.
enum TQGS_SliceExportFormat : int32_t {
  QGS_EXPORT_SLC = 9,
  QGS_EXPORT_SLI = 10,
  QGS_EXPORT_CLI = 11,
  QGS_EXPORT_SSL = 13,
  QGS_EXPORT_USF = 14,
};

class TQGS_SliceExporter : public TObject {
public:
  virtual int32_t GetFormatID() const = 0;
  virtual int32_t GetLayerCount() const = 0;
  // Writes layer `layer` of the file as the next layer, at height z.
  virtual void ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) = 0;
  // Completes the file. An exporter writing to a named file writes a temporary file beside
  // it, which only Finish moves into place: an export that fails leaves nothing behind.
  virtual void Finish(TProgressHandler* progress) = 0;
  // Added to every height the exporter is given; the export samples that much lower.
  virtual float GetZOffset() const { return 0; }
};
