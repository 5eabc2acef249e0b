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

struct TFormat {
  std::string Name;
  std::function<std::unique_ptr<TQGS_SliceExporter>(const std::string&)> Create;
  std::function<int32_t(const std::string&)> LayersRead;
};

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> formats = {
      {"SLI",
       [](const std::string& name) {
         return std::make_unique<TQGS_SliceExporter_SLI>(name, 2, 0.001f, 0);
       },
       [](const std::string& name) { return TQGS_SLIFile::CreateFromFile(name)->GetLayerCount(); }},
      {"CLI",
       [](const std::string& name) {
         return std::make_unique<TQGS_SliceExporter_CLI>(name, 2, 0.01f, 0, CLI_EXPORT_BINARY_SHORT,
                                                         true);
       },
       [](const std::string& name) {
         return TQGS_CLIFile::CreateFromFile(name, nullptr)->GetLayerCount();
       }},
      // SLC adds the empty layer of its end record.
      {"SLC",
       [](const std::string& name) {
         return std::make_unique<TQGS_SliceExporter_SLC>(name, 2, 0.1f, true, 1);
       },
       [](const std::string& name) {
         return TQGS_SLCFile::CreateFromFile(name, nullptr)->GetLayerCount() - 1;
       }},
      {"SSL",
       [](const std::string& name) {
         return std::make_unique<TQGS_SliceExporter_SSL>(name, 2, 0.1f, 20);
       },
       [](const std::string& name) {
         return TQGS_SSLFile::CreateFromFile(name, nullptr)->GetLayerCount();
       }},
      {"USF",
       [](const std::string& name) {
         return std::make_unique<TQGS_SliceExporter_USF>(name, 2, 0.001f);
       },
       [](const std::string& name) { return TQGS_USFFile::CreateFromFile(name)->GetLayerCount(); }},
  };
  return formats;
}

void ExportTwoLayers(TQGS_SliceExporter& exporter) {
  TMemorySliceFile source({0.1f, 0.2f}, {{UnitSquare()}, {UnitSquare()}});
  for (int32_t i = 0; i < 2; ++i) exporter.ExportLayer(source, i, source.Heights[i]);
}

}  // namespace

TEST_F(SliceExporterFile, OnlyFinishPutsTheFileInPlace) {
  for (const TFormat& format : Formats()) {
    const std::string target = Scratch.File("stack");
    WriteFile(target, "good");
    {
      auto unfinished = format.Create(target);
      ExportTwoLayers(*unfinished);
      EXPECT_EQ(ReadFile(target), "good") << format.Name;
      EXPECT_EQ(Scratch.Names().size(), 2u) << format.Name;
    }
    EXPECT_EQ(ReadFile(target), "good") << format.Name;
    EXPECT_EQ(Scratch.Names(), std::vector<std::string>{"stack"}) << format.Name;

    auto finished = format.Create(target);
    ExportTwoLayers(*finished);
    finished->Finish(nullptr);
    EXPECT_EQ(Scratch.Names(), std::vector<std::string>{"stack"}) << format.Name;
    EXPECT_EQ(format.LayersRead(target), 2) << format.Name;
    finished.reset();
    EXPECT_EQ(format.LayersRead(target), 2) << format.Name;
  }
}
