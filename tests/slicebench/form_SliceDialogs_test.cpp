/*
 * Drives the slicing dialog, the boolean operations dialog and the slice settings page from code:
 * fields are filled, click handlers are called directly, and results are read back from the
 * request, the entry list or the configuration. The slicing tests share a fixture that owns the
 * request a dialog works on and collects its messages instead of opening boxes, so a refusal is
 * checked by its exact text. Length unit, language and configuration are process-wide, so they are
 * set before a form or page is built, and changed values are put back for the tests that follow.
 */
#include "slicebench/form_SliceDialogs.h"

#include "foundation/Config.h"
#include "foundation/ModalResults.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/MessageDialogs.h"
#include "slicebench/QGS_SliceObject.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "tests/common/ProcessSettings.h"
#include "tests/scene/TreeXMLTestSupport.h"
#include "tests/shell/WidgetApplication.h"
#include "tests/slices/SliceTestHelpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QToolTip>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using treexmltest::AddTetrahedron;

// A request for one tetrahedron part of the size placed at the height.
class SlicerDialog : public treexmltest::SceneTest {
protected:
  // The order matters: the widget application has to exist before a form is built, and the
  // language is chosen before it is loaded, because captions and messages are compared with
  // English literals.
  void SetUp() override {
    SceneTest::SetUp();
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    SetLengthUnit(1);
    ConfigHandler().RegisterAllDefaults();
    ConfigHandler().SetFloat("module_default", "sliceformlayerthickness", 0.015f, true);
    // Answers each message with mrOk at once, so a refusal does not stop the test to wait for a
    // user. The lambda holds a pointer to this fixture, which is why TearDown has to take it out
    // again.
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t) {
      Messages.push_back(text);
      Types.push_back(type);
      return mrOk;
    });
  }
  // The handler goes first, since it would write into a destroyed fixture if a later test raised a
  // message. Unit and layer size are reset because tests here leave inches or another accepted
  // size behind.
  void TearDown() override {
    SetMessageDialogHandler({});
    SetLengthUnit(1);
    ConfigHandler().SetFloat("module_default", "sliceformlayerthickness", 0.015f, true);
    SceneTest::TearDown();
  }
  // The part reaches from z up to z + size: a size of 37.5 at 2.5 ends at 40. Call it before
  // building a form, which shows these heights as soon as it is constructed.
  void AddPart(float size, float z) {
    const TMMatrix placed = TMMatrix::CreateTranslationXYZ(0, 0, z);
    TQGM_MeshTreeMesh* part =
        DefaultTree().GetRootGroup()->AddMesh(&AddTetrahedron(size), "part", &placed, nullptr, true, 0);
    Request.AddMeshID(part->GetID());
  }
  // Sends one key press per character, so the text passes through the field's own key handling;
  // setText would put the whole string in without a key event. The key code stays 0 because the
  // character travels in the event's text.
  static void Type(QLineEdit* edit, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &event);
    }
  }

  // The forms get a pointer to this request, and as a fixture member it outlives the form local to
  // a test.
  TSliceObject Request;
  std::vector<std::string> Messages;
  // Filled together with Messages, so the same index belongs to the same message.
  std::vector<uint8_t> Types;
};

TEST_F(SlicerDialog, ShowsTheStoredLayerSizeAndThePartsHeights) {
  AddPart(37.5f, 2.5f);
  TQGSSliceForm form(nullptr, &Request);
  EXPECT_EQ(form.Edit_Start->text(), "2.500");
  EXPECT_EQ(form.Edit_Stop->text(), "40.000");
  EXPECT_EQ(form.Edit_Layersize->text(), "0.015");
  EXPECT_EQ(form.windowTitle(), "Slice Part");
  EXPECT_EQ(form.Label_LayerSize->text(), "Layer Size:");
  EXPECT_EQ(form.Label_Stop_Units->text().toStdString(), GetLengthUnitName());
}

