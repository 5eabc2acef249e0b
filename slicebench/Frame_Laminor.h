// The side panel of the slice workbench: what the information refers to (the name line), the
// size, height range and layer statistics of the slices in scope, the global layer with a
// vertical scroll bar whose top stands for the highest layer, the layer of a single slice, and
// the layer animation.
#pragma once

#include "shell/ModuleFrameHandler.h"
#include "slicebench/Module_Laminor.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QFontMetrics;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;

// The name line: the text shortened by single characters until it and "..." fit.
class TLaminorNameBox : public QWidget {
public:
  explicit TLaminorNameBox(QWidget* owner);
  // The text as drawn into the width: whole, or cut with "..." appended.
  static QString Shortened(const QString& text, const QFontMetrics& metrics, int maxWidth);
  QString Text;

protected:
  void paintEvent(QPaintEvent* event) override;
};

class TKorvane_LaminorFrame : public QWidget, public IModuleFrame, public ILaminorFrame {
public:
  TKorvane_LaminorFrame(QWidget* owner, TKorvaneModule_Laminor* module);
  ~TKorvane_LaminorFrame() override;

  // IModuleFrame
  void UpdateTexts() override { Translate(); }
  void FrameShown() override {}
  void FrameHidden() override {}
  // ILaminorFrame
  void UpdateCurrentSlice() override;
  void UpdateScrollBar() override;
  void FocusScrollBar() override;
  void AdjustScrollPosition() override;
  void StopAnimation() override;
  void DetachModule() override;

  void Translate();
  void ScrollBarChange();
  // Goes to the layer whose number was typed into the current layer field.
  void CurrentLayerEdited();
  void CheckBox_DoCalculationsClick();
  void Timer_SliceAnimTimer();
  void Button_StartClick();
  void TrackBar_AnimChange() { SetAnimationSpeed(); }
  void UpdateScrollRange();
  void UpdatePartLayer();
  // Layers per second from the track bar: 1 .. 10 over the first half, 10 .. 100 over the
  // second.
  static float AnimationSpeed(int32_t trackBarPosition);
  void SetAnimationSpeed();

  bool IsRunning() const { return Running; }
  bool IsBackward() const { return Backward; }
  const std::string& GetNameText() const { return NameText; }

  QScrollBar* ScrollBar;
  TLaminorNameBox* PaintBox_SliceName;
  QGroupBox* GroupBox_CurrentInfo;
  QLabel *Label_SizeX, *Label_SizeY, *Label_SizeZ, *Label_MinZ, *Label_MaxZ;
  QLabel *Label_Area, *Label_ContourLength, *Label_HatchLength;
  QLineEdit *Edit_SizeX, *Edit_SizeY, *Edit_SizeZ, *Edit_MinZ, *Edit_MaxZ;
  QLineEdit *Edit_Area, *Edit_ContourLength, *Edit_HatchLength;
  QLabel* Label_mm[8];
  QLabel* Label_AreaUnits;
  QGroupBox* GroupBox_SliceAnim;
  QSlider* TrackBar_Anim;
  QLabel* Label_AnimInterval;
  QPushButton* Button_Start;
  QCheckBox* CheckBox_AnimateToolpath;
  QGroupBox* GroupBox_Global;
  QLabel *Label_CurrentLayer, *Label_CurrentZ, *Label_CurrentPartLayer;
  QLineEdit *Edit_CurrentLayer, *Edit_GlobalLayerCount, *Edit_CurrentZ, *Edit_GlobalMaxZ;
  QLineEdit *Edit_CurrentPartLayer, *Edit_CurrentPartLayerMax;
  QCheckBox* CheckBox_DoCalculations;
  QTimer* Timer_SliceAnim;

private:
  TKorvaneModule_Laminor* Module;
  int32_t LastLayerIndex = 0;
  bool Updating = false;
  bool Running = false;
  bool Backward = false;
  std::string NameText;
};
