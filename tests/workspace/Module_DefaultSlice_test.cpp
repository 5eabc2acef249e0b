/*
 * Slices boxes and wedges through the module's own export and compares the files read back with
 * areas worked out by formula. Blocks are written as binary STL, imported into the mesh tree and
 * exported by the "default_slice_export" event. The module then opens its dialog through
 * PartDialogs.Run, which hands the form to the test's Answer function, so Answer has to be set
 * before the event is raised. The written file is read again by the reader of its format and
 * checked layer by layer, for most shapes also against a direct run of the slicer. The last tests
 * cover the request that sends selected parts to a slice group.
 */
#include "workspace/Module_Default.h"

#include "foundation/Config.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/FileImportList.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_SharedOGLModels.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "slicebench/QGS_SliceObject.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slicebench/form_NewSliceExport.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_USF.h"
#include "slices/QTCTopologySlicer.h"
#include "tests/RaisedMessage.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "tests/slices/SliceTestHelpers.h"
#include "tests/workspace/DefaultModuleFixture.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "tests/render/ModelTestGL.h"
#include "tests/render/QuietEngine.h"
#include "workspace/Engine_Default.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_korvane.h"
#include "workspace/form_CalculationThread.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

namespace {

// A block on a square base whose top rises along x from Low above its bottom (at x = X) to
// High (at x = X + Side): a box where the two are equal, a wedge where they differ.
struct TBlock {
  float X;
  float Bottom;
  float Side;
  float Low;
  float High;

  // Low and High count from Bottom, so a wedge at 0.3 ends at 0.3 + 20 = 20.3.
  float Top() const { return Bottom + std::max(Low, High); }
  // The area of the section at height z. A face lying in the plane counts as just above it, so
  // the plane through the bottom cuts nothing and the one through the top the full top.
  float SectionArea(float z) const {
    // Absorbs rounding in layer heights read back from files: a 20 mm cube cut at 20.0005 still
    // counts as full, and at 0.0005 as not yet cut.
    constexpr float Slack = 0.001f;
    const float h = z - Bottom;
    if (h <= Slack || h > std::max(Low, High) + Slack) return 0;
    // Below the lower edge of the top the section is the whole square. For a box this line also
    // answers for every remaining height, so the division by High - Low below is never reached
    // with zero.
    if (h <= std::min(Low, High) + Slack) return Side * Side;
    // Above the lower edge only the part towards the high side is left. For the 10 to 20 wedge at
    // h = 15 that is 100 * (20 - 15) / 10 = 50.
    return Side * Side * std::min(1.0f, (std::max(Low, High) - h) / std::fabs(High - Low));
  }
  void WriteStl(const std::string& fileName) const {
    std::ofstream file(fileName, std::ios::binary);
    // Binary STL is an 80 byte header, a 4 byte facet count and 50 bytes per facet, here 80 + 4 +
    // 12 * 50 = 684 bytes. The initializer fills the rest of the header with zeros. Numbers go out
    // in the byte order of the machine, which has to be little-endian for the format.
    char header[80] = "block";
    file.write(header, 80);
    const uint32_t count = 12;
    file.write(reinterpret_cast<const char*>(&count), 4);
    // Corners of a unit cube, 0 to 3 at the bottom and 4 to 7 at the top; they are scaled when
    // written.
    const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Two triangles per side, with corners running counter-clockwise seen from outside. Keep that
    // order when changing the table, since the normals written are zero and only the order tells
    // inside from outside.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces) {
      const float normal[3] = {0, 0, 0};
      file.write(reinterpret_cast<const char*>(normal), 12);
      for (int i : f) {
        // The height depends on x alone, which makes the slope. It is multiplied by the corner's
        // own 0 or 1, so bottom corners stay at Bottom whichever height is picked.
        const float top = v[i][0] == 0 ? Low : High;
        const float corner[3] = {X + static_cast<float>(v[i][0]) * Side,
                                 static_cast<float>(v[i][1]) * Side,
                                 Bottom + static_cast<float>(v[i][2]) * top};
        file.write(reinterpret_cast<const char*>(corner), 12);
      }
      // Ends the facet with its two byte attribute field; without it every later facet would be
      // read from the wrong offset.
      file.write("\0\0", 2);
    }
  }
};

// The arguments come in another order than the fields: Cube(10, 0.3f, 20) is 10 mm wide, starts at
// z 0.3 and stands at x = 20.
TBlock Cube(float side, float bottom = 0, float x = 0) { return {x, bottom, side, side, side}; }
// 10 mm square, its top sloping from 10 to 20 above its bottom.
TBlock Wedge(float bottom = 0, float x = 0) { return {x, bottom, 10, 10, 20}; }

