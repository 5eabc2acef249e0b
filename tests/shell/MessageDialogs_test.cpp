#include "shell/MessageDialogs.h"

#include "WidgetApplication.h"
#include "foundation/StringResources.h"
#include "shell/ModuleIconList.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

struct TSeen {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Title;
  QStringList Buttons;
};

// Shows the dialog, notes what it offers and presses the button with that caption.
int32_t ShowAndPress(uint8_t type, uint16_t buttons, const QString& press, TSeen& seen) {
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen.Icon = box->icon();
    seen.Title = box->windowTitle();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.Buttons << button->text();
      if (button->text() == press) chosen = button;
    }
    if (chosen != nullptr)
      chosen->click();
    else
      box->done(0);
  });
  return ShowMessageDialog("Continue?", type, buttons);
}

TEST(MessageDialogs, ShowTheTranslatedButtonsAndAnswerTheirResults) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  const TDialogTexts& texts = DialogTexts();
  const QString yes = QString::fromStdString(texts.Yes);
  const QString no = QString::fromStdString(texts.No);
  const QString cancel = QString::fromStdString(texts.Cancel);
  const QString ignore = QString::fromStdString(texts.Ignore);
  const QString close = QString::fromStdString(texts.Close);
  const QString ok = QString::fromStdString(texts.Ok);
  struct Case {
    uint8_t type;
    uint16_t buttons;
    QString press;
    int32_t result;
    QMessageBox::Icon icon;
    int buttonCount;
  };
  const Case cases[] = {
      {mtWarning, mbYes | mbNo | mbCancel, cancel, mrCancel, QMessageBox::Warning, 3},
      {mtWarning, mbYes | mbNo | mbCancel, yes, mrYes, QMessageBox::Warning, 3},
      {mtConfirmation, mbYes | mbNo, no, mrNo, QMessageBox::Question, 2},
      {mtError, mbIgnore | mbClose, close, mrClose, QMessageBox::Critical, 2},
      {mtError, mbIgnore | mbClose, ignore, mrIgnore, QMessageBox::Critical, 2},
      // Bits 12 to 15 add nothing; any type beyond 3 has no symbol.
      {mtInformation, mbOK | 0xF000, ok, mrOk, QMessageBox::Information, 1},
      {7, mbOK, ok, mrOk, QMessageBox::NoIcon, 1},
  };
  for (const auto& c : cases) {
    TSeen seen;
    EXPECT_EQ(ShowAndPress(c.type, c.buttons, c.press, seen), c.result) << c.press.toStdString();
    EXPECT_EQ(seen.Icon, c.icon) << c.press.toStdString();
    EXPECT_EQ(seen.Buttons.size(), c.buttonCount) << seen.Buttons.join(",").toStdString();
    EXPECT_TRUE(seen.Buttons.contains(c.press)) << seen.Buttons.join(",").toStdString();
  }
}

TEST(MessageDialogs, FormatsTranslationsWithTheirArgumentsInOrder) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  EXPECT_EQ(FormatTranslation("MESSAGE_FILEOPENFAILED", {"/parts/a.stl", "no access"}),
            "Could not open the file /parts/a.stl: no access");
  EXPECT_EQ(FormatTranslation("MESSAGE_FILEOPENFAILED", {"%s"}),
            "Could not open the file %s: %s");
}

}  // namespace
