// The repair workbench on the real parts workspace: opening repairs, the commands, applying a
// repair to the scene and the user's scripts read back when the module is made.
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "repair/ui/Frame_Module_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"

#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_UndoManager.h"
#include "meshformats/TranslatedInputQuery.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/RepairActions.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLmeshModel.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/PrefixSuffix.h"
#include "shell/ModuleMenuTree.h"
#include "tests/repair/ui/MeshRepairModuleFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

TEST_F(MeshRepairModule, CreatingTwiceGivesOneRepairWithOneUndoState) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  // The second Open must hand back the same object. Comparing pointers shows that no second repair
  // was made, and the counts below show that the part holds one option and the history one state.
  EXPECT_EQ(Open(), repair);
  EXPECT_EQ(CurrentPart()->GetModuleOptions().GetOptionCount(), 1);
  EXPECT_EQ(repair->GetUndoManager()->GetCount(), 1);
  // The module's camera and history are the repair's now.
  EXPECT_EQ(Repair->GetUndoManager(), repair->GetUndoManager());
  // Compared by address: the module works on the repair's own render state, so a camera change
  // made through either one reaches both.
  EXPECT_EQ(Repair->GetOGLState(), &repair->GetRenderState());
}

TEST_F(MeshRepairModule, TheFactoryNeedsTheWorkspaceFactoryAndItsModule) {
  // Turns a thrown exception into its text so that the two messages can be compared. The fallback
  // text equals neither expected message, so an action that does not throw fails the test too.
  const auto errorOf = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no exception";
  };
  // This handler holds no modules, while the workspace's factory is still registered. The lookup
  // therefore gets as far as the parent module and fails there.
  TKorvaneModuleHandler empty(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(errorOf([&] {
              CreateModuleThroughFactory(ModuleFactoryClass_MeshRepair(), &empty, nullptr);
            }),
            "parent does not exist");
  // With the factory itself gone the same call fails one step earlier, with another message. The
  // order of the two checks matters, since the first needs the factory to be registered.
  ModuleFactoryRegistrator().UnregisterFactory("default");
  EXPECT_EQ(errorOf([&] {
              CreateModuleThroughFactory(ModuleFactoryClass_MeshRepair(), &empty, nullptr);
            }),
            "main class does not exist");
  // The registry is shared by the whole process, so the factory is put back for the tests that run
  // after this one.
  RegisterModuleFactory_Default();
}

TEST_F(MeshRepairModule, TheHoleClosingTimeRoundsToMinutesAndIsNeverZero) {
  struct Case {
    long double Cost;
    int32_t Hours, Minutes;
  };
  // The seconds are the cost times 30 divided by 1e9. 1.0e9 * 150 gives 4500 s, which is 1 hour
  // and 15 minutes. The third row is 118 s and gives 1 minute, where rounding would give 2. The
  // first row, 30.09 s, shows the lower limit of one minute.
  const Case cases[] = {
      {1001.0L * 1001 * 1001, 0, 1},  // 30.09 s
      {2.4e11L, 2, 0},                // 7200 s
      {2.0e9L * 59 / 30 * 60 / 60, 0, 1},
      {1.0e9L * 150, 1, 15},          // 4500 s
      {1.0e9L / 30 * 3599, 0, 59},    // 3599 s: minutes are cut, not rounded
  };
  for (const Case& c : cases) {
    // Both start at a value no row expects, so an output that is left unwritten fails.
    int32_t hours = -1, minutes = -1;
    TKorvaneModule_MeshRepair::HoleClosingTime(c.Cost, hours, minutes);
    EXPECT_EQ(hours, c.Hours) << static_cast<double>(c.Cost);
    EXPECT_EQ(minutes, c.Minutes) << static_cast<double>(c.Cost);
  }
}

TEST_F(MeshRepairModule, ASmallHoleIsClosedWithoutAQuestion) {
  // The fixture's tree holds two parts already, so the imported one is found at index 2.
  WriteOpenBox(Scratch.File("open.stl"));
  Import({"open.stl"});
  Module->SetCurrentPart(Tree().GetMesh(2)->GetID());
  Repair->CreateNewRepair();
  TModuleOption* option =
      Tree().GetMesh(2)->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
  ASSERT_NE(option, nullptr);
  // The repair hangs on the part as one of its options. It is looked up by class and made current
  // by its id, so that the commands below act on it.
  Repair->SetCurrentOption(option->GetId());
  TModuleOption_MeshRepair* repair = Repair->GetCurrentOption();
  ASSERT_NE(repair, nullptr);
  EXPECT_EQ(repair->GetHoleCount(), 1);
  // Drops whatever was asked during the import and the opening, so that the check below sees the
  // questions of the closing alone.
  Questions.clear();
  Repair->CloseAllHoles(false);
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(repair->GetHoleCount(), 0);
  // The open box has 10 faces. Its one hole has four nodes and takes 4 - 2 = 2 triangles, which
  // makes 12.
  EXPECT_EQ(repair->GetLiveFaceCount(), 12);
}

// The names of the parts and the face count of each, sorted, for a comparison of whole scenes.
std::vector<std::string> PartsAndFaces(TQGM_MeshTree& tree) {
  std::vector<std::string> parts;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i)
    parts.push_back(tree.GetMesh(i)->Name + " " +
                    std::to_string(tree.GetMesh(i)->GetMeshEntry()->GetMesh().GetFaceCount()));
  // Sorting takes the order of the parts in the tree out of the comparison. An undo or redo that
  // puts a part back at another index still compares equal.
  std::sort(parts.begin(), parts.end());
  return parts;
}

