/*
 * Drives the settings tree through its life: pages and rows are built, edited through the hooks an
 * editor would call, saved, and reset. A row takes its value when it is constructed, an edit
 * result changes the row, and SaveValue passes the value on, so a test that wants a certain start
 * value puts it in the store before it builds the row. Rows that depend on one another, or that
 * report changes, find each other and the change callback through a common root. The tests share
 * the process-wide ConfigHandler() store, the length unit and the proxy password, along with the
 * fixture's Secrets object. Expected start values such as 40, 20 or 450 rest on the state that is
 * in place when a test begins.
 */
#include "shell/SettingGUIHandler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "shell/ModuleIconList.h"
#include "shell/SettingGUIHandler_korvane.h"
#include "shell/ConfigLoader_Registry.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/SettingsFixture.h"
#include "tests/shell/WidgetApplication.h"

namespace {

// Overrides only the caption and the icon name, so every editing hook falls through to the base
// class. The test of the hook texts depends on that: an override added here would hide the base's
// exception.
class TTestRow : public TGUISettingHandlerSetting {
public:
  // Without a second argument the icon name stays empty, which is how the icon test gets a row
  // that has no image at all.
  explicit TTestRow(std::string name, std::string icon = "") : Name(std::move(name)), Icon(icon) {}
  std::string GetCaption() const override { return Name; }
  std::string GetIconName() const override { return Icon; }
  std::string Name;
  std::string Icon;
};
// Adds no behaviour, only a type of its own. A search by class can pick it out by that type, while
// it still counts as a TTestRow.
class TMarkedRow : public TTestRow {
public:
  using TTestRow::TTestRow;
};

class TTestPage : public TGUISettingHandlerModule {
public:
  TTestPage(std::string name, int32_t order) : Name(std::move(name)), Order(order) {}
  std::string GetCaption() const override { return Name; }
  // The page does name an icon, so the -1 expected of it in the icon test cannot be explained by
  // an empty name.
  std::string GetIconName() const override { return "option_general"; }
  int32_t GetSortOrder() const override { return Order; }
  std::string Name;
  int32_t Order;
};

using SettingGUIHandler = SettingsFixture;

// The same captions sit at different depths and pages, so the caption of the first hit tells in
// which order the search walked the tree.
TEST_F(SettingGUIHandler, FindSettingByClassIsDepthFirstAndChildrenTakeThePageOfTheirGroup) {
  TGUISettingHandler root;
  // A root without pages gives a null pointer, so callers have to check the result before using
  // it.
  EXPECT_EQ(root.FindSettingByClass<TMarkedRow>(), nullptr);
  // The root takes ownership through the unique_ptr and hands back a plain pointer, which stays
  // usable only as long as the root holds the page.
  auto* first = root.AddModuleNode(std::make_unique<TTestPage>("first", 1));
  auto* second = root.AddModuleNode(std::make_unique<TTestPage>("second", 2));
  auto* group = first->AddSetting(std::make_unique<TTestRow>("group"));
  // Added before the group joins a page: the child keeps no page.
  auto orphanGroup = std::make_unique<TTestRow>("orphan group");
  orphanGroup->AddChild(std::make_unique<TTestRow>("orphan"));
  // The pointer is taken before the group is moved into the page. Moving a unique_ptr does not
  // move the object behind it, so the pointer still holds afterwards.
  auto* orphan = orphanGroup->GetChild(0);
  first->AddSetting(std::move(orphanGroup));
  // The group has joined its page by now, so a child added here takes over the page, and so does
  // the grandchild added next.
  group->AddChild(std::make_unique<TTestRow>("plain"));
  group->GetChild(0)->AddChild(std::make_unique<TMarkedRow>("deep"));
  first->AddSetting(std::make_unique<TMarkedRow>("shallow, later"));
  second->AddSetting(std::make_unique<TMarkedRow>("other page"));

  // The walk goes first page, group, plain, deep. It finishes the whole branch under the group
  // before it reaches the shallow row, although that one is nearer to the page.
  EXPECT_EQ(root.FindSettingByClass<TMarkedRow>()->GetCaption(), "deep");
  // A row is tested before its children: both "group" and "plain" match this type, and the parent
  // wins.
  EXPECT_EQ(root.FindSettingByClass<TTestRow>()->GetCaption(), "group");
  EXPECT_EQ(group->GetChild(0)->GetChild(0)->ModuleNode, first);
  EXPECT_EQ(group->GetChild(0)->ParentSetting, group);
  // A row directly on a page has no parent row; its link upwards is ModuleNode. ParentSetting is
  // only for rows under rows.
  EXPECT_EQ(group->ParentSetting, nullptr);
  EXPECT_EQ(orphan->ModuleNode, nullptr);
  EXPECT_EQ(first->Handler, &root);
}

// The root keeps pages in the order they were added and leaves sorting to whoever shows them, so
// the test sorts as a viewer would.
TEST_F(SettingGUIHandler, ProgramPagesSortByTheirOrderWhateverTheFactoryOrder) {
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  std::vector<std::pair<int32_t, std::string>> shown;
  for (int i = 0; i < root.GetModuleNodeCount(); ++i)
    shown.emplace_back(root.GetModuleNode(i)->GetSortOrder(),
                       root.GetModuleNode(i)->GetCaption());
  // Pairs compare by their number first and by caption only on a tie. The pages are added as
  // General, Display, Import and Export, and their numbers 100, 120, 110 put the last two the
  // other way round.
  std::stable_sort(shown.begin(), shown.end());
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {100, "General"}, {110, "Import and Export"}, {120, "Display"}};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(root.GetModuleNode(0)->IsBold());
}

