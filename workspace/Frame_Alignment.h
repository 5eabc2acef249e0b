// The side panel of the alignment tool: the steps made so far with an icon and a caption each,
// the step kinds, the distance of the automatic move, animation on or off, undo of the last
// step, reset, keeping the position, and Apply and Cancel. The tool does the picking and the
// geometry; the panel forwards the user's choices to it.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <memory>
#include <string>

class ISnapIn_DefaultModuleInterface;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TPNGWrapper;
class TSnapIn_Alignment;

class TAlignmentFrame : public QWidget, public IModuleFrame {
public:
  // The images of the buttons, by kind code's name and for undo, reset and keep.
  static constexpr int32_t ImageCount = 11;
  static const std::array<const char*, ImageCount> ImageNames;

  // Registers the events of the tool's panel (group "default") for its lifetime.
  TAlignmentFrame(QWidget* parent, ISnapIn_DefaultModuleInterface* module);
  ~TAlignmentFrame() override;

  void UpdateTexts() override;
  // Initialises the controls: the z axis down, the face kinds off, no automatic distance.
  void FrameShown() override;
  void FrameHidden() override { ClearList(); }

  // The steps as rows; a run of distance steps shows as its last one.
  void RebuildList();
  void ClearList();
  // The step index a row shows, -1 for none.
  int32_t StepOfRow(int32_t row) const;
  // The tool's automatic distance from the check box and the edit (in the display unit).
  void UpdateAutoDistance();
  // The edit's text as its value, "%.4f".
  void ReformatDistance();
  void ApplyClick();
  void CancelClick();
  void UndoClick();
  void ResetClick();
  void FixPositionClick();
  void AxisClick(uint8_t mode);
  // The image of a kind code, none for 0.
  const TPNGWrapper* KindImage(int32_t kindCode) const;
  // Null unless the module's active tool is the alignment tool.
  TSnapIn_Alignment* ActiveTool() const;

  QToolButton* SpeedButton_AlignParallel;
  QToolButton* SpeedButton_AlignAntiParallel;
  QToolButton* SpeedButton_AlignOrthogonal;
  QToolButton* SpeedButton_AlignPointToPoint;
  QToolButton* SpeedButton_AlignPlanesToDistance;
  QToolButton* SpeedButton_AlignXAxis;
  QToolButton* SpeedButton_AlignYAxis;
  QToolButton* SpeedButton_AlignZAxis;
  QToolButton* SpeedButton_AlignUndo;
  QToolButton* SpeedButton_AlignReset;
  QToolButton* SpeedButton_AlignFixPosition;
  QButtonGroup* KindButtons;
  QListWidget* ListBox_Alignments;
  QCheckBox* CheckBox_AutoPlaneDistance;
  QLineEdit* Edit_AutoPlaneDistance;
  QLabel* Label_AutoPlaneDistance;
  QLabel* Label_AlingPlanesUnits;
  QCheckBox* CheckBox_UseAnimation;
  QPushButton* Button_Cancel;
  QPushButton* Button_Apply;

private:
  // Stops a running animation and lets the view catch up.
  void StopAnimation(TSnapIn_Alignment& tool);
  // The distance typed, in millimetres: text that is no number counts as 0, as it shows once
  // reformatted; a number past a single gives none.
  std::optional<float> DistanceInMillimetres() const;
  // Whether the typed distance is one; if not, says so and puts the focus back on the field.
  bool DistanceTaken();
  // The distance the tool was last given, in millimetres.
  float DistanceInEffect = 0;

  ISnapIn_DefaultModuleInterface* Module;
  std::map<int32_t, int32_t> RowSteps;
  std::array<std::unique_ptr<TPNGWrapper>, ImageCount> Images;
  bool Updating = false;
};