TEST_F(MeshRepairModule, ApplyingWithRemoveOldLeavesOneClosedPartInTheOldGroupAndNoRepair) {
  WriteOpenBox(Scratch.File("open.stl"));
  Import({"open.stl"});
  TQGM_MeshTreeMesh* old = Tree().GetMesh(2);
  // The group is remembered before the apply, because the old part leaves the tree and can't be
  // asked afterwards.
  TQGM_MeshTreeGroup* group = old->GetOwnerGroup();
  Module->SetCurrentPart(old->GetID());
  Repair->CreateNewRepair();
  TModuleOption* option = old->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
  ASSERT_NE(option, nullptr);
  Repair->SetCurrentOption(option->GetId());
  Repair->CloseAllHoles(false);
  // ApplyQuery answers in place of the dialog, so the test picks the outcome without a window.
  Repair->ApplyQuery = [] { return TApplyRepairResult::RemoveOld; };
  Repair->ApplyRepair();
  // Still three parts: the old one went and the repaired one took index 2.
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  TQGM_MeshTreeMesh* repaired = Tree().GetMesh(2);
  EXPECT_EQ(repaired->GetOwnerGroup(), group);
  EXPECT_EQ(repaired->GetMeshEntry()->GetMesh().GetFaceCount(), 12);
  EXPECT_EQ(repaired->GetModuleOptions().GetOptionCount(), 0);
  EXPECT_EQ(Repair->GetCurrentOption(), nullptr);
  // The repair must be gone from the whole tree, not just from the new part, so each part is
  // searched.
  for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
    EXPECT_EQ(Tree().GetMesh(i)->GetModuleOptions().FindOptionOfClass(
                  TModuleOption_MeshRepair::Class()),
              nullptr);
}

TEST_F(MeshRepairModule, AnAppliedRepairIsOneStepOfTheWorkspacesHistory) {
  struct Case {
    const char* Name;
    TApplyRepairResult Result;
    bool KeepsOriginal;
  };
  const Case cases[] = {
      {"replace", TApplyRepairResult::RemoveOld, false},
      {"keep", TApplyRepairResult::KeepOld, true},
  };
  WriteOpenBox(Scratch.File("open.stl"));
  // Both rows share one workspace. A pass ends with its apply redone, so the next one first
  // removes the parts behind the fixture's two and imports the open box afresh.
  for (const Case& c : cases) {
    while (Tree().GetMeshCount() > 2) Tree().GetRootGroup()->RemoveMesh(Tree().GetMesh(2));
    Import({"open.stl"});
    ASSERT_EQ(Tree().GetMeshCount(), 3) << c.Name;
    TQGM_MeshTreeMesh* old = Tree().GetMesh(2);
    const std::string oldName = old->Name;
    // The entry PartsAndFaces makes for the open box: its name, a space and its 10 faces.
    const std::string original = oldName + " 10";
    const std::vector<std::string> before = PartsAndFaces(Tree());
    Module->SetCurrentPart(old->GetID());
    Repair->CreateNewRepair();
    TModuleOption* option =
        old->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
    ASSERT_NE(option, nullptr) << c.Name;
    Repair->SetCurrentOption(option->GetId());
    Repair->CloseAllHoles(false);
    TQMS_UndoManager& history = *Module->GetUndoManager();
    // The import may have left steps of its own in the history, so the apply is measured as a
    // difference from here and not as an absolute position.
    const int32_t steps = history.GetPosition();
    Repair->ApplyQuery = [&c] { return c.Result; };
    Repair->ApplyRepair();
    // The expected scene is derived from the one before: replacing takes the open box out, keeping
    // leaves it in, and both add the closed part of 12 faces under its prefixed or suffixed name.
    // It is sorted again because the new entry was appended at the end.
    std::vector<std::string> expected = before;
    if (!c.KeepsOriginal) std::erase(expected, original);
    expected.push_back(GetPrefixSuffixHandler().MakeName("meshrepair", oldName) + " 12");
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> applied = PartsAndFaces(Tree());
    EXPECT_EQ(applied, expected) << c.Name;
    // Adding the new part and removing the old one must count as a single step. With two steps,
    // one undo would leave the scene halfway.
    EXPECT_EQ(history.GetPosition(), steps + 1) << c.Name;
    EXPECT_TRUE(Tree().IsChanged()) << c.Name;
    // Undo brings back the scene before the apply, the original part with its open box.
    ASSERT_TRUE(Module->UndoStep()) << c.Name;
    EXPECT_EQ(PartsAndFaces(Tree()), before) << c.Name;
    // The redo is held against the scene seen right after the apply, so undo and redo must be
    // exact opposites in names and face counts.
    ASSERT_TRUE(Module->RedoStep()) << c.Name;
    EXPECT_EQ(PartsAndFaces(Tree()), applied) << c.Name;
  }
}

TEST_F(MeshRepairModule, ApplyingWithKeepOldAddsANamedSelectedPartAndCancelChangesNothing) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  const std::string oldName = CurrentPart()->Name;
  // Cancel comes first because it must leave the repair open and current. The second apply below
  // then works on that same repair.
  Repair->ApplyQuery = [] { return TApplyRepairResult::Cancel; };
  Repair->ApplyRepair();
  EXPECT_EQ(Tree().GetMeshCount(), 2);
  EXPECT_EQ(Repair->GetCurrentOption(), repair);

  Repair->ApplyQuery = [] { return TApplyRepairResult::KeepOld; };
  Repair->ApplyRepair();
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  TQGM_MeshTreeMesh* added = Tree().GetMesh(2);
  EXPECT_EQ(added->Name, GetPrefixSuffixHandler().MakeName("meshrepair", oldName));
  // Guards the check above: if the handler added nothing to the name, that check would pass
  // without the part having been renamed.
  EXPECT_NE(added->Name, oldName);
  EXPECT_TRUE(added->Selected);
  EXPECT_EQ(Tree().GetMesh(1)->Name, oldName);
  // Keeping the old part does not keep its repair: the option is taken off it once the repair has
  // been applied.
  EXPECT_EQ(Tree().GetMesh(1)->GetModuleOptions().GetOptionCount(), 0);
}

TEST_F(MeshRepairModule, ExtractingKeepsTheFacesInTheRepairAndAddsAPartInTheSameGroup) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  Repair->ExtractAsPart();
  EXPECT_EQ(Tree().GetMeshCount(), 2);  // nothing selected: nothing extracted
  // Bits of the selection are face indices, so faces 0 and 1 are chosen here.
  repair->GetSelection().SetBit(0, true);
  repair->GetSelection().SetBit(1, true);
  Repair->ExtractAsPart();
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  EXPECT_EQ(Tree().GetMesh(2)->GetOwnerGroup(), Tree().GetMesh(1)->GetOwnerGroup());
  EXPECT_EQ(Tree().GetMesh(2)->GetMeshEntry()->GetMesh().GetFaceCount(), 2);
  // Extracting copies. The new part has the two faces and the repair still has all 12.
  EXPECT_EQ(repair->GetLiveFaceCount(), 12);
}

