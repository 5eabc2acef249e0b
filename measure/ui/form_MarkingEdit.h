// The dialog in which the user sets the look of a marking (colours, transparency, hidden arrow,
// value shown) and the text of an annotation. It never writes to the marking: after the OK
// result its caller copies the result fields.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class TMeshMarking;
struct TAnnotationLook;

// A filled rectangle with an outline, as the dialog's preview and arrow samples.
class TMarkingShape : public QWidget {
public:
  explicit TMarkingShape(QWidget* parent) : QWidget(parent) {}
  int32_t BrushColor = 0x00FFFFFF;
  int32_t PenColor = 0;

protected:
  void paintEvent(QPaintEvent* event) override;
};

class TMarkingEditForm : public QDialog {
public:
  // Asks for a colour starting from the given one; false when the user cancels.
  using TColorChooser = std::function<bool(int32_t& color)>;

  static std::unique_ptr<TMarkingEditForm> CreateForMarking(QWidget* owner, TMeshMarking& marking);
  static std::unique_ptr<TMarkingEditForm> CreateForAnnotation(QWidget* owner);

  // The annotation lines of the memo.
  std::vector<std::string> GetAnnotationLines() const;
  // Copies the result fields and the lines into the marking (after the OK result).
  void ApplyTo(TMeshMarking& marking) const;

  void SaveClick();
  void TransparencyChange();
  void ColorButtonClick(QPushButton* button);

  int32_t FontColor = 0;
  int32_t BorderColor = 0;
  int32_t BackgroundColor = 0x00FFFFFF;
  int32_t ArrowColor = 0x00FF9000;
  int32_t Transparency = 5;
  bool UseZBuffer = false;
  bool ShowValue = true;
  TMeshMarking* Marking = nullptr;
  // The colour dialog by default; tests answer for it.
  TColorChooser ChooseColor;

  QWidget* Panel_Description;
  QLabel* Label_Type;
  QLineEdit* Edit_Type;
  QLabel* Label_Value;
  QLineEdit* Edit_Value;
  QTabWidget* PageControl;
  QWidget* TabSheet_Annotation;
  QPlainTextEdit* Memo_Annotation;
  QWidget* TabSheet_Appearance;
  TMarkingShape* Shape_Preview;
  QLabel* Label_Preview;
  QLabel* Label_ArrowColor;
  TMarkingShape* Shape_Arrow;
  QPushButton* Button_ChangeArrowColor;
  QLabel* Label_Transparency;
  QSlider* TrackBar_Transparency;
  QLabel* Label_Transparency_Value;
  QPushButton* Button_FontColor;
  QPushButton* Button_BorderColor;
  QPushButton* Button_BackgroundColor;
  QCheckBox* CheckBox_ShowHiddenArrow;
  QCheckBox* CheckBox_ShowValue;
  QPushButton* Button_Save;
  QPushButton* Button_Cancel;

private:
  explicit TMarkingEditForm(QWidget* owner);
  void SetTexts();
  void SetPreviewFontColor(int32_t color);
  int32_t PreviewFontColor = 0;
};

// The dialog in its annotation form, modal over the owner; false unless it closed with OK.
bool EditNewAnnotation(TAnnotationLook& look, QWidget* owner);
