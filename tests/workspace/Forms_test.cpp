/*
 * Checks the sortable list and the small forms for warnings, progress, version and system
 * information, through their public widgets and the files they write. The fixture creates the
 * application and loads the English texts before each test, as the expected strings are English.
 * The warning forms read the global crash logger, so their tests install a fresh one, fill it,
 * build the form and remove the logger at the end. Exported files go to a scratch folder and are
 * read back byte for byte.
 */
#include "foundation/CrashLogger.h"
#include "foundation/StringResources.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/PortableListView.h"
#include "workspace/form_Info.h"
#include "shell/form_Progress.h"
#include "workspace/form_Systeminfo.h"
#include "workspace/form_Warnings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <fstream>
#include <sstream>

namespace {

class Forms : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes first because Qt allows no widget without an application object.
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }
  static std::string ReadAll(const std::string& fileName) {
    // Binary mode keeps "\r\n" as written on every platform. A file that cannot be opened gives an
    // empty string.
    std::ifstream file(fileName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  TScratchFolder Scratch;
};

// Reads the top-level items in their present order, so a comparison shows both the sorting and a
// lost item.
std::vector<std::string> Captions(const TPortableListView& list) {
  std::vector<std::string> captions;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    captions.push_back(ItemCaption(list.topLevelItem(i)));
  return captions;
}

// Goes through the default order, a compare that throws and a compare of the caller's own on the
// same four items.
TEST_F(Forms, ListsSortByteWiseAndAFailingCompareKeepsEveryItem) {
  TPortableListView list;
  for (const char* caption : {"b", "a", "B", "ab"})
    new QTreeWidgetItem(&list, QStringList{caption});
  SortListViewItems(&list);
  // By bytes, "B" (0x42) comes before "a" (0x61), and "a" before "ab" as its prefix; an order that
  // ignores case would put "B" near "b".
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"B", "a", "ab", "b"}));

  // The exception must not leave the sort, and the four items must still be there in the order
  // they had.
  list.OnCompare = [](QTreeWidgetItem*, QTreeWidgetItem*) -> int {
    throw std::runtime_error("compare failed");
  };
  SortListViewItems(&list);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"B", "a", "ab", "b"}));

  list.OnCompare = [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    // The operands are swapped, which turns the order round.
    return ItemCaption(b).compare(ItemCaption(a));
  };
  SortListViewItems(&list);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"b", "ab", "a", "B"}));
}

TEST_F(Forms, TheStretchableColumnTakesTheRestOnce) {
  TPortableListView list;
  list.setColumnCount(3);
  list.resize(400, 200);
  list.setColumnWidth(0, 120);
  list.setColumnWidth(2, 130);
  list.AutoSizeColumn = 1;
  list.AutoSizeMinWidth = 20;
  // The viewport is measured, not the 400 of the list, as the frame takes part of the width.
  const int client = list.viewport()->width();
  AutoSizeListViewColumns(&list);
  // The fixed columns take 120 + 130 = 250; the rest goes to column 1, but never less than the
  // minimum of 20.
  EXPECT_EQ(list.columnWidth(1), std::max(client - 250, 20));
  list.setColumnWidth(1, 40);
  AutoSizeListViewColumns(&list);
  // A width set after the first sizing is kept, so the second call must not stretch the column
  // again.
  EXPECT_EQ(list.columnWidth(1), 40);
}