TEST_F(SettingGUIHandler, PagesShowNoImageAndUnloadableIconsGiveNone) {
  EnsureWidgetApplication();
  TGUISettingHandler root;
  auto* page = root.AddModuleNode(std::make_unique<TTestPage>("page", 1));
  // Preset to a valid-looking index, so that -1 after AssignIcons is a real result and not just
  // the start value. The row without an icon gets a preset for the same reason.
  page->IconIndex = 7;
  auto* known = page->AddSetting(std::make_unique<TTestRow>("known", "save"));
  auto* unknown = page->AddSetting(std::make_unique<TTestRow>("unknown", "no_such_icon"));
  unknown->AddChild(std::make_unique<TTestRow>("child", "save"));
  auto* none = page->AddSetting(std::make_unique<TTestRow>("none"));
  none->IconIndex = 3;
  TModuleIconList icons;
  root.AssignIcons(icons);
  EXPECT_EQ(page->GetIconIndex(), -1);
  // Only the validity of the index is checked, since its actual number is a matter for the icon
  // list.
  EXPECT_GE(known->GetIconIndex(), 0);
  EXPECT_EQ(unknown->GetIconIndex(), -1);
  // A parent without a loadable icon does not stop the walk to its children, and two rows naming
  // the same icon share one index.
  EXPECT_EQ(unknown->GetChild(0)->GetIconIndex(), known->GetIconIndex());
  EXPECT_EQ(none->GetIconIndex(), -1);
}

// Each editing hook in the base class raises its own message, which tells a maintainer exactly
// which override a new row type lacks.
TEST_F(SettingGUIHandler, HooksThatARowDoesNotOverrideRaiseTheirOwnText) {
  TTestRow row("row");
  std::vector<std::string> items;
  int32_t index = -1, integer = 0;
  TSettingSelectNotify select;
  TSettingIntNotify intNotify;
  TSettingFloatNotify floatNotify;
  std::u16string wide;
  char16_t password = 0;
  float x = 0, y = 0, z = 0, single = 0;
  double dx = 0, dy = 0, dz = 0;
  bool flag = false, other = false;
  std::string text;
  // The hooks take different arguments, so each call is wrapped in a function without any. The
  // lambdas hold references to the locals above, which therefore have to outlive the loop over the
  // cases.
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // The texts are matched character for character. Their pattern is irregular, for instance in
  // capitals and in whether an init hook's text ends in "result", so they cannot be derived from
  // the method names.
  const Case cases[] = {
      {[&] { row.InitDropDownEdit(items, index, select); }, "abstract function (initdropdownedit)"},
      {[&] { row.DropDownEditResult(0); }, "abstract function (dropdowneditresult)"},
      {[&] { row.InitTextEditField(wide, password); }, "abstract function (inittexteditfield)"},
      {[&] { row.TextFieldEditResult(wide); }, "abstract function (textfieldeditresult)"},
      {[&] { row.InitHostFieldEdit(wide, integer); }, "abstract function (inithostfieldedit)"},
      {[&] { row.HostFieldEditResult(wide, 1); }, "abstract function (hostfieldeditresult)"},
      {[&] { row.IniPlatformSizeFieldEdit(x, y, z, flag); },
       "abstract function (ini_platformsize_field_edit)"},
      {[&] { row.PlatformSizeFieldEditResult(x, y, z, flag); },
       "abstract function (platformsize_field_edit_result)"},
      {[&] { row.IniPathEditFieldEdit(text); }, "abstract function (ini_pathedit_field_edit)"},
      {[&] { row.PathEditFieldEditResult(text, flag); },
       "abstract function (pathedit_field_edit_result)"},
      {[&] { row.IniIntValueFieldEdit(intNotify, integer); },
       "abstract function (ini_intvalue_field_edit_result)"},
      {[&] { row.IntValueFieldEditResult(1); }, "abstract function (intvalue_field_edit_result)"},
      {[&] { row.IniFloatValueFieldEdit(floatNotify, single); },
       "abstract function (ini_floatvalue_field_edit_result)"},
      {[&] { row.FloatValueFieldEditResult(1); },
       "abstract function (floatvalue_field_edit_result)"},
      {[&] { row.IniVectorValueFieldEdit(dx, dy, dz, floatNotify, floatNotify, floatNotify); },
       "abstract function (IniVectorValue_field_edit_result)"},
      {[&] { row.VectorValueFieldEditResult(1, 2, 3); },
       "abstract function (VectorValue_field_edit_result)"},
      {[&] { row.CustomButtonEditFieldEdit(text, flag, other); },
       "abstract function (ustomButtonEditField_field_edit_fieldedit)"},
      {[&] { row.CustomButtonEditFieldResult(true); },
       "abstract function (ustomButtonEditField_field_edit_result)"},
      {[&] { row.CustomButtonFieldEdit(text); },
       "abstract function (ustomButtonField_field_edit_fieldedit)"},
      {[&] { row.CustomButtonFieldResult(true); },
       "abstract function (ustomButtonField_field_edit_result)"},
      {[&] { row.ShortcutFieldGetTranslation(text); },
       "abstract function (shortcutfield_gettranslation)"},
  };
  // A call passes only if it raises EAbstractSettingHook with this message.
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessageOf<EAbstractSettingHook>(c.call), c.message);
  // The drop-down init sets the index before it fails.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(row.GetEditDelay(), 10);
  EXPECT_EQ(row.GetEditorKind(), TSettingEditorKind::None);
}

