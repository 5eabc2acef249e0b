/*
 * Drives the move, rotate, scale, mirror and copy dialogs without a user, and checks the grid
 * arithmetic behind the copy dialog. A typical test builds a form around an outbox, writes into
 * its public fields, calls Perform() or DuplicateClick(), then reads GetModalResult(): 1 means the
 * dialog was confirmed, 2 that it was not. Refusals are caught by the fixture, which collects
 * message texts instead of showing them. The configuration, the length unit and the message
 * handler are shared by the whole process, so tests that change stored settings write them back at
 * their end, and the fixture resets the other two.
 */
#include "shell/form_CopyParts.h"
#include "shell/form_Model_Transform.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/Module_Default.h"

#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Takes the minimum corner first, then the maximum. Nothing orders the two corners, so the caller
// must pass each minimum no greater than its maximum.
TOutboxRecord BoxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
  TOutboxRecord box{};
  box.Minimum.x = x0;
  box.Minimum.y = y0;
  box.Minimum.z = z0;
  box.Maximum.x = x1;
  box.Maximum.y = y1;
  box.Maximum.z = z1;
  return box;
}

// Gives the three fields in X, Y, Z order as plain strings, so one comparison covers all axes and
// a failure prints the three texts together.
std::vector<std::string> Texts(const std::array<QLineEdit*, 3>& edits) {
  return {edits[0]->text().toStdString(), edits[1]->text().toStdString(),
          edits[2]->text().toStdString()};
}

// GoogleTest builds a new fixture object for each test, so Messages starts empty there. A test
// that loops over several cases in one body has to clear it itself on each pass.
class TransformDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt aborts when a widget is constructed without a QApplication, so this has to come before
    // any form is built.
    EnsureWidgetApplication();
    // The expected messages in the tests are English sentences, so the language is fixed here
    // before the strings are loaded.
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    RegisterModuleDefaults_Default(ConfigHandler());
    SetLengthUnit(1);
    // Replaces the message box: the text is kept for the test to compare and mrOk is returned at
    // once, so no test waits for a click.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      return mrOk;
    });
  }
  void TearDown() override {
    // The handler set in SetUp holds a pointer to this fixture, which is destroyed after the test.
    // Left in place, it would write into a dead object at the next message.
    SetMessageDialogHandler({});
    SetLengthUnit(1);
  }
  // Texts of the messages raised so far, in order. Comparing the whole vector also proves that a
  // refusal is reported once, not twice.
  std::vector<std::string> Messages;
};

// The fill buttons round towards plus infinity at the last decimal shown, and this covers both
// signs: -12.345 becomes -12.34, while 3.001 becomes 3.01. Rounding to nearest would give 3.00 for
// the second.
TEST_F(TransformDialogs, FillButtonsRoundUpOnTheDisplayStep) {
  TModelTranslateForm form(true, {}, "gear", 1, BoxOf(12.345f, -3.001f, 4.5f, 20, 5, 10));
  EXPECT_EQ(form.Edit_SelectedParts->text().toStdString(), "gear");
  form.ToOrigin();
  EXPECT_EQ(Texts(form.Edit), (std::vector<std::string>{"-12.34", "3.01", "-4.50"}));
  // Moving to the bottom concerns Z alone: X and Y go to 0.00 and the box minimum of 4.5 gives
  // -4.50.
  form.ToBottom();
  EXPECT_EQ(Texts(form.Edit), (std::vector<std::string>{"0.00", "0.00", "-4.50"}));
  // The centre is (16.1725, 0.9995, 7.25). Negated and rounded up to two decimals, that reads
  // -16.17, -0.99 and -7.25.
  form.CenterToOrigin();
  EXPECT_EQ(Texts(form.Edit), (std::vector<std::string>{"-16.17", "-0.99", "-7.25"}));
  // In absolute mode the fields hold a destination rather than a distance, so the same button now
  // writes 0.00 for Z instead of -4.50.
  form.RadioButton_AbsoluteMovement->setChecked(true);
  form.ToBottom();
  EXPECT_EQ(Texts(form.Edit), (std::vector<std::string>{"0.00", "0.00", "0.00"}));
  // Inches: four decimals.
  SetLengthUnit(2);
  // Back to distances: -4.5 mm is -0.17716 in, which rounded up at the fourth decimal is -0.1771.
  form.RadioButton_RelativeMovement->setChecked(true);
  form.ToOrigin();
  EXPECT_EQ(form.Edit[2]->text().toStdString(), "-0.1771");
}

