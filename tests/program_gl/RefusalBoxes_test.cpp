// A number too large, typed into the program's dialogs on a real display: every dialog refuses
// it with the same error box, which names the most the field takes. With KORVANE_SCREENSHOTS set
// to a folder, each box is kept there over its dialog.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/VectorTypes.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/form_MeshRepairDialogs.h"
#include "shell/MessageDialogs.h"
#include "shell/form_CopyParts.h"
#include "slicebench/form_SliceDialogs.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

struct TBoxSeen {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Title;
  QString Text;
  int Count = 0;
};

// Runs the click while the program's own message boxes come up; each is noted, kept as a
// picture of the screen under the name and closed with OK.
TBoxSeen BoxesOf(const std::function<void()>& click, const char* picture) {
  TBoxSeen seen;
  SetMessageDialogHandler({});
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    ++seen.Count;
    seen.Icon = box->icon();
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    LetPaintsLandForPicture(300);
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
      box->screen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + picture + ".png");
    box->accept();
  });
  poll.start(50);
  click();
  poll.stop();
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
  return seen;
}

TEST(RefusalBoxes, ANumberTooLargeIsTheSameErrorInEveryDialogAndNamesTheMost) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  SetLengthUnit(1);
  RegisterMeshRepairDefaults(ConfigHandler());
  const auto refusal = [](const char* caption, const char* most) {
    return QString("The value of \"%1\" is too large: the most it takes is %2; nothing was applied.")
        .arg(caption, most);
  };
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Open;
    // Types the number into the dialog's field and presses its button.
    std::function<void(QDialog&)> Enter;
    QString Text;
  };
  const Case cases[] = {
      {"slice_part_refused",
       [&form] { return std::make_unique<TQGSSliceForm>(&form, nullptr); },
       [](QDialog& dialog) {
         auto& slice = dynamic_cast<TQGSSliceForm&>(dialog);
         slice.Edit_Layersize->setText("10.01");
         slice.Edit_Start->setText("0");
         slice.Edit_Stop->setText("20");
         slice.Button_Start->click();
       },
       refusal("Layer Size", "10 mm")},
      {"stitch_refused",
       [&form] { return std::make_unique<TMeshRepairStitchingForm>(&form, false, false); },
       [](QDialog& dialog) {
         auto& stitch = dynamic_cast<TMeshRepairStitchingForm&>(dialog);
         stitch.Edit_Tolerance->setText("1e40");
         stitch.Button_OK->click();
       },
       refusal("Tolerance", "3.40282e+38 mm")},
      {"duplicate_gap_refused",
       [] {
         TOutboxRecord box{};
         box.Maximum = {10, 10, 10, 1};
         return std::make_unique<TCopyPartsForm>(false, 200, 200, 200, box);
       },
       [](QDialog& dialog) {
         auto& copies = dynamic_cast<TCopyPartsForm&>(dialog);
         copies.CheckBox_Arrangement->setChecked(true);
         copies.Edit_Count->setText("2");
         copies.Edit_Size[0]->setText("1e39");
         copies.Button_Duplicate->click();
       },
       refusal("Gaps (X)", "3.40282e+38 mm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QDialog> dialog = c.Open();
    dialog->show();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }, 5000));
    Settle(200);
    const TBoxSeen seen = BoxesOf([&] { c.Enter(*dialog); }, c.Name);
    EXPECT_EQ(seen.Count, 1);
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Text, c.Text);
    // The dialog stays open for a number that is taken.
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
  }
}

}  // namespace
