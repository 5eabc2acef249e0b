// The cutting plane of the volume-cut tool: a translucent rectangle with nine handles that is put
// across an axis, moved along its normal or dragged by its centre handle, and that cuts every
// shown (or selected) part it crosses into closed pieces in one undo step.
#pragma once

#include "foundation/KeyboardShortcuts.h"
#include "foundation/Matrix.h"
#include "render/OGLrenderEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ISnapIn_DefaultModuleInterface;
class TOGLCubePlatformModel;
class TOGLMarkerModel;
class TOGLmodelRBTree;
class TOGLstate;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;

// What a cutter may ask of the volume-cut tool that owns it.
class IVolumeCutSnapIn {
public:
  // The mesh tree the cut works on, or none.
  virtual TQGM_MeshTree* GetActiveMeshTree() = 0;
  virtual void GetMouseDownPosition(int32_t& x, int32_t& y) = 0;
  // The module's popup of that name at the view position, mapped to the screen.
  virtual void ShowPopupMenu(const std::string& menuName, int32_t x, int32_t y) = 0;

protected:
  ~IVolumeCutSnapIn() = default;
};

// An interactive cutter. The mouse operations answer whether the cutter handled the event;
// buttons are 0 left and 1 right, positions pixels of the viewport counted from the top.
class TCutterObject {
public:
  TCutterObject(IVolumeCutSnapIn* snapIn, ISnapIn_DefaultModuleInterface* module);
  virtual ~TCutterObject() = default;
  TCutterObject(const TCutterObject&) = delete;
  TCutterObject& operator=(const TCutterObject&) = delete;

  virtual void SetActive(bool) {}
  virtual bool MouseDown(TOGLstate&, int32_t, int32_t, int32_t, TShiftState) { return false; }
  virtual bool MouseMove(TOGLstate&, int32_t, int32_t, TShiftState) { return false; }
  virtual bool MouseUp(TOGLstate&, int32_t, int32_t, int32_t, TShiftState) { return false; }
  virtual bool MouseHover(TOGLstate&, int32_t, int32_t, TShiftState) { return false; }
  virtual void CreateModels(const TOGLrenderEngineClass* engineClass) { EngineClass = engineClass; }
  virtual void AddPickingModels(TOGLmodelRBTree&) {}
  virtual void AddModels(TOGLmodelRBTree&) {}
  virtual void UpdateForView(const TOGLstate&) {}

  const TOGLrenderEngineClass* GetRenderEngineClass() const { return EngineClass; }

protected:
  IVolumeCutSnapIn* SnapIn;
  ISnapIn_DefaultModuleInterface* Module;
  const TOGLrenderEngineClass* EngineClass = nullptr;
};

class TCutterObject_Plane : public TCutterObject {
public:
  static constexpr int32_t PlaneModelId = 0x8000000;
  static constexpr int32_t FirstHandleModelId = 0x8000001;
  static constexpr float DefaultHalfExtent = 50.0f;
  // The cut's grid and the tolerance its results are stitched with.
  static constexpr float GridUnit = 0.001f;
  static constexpr float ResultStitchTolerance = 0.005f;
  // Interaction modes: 1 to 3 place the plane (the tool decides how), 6 drags it.
  static constexpr uint8_t ModeIdle = 0;
  static constexpr uint8_t ModeMoving = 6;

  TCutterObject_Plane(IVolumeCutSnapIn* snapIn, ISnapIn_DefaultModuleInterface* module);
  ~TCutterObject_Plane() override;

  // The frame through origin with x towards p1 and the normal a × b (a, b towards p1, p2);
  // y = a × n, so that x × y = -n. Half extents back to 50. An unusable frame (an axis not
  // longer than 0.001) leaves the frame and makes the plane not valid.
  void SetPlaneFromPoints(TVector3f origin, TVector3f p1, TVector3f p2);
  void SetHalfWidth(float value);
  void SetHalfHeight(float value);
  // Across axis 0, 1 or 2 at the coordinate, centred on the box, half extents 0.55 × the box's
  // extent + 1; another axis does nothing. With notify "default_updatevolumecutinfo" fires.
  void SetAxisPlane(int32_t axis, const TOutboxRecord& box, float position, bool notify);
  void MoveAlongNormal(float distance);
  // Angles about x, y and z of the frame read as Rz · Ry · Rx.
  void GetAngles(float& first, float& second, float& third) const;
  void SetHandlesVisible(bool visible);
  void SetMode(uint8_t mode);
  void UpdateModels();
  // The code of the handle under the position (1 centre, 2 to 9 corners and edges), 0 for none.
  int32_t PickHandle(TOGLstate& state, int32_t x, int32_t y);

  bool MouseDown(TOGLstate& state, int32_t button, int32_t x, int32_t y, TShiftState) override;
  bool MouseMove(TOGLstate& state, int32_t x, int32_t y, TShiftState) override;
  bool MouseUp(TOGLstate& state, int32_t button, int32_t x, int32_t y, TShiftState) override;
  bool MouseHover(TOGLstate& state, int32_t x, int32_t y, TShiftState) override;
  void CreateModels(const TOGLrenderEngineClass* engineClass) override;
  void AddPickingModels(TOGLmodelRBTree& models) override;
  void AddModels(TOGLmodelRBTree& models) override;
  void UpdateForView(const TOGLstate& state) override;

  // Replaces every shown (or selected) part the plane crosses by the pieces of its cut, in one
  // undo step. A failure anywhere leaves the scene as it was and is logged.
  void Execute(bool restrictToPlane, bool selectedOnly, bool keepOriginals, bool closeCuts,
               bool stitchResults, bool createGroup);

  // The ray under a pixel of an orthographic view, along the viewing direction; raises
  // "Illegal projection mode" in another projection mode.
  static TMRay PickRay(const TOGLstate& state, int32_t x, int32_t y);

  const TMMatrix& GetFrame() const { return Frame; }
  TVector3f GetBasePoint() const;
  float GetHalfWidth() const { return HalfWidth; }
  float GetHalfHeight() const { return HalfHeight; }
  bool IsValid() const { return Valid; }
  uint8_t GetMode() const { return Mode; }
  int32_t GetPickedHandle() const { return PickedHandle; }
  void ClearPickedHandle() { PickedHandle = 0; }
  TOGLCubePlatformModel* GetPlaneModel() const { return PlaneModel.get(); }
  TOGLMarkerModel* GetHandleModel(int32_t index) const;
  // Parts cut side by side; 0 takes every processor.
  void SetWorkerCount(size_t count) { WorkerCount = count; }
  // The count set, else one per processor the process may use.
  size_t GetWorkerCount() const;
  // Called with each result part as it enters the tree; what it raises fails the run, which
  // then rolls back like any failure while the results go in.
  void SetResultAddedHook(std::function<void(TQGM_MeshTreeMesh&)> hook) {
    ResultAdded = std::move(hook);
  }

private:
  TMMatrix Frame;
  float HalfWidth = DefaultHalfExtent;
  float HalfHeight = DefaultHalfExtent;
  bool Valid = false;
  uint8_t Mode = 1;
  int32_t PickedHandle = 0;
  size_t WorkerCount = 0;
  std::function<void(TQGM_MeshTreeMesh&)> ResultAdded;
  std::unique_ptr<TOGLCubePlatformModel> PlaneModel;
  std::array<std::unique_ptr<TOGLMarkerModel>, 9> Handles;
};
