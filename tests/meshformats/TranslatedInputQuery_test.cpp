#include "meshformats/TranslatedInputQuery.h"

#include "foundation/StringResources.h"
#include "meshformats/DialogTexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
                       {caption, prompt, value, InputQueryTexts().ButtonYes, InputQueryTexts().ButtonNo});
          value = Typed;
          return Confirm;
        });
  }
};

// The names are translated once per process: a fresh one, which the threadsafe style starts with
// only this test, has not translated them yet, whichever query of another test came first.
TEST(TranslatedInputQueryDeathTest, ButtonNamesAreTranslatedOnceBeforeTheFirstQuery) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LoadLanguage("german");
        ScriptedDialog dialog;
        dialog.Install();
        dialog.Typed = "Halter";
        std::string value = "Teil";
        const bool first = TranslatedInputQuery("Umbenennen", "Name:", value);
        LoadLanguage("english");
        std::string second = "x";
        const bool again = TranslatedInputQuery("Rename", "Name:", second);
        std::string shown;
        for (const std::string& text : dialog.Shown) shown += text + ",";
        std::fprintf(stderr, "%d %d %s shown %s\n", first, again, value.c_str(), shown.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "1 1 Halter shown Umbenennen,Name:,Teil,Ja,Nein,Rename,Name:,x,Ja,Nein,\n");
  GTEST_FLAG_SET(death_test_style, "fast");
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
