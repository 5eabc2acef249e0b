/*
 * Checks how settings are turned into registry-style text and back, and how they are stored in a
 * file under a folder. The first two tests call the encode and decode functions directly with
 * tables of cases. The next two point XDG_CONFIG_HOME at a scratch folder and go through
 * TConfigHandler: defaults are registered, a loader is set, and only then is LoadAll called. The
 * last test drives a loader without a handler, opening and closing the group around loads and
 * saves.
 */
#include "shell/ConfigLoader_Registry.h"

#include "foundation/NumberText.h"
#include "shell/SettingGUIHandler_korvane.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The table is checked in both directions. 'z' (0x7A) is the last byte here that stays literal and
// '{' (0x7B) the first that is escaped, so a literal brace can't be taken for the start of an
// escape. Each byte of a UTF-8 character gets its own escape.
TEST(ConfigLoaderRegistry, EncodesEveryByteFromTheOpeningBraceUp) {
  struct Case {
    std::string value;
    std::string stored;
  };
  const Case cases[] = {
      {"C:\\Parts\\gear_01.stl", "C:\\Parts\\gear_01.stl"},
      {"\xC3\xA4", "{C3}{A4}"},
      {"a{b", "a{7B}b"},
      {"|}~\x7F", "{7C}{7D}{7E}{7F}"},
      {"zz", "zz"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRegistryValue(c.value), c.stored) << c.value;
    EXPECT_EQ(DecodeRegistryValue(c.stored), c.value) << c.stored;
  }
}

TEST(ConfigLoaderRegistry, DecodesMalformedEscapesAsTheLoaderDefines) {
  struct Case {
    std::string stored;
    std::string value;
  };
  // '?' is 0x3F, one below the 0x40 of "{40}", so these rows tell an invalid digit from a zero
  // digit. In "{{41}" the third byte after the first brace is '1', so that brace stays literal and
  // decoding resumes at the second one, giving 'A'.
  const Case cases[] = {
      {"{4G}", "?"},           // not two hex digits
      {"{4g}", "?"},
      {"{40}", "@"},           // a zero digit is a digit
      {"{41", "{41"},          // no closing brace: kept literally
      {"{41x}", "{41x}"},      // the brace is not the third byte after
      {"x{41}y", "xAy"},
      {"{c3}{a4}", "\xC3\xA4"},  // lower-case digits read as hex too
      {"{{41}", "{A"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeRegistryValue(c.stored), c.value) << c.stored;
}

// Two program runs: the first stores, the second starts from defaults and loads.
TEST(ConfigLoaderRegistry, SettingsSurviveARestart) {
  TScratchFolder scratch;
  TScopedVariable config("XDG_CONFIG_HOME", scratch.GetPath().c_str());
  // Mixes a two-byte character, the escape's own braces, a line break and a control byte. The line
  // break has to be escaped because the file holds one setting per line.
  const std::string text = "K\xC3\xA4se {1} | line\nnext\x1F";
  {
    TConfigHandler store;
    store.RegisterAllDefaults();
    store.RegisterDefault("general_mainform", "mainformleft", "0");
    store.RegisterDefault("general", "lastfile", "");
    store.RegisterDefault("untouched", "value", "default");
    store.SetLoader(std::make_unique<TConfigLoader_Registry>());
    store.LoadAll();
    store.SetInt("general_mainform", "mainformleft", -5000, true);
    store.SetString("general", "lastfile", text, true);
    // This name was never stored, so saving must also cope with deleting something absent.
    store.FindGroup("general", true)->DeleteList.push_back("nevertherename");
    store.SaveAll();
  }
  const std::string file = scratch.GetPath() + "/korvane/registry.txt";
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("[Software\\Korvane7\\general]\n"), std::string::npos);
  EXPECT_NE(content.str().find("lastfile=K{C3}{A4}se {7B}1{7D} {7C} line{0A}next{1F}\n"),
            std::string::npos);

  // The second handler shares nothing with the first but the file, and its defaults "0" and ""
  // differ from the stored values, so the checks pass only if loading worked.
  TConfigHandler store;
  store.RegisterAllDefaults();
  store.RegisterDefault("general_mainform", "mainformleft", "0");
  store.RegisterDefault("general", "lastfile", "");
  store.SetLoader(std::make_unique<TConfigLoader_Registry>());
  store.LoadAll();
  EXPECT_EQ(store.GetInt("general_mainform", "mainformleft"), -5000);
  EXPECT_EQ(store.GetString("general", "lastfile"), text);
}

