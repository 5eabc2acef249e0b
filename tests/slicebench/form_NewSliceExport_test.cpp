/*
 * Drives the slice export dialog and its format pages through their widgets and checks heights,
 * layer counts, coordinate bounds, focus order, stored settings and the exporters they create. The
 * fixture puts in-memory slice files into the global slice manager, lists them under tags and
 * builds an export preparation from that list; the dialog gets a plain pointer to it, so Prepare
 * comes before Open. Values typed into the dialog reach the page, and a page can move the dialog's
 * heights in turn. Language, settings, slice tree handler and file name chooser are shared by the
 * whole process, so tests set or restore what they depend on. The last test covers the slice tree
 * handler without a dialog.
 */
#include "slicebench/form_NewSliceExport.h"

#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/StringResources.h"
#include "slicebench/KorvaneTreeHandler_QGS_Slice.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_DirectMeshSlicing.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_USF.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/ScreenTexts.h"
#include "tests/shell/WidgetApplication.h"
#include "tests/slices/SliceTestHelpers.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

namespace {

using slicetest::TMemorySliceFile;

// What a test states about one slice file of the export: its name, its extents and its layer
// thickness.
struct TMember {
  std::string Name;
  TOutboxRecord Box;
  float Thickness;
};

// Builds a box from its lower and upper corner; the fourth component of both corners is left at 0.
TOutboxRecord Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

class SliceExportDialog : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    // The tests compare captions word for word, so the language is set to English whatever was
    // loaded before.
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    // Slices left in the global trees by an earlier test would show up in the example text, so the
    // test starts without them.
    FreeSliceTreeHandler();
  }
  void TearDown() override {
    // Tests install lambdas that capture their local variables by reference. Left in place, such a
    // lambda would refer to variables that no longer exist.
    TSliceExportFrame::SetFileNameDialog({});
    // The preparation was built from List, so it goes before the list is emptied.
    Preparation.reset();
    List.Clear();
  }

  // An export preparation of the members, named like an imported part in the scratch folder.
  TQGS_SliceFile_ExportPreparation& Prepare(const std::vector<TMember>& members,
                                            const std::string& name = "part.stl") {
    // Tags run 1, 2, 3 in the order of the members, and the second loop counts the same way. That
    // is how SetProperty meets the list entry it belongs to, so both loops must keep the same
    // order.
    uintptr_t tag = 1;
    for (const TMember& m : members) {
      // The file has a single layer at the bottom of the member's box. The box itself is set by
      // hand on the next line, so a test can choose extents without drawing contours.
      auto file = std::make_unique<TMemorySliceFile>(std::vector<float>{m.Box.Minimum.z});
      file->Box = m.Box;
      List.AddEntry(*SliceManager().AddSliceFile(std::move(file)), m.Name, nullptr)->Tag = tag++;
    }
    // Built after the list is filled, because it takes its entries from the list. A preparation of
    // an earlier call is destroyed here, so no dialog still in use may point to it.
    Preparation = std::make_unique<TQGS_SliceFile_ExportPreparation>(List);
    tag = 1;
    for (const TMember& m : members) Preparation->SetProperty(tag++, m.Name, m.Thickness, m.Box);
    // An empty name is kept empty. Joined with the scratch folder it would become a path, and the
    // tests of a missing file name would lose their case.
    Preparation->Name = name.empty() ? std::string() : Scratch.File(name);
    return *Preparation;
  }
  // Opens a dialog over the current preparation, tied to the default slice tree. A format that no
  // page reports, such as 0, gives a dialog with no page chosen.
  std::unique_ptr<TNewSliceExportForm> Open(int32_t format) {
    return std::make_unique<TNewSliceExportForm>(nullptr, Preparation.get(), format, true,
                                                 SliceTreeHandler().GetDefaultEntry()->GetTreeID());
  }
  // Returns the edits in the order start, end, layer size, layer count, which the expected lists
  // follow.
  static std::vector<std::string> Texts(const TNewSliceExportForm& form) {
    return {form.Edit_StartZ->text().toStdString(), form.Edit_EndZ->text().toStdString(),
            form.Edit_LayerSize->text().toStdString(), form.Edit_Layers->text().toStdString()};
  }
  // Looks the page up by its format, since the order of the pages does not follow the ids. The
  // result is null when no page has the format, and the page belongs to the form.
  static TSliceExportFrame* Page(const TNewSliceExportForm& form, int32_t formatId) {
    for (int32_t i = 0; i < form.GetPageCount(); ++i)
      if (form.GetPage(i)->GetFormatID() == formatId) return form.GetPage(i);
    return nullptr;
  }

  TScratchFolder Scratch;
  TQGS_SliceFileList List;
  std::unique_ptr<TQGS_SliceFile_ExportPreparation> Preparation;
};

TEST_F(SliceExportDialog, RangeAndLayerSizeComeFromAllMembers) {
  struct Case {
    const char* Name;
    std::vector<TMember> Members;
    std::vector<std::string> Edits;  // start, end, layer size, layer count
    const char* SlicesLabel;
    const char* Slices;
  };
  // The start is the lowest bottom, the end the highest top and the layer size the smallest
  // thickness. For the single gear that is 2 to 7 by 0.25: 20 steps and the first layer make 21.
  // The last case runs from 1 (c) to 20 (a) by 0.05 (a), 380 steps and 381 layers.
  const Case cases[] = {
      {"no members", {}, {"0.0000", "0.0000", "0.1000", "---"}, "Slice Files:", "0 files selected"},
      {"one member", {{"gear", Box(0, 0, 2, 5, 5, 7), 0.25f}}, {"2.0000", "7.0000", "0.2500", "21"},
       "Slice File:", "gear"},
      {"the example pair",
       {{"a", Box(0, 0, 0, 1, 1, 10), 0.2f}, {"b", Box(0, 0, 5, 1, 1, 12), 0.1f}},
       {"0.0000", "12.0000", "0.1000", "121"}, "Slice Files:", "2 files selected"},
      {"later members lower, first highest",
       {{"a", Box(0, 0, 5, 1, 1, 20), 0.05f}, {"b", Box(0, 0, 3, 1, 1, 10), 0.3f},
        {"c", Box(0, 0, 1, 1, 1, 2), 0.2f}},
       {"1.0000", "20.0000", "0.0500", "381"}, "Slice Files:", "3 files selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Prepare appends to the list, so without this the members of earlier cases would stay in it
    // and share tags with the new ones.
    List.Clear();
    Prepare(c.Members);
    auto form = Open(QGS_EXPORT_USF);
    EXPECT_EQ(Texts(*form), c.Edits);
    EXPECT_EQ(form->Label_Slices->text().toStdString(), c.SlicesLabel);
    EXPECT_EQ(form->Edit_Slices->text().toStdString(), c.Slices);
    EXPECT_EQ(form->Button_OK->isEnabled(), !c.Members.empty());
  }
}

TEST_F(SliceExportDialog, TheDialogsBoxIsTheUnionOfTheMembers) {
  // Neither member holds the whole result: x starts in b at -3 and ends in a at 10, y starts in a
  // at -4 and ends in b at 8.
  Prepare({{"a", Box(0, -4, 0, 10, 1, 10), 0.2f}, {"b", Box(-3, 0, 5, 1, 8, 12), 0.1f}});
  const TOutboxRecord box = Open(QGS_EXPORT_USF)->GetOutbox();
  EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x,
                                box.Maximum.y, box.Maximum.z}),
            (std::vector<float>{-3, -4, 0, 10, 8, 12}));
}

