// The printer set-up: paper size and orientation shown from the printer and given to it on OK,
// kept through the print dialog, and on the page that a print writes.
#include "shell/form_PageSetup.h"

#include "foundation/StringResources.h"
#include "shell/PrintJob.h"
#include "tests/common/MissingTool.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The test framework builds a fresh fixture object for each test, so a page size or output file
// set on the printer in one test cannot reach the next.
class PageSetup : public ::testing::Test {
protected:
  void SetUp() override {
    // The language is loaded before a form is built, because the tests compare captions with their
    // English text, such as "Printer Settings" and "Landscape".
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    // A printer needs the application first.
    Made = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // With PDF as the output format a print goes to a file, so the tests need no installed printer
    // and can measure the page afterwards.
    Made->setOutputFormat(QPrinter::PdfFormat);
  }

  // Runs the action while a modal dialog shows, and then the answer on that dialog.
  static void Answer(const std::function<void()>& action,
                     const std::function<void(QWidget&)>& answer) {
    // The action blocks in the dialog's own event loop, and the timer fires inside that loop every
    // 10 ms until a visible modal dialog is found. The answer has to close the dialog, or the
    // action does not return. If the action ends without showing one, the check at the end fails.
    bool answered = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (answered || dialog == nullptr || !dialog->isVisible()) return;
      // Set before the answer runs, since the answer may process events itself and a further
      // timeout would then answer twice.
      answered = true;
      answer(*dialog);
    });
    timer.start(10);
    action();
    EXPECT_TRUE(answered);
  }

  // The size has to be in the form's list already: findText gives -1 for an unknown name, and that
  // index would clear the choice. The click works the radio button as a user would, and does so on
  // a form that was never shown too.
  static void Choose(TForm_PageSetup& form, QPageSize::PageSizeId size,
                     QPageLayout::Orientation orientation) {
    form.ComboBox_PaperSize->setCurrentIndex(
        form.ComboBox_PaperSize->findText(QPageSize::name(size)));
    (orientation == QPageLayout::Landscape ? form.RadioButton_Landscape
                                           : form.RadioButton_Portrait)
        ->click();
  }

  // A pointer, because fixture members are constructed before SetUp runs, and so before the
  // application is sure to exist.
  std::unique_ptr<QPrinter> Made;
  QPrinter& Printer() { return *Made; }
  TScratchFolder Scratch;
};

// Does nothing when the variable is unset or empty. The result of the save is ignored, so a folder
// that cannot be written to does not fail a test.
void KeepImage(const QImage& image, const std::string& name) {
  const char* folder = std::getenv("KORVANE_TEST_IMAGES");
  if (folder != nullptr && *folder != 0)
    image.save(QString::fromStdString(std::string(folder) + "/" + name));
}

TEST_F(PageSetup, TheDialogShowsThePrintersSetUpAndGivesItTheChoiceOnlyOnOk) {
  // A5 landscape differs from the later choice, Letter portrait, in both size and orientation, so
  // a cancelled form that still wrote either one would be noticed.
  Printer().setPageSize(QPageSize(QPageSize::A5));
  Printer().setPageOrientation(QPageLayout::Landscape);
  {
    TForm_PageSetup form(Printer(), nullptr);
    EXPECT_EQ(form.windowTitle().toStdString(), "Printer Settings");
    EXPECT_EQ(form.ComboBox_PaperSize->currentText().toStdString(), "A5");
    EXPECT_TRUE(form.RadioButton_Landscape->isChecked());
    EXPECT_FALSE(form.RadioButton_Portrait->isChecked());
    EXPECT_EQ(form.RadioButton_Landscape->text().toStdString(), "Landscape");
    Choose(form, QPageSize::Letter, QPageLayout::Portrait);
    form.Button_Cancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_EQ(Printer().pageLayout().pageSize().id(), QPageSize::A5);
  EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Landscape);

  // Taken before the accepted change and compared after it: a new size and orientation have to
  // leave the margins as they were.
  const QMarginsF margins = Printer().pageLayout().margins();
  {
    TForm_PageSetup form(Printer(), nullptr);
    Choose(form, QPageSize::Letter, QPageLayout::Portrait);
    form.show();
    QApplication::processEvents();
    KeepImage(form.grab().toImage(), "printer_setup.png");
    form.Button_OK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Printer().pageLayout().pageSize().id(), QPageSize::Letter);
  EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(Printer().pageLayout().margins(), margins);
}

