// The boolean workbench's frame on Qt's offscreen platform: tolerance fields in the display
// unit, drops between the lists, the lists following the roles, the noise-shell controls
// around the operations, and the texts of the screen.
#include "tests/boolean3d/ui/BooleanWorkbenchFixture.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "tests/shell/ScreenTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace booleantest;

// Drives the frame by writing its fields and boxes and calling its click, drag and drop handlers
// directly, then reads back the widgets, the stored settings, the parts' roles and the recorded
// messages. Tests about parts add them first and then activate the workbench, because activation
// hands out the roles that fill the two lists. A role changed on the module itself reaches the
// lists and buttons through a status update, by the event or by a direct call. Settings and the
// length unit belong to the process: the base fixture resets the settings before a test, and the
// unit is put back after it.
class BooleanFrame : public BooleanWorkbench {
protected:
  void TearDown() override {
    // The unit outlives the test, and the base SetUp does not set it. Without this, a test that
    // switched to inches would leave later tests reading millimetre expectations from inch fields.
    SetLengthUnit(1);
    BooleanWorkbench::TearDown();
  }
  float Stored(const char* group, const char* key) { return ConfigHandler().GetFloat(group, key); }
};

TEST_F(BooleanFrame, ToleranceFieldsShowAndStoreInTheDisplayUnit) {
  TConfigHandler& config = ConfigHandler();
  // As made: undo and apply wait for a result.
  EXPECT_TRUE(Frame->UndoButton->isHidden());
  EXPECT_TRUE(Frame->ApplyButton->isHidden());
  // Millimetres: the noise-shell tolerance in cubic centimetres.
  config.SetString("boolean", "filtershellstolerance", "0.1", true);
  Frame->Translate();
  // The setting holds cubic millimetres and the field shows cubic centimetres with five decimals:
  // 0.1 / 1000 = 0.0001, shown as 0.00010.
  EXPECT_EQ(Frame->Edit_Tolerance2->text().toStdString(), "0.00010");
  EXPECT_EQ(Frame->Label_Units1->text().toStdString(), GetLengthUnitName());
  EXPECT_EQ(Frame->Label_Units2->text().toStdString(), GetVolumeUnitNameCm());
  struct Case {
    const char* text;
    float stored;
  };
  // Text that gives no volume stores nothing.
  const Case volumes[] = {{"1", 1000}, {"no number", 1000}, {"0,5", 500}, {"", 500}};
  // The rows build on one another: "1" stores 1 * 1000, "no number" must leave that 1000, "0,5"
  // with a decimal comma stores 500, and the empty text must leave the 500.
  for (const Case& c : volumes) {
    // No editingFinished is emitted here, so a value that arrives in the settings was stored by
    // the change of text alone.
    Frame->Edit_Tolerance2->setText(c.text);
    EXPECT_FLOAT_EQ(Stored("boolean", "filtershellstolerance"), c.stored) << c.text;
  }
  // The fields written by the frame itself store nothing, though five places round the value.
  config.SetString("boolean", "filtershellstolerance", "0.3456", true);
  config.SetString("module_boolean", "removedegeneratefacestolerance", "0.0012345", true);
  Frame->ModuleActivated();
  // 0.3456 / 1000 = 0.0003456 rounds to 0.00035. Had showing it stored it again, the setting would
  // now be 0.35, which the check against 0.3456 below would catch.
  EXPECT_EQ(Frame->Edit_Tolerance2->text().toStdString(), "0.00035");
  EXPECT_EQ(Frame->Edit_Tolerance1->text().toStdString(), "0.00123");
  EXPECT_FLOAT_EQ(Stored("boolean", "filtershellstolerance"), 0.3456f);
  EXPECT_FLOAT_EQ(Stored("module_boolean", "removedegeneratefacestolerance"), 0.0012345f);

  // Inches: the degenerate-face tolerance in inches.
  SetLengthUnit(2);
  // The setting stays in millimetres whatever the display unit: 0.0254 / 25.4 = 0.001 inch.
  config.SetFloat("module_boolean", "removedegeneratefacestolerance", 0.0254f, true);
  Frame->Translate();
  EXPECT_EQ(Frame->Edit_Tolerance1->text().toStdString(), "0.00100");
  // Inches typed are stored as millimetres: 0.002 * 25.4 = 0.0508 and 0.01 * 25.4 = 0.254. The "x"
  // has to leave the 0.254 of the row before it.
  const Case lengths[] = {{"0,002", 0.0508f}, {"0.01", 0.254f}, {"x", 0.254f}};
  for (const Case& c : lengths) {
    Frame->Edit_Tolerance1->setText(c.text);
    EXPECT_FLOAT_EQ(Stored("module_boolean", "removedegeneratefacestolerance"), c.stored) << c.text;
  }
  // One cubic inch is 25.4 * 25.4 * 25.4 = 16387.064 cubic millimetres, so with inches set the
  // volume field shows cubic inches and reads exactly 1.
  config.SetFloat("boolean", "filtershellstolerance", 16387.064f, true);
  Frame->Translate();
  EXPECT_EQ(Frame->Edit_Tolerance2->text().toStdString(), "1.00000");
}

