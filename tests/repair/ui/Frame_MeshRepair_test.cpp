// The repair workbench's side frame and its script editor.
#include "repair/ui/Frame_Module_MeshRepair.h"
#include "repair/ui/RepairScriptEditor.h"

#include "foundation/UnitsAndShell.h"
#include "repair/ui/RepairActionTypes.h"
#include "repair/ui/RepairActions.h"
#include "tests/repair/ui/MeshRepairModuleFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QRegularExpressionValidator>
#include <QTreeView>

#include <filesystem>

namespace {

// Takes the expected text from the string resources, so the checks hold whatever wording is loaded
// there.
std::string Tr(const char* key) { return StringResources().GetString(key); }

// Adds script helpers to the module fixture. The tests drive the frame through its own widgets and
// handlers, and then read the result back from the widgets, the script handler or the files.
class MeshRepairFrame : public MeshRepairModule {
protected:
  TMeshRepairFrame& Frame() { return *Repair->Frame; }
  QColor TextColor(QLineEdit* edit) { return edit->palette().color(QPalette::Text); }
  // Chooses the script of the list and loads it as the list's change does.
  void ChooseScript(int index) {
    Frame().ComboBox_AutoRepairScript->setCurrentIndex(index);
    Frame().ComboBox_AutoRepairScriptChange();
  }
  // A user script of three actions (stitching, close all holes, close trivial holes) in the
  // scripts folder, chosen.
  TRepairActionList* UserScript() {
    auto script = std::make_unique<TRepairActionList>();
    script->Name = "three";
    // Position -1 appends, so the script holds the classes 1, 4, 3 in that order. The dragging
    // test counts on it.
    for (int32_t id : {1, 4, 3}) script->InsertAction(RepairActionRegistrator().CreateAction(id), -1);
    // Saving comes before the handover because AdoptScript takes the pointer. It also gives the
    // script the FileName that later tests read.
    script->SaveToFile(FreeRepairScriptFileName(RepairScriptsFolder()), false);
    TRepairActionList* added = Repair->GetRepairActionHandler().AdoptScript(std::move(script));
    Frame().FillScriptList();
    // The adopted script is the last in the list. The list has to be refilled first, or this index
    // would not exist in the combo box.
    ChooseScript(Repair->GetRepairActionHandler().GetScriptCount() - 1);
    return added;
  }
};

TEST_F(MeshRepairFrame, WithoutAutoUpdateUpdateFillsAllSixAndTheNextCommandTurnsThreeRed) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  Frame().CheckBox_AutoUpdate->setChecked(false);
  Frame().RefreshStatistics();  // switching off refreshes once more in full
  // A text that no count could produce, so the "0" below can only come from the click on Update.
  Frame().Edit_Holes->setText("stale");
  Frame().Button_Update->click();
  EXPECT_EQ(Frame().Edit_Holes->text().toStdString(), "0");
  EXPECT_EQ(Frame().Edit_Faces->text().toStdString(), "12");
  EXPECT_EQ(Frame().Edit_Shells->text().toStdString(), "1");
  EXPECT_NE(TextColor(Frame().Edit_Holes), QColor(Qt::red));
  // Taking one face from the 12 leaves 11 and opens the mesh. The face count follows at once,
  // while the hole count keeps its old "0", and red marks it and the other two fields as out of
  // date.
  repair->GetSelection().SetBit(0, true);
  Repair->DeleteSelection();
  EXPECT_EQ(Frame().Edit_Faces->text().toStdString(), "11");
  EXPECT_EQ(Frame().Edit_Holes->text().toStdString(), "0");  // kept, stale
  for (QLineEdit* edit : {Frame().Edit_Shells, Frame().Edit_BadFaces, Frame().Edit_Holes})
    EXPECT_EQ(TextColor(edit), QColor(Qt::red));
  EXPECT_NE(TextColor(Frame().Edit_Faces), QColor(Qt::red));
}

