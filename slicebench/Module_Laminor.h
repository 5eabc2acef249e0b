// The slice workbench, the module "laminor": it shows one slice tree (normally the default tree
// of the slice-tree handler) as a flat 2D view of one layer height at a time, opens slice files
// into it by extension, keeps its trees in projects, and lets the user zoom, pan, select, move,
// rotate and scale slices with the mouse. Its factory creates it under the main module.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/MatrixHelpers.h"
#include "shell/KorvaneModule.h"
#include "shell/ModuleFactory.h"
#include "slicebench/QGS_SliceTreeHandler.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;
class TQGS_SliceFile;
class TQGS_SliceManagerEntry;

// The side frame as the workbench's events reach it.
class ILaminorFrame {
public:
  virtual void UpdateCurrentSlice() = 0;
  virtual void UpdateScrollBar() = 0;
  virtual void FocusScrollBar() = 0;
  virtual void AdjustScrollPosition() = 0;
  virtual void StopAnimation() = 0;
  // The module goes before the frame: the frame forgets it and stops.
  virtual void DetachModule() = 0;

protected:
  ~ILaminorFrame() = default;
};

// The dialogs and pickers of the commands; empty members use the real dialogs.
struct TLaminorDialogs {
  // A form's modal result: 1 confirmed, 2 cancelled.
  std::function<int32_t(QDialog&)> Run;
  // The files chosen in the open dialog; false when cancelled.
  std::function<bool(std::vector<std::string>& files)> OpenFiles;
  // The colour chosen, starting at the given one (0x00BBGGRR); false when cancelled.
  std::function<bool(int32_t& color)> PickColor;
};

class TKorvaneModule_Laminor : public TKorvaneModule_Virtual {
public:
  // What the pressed mouse button is doing.
  enum TDragKind : uint8_t {
    dkNone = 0,
    dkRotate = 1,
    dkMove = 2,
    dkScale = 3,
    dkRectangle = 4,
    dkPopup = 5,
    dkPan = 6,
    dkZoom = 7,
  };
  enum TMode : uint8_t { mdSelect = 0, mdZoom = 1 };
  static constexpr float MinScale = 0.05f;
  static constexpr float MaxScale = 80000.0f;

  explicit TKorvaneModule_Laminor(TKorvaneModule_Virtual* parent);
  // Frees the process's slice-tree handler; the slice manager is a process-wide object that
  // outlives every module and is emptied by the handler's slices as they go.
  ~TKorvaneModule_Laminor() override;