// Both tolerances take effect as typed while they are numbers the operations can use; a field
// left on anything else says the input is invalid and shows the stored tolerance again.
TEST_F(BooleanFrame, AToleranceFieldLeftOnWhatIsNoToleranceIsRefused) {
  TConfigHandler& config = ConfigHandler();
  const std::string invalid = StringResources().GetString("GENERAL_INVALIDINPUT");
  struct Case {
    const char* Field;
    const char* Text;
    bool Accepted;
    float Stored;
  };
  // Zero separates the two fields: it is a valid noise-shell tolerance but no valid
  // degenerate-face tolerance. Refused rows expect the starting values 0.001 and 100, while an
  // accepted "0.5" is in cubic centimetres and becomes 500.
  const Case cases[] = {
      {"degenerate faces", "0,002", true, 0.002f}, {"degenerate faces", "-1", false, 0.001f},
      {"degenerate faces", "0", false, 0.001f},    {"degenerate faces", "abc", false, 0.001f},
      {"noise shells", "0", true, 0},              {"noise shells", "0.5", true, 500},
      {"noise shells", "abc", false, 100},         {"noise shells", "-1", false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " \"" + c.Text + "\"");
    // Both settings go back to known values for each row, and ModuleActivated then writes them
    // into the fields. A refused text can so be compared with the field's own formatting of the
    // stored value.
    config.SetFloat("module_boolean", "removedegeneratefacestolerance", 0.001f, true);
    config.SetFloat("boolean", "filtershellstolerance", 100, true);
    Frame->ModuleActivated();
    const bool degenerate = std::string(c.Field) == "degenerate faces";
    QLineEdit* field = degenerate ? Frame->Edit_Tolerance1 : Frame->Edit_Tolerance2;
    const QString before = field->text();
    Messages.clear();
    field->setText(c.Text);
    // Qt emits editingFinished on Enter or when the field loses focus, not on setText, so leaving
    // the field is played by hand.
    emit field->editingFinished();
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(degenerate ? Stored("module_boolean", "removedegeneratefacestolerance")
                               : Stored("boolean", "filtershellstolerance"),
                    c.Stored);
    EXPECT_EQ(Messages, c.Accepted ? std::vector<std::string>{}
                                   : std::vector<std::string>{invalid});
    // An accepted text stays as typed, such as "0,002" with its comma; it is not rewritten to five
    // decimals. A refused one gives way to what the field showed before.
    EXPECT_EQ(field->text(), c.Accepted ? QString(c.Text) : before);
  }
}

TEST_F(BooleanFrame, TheCheckBoxesStoreTheirStateAndEnableTheirTolerances) {
  struct Case {
    QCheckBox* box;
    std::function<void()> click;
    const char* group;
    const char* key;
    QWidget* edit;
    QWidget* label;
  };
  // The third box governs no tolerance. Its null widgets send the loop to the module's own answer
  // about removing the originals instead.
  const Case cases[] = {
      {Frame->CheckBox_RemoveDegenerateFaces,
       [this] { Frame->CheckBox_RemoveDegenerateFacesClick(); }, "module_boolean",
       "removedegeneratefaces", Frame->Edit_Tolerance1, Frame->Label_Tolerance1},
      {Frame->CheckBox_FilterNoiseShells, [this] { Frame->CheckBox_FilterNoiseShellsClick(); },
       "boolean", "filtershells", Frame->Edit_Tolerance2, Frame->Label_Tolerance2},
      {Frame->CheckBox_RemoveOriginalParts, [this] { Frame->CheckBox_RemoveOriginalPartsClick(); },
       "module_boolean", "removeoriginalparts", nullptr, nullptr},
  };
  for (const Case& c : cases)
    for (const bool checked : {true, false, true}) {
      // In Qt setChecked does not emit clicked, so the click handler is called separately on the
      // next line.
      c.box->setChecked(checked);
      c.click();
      EXPECT_EQ(ConfigHandler().GetBool(c.group, c.key), checked) << c.key;
      if (c.edit != nullptr) {
        EXPECT_EQ(c.edit->isEnabled(), checked) << c.key;
        EXPECT_EQ(c.label->isEnabled(), checked) << c.key;
      } else {
        EXPECT_EQ(Boolean->GetRemoveOriginals(), checked);
      }
    }
}

