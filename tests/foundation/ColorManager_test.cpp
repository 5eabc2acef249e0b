/*
 * Checks how a color table folds names, orders its entries and reports unknown names, then how it
 * saves to and loads from a settings group. Each test builds its own table, so no state passes
 * between them. The storage tests use a recording loader over an in-memory map, which lets them
 * compare both the stored text and the sequence of calls.
 */
#include "foundation/ColorManager.h"

#include "foundation/Config.h"
#include "tests/foundation/RecordingConfigLoader.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Compares the whole message, so the letter case of the name in it counts. An exception of another
// type is not caught here and fails the calling test.
void ExpectNotFound(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const EKorvane& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(ColorManager, NamesAreKeptInLowerCase) {
  TColorManager colors;
  colors.RegisterColor("Background", 16777215, 0);
  EXPECT_EQ(colors.GetColor("BACKGROUND"), 16777215);
  EXPECT_EQ(colors.GetEntry(0).Name, "background");
  EXPECT_EQ(colors.GetEntry(0).GetCaptionKey(), "COLOR_BACKGROUND");
  EXPECT_EQ(colors.GetCaptionKeyOf("background"), "COLOR_BACKGROUND");
  // This lookup does not fold its argument: "Background" misses the stored "background", and the
  // message repeats the name as given.
  ExpectNotFound([&] { colors.GetCaptionKeyOf("Background"); }, "color Background not found");
}

TEST(ColorManager, RegisteringAgainTakesTheColorAndKeepsTheGroup) {
  TColorManager colors;
  colors.RegisterColor("platform", 1, 10);
  colors.RegisterColor("PLATFORM", 2, 3);
  ASSERT_EQ(colors.Count(), 1);
  EXPECT_EQ(colors.GetEntry(0).Color, 2);
  EXPECT_EQ(colors.GetEntry(0).Group, 10);
}

TEST(ColorManager, UnknownNames) {
  TColorManager colors;
  colors.RegisterColor("known", 5, 0);
  // An unknown name reads as 0 without an error, so the result alone cannot tell it from a color
  // registered as 0.
  EXPECT_EQ(colors.GetColor("unknown"), 0);
  // Setting folds the name before the lookup, hence the lower case in the message.
  ExpectNotFound([&] { colors.SetColor("Unknown_Color", 1); }, "color unknown_color not found");
  colors.SetColor("KNOWN", 9);
  EXPECT_EQ(colors.GetColor("known"), 9);
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { colors.GetEntry(1); }), "List index out of bounds (1)");
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { colors.GetEntry(-1); }),
            "List index out of bounds (-1)");
}

TEST(ColorManager, EntriesInRegistrationOrderSavedInNameOrder) {
  TColorManager colors;
  colors.RegisterColor("c", 3, 0);
  colors.RegisterColor("B", 2, 0);
  colors.RegisterColor("a", 1, 0);
  EXPECT_EQ(colors.GetEntry(0).Name, "c");

  std::map<std::string, TRecordingConfigLoader::TValues> storage;
  std::vector<std::string> calls;
  TRecordingConfigLoader loader(storage, calls);
  TConfigSettingGroup key("Colors");
  ASSERT_TRUE(loader.OpenGroup(key, true));
  colors.SaveToRegistry(loader, key);
  // Registered as c, B, a but saved as a, b, c: saving does not follow the index order of
  // GetEntry.
  EXPECT_EQ(calls, (std::vector<std::string>{"open Colors create", "save Colors/a",
                                             "save Colors/b", "save Colors/c"}));
  EXPECT_EQ(storage["Colors"], (TRecordingConfigLoader::TValues{{"a", "1"}, {"b", "2"},
                                                                 {"c", "3"}}));
}

TEST(ColorManager, LoadingChangesOnlyKnownIntegerValues) {
  TColorManager colors;
  colors.RegisterColor("background", 1, 0);
  colors.RegisterColor("platform", 2, 0);
  colors.RegisterColor("slices_x", 3, 0);
  colors.RegisterColor("slices_y", 4, 0);

  std::map<std::string, TRecordingConfigLoader::TValues> storage;
  // "BACKGROUND" matches despite its case and "+255" reads as 255, while "blue" and "12 " with its
  // trailing space leave 2 and 3 in place.
  storage["Colors"] = {{"BACKGROUND", "-16"}, {"platform", "blue"}, {"slices_x", "12 "},
                       {"other", "7"}, {"slices_y", "+255"}};
  std::vector<std::string> calls;
  TRecordingConfigLoader loader(storage, calls);
  TConfigSettingGroup key("Colors");
  std::vector<std::string> names;
  loader.GetSettingNames(key, names);
  ASSERT_TRUE(loader.OpenGroup(key, false));
  colors.LoadFromRegistry(loader, key, names);

  EXPECT_EQ(colors.GetColor("background"), -16);
  EXPECT_EQ(colors.GetColor("platform"), 2);
  EXPECT_EQ(colors.GetColor("slices_x"), 3);
  EXPECT_EQ(colors.GetColor("slices_y"), 255);
  EXPECT_EQ(colors.Count(), 4);
  // An unregistered name is skipped before its value is even requested.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "load Colors/other"), 0);
}

}  // namespace
