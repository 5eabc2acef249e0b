/*
 * Checks the settings store: how texts are read as typed values, which defaults it declares, and
 * what it loads from and saves to storage. The tests with storage run on a fixture whose loader
 * works on a plain map and records its calls as texts such as "load korvane/uuid", so both the
 * stored result and the order of the calls can be compared. Loading also changes process-wide
 * state, the length unit, and failures go to the process-wide crash logger; the fixture resets
 * both after each of its tests. Storage has to be filled before the load that should see it.
 */
#include "foundation/Config.h"

#include "foundation/CrashLogger.h"
#include "foundation/StringCollation.h"
#include "foundation/UnitsAndShell.h"
#include "tests/common/ProcessSettings.h"
#include "tests/foundation/RecordingConfigLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <random>

namespace {

using TStorage = std::map<std::string, TRecordingConfigLoader::TValues>;

// A store with every default declared, over a recording loader on the given storage.
class ConfigTest : public ::testing::Test {
protected:
  // Shared by reference with the loaders that MakeConfig creates, so a test can change it between
  // two loads, and a second store reads what the first one saved.
  TStorage Storage;
  std::vector<std::string> Calls;
  // The loader made by the latest MakeConfig call, owned by that store. It is valid only while the
  // store keeps it, and a second MakeConfig call moves it on to the new loader.
  TRecordingConfigLoader* Loader = nullptr;

  // The defaults are declared before any load because a load asks storage for the declared
  // settings. Nothing is loaded here, so each test can still fill Storage or set FailAt first.
  std::unique_ptr<TConfigHandler> MakeConfig() {
    auto config = std::make_unique<TConfigHandler>();
    config->RegisterAllDefaults();
    auto loader = std::make_unique<TRecordingConfigLoader>(Storage, Calls);
    // Taken before the move, which leaves the local pointer empty.
    Loader = loader.get();
    config->SetLoader(std::move(loader));
    return config;
  }

  // The calls that start with the prefix, in order.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> result;
    for (const std::string& call : Calls)
      if (call.rfind(prefix, 0) == 0) result.push_back(call);
    return result;
  }

  // Both values outlive a test. Without the reset, a test that loads or sets length unit 2 would
  // leave it to the next one, and a logger installed for one test would go on collecting warnings.
  void TearDown() override {
    SetLengthUnit(1);
    SetCrashLogger(nullptr);
  }
};

// Needs an installed logger: GetCrashLogger gives null when there is none, so a test calls
// SetCrashLogger first.
std::vector<std::string> WarningTexts() {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < GetCrashLogger()->GetWarningCount(); ++i)
    texts.push_back(GetCrashLogger()->GetWarning(i).Text);
  return texts;
}

// A value counts when it is "true" or "false" in either case, or an integer, where nonzero means
// true. Other texts, the empty one included, fall back to the default, which is itself rewritten
// to "1" or "0". So "yes" with default "true" gives true and leaves "1", while "yes" with default
// "yes" gives false and leaves "0". A default of " 1" also ends as "0", because the leading space
// keeps it from being a number.
TEST(ConfigSetting, GetAsBoolReadsWordsAndNumbersAndRewritesTheDefault) {
  struct Case {
    const char* value;
    const char* defaultValue;
    bool expected;
    const char* defaultAfter;
  };
  const Case cases[] = {
      {"TRUE", "0", true, "0"},    {"true", "0", true, "0"},    {"False", "1", false, "1"},
      {"2", "0", true, "0"},       {"0", "1", false, "1"},      {"-1", "0", true, "0"},
      {"yes", "true", true, "1"},  {"yes", "TRUE", true, "1"},  {"yes", "0", false, "0"},
      {"yes", "1", true, "1"},     {"yes", "yes", false, "0"},  {"", "1", true, "1"},
      {"yes", " 1", false, "0"},
  };
  for (const Case& c : cases) {
    TConfigSetting setting(nullptr, "flag", c.defaultValue);
    setting.Value = c.value;
    EXPECT_EQ(setting.GetAsBool(), c.expected) << c.value << " / " << c.defaultValue;
    // Checked after the call, since reading the value is what changes the default.
    EXPECT_EQ(setting.Default, c.defaultAfter) << c.value << " / " << c.defaultValue;
  }
}