// A size of the list is chosen in it; another one, a custom size too, joins the list and stays
// when only the orientation changes.
TEST_F(PageSetup, ThePrintersSizeIsChosenOrJoinsTheList) {
  // The count comes from the form's own list, while the indices 0 and 2 below pin the places of A3
  // and A5 in it. A size that joins goes to the end: with a list of 5 it would have index 5 and
  // the box 6 entries.
  const int listed = static_cast<int>(TForm_PageSetup::PaperSizes().size());
  struct Case {
    QPageSize Size;
    int Entries;
    int Chosen;
  };
  const Case cases[] = {{QPageSize(QPageSize::A3), listed, 0},
                        {QPageSize(QPageSize::A5), listed, 2},
                        {QPageSize(QPageSize::B4), listed + 1, listed},
                        {QPageSize(QSizeF(100, 150), QPageSize::Millimeter), listed + 1, listed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size.name().toStdString());
    Printer().setPageSize(c.Size);
    // The round before left the printer in landscape. Going back to portrait makes the landscape
    // found at the end the work of this round's click.
    Printer().setPageOrientation(QPageLayout::Portrait);
    TForm_PageSetup form(Printer(), nullptr);
    EXPECT_EQ(form.ComboBox_PaperSize->count(), c.Entries);
    EXPECT_EQ(form.ComboBox_PaperSize->currentIndex(), c.Chosen);
    EXPECT_EQ(form.ComboBox_PaperSize->currentText(), c.Size.name());
    form.RadioButton_Landscape->click();
    form.Button_OK->click();
    // Compares the dimensions and not the name or id, which suits the custom 100 by 150 mm size as
    // well.
    EXPECT_TRUE(Printer().pageLayout().pageSize().isEquivalentTo(c.Size));
    EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Landscape);
  }
}

// Every control shows whole, none over another.
TEST_F(PageSetup, TheControlsLieSideBySideInTheDialog) {
  TForm_PageSetup form(Printer(), nullptr);
  form.show();
  QApplication::processEvents();
  const std::vector<QWidget*> controls = {form.ComboBox_PaperSize, form.RadioButton_Portrait,
                                          form.RadioButton_Landscape, form.Button_OK,
                                          form.Button_Cancel};
  std::vector<QRect> shown;
  for (QWidget* control : controls) {
    EXPECT_TRUE(control->isVisible());
    // Mapped into the form's coordinates, because a control's own position is relative to its
    // direct parent, which need not be the form.
    shown.emplace_back(control->mapTo(&form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(form.rect().contains(shown.back()));
  }
  // Starting j after i compares each pair once and no control with itself: 10 pairs for the 5
  // controls.
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) EXPECT_FALSE(shown[i].intersects(shown[j])) << i << " " << j;
}

// The PDF printer cannot take the system's set-up dialog: it gets the program's own.
TEST_F(PageSetup, APdfPrinterGetsTheProgramsOwnSetUp) {
  Answer([&] { ShowPageSetup(Printer(), nullptr); },
         [](QWidget& dialog) {
           // The cast gives null for a dialog of another class, which tells the program's form
           // from the system's dialog.
           auto* form = dynamic_cast<TForm_PageSetup*>(&dialog);
           ASSERT_NE(form, nullptr);
           form->RadioButton_Landscape->click();
           form->Button_OK->click();
         });
  EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Landscape);
}

