/*
 * Checks the repair settings from their declared defaults to the settings page, then the undo
 * state that can take a repair away from its part. The page tests share the global config handler,
 * which is reset around each test so that a stored value does not reach the next. The undo tests
 * build a tree, a part and a repair whose history holds one state, script the answer of the
 * message dialog, and compare the module events that fired. A last test covers the mouse handlers
 * of the snap-in base.
 */
#include "repair/ui/MeshRepairSettings.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/SnapIn_MeshRepair.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/MessageDialogs.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The config is local, so the values read come from the registration alone and not from anything
// stored in the global handler.
TEST(MeshRepairSettings, DeclaredDefaults) {
  TConfigHandler config;
  RegisterMeshRepairDefaults(config);
  struct Case {
    const char* group;
    const char* key;
    const char* value;
  };
  // Values are compared as text, so the spelling of a number counts: "0.0050" would fail against
  // "0.005".
  const Case cases[] = {
      {"meshrepair", "undomode", "2"},
      {"meshrepair", "rectangleselectionmode", "4"},
      {"meshrepair", "rectangleselectiontype", "1"},
      {"meshrepair", "rectangleselectionobject", "1"},
      {"meshrepair", "defaultstitchtolerance", "0.005"},
      {"meshrepair", "defaultdegeneratedfacestolerance", "0.002"},
      {"meshrepair", "defaultghostshellminvolume", "0.0001"},
      {"meshrepair", "shelllist_autoselect", "1"},
      {"meshrepair", "zcompensation", "0.1"},
      {"mehsrepair", "zcomppreprocess", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(config.GetString(c.group, c.key), c.value) << c.key;
  EXPECT_EQ(config.FindSetting("meshrepair", "zcomppreprocess", false), nullptr);
  // The total catches a setting that is declared without a row above; adding one to this group
  // means changing both places.
  EXPECT_EQ(config.FindGroup("meshrepair", true)->Count(), 9);
  EXPECT_EQ(config.FindGroup("meshrepair", true)->GetSetting(0)->Name, "undomode");
}

class MeshRepairSettingsPage : public ::testing::Test {
protected:
  // The reset comes after both registrations so that it covers the repair settings too and drops
  // whatever an earlier test left in the shared handler.
  void SetUp() override {
    ConfigHandler().RegisterAllDefaults();
    RegisterMeshRepairDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
    // Each text contains its own key, so the text a setting shows tells which key it looked up.
    for (const std::string& key : TGUISettingHandlerSetting_UndoMode::ModeKeys())
      StringResources().AddString(key, "text of " + key);
  }
  void TearDown() override { ConfigHandler().ResetToDefaults(); }

  // Finds a setting by its C++ type, so tests do not depend on its place on the page. The
  // predicate uses dynamic_cast, so a class derived from T would match as well. Most callers
  // dereference the result at once and therefore need the setting to be present.
  template <class T>
  static T* Find(TGUISettingHandlerModule& page) {
    return dynamic_cast<T*>(
        page.FindSetting([](const TGUISettingHandlerSetting& s) { return dynamic_cast<const T*>(&s) != nullptr; }));
  }
};

TEST_F(MeshRepairSettingsPage, AFreshStoreShowsTheDefaults) {
  TGUISettingHandlerModule_MeshRepair page;
  EXPECT_EQ(page.GetSortOrder(), 600);
  EXPECT_EQ(page.GetIconName(), "bttree_meshrepair");
  ASSERT_EQ(page.GetSettingCount(), 4);
  EXPECT_NE(dynamic_cast<TGUISettingHandlerColorGroupSetting*>(page.GetSetting(0)), nullptr);
  // The colours of the repair view: group 8.
  int repairColours = 0;
  TColorManager& colours = ConfigHandler().GetColorManager();
  for (int i = 0; i < colours.Count(); ++i)
    if (colours.GetEntry(i).Group == 8) ++repairColours;
  // The fixed total and the child count are both compared with the colour manager: a colour added
  // to group 8 changes the number here, and the page has to show it as well.
  EXPECT_EQ(repairColours, 18);
  EXPECT_EQ(page.GetSetting(0)->GetChildCount(), repairColours);
  auto* undo = Find<TGUISettingHandlerSetting_UndoMode>(page);
  ASSERT_NE(undo, nullptr);
  // The declared default is "2", and index 2 of the mode list is the 300000 entry, between 100000
  // at 1 and 800000 at 3.
  EXPECT_EQ(undo->GetValueText(), "text of SETTING_MESHREPAIR_UNDOMODE_300000");
  EXPECT_TRUE(undo->IsDisabled());
  EXPECT_EQ(undo->GetEditorKind(), TSettingEditorKind::DropDown);
  EXPECT_FLOAT_EQ(Find<TGUISettingHandlerSetting_DefaultStitchTolerance>(page)->Value, 0.005f);
  EXPECT_FLOAT_EQ(Find<TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength>(page)->Value,
                  0.0001f);
}

// The list has five modes, so valid values run from 0 to 4. The stored 5, just past the end, and 7
// both fall back to index 0, while 1 and 4 keep their own entries.
TEST_F(MeshRepairSettingsPage, UndoModesOutsideTheListShowNever) {
  struct Case {
    int stored;
    const char* shown;
    int32_t index;
  };
  const Case cases[] = {{7, "SETTING_MESHREPAIR_UNDOMODE_NEVER", 0},
                        {0, "SETTING_MESHREPAIR_UNDOMODE_NEVER", 0},
                        {5, "SETTING_MESHREPAIR_UNDOMODE_NEVER", 0},
                        {1, "SETTING_MESHREPAIR_UNDOMODE_100000", 1},
                        {4, "SETTING_MESHREPAIR_UNDOMODE_ALWAYS", 4}};
  for (const Case& c : cases) {
    ConfigHandler().SetInt("meshrepair", "undomode", c.stored, true);
    // A new object for each case, made after the store is written, so that no value is carried
    // over from the case before.
    TGUISettingHandlerSetting_UndoMode mode;
    EXPECT_EQ(mode.GetValueText(), std::string("text of ") + c.shown) << c.stored;
    std::vector<std::string> items;
    // Starts at -1, which is no list position, so an index of 0 afterwards must have been written
    // by the call.
    int32_t index = -1;
    // Starts with a callable in place, so finding it empty below proves that InitDropDownEdit
    // cleared it and did not just leave it alone.
    TSettingSelectNotify onSelect = [](int32_t) {};
    mode.InitDropDownEdit(items, index, onSelect);
    EXPECT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3], "text of SETTING_MESHREPAIR_UNDOMODE_800000");
    EXPECT_EQ(index, c.index) << c.stored;
    EXPECT_FALSE(onSelect);
  }
  TGUISettingHandlerSetting_UndoMode mode;
  // A picked index goes into Value first; SaveValue then carries it to the store.
  mode.DropDownEditResult(3);
  mode.SaveValue();
  EXPECT_EQ(ConfigHandler().GetInt("meshrepair", "undomode"), 3);
  // A picked index gets the same range check as a stored one: 9 becomes 0, the entry for never.
  mode.DropDownEditResult(9);
  EXPECT_EQ(mode.Value, 0);
  mode.DropDownEditResult(1);
  EXPECT_EQ(mode.Value, 1);
  mode.DropDownEditResult(4);
  EXPECT_EQ(mode.Value, 4);
}