TEST_F(MeshRepairFrame, TheEdgeSliderAtItsEndShowsOffAndHidesTheSharpEdges) {
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  // Position 10 stands for 50 degrees and still draws the sharp edges. Position 37 below is the
  // end of the slider, which stands for off.
  Frame().TrackBar_EdgeAngle->setValue(10);
  EXPECT_EQ(Frame().Label_EdgeAngle->text().toStdString(), "From 50°");
  EXPECT_TRUE(repair->RenderSharpEdges);
  Frame().TrackBar_EdgeAngle->setValue(37);
  EXPECT_EQ(Frame().Label_EdgeAngle->text().toStdString(), Tr("GENERAL_OFF"));
  EXPECT_FALSE(repair->RenderSharpEdges);
  EXPECT_TRUE(Repair->PendingCreaseAngle);
}

TEST_F(MeshRepairFrame, ABuiltInScriptIsReadOnlyButExecutes) {
  ChooseScript(0);
  EXPECT_FALSE(Frame().Button_ClearAutoRepairScript->isEnabled());
  EXPECT_FALSE(Frame().Button_SaveAutoRepairScript->isEnabled());
  EXPECT_FALSE(Frame().Button_AddRepairAction->isEnabled());
  EXPECT_TRUE(Frame().Button_ExecuteAutoRepairScript->isEnabled());
  TRepairScriptTreeModel& model = Frame().GetScriptModel();
  ASSERT_GT(model.rowCount(), 0);
  // Column 1 of the first action. Child rows hang under column 0, which is why the option two
  // lines below is reached through index(0, 0).
  const QModelIndex action = model.index(0, 1);
  EXPECT_FALSE(model.flags(action) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(model.flags(model.index(0, 1, model.index(0, 0))) & Qt::ItemIsEditable);
  // RowOf returns a general row. The cast holds because the rows at the top level are actions.
  auto* row = static_cast<TGUIRepairActionHandlerRepairAction*>(model.RowOf(action));
  // The first number is a position across a cell whose width is the second: 95 of 100 falls into
  // the delete region and 80 into the execute region.
  EXPECT_EQ(row->GetHint(95, 100), "");         // Delete region: not offered
  EXPECT_EQ(row->GetHint(80, 100), "Execute");  // Execute region
  TModuleOption_MeshRepair* repair = Open();
  ASSERT_NE(repair, nullptr);
  // The missing hint alone would not prove that the row is protected, so the region is clicked
  // too, and the number of rows must stay as it was.
  EXPECT_FALSE(row->Click(95, 100, repair));
  EXPECT_EQ(Frame().GetScriptEditor().GetActionRowCount(),
            Repair->GetRepairActionHandler().GetScript(0)->GetActionCount());
}

TEST_F(MeshRepairFrame, TheStitchingRowOfTheFirstBuiltInScript) {
  ChooseScript(0);
  TRepairScriptTreeModel& model = Frame().GetScriptModel();
  const QModelIndex stitching = model.index(0, 0);
  EXPECT_TRUE(model.data(stitching, Qt::FontRole).value<QFont>().bold());
  // Two options sit below the stitching action: a tolerance, shown with three decimals, and a
  // yes/no value.
  ASSERT_EQ(model.rowCount(stitching), 2);
  EXPECT_EQ(model.data(model.index(0, 1, stitching), Qt::DisplayRole).toString().toStdString(),
            "0.010");
  EXPECT_EQ(model.data(model.index(1, 1, stitching), Qt::DisplayRole).toString().toStdString(),
            Tr("GENERAL_NO"));
}

TEST_F(MeshRepairFrame, SavingAUserScriptWithoutActionsRemovesItAndItsFile) {
  TRepairActionList* script = UserScript();
  // Name and count are copied before the clicks, because saving the emptied script removes it and
  // the pointer must not be used afterwards.
  const std::string file = script->FileName;
  const int32_t count = Repair->GetRepairActionHandler().GetScriptCount();
  EXPECT_TRUE(Frame().Button_SaveAutoRepairScript->isEnabled());
  Frame().Button_ClearAutoRepairScript->click();
  Frame().Button_SaveAutoRepairScript->click();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Repair->GetRepairActionHandler().GetScriptCount(), count - 1);
}