// One export through the menu: the parts, the layer size typed, the size stored by the last
// export, and the start typed (none: the dialog's own, the parts' bottom).
struct TStackRow {
  const char* Name;
  std::vector<TBlock> Parts;
  const char* Size;
  float Stored;
  const char* Start;
};

// The format test runs the first row, and for CLI the first two, by index, so a row put in front
// changes what it covers. Parts within one row must not share an x range, because both the
// imported part and its contours are found by x.
const TStackRow StackRows[] = {
    {"20 mm cube at 0.5", {Cube(20)}, "0.5", 0.1f, nullptr},
    {"10 mm cube at 0.2 after 0.5", {Cube(10)}, "0.2", 0.5f, nullptr},
    {"cube from z 10 to 20", {Cube(10, 10)}, "0.5", 0.1f, nullptr},
    {"wedge", {Wedge()}, "0.5", 0.1f, nullptr},
    {"cubes of 10 and 20 mm together", {Cube(10), Cube(20, 0, 20)}, "0.5", 0.1f, nullptr},
    {"wedge at z 0.3", {Wedge(0.3f)}, "0.5", 0.1f, nullptr},
    {"start typed 0.25", {Wedge()}, "0.5", 0.1f, "0.25"},
    {"cube start typed 0.25", {Cube(20)}, "0.5", 0.1f, "0.25"},
    {"size not dividing the height", {Cube(10), Wedge(0, 20)}, "0.3", 0.3f, nullptr},
    {"wedge at 0.2 after 0.5", {Wedge()}, "0.2", 0.5f, nullptr},
    {"cube at z 0.3 at 0.2 after 0.3", {Cube(10, 0.3f, 20)}, "0.2", 0.3f, nullptr},
};

// Shoelace formula: the cross products of neighbouring points add up to twice the area, 200 for a
// 10 mm square. The sign, which depends on the direction of the contour, is dropped at the end.
double ContourArea(const slicetest::Points& points) {
  double twice = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i)
    twice += static_cast<double>(points[i].first) * points[i + 1].second -
             static_cast<double>(points[i + 1].first) * points[i].second;
  // Adds the edge from the last point back to the first. Where a contour already repeats its first
  // point this term is zero, so both ways of storing a closed contour give the same area.
  if (!points.empty())
    twice += static_cast<double>(points.back().first) * points.front().second -
             static_cast<double>(points.front().first) * points.back().second;
  return std::fabs(twice) / 2;
}

// Per layer of a file: its height, and the area and contour count of the block's contours
// (those within its x range).
struct TBlockLayer {
  float Z;
  double Area;
  int32_t Contours;
};

std::vector<TBlockLayer> BlockLayers(TQGS_SliceFile& file, const TBlock& block) {
  std::vector<TBlockLayer> layers;
  for (int32_t i = 0; i < file.GetLayerCount(); ++i) {
    // Layers without a matching contour stay in the result with zero area and count, so the index
    // still equals the layer number of the file.
    TBlockLayer layer{file.GetLayerZ(i), 0, 0};
    const std::unique_ptr<TQGS_Slice> slice = slicetest::LoadLayer(file, i);
    for (const slicetest::Points& contour : slicetest::AllContours(*slice)) {
      if (contour.empty()) continue;
      const auto [low, high] = std::minmax_element(
          contour.begin(), contour.end(), [](auto a, auto b) { return a.first < b.first; });
      // Keeps contours that lie wholly within the block's x range plus 0.5 mm for rounding. A
      // block from 0 to 10 accepts -0.5 to 10.5 and so leaves out a neighbour starting at 20.
      // Areas are simply added, so a hole would count as extra area.
      if (low->first < block.X - 0.5f || high->first > block.X + block.Side + 0.5f) continue;
      layer.Area += ContourArea(contour);
      ++layer.Contours;
    }
    layers.push_back(layer);
  }
  return layers;
}

