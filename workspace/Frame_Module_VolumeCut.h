// The side panel of the volume cut: where the cutting plane lies, a move along its normal by a
// typed amount, the cut's options, and the cut itself.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <array>

class ISnapIn_DefaultModuleInterface;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class TSnapIn_VolumeCut;

class TDefaultModuleFrame_VolumeCut : public QWidget, public IModuleFrame {
public:
  // Declares and loads the settings of the group "volumecut" and registers the events
  // "default_updatevolumecutinfo" and "default_volumecut_onactivate" for its lifetime.
  TDefaultModuleFrame_VolumeCut(QWidget* parent, ISnapIn_DefaultModuleInterface* module);
  ~TDefaultModuleFrame_VolumeCut() override;

  void UpdateTexts() override;
  void FrameShown() override { ShowState(); }
  void FrameHidden() override {}

  // The plane's base point into the display, and Cut enabled, while the plane is valid.
  void UpdateInformation();
  // The plane page and the only-selected box from the tool.
  void ShowState();
  // Moves the plane along its normal by the typed amount (negated for "-").
  void MoveParallel(bool minus);
  // Cuts with the options of the check boxes and closes the tool; with only-selected set and
  // nothing selected it first asks whether to cut all parts.
  void CutClick();
  void CloseClick();

  TSnapIn_VolumeCut* GetSnapIn() const;

  QTabWidget* PageControl_CutType;
  QWidget* TabSheet_PlaneCut;
  QWidget* TabSheet_PolygonCut;
  QGroupBox* GroupBox_Information;
  QGroupBox* GroupBox_CutOptions;
  QLabel* Label_BasePoint;
  std::array<QLineEdit*, 3> Edit_BasePoint;
  std::array<QLabel*, 3> Label_BasePointUnit;
  QLabel* Label_Roll;
  QLabel* Label_Pitch;
  QLabel* Label_Yaw;
  QLineEdit* Edit_Roll;
  QLineEdit* Edit_Pitch;
  QLineEdit* Edit_Yaw;
  QScrollBar* ScrollBar_Roll;
  QScrollBar* ScrollBar_Pitch;
  QScrollBar* ScrollBar_Yaw;
  std::array<QLabel*, 3> Label_AngleUnit;
  QLabel* Label_Size;
  QLineEdit* Edit_Size1;
  QLineEdit* Edit_Size2;
  QLabel* Label_SizeUnit;
  QLabel* Label_MoveParallel;
  QLineEdit* Edit_MoveParallelAmount;
  QLabel* Label_MoveParallelUnit;
  QPushButton* Button_MoveParallelPlus;
  QPushButton* Button_MoveParallelMinus;
  QCheckBox* CheckBox_PlaneCut_OnlySelected;
  QCheckBox* CheckBox_PlaneCut_TriangulateCuts;
  QCheckBox* CheckBox_PlaneBoundary;
  QCheckBox* CheckBox_PlaneCut_RemoveOriginals;
  QCheckBox* CheckBox_PlaneCut_Stitch;
  QCheckBox* CheckBox_PlaneCut_CreateSubgroup;
  QPushButton* Button_Close;
  QPushButton* Button_CutPlane;

private:
  void PageChanged();
  void OnlySelectedClicked();

  ISnapIn_DefaultModuleInterface* Module;
  bool Updating = false;
  bool Refreshing = false;
};
