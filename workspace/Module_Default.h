// The parts workspace, the module "default": it shows the parts of the active scene tree in the
// 3D view, imports mesh files into it through the current engine, keeps the current part and
// group, records undo states, draws the parts with their models and ids, and sets the level of
// detail of parts. Its factory (ModuleFactory_default) creates it under the main module.
#pragma once

#include "foundation/Matrix.h"
#include "scene/KorvaneEngine.h"
#include "view/ui/KorvaneModule_OGL.h"
#include "workspace/SnapIn_Default.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QDialog;
class TDefaultModuleFrame;
class QWidget;
class QMenu;
class TConfigHandler;
class TProgressHandler;
class TQGM_BasicMesh;
class TFileImportEntry;
class TFileImportList;
struct TMeshReadOmissions;
class TZephraClient;
class TGLPointVertexBuffer;
class TKorvaneTreeEntry;
class TModuleFrameHandler;
class TModuleOption;
class TModuleOptionMeshContainer;
class TModuleOptionMeshContainerEntry;
class TOGLlabelModel;
class TModuleOptionHandler;
class TOGLCubePlatformModel;
class TQGM_ImportHandler;
class TQGM_MeshTreeGroup;
class TQGS_SliceFileList;
class TSnapIn_CoordSystem;
class TStream;

// Child modules that want to hear when the current part option changes.
class IPartOptionListener {
public:
  virtual void PartOptionChanged() = 0;

protected:
  ~IPartOptionListener() = default;
};

// What the child modules (repair, analysis, measurement, inspection) reach of the current part.
class IDefaultModulePartInterface {
public:
  virtual TModuleOption* GetCurrentPartOption() = 0;
  virtual TQGM_MeshTree* GetActiveMeshTree() = 0;
  virtual void NotifyPartOptionChanged() = 0;
  virtual void RemoveCurrentPartOption() = 0;
  virtual void SetCurrentPartOption(int32_t optionId) = 0;
  virtual void RefreshMeshTreeEntry() = 0;
  // The current part (its UUID, mesh entry and matrix) as a new entry of the container; nil
  // without a current part.
  virtual TModuleOptionMeshContainerEntry* AddCurrentPartToContainer(
      TModuleOptionMeshContainer& container) = 0;
  virtual TModuleOptionHandler* GetCurrentPartOptions() = 0;
  virtual TKorvaneTreeEntry* GetCurrentPartTreeEntry() = 0;
  virtual void FocusCurrentPartTreeEntry() = 0;
  // The row below the current part's row that matches the key (an option row by option id).
  virtual TKorvaneTreeEntry* FindCurrentPartTreeChild(uintptr_t key) = 0;

protected:
  ~IDefaultModulePartInterface() = default;
};

// Declares the settings of the parts workspace with their defaults, in table order.
void RegisterModuleDefaults_Default(TConfigHandler& config);

// The grid cells (x, y, z counts of steps from the source) that arranged copies go to: the cells
// of the nx × ny × nz grid in z, y, x order (x innermost), without the source's own cell
// (0, 0, 0) and without every cell where the box, moved there, would overlap one of the
// obstacle boxes (boxes that only touch do not overlap). When the grid has too few free cells,
// rows are added beyond it in Y (layers in Z when the grid has several), until the copies have
// their cells; a step too small to get past the obstacles, or an obstacle reaching beyond the
// rows a 32-bit count holds, leaves the grid's cells as they are.
std::vector<std::array<int32_t, 3>> ArrangedCopyCells(const TOutboxRecord& box,
                                                      const TMVector& step, int32_t nx,
                                                      int32_t ny, int32_t nz, int32_t copies,
                                                      const std::vector<TOutboxRecord>& obstacles);