// Every field keeps what is typed, as the move and rotate fields do: "1e40" does not become 140
// by a dropped "e". Start, or Return in a field, reads the whole text and refuses it.
TEST_F(SlicerDialog, EveryFieldKeepsWhatIsTypedAndReturnRefusesTheWholeText) {
  AddPart(10, 0);
  TQGSSliceForm form(nullptr, &Request);
  // The form must be shown here, because the loop below uses its visibility to prove that a
  // refused Return left it open.
  form.show();
  // The constructor has already filled the fields, and typed characters would otherwise join that
  // text.
  for (QLineEdit* edit : {form.Edit_Layersize, form.Edit_Start, form.Edit_Stop}) edit->clear();
  Type(form.Edit_Layersize, "1e40");
  Type(form.Edit_Start, "-1.5x");
  Type(form.Edit_Stop, "b7");
  EXPECT_EQ(form.Edit_Layersize->text(), "1e40");
  EXPECT_EQ(form.Edit_Start->text(), "-1.5x");
  EXPECT_EQ(form.Edit_Stop->text(), "b7");
  EXPECT_FALSE(QToolTip::isVisible());
  // A look at the dialog by hand: KORVANE_SCREENSHOTS names a folder for it.
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    form.grab().save(QString(folder) + "/slicer_typed.png");
  struct Case {
    const char* LayerSize;
    std::string Message;
  };
  // Start and Stop still hold "-1.5x" and "b7" in each case, so the cases also fix the order of
  // the checks. A bad layer size is reported first; once "0,5" passes, with the comma read as a
  // decimal point, Start is named and Stop is not reached.
  const Case cases[] = {
      {"1e40",
       "The value of \"Layer Size\" is too large: the most it takes is 10 mm; nothing was "
       "applied."},
      {"-0,5a", "Invalid Layer Size!"},
      {"0,5", "The value of \"Start\" is not a number that can be used; nothing was applied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LayerSize);
    Messages.clear();
    form.Edit_Layersize->setText(c.LayerSize);
    form.Edit_Layersize->setFocus();
    QTest::keyClick(form.Edit_Layersize, Qt::Key_Return);
    // Comparing the whole list also proves that one attempt gives one message, though several
    // fields are wrong.
    EXPECT_EQ(Messages, std::vector<std::string>{c.Message});
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    // Holds for "0,5" too: a valid layer size is not written to the request while another field is
    // refused.
    EXPECT_FLOAT_EQ(Request.LayerThickness, 0.015f);
    EXPECT_FLOAT_EQ(Request.StopZ, 10);
  }
}

// A layer is at most a centimetre thick, in either unit; an exponent is read as typed. A layer
// too thick is an error that names the most, in the unit typed, and the most named is taken.
TEST_F(SlicerDialog, TakesLayersUpToACentimetre) {
  AddPart(10, 0);
  const auto tooLarge = [](const char* most) {
    return std::string("The value of \"Layer Size\" is too large: the most it takes is ") + most +
           "; nothing was applied.";
  };
  struct Case {
    int Unit;  // 1 millimetres, 2 inches
    const char* Text;
    float Taken;  // millimetres; 0: refused as too large
  };
  // In inches the limit is 10 / 25.4 = 0.39370..., named as 0.3937. That value is 9.99998 mm and
  // is taken, while 0.394 is 10.0076 mm and is refused.
  const Case cases[] = {
      {1, "10", 10},     {1, "1e1", 10},      {1, "10,001", 0},     {1, "10.01", 0},
      {1, "140", 0},     {1, "1e40", 0},      {2, "0.39", 9.906f},  {2, "0.394", 0},
      {2, "0.3937", 9.99998f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Unit) + " " + c.Text);
    SetLengthUnit(c.Unit);
    Messages.clear();
    Types.clear();
    Request.LayerThickness = 0.015f;
    TQGSSliceForm form(nullptr, &Request);
    form.Edit_Layersize->setText(c.Text);
    form.Button_StartClick();
    if (c.Taken == 0) {
      EXPECT_EQ(Messages, std::vector<std::string>{tooLarge(c.Unit == 2 ? "0.3937 in" : "10 mm")});
      EXPECT_EQ(Types, std::vector<uint8_t>{mtError});
      EXPECT_NE(form.result(), QDialog::Accepted);
      // The form is not shown here; focusWidget still tells which child was last given the focus
      // inside it.
      EXPECT_EQ(form.focusWidget(), form.Edit_Layersize);
      EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("module_default", "sliceformlayerthickness"),
                      0.015f);
      continue;
    }
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_NEAR(Request.LayerThickness, c.Taken, 1e-4);
    // Puts the stored size back after an accepted case, since the next refused case expects to
    // find 0.015.
    ConfigHandler().SetFloat("module_default", "sliceformlayerthickness", 0.015f, true);
  }
}

