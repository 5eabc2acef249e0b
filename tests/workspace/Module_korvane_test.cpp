#include "workspace/Module_korvane.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectEntryInfos.h"
#include "shell/ConfigLoader_Registry.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleMenuTree.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "tests/RaisedMessage.h"
#include "tests/common/FileAccess.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/ModuleFactory_korvane.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

struct TDialog {
  std::string Text;
  uint8_t Type;
  uint16_t Buttons;
};

// A child workspace that can report changes.
class TChildModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "child"; }
  bool IsModified() override { return Modified; }
  void NewProject() override { ++NewProjects; }
  bool Modified = false;
  int NewProjects = 0;
};

// The main module with the file dialogs answered by the test.
class TTestMainModule : public TKorvaneModule_korvane {
public:
  using TKorvaneModule_korvane::TKorvaneModule_korvane;
  std::string SaveName;

protected:
  bool AskSaveFileName(std::string& fileName) override {
    fileName = SaveName;
    return !SaveName.empty();
  }
};

class MainModule : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    RegisterModuleDefaults_korvane(ConfigHandler());
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t buttons) {
      Dialogs.push_back({text, type, buttons});
      return Answer;
    });
    Handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
    Main = static_cast<TTestMainModule*>(
        Handler->AddModule(ModuleClassOf<TTestMainModule>(), nullptr));
    Main->RegisterEvents();
    Child = static_cast<TChildModule*>(Handler->AddModule(ModuleClassOf<TChildModule>(), Main));
  }
  void TearDown() override {
    Handler.reset();
    SetMessageDialogHandler({});
    ModuleEventHandler().Clear();
  }

  int XMLVersionsIn(const std::string& fileName) {
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(fileName));
    int latest = 0;
    for (int32_t i = 0; i < project->GetFileCount(); ++i)
      if (auto* xml = dynamic_cast<TMorlProjectFile_XMLData*>(project->GetFile(i)))
        latest = std::max(latest, xml->GetXMLInfo().XMLVersion);
    return latest;
  }

  static std::string ReadFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  TScratchFolder Scratch;
  std::unique_ptr<TKorvaneModuleHandler> Handler;
  TTestMainModule* Main = nullptr;
  TChildModule* Child = nullptr;
  std::vector<TDialog> Dialogs;
  int32_t Answer = mrNo;
};

TEST_F(MainModule, MenuPutsSettingsBeforeHelpAndTheEventsAnswer) {
  const TModuleMenuTreeEntry* root = Handler->GetMainMenuTree()->GetRoot();
  std::vector<std::string> areas;
  for (int32_t i = 0; i < root->GetChildCount(); ++i) areas.push_back(root->GetChild(i)->GetName());
  EXPECT_EQ(areas, (std::vector<std::string>{"project", "edit", "settings", "help"}));
  EXPECT_TRUE(ModuleEventHandler().CallSimple("korvane_updateundomenu"));
  ModuleEventHandler().CallStringValue("korvane_setsuggestedprojectname", "/parts/gear.morlproject");
  std::string name;
  ModuleEventHandler().CallGetText("korvane_getcurrentprojectname", name);
  EXPECT_EQ(name, "gear.morlproject");
}

TEST_F(MainModule, ProjectNamesGetTheProjectExtensionOnce) {
  struct Case {
    std::string chosen;
    std::string saved;
  };
  const Case cases[] = {
      {"/p/part", "/p/part.morlproject"},
      {"/p/part.MORLPROJECT", "/p/part.MORLPROJECT"},
      {"/p/part.MorlProject", "/p/part.MorlProject"},
      {"/p/part.stl", "/p/part.stl.morlproject"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKorvaneModule_korvane::WithProjectExtension(c.chosen), c.saved) << c.chosen;
}

TEST_F(MainModule, SavingTwiceAppendsTheNextXMLVersionAndNewAlwaysAsks) {
  Main->SaveName = Scratch.File("plate");
  ASSERT_TRUE(Main->SaveProject());
  const std::string file = Scratch.File("plate.morlproject");
  EXPECT_EQ(Main->GetProjectFileName(), file);
  EXPECT_EQ(XMLVersionsIn(file), 1);
  ASSERT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_saveproject"));
  EXPECT_EQ(XMLVersionsIn(file), 2);
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  EXPECT_EQ(Dialogs[1].Type, mtInformation);

  // A cancelled dialog saves nothing and says so.
  Main->SaveName.clear();
  EXPECT_FALSE(Main->SaveProjectAs());

  // New asks every time, modified or not; only Yes resets.
  for (const int32_t answer : {mrNo, mrYes}) {
    Dialogs.clear();
    Answer = answer;
    const int before = Child->NewProjects;
    Main->AskNewProject();
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, "Discard changes?");
    EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(Child->NewProjects - before, answer == mrYes ? 1 : 0);
  }
  EXPECT_EQ(Main->GetProject(), nullptr);
}