// A tolerance the removal cannot use as given (below its smallest grid step, which it would
// take instead and split every longer edge with) is refused like text that is no number: the
// part and the remembered tolerance stay as they were.
TEST_F(MeshRepairModule, RemovingDegenerateFacesRefusesWhatIsNoToleranceAndKeepsTheSetting) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  const int32_t faces = repair->GetLiveFaceCount();
  // Stored is the tolerance expected in the settings afterwards: the old 0.004 for refused text,
  // the new value for accepted text.
  struct Case {
    const char* Text;
    bool Accepted;
    float Stored;
  };
  // The refused texts are no number, negative, zero, too small and empty. The last row shows that
  // a decimal comma is read like a point, so 0,002 is stored as 0.002.
  for (const Case& c : {Case{"abc", false, 0.004f}, Case{"-1", false, 0.004f},
                        Case{"0", false, 0.004f}, Case{"0.00005", false, 0.004f},
                        Case{"", false, 0.004f}, Case{"0,002", true, 0.002f}}) {
    SCOPED_TRACE(c.Text);
    // Set anew for each text, so that a value stored by one pass can't decide the next.
    ConfigHandler().SetFloat("module_boolean", "removedegeneratefacestolerance", 0.004f, true);
    // The handler plays the user. It first checks that the remembered 0.004 is offered with five
    // decimals, then types the text of the case and confirms by returning true.
    SetInputQueryHandler([&](const std::string&, const std::string&, std::string& value) {
      EXPECT_EQ(value, "0.00400");
      value = c.Text;
      return true;
    });
    Questions.clear();
    Repair->RemoveDegeneratedFaces();
    // A refused text brings up exactly one message, an accepted one none. Comparing the whole list
    // also catches a message shown twice.
    EXPECT_EQ(Questions, c.Accepted ? std::vector<std::string>{}
                                    : std::vector<std::string>{
                                          StringResources().GetString("GENERAL_INVALIDINPUT")});
    EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("module_boolean", "removedegeneratefacestolerance"),
                    c.Stored);
    if (!c.Accepted) EXPECT_EQ(repair->GetLiveFaceCount(), faces);
  }
  // A tolerance remembered before it was checked is not offered again.
  ConfigHandler().SetFloat("module_boolean", "removedegeneratefacestolerance", -1, true);
  // The handler of the loop is replaced by one that only records what is offered and cancels by
  // returning false. The unusable -1 gives way to 0.001.
  std::string offered;
  SetInputQueryHandler([&](const std::string&, const std::string&, std::string& value) {
    offered = value;
    return false;
  });
  Repair->RemoveDegeneratedFaces();
  EXPECT_EQ(offered, "0.00100");
}

TEST_F(MeshRepairModule, DeleteFlipAndExtractAreEnabledOnlyWithASelection) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  // A path that isn't in the tree reads as disabled. The checks after SelectAll show that these
  // paths do exist, so the earlier false answers really mean disabled entries.
  const auto enabled = [&](const char* path) {
    TModuleMenuTreeEntry* entry = Repair->MainMenuTree->FindEntry(path);
    return entry != nullptr && entry->FindData(Repair->GetModuleId())->Enabled;
  };
  if (Repair->MainMenuTree == nullptr) GTEST_SKIP() << "no menu tree in this handler";
  // The tools are updated by hand here only, to get the state without a selection. After SelectAll
  // there is no such call, so selecting has to update the entries by itself.
  Repair->UpdateSelectionTools();
  EXPECT_FALSE(enabled("repair\\deleteselected"));
  EXPECT_FALSE(enabled("meshedit\\extractaspart"));
  Repair->SelectAll();
  EXPECT_TRUE(enabled("repair\\deleteselected"));
  EXPECT_TRUE(enabled("repair\\flipselected"));
  EXPECT_TRUE(enabled("meshedit\\extractaspart"));
}

TEST_F(MeshRepairModule, TheUsersScriptsAreReadBackWhenTheModuleIsMadeAndBadFilesStay) {
  const std::string folder = RepairScriptsFolder();
  TRepairActionHandler& scripts = Repair->GetRepairActionHandler();
  // Script 0 is kept to show later that reading the user's files doesn't change which script is
  // current.
  TRepairActionList* builtIn = scripts.GetScript(0);
  TRepairActionList saved;
  saved.Name = "mine";
  // A placeholder that must not survive: saving replaces it with the path written to, as the check
  // after SaveToFile shows.
  saved.FileName = "shown as it is";
  saved.InsertAction(RepairActionRegistrator().CreateAction(1), -1);
  // The folder has no script yet, so the first free name is script1.repair.
  saved.SaveToFile(FreeRepairScriptFileName(folder), false);
  EXPECT_EQ(saved.FileName, folder + "script1.repair");
  {
    // The text stops in the middle of an element, so it can't be read as a script. The inner block
    // closes the stream, which puts the text on disk before the scripts are loaded.
    std::ofstream broken(folder + "script2.repair");
    broken << "<repairlist><name>half";
  }
  // Counting from here leaves the number of built-in scripts open. The user's script is then
  // expected at this index, directly behind them.
  const int32_t before = scripts.GetScriptCount();
  Repair->LoadUserScripts();
  ASSERT_EQ(scripts.GetScriptCount(), before + 1);
  EXPECT_EQ(scripts.GetScript(before)->GetName(), "mine");
  EXPECT_EQ(scripts.GetScript(before)->FileName, folder + "script1.repair");
  EXPECT_EQ(scripts.GetCurrentScript(), builtIn);
  // The unreadable file must be skipped as it is, neither deleted nor rewritten, so that users
  // don't lose what they had in it.
  std::ifstream kept(folder + "script2.repair");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<repairlist><name>half");
  // The broken file still occupies number 2, so the next free name is number 3. Otherwise a later
  // save would overwrite it.
  EXPECT_EQ(FreeRepairScriptFileName(folder), folder + "script3.repair");
}

// The workspace opens the workbench on every import once its factory is registered.
class MeshRepairOnImport : public DefaultModuleParts {};