// The limit of 0 to 100 applies to what is stored, not to what the row holds: entering 150 stores
// 100, yet the row still shows "150 %".
TEST_F(SettingGUIHandler, GradientStrengthSavesClampedAndTheRowKeepsWhatWasEntered) {
  struct Case {
    int32_t entered;
    int32_t saved;
    const char* shown;
  };
  const Case cases[] = {{150, 100, "150 %"}, {-5, 0, "-5 %"}, {100, 100, "100 %"},
                        {0, 0, "0 %"},       {37, 37, "37 %"}};
  for (const Case& c : cases) {
    // Has to come before the row is built, because the row reads the store in its constructor.
    // Without it the second pass would start from the 100 that the first one saved, not from 40.
    ConfigHandler().SetInt("setting", "backgroundgradientstrength", 40, true);
    TGUISettingHandlerSetting_BackgroundGradientStrength row;
    EXPECT_EQ(row.Value, 40);
    row.IntValueFieldEditResult(c.entered);
    row.SaveValue();
    EXPECT_EQ(ConfigHandler().GetInt("setting", "backgroundgradientstrength"), c.saved);
    EXPECT_EQ(row.GetValueText(), c.shown);
  }
}

TEST_F(SettingGUIHandler, LevelOfDetailIsClampedWhenReadAndWhenSaved) {
  struct Case {
    float entered;
    float saved;
  };
  // The range is 0.1 to 100 with both ends allowed: 0 is raised to 0.1, 250 is lowered to 100, and
  // 55.5 passes unchanged.
  const Case cases[] = {{0, 0.1f}, {250, 100}, {0.1f, 0.1f}, {100, 100}, {55.5f, 55.5f}};
  for (const Case& c : cases) {
    TGUISettingHandlerSetting_LODWithAllLoadedFiles row;
    row.FloatValueFieldEditResult(c.entered);
    row.SaveValue();
    EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("default", "lodwithallloadedfiles"), c.saved);
  }
  // Writes past the row straight into the store, so the value is outside the range when the next
  // row reads it. The constructor has to raise 0.01 to 0.1, and further down lower 300 to 100.
  ConfigHandler().SetFloat("default", "lodwithallloadedfiles", 0.01f, true);
  EXPECT_FLOAT_EQ(TGUISettingHandlerSetting_LODWithAllLoadedFiles().Value, 0.1f);
  ConfigHandler().SetFloat("default", "lodwithallloadedfiles", 300, true);
  TGUISettingHandlerSetting_LODWithAllLoadedFiles row;
  // The text carries three decimals, and it is formed from the value after clamping.
  EXPECT_EQ(row.GetValueText(), "100.000 %");
}

// Without the store flag the reset treats rows by kind: yes/no rows write their own default into
// the store, while the number rows checked here drop the edit and read the store again.
TEST_F(SettingGUIHandler, ResetWithoutTheStoreFlagWritesYesNoDefaultsAndRereadsPercentages) {
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  auto* size = root.FindSettingByClass<TGUISettingHandlerSetting_CoordSize>();
  auto* gradient = root.FindSettingByClass<TGUISettingHandlerSetting_BackgroundGradientStrength>();
  ASSERT_NE(size, nullptr);
  ASSERT_NE(gradient, nullptr);
  // The store starts with "0" here although the row's own default is true, so the two defaults
  // differ and the check after the reset can tell which one was used.
  EXPECT_EQ(ConfigHandler().GetString("setting_import", "usemeshloader"), "0");
  // Set after the tree was built, so the row does not know about 33 yet. Three values are now in
  // play for it: 33 in the store, the edit to 80 below, and the default of 20.
  ConfigHandler().SetInt("setting", "coordsize", 33, true);
  ConfigHandler().SetFloat("setting_general", "rotationdiscretization", 7, true);
  size->IntValueFieldEditResult(80);
  gradient->IntValueFieldEditResult(90);

  root.ResetAll(false);
  EXPECT_TRUE(ConfigHandler().GetBool("setting_import", "usemeshloader"));
  EXPECT_FALSE(ConfigHandler().GetBool("default", "usenetprojectcache"));
  // The result is 33, so the row threw away its unsaved 80 and took the store's value rather than
  // the default of 20. The gradient row likewise goes from 90 back to 40.
  EXPECT_EQ(size->Value, 33);
  EXPECT_EQ(gradient->Value, 40);
  // The rotation value keeps its 7, since this kind of reset does not write a default for it.
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting_general", "rotationdiscretization"), 7);
}

// With the store flag the stored values themselves go back to their defaults, and the proxy
// password is removed too. The language is the exception and keeps index 1.
TEST_F(SettingGUIHandler, ResetWithTheStoreFlagReturnsEveryGroupButLanguage) {
  ConfigHandler().SetInt("language", "language", 1, true);
  ConfigHandler().SetInt("setting", "coordsize", 33, true);
  ConfigHandler().SetFloat("setting_general", "rotationdiscretization", 7, true);
  TKorvaneProxySettings::SetPassword("s3cret");
  TGUISettingHandler root;
  // The tree is built after the store was changed, so the size row holds 33 until the reset. Its
  // 20 afterwards shows that the rows are refreshed along with the store.
  AddProgramSettingPages(root);
  root.ResetAll(true);
  EXPECT_EQ(ConfigHandler().GetInt("language", "language"), 1);
  EXPECT_EQ(ConfigHandler().GetInt("setting", "coordsize"), 20);
  EXPECT_EQ(root.FindSettingByClass<TGUISettingHandlerSetting_CoordSize>()->Value, 20);
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting_general", "rotationdiscretization"), 20);
  // The password has to vanish from the secret store as well as from what GetPassword gives;
  // clearing one alone would leave it readable.
  EXPECT_TRUE(Secrets->Secrets.empty());
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "");
}