TEST_F(MainModule, OpeningQueuesOtherFilesAndAsksBeforeReplacingAModifiedProject) {
  Main->SaveName = Scratch.File("first.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  Dialogs.clear();

  // An STL file is queued for import; the project stays open.
  std::vector<std::string> queued;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("addfiles",
                                           [&](TObject* sender) {
                                             auto* files = dynamic_cast<TFileImportList*>(sender);
                                             ASSERT_NE(files, nullptr);
                                             for (int32_t i = 0; i < files->GetCount(); ++i)
                                               queued.push_back(files->GetEntry(i)->FileName);
                                           }),
      "global");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&](const std::string& name) { queued.push_back("activate " + name); }),
      "global");
  Main->OpenFile(Scratch.File("box.STL"));
  EXPECT_TRUE(queued.empty());
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(queued, (std::vector<std::string>{Scratch.File("box.STL"), "activate default"}));
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));

  // A modified project: Cancel keeps it; No opens the other file.
  Main->SaveName = Scratch.File("second.morlproject");
  Child->Modified = false;
  ASSERT_TRUE(Main->SaveProjectAs());
  Dialogs.clear();
  Child->Modified = true;
  Answer = mrCancel;
  Main->OpenFile(Scratch.File("first.MorlProject"));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "The project has changed. Do you want to save it?");
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("second.morlproject"));
  Answer = mrNo;
  Main->OpenFile(Scratch.File("first.morlproject"));
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));
  ASSERT_NE(Main->GetProject(), nullptr);
}

TEST_F(MainModule, AFileThatIsNoProjectIsToldWithOKOnlyAndTheOpenProjectStaysAsItWas) {
  const std::string broken = Scratch.File("broken.morlproject");
  std::ofstream(broken) << "not a project";
  Main->SaveName = Scratch.File("good.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  const int resets = Child->NewProjects;
  Dialogs.clear();
  Main->OpenFile(broken);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not open the file " + broken +
                                 ": the file is damaged or is not in the MORLPROJECT format "
                                 "(invalid morlproject sign!)");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  // The scene was not reset: the open project and its parts are still there.
  EXPECT_EQ(Child->NewProjects, resets);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("good.morlproject"));

  Dialogs.clear();
  Main->OpenFile(Scratch.File("gone.morlproject"));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text.rfind("Could not open the file " + Scratch.File("gone.morlproject") +
                                      ": the file does not exist (",
                                  0),
            0u)
      << Dialogs[0].Text;
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("good.morlproject"));
}

// Names are compared as the file system does: another letter case is another file here, and
// another name of the same file (a hard link) is the open file.
TEST_F(MainModule, SaveAsComparesNamesAsTheFileSystemDoes) {
  const std::string upper = Scratch.File("Proj.morlproject");
  Main->SaveName = upper;
  ASSERT_TRUE(Main->SaveProjectAs());
  const std::string saved = ReadFile(upper);
  const std::string lower = Scratch.File("proj.morlproject");
  Main->SaveName = lower;
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(Main->GetProjectFileName(), lower);
  EXPECT_EQ(XMLVersionsIn(lower), 1);
  EXPECT_EQ(ReadFile(upper), saved);

  const std::string alias = Scratch.File("alias.morlproject");
  ASSERT_EQ(link(lower.c_str(), alias.c_str()), 0);
  Main->SaveName = alias;
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(Main->GetProjectFileName(), alias);
  EXPECT_EQ(XMLVersionsIn(lower), 2);
}

// The open file replaced under its name (here by a project exported onto it): Save asks, and
// only a name the user chose is written; the file that took the place stays as it is.
TEST_F(MainModule, SavingAProjectWhoseFileWasReplacedAsksForANewName) {
  const std::string plate = Scratch.File("plate.morlproject");
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  TMorlProjectDataHandler_File::CreateNew(plate, 2)->finish();
  const std::string replacement = ReadFile(plate);
  Dialogs.clear();
  Main->SaveName.clear();
  for (const int32_t answer : {mrNo, mrYes}) {
    Answer = answer;
    EXPECT_FALSE(Main->SaveProject());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, "The file " + plate +
                                   " was replaced, moved or removed since the project was opened. "
                                   "Do you want to save the project under a new name?");
    EXPECT_EQ(Dialogs[0].Type, mtWarning);
    EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(ReadFile(plate), replacement);
    Dialogs.clear();
  }
  // Yes, and the user picks the same name: the project is written anew there.
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProject());
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  EXPECT_EQ(XMLVersionsIn(plate), 1);
  Dialogs.clear();
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Dialogs.size(), 1u) << "the new file is the open one: no question";
  EXPECT_EQ(XMLVersionsIn(plate), 2);
}

