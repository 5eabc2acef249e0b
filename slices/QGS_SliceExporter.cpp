// The target every slice exporter writes to: a stream, or a named file replaced only when the
// export completes.
#include "slices/QGS_SliceExporter.h"

#include "foundation/FileStreams.h"

TQGS_ExportTarget::TQGS_ExportTarget(TStream* stream, bool ownsStream)
    : Stream(stream), Owned(ownsStream ? stream : nullptr) {}

TQGS_ExportTarget::TQGS_ExportTarget(const std::string& fileName) : Stream(nullptr) {
  auto file = std::make_unique<TReplacingFileStream>(fileName);
  File = file.get();
  Stream = File;
  Owned = std::move(file);
}

TQGS_ExportTarget::TQGS_ExportTarget(TQGS_ExportTarget&&) noexcept = default;
TQGS_ExportTarget::~TQGS_ExportTarget() = default;

TQGS_SliceExporter::TQGS_SliceExporter(TQGS_ExportTarget target)
    : Stream(target.Stream), Target(std::move(target)) {}

TQGS_SliceExporter::~TQGS_SliceExporter() = default;

void TQGS_SliceExporter::FinishTarget() {
  if (Target.File != nullptr) Target.File->finish();
}