TEST_F(SliceExportDialog, TheShownLayerCountIsTheExportedOneWithATenthOfALayerAdded) {
  struct Case {
    float Start, End, Size;
    int32_t Shown, Exported;
  };
  // The counts equal the whole part of (end - start) / size + 0.1, plus one. 9.8 by 0.3 gives
  // 32.67, then 32.77, hence 33. The tenth matters for 12 by 0.1: the float 0.1 is slightly too
  // large, so the exact quotient falls just short of 120 and would lose a layer. An end at or
  // below the start gives 0, and so does a layer size of 0.001.
  const Case cases[] = {
      {0, 9.8f, 0.3f, 33, 33},      {0, 12, 0.1f, 121, 121},  {0, 1, 0.5f, 3, 3},
      {0, 1.2f, 0.5f, 3, 3},        {0, 1.05f, 0.5f, 3, 3},   {0, 1.02f, 0.5f, 3, 3},
      {0, 0.7f, 0.4f, 2, 2},        {5, 5, 0.1f, 0, 0},       {6, 5, 0.1f, 0, 0},
      {0, 10, 0.001f, 0, 0},        {0, 1, 0.002f, 501, 501},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TNewSliceExportForm::ShownLayerCount(c.Start, c.End, c.Size), c.Shown)
        << c.Start << ".." << c.End << " by " << c.Size;
    EXPECT_EQ(TNewSliceExportForm::ExportLayerCount(c.Start, c.End, c.Size), c.Exported)
        << c.Start << ".." << c.End << " by " << c.Size;
  }
}

// Converting a floating-point value outside the range of int32_t is undefined behaviour in C++, so
// the count must be tested before it is converted. TooManyLayers marks such a range, while a NaN
// among the inputs gives 0.
TEST_F(SliceExportDialog, ALayerCountBeyondThirtyTwoBitsIsRefusedNotConverted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float Start, End, Size;
    int32_t Count;
  };
  // Floats just below 2^31 are 128 apart, so the first two rows are neighbours. In the third, 2e8
  // divided by the float 0.1 is about 1999999970.2, which gives 1999999971 and still fits. The
  // fourth needs about 1e10 layers and does not.
  const Case cases[] = {
      {0, 2147483520.0f, 1, 2147483521},  // 2^31 - 128: the last float range that fits
      {0, 2147483648.0f, 1, TNewSliceExportForm::TooManyLayers},
      {0, 2e8f, 0.1f, 1999999971},
      {0, 1e9f, 0.1f, TNewSliceExportForm::TooManyLayers},
      {0, 1e30f, 0.1f, TNewSliceExportForm::TooManyLayers},
      {0, inf, 0.1f, TNewSliceExportForm::TooManyLayers},
      {-inf, 5, 0.1f, TNewSliceExportForm::TooManyLayers},
      {0, nan, 0.1f, 0},
      {nan, 5, 0.1f, 0},
      {0, 5, nan, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TNewSliceExportForm::ExportLayerCount(c.Start, c.End, c.Size), c.Count)
        << c.Start << ".." << c.End << " by " << c.Size;
    EXPECT_EQ(TNewSliceExportForm::ShownLayerCount(c.Start, c.End, c.Size), c.Count)
        << c.Start << ".." << c.End << " by " << c.Size;
  }

  // Typed into the dialog: the layer count says so, OK stays disabled and gives no exporter.
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_USF);
  // A valid file name is present, so the layer count alone decides whether OK is enabled.
  Page(*form, QGS_EXPORT_USF)->Edit_FileName->setText(QString::fromStdString(Scratch.File("g.usf")));
  form->Edit_EndZ->setText("1000000000");
  form->Edit_LayerSize->setText("0.1");
  EXPECT_EQ(form->Edit_Layers->text().toStdString(), "Too many layers for one file");
  EXPECT_FALSE(form->Button_OK->isEnabled());
  // The handler is called directly because click() does nothing on a disabled button. It has to
  // check the state itself, and the result of 0 shows that the dialog did not close.
  form->Button_OKClick();
  EXPECT_EQ(form->result(), 0);
  EXPECT_EQ(form->CreateExporter(), nullptr);
  // A usable height must bring the dialog back: 5 by 0.1 is 50 steps and so 51 layers.
  form->Edit_EndZ->setText("5");
  EXPECT_EQ(form->Edit_Layers->text().toStdString(), "51");
  EXPECT_TRUE(form->Button_OK->isEnabled());
}

TEST_F(SliceExportDialog, FivePagesInOrderAndTheDefaultFormatPicksTheVisiblePage) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  // Format 0 matches no page. The names and ids are gathered from this dialog, and the ids then
  // open one dialog for each page below.
  auto form = Open(0);
  std::vector<std::string> names;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < form->GetPageCount(); ++i) {
    names.push_back(form->GetPage(i)->objectName().toStdString());
    ids.push_back(form->GetPage(i)->GetFormatID());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"sliframe", "cliframe", "usfframe", "slcframe",
                                             "sslframe"}));
  EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 14, 9, 13}));
  std::vector<std::string> entries;
  for (int32_t i = 0; i < form->ComboBox_Format->count(); ++i)
    entries.push_back(form->ComboBox_Format->itemText(i).toStdString());
  EXPECT_EQ(entries,
            (std::vector<std::string>{"<please select an export format>",
                                      "Slice Layer Interface (SLI)", "Common Layer Interface (CLI)",
                                      "Universal Slice File (USF)", "SLC-File (SLC)",
                                      "Stratasys Layer File (SSL)"}));
  // No page reports 0: nothing is chosen, nothing shown, nothing can be exported.
  EXPECT_EQ(form->ComboBox_Format->currentIndex(), 0);
  EXPECT_EQ(form->GetSelectedFrame(), nullptr);
  EXPECT_FALSE(form->Button_OK->isEnabled());
  // The form is not shown here, so isVisible() would be false for every panel. isHidden() tells
  // whether the panel itself was hidden.
  for (int32_t i = 0; i < form->GetPageCount(); ++i) EXPECT_TRUE(form->GetPagePanel(i)->isHidden());
  for (int32_t page = 0; page < 5; ++page) {
    auto chosen = Open(ids[page]);
    // Entry 0 of the list is the prompt to choose a format, so page 0 stands at entry 1.
    EXPECT_EQ(chosen->ComboBox_Format->currentIndex(), page + 1);
    for (int32_t i = 0; i < chosen->GetPageCount(); ++i)
      EXPECT_EQ(chosen->GetPagePanel(i)->isHidden(), i != page) << ids[page] << " page " << i;
  }
}

