// The dialogs that move, turn, scale and mirror parts by typed numbers. They never touch a
// part: they read and check the numbers and hand them to their caller, on OK or, with "keep
// window open", at once through an apply callback that returns the parts' new outbox.
#pragma once

#include "foundation/Matrix.h"
#include "shell/NumberEntry.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the four dialogs share: the summary of the concerned parts, number entry in the length
// unit, the keep-open protocol and the keys.
class TModelTransformForm : public QDialog {
public:
  // Modal result after Perform accepted the input; Cancel leaves 2.
  int32_t GetModalResult() const { return ModalResult; }
  QLineEdit* Edit_SelectedParts;
  std::array<QLineEdit*, 3> Edit_CurrentPos;
  std::array<QLineEdit*, 3> Edit_CurrentSize;
  QCheckBox* CheckBox_KeepWindowOpen;
  QPushButton* Button_Perform;
  QPushButton* Button_Cancel;

  // The perform button.
  virtual void Perform() = 0;

protected:
  TModelTransformForm(const char* keyPrefix, const char* keepSetting, bool hasCallback,
                      bool selectedOnly, const std::string& partName, int32_t count,
                      const TOutboxRecord& box);
  void FillSummary();
  // Millimetres shown in the display unit: two decimals, four for inches.
  static QString FormatLength(float millimetres);
  // A field in the display unit to millimetres; the default (in millimetres) for unreadable text.
  static float ReadLength(const QLineEdit* edit, float defaultMillimetres);
  // A field in the display unit to millimetres, when that lies in the range (millimetres).
  static std::optional<double> ReadLengthIn(const QLineEdit* edit, const TNumberRange& range);
  // Three such fields into a point; the first field whose text it refuses (outside the range or
  // no number), or nullptr when all three were read.
  static QLineEdit* ReadPointIn(const std::array<QLineEdit*, 3>& edits, const TNumberRange& range,
                                float (&point)[3]);
  // Where a moved corner or a mirror plane may lie, in millimetres.
  static constexpr TNumberRange TranslationRange = TNumberRange::Closed(-1000000, 1000000);
  // Writes the keep-open setting, then applies through the callback and stays open, or closes
  // with OK.
  void FinishPerform(const std::function<TOutboxRecord()>& apply);
  void ShowOutOfBounds();
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void HookKeys(QWidget* widget);
  std::array<QLineEdit*, 3> AddAxisRow(QGridLayout* grid, int row, const QString& caption,
                                       const QString& text, bool readOnly, const QString& unit);

  std::string KeyPrefix;
  const char* KeepSetting;
  bool HasCallback;
  bool SelectedOnly;
  std::string PartName;
  int32_t PartCount;
  TOutboxRecord Box;
  int32_t ModalResult = 2;
  QGroupBox* GroupBox_CurrentSelection;
  QGroupBox* GroupBox_Parameters;
  // The rows of the selection summary and of the parameters.
  QGridLayout* SelectionGrid;
  QGridLayout* Grid;
};

class TModelTranslateForm : public TModelTransformForm {
public:
  using TApply = std::function<TOutboxRecord(const TMVector& translation, bool selectedOnly)>;
  TModelTranslateForm(bool selectedOnly, TApply apply, const std::string& partName, int32_t count,
                      const TOutboxRecord& box);

  void Perform() override;
  void ToOrigin();
  void CenterToOrigin();
  void ToBottom();

  std::array<QLineEdit*, 3> Edit;
  QRadioButton* RadioButton_RelativeMovement;
  QRadioButton* RadioButton_AbsoluteMovement;
  TMVector Translation;

private:
  void FillRoundedUp(float x, float y, float z);
  TApply Apply;
};

class TModelRotateForm : public TModelTransformForm {
public:
  using TApply = std::function<TOutboxRecord(int32_t axisIndex, const TMVector& axis,
                                             const TMVector& centre, float degrees,
                                             bool selectedOnly)>;
  TModelRotateForm(bool selectedOnly, TApply apply, const std::string& partName, int32_t count,
                   const TOutboxRecord& box, bool zAxisOnly);

  void Perform() override;
  void AxisClick();
  void Preset(int32_t degrees);

  QLineEdit* Edit_Degree;
  std::array<QLineEdit*, 3> Edit_RotationCenter;
  std::array<QLineEdit*, 3> Edit_AxisVector;
  QLabel* Label_AxisVector;
  // X, Y, Z, free.
  std::array<QRadioButton*, 4> RadioButton_Axis;
  int32_t AxisIndex = 2;
  TMVector Axis{0, 0, 1};
  TMVector Centre;
  float Angle = 0;

private:
  bool ZAxisOnly;
  TApply Apply;
};

class TModelScaleForm : public TModelTransformForm {
public:
  using TApply = std::function<TOutboxRecord(const TMVector& centre, bool selectedOnly, float fx,
                                             float fy, float fz)>;
  TModelScaleForm(bool selectedOnly, TApply apply, const std::string& partName, int32_t count,
                  const TOutboxRecord& box, bool fixRatio, bool lockXY);

  // The factors a field may give, and where the centre may lie (millimetres).
  static constexpr TNumberRange FactorRange = TNumberRange::Closed(0.00001, 10000000);
  static constexpr TNumberRange CentreRange = TNumberRange::Closed(-1000000000, 1000000000);

  // Refuses, with the dialog's message, a centre out of range and a field whose typed text gives
  // no factor in range.
  void Perform() override;
  void Reset();
  // A change of one of the nine fields: row 0 factor, 1 percentage, 2 target size.
  void FieldChanged(int32_t row, int32_t axis);
  // The factor a field's text gives, nothing for text that is not a number or gives a factor
  // out of range (a negative or zero one flattens or turns the parts inside out).
  std::optional<float> ReadFactor(int32_t row, int32_t axis) const;
  void FixRatioClick();

  std::array<std::array<QLineEdit*, 3>, 3> Edit;
  std::array<QLineEdit*, 3> Edit_ScaleCenter;
  QCheckBox* CheckBox_FixRatio;
  std::array<float, 3> Factors{1, 1, 1};
  // Fields whose typed text was refused; they keep it until it is typed over or rewritten.
  std::array<std::array<bool, 3>, 3> Refused{};
  TMVector Centre;

private:
  void ApplyLocks();
  void WriteFields(const QLineEdit* skip);
  bool LockXY;
  bool Refreshing = false;
  TApply Apply;
};

class TModelMirrorForm : public TModelTransformForm {
public:
  using TApply =
      std::function<TOutboxRecord(int32_t axis, bool removeOriginals, bool selectedOnly, float plane)>;
  TModelMirrorForm(bool selectedOnly, TApply apply, const std::string& partName, int32_t count,
                   const TOutboxRecord& box, bool zAllowed);

  // A typed plane out of range, or text that is not a number, is refused with the message.
  void Perform() override;
  void UpdateAxisState();
  void PlaneChanged();

  std::array<QRadioButton*, 3> RadioButton_Axis;
  QCheckBox* CheckBox_MirrorCenter;
  QCheckBox* CheckBox_DeleteOriginalParts;
  QLabel* Label_PlaneDescription;
  QLineEdit* Edit_PlaneAxis;
  QLabel* Label_PlaneUnit;
  int32_t Axis = 0;
  float Plane = 0;
  bool RemoveOriginals = true;

private:
  std::array<QString, 3> PlaneTexts;
  bool Updating = false;
  TApply Apply;
};
