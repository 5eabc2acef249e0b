// The primitive creator, the module "qg_primitives": it holds the current primitive of its own
// registry, keeps a live preview of its mesh in its 3D view, and adds the mesh to the active
// scene tree as a new part. Its side frame (Frame_Module_QGPrimitives) shows the primitive's
// settings; the gallery chooses the primitive by name.
#pragma once

#include "primitives/ui/QGPrimitives_TreeHandler.h"
#include "view/ui/KorvaneModule_Bauteil.h"

#include <cstdint>
#include <memory>
#include <string>

class TModuleMenuTreeEntryData;
class TOGLmeshModel;
class TQGM_BasicMesh;
class TQGPrimitive_Entity;
class TQGPrimitive_Handler_korvane;
class TQGM_MeshTreeMesh;

class TModule_QGPrimitives : public TKorvaneModule_Bauteil_Virtual {
public:
  static constexpr int32_t ModeZoom = 0;
  static constexpr int32_t ModeSelect = 1;

  explicit TModule_QGPrimitives(TKorvaneModule_Virtual* parent);
  ~TModule_QGPrimitives() override;

  bool RendersOwnScene() override { return true; }
  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "qg_primitives"; }
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  void AddIcons() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  TOGLmodelRBTree* CollectSceneModels() override;
  TOGLmodelRBTree* CollectOverlayModels() override;
  void UpdateRenderState() override;

  // Selects the registry's primitive of that name (none for an unknown name), loads its stored
  // defaults, rebuilds the preview and fits the view to it, and lets the side frame rebuild.
  void SetCurrentEntity(const std::string& name);
  // Rebuilds the preview mesh and its model from the current primitive; a building failure
  // leaves no preview and passes on.
  void UpdatePreview(bool zoom);
  // The handler of "qg_primitives_update_mesh": rebuilds when the primitive changed and auto
  // update is on, and fits the view to the new solid when zooming on update is on or the
  // solid's box changed. A building failure is shown to the user; the settings stay.
  void UpdateMeshIfChanged();
  // Adds the primitive's mesh as a part of the active scene tree, standing on the platform with
  // its box at the origin, or beside the parts already there (a primitive named "convexhull"
  // keeps its coordinates), selected; records no undo state. Returns the part,
  // or none without a primitive or an active tree.
  TQGM_MeshTreeMesh* CreatePart(bool focus);
  // One row per display item of the current primitive.
  void FillTreeHandler();
  void SetInteractionMode(int32_t mode);
  void ZoomModelClick();
  void ModeButtonClick(const std::string& buttonName);
  void ToggleShowTriangles();
  void ToggleAutoUpdate();
  void NotifyLanguage();
  void ExtendViewBox(const TOutboxRecord& box);

  TQGPrimitive_Handler_korvane* GetRegistry() const { return Registry.get(); }
  TQGPrimitive_Entity* GetCurrentEntity() const { return CurrentEntity; }
  TQGM_BasicMesh* GetPreviewMesh() const { return PreviewMesh.get(); }
  TOGLmeshModel* GetPreviewModel() const { return PreviewModel.get(); }
  TQGPrimitive_TreeObjectHandler* GetTreeHandler() const { return TreeHandler.get(); }
  const TOutboxRecord& GetViewBox() const { return ViewBox; }
  int32_t GetInteractionMode() const { return InteractionMode; }
  bool GetShowTriangles() const { return ShowTriangles; }
  bool GetAutoUpdate() const { return AutoUpdate; }
  bool GetZoomOnUpdate() const { return ZoomOnUpdate; }
  // The render mode of the preview model from the two flags: faces and triangles 2, triangles
  // only 3, faces only 1, neither 0 (left unchanged).
  uint8_t PreviewRenderMode() const;
  // Whether a right button released here, pressed at the stored position, opens the popup:
  // less than 5 pixels away in x and in y.
  bool IsPopupRelease(int32_t x, int32_t y) const;

private:
  void RegisterDefaultBox();
  void ApplyPreviewRenderMode();
  void AddEditorBoxes(bool overlay);

  std::unique_ptr<TQGPrimitive_Handler_korvane> Registry;
  TQGPrimitive_Entity* CurrentEntity = nullptr;
  std::unique_ptr<TQGM_BasicMesh> PreviewMesh;
  std::unique_ptr<TOGLmeshModel> PreviewModel;
  std::unique_ptr<TQGPrimitive_TreeObjectHandler> TreeHandler;
  TModuleMenuTreeEntryData* ShowTrianglesEntry = nullptr;
  TModuleMenuTreeEntryData* AutoUpdateEntry = nullptr;
  bool ShowTriangles = true;
  bool ShowFaces = true;
  bool AutoUpdate = true;
  bool ZoomOnUpdate = true;
  int32_t InteractionMode = ModeSelect;
  int32_t PreviousMode = ModeSelect;
  int32_t PressX = 0;
  int32_t PressY = 0;
  TOutboxRecord ViewBox{{0, 0, 0, 1}, {100, 100, 100, 1}};
};