// Stored language indexes and list positions are separate numberings. German is 1 in both, but
// Russian is stored as 3 and listed at 2, and Italian is stored as 9 and listed at 8.
TEST_F(SettingGUIHandler, LanguageRowShowsSavesAndSwitchesTheTable) {
  struct Case {
    int32_t stored;
    const char* shown;
    int32_t selectedItem;
    int32_t saved;
  };
  // English can be stored as 0, 2 or 10. Saving an untouched row turns 0 into 2 but leaves 10
  // alone, so opening and saving the dialog does not rewrite a valid index.
  const Case cases[] = {
      {0, "English", 0, 2}, {10, "English", 0, 10}, {1, "Deutsch (German)", 1, 1},
      {9, "Italiano (Italian)", 8, 9}, {3, "Русский (Russian)", 2, 3},
  };
  for (const Case& c : cases) {
    ConfigHandler().SetInt("language", "language", c.stored, true);
    TGUISettingHandlerSetting_Language row;
    EXPECT_EQ(row.GetValueText(), c.shown) << c.stored;
    std::vector<std::string> items;
    int32_t item = -1;
    TSettingSelectNotify select;
    row.InitDropDownEdit(items, item, select);
    EXPECT_EQ(item, c.selectedItem) << c.stored;
    // Stops the test if the list has another length, so the access to items[1] below cannot run
    // past the end.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[1], "Deutsch (German)");
    row.SaveValue();
    EXPECT_EQ(ConfigHandler().GetInt("language", "language"), c.saved);
  }
}

TEST_F(SettingGUIHandler, ChoosingGermanReloadsTheTextsAtOnceButOnlySaveStoresIt) {
  ConfigHandler().SetInt("language", "language", 2, true);
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  std::vector<std::string> changed;
  // Records the translated text at the moment of the call. That way the entry shows not only that
  // the callback ran but also that the new texts were already loaded by then.
  root.OnSettingChanged = [&](TGUISettingHandlerTreeObject* row) {
    changed.push_back(row->GetCaption() + ": " + SettingText("GENERAL_YES"));
  };
  auto* language = root.FindSettingByClass<TGUISettingHandlerSetting_Language>();
  std::vector<std::string> items;
  int32_t item = -1;
  TSettingSelectNotify select;
  // The row gives its selection callback back through the last argument. Calling it later does
  // what a user's choice in the open list does.
  language->InitDropDownEdit(items, item, select);
  ASSERT_TRUE(select);
  select(0);  // English again: nothing changes
  EXPECT_TRUE(changed.empty());
  select(1);
  EXPECT_EQ(SettingText("GENERAL_YES"), "Ja");
  ASSERT_EQ(changed.size(), 1u);
  // The entry ends in "Ja", so the text table was switched before the listeners were told; the
  // other order would make them redraw with the old texts.
  EXPECT_NE(changed[0].find(": Ja"), std::string::npos);
  // Cancel: nothing saved, the store keeps the old index.
  EXPECT_EQ(ConfigHandler().GetInt("language", "language"), 2);
  // Counts as a real change because German was active: the value goes from 1 to 2 and a second
  // notification follows.
  select(42);  // an unknown item is English
  EXPECT_EQ(language->Value, 2);
  EXPECT_EQ(changed.size(), 2u);
}

// Every row of the three pages, in the order the pages add them (groups before children).
TEST_F(SettingGUIHandler, PagesHoldTheirRowsInOrder) {
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  std::vector<std::string> rows;
  // The lambda calls itself, so it needs a named std::function it can capture by reference; an
  // auto variable could not be used inside its own initialiser.
  std::function<void(TGUISettingHandlerSetting*, const std::string&)> list =
      [&](TGUISettingHandlerSetting* row, const std::string& indent) {
        rows.push_back(indent + row->GetCaption());
        for (int i = 0; i < row->GetChildCount(); ++i) {
          // The number of colour rows follows from the colour table, not from the page, so they
          // are left out and the colour group appears as a single line.
          if (dynamic_cast<TGUISettingHandlerColorSetting*>(row->GetChild(i))) continue;
          list(row->GetChild(i), indent + "  ");
        }
      };
  for (int p = 0; p < root.GetModuleNodeCount(); ++p) {
    rows.push_back(root.GetModuleNode(p)->GetCaption());
    for (int i = 0; i < root.GetModuleNode(p)->GetSettingCount(); ++i)
      list(root.GetModuleNode(p)->GetSetting(i), "  ");
  }
  std::vector<std::string> expected;
  for (const char* key :
       {"SETTING_CAPTION_DEFAULT", "  SETTING_LANGUAGE", "  SETTING_LENGTHUNIT",
        "  SETTING_SHOWMENUICONS", "  SETTING_PROXY", "    SETTING_PROXYTYPE",
        "    SETTING_PROXYSERVER", "    SETTING_PROXYUSER", "    SETTING_PROXYPASSWORD",
        "  SETTING_USECRASHLOGGER", "  SETTING_ROTATION_DISCRETIZATION",
        "  SETTING_ROTATION_SHORTCUT", "  SETTING_COLORGROUP", "  SETTING_GENERALPLATFORMSIZE",
        "  SETTING_ZOOMTOCREATEDPART", "  SETTING_HIGHLIGHTINVALIDPARTS",
        "  SETTING_CSVDECIMALSEPARATOR", "SETTING_CAPTION_DISPLAY",
        "  SETTING_BACKGROUND_GRADIENTSTRENGTH", "  SETTING_USEENHANCEDENGINE",
        "  SETTING_USEADVANCEDLODMETHOD", "  SETTING_COORDSYSTEM", "    SETTING_COORDSYSTEM_SIZE",
        "    SETTING_COORDSYSTEM_SHOWPLANES", "    SETTING_COORDSYSTEM_MINPLANESIZE",
        "    SETTING_COORDSYSTEM_MAXPLANESIZE", "    SETTING_COORDSYSTEM_PLANETHICKNESS",
        "SETTING_CAPTION_IMPORTANDEXPORT", "  SETTING_RESOLVELNKNAMES",
        "  SETTING_ASKFORSAVINGWHILEDELETION", "  SETTING_LODWITHALLLOADEDFILES",
        "  SETTING_RESTORELODAFTERPROJECTLOADING", "  SETTING_CONFIRMATIONAFTERPROJECTSAVING",
        "  SETTING_USEMESHLOADER", "  SETTING_SPLITASCIISTLGROUP",
        "    SETTING_SPLITASCIISTLDIALOG", "    SETTING_SPLITASCIISTLSOLIDS",
        "  SETTING_USENETPROJECTCACHE", "  SETTING_SHOWIMPORTDIALOG",
        "  SETTING_EXPORTSHORTTEXNAMES"}) {
    // Each entry is leading blanks plus a text key. "    SETTING_PROXYTYPE" splits at position 4,
    // and the four blanks are put before the looked-up text, so the comparison holds for whatever
    // language is loaded.
    const std::string text = key;
    const size_t indent = text.find_first_not_of(' ');
    expected.push_back(text.substr(0, indent) + SettingText(text.substr(indent)));
  }
  EXPECT_EQ(rows, expected);
}