TEST_F(TransformDialogs, TranslateChecksItsBoundsAndReadsACommaAsThePoint) {
  struct Case {
    const char* X;
    bool Accepted;
    float Read;
  };
  // The limit of one million is inclusive on both signs and 0.1 beyond it is refused. A single
  // still tells 1000000.1 from 1000000, because its steps near that size are 0.0625.
  for (const Case& c : {Case{"1000000", true, 1000000.0f}, Case{"-1000000", true, -1000000.0f},
                        Case{"1000000.1", false, 0}, Case{"1,5", true, 1.5f},
                        Case{"abc", false, 0}, Case{"", false, 0}}) {
    SCOPED_TRACE(c.X);
    Messages.clear();
    // An empty name with a count of 3 makes the selection field show the count. In the first test
    // the name "gear" is shown instead.
    TModelTranslateForm form(true, {}, "", 3, BoxOf(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(form.Edit_SelectedParts->text().toStdString(), "3 parts are selected");
    form.Edit[0]->setText(c.X);
    form.Perform();
    EXPECT_EQ(form.GetModalResult(), c.Accepted ? 1 : 2);
    if (c.Accepted) {
      EXPECT_FLOAT_EQ(form.Translation.GetX(), c.Read);
      EXPECT_TRUE(Messages.empty());
    } else {
      EXPECT_EQ(Messages, std::vector<std::string>{"Please enter valid translation values."});
    }
  }
  // Absolute: the box minimum lands on the entered point.
  TModelTranslateForm form(true, {}, "", 3, BoxOf(1, 2, 3, 4, 5, 6));
  // Absolute input is turned into a distance by subtracting the box minimum: X gives 10 - 1 = 9. Y
  // was not filled in and counts as 0, so it gives 0 - 2 = -2.
  form.RadioButton_AbsoluteMovement->setChecked(true);
  form.Edit[0]->setText("10");
  form.Perform();
  EXPECT_FLOAT_EQ(form.Translation.GetX(), 9);
  EXPECT_FLOAT_EQ(form.Translation.GetY(), -2);
}

TEST_F(TransformDialogs, KeepOpenAppliesThroughTheCallbackAndShowsTheNewBox) {
  // The setting is read while the form is being built, so it has to be stored before the
  // constructor runs.
  ConfigHandler().SetBool("default", "keeptranslatedialogopen", true, true);
  int32_t calls = 0;
  // The callback stands in for the program that moves the parts. It returns the box after the
  // move, and the dialog takes its displayed position from that box: a move of 7 gives a box from
  // 7 to 8 and the text "7.00".
  TModelTranslateForm form(
      true,
      [&](const TMVector& v, bool) {
        ++calls;
        return BoxOf(v.GetX(), 0, 0, v.GetX() + 1, 1, 1);
      },
      "", 2, BoxOf(0, 0, 0, 1, 1, 1));
  EXPECT_TRUE(form.CheckBox_KeepWindowOpen->isChecked());
  form.Edit[0]->setText("7");
  form.Perform();
  EXPECT_EQ(calls, 1);
  // The move was applied, yet the result stays 2 because the dialog is kept open. The typed "7"
  // also remains, ready to be applied again.
  EXPECT_EQ(form.GetModalResult(), 2);
  EXPECT_EQ(form.Edit_CurrentPos[0]->text().toStdString(), "7.00");
  EXPECT_EQ(form.Edit[0]->text().toStdString(), "7");
  // Without a callback the box can be neither ticked nor used.
  TModelTranslateForm plain(true, {}, "", 2, BoxOf(0, 0, 0, 1, 1, 1));
  EXPECT_FALSE(plain.CheckBox_KeepWindowOpen->isChecked());
  EXPECT_FALSE(plain.CheckBox_KeepWindowOpen->isEnabled());
  // EXPECT checks record a failure and carry on, so this reset is reached even when one of them
  // fails and later tests do not inherit the setting.
  ConfigHandler().SetBool("default", "keeptranslatedialogopen", false, true);
}

TEST_F(TransformDialogs, RotateStartsOnZAndRejectsAZeroFreeAxisAndAnEmptyAngle) {
  TModelRotateForm form(true, {}, "", 2, BoxOf(0, 0, 0, 10, 20, 30), false);
  EXPECT_TRUE(form.RadioButton_Axis[2]->isChecked());
  // The rotation centre starts at the middle of the box, so a 10 x 20 x 30 box at the origin gives
  // 5, 10 and 15.
  EXPECT_EQ(Texts(form.Edit_RotationCenter), (std::vector<std::string>{"5.00", "10.00", "15.00"}));
  form.Preset(90);
  EXPECT_EQ(form.Edit_Degree->text().toStdString(), "90.00");
  struct Case {
    const char* Degree;
    std::array<const char*, 3> Axis;
    bool Accepted;
  };
  // A free axis needs a direction, so three zeros are refused while a single 0.001 is enough. The
  // angle may reach 1000000 inclusive, and an empty angle is refused rather than read as 0.
  for (const Case& c : {Case{"90", {"0", "0", "0"}, false}, Case{"90", {"0", "0", "0.001"}, true},
                        Case{"", {"1", "0", "0"}, false}, Case{"1000000", {"1", "0", "0"}, true},
                        Case{"1000001", {"1", "0", "0"}, false}}) {
    SCOPED_TRACE(c.Degree);
    Messages.clear();
    TModelRotateForm f(true, {}, "", 2, BoxOf(0, 0, 0, 10, 20, 30), false);
    // Index 3 is the free axis, after X, Y and Z. Setting a radio button from code does not emit
    // clicked(), so AxisClick() is called directly, after which the vector fields must be enabled.
    f.RadioButton_Axis[3]->setChecked(true);
    f.AxisClick();
    EXPECT_TRUE(f.Edit_AxisVector[0]->isEnabled());
    for (int i = 0; i < 3; ++i) f.Edit_AxisVector[i]->setText(c.Axis[i]);
    f.Edit_Degree->setText(c.Degree);
    f.Perform();
    EXPECT_EQ(f.GetModalResult(), c.Accepted ? 1 : 2);
    EXPECT_EQ(Messages.empty(), c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(f.AxisIndex, 3);
    } else {
      EXPECT_EQ(Messages, std::vector<std::string>{"Please enter valid rotation values."});
    }
  }
  // Z only: the axis is always Z.
  TModelRotateForm z(true, {}, "", 2, BoxOf(0, 0, 0, 1, 1, 1), true);
  EXPECT_FALSE(z.RadioButton_Axis[3]->isEnabled());
  // A disabled button can still be checked from code. Perform() must nevertheless give axis 2,
  // which shows that the restriction does not depend on the buttons alone.
  z.RadioButton_Axis[0]->setChecked(true);
  z.Perform();
  EXPECT_EQ(z.AxisIndex, 2);
}

// Typing in one field updates Factors straight away through the text change, so no Perform() is
// needed here. Row 0 holds factors, row 1 percentages and row 2 target sizes, each with one field
// per axis.
TEST_F(TransformDialogs, ScaleFieldsFollowTheLocks) {
  struct Case {
    const char* Name;
    bool FixRatio;
    bool LockXY;
    int32_t Row;
    int32_t Axis;
    const char* Text;
    std::array<float, 3> Factors;
  };
  // The box is 20 x 10 x 0, so a target X of 40 means 40 / 20 = 2, and 50 percent means 0.5. With
  // the XY lock, X and Y move together while Z stays on its own. A zero height offers nothing to
  // divide by, so a target there leaves the factor at 1.
  const Case cases[] = {
      {"fixed ratio, Y factor", true, false, 0, 1, "2", {2, 2, 2}},
      {"fixed ratio, Z factor", true, false, 0, 2, "3", {3, 3, 3}},
      {"free, target X", false, false, 2, 0, "40", {2, 1, 1}},
      {"free, smallest factor", false, false, 0, 0, "0.00001", {0.00001f, 1, 1}},
      {"free, largest factor", false, false, 0, 0, "10000000", {10000000, 1, 1}},
      {"free, a refused factor changes none", false, false, 0, 1, "-2", {1, 1, 1}},
      {"XY lock, Z percentage", false, true, 1, 2, "50", {1, 1, 0.5f}},
      {"XY lock, X factor", false, true, 0, 0, "3", {3, 3, 1}},
      {"zero height, any target", false, false, 2, 2, "5", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModelScaleForm form(true, {}, "", 2, BoxOf(0, 0, 0, 20, 10, 0), c.FixRatio, c.LockXY);
    form.Edit[c.Row][c.Axis]->setText(c.Text);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(form.Factors[i], c.Factors[i]) << i;
  }
  TModelScaleForm form(true, {}, "", 2, BoxOf(0, 0, 0, 20, 10, 5), true, false);
  // One factor has to reach the other rows and axes: Y typed as 2 gives 200.00 percent on X and Z,
  // and a target X of 20 * 2 = 40.00.
  form.Edit[0][1]->setText("2");
  EXPECT_EQ(form.Edit[1][0]->text().toStdString(), "200.00");
  EXPECT_EQ(form.Edit[1][2]->text().toStdString(), "200.00");
  EXPECT_EQ(form.Edit[2][0]->text().toStdString(), "40.00");
}

// Every number field of the four dialogs, as the user fills it in and presses the perform
// button: a number in the field's range is taken, anything else is refused with the dialog's
// message and the dialog stays open.
TEST_F(TransformDialogs, NumberFieldsRefuseWhatIsNotANumberInTheirRange) {
  const TOutboxRecord box = BoxOf(0, 0, 0, 20, 10, 5);
  using TFill = std::function<std::unique_ptr<TModelTransformForm>(const char*)>;
  const TFill translateX = [&](const char* text) {
    // std::make_unique cannot forward a bare {}, so the absent callback is passed as nullptr here,
    // where forms built directly use {}.
    auto form = std::make_unique<TModelTranslateForm>(true, nullptr, "", 2, box);
    form->Edit[0]->setText(text);
    return form;
  };
  const auto scaleField = [&](int row, int axis) {
    // The row and axis are copied because they are parameters that are gone when the returned
    // function runs. The box may be held by reference, since it lives until the end of the test.
    return TFill([&, row, axis](const char* text) {
      auto form = std::make_unique<TModelScaleForm>(true, nullptr, "", 2, box, true, false);
      form->Edit[row][axis]->setText(text);
      return form;
    });
  };
  const auto scaleCentre = [&](int axis) {
    return TFill([&, axis](const char* text) {
      auto form = std::make_unique<TModelScaleForm>(true, nullptr, "", 2, box, true, false);
      form->Edit_ScaleCenter[axis]->setText(text);
      return form;
    });
  };
  const TFill mirrorPlane = [&](const char* text) {
    auto form = std::make_unique<TModelMirrorForm>(true, nullptr, "", 2, box, true);
    // The plane field is disabled until the box is ticked, and UpdateAxisState() carries that
    // over. It also writes the field's text, so the test text must be set after it.
    form->CheckBox_MirrorCenter->setChecked(true);
    form->UpdateAxisState();
    form->Edit_PlaneAxis->setText(text);
    return form;
  };
  const std::string move = "Please enter valid translation values.";
  const std::string scale = "Please enter valid scaling values.";
  const std::string mirror = "Please enter a valid position of the mirror plane.";
  struct Case {
    const char* Field;
    TFill Fill;
    const char* Text;
    bool Accepted;
    std::string Message;
  };
  // Zero is refused for a factor and a target size, but a centre or a mirror plane is a position
  // and may be negative. A factor of 100000000 lies above the 10000000 that the lock test accepts.
  // Comma decimals appear as well, since "2,5" must be read as a number.
  const Case cases[] = {
      {"move X", translateX, "2,5", true, ""},
      {"move X", translateX, "abc", false, move},
      {"scale factor", scaleField(0, 0), "2", true, ""},
      {"scale factor", scaleField(0, 0), "-2", false, scale},
      {"scale factor", scaleField(0, 0), "0", false, scale},
      {"scale factor", scaleField(0, 0), "abc", false, scale},
      {"scale factor", scaleField(0, 0), "", false, scale},
      {"scale factor", scaleField(0, 0), "100000000", false, scale},
      {"scale percentage", scaleField(1, 1), "50", true, ""},
      {"scale percentage", scaleField(1, 1), "-200", false, scale},
      {"scale target size", scaleField(2, 2), "10", true, ""},
      {"scale target size", scaleField(2, 2), "-10", false, scale},
      {"scale target size", scaleField(2, 2), "0", false, scale},
      {"scale centre", scaleCentre(1), "1e10", false, scale},
      {"scale centre", scaleCentre(0), "x", false, scale},
      {"scale centre", scaleCentre(2), "-3", true, ""},
      {"mirror plane", mirrorPlane, "-7,5", true, ""},
      {"mirror plane", mirrorPlane, "abc", false, mirror},
      {"mirror plane", mirrorPlane, "", false, mirror},
      {"mirror plane", mirrorPlane, "1e9", false, mirror},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " \"" + c.Text + "\"");
    Messages.clear();
    // Each filler returns its own dialog type as the common base, so the checks below run
    // unchanged through Perform() and GetModalResult() for all of them.
    std::unique_ptr<TModelTransformForm> form = c.Fill(c.Text);
    form->Perform();
    EXPECT_EQ(form->GetModalResult(), c.Accepted ? 1 : 2);
    EXPECT_EQ(Messages, c.Accepted ? std::vector<std::string>{}
                                   : std::vector<std::string>{c.Message});
  }
}

TEST_F(TransformDialogs, ScaleRefusesANegativeFactorAndLeavesThePartsAlone) {
  ConfigHandler().SetBool("default", "keepscaledialogopen", true, true);
  int32_t calls = 0;
  // The scale callback receives the centre, a flag and the three factors. Counting its calls shows
  // whether parts would have been touched, which the modal result cannot tell while the dialog is
  // kept open.
  TModelScaleForm form(
      true,
      [&](const TMVector&, bool, float, float, float) {
        ++calls;
        return BoxOf(0, 0, 0, 20, 10, 5);
      },
      "", 1, BoxOf(0, 0, 0, 20, 10, 5), true, false);
  form.Edit[0][0]->setText("-2");
  // Leaving the field writes the others again, but keeps what was typed in it.
  emit form.Edit[0][0]->editingFinished();
  EXPECT_EQ(form.Edit[0][0]->text().toStdString(), "-2");
  EXPECT_EQ(form.Edit[0][1]->text().toStdString(), "1.0000");
  form.Perform();
  // The refusal has to come before the callback, and Factors must still hold 1 on each axis, so
  // that the bad text leaves no trace in what is applied next.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Messages,
            std::vector<std::string>{"Please enter valid scaling values."});
  for (float factor : form.Factors) EXPECT_FLOAT_EQ(factor, 1);
  // Typed over with a good factor, it scales about the typed centre.
  form.Edit[0][0]->setText("2");
  for (int axis = 0; axis < 3; ++axis)
    form.Edit_ScaleCenter[axis]->setText(QString::number(axis + 1));
  // Nothing has to be reset after the refusal: correcting the field is enough for the same form to
  // apply the scale, with the centre taken from the fields as (1, 2, 3).
  form.Perform();
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(form.Centre.GetX(), 1);
  EXPECT_FLOAT_EQ(form.Centre.GetY(), 2);
  EXPECT_FLOAT_EQ(form.Centre.GetZ(), 3);
  ConfigHandler().SetBool("default", "keepscaledialogopen", false, true);
}

// Scale names a refused value by putting the focus on the field that holds it, whichever row and
// axis that is.
TEST_F(TransformDialogs, ScaleFocusesTheFieldItRefuses) {
  using TField = std::function<QLineEdit*(TModelScaleForm&)>;
  const auto factorField = [](int row, int axis) {
    return TField([row, axis](TModelScaleForm& form) { return form.Edit[row][axis]; });
  };
  const auto centreField = [](int axis) {
    return TField([axis](TModelScaleForm& form) { return form.Edit_ScaleCenter[axis]; });
  };
  struct Case {
    const char* Name;
    TField Field;
    const char* Text;
  };
  const Case cases[] = {
      {"factor Y", factorField(0, 1), "-2"},
      {"percentage Z", factorField(1, 2), "-200"},
      {"target size X", factorField(2, 0), "0"},
      {"centre Y", centreField(1), "1e10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Neither the ratio nor the XY lock is set, so the text placed in one field does not drive the
    // factors of the other axes.
    TModelScaleForm form(true, {}, "", 2, BoxOf(0, 0, 0, 20, 10, 5), false, false);
    QLineEdit* field = c.Field(form);
    field->setText(c.Text);
    form.Perform();
    EXPECT_EQ(form.GetModalResult(), 2);
    // QWidget::focusWidget() gives the child that last took focus within the form, even if the
    // window is not active, so this check works although the test does not show the form.
    EXPECT_EQ(form.focusWidget(), field);
  }
}

TEST_F(TransformDialogs, MirrorPlaneFollowsTheBoxUntilTypedAndEachAxisKeepsItsOwn) {
  TModelMirrorForm form(true, {}, "", 2, BoxOf(10, 0, 0, 30, 4, 8), false);
  // Until a position is typed, the plane sits at the middle of the box on the chosen axis: (10 +
  // 30) / 2 = 20 on X and (0 + 4) / 2 = 2 on Y.
  EXPECT_EQ(form.Edit_PlaneAxis->text().toStdString(), "20.00");
  EXPECT_FALSE(form.Edit_PlaneAxis->isEnabled());
  EXPECT_FALSE(form.RadioButton_Axis[2]->isEnabled());
  form.CheckBox_MirrorCenter->setChecked(true);
  form.UpdateAxisState();
  form.Edit_PlaneAxis->setText("5");
  // The radio button is changed first and UpdateAxisState() then swaps the text. The "5" typed for
  // X must come back unchanged rather than as "5.00" or the box centre.
  form.RadioButton_Axis[1]->setChecked(true);
  form.UpdateAxisState();
  EXPECT_EQ(form.Edit_PlaneAxis->text().toStdString(), "2.00");
  form.RadioButton_Axis[0]->setChecked(true);
  form.UpdateAxisState();
  EXPECT_EQ(form.Edit_PlaneAxis->text().toStdString(), "5");
  SetLengthUnit(2);
  // The text is read in the unit in force when Perform() runs, so 1 inch is stored as 25.4 mm.
  // TearDown() returns the unit to millimetres.
  form.Edit_PlaneAxis->setText("1");
  form.Perform();
  EXPECT_EQ(form.GetModalResult(), 1);
  EXPECT_EQ(form.Axis, 0);
  EXPECT_FLOAT_EQ(form.Plane, 25.4f);
}

// Covers two plain functions that need no widgets, hence TEST without the fixture. Rows, gaps and
// sizes are all given in X, Y, Z order.
TEST(CopyPartsGrid, FreeAxesShareTheCountZYXAndTheExtentCoversTheUsedCells) {
  struct Case {
    int32_t Count;
    std::array<int32_t, 3> Rows;
    std::array<bool, 3> Free;
    std::array<int32_t, 3> Expected;
  };
  // The grid must hold at least the count, and spare cells are allowed: 5 copies on free X and Y
  // give 3 x 2 = 6. A fixed axis keeps its rows and reduces what the others must cover: 10 copies
  // with Z at 2 need 3 x 2 x 2 = 12. With no free axis the rows stay as they are, even where 2
  // cells fall short of 4 copies.
  for (const Case& c : {Case{5, {1, 1, 1}, {true, true, false}, {3, 2, 1}},
                        Case{10, {1, 1, 1}, {true, false, false}, {10, 1, 1}},
                        Case{8, {1, 1, 1}, {true, true, true}, {2, 2, 2}},
                        Case{10, {1, 1, 2}, {true, true, false}, {3, 2, 2}},
                        Case{4, {2, 1, 1}, {false, false, false}, {2, 1, 1}},
                        Case{1, {1, 1, 1}, {true, true, true}, {1, 1, 1}}}) {
    // GrowFreeAxes() changes the rows in place, so it works on a copy of the case.
    std::array<int32_t, 3> rows = c.Rows;
    GrowFreeAxes(c.Count, rows, c.Free);
    EXPECT_EQ(rows, c.Expected) << c.Count;
  }
  // Gaps lie between copies and not after the last one: three boxes of 10 with two gaps of 2 make
  // 34.
  const TOutboxRecord extent =
      ExpectedExtent(BoxOf(0, 0, 0, 10, 20, 5), {2, 2, 2}, {3, 1, 1}, 3);
  EXPECT_FLOAT_EQ(extent.Maximum.x - extent.Minimum.x, 34);
  EXPECT_FLOAT_EQ(extent.Maximum.y - extent.Minimum.y, 20);
  EXPECT_FLOAT_EQ(extent.Maximum.z - extent.Minimum.z, 5);
  // Each axis steps by its own size and gap; a full 2 x 2 x 2 grid.
  const TOutboxRecord cube = ExpectedExtent(BoxOf(0, 0, 1, 10, 20, 6), {1, 2, 3}, {2, 2, 2}, 8);
  EXPECT_FLOAT_EQ(cube.Maximum.x, 21);
  EXPECT_FLOAT_EQ(cube.Maximum.y, 42);
  EXPECT_FLOAT_EQ(cube.Minimum.z, 1);
  EXPECT_FLOAT_EQ(cube.Maximum.z, 14);
  // Only the first count cells, X innermost.
  const TOutboxRecord two = ExpectedExtent(BoxOf(0, 0, 0, 10, 20, 5), {2, 2, 2}, {2, 2, 1}, 2);
  EXPECT_FLOAT_EQ(two.Maximum.x, 22);
  EXPECT_FLOAT_EQ(two.Maximum.y, 20);
}

TEST_F(TransformDialogs, CopyDialogAdjustsTheOtherFreeAxisAndFiltersGaps) {
  ConfigHandler().SetBool("default", "duplicate_in_x", false, true);
  ConfigHandler().SetBool("default", "duplicate_in_y", true, true);
  ConfigHandler().SetBool("default", "duplicate_in_z", false, true);
  TCopyPartsForm form(false, 30, 100, 100, BoxOf(0, 0, 0, 10, 20, 5));
  // Y is the one free axis, so it takes the whole count. When X is then set by hand, Y follows as
  // the count divided by X, rounded up: 10 / 3 gives 4 and 10 / 5 gives 2.
  form.Edit_Count->setText("10");
  EXPECT_EQ(form.Rows, (std::array<int32_t, 3>{1, 10, 1}));
  form.UpDown_Rows[0]->setValue(3);
  EXPECT_EQ(form.Rows, (std::array<int32_t, 3>{3, 4, 1}));
  form.UpDown_Rows[0]->setValue(5);
  EXPECT_EQ(form.Rows, (std::array<int32_t, 3>{5, 2, 1}));
  // The count's stepper stops at 1.
  form.Edit_Count->setText("1");
  form.StepCount(false);
  EXPECT_EQ(form.Count, 1);
  // A letter cannot be typed into a gap; a sign and a comma can.
  int position = 0;
  QString text = "2a";
  EXPECT_EQ(form.Edit_Size[0]->validator()->validate(text, position), QValidator::Invalid);
  text = "-1,5";
  EXPECT_EQ(form.Edit_Size[0]->validator()->validate(text, position), QValidator::Acceptable);
  for (const char* key : {"duplicate_in_x", "duplicate_in_y", "duplicate_in_z"})
    ConfigHandler().SetBool("default", key, true, true);
}

// A gap field drops what no gap is written with, but never without a word; Return in it
// confirms the dialog as Duplicate does.
TEST_F(TransformDialogs, CopyDialogShowsADroppedCharacterAndTakesReturnAsDuplicate) {
  ConfigHandler().SetBool("default", "duplicate_in_y", false, true);
  ConfigHandler().SetBool("default", "duplicate_in_z", false, true);
  TCopyPartsForm form(false, 30, 100, 100, BoxOf(0, 0, 0, 10, 20, 5));
  form.show();
  form.CheckBox_Arrangement->setChecked(true);
  form.Edit_Count->setText("2");
  QLineEdit* gap = form.Edit_Size[0];
  gap->clear();
  gap->setFocus();
  // Sends one key press per character straight to the field, so the text passes through the same
  // input handling as real typing. setText() would skip the filter under test.
  const auto type = [gap](const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(gap, &press);
    }
  };
  // A tip left by an earlier step would make the next check pass or fail by accident. Hiding the
  // label itself takes effect at once.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "qtooltip_label") top->hide();
  type("1");
  EXPECT_FALSE(QToolTip::isVisible());
  type("e40");
  // Only the "e" is dropped and the digits after it are still taken, so "1" followed by "e40"
  // reads 140. The tip must remain visible through those later, valid keys.
  EXPECT_EQ(gap->text().toStdString(), "140");
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(),
            "The character was not taken: a number is typed here in digits, without an exponent.");
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "qtooltip_label") top->hide();

  gap->setText("3");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(gap, &enter);
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(form.GetModalResult(), 1);
  // Shows that Return ran the full confirmation, since the typed gap has reached the stored
  // settings.
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("duplicatepart", "duplicategapx"), 3);
  ConfigHandler().SetFloat("duplicatepart", "duplicategapx", 2, false);
  for (const char* key : {"duplicate_in_x", "duplicate_in_y", "duplicate_in_z"})
    ConfigHandler().SetBool("default", key, true, true);
}

