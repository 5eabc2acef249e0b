// The measurement settings: defaults of a fresh store, the page's combo boxes and digits field.
#include "measure/ui/MessungSettings.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The settings store is shared by the whole process, so the tests here change it freely and the
// fixture puts it back before and after each one.
class MessungSettingsPage : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnglishTexts();
    // The registrations come before the reset, because the reset can only bring back defaults that
    // the store already knows.
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
  }
  void TearDown() override { ConfigHandler().ResetToDefaults(); }

  template <class T>
  static T* Find(TGUISettingHandlerModule& page) {
    // Settings are looked up by dynamic type rather than by position, so the tests below do not
    // depend on the row order that the first test pins down. Without a match the result is null.
    return dynamic_cast<T*>(page.FindSetting(
        [](const TGUISettingHandlerSetting& s) { return dynamic_cast<const T*>(&s) != nullptr; }));
  }
};

TEST_F(MessungSettingsPage, AFreshStoreGivesPointToPointFreePointsAndTwoDigits) {
  const TMessungDefaults defaults = ReadMessungDefaults();
  EXPECT_EQ(0, defaults.MeasureMode);
  EXPECT_EQ(0, defaults.PointMode);
  EXPECT_EQ(2, defaults.Digits);
  TGUISettingHandlerModule_Messung page;
  EXPECT_EQ(600, page.GetSortOrder());
  EXPECT_EQ("bttree_messung", page.GetIconName());
  ASSERT_EQ(4, page.GetSettingCount());
  EXPECT_NE(nullptr, dynamic_cast<TGUISettingHandlerColorGroupSetting*>(page.GetSetting(0)));
  EXPECT_NE(nullptr, dynamic_cast<TGUISettingHandlerSetting_DefaultMeasureMode*>(page.GetSetting(1)));
  EXPECT_NE(nullptr, dynamic_cast<TGUISettingHandlerSetting_DefaultPointMeasureMode*>(page.GetSetting(2)));
  EXPECT_NE(nullptr, dynamic_cast<TGUISettingHandlerSetting_Digits*>(page.GetSetting(3)));
  EXPECT_EQ("2", page.GetSetting(3)->GetValueText());
  // The measurement colours in group 4, in their order.
  std::vector<std::string> names;
  TColorManager& colours = ConfigHandler().GetColorManager();
  for (int i = 0; i < colours.Count(); ++i)
    if (colours.GetEntry(i).Group == 4) names.push_back(colours.GetEntry(i).Name);
  const std::vector<std::string> expected = {
      "value_ok", "value_bad", "measurement_partcolor", "measurement_preview_anchors",
      "measurement_preview_elements", "measurement_preview_value_foreground",
      "measurement_preview_value_background"};
  // Comparing whole vectors also catches a changed order or an additional colour in group 4.
  EXPECT_EQ(expected, names);
  EXPECT_EQ(0xFF9000, colours.GetColor("measurement_preview_elements"));
}

TEST_F(MessungSettingsPage, ComboIndexesStoreTheirModes) {
  struct Case {
    int32_t Index;
    int32_t Stored;
  };
  // The row index is not the stored mode: the modes have gaps, so row 9 stores 10, row 10 stores
  // 12 and row 11 stores 15. Indexes 12 and -1 lie just outside the twelve rows and store 0.
  for (const Case& c : {Case{0, 0}, Case{8, 8}, Case{9, 10}, Case{10, 12}, Case{11, 15},
                        Case{12, 0}, Case{-1, 0}}) {
    TGUISettingHandlerModule_Messung page;
    auto* mode = Find<TGUISettingHandlerSetting_DefaultMeasureMode>(page);
    std::vector<std::string> items;
    int32_t index = -5;
    TSettingSelectNotify select;
    mode->InitDropDownEdit(items, index, select);
    ASSERT_EQ(12u, items.size());
    EXPECT_EQ(StringResources().GetString("MEASURINGMODE_RADIUS_4POINTS"), items[9]);
    ASSERT_TRUE(select);
    // The choice reaches the setting through both the notifier and the edit result, but the store
    // is checked only after SaveValues.
    select(c.Index);
    mode->DropDownEditResult(c.Index);
    page.SaveValues();
    EXPECT_EQ(c.Stored, ConfigHandler().GetInt("measuring", "defaultmeasuremode")) << c.Index;
    // The stored mode shows as its row and selects its index when edited again.
    TGUISettingHandlerModule_Messung again;
    auto* reread = Find<TGUISettingHandlerSetting_DefaultMeasureMode>(again);
    reread->InitDropDownEdit(items, index, select);
    EXPECT_EQ(c.Index >= 0 && c.Index <= 11 ? c.Index : 0, index);
  }
}