// A reset without the store flag writes every yes/no row's own default, whatever the store
// declares and holds.
TEST_F(SettingGUIHandler, ResetWritesTheNodeDefaultOfEveryYesNoRow) {
  // nodeDefault is the value the row itself falls back to, which may differ from the one declared
  // in the store. A new yes/no row on a page needs a line here to be covered.
  struct Case {
    const char* group;
    const char* key;
    bool nodeDefault;
  };
  const Case cases[] = {
      {"general", "showmenuicons", true},
      {"default", "usecrashlogger", false},
      {"default", "zoomtocreatedpart", true},
      {"setting_general", "highlightinvalidparts", true},
      {"default", "useenhancedengine", true},
      {"setting", "coordshowplanes", true},
      {"default", "resolvelnknames", false},
      {"default", "askforsavingwhiledeletion", false},
      {"default", "restorelodafterprojectloading", true},
      {"default", "confirmationafterprojectsaving", true},
      {"setting_import", "usemeshloader", true},
      {"default", "splitasciistldialog", true},
      {"default", "splitasciistls", true},
      {"default", "usenetprojectcache", false},
      {"general", "showimportdialog", true},
      {"default", "exportshorttexnames", false},
  };
  // Stores the opposite of each expected value before the tree is built. A row that the reset
  // skipped would keep it and fail: usecrashlogger starts as true and has to end as false.
  for (const Case& c : cases) ConfigHandler().SetBool(c.group, c.key, !c.nodeDefault, true);
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  root.ResetAll(false);
  for (const Case& c : cases) EXPECT_EQ(ConfigHandler().GetBool(c.group, c.key), c.nodeDefault) << c.key;
}

