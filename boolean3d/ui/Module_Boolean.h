// The boolean workbench, the module "boolean": the parts selected in the parts workspace take a
// role, green (keep) or red (subtract); the module checks that their meshes are closed and
// oriented, computes their union, difference or intersection behind the progress dialog,
// previews the result and applies it to the scene as one undo step of the workspace.
#pragma once

#include "boolean3d/CalculationThread_Boolean.h"
#include "foundation/Matrix.h"
#include "foundation/OGLmodelRBTree.h"
#include "view/ui/KorvaneModule_Bauteil.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TCalculationThread;
class TModuleMenuTreeEntryData;
class TOGLmeshModel;
class TQGM_BasicMesh;
class TQGM_MeshTree;

class TKorvaneModule_Boolean : public TKorvaneModule_Bauteil_Virtual {
public:
  static constexpr uint8_t ModeZoom = 0;
  static constexpr uint8_t ModeSelect = 1;
  static constexpr uint8_t RoleGreen = 1;
  static constexpr uint8_t RoleRed = 2;
  // A right-button release opens the popup only closer than this to the press, on both axes.
  static constexpr int32_t PopupTolerance = 5;
  // The names of the popup's entries, in their order.
  static constexpr const char* PopupEntryNames[] = {"add", "subtract", "intersect", "undo",
                                                    "cancel"};
  // The preview among the scene models.
  static constexpr int32_t PreviewModelId = 0x40000010;

  explicit TKorvaneModule_Boolean(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_Boolean() override;

  bool RendersOwnScene() override { return true; }
  // Every selected part of the active tree takes the green role and a model; then the view
  // fits the parts and the parts are checked.
  void Activate() override;
  // Forgets the roles, the result and its preview.
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "boolean"; }
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  // The part-module base applies the zoom shortcuts and this module once more: one press zooms
  // two steps.
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  void AddIcons() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  // The preview alone while there is one, else the part models in their role colours.
  TOGLmodelRBTree* CollectSceneModels() override;

  // Runs one operation behind the progress dialog; on success the result is previewed.
  void Calculate(TBooleanMode mode);
  void DiscardResult();
  // Logs a line per distinct mesh of the parts with a role and the outcome; sets the flags.
  void CheckParts();
  void CountRoles(int32_t& green, int32_t& red);
  // The name and id of every part of the colour, in tree order.
  std::vector<std::pair<std::string, int32_t>> ListParts(bool red);
  void SetPartRole(int32_t partId, bool red);
  void SetMode(uint8_t mode);
  // Which of add, subtract, intersect and undo the popup shows.
  void UpdatePopup();
  // The union of the boxes of the parts with a role; all zero without a tree.
  void GetPartsBox(TOutboxRecord& box);
  // The result becomes a new part of the active tree (through the degenerate-face removal
  // when that is asked for), the parts with a role go when the originals are to be removed, all
  // in one undo step of the workspace; then the workbench hands back to the parts workspace.
  void ApplyResult();
  // The name of the applied part by the naming templates: after a one-part calculation the
  // self-intersection template with the part's name, else the mode's with the count and the
  // first part's name.
  static std::string ResultPartName(uint8_t mode, int32_t partCount,
                                    const std::string& firstPartName);

  uint8_t GetMode() const { return Mode; }
  uint8_t GetPreviousMode() const { return PreviousMode; }
  // 0 for a part without a role.
  uint8_t GetRole(int32_t partId) const;
  bool GetPartsValid() const { return PartsValid; }
  bool GetPartsOriented() const { return PartsOriented; }
  bool HasResult() const { return Result != nullptr; }
  // The log's line about the result on show: that it is empty, or nothing (no result, or one
  // that holds faces). It goes with the result it tells of.
  std::string ResultLogLine() const;
  TQGM_BasicMesh* GetResult() const { return Result.get(); }
  TOGLmeshModel* GetPreviewModel() const { return PreviewModel.get(); }
  TOGLmodelRBTree* GetPartModels() const { return PartModels.get(); }
  bool GetRemoveOriginals() const { return RemoveOriginals; }
  void SetRemoveOriginals(bool remove) { RemoveOriginals = remove; }
  uint8_t GetLastMode() const { return LastMode; }
  int32_t GetLastPartCount() const { return LastPartCount; }
  const std::string& GetSinglePartName() const { return SinglePartName; }
  // The popup entry of the name; nil before the popup was built.
  TModuleMenuTreeEntryData* GetPopupEntry(const std::string& name) const;

private:
  TQGM_MeshTree* GetActiveMeshTree();
  void CalculationSucceeded(TCalculationThread& thread);
  void FreeResult();
  // Catches at the boundary of a menu or popup click: the error is shown, nothing else.
  void Guarded(const std::function<void()>& action);

  uint8_t Mode = ModeSelect;
  // Part id to role.
  std::map<int32_t, uint8_t> Roles;
  uint8_t PreviousMode = ModeSelect;
  int32_t PressX = 0;
  int32_t PressY = 0;
  std::unique_ptr<TOGLmodelRBTree> PartModels;
  std::unique_ptr<TOGLmeshModel> PreviewModel;
  std::unique_ptr<TQGM_BasicMesh> Result;
  bool ResultHoldsNothing = false;
  uint8_t LastMode = 0;
  int32_t LastPartCount = 0;
  std::string SinglePartName;
  // The name of the first part of the last calculation, which the applied part is named after.
  std::string FirstPartName;
  bool PartsValid = false;
  bool PartsOriented = true;
  bool RemoveOriginals = true;
  std::map<std::string, TModuleMenuTreeEntryData*> PopupEntries;
};
