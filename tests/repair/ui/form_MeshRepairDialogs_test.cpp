/*
 * Tests the stitching dialog and the automatic repair chooser by filling in their fields and
 * pressing their buttons. A stitching tolerance is followed from text in the current length unit
 * to the millimetres stored in the configuration, and a refused entry must leave the stored value
 * alone and the dialog unaccepted. The fixture's message handler records messages instead of
 * showing them. Length unit and configuration are shared by the whole program, so the fixture puts
 * both back after a test.
 */
#include "repair/ui/form_MeshRepairDialogs.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/RepairActions.h"
#include "shell/MessageDialogs.h"
#include "tests/shell/WidgetApplication.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MeshRepairStitchingForm : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is created, so this comes before any
    // form.
    EnsureWidgetApplication();
    ConfigHandler().RegisterAllDefaults();
    RegisterMeshRepairDefaults(ConfigHandler());
    ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t buttons) {
      Messages.push_back(text);
      Types.push_back(type);
      EXPECT_EQ(buttons, mbOK);
      return mrOk;
    });
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture and must be gone before the fixture is
    // destroyed.
    SetMessageDialogHandler(nullptr);
    SetLengthUnit(1);
    ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
  }
  static float Stored() { return ConfigHandler().GetFloat("meshrepair", "defaultstitchtolerance"); }

  std::vector<std::string> Messages;
  std::vector<uint8_t> Types;
};

TEST_F(MeshRepairStitchingForm, InInchTheFieldShowsTheUnitAndOkStoresMillimetres) {
  SetLengthUnit(2);
  TMeshRepairStitchingForm form(nullptr, false, true);
  // 0.005 mm is 0.00019685 in and is shown rounded as 0.0002. OK converts the text back, 0.0002 *
  // 25.4 = 0.00508, so confirming an untouched field still changes the stored value.
  EXPECT_EQ(form.Edit_Tolerance->text().toStdString(), "0.0002");
  form.Button_OK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_NEAR(Stored(), 0.00508f, 1e-7f);
  EXPECT_NEAR(form.Tolerance, 0.00508f, 1e-7f);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairStitchingForm, EntriesAndWhatIsStored) {
  struct Case {
    const char* text;
    float stored;
  };
  // A comma works as the decimal separator too. 0.00011 lies just above the smallest tolerance,
  // which the next test shows to be refused.
  const Case cases[] = {{"0,01", 0.01f}, {"0.25", 0.25f}, {"0.00011", 0.00011f}};
  for (const Case& c : cases) {
    // Reset for every case, so that a value stored by the previous one cannot make this one pass.
    ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
    TMeshRepairStitchingForm form(nullptr, false, false);
    form.Edit_Tolerance->setText(c.text);
    form.Button_OKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted) << c.text;
    EXPECT_FLOAT_EQ(Stored(), c.stored) << c.text;
  }
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairStitchingForm, ATooSmallToleranceIsRefused) {
  // Text that is not a number is no tolerance either.
  for (const char* text : {"0.0001", "0.00005", "0", "-1", "abc", "", "1e999"}) {
    Messages.clear();
    Types.clear();
    TMeshRepairStitchingForm form(nullptr, false, false);
    form.Edit_Tolerance->setText(text);
    form.Button_OKClick();
    // A dialog's result is 0 from the start, the same value as Rejected, so this shows that OK did
    // not accept.
    EXPECT_EQ(form.result(), 0) << text;
    EXPECT_EQ(Messages, (std::vector<std::string>{
                            StringResources().GetString("MESHREPAIR_STITCHINGFORM_INVALIDVALUE")}))
        << text;
    EXPECT_EQ(Types, std::vector<uint8_t>{mtInformation}) << text;
    EXPECT_FLOAT_EQ(Stored(), 0.005f) << text;
  }
}

// A tolerance past what a single holds is refused as too large, not as too small, with the error
// every field gives a number too large, naming the most; in inches the limit is met by a smaller
// number.
TEST_F(MeshRepairStitchingForm, ATooLargeToleranceIsRefusedAsTooLarge) {
  // The expected message is spelled out in English below, so that language has to be loaded first.
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  const auto tooLarge = [](const char* most) {
    return std::string("The value of \"Tolerance\" is too large: the most it takes is ") + most +
           "; nothing was applied.";
  };
  struct Case {
    int Unit;
    const char* Text;
    bool Refused;
  };
  // The largest single is 3.40282e38 mm, or 1.33969e37 in after dividing by 25.4. So 1.4e37 in,
  // about 3.56e38 mm, is refused, while 1e37 in, 2.54e38 mm, still fits.
  const Case cases[] = {{1, "1e40", true},  {1, "3.5e38", true}, {1, "1e38", false},
                        {2, "1,4e37", true}, {2, "1e37", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Unit) + " " + c.Text);
    SetLengthUnit(c.Unit);
    Messages.clear();
    Types.clear();
    ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
    TMeshRepairStitchingForm form(nullptr, false, false);
    form.Edit_Tolerance->setText(c.Text);
    form.Button_OKClick();
    if (c.Refused) {
      EXPECT_EQ(Messages,
                std::vector<std::string>{tooLarge(c.Unit == 2 ? "1.33969e+37 in" : "3.40282e+38 mm")});
      // Shown as an error, whereas a tolerance that is too small is reported as information.
      EXPECT_EQ(Types, std::vector<uint8_t>{mtError});
      EXPECT_EQ(form.result(), 0);
      EXPECT_FLOAT_EQ(Stored(), 0.005f);
    } else {
      EXPECT_TRUE(Messages.empty());
      EXPECT_EQ(form.result(), QDialog::Accepted);
    }
  }
}

