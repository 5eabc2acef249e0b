/*
 * Checks how shortcut texts turn into a key code with a mode, and how key presses are then
 * compared with them. The plain tests call the parsing and conversion functions directly. The
 * fixture's tests go the whole way: defaults are registered in a configuration, the handler parses
 * them into its table while it is built, and the queries read that table. A text changed later
 * therefore shows only through a new handler or a direct load.
 */
#include "foundation/KeyboardShortcuts.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

namespace {

// Hands back the configuration it was given, so that the defaults can be registered inside the
// fixture's initializer list, before the handler's constructor reads them.
TConfigHandler& WithShortcutDefaults(TConfigHandler& config) {
  RegisterShortcutDefaults(config);
  return config;
}

// A handler built from the default texts of a fresh settings store.
class KeyboardShortcutsTest : public ::testing::Test {
protected:
  KeyboardShortcutsTest() : Handler(WithShortcutDefaults(Config)) {}

  // Must stay declared before Handler: members are built in declaration order, and Handler's
  // initializer already registers and reads settings in this object.
  TConfigHandler Config;
  TKeyboardShortCutHandler Handler;
};

TEST(ShortcutText, Parsing) {
  struct Case {
    const char* text;
    int32_t key;
    uint8_t mode;
  };
  // The modes are 1 for no modifier, 2 for Shift, 3 for Control, 4 for Alt and 5 for Shift
  // followed by Control. Of the pairs listed only that one combines: Control then Shift stays 3,
  // and Shift then Alt stays 2. Names are case-sensitive, and an unknown key such as F13 gives key
  // 0 without an error.
  const Case cases[] = {
      {"SHORTCUTMODE_CONTROL + Z", 90, 3},
      {"SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL+ S", 83, 5},
      {"SHORTCUTMODE_CONTROL + SHORTCUTMODE_SHIFT + S", 83, 3},
      {"SHORTCUTMODE_SHIFT + SHORTCUTMODE_ALT + S", 83, 2},
      {"SHORTCUTMODE_ALT + F4", 115, 4},
      {"SHORTCUTMODE_SHIFT+SETTING_SHORTCUT_SPACE", 32, 2},
      {"  SETTING_SHORTCUT_DELETE\t", 46, 1},
      {"shortcutmode_control + Z", 90, 1},
      {"F1", 112, 1},
      {"F12", 123, 1},
      {"F13", 0, 1},
      {"F", 70, 1},
      {"a", 97, 1},
      {"1", 49, 1},
      {"SETTING_SHORTCUT_PLUS", 187, 1},
      {"SETTING_SHORTCUT_MINUS", 189, 1},
      {"SETTING_SHORTCUT_PRIOR", 33, 1},
      {"SETTING_SHORTCUT_NEXT", 34, 1},
      {"SETTING_SHORTCUT_LEFT", 37, 1},
      {"SETTING_SHORTCUT_UP", 38, 1},
      {"SETTING_SHORTCUT_RIGHT", 39, 1},
      {"SETTING_SHORTCUT_DOWN", 40, 1},
      {"setting_shortcut_down", 0, 1},
      {"+", 0, 1},
      {"-", 0, 1},
      {"SHORTCUTMODE_CONTROL + -", 0, 3},
      {"", 0, 1},
  };
  for (const Case& c : cases) {
    // No case expects -1 as key or 0 as mode, so an output left unwritten makes the test fail.
    int32_t key = -1;
    uint8_t mode = 0;
    ParseShortcutText(c.text, key, mode);
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(mode, c.mode) << c.text;
  }
}

TEST(ShortcutText, ThreeSeparatorsAreInvalid) {
  // The separators are counted, not the names: "A+B+C+" has three names but also three plus signs,
  // and raises the error.
  for (const char* text : {"SHORTCUTMODE_CONTROL + SHORTCUTMODE_SHIFT + SHORTCUTMODE_ALT + S",
                           "A+B+C+D", "A+B+C+"}) {
    int32_t key = 0;
    uint8_t mode = 0;
    try {
      ParseShortcutText(text, key, mode);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "Invalid Shortcut found");
    }
  }
}