// The parts workspace with boxes imported from binary STL files; the slice export dialog is
// answered by the test, the calculation dialog runs for real on the Qt event loop.
class DirectSlicing : public DefaultModule {
protected:
  // The dispatcher, message handler and empty slice tree are in place before the base creates the
  // module. The config values are set afterwards, because each accepted export stores its format
  // and layer size and would otherwise influence the next test.
  void SetUp() override {
    SetMainThreadDispatcher(&Dispatcher);
    // Messages are recorded and answered with OK, so none of them waits for a user and a test can
    // require that there were none.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      return mrOk;
    });
    FreeSliceTreeHandler();
    DefaultModule::SetUp();
    TConfigHandler& config = ConfigHandler();
    config.SetInt("slicing", "directslicedefaultformat", 0, true);
    config.SetFloat("slicing", "directslicedefaultlayersize", 0.1f, true);
    Module->PartDialogs.Run = [this](QDialog& dialog) -> int32_t {
      if (auto* form = dynamic_cast<TNewSliceExportForm*>(&dialog)) {
        ++Opened;
        // Without an Answer the export dialog counts as cancelled, so a test that forgets to set
        // one exports nothing.
        return Answer ? Answer(*form) : mrCancel;
      }
#if defined(__SANITIZE_THREAD__)
      // Painting in Qt's own thread pool, which ThreadSanitizer cannot follow, stays out of the
      // race check: the module's wait for the thread serves its events instead.
      return mrNone;
#else
      return dialog.exec();
#endif
    };
  }
  // The base is taken down first, while both hooks still work. They are then removed because they
  // refer to members of this fixture, which is about to be destroyed.
  void TearDown() override {
    DefaultModule::TearDown();
    SetMessageDialogHandler({});
    SetMainThreadDispatcher(nullptr);
  }

  void ImportBoxes(int32_t count) {
    TFileImportList files;
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = "cube" + std::to_string(i) + ".stl";
      // Boxes of 10 mm stand 20 mm apart, so three of them cover x 0 to 10, 20 to 30 and 40 to 50.
      WriteBinaryStlBox(Scratch.File(name), 10, 20.0f * i, 0, 0);
      files.Add(Scratch.File(name))->SetNameFromFileName(name);
    }
    Module->ImportFiles(&files, false);
  }
  // Chooses the page of the format, names its file and the layer size, and clicks OK.
  static int32_t Export(TNewSliceExportForm& form, int32_t formatId, const std::string& file,
                        const char* layerSize) {
    for (int32_t i = 0; i < form.GetPageCount(); ++i)
      if (form.GetPage(i)->GetFormatID() == formatId) {
        // The first entry of the combo box stands for no format, so page i belongs to entry i + 1.
        form.ComboBox_Format->setCurrentIndex(i + 1);
        form.GetPage(i)->Edit_FileName->setText(QString::fromStdString(file));
      }
    form.Edit_LayerSize->setText(layerSize);
    // A click on a disabled button does nothing in Qt, so if the form refuses its input the result
    // returned below is not that of an accepted dialog.
    form.Button_OK->click();
    return form.result();
  }

  using TReader = std::function<std::unique_ptr<TQGS_SliceFile>(const std::string&)>;

  // A new project with the row's parts, all selected, exported in the format with the row's
  // start and size after the row's stored size; the file read back must hold every part whole,
  // each layer cut at its own height as Slice Part cuts at that height.
  void ExportAndCheck(const TStackRow& row, int32_t format, const std::string& file,
                      const TReader& read) {
    SCOPED_TRACE(row.Name);
    // Removes the parts of the previous row, which would otherwise be selected and exported too.
    Module->NewProject();
    // Deliberately stored before the dialog opens: the size typed by the test has to win over it,
    // as in the row that types 0.2 after 0.5.
    ConfigHandler().SetFloat("slicing", "directslicedefaultlayersize", row.Stored, true);
    TFileImportList files;
    for (size_t j = 0; j < row.Parts.size(); ++j) {
      const std::string name = "block" + std::to_string(j) + ".stl";
      row.Parts[j].WriteStl(Scratch.File(name));
      files.Add(Scratch.File(name))->SetNameFromFileName(name);
    }
    Module->ImportFiles(&files, false);
    // A failed ASSERT leaves only this helper, so the caller goes on with its next row.
    ASSERT_EQ(Tree().GetMeshCount(), static_cast<int32_t>(row.Parts.size()));
    Tree().SetAllSelected(true);

    // Rows share one file name, and a file left by the row before would let the existence check
    // below pass without any export.
    std::filesystem::remove(file);
    float start = 0, end = 0, size = 0;
    // The function holds references to locals of this call, so it must not run after the helper
    // has returned. A later export in the same test has to set its own Answer first.
    Answer = [&](TNewSliceExportForm& form) {
      if (row.Start != nullptr) form.Edit_StartZ->setText(row.Start);
      if (auto* cli = dynamic_cast<TCLIExportFrame*>(form.GetPage(1)))
        cli->ComboBox_ExportType->setCurrentIndex(0);
      const int32_t result = Export(form, format, file, row.Size);
      // Read after OK, so the checks below work with the values the form settled on and not with
      // the typed text.
      start = form.StartZ;
      end = form.EndZ;
      size = form.LayerSize;
      return result;
    };
    // The call returns only when the export is done, unlike a queued event, so the file can be
    // checked at once.
    ModuleEventHandler().CallNotify("default_slice_export", nullptr);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FLOAT_EQ(size, std::stof(row.Size));
    std::unique_ptr<TQGS_SliceFile> back = read(file);

    for (size_t j = 0; j < row.Parts.size(); ++j) {
      const TBlock& block = row.Parts[j];
      SCOPED_TRACE("part " + std::to_string(j));
      TQGM_MeshTreeMesh* part = nullptr;
      // Finds the part by its left edge, so the check does not rely on the tree keeping the order
      // of import.
      for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
        if (std::fabs(Tree().GetMesh(i)->Outbox.Minimum.x - block.X) < 0.001f)
          part = Tree().GetMesh(i);
      ASSERT_NE(part, nullptr);
      ASSERT_NEAR(part->Outbox.Minimum.z, block.Bottom, 0.0001f);
      ASSERT_NEAR(part->Outbox.Maximum.z, block.Top(), 0.0001f);

      // Covers the whole file, including heights above this part when another part is taller;
      // there the expected area is 0.
      const std::vector<TBlockLayer> layers = BlockLayers(*back, block);
      // Every layer holds the section at its own height.
      for (const TBlockLayer& layer : layers)
        EXPECT_NEAR(layer.Area, block.SectionArea(layer.Z), 0.2) << "layer at " << layer.Z;

      // The sections stack up to the part's height where the size divides it, and the highest
      // one lies at the last height of the export not above the part's top.
      const auto sections = std::count_if(layers.begin(), layers.end(),
                                          [](const TBlockLayer& l) { return l.Contours > 0; });
      const float height = block.Top() - block.Bottom;
      const double layersInHeight = height / size;
      // A 20 mm cube at 0.5 gives 40, and 40 layers must hold a section, the one in its bottom
      // plane being empty. At 0.3 a 10 mm cube gives 33.33, so no whole stack can match and the
      // check is left out.
      if (std::fabs(layersInHeight - std::nearbyint(layersInHeight)) < 0.001) {
        EXPECT_NEAR(static_cast<double>(sections) * size, height, 0.001);
      }
      // Whole steps from the start to the part's top or the export's end, whichever is lower. The
      // 0.001 keeps a quotient just below a whole number from losing a step: 10 / 0.2f is about
      // 49.9999993 and has to count as 50.
      const double steps =
          std::floor((std::min(block.Top(), end) - start) / static_cast<double>(size) + 0.001);
      const float topHeight = static_cast<float>(start + steps * size);
      // Layers run upwards, so the last one with a contour is the highest. The value stays empty
      // when the part was never cut, which the check below reports.
      std::optional<TBlockLayer> highest;
      for (const TBlockLayer& layer : layers)
        if (layer.Contours > 0) highest = layer;
      ASSERT_TRUE(highest.has_value());
      EXPECT_NEAR(highest->Z, topHeight, 0.001f);

      // Slice Part of the same part gives the same section wherever it cuts at the same height.
      const float bottom = std::max(part->Outbox.Minimum.z, start);
      const float top = std::min(part->Outbox.Maximum.z, end);
      const auto slicer = TQTCTopologySlicer::CreateSimple(
          part->GetMeshEntry()->GetMesh(), size, 0.001f, &part->Matrix, bottom, top + size);
      TMemoryStream stream;
      slicer->WriteUSF(stream, nullptr, {});
      // After writing, the stream stands at its end, and the reader needs it at the start.
      stream.SetPosition(0);
      TQGS_USFFile slicePart(&stream, false, nullptr, nullptr);
      // Counts the heights found in both results; without it the comparison could pass by never
      // comparing anything.
      int32_t shared = 0;
      for (const TBlockLayer& reference : BlockLayers(slicePart, block))
        for (const TBlockLayer& layer : layers)
          if (std::fabs(layer.Z - reference.Z) < 0.0005f) {
            ++shared;
            EXPECT_NEAR(layer.Area, reference.Area, 0.05) << "layer at " << layer.Z;
            EXPECT_EQ(layer.Contours, reference.Contours) << "layer at " << layer.Z;
          }
      // Shared heights are demanded only when the start is a whole multiple of the layer size. A
      // start of 10 at 0.5 gives 20 and qualifies; 0.25 at 0.5 gives 0.5 and 0.3 at 0.2 gives 1.5,
      // where the two runs may cut at different heights.
      const bool onItsGrid =
          std::fabs(start / size - std::nearbyint(start / size)) < 0.001f;
      if (onItsGrid) {
        EXPECT_GT(shared, 0);
      }
    }
    EXPECT_TRUE(Messages.empty());
  }

  TQtMainThreadDispatcher Dispatcher;
  // Proposed file names point into the scratch folder.
  TScopedVariable Documents{"XDG_DOCUMENTS_DIR", Scratch.GetPath().c_str()};
  // Plays the user in the export dialog: it may read and fill the form, and its return value is
  // the dialog result the module sees.
  std::function<int32_t(TNewSliceExportForm&)> Answer;
  // Counts export dialogs only, not the calculation dialog.
  int32_t Opened = 0;
  std::vector<std::string> Messages;
};