TEST_F(MeshRepairOnImport, AnImportOpensTheRepairWorkbench) {
  // This fixture is not the workbench's own, so the test registers the setting defaults and the
  // factory itself, both before the import.
  ConfigHandler().RegisterAllDefaults();
  RegisterModuleFactory_MeshRepair();
  // The main window opens a module by its factory.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "openmodule",
          [this](const std::string& name) {
            // Creates the module only if the factory is known and the handler has no such module
            // yet, so a repeated request does not make a second workbench.
            if (const TModuleFactoryClass* factory = ModuleFactoryRegistrator().FindFactory(name))
              if (Handler->FindModule(factory->GetModuleClass()) == nullptr)
                CreateModuleThroughFactory(*factory, Handler.get(), nullptr);
          }),
      "test");
  // Shows that the workbench is absent beforehand, so the import is what opens it.
  EXPECT_EQ(Handler->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()), nullptr);
  Import({"box.stl"});
  EXPECT_NE(Handler->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()), nullptr);
  // The registry outlives the test. Left in it, the factory would make imports in later tests open
  // the workbench as well.
  ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
}

}  // namespace

namespace {

// Windows key codes as the window layer hands them over.
constexpr uint16_t KeyF5 = 116, KeyF6 = 117, KeyF7 = 118, KeyF8 = 119, KeyDelete = 46,
                   KeyPlus = 187;

TEST_F(MeshRepairModule, TheFunctionKeysSetTheModesAndF8AlsoClears) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  struct Case {
    uint16_t Key;
    TMeshRepairMode Mode;
  };
  // Each row asks for another mode than the row before, so a key that does nothing fails. The last
  // row leaves SelectShells behind, which gives F8 a mode to change.
  const Case cases[] = {{KeyF6, TMeshRepairMode::SelectSurfaces},
                        {KeyF7, TMeshRepairMode::SelectShells},
                        {KeyF5, TMeshRepairMode::SelectFaces},
                        {KeyF7, TMeshRepairMode::SelectShells}};
  for (const Case& c : cases) {
    // KeyDown takes the key by reference and sets it to 0 once it has used it, so it needs a
    // variable of its own that can be changed.
    uint16_t key = c.Key;
    Repair->KeyDown(key, 0);
    EXPECT_EQ(key, 0) << c.Key;
    EXPECT_EQ(Repair->GetMode(), c.Mode) << c.Key;
  }
  // With everything selected and the mode on shells, F8 has to change both at once.
  repair->SelectAll();
  uint16_t key = KeyF8;
  Repair->KeyDown(key, 0);
  EXPECT_EQ(Repair->GetMode(), TMeshRepairMode::SelectFaces);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 0);
}

TEST_F(MeshRepairModule, DeleteInAnEditFieldDeletesNoFaces) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  QLineEdit edit;
  // The event answers through a reference to this variable. Setting it to null later moves the
  // focus out of the field without registering the event again.
  QWidget* focused = &edit;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  repair->GetSelection().SetBit(0, true);
  uint16_t key = KeyDelete;
  Repair->KeyDown(key, 0);
  // While a text field has the focus the key belongs to its text, so the selected face stays and
  // all 12 are there.
  EXPECT_EQ(repair->GetLiveFaceCount(), 12);
  focused = nullptr;
  // The key is set again because KeyDown may have changed it. The selection is still the one made
  // above, so one face goes now.
  key = KeyDelete;
  Repair->KeyDown(key, 0);
  EXPECT_EQ(repair->GetLiveFaceCount(), 11);
}

TEST_F(MeshRepairModule, PlusGrowsTheSelection) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  repair->GetSelection().SetBit(0, true);
  uint16_t key = KeyPlus;
  Repair->KeyDown(key, 0);
  // Only growth is asked for. How many neighbours join face 0 depends on how the box is divided
  // into triangles.
  EXPECT_GT(repair->GetSelectedFaceCount(), 1);
}

TEST_F(MeshRepairModule, ChangeViewLastsOneLeftButtonRelease) {
  ASSERT_NE(Open(), nullptr);
  // The first call sets the mode to return to, the second the temporary one. Releasing the left
  // button then ends ChangeView and brings SelectSurfaces back.
  Repair->SetMode(TMeshRepairMode::SelectSurfaces);
  Repair->SetMode(TMeshRepairMode::ChangeView);
  Repair->MouseUp(nullptr, mbLeft, 0, 10, 10);
  EXPECT_EQ(Repair->GetMode(), TMeshRepairMode::SelectSurfaces);
}

}  // namespace

namespace {

// The engine answers face x / 10 - 1 at x = 10, 20, 30, nothing elsewhere.
class MeshRepairMouse : public MeshRepairModule {
protected:
  // Opens the repair and then makes the engine answer by rule, so that the mouse tests need no
  // drawing. A failed ASSERT here ends SetUp, and googletest then doesn't run the test body.
  void SetUp() override {
    MeshRepairModule::SetUp();
    EngineClass.Picking = true;
    Repair_ = Open();
    ASSERT_NE(Repair_, nullptr);
    auto* engine = static_cast<TQuietEngine*>(TOGLrenderEngineRegistry::GetEngine(EngineClass));
    ASSERT_NE(engine, nullptr);
    // Only the repair's part model answers; the view's axes gizmo is never hit.
    engine->Answer = [this, engine](int32_t& id, int32_t x, int32_t, uint8_t) {
      // The part model is asked for at each pick and not kept, so the comparison still holds if
      // the repair makes a new model.
      const auto& models = engine->GetPickModels();
      if (models.size() != 1 || models[0] != static_cast<TOGLmodelBase*>(Repair_->GetPartModel()))
        return false;
      // x = 10, 20 and 30 give faces 0, 1 and 2. Values such as 16 and 25 count as background, and
      // id is left untouched for them.
      if (x % 10 != 0 || x < 10 || x > 30) return false;
      id = x / 10 - 1;
      return true;
    };
    ASSERT_NE(Repair_->GetPartModel(), nullptr);
  }
  // Gives the selected faces in ascending order, so a test can compare whole lists and take the
  // first entry as the lowest face.
  std::vector<int32_t> Selected() {
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < Repair_->GetWorkingMesh().GetFaceCount(); ++i)
      if (Repair_->GetSelection().GetBit(static_cast<uint32_t>(i))) faces.push_back(i);
    return faces;
  }
  // Press and release at the same point, so it counts as a click and not as a drag. The height 50
  // has no effect, since the engine's answer looks at x alone.
  void Click(int32_t x, TShiftState shift = 0) {
    Repair->MouseDown(nullptr, mbLeft, shift, x, 50);
    Repair->MouseUp(nullptr, mbLeft, shift, x, 50);
  }
  // Presses at the first point, moves over every point, the first included, and releases at the
  // last. The list must not be empty, because its first and last entries are read unchecked.
  void Drag(std::initializer_list<int32_t> xs, TShiftState shift) {
    const int32_t first = *xs.begin();
    Repair->MouseDown(nullptr, mbLeft, shift, first, 50);
    for (int32_t x : xs) Repair->MouseMove(nullptr, shift, x, 50);
    Repair->MouseUp(nullptr, mbLeft, shift, *(xs.end() - 1), 50);
  }
  // The repair being clicked on, while Repair without the underscore is the module that receives
  // the mouse events.
  TModuleOption_MeshRepair* Repair_ = nullptr;
};

