// A user's road through the part workbenches: an STL file is read from disk as the part, the
// general analysis runs on it and lists its entries and models, a measurement marks a length,
// an inspection plan is made and a value recorded, and the part's options are written to an XML
// file and read back.
#include "measure/ui/Frame_PartAnalysis.h"
#include "measure/ui/Frame_Pruefung.h"
#include "measure/ui/KorvaneModule_PartAnalysis.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/ModuleFactory_PartAnalysis.h"
#include "measure/ui/ModuleFactory_Pruefung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"

#include "foundation/Config.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/STLImportReader.h"
#include "measure/ui/MessungSettings.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/measure/ui/WorkbenchHost.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using measureuitest::TScopedStubEngine;
using measureuitest::TWorkbenchHost;

// A binary STL of the box from the origin to the corner, twelve facets facing outwards.
std::string BoxSTL(float x, float y, float z) {
  // Corners 0 to 3 run round the bottom at z = 0, and 4 to 7 repeat them at the top, so corner i +
  // 4 lies above corner i.
  const float c[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                         {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  // The binary layout is an 80-byte header, a 4-byte count and 50 bytes per facet, 684 bytes in
  // all for the twelve.
  std::string bytes(80, ' ');
  const auto put = [&bytes](const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  const uint32_t count = 12;
  put(&count, 4);
  for (const auto& face : faces) {
    // The stored normals are zero, so the facing is carried by the corner order alone. The first
    // facet, 0-2-1, turns clockwise seen from above and therefore faces down.
    const float normal[3] = {0, 0, 0};
    put(normal, sizeof normal);
    for (int corner : face) put(c[corner], 12);
    const uint16_t attributes = 0;
    put(&attributes, 2);
  }
  return bytes;
}

// Gives the test a widget application, the registered settings and option classes, and a scratch
// folder of its own. The registries it fills are global and outlive the fixture, while the folder
// is removed after the test.
class MeasureWorkbenchesEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    // The platform size is registered only where no setting is found, so defaults that are already
    // present keep their values.
    for (const char* key : {"defaultplatformsizex", "defaultplatformsizey", "defaultplatformsizez"})
      if (ConfigHandler().FindSetting("setting", key, false) == nullptr)
        ConfigHandler().RegisterDefault("setting", key, "200");
    RegisterMessungOptionClass();
    RegisterPruefungOptionClass();
    RegisterPartAnalysisOptionClass();
    RegisterOptionRow_Pruefung();
    RegisterOptionRow_PartAnalysis();
    RegisterPartAnalysisGUIHandler_Default();
    // The fixture's address in the name keeps fixtures alive at the same time in one process from
    // sharing a folder.
    Folder = std::filesystem::temp_directory_path() /
             ("korvane_e2e_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(Folder);
  }
  // Also runs when an ASSERT has left the test early and skipped its own Clear, so no event
  // registration is carried into a later test.
  void TearDown() override {
    ModuleEventHandler().Clear();
    std::filesystem::remove_all(Folder);
  }

  // Binary mode keeps the bytes unconverted, which matters for the STL and for the XML, whose
  // length is passed on. A file that cannot be opened yields an empty string.
  std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path Folder;
};

TEST_F(MeasureWorkbenchesEndToEnd, AnImportedPartIsAnalysedInspectedSavedAndReopened) {
  const std::filesystem::path stl = Folder / "bracket.stl";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(stl, std::ios::binary) << BoxSTL(20, 10, 5);
  TMemoryStream stream;
  stream.WriteString(ReadFile(stl));
  // Writing leaves the position at the end, so the reader would find nothing without this rewind.
  stream.SetPosition(0);
  TSTLImportContent content = ReadSTLForImport(stream, stl.string(), nullptr);
  ASSERT_NE(nullptr, content.Mesh);
  EXPECT_EQ(12, content.Mesh->GetFaceCount());

  // Declared first so that it is destroyed last. The host, modules and frames follow in order of
  // dependence, which also makes an early return from an ASSERT unwind them users first.
  TScopedStubEngine engine;
  auto host = std::make_unique<TWorkbenchHost>(std::move(content.Mesh));
  auto analysis = std::make_unique<TKorvaneModule_PartAnalysis>(host.get());
  auto analysisFrame = std::make_unique<TPartAnalysisFrame>(nullptr, analysis.get());
  RegisterPartAnalysisEvents(analysis.get(), analysisFrame.get(), "partanalysis");
  auto inspection = std::make_unique<TKorvaneModule_Pruefung>(host.get());
  auto inspectionFrame = std::make_unique<TKorvanePruefungFrame>(nullptr, inspection.get());
  RegisterPruefungEvents(inspection.get(), inspectionFrame.get(), "pruefung");

  // The general analysis: its six entries in the list, a model of the part and the platform's
  // slot, the part's model in the scene.
  analysis->CreateAnalysis(nullptr);
  auto* option = dynamic_cast<TModuleOption_PartAnalysis*>(
      host->Opts().FindOptionOfClass(TModuleOption_PartAnalysis::Class()));
  ASSERT_NE(nullptr, option);
  EXPECT_EQ(6, analysisFrame->GetListBox()->count());
  TPartAnalysis_GUIHandler* display = option->GetCurrentDisplay();
  ASSERT_NE(nullptr, display);
  EXPECT_EQ(2, display->GetModelCount());
  EXPECT_NE(nullptr, analysis->CollectSceneModels()->Get(0));
  bool found = false;
  // The box of 20 by 10 by 5 has a volume of 1000.
  EXPECT_FLOAT_EQ(1000, option->GetAnalyzer().GetAnalysis(0).GetPropertyValue("volume", false, found));

  // A measurement of the part's length, a plan over it and a recorded value.
  TModuleOptionMeshContainer parts;
  host->AddCurrentPartToContainer(parts);
  // The cast to a reference throws if the option is of another class, so no null check is needed.
  auto& messung = dynamic_cast<TModuleOption_Messung&>(
      *host->Opts().GetOrAddOption(TModuleOption_Messung::Class(), &parts));
  const TUUID part = host->Part->GetUUID();
  // Both anchors lie on the top face at z = 5 and are 20 apart along x. That length comes back
  // later as the plan's reference value.
  TMeshMarking& marking = messung.GetMarkings().AddMarking(
      std::make_unique<TMeshMarking_Distance_PointPoint>(
          std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                          TVector3f{0, 0, 5}),
          std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                          TVector3f{20, 0, 5})));
  // The length is computed before the specification is reset and before the plan is made, so that
  // both steps find a measured marking.
  messung.GetMarkings().RecalculateAll();
  marking.ResetSpecification();
  inspection->CreatePlan();
  auto* plan = dynamic_cast<TModuleOption_Pruefung*>(
      host->Opts().FindOptionOfClass(TModuleOption_Pruefung::Class()));
  ASSERT_NE(nullptr, plan);
  // The plan is made the current option before a result is created, and the result is then
  // expected in this plan.
  host->SetCurrentPartOption(plan->GetId());
  inspection->CreateResult();
  ASSERT_EQ(1, plan->GetErgebnisCount());
  // The result and the test point are both selected before the tab is shown, since the edits there
  // concern one value of one result.
  inspection->SelectCurrentErgebnis(plan->GetErgebnis(0).id);
  inspection->SelectPruefpunkt(plan->GetPruefpunkt(0).id);
  inspectionFrame->ShowPruefenTab();
  EXPECT_EQ("20.00", inspectionFrame->Edit_Test_Value_ReferenceValue->text().toStdString());
  // The value is typed with a decimal comma. No further call follows before saving, so the text
  // change itself has to store it.
  inspectionFrame->Edit_Test_Value_Value->setText("20,02");

  // Written to a file and read back.
  TXMLFile file(true);
  host->Opts().SaveToXML(*file.Root, nullptr);
  const std::filesystem::path project = Folder / "options.xml";
  file.SaveToFile(project.string(), true);
  const std::string text = ReadFile(project);
  TMemoryStream saved;
  saved.WriteString(text);
  saved.SetPosition(0);
  // The reader is told the length in bytes, which is why the saved file was read back unconverted.
  TXMLFile reread(saved, static_cast<int64_t>(text.size()), false, true);
  TModuleOptionHandler reopened(nullptr);
  reopened.LoadFromXML(*reread.Root, nullptr, nullptr);
  // The three are the analysis, the measurement and the inspection plan.
  ASSERT_EQ(3, reopened.GetOptionCount());
  auto* analysed = dynamic_cast<TModuleOption_PartAnalysis*>(
      reopened.FindOptionOfClass(TModuleOption_PartAnalysis::Class()));
  ASSERT_NE(nullptr, analysed);
  ASSERT_EQ(1, analysed->GetAnalyzer().GetCount());
  // This handler was built without a host and was given no mesh, so the volume has to come from
  // the file.
  EXPECT_FLOAT_EQ(1000, analysed->GetAnalyzer().GetAnalysis(0).GetPropertyValue("volume", false, found));
  EXPECT_TRUE(analysed->Displays.empty());
  auto* planned = dynamic_cast<TModuleOption_Pruefung*>(
      reopened.FindOptionOfClass(TModuleOption_Pruefung::Class()));
  ASSERT_NE(nullptr, planned);
  EXPECT_EQ("Test 1", planned->description);
  ASSERT_EQ(1, planned->GetPruefpunktCount());
  EXPECT_FLOAT_EQ(20, planned->GetPruefpunkt(0).sollwert);
  float value = 0;
  ASSERT_EQ(1, planned->GetErgebnisCount());
  // The value is looked up by the reread test point's id, so this also shows that point and result
  // still agree on the id after loading.
  EXPECT_TRUE(planned->GetErgebnis(0).TryGetPruefpunktValue(planned->GetPruefpunkt(0).id, value));
  EXPECT_FLOAT_EQ(20.02f, value);

  // The events were registered with plain pointers to the modules and frames, so they are cleared
  // before those go. Each frame is then released before its module, and the host last, because the
  // modules were built on it.
  ModuleEventHandler().Clear();
  inspectionFrame.reset();
  inspection.reset();
  analysisFrame.reset();
  analysis.reset();
  host.reset();
}

}  // namespace