// The same form is used for both attempts, so this also shows that a refused dialog can be
// corrected and started again.
TEST_F(SlicerDialog, RefusesLayersBelowATenThousandthAndOffersTheLastSizeAgain) {
  AddPart(10, 0);
  {
    TQGSSliceForm form(nullptr, &Request);
    form.Edit_Layersize->setText("0.00001");
    form.Button_StartClick();
    EXPECT_EQ(Messages, (std::vector<std::string>{"Invalid Layer Size!"}));
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(Request.LayerThickness, 0.015f);
    form.Edit_Layersize->setText("0,0001");
    form.Edit_Start->setText("2");
    form.Edit_Stop->setText("5");
    form.Button_StartClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The one message is still that of the first attempt; the accepted start added none.
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_FLOAT_EQ(Request.LayerThickness, 0.0001f);
    EXPECT_FLOAT_EQ(Request.StartZ, 2);
    EXPECT_FLOAT_EQ(Request.StopZ, 5);
  }
  // With three decimals 0.0001 shows as "0.000". Building the form must not read that rounded text
  // back, or the request would drop to a thickness of 0.
  TQGSSliceForm again(nullptr, &Request);
  EXPECT_EQ(again.Edit_Layersize->text(), "0.000");
  EXPECT_FLOAT_EQ(Request.LayerThickness, 0.0001f);
}

// A layer size is a number from a ten-thousandth of a millimetre up to a centimetre, and start and
// stop are heights: a negative one is a place, an empty field or a number past a single is
// none. A refused field is named, gets the focus back, and the request stays as it was.
TEST_F(SlicerDialog, RefusesAnEmptyFieldOrANumberPastASingleAndLeavesTheRequest) {
  AddPart(10, 0);
  // This is 1e39, beyond the largest finite float of about 3.4e38.
  const std::string huge = "1" + std::string(39, '0');
  const auto none = [](const char* caption) {
    return std::string("The value of \"") + caption +
           "\" is not a number that can be used; nothing was applied.";
  };
  struct Case {
    int Field;  // 0 layer size, 1 start, 2 stop
    std::string Text;
    std::string Message;  // empty: taken
  };
  // A layer size that overflows is reported as too large because it has an upper limit; the
  // heights have none, so the same number there is not usable. The last case is the accepted one.
  const Case cases[] = {
      {0, huge,
       "The value of \"Layer Size\" is too large: the most it takes is 10 mm; nothing was "
       "applied."},
      {0, "", "Invalid Layer Size!"},
      {1, "", none("Start")},
      {1, "-" + huge, none("Start")},
      {2, huge, none("Stop")},
      {2, "-", none("Stop")},
      {1, "-1,5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Field) + " \"" + c.Text + "\"");
    // The request is shared by the cases, so it is reset to known values for the check that a
    // refusal leaves them alone.
    Request.LayerThickness = 0.015f;
    Request.StartZ = 0;
    Request.StopZ = 10;
    Messages.clear();
    TQGSSliceForm form(nullptr, &Request);
    QLineEdit* const edits[] = {form.Edit_Layersize, form.Edit_Start, form.Edit_Stop};
    edits[c.Field]->setText(QString::fromStdString(c.Text));
    // Moves the focus away from the field under test, so finding it there afterwards proves that
    // the refusal put it back.
    form.Button_Start->setFocus();
    form.Button_StartClick();
    if (c.Message.empty()) {
      EXPECT_TRUE(Messages.empty());
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_FLOAT_EQ(Request.StartZ, -1.5f);
      continue;
    }
    EXPECT_EQ(Messages, std::vector<std::string>{c.Message});
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.focusWidget(), edits[c.Field]);
    EXPECT_FLOAT_EQ(Request.LayerThickness, 0.015f);
    EXPECT_FLOAT_EQ(Request.StartZ, 0);
    EXPECT_FLOAT_EQ(Request.StopZ, 10);
    EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("module_default", "sliceformlayerthickness"), 0.015f);
  }
}

