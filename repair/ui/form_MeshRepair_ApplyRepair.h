// The question of how to apply a repair: replace the original part, keep it, or cancel.
#pragma once

#include "repair/ui/Module_MeshRepair.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TForm_ApplyRepair : public QDialog {
public:
  // Closing the window without a button cancels.
  explicit TForm_ApplyRepair(QWidget* owner);

  void Button_RemoveOldClick();
  void Button_KeepOldClick();
  void Button_KeepCompareClick();
  void Button_CancelClick();

  TApplyRepairResult Result = TApplyRepairResult::Cancel;

  QLabel* Label_Message;
  QPushButton* Button_RemoveOld;
  QPushButton* Button_KeepOld;
  // Hidden: comparing is not offered.
  QPushButton* Button_KeepCompare;
  QPushButton* Button_Cancel;
};