TEST_F(DirectSlicing, TheCurrentPartIsWrittenInEachFormatAndReadsBackLayerByLayer) {
  ImportBoxes(1);
  // 0 to 10 by 0.25: Ceil((10 + 0.025) / 0.25) = 41 layers in every format.
  struct Case {
    int32_t Format;
    const char* Extension;
    int32_t Layers;
    std::function<std::unique_ptr<TQGS_SliceFile>(const std::string&)> Read;
  };
  const Case cases[] = {
      {QGS_EXPORT_SLI, "sli", 41,
       [](const std::string& f) { return TQGS_SLIFile::CreateFromFile(f); }},
      {QGS_EXPORT_CLI, "cli", 41,
       [](const std::string& f) { return TQGS_CLIFile::CreateFromFile(f, nullptr); }},
      {QGS_EXPORT_USF, "usf", 41,
       [](const std::string& f) { return TQGS_USFFile::CreateFromFile(f); }},
      {QGS_EXPORT_SLC, "slc", 41,
       [](const std::string& f) { return TQGS_SLCFile::CreateFromFile(f, nullptr); }},
      {QGS_EXPORT_SSL, "ssl", 41,
       [](const std::string& f) { return TQGS_SSLFile::CreateFromFile(f, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Extension);
    const std::string file = Scratch.File(std::string("cube.") + c.Extension);
    Answer = [&](TNewSliceExportForm& form) { return Export(form, c.Format, file, "0.25"); };
    ModuleEventHandler().CallNotify("default_slice_export", nullptr);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::unique_ptr<TQGS_SliceFile> back = c.Read(file);
    ASSERT_EQ(back->GetLayerCount(), c.Layers);
    // Twenty layers of 0.25 are 5 mm. Only the distance is compared, so an offset shared by all
    // layers of a format goes unnoticed here.
    EXPECT_NEAR(back->GetLayerZ(20) - back->GetLayerZ(0), 5.0f, 0.01f);
    std::unique_ptr<TQGS_Slice> middle = slicetest::LoadLayer(*back, 20);
    ASSERT_EQ(middle->GetContourCount(), 1);
    const slicetest::Points square = slicetest::ContourPoints(*middle, 0);
    // Starts beyond any real coordinate, so the first point replaces both values.
    float minX = 1e9f, maxX = -1e9f;
    for (auto [x, y] : square) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    }
    EXPECT_NEAR(minX, 0, 0.02f);
    EXPECT_NEAR(maxX, 10, 0.02f);
    // An accepted export stores its format and layer size as the next defaults.
    EXPECT_EQ(ConfigHandler().GetInt("slicing", "directslicedefaultformat"), c.Format);
    EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("slicing", "directslicedefaultlayersize"), 0.25f);
  }
  EXPECT_TRUE(Messages.empty());

  // Each format holds the whole part at the heights it writes: the stack table's first row in
  // every format, and in CLI its first two.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Extension);
    for (size_t r = 0; r < (c.Format == QGS_EXPORT_CLI ? 2u : 1u); ++r)
      ExportAndCheck(StackRows[r], c.Format, Scratch.File(std::string("stack.") + c.Extension),
                     c.Read);
  }
}