// What the workspace needs of the cloud explorer dialog, which the cloud client plugs in.
class ICloudExplorer {
public:
  virtual ~ICloudExplorer() = default;
  // The stream that receives the downloaded asset, or holds the file to upload; it stays the
  // module's.
  virtual void SetAssetStream(TStream* stream) = 0;
  // The module's cloud client, which the explorer drives.
  virtual void SetClient(TZephraClient* client) { (void)client; }
  // The name under which the stream is uploaded.
  virtual void SetFileName(const std::string& name) { (void)name; }
  virtual void SetMode(int32_t mode) = 0;
  // The modal result: 1 when an asset was downloaded.
  virtual int32_t ShowModal() = 0;
  virtual std::string GetAssetName() const = 0;
  virtual void ShowClientState() = 0;
  virtual void ShowError(const std::string& text) = 0;
  // Byte counts and sizes, which pass 4 GiB.
  virtual void ShowTransfer(int32_t kind, int64_t value, int64_t total) = 0;
};

// The tools that other parts of the program plug into the workspace. An empty hook leaves
// its launcher without effect.
struct TDefaultToolHooks {
  // The side frames of the snap-in tools by frame name ("default_volumecut",
  // "default_alignment"), made on first use and then kept by the frame handler.
  std::map<std::string, std::function<QWidget*(ISnapIn_DefaultModuleInterface*)>> FrameCreators;
  // The part information dialog for a scene tree.
  std::function<std::unique_ptr<QDialog>(TQGM_MeshTree& tree)> CreateModelInfoForm;
  std::function<std::unique_ptr<ICloudExplorer>()> CreateCloudExplorer;
};
TDefaultToolHooks& DefaultToolHooks();

