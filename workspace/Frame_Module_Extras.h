// The side panel of the parts workspace: the clipping of the active platform along X, Y and Z
// (halves hidden, cut faces capped, position by edit or scroll bar) and what the selection
// measures.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class TKorvaneModule_Default;

class TDefaultModuleFrame : public QWidget, public IModuleFrame {
public:
  TDefaultModuleFrame(QWidget* parent, TKorvaneModule_Default* module);

  void UpdateTexts() override;
  void FrameShown() override;
  void FrameHidden() override;

  // The clipping of the active platform into the controls.
  void RefreshCutControls();
  // Sizes, volume, area, triangles and part counts of the selection.
  void RefreshInformation();
  // Handlers of the axis controls (0 X, 1 Y, 2 Z).
  void EditChanged(int32_t axis);
  void ScrollChanged(int32_t axis);
  // A click on the axis picture at x: up to 6 the lower half, 7 to 13 the slices, beyond the
  // upper half.
  void PictureClicked(int32_t axis, int32_t x);
  void ComboChanged();
  void UpdateCutButton();

  std::array<QLineEdit*, 3> Edit_Schnitte;
  std::array<QScrollBar*, 3> ScrollBar_Schnitte;
  QComboBox* ComboBox_NurMarkierteBauteile;
  QPushButton* Button_Cut;
  QPushButton* Button_Reset;
  std::array<QLineEdit*, 3> Edit_Size;
  QLineEdit* Edit_Volume;
  QLineEdit* Edit_Area;
  QLineEdit* Edit_TriangleCount;
  QLabel* Label_SelectedParts;

private:
  void SetScrollFromValue(int32_t axis, float value);
  void ActivateComboForChange();
  TKorvaneModule_Default* Module;
  bool UpdatingFromTree = false;
  bool ScrollUpdating = false;
  int32_t RememberedIndex = 0;
};