// A project another program holds is opened read-only only when the user wants it; Save then
// asks for a new name, and the other program's file stays as it is.
TEST_F(MainModule, AProjectOpenElsewhereOpensReadOnlyOnRequest) {
  const std::string shared = Scratch.File("shared.morlproject");
  Main->SaveName = shared;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  const std::string bytes = ReadFile(shared);
  TForeignFileLock other(shared);
  Dialogs.clear();
  Answer = mrNo;
  Main->OpenFile(shared);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "The project " + shared +
                                 " is open in another korvane. Do you want to open it read-only? "
                                 "To keep your changes you then save it under a new name.");
  EXPECT_EQ(Dialogs[0].Type, mtConfirmation);
  EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
  EXPECT_EQ(Main->GetProject(), nullptr);

  Answer = mrYes;
  Main->OpenFile(shared);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_EQ(Main->GetProjectFileName(), shared);
  EXPECT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  Main->SaveName = Scratch.File("mine");
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("mine.morlproject"));
  EXPECT_FALSE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  EXPECT_EQ(ReadFile(shared), bytes);
}

// A project the user may not write (read-only media, no permission) opens without a word but
// read-only; Save asks for a new name.
TEST_F(MainModule, AProjectThatCannotBeWrittenOpensReadOnlyAndSaveAsksForAName) {
  TOpenScratchFolder folder;
  const std::string name = folder.File("readonly.morlproject");
  Main->SaveName = name;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  const std::string bytes = ReadFile(name);
  Dialogs.clear();
  {
    TScopedUnprivilegedUser user;
    Main->OpenFile(name);
  }
  EXPECT_TRUE(Dialogs.empty()) << Dialogs[0].Text;
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  Main->SaveName = Scratch.File("copy.morlproject");
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("copy.morlproject"));
  EXPECT_EQ(XMLVersionsIn(Scratch.File("copy.morlproject")), 1);
  EXPECT_EQ(ReadFile(name), bytes);
}

// A full disk during Save: the file keeps its bytes, the user reads which file and why, and
// the next save appends as if the failed one had never been.
TEST_F(MainModule, AFailedSaveNamesFileAndReasonAndLeavesTheFileAsBefore) {
  const std::string plate = Scratch.File("plate.morlproject");
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  const std::string before = ReadFile(plate);
  Dialogs.clear();
  {
    TScopedFileSizeLimit limit(before.size() + 20);
    EXPECT_FALSE(Main->SaveProject());
  }
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not save the file " + plate +
                                 ": the file would grow beyond the size allowed (Stream write error)");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  EXPECT_EQ(ReadFile(plate), before);
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(XMLVersionsIn(plate), 2);
}

