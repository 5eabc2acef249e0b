/*
 * Checks the question asked when an ASCII STL file is imported, and the text query that goes with
 * it. Both are modal and block their caller, so each test first queues an action that fills in and
 * closes the dialog, and then opens it. The query tests go through handlers installed for the
 * whole process and put back what they change before they end.
 */
#include "shell/form_AsciiSTLImport.h"

#include "meshformats/AsciiSTLImportQuestion.h"
#include "foundation/StringResources.h"
#include "meshformats/TranslatedInputQuery.h"
#include "shell/ModuleIconList.h"
#include "WidgetApplication.h"
#include "tests/shell/ScreenTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the action on the modal dialog as soon as it is shown.
void OnModalDialog(std::function<void(QWidget*)> action) {
  // A zero timer runs only once an event loop turns, which here is the loop of the dialog opened
  // next. The action must therefore be queued first, and it must close the dialog or the test does
  // not go on.
  QTimer::singleShot(0, [action] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

TEST(AsciiSTLImportDialog, ButtonsGiveTheirResultAndTheCheckBoxEndsTheQuestion) {
  EnsureWidgetApplication();
  struct Case {
    const char* button;
    bool tick;
    int32_t result;
    bool showAgain;
  };
  // The tick counts only together with Yes or No: both then turn ShowAgain off. Cancel with the
  // box ticked leaves it on, so an abandoned question is asked again.
  const Case cases[] = {
      {"Button_Yes", false, mrYes, true}, {"Button_No", true, mrNo, false},
      {"Button_Yes", true, mrYes, false}, {"Button_Cancel", true, mrCancel, true},
  };
  for (const auto& c : cases) {
    TAsciiSTLImportForm form("Bracket");
    // Capturing c by reference works because the action runs inside the blocking call below,
    // within the same loop pass.
    OnModalDialog([&c](QWidget* dialog) {
      dialog->findChild<QCheckBox*>("CheckBox_ShowHint")->setChecked(c.tick);
      dialog->findChild<QPushButton*>(c.button)->click();
    });
    ShowAsciiSTLImportForm(form, nullptr);
    EXPECT_EQ(form.ModalResult, c.result) << c.button;
    EXPECT_EQ(form.ShowAgain, c.showAgain) << c.button;
  }
}

TEST(AsciiSTLImportDialog, ShowsItsTextsInEnglish) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TAsciiSTLImportForm form("Bracket");
  // Starts non-empty so that a dialog that never appears fails the test instead of looking free of
  // faults.
  std::vector<std::string> faults = {"not shown"};
  OnModalDialog([&faults](QWidget* dialog) {
    faults = ScreenTextFaults(dialog);
    dialog->findChild<QPushButton*>("Button_Cancel")->click();
  });
  ShowAsciiSTLImportForm(form, nullptr);
  std::string text;
  for (const std::string& fault : faults) text += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << text;
}

TEST(AsciiSTLImportDialog, InputQueryReturnsTheEditedTextOnlyWhenConfirmed) {
  EnsureWidgetApplication();
  InstallMeshImportDialogs(nullptr);

  std::string value = "old";
  OnModalDialog([](QWidget* dialog) {
    auto* input = qobject_cast<QInputDialog*>(dialog);
    ASSERT_NE(input, nullptr);
    input->setTextValue("Bracket 2");
    input->accept();
  });
  EXPECT_TRUE(TranslatedInputQuery("Name", "Part name:", value));
  EXPECT_EQ(value, "Bracket 2");

  OnModalDialog([](QWidget* dialog) {
    auto* input = qobject_cast<QInputDialog*>(dialog);
    ASSERT_NE(input, nullptr);
    // Changes the text before rejecting, so the unchanged value below shows that the edit was
    // dropped.
    input->setTextValue("ignored");
    input->reject();
  });
  EXPECT_FALSE(TranslatedInputQuery("Name", "Part name:", value));
  EXPECT_EQ(value, "Bracket 2");

  // Empty functions take the installed handlers out again, as they would otherwise stay for later
  // tests.
  SetInputQueryHandler({});
  SetAsciiSTLImportQuestionHandler({});
}

TEST(AsciiSTLImportDialog, InputQueryButtonsSpeakTheProgramsLanguage) {
  EnsureWidgetApplication();
  InstallMeshImportDialogs(nullptr);
  // Words that differ from the English ones show that the buttons read the string table and not
  // Qt's own labels.
  StringResources().AddString("MSGDIALOG_OK", "Gut");
  StringResources().AddString("MSGDIALOG_CANCEL", "Abbrechen");
  // Makes the dialog texts be translated anew, since an earlier test may already have done it with
  // the English words.
  ResetDialogTextsTranslated();

  std::vector<std::string> buttons;
  OnModalDialog([&buttons](QWidget* dialog) {
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
      buttons.push_back(button->text().toStdString());
    qobject_cast<QDialog*>(dialog)->reject();
  });
  std::string value = "Part";
  EXPECT_FALSE(TranslatedInputQuery("Name", "Part name:", value));
  // Sorted because the order of the buttons is not what is tested.
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Abbrechen", "Gut"}));

  // The string table is shared by the process. The English words go back in, and the translation
  // is reset and run again so that later dialogs do not keep the German ones.
  StringResources().AddString("MSGDIALOG_OK", "OK");
  StringResources().AddString("MSGDIALOG_CANCEL", "Cancel");
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  SetInputQueryHandler({});
}

}  // namespace