TEST_F(DirectSlicing, EveryPartIsWrittenWholeEachLayerCutAtItsOwnHeight) {
  for (const TStackRow& row : StackRows)
    ExportAndCheck(row, QGS_EXPORT_USF, Scratch.File("stack.usf"),
                   [](const std::string& f) { return TQGS_USFFile::CreateFromFile(f); });
}

TEST_F(DirectSlicing, EverySelectedPartIsWrittenInEachFormatAndTheRangeCoversThemAll) {
  // A 10 mm box at the origin and a 20 mm box beside it: above 10 only the tall one is cut.
  WriteBinaryStlBox(Scratch.File("small.stl"), 10, 0, 0, 0);
  WriteBinaryStlBox(Scratch.File("tall.stl"), 20, 20, 0, 0);
  TFileImportList files;
  for (const char* name : {"small.stl", "tall.stl"})
    files.Add(Scratch.File(name))->SetNameFromFileName(name);
  Module->ImportFiles(&files, false);
  ASSERT_EQ(Tree().GetMeshCount(), 2);
  Tree().SetAllSelected(true);
  // 0 to 20 by 0.5: Ceil((20 + 0.05) / 0.5) = 41 layers in every format.
  struct Case {
    int32_t Format;
    const char* Extension;
    int32_t Layers;
    std::function<std::unique_ptr<TQGS_SliceFile>(const std::string&)> Read;
  };
  const Case cases[] = {
      {QGS_EXPORT_SLI, "sli", 41,
       [](const std::string& f) { return TQGS_SLIFile::CreateFromFile(f); }},
      {QGS_EXPORT_CLI, "cli", 41,
       [](const std::string& f) { return TQGS_CLIFile::CreateFromFile(f, nullptr); }},
      {QGS_EXPORT_USF, "usf", 41,
       [](const std::string& f) { return TQGS_USFFile::CreateFromFile(f); }},
      {QGS_EXPORT_SLC, "slc", 41,
       [](const std::string& f) { return TQGS_SLCFile::CreateFromFile(f, nullptr); }},
      {QGS_EXPORT_SSL, "ssl", 41,
       [](const std::string& f) { return TQGS_SSLFile::CreateFromFile(f, nullptr); }},
  };
  // Reduces each contour to its x span in whole millimetres. Rounding hides the differing
  // coordinate precision of the formats, and sorting makes the order of contours within a layer
  // irrelevant.
  const auto extents = [](const TQGS_Slice& layer) {
    std::vector<std::pair<long, long>> spans;
    for (const slicetest::Points& contour : slicetest::AllContours(layer)) {
      float low = 1e9f, high = -1e9f;
      for (auto [x, y] : contour) {
        low = std::min(low, x);
        high = std::max(high, x);
      }
      spans.emplace_back(std::lround(low), std::lround(high));
    }
    std::sort(spans.begin(), spans.end());
    return spans;
  };
  using Spans = std::vector<std::pair<long, long>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Extension);
    const std::string file = Scratch.File(std::string("both.") + c.Extension);
    std::vector<std::string> seen;
    TOutboxRecord box{};
    Answer = [&](TNewSliceExportForm& form) {
      // Taken before Export types anything, so these are the dialog's own proposals for both parts
      // together.
      seen = {form.Edit_StartZ->text().toStdString(), form.Edit_EndZ->text().toStdString(),
              form.Edit_Slices->text().toStdString()};
      box = form.GetOutbox();
      if (auto* cli = dynamic_cast<TCLIExportFrame*>(form.GetPage(1))) {
        cli->ComboBox_ExportType->setCurrentIndex(0);  // ASCII, to read the ids below
      }
      return Export(form, c.Format, file, "0.5");
    };
    ModuleEventHandler().CallNotify("default_slice_export", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.0000", "20.0000", "2 files selected"}));
    EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Maximum.x, box.Minimum.z, box.Maximum.z}),
              (std::vector<float>{0, 40, 0, 20}));
    ASSERT_TRUE(std::filesystem::exists(file));
    std::unique_ptr<TQGS_SliceFile> back = c.Read(file);
    ASSERT_EQ(back->GetLayerCount(), c.Layers);
    // Layer 10 lies at z 5, where both boxes are cut, and layer 30 at z 15, above the small one.
    EXPECT_EQ(extents(*slicetest::LoadLayer(*back, 10)), (Spans{{0, 10}, {20, 40}}));
    EXPECT_EQ(extents(*slicetest::LoadLayer(*back, 30)), (Spans{{20, 40}}));
  }
  EXPECT_TRUE(Messages.empty());

  // The CLI file gives each part its own id, in platform order, in every layer it is cut.
  std::ifstream cli(Scratch.File("both.cli"));
  std::vector<std::set<std::string>> ids;  // per layer, the ids of its polylines
  for (std::string line; std::getline(cli, line);) {
    // Each layer line opens a new set, so the index into ids is the layer number. Polylines before
    // the first layer would have no set to go into and are skipped.
    if (line.rfind("$$LAYER/", 0) == 0) ids.emplace_back();
    if (line.rfind("$$POLYLINE/", 0) == 0 && !ids.empty())
      ids.back().insert(line.substr(11, line.find(',') - 11));
  }
  ASSERT_EQ(ids.size(), 41u);
  EXPECT_EQ(ids[10], (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(ids[30], (std::set<std::string>{"2"}));
}

TEST_F(DirectSlicing, AnEndInsideThePartKeepsItsLastLayerAndTheViewRedraws) {
  ImportBoxes(1);
  int32_t redraws = 0;
  // The counter stands in for the view; exactly one redraw is expected for the whole export, not
  // one per layer.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("dorender", [&redraws] { ++redraws; }), "main");
  const std::string file = Scratch.File("low.usf");
  Answer = [&](TNewSliceExportForm& form) {
    // The end has to be typed before Export, which clicks OK. The count then follows as Ceil((6 +
    // 0.05) / 0.5) = 13.
    form.Edit_EndZ->setText("6");
    return Export(form, QGS_EXPORT_USF, file, "0.5");
  };
  ModuleEventHandler().CallNotify("default_slice_export", nullptr);
  // 0 to 6 by 0.5: 13 layers, the last one at 6 still cutting the box.
  std::unique_ptr<TQGS_USFFile> back = TQGS_USFFile::CreateFromFile(file);
  ASSERT_EQ(back->GetLayerCount(), 13);
  EXPECT_FLOAT_EQ(back->GetLayerZ(12), 6);
  EXPECT_EQ(slicetest::LoadLayer(*back, 12)->GetContourCount(), 1);
  EXPECT_EQ(redraws, 1);
}

TEST_F(DirectSlicing, TheDialogStartsFromTheStoredFormatAndTheSmallestAllowedThickness) {
  ImportBoxes(1);
  ConfigHandler().SetInt("slicing", "directslicedefaultformat", QGS_EXPORT_SLC, true);
  // Lies below the smallest thickness, so the dialog shows 0.0100 instead. The stored 0.005 must
  // survive the cancel unchanged.
  ConfigHandler().SetFloat("slicing", "directslicedefaultlayersize", 0.005f, true);
  std::vector<std::string> seen;
  Answer = [&](TNewSliceExportForm& form) {
    seen = {form.Edit_StartZ->text().toStdString(), form.Edit_EndZ->text().toStdString(),
            form.Edit_LayerSize->text().toStdString(), form.Edit_Slices->text().toStdString(),
            form.GetSelectedFrame()->GetFileName()};
    return mrCancel;
  };
  ModuleEventHandler().CallNotify("default_slice_export", nullptr);
  const std::string proposed = Scratch.File("cube0.slc");
  EXPECT_EQ(seen, (std::vector<std::string>{"0.0000", "10.0000", "0.0100", "cube0", proposed}));
  // Cancelled: nothing stored, nothing written.
  EXPECT_EQ(ConfigHandler().GetInt("slicing", "directslicedefaultformat"), QGS_EXPORT_SLC);
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("slicing", "directslicedefaultlayersize"), 0.005f);
  EXPECT_FALSE(std::filesystem::exists(proposed));
}