class TKorvaneModule_Default : public TKorvaneModule_OGL_Virtual,
                               public IDefaultModuleImportInterface,
                               public IDefaultModulePartInterface,
                               public ISnapIn_DefaultModuleInterface {
public:
  // Model ids of part k: base + 8k, plus the offsets below.
  static constexpr int32_t PartModelIdBase = 0x20000000;
  static constexpr int32_t OutboxModelOffset = 1;
  static constexpr int32_t MarkerModelOffset = 2;
  static constexpr int32_t EdgeModelOffset = 3;
  static constexpr int32_t NameLabelOffset = 4;
  static constexpr int32_t DimensionLabelOffset = 5;
  // Camera moves of the first activation and of a restored view without a stored one.
  static constexpr int32_t ResetViewDurationMs = 3000;

  explicit TKorvaneModule_Default(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_Default() override;

  // Module base.
  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override;
  void SetupModelTree() override;
  void BeforeDestroy() override;
  void ResetInteraction() override;
  void NewProject() override;
  int16_t GetImportPriority() override { return 1; }
  void ImportFiles(TFileImportList* files, bool activate) override;
  void Idle(bool& done) override;
  bool IsModified() override;
  void ApplySettings() override;
  TQMS_UndoManager* GetUndoManager() override;
  bool RendersOwnScene() override { return TKorvaneModule_OGL_Virtual::RendersOwnScene(); }
  void BuildToolbar() override;
  void BuildMainMenu() override;
  void BuildPopupMenus() override;
  // Entries that act on the selection follow the number of selected parts.
  void UpdateMainMenuStates() override;
  // One bit per entry whose tool is part of the program (see the table of tool entries): an
  // entry whose tool is missing stays disabled.
  uint32_t PresentTools();
  void MenuClick(TModuleMenuTreeEntry* entry) override;
  void GetStatusTexts(std::string& text1, std::string& text2) override;
  // The undo and redo shortcuts act on the current engine's undo stack; the part keys move
  // and turn the selection unless the user is typing.
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  // Left: pick, select, drag the selection handle or a box corner, or a selection rectangle.
  // Right: the popup of the part under the pointer, or the global one.
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;

  // Input rules.
  // A left drag counts as a rectangle only when it is more than 5 pixels wide and high.
  static bool IsRectangleDrag(int32_t pressX, int32_t pressY, int32_t x, int32_t y);
  // A right button opens a popup only when it moved less than 5 pixels both ways.
  static bool OpensPopup(int32_t pressX, int32_t pressY, int32_t x, int32_t y);
  // The turn a mouse rotation applies for the change of the screen angle (radians): with Alt
  // whole steps of the given degrees; 0 when it is 0.01 radians or less.
  static double MouseRotationStep(double change, bool alt, double stepDegrees);
  // The orientation button name after (or before) the view of the code.
  static std::string StepOrientation(uint8_t code, bool forward);
  // A click on a part: Ctrl toggles it, Shift selects it, a plain click toggles it and
  // deselects every other part.
  void ClickPart(TQGM_MeshTreeMesh* part, TShiftState shift);
  // Keys typed into these widgets are not part keys.
  bool IsTyping(QWidget* focused) const;
  // Selection (0 all, 1 none, 2 invert) and visibility (0 all, 1 none, 2 invert, 3 show
  // selected, 4 hide selected, 5 hide unselected) of the active platform's parts.
  void ChangeSelection(int32_t kind);
  void ChangeVisibility(int32_t kind);
  // View toggles: each inverts its setting and redraws.
  void ToggleViewSetting(const char* group, const char* key);
  void ToggleBuildVolume();
  // Every part shows its triangle mesh as the setting "showgrid" says.
  void ApplyTriangleMeshDisplay();

  // Input: double clicks, key releases, zooming, the clipping pick and the view-centre click.
  // A double click is the active tool's; nothing handles it without one.
  bool DblClick(TRectangleSelection* selection) override;
  // Releasing the special-highlight key (whatever the modifiers) ends the special highlight.
  bool KeyUp(uint16_t& key, TShiftState shift) override;
  // The current engine's box of the active platform: kind 0 the parts, 1 the selected parts,
  // 2 the platform, 3 everything.
  void GetZoomBox(int32_t kind, TOutboxRecord& box);
  // The zoom kind of a menu path ("view\zoom\all" …) or a tool button ("zoom_all" …); -1 for
  // any other name.
  static int32_t ZoomKind(const std::string& name);
  // "view\zoom\view" switches to zoom mode; the other zoom entries and buttons frame their
  // box, everything when it is empty.
  void ZoomByMenu(const std::string& path);
  void ZoomByToolbar(const std::string& buttonName);
  // "mode_zoom" zoom mode (0), "mode_select" select mode (1); other names do nothing.
  void SetModeFromToolbar(const std::string& buttonName);
  // The axis of the clipping mode (4 X, 5 Y, 6 Z) is cut at the picked point.
  void ApplyClippingPosition();
  // The next pick centres the view (mode 7); the popup's pick can centre it at once.
  void StartCenterViewMode() { SetInteractionMode(7); }
  void CenterViewOnPickedPoint();
  // The camera looks at the point from where it looked before, shifted by the same vector.
  void CenterViewOn(const TVector3f& point);
  // The cursor over the 3D view in select mode: 0 with Shift, or with Ctrl off a box corner;
  // else 6 over the selection handle, 7 over a box corner, 0 elsewhere.
  static int16_t HoverCursor(TShiftState shift, bool overHandle, bool overCorner);
  // While set, the next mouse-down does nothing and its mouse-up is swallowed too.
  void SetIgnoreNextClick(bool ignore) { IgnoreNextClick = ignore; }
  bool IsSpecialHighlight() const { return SpecialHighlight; }
  bool IsClippingDrag() const { return ClippingDrag; }
  const TVector3f& GetPickedPoint() const { return PickedPoint; }
  const TVector3f& GetPopupPickPoint() const { return PopupPickPoint; }

  // The platforms under "meshtrees" and every engine's state under "engines"; older projects
  // hold one platform under "parts" (and "slide").
  void SaveToProject(TMorlProject* project, TXMLNode* node) override;
  void LoadFromProject(TMorlProject* project, TXMLNode* node) override;
  void AddProjectDescription(std::vector<std::string>& lines) override;

  // 3D-view hooks.
  TOGLmodelRBTree* CollectSceneModels() override;
  TOGLmodelRBTree* CollectOverlayModels() override;
  void UpdateRenderState() override;
  // Places, colours and shows the existing part models; builds nothing.
  void UpdatePartModels();

  // State.
  void SetInteractionMode(uint8_t mode);
  uint8_t GetInteractionMode() const { return InteractionMode; }
  // The registry's default engine, else the first engine of type 0 (raising when none).
  TKorvaneEngine* GetCurrentEngine();
  void SetCurrentPart(int32_t partId);
  void SetCurrentGroup(int32_t groupId);
  void FocusCurrentPart(int32_t partId) override;
  int32_t GetCurrentPartId() const { return CurrentPart; }
  int32_t GetCurrentGroupId() const { return CurrentGroup; }
  TQGM_MeshTreeGroup* GetCurrentGroup();
  bool IsFirstActivation() const { return FirstActivation; }
  void SetMeshTree(int32_t treeId);
  void StoreTreeView();
  void RestoreTreeView();
  void ApplyPlatformSettingsToDefaultTree();
  void ZoomToSelection();
  void MarkPartsChanged() { PartsChanged = true; }
  void SetWebProjectDisplayMode(int32_t value);
  uint8_t GetWebProjectDisplayMode() const { return WebProjectDisplayMode; }
  void UpdatePartToolbarStates();
  void DeletePlatform();

  // Import.
  void ImportEntry(TFileImportEntry& entry, TQGM_ImportHandler& handler);
  void ImportSTL(TFileImportEntry& entry, TQGM_ImportHandler& handler);
  void ImportFileList(TFileImportEntry& entry, TQGM_ImportHandler& handler);
  // A part list in INI form: one import per section, then copies of what it added.
  void LoadQoxList(const std::string& fileName);
  void AddPartsFromDialog();
  // A filter of the extension handler ("description|patterns|…") in the form of Qt's dialogs.
  static std::string QtFileFilter(const std::string& filter);

  // Undo recording and the user's undo and redo.
  void BeginTransformUndo(bool selectedOnly, uint8_t kind) override;
  void FinishTransformUndo(bool selectedOnly) override;
  void PushPartAddUndo(TQGM_MeshTreeMesh* part) override;
  void PushPartsDeleteUndo(bool selectedOnly);
  // False when there is nothing to undo or redo.
  bool UndoStep();
  bool RedoStep();

  // Group and unit commands on the active tree.
  static constexpr float InchesToMillimetres = 25.4f;
  // 1/25.4 in single precision.
  static constexpr float MillimetresToInches = 0.03937008f;
  // "<DEFAULT_NEWGROUPBASENAME> n" with the first n no direct subgroup of the current group
  // (else the root group) is named.
  void CreateNewGroup();
  void RemoveEmptyGroups();
  void RebuildPartNumbers();
  // Scales the selected parts about the selection's centre, as one transform undo step.
  void ConvertUnits(float factor);

  // Level of detail: the fraction of a menu item's tag, 0.75 for any other sender.
  void BuildLevelOfDetailPopup();
  void ApplyLevelOfDetail(TObject* sender);
  static float LevelOfDetailFraction(TObject* sender);
  QMenu* GetLevelOfDetailPopup() const { return LevelOfDetailPopup.get(); }

  // IDefaultModuleImportInterface (FocusCurrentPart and PushPartAddUndo above).
  void RefreshAfterPartChange() override;
  void RefreshSnapInAndFrames(bool flag) override;
  void ZoomToMarkedParts() override;
  TQGM_MeshTree* GetActiveMeshTree() override;
  void ImportFinished(int32_t) override {}

  // IDefaultModulePartInterface.
  TModuleOption* GetCurrentPartOption() override;
  void NotifyPartOptionChanged() override;
  void RemoveCurrentPartOption() override;
  void SetCurrentPartOption(int32_t optionId) override;
  void RefreshMeshTreeEntry() override;
  TModuleOptionHandler* GetCurrentPartOptions() override;
  TKorvaneTreeEntry* GetCurrentPartTreeEntry() override;
  void FocusCurrentPartTreeEntry() override;
  TModuleOptionMeshContainerEntry* AddCurrentPartToContainer(
      TModuleOptionMeshContainer& container) override;
  TKorvaneTreeEntry* FindCurrentPartTreeChild(uintptr_t key) override;

  // ISnapIn_DefaultModuleInterface.
  ISnapIn_ModuleInterface* GetModuleInterface() override { return this; }
  TQGM_MeshTreeMesh* GetCurrentPart() override;
  std::function<void(int32_t, const std::string&)> GetStatusCallback() override;
  void RestoreCurrentSelection() override;
  TQMS_ModuleSnapInHandler* GetDefaultSnapInHandler() override { return GetSnapInHandler(); }
  void ShowEngineFrame() override;
  // The information panel, the parts' rows and the invalid-part label once the solidity and
  // shell counts that waited for the first frame of new parts are known.
  void RefreshMeshChecks();
  TOGLstate* GetDefaultOGLState() override { return GetOGLState(); }
  const TOGLrenderEngineClass* GetRenderEngineClass() override { return GetViewEngineClass(); }

  // The events of the workspace, in the group "default"; they go with the module.
  void RegisterEvents();
  // The side panel that "showcutoptions" and "showinformation" refresh; owned by the frame
  // handler, which may free it first.
  void SetSideFrame(TDefaultModuleFrame* frame);
  TDefaultModuleFrame* GetSideFrame() const;

  // Part operations on the concerned parts: the selected parts of the active platform, or all
  // of them when none is selected. Each returns the new exact outbox of the concerned parts.
  void MoveParts(const TMVector& vector, bool selectedOnly, TOutboxRecord& box);
  // The parts turn by minus the given angle.
  void RotatePartsAboutAxis(int32_t axisIndex, const TMVector& axis, const TMVector& centre,
                            float degrees, bool selectedOnly, TOutboxRecord& box);
  void ScalePartsAbout(const TMVector& centre, bool selectedOnly, float fx, float fy, float fz,
                       TOutboxRecord& box);
  // Axis 0 X, 1 Y, 2 Z; any other does nothing and leaves the box zero.
  void MirrorParts(int32_t axis, bool removeOriginals, float plane, bool selectedOnly,
                   TOutboxRecord& box);
  // Copies into the source's group, recorded in the pending duplicate undo state; all counts 1
  // lay the copies out on the smallest square grid that holds them with the source. Placed
  // copies go to the cells of ArrangedCopyCells: they overlap none of the obstacles, which are,
  // when none are given, every other part of the platform.
  void DuplicatePart(TQGM_MeshTreeMesh* part, int32_t copies, TMVector spacing,
                     TOutboxRecord box, int32_t nx, int32_t ny, int32_t nz, bool place,
                     bool refresh, const std::vector<TOutboxRecord>* obstacles = nullptr);
  void PutPartOnPlatform();
  void ClonePartsWithDialog();
  void InvertSelectedParts();
  void DeleteSelectedParts();
  void DeleteCurrentGroup();
  void DissolveCurrentGroup();
  void RenameCurrentPart();
  void RenameCurrentGroup();
  void ChangePartColour();
  void ChangeGroupColour();
  void ToggleTriangleMesh();
  void ShowTranslateDialog();
  void ShowRotateDialog();
  void ShowScaleDialog();
  void ShowMirrorDialog();

  // Export of the current part through the writer of the id; raises when there is no current
  // part or no writer of the id.
  void ExportParts(int32_t writerId);
  // Save dialog, check of the merged mesh (writers that take several meshes) and writing. The
  // target is replaced only by a completely written file.
  void ExportSingleMesh(TModuleOptionMeshContainer& container, int32_t writerId,
                        const std::string& name);
  // The active platform as a project file of its own, with only its meshes; the name gets
  // ".morlproject" unless it ends so, in any case.
  void ExportPlatformAsProject();
  // The file name offered for a part: every slash and backslash becomes an underscore.
  static std::string ExportFileName(const std::string& partName);

  // Direct slicing (Module_DefaultSlice): the current part written to a slice file of the
  // format chosen in the slice export dialog, the layers computed first and exported in a
  // calculation thread; and the selected parts handed to the slice workbench
  // ("laminor_slicetoslicegroup"), nothing without a selected part.
  void SliceCurrentPart();
  void SliceSelectedParts();

  // The dialogs the part commands open; tests and scripted runs answer them in place of the
  // user. An empty function shows the real dialog.
  struct TPartDialogs {
    std::function<bool(const std::string& title, const std::string& prompt, std::string& value)>
        InputText;
    std::function<bool(uint32_t& colour)> ChooseColour;
    // Shown modally with the dialog; returns the modal result (1 for OK).
    std::function<int32_t(QDialog& dialog)> Run;
    // The export target: false when the user cancels.
    std::function<bool(const std::string& title, const std::string& extension,
                       std::string& fileName)>
        SaveFileName;
  };
  TPartDialogs PartDialogs;

  // Tools and launchers.
  // The frame handler where the tools' side frames live (set by the factory).
  void SetFrameHandler(TModuleFrameHandler* handler) { FrameHandler = handler; }
  // Before the part popup opens: the child modules' entries, check marks and the entries that
  // follow the engine and the selection.
  void UpdatePartPopupMenu();
  // A tool's side frame, made at its first use. A frame loads its tool's stored options when it
  // is made, so whoever hands the tool a choice before opening it makes the frame first.
  QWidget* FetchToolFrame(const std::string& name);
  // The snap-in tools with their side frames; nothing while the tool is not plugged in.
  void StartVolumeCut();
  void StartAlignment();
  void ShowModelInfo();
  // Before parts are deleted: offers to export the current part as STL when a selected part
  // moved since it was stored and the setting asks for it.
  void AskToSaveBeforeDeletion(const std::string& messageKey);
  // A binary STL asset downloaded with the cloud explorer becomes a part.
  void ImportFromCloud();
  // The selected parts as one STL file, stored with the cloud explorer as a source of an asset.
  void ExportToCloud();
  TZephraClient* GetCloudClient() const { return CloudClient.get(); }
  void OnCloudStateChange();
  // The client's transfer report with its two transfer totals.
  void OnCloudTransfer(int32_t kind, const std::string& text, int64_t firstTotal,
                       int64_t secondTotal);
  // Imports a web project's additional STL file (the sender) and deletes the download.
  void LoadAdditionalWebSTL(TObject* sender);
  // One swap per old part (old part i, new part i); replace is pushed as a, the kind as b.
  // Nothing is recorded for an empty list.
  void PushPartsSwapUndo(const std::vector<TQGM_MeshTreeMesh*>& oldParts,
                         const std::vector<TQGM_MeshTreeMesh*>& newParts, int32_t a, int32_t b);
  // The axis popup: X, Y and Z set the axis byte to 2, 1 and 0.
  QMenu* GetAxisPopup() const { return AxisPopup.get(); }
  uint8_t GetAxisByte() const { return AxisByte; }
  // Every tree of the scene without a section gets a removable one, captioned with the tree's
  // default name, and is rebuilt.
  void AddFurtherTreeSections();
  // The warning label shown while a part of the active tree is not solid; nil without a view.
  TOGLlabelModel* GetInvalidPartLabel() const { return InvalidPartLabel.get(); }
  TOGLCubePlatformModel* GetHighlightPlatform() const { return HighlightPlatform.get(); }

  // ---- Menus, tool bars, icons and tool launchers (Module_DefaultMenus.cpp) ----------------
  void AddIcons() override;
  // The orientation toggles follow the view, "mode_zoom" and "mode_select" the interaction mode.
  void UpdateToolbarStates() override;
  // The seven orientation buttons turn the view; other buttons go to the module base.
  void ToolbarButtonClick(const std::string& barName, const std::string& buttonName) override;
  // The icon names the workspace registers, in their order.
  static const std::vector<std::string>& IconNames();
  // "default_addmodulemenu": with an engine that allows part operations, the tools below the
  // workspace add their model-tree popup entries below the menu item that sent it.
  void AddModuleMenu(TObject* sender);
  // The paths of part-popup entries the child factories added; shown while the engine lets
  // parts be changed.
  std::vector<std::string> ChildPopupEntries;
  // The scene point under the right click that opened the part popup.
  TVector3f PopupPickPoint{};

private:
  // The part that is current after an undo, given the one that was current before it.
  int32_t PartAfterUndo(int32_t currentId);
  void BuildAxisPopup();
  void CreateInvalidPartLabel();
  void PlaceInvalidPartLabel(TQGM_MeshTree& tree, const TOGLstate& state);
  // Moves a name label 20 pixels down the screen.
  void OffsetNameLabel(TOGLlabelModel& label, const TOGLstate& state);

  // Concerned parts and their exact outbox; false without an active platform with parts.
  bool ConcernedParts(bool& selectedOnly, int32_t& count, std::string& name, TOutboxRecord& box);
  int32_t RunPartDialog(QDialog& dialog);
  bool AskText(const std::string& title, const std::string& prompt, std::string& value);
  bool AskColour(uint32_t& colour);
  void RedrawAfterTransform(bool selectedOnly, TOutboxRecord& box);
  // The part keys; true when one acted.
  bool PartKey(uint16_t key, uint32_t flags);
  bool FinishPartKey();
  // The reader fills the omissions with what it passed over; the import warns of them.
  using TMeshLoaderRead = std::function<std::unique_ptr<TQGM_BasicMesh>(TProgressHandler&,
                                                                        TMeshReadOmissions&)>;
  void RunMeshLoader(TFileImportEntry& entry, const std::string& statusKey,
                     const TMeshLoaderRead& read);
  void AddImportedMesh(std::unique_ptr<TQGM_BasicMesh> mesh, const std::string& name,
                       TProgressHandler* progress, const TFileImportEntry* entry);
  void DuplicateLastPart(int32_t copies);
  // Computes the layers of every direct slicing member between the heights.
  void SliceMembers(TQGS_SliceFileList& list, float lowest, float highest, float step);
  void ApplyShowGrid();
  // The engine's end of an import, under a progress window when a file of the list was read.
  void PlaceImportedParts(const TFileImportList& files);
  TSnapIn_Default* ActiveDefaultSnapIn() const;

  int32_t PressX = 0;
  int32_t PressY = 0;
  int32_t LastX = 0;
  int32_t LastY = 0;
  bool Moving = false;
  bool Rotating = false;
  bool RectangleShown = false;
  double StartAngle = 0;
  uint8_t InteractionMode = 1;
  uint8_t PreviousInteractionMode = 1;
  bool FirstActivation = true;
  bool PartsChanged = false;
  // The tools present at the last menu update: one that registers later enables its entries at
  // the next idle pass.
  uint32_t MenuTools = 0;
  uint8_t WebProjectDisplayMode = 0;
  int32_t CurrentPart = 0;
  int32_t CurrentGroup = 0;
  int32_t CurrentPartOption = 0;
  // Paths of ".morllist" files being read, so that a list naming itself is refused.
  std::vector<std::string> OpenFileLists;
  // While imported parts are placed: the progress their display models report to, one step
  // a part.
  TProgressHandler* PlacingProgress = nullptr;
  std::unique_ptr<TSnapIn_CoordSystem> CoordSystemSnapIn;
  // The cloud platform's client, for the program's life.
  std::unique_ptr<TZephraClient> CloudClient;
  std::unique_ptr<TGLPointVertexBuffer> PointBuffer;
  std::unique_ptr<QMenu> AxisPopup;
  std::unique_ptr<QMenu> LevelOfDetailPopup;
  std::unique_ptr<TOGLCubePlatformModel> HighlightPlatform;
  QPointer<TDefaultModuleFrame> SideFrame;
  std::unique_ptr<TOGLlabelModel> InvalidPartLabel;
  TModuleFrameHandler* FrameHandler = nullptr;
  uint8_t AxisByte = 0;
  // The explorer while ImportFromCloud or ExportToCloud shows it.
  ICloudExplorer* CloudExplorer = nullptr;

  // Input state of the clipping pick, the special highlight and swallowed clicks.
  bool IgnoreNextClick = false;
  bool SwallowNextMouseUp = false;
  bool SpecialHighlight = false;
  bool ClippingDrag = false;
  TVector3f PickedPoint{0, 0, 0};
  // The part under the pixel writes the picked point; false when no part is there.
  bool PickClippingPoint(int32_t x, int32_t y);
  bool IsModelTreeView(QWidget* focused) const;
  // Frames the zoom box of the kind (everything when it is empty) and redraws; a negative kind
  // only redraws.
  void ZoomToKind(int32_t kind);
};
