// The marking edit dialog in both forms: what it shows, what Save returns, the colour buttons.
#include "measure/ui/form_MarkingEdit.h"

#include "foundation/StringResources.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MessungHandler.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <memory>

namespace {

// The anchors sit at (0, 0, 0) and (3, 4, 0), so the measured distance is 5. Recalculate runs once
// both anchors are in place, because the value the dialog shows is derived from them.
std::unique_ptr<TMeshMarking> Distance() {
  auto marking = std::make_unique<TMeshMarking_Distance_PointPoint>(
      std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID::CreateNew(), TVector3f{0, 0, 1},
                                                      TVector3f{0, 0, 0}),
      std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID::CreateNew(), TVector3f{0, 0, 1},
                                                      TVector3f{3, 4, 0}));
  marking->Recalculate();
  return marking;
}

class MarkingEditForm : public ::testing::Test {
protected:
  // Qt needs an application object before the first widget is built, so that comes first; the
  // texts are set to English because the tests compare captions literally.
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
  }
};

TEST_F(MarkingEditForm, ExistingMarkingShowsItsLookAndSavesItBackUnchanged) {
  auto marking = Distance();
  // The four colours all differ, so two of them swapped on the way into or out of the form would
  // fail a check below.
  marking->Transparency = 2;
  marking->TextColor = 0x0000FF;
  marking->BorderColor = 0x00FF00;
  marking->BackgroundColor = 0x123456;
  marking->LineColor = 0x654321;
  marking->UseZBuffer = true;
  marking->ShowMeasure = false;
  marking->Annotations = {"first", "second"};
  auto form = TMarkingEditForm::CreateForMarking(nullptr, *marking);
  // The slider runs opposite to Transparency, in tenths: 10 - 2 puts it at 8, and the label shows
  // 8 * 10 = 80%.
  EXPECT_EQ(8, form->TrackBar_Transparency->value());
  EXPECT_EQ("80%", form->Label_Transparency_Value->text().toStdString());
  // The box is the inverse of UseZBuffer: true there leaves it unchecked.
  EXPECT_FALSE(form->CheckBox_ShowHiddenArrow->isChecked());
  EXPECT_FALSE(form->CheckBox_ShowValue->isChecked());
  EXPECT_EQ(form->TabSheet_Appearance, form->PageControl->currentWidget());
  EXPECT_EQ(StringResources().GetString(marking->GetTypeCaption()), form->Edit_Type->text().toStdString());
  // GetTypeCaption gives a key into the string resources. A lookup that merely handed the key back
  // would pass the line above but fail here.
  EXPECT_NE(marking->GetTypeCaption(), form->Edit_Type->text().toStdString());
  EXPECT_EQ(marking->GetValueText(), form->Edit_Value->text().toStdString());
  EXPECT_EQ("Edit Measuring Point", form->windowTitle().toStdString());
  EXPECT_EQ("Type:", form->Label_Type->text().toStdString());
  // The form keeps the address of the caller's marking, not a copy, so the marking has to outlive
  // the form's use of it.
  EXPECT_EQ(marking.get(), form->Marking);
  measureuitest::KeepImage(form->grab().toImage(), "marking_edit_form.png");

  // click() runs the handler before it returns, so the result and the fields can be read at once,
  // without exec().
  form->Button_Save->click();
  EXPECT_EQ(QDialog::Accepted, form->result());
  EXPECT_EQ(2, form->Transparency);
  EXPECT_EQ(0x0000FF, form->FontColor);
  EXPECT_EQ(0x00FF00, form->BorderColor);
  EXPECT_EQ(0x123456, form->BackgroundColor);
  EXPECT_EQ(0x654321, form->ArrowColor);
  EXPECT_TRUE(form->UseZBuffer);
  EXPECT_FALSE(form->ShowValue);
  // A second marking without the look set above: what it holds after ApplyTo was carried over by
  // the form.
  auto copy = Distance();
  form->ApplyTo(*copy);
  EXPECT_EQ(marking->Annotations, copy->Annotations);
  EXPECT_EQ(2, copy->Transparency);
  EXPECT_EQ(0x654321, copy->LineColor);
}

TEST_F(MarkingEditForm, NewAnnotationSavedUnchangedGetsTheDefaults) {
  auto form = TMarkingEditForm::CreateForAnnotation(nullptr);
  EXPECT_EQ("Create Annotation", form->windowTitle().toStdString());
  EXPECT_EQ("Annotation", form->Edit_Type->text().toStdString());
  EXPECT_TRUE(form->Edit_Value->text().isEmpty());
  EXPECT_EQ(form->TabSheet_Annotation, form->PageControl->currentWidget());
  // The default transparency of 5 puts the slider at 10 - 5 = 5, hence 50%.
  EXPECT_EQ("50%", form->Label_Transparency_Value->text().toStdString());
  measureuitest::KeepImage(form->grab().toImage(), "marking_edit_annotation.png");
  form->Button_Save->click();
  EXPECT_EQ(0, form->FontColor);
  EXPECT_EQ(0, form->BorderColor);
  EXPECT_EQ(0xFFFFFF, form->BackgroundColor);
  EXPECT_EQ(5, form->Transparency);
  EXPECT_EQ(0xFF9000, form->ArrowColor);
  EXPECT_TRUE(form->UseZBuffer);
  EXPECT_TRUE(form->ShowValue);
  EXPECT_TRUE(form->GetAnnotationLines().empty());
}