TEST(ConfigLoaderRegistry, ANumberOutsideTheRangeItsEditorAllowsIsReadAsTheDefault) {
  // Every number of the settings pages with its default and the range of its editor.
  struct Row {
    const char* Group;
    const char* Key;
    double Default;
    double Minimum;
    double Maximum;
  };
  const Row rows[] = {
      {"setting", "defaultplatformsizex", 450, 0.01, 100000},
      {"setting", "defaultplatformsizey", 420, 0.01, 100000},
      {"setting", "defaultplatformsizez", 400, 0.01, 100000},
      {"setting_general", "rotationdiscretization", 20, 0.01, 360},
      {"setting_general", "rotationshortcutdegree", 45, 0.01, 360},
      {"setting", "backgroundgradientstrength", 40, 0, 100},
      {"setting", "coordsize", 20, 0, 100},
      {"setting", "coordminplanesize", 25, 0, 100},
      {"setting", "coordmaxplanesize", 75, 0, 100},
      {"setting", "coordplanethickness", 10, 0, 100},
      {"default", "lodwithallloadedfiles", 100, 0.1, 100},
      {"proxy", "port", 8080, 1, 65535},
      {"setting_laminor", "laminorprehatchsize", 0.010, 0.001, 100},
      {"setting_laminor", "pointreductiontolerance", 0.05, 0, 10},
      {"setting_repair", "maxbadfaceedgelength", 0.0001, 0, 10},
  };
  TScratchFolder scratch;
  TScopedVariable config("XDG_CONFIG_HOME", scratch.GetPath().c_str());
  // The test writes the file itself, and std::ofstream creates no folders.
  std::filesystem::create_directories(scratch.GetPath() + "/korvane");
  // The hostile values of a damaged or hand-edited file; each row's own bounds and just beyond.
  const std::vector<std::string> hostile = {"0", "-1", "1e9", "1e308", "1e999", "NaN", "nan",
                                            "inf", "text", "", "12abc"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Group) + "/" + row.Key);
    std::vector<std::pair<std::string, double>> cases;  // stored text, value read
    for (const std::string& text : hostile) {
      double number = 0;
      // The expected value depends on the row: "0" is read as 0 for coordsize, whose minimum is 0,
      // but as 8080 for port, whose minimum is 1. NaN fails both comparisons and so gives the
      // default.
      const bool inRange = TryStrToFloat(text, number) && number >= row.Minimum &&
                           number <= row.Maximum;
      cases.emplace_back(text, inRange ? number : row.Default);
    }
    cases.emplace_back(FloatToStr(row.Minimum), row.Minimum);
    cases.emplace_back(FloatToStr(row.Maximum), row.Maximum);
    // For a maximum of 100 this stores 100.1; the next line stores 0.009 for a minimum of 0.01.
    cases.emplace_back(FloatToStr(row.Maximum * 1.001), row.Default);
    cases.emplace_back(FloatToStr(row.Minimum - 0.001), row.Default);
    for (const auto& [text, expected] : cases) {
      // The temporary stream truncates the previous case's file and closes at the end of this
      // statement, so the text is on disk before LoadAll reads it.
      std::ofstream(scratch.GetPath() + "/korvane/registry.txt", std::ios::binary)
          << "[Software\\Korvane7\\" << row.Group << "]\n" << row.Key << "=" << text << "\n";
      TConfigHandler store;
      store.RegisterAllDefaults();
      RegisterSettingPageDefaults(store);
      store.SetLoader(std::make_unique<TConfigLoader_Registry>());
      store.LoadAll();
      EXPECT_FLOAT_EQ(store.GetFloat(row.Group, row.Key), static_cast<float>(expected))
          << "stored \"" << text << "\"";
    }
  }
}

TEST(ConfigLoaderRegistry, LoadingAMissingGroupCreatesNothingAndSavingCreatesIt) {
  TScratchFolder scratch;
  TConfigLoader_Registry loader(scratch.GetPath() + "/korvane");
  TConfigSettingGroup group("printer");
  TConfigSetting* setting = group.AddSetting("margin", "6");
  EXPECT_FALSE(loader.OpenGroup(group, false));
  // Loading after the failed open must leave the value at "6", and the folder must stay empty.
  loader.LoadSetting(*setting);
  loader.CloseGroup(group);
  EXPECT_EQ(setting->Value, "6");
  EXPECT_TRUE(scratch.Names().empty());

  std::vector<std::string> names;
  loader.GetSettingNames(group, names);
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(loader.OpenGroup(group, true));
  loader.SaveSetting(*setting);
  loader.DeleteSetting("absent");
  loader.CloseGroup(group);
  loader.GetSettingNames(group, names);
  EXPECT_EQ(names, std::vector<std::string>{"margin"});

  // A value that is missing from an open key leaves the setting as it is.
  TConfigSetting* other = group.AddSetting("orientation", "1");
  // Differs from the default "1", so the check also shows that loading doesn't reset the setting
  // to its default.
  other->Value = "2";
  ASSERT_TRUE(loader.OpenGroup(group, false));
  loader.LoadSetting(*other);
  loader.CloseGroup(group);
  EXPECT_EQ(other->Value, "2");
}

}  // namespace
