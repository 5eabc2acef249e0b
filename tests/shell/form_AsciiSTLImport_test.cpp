#include "shell/form_AsciiSTLImport.h"

#include "meshformats/AsciiSTLImportQuestion.h"
#include "meshformats/TranslatedInputQuery.h"
#include "WidgetApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the action on the modal dialog as soon as it is shown.
void OnModalDialog(std::function<void(QWidget*)> action) {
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
  const Case cases[] = {
      {"Button_Yes", false, mrYes, true}, {"Button_No", true, mrNo, false},
      {"Button_Yes", true, mrYes, false}, {"Button_Cancel", true, mrCancel, true},
  };
  for (const auto& c : cases) {
    TAsciiSTLImportForm form("Bracket");
    OnModalDialog([&c](QWidget* dialog) {
      dialog->findChild<QCheckBox*>("CheckBox_ShowHint")->setChecked(c.tick);
      dialog->findChild<QPushButton*>(c.button)->click();
    });
    ShowAsciiSTLImportForm(form, nullptr);
    EXPECT_EQ(form.ModalResult, c.result) << c.button;
    EXPECT_EQ(form.ShowAgain, c.showAgain) << c.button;
  }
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
    input->setTextValue("ignored");
    input->reject();
  });
  EXPECT_FALSE(TranslatedInputQuery("Name", "Part name:", value));
  EXPECT_EQ(value, "Bracket 2");

  SetInputQueryHandler({});
  SetAsciiSTLImportQuestionHandler({});
}

}  // namespace