TEST_F(SliceExportDialog, OkClosesWithOneAndTheTypedRangeCancelWithTwo) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_USF);
  form->Edit_StartZ->setText("1");
  // A comma is taken as the decimal sign, so this is 3.5. From 1 to 3.5 by 0.5 there are 5 steps
  // and 6 layers.
  form->Edit_EndZ->setText("3,5");
  form->Edit_LayerSize->setText("0.5");
  EXPECT_EQ(form->Edit_Layers->text().toStdString(), "6");
  // On OK the typed texts are turned into the numbers StartZ, EndZ, LayerSize and LayerCount,
  // which a caller can read after the dialog has closed.
  form->Button_OK->click();
  EXPECT_EQ(form->result(), 1);
  EXPECT_EQ((std::vector<float>{form->StartZ, form->EndZ, form->LayerSize}),
            (std::vector<float>{1, 3.5f, 0.5f}));
  EXPECT_EQ(form->LayerCount, 6);

  // An end at the start, or text that is no number, leaves OK disabled and a click does nothing.
  for (const char* end : {"1.0000", "abc"}) {
    auto empty = Open(QGS_EXPORT_USF);
    empty->Edit_StartZ->setText("1");
    empty->Edit_EndZ->setText(end);
    EXPECT_EQ(empty->Edit_Layers->text().toStdString(), "---") << end;
    EXPECT_FALSE(empty->Button_OK->isEnabled()) << end;
    // The direct call passes by the disabled button, so this shows that the handler refuses an
    // empty range too.
    empty->Button_OKClick();
    EXPECT_EQ(empty->result(), 0) << end;
  }
  auto cancelled = Open(QGS_EXPORT_USF);
  cancelled->Button_Cancel->click();
  // A QDialog starts with the result 0 and a plain reject() gives 0 as well, so 2 tells a click on
  // Cancel from a dialog that was not answered.
  EXPECT_EQ(cancelled->result(), 2);
}

// Return in a field confirms the dialog as OK does: in the file name of each format's page and
// in the heights.
TEST_F(SliceExportDialog, ReturnInAFieldConfirmsAsOkDoes) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  // Return is not taken as a click on the "..." beside the field.
  int32_t chooserOpened = 0;
  // In a QDialog push buttons are autoDefault unless told otherwise, so Return in a field can
  // press some other button than OK. The counter would reveal that for the button that opens the
  // chooser.
  TSliceExportFrame::SetFileNameDialog([&](const std::string&, std::string&) {
    ++chooserOpened;
    return false;
  });
  for (const int32_t format : {QGS_EXPORT_SLI, QGS_EXPORT_CLI, QGS_EXPORT_USF, QGS_EXPORT_SLC,
                               QGS_EXPORT_SSL}) {
    SCOPED_TRACE(format);
    auto form = Open(format);
    TSliceExportFrame* page = Page(*form, format);
    ASSERT_NE(page, nullptr);
    form->show();
    form->activateWindow();
    // Keyboard focus is given only within an active window, so the test waits for that before it
    // sets the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(form->Button_OK->isEnabled());
    page->Edit_FileName->setFocus();
    QTest::keyClick(page->Edit_FileName, Qt::Key_Return);
    EXPECT_EQ(form->result(), 1);
  }
  EXPECT_EQ(chooserOpened, 0);
  auto form = Open(QGS_EXPORT_USF);
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Edit_EndZ->setFocus();
  form->Edit_EndZ->setText("3");
  // Qt reports the Enter key of the number pad apart from Return, and this checks that it confirms
  // as well. The height typed just before must be the one the dialog takes over.
  QTest::keyClick(form->Edit_EndZ, Qt::Key_Enter);
  EXPECT_EQ(form->result(), 1);
  EXPECT_FLOAT_EQ(form->EndZ, 3);
}

// With KORVANE_SCREENSHOTS set to a folder, the dialog as the screen shows it is kept there
// under the name (run on a display).
void Screenshot(QWidget& window, const std::string& name) {
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr) return;
  // Gives the window system time to draw the window, since the picture is taken from the screen.
  QTest::qWait(300);
  const QRect frame = window.frameGeometry();
  // frameGeometry() includes the title bar and borders, so the picture shows the window as it
  // stands on the screen rather than its contents alone.
  window.screen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// The dialog opens with the focus on its first field, the start height, and Tab goes down the
// screen row by row, left to right within a row, through every format's page to OK and Cancel,
// stopping only where the focus shows: on no read-only field and no scroll area.
TEST_F(SliceExportDialog, TheFocusStartsOnTheFirstFieldAndTabFollowsTheScreen) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  for (const int32_t format : {QGS_EXPORT_SLI, QGS_EXPORT_CLI, QGS_EXPORT_USF, QGS_EXPORT_SLC,
                               QGS_EXPORT_SSL}) {
    SCOPED_TRACE(format);
    auto form = Open(format);
    TSliceExportFrame* page = Page(*form, format);
    ASSERT_NE(page, nullptr);
    // The list also names widgets that should not be a stop, such as the page scroller, so that a
    // failure tells in words where the focus went.
    const std::vector<std::pair<QWidget*, std::string>> known = {
        {form->Edit_StartZ, "start height"},      {form->Edit_EndZ, "end height"},
        {form->Edit_LayerSize, "layer size"},     {form->ComboBox_OutputType, "output type"},
        {form->Memo_Example, "example"},          {form->ComboBox_Format, "format"},
        {form->PageScroller, "page scroller"},    {page->Edit_FileName, "file name"},
        {form->Button_OK, "OK"},                  {form->Button_Cancel, "Cancel"}};
    // A widget outside the list is named by its class, and a missing focus reads "nothing".
    const auto name = [&](QWidget* widget) -> std::string {
      for (const auto& [w, n] : known)
        if (w == widget) return n;
      return widget == nullptr ? "nothing" : widget->metaObject()->className();
    };
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    std::vector<QWidget*> stops;
    // Follows the real focus by sending Tab to whichever widget holds it. The walk ends when the
    // focus is lost, when it reaches a widget seen before, or after 40 stops.
    for (QWidget* focus = QApplication::focusWidget();
         focus != nullptr && stops.size() < 40 &&
         std::find(stops.begin(), stops.end(), focus) == stops.end();
         focus = QApplication::focusWidget()) {
      if (format == QGS_EXPORT_SLI && stops.size() < 5)
        Screenshot(*form, "export_slices_tab" + std::to_string(stops.size()));
      stops.push_back(focus);
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    std::vector<std::string> names;
    for (QWidget* stop : stops) names.push_back(name(stop));
    // Five names are compared from the front and two from the back, so fewer than seven would make
    // the two ranges overlap or run out of the vector.
    ASSERT_GE(names.size(), 7u);
    // The output type stays at one file (its list is disabled).
    ASSERT_FALSE(form->ComboBox_OutputType->isEnabled());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"start height", "end height", "layer size", "format",
                                        "file name"}))
        << testing::PrintToString(names);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"OK", "Cancel"}))
        << testing::PrintToString(names);
    // Down the screen: a stop lies below the one before, or on its row to the right of it.
    for (size_t i = 0; i < stops.size(); ++i) {
      QWidget* stop = stops[i];
      SCOPED_TRACE(names[i] + ", stop " + std::to_string(i));
      EXPECT_TRUE(stop->isVisible());
      // QPlainTextEdit is itself a QAbstractScrollArea, so it is exempt here and judged by its
      // read-only state below.
      EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop) != nullptr &&
                    qobject_cast<QPlainTextEdit*>(stop) == nullptr,
                false);
      if (auto* edit = qobject_cast<QLineEdit*>(stop)) EXPECT_FALSE(edit->isReadOnly());
      if (auto* memo = qobject_cast<QPlainTextEdit*>(stop)) EXPECT_FALSE(memo->isReadOnly());
      if (i == 0) continue;
      // The stops have different parents, some inside the page's scroll area, so their positions
      // are compared in screen coordinates.
      const QRect before(stops[i - 1]->mapToGlobal(QPoint(0, 0)), stops[i - 1]->size());
      const QRect here(stop->mapToGlobal(QPoint(0, 0)), stop->size());
      // Two stops share a row when their vertical extents overlap. A field from y 100 to 119 and
      // one from 104 to 123 do, and then the second must lie further right; one that starts at 130
      // counts as the next row.
      const bool sameRow = here.top() < before.bottom() && before.top() < here.bottom();
      EXPECT_TRUE(sameRow ? here.left() > before.left() : here.top() >= before.bottom())
          << names[i - 1] << " (" << before.x() << "," << before.y() << ") then " << names[i]
          << " (" << here.x() << "," << here.y() << ")";
    }
  }
}