TEST_F(MeshRepairFrame, SaveNeverDeletesAFileOutsideTheScriptsFolder) {
  TRepairActionList* script = UserScript();
  const std::string outside = Scratch.File("mine.repair");
  std::filesystem::copy_file(script->FileName, outside);
  // The script now names a copy outside the scripts folder. The same two clicks that delete a file
  // in the test above must leave this one alone.
  script->FileName = outside;
  Frame().Button_ClearAutoRepairScript->click();
  Frame().Button_SaveAutoRepairScript->click();
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(MeshRepairFrame, LoadingAFileCopiesItIntoTheScriptsFolderAndAFailedReadAddsNothing) {
  TRepairActionList source;
  source.Name = "from elsewhere";
  // A name that must not survive loading: the loaded script has to carry the path of its copy in
  // the scripts folder.
  source.FileName = "shown as it is";
  source.InsertAction(RepairActionRegistrator().CreateAction(4), -1);
  source.SaveToFile(Scratch.File("elsewhere.repair"), true);
  const int32_t count = Repair->GetRepairActionHandler().GetScriptCount();
  // Stands in for the file dialog by returning a path directly.
  Frame().OpenFileQuery = [this] { return Scratch.File("elsewhere.repair"); };
  Frame().Menu_LoadRepairListClick();
  ASSERT_EQ(Repair->GetRepairActionHandler().GetScriptCount(), count + 1);
  TRepairActionList* loaded = Repair->GetRepairActionHandler().GetCurrentScript();
  EXPECT_EQ(loaded->FileName, RepairScriptsFolder() + "script1.repair");
  EXPECT_TRUE(std::filesystem::exists(RepairScriptsFolder() + "script1.repair"));
  // The scripts had the indices 0 to count - 1 before, so the loaded one is at count and is chosen
  // straight away.
  EXPECT_EQ(Frame().ComboBox_AutoRepairScript->currentIndex(), count);

  {
    // The block closes the stream, and so writes the text out, before the frame reads the file.
    // The text breaks off inside an element, so it cannot be read as a whole script.
    std::ofstream broken(Scratch.File("broken.repair"));
    broken << "<repairlist><name>x</name><repair><type>1";
  }
  Frame().OpenFileQuery = [this] { return Scratch.File("broken.repair"); };
  // The exception reaches the caller, and neither the script list nor the folder may have gained
  // anything by then.
  EXPECT_ANY_THROW(Frame().Menu_LoadRepairListClick());
  EXPECT_EQ(Repair->GetRepairActionHandler().GetScriptCount(), count + 1);
  EXPECT_FALSE(std::filesystem::exists(RepairScriptsFolder() + "script2.repair"));
}

TEST_F(MeshRepairFrame, DraggingReordersTheActions) {
  struct Case {
    int From, Onto;
    std::vector<int32_t> Order;  // class ids after the drop
  };
  // The dragged action goes in front of the one it is dropped on. From 1, 4, 3, moving row 2 onto
  // row 0 gives 3, 1, 4. Moving row 0 onto row 2 puts class 1 just before class 3 and gives 4, 1,
  // 3.
  const Case cases[] = {{2, 0, {3, 1, 4}}, {0, 2, {4, 1, 3}}};
  for (const Case& c : cases) {
    // A new script for each case, as the drop has reordered the one before.
    TRepairActionList* script = UserScript();
    TRepairScriptTreeModel& model = Frame().GetScriptModel();
    // Qt leaves the object returned by mimeData to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(c.From, 0)}));
    // Row and column -1 mean a drop on the item itself. The answer is false although the action
    // moves, because a Qt view that is told a move succeeded goes on to remove the dragged rows
    // itself.
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(c.Onto, 0)));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < script->GetActionCount(); ++i)
      order.push_back(script->GetAction(i)->GetClassID());
    EXPECT_EQ(order, c.Order) << c.From << " onto " << c.Onto;
    // The rows follow the script.
    auto* first = static_cast<TGUIRepairActionHandlerRepairAction*>(model.RowOf(model.index(0, 0)));
    EXPECT_EQ(first->Action->GetClassID(), c.Order[0]);
  }
}