TEST_F(MeshRepairStitchingForm, FlagsAndTheSelection) {
  // The second argument asks for the selected triangles only, the third tells whether there is a
  // selection. Without one the request is dropped and the box is disabled.
  TMeshRepairStitchingForm noSelection(nullptr, true, false);
  EXPECT_FALSE(noSelection.CheckBox_OnlySelectedTriangles->isEnabled());
  EXPECT_FALSE(noSelection.CheckBox_OnlySelectedTriangles->isChecked());
  EXPECT_FALSE(noSelection.CheckBox_VerifyOrientation->isChecked());

  TMeshRepairStitchingForm fromMenu(nullptr, true, true);
  EXPECT_TRUE(fromMenu.CheckBox_OnlySelectedTriangles->isEnabled());
  EXPECT_TRUE(fromMenu.CheckBox_OnlySelectedTriangles->isChecked());
  fromMenu.CheckBox_VerifyOrientation->setChecked(true);
  fromMenu.Button_OKClick();
  EXPECT_TRUE(fromMenu.OnlySelected);
  // The flag is the opposite of the check box: ticking it gives false, leaving it empty gives
  // true, as the plain form below shows.
  EXPECT_FALSE(fromMenu.RespectOrientation);

  TMeshRepairStitchingForm plain(nullptr, false, true);
  EXPECT_FALSE(plain.CheckBox_OnlySelectedTriangles->isChecked());
  plain.Button_OKClick();
  EXPECT_FALSE(plain.OnlySelected);
  EXPECT_TRUE(plain.RespectOrientation);

  // The OK clicks above also wrote the tolerance, so a known value is stored before testing that
  // Cancel keeps it.
  ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
  TMeshRepairStitchingForm cancelled(nullptr, false, true);
  cancelled.Edit_Tolerance->setText("0.5");
  cancelled.Button_Cancel->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_FLOAT_EQ(Stored(), 0.005f);
}

// Automatic Repair opens the chooser and only fills its list: title and buttons are there
// without being asked for.
TEST(Form_Autorepair, ComesWithItsTitleAndButtonTexts) {
  EnsureWidgetApplication();
  // The texts are added before the form is built, since nothing here calls Translate afterwards.
  StringResources().AddString("MESHREPAIR_AUTOREPAIRFORM_CAPTION", "Automatic Repair");
  StringResources().AddString("GENERAL_EXECUTE", "Execute");
  StringResources().AddString("GENERAL_CANCEL", "Cancel");
  TForm_Autorepair form;
  form.AddScriptName("Default Repair");
  EXPECT_EQ(form.windowTitle().toStdString(), "Automatic Repair");
  EXPECT_EQ(form.Button_Execute->text().toStdString(), "Execute");
  EXPECT_EQ(form.Button_Cancel->text().toStdString(), "Cancel");
}

TEST(Form_Autorepair, ListsTheScriptsFirstSelected) {
  EnsureWidgetApplication();
  ConfigHandler().RegisterAllDefaults();
  RegisterMeshRepairDefaults(ConfigHandler());
  StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR1", "Default Repair");
  StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR2", "Simple Repair");
  StringResources().AddString("MESHREPAIR_AUTOREPAIRFORM_CAPTION", "Automatic Repair");
  TRepairActionHandler handler;
  handler.AddDefaultScripts();
  TRepairActionList* user = handler.AddScript(false);
  // The name ends in a two-byte UTF-8 character, which must come through the list unchanged. A hex
  // escape runs on over following hex digits, so take care when adding text after it.
  user->Name = "Meine Reparatur \xc3\xa4";
  user->FileName = "script1.repair";

  TForm_Autorepair form;
  form.Translate();
  EXPECT_EQ(form.windowTitle().toStdString(), "Automatic Repair");
  // Names go in by script order, so a row in the list is also the index of its script in the
  // handler.
  for (int32_t i = 0; i < handler.GetScriptCount(); ++i)
    form.AddScriptName(handler.GetScript(i)->GetName());
  ASSERT_EQ(form.ListBox_AutoRepairscripts->count(), 3);
  EXPECT_EQ(form.ListBox_AutoRepairscripts->item(0)->text().toStdString(), "Default Repair");
  EXPECT_EQ(form.ListBox_AutoRepairscripts->item(1)->text().toStdString(), "Simple Repair");
  EXPECT_EQ(form.ListBox_AutoRepairscripts->item(2)->text().toStdString(),
            "Meine Reparatur \xc3\xa4");
  EXPECT_EQ(form.ListBox_AutoRepairscripts->currentRow(), 0);

  form.ListBox_AutoRepairscripts->setCurrentRow(2);
  form.Button_Execute->click();
  EXPECT_EQ(form.SelectedIndex, 2);
  EXPECT_EQ(form.result(), QDialog::Accepted);

  form.Button_Cancel->click();
  // Cancel overwrites the 2 left by Execute, so an earlier choice cannot be mistaken for a current
  // one.
  EXPECT_EQ(form.SelectedIndex, -1);
  EXPECT_EQ(form.result(), QDialog::Rejected);

  form.ClearScripts();
  EXPECT_EQ(form.ListBox_AutoRepairscripts->count(), 0);
  form.AddScriptName("again");
  // The first name added to an emptied list is selected again, so Execute has a row to work with.
  EXPECT_EQ(form.ListBox_AutoRepairscripts->currentRow(), 0);
}

}  // namespace