TEST_F(SliceExportDialog, CaptionsComeFromTheStringTable) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_USF);
  // The texts are read from the widgets of an open dialog, so a caption that was not assigned
  // fails here just as a wrong translation does.
  const std::vector<std::pair<QString, const char*>> captions = {
      {form->windowTitle(), "Export Slices"},
      {form->Button_OK->text(), "OK"},
      {form->Button_Cancel->text(), "Cancel"},
      {form->Label_StartZ->text(), "Start Height:"},
      {form->Label_EndZ->text(), "End Height:"},
      {form->Label_LayerSize->text(), "Layer Size:"},
      {form->Label_Layers->text(), "Layer Count:"},
      {form->Label_Format->text(), "Export Format:"},
      {form->Label_ExportType->text(), "Export Type:"},
      {form->ComboBox_OutputType->itemText(3), "Common File Name with Original Part Name"},
      {form->Label_Units2->text(), "mm"}};
  for (const auto& [shown, expected] : captions) EXPECT_EQ(shown.toStdString(), expected);
}

// As a user meets it, with each format's page: no raw key, no missing translation, no empty
// label, no field without its caption.
TEST_F(SliceExportDialog, EveryPageShowsTranslatedCaptionedFields) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_USF);
  form->adjustSize();
  form->show();
  // The count includes entry 0, so the dialog without a page is checked as well.
  for (int format = 0; format < form->ComboBox_Format->count(); ++format) {
    form->ComboBox_Format->setCurrentIndex(format);
    // Showing another page changes the layout, and the pending events are handled before the texts
    // are examined.
    QApplication::processEvents();
    const std::vector<std::string> faults = ScreenTextFaults(form.get());
    std::string text;
    for (const std::string& fault : faults) text += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << form->ComboBox_Format->itemText(format).toStdString() << text;
  }
}

TEST_F(SliceExportDialog, InInchModeTheEditsShowInchesAndReadBackMillimetres) {
  // The unit is set before the dialog opens, because the edits are filled on opening. It holds
  // until the end of the test.
  const TScopedLengthUnit inch(2);
  Prepare({{"gear", Box(0, 0, 25.4f, 5, 5, 50.8f), 0.254f}});
  auto form = Open(QGS_EXPORT_USF);
  // 25.4 mm, 50.8 mm and 0.254 mm are 1, 2 and 0.01 inch. The layer count does not depend on the
  // unit: 1 by 0.01 gives 100 steps and 101 layers.
  EXPECT_EQ(Texts(*form), (std::vector<std::string>{"1.0000", "2.0000", "0.0100", "101"}));
  form->Edit_EndZ->setText("3");
  float size = 0, start = 0, end = 0;
  // The layer size comes first, then start and end, and SetZRange takes them in the same order.
  // Both work in millimetres, so the typed 3 comes back as 76.2.
  form->GetZRange(size, start, end);
  EXPECT_FLOAT_EQ(start, 25.4f);
  EXPECT_FLOAT_EQ(end, 76.2f);
  EXPECT_FLOAT_EQ(size, 0.254f);
  form->SetZRange(0.508f, 50.8f, 101.6f);
  EXPECT_EQ(Texts(*form), (std::vector<std::string>{"2.0000", "4.0000", "0.0200", "101"}));
}

TEST_F(SliceExportDialog, EachPageCreatesItsExporterWhichReplacesNothingUntilFinished) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  for (int32_t id : {10, 11, 14, 9, 13}) {
    auto form = Open(id);
    const std::string target = Page(*form, id)->GetFileName();
    ASSERT_FALSE(target.empty());
    {
      // Puts a file of three bytes where the export would go. The inner block closes the stream
      // before the exporter is created.
      TUniCodeFileStream old(target, fmCreate);
      old.WriteString("old");
    }
    std::unique_ptr<TQGS_SliceExporter> exporter = form->CreateExporter();
    ASSERT_NE(exporter, nullptr) << id;
    EXPECT_EQ(exporter->GetFormatID(), id);
    EXPECT_EQ(exporter->GetLayerCount(), 51);
    // Drops the exporter without finishing it. The old file must keep its three bytes, and a
    // single name in the folder means that no temporary file stayed behind.
    exporter.reset();
    EXPECT_EQ(std::filesystem::file_size(target), 3u) << "an unfinished export replaced " << id;
    EXPECT_EQ(Scratch.Names().size(), 1u) << id;
    std::filesystem::remove(target);
  }
  // Without a page or without layers there is no exporter.
  EXPECT_EQ(Open(0)->CreateExporter(), nullptr);
  // The start is 0 too, so the range is empty and the layer count 0.
  auto flat = Open(QGS_EXPORT_USF);
  flat->Edit_EndZ->setText("0");
  EXPECT_EQ(flat->CreateExporter(), nullptr);
}

TEST_F(SliceExportDialog, PagesRefuseBadCountsUnitsAndAMissingFileBeforeCreatingIt) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_USF);
  const TOutboxRecord box = form->GetOutbox();
  // The pages are called directly, past the dialog's own check of the layer count. One form is
  // enough, because it holds the pages of every format whichever is chosen.
  for (int32_t id : {10, 11, 14, 9, 13})
    EXPECT_EQ(RaisedMessage([&] { Page(*form, id)->CreateExporter(0, box, 0.1f); }),
              "invalid layer count")
        << id;
  // A unit of 0 or less, or one past a single (every coordinate would be written as 0).
  const std::string badUnits[] = {"0", "-0,01", "1" + std::string(39, '0')};
  for (int32_t id : {10, 11})
    for (const std::string& units : badUnits) {
      // The cast holds for both ids, because the CLI page is derived from the SLI page.
      auto* page = static_cast<TSLIExportFrame*>(Page(*form, id));
      page->ComboBox_Units->setEditText(QString::fromStdString(units));
      EXPECT_EQ(RaisedMessage([&] { page->CreateExporter(5, box, 0.1f); }), "invalid units")
          << id << " " << units;
      EXPECT_FALSE(page->CanExport()) << id << " " << units;
    }
  // A page made without a dialog gets callbacks that do nothing and has no proposed file name,
  // which leaves the missing name as the reason to refuse.
  TSLIExportFrame lone(nullptr, [](float, float, float) {}, [](float&, float&, float&) {});
  EXPECT_EQ(RaisedMessage([&] { lone.CreateExporter(5, box, 0.1f); }), "no slicefile found");
  EXPECT_TRUE(Scratch.Names().empty());
}

TEST_F(SliceExportDialog, TheFileNameTakesEachFormatsExtension) {
  struct Case {
    const char* Name;
    const char* Extension;
    const char* Expected;
  };
  // What follows the last dot of the file's own name is replaced: "part.x.stl" keeps ".x", and the
  // dot in the folder "/a.b" is no extension. An empty name stays empty instead of becoming a bare
  // extension.
  const Case cases[] = {{"/a/part.stl", "sli", "/a/part.sli"},
                        {"/a/part.stl", "ssl", "/a/part.ssl"},
                        {"/a/part", "cli", "/a/part.cli"},
                        {"/a.b/part", "usf", "/a.b/part.usf"},
                        {"/a/part.x.stl", "slc", "/a/part.x.slc"},
                        {"", "sli", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(TSliceExportFrame::ProposedFileName(c.Name, c.Extension), c.Expected) << c.Name;
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}}, "");
  auto form = Open(QGS_EXPORT_USF);
  EXPECT_TRUE(Page(*form, QGS_EXPORT_USF)->GetFileName().empty());
  EXPECT_FALSE(form->Button_OK->isEnabled());
}