  bool SkipsRendering() const override { return false; }
  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "laminor"; }
  void Render() override;
  bool DblClick(TRectangleSelection*) override { return false; }
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  bool MouseWheel(TRectangleSelection* selection, TShiftState shift, int32_t wheelDelta,
                  QPoint mousePos, bool& wheelHandled) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  bool KeyUp(uint16_t& key, TShiftState shift) override;
  void GetStatusTexts(std::string& text1, std::string& text2) override;
  // Slice files by extension; the others stay for other modules. A file that cannot be read is
  // named to the user with the reason and logged; the others are imported.
  void ImportFiles(TFileImportList* files, bool activate) override;
  int16_t GetImportPriority() override { return 2; }
  void SaveToProject(TMorlProject* project, TXMLNode* node) override;
  void LoadFromProject(TMorlProject* project, TXMLNode* node) override;
  void NewProject() override;
  // Adds the "Slices" section as a root row bound to the default tree.
  void SetupModelTree() override;
  void BeforeDestroy() override;
  // Binds the section again to the (new) default entry and rebuilds it.
  void RebindSection();

  // ---- the tree and its current layer ----
  TQGS_SliceTreeHandlerEntry* GetCurrentEntry() const;
  void SetCurrentZ(float z);
  void StepLayer(int32_t delta, bool force);
  void ShowCurrentLayer();
  void RebuildLayerMap();
  void RebuildSectionAndLayers();
  TQGS_SliceTreeSlice* AddSliceFile(const std::string& name, std::unique_ptr<TQGS_SliceFile> file,
                                    bool focus, const TQGS_Position* position, int32_t groupID,
                                    TQGS_SliceTreeHandlerEntry& entry);
  TQGS_SliceTreeSlice* AddManagerEntry(const std::string& name, TQGS_SliceManagerEntry& managerEntry,
                                       bool focus, const TQGS_Position* position,
                                       int32_t groupID, TQGS_SliceTreeHandlerEntry& entry);
  void SetSliceTree(int32_t treeID);
  void SetCurrentSlice(int32_t itemID);
  void FocusSliceEntry(int32_t sliceID);
  void SetMode(uint8_t mode);
  void SetCursorID(int16_t id);
  void SetAnimationFraction(float fraction);
  TQGS_LayerStatistics GetLayerStatistics(TSliceSelection which);
  void UpdateTransformButtons();
  void UpdateSlicePopup();
  void UpdateToolbarStates() override;
  void UpdateMainMenuStates() override;
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;

  // ---- commands ----
  void OpenSliceFileClick();
  void RemoveEmptyGroupsClick();
  void DuplicateClick();
  // Copies of the slice in the cells of the grid, z outermost and x innermost, skipping the
  // slice's own cell; at most copies of them.
  void DuplicateSlice(TQGS_SliceTreeSlice& slice, int32_t copies, const std::string& name,
                      bool arrange, int32_t rowsX, int32_t rowsY, int32_t rowsZ,
                      const TOutboxRecord& box, const TVector3f& gaps);
  void RenameClick();
  void ChangeColorClick();
  void MergeClick();
  void BooleanClick();
  void IntersectionClick();
  void ClearGroupingClick();
  void MirrorClick();
  void ApplyMirror(int32_t mirrorType, bool removeSources, TOutboxRecord& box, bool selectedOnly,
                   float axisValue);
  void MoveClick();
  void ApplyMove(const TVector3f& vector, bool selectedOnly, TOutboxRecord& box);
  void RotateClick();
  // Turns in the slice plane about the vertical through the centre; the axis is not used.
  void ApplyRotation(int32_t axisKind, const TVector3f& axis, TOutboxRecord& box,
                     bool selectedOnly, float degrees, const TVector3f& centre);
  void ScaleClick();
  // The x factor scales x and y; the y factor is not used.
  void ApplyScale(const TVector3f& centre, bool selectedOnly, float fx, float fy, float fz,
                  TOutboxRecord& box);
  void SelectAllClick();
  void SelectNoneClick();
  void InvertSelectionClick();
  void ShowAllClick();
  void HideAllClick();
  void InvertVisibilityClick();
  void ShowSelectedClick();
  void HideSelectedClick();
  void HideUnselectedClick();
  void ShowOutboxClick(TObject* sender);
  void ShowVerticesClick(TObject* sender);
  void ShowFillingClick(TObject* sender);
  void ShowDirectionsClick(TObject* sender);
  // Slices the parts of the request (a TSliceObject) into its target group.
  void SliceToSliceGroup(TObject* sender);
  int32_t RunDialog(QDialog& dialog);

  TLaminorDialogs Dialogs;
  // The side frame while it exists (the frame handler owns it).
  void SetFrame(QWidget* frame);
  ILaminorFrame* GetFrame() const;
  // Asks, then removes the selected rows of the bound model-tree section.
  void RemoveSelectedClick();
  // Whether the delete shortcut may remove slices while the control has the keyboard focus:
  // not while the user types into an edit box, a memo, a scroll bar or an up-down control.
  static bool DeleteKeyAppliesTo(const QWidget* focused);

  // ---- the view ----
  void DrawGrid();
  void DrawSelectionBox();
  void ZoomToBox(const TOutboxRecord& box);
  void SetZoom(float scale);
  void ZoomToSlices(bool marked);
  void ZoomAllClick();
  void ZoomMarkedClick();
  void ZoomModeClick();
  void SelectModeClick();
  // Of the point around the centre of the selected slices' box, in 0 .. 2π.
  float AngleAroundSelection(float x, float y) const;
  // Through the current entry; the zero point without one.
  TVector3f ScreenToSlice(int32_t x, int32_t y) const;
  TIntPoint2D SliceToScreen(float x, float y) const;
  // The grid step in display units at the scale: 20 pixels rounded down to a power of ten, or
  // to five times one when that is still below.
  static float GridStep(float scale, float unitFactor);
  // The text of a grid label of the value (display units) at that grid step.
  static std::string GridLabel(float value, float step, bool inch, const std::string& unitWord);

  uint8_t GetMode() const { return Mode; }
  uint8_t GetDragKind() const { return DragKind; }
  uint8_t GetScaleHandle() const { return ScaleHandle; }
  int16_t GetCursorID() const { return CursorID; }
  int32_t GetCurrentLayerIndex() const { return CurrentLayerIndex; }
  int32_t GetCurrentTreeID() const { return CurrentTreeID; }
  bool GetLayerDirty() const { return LayerDirty; }
  void SetLayerDirty(bool dirty) { LayerDirty = dirty; }
  float GetAnimationFraction() const { return AnimationFraction; }
  const TQGS_Position& GetDragPosition() const { return *DragPosition; }

  bool DoCalculations = true;

private:
  // The scope of most commands: the selected slices, or all when none is selected.
  bool Scope(bool& selectedOnly, int32_t& count, std::string& name, TOutboxRecord& box) const;
  TOutboxRecord ScopeBox(bool selectedOnly) const;
  void AfterVisibility(bool transformButtonsOnly);
  void AfterSelection();
  void ToggleDisplay(TObject* sender, void (TQGS_SliceTreeGroup::*set)(bool, TSliceSelection),
                     bool dirty);
  void Combine(int32_t kind);
  void SetPlatformFromSettings(TQGS_SliceTree& tree) const;
  void FinishPress();
  int32_t PickBoxAt(const TVector3f& point, int32_t& edgeKind);

  int32_t MouseX = 0, MouseY = 0;
  int32_t PressX = 0, PressY = 0;
  uint8_t Mode = mdSelect;
  uint8_t PreviousMode = mdSelect;
  int16_t CursorID = 0;
  uint8_t DragKind = dkNone;
  uint8_t ScaleHandle = 0;
  std::unique_ptr<TQGS_Position> DragPosition;
  TOutboxRecord DragBox{};
  int32_t CurrentLayerIndex = -1;
  int32_t CurrentTreeID = 0;
  float AnimationFraction = 1.0f;
  bool LayerDirty = false;
  // The rectangle of a rectangle drag, in control pixels.
  int32_t RectX0 = 0, RectY0 = 0, RectX1 = 0, RectY1 = 0;
  QPointer<QWidget> FrameWidget;
};

class TModuleFactoryClass_Laminor : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "laminor"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  // The sixteen slice and picture types; the first eleven are also "allknown" and "slicefiles".
  void RegisterFileTypes() const override;
  // The workbench's page.
  void AddSettingsNodes(TGUISettingHandler& root) const override;
};

class TModuleFactory_Laminor : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the "korvane" factory and "parent does not
  // exist" without its module; registers the workbench's events.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_Laminor();
// Registers the factory with the process's registrator once.
void RegisterModuleFactory_Laminor();