TEST_F(MainModule, SlicesWhoseFilesAreLostAreNamedAndTheOthersLoad) {
  // A project whose trees name one slice file it holds and one it does not.
  const std::string name = Scratch.File("slices.morlproject");
  const std::string usf = Scratch.File("part.usf");
  {
    TQGS_SliceExporter_USF exporter(usf, 1, 0.001f);
    TQGS_Slice slice;
    TQGS_SliceContour* contour = slice.AddContour();
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {5.0f, 0.0f}, {5.0f, 5.0f}, {0.0f, 0.0f}})
      slice.AddPoint(contour, nullptr, x, y);
    exporter.SetLayerZ(0.5f);
    exporter.WriteSlice(slice);
    exporter.Finish(nullptr);
  }
  const TUUID kept = TUUID::CreateNew();
  {
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    auto file = TQGS_USFFile::CreateFromFile(usf);
    file->GetStream()->SetPosition(0);
    project->SaveSlice(QGS_CLASS_USF, kept, 1, *file->GetStream());
    TXMLFile document(true);
    TXMLNode* tree = document.Root->AddChild("slices")->AddChild("slicetree");
    tree->WriteVector("movevector", 0, 0, 0);
    tree->WriteFloat("scale", 1);
    tree->WriteFloat("currentz", 0);
    TXMLNode* root = tree->AddChild("rootgroup");
    root->WriteString("name", "", false);
    for (const auto& [sliceName, uuid] :
         {std::pair{"kept part", kept.ToString()}, {"lost part", TUUID::CreateNew().ToString()}}) {
      TXMLNode* slice = root->AddChild("slicetreefile");
      slice->WriteString("name", sliceName, false);
      slice->WriteString("entryuuid", uuid, false);
    }
    project->SaveXMLData(document);
    project->finish();
  }
  FreeSliceTreeHandler();
  SliceTreeHandler();
  Main->OpenFile(name);
  const TQGS_SliceTreeGroup& root = SliceTreeHandler().GetDefaultSliceTree()->GetRootGroup();
  ASSERT_EQ(root.GetSliceCount(), 1);
  EXPECT_EQ(root.GetSlice(0)->Name, "kept part");
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Type, mtWarning);
  EXPECT_EQ(Dialogs[0].Text, "The files of these slices are missing from the project; the slices "
                             "were left out:\r\nlost part");
  Main->ResetProject();
  FreeSliceTreeHandler();
  EXPECT_EQ(SliceManager().GetCount(), 0);
}

TEST_F(MainModule, ProgramOptionsShowAFailedSettingsSave) {
  // The settings folder cannot be made: a plain file is in its way.
  const std::string blocker = Scratch.File("blocker");
  std::ofstream(blocker) << "x";
  TConfigHandler& config = ConfigHandler();
  config.RegisterAllDefaults();
  config.SetLoader(std::make_unique<TConfigLoader_Registry>(blocker + "/korvane"));
  Main->ShowProgramOptions();
  config.SetLoader(nullptr);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Text.rfind("Could not create the settings folder " + blocker + "/korvane", 0),
            0u)
      << Dialogs[0].Text;
}

TEST(MainModuleFactory, BothProjectTypesLandOnlyInTheGroupOfAllKnownFiles) {
  ModuleFactoryClass_korvane().RegisterFileTypes();
  for (const char* name : {"netproject", "morlproject"}) {
    const TExtension* extension = ExtensionHandler().FindExtension(name);
    ASSERT_NE(extension, nullptr) << name;
    EXPECT_EQ(extension->Kind, ExtensionKindBoth);
    EXPECT_EQ(extension->FilterPattern, std::string("*.") + name);
    EXPECT_EQ(extension->ModuleName, "korvane");
    EXPECT_TRUE(extension->IsInGroup("allknown"));
    EXPECT_FALSE(extension->IsInGroup("modelfiles"));
    EXPECT_FALSE(extension->IsInGroup("slicefiles"));
  }
}

}  // namespace

TEST_F(MainModule, NewPrimitiveOpensTheGalleryFromTheEditMenuAndTheGlobalPopup) {
  std::vector<std::string> opened;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&opened](const std::string& name) { opened.push_back(name); }),
      "test");
  const auto names = [](const TModuleMenuTreeEntry* entry) {
    std::vector<std::string> children;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i)
      children.push_back(entry->GetChild(i)->GetName());
    return children;
  };
  const TModuleMenuTreeEntry* root = Handler->GetMainMenuTree()->GetRoot();
  const TModuleMenuTreeEntry* edit = nullptr;
  for (int32_t i = 0; i < root->GetChildCount(); ++i)
    if (root->GetChild(i)->GetName() == "edit") edit = root->GetChild(i);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(names(edit), (std::vector<std::string>{"screenshot", "savescreenshot", "newprimitive"}));
  EXPECT_EQ(names(Handler->GetPopupMenuTreeList()->GetTree("global")->GetRoot()),
            (std::vector<std::string>{"newprimitive"}));

  const auto click = [&](const TModuleMenuTreeEntry* entry) {
    opened.clear();
    TModuleMenuTreeEntryData* data = entry->FindData(Main->GetModuleId());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->CaptionKey, "PRIMITIVE_PREREGISTER_MENU");
    EXPECT_EQ(data->IconName, "modul_primitive");
    data->OnClick(nullptr);
    EXPECT_TRUE(opened.empty());  // queued, not called
    ModuleEventHandler().ProcessQueue();
    EXPECT_EQ(opened, (std::vector<std::string>{"qg_primitivelist"}));
  };
  click(edit->GetChild(2));
  click(Handler->GetPopupMenuTreeList()->GetTree("global")->GetRoot()->GetChild(0));
}