TEST_F(SliceExportDialog, TheDotButtonTakesTheChosenNameAndKeepsItOnCancel) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_SSL);
  TSliceExportFrame* page = Page(*form, QGS_EXPORT_SSL);
  const std::string proposed = page->GetFileName();
  std::vector<std::string> asked;
  // The chooser overwrites the name in both rounds, but the first one is cancelled. That the
  // second round is offered the proposed name again shows that the page dropped the cancelled
  // change.
  for (bool confirm : {false, true}) {
    TSliceExportFrame::SetFileNameDialog([&](const std::string& extension, std::string& name) {
      asked.push_back(extension + " " + name);
      name = "/elsewhere/other.ssl";
      return confirm;
    });
    page->Button_ChangeFileName->click();
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"ssl " + proposed, "ssl " + proposed}));
  EXPECT_EQ(page->GetFileName(), "/elsewhere/other.ssl");
}

TEST_F(SliceExportDialog, TheExampleNamesTheFileAndSaysWhenItExists) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_SLC);
  // The list is disabled for the user, but the program can still change its entry.
  form->ComboBox_OutputType->setCurrentIndex(0);
  EXPECT_EQ(form->Memo_Example->toPlainText().toStdString(), "part.slc");
  { TUniCodeFileStream(Scratch.File("part.slc"), fmCreate); }
  // Selecting the current entry again sends no change signal, so the test goes to another entry
  // and back to have the example made anew with the file in place.
  form->ComboBox_OutputType->setCurrentIndex(1);
  form->ComboBox_OutputType->setCurrentIndex(0);
  EXPECT_EQ(form->Memo_Example->toPlainText().toStdString(), "part.slc (file exists)");
  // The export writes the page's one file: with a tree the output type stays at one file too.
  EXPECT_FALSE(form->ComboBox_OutputType->isEnabled());
  EXPECT_EQ(form->ComboBox_OutputType->currentIndex(), 0);
  // Without the slice tree the output type is fixed at one file, and nothing is listed.
  FreeSliceTreeHandler();
  // A tree id of -1 together with the freed handler leaves the dialog without a tree.
  TNewSliceExportForm orphan(nullptr, Preparation.get(), QGS_EXPORT_SLC, true, -1);
  EXPECT_FALSE(orphan.ComboBox_OutputType->isEnabled());
  EXPECT_EQ(orphan.ComboBox_OutputType->currentIndex(), 0);
  EXPECT_EQ(orphan.ComboBox_OutputType->count(), 4);
  EXPECT_TRUE(orphan.Memo_Example->toPlainText().isEmpty());
}

TEST_F(SliceExportDialog, WithoutAPageTheExampleCountsTheSectionsRows) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  TKorvaneTreeHandler rows;
  auto* section = new TKorvaneTreeEntry_Section_QGS_Slices(&rows);
  rows.AddEntry(section, nullptr);
  TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().GetDefaultEntry();
  section->AttachHandlerEntry(entry);
  for (int i = 0; i < 3; ++i)
    entry->GetTree().GetRootGroup().AddSlice(
        "s", *SliceManager().AddSliceFile(std::make_unique<slicetest::TMemorySliceFile>(
                 std::vector<float>{0})),
        nullptr);
  // The three slices were added to the tree directly, so the section has to rebuild its rows
  // before the dialog can count them.
  section->Rebuild();
  auto form = Open(0);
  ASSERT_EQ(form->GetSelectedFrame(), nullptr);
  EXPECT_EQ(form->Memo_Example->toPlainText().toStdString(), "3 Slices");
  FreeSliceTreeHandler();
}

TEST_F(SliceExportDialog, ExportOptionsShiftOnlyWithTheTranslationOfSliOrCli) {
  Prepare({{"gear", Box(-3, 2, 1, 5, 5, 5), 0.1f}});
  for (int32_t id : {10, 11, 14, 9, 13}) {
    auto form = Open(id);
    // The options start at 7, so the zeros expected below prove that GetExportOptions writes both
    // values rather than leaving them alone.
    TSliceExportOptions options{7, 7};
    form->GetExportOptions(options);
    EXPECT_EQ((std::vector<float>{options.TranslationX, options.TranslationY}),
              (std::vector<float>{0, 0}))
        << id;
    if (id == 10 || id == 11) {
      // Moving to the origin shifts by the negated lower corner: with x from -3 and y from 2, the
      // translation is (3, -2).
      static_cast<TSLIExportFrame*>(Page(*form, id))->CheckBox_TranslatePartToOriginXY->click();
      form->GetExportOptions(options);
      EXPECT_EQ((std::vector<float>{options.TranslationX, options.TranslationY}),
                (std::vector<float>{3, -2}))
          << id;
    }
  }
}

// The SLI and CLI pages.

class SliceExportBoundsPage : public SliceExportDialog {};

TEST_F(SliceExportBoundsPage, NegativeSpaceIsRefusedUntilFixedByMovingToTheOrigin) {
  Prepare({{"gear", Box(-3, 0, 2, 5, 5, 7), 0.1f}});
  for (int32_t id : {10, 11}) {
    auto form = Open(id);
    auto* page = static_cast<TSLIExportFrame*>(Page(*form, id));
    EXPECT_TRUE(page->IsInNegativeSpace()) << id;
    EXPECT_FALSE(page->Panel_PartsAreInNegativeSpace->isHidden()) << id;
    EXPECT_FALSE(form->Button_OK->isEnabled()) << id;
    // The button solves the problem by checking the translation box. The working box then starts
    // at the origin on all axes: x from -3..5 becomes 0..8 and z from 2..7 becomes 0..5, and the
    // dialog's heights follow.
    page->Button_FixNegativeSpaceProblem->click();
    EXPECT_TRUE(page->CheckBox_TranslatePartToOriginXY->isChecked());
    EXPECT_FALSE(page->IsInNegativeSpace());
    EXPECT_TRUE(page->Panel_PartsAreInNegativeSpace->isHidden());
    const TOutboxRecord box = page->GetWorkingBox();
    EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x,
                                  box.Maximum.z}),
              (std::vector<float>{0, 0, 0, 8, 5}));
    EXPECT_EQ(form->Edit_StartZ->text().toStdString(), "0.0000");
    EXPECT_EQ(form->Edit_EndZ->text().toStdString(), "5.0000");
    EXPECT_EQ(page->Edit_OutboxMax->text().toStdString(), "(8.000, 5.000)");
    EXPECT_TRUE(form->Button_OK->isEnabled()) << id;
  }
}

