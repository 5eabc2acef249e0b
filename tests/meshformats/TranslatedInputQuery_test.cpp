#include "meshformats/TranslatedInputQuery.h"

#include "foundation/StringResources.h"
#include "meshformats/DialogTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void LoadLanguage(const std::string& language) {
  StringResources().Language = language;
  StringResources().LoadLanguage();
}

// The dialog as a script: what it was shown and how the user answers.
struct ScriptedDialog {
  bool Confirm = true;
  std::string Typed;
  std::vector<std::string> Shown;  // caption, prompt, value and button names of each showing

  void Install() {
    SetInputQueryHandler(
        [this](const std::string& caption, const std::string& prompt, std::string& value) {
          Shown.insert(Shown.end(),
                       {caption, prompt, value, DialogTexts().ButtonYes, DialogTexts().ButtonNo});
          value = Typed;
          return Confirm;
        });
  }
};

TEST(TranslatedInputQuery, ButtonNamesAreTranslatedOnceBeforeTheFirstQuery) {
  LoadLanguage("german");
  ScriptedDialog dialog;
  dialog.Install();
  dialog.Typed = "Halter";
  std::string value = "Teil";
  EXPECT_TRUE(TranslatedInputQuery("Umbenennen", "Name:", value));
  EXPECT_EQ(value, "Halter");

  LoadLanguage("english");
  std::string second = "x";
  EXPECT_TRUE(TranslatedInputQuery("Rename", "Name:", second));
  EXPECT_EQ(dialog.Shown, (std::vector<std::string>{"Umbenennen", "Name:", "Teil", "Ja", "Nein",
                                                    "Rename", "Name:", "x", "Ja", "Nein"}));
  SetInputQueryHandler({});
}

TEST(TranslatedInputQuery, ACancelledQueryKeepsTheValueOrTheDefault) {
  ScriptedDialog dialog;
  dialog.Install();
  dialog.Confirm = false;
  dialog.Typed = "typed but cancelled";
  std::string value = "before";
  EXPECT_FALSE(TranslatedInputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "before");
  EXPECT_FALSE(TranslatedInputQueryDefault("Caption", "Prompt", "Part 1", value));
  EXPECT_EQ(value, "Part 1");
  EXPECT_EQ(dialog.Shown[7], "Part 1");

  dialog.Confirm = true;
  EXPECT_TRUE(TranslatedInputQueryDefault("Caption", "Prompt", "Part 1", value));
  EXPECT_EQ(value, "typed but cancelled");

  SetInputQueryHandler({});
  EXPECT_FALSE(TranslatedInputQueryDefault("Caption", "Prompt", "Part 2", value));
  EXPECT_EQ(value, "Part 2");
}

}  // namespace
