/*
 * Works the settings dialog with simulated mouse and key events and checks what it shows, what
 * reaches the configuration and how it closes. A callback given to the form fills its tree of
 * pages, either with the program's own or with small test pages whose rows count calls or carry an
 * oversized caption. The fixture opens a row's editor by making the row current and waiting for
 * the delegate to report one, so the event loop has to run between a step and its check. It also
 * counts the "updateoglvalues" event, by which the tests tell a stored change from a dropped one.
 * The layout helpers return lists of texts, so a failed comparison names the cell or button at
 * fault.
 */
#include "shell/form_Settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QMS_ModuleEvents.h"
#include "tests/shell/SettingsFixture.h"
#include "tests/shell/WidgetApplication.h"

namespace {

// The program's pages, added in the reverse of their sort order.
void AddPagesBackwards(TGUISettingHandler& root) {
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Display>());
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Import>());
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_korvane>());
}

// A row that counts its double clicks and offers a text editor.
class TClickRow : public TGUISettingHandlerSetting {
public:
  std::string GetCaption() const override { return "click"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::TextField; }
  void InitTextEditField(std::u16string& text, char16_t& mask) override {
    text = u"t";
    mask = 0;
  }
  // The text is ignored; only the fact that an edit came to its end is counted.
  void TextFieldEditResult(const std::u16string&) override { ++Results; }
  void DblClick() override { ++DoubleClicks; }
  // Reads the field at each call, so a test can lengthen one row's delay while the form is already
  // open.
  int32_t GetEditDelay() const override { return Delay; }
  int32_t Delay = 10;
  int Results = 0;
  int DoubleClicks = 0;
};

class TClickPage : public TGUISettingHandlerModule {
public:
  TClickPage() {
    // AddSetting takes the row over, so these pointers only observe it and are good for as long as
    // the page lives. The cast holds because the row was made as a TClickRow in the same
    // statement.
    First = static_cast<TClickRow*>(AddSetting(std::make_unique<TClickRow>()));
    Second = static_cast<TClickRow*>(AddSetting(std::make_unique<TClickRow>()));
  }
  std::string GetCaption() const override { return "page"; }
  int32_t GetSortOrder() const override { return 1; }
  TClickRow* First;
  TClickRow* Second;
};

class SettingsForm : public SettingsFixture {
protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    EnsureWidgetApplication();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("updateoglvalues", [this] { ++Updates; }), "test");
  }
  void TearDown() override {
    // The registered event holds this fixture's address. Left in the process-wide handler, it
    // would count into a destroyed object when a later test fires it.
    ModuleEventHandler().UnregisterEvent("updateoglvalues");
    SettingsFixture::TearDown();
  }
  void Show(TSettingsForm& form) {
    form.show();
    form.activateWindow();
    // Keyboard focus goes to a widget of the active window only, so typing into an editor before
    // this point could miss it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // Column 0 holds the captions and column 1 the values; clicks and editors belong to the value
  // cell.
  QModelIndex ValueIndex(TSettingsForm& form, const TGUISettingHandlerTreeObject* node) {
    return form.GetModel()->IndexOf(node).siblingAtColumn(1);
  }
  // Focuses the row and waits for the auto edit to open its editor; a loaded machine may take
  // far longer than the edit delay.
  TSettingGUIEditorLink* Edit(TSettingsForm& form, const TGUISettingHandlerTreeObject* node) {
    const QModelIndex index = ValueIndex(form, node);
    form.GetTree()->setCurrentIndex(index);
    // No editor may be open when this is called: the wait would end at once and hand back the old
    // one. After 20 seconds without an editor the result is null.
    if (!QTest::qWaitFor([&] { return form.GetDelegate()->GetOpenEditor() != nullptr; }, 20000))
      return nullptr;
    return form.GetDelegate()->GetOpenEditor();
  }

  // Opens the row's text editor and types over its text; null when no editor opened.
  QLineEdit* TypeInto(TSettingsForm& form, const TGUISettingHandlerTreeObject* node,
                      const char* text) {
    TSettingGUIEditorLink* editor = Edit(form, node);
    if (editor == nullptr) return nullptr;
    auto* field = qobject_cast<QLineEdit*>(editor->Controls().at(0));
    // Selecting the old text makes the typing replace it: "55" over "20" gives "55" and not a mix
    // of both.
    field->selectAll();
    QTest::keyClicks(field, text);
    return field;
  }

  // Stays 0 while edits are only made or cancelled, and goes to 1 when a save or a reset has gone
  // through.
  int Updates = 0;
};