TEST_F(SliceExportBoundsPage, TypedHeightsStayWhileTheTranslatedPageRechecksItsBounds) {
  Prepare({{"gear", Box(1, 1, 2, 5, 5, 7), 0.1f}});
  auto form = Open(QGS_EXPORT_SLI);
  auto* page = static_cast<TSLIExportFrame*>(Page(*form, QGS_EXPORT_SLI));
  page->CheckBox_TranslatePartToOriginXY->click();
  EXPECT_EQ(form->Edit_StartZ->text().toStdString(), "0.0000");
  // The bounds are checked again after this input, and that must not write the page's own range
  // back into the edits. The text stays "2" as typed, and 2 to 5 by 0.1 gives 31 layers.
  form->Edit_StartZ->setText("2");
  EXPECT_EQ(form->Edit_StartZ->text().toStdString(), "2");
  EXPECT_EQ(form->Edit_Layers->text().toStdString(), "31");
}

TEST_F(SliceExportBoundsPage, SuggestedUnitsKeepTheExtentBelowTheLimit) {
  struct Case {
    float Extent;
    float Unit;
  };
  // A unit is kept while the extent stays below 65000 of it: 0.005 reaches up to 325, 0.01 to 650
  // and 0.1 to 6500. Beyond that the unit is computed, so 10000 / 65000 = 0.1538 becomes 0.154.
  const Case cases[] = {{1, 0.005f},     {320, 0.005f},  {325, 0.01f},   {649, 0.01f},
                        {650, 0.015f},   {974, 0.015f},  {975, 0.02f},   {1299, 0.02f},
                        {1300, 0.05f},   {3249, 0.05f},  {3250, 0.1f},   {6499, 0.1f},
                        {6500, 0.1f},    {10000, 0.154f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(TSLIExportFrame::SuggestedUnit(c.Extent), c.Unit) << c.Extent;
  // The extent is the largest coordinate, or with the translation the largest size.
  Prepare({{"gear", Box(-400, 0, 0, -100, 10, 10), 0.1f}});
  auto form = Open(QGS_EXPORT_SLI);
  auto* page = static_cast<TSLIExportFrame*>(Page(*form, QGS_EXPORT_SLI));
  // The largest coordinate by amount is 400, which needs 0.01. Moved to the origin the part is 300
  // wide, which is below 325 and allows 0.005.
  EXPECT_EQ(page->ComboBox_Units->currentText().toStdString(), "0.0100");
  page->CheckBox_TranslatePartToOriginXY->click();
  page->Button_FixPartsOutOfBoundsClick();
  EXPECT_EQ(page->ComboBox_Units->currentText().toStdString(), "0.0050");
}

TEST_F(SliceExportBoundsPage, SixteenBitBoundsHoldForSliAndBinaryShortCliOnly) {
  Prepare({{"gear", Box(0, 0, 0, 700, 10, 10), 0.1f}});
  struct Case {
    int32_t Id;
    int32_t CliType;  // entry of the CLI list
    bool OutOfBounds;
    const char* MaxOutbox;
  };
  // With a unit of 0.01 the limit of 65530 units is 655.3 mm, and the part of 700 mm would need
  // 70000. Where no such limit holds, the page shows "---" in its place.
  const Case cases[] = {{10, 0, true, "(655.300, 655.300)"},
                        {11, 0, false, "---"},
                        {11, 1, true, "(655.300, 655.300)"},
                        {11, 2, false, "---"}};
  for (const Case& c : cases) {
    auto form = Open(c.Id);
    auto* page = static_cast<TSLIExportFrame*>(Page(*form, c.Id));
    if (c.Id == 11)
      static_cast<TCLIExportFrame*>(page)->ComboBox_ExportType->setCurrentIndex(c.CliType);
    page->ComboBox_Units->setEditText("0.01");
    EXPECT_EQ(page->IsOutOfBounds(), c.OutOfBounds) << c.Id << " " << c.CliType;
    EXPECT_EQ(page->Panel_PartsOutOfBounds->isHidden(), !c.OutOfBounds) << c.Id << " " << c.CliType;
    EXPECT_EQ(page->Edit_MaxOutboxMax->text().toStdString(), c.MaxOutbox);
    EXPECT_EQ(form->Button_OK->isEnabled(), !c.OutOfBounds) << c.Id << " " << c.CliType;
  }
  // The writers take at most 65530 units: 655.28 mm of 0.01 pass, 655.32 do not, in x, in y
  // and as the top height.
  struct Limit {
    float X, Y, Z;
    bool Accepted;
  };
  // 655.28 mm are 65528 units and pass, 655.32 mm are 65532 and fail. The layer thickness of 0.01
  // equals the unit, so it does not add a warning.
  for (const Limit l : {Limit{655.28f, 10, 10, true}, Limit{655.32f, 10, 10, false},
                        Limit{10, 655.32f, 10, false}, Limit{10, 10, 655.28f, true},
                        Limit{10, 10, 655.32f, false}}) {
    List.Clear();
    Prepare({{"gear", Box(0, 0, 0, l.X, l.Y, l.Z), 0.01f}});
    auto form = Open(QGS_EXPORT_SLI);
    auto* page = static_cast<TSLIExportFrame*>(Page(*form, 10));
    page->ComboBox_Units->setEditText("0.01");
    EXPECT_EQ(form->Button_OK->isEnabled(), l.Accepted) << l.X << " " << l.Y << " " << l.Z;
    EXPECT_EQ(page->IsOutOfBounds(), !l.Accepted) << l.X << " " << l.Y << " " << l.Z;
  }
}

TEST_F(SliceExportBoundsPage, ChangesOfTypeAndTheFixRecheckTheBoundsAndTheDialog) {
  Prepare({{"gear", Box(0, 0, 0, 700, 10, 10), 0.1f}});
  auto form = Open(QGS_EXPORT_CLI);
  auto* page = static_cast<TCLIExportFrame*>(Page(*form, QGS_EXPORT_CLI));
  // The entry at opening comes from the stored settings, which other tests change, so it is set
  // here.
  page->ComboBox_ExportType->setCurrentIndex(0);
  page->ComboBox_Units->setEditText("0.01");
  EXPECT_TRUE(form->Button_OK->isEnabled());
  page->ComboBox_ExportType->setCurrentIndex(1);
  EXPECT_TRUE(page->IsOutOfBounds());
  EXPECT_FALSE(form->Button_OK->isEnabled());
  page->ComboBox_ExportType->setCurrentIndex(2);
  EXPECT_FALSE(page->IsOutOfBounds());
  EXPECT_TRUE(page->Panel_PartsOutOfBounds->isHidden());
  EXPECT_TRUE(form->Button_OK->isEnabled());
  // The fix proposes a unit that fits.
  page->ComboBox_ExportType->setCurrentIndex(1);
  // The button takes the suggested unit for an extent of 700, which is 0.015. That makes about
  // 46667 units, well within the limit.
  page->Button_FixPartsOutOfBounds->click();
  EXPECT_EQ(page->ComboBox_Units->currentText().toStdString(), "0.0150");
  EXPECT_FALSE(page->IsOutOfBounds());
  EXPECT_TRUE(page->Panel_PartsOutOfBounds->isHidden());
  EXPECT_TRUE(form->Button_OK->isEnabled());
}

TEST_F(SliceExportBoundsPage, TheStepWarningJoinsTheBoundsTextAndLeavesWithIt) {
  const std::string negative =
      "At least one part has negative coordinates. The SLI format does not support this. You "
      "can solve this problem by moving your parts to the origin.";
  const std::string warning = "Layersize is not a multiple of units! This can cause problems.";
  Prepare({{"gear", Box(-3, 0, 0, 5, 5, 5), 0.1f}});
  auto form = Open(QGS_EXPORT_SLI);
  auto* page = static_cast<TSLIExportFrame*>(Page(*form, QGS_EXPORT_SLI));
  // A layer of 0.03 is one and a half units of 0.02, so the warning is added on a line of its own
  // below the text on negative coordinates.
  page->ComboBox_Units->setEditText("0.02");
  form->Edit_LayerSize->setText("0.03");
  EXPECT_EQ(page->Memo_PartsInNegativeSpace->toPlainText().toStdString(),
            negative + "\n" + warning);
  EXPECT_TRUE(page->Button_FixNegativeSpaceProblem->isEnabled());
  // 0.04 is two whole units. The warning goes, while the panel stays because the part still has
  // negative coordinates.
  form->Edit_LayerSize->setText("0.04");
  EXPECT_EQ(page->Memo_PartsInNegativeSpace->toPlainText().toStdString(), negative);
  EXPECT_FALSE(page->Panel_PartsAreInNegativeSpace->isHidden());
}

TEST_F(SliceExportBoundsPage, ALayerSizeThatIsNoMultipleOfTheUnitWarns) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  struct Case {
    const char* Layer;
    const char* Unit;
    bool Warns;
  };
  struct Format {
    int32_t Id;
    int32_t CliType;
    bool Warns;  // where the layer size is no multiple of the unit
  };
  // In these rows a pair passes when either value is a whole multiple of the other, so 0.05 with a
  // unit of 0.1 brings no warning, while 0.02 with 0.03 does.
  const Case cases[] = {{"0.03", "0.02", true},   {"0.1", "0.05", false}, {"0.05", "0.1", false},
                        {"0.02", "0.03", true},   {"0.1", "0.1", false}};
  // ASCII CLI writes real numbers: no steps, no warning.
  for (const Format f : {Format{10, 0, true}, Format{11, 0, false}, Format{11, 2, true}}) {
    // The case is taken by value, because its flag is narrowed for the format in the next line and
    // the table must stay as it is for the next format.
    for (Case c : cases) {
      c.Warns = c.Warns && f.Warns;
      auto form = Open(f.Id);
      auto* page = static_cast<TSLIExportFrame*>(Page(*form, f.Id));
      if (f.Id == 11)
        static_cast<TCLIExportFrame*>(page)->ComboBox_ExportType->setCurrentIndex(f.CliType);
      form->Edit_LayerSize->setText(c.Layer);
      page->ComboBox_Units->setEditText(c.Unit);
      const std::string which = std::to_string(f.Id) + " " + c.Layer + " " + c.Unit;
      EXPECT_EQ(!page->Panel_PartsAreInNegativeSpace->isHidden(), c.Warns) << which;
      // The panel is shared with the negative coordinates. With the warning alone its button is
      // disabled, since moving the parts would not change the layer size.
      if (c.Warns) {
        EXPECT_EQ(page->Memo_PartsInNegativeSpace->toPlainText().toStdString(),
                  "Layersize is not a multiple of units! This can cause problems.");
        EXPECT_FALSE(page->Button_FixNegativeSpaceProblem->isEnabled());
      }
      // A warning never forbids the export.
      EXPECT_TRUE(form->Button_OK->isEnabled()) << which;
    }
  }
}

// A screen of 960 x 660 leaves the dialog this much height beside the window frame.
constexpr int SmallScreenRoom = 660 - TNewSliceExportForm::WindowFrameAllowance;

// Every format's page, the SLI and CLI pages with either of their warnings shown, fits a screen
// of 960 x 660 with OK and Cancel in the dialog: what the page holds beyond its room scrolls.
TEST_F(SliceExportBoundsPage, EveryPageFitsASmallScreenWithOkAndCancelInReach) {
  struct Case {
    const char* Name;
    TOutboxRecord Box;
    bool Negative;  // else beyond the 16-bit bounds at 0.01 mm
  };
  const Case cases[] = {{"negative", Box(-3, 0, 0, 5, 5, 5), true},
                        {"beyond the bounds", Box(0, 0, 0, 700, 10, 10), false}};
  for (const Case& c : cases) {
    List.Clear();
    Prepare({{"gear", c.Box, 0.1f}});
    for (int32_t id : {QGS_EXPORT_SLI, QGS_EXPORT_CLI, QGS_EXPORT_USF, QGS_EXPORT_SLC,
                       QGS_EXPORT_SSL}) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(id));
      auto form = Open(id);
      TSliceExportFrame* page = Page(*form, id);
      ASSERT_NE(page, nullptr);
      // The control to be reached at the end of a page. Pages without bounds checks have just the
      // button beside the file name, while SLI and CLI pages replace it below with the button of
      // the shown panel.
      QWidget* last = page->Button_ChangeFileName;
      if (auto* bounded = dynamic_cast<TSLIExportFrame*>(page)) {
        // Entry 1 is the CLI type with the 16-bit bounds; with another one the large part would
        // not bring up the panel.
        if (auto* cli = dynamic_cast<TCLIExportFrame*>(page))
          cli->ComboBox_ExportType->setCurrentIndex(1);
        bounded->ComboBox_Units->setEditText("0.01");
        // A layer size of no multiple of the unit: the warning's text joins the panel's.
        form->Edit_LayerSize->setText("0.015");
        // Makes sure that the intended panel is the one shown, as otherwise the size checks below
        // would measure a shorter page.
        ASSERT_EQ(bounded->IsInNegativeSpace(), c.Negative);
        ASSERT_EQ(bounded->IsOutOfBounds(), !c.Negative);
        last = c.Negative ? bounded->Button_FixNegativeSpaceProblem
                          : bounded->Button_FixPartsOutOfBounds;
      }
      form->show();
      QApplication::processEvents();
      // The minimum size counts as well as the current one, because a window cannot be made
      // smaller than its layout allows.
      EXPECT_LE(form->minimumSizeHint().height(), SmallScreenRoom);
      EXPECT_LE(form->height(), SmallScreenRoom);
      for (QWidget* button : {static_cast<QWidget*>(form->Button_OK),
                              static_cast<QWidget*>(form->Button_Cancel)}) {
        // The button's rectangle is converted to the form's coordinates, so a button pushed past
        // the lower edge is noticed.
        const QRect shown(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(form->rect().contains(shown));
      }
      // The page's last control is reached by scrolling.
      ASSERT_TRUE(last->isVisibleTo(form.get()));
      // Scrolls as far as needed to show the control. It must then lie within the viewport as a
      // whole, not just in part.
      form->PageScroller->ensureWidgetVisible(last);
      const QRect reached(last->mapTo(form->PageScroller->viewport(), QPoint(0, 0)),
                          last->size());
      EXPECT_TRUE(form->PageScroller->viewport()->rect().contains(reached));
      // An empty variable counts as unset. With a folder given, one picture shows the whole screen
      // and the other the dialog as it draws itself.
      if (const char* folder = std::getenv("KORVANE_TEST_IMAGES"); folder != nullptr && *folder != 0) {
        QApplication::processEvents();
        const QString name = QString("%1/slice_export_%2_%3").arg(folder).arg(id).arg(c.Negative);
        form->screen()->grabWindow(0).save(name + "_screen.png");
        form->grab().save(name + ".png");
      }
    }
  }
}

