// The side panel of the parts workspace: the clipping of the active platform along X, Y and Z
// (halves hidden, cut faces capped, position by edit or scroll bar) and what the selection
// measures.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QPoint>

#include <QDialog>
#include <QWidget>

#include "foundation/Matrix.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QGroupBox;
class QMenu;
class TPNGWrapperList;
struct TCullingAxis;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QPushButton;
class QScrollBar;
class TDefaultModuleFrame;
class TKorvaneModule_Default;

// What the side panel needs of the volume-cut tool to turn the clipping into a cut.
class IVolumeCutAxisStart {
public:
  // The tool's next activation keeps the cut prepared here.
  virtual void ClearResetRequest() = 0;
  virtual void StartAxisCut(int32_t axis, bool selectedOnly, const TOutboxRecord& box,
                            float position) = 0;

protected:
  ~IVolumeCutAxisStart() = default;
};

// Asks along which of the allowed axes to cut: one button per plane and Cancel.
class TChooseCuttingAxisForm : public QDialog {
public:
  TChooseCuttingAxisForm(QWidget* owner, bool allowX, bool allowY, bool allowZ);

  // 0, 1 or 2 after a plane's button, -1 after Cancel.
  int32_t Axis = -1;
  QPushButton* Button_UseXPlane;
  QPushButton* Button_UseYPlane;
  QPushButton* Button_UseZPlane;
  QPushButton* Button_Cancel;
};

// The 24 x 24 picture of one axis: it shows which halves and whether the slices are shown; a
// left click toggles one of them, a right click opens the axis popup.
class TAxisPictureBox : public QWidget {
public:
  TAxisPictureBox(TDefaultModuleFrame* frame, int32_t axis);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  TDefaultModuleFrame* Frame;
  int32_t Axis;
};

class TDefaultModuleFrame : public QWidget, public IModuleFrame {
public:
  TDefaultModuleFrame(QWidget* parent, TKorvaneModule_Default* module);
  ~TDefaultModuleFrame() override;

  void UpdateTexts() override;
  void FrameShown() override;
  void FrameHidden() override;

  // The clipping of the active platform into the controls.
  void RefreshCutControls();
  // Sizes, volume, area, triangles and part counts of the selection.
  void RefreshInformation();
  // Handlers of the axis controls (0 X, 1 Y, 2 Z). A typed section that is not a number
  // changes nothing.
  void EditChanged(int32_t axis);
  // The section typed for the axis, in millimetres.
  std::optional<double> TypedSection(int32_t axis) const;
  void ScrollChanged(int32_t axis);
  // A click on the axis picture at x: up to 6 the lower half, 7 to 13 the slices, beyond the
  // upper half.
  void PictureClicked(int32_t axis, int32_t x);
  void ComboChanged();
  void UpdateCutButton();

  // The picture of an axis state; empty when neither half nor the slices are shown.
  static std::string AxisPictureName(const TCullingAxis& axis);
  void PaintPicture(int32_t axis, QPainter& painter);
  // Rebuilds the popup of the axis: set the cut by a pick, reset the axis, zoom to the cut.
  void BuildAxisPopup(int32_t axis);
  void ShowAxisPopup(int32_t axis, const QPoint& globalPosition);
  // The next pick in the 3D view sets the clipping position of the axis.
  void SetCutClick(int32_t axis);
  // Both halves shown, no slices, position 0.
  void ResetAxis(int32_t axis);
  // Looks along the axis at the slices of the parts the combo box names; nothing while the
  // clipping is off.
  void ZoomToCut(int32_t axis);
  // The clipping becomes a cut of the volume-cut tool along the axis that hides a half (the
  // user picks one when several do); the clipping is removed. Nothing without the tool.
  void CutClick();
  // Asks which of the allowed axes to cut along: 0, 1, 2, or -1 when cancelled. Unset, the
  // frame's own dialog asks.
  std::function<int32_t(const std::array<bool, 3>& allowed)> ChooseCuttingAxis;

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
  QGroupBox* GroupBox_Cuts;
  QGroupBox* GroupBox_Information;
  // Length, width, height, volume, area and triangles; the first five have a unit.
  std::array<QLabel*, 6> Label_Information;
  std::array<QLabel*, 5> Label_InformationUnit;
  std::array<TAxisPictureBox*, 3> PaintBox_Schnitte;
  std::array<QMenu*, 3> PopupMenu_Cut;
  std::array<QLabel*, 3> Label_Axis;
  std::array<QLabel*, 3> Label_AxisUnit;

private:
  void SetScrollFromValue(int32_t axis, float value);
  void ActivateComboForChange();
  TKorvaneModule_Default* Module;
  bool UpdatingFromTree = false;
  bool ScrollUpdating = false;
  int32_t RememberedIndex = 0;
  std::unique_ptr<TPNGWrapperList> Pictures;
};
