// The abstract renderer through which every 3D view draws, and the process-wide registry of
// engine classes with one shared, use-counted engine per engine id. An engine keeps its own
// copy of the render state, three lists of models (scene, overlay, pick) that it never owns, and
// draws them in a render mode: 0 nothing, 1 the scene, 2 the captured scene under a selection
// rectangle, 3 the captured scene under a selection square.
#pragma once

#include "foundation/KorvaneException.h"
#include "render/OGLstate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TFastIntegerList;
class TOGLmodelBase;
class TOGLmodelRBTree;
class TOGLrenderEngine;
class TOGLscreen;

// What an engine's render pass draws.
inline constexpr uint8_t OGLRenderNothing = 0;
inline constexpr uint8_t OGLRenderScene = 1;
// The captured scene with the selection being dragged over it: a rectangle, or a disc.
inline constexpr uint8_t OGLRenderSelectionRectangle = 2;
inline constexpr uint8_t OGLRenderSelectionSquare = 3;

class EOGLrenderEngine : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Which kind of drawable models build: 1 fixed-function, 2 shader.
using TOGLrenderScheme = uint8_t;
inline constexpr TOGLrenderScheme OGLRenderSchemeFixedFunction = 1;
inline constexpr TOGLrenderScheme OGLRenderSchemeShader = 2;

// What an engine class answers without an instance, and its constructor. Each engine class has
// one descriptor object; the registry works with references to them.
class TOGLrenderEngineClass {
public:
  virtual ~TOGLrenderEngineClass() = default;

  virtual std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const;
  virtual TOGLrenderScheme GetRenderScheme() const { return 0; }
  virtual uint8_t GetEngineId() const { return 0; }
  // The engine can run on the current context.
  virtual bool IsSupported() const { return false; }
  // Every entry point the engine calls is bound.
  virtual bool EntryPointsLoaded() const { return false; }
  virtual bool SupportsRenderMode(uint8_t mode) const { return mode == OGLRenderNothing; }
  virtual bool SupportsBackgroundGradient() const { return false; }
  virtual bool SupportsPicking() const { return false; }
  virtual bool SupportsIdBufferPicking() const { return false; }
  virtual bool SupportsTransparency() const { return false; }
  virtual bool SupportsAntialiasing() const { return false; }
  virtual bool SupportsSceneCapture() const { return false; }
  virtual bool SupportsSelectionRectangle() const { return false; }
  virtual bool SupportsSelectionSquare() const { return false; }
};

// Packed RGBA colour: red in the lowest byte, alpha in the highest.
using TOGLcolorRGBA = uint32_t;

// The selection figure of render modes 2 and 3, in window pixels with y from the bottom.
struct TOGLselectionBounds {
  int32_t XMin = 0;
  int32_t YMin = 0;
  int32_t XMax = 0;
  int32_t YMax = 0;

  // Ordered, then clamped to [0, width] and [0, height].
  void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                    int32_t height);
  // The square of the larger side that starts at (x1, y1) and extends towards (x2, y2); not
  // clamped.
  void SetSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Reset(int32_t value) { XMin = YMin = XMax = YMax = value; }
};

class TOGLrenderEngine {
public:
  explicit TOGLrenderEngine(TOGLscreen* screen);
  virtual ~TOGLrenderEngine();
  TOGLrenderEngine(const TOGLrenderEngine&) = delete;
  TOGLrenderEngine& operator=(const TOGLrenderEngine&) = delete;

  // The descriptor of the engine's class.
  virtual const TOGLrenderEngineClass& GetClass() const;

  virtual void SetScreen(TOGLscreen* screen);
  // Copies the state into the engine's own, tells StateChanged which groups differ, then clears
  // the copy's flags.
  virtual void SetState(const TOGLstate& state);
  virtual void SetRenderMode(uint8_t mode);
  virtual void SetBackgroundGradientEnabled(bool enabled);
  virtual void SetBackgroundColors(const std::array<TOGLcolorRGBA, 4>& colors);
  virtual void SetAntialiasingEnabled(bool enabled);
  virtual void StateChanged(TOGLstateChangeFlags flags);