TEST_F(TransformDialogs, CopyDialogShowsAnExtentBeyondThePlatformInRedAndStaysOpenOnATooSmallGrid) {
  ConfigHandler().SetBool("default", "duplicate_in_y", false, true);
  ConfigHandler().SetBool("default", "duplicate_in_z", false, true);
  // The 30 is the platform's extent along X. Three copies with gaps of 2 need 34 and turn red,
  // while one depth of 20 along Y fits within 100 and does not.
  TCopyPartsForm form(false, 30, 100, 100, BoxOf(0, 0, 0, 10, 20, 5));
  form.Edit_Count->setText("3");
  EXPECT_EQ(form.Rows, (std::array<int32_t, 3>{3, 1, 1}));
  EXPECT_EQ(form.Edit_NewSize[0]->text().toStdString(), "34.000");
  EXPECT_EQ(form.Edit_NewSize[0]->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_NE(form.Edit_NewSize[1]->palette().color(QPalette::Text), QColor(Qt::red));
  // Only X may grow here, so setting it to 5 leaves five cells for ten copies. The button is
  // disabled, and calling DuplicateClick() directly must still refuse.
  form.Edit_Count->setText("10");
  form.UpDown_Rows[0]->setValue(5);
  EXPECT_FALSE(form.Button_Duplicate->isEnabled());
  form.DuplicateClick();
  EXPECT_EQ(form.GetModalResult(), 2);
  // With automatic adjustment the dependency turns round: the count now follows the grid, and 6 x
  // 1 x 1 cells give 6 copies. These would span 70 against a platform of 30 and are still
  // accepted, so red is a warning and not a refusal.
  form.CheckBox_AutoAdjust->setChecked(true);
  form.UpDown_Rows[0]->setValue(6);
  EXPECT_EQ(form.Count, 6);
  form.DuplicateClick();
  EXPECT_EQ(form.GetModalResult(), 1);
  for (const char* key : {"duplicate_in_x", "duplicate_in_y", "duplicate_in_z"})
    ConfigHandler().SetBool("default", key, true, true);
  ConfigHandler().SetBool("module_default", "copypartsadjusttotalcount", false, false);
}

// A gap is the space between the outboxes of neighbouring copies: below 0 the copies would
// run into each other, and a number past a single has no gap to give (and is said to be too
// large, not below 0). Such a gap is named when Duplicate is pressed, the focus goes back to
// its field, the dialog stays open and the stored gaps stay as they were; 0 and a gap in inches
// are taken.
TEST_F(TransformDialogs, CopyDialogRefusesAGapBelow0OrPastASingle) {
  ConfigHandler().SetBool("default", "duplicate_in_y", false, true);
  ConfigHandler().SetBool("default", "duplicate_in_z", false, true);
  const auto refused = [](const char* axis) {
    return std::string("The value of \"Gaps (") + axis +
           ")\" must be a number not below 0; nothing was applied.";
  };
  // The most a gap takes is named in the unit typed.
  const auto tooLarge = [](const char* axis, const char* most = "3.40282e+38 mm") {
    return std::string("The value of \"Gaps (") + axis + ")\" is too large: the most it takes is " +
           most + "; nothing was applied.";
  };
  struct Case {
    int Axis;
    const char* Text;
    int32_t Unit;
    std::string Message;  // empty: taken
    float Stored;         // the gap stored after Duplicate, in millimetres
  };
  // The sign is judged before the size, so a huge negative number is reported as below 0. The
  // limit applies after conversion to millimetres: 1.4e37 in is about 3.56e38 mm, above the
  // largest single of 3.40282e38. Y and Z gaps are checked too, although the two copies lie along
  // X.
  const Case cases[] = {
      {0, "-1", 1, refused("X"), 2},
      {1, "-0,001", 1, refused("Y"), 2},
      {2, "-5", 2, refused("Z"), 2},
      {0, "1e39", 1, tooLarge("X"), 2},
      {1, "10000000000000000000000000000000000000000", 1, tooLarge("Y"), 2},
      {2, "-10000000000000000000000000000000000000000", 1, refused("Z"), 2},
      // 1.4e37 inches are past a single in millimetres.
      {0, "1.4e37", 2, tooLarge("X", "1.33969e+37 in"), 2},
      {2, "0", 1, "", 0},
      {1, "1,5", 1, "", 1.5f},
      {0, "0.5", 2, "", 12.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("axis ") + std::to_string(c.Axis) + " \"" + c.Text + "\"");
    SetLengthUnit(c.Unit);
    // Accepted cases store their gap, so each pass starts again from 2. That value also serves as
    // the proof that a refused gap was not stored.
    for (const char* key : {"duplicategapx", "duplicategapy", "duplicategapz"})
      ConfigHandler().SetFloat("duplicatepart", key, 2, false);
    Messages.clear();
    TCopyPartsForm form(false, 30, 100, 100, BoxOf(0, 0, 0, 10, 20, 5));
    form.show();
    QApplication::setActiveWindow(&form);
    form.CheckBox_Arrangement->setChecked(true);
    form.Edit_Count->setText("2");
    // setText() bypasses the validator and the filter for typed characters, so even "1e39" reaches
    // the check made by DuplicateClick().
    form.Edit_Size[c.Axis]->setText(c.Text);
    // Focus is moved off the field first; otherwise the later check could pass without the dialog
    // having moved it back.
    form.Button_Duplicate->setFocus();
    form.DuplicateClick();
    const char* const keys[3] = {"duplicategapx", "duplicategapy", "duplicategapz"};
    if (c.Message.empty()) {
      EXPECT_TRUE(Messages.empty());
      EXPECT_EQ(form.GetModalResult(), 1);
      EXPECT_NEAR(ConfigHandler().GetFloat("duplicatepart", keys[c.Axis]), c.Stored, 1e-4f);
      continue;
    }
    EXPECT_EQ(Messages, std::vector<std::string>{c.Message});
    EXPECT_EQ(form.GetModalResult(), 2);
    EXPECT_EQ(form.focusWidget(), form.Edit_Size[c.Axis]);
    for (const char* key : keys)
      EXPECT_FLOAT_EQ(ConfigHandler().GetFloat("duplicatepart", key), 2);
    // The preview keeps the gaps in effect: 10 + 2 + 10 along X.
    EXPECT_EQ(form.Edit_NewSize[0]->text().toStdString(),
              c.Unit == 1 ? "22.000" : QString::asprintf("%.3f", 22 / 25.4).toStdString());
  }
  for (const char* key : {"duplicate_in_x", "duplicate_in_y", "duplicate_in_z"})
    ConfigHandler().SetBool("default", key, true, true);
  for (const char* key : {"duplicategapx", "duplicategapy", "duplicategapz"})
    ConfigHandler().SetFloat("duplicatepart", key, 2, false);
  ConfigHandler().SetBool("module_default", "duplicatearrangeparts", false, false);
}

// The count's stepper stops at 1,000,000 copies and a typed count may go no further: a larger
// one (even one past 32 bits) leaves the count in effect and is named when Duplicate is
// pressed, with the focus back on the field; nothing is duplicated.
TEST_F(TransformDialogs, CopyDialogRefusesATypedCountPastAMillion) {
  const std::string refused =
      "The value of \"Number of Copies\" must be a whole number from 1 to 1000000; nothing was "
      "applied.";
  struct Case {
    const char* Text;
    bool Refused;
    int32_t Count;  // the count in effect afterwards
  };
  // 3000000000 does not fit in a signed 32-bit integer, whose maximum is 2147483647, so it checks
  // that the text is not wrapped or cut into some valid count. Exactly 1000000 is still taken.
  const Case cases[] = {
      {"1000001", true, 3},
      {"3000000000", true, 3},
      {"1000000", false, 1000000},
      {"4", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Messages.clear();
    TCopyPartsForm form(false, 30, 100, 100, BoxOf(0, 0, 0, 10, 20, 5));
    form.show();
    form.CheckBox_Arrangement->setChecked(false);
    // Sets a known valid count first. A refused text must leave this 3 in effect, which could not
    // be told from a default value otherwise.
    form.Edit_Count->setText("3");
    form.Edit_Count->setText(c.Text);
    EXPECT_EQ(form.Count, c.Count);
    form.Button_Duplicate->setFocus();
    form.DuplicateClick();
    if (!c.Refused) {
      EXPECT_TRUE(Messages.empty());
      EXPECT_EQ(form.GetModalResult(), 1);
      continue;
    }
    EXPECT_EQ(Messages, std::vector<std::string>{refused});
    EXPECT_EQ(form.GetModalResult(), 2);
    EXPECT_EQ(form.focusWidget(), form.Edit_Count);
  }
  // The arrangement box was changed in the loop and the dialog confirmed, so its stored setting is
  // written back for later tests.
  ConfigHandler().SetBool("module_default", "duplicatearrangeparts", false, false);
}

}  // namespace