TEST_F(Forms, WarningsShowUnknownCategoriesAndExportWithCRLF) {
  struct Case {
    int32_t category;
    std::string text;
  };
  // Unknown categories show as four upper-case hex digits: 21 is 0x15 and becomes "0015", 0xABC
  // becomes "0ABC".
  const Case cases[] = {{21, "Unknown (0015)"}, {0xABC, "Unknown (0ABC)"}};
  for (const auto& c : cases) EXPECT_EQ(WarningCategoryText(c.category), c.text);

  SetCrashLogger(std::make_unique<TCrashLogger>());
  {
    TWarningLogForm empty(nullptr);
    // Without warnings the list holds one placeholder row, which is exported with an empty time
    // and category.
    ASSERT_EQ(empty.ListView->topLevelItemCount(), 1);
    empty.ExportToFile(Scratch.File("empty.csv"));
    EXPECT_EQ(ReadAll(Scratch.File("empty.csv")), ";<no warnings appeared>;\r\n");
  }
  // Added in reverse order of their texts, so the export shows that the list was sorted.
  GetCrashLogger()->AddWarning("b;late", 21, true, 3, false);
  GetCrashLogger()->AddWarning("a", 21, true, 3, false);
  TWarningLogForm form(nullptr);
  ASSERT_EQ(form.ListView->topLevelItemCount(), 2);
  // No column chosen: by text. The category column sorts by text too.
  form.ListViewColumnClick(2);
  form.ExportToFile(Scratch.File("warnings.csv"));
  const std::string time = form.ListView->topLevelItem(0)->text(0).toStdString();
  // The semicolon separates the columns, so the one inside "b;late" is written as "-"; the list
  // itself keeps it, as the check after the next click shows.
  EXPECT_EQ(ReadAll(Scratch.File("warnings.csv")),
            time + ";a;Unknown (0015)\r\n" + time + ";b-late;Unknown (0015)\r\n");
  // A second click on the same column reverses the order.
  form.ListViewColumnClick(2);
  EXPECT_EQ(form.ListView->topLevelItem(0)->text(1).toStdString(), "b;late");
  form.Button_ClearClick();
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 0);
  // The one row left is the placeholder again.
  EXPECT_EQ(form.ListView->topLevelItemCount(), 1);
  SetCrashLogger(nullptr);
}

TEST_F(Forms, TheWarningTextTakesTheWidthTheTimeAndCategoryLeaveAtAnyWindowWidth) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  GetCrashLogger()->AddWarning("Could not open the file /parts/gear.3mf", 4096, true, 3, false);
  {
    TWarningLogForm form(nullptr);
    form.show();
    QApplication::processEvents();
    for (const int width : {644, 900}) {
      form.resize(width, 430);
      QApplication::processEvents();
      const TPortableListView& list = *form.ListView;
      // The three columns must fill the viewport exactly, without a gap or a horizontal scroll
      // bar, after each resize.
      EXPECT_EQ(list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2),
                list.viewport()->width())
          << width;
      // For 644 the text column must be wider than 214, for 900 wider than 300.
      EXPECT_GT(list.columnWidth(1), width / 3) << width;
    }
  }
  SetCrashLogger(nullptr);
}

TEST_F(Forms, ProgressKeepsItsTextOnAnEmptyReport) {
  TProgressForm form(nullptr);
  form.SetProgress(10, "Loading");
  // An empty text moves the bar and leaves the last message standing.
  form.SetProgress(55, "");
  EXPECT_EQ(form.InfoText->text().toStdString(), "Loading");
  EXPECT_EQ(form.ProgressBar->value(), 55);
}

// The work's text names files as they are called, markup and all.
TEST_F(Forms, ProgressShowsTheNamesInItsTextAsWritten) {
  TProgressForm form(nullptr);
  form.SetProgress(10, "Loading <b>gear<i>.stl");
  // With its default format a QLabel would guess from the tags that the text is rich and swallow
  // them.
  EXPECT_EQ(form.InfoText->textFormat(), Qt::PlainText);
  EXPECT_EQ(form.InfoText->text().toStdString(), "Loading <b>gear<i>.stl");
}

TEST_F(Forms, InformationFormsShowVersionBuildAndTheMachineReport) {
  TInfoForm info(nullptr);
  EXPECT_EQ(info.Label_Title->text().toStdString(), "korvane 7.4.0 532");
  EXPECT_EQ(info.BuildLabel->text().toStdString(), "Linux/x86-64");

  TSystemInfoForm system(nullptr);
  const QStringList lines = system.Memo_Info->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith("Operating System: "));
  EXPECT_EQ(lines[3].toStdString(), "Korvane Build-Number:532");
  // The body is encoded as in a query: a space becomes "+", the colon %3A, the line break %0D%0A
  // and "~" %7E, while "@" and "!" stay.
  EXPECT_EQ(TSystemInfoForm::MailAddress("RAM: 8192 MB\r\nx@y ~!"),
            "mailto:contact@korvane.org?subject=System Informations&body="
            "RAM%3A+8192+MB%0D%0Ax@y+%7E!");
}

}  // namespace