TEST_F(DirectSlicing, CancelWritesNothingAndNoExporterRaisesBeforeAnyLayer) {
  ImportBoxes(1);
  const std::string file = Scratch.File("cube.usf");
  Answer = [&](TNewSliceExportForm& form) {
    // OK is clicked inside the form, yet Cancel is returned: the module has to go by the returned
    // value and not by the state of the form.
    Export(form, QGS_EXPORT_USF, file, "0.5");
    return mrCancel;
  };
  ModuleEventHandler().CallNotify("default_slice_export", nullptr);
  EXPECT_EQ(Opened, 1);
  EXPECT_TRUE(Scratch.Names().size() == 1u);  // the imported STL only
  // OK without a format gives no exporter.
  Answer = [](TNewSliceExportForm&) { return mrOk; };
  EXPECT_EQ(
      RaisedMessage([&] { ModuleEventHandler().CallNotify("default_slice_export", nullptr); }),
      "invalid export parameters!");
  EXPECT_EQ(Scratch.Names().size(), 1u);
  // The failed attempt must not leave a half-made slice file behind in the manager either.
  EXPECT_EQ(SliceManager().GetCount(), 0);
}

TEST_F(DirectSlicing, WithoutACurrentPartTheDialogOpensEmpty) {
  ImportBoxes(2);
  // Selection and current part are both cleared, so that the dialog has nothing to slice.
  Tree().SetAllSelected(false);
  Module->SetCurrentPart(0);
  std::string slices;
  Answer = [&](TNewSliceExportForm& form) {
    slices = form.Edit_Slices->text().toStdString();
    // Checked inside the callback, while the form is open.
    EXPECT_FALSE(form.Button_OK->isEnabled());
    return mrCancel;
  };
  ModuleEventHandler().CallNotify("default_slice_export", nullptr);
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(slices, "0 files selected");
}

