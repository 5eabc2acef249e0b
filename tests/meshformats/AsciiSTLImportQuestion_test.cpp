/*
 * Checks how an import decides whether the solids of an ASCII STL file become separate parts.
 * DecideAsciiSTLSplit asks through an installed handler when there are several solids and the
 * dialog setting is on; otherwise the stored split setting answers. A scripted handler plays the
 * user by ticking the box and clicking a button on the form. The fixture declares, overrides and
 * restores the settings and removes the handler at the end.
 */
#include "meshformats/AsciiSTLImportQuestion.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Close stands for shutting the dialog without a button: no click method runs, and the result must
// be the same as for Cancel.
enum class Click { Yes, No, Cancel, Close };

// The dialog as a script: which box is ticked and which button is clicked.
struct ScriptedQuestion {
  bool DoNotShowAgain = false;
  Click Answer = Click::Yes;
  int Shown = 0;
  std::string Info;

  void Install() {
    // The handler captures this, so the script must stay alive and in place while questions can be
    // asked. TearDown removes the handler.
    SetAsciiSTLImportQuestionHandler([this](TAsciiSTLImportForm& form) {
      ++Shown;
      Info = form.Info;
      // The box must be set before the click, because the click method reads it to decide about
      // ShowAgain.
      form.DoNotShowAgain = DoNotShowAgain;
      switch (Answer) {
        case Click::Yes: form.Button_YesClick(); break;
        case Click::No: form.Button_NoClick(); break;
        case Click::Cancel: form.Button_CancelClick(); break;
        case Click::Close: break;
      }
    });
  }
};

class AsciiSTLImportQuestion : public ::testing::Test {
protected:
  void SetUp() override {
    // The expected texts are English, so the language is fixed here instead of being taken from
    // the process.
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    DecideAsciiSTLSplit(1, "declare");  // declares the two settings
    // Both settings start switched on. The overrides are optionals so that they can be made here,
    // after the settings have been declared, and not when the fixture is constructed.
    Dialog.emplace("default", "splitasciistldialog", "1");
    Split.emplace("default", "splitasciistls", "1");
  }
  void TearDown() override { SetAsciiSTLImportQuestionHandler({}); }
  // The settings as they were before the test, restored when it ends.
  std::optional<TScopedSetting> Dialog;
  std::optional<TScopedSetting> Split;
};

TEST_F(AsciiSTLImportQuestion, TheFormShowsTheTranslatedTexts) {
  TAsciiSTLImportForm form("Bracket");
  EXPECT_EQ(form.Caption, "ASCII-STL Import");
  EXPECT_EQ(form.Info, "\"Bracket\" contains multiple solids. Shall these become separate?");
  EXPECT_EQ(form.CheckBoxText, "Do not show this message again.");
  EXPECT_EQ(form.YesText, "Yes");
  EXPECT_EQ(form.NoText, "No");
  EXPECT_EQ(form.CancelText, "Cancel");
  EXPECT_TRUE(form.ShowAgain);
  form.DoNotShowAgain = true;
  // Cancelling ignores the tick: ShowAgain stays true, so a cancelled import does not silence the
  // question for later ones. The same tick counts once No is clicked.
  form.Button_CancelClick();
  EXPECT_EQ(form.ModalResult, mrCancel);
  EXPECT_TRUE(form.ShowAgain);
  form.Button_NoClick();
  EXPECT_EQ(form.ModalResult, mrNo);
  EXPECT_FALSE(form.ShowAgain);
}

TEST_F(AsciiSTLImportQuestion, AnswersDecideAndCancelStopsTheImport) {
  ScriptedQuestion question;
  question.Install();
  struct Case {
    Click Answer;
    std::optional<bool> Split;
  };
  // An empty result means that the import stops, which differs from false, where it goes on
  // without splitting.
  for (const Case& c : {Case{Click::Yes, true}, Case{Click::No, false},
                        Case{Click::Cancel, std::nullopt}, Case{Click::Close, std::nullopt}}) {
    question.Answer = c.Answer;
    EXPECT_EQ(DecideAsciiSTLSplit(3, "Bracket"), c.Split);
  }
  // Answers given without the tick are not remembered, so the question comes up each time.
  EXPECT_EQ(question.Shown, 4);
  EXPECT_EQ(question.Info, "\"Bracket\" contains multiple solids. Shall these become separate?");
  // One solid asks nothing: the setting decides.
  ConfigHandler().SetBool("default", "splitasciistls", false, true);
  // The setting was just switched off, so false shows that it is read and not a fixed default.
  EXPECT_EQ(DecideAsciiSTLSplit(1, "Bracket"), false);
  EXPECT_EQ(question.Shown, 4);
  EXPECT_TRUE(ConfigHandler().GetBool("default", "splitasciistldialog"));
}

TEST_F(AsciiSTLImportQuestion, DoNotShowAgainKeepsTheAnswerInTheSettings) {
  ScriptedQuestion question;
  question.Install();
  question.DoNotShowAgain = true;
  question.Answer = Click::No;
  EXPECT_EQ(DecideAsciiSTLSplit(2, "Bracket"), false);
  // With the tick, answering No stores two things: the dialog is off from now on, and the split
  // setting holds the answer.
  EXPECT_FALSE(ConfigHandler().GetBool("default", "splitasciistldialog"));
  EXPECT_FALSE(ConfigHandler().GetBool("default", "splitasciistls"));
  // The script would now say Yes, but it is not asked: the stored No still decides and the count
  // stays at 1.
  question.Answer = Click::Yes;
  EXPECT_EQ(DecideAsciiSTLSplit(2, "Bracket"), false);
  EXPECT_EQ(question.Shown, 1);
  EXPECT_EQ(AsciiSTLSplitPartName("Bracket", "left"), "Bracket - left");
}

}  // namespace
