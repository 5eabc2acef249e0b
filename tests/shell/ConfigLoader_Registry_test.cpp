#include "shell/ConfigLoader_Registry.h"

#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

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

  TConfigHandler store;
  store.RegisterAllDefaults();
  store.RegisterDefault("general_mainform", "mainformleft", "0");
  store.RegisterDefault("general", "lastfile", "");
  store.SetLoader(std::make_unique<TConfigLoader_Registry>());
  store.LoadAll();
  EXPECT_EQ(store.GetInt("general_mainform", "mainformleft"), -5000);
  EXPECT_EQ(store.GetString("general", "lastfile"), text);
}

TEST(ConfigLoaderRegistry, LoadingAMissingGroupCreatesNothingAndSavingCreatesIt) {
  TScratchFolder scratch;
  TConfigLoader_Registry loader(scratch.GetPath() + "/korvane");
  TConfigSettingGroup group("printer");
  TConfigSetting* setting = group.AddSetting("margin", "6");
  EXPECT_FALSE(loader.OpenGroup(group, false));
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
  other->Value = "2";
  ASSERT_TRUE(loader.OpenGroup(group, false));
  loader.LoadSetting(*other);
  loader.CloseGroup(group);
  EXPECT_EQ(other->Value, "2");
}

}  // namespace
