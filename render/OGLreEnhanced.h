// The shader engine family: engines that draw with GLSL 3.30 programs (render scheme 2). The
// base decides whether a driver can run them, keeps what they share (view matrix, pick
// projections, the output target of a scene render) and answers picking by drawing
// identifiers into an integer target and reading them back.
#pragma once

#include "render/OGLrenderEngine.h"
#include "render/OGLshader.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>

class TOGLdrawable;
class TOGLmodel;
class TOGLshaderPicking;

class EOGLreEnhanced : public EOGLrenderEngine {
public:
  using EOGLrenderEngine::EOGLrenderEngine;
};

class TOGLreEnhancedClass : public TOGLrenderEngineClass {
public:
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeShader; }
  // The entry points, then the context's version, extensions and vendor.
  bool IsSupported() const override;
  bool EntryPointsLoaded() const override;
  bool SupportsPicking() const override { return true; }
  bool SupportsIdBufferPicking() const override { return true; }

  // GL_VERSION split at blanks and full stops (quoted text stays one token): at least three
  // tokens, the first two integers of at least 3.3. A token that is no integer is unsupported.
  static bool IsVersionSupported(std::string_view version);
  // GL_ARB_shader_subroutine as a whole token of GL_EXTENSIONS, in any capitalisation.
  static bool HasSubroutineExtension(std::string_view extensions);
  // A vendor token "intel" (any capitalisation) rules the engine out, unless the driver is
  // Mesa's (a token "Mesa" in GL_VERSION), whose Intel drivers run it.
  static bool IsVendorExcluded(std::string_view vendor, std::string_view version);
  static bool IsContextSupported(std::string_view version, std::string_view extensions,
                                 std::string_view vendor);
};

class TOGLreEnhanced : public TOGLrenderEngine {
public:
  // Creates the picking program and the single-pixel pick target.
  explicit TOGLreEnhanced(TOGLscreen* screen);
  // Deletes the pick targets (when the delete entry points are bound) and the program.
  ~TOGLreEnhanced() override;

  // Raise "Illegal pick mode.", "No models to pick.", "Illegal model type.", "Incomplete
  // model.", "Erroneous render programs.", "Not implemented." (perspective views) and
  // "Erroneous framebuffer." (no pick target); the viewport, framebuffer 0 and the GL_BACK
  // buffers are restored on every exit.
  bool Pick(int32_t& id, int32_t x, int32_t y, uint8_t mode) override;
  // False for a rectangle without area.
  bool PickInRectangle(TFastIntegerList& ids, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint8_t mode) override;
  void FreePickResources() override;

  GLuint GetPixelPickFramebuffer() const { return PixelTarget.Framebuffer; }
  GLuint GetRectanglePickFramebuffer() const { return RectangleTarget.Framebuffer; }
  const TOGLmatrix& GetUnzoomedPickProjection() const { return UnzoomedPickProjection; }
  const TOGLmatrix& GetScenePickProjection() const { return ScenePickProjection; }

  // The clip-plane uniforms of a model for one drawable: equations, spaces, half-spaces, cap
  // colours and cap flags. Planes in the model's space are carried into the drawable's own
  // space, in which the programs receive the vertices.
  struct TClipUniforms {
    std::array<GLfloat, 32> Equations{};
    std::array<GLint, 8> Spaces{};
    std::array<GLint, 8> HalfSpaces{};
    std::array<GLfloat, 24> CapColors{};
    std::array<GLint, 8> CapFlags{};
  };
  static TClipUniforms ClipUniformsOf(const TOGLmodel& model, const TOGLmatrix& drawableMatrix);

protected:
  struct TPickTarget {
    GLuint Framebuffer = 0;
    GLuint Texture = 0;
    GLuint Renderbuffer = 0;
    GLenum Attachment = GL_COLOR_ATTACHMENT0;
    int32_t Width = 0;
    int32_t Height = 0;
  };
  static void CreatePickTarget(TPickTarget& target, int32_t width, int32_t height);
  static void DeletePickTarget(TPickTarget& target);
  // Reads and drops the errors GL has pending.
  static void ClearGLErrors();

  // The pick projections of the box between window pixels x0 … x1, y0 … y1.
  void ComputePickProjections(double x0, double x1, double y0, double y1);
  // Framebuffer 0 with its GL_BACK buffers and the viewport, as a pick leaves them.
  static void RestoreWindowTargets(const TOGLviewport& viewport);
  // Half the pick width of the line model a mode-1 pick draws, rounded up; 0 otherwise.
  int32_t LinePickMargin(uint8_t mode) const;
  // Draws the pick pass into the target (the rectangle target is resized to width × height)
  // and hands the identifiers, row by row from the bottom, to read.
  bool PickInTarget(TPickTarget& target, int32_t width, int32_t height, uint8_t mode,
                    const std::function<void(const GLint*)>& read);
  void RunPickPass(uint8_t mode);
  void PickModel(TOGLmodel& model, uint8_t mode);

  std::unique_ptr<TOGLshaderPicking> PickingPrograms;
  TOGLprogram PickProgram;
  // Where the final image of a scene render goes: framebuffer 0 and GL_BACK is the window.
  GLuint OutputFramebuffer = 0;
  GLenum OutputDrawBuffer = GL_BACK;
  TPickTarget PixelTarget;
  TPickTarget RectangleTarget;
  TOGLmatrix ViewMatrix = OGLIdentityMatrix();
  TOGLmatrix UnzoomedPickProjection = OGLIdentityMatrix();
  TOGLmatrix ScenePickProjection = OGLIdentityMatrix();
  std::array<GLint, 4> IdClearValue{-1, -1, -1, -1};
};