// 0.015 mm is 0.00059 inch, which three decimals show as 0.001. Start reads the field's text, so
// the part is sliced at 0.001 x 25.4 = 0.0254 mm and not at the stored 0.015.
TEST_F(SlicerDialog, InInchesTheDefaultShowsRoundedAndSlicesAtOneThousandthInch) {
  AddPart(25.4f, 0);
  SetLengthUnit(2);
  ASSERT_FLOAT_EQ(LengthUnitFactor.load(), 25.4f);
  TQGSSliceForm form(nullptr, &Request);
  EXPECT_EQ(form.Edit_Layersize->text(), "0.001");
  EXPECT_EQ(form.Edit_Stop->text(), "1.000");
  form.Button_StartClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_NEAR(Request.LayerThickness, 0.0254f, 1e-6);
  EXPECT_NEAR(Request.StopZ, 25.4f, 1e-4);
}

TEST(BooleanDialog, EntriesChangeSidesButNeverPlaces) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  // Declared before the list and the form and therefore destroyed after them; it takes over the
  // files that the entries are made from.
  TQGS_SliceManager manager;
  TQGS_SliceFileList list;
  for (const char* name : {"a", "b", "c"})
    list.AddEntry(*manager.AddSliceFile(
                      std::make_unique<slicetest::TMemorySliceFile>(std::vector<float>{0})),
                  name, nullptr);
  TSliceManagerBooleanTransformationForm form(nullptr, list);
  EXPECT_EQ(form.windowTitle(), "Boolean Operations");
  EXPECT_EQ(form.Label_Listbox_Add->text(), "Add:");
  EXPECT_EQ(form.Button_OK->text(), "Boolean");
  // Joins the item texts; with one-letter names a single string shows both which entries a box
  // holds and their order.
  const auto texts = [](QListWidget* box) {
    std::string text;
    for (int i = 0; i < box->count(); ++i) text += box->item(i)->text().toStdString();
    return text;
  };
  form.ListBox_Add->item(0)->setSelected(true);
  form.ListBox_Add->item(2)->setSelected(true);
  form.Button_AddtoSubtractClick();
  EXPECT_EQ(texts(form.ListBox_Add), "b");
  EXPECT_EQ(texts(form.ListBox_Subtract), "ac");
  // Moving an entry to the subtract side sets its Invert flag and leaves its index in the list
  // alone.
  EXPECT_EQ(list.GetEntry(0)->Invert, 1);
  EXPECT_EQ(list.GetEntry(1)->Invert, 0);
  form.ListBox_Subtract->item(0)->setSelected(true);
  form.ListBox_Subtract->item(1)->setSelected(true);
  form.Button_SubtractToAddClick();
  // The entries return to their list order. Appending them to the box would have given "bac".
  EXPECT_EQ(texts(form.ListBox_Add), "abc");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetEntry(i)->Invert, 0);
  // Item 1 of the box is "b"; deleting it removes the entry from the list itself, not just from
  // the box.
  form.ListBox_Add->item(1)->setSelected(true);
  form.Button_DeleteClick();
  EXPECT_EQ(texts(form.ListBox_Add), "ac");
  EXPECT_EQ(list.GetCount(), 2);
  // Confirmed is true here without a click on OK, and Cancel turns it false.
  EXPECT_TRUE(form.Confirmed);
  form.Button_CancelClick();
  EXPECT_FALSE(form.Confirmed);
}

}  // namespace

#include "slicebench/SettingGUIHandler_Laminor.h"

