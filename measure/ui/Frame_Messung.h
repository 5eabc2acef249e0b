// The side frame of the measurement workbench: the measuring mode and point mode buttons, the
// anchor switch, the annotation text, the information of the current marking and the three cut
// planes of the current measurement. It keeps no measurement data: every "messung_showmessung"
// rebuilds it from the current measurement.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QToolButton;
class TKorvaneModule_Messung;
class TModuleOption_Messung;
class TPNGWrapper;

// The icon of one axis's cut flags, or an empty name for none.
std::string CutStateIconName(bool upperHalf, bool lowerHalf, bool showSlices);

class TMessungFrame : public QWidget, public IModuleFrame {
public:
  TMessungFrame(QWidget* owner, TKorvaneModule_Messung* module);
  ~TMessungFrame() override;

  void UpdateTexts() override { Translate(); }
  void FrameShown() override {}
  void FrameHidden() override {}

  void Translate();
  // The handlers of the frame's named events.
  void ShowMessung();
  void UpdateInfoText(int32_t id);
  void SetCurrentMarking(int32_t id) { CurrentMarkingId = id; }
  void GetMarkingMemoText(std::string& text);

  void ShowSubToolbar(bool distance, bool angle, bool radius, bool annotation);
  void UpdateCutControls();
  void PointModeClick(QToolButton* button);
  void MeasureClick(QToolButton* button);
  void ShowAnchorClick();
  void ScrollBarChange(int axis);
  // A typed section that is not a number changes nothing.
  void EditChange(int axis);
  // The section typed for the axis, in millimetres.
  std::optional<double> TypedSection(int axis) const;
  // Left clicks toggle a flag by x: below 7 the lower half, above 13 the upper half, between
  // them the slices.
  void CutIconMouseDown(int axis, bool rightButton, int x);
  void SetCutClick(int tag);
  void ShowPointsOnCutsClick();
  void UseThisToolAsDefaultClick();
  void UseThisPointModeAsDefaultClick();

  QToolButton* FindButton(const std::string& iconName) const;

  QPlainTextEdit* Memo_Hinweis;
  QPlainTextEdit* Memo_Informationen;
  QWidget* ToolBar_MeasureKind;
  QWidget* ToolBar_MeasureDistance;
  QWidget* ToolBar_MeasureAngle;
  QWidget* ToolBar_MeasureRadius;
  QWidget* ToolBar_MeasureTools;
  QGroupBox* GroupBox_Cuts;
  std::array<QLabel*, 3> Label_Axis;
  std::array<QWidget*, 3> PaintBox_Schnitte;
  std::array<QScrollBar*, 3> ScrollBar_Schnitte;
  std::array<QLineEdit*, 3> Edit_Schnitte;
  std::array<QLabel*, 3> Label_Unit;
  QCheckBox* CheckBox_ShowPointsOnCuts;
  QMenu* PopupMenu_Cut;
  QMenu* PopupMenu_UseToolAsDefault;
  QMenu* PopupMenu_UsePointModeAsDefault;
  QAction* Menu_UseThisToolAsDefault;
  QAction* Menu_UseThisPointModeAsDefault;

  bool UpdatingFromModule = false;
  bool Updating = false;
  bool ScrollGuard = false;
  int32_t CurrentMarkingId = 0;

private:
  struct TToolButton {
    QToolButton* Button;
    std::string IconName;
    std::string HintKey;
    int32_t Value;
  };
  QToolButton* AddToolButton(QWidget* bar, QButtonGroup* group, const std::string& iconName,
                             const std::string& hintKey, int32_t value, bool pressed, QMenu* popup);
  TModuleOption_Messung* CurrentOption() const;
  // The pressed button of a bar's group, or null.
  const TToolButton* Pressed(QButtonGroup* group) const;
  const TToolButton* Find(QToolButton* button) const;
  void PressMode(const std::string& iconName);

  TKorvaneModule_Messung* Module;
  std::vector<TToolButton> Buttons;
  QButtonGroup* PointModeGroup;
  QButtonGroup* KindGroup;
  QButtonGroup* DistanceGroup;
  QButtonGroup* AngleGroup;
  QButtonGroup* RadiusGroup;
  QToolButton* AnchorButton;
  std::vector<std::unique_ptr<TPNGWrapper>> CutIcons;
};