  // The model lists hold GL models (TOGLmodel) by their container view; nil empties a list
  // (the pick list keeps one empty entry for SetPickModel(nil)); trees give ascending ids.
  virtual void SetSceneModel(TOGLmodelBase* model);
  virtual void SetSceneModelArray(std::span<TOGLmodelBase* const> models);
  virtual void SetSceneModels(TOGLmodelRBTree* models);
  virtual void SetOverlayModel(TOGLmodelBase* model);
  virtual void SetOverlayModelArray(std::span<TOGLmodelBase* const> models);
  virtual void SetOverlayModels(TOGLmodelRBTree* models);
  virtual void SetPickModel(TOGLmodelBase* model);
  virtual void SetPickModelArray(std::span<TOGLmodelBase* const> models);
  virtual void SetPickModels(TOGLmodelRBTree* models);

  // The id found at window position (x, y), origin at the lower left of the viewport.
  virtual bool Pick(int32_t& result, int32_t x, int32_t y, uint8_t mode);
  virtual bool PickInRectangle(TFastIntegerList& ids, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2, uint8_t mode);
  virtual void FreePickResources();
  virtual void CaptureScene();
  virtual void ReleaseSceneCapture();
  virtual uint32_t GetSceneCaptureTexture();
  virtual void SetSelectionRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void SetSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void GetMaxViewportSize(int32_t& width, int32_t& height);
  // Width × height RGBA pixels of the viewport, rows from the bottom.
  virtual void ReadPixels(std::vector<uint32_t>& pixels);

  // Runs the render method of the render mode; nothing without one.
  void Render();
  // The threads that fault in the heap a frame will take: one per processor the process may use.
  static size_t GetHeapWarmupThreads();
  void ClearModelLists();

  const TOGLstate& GetState() const { return *State; }
  TOGLscreen* GetScreen() const { return Screen; }
  uint8_t GetRenderMode() const { return RenderMode; }
  const std::vector<TOGLmodelBase*>& GetSceneModels() const { return SceneModels; }
  const std::vector<TOGLmodelBase*>& GetOverlayModels() const { return OverlayModels; }
  const std::vector<TOGLmodelBase*>& GetPickModels() const { return PickModels; }
  bool GetBackgroundGradientEnabled() const { return BackgroundGradientEnabled; }
  const std::array<TOGLcolorRGBA, 4>& GetBackgroundColors() const { return BackgroundColors; }
  bool GetAntialiasingEnabled() const { return AntialiasingEnabled; }

protected:
  std::unique_ptr<TOGLstate> State;
  TOGLscreen* Screen;
  std::vector<TOGLmodelBase*> SceneModels;
  std::vector<TOGLmodelBase*> OverlayModels;
  std::vector<TOGLmodelBase*> PickModels;
  uint8_t RenderMode = OGLRenderNothing;
  std::function<void()> RenderMethod;
  bool BackgroundGradientEnabled = false;
  std::array<TOGLcolorRGBA, 4> BackgroundColors;
  bool AntialiasingEnabled = false;
};

// The registry's class functions; lookups without a registry answer nil or false.
class TOGLrenderEngineRegistry {
public:
  static void Initialize(TOGLscreen* screen);
  // Frees every engine instance, whatever the use counts.
  static void Finalize();
  // Ids outside 0 to 4 are rejected; a taken id is replaced.
  static void RegisterEngineClass(const TOGLrenderEngineClass& engineClass);
  static const TOGLrenderEngineClass* GetPreferredEngineClass();
  static const TOGLrenderEngineClass* GetFallbackEngineClass();
  // Creates the shared instance on the first acquisition; a constructor that raises leaves the
  // slot empty and the exception goes to the caller.
  static void AcquireEngine(const TOGLrenderEngineClass& engineClass);
  static void ReleaseEngine(const TOGLrenderEngineClass& engineClass);
  static bool IsEngineAcquired(const TOGLrenderEngineClass& engineClass);
  static TOGLscreen* GetScreen();
  static TOGLrenderEngine* GetEngine(const TOGLrenderEngineClass& engineClass);
  static void SetAntialiasing(bool enabled);
  // Empties the class table (start of the process and tests).
  static void ClearEngineClasses();
};
