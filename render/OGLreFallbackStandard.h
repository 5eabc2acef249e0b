// Render engine 1: one frame of the 3D view with the OpenGL 1.1 pipeline. A white clear, an
// optional four-colour gradient background, one light fixed to the camera, the scene models
// with up to eight clip planes each and a coloured contour where a capped plane cuts a model,
// then, over a cleared depth buffer, the overlay models. Render modes 2 and 3 show a captured
// frame with a selection rectangle or disc over it.
#pragma once

#include "render/OGLreFallback.h"

#include <array>

class TOGLmodel;

class EOGLreFallbackStandard : public EOGLreFallback {
public:
  using EOGLreFallback::EOGLreFallback;
};

class TOGLreFallbackStandardClass : public TOGLreFallbackClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  uint8_t GetEngineId() const override { return 1; }
  // The family's test and the OpenGL 1.1 entry-point group.
  bool IsSupported() const override;
  bool EntryPointsLoaded() const override;
  bool SupportsRenderMode(uint8_t mode) const override {
    return mode <= OGLRenderSelectionSquare;
  }
  bool SupportsBackgroundGradient() const override { return true; }
  bool SupportsSceneCapture() const override { return true; }
  bool SupportsSelectionRectangle() const override { return true; }
  bool SupportsSelectionSquare() const override { return true; }
};

class TOGLreFallbackStandard : public TOGLreFallback {
public:
  // The class descriptor the registry is given.
  static const TOGLreFallbackStandardClass& Class();

  explicit TOGLreFallbackStandard(TOGLscreen* screen);
  // Frees the capture texture.
  ~TOGLreFallbackStandard() override;

  const TOGLrenderEngineClass& GetClass() const override;
  void SetState(const TOGLstate& state) override;
  // 0 nothing, 1 the scene, 2 and 3 the capture under a selection figure (bounds reset to -1);
  // "Illegal render mode." above 3.
  void SetRenderMode(uint8_t mode) override;
  void CaptureScene() override;
  void ReleaseSceneCapture() override;
  uint32_t GetSceneCaptureTexture() override;
  void SetSelectionRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void SetSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;

  void GetSelectionBounds(int32_t& xmin, int32_t& ymin, int32_t& xmax, int32_t& ymax) const;
  uint32_t GetCaptureWidth() const { return CaptureWidth; }
  uint32_t GetCaptureHeight() const { return CaptureHeight; }
  float GetCaptureU() const { return CaptureU; }
  float GetCaptureV() const { return CaptureV; }

private:
  void RenderScene();
  void RenderSelectionRectangle();
  void RenderSelectionSquare();
  void RenderCapture(bool disc);
  bool SetupClipPlanes(TOGLmodel& model);
  void DrawClipContours(TOGLmodel& model);
  void DrawBackground();
  void DrawScenePassModel(TOGLmodel& model);
  void DrawOverlayPassModel(TOGLmodel& model);
  void DrawDrawables(TOGLmodel& model);
  void SetLineWidthFromStyle(float width, bool inSceneUnits);
  void DrawModel(TOGLmodel& model);
  void DrawLineModel(TOGLmodel& model);
  void DrawMeshModel(TOGLmodel& model);
  void DrawTriangleModel(TOGLmodel& model);
  void DrawCoordsystemModel(TOGLmodel& model);
  void DrawRulerModel(TOGLmodel& model);
  void DrawLabelModel(TOGLmodel& model);

  TOGLmatrix ViewMatrix = OGLIdentityMatrix();
  TOGLmatrix SceneProjection = OGLIdentityMatrix();
  TOGLmatrix PlainOrthoProjection = OGLIdentityMatrix();
  TOGLmatrix UnitSquareProjection;
  uint32_t CaptureTexture = 0;
  uint32_t CaptureWidth = 0;
  uint32_t CaptureHeight = 0;
  float CaptureU = 0;
  float CaptureV = 0;
  TOGLselectionBounds Selection{-1, -1, -1, -1};
  std::array<float, 8> BackgroundCorners{0, 0, 1, 0, 1, 1, 0, 1};
};
