// The mesh loader, the module "meshloader": a workbench for browsing folders and looking at
// files before they are imported. The file selected in its side frame is previewed in 3D (STL
// and slice files through the streaming renderers, other meshes through their readers); "Open
// File" hands the file to the parts workspace.
#pragma once

#include "foundation/Matrix.h"
#include "view/ui/KorvaneModule_OGL.h"

#include <cstdint>
#include <memory>
#include <string>

class TOGLmeshModel;
class TQGM_BasicMesh;
class TQGR_FastRenderer;
class TQGS_SliceFile;

class TKorvaneModule_MeshLoader : public TKorvaneModule_OGL_Virtual {
public:
  static constexpr uint8_t ModeZoom = 0;
  static constexpr uint8_t ModeSelect = 1;
  static constexpr int16_t CursorMagnifier = 5;
  // The preview box when nothing gives one.
  static constexpr TOutboxRecord DefaultBox{{0, 0, 0, 1}, {100, 100, 100, 1}};

  explicit TKorvaneModule_MeshLoader(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_MeshLoader() override;

  bool RendersOwnScene() override { return true; }
  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "meshloader"; }
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  void AddIcons() override;
  void BuildPopupMenus() override {}
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  TOGLmodelRBTree* CollectSceneModels() override;

  // Reads the file when it is not the current one (the status bar tells what went wrong), then
  // builds the preview's model and frames the view on it.
  void LoadPreview(const std::string& fileName);
  void SetMode(uint8_t mode);

  uint8_t GetMode() const { return Mode; }
  const std::string& GetCurrentFile() const { return CurrentFile; }
  const TOutboxRecord& GetPreviewBox() const { return PreviewBox; }
  TOGLmeshModel* GetMeshModel() const { return MeshModel.get(); }
  TQGM_BasicMesh* GetMesh() const { return Mesh.get(); }
  TQGR_FastRenderer* GetFastRenderer() const { return FastRenderer.get(); }
  TQGS_SliceFile* GetSliceFile() const { return SliceFile.get(); }
  // The status text the last LoadPreview left before it cleared the bar (empty when it loaded).
  const std::string& GetLastError() const { return LastError; }

private:
  void ReadFile(const std::string& fileName);
  void UpdatePreview();

  uint8_t Mode = ModeZoom;
  uint8_t PreviousMode = ModeZoom;
  std::unique_ptr<TOGLmeshModel> MeshModel;
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  std::unique_ptr<TQGS_SliceFile> SliceFile;
  std::unique_ptr<TQGR_FastRenderer> FastRenderer;
  std::string CurrentFile;
  std::string LastError;
  TOutboxRecord PreviewBox = DefaultBox;
};