// List positions start at 0 and units at 1, so position 0 is unit 1 (millimetres) and position 1
// is unit 2 (inches). Unit 0 means that none was chosen yet.
TEST_F(SettingGUIHandler, LengthUnitNotifiesOnChangeAndSavesTheUnit) {
  {
    // An unset unit counts as millimetres: choosing millimetres changes nothing.
    SetLengthUnit(0);
    TGUISettingHandler root;
    AddProgramSettingPages(root);
    int notified = 0;
    root.OnSettingChanged = [&](TGUISettingHandlerTreeObject*) { ++notified; };
    std::vector<std::string> items;
    int32_t item = -1;
    TSettingSelectNotify select;
    root.FindSettingByClass<TGUISettingHandlerSetting_LengthUnit>()->InitDropDownEdit(items, item,
                                                                                      select);
    select(0);
    EXPECT_EQ(notified, 0);
    // Puts the unit back to millimetres, because the length unit is shared by the process and the
    // second half starts from 1.
    SetLengthUnit(1);
  }
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  int notified = 0;
  root.OnSettingChanged = [&](TGUISettingHandlerTreeObject*) { ++notified; };
  auto* unit = root.FindSettingByClass<TGUISettingHandlerSetting_LengthUnit>();
  std::vector<std::string> items;
  int32_t item = -1;
  TSettingSelectNotify select;
  unit->InitDropDownEdit(items, item, select);
  EXPECT_EQ(item, 0);
  select(1);
  // Choosing the same entry twice must notify once only; the callback compares with the row's
  // present choice, not with the saved unit.
  select(1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(unit->GetValueText(), "in");
  // The row already shows inches while the shared unit is still 1. Only SaveValue changes it, so
  // leaving the dialog without saving has no effect on other code.
  EXPECT_EQ(LengthUnit.load(), 1);
  unit->SaveValue();
  EXPECT_EQ(LengthUnit.load(), 2);
}

TEST_F(SettingGUIHandler, ProxyTypeDisablesServerAndCredentials) {
  TGUISettingHandler root;
  AddProgramSettingPages(root);
  // All four rows come from the same root, since the server, user and password rows look up the
  // type row through it.
  auto* type = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyType>();
  auto* server = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyServer>();
  auto* user = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyUser>();
  auto* password = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyPassword>();
  EXPECT_TRUE(type->UpdatesDisabledStates());
  struct Case {
    int32_t item;
    bool server, user, password;
  };
  // Position 0 disables all three rows, 1 frees only the server, and 2 frees the credentials as
  // well. An unknown position such as 7 behaves like 0.
  const Case cases[] = {
      {0, true, true, true},
      {1, false, true, true},
      {2, false, false, false},
      {7, true, true, true},
  };
  for (const Case& c : cases) {
    // Nothing is saved in this loop, so the disabled states follow the choice made in the type row
    // and not the stored one.
    type->DropDownEditResult(c.item);
    EXPECT_EQ(type->GetValueText(), SettingText(c.item == 1   ? "SETTING_PROXYTYPE_NOAUTH"
                                                : c.item == 2 ? "SETTING_PROXYTYPE_AUTH"
                                                              : "SETTING_PROXYTYPE_DIRECT"));
    EXPECT_EQ(server->IsDisabled(), c.server) << c.item;
    EXPECT_EQ(user->IsDisabled(), c.user) << c.item;
    EXPECT_EQ(password->IsDisabled(), c.password) << c.item;
  }
  // Rows outside a root have no type row to ask.
  TGUISettingHandlerSetting_ProxyUser loose;
  EXPECT_FALSE(loose.IsDisabled());
}

TEST_F(SettingGUIHandler, ProxyServerKeepsTheOldPortAndNeverAnEmptyHost) {
  TGUISettingHandlerSetting_ProxyServer server;
  EXPECT_EQ(server.GetValueText(), "localhost:8080");
  struct Case {
    std::u16string host;
    int32_t port;
    const char* shown;
  };
  // One server row goes through all cases, so each starts from the one before. The port 3128 from
  // the first survives 0 and -1, and the empty host in the last falls back to localhost while its
  // port 1 is accepted.
  const Case cases[] = {
      {u"proxy.example", 3128, "proxy.example:3128"},
      {u"proxy.example", 0, "proxy.example:3128"},
      {u"proxy.example", -1, "proxy.example:3128"},
      {u"", 1, "localhost:1"},
  };
  for (const Case& c : cases) {
    server.HostFieldEditResult(c.host, c.port);
    EXPECT_EQ(server.GetValueText(), c.shown);
  }
  server.SaveValue();
  EXPECT_EQ(TKorvaneProxySettings::GetServer(), "localhost");
  EXPECT_EQ(TKorvaneProxySettings::GetPort(), 1);
  // The fallback applies on reading too: an empty host in the store gives localhost in a new row.
  ConfigHandler().SetString("proxy", "server", "", true);
  EXPECT_EQ(TGUISettingHandlerSetting_ProxyServer().Host, "localhost");
}

TEST_F(SettingGUIHandler, ProxyUserAndPasswordTexts) {
  TGUISettingHandlerSetting_ProxyUser user;
  TGUISettingHandlerSetting_ProxyPassword password;
  EXPECT_EQ(user.GetValueText(), SettingText("SETTING_PROXYUSER_NONE"));
  EXPECT_EQ(password.GetValueText(), SettingText("SETTING_PROXYPASSWORD_NONE"));
  // Blanks alone are shown as "no user", but they are stored exactly as typed. The trimming is
  // only a test for the display, as " anna " below keeps its blanks.
  user.TextFieldEditResult(u"  ");
  EXPECT_EQ(user.GetValueText(), SettingText("SETTING_PROXYUSER_NONE"));
  user.SaveValue();
  EXPECT_EQ(TKorvaneProxySettings::GetUserName(), "  ");
  user.TextFieldEditResult(u" anna ");
  EXPECT_EQ(user.GetValueText(), " anna ");
  password.TextFieldEditResult(u"abc");
  // One star for each character, so the text gives away the length of the password but not its
  // content.
  EXPECT_EQ(password.GetValueText(), "***");
  std::u16string text;
  char16_t mask = 0;
  password.InitTextEditField(text, mask);
  EXPECT_EQ(mask, u'*');
  // The same variable still holds the star from the password row, so the user row has to set it to
  // 0 itself, or the name would be masked.
  user.InitTextEditField(text, mask);
  EXPECT_EQ(mask, 0);
}

TEST_F(SettingGUIHandler, PlatformSizeInInchesChangesOnlyPositiveComponents) {
  // Must precede the edits, since lengths are converted by the unit in force. The store keeps
  // millimetres whatever unit is shown.
  SetLengthUnit(2);
  TGUISettingHandlerSetting_PlatformSize size;
  float x = 0, y = 0, z = 0;
  // Starts as true so that the false expected below shows the init hook really writes it.
  bool button = true;
  size.IniPlatformSizeFieldEdit(x, y, z, button);
  EXPECT_FLOAT_EQ(x, 450 / 25.4f);
  EXPECT_FALSE(button);
  // 500 in becomes 500 * 25.4 = 12700 mm and 400 in becomes 10160 mm. The 0 is not positive, so
  // the third component stays at its earlier 400 mm.
  size.PlatformSizeFieldEditResult(500, 400, 0, false);
  size.SaveValue();
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting", "defaultplatformsizex"), 12700);
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting", "defaultplatformsizey"), 10160);
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting", "defaultplatformsizez"), 400);
  // Each component is judged alone: -1 leaves the first at 500 in, while 1 and 2 are taken.
  size.PlatformSizeFieldEditResult(-1, 1, 2, false);
  EXPECT_EQ(size.GetValueText(), "500.00 in x 1.00 in x 2.00 in");
  size.PlatformSizeFieldEditResult(0.5f, 0.5f, 0.5f, false);
  EXPECT_EQ(size.GetValueText(), "0.50 in x 0.50 in x 0.50 in");
}

TEST_F(SettingGUIHandler, NumberRowsRefuseWhatTheStoreWouldRefuseInItsFile) {
  TGUISettingHandlerSetting_PlatformSize size;
  // The upper limit is 100000 and is itself allowed. 1e9 and 100001 are ignored rather than cut
  // down to the limit, so those two components keep 450 and 420.
  size.PlatformSizeFieldEditResult(1e9f, 100001, 100000, false);
  // The extra parentheses keep the commas inside the braces from being read as separators of the
  // macro's arguments.
  EXPECT_EQ((std::vector<float>{size.X, size.Y, size.Z}), (std::vector<float>{450, 420, 100000}));
  // The lower limit is 0.01, also allowed; 0.005 falls below it and leaves the first component at
  // 450.
  size.PlatformSizeFieldEditResult(0.005f, 0.01f, 1, false);
  EXPECT_EQ((std::vector<float>{size.X, size.Y, size.Z}), (std::vector<float>{450, 0.01f, 1}));

  struct Case {
    float Typed;
    float Kept;
  };
  TGUISettingHandlerSetting_RotationDiscretization steps;
  TGUISettingHandlerSetting_RotationKeySteps keys;
  // The two rows have different types, so the list names their common base class explicitly; it
  // could not be deduced from the addresses.
  for (TGUISettingHandlerSetting_Float_Value* row :
       std::initializer_list<TGUISettingHandlerSetting_Float_Value*>{&steps, &keys}) {
    const float before = row->Value;
    // The cases build on one another. The first three are refused and keep the start value, 360
    // and 0.01 are accepted as the ends of the range, and 1e30 then leaves the 0.01 in place.
    for (const Case c : {Case{0, before}, Case{-5, before}, Case{360.5f, before}, Case{360, 360},
                         Case{0.01f, 0.01f}, Case{1e30f, 0.01f}}) {
      row->FloatValueFieldEditResult(c.Typed);
      EXPECT_EQ(row->Value, c.Kept) << c.Typed;
    }
  }
  TGUISettingHandlerSetting_CoordSize coordinates;
  // Whole numbers from 0 to 100 are accepted. 101 and -1 come first, while the row still holds its
  // start value of 20, so a refusal can be seen.
  for (const auto& [typed, kept] : {std::pair{101, 20}, std::pair{-1, 20}, std::pair{100, 100},
                                    std::pair{0, 0}}) {
    coordinates.IntValueFieldEditResult(typed);
    EXPECT_EQ(coordinates.Value, kept) << typed;
  }
  TGUISettingHandlerSetting_ProxyServer server;
  // Host and port are checked separately: the host is taken although 65536 is too large for a
  // port, and the old 8080 remains. 65535 is the largest port accepted.
  server.HostFieldEditResult(u"proxy.example", 65536);
  EXPECT_EQ(server.GetValueText(), "proxy.example:8080");
  server.HostFieldEditResult(u"proxy.example", 65535);
  EXPECT_EQ(server.GetValueText(), "proxy.example:65535");
}

TEST_F(SettingGUIHandler, NumberRowTexts) {
  ConfigHandler().SetFloat("setting_general", "rotationdiscretization", 15, true);
  // The two rotation rows write the degree sign differently, one directly after the number and one
  // after a blank, and both forms are compared exactly.
  EXPECT_EQ(TGUISettingHandlerSetting_RotationKeySteps().GetValueText(), "45.00°");
  EXPECT_EQ(TGUISettingHandlerSetting_RotationDiscretization().GetValueText(), "15.00 °");
  TGUISettingHandlerSetting_UseAdvancedLODMethod lod;
  EXPECT_TRUE(lod.Value);
  // In this list position 0 means false. In the separator list below position 0 goes with true, so
  // a position must not be taken for the value itself.
  lod.DropDownEditResult(0);
  lod.SaveValue();
  EXPECT_FALSE(ConfigHandler().GetBool("default", "useadvancedlodmethod"));
  TGUISettingHandlerSetting_CSVDecimalSeparator csv;
  EXPECT_TRUE(csv.Value);  // declared "1"
  std::vector<std::string> items;
  int32_t item = -1;
  TSettingSelectNotify select;
  csv.InitDropDownEdit(items, item, select);
  EXPECT_EQ(item, 0);
  csv.DropDownEditResult(1);
  EXPECT_EQ(csv.GetValueText(), SettingText("SETTING_CSVSEPARATORCOMMA"));
  // Opening the list again has to start from the choice just made, not from the stored one,
  // because nothing was saved in between.
  csv.InitDropDownEdit(items, item, select);
  EXPECT_EQ(item, 1);
}

TEST_F(SettingGUIHandler, ColorGroupListsTheColoursOfItsGroupNumber) {
  const TColorManager& colors = ConfigHandler().GetColorManager();
  int inGroupZero = 0;
  // The comparison yields 0 or 1, so the sum counts the entries of group 0.
  for (int i = 0; i < colors.Count(); ++i) inGroupZero += colors.GetEntry(i).Group == 0;
  TGUISettingHandlerColorGroupSetting group(0);
  EXPECT_EQ(group.GetChildCount(), inGroupZero);
  // A group number that no colour carries gives an empty group, not an error.
  EXPECT_EQ(TGUISettingHandlerColorGroupSetting(250).GetChildCount(), 0);
  ASSERT_GT(group.GetChildCount(), 0);
  // The cast is unchecked and relies on a colour group having colour rows as its children.
  auto* row = static_cast<TGUISettingHandlerColorSetting*>(group.GetChild(0));
  row->Value = 0x123456;
  ConfigHandler().GetColorManager().RegisterColor(row->Name, 0, 0);
  // Only the group is told to save, so it has to pass the call on to its child rows. The edited
  // 0x123456 must then prevail over the colour registered just before.
  group.SaveValue();
  EXPECT_EQ(ConfigHandler().GetColorManager().GetColor(row->Name), 0x123456);
}

std::string FileText(const std::string& name) {
  // Read in binary mode so the text arrives byte for byte. A file that cannot be opened gives an
  // empty string rather than an error.
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Saves the whole store into the settings file under the scratch folder, as the program does
// after the dialog, and gives the file's text.
std::string SaveStoreFile(const TScratchFolder& scratch) {
  // The loader is attached for this one save and taken off again afterwards, so that it does not
  // stay behind in the shared store.
  ConfigHandler().SetLoader(std::make_unique<TConfigLoader_Registry>());
  ConfigHandler().SaveAll();
  ConfigHandler().SetLoader(nullptr);
  // The path holds only while XDG_CONFIG_HOME points to the scratch folder, so callers set that
  // variable before calling.
  return FileText(scratch.GetPath() + "/korvane/registry.txt");
}

TEST_F(SettingGUIHandler, SavedValuesSurviveARestartAndThePasswordStaysOutOfTheFile) {
  TScratchFolder scratch;
  // Declared after the folder, so it is destroyed first and the variable's scope ends before the
  // folder's does.
  TScopedVariable home("XDG_CONFIG_HOME", scratch.GetPath().c_str());
  {
    TGUISettingHandler root;
    AddProgramSettingPages(root);
    root.FindSettingByClass<TGUISettingHandlerSetting_ProxyType>()->DropDownEditResult(2);
    root.FindSettingByClass<TGUISettingHandlerSetting_ProxyPassword>()->TextFieldEditResult(
        u"s3cret");
    root.FindSettingByClass<TGUISettingHandlerSetting_CoordSize>()->IntValueFieldEditResult(61);
    // Saves the rows into the store and the password into the secret store; the settings file is
    // written only by SaveStoreFile below.
    root.SaveAll();
  }
  // A password that an older file holds in the clear is never read nor written back.
  ConfigHandler().SetString("proxy", "password", "0ld", true);
  const std::string file = SaveStoreFile(scratch);
  EXPECT_NE(file.find("coordsize=61"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(Secrets->Secrets["proxy/password"], "s3cret");
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "s3cret");
  EXPECT_EQ(SaveStoreFile(scratch).find("0ld"), std::string::npos);

  // A second handler plays the part of the next program start. The defaults are registered before
  // the loader reads the file, so the file's values are laid over them.
  TConfigHandler restarted;
  restarted.RegisterAllDefaults();
  RegisterSettingPageDefaults(restarted);
  restarted.SetLoader(std::make_unique<TConfigLoader_Registry>());
  restarted.LoadAll();
  EXPECT_EQ(restarted.GetInt("setting", "coordsize"), 61);
  EXPECT_TRUE(restarted.GetBool("proxy", "auth"));
  EXPECT_EQ(restarted.GetString("proxy", "password"), "");
  // Drops the copy held in memory, so the password read next has to come from the secret store.
  TKorvaneProxySettings::ClearSessionPassword();
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "s3cret");
}

// The first read of the password waits for the secret service and serves the events meanwhile:
// a settings dialog opened during that wait may save a new password, which the service's answer,
// given for what it held before, must not undo.
TEST_F(SettingGUIHandler, APasswordSavedWhileThePasswordIsReadIsTheOneKept) {
  struct Case {
    const char* Name;
    bool ServiceAnswers;
    const char* Stored;
    const char* StoredAfter;
  };
  // Without an answering service nothing can be stored, marked by a null StoredAfter. With one,
  // the new password has to replace the old entry.
  const Case cases[] = {{"no secret service", false, nullptr, nullptr},
                        {"a password stored before", true, "0ld", "n3w"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Forgetting the password of this run makes the next read ask the service again; otherwise the
    // second case would be answered with the first one's password.
    TKorvaneProxySettings::ClearSessionPassword();
    Secrets->Secrets.clear();
    if (c.Stored != nullptr) Secrets->Secrets["proxy/password"] = c.Stored;
    Secrets->ServiceAnswers = c.ServiceAnswers;
    // Runs in the middle of the read that the row below sets off, and saves another password
    // there, just as a dialog opened during the wait could.
    Secrets->WhileReading = [] {
      TGUISettingHandlerSetting_ProxyPassword meanwhile;
      meanwhile.TextFieldEditResult(u"n3w");
      meanwhile.SaveValue();
    };
    // Constructing the row is what starts the read. It must end up with the password saved
    // meanwhile, not with the one the service held when it was asked.
    const TGUISettingHandlerSetting_ProxyPassword password;
    // The hook is empty after use, which shows that the save really took place during the read.
    EXPECT_FALSE(Secrets->WhileReading);
    EXPECT_EQ(password.Password, u"n3w");
    EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "n3w");
    Secrets->ServiceAnswers = true;
    if (c.StoredAfter != nullptr)
      EXPECT_EQ(Secrets->Secrets["proxy/password"], c.StoredAfter);
    else
      EXPECT_TRUE(Secrets->Secrets.empty());
  }
}

TEST_F(SettingGUIHandler, WithoutASecretServiceThePasswordLastsOnlyThisRun) {
  TScratchFolder scratch;
  TScopedVariable home("XDG_CONFIG_HOME", scratch.GetPath().c_str());
  // Set before the row exists, because its constructor already asks for the password.
  Secrets->ServiceAnswers = false;
  TGUISettingHandlerSetting_ProxyPassword password;
  password.TextFieldEditResult(u"s3cret");
  password.SaveValue();
  // The password comes from memory here, since the service took nothing.
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "s3cret");
  EXPECT_EQ(SaveStoreFile(scratch).find("s3cret"), std::string::npos);
  Secrets->ServiceAnswers = true;
  EXPECT_TRUE(Secrets->Secrets.empty());
  // After this nothing is left to read: the service answers again but never received the password,
  // so the result is empty, as it would be after a restart.
  TKorvaneProxySettings::ClearSessionPassword();
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "");
}

}  // namespace