TEST_F(DirectSlicing, SliOnlyFitsWithThePartsMovedToTheOrigin) {
  // A box at x = -20 .. -10: the SLI page refuses it until moved; the file then starts at 0.
  WriteBinaryStlBox(Scratch.File("left.stl"), 10, -20, 0, 4);
  TFileImportList files;
  files.Add(Scratch.File("left.stl"))->SetNameFromFileName("left.stl");
  Module->ImportFiles(&files, false);
  const std::string file = Scratch.File("left.sli");
  Answer = [&](TNewSliceExportForm& form) {
    form.ComboBox_Format->setCurrentIndex(1);
    auto* page = static_cast<TSLIExportFrame*>(form.GetPage(0));
    // The file name is filled in first, so a missing name cannot be what keeps OK disabled.
    page->Edit_FileName->setText(QString::fromStdString(file));
    EXPECT_FALSE(form.Button_OK->isEnabled());
    page->Button_FixNegativeSpaceProblem->click();
    form.Edit_LayerSize->setText("0.5");
    form.Button_OK->click();
    return form.result();
  };
  ModuleEventHandler().CallNotify("default_slice_export", nullptr);
  std::unique_ptr<TQGS_SLIFile> back = TQGS_SLIFile::CreateFromFile(file);
  // The box is 10 mm high, which gives Ceil((10 + 0.05) / 0.5) = 21 layers. The first lies near 0
  // although the box was placed at z 4.
  ASSERT_EQ(back->GetLayerCount(), 21);
  EXPECT_NEAR(back->GetLayerZ(0), 0, 0.011f);
  const TOutboxRecord box = back->GetOutbox();
  EXPECT_NEAR(box.Minimum.x, 0, 0.02f);
  EXPECT_NEAR(box.Maximum.x, 10, 0.02f);
}