// The whole text must be a decimal integer that fits 32 bits, with at most one sign, or the
// default is used. "12abc" and " 12" give 7, and "2147483648" is one too large and gives 5, while
// "-2147483648" still fits.
TEST(ConfigSetting, GetAsIntConvertsTheDefaultFirst) {
  struct Case {
    const char* value;
    const char* defaultValue;
    int32_t expected;
  };
  const Case cases[] = {
      {"42", "7", 42},          {"-42", "7", -42},         {"+42", "7", 42},
      {"12abc", "7", 7},        {"", "7", 7},              {" 12", "7", 7},
      {"2147483647", "0", 2147483647}, {"2147483648", "5", 5}, {"-2147483648", "0", INT32_MIN},
      {"1.5", "3", 3},          {"++1", "3", 3},           {"0x10", "3", 3},
  };
  for (const Case& c : cases) {
    TConfigSetting setting(nullptr, "number", c.defaultValue);
    setting.Value = c.value;
    EXPECT_EQ(setting.GetAsInt(), c.expected) << c.value << " / " << c.defaultValue;
  }

  // An unreadable default raises even though the value "5" is fine, because the default is
  // converted before the value is looked at. The message quotes the default, not the value.
  for (const char* badDefault : {"", "abc", "1.0"}) {
    TConfigSetting setting(nullptr, "number", badDefault);
    setting.Value = "5";
    try {
      setting.GetAsInt();
      // Records the failure without leaving the loop, so the remaining defaults are still tried.
      ADD_FAILURE() << "no error for default " << badDefault;
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + std::string(badDefault) + "\" is an invalid integer");
    }
  }
}

// Only a point separates decimals; "1,5", "1 000", "inf" and "nan" fall back to the default, while
// a trailing tab is accepted. Overflow has two outcomes: "1e39" fits a double but not a float and
// becomes infinity, whereas "1e400" does not fit a double either and gives the default 2.
TEST(ConfigSetting, GetAsFloatReadsPointNumbersOnly) {
  struct Case {
    const char* value;
    const char* defaultValue;
    float expected;
  };
  const Case cases[] = {
      {"0.5", "1", 0.5f},     {"-2.25", "1", -2.25f},  {"+3", "1", 3.0f},
      {"1e3", "1", 1000.0f},  {"1.5E-1", "1", 0.15f},  {".5", "1", 0.5f},
      {"1,5", "2", 2.0f},     {"1 000", "2", 2.0f},    {"", "2", 2.0f},
      {"inf", "2", 2.0f},     {"nan", "2", 2.0f},      {"0.1\t", "2", 0.1f},
      {"1e39", "2", INFINITY}, {"-1e39", "2", -INFINITY}, {"1e400", "2", 2.0f},
  };
  for (const Case& c : cases) {
    TConfigSetting setting(nullptr, "number", c.defaultValue);
    setting.Value = c.value;
    EXPECT_EQ(setting.GetAsFloat(), c.expected) << c.value;
  }

  // As with integers, a default that cannot be read raises although the value "1" could be.
  TConfigSetting setting(nullptr, "number", "abc");
  setting.Value = "1";
  try {
    setting.GetAsFloat();
    ADD_FAILURE() << "no error";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "\"abc\" is an invalid float");
  }
}

// Modules may declare a setting again after loading. The current value "loaded" must survive that,
// and the setting must not appear twice in its group, while a later reset has to use the newer
// default "2".
TEST(ConfigHandler, SecondDeclarationKeepsTheValueAndTakesTheNewDefault) {
  TConfigHandler config;
  config.RegisterDefault("group", "key", "1");
  config.SetString("group", "key", "loaded", true);
  config.RegisterDefault("group", "key", "2");

  EXPECT_EQ(config.GetString("group", "key"), "loaded");
  EXPECT_EQ(config.FindGroup("group", true)->Count(), 1);
  // The new default cannot be seen through GetString until a reset copies it into the value.
  config.ResetToDefaults();
  EXPECT_EQ(config.GetString("group", "key"), "2");
}