TEST_F(MeshRepairFrame, ANumberFieldTakesNoLetters) {
  UserScript();
  TRepairScriptTreeModel& model = Frame().GetScriptModel();
  QTreeView view;
  view.setModel(&model);
  TRepairScriptDelegate delegate(model, nullptr);
  // The stitching tolerance: a number field.
  const QModelIndex value = model.index(0, 1, model.index(0, 0));
  ASSERT_EQ(model.RowOf(value)->GetEditorKind(), TRepairEditorKind::Float);
  // The editor has the viewport as its parent and an owner here. Being declared after the view, it
  // is destroyed first and detaches itself, so it is not deleted twice.
  std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), {}, value));
  auto* field = dynamic_cast<QLineEdit*>(editor.get());
  ASSERT_NE(field, nullptr);
  field->clear();
  // Sends one key press per character, as typing would, because setText does not pass through the
  // validator. The letter is refused and "12" remains.
  for (QChar c : QString("1a2")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
  EXPECT_EQ(field->text().toStdString(), "12");
  delegate.setModelData(field, &model, value);
  EXPECT_EQ(model.data(value, Qt::DisplayRole).toString().toStdString(), "12.000");
  EXPECT_EQ(TRepairScriptDelegate::ParseInteger("12", 7), 12);
  // A lone minus sign is no number, so the fallback 7 comes back.
  EXPECT_EQ(TRepairScriptDelegate::ParseInteger("-", 7), 7);
}

// The option fields of the script editor take only values their action can use; anything else
// leaves the option as it was and, once the editor has closed, says the input was invalid.
TEST_F(MeshRepairFrame, ScriptOptionFieldsRefuseValuesTheirActionCannotUse) {
  // One text given to the first option of an action class. Stored matters only where the text is
  // accepted; otherwise the option must keep the value it was created with.
  struct Case {
    int32_t ActionClass;
    const char* Text;
    bool Accepted;
    float Stored;
  };
  // The limits belong to the action: 0.0001 is too small for class 1 but accepted by class 6, and
  // 0 is accepted by class 7. A decimal comma counts as a point, and 1e999 is refused because it
  // is beyond the range of a float.
  const Case cases[] = {
      {1, "0,02", true, 0.02f},   {1, "0.0001", false, 0}, {1, "-1", false, 0},
      {1, "x", false, 0},         {6, "0.0001", true, 0.0001f}, {6, "0.00005", false, 0},
      {6, "-1", false, 0},        {6, "", false, 0},        {7, "0", true, 0},
      {7, "2.5", true, 2.5f},     {7, "-0.5", false, 0},    {7, "1e999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ActionClass) + " \"" + c.Text + "\"");
    std::unique_ptr<TRepairAction> action = RepairActionRegistrator().CreateAction(c.ActionClass);
    auto* option = dynamic_cast<TRepairActionOption_Float*>(action->GetOption(0));
    ASSERT_NE(option, nullptr);
    const float before = option->Value;
    TGUIRepairActionHandlerRepairAction row(action.get());
    Questions.clear();
    TRepairScriptDelegate::TakeFloatText(*row.GetOptionRow(0), c.Text);
    // The message is shown from the event loop and not during the call, so the pending events must
    // run before Questions is read.
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(option->Value, c.Accepted ? c.Stored : before);
    EXPECT_EQ(Questions, c.Accepted ? std::vector<std::string>{}
                                    : std::vector<std::string>{Tr("GENERAL_INVALIDINPUT")});
  }
}

TEST_F(MeshRepairFrame, ALengthIsShownAndEditedInTheUsersUnit) {
  // The option holds millimetres: 25.4 shows as 1.000 in unit 2, and entering 2 there stores 2 x
  // 25.4 = 50.8.
  TRepairActionOption_Float option(1, 25.4f);
  option.IsLength = true;
  TGUIRepairActionHandlerOption_Length row(nullptr, &option);
  SetLengthUnit(2);
  const std::string inch = row.GetValueText();
  const std::string word = GetLengthUnitName();
  row.FloatValueFieldEditResult(2);
  const float stored = option.Value;
  // The unit is a setting shared beyond this test, so the texts are collected first and unit 1 is
  // put back before the checks.
  SetLengthUnit(1);
  EXPECT_EQ(inch, "1.000 " + word);
  EXPECT_FALSE(word.empty());
  EXPECT_FLOAT_EQ(stored, 50.8f);
}

