// The mesh repair workbench: a part workbench below the parts workspace that shows the current
// repair of a part (the workspace's current part option), turns mouse and keys into the
// repair's selection and edit tools, and offers the repair commands from its menus, popups and
// tool bar. The repairs belong to their parts; the module keeps only its mode and the scripts.
#pragma once

#include "repair/ui/RepairActions.h"
#include "view/ui/KorvaneModule_Bauteil.h"
#include "workspace/Module_Default.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TModuleOption_MeshRepair;
class QWidget;
class TQGM_BasicMesh;

// The interaction modes of the workbench.
enum class TMeshRepairMode : uint8_t {
  ChangeView = 0,
  SelectFaces = 1,
  SelectSurfaces = 2,
  SelectShells = 3,
  AddFaces = 4,
  AddNodes = 6,
  MoveNodes = 10,
};

// The answer of the apply dialog.
enum class TApplyRepairResult : uint8_t { RemoveOld = 0, KeepOld = 1, KeepCompare = 2, Cancel = 3 };

class TKorvaneModule_MeshRepair : public TKorvaneModule_Bauteil_Virtual,
                                  public IPartOptionListener {
public:
  // The dialogs the commands show; tests put their answers in. Each returns false for Cancel.
  using TApplyQuery = std::function<TApplyRepairResult()>;
  using TStitchQuery = std::function<bool(bool preCheckOnlySelected, bool selectionExists,
                                          bool& onlySelected, bool& respectOrientation,
                                          float& tolerance)>;
  using TScriptQuery = std::function<bool(const std::vector<std::string>& names, int32_t& index)>;

  explicit TKorvaneModule_MeshRepair(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_MeshRepair() override;

  // The repair of the workspace's current part option; none when that is no repair.
  TModuleOption_MeshRepair* GetCurrentOption();
  TRepairActionHandler& GetRepairActionHandler() { return *ActionHandler; }
  TMeshRepairMode GetMode() const { return Mode; }
  TMeshRepairMode GetPreviousMode() const { return PreviousMode; }
  void SetMode(TMeshRepairMode mode);

  // The current repair's camera and history; the module's own without a repair.
  TOGLstate* GetOGLState() const override;
  TQMS_UndoManager* GetUndoManager() override;

  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override;
  bool DblClick(TRectangleSelection* selection) override;
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  bool KeyUp(uint16_t& key, TShiftState shift) override;
  void Idle(bool& done) override;
  void GetStatusTexts(std::string& text1, std::string& text2) override;
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  void UpdateMainMenuStates() override;
  void UpdatePopupMenu(const std::string& popupName) override;
  void ApplySettings() override;
  TOGLmodelRBTree* CollectSceneModels() override;
  TOGLmodelRBTree* CollectOverlayModels() override;

  // The workspace's current part option changed.
  void PartOptionChanged() override;

  // ---- repairs ----
  void CreateNewRepair();
  void DeleteRepair();
  // 0: no option.
  void SetCurrentOption(int32_t optionId);
  void UpdateSelectionTools();

  // ---- commands (selected: started from the popup "selection") ----
  void SelectAll();
  void ClearSelection();
  void InvertSelection();
  void SelectInvertedShells();
  void GrowSelection();
  void ShrinkSelection();
  void DeleteSelection();
  void FlipSelection();
  void FixFlippedTriangles(bool selected);
  void SplitUnorientedEdges(bool selected);
  void CloseTrivialHoles(bool selected);
  void CloseAllHoles(bool selected);
  void RemoveDoubleFaces();
  void RemoveDegeneratedFaces();
  void Stitch(bool selected);
  void RunAutoRepair();
  void DetectSelfIntersections();
  // "closehole", "selectaroundhole" or "selectaroundedge" at the last press point.
  void EdgePopupClick(const std::string& item);
  // "selecttriangle", "selectsurface" or "selectshell" at the last press point.
  void SelectPopupClick(const std::string& item);
  void ExtractAsPart();
  void ApplyRepair();
  void ZoomToPart();
  void ZoomToSelection();

  // Asks before a hole closing that would take long; false for Cancel.
  bool ConfirmHoleClosing(int32_t edgeIndex);
  // The time the hole closing of that cost takes, as the question shows it.
  static void HoleClosingTime(long double cost, int32_t& hours, int32_t& minutes);

  // The self-intersection run's result: the segments as highlight lines, the faces of coplanar
  // overlaps coloured as duplicates.
  // One line per segment of the container, in the colour "meshrepair_selfintersections".
  static std::unique_ptr<class TOGLlineContainer> SelfIntersectionLines(
      const class TQGB_SelfIntersectionContainer& container);
  void ShowSelfIntersections(const class TQGB_SelfIntersectionContainer& container,
                             const class TIntegerMesh& mesh);

  // Reads every "*.repair" of the scripts folder into the handler after the built-in scripts;
  // a file that cannot be read is left alone.
  void LoadUserScripts();

  // The popup a right click chose last ("edge", "selection", "face" or "background").
  std::string LastPopup;
  // Set by the frame when the edge-angle slider changed; the idle pass applies the angle.
  bool PendingCreaseAngle = false;

  // The side frame; the frame handler owns it.
  class TMeshRepairFrame* Frame = nullptr;
  std::unique_ptr<QWidget> OwnedFrame;

  TApplyQuery ApplyQuery;
  TStitchQuery StitchQuery;
  TScriptQuery ScriptQuery;

private:
  IDefaultModulePartInterface* GetHost() const;
  void FinishCommand(bool refresh, TModuleOption_MeshRepair* repair);
  // Fires "dorender".
  void RequestRender();
  void Stats();
  // A new part of the mesh in the group of the repaired part, named by the template.
  class TQGM_MeshTreeMesh* AddRepairedPart(std::unique_ptr<TQGM_BasicMesh> mesh,
                                           const std::string& templateName,
                                           TModuleOption_MeshRepair& repair,
                                           class TQGM_MeshTreeMesh*& oldPart);
  std::function<void(int32_t, const std::string&)> StatusSetter();

  TMeshRepairMode Mode = TMeshRepairMode::SelectFaces;
  TMeshRepairMode PreviousMode = TMeshRepairMode::SelectFaces;
  bool ExtendSelection = false;
  uint8_t SelectionOperation = 0;
  int32_t PressX = 0;
  int32_t PressY = 0;
  std::unique_ptr<TRepairActionHandler> ActionHandler;
};

// The scripts folder: the program's user folder ("getkorvaneshellfolder") and "repairscripts".
std::string RepairScriptsFolder();
// The first "script%d.repair" of the folder, from 1 up, that does not exist.
std::string FreeRepairScriptFileName(const std::string& folder);
