// The base of every module that shows its scene in the 3D view through a render engine: a
// camera state, the shared engine, scene and overlay model collections, the built-in models
// (coordinate-system gizmo, box and cylinder platforms, on-screen console), the running view
// animations, mouse navigation, preset views and the per-frame render-state update. A module
// whose RendersOwnScene answers false keeps the module base's behaviour throughout.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/OGLmodelRBTree.h"
#include "shell/KorvaneModule.h"
#include "view/OGLAnimation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOGLCubePlatformModel;
class TOGLCylinderPlatformModel;
class TOGLcoordsystemModel;
class TOGLrenderEngine;
class TOGLrenderEngineClass;
class TOGLstate;
class TQMS_ConsoleOutput_OGL;

class TKorvaneModule_OGL_Virtual : public TKorvaneModule_Virtual {
public:
  static constexpr int32_t CoordSystemModelId = 0x40000000;
  static constexpr int32_t BoxPlatformModelId = 0x40000003;
  static constexpr int32_t CylinderPlatformModelId = 0x40000004;
  // Cursor numbers of the "setcursor" event: the standard arrow and the pointing hand.
  static constexpr int16_t CursorDefault = 0;
  static constexpr int16_t CursorHandPoint = -21;

  // Calls InitView and Resize when the module renders its own scene; the subclass that answers
  // RendersOwnScene false must do so before this constructor runs, so the answer is passed in.
  TKorvaneModule_OGL_Virtual(TKorvaneModule_Virtual* parent, bool rendersOwnScene = true);
  ~TKorvaneModule_OGL_Virtual() override;

  bool RendersOwnScene() override { return OwnScene; }
  void Activate() override;
  void Deactivate() override;
  void Render() override;
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                 int32_t x, int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  bool MouseWheel(TRectangleSelection* selection, TShiftState shift, int32_t wheelDelta,
                  QPoint mousePos, bool& wheelHandled) override;
  void Idle(bool& done) override;
  void Zoom(int32_t amount) override;
  void Resize() override;
  // The seven orientation icons, after the inherited ones.
  void AddIcons() override;
  // The "orientation" tool bar: one toggle button of group 1 per preset view.
  void BuildToolbar() override;
  // Checks the button of the current orientation.
  void UpdateToolbarStates() override;
  // The scene on white at the size asked for (reduced to what the engine can draw), read back
  // from the engine; the view is restored afterwards.
  void RenderToBitmap(QImage& bitmap, int32_t width, int32_t height) override;

  virtual TOGLstate* GetOGLState() const { return State.get(); }
  // Engine binding, state and built-in models; raises "No valid render engine found." when
  // the registry has no engine class.
  virtual void InitView();
  virtual void DoneView();
  virtual TOGLmodelRBTree* CollectSceneModels();
  virtual TOGLmodelRBTree* CollectOverlayModels();
  virtual void UpdateEngineModelLists();
  virtual void UpdateRenderState();
  virtual void AddSceneModel(TOGLmodelBase* model);
  virtual void AddOverlayModel(TOGLmodelBase* model);
  virtual void RemoveSceneModel(TOGLmodelBase* model);
  virtual void RemoveOverlayModel(TOGLmodelBase* model);
  // "orientation_iso", "orientation_front", … turn both cameras; other names are ignored.
  virtual void HandleOrientationCommand(const std::string& name);
  // Animates (or jumps, without "animatedperspective") to the preset direction, keeping the
  // current centre and zoom.
  virtual void SetOrientation(uint8_t code);

  // Frames the box in an orientation; a negative duration is the default 0.7 s.
  void ZoomToBox(const TOutboxRecord& box, uint8_t code, int32_t durationMs);
  void ResetView(const TOutboxRecord& box, int32_t durationMs);
  void FitViewToBox(const TOutboxRecord& box, uint8_t code);
  void AnimateToState(const TOGLstate& target, int32_t durationMs);
  // Takes ownership and starts it; a camera animation replaces the running ones. On an inactive
  // view the animation is finished at once.
  void AddAnimation(std::unique_ptr<TOGLAnimation> animation);
  void StopCameraAnimations();
  // Picks an axis of the gizmo and turns the view along it; raises "Invalid render engine for
  // picking triangles." when the engine was released.
  bool PickFaceAt(int32_t x, int32_t y);
  void CaptureSceneForOverlay();
  void ShowSelectionRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void ShowSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void HideSelectionRectangle();

  // The wheel's zoom factor for a delta and the keys held: divisor 36000 with control, 1200
  // with shift, else 3600.
  static double WheelZoomFactor(int32_t delta, TShiftState shift);
  // The view the gizmo's picked axis (0 x, 1 y, 2 z) leads to from the current orientation:
  // left, front or top, or the opposite one when already there.
  static uint8_t OrientationForAxis(int32_t axis, uint8_t currentCode);

  uint8_t GetOrientationCode() const { return OrientationCode; }
  bool IsViewActive() const { return ViewActive; }
  int32_t GetAnimationCount() const { return static_cast<int32_t>(Animations.size()); }
  TOGLAnimation* GetAnimation(int32_t index) const { return Animations.at(static_cast<size_t>(index)).get(); }
  TOGLrenderEngine* GetEngine() const;
  TOGLcoordsystemModel* GetCoordSystem() const { return CoordSystem.get(); }
  TQMS_ConsoleOutput_OGL* GetConsole() const { return Console.get(); }
  TOGLCubePlatformModel* GetBoxPlatform() const { return BoxPlatform.get(); }
  TOGLCylinderPlatformModel* GetCylinderPlatform() const { return CylinderPlatform.get(); }
  const TOutboxRecord& GetSceneBox() const { return SceneBox; }
  void SetSceneBox(const TOutboxRecord& box) { SceneBox = box; }
  // The class of the engine the view draws with; nil before InitView.
  const TOGLrenderEngineClass* GetViewEngineClass() const { return EngineClass; }

  bool ZoomRectangleMode = false;
  bool CameraDragSuppressed = false;
  bool NeedsRepaint = false;
  // Left, top, right, bottom in pixels during a zoom-rectangle drag.
  int32_t SelectionRect[4] = {0, 0, 0, 0};

private:
  bool EngineAcquired() const;
  void RunStateAnimation(std::unique_ptr<TOGLStateAnimation> animation);
  static double DurationDays(int32_t durationMs);

  bool OwnScene;
  TOGLmodelRBTree SceneModels;
  TOGLmodelRBTree OverlayModels;
  const TOGLrenderEngineClass* EngineClass = nullptr;
  TOutboxRecord SceneBox{{0, 0, 0, 0}, {100, 100, 100, 0}};
  std::unique_ptr<TOGLcoordsystemModel> CoordSystem;
  std::unique_ptr<TQMS_ConsoleOutput_OGL> Console;
  std::vector<std::unique_ptr<TOGLAnimation>> Animations;
  uint8_t OrientationCode = 7;
  bool ConsoleHover = false;
  double LastAnimationFrame = 0;
  bool ViewActive = false;
  std::unique_ptr<TOGLCubePlatformModel> BoxPlatform;
  std::unique_ptr<TOGLCylinderPlatformModel> CylinderPlatform;
  std::unique_ptr<TOGLstate> State;
};