TEST_F(SettingsForm, PagesShowInSortOrderAndRowsInTheirOwnOrder) {
  TSettingsForm form(nullptr, AddPagesBackwards);
  TSettingsTreeModel& model = *form.GetModel();
  std::vector<std::string> pages;
  for (int r = 0; r < model.rowCount({}); ++r)
    pages.push_back(model.index(r, 0, {}).data().toString().toStdString());
  // The callback adds Display, Import and korvane in that order and the model shows the reverse,
  // so it is the sort order that decides and not the order of adding.
  EXPECT_EQ(pages, (std::vector<std::string>{"General", "Import and Export", "Display"}));
  const QModelIndex general = model.index(0, 0, {});
  EXPECT_EQ(model.index(0, 0, general).data().toString(), "Language");
  EXPECT_EQ(model.index(1, 0, general).data().toString(), "Length Unit");
  EXPECT_EQ(model.index(0, 1, general).data().toString(), "English");
  // A page row is a heading: bold, and not editable in its value column. Of a setting's two cells
  // just the value can be edited.
  EXPECT_TRUE(general.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.flags(general.siblingAtColumn(1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.index(0, 1, general)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(0, 0, general)) & Qt::ItemIsEditable);
  EXPECT_EQ(form.windowTitle().toStdString(), SettingText("SETTINGSFORM_CAPTION"));
}

// A row whose caption is longer than any column could be.
class TLongCaptionRow : public TGUISettingHandlerSetting {
public:
  // Builds the same 519 characters at each call, "Ask" and 12 times 43, so a separate row object
  // can supply the expected text in a test.
  std::string GetCaption() const override {
    std::string caption = "Ask";
    for (int i = 0; i < 12; ++i) caption += " before removing parts with unsaved changes";
    return caption;
  }
};

class TLongCaptionPage : public TGUISettingHandlerModule {
public:
  TLongCaptionPage() { AddSetting(std::make_unique<TLongCaptionRow>()); }
  std::string GetCaption() const override { return "long"; }
  // Sorts this page ahead of the program's own, which lets the test find it as the first row.
  int32_t GetSortOrder() const override { return 1; }
};

// What a cell needs to show its text, icon and margins whole.
int NeededWidth(TSettingsForm& form, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(form.GetTree());
  option.widget = form.GetTree();
  // initFrom does not fill in the icon size, so it is copied from the tree for the delegate to
  // count the icon's room.
  option.decorationSize = form.GetTree()->iconSize();
  return form.GetDelegate()->sizeHint(option, index).width();
}

// The captions and values of the shown rows that their columns cut.
std::vector<std::string> CutTexts(TSettingsForm& form, const QModelIndex& parent) {
  std::vector<std::string> cut;
  QTreeView* tree = form.GetTree();
  TSettingsTreeModel* model = form.GetModel();
  for (int r = 0; r < model->rowCount(parent); ++r) {
    for (int column : {0, 1}) {
      const QModelIndex cell = model->index(r, column, parent);
      const QRect shown = tree->visualRect(cell);
      // A text is cut in two ways: its column is narrower than the text needs, or the cell runs
      // past the visible area. right() is the last pixel inside, so in a viewport 640 wide it may
      // be 639 at most.
      if (shown.width() < NeededWidth(form, cell) || shown.right() >= tree->viewport()->width())
        cut.push_back(cell.data().toString().toStdString());
    }
    const QModelIndex row = model->index(r, 0, parent);
    if (tree->isExpanded(row)) {
      const std::vector<std::string> below = CutTexts(form, row);
      cut.insert(cut.end(), below.begin(), below.end());
    }
  }
  return cut;
}

// The tree and the three buttons in a row inside the dialog, the buttons 8 pixels from its
// bottom, Cancel 8 pixels from its right edge; what does not hold.
std::vector<std::string> LayoutFaults(TSettingsForm& form) {
  std::vector<std::string> faults;
  // The rectangle left by an 8 pixel margin on each side; the checks for the tree and the buttons
  // are made against it.
  const QRect inside = form.rect().adjusted(8, 8, -8, -8);
  std::vector<const QPushButton*> row;
  // Direct children only, so that a push button inside the tree or an editor is not counted with
  // the dialog's three.
  for (QPushButton* button : form.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    row.push_back(button);
  // Returns at once, since the checks below take the last button and would have none to take in an
  // empty row.
  if (row.size() != 3) return {"not three buttons"};
  // Sorted from left to right, so neighbours in the vector are neighbours on the screen and the
  // last one is the rightmost.
  std::sort(row.begin(), row.end(),
            [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
  if (form.minimumSize() != form.maximumSize() || form.size() != form.minimumSize())
    faults.push_back("size not fixed");
  if (!inside.contains(form.GetTree()->geometry())) faults.push_back("tree outside");
  for (size_t i = 0; i < row.size(); ++i) {
    const QRect button = row[i]->geometry();
    const std::string name = row[i]->text().toStdString();
    if (!inside.contains(button)) faults.push_back(name + " outside");
    if (button.bottom() != inside.bottom()) faults.push_back(name + " not at the bottom");
    if (button.intersects(form.GetTree()->geometry())) faults.push_back(name + " on the tree");
    // right() is the last pixel of a button: one ending at 99 and the next starting at 100 touch
    // without overlapping, while an equal value means a shared pixel column.
    if (i > 0 && row[i - 1]->geometry().right() >= button.left())
      faults.push_back(name + " overlaps");
  }
  if (row.back()->text().toStdString() != SettingText("GENERAL_CANCEL") ||
      row.back()->geometry().right() != inside.right())
    faults.push_back("Cancel not at the right edge");
  return faults;
}

// The program's pages show every caption and value whole, also in a group opened later; a
// caption no column could hold is cut, keeps the values whole and shows whole in its tool tip.
TEST_F(SettingsForm, CaptionsAndValuesShowWhole) {
  {
    // Short captions keep the usual dialog and column.
    TSettingsForm form(nullptr, [](TGUISettingHandler& root) {
      root.AddModuleNode(std::make_unique<TClickPage>());
    });
    Show(form);
    EXPECT_EQ(form.width(), 660);
    EXPECT_EQ(form.GetTree()->header()->sectionSize(0), 290);
    EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  }
  {
    TSettingsForm form(nullptr, AddProgramSettingPages);
    Show(form);
    // Checked once as the dialog opens and again with the setting rows expanded, since the second
    // pass reaches rows that had no place on the screen in the first.
    EXPECT_EQ(CutTexts(form, {}), std::vector<std::string>{});
    TSettingsTreeModel& model = *form.GetModel();
    for (int p = 0; p < model.rowCount({}); ++p)
      for (int r = 0; r < model.rowCount(model.index(p, 0, {})); ++r)
        form.GetTree()->expand(model.index(r, 0, model.index(p, 0, {})));
    EXPECT_EQ(CutTexts(form, {}), std::vector<std::string>{});
    EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  }

  TSettingsForm form(nullptr, [](TGUISettingHandler& root) {
    AddProgramSettingPages(root);
    root.AddModuleNode(std::make_unique<TLongCaptionPage>());
  });
  Show(form);
  const TLongCaptionRow row;
  // The list holds captions and values alike, so one single entry proves that the long row's value
  // and the texts of the other shown rows are still whole.
  EXPECT_EQ(CutTexts(form, {}), std::vector<std::string>{row.GetCaption()});
  EXPECT_EQ(LayoutFaults(form), std::vector<std::string>{});
  QTreeView* tree = form.GetTree();
  TSettingsTreeModel& model = *form.GetModel();
  const QModelIndex page = model.index(0, 0, {});
  ASSERT_EQ(page.data().toString(), "long");
  // A tip shown stays a while: the caption that fits goes first.
  struct Case {
    QModelIndex Cell;
    QString Tip;  // empty: no tool tip
  };
  const Case cases[] = {
      {model.index(1, 0, {}), {}},  // "General" fits
      {model.index(0, 0, page), QString::fromStdString(row.GetCaption())},
  };
  for (const Case& c : cases) {
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.widget = tree;
    option.rect = tree->visualRect(c.Cell);
    const QPoint at = option.rect.center();
    // The event goes straight to the delegate, which spares the test the hover delay; it carries
    // the point in viewport and in screen coordinates.
    QHelpEvent event(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    form.GetDelegate()->helpEvent(&event, tree, option, c.Cell);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.Tip)
        << c.Cell.data().toString().toStdString();
  }
  // Takes the tip down so that it does not stay on the screen into a later test.
  QToolTip::hideText();
}

TEST_F(SettingsForm, EndingTheProxyTypeEditUpdatesTheDisabledRows) {
  TSettingsForm form(nullptr, AddProgramSettingPages);
  Show(form);
  TGUISettingHandler& root = *form.GetRoot();
  auto* server = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyServer>();
  auto* user = root.FindSettingByClass<TGUISettingHandlerSetting_ProxyUser>();
  const QModelIndex serverIndex = form.GetModel()->IndexOf(server);
  const QModelIndex userIndex = form.GetModel()->IndexOf(user);
  EXPECT_FALSE(form.GetModel()->flags(serverIndex) & Qt::ItemIsEnabled);
  form.GetTree()->expand(serverIndex.parent());

  TSettingGUIEditorLink* editor =
      Edit(form, root.FindSettingByClass<TGUISettingHandlerSetting_ProxyType>());
  ASSERT_NE(editor, nullptr);
  auto* list = qobject_cast<QComboBox*>(editor->Controls().at(0));
  // The second entry enables the server row but not the user row, so the rows follow the chosen
  // type and are not simply switched on together.
  list->setCurrentIndex(1);
  QTest::keyClick(list, Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_EQ(form.GetDelegate()->GetOpenEditor(), nullptr);
  EXPECT_TRUE(form.GetModel()->flags(serverIndex) & Qt::ItemIsEnabled);
  EXPECT_FALSE(form.GetModel()->flags(userIndex) & Qt::ItemIsEnabled);
  // Ending an edit changes the rows of the open dialog but does not announce new values; that
  // waits for the save.
  EXPECT_EQ(Updates, 0);
}

TEST_F(SettingsForm, SaveWithAnEditorOpenStoresTheEdit) {
  TSettingsForm form(nullptr, AddProgramSettingPages);
  Show(form);
  auto* size = form.GetRoot()->FindSettingByClass<TGUISettingHandlerSetting_CoordSize>();
  QLineEdit* field = TypeInto(form, size, "55");
  ASSERT_NE(field, nullptr);
  // The editor is still open and no Return was sent, so the save itself has to take the typed 55
  // before it stores.
  QTest::mouseClick(form.GetSaveButton(), Qt::LeftButton);
  EXPECT_EQ(ConfigHandler().GetInt("setting", "coordsize"), 55);
  EXPECT_EQ(Updates, 1);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(SettingsForm, EscapeCancelsTheEditThenClosesTheDialogUnsaved) {
  TSettingsForm form(nullptr, AddProgramSettingPages);
  Show(form);
  auto* size = form.GetRoot()->FindSettingByClass<TGUISettingHandlerSetting_CoordSize>();
  QLineEdit* field = TypeInto(form, size, "55");
  ASSERT_NE(field, nullptr);
  // The first Escape goes to the field and ends the edit alone; the second goes to the tree and
  // closes the dialog. The value stays 20 throughout.
  QTest::keyClick(field, Qt::Key_Escape);
  QTest::qWait(20);
  EXPECT_EQ(form.GetDelegate()->GetOpenEditor(), nullptr);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(size->Value, 20);
  QTest::keyClick(form.GetTree(), Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(ConfigHandler().GetInt("setting", "coordsize"), 20);
  EXPECT_EQ(Updates, 0);
}

TEST_F(SettingsForm, AClickOpensTheEditorAfterTheDelayADoubleClickRunsTheRowInstead) {
  TClickPage* page = nullptr;
  TSettingsForm form(nullptr, [&](TGUISettingHandler& root) {
    // The form's tree owns the page; this pointer is there to reach its rows and is good as long
    // as the form lives.
    page = static_cast<TClickPage*>(root.AddModuleNode(std::make_unique<TClickPage>()));
  });
  Show(form);
  QTreeView* tree = form.GetTree();
  const QRect first = tree->visualRect(ValueIndex(form, page->First));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(form.GetDelegate()->GetOpenEditor(), nullptr);
  // The delay runs out while the loop runs; how soon that is depends on the machine's load.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form.GetDelegate()->GetOpenEditor() != nullptr; }, 20000));
  QTest::keyClick(form.GetDelegate()->GetOpenEditor()->Controls().at(0), Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_EQ(page->First->Results, 1);

  // A longer delay keeps a slow machine from opening the editor between the clicks.
  page->Second->Delay = 300;
  const QRect second = tree->visualRect(ValueIndex(form, page->Second));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.center());
  // The click before has already started the 300 ms delay, which the double click has to stop, or
  // an editor would open on top of the row's own action.
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, second.center());
  // Once the delay has run out (later than 300 ms on a loaded machine), an edit it started
  // would open at the loop's next pass.
  const auto delayRunning = [&] {
    // The delay is seen only through active timers that are direct children of the form. Were its
    // timer given another parent, this would report false at once and the wait below would prove
    // nothing.
    for (const QTimer* timer : form.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
      if (timer->isActive()) return true;
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !delayRunning(); }, 20000));
  QTest::qWait(20);
  EXPECT_EQ(page->Second->DoubleClicks, 1);
  EXPECT_EQ(form.GetDelegate()->GetOpenEditor(), nullptr);
}

TEST_F(SettingsForm, ResetWithoutTheStoreFlagWritesYesNoDefaultsAndCloses) {
  // Stored before the form is built and different from the usual 20, so finding 33 afterwards
  // shows that the reset left it alone.
  ConfigHandler().SetInt("setting", "coordsize", 33, true);
  TSettingsForm form(nullptr, AddProgramSettingPages);
  Show(form);
  // Replaces the question that would otherwise wait for a user: true goes on with the reset, and
  // the flag set to false limits it.
  form.AskReset = [](bool& resetStore) {
    resetStore = false;
    return true;
  };
  QTest::mouseClick(form.GetResetButton(), Qt::LeftButton);
  EXPECT_TRUE(ConfigHandler().GetBool("setting_import", "usemeshloader"));
  EXPECT_EQ(ConfigHandler().GetInt("setting", "coordsize"), 33);
  EXPECT_EQ(Updates, 1);
  // The reset has written its values itself, so the dialog closes as rejected although the
  // configuration changed and the update was announced once.
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(SettingsForm, ResetDialogAsksWithTheStoreFlagSet) {
  TForm_Reset dialog(nullptr);
  EXPECT_TRUE(dialog.CheckBox_Reset_Rest->isChecked());
  EXPECT_EQ(dialog.Button_Reset->text().toStdString(), SettingText("SETTING_RESET"));
}

}  // namespace