TEST_F(BooleanFrame, DropsComeOnlyFromTheOtherListAndNotWhileAResultExists) {
  AddTwoCubes();
  Activate();
  EXPECT_FALSE(Frame->ListBox_AddDragOver(Frame->ListBox_Add));
  EXPECT_TRUE(Frame->ListBox_AddDragOver(Frame->ListBox_Subtract));
  EXPECT_FALSE(Frame->ListBox_SubtractDragOver(Frame->ListBox_Subtract));
  EXPECT_TRUE(Frame->ListBox_SubtractDragOver(Frame->ListBox_Add));
  EXPECT_FALSE(Frame->ListBox_SubtractDragOver(nullptr));

  // Both parts start green, so row 1 of the add list is B. Selecting it is enough to enable the
  // move towards the other list and leave the opposite move disabled.
  Frame->ListBox_Add->item(1)->setSelected(true);
  EXPECT_TRUE(Frame->MoveToSubtractButton->isEnabled());
  EXPECT_FALSE(Frame->MoveToAddButton->isEnabled());
  // Dropped onto its own list: nothing moves.
  Frame->ListBox_AddDragDrop(Frame->ListBox_Add);
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleGreen);
  // A drop moves the selected rows of the list it came from: B turns red and A, not selected,
  // stays green.
  Frame->ListBox_SubtractDragDrop(Frame->ListBox_Add);
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleRed);
  EXPECT_EQ(Items(Frame->ListBox_Add), std::vector<std::string>{"A"});
  EXPECT_EQ(Items(Frame->ListBox_Subtract), std::vector<std::string>{"B"});

  Frame->SubtractButtonClick();
  ASSERT_TRUE(Boolean->HasResult());
  Frame->ListBox_Subtract->item(0)->setSelected(true);
  // The row is selected and comes from the other list, so the existing result is what has to stop
  // this drop.
  Frame->ListBox_AddDragDrop(Frame->ListBox_Subtract);
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleRed);
  Frame->UndoButtonClick();
  // Selected once more, so that the move has a row to work on whatever the undo did to the list.
  Frame->ListBox_Subtract->item(0)->setSelected(true);
  Frame->MoveToAddClick();
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleGreen);
  EXPECT_EQ(Items(Frame->ListBox_Add), (std::vector<std::string>{"A", "B"}));
}

TEST_F(BooleanFrame, TheListsFollowRoleChangesFromTheView) {
  AddTwoCubes();
  Activate();
  // What a click on a part does, without the display that picking needs.
  Boolean->SetPartRole(A->GetID(), true);
  // Setting the role on the module is followed by this event, on which the frame reads the roles
  // again, refills its lists and enables subtract in place of add.
  ModuleEventHandler().CallSimple("boolean_updatestatus");
  EXPECT_EQ(Items(Frame->ListBox_Add), std::vector<std::string>{"B"});
  EXPECT_EQ(Items(Frame->ListBox_Subtract), std::vector<std::string>{"A"});
  EXPECT_FALSE(Frame->AddButton->isEnabled());
  EXPECT_TRUE(Frame->SubtractButton->isEnabled());
}

// A log longer than its box keeps the newest line in sight, as appending would: the text
// cursor at its end and the box scrolled down, after a line is logged and after the line about
// the result comes or goes.
TEST_F(BooleanFrame, TheNewestLogLineStaysInSight) {
  A = AddPart("A", MakeBox({0, 0, 0}, {1, 1, 1}));
  // B encloses A on every side, so A minus B is empty and brings the extra log line this test
  // needs.
  B = AddPart("B", MakeBox({-1, -1, -1}, {2, 2, 2}));
  Frame->resize(400, 700);
  Frame->show();
  Activate();
  for (int32_t i = 0; i < 60; ++i) Frame->AddLogLine("line " + std::to_string(i));
  const QPlainTextEdit* memo = Frame->Memo_Lines;
  const QScrollBar* bar = memo->verticalScrollBar();
  const auto inSight = [&](const char* when) {
    QApplication::processEvents();
    EXPECT_TRUE(memo->textCursor().atEnd()) << when;
    // Without a scroll range the next check would hold trivially as 0 == 0. This proves that the
    // 60 lines really outgrow the box at the size set above.
    EXPECT_GT(bar->maximum(), 0) << when;
    EXPECT_EQ(bar->value(), bar->maximum()) << when;
  };
  inSight("logged");
  Boolean->SetPartRole(B->GetID(), true);
  Frame->UpdateStatus();
  Frame->SubtractButtonClick();
  ASSERT_TRUE(Boolean->HasResult());
  inSight("with the line about the empty result");
  Frame->UndoButtonClick();
  inSight("undone");
}