// Editing a value on the page leaves the store as it was until SaveValues runs, hence the check
// for the old 0.005 in between. The two lengths are stored in different groups, "meshrepair" and
// "setting_repair", so one save has to reach both.
TEST_F(MeshRepairSettingsPage, LengthsAreStoredOnSave) {
  TGUISettingHandlerModule_MeshRepair page;
  Find<TGUISettingHandlerSetting_DefaultStitchTolerance>(page)->Value = 0.02f;
  Find<TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength>(page)->Value = 0.003f;
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("meshrepair", "defaultstitchtolerance"), 0.005f);
  page.SaveValues();
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("meshrepair", "defaultstitchtolerance"), 0.02f);
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting_repair", "maxbadfaceedgelength"), 0.003f);
}

// A part in a mesh tree with a repair whose own history starts with the undo state.
class MeshRepairUndo : public ::testing::Test {
protected:
  // The option class is registered before GetOrAddOption asks for it, and the tree handler exists
  // before a tree is added. The tree's UUID is made here because the undo state needs the same one
  // to find the tree again.
  void SetUp() override {
    repairtest::DeclareSettings();
    RegisterMeshRepairOptionClass();
    CreateMeshTreeHandler();
    const TUUID treeUUID = TUUID::CreateNew();
    Tree = MeshTreeHandler().AddTree(&treeUUID);
    TQGM_MeshManagerEntry& entry =
        MeshManager().AddMesh(testmeshes::BuildTetrahedron(), nullptr, false);
    Part = Tree->GetRootGroup()->AddMesh(&entry, "part", nullptr, nullptr, false, 0);
    TModuleOptionMeshContainer parts;
    parts.AddMesh(Part->GetUUID(), entry, TMMatrix());
    Repair = Part->GetModuleOptions().GetOrAddOption(TModuleOption_MeshRepair::Class(), &parts);
    auto* state = new TQMS_UndoManagerState_MeshRepair_CreateOption(*Repair->GetUndoManager(),
                                                                    treeUUID, *Repair);
    // Push places the state at index 0 of the repair's own history, where the tests fetch it.
    state->Push();
    // Both events write to the one Fired list, so a test can check their order as well as their
    // number.
    for (const char* name : {"default_setfocustocurrentbauteilorgroup"})
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Fired.push_back(name); }),
          "test");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleIntValueEvent>("default_setcurrentbauteiloption",
                                               [this](int32_t value) {
                                                 Fired.push_back("setcurrent " +
                                                                 std::to_string(value));
                                               }),
        "test");
  }
  // The dialog handler and the events hold lambdas that capture this fixture, so they have to go
  // before it is destroyed.
  void TearDown() override {
    SetMessageDialogHandler(nullptr);
    ModuleEventHandler().UnregisterEvent("default_setfocustocurrentbauteilorgroup");
    ModuleEventHandler().UnregisterEvent("default_setcurrentbauteiloption");
    FreeMeshTreeHandler();
  }
  // Scripts the dialog: each call records the question, checks that it is a yes/no confirmation,
  // and returns the given answer. Questions then shows how often the user was asked.
  void Answer(int32_t answer) {
    SetMessageDialogHandler([this, answer](const std::string& text, uint8_t type, uint16_t buttons) {
      Questions.push_back(text);
      EXPECT_EQ(type, mtConfirmation);
      EXPECT_EQ(buttons, mbYes | mbNo);
      return answer;
    });
  }
  // As an undo command does: step back, then undo the state that was current.
  void UndoOnce() {
    TQMS_UndoManager& history = *Repair->GetUndoManager();
    const int32_t position = history.GetPosition();
    TQMS_UndoManagerState* state = history.GetState(position);
    history.SetPosition(position - 1);
    state->Undo();
  }

  TQGM_MeshTree* Tree = nullptr;
  TQGM_MeshTreeMesh* Part = nullptr;
  TModuleOption* Repair = nullptr;
  std::vector<std::string> Fired;
  std::vector<std::string> Questions;
};

