// The one-line text question: wide enough for its whole title, the value changed only on OK.
#include "shell/TextInputDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "WidgetApplication.h"

namespace {

// Runs the question; the answer acts on the dialog once it is shown.
bool Ask(const QString& title, QString& value, const std::function<void(QInputDialog&)>& answer) {
  // Queued before the call below, which blocks until the dialog closes; the timer fires in the
  // dialog's own event loop. The answer is captured by copy.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
  });
  return AskTextLine(nullptr, title, "New Name:", value);
}

TEST(TextInputDialog, TheDialogIsWideEnoughForItsTitleAndTheValueChangesOnlyOnOK) {
  EnsureWidgetApplication();
  struct Case {
    const char* Title;
  };
  // The short title fits easily; the long one forces the dialog to widen.
  for (const Case& c : {Case{"Rename"}, Case{"Rename Part (100%) bracket of the left-hand side "
                                              "frame, second revision"}}) {
    SCOPED_TRACE(c.Title);
    QString value = "old";
    int width = 0;
    int fitting = 0;
    EXPECT_FALSE(Ask(c.Title, value, [&](QInputDialog& dialog) {
      width = dialog.width();
      // With the variable set, a picture is saved per title, named by its length: "Rename" gives
      // text_question_6.png.
      if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
        dialog.grab().save(QString::fromUtf8(folder) + "/text_question_" +
                           QString::number(QString(c.Title).size()) + ".png");
      // Measured while the dialog is still open, since it is out of reach once the question
      // returns.
      fitting = TitleFittingWidth(dialog, c.Title);
      EXPECT_EQ(dialog.windowTitle(), c.Title);
      EXPECT_EQ(dialog.textValue(), "old");
      // Text is typed before rejecting, so the check for "old" below proves that cancelling
      // discards an edit rather than that nothing was entered.
      dialog.setTextValue("typed");
      dialog.reject();
    }));
    EXPECT_EQ(value, "old");
    EXPECT_GE(width, fitting);
    EXPECT_TRUE(Ask(c.Title, value, [](QInputDialog& dialog) {
      dialog.setTextValue("new");
      dialog.accept();
    }));
    EXPECT_EQ(value, "new");
  }
}

}  // namespace
