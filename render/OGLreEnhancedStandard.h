// Render engine 2: the scene drawn by GLSL programs into an off-screen framebuffer, opaque
// surfaces first, then weighted-average transparency, composed onto the output target, with
// optional edge antialiasing, a four-colour gradient background and the overlay models kept
// in front of the scene by the stencil buffer. Render modes 2 and 3 show a captured frame
// under a selection rectangle or disc; ReadPixels reads a captured frame back.
#pragma once

#include "render/OGLreEnhanced.h"

#include <array>
#include <memory>

class TOGLshaderBackgroundGradient;
class TOGLshaderEnhanced;

class EOGLreEnhancedStandard : public EOGLreEnhanced {
public:
  using EOGLreEnhanced::EOGLreEnhanced;
};

class TOGLreEnhancedStandardClass : public TOGLreEnhancedClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  uint8_t GetEngineId() const override { return 2; }
  bool EntryPointsLoaded() const override;
  bool SupportsRenderMode(uint8_t mode) const override { return mode < 4; }
  bool SupportsBackgroundGradient() const override { return true; }
  bool SupportsTransparency() const override { return true; }
  bool SupportsAntialiasing() const override { return true; }
  bool SupportsSceneCapture() const override { return true; }
  bool SupportsSelectionRectangle() const override { return true; }
  bool SupportsSelectionSquare() const override { return true; }
};

class TOGLreEnhancedStandard : public TOGLreEnhanced {
public:
  static const TOGLreEnhancedStandardClass& Class();

  // Builds the programs, the quad and the frame targets at the screen's size; a program or a
  // frame target that cannot be built raises, leaving no GL object behind.
  explicit TOGLreEnhancedStandard(TOGLscreen* screen);
  ~TOGLreEnhancedStandard() override;

  const TOGLrenderEngineClass& GetClass() const override;
  // 0 nothing, 1 the scene, 2 and 3 the capture under a selection figure (bounds reset to
  // zero); "Illegal render mode." above 3.
  void SetRenderMode(uint8_t mode) override;
  void SetBackgroundColors(const std::array<TOGLcolorRGBA, 4>& colors) override;
  void SetAntialiasingEnabled(bool enabled) override;
  void StateChanged(TOGLstateChangeFlags flags) override;
  void GetMaxViewportSize(int32_t& width, int32_t& height) override;

  // Renders the bound render method once into the capture texture.
  void CaptureScene() override;
  void ReleaseSceneCapture() override;
  uint32_t GetSceneCaptureTexture() override { return CaptureTexture; }
  // Ordered and clamped to the viewport.
  void SetSelectionRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  // The square from (x1, y1) towards (x2, y2) of the larger side.
  void SetSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  // A captured frame of the viewport, rows from the bottom; "Erroneous framebuffer." when no
  // capture can be made.
  void ReadPixels(std::vector<uint32_t>& pixels) override;

  void GetSelectionBounds(int32_t& xmin, int32_t& ymin, int32_t& xmax, int32_t& ymax) const;
  GLuint GetFramebuffer() const { return Framebuffer; }
  int32_t GetFrameWidth() const { return FrameWidth; }
  int32_t GetFrameHeight() const { return FrameHeight; }
  float GetCapContourWidth() const { return CapContourWidth; }
  // The draw buffers of the opaque and the transparent pass.
  const std::array<GLenum, 2>& GetOpaqueDrawBuffers() const { return OpaqueBuffers; }
  const std::array<GLenum, 3>& GetTransparentDrawBuffers() const { return TransparentBuffers; }
  // Opaque surfaces in one colour (no clip plane, cap, texture, vertex or back colours) are
  // drawn by a program whose vertex stage hands on only position and normal; switched off,
  // they take the scene program as every other surface (the pixels are the same).
  void SetPlainProgramEnabled(bool enabled) { PlainProgramEnabled = enabled; }

private:
  void Release();
  void CreateQuadBuffers();
  void CreateFrameTargets(int32_t width, int32_t height);
  void DeleteFrameTargets();
  void CreateAntialiasingTargets();
  void DeleteAntialiasingTargets();
  void CreateCaptureTarget();
  void DeleteCaptureTarget();
  void RenderScene();
  void RenderSelection(bool disc);
  void DrawBackground();
  void DrawModel(TOGLmodel& model, bool transparent);
  void SetModelUniforms(TOGLprogram& program, TOGLmodel& model, TOGLdrawable& drawable);
  void CompositePass();
  void AntialiasingPass();
  void DrawQuad();

  std::unique_ptr<TOGLshaderEnhanced> ScenePrograms;
  std::array<TOGLprogram, 9> Scene;
  bool PlainProgramEnabled = true;
  std::unique_ptr<TOGLshaderBackgroundGradient> BackgroundPrograms;
  TOGLprogram Background;
  GLuint Framebuffer = 0;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  GLuint ColorTexture = 0;
  GLuint SumTexture = 0;
  GLuint CountTexture = 0;
  GLuint OffsetTexture = 0;
  GLuint SourceTexture = 0;
  GLuint CaptureTexture = 0;
  GLuint DepthStencil = 0;
  std::array<GLenum, 2> OpaqueBuffers{GL_NONE, GL_NONE};
  // The third entry stays GL_NONE: the transparent programs write no edge offsets.
  std::array<GLenum, 3> TransparentBuffers{GL_NONE, GL_NONE, GL_NONE};
  GLenum AntialiasingSource = GL_NONE;
  GLenum CaptureAttachment = GL_NONE;
  TOGLmatrix UnzoomedProjection = OGLIdentityMatrix();
  TOGLmatrix SceneProjection = OGLIdentityMatrix();
  GLuint QuadPositions = 0;
  GLuint QuadColors = 0;
  TOGLmatrix QuadMatrix = OGLIdentityMatrix();
  TOGLselectionBounds Selection;
  std::array<float, 4> SelectionColor{1, 1, 1, 160.0f / 255.0f};
  float CapContourWidth = 4.0f;
};