TEST_F(MeshRepairUndo, NoKeepsTheRepairAndTheStateForLater) {
  Answer(mrNo);
  TQMS_UndoManagerState* state = Repair->GetUndoManager()->GetState(0);
  EXPECT_FALSE(state->CanRedo());
  EXPECT_EQ(state->GetGroupName(), "meshrepair");
  UndoOnce();
  EXPECT_EQ(Questions, (std::vector<std::string>{
                           StringResources().GetString("MENU_UNDOSTATE_MESHREPAIR_CLOSEOPTION")}));
  EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 1);
  // Back at 0 after UndoOnce had moved it to -1, so the state is current again and the second undo
  // below can ask once more.
  EXPECT_EQ(Repair->GetUndoManager()->GetPosition(), 0);
  EXPECT_TRUE(Fired.empty());
  // Offered again.
  UndoOnce();
  EXPECT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Repair->GetUndoManager()->GetPosition(), 0);
}

TEST_F(MeshRepairUndo, YesRemovesTheRepair) {
  Answer(mrYes);
  UndoOnce();
  // Only the part is looked at from here on, since Repair points to an option that has been
  // removed.
  EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 0);
  // The current option is set to 0 before the focus moves to the part or group.
  EXPECT_EQ(Fired, (std::vector<std::string>{"setcurrent 0",
                                             "default_setfocustocurrentbauteilorgroup"}));
}

TEST_F(MeshRepairUndo, YesWithoutTheTreeRemovesNothing) {
  Answer(mrYes);
  TQMS_UndoManager& history = *Repair->GetUndoManager();
  // This state carries a UUID that belongs to no tree. Pushed on top of the fixture's state, it is
  // the one UndoOnce takes, so the repair stays although the answer is Yes, and the focus event
  // still fires.
  auto* other = new TQMS_UndoManagerState_MeshRepair_CreateOption(history, TUUID::CreateNew(),
                                                                  *Repair);
  other->Push();
  UndoOnce();
  EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 1);
  EXPECT_EQ(Fired.back(), "default_setfocustocurrentbauteilorgroup");
}

}  // namespace

namespace {

// Fills in just the functions needed to create an object and leaves the mouse handlers alone, so
// the calls below reach the base class.
class TPlainRepairSnapIn : public TSnapIn_MeshRepair {
public:
  using TSnapIn_MeshRepair::TSnapIn_MeshRepair;
  std::string GetName() override { return "plain"; }
  void Activate() override {}
  void Deactivate() override {}
};

TEST(SnapIn_MeshRepair, TheBaseHandlesNoInput) {
  TPlainRepairSnapIn snapIn(nullptr);
  EXPECT_FALSE(snapIn.MouseDown(1, 2, ssShift));
  EXPECT_FALSE(snapIn.MouseMove(1, 2, 0));
  EXPECT_FALSE(snapIn.MouseUp(1, 2, 0));
  EXPECT_FALSE(snapIn.DblClick(0, 0));
}

}  // namespace