// The print dialog, which every print passes, keeps what the set-up chose.
TEST_F(PageSetup, ThePrintDialogKeepsTheSetUp) {
  Printer().setPageSize(QPageSize(QPageSize::A5));
  Printer().setPageOrientation(QPageLayout::Landscape);
  Printer().setOutputFileName(QString::fromStdString(Scratch.File("kept.pdf")));
  QPrintDialog dialog(&Printer());
  // The modal widget found is the print dialog itself, so the cast to QDialog holds; accepting it
  // ends exec.
  Answer([&] { dialog.exec(); }, [](QWidget& shown) { static_cast<QDialog&>(shown).accept(); });
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Printer().pageLayout().pageSize().id(), QPageSize::A5);
  EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Landscape);
}

// The first page's width and height in points, as pdfinfo reports them; zeros when it cannot.
void PdfPageSize(const std::string& file, double& width, double& height) {
  width = height = 0;
  QProcess process;
  process.start("pdfinfo", {QString::fromStdString(file)});
  // False both when pdfinfo could not be started and when it ran longer than 20 seconds; the sizes
  // then stay at zero.
  if (!process.waitForFinished(20000)) return;
  const std::string info = process.readAllStandardOutput().toStdString();
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return;
  // "Page size:" has 10 characters, so reading starts right behind it. From "  595 x 842 pts (A4)"
  // the stream takes 595, the word "x" and 842, skipping the blanks.
  std::istringstream line(info.substr(at + 10));
  std::string times;
  line >> width >> times >> height;
}

TEST_F(PageSetup, APrintTakesThePaperSizeAndOrientationOfTheSetUp) {
  struct Case {
    QPageSize::PageSizeId Size;
    QPageLayout::Orientation Orientation;
  };
  const Case cases[] = {{QPageSize::A4, QPageLayout::Portrait},
                        {QPageSize::A4, QPageLayout::Landscape},
                        {QPageSize::A5, QPageLayout::Landscape},
                        {QPageSize::Letter, QPageLayout::Portrait}};
  int number = 0;
  for (const Case& c : cases) {
    const std::string name = "print" + std::to_string(number++) + ".pdf";
    SCOPED_TRACE(name);
    {
      TForm_PageSetup form(Printer(), nullptr);
      Choose(form, c.Size, c.Orientation);
      form.Button_OK->click();
    }
    const std::string file = Scratch.File(name);
    Printer().setOutputFileName(QString::fromStdString(file));
    QImage screenshot(1600, 1200, QImage::Format_RGB888);
    screenshot.fill(QColor(200, 30, 30));
    {
      // The block ends the device's life before pdfinfo opens the file, so nothing is left for the
      // device to write by then.
      TGeneralPrinter device(&Printer());
      PrintScreenshotPage(device, screenshot, "");
    }
    double width = 0, height = 0;
    PdfPageSize(file, width, height);
    if (width == 0) KORVANE_SKIP_MISSING("pdfinfo (poppler-utils) is needed");
    QSizeF expected = QPageSize(c.Size).size(QPageSize::Point);
    // QPageSize gives its sizes upright, A4 as 595 by 842 points, so a landscape page is expected
    // as 842 by 595.
    if (c.Orientation == QPageLayout::Landscape) expected.transpose();
    EXPECT_NEAR(width, expected.width(), 1);
    EXPECT_NEAR(height, expected.height(), 1);
    if (c.Size == QPageSize::A4 && c.Orientation == QPageLayout::Landscape &&
        std::getenv("KORVANE_TEST_IMAGES") != nullptr) {
      QProcess render;
      // With -singlefile no page number is added to the name, and pdftoppm appends ".png" itself,
      // hence "landscape" here and "landscape.png" below. At 40 dpi the page comes to about 468 by
      // 331 pixels.
      render.start("pdftoppm", {"-png", "-r", "40", "-singlefile", QString::fromStdString(file),
                                QString::fromStdString(Scratch.File("landscape"))});
      if (render.waitForFinished(20000))
        KeepImage(QImage(QString::fromStdString(Scratch.File("landscape.png"))),
                  "printed_landscape_page.png");
    }
  }
}

}  // namespace