TEST_F(DirectSlicing, SelectedPartsGoToTheDefaultSliceTreeInPlatformOrder) {
  ImportBoxes(3);
  std::vector<int32_t> ids;
  int32_t target = 0;
  std::vector<float> box;
  int32_t calls = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("laminor_slicetoslicegroup", [&](TObject* sender) {
        ++calls;
        // A cast to a reference throws if the sender is of another type, so a wrong request cannot
        // pass unnoticed.
        auto& request = dynamic_cast<TSliceObject&>(*sender);
        for (int32_t i = 0; i < request.GetCount(); ++i) ids.push_back(request.GetMesh(i)->GetID());
        EXPECT_EQ(request.GetMesh(-1), nullptr);
        EXPECT_EQ(request.GetMesh(request.GetCount()), nullptr);
        target = request.TargetGroupID;
        const TOutboxRecord b = request.GetOutbox();
        box = {b.Minimum.x, b.Maximum.x};
      }),
      "laminor");
  // With nothing selected the event for the slice group must not be raised at all.
  Tree().SetAllSelected(false);
  ModuleEventHandler().CallNotify("default_sliceselected", nullptr);
  EXPECT_EQ(calls, 0);
  // Selected in reverse on purpose: the ids must still come in the order of the tree.
  Tree().GetMesh(2)->SetSelected(true);
  Tree().GetMesh(0)->SetSelected(true);
  ModuleEventHandler().CallNotify("default_sliceselected", nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ids, (std::vector<int32_t>{Tree().GetMesh(0)->GetID(), Tree().GetMesh(2)->GetID()}));
  EXPECT_EQ(target, SliceTreeHandler().GetDefaultSliceTree()->GetRootGroup().GetID());
  // The boxes at 0 to 10 and 40 to 50 together span 0 to 50.
  EXPECT_EQ(box, (std::vector<float>{0, 50}));
}

TEST(SliceObject, UnknownPartsAddNothingToTheBoxAndRepeatsCountTwice) {
  TSliceObject request;
  // An empty request gives an inverted box, minimum at 1e20 and maximum at -1e20, so the first
  // real part would replace every bound.
  TOutboxRecord box = request.GetOutbox();
  EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Minimum.z, box.Maximum.y, box.Maximum.z}),
            (std::vector<float>{1e20f, 1e20f, -1e20f, -1e20f}));
  // An id without a mesh is accepted and counted, twice when added twice, so callers have to
  // expect null from GetMesh even for a valid index.
  request.AddMeshID(123456);
  request.AddMeshID(123456);
  EXPECT_EQ(request.GetCount(), 2);
  EXPECT_EQ(request.GetMesh(0), nullptr);
  box = request.GetOutbox();
  EXPECT_EQ(box.Minimum.y, 1e20f);
}

}  // namespace