// A length's range is in millimetres: a length typed in inches is checked once converted.
TEST_F(MeshRepairFrame, ALengthIsCheckedAgainstItsRangeInMillimetres) {
  struct Case {
    int Unit;
    const char* Text;
    float Kept;
  };
  // The option starts at 2 with a range of 0.001 to 10. Five inches are 127 mm and refused, though
  // 5 alone would fit. 0.0002 inches are 0.00508 mm and accepted, though 0.0002 alone would be too
  // small.
  const Case cases[] = {
      {1, "5", 5}, {2, "5", 2}, {2, "0.1", 2.54f}, {2, "0.0002", 0.00508f}, {1, "0.0002", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Unit) + " \"" + c.Text + "\"");
    TRepairActionOption_Float option(1, 2);
    option.IsLength = true;
    option.Range = TNumberRange::Closed(0.001, 10);
    TGUIRepairActionHandlerOption_Length row(nullptr, &option);
    SetLengthUnit(c.Unit);
    Questions.clear();
    TRepairScriptDelegate::TakeFloatText(row, c.Text);
    SetLengthUnit(1);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(option.Value, c.Kept);
    // A kept value of 2, the starting value, doubles as the sign of a refusal, so no accepted case
    // may store 2.
    EXPECT_EQ(Questions.empty(), c.Kept != 2);
  }
}

TEST(TreeObjectIdCounter, AFreshCounterStartsAtOneAndCountsByOne) {
  TTreeObjectIdCounter counter;
  EXPECT_EQ(counter.Peek(), 1);
  std::vector<int32_t> ids;
  // Next returns the current number and then moves on, so 101 calls give 1 to 101 and leave 102 to
  // be seen by Peek, which does not advance.
  for (int i = 0; i < 101; ++i) ids.push_back(counter.Next());
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[100], 101);
  EXPECT_EQ(counter.Peek(), 102);
}

// Other tests of the program make rows too, so the process's counter is read before and after.
TEST_F(MeshRepairFrame, TreeObjectsTakeConsecutiveIds) {
  TRepairActionOption_Integer option(1);
  // Peek takes no number, so the first row made below must receive exactly this one.
  const int32_t first = TreeObjectIdCounter().Peek();
  EXPECT_GE(first, 1);
  std::vector<std::unique_ptr<TGUIRepairActionHandlerOption_Integer>> rows;
  for (int i = 0; i < 101; ++i)
    rows.push_back(std::make_unique<TGUIRepairActionHandlerOption_Integer>(nullptr, &option));
  EXPECT_EQ(rows[0]->Id, first);
  EXPECT_EQ(rows[100]->Id, first + 100);
  EXPECT_EQ(TreeObjectIdCounter().Peek(), first + 101);
  // Returns the text of the exception that the call throws, or an empty string when it throws
  // none, so a missing exception fails the comparison as well.
  const auto message = [&](auto call) -> std::string {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  };
  EXPECT_EQ(message([&] { rows[0]->DropDownEditResult(0); }),
            "abstract function (DropDownEditResult)");
}

}  // namespace

namespace {

// At the least width the frame asks for, each page's tab shows its whole caption.
TEST_F(MeshRepairFrame, EveryTabShowsItsWholeCaptionAtTheFramesLeastWidth) {
  ASSERT_NE(Open(), nullptr);
  TMeshRepairFrame& frame = Frame();
  // Without a parent the frame is a window of its own, so no outer layout can override the width
  // set below.
  ASSERT_EQ(frame.parentWidget(), nullptr);
  // Captions in large type, so that the tabs, not the pages, need the most room.
  QFont large = frame.font();
  large.setPointSize(18);
  frame.PageControl->tabBar()->setFont(large);
  // The hint is read after the font has changed, so that it takes the larger captions into
  // account.
  frame.resize(frame.minimumSizeHint().width(), 500);
  frame.show();
  // Showing the frame and running the pending events lets the layout settle before the tab
  // rectangles are measured.
  QApplication::processEvents();
  QTabBar* tabs = frame.PageControl->tabBar();
  ASSERT_EQ(tabs->count(), 4);
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    const QRect tab = tabs->tabRect(i);
    EXPECT_GE(tab.left(), 0);
    // QRect::right is the last column inside the rectangle, so a bar 400 wide ends at 399. The
    // next check uses the page control too, since a bar wider than its parent would be cut off.
    EXPECT_LE(tab.right(), tabs->width() - 1);
    EXPECT_LE(tab.right(), frame.PageControl->width() - 1);
    // A shortened caption can sit in a tab narrower than its full text, so the tab must be wider
    // than the whole caption.
    EXPECT_GT(tab.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
  }
  frame.hide();
}

}  // namespace