TEST_F(MeshRepairMouse, APlainClickSelectsExactlyThatFaceAndTheBackgroundClears) {
  // Starting from a full selection shows that a plain click replaces it. Had the click only added
  // its face, all 12 would remain.
  Repair_->SelectAll();
  Click(20);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{1}));
  // x = 25 hits nothing, so this is a click on the background.
  Click(25);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(MeshRepairMouse, AShiftDragSelectsEveryFacePassedAndACtrlDragFromASelectedFaceDeselects) {
  Drag({10, 20, 30}, ssShift);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 1, 2}));
  Repair_->SelectAll();
  // The drag starts on face 0, which is selected, and so it deselects. Faces 0 and 1 go, which
  // leaves 10 with face 2 as the lowest.
  Drag({10, 20}, ssCtrl);
  std::vector<int32_t> rest = Selected();
  EXPECT_EQ(rest.size(), 10u);
  EXPECT_EQ(rest.front(), 2);
}

TEST_F(MeshRepairMouse, ARightClickChoosesThePopupByWhatLiesUnderThePointer) {
  struct Case {
    int32_t Down, Up;
    bool SelectFirst;
    const char* Popup;  // empty: none
  };
  // The popup is chosen at the point of release. The second row presses at 16, where nothing lies,
  // and releases at 20 on face 1, which is selected. Its 4 pixels still count as a click, the 5 of
  // the last row no longer do.
  const Case cases[] = {
      {20, 20, false, "face"}, {16, 20, true, "selection"}, {25, 25, false, "background"},
      {20, 25, false, ""},  // moved 5 pixels: the view turned, no popup
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a popup left from the row before can't pass for this one.
    Repair->LastPopup.clear();
    Repair_->ClearSelection();
    // Bit 1 is the face the engine answers at x = 20.
    if (c.SelectFirst) Repair_->GetSelection().SetBit(1, true);
    Repair->MouseDown(nullptr, mbRight, 0, c.Down, 50);
    Repair->MouseUp(nullptr, mbRight, 0, c.Up, 50);
    EXPECT_EQ(Repair->LastPopup, c.Popup) << c.Down << " to " << c.Up;
  }
}

}  // namespace