TEST_F(MessungSettingsPage, ModesWithoutARowShowAsModeZero) {
  // Mode 9 falls into the gap between rows 8 and 9, which stand for modes 8 and 10. Point mode 7
  // is above the highest row, 4.
  ConfigHandler().SetInt("measuring", "defaultmeasuremode", 9, true);
  ConfigHandler().SetInt("measuring", "defaultpointmode", 7, true);
  TGUISettingHandlerModule_Messung page;
  EXPECT_EQ(StringResources().GetString("MEASURINGMODE_DISTANCE_POINTPOINT"),
            Find<TGUISettingHandlerSetting_DefaultMeasureMode>(page)->GetValueText());
  EXPECT_EQ(StringResources().GetString("MEASUREMENT_FREE_POINT"),
            Find<TGUISettingHandlerSetting_DefaultPointMeasureMode>(page)->GetValueText());
}

TEST_F(MessungSettingsPage, PointModeIndexesOneToFourStoreThemselves) {
  // The values 1 and 4 are the ends of the accepted range, and -1 and 5 are their outer
  // neighbours, which store 0.
  for (int32_t index : {-1, 0, 1, 4, 5}) {
    TGUISettingHandlerModule_Messung page;
    auto* mode = Find<TGUISettingHandlerSetting_DefaultPointMeasureMode>(page);
    std::vector<std::string> items;
    int32_t selected;
    TSettingSelectNotify select;
    mode->InitDropDownEdit(items, selected, select);
    ASSERT_EQ(5u, items.size());
    // Here the notifier alone must be enough to change the setting.
    select(index);
    page.SaveValues();
    EXPECT_EQ(index >= 1 && index <= 4 ? index : 0,
              ConfigHandler().GetInt("measuring", "defaultpointmode"));
  }
}

TEST_F(MessungSettingsPage, DigitsAreClampedWhenEdited) {
  for (auto [typed, stored] : {std::pair{9, 5}, {-1, 0}, {3, 3}, {5, 5}, {0, 0}}) {
    TGUISettingHandlerModule_Messung page;
    auto* digits = Find<TGUISettingHandlerSetting_Digits>(page);
    TSettingIntNotify onChange;
    // No valid digit count is negative, so the 2 expected below can only have been written by the
    // call.
    int32_t value = -9;
    digits->IniIntValueFieldEdit(onChange, value);
    EXPECT_EQ(2, value);
    // The clamp to 0 to 5 happens on this path: a typed 9 becomes 5 and a typed -1 becomes 0.
    digits->IntValueFieldEditResult(typed);
    page.SaveValues();
    EXPECT_EQ(stored, ConfigHandler().GetInt("measuring", "digits")) << typed;
    EXPECT_EQ(stored, ReadMessungDefaults().Digits);
    // The next pass expects the page to open with 2 again.
    ConfigHandler().SetInt("measuring", "digits", 2, true);
  }
  // A stored value outside the range shows unchanged.
  ConfigHandler().SetInt("measuring", "digits", 9, true);
  // Showing the value does not pass through the clamp, so the 9 stays visible until someone edits
  // it.
  TGUISettingHandlerModule_Messung page;
  EXPECT_EQ("9", Find<TGUISettingHandlerSetting_Digits>(page)->GetValueText());
}

}  // namespace