// Covers three ways of treating a missing name: the Default getters return the caller's fallback,
// the plain getters raise, and the last argument of FindSetting and SetString chooses between
// raising and doing nothing.
TEST(ConfigHandler, MissingGroupsAndSettings) {
  TConfigHandler config;
  config.RegisterDefault("group", "key", "5");
  const int groups = config.GroupCount();

  EXPECT_EQ(config.GetIntDefault("nogroup", "key", 17), 17);
  EXPECT_EQ(config.GetIntDefault("group", "nokey", 18), 18);
  EXPECT_EQ(config.GetStringDefault("nogroup", "key", "text"), "text");
  EXPECT_FLOAT_EQ(config.GetFloatDefault("nogroup", "key", 1.5f), 1.5f);
  EXPECT_TRUE(config.GetBoolDefault("nogroup", "key", true));
  // The fallback counts only for a missing setting; this one exists, so its own 5 wins over 18.
  EXPECT_EQ(config.GetIntDefault("group", "key", 18), 5);
  // Looking up an unknown group must not create it, or a later save would write groups that nobody
  // declared.
  EXPECT_EQ(config.GroupCount(), groups);
  EXPECT_EQ(config.FindSetting("group", "nokey", false), nullptr);

  struct Case {
    const char* group;
    const char* key;
    const char* message;
  };
  // Names are compared with case, so "Group" and "KEY" are unknown. The group is looked up first,
  // and the message names whichever part was missing.
  const Case cases[] = {
      {"nogroup", "key", "Setting group not found: nogroup"},
      {"group", "nokey", "setting not found: nokey"},
      {"Group", "key", "Setting group not found: Group"},
      {"group", "KEY", "setting not found: KEY"},
  };
  for (const Case& c : cases) {
    try {
      config.GetInt(c.group, c.key);
      ADD_FAILURE() << "no error for " << c.group << "/" << c.key;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    try {
      config.SetString(c.group, c.key, "x", true);
      ADD_FAILURE() << "no error for " << c.group << "/" << c.key;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // With false as the last argument the write is dropped silently, which the unchanged "5" and
    // the unchanged group count below confirm.
    EXPECT_NO_THROW(config.SetString(c.group, c.key, "x", false));
  }
  EXPECT_EQ(config.GetString("group", "key"), "5");
  EXPECT_EQ(config.GroupCount(), groups);
}

// Values are held as text, so each setter has a fixed form: "1" and "0" for booleans, and a point
// in fractions. For 1e20 only the value read back is checked, which leaves the notation open.
TEST(ConfigHandler, TypedSettersWriteTexts) {
  TConfigHandler config;
  config.RegisterDefault("g", "k", "0");
  config.SetBool("g", "k", true, true);
  EXPECT_EQ(config.GetString("g", "k"), "1");
  config.SetBool("g", "k", false, true);
  EXPECT_EQ(config.GetString("g", "k"), "0");
  config.SetInt("g", "k", -123, true);
  EXPECT_EQ(config.GetString("g", "k"), "-123");
  config.SetFloat("g", "k", 0.5f, true);
  EXPECT_EQ(config.GetString("g", "k"), "0.5");
  config.SetFloat("g", "k", 1e20f, true);
  EXPECT_FLOAT_EQ(config.GetFloat("g", "k"), 1e20f);
}

// Stored texts must not depend on the machine's locale: a comma written under one locale could not
// be read back, since GetAsFloat refuses it.
TEST(ConfigHandler, FloatsRoundTripWithAPointInAnyLocale) {
  // With a decimal comma locale where the machine has one.
  const TScopedLocale comma("de_DE.UTF-8");
  TConfigHandler config;
  config.RegisterDefault("g", "k", "0");
  // A fixed seed repeats the same values in each run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 1000; ++i) {
    // Scaling by a power of two spreads the magnitudes from far below one up to about 2^30, so
    // small and large numbers are both covered.
    const float value = std::ldexp(mantissa(random), exponent(random));
    config.SetFloat("g", "k", value, true);
    EXPECT_EQ(config.GetString("g", "k").find(','), std::string::npos);
    // Exact comparison on purpose: the text must carry enough digits to give back the same float,
    // not just a close one.
    EXPECT_EQ(config.GetFloat("g", "k"), value) << config.GetString("g", "k");
  }
}

// Indices without a language of their own, such as 10, give english. 257 and -255 each differ from
// 1 by 256 and give german just as 1 does, so only the low eight bits of the stored number count.
TEST(ConfigHandler, LanguageNames) {
  struct Case {
    int32_t stored;
    const char* name;
  };
  const Case cases[] = {
      {0, "english"},  {1, "german"},    {2, "english"},   {3, "russian"},
      {4, "czech"},    {5, "chinese_s"}, {6, "chinese_t"}, {7, "japanese"},
      {8, "spanish"},  {9, "italian"},   {10, "english"},  {257, "german"},
      {-255, "german"},
  };
  TConfigHandler config;
  // The language setting exists with value 2 before RegisterAllDefaults is called; the constructor
  // declares it.
  EXPECT_EQ(config.GetLanguageIndex(), 2);
  for (const Case& c : cases) {
    config.SetInt("language", "language", c.stored, true);
    EXPECT_EQ(config.GetLanguageName(), c.name) << c.stored;
    EXPECT_EQ(LanguageIndexToName(config.GetLanguageIndex()), c.name) << c.stored;
  }
}

// The order matters beyond this list, because LoadAll visits the groups in the order they were
// created. A new default group has to be added here and in the list of opened groups in the
// LoadAll test.
TEST(ConfigHandler, DefaultsAndTheirOrder) {
  TConfigHandler config;
  // Just the language group, which the constructor made; the other eleven come from the next call.
  EXPECT_EQ(config.GroupCount(), 1);
  config.RegisterAllDefaults();

  std::vector<std::string> groups;
  for (int i = 0; i < config.GroupCount(); ++i) groups.push_back(config.GetGroup(i)->Name);
  const std::vector<std::string> expected = {
      "language",        "setting_general", "setting_import", "setting_laminor",
      "setting_repair",  "general_menuentry", "korvane",      "general_mainform",
      "module_boolean",  "module_default",  "module_messung", "module_repair"};
  EXPECT_EQ(groups, expected);

  struct Case {
    const char* group;
    const char* key;
    const char* value;
  };
  // Defaults are kept as the text they were declared with, so "0.010" keeps its last zero.
  const Case cases[] = {
      {"language", "language", "2"},
      {"setting_general", "rotationdiscretization", "20"},
      {"setting_laminor", "laminorprehatchsize", "0.010"},
      {"setting_repair", "maxbadfaceedgelength", "0.0001"},
      {"korvane", "uuid", ""},
      {"korvane", "lengthunit", "1"},
      {"korvane", "customcolorcount", "0"},
      {"general_mainform", "mainformwidth", "940"},
      {"module_messung", "punkteaufschnitteanzeigen", "0"},
      {"module_repair", "statsautoupdate", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(config.GetString(c.group, c.key), c.value) << c.key;
  EXPECT_EQ(config.FindGroup("module_repair", true)->Count(), 11);
  EXPECT_FLOAT_EQ(config.GetFloat("module_boolean", "removedegeneratefacestolerance"), 0.001f);
}

// The colours are there right after construction, without RegisterAllDefaults. The count and the
// two end entries pin the table: 131 entries, so the last index is 130.
TEST(ConfigHandler, DefaultColors) {
  TConfigHandler config;
  TColorManager& colors = config.GetColorManager();
  ASSERT_EQ(colors.Count(), 131);
  EXPECT_EQ(colors.GetEntry(0).Name, "background");
  EXPECT_EQ(colors.GetEntry(130).Name, "ruler_thinstroke");
  struct Case {
    const char* name;
    int32_t color;
    uint8_t group;
  };
  const Case cases[] = {
      {"platform", 0xFFC184, 0},
      {"default_easysupport_anchor", 0xE81819, 10},
      {"mesh_compare_arrowcolor", 0x000000, 0},
      {"zq_default", 0x844837, 2},
      {"meshrepair_badfaces", 0x4080FF, 8},
      {"ruler_thinstroke", 0xD2AD8F, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colors.GetColor(c.name), c.color) << c.name;
    // Without this flag a name missing from the entries would skip the group check unnoticed.
    bool found = false;
    for (int i = 0; i < colors.Count(); ++i)
      if (colors.GetEntry(i).Name == c.name) {
        EXPECT_EQ(colors.GetEntry(i).Group, c.group) << c.name;
        found = true;
      }
    EXPECT_TRUE(found) << c.name;
  }
  // The caption key is the name in capitals behind "COLOR_".
  EXPECT_EQ(colors.GetCaptionKeyOf("mesh_compare_arrowcolor"), "COLOR_MESH_COMPARE_ARROWCOLOR");
}

// A store without a loader must accept these calls as no-ops. The setting is 2, yet the
// process-wide unit stays 1 because LoadAll stops before applying it, and the identifier stays
// empty because SaveAll stops before writing it into the setting.
TEST_F(ConfigTest, WithoutLoaderNothingIsLoadedOrSaved) {
  TConfigHandler config;
  config.RegisterAllDefaults();
  config.SetInt("korvane", "lengthunit", 2, true);
  config.LoadAll();
  config.SaveAll();
  config.LoadLanguageGroup();
  config.LoadGroupByName("korvane");
  EXPECT_EQ(LengthUnit, 1);
  EXPECT_EQ(config.GetString("korvane", "uuid"), "");
}

// Traces one whole load. The colours must come after the groups, because customcolorcount from
// "korvane" decides how many custom colours are asked for.
TEST_F(ConfigTest, LoadAllVisitsGroupsInCreationOrderThenColors) {
  Storage["korvane"] = {{"lengthunit", "2"}, {"uuid", ""}};
  Storage["module_repair"] = {{"showbadfaces", "0"}};
  // "Platform" differs in case from the known name and is still used; "platform2" is no known
  // colour and is never loaded; "abc" is loaded but is no number, so that colour keeps its value.
  Storage["Colors"] = {{"Platform", "255"}, {"platform2", "1"}, {"background", "abc"},
                       {"CustomColor0", "12345"}};
  Storage["korvane"]["customcolorcount"] = "3";
  auto config = MakeConfig();
  // Kept for the last check: the empty stored identifier must not replace the one made at the
  // start.
  const std::string uuidAtStart = config->GetUUID().ToString();
  config->LoadAll();

  const std::vector<std::string> opened = {
      "open language",       "open setting_general", "open setting_import",
      "open setting_laminor", "open setting_repair", "open general_menuentry",
      "open korvane",        "open general_mainform", "open module_boolean",
      "open module_default", "open module_messung", "open module_repair", "open Colors"};
  EXPECT_EQ(CallsStartingWith("open "), opened);

  const auto korvane = std::find(Calls.begin(), Calls.end(), "open korvane");
  ASSERT_NE(korvane, Calls.end());
  // Settings are loaded in the order they were declared, between one open and one close.
  EXPECT_EQ(std::vector<std::string>(korvane, korvane + 5),
            (std::vector<std::string>{"open korvane", "load korvane/uuid",
                                      "load korvane/lengthunit",
                                      "load korvane/customcolorcount", "close korvane"}));
  const auto names = std::find(Calls.begin(), Calls.end(), "names Colors");
  ASSERT_NE(names, Calls.end());
  // Comparing up to the end of Calls also shows that nothing happens after the colours. The count
  // of 3 asks for CustomColor1 and CustomColor2 although storage lacks them, and both come out as
  // "0" below.
  EXPECT_EQ(std::vector<std::string>(names, Calls.end()),
            (std::vector<std::string>{"names Colors", "open Colors", "load Colors/Platform",
                                      "load Colors/background", "load Colors/CustomColor0",
                                      "load Colors/CustomColor1", "load Colors/CustomColor2",
                                      "close Colors"}));
  // Groups that storage lacks are neither loaded nor closed.
  EXPECT_TRUE(CallsStartingWith("close language").empty());

  EXPECT_FALSE(config->GetBool("module_repair", "showbadfaces"));
  EXPECT_EQ(config->GetColorManager().GetColor("platform"), 255);
  EXPECT_EQ(config->GetColorManager().GetColor("background"), 0xFFFFFF);
  EXPECT_EQ(config->CustomColors, (std::vector<std::string>{"12345", "0", "0"}));
  EXPECT_EQ(LengthUnit, 2);
  // Unit 2 has the factor 25.4; loading must set the factor together with the unit.
  EXPECT_FLOAT_EQ(LengthUnitFactor, 25.4f);
  EXPECT_EQ(config->GetUUID().ToString(), uuidAtStart);
}

// The count alone decides. With the default of 0 the stored CustomColor0 is ignored, and a damaged
// count is limited to 16 with a warning, so that it cannot cause billions of storage calls.
TEST_F(ConfigTest, CustomColorCountZeroLoadsNoneAndAHugeCountIsCut) {
  Storage["Colors"] = {{"CustomColor0", "1"}};
  auto config = MakeConfig();
  config->LoadAll();
  EXPECT_TRUE(config->CustomColors.empty());

  SetCrashLogger(std::make_unique<TCrashLogger>());
  Storage["korvane"] = {{"customcolorcount", "2147483647"}};
  auto damaged = MakeConfig();
  damaged->LoadAll();
  EXPECT_EQ(damaged->CustomColors.size(), 16u);
  EXPECT_EQ(damaged->CustomColors[0], "1");
  EXPECT_EQ(WarningTexts(),
            (std::vector<std::string>{"custom colour count 2147483647 cut to 16"}));
}

TEST_F(ConfigTest, StoredIdentifierReplacesTheOneMadeAtStart) {
  Storage["korvane"] = {{"uuid", "000102030405060708090A0B0C0D0E0F"}};
  auto config = MakeConfig();
  config->LoadAll();
  EXPECT_EQ(config->GetUUID().ToString(), "000102030405060708090A0B0C0D0E0F");
}

// Three values live outside the settings and have to be copied into them before "korvane" is
// written: the identifier, the process-wide length unit and the number of custom colours.
TEST_F(ConfigTest, SaveAllStoresIdentifierUnitAndColors) {
  auto config = MakeConfig();
  config->FindGroup("korvane", true)->DeleteList = {"obsolete"};
  config->CustomColors = {"11", "22"};
  SetLengthUnit(0);
  config->SaveAll();

  // Saving opens a group with "create", since storage may not have it yet; loading opens it
  // without.
  const auto korvane = std::find(Calls.begin(), Calls.end(), "open korvane create");
  ASSERT_NE(korvane, Calls.end());
  // Obsolete names are deleted after the settings are saved and before the group is closed.
  EXPECT_EQ(std::vector<std::string>(korvane, korvane + 6),
            (std::vector<std::string>{"open korvane create", "save korvane/uuid",
                                      "save korvane/lengthunit",
                                      "save korvane/customcolorcount", "delete korvane/obsolete",
                                      "close korvane"}));
  EXPECT_EQ(Storage["korvane"]["uuid"], config->GetUUID().ToString());
  EXPECT_EQ(Storage["korvane"]["uuid"].size(), 32u);
  EXPECT_EQ(Storage["korvane"]["lengthunit"], "0");
  EXPECT_EQ(Storage["korvane"]["customcolorcount"], "2");
  EXPECT_EQ(Storage["language"]["language"], "2");

  // Colours in ascending order of their names, then the custom colours.
  std::vector<std::string> saved;
  // The prefix "save Colors/" is 12 characters long, which leaves the colour name.
  for (const std::string& call : CallsStartingWith("save Colors/")) saved.push_back(call.substr(12));
  // 131 named colours and the 2 custom ones.
  ASSERT_EQ(saved.size(), 133u);
  // The last two entries are the custom colours, which follow the sorted names and are left out of
  // the check.
  EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end() - 2, [](const auto& a, const auto& b) {
    return CompareStringLocale(a, b) < 0;
  }));
  EXPECT_EQ(saved[0], "background");
  EXPECT_EQ(saved[131], "CustomColor0");
  // Colours are stored as decimal text, here "16761220".
  EXPECT_EQ(Storage["Colors"]["platform"], std::to_string(0xFFC184));
  EXPECT_EQ(Storage["Colors"]["CustomColor1"], "22");
  EXPECT_EQ(Calls.back(), "close Colors");
}

// Both stores work on the same map. The second makes an identifier of its own at the start, so
// equal identifiers at the end prove that the stored one was loaded.
TEST_F(ConfigTest, SavedSettingsLoadBack) {
  auto first = MakeConfig();
  first->SetFloat("module_repair", "lodmaxedgelength", 0.25f, true);
  first->SetString("general_mainform", "mainformwidth", "1200", true);
  first->GetColorManager().SetColor("slices_x", 0x123456);
  first->CustomColors = {"7", "8", "9"};
  SetLengthUnit(2);
  first->SaveAll();
  // Puts the unit back, so that the 2 checked at the end can only come from storage.
  SetLengthUnit(1);

  auto second = MakeConfig();
  second->LoadAll();
  EXPECT_FLOAT_EQ(second->GetFloat("module_repair", "lodmaxedgelength"), 0.25f);
  EXPECT_EQ(second->GetInt("general_mainform", "mainformwidth"), 1200);
  EXPECT_EQ(second->GetColorManager().GetColor("slices_x"), 0x123456);
  EXPECT_EQ(second->CustomColors, first->CustomColors);
  EXPECT_TRUE(second->GetUUID().IsEqual(first->GetUUID()));
  EXPECT_EQ(LengthUnit, 2);
}

// FailAt names the recorded call that raises. A failure ends the work on its own group, which is
// still closed, and is logged as one warning instead of reaching the caller.
TEST_F(ConfigTest, StorageFailuresAreLoggedAndLoadingGoesOn) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  Storage["module_repair"] = {{"lodmaxdeformation", "3.0"}, {"lodmaxedgelength", "4.0"},
                              {"laplacianstrength", "5.0"}};
  Storage["general_mainform"] = {{"mainformwidth", "1000"}};
  auto config = MakeConfig();
  Loader->FailAt = "load module_repair/lodmaxedgelength";
  config->LoadAll();

  EXPECT_FLOAT_EQ(config->GetFloat("module_repair", "lodmaxdeformation"), 3.0f);
  // The failed setting keeps its default, and so does laplacianstrength, although storage holds
  // 5.0 for it: it comes after the failure. lodmaxdeformation came before it and keeps its loaded
  // 3.0.
  EXPECT_FLOAT_EQ(config->GetFloat("module_repair", "lodmaxedgelength"), 0.5f);
  EXPECT_FLOAT_EQ(config->GetFloat("module_repair", "laplacianstrength"), 1.0f);
  EXPECT_EQ(config->GetInt("general_mainform", "mainformwidth"), 1000);
  EXPECT_EQ(CallsStartingWith("close module_repair").size(), 1u);
  EXPECT_EQ(WarningTexts(), (std::vector<std::string>{
                                "settings group \"module_repair\" not loaded: storage failure"}));

  // Replaces the earlier failure, so only this call raises during the save.
  Loader->FailAt = "save setting_laminor/laminorshowprehatch_x";
  config->SaveAll();
  // Storage had no such group during the load, so it was not closed then; the single close belongs
  // to the failed save.
  EXPECT_EQ(CallsStartingWith("close setting_laminor").size(), 1u);
  EXPECT_EQ(Storage["setting_laminor"].count("laminorshowprehatch_y"), 0u);
  // This group is saved after the failed one, which shows that the save went on.
  EXPECT_EQ(Storage["setting_repair"]["maxbadfaceedgelength"], "0.0001");
  EXPECT_EQ(WarningTexts().back(), "settings group \"setting_laminor\" not saved: storage failure");

  Loader->FailAt = "open Colors create";
  config->SaveAll();
  EXPECT_EQ(WarningTexts().back(), "colours not saved: storage failure");

  Loader->FailAt = "load Colors/platform";
  Storage["Colors"]["platform"] = "1";
  config->LoadAll();
  // The colours are closed after a failed load too, just like a group.
  EXPECT_EQ(Calls.back(), "close Colors");
  EXPECT_EQ(WarningTexts().back(), "colours not loaded: storage failure");
}