TEST(ShortcutText, KeyNamesAndModifierFlags) {
  EXPECT_EQ(ShortcutKeyName(ksUndo), "ksundo");
  EXPECT_EQ(ShortcutKeyName(ksZQCreateNode), "kszqcreatenode");
  EXPECT_EQ(ShortcutKeyName(ksOutboxMinimization), "ksoutboxminimization");

  // 107 and 109 become 187 and 189, the codes that the PLUS and MINUS names parse to, so either
  // key can trigger the same action.
  EXPECT_EQ(NormalizeShortcutKey(107, 2).Key, 187);
  EXPECT_EQ(NormalizeShortcutKey(109, 2).Key, 189);
  EXPECT_EQ(NormalizeShortcutKey(108, 2).Key, 108);
  EXPECT_EQ(NormalizeShortcutKey(107, 2).Mode, 2);

  struct Case {
    TShiftState shift;
    uint32_t flags;
  };
  const Case cases[] = {
      {0, 0}, {ssShift, 1}, {ssCtrl, 2}, {ssAlt, 8}, {ssShift | ssCtrl | ssAlt, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(GetShortcutModifierFlags(c.shift), c.flags) << c.shift;
}

TEST_F(KeyboardShortcutsTest, DefaultTable) {
  struct Case {
    TKeyboardShortCutType action;
    int32_t key;
    uint8_t mode;
  };
  const Case cases[] = {
      {ksNone, 0, 1},
      {ksUndo, 90, 3},
      {ksRedo, 89, 3},
      {ksZoomMode, 113, 1},
      {ksRepairExpandSelection, 187, 1},
      {ksRepairShrinkSelection, 189, 1},
      {ksScalePart, 83, 5},
      {ksRotatePart, 82, 5},
      {ksRotatePartCounterwiseZ, 90, 2},
      {ksGlobalDelete, 46, 1},
      {ksTranslateMinusZ, 34, 2},
      {ksPutPartOnPlatform, 40, 3},
      {ksOutboxMinimization, 79, 5},
      {ksSaveProject, 83, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Handler.GetEntry(c.action).Key, c.key) << ShortcutKeyName(c.action);
    EXPECT_EQ(Handler.GetEntry(c.action).Mode, c.mode) << ShortcutKeyName(c.action);
  }
  EXPECT_EQ(Config.GetString("shortcuts", "ksshowruler"), "SHORTCUTMODE_CONTROL + F");
  // One setting per action and the ruler's.
  EXPECT_EQ(Config.FindGroup("shortcuts", true)->Count(), 95);
}

TEST_F(KeyboardShortcutsTest, PressedKeys) {
  struct Case {
    TKeyboardShortCutType action;
    int32_t key;
    uint32_t flags;
    bool pressed;
  };
  // Caps Lock (4) inverts Shift (1) before the comparison. Undo wants Control (2) alone: in 7 = 4
  // + 2 + 1 Shift and Caps Lock cancel out, so it matches. A Shift shortcut accepts 1 or 4, but
  // not 5.
  const Case cases[] = {
      {ksUndo, 90, 2, true},
      {ksUndo, 90, 3, false},
      {ksUndo, 90, 6, false},  // Caps Lock turns Control into Control and Shift
      {ksUndo, 90, 7, true},
      {ksUndo, 89, 2, false},
      {ksUndo, 90, 10, false},
      {ksRotatePartZ, 90, 0, true},
      {ksRotatePartZ, 90, 4, false},
      {ksRotatePartCounterwiseZ, 90, 4, true},
      {ksRotatePartCounterwiseZ, 90, 1, true},
      {ksRotatePartCounterwiseZ, 90, 5, false},
      {ksScalePart, 83, 3, true},
      {ksRepairExpandSelection, 107, 0, true},
      {ksRepairExpandSelection, 187, 0, true},
      {ksRepairShrinkSelection, 109, 0, true},
      {ksRepairExpandSelection, 107, 8, false},
      {ksNone, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Handler.IsShortcutPressed(c.action, c.key, c.flags), c.pressed)
        << ShortcutKeyName(c.action) << " key " << c.key << " flags " << c.flags;

  EXPECT_TRUE(Handler.IsShortcutKey(ksUndo, 90));
  EXPECT_TRUE(Handler.IsShortcutKey(ksRepairExpandSelection, 107));
  EXPECT_FALSE(Handler.IsShortcutKey(ksUndo, 89));
}

TEST_F(KeyboardShortcutsTest, AltMatchesOnlyAlone) {
  Config.SetString("shortcuts", "ksundo", "SHORTCUTMODE_ALT + Z", true);
  // A second handler is needed because the fixture's one parsed its texts before the change.
  const TKeyboardShortCutHandler handler(Config);
  EXPECT_TRUE(handler.IsShortcutPressed(ksUndo, 90, 8));
  EXPECT_FALSE(handler.IsShortcutPressed(ksUndo, 90, 9));
  EXPECT_FALSE(handler.IsShortcutPressed(ksUndo, 90, 10));
  EXPECT_FALSE(handler.IsShortcutPressed(ksUndo, 90, 12));
  EXPECT_EQ(handler.ShortcutToShortCutValue(ksUndo), scAlt + 90);
}

TEST_F(KeyboardShortcutsTest, MenuShortcutValues) {
  EXPECT_EQ(Handler.ShortcutToShortCutValue(ksNone), 0);
  EXPECT_EQ(Handler.ShortcutToShortCutValue(ksUndo), scCtrl + 90);
  EXPECT_EQ(Handler.ShortcutToShortCutValue(ksZoomMode), 113);
  EXPECT_EQ(Handler.ShortcutToShortCutValue(ksRotatePartCounterwiseX), scShift + 88);
  EXPECT_EQ(Handler.ShortcutToShortCutValue(ksScalePart), scShift + scCtrl + 83);
}

TEST_F(KeyboardShortcutsTest, ChangedTextsAndTheirFailures) {
  Config.SetString("shortcuts", "ksundo", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + U", true);
  EXPECT_EQ(TKeyboardShortCutHandler::LoadShortcut(Config, ksUndo).Key, 85);
  EXPECT_EQ(TKeyboardShortCutHandler::LoadShortcut(Config, ksUndo).Mode, 5);
  // The handler already built keeps the table of its start.
  EXPECT_EQ(Handler.GetEntry(ksUndo).Key, 90);

  Config.SetString("shortcuts", "ksredo", "A + B + C + D", true);
  // The braces matter: with parentheses this statement would declare a new variable named Config
  // instead of building a handler from the fixture's configuration.
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { TKeyboardShortCutHandler{Config}; }),
            "Invalid Shortcut found");

  TConfigHandler empty;
  try {
    TKeyboardShortCutHandler handler(empty);
    ADD_FAILURE() << "no error";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Setting group not found: shortcuts");
  }
}

TEST_F(KeyboardShortcutsTest, RegisteringKeepsLoadedValues) {
  Config.SetString("shortcuts", "ksundo", "U", true);
  // This is the second registration, after the fixture's. It must leave the current value "U"
  // alone, while the default stays available for the reset below.
  RegisterShortcutDefaults(Config);
  EXPECT_EQ(Config.GetString("shortcuts", "ksundo"), "U");
  Config.ResetToDefaults();
  EXPECT_EQ(Config.GetString("shortcuts", "ksundo"), "SHORTCUTMODE_CONTROL + Z");
}

}  // namespace