TEST_F(SliceExportBoundsPage, TheCliTypeComesFromTheSettingsAndGoesBackWithTheExport) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  struct Case {
    const char* Stored;
    int32_t Entry;
  };
  // The setting holds a type number, not the entry of the list: 2 is entry 1 and 3 is entry 2. The
  // stored 1 has no entry of its own and opens as entry 0.
  for (const Case c : {Case{"0", 0}, Case{"2", 1}, Case{"3", 2}, Case{"1", 0}}) {
    Open(0);  // registers the page settings
    ConfigHandler().SetString("sliceexport", "cliexporttype", c.Stored, true);
    auto form = Open(QGS_EXPORT_CLI);
    auto* page = static_cast<TCLIExportFrame*>(Page(*form, QGS_EXPORT_CLI));
    EXPECT_EQ(page->ComboBox_ExportType->currentIndex(), c.Entry) << c.Stored;
  }
  auto form = Open(QGS_EXPORT_CLI);
  static_cast<TCLIExportFrame*>(Page(*form, QGS_EXPORT_CLI))
      ->ComboBox_ExportType->setCurrentIndex(2);
  // Creating the exporter writes the chosen type back, so entry 2 is stored as 3.
  ASSERT_NE(form->CreateExporter(), nullptr);
  EXPECT_EQ(ConfigHandler().GetInt("sliceexport", "cliexporttype"), 3);
}