// The language can be read on its own, ahead of everything else. The exact call list and the
// unchanged lengthunit show that no other group is touched.
TEST_F(ConfigTest, LanguageGroupAlone) {
  Storage["language"] = {{"language", "1"}};
  Storage["korvane"] = {{"lengthunit", "2"}};
  auto config = MakeConfig();
  config->LoadLanguageGroup();
  EXPECT_EQ(config->GetLanguageName(), "german");
  EXPECT_EQ(Calls, (std::vector<std::string>{"open language", "load language/language",
                                             "close language"}));
  EXPECT_EQ(config->GetInt("korvane", "lengthunit"), 1);
}

// Declaring a setting never reads storage. "late" therefore shows its default although a value is
// stored, and a module that declares settings after LoadAll has to load its group again.
TEST_F(ConfigTest, SettingsDeclaredAfterLoadingKeepTheirDefaultUntilTheGroupIsLoadedAgain) {
  Storage["module_x"] = {{"early", "stored"}, {"late", "stored"}};
  auto config = MakeConfig();
  config->RegisterDefault("module_x", "early", "default");
  config->LoadAll();
  config->RegisterDefault("module_x", "late", "default");
  config->RegisterDefault("module_x", "early", "new default");
  EXPECT_EQ(config->GetString("module_x", "early"), "stored");
  EXPECT_EQ(config->GetString("module_x", "late"), "default");

  config->LoadGroupByName("module_x");
  // An unknown group name is ignored and raises nothing.
  config->LoadGroupByName("no_such_group");
  EXPECT_EQ(config->GetString("module_x", "late"), "stored");
}