namespace {

// Writes facets (three corners each) as a binary STL.
void WriteFacets(const std::string& fileName, const std::vector<std::array<float, 9>>& facets) {
  std::ofstream file(fileName, std::ios::binary);
  // The rest of the array is filled with zeros, so all 80 bytes written next are defined.
  char header[80] = "facets";
  file.write(header, 80);
  // The count must be exactly four bytes wide in the file, whatever the width of size_t.
  const auto count = static_cast<uint32_t>(facets.size());
  file.write(reinterpret_cast<const char*>(&count), 4);
  for (const auto& f : facets) {
    // Each record takes 50 bytes: 12 for the normal, 36 for the nine coordinates and 2 for the
    // attribute. The normal stays zero, so the direction of a facet lies in the order of its
    // corners.
    const float normal[3] = {0, 0, 0};
    file.write(reinterpret_cast<const char*>(normal), 12);
    file.write(reinterpret_cast<const char*>(f.data()), 36);
    file.write("\0\0", 2);
  }
}

// A flat fan of n triangles around the centre: one hole of n rim nodes.
std::vector<std::array<float, 9>> Fan(int n) {
  std::vector<std::array<float, 9>> facets;
  const double step = 2 * 3.14159265358979323846 / n;
  for (int i = 0; i < n; ++i) {
    // k % n brings the end of the last triangle back to k = 0, so it gets exactly the coordinates
    // the first one started with. Computed from the full angle, the sine would be a tiny value
    // instead of 0, and the fan might not close there.
    const auto x = [&](int k) { return static_cast<float>(100 * std::cos(step * (k % n))); };
    const auto y = [&](int k) { return static_cast<float>(100 * std::sin(step * (k % n))); };
    facets.push_back({0, 0, 0, x(i), y(i), 0, x(i + 1), y(i + 1), 0});
  }
  return facets;
}

// A strip of columns x 1 squares: 2 (columns + 1) border edges.
std::vector<std::array<float, 9>> Strip(int columns) {
  std::vector<std::array<float, 9>> facets;
  for (int i = 0; i < columns; ++i) {
    // The right side of one column and the left side of the next come from the same integer, so
    // their corners agree exactly and the edge between them is shared. For 499 columns the border
    // has 499 edges above, 499 below and one at each end, 1000 in all.
    const auto a = static_cast<float>(i), b = static_cast<float>(i + 1);
    facets.push_back({a, 0, 0, b, 0, 0, a, 1, 0});
    facets.push_back({b, 0, 0, b, 1, 0, a, 1, 0});
  }
  return facets;
}

// Adds a way to open a repair on facets made by the test, by way of a real STL file and the normal
// import.
class MeshRepairOfFile : public MeshRepairModule {
protected:
  // Returns the new repair as the module's current one, or null if none was made for the part, so
  // callers check the result first.
  TModuleOption_MeshRepair* OpenFile(const std::vector<std::array<float, 9>>& facets) {
    WriteFacets(Scratch.File("part.stl"), facets);
    Import({"part.stl"});
    // Takes the last part and not a fixed index, because a test may call this more than once and
    // the earlier parts stay in the tree.
    TQGM_MeshTreeMesh* part = Tree().GetMesh(Tree().GetMeshCount() - 1);
    Module->SetCurrentPart(part->GetID());
    Repair->CreateNewRepair();
    TModuleOption* option =
        part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
    if (option == nullptr) return nullptr;
    Repair->SetCurrentOption(option->GetId());
    return Repair->GetCurrentOption();
  }
};

TEST_F(MeshRepairOfFile, AHoleOf1000NodesIsClosedWithoutAskingAndOf1001AsksForAMinute) {
  // The limit is tested from both sides: 1000 nodes cost 1000 cubed, 30 s by the estimate, and
  // pass without a question, while 1001 nodes come to 30.09 s and ask.
  TModuleOption_MeshRepair* small = OpenFile(Fan(1000));
  ASSERT_NE(small, nullptr);
  Questions.clear();
  Repair->CloseAllHoles(false);
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(small->GetHoleCount(), 0);

  TModuleOption_MeshRepair* large = OpenFile(Fan(1001));
  ASSERT_NE(large, nullptr);
  const int32_t faces = large->GetLiveFaceCount();
  Questions.clear();
  // Cancelling must leave the hole and the face count as they were. The same command confirmed
  // with OK then closes the hole, so the refusal has left the repair usable.
  Answer = mrCancel;
  Repair->CloseAllHoles(false);
  ASSERT_EQ(Questions.size(), 1u);
  // 30.09 s would be 0 whole minutes. The text names 1 because the estimate doesn't go below a
  // minute.
  EXPECT_NE(Questions[0].find("0 hours and 1 minutes"), std::string::npos) << Questions[0];
  EXPECT_EQ(large->GetHoleCount(), 1);
  EXPECT_EQ(large->GetLiveFaceCount(), faces);
  Answer = mrOk;
  Repair->CloseAllHoles(false);
  EXPECT_EQ(large->GetHoleCount(), 0);
}

TEST_F(MeshRepairOfFile, FromTheSelectionPopupOnlyHolesAmongSelectedFacesAreClosed) {
  WriteOpenBox(Scratch.File("open.stl"));
  Import({"open.stl"});
  Module->SetCurrentPart(Tree().GetMesh(2)->GetID());
  Repair->CreateNewRepair();
  TModuleOption* option =
      Tree().GetMesh(2)->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
  ASSERT_NE(option, nullptr);
  Repair->SetCurrentOption(option->GetId());
  TModuleOption_MeshRepair* repair = Repair->GetCurrentOption();
  repair->GetSelection().SetBit(0, true);  // the bottom only
  // No edge of the bottom face lies on the open top, so nothing is closed. The next call passes
  // false and closes the hole although the selection is the same.
  Repair->CloseAllHoles(true);
  EXPECT_EQ(repair->GetHoleCount(), 1);
  Repair->CloseAllHoles(false);
  EXPECT_EQ(repair->GetHoleCount(), 0);
}

// The four sides of the box of edge 10, without top and bottom: two holes of four nodes. Side k
// gives face 2k, touching the bottom hole, and face 2k + 1, touching the top hole.
std::vector<std::array<float, 9>> Sleeve() {
  // The first corner is repeated at the end, so corner k + 1 exists for the last side as well.
  const float corner[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  std::vector<std::array<float, 9>> facets;
  for (int k = 0; k < 4; ++k) {
    const float px = corner[k][0], py = corner[k][1], qx = corner[k + 1][0], qy = corner[k + 1][1];
    // The first triangle has two nodes at z = 0 and so holds the side's edge on the bottom hole.
    // The second has two at z = 10 and holds the edge on the top hole.
    facets.push_back({px, py, 0, qx, qy, 0, qx, qy, 10});
    facets.push_back({px, py, 0, qx, qy, 10, px, py, 10});
  }
  return facets;
}

// The entries run through their menu items, as a click on them does.
TEST_F(MeshRepairOfFile, TheSelectionPopupClosesHolesAmongSelectedFacesTheMainMenuEveryHole) {
  TModuleOption_MeshRepair* repair = OpenFile(Sleeve());
  ASSERT_NE(repair, nullptr);
  ASSERT_EQ(repair->GetWorkingMesh().GetFaceCount(), 8);
  ASSERT_EQ(repair->GetHoleCount(), 2);
  ASSERT_NE(Repair->PopupMenuTreeList, nullptr);
  ASSERT_NE(Repair->MainMenuTree, nullptr);
  // The menu entries are looked up by module id, so the workbench is made the active module first.
  // The next line checks that this keeps the repair current.
  Handler->ActivateModule(Repair);
  ASSERT_EQ(Repair->GetCurrentOption(), repair);
  // Looks the entry up in the tree, checks that this module gave it a handler, brings the menu
  // items up to date and triggers the item itself. A failed ASSERT leaves only this lambda, and
  // the counts after the call then show that nothing was closed.
  const auto trigger = [&](TModuleMenuTree* tree, const char* path) {
    TModuleMenuTreeEntry* entry = tree->FindEntry(path);
    ASSERT_NE(entry, nullptr) << path;
    TModuleMenuTreeEntryData* data = entry->FindData(Repair->GetModuleId());
    ASSERT_NE(data, nullptr) << path;
    ASSERT_TRUE(data->OnClick) << path;
    tree->SyncMenuItems();
    TMenuTreeEntryItem* item = tree->GetMenuItem(path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_TRUE(item->isEnabled()) << path;
    item->trigger();
  };
  const auto topHoleClosed = [&] {
    // Faces added over the top lie at z = 10 with every node.
    const TQGM_Mesh_Advanced& mesh = repair->GetWorkingMesh();
    // The sleeve takes faces 0 to 7 and new faces are appended, so the search starts at 8.
    for (int32_t i = 8; i < mesh.GetFaceCount(); ++i) {
      TMeshNodeRecord *a = nullptr, *b = nullptr, *c = nullptr;
      QGM_GetFaceNodes(mesh.GetFace(i), a, b, c);
      if (a->Z == 10.0f && b->Z == 10.0f && c->Z == 10.0f) return true;
    }
    return false;
  };
  // Every face around the top hole, three of the four around the bottom one.
  for (int face : {1, 3, 5, 7, 0, 2, 4})
    repair->GetSelection().SetBit(static_cast<uint32_t>(face), true);
  TModulePopupMenuTree* popup = Repair->PopupMenuTreeList->GetTree("selection");
  Repair->ShowPopupMenu("selection", 100, 100, false);
  trigger(popup, "closeallholes");
  popup->GetMenu()->hide();
  EXPECT_EQ(repair->GetHoleCount(), 1);
  // Eight faces and two over the top. The bottom hole stays open because face 6, which touches it,
  // isn't selected: a hole counts only if every face around it is.
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 10);
  EXPECT_TRUE(topHoleClosed());
  // The main menu closes the other hole too, whatever is selected.
  trigger(Repair->MainMenuTree, "repair\\closeallholes");
  EXPECT_EQ(repair->GetHoleCount(), 0);
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 12);
  EXPECT_TRUE(repair->GetWorkingMesh().IsClosed());
}

// The box of edge 10 without its top (one hole of four nodes), its first bottom face twice.
std::vector<std::array<float, 9>> OpenBoxWithADuplicateFace() {
  const float v[8][3] = {{0, 0, 0},   {10, 0, 0},  {10, 10, 0}, {0, 10, 0},
                         {0, 0, 10},  {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  // Corners 0 to 3 lie at z = 0 and 4 to 7 at z = 10. No row uses upper corners alone, which
  // leaves the top open, and the last row repeats the first. That makes 11 faces.
  const int faces[11][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                            {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {0, 2, 1}};
  std::vector<std::array<float, 9>> facets;
  for (const auto& f : faces)
    facets.push_back({v[f[0]][0], v[f[0]][1], v[f[0]][2], v[f[1]][0], v[f[1]][1], v[f[1]][2],
                      v[f[2]][0], v[f[2]][1], v[f[2]][2]});
  return facets;
}

// The side frame's Execute runs the chosen built-in script on the current repair: the first
// script removes the duplicate face and fills the hole with two faces: the closed box of 12.
// The second (turn flipped faces, close trivial holes, close all holes) removes no duplicate:
// it fills the top and the gaps the duplicate opens, 16 faces with the duplicate left.
TEST_F(MeshRepairOfFile, ExecutingABuiltInScriptRepairsAsItsActionsSay) {
  struct Case {
    int Script;
    int32_t Faces;
    bool DuplicateLeft;
  };
  // The first script goes from 11 faces to 10 without the duplicate and to 12 with the hole
  // filled. The second keeps all 11 and adds 5.
  const Case cases[] = {{0, 12, false}, {1, 16, true}};
  for (const Case& c : cases) {
    // Each script gets a freshly imported part, since the one before has been changed by the first
    // script.
    TModuleOption_MeshRepair* repair = OpenFile(OpenBoxWithADuplicateFace());
    ASSERT_NE(repair, nullptr);
    ASSERT_EQ(repair->GetLiveFaceCount(), 11);
    ASSERT_GT(repair->GetHoleCount(), 0);  // the duplicate face opens edges too
    TMeshRepairFrame& frame = *Repair->Frame;
    frame.ComboBox_AutoRepairScript->setCurrentIndex(c.Script);
    // The index is set in code and the frame's own handler is then called directly. The check
    // after it shows that the choice has reached the script handler.
    frame.ComboBox_AutoRepairScriptChange();
    ASSERT_EQ(Repair->GetRepairActionHandler().GetCurrentScript(),
              Repair->GetRepairActionHandler().GetScript(c.Script));
    // Qt ignores a click on a disabled button, so without this check a disabled one would show up
    // only as wrong face counts.
    ASSERT_TRUE(frame.Button_ExecuteAutoRepairScript->isEnabled());
    frame.Button_ExecuteAutoRepairScript->click();
    EXPECT_EQ(repair->GetLiveFaceCount(), c.Faces) << "script " << c.Script;
    EXPECT_EQ(repair->GetHoleCount(), 0) << "script " << c.Script;
    // The field must show the new count without another call, so executing a script has to refresh
    // the statistics as well.
    EXPECT_EQ(frame.Edit_Faces->text().toStdString(), std::to_string(c.Faces))
        << "script " << c.Script;
    // The removal serves as a probe for a duplicate that is still there. It changes the mesh, so
    // it comes after the other checks.
    EXPECT_EQ(repair->RemoveDoubleFaces() > 0, c.DuplicateLeft) << "script " << c.Script;
  }
}

TEST_F(MeshRepairOfFile, ARepairWithMoreThan1000OpenEdgesTurnsTheAutoUpdateOff) {
  // Switched on first, so that the later false value must come from opening the large repair.
  ConfigHandler().SetBool("module_repair", "statsautoupdate", true, true);
  ASSERT_NE(OpenFile(Strip(499)), nullptr);  // 1000 open edges
  EXPECT_TRUE(ConfigHandler().GetBool("module_repair", "statsautoupdate"));
  ASSERT_NE(OpenFile(Strip(500)), nullptr);  // 1002
  EXPECT_FALSE(ConfigHandler().GetBool("module_repair", "statsautoupdate"));
  // The box in the side frame has to follow the setting, otherwise the user would see an update
  // that no longer runs.
  EXPECT_FALSE(Repair->Frame->CheckBox_AutoUpdate->isChecked());
}

}  // namespace

namespace {

// Every command ends with the view refresh, the statistics and the render request in the order
// its table gives.
TEST_F(MeshRepairModule, EachCommandEndsWithRefreshStatisticsAndRenderInItsOrder) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  std::vector<std::string> calls;
  for (const char* name :
       {"meshrepair_updatemodeltree", "meshrepair_updatecurrentmeshrepairstats", "dorender"}) {
    // The real receivers are replaced by recorders, so the list holds the three events in the
    // order in which they are sent.
    ModuleEventHandler().UnregisterEvent(name);
    const std::string shown = std::string(name) == "dorender"                    ? "render"
                              : std::string(name) == "meshrepair_updatemodeltree" ? "refresh"
                                                                                   : "stats";
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>(name, [&calls, shown] { calls.push_back(shown); }),
        "test");
  }
  // Removing degenerate faces asks for a tolerance. The handler types a valid one, so the command
  // runs to its end.
  SetInputQueryHandler([](const std::string&, const std::string&, std::string& value) {
    value = "0.001";
    return true;
  });
  using L = std::vector<std::string>;
  struct Case {
    const char* Name;
    std::function<void()> Command;
    L Calls;
  };
  // The rows run one after another on the same repair and their order counts. The first two need
  // the closed box, the delete row opens it, and the last row closes the hole left by that.
  const Case cases[] = {
      // The box is closed: nothing to close, nothing to refresh.
      {"close all (no hole)", [&] { Repair->CloseAllHoles(false); }, L{"render", "stats"}},
      {"close trivial (no hole)", [&] { Repair->CloseTrivialHoles(false); }, L{"render", "stats"}},
      {"delete", [&] { Repair->DeleteSelection(); }, L{"refresh", "render", "stats"}},
      {"flip", [&] { Repair->FlipSelection(); }, L{"refresh", "render", "stats"}},
      {"fix flipped", [&] { Repair->FixFlippedTriangles(false); }, L{"refresh", "render", "stats"}},
      {"split", [&] { Repair->SplitUnorientedEdges(false); }, L{"refresh", "stats", "render"}},
      {"double faces", [&] { Repair->RemoveDoubleFaces(); }, L{"refresh", "stats", "render"}},
      {"degenerate faces", [&] { Repair->RemoveDegeneratedFaces(); },
       L{"refresh", "stats", "render"}},
      {"grow", [&] { Repair->GrowSelection(); }, L{"stats", "render"}},
      {"close all (a hole)", [&] { Repair->CloseAllHoles(false); },
       L{"refresh", "render", "stats"}},
  };
  for (const Case& c : cases) {
    // Selected again before each command, since the one before may have changed the selection.
    // Deleting, flipping and growing need a selection to work on.
    repair->GetSelection().SetBit(5, true);
    calls.clear();
    c.Command();
    EXPECT_EQ(calls, c.Calls) << c.Name;
  }
}

}  // namespace

namespace {

// The repair's history holds only its start: the undo key takes no step there, so it neither
// offers to throw the repair away nor closes it, before or after a command changed the mesh.
TEST_F(MeshRepairModule, CtrlZNeverOffersToDiscardTheRepair) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  // Answers in place of the stitch dialog: the whole mesh, respecting orientation, tolerance 0.01.
  // Returning true confirms it.
  Repair->StitchQuery = [](bool, bool, bool& onlySelected, bool& respectOrientation,
                           float& tolerance) {
    onlySelected = false;
    respectOrientation = true;
    tolerance = 0.01f;
    return true;
  };
  constexpr uint16_t KeyZ = 'Z';
  for (const bool stitched : {false, true}) {
    SCOPED_TRACE(stitched ? "after Stitch Triangles" : "fresh repair");
    if (stitched) Repair->Stitch(false);
    Questions.clear();
    // Counted after the stitching, so the comparison below sees only what the undo key does.
    const int32_t faces = repair->GetWorkingMesh().GetFaceCount();
    // Both answers are held ready. If a question did appear, Yes and No could lead to different
    // ends, and neither may close the repair.
    for (const int answer : {mrYes, mrNo}) {
      Answer = answer;
      uint16_t key = KeyZ;
      Repair->KeyDown(key, ssCtrl);
      // The key counts as used even though there is no step to take, so it isn't passed on to
      // anything else.
      EXPECT_EQ(key, 0);
      EXPECT_EQ(Questions, std::vector<std::string>{});
      EXPECT_EQ(CurrentPart()->GetModuleOptions().GetOptionCount(), 1);
      EXPECT_EQ(Repair->GetCurrentOption(), repair);
      // Position 0 is the start of the history, and the key must not move it.
      EXPECT_EQ(repair->GetUndoManager()->GetPosition(), 0);
      EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), faces);
    }
  }
}

}  // namespace