TEST_F(BooleanFrame, OnlyTheFramesUndoApplyAndCancelBringTheNoiseShellControlsBack) {
  AddTwoCubes();
  Activate();
  const auto controls = [this] {
    return std::vector<bool>{Frame->CheckBox_FilterNoiseShells->isEnabled(),
                             Frame->Edit_Tolerance2->isEnabled(),
                             Frame->Label_Tolerance2->isEnabled()};
  };
  const std::vector<bool> on{true, true, true}, off{false, false, false};
  ASSERT_TRUE(Frame->CheckBox_FilterNoiseShells->isChecked());
  EXPECT_EQ(controls(), on);
  Frame->AddButtonClick();
  EXPECT_EQ(controls(), off);
  // The popup's undo leaves them.
  Boolean->DiscardResult();
  EXPECT_EQ(controls(), off);
  // The controls are still off from the discarded result, so the frame's undo after this second
  // operation is what turns them on again.
  Frame->IntersectButtonClick();
  Frame->UndoButtonClick();
  EXPECT_EQ(controls(), on);
  Frame->SubtractButtonClick();
  EXPECT_EQ(controls(), off);
  Frame->CancelButtonClick();
  EXPECT_EQ(controls(), on);
  EXPECT_EQ(Handler->GetActiveModule(), Module);
  // Unchecked, the tolerance stays off when restored.
  Frame->CheckBox_FilterNoiseShells->setChecked(false);
  Frame->CheckBox_FilterNoiseShellsClick();
  EXPECT_FALSE(ConfigHandler().GetBool("boolean", "filtershells"));
  Activate();
  Frame->AddButtonClick();
  Frame->UndoButtonClick();
  // Undo gives back the check box, but the field and its label follow the box's state and stay
  // disabled while it is unchecked.
  EXPECT_EQ(controls(), (std::vector<bool>{true, false, false}));
}

TEST_F(BooleanFrame, TheScreenIsInEnglish) {
  AddTwoCubes();
  Activate();
  // The button positions and the text faults below are judged at this size, so a change of it can
  // change their outcome.
  Frame->resize(328, 380);
  EXPECT_EQ(Frame->GroupBox_Meshes->title().toStdString(), "Parts");
  EXPECT_EQ(Frame->GroupBox_Log->title().toStdString(), "Log");
  EXPECT_EQ(Frame->GroupBox_Settings->title().toStdString(), "Settings");
  EXPECT_EQ(Frame->CheckBox_RemoveOriginalParts->text().toStdString(), "Remove Original Parts");
  EXPECT_EQ(Frame->CheckBox_RemoveDegenerateFaces->text().toStdString(), "Remove Degenerate Faces");
  EXPECT_EQ(Frame->CheckBox_FilterNoiseShells->text().toStdString(), "Filter Noise Shells");
  EXPECT_EQ(Frame->Label_ChooseAction->text().toStdString(), "Action:");
  EXPECT_EQ(Frame->Label_Tolerance1->text().toStdString(), "Tolerance:");
  EXPECT_EQ(Frame->AddButton->toolTip().toStdString(), "Unify Green Parts");
  EXPECT_EQ(Frame->SubtractButton->toolTip().toStdString(), "Subtract Red Parts from Green Parts");
  EXPECT_EQ(Frame->IntersectButton->toolTip().toStdString(), "Create Intersection of All Parts");
  EXPECT_EQ(Frame->UndoButton->toolTip().toStdString(), "Undo Calculations");
  EXPECT_EQ(Frame->ApplyButton->toolTip().toStdString(), "Apply Calculations");
  EXPECT_EQ(Frame->CancelButton->toolTip().toStdString(), "Cancel");
  // Undo sits where intersect does, apply where subtract does.
  EXPECT_EQ(Frame->UndoButton->pos(), Frame->IntersectButton->pos());
  EXPECT_EQ(Frame->ApplyButton->pos(), Frame->SubtractButton->pos());
  EXPECT_EQ(Frame->CancelButton->x(), Frame->Panel_BooleanButtons->width() - 60);
  // Comparing with an empty list instead of counting makes a failure print the faults themselves.
  EXPECT_EQ(ScreenTextFaults(Frame), std::vector<std::string>{});
}

}  // namespace