// A reset keeps the chosen language and any colour that is not built in: module_own_color stays at
// 6, while platform returns to its default.
TEST_F(ConfigTest, ResetToDefaultsSparesLanguageAndOtherColors) {
  auto config = MakeConfig();
  config->SetInt("language", "language", 3, true);
  config->SetString("korvane", "lengthunit", "2", true);
  config->GetColorManager().SetColor("platform", 1);
  config->GetColorManager().RegisterColor("module_own_color", 5, 1);
  config->GetColorManager().SetColor("module_own_color", 6);
  config->CustomColors = {"1"};
  config->ResetToDefaults();

  EXPECT_EQ(config->GetLanguageName(), "russian");
  EXPECT_EQ(config->GetString("korvane", "lengthunit"), "1");
  EXPECT_EQ(config->GetColorManager().GetColor("platform"), 0xFFC184);
  EXPECT_EQ(config->GetColorManager().GetColor("module_own_color"), 6);
  EXPECT_TRUE(config->CustomColors.empty());
  // The reset works in memory only; storage changes with the next save.
  EXPECT_TRUE(Calls.empty());
}

TEST_F(ConfigTest, LoaderIsReplaced) {
  auto config = MakeConfig();
  std::vector<std::string> otherCalls;
  TStorage otherStorage;
  config->SetLoader(std::make_unique<TRecordingConfigLoader>(otherStorage, otherCalls));
  config->LoadLanguageGroup();
  EXPECT_TRUE(Calls.empty());
  // The new storage is empty, so the language group is opened, not found, and neither loaded nor
  // closed: one call.
  EXPECT_EQ(otherCalls.size(), 1u);
}

}  // namespace