namespace {

// Each repair action says on the status line whether it found something: on the intact box
// none does, and each then finds what a defect made for it.
TEST_F(MeshRepairModule, EachRepairActionSaysOnTheStatusLineWhetherItFoundSomething) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  std::vector<std::string> lines;
  ModuleEventHandler().UnregisterEvent("setstatus");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleIntStringValueEvent>(
          "setstatus",
          [&lines](int32_t, const std::string& text) {
            // Empty texts only clear the status line. They are left out, so the last entry is the
            // last message that was shown.
            if (!text.empty()) lines.push_back(text);
          }),
      "test");
  SetInputQueryHandler([](const std::string&, const std::string&, std::string& value) {
    value = "0.001";
    return true;
  });
  Repair->StitchQuery = [](bool, bool, bool& onlySelected, bool& respectOrientation,
                           float& tolerance) {
    onlySelected = false;
    respectOrientation = true;
    tolerance = 0.01f;
    return true;
  };
  // The first live triangle alone selected: slots of deleted ones stay behind.
  const auto selectOne = [&] {
    TQGM_Mesh_Advanced& mesh = repair->GetWorkingMesh();
    // Cleared first, because faces selected by an earlier step would otherwise be flipped or
    // deleted along with the one chosen here.
    repair->GetSelection().ClearAll();
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
      if (QGM_IsLiveFace(mesh.GetFace(i))) {
        repair->GetSelection().SetBit(static_cast<uint32_t>(i), true);
        return;
      }
  };
  const auto flipOne = [&] {
    selectOne();
    Repair->FlipSelection();
  };
  // Deleting one triangle opens a hole of three edges, small enough for both hole commands to have
  // something to close.
  const auto deleteOne = [&] {
    selectOne();
    Repair->DeleteSelection();
  };
  struct Case {
    const char* Action;
    std::function<void()> Command;
    // An empty function means that the command is tried on the intact box alone. The second loop
    // skips such rows.
    std::function<void()> Defect;  // none: only the intact box
  };
  const Case cases[] = {
      {"Close Trivial Holes", [&] { Repair->CloseTrivialHoles(false); }, deleteOne},
      {"Close All Holes", [&] { Repair->CloseAllHoles(false); }, deleteOne},
      {"Fix Flipped Triangles", [&] { Repair->FixFlippedTriangles(false); }, flipOne},
      {"Split Unoriented Edges", [&] { Repair->SplitUnorientedEdges(false); }, flipOne},
      {"Remove Double Faces", [&] { Repair->RemoveDoubleFaces(); }, nullptr},
      {"Remove Degenerated Faces", [&] { Repair->RemoveDegeneratedFaces(); }, nullptr},
      {"Stitch", [&] { Repair->Stitch(false); }, nullptr},
  };
  // The first round runs every command on the intact box before any defect is made. Each must
  // leave the number of faces as it was and say that it found nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Action);
    const int32_t faces = repair->GetLiveFaceCount();
    lines.clear();
    c.Command();
    EXPECT_EQ(repair->GetLiveFaceCount(), faces);
    // Stops the test here if nothing was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(c.Action) + ": nothing found");
  }
  // The second round makes one defect at a time, directly before the command meant for it, all on
  // the same repair.
  for (const Case& c : cases) {
    if (!c.Defect) continue;
    SCOPED_TRACE(c.Action);
    c.Defect();
    // Making the defect runs a command of the module too, so any message from it is dropped before
    // the command under test.
    lines.clear();
    c.Command();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(c.Action) + ": done");
  }
}

}  // namespace