namespace {

TEST(LaminorSettingsPage, ListsTheColoursThenPrehatchSizeXYAndTheTolerance) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ConfigHandler().RegisterAllDefaults();
  SetLengthUnit(1);
  TGUISettingHandlerModule_Laminor page;
  // The page is titled as the slice workbench is called in the main menu.
  EXPECT_EQ(page.GetCaption(), "Slices");
  EXPECT_EQ(page.GetCaption(), StringResources().GetString("MENU_LAMINOR_SLICES"));
  EXPECT_EQ(page.GetIconName(), "option_slice");
  EXPECT_EQ(page.GetSortOrder(), 500);
  // Stops the test on a wrong count, because the indices 1 to 4 are used below.
  ASSERT_EQ(page.GetSettingCount(), 5);
  EXPECT_NE(dynamic_cast<TGUISettingHandlerColorGroupSetting*>(page.GetSetting(0)), nullptr);
  EXPECT_EQ(page.GetSetting(0)->GetChildCount(), 9);
  std::vector<std::string> captions;
  // Starts at 1 because setting 0 is the colour group, checked by its type above.
  for (int i = 1; i < 5; ++i) captions.push_back(page.GetSetting(i)->GetCaption());
  EXPECT_EQ(captions, (std::vector<std::string>{"Prehatch Grid Size", "Prehatch X", "Prehatch Y",
                                                "Default Point Reduction Tolerance"}));
  auto* size = dynamic_cast<TGUISettingHandlerSetting_Laminor_Prehatch_Size*>(page.GetSetting(1));
  ASSERT_NE(size, nullptr);
  EXPECT_FLOAT_EQ(size->Value, 0.01f);
  auto* tolerance = dynamic_cast<TGUISettingHandlerSetting_Laminor_PointreductionTolerance*>(
      page.GetSetting(4));
  ASSERT_NE(tolerance, nullptr);
  EXPECT_FLOAT_EQ(tolerance->Value, 0.05f);
  // Saving writes the edited values back.
  size->Value = 0.02f;
  auto* y = dynamic_cast<TGUISettingHandlerSetting_ShowPrehtach_Y*>(page.GetSetting(3));
  ASSERT_NE(y, nullptr);
  y->Value = false;
  page.SaveValues();
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("setting_laminor", "laminorprehatchsize"), 0.02f);
  EXPECT_FALSE(ConfigHandler().GetBool("setting_laminor", "laminorshowprehatch_y"));
  // X was not edited, so a mix-up of the two keys would show here.
  EXPECT_TRUE(ConfigHandler().GetBool("setting_laminor", "laminorshowprehatch_x"));
  // Restores the configuration, as the next test expects to find 0.01.
  ConfigHandler().SetFloat("setting_laminor", "laminorprehatchsize", 0.01f, true);
  ConfigHandler().SetBool("setting_laminor", "laminorshowprehatch_y", true, true);
}

// A typed value outside its setting's range leaves the setting as it was. The prehatch grid size
// (0.001 to 100) is a plain number; the point reduction tolerance (0 to 10 mm) is a length, typed
// in the user's unit and checked in millimetres.
TEST(LaminorSettingsPage, ATypedValueOutsideItsRangeIsRefused) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ConfigHandler().RegisterAllDefaults();
  struct Case {
    int Setting;
    int Unit;
    float Typed;
    float Kept;
  };
  // Both upper limits belong to their ranges: 100 and 10 are taken. For the tolerance, 1 inch is
  // 25.4 mm and refused, while 0.1 inch is kept as 2.54 mm.
  const Case cases[] = {
      {1, 1, 100.5f, 0.01f}, {1, 1, 100, 100},     {1, 1, 99.5f, 99.5f},
      {4, 1, 10.5f, 0.05f},  {4, 1, 10, 10},       {4, 2, 1, 0.05f},     {4, 2, 0.1f, 2.54f},
  };
  // The two kinds of setting have no common Value here, so the type is tried. The second cast is
  // to a reference and throws on another type instead of giving null.
  const auto stored = [](const TGUISettingHandlerSetting* setting) {
    if (const auto* number = dynamic_cast<const TGUISettingHandlerSetting_Float_Value*>(setting))
      return number->Value;
    return dynamic_cast<const TGUISettingHandlerSetting_Length_Value&>(*setting).Value;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Setting) + " unit " + std::to_string(c.Unit) + " typed " +
                 std::to_string(c.Typed));
    // Set before the page is built and restored at the end of each pass, after the page is gone. A
    // new page per case, never saved, keeps one typed value out of the next case.
    const TScopedLengthUnit unit(c.Unit);
    TGUISettingHandlerModule_Laminor page;
    TGUISettingHandlerSetting* setting = page.GetSetting(c.Setting);
    setting->FloatValueFieldEditResult(c.Typed);
    EXPECT_FLOAT_EQ(stored(setting), c.Kept);
  }
}

}  // namespace