TEST_F(MarkingEditForm, TextTypedIntoANewAnnotationGoesIntoItsMemo) {
  auto form = TMarkingEditForm::CreateForAnnotation(nullptr);
  form->show();
  // The window is activated and pending events are handled before the focus is read, so that the
  // form's own choice of focus has taken effect.
  QApplication::setActiveWindow(form.get());
  QApplication::processEvents();
  QWidget* focus = form->focusWidget();
  // A fatal check, since the keys below go straight to this widget and would otherwise land in
  // another field.
  ASSERT_EQ(focus, form->Memo_Annotation);
  for (const QChar c : QString("Check the wall")) {
    // The key code is 0 because the character travels in the event's text. sendEvent delivers at
    // once and takes no ownership, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(focus, &press);
  }
  EXPECT_EQ(form->GetAnnotationLines(), std::vector<std::string>{"Check the wall"});
  EXPECT_EQ(form->Edit_Type->text().toStdString(), "Annotation");
}

TEST_F(MarkingEditForm, ColourButtonsChangeOnlyTheirElementAndCancelChangesNothing) {
  auto marking = Distance();
  auto form = TMarkingEditForm::CreateForMarking(nullptr, *marking);
  // -1 is none of the colours in play, so it shows whether the button handed the current colour to
  // the chooser.
  int32_t offered = -1;
  form->ChooseColor = [&offered](int32_t& color) {
    offered = color;
    color = 0x0A0B0C;
    return true;
  };
  form->Button_BorderColor->click();
  EXPECT_EQ(marking->BorderColor, offered);
  // A chooser that returns false stands for a dismissed colour dialog: the background must keep
  // the marking's colour.
  form->ChooseColor = [](int32_t&) { return false; };
  form->Button_BackgroundColor->click();
  // The far end of the inverted scale: slider 0 shows 0% and is saved as Transparency 10 - 0 = 10.
  form->TrackBar_Transparency->setValue(0);
  EXPECT_EQ("0%", form->Label_Transparency_Value->text().toStdString());
  form->CheckBox_ShowHiddenArrow->setChecked(true);
  form->Memo_Annotation->setPlainText("a\nb");
  form->Button_Save->click();
  EXPECT_EQ(0x0A0B0C, form->BorderColor);
  EXPECT_EQ(marking->BackgroundColor, form->BackgroundColor);
  EXPECT_EQ(10, form->Transparency);
  EXPECT_FALSE(form->UseZBuffer);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), form->GetAnnotationLines());

  auto cancelled = TMarkingEditForm::CreateForMarking(nullptr, *marking);
  // Slider 1 would be saved as Transparency 9; after Cancel the field still holds the marking's
  // own value.
  cancelled->TrackBar_Transparency->setValue(1);
  cancelled->Button_Cancel->click();
  EXPECT_EQ(QDialog::Rejected, cancelled->result());
  EXPECT_EQ(marking->Transparency, cancelled->Transparency);
}

TEST_F(MarkingEditForm, AnnotationMarkingShowsNoValue) {
  TMeshMarking_Annotation note(std::make_unique<TMeshMarking_MeshObjectAnchor>(
      TUUID::CreateNew(), TVector3f{0, 0, 1}, TVector3f{0, 0, 0}));
  note.Annotations = {"deburr"};
  auto form = TMarkingEditForm::CreateForMarking(nullptr, note);
  EXPECT_TRUE(form->Edit_Value->text().isEmpty());
  EXPECT_EQ("deburr", form->Memo_Annotation->toPlainText().toStdString());
}

TEST_F(MarkingEditForm, EngineDialogReturnsTheLookOnSave) {
  TAnnotationLook look;
  look.Transparency = 9;
  // EditNewAnnotation returns only once its dialog is closed, so the click is queued beforehand
  // and runs from the dialog's event loop.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TMarkingEditForm*>(widget); form != nullptr && form->isVisible()) {
        form->Memo_Annotation->setPlainText("new note");
        form->Button_Save->click();
      }
  });
  ASSERT_TRUE(EditNewAnnotation(look, nullptr));
  // The 9 passed in does not survive: Save writes back the form's default of 5.
  EXPECT_EQ(5, look.Transparency);
  EXPECT_EQ((std::vector<std::string>{"new note"}), look.Lines);
}

}  // namespace