TEST_F(SliceExportDialog, SliAndCliCheckBoxesReachTheWriter) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  for (bool hatches : {false, true}) {
    auto form = Open(QGS_EXPORT_SLI);
    auto* page = static_cast<TSLIExportFrame*>(Page(*form, QGS_EXPORT_SLI));
    page->CheckBox_ConvertToHatches->setChecked(hatches);
    auto exporter = form->CreateExporter();
    // The cast to a reference throws when the exporter is of another class, so a wrong type cannot
    // pass unnoticed.
    EXPECT_EQ(dynamic_cast<TQGS_SliceExporter_SLI&>(*exporter).ContoursAsHatches, hatches);
  }
  auto form = Open(QGS_EXPORT_CLI);
  auto* page = static_cast<TCLIExportFrame*>(Page(*form, QGS_EXPORT_CLI));
  // The SLI page was last set to convert to hatches, and the CLI page still starts without it.
  EXPECT_FALSE(page->CheckBox_ConvertToHatches->isChecked());
  page->CheckBox_ConvertToHatches->setChecked(true);
  page->CheckBox_ExportContours->setChecked(false);
  auto exporter = form->CreateExporter();
  auto& cli = dynamic_cast<TQGS_SliceExporter_CLI&>(*exporter);
  // Hatches are still written though their box was not touched; the two changed boxes turn
  // contours off and contours as hatches on.
  EXPECT_EQ((std::vector<bool>{cli.WriteHatches, cli.WriteContours, cli.WriteContoursAsHatches}),
            (std::vector<bool>{true, false, true}));
}

TEST_F(SliceExportDialog, SlcAndSslChoicesAreStoredAndReachTheWriter) {
  Prepare({{"gear", Box(0, 0, 0, 5, 5, 5), 0.1f}});
  {
    auto form = Open(QGS_EXPORT_SLC);
    auto* page = static_cast<TSLCExportFrame*>(Page(*form, QGS_EXPORT_SLC));
    // These choices are stored as they are made: the dialog closes at the end of the block without
    // an export, and the settings hold them all the same.
    page->ComboBox_Units->setCurrentIndex(1);
    page->ComboBox_SLCType->setCurrentIndex(2);
  }
  EXPECT_EQ(ConfigHandler().GetInt("sliceexport", "slc_units"), 1);
  EXPECT_EQ(ConfigHandler().GetInt("sliceexport", "slc_type"), 2);
  {
    auto form = Open(QGS_EXPORT_SLC);
    auto* page = static_cast<TSLCExportFrame*>(Page(*form, QGS_EXPORT_SLC));
    EXPECT_EQ(page->ComboBox_Units->currentIndex(), 1);
    EXPECT_EQ(page->ComboBox_SLCType->currentIndex(), 2);
    // Sets the stored choices back to the first entries, so that later dialogs do not start with
    // the ones made here.
    page->ComboBox_Units->setCurrentIndex(0);
    page->ComboBox_SLCType->setCurrentIndex(0);
  }
  auto form = Open(QGS_EXPORT_SSL);
  auto* page = static_cast<TSSLExportFrame*>(Page(*form, QGS_EXPORT_SSL));
  page->ComboBox_SSLVersion->setCurrentIndex(0);
  EXPECT_FALSE(page->CheckBoxForceOpenContours->isEnabled());
  page->ComboBox_SSLVersion->setCurrentIndex(1);
  EXPECT_TRUE(page->CheckBoxForceOpenContours->isEnabled());
  // The click unchecks the box, and the setting is stored as false at once.
  page->CheckBoxForceOpenContours->click();
  EXPECT_FALSE(ConfigHandler().GetBool("sliceexport", "ssl_forceopencontours"));
  page->ComboBox_SSLVersion->setCurrentIndex(0);
  // The version was put back to entry 0 before this, and the exporter still gets the unchecked
  // value.
  auto exporter = form->CreateExporter();
  EXPECT_FALSE(dynamic_cast<TQGS_SliceExporter_SSL&>(*exporter).ForceOpenContours);
  EXPECT_EQ(ConfigHandler().GetInt("sliceexport", "ssl_version"), 0);
  // Puts the stored setting back to checked. setChecked() sends no clicked signal, so the handler
  // that stores the value is called by hand.
  page->CheckBoxForceOpenContours->setChecked(true);
  page->CheckBoxForceOpenContoursClick();
}

TEST(SliceTreeHandler, TheDefaultEntryIsTheFirstWithoutParameterUUID) {
  TQGS_SliceTreeHandler handler;
  ASSERT_EQ(handler.GetCount(), 1);
  TQGS_SliceTreeHandlerEntry* first = handler.GetEntry(0);
  EXPECT_EQ(handler.GetDefaultEntry(), first);
  EXPECT_EQ(handler.GetDefaultSliceTree(), &first->GetTree());
  EXPECT_EQ(handler.FindByTreeID(first->GetTreeID()), first);
  // Far beyond the ids given out so far, so no entry has it and the search returns null.
  EXPECT_EQ(handler.FindByTreeID(first->GetTreeID() + 1000), nullptr);
  const TUUID stored = TUUID::CreateNew();
  TQGS_SliceTreeHandlerEntry* named = handler.AddEntry(&stored);
  TQGS_SliceTreeHandlerEntry* plain = handler.AddEntry(nullptr);
  EXPECT_EQ(handler.FindByTreeID(named->GetTreeID()), named);
  EXPECT_EQ(handler.GetDefaultEntry(), first);
  // With a parameter UUID the first entry no longer qualifies. The search passes over the second,
  // which has one too, and ends at the third.
  first->ParamUUID = stored;
  EXPECT_EQ(handler.GetDefaultEntry(), plain);
  const int32_t oldId = first->GetTreeID();
  // Clearing leaves one new default entry rather than none. Its tree gets a new id, so an id kept
  // from before finds nothing instead of the wrong tree.
  handler.Clear();
  ASSERT_EQ(handler.GetCount(), 1);
  EXPECT_EQ(handler.FindByTreeID(oldId), nullptr);
  EXPECT_NE(handler.GetDefaultEntry()->GetTreeID(), oldId);
  // Trees and their root groups take ids of one counter.
  TQGS_SliceTree& tree = *handler.GetDefaultSliceTree();
  EXPECT_NE(tree.GetRootGroup().GetID(), tree.GetID());
  EXPECT_EQ(&tree.GetRootGroup().GetTree(), &tree);
}

}  // namespace
