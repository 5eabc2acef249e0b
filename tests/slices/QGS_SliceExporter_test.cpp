/*
 * Runs the same checks over five slice file formats by pairing each exporter with the reader of
 * its format. A table of factory functions hides the differing constructor arguments, so a test
 * sees only the common exporter and slice file interfaces. Layers go in one by one with
 * ExportLayer, then Finish completes the file, and the reader opens it from disk. One test watches
 * the target's folder around Finish and the exporter's destruction; the other compares layer
 * count, heights and contours after a round trip.
 */
#include "slices/QGS_SliceExporter.h"

#include "slices/QGS_CLI.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_USF.h"
#include "tests/common/ScratchFolder.h"
#include "tests/slices/SliceTestHelpers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace slicetest;

namespace {

class SliceExporterFile : public ScratchFolderTest {};

// Creating and reading are stored as functions taking the file name, so that a test can start
// several exports to one target in turn.
struct TFormat {
  std::string Name;
  // The exporter of a stack of that many layers into the file.
  std::function<std::unique_ptr<TQGS_SliceExporter>(const std::string&, int32_t)> Create;
  std::function<std::unique_ptr<TQGS_SliceFile>(const std::string&)> Read;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid while tests loop over it.
const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> formats = {
      {"SLI",
       [](const std::string& name, int32_t layers) {
         return std::make_unique<TQGS_SliceExporter_SLI>(name, layers, 0.001f, 0);
       },
       [](const std::string& name) { return TQGS_SLIFile::CreateFromFile(name); }},
      {"CLI",
       [](const std::string& name, int32_t layers) {
         return std::make_unique<TQGS_SliceExporter_CLI>(name, layers, 0.01f, 0,
                                                         CLI_EXPORT_BINARY_SHORT, true);
       },
       [](const std::string& name) { return TQGS_CLIFile::CreateFromFile(name, nullptr); }},
      {"SLC",
       [](const std::string& name, int32_t layers) {
         return std::make_unique<TQGS_SliceExporter_SLC>(name, layers, 0.1f, true, 1);
       },
       [](const std::string& name) { return TQGS_SLCFile::CreateFromFile(name, nullptr); }},
      {"SSL",
       [](const std::string& name, int32_t layers) {
         return std::make_unique<TQGS_SliceExporter_SSL>(name, layers, 0.1f, 20);
       },
       [](const std::string& name) { return TQGS_SSLFile::CreateFromFile(name, nullptr); }},
      {"USF",
       [](const std::string& name, int32_t layers) {
         return std::make_unique<TQGS_SliceExporter_USF>(name, layers, 0.001f);
       },
       [](const std::string& name) { return TQGS_USFFile::CreateFromFile(name); }},
  };
  return formats;
}

int32_t LayersRead(const TFormat& format, const std::string& name) {
  return format.Read(name)->GetLayerCount();
}

// Leaves out Finish on purpose, so that the caller decides whether the export is completed. The
// source dies on return, while the exporter lives on.
void ExportTwoLayers(TQGS_SliceExporter& exporter) {
  TMemorySliceFile source({0.1f, 0.2f}, {{UnitSquare()}, {UnitSquare()}});
  for (int32_t i = 0; i < 2; ++i) exporter.ExportLayer(source, i, source.Heights[i]);
}

}  // namespace

TEST_F(SliceExporterFile, OnlyFinishPutsTheFileInPlace) {
  for (const TFormat& format : Formats()) {
    const std::string target = Scratch.File("stack");
    // Written anew for each format, because the previous round left its finished export under this
    // name.
    WriteFile(target, "good");
    {
      auto unfinished = format.Create(target, 2);
      ExportTwoLayers(*unfinished);
      EXPECT_EQ(ReadFile(target), "good") << format.Name;
      // The second name is the exporter's working file, which lies beside the target until the
      // export is finished or dropped.
      EXPECT_EQ(Scratch.Names().size(), 2u) << format.Name;
    }
    EXPECT_EQ(ReadFile(target), "good") << format.Name;
    EXPECT_EQ(Scratch.Names(), std::vector<std::string>{"stack"}) << format.Name;

    // The target still holds "good" here, so Finish has to replace an existing file.
    auto finished = format.Create(target, 2);
    ExportTwoLayers(*finished);
    finished->Finish(nullptr);
    EXPECT_EQ(Scratch.Names(), std::vector<std::string>{"stack"}) << format.Name;
    EXPECT_EQ(LayersRead(format, target), 2) << format.Name;
    // Destroying a finished exporter must not take the file away, as destroying the unfinished one
    // did with its working file.
    finished.reset();
    EXPECT_EQ(LayersRead(format, target), 2) << format.Name;
  }
}

// A part 45 mm high sliced by 0.1 mm from its foot: 451 layers, the last at 45 mm, read back as
// written in every format.
TEST_F(SliceExporterFile, EveryFormatReadsBackTheLayersItWasGiven) {
  constexpr int32_t Layers = 451;
  std::vector<float> heights;
  // Dividing the index keeps rounding errors from adding up as repeated steps of 0.1 would: layer
  // 450 is exactly 45.
  for (int32_t i = 0; i < Layers; ++i) heights.push_back(static_cast<float>(i) / 10);
  TMemorySliceFile source(heights, std::vector<std::vector<Points>>(Layers, {UnitSquare()}));
  for (const TFormat& format : Formats()) {
    SCOPED_TRACE(format.Name);
    const std::string target = Scratch.File("stack");
    auto exporter = format.Create(target, Layers);
    for (int32_t i = 0; i < Layers; ++i) exporter->ExportLayer(source, i, heights[i]);
    exporter->Finish(nullptr);
    exporter.reset();
    const auto back = format.Read(target);
    ASSERT_EQ(back->GetLayerCount(), Layers);
    EXPECT_NEAR(back->GetLayerZ(0), 0, 1e-4);
    EXPECT_NEAR(back->GetLayerZ(Layers - 1), 45, 1e-3);
    // Samples the first, middle and last layer; index 225 lies at 22.5.
    for (const int32_t i : {0, 225, Layers - 1})
      EXPECT_EQ(LoadLayer(*back, i)->GetContourCount(), 1) << i;
  }
}
