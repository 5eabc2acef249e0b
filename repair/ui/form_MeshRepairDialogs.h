// The two small dialogs of the repair workbench: the choice of a repair script to run on the
// part under repair, and the stitching tolerance with the two stitching flags.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TForm_Autorepair : public QDialog {
public:
  explicit TForm_Autorepair(QWidget* owner = nullptr);

  // Sets the caption and the button texts in the program's language.
  void Translate();
  void ClearScripts();
  // Appends a name; the first entry becomes selected while none is.
  void AddScriptName(const std::string& name);
  // Keeps the list's selected index and ends the dialog with OK.
  void Button_ExecuteClick();
  // Keeps -1 and ends the dialog with Cancel.
  void Button_CancelClick();

  // The chosen script's index, -1 when cancelled.
  int32_t SelectedIndex = -1;

  QListWidget* ListBox_AutoRepairscripts;
  QPushButton* Button_Execute;
  QPushButton* Button_Cancel;
};

class TMeshRepairStitchingForm : public QDialog {
public:
  // Tolerances below this, in millimetres, are refused. The single nearest to 0.0001 lies
  // below it, so an entry of exactly 0.0001 is refused too.
  static constexpr long double MinimumTolerance = 0.0001L;

  // The only-selected box is checked when both flags are set and enabled only when a selection
  // exists; the field shows the stored default tolerance in the user's length unit.
  TMeshRepairStitchingForm(QWidget* owner, bool preCheckOnlySelected, bool selectionExists);

  // Whether a stitching tolerance (millimetres, as a single) is one stitching can use.
  static bool AcceptsTolerance(float millimetres);
  // Takes the flags and the tolerance. Text that is not a number, or a tolerance not above the
  // minimum, is answered by the message naming the minimum, a number past what a single holds
  // by the message that it is too large, and the dialog stays; otherwise the tolerance becomes
  // the stored default and the dialog ends with OK.
  void Button_OKClick();
  // Ends the dialog with Cancel; nothing is stored.
  void Button_CancelClick();

  // Results: millimetres.
  float Tolerance = 0;
  bool OnlySelected = false;
  bool RespectOrientation = true;

  QGroupBox* GroupBoxSettings;
  QLabel* Label_Tolerance;
  QLineEdit* Edit_Tolerance;
  QLabel* Label_mm;
  QCheckBox* CheckBox_OnlySelectedTriangles;
  QCheckBox* CheckBox_VerifyOrientation;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
};
