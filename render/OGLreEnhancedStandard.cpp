// Standard shader engine: frame targets, the scene passes, composite and antialiasing, the
// background, scene capture and the selection overlays.
#include "render/OGLreEnhancedStandard.h"

#include "foundation/ScopeGuard.h"
#include "render/OGLconfig.h"
#include "render/OGLmodel.h"
#include "render/OGLscreen.h"
#include "render/OGLshaderPrograms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace ogl;

namespace {

// Draws the scene into off-screen rectangle textures and then combines them into one image for the
// window or for a capture. A frame in RenderScene runs background, overlay models, scene models,
// each model list first opaque and then transparent; opaque colour goes to one texture, while
// transparent colours are summed in a second and counted in a third. CompositePass merges the
// three, with AntialiasingPass around it when that is on. StateChanged rebuilds the targets
// whenever the viewport changes. A capture redirects the last pass into a further texture, which
// ReadPixels reads back and RenderSelection shows under the selection.
const TOGLreEnhancedStandardClass StandardClass;

constexpr float EdgeWidth = 0.65f;
constexpr GLint Shininess = 50;
constexpr std::array<float, 3> MaterialSpecular{0.4f, 0.4f, 0.4f};

// The new name overwrites the old value, so the caller must have deleted an earlier texture first.
// A filter of 0 leaves GL's default filters. The texture stays bound for the caller to attach and
// unbind, and the null pointer reserves storage with undefined content.
void CreateRectangleTexture(GLuint& texture, GLint internalFormat, GLenum format, int32_t width,
                            int32_t height, GLint filter, GLint wrap) {
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture);
  if (filter != 0) {
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
  }
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, wrap);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, internalFormat, width, height, 0, format, GL_FLOAT,
               nullptr);
}

void DeleteTexture(GLuint& texture) {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

void BindRectangleTexture(GLenum unit, GLuint texture) {
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture);
}

// Counts down so that unit 0 ends up as the active one: 3 unbinds units 2, 1 and 0 in that order.
void UnbindRectangleTextures(int units) {
  for (int unit = units; unit-- > 0;) BindRectangleTexture(GL_TEXTURE0 + unit, 0);
}

// These are the kinds a geometry stage working on triangles accepts; DrawModel keeps the others,
// such as lines, away from the wireframe programs.
bool IsTriangleKind(GLenum kind) {
  return kind == GL_TRIANGLES || kind == GL_TRIANGLE_STRIP || kind == GL_TRIANGLE_FAN;
}

}  // namespace

std::unique_ptr<TOGLrenderEngine> TOGLreEnhancedStandardClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TOGLreEnhancedStandard>(screen);
}

bool TOGLreEnhancedStandardClass::EntryPointsLoaded() const {
  return TOGLreEnhancedClass::EntryPointsLoaded() && glGetIntegerv != nullptr &&
         glDrawBuffers != nullptr && glPolygonMode != nullptr && glBlendEquation != nullptr &&
         glBlendFunc != nullptr && glUniform3f != nullptr && glUniform3fv != nullptr &&
         glUniform2i != nullptr && glStencilFunc != nullptr && glStencilOp != nullptr &&
         glClearBufferfv != nullptr && glClearBufferfi != nullptr &&
         glDisableClientState != nullptr;
}

const TOGLreEnhancedStandardClass& TOGLreEnhancedStandard::Class() {
  return StandardClass;
}

TOGLreEnhancedStandard::TOGLreEnhancedStandard(TOGLscreen* screen) : TOGLreEnhanced(screen) {
  // The destructor does not run for a constructor that throws, so the guard frees what was made up
  // to that point; Dismiss leaves that to the destructor.
  TScopeGuard release([this] { Release(); });
  RenderMode = 1;
  RenderMethod = [this] { RenderScene(); };
  ScenePrograms = std::make_unique<TOGLshaderEnhanced>();
  // The index fixes a program's use: 0 and 1 draw opaque and transparent models, 2 and 3 the same
  // with edges or antialiasing, 4 composites, 5 smooths, 6 and 7 show a rectangle or disc
  // selection, 8 is the plain opaque one.
  for (int32_t i = 0; i < static_cast<int32_t>(Scene.size()); ++i)
    Scene[static_cast<size_t>(i)] = TOGLprogram(ScenePrograms->GetProgram(i));
  BackgroundPrograms = std::make_unique<TOGLshaderBackgroundGradient>();
  Background = TOGLprogram(BackgroundPrograms->GetProgram(0));
  CreateQuadBuffers();
  // Stretches the unit square of the quad over the whole viewport: 0 becomes -1, 0.5 becomes 0 and
  // 1 becomes 1.
  QuadMatrix = TOGLstate::MakeOrthoMatrix(0, 1, 0, 1, -1, 1);
  // The frame targets follow every viewport change; built here as well, a driver that
  // cannot make them fails the construction, so that the view falls back to engine 1.
  if (screen != nullptr) {
    TOGLscreenRect rect = screen->GetRect();
    if (rect.Width > 0 && rect.Height > 0) CreateFrameTargets(rect.Width, rect.Height);
  }
  if (GetOGLConfig().antialiasingEnabled) SetAntialiasingEnabled(true);
  release.Dismiss();
}

TOGLreEnhancedStandard::~TOGLreEnhancedStandard() {
  Release();
}

// Also called from a constructor that failed halfway, so a name of 0 means nothing to free, and
// the GL pointers are tested before use.
void TOGLreEnhancedStandard::Release() {
  if (glDeleteBuffers != nullptr) {
    if (QuadPositions != 0) glDeleteBuffers(1, &QuadPositions);
    if (QuadColors != 0) glDeleteBuffers(1, &QuadColors);
  }
  QuadPositions = QuadColors = 0;
  BackgroundPrograms.reset();
  ScenePrograms.reset();
  if (glDeleteTextures != nullptr && glDeleteFramebuffers != nullptr &&
      glDeleteRenderbuffers != nullptr)
    DeleteFrameTargets();
}

const TOGLrenderEngineClass& TOGLreEnhancedStandard::GetClass() const {
  return StandardClass;
}

void TOGLreEnhancedStandard::CreateQuadBuffers() {
  // The corners go round the square, as GL_QUADS needs them, and colour i belongs to corner i: 0
  // at the lower left, 1 lower right, 2 upper right, 3 upper left.
  const GLfloat corners[] = {0, 0, 1, 0, 1, 1, 0, 1};
  glGenBuffers(1, &QuadPositions);
  glBindBuffer(GL_ARRAY_BUFFER, QuadPositions);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glGenBuffers(1, &QuadColors);
  glBindBuffer(GL_ARRAY_BUFFER, QuadColors);
  glBufferData(GL_ARRAY_BUFFER, sizeof BackgroundColors, BackgroundColors.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TOGLreEnhancedStandard::SetBackgroundColors(const std::array<TOGLcolorRGBA, 4>& colors) {
  TOGLrenderEngine::SetBackgroundColors(colors);
  glBindBuffer(GL_ARRAY_BUFFER, QuadColors);
  // Unmapping works on the bound buffer, so it precedes the unbinding, and a buffer still mapped
  // could not be drawn from. If the mapping failed, the old colours stay.
  TScopeGuard unbind([] {
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  });
  if (void* data = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY); data != nullptr)
    std::memcpy(data, colors.data(), sizeof colors);
}

// An illegal mode throws before anything changes. Both selection modes share RenderSelection, and
// switching to one resets the selection, even if that mode is already on.
void TOGLreEnhancedStandard::SetRenderMode(uint8_t mode) {
  switch (mode) {
    case 0:
      RenderMethod = nullptr;
      break;
    case 1:
      RenderMethod = [this] { RenderScene(); };
      break;
    case 2:
      RenderMethod = [this] { RenderSelection(false); };
      break;
    case 3:
      RenderMethod = [this] { RenderSelection(true); };
      break;
    default:
      throw EOGLreEnhancedStandard("Illegal render mode.");
  }
  RenderMode = mode;
  if (mode >= 2) Selection.Reset(0);
}

void TOGLreEnhancedStandard::SetAntialiasingEnabled(bool enabled) {
  if (!GetClass().SupportsAntialiasing()) {
    AntialiasingEnabled = false;
    return;
  }
  // Asking for the current setting must do nothing: creating the targets twice would lose the
  // names of the first textures.
  if (enabled == AntialiasingEnabled) return;
  if (enabled)
    CreateAntialiasingTargets();
  else
    DeleteAntialiasingTargets();
}

void TOGLreEnhancedStandard::StateChanged(TOGLstateChangeFlags flags) {
  const TOGLstate& s = *State;
  if (flags & OGLStateView) ViewMatrix = s.GetModelViewMatrix();
  const bool empty = s.Viewport.Width == 0 || s.Viewport.Height == 0;
  // A collapsed view has no projection; the last one stays until the view opens again.
  if ((flags & OGLStateProjection) && !empty) {
    if (s.ProjectionMode == 1) {
      SceneProjection = s.ComputePerspectiveProjection();
    } else {
      // Kept beside the zoomed projection for models that ignore the zoom; in perspective it stays
      // at its last orthographic value.
      UnzoomedProjection = s.ComputeOrthoProjection();
      SceneProjection = s.ComputeZoomedOrthoProjection();
      if (s.ProjectionMode == 0) {
        // Pixels per scene unit in both directions. The cap contour is 4 pixels wide at the finer
        // scale: 800 pixels over 8 units give 100, so at zoom 1 the width is 4 / 100 = 0.04 units.
        double px = s.Viewport.Width / (s.OrthoRight - s.OrthoLeft);
        double py = s.Viewport.Height / (s.OrthoTop - s.OrthoBottom);
        CapContourWidth = static_cast<float>(4.0 * s.Zoom / std::max(px, py));
      }
    }
  }
  if (flags & OGLStateViewport) {
    DeleteFrameTargets();
    // A collapsed view has nothing to draw into; it draws nothing until it opens again.
    if (!empty)
      CreateFrameTargets(static_cast<int32_t>(s.Viewport.Width),
                         static_cast<int32_t>(s.Viewport.Height));
    // The captured frame was deleted along with the targets, so a selection mode would have
    // nothing to show.
    SetRenderMode(1);
  }
}

// Both arguments hold the wanted size on entry and are lowered, not raised: with a GL maximum of
// 16384, a width of 20000 becomes 16384 and a height of 5000 stays.
void TOGLreEnhancedStandard::GetMaxViewportSize(int32_t& width, int32_t& height) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  width = std::min(width, dims[0]);
  height = std::min(height, dims[1]);
}

// Expects the old targets to be gone, since their names are overwritten. An incomplete framebuffer
// throws, while a GL error alone deletes the targets and returns; RenderScene then throws on the
// missing framebuffer.
void TOGLreEnhancedStandard::CreateFrameTargets(int32_t width, int32_t height) {
  ClearGLErrors();
  FrameWidth = width;
  FrameHeight = height;
  CreateRectangleTexture(ColorTexture, GL_RGBA, GL_RGBA, width, height, GL_LINEAR,
                         GL_CLAMP_TO_EDGE);
  // Half-float channels, because the transparent stage adds colours up and the sums can pass 1; an
  // 8-bit target would cut them off.
  CreateRectangleTexture(SumTexture, GL_RGBA16F, GL_RGBA, width, height, GL_LINEAR,
                         GL_CLAMP_TO_EDGE);
  CreateRectangleTexture(CountTexture, GL_R16F, GL_RED, width, height, 0, GL_CLAMP);
  glGenFramebuffers(1, &Framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, ColorTexture,
                         0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_RECTANGLE, SumTexture, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_RECTANGLE, CountTexture,
                         0);
  glGenRenderbuffers(1, &DepthStencil);
  glBindRenderbuffer(GL_RENDERBUFFER, DepthStencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, DepthStencil);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, DepthStencil);
  TScopeGuard unbind([] {
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  });
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    DeleteFrameTargets();
    throw EOGLreEnhancedStandard("Initialization failed.");
  }
  OpaqueBuffers[0] = GL_COLOR_ATTACHMENT0;
  TransparentBuffers[0] = GL_COLOR_ATTACHMENT1;
  TransparentBuffers[1] = GL_COLOR_ATTACHMENT2;
  if (glGetError() != GL_NO_ERROR) {
    DeleteFrameTargets();
    return;
  }
  if (AntialiasingEnabled) {
    AntialiasingEnabled = false;
    CreateAntialiasingTargets();
  }
}

// Leaves AntialiasingEnabled, OpaqueBuffers[1] and AntialiasingSource alone, which lets
// CreateFrameTargets rebuild the antialiasing textures after a resize. A second call finds the
// names at 0 and deletes nothing.
void TOGLreEnhancedStandard::DeleteFrameTargets() {
  if (DepthStencil != 0) glDeleteRenderbuffers(1, &DepthStencil);
  if (Framebuffer != 0) glDeleteFramebuffers(1, &Framebuffer);
  DepthStencil = Framebuffer = 0;
  for (GLuint* texture : {&ColorTexture, &SumTexture, &CountTexture, &OffsetTexture,
                          &SourceTexture, &CaptureTexture})
    DeleteTexture(*texture);
  OpaqueBuffers[0] = TransparentBuffers[0] = TransparentBuffers[1] = GL_NONE;
  CaptureAttachment = GL_NONE;
  FrameWidth = FrameHeight = 0;
}

void TOGLreEnhancedStandard::CreateAntialiasingTargets() {
  AntialiasingEnabled = true;
  OpaqueBuffers[1] = GL_COLOR_ATTACHMENT3;
  AntialiasingSource = GL_COLOR_ATTACHMENT4;
  // Without a framebuffer the setting is on record and the textures wait for CreateFrameTargets.
  if (Framebuffer == 0) return;
  ClearGLErrors();
  CreateRectangleTexture(OffsetTexture, GL_RG32F, GL_RED, FrameWidth, FrameHeight, GL_LINEAR,
                         GL_CLAMP);
  CreateRectangleTexture(SourceTexture, GL_RGBA, GL_RGBA, FrameWidth, FrameHeight, GL_LINEAR,
                         GL_CLAMP);
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_RECTANGLE, OffsetTexture,
                         0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT4, GL_TEXTURE_RECTANGLE, SourceTexture,
                         0);
  // Read while the framebuffer is still bound. An incomplete one throws; a GL error alone turns
  // antialiasing off again and lets frames go on without it.
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  bool failed = glGetError() != GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    DeleteAntialiasingTargets();
    throw EOGLreEnhancedStandard("Antialiasing failed.");
  }
  if (failed) DeleteAntialiasingTargets();
}

void TOGLreEnhancedStandard::DeleteAntialiasingTargets() {
  if (Framebuffer != 0) {
    // GL detaches a deleted texture from the currently bound framebuffer only, so both are
    // detached by hand first; otherwise attachments 3 and 4 would keep referring to them.
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_RECTANGLE, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT4, GL_TEXTURE_RECTANGLE, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  DeleteTexture(OffsetTexture);
  DeleteTexture(SourceTexture);
  OpaqueBuffers[1] = GL_NONE;
  AntialiasingSource = GL_NONE;
  AntialiasingEnabled = false;
}

void TOGLreEnhancedStandard::CreateCaptureTarget() {
  CaptureAttachment = GL_COLOR_ATTACHMENT5;
  if (Framebuffer == 0) return;
  ClearGLErrors();
  CreateRectangleTexture(CaptureTexture, GL_RGBA, GL_RGBA, FrameWidth, FrameHeight, GL_NEAREST,
                         GL_CLAMP);
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT5, GL_TEXTURE_RECTANGLE,
                         CaptureTexture, 0);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  bool failed = glGetError() != GL_NO_ERROR;
  if (!complete || failed) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT5, GL_TEXTURE_RECTANGLE, 0, 0);
    DeleteTexture(CaptureTexture);
  }
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void TOGLreEnhancedStandard::DeleteCaptureTarget() {
  if (Framebuffer != 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT5, GL_TEXTURE_RECTANGLE, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  DeleteTexture(CaptureTexture);
  CaptureAttachment = GL_NONE;
}

void TOGLreEnhancedStandard::CaptureScene() {
  if (CaptureTexture == 0) CreateCaptureTarget();
  // Without a capture target the window keeps showing the scene itself.
  if (CaptureTexture == 0) return;
  // In the scene mode only the last pass of a frame looks at these two fields, so that pass ends
  // up in attachment 5. It reads other attachments of the same framebuffer, not the one it writes.
  const GLuint framebuffer = OutputFramebuffer;
  const GLenum drawBuffer = OutputDrawBuffer;
  TScopeGuard restore([&] {
    OutputFramebuffer = framebuffer;
    OutputDrawBuffer = drawBuffer;
  });
  OutputFramebuffer = Framebuffer;
  OutputDrawBuffer = GL_COLOR_ATTACHMENT5;
  Render();
}

void TOGLreEnhancedStandard::ReleaseSceneCapture() {
  DeleteCaptureTarget();
}

void TOGLreEnhancedStandard::SetSelectionRectangle(int32_t x1, int32_t y1, int32_t x2,
                                                   int32_t y2) {
  Selection.SetRectangle(x1, y1, x2, y2, static_cast<int32_t>(State->Viewport.Width),
                         static_cast<int32_t>(State->Viewport.Height));
}

void TOGLreEnhancedStandard::SetSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Selection.SetSquare(x1, y1, x2, y2);
}

void TOGLreEnhancedStandard::GetSelectionBounds(int32_t& xmin, int32_t& ymin, int32_t& xmax,
                                                int32_t& ymax) const {
  xmin = Selection.XMin;
  ymin = Selection.YMin;
  xmax = Selection.XMax;
  ymax = Selection.YMax;
}

void TOGLreEnhancedStandard::ReadPixels(std::vector<uint32_t>& pixels) {
  // Makes a new image and drops the capture afterwards, also one that was there before, so a
  // selection needs CaptureScene again.
  CaptureScene();
  TScopeGuard restore([this] {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    DeleteCaptureTarget();
  });
  if (CaptureTexture == 0) throw EOGLreEnhancedStandard("Erroneous framebuffer.");
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
  glReadBuffer(CaptureAttachment);
  const TOGLviewport& vp = State->Viewport;
  // One 32-bit entry holds the four bytes of a pixel: 800 × 600 gives 480000 entries, the bottom
  // row first.
  pixels.assign(static_cast<size_t>(vp.Width) * vp.Height, 0);
  if (pixels.empty()) return;
  // Rows must follow without padding, as the vector has no room for it: an alignment of 8 would
  // stretch a row of 3 pixels from 12 to 16 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height),
               GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

void TOGLreEnhancedStandard::DrawQuad() {
  glBindBuffer(GL_ARRAY_BUFFER, QuadPositions);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TOGLreEnhancedStandard::RenderSelection(bool disc) {
  // Without a captured frame there is nothing to select over: show the scene.
  if (CaptureTexture == 0) {
    RenderScene();
    return;
  }
  TScopeGuard restore([] {
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glUseProgram(0);
    glEnable(GL_DEPTH_TEST);
  });
  const TOGLviewport& vp = State->Viewport;
  // Goes straight to the window with the stored image, so no model is drawn again while the
  // selection changes.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glViewport(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  TOGLprogram& p = Scene[disc ? 7 : 6];
  p.Use();
  BindRectangleTexture(GL_TEXTURE0, CaptureTexture);
  p.SetInt("sceneTex", 0);
  p.SetInt("xmin", Selection.XMin);
  p.SetInt("ymin", Selection.YMin);
  p.SetInt("xmax", Selection.XMax);
  p.SetInt("ymax", Selection.YMax);
  p.SetVec4("rectCol", SelectionColor);
  p.SetMatrix("modelViewProj", QuadMatrix);
  DrawQuad();
}

void TOGLreEnhancedStandard::RenderScene() {
  const TOGLviewport& vp = State->Viewport;
  // Comes before the framebuffer test, as an empty viewport has no targets and that is not an
  // error.
  if (vp.Width == 0 || vp.Height == 0) return;
  if (Framebuffer == 0 || FrameWidth == 0 || FrameHeight == 0)
    throw EOGLreEnhancedStandard("Erroneous framebuffer.");
  if (Scene[0].GetName() == 0 || Scene[1].GetName() == 0)
    throw EOGLreEnhancedStandard("Erroneous render programs.");
  TScopeGuard frameEnd([] {
    glUseProgram(0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
  });
  // Fixed-function arrays that other code left enabled would be read by the draw calls as well.
  for (GLenum array : {GL_COLOR_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY, GL_NORMAL_ARRAY,
                       GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY})
    glDisableClientState(array);
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
  glDepthMask(GL_TRUE);
  glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_DEPTH_TEST);
  const GLfloat transparentBlack[] = {0, 0, 0, 0};
  const GLfloat noEdge[] = {0.5f, 0.5f, 0, 0};
  // glClearBufferfv counts slots of the current draw buffer list, not attachments: with this list
  // 0 clears the sum in attachment 1, and 1 the count in attachment 2.
  glDrawBuffers(2, TransparentBuffers.data());
  glClearBufferfv(GL_COLOR, 0, transparentBlack);
  glClearBufferfv(GL_COLOR, 1, transparentBlack);
  glDrawBuffers(2, OpaqueBuffers.data());
  glClearBufferfv(GL_COLOR, 0, transparentBlack);
  if (AntialiasingEnabled) glClearBufferfv(GL_COLOR, 1, noEdge);
  glViewport(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  if (BackgroundGradientEnabled) DrawBackground();
  if (!OverlayModels.empty()) {
    // Overlay models mark their pixels with 1 where they pass the depth test; the scene is masked
    // by that later.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (TOGLmodelBase* base : OverlayModels)
      if (auto* model = dynamic_cast<TOGLmodel*>(base); model != nullptr && model->Visible)
        DrawModel(*model, false);
    glDisable(GL_STENCIL_TEST);
    // Depth is tested but not written in this stage, so transparent surfaces behind opaque ones
    // vanish and transparent ones do not hide each other. Adding with factors of one gives the
    // same sum in any order, so nothing needs sorting.
    glDepthMask(GL_FALSE);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glDrawBuffers(3, TransparentBuffers.data());
    for (TOGLmodelBase* base : OverlayModels)
      if (auto* model = dynamic_cast<TOGLmodel*>(base); model != nullptr && model->Visible)
        DrawModel(*model, true);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  // Only where no overlay model was drawn (stencil 0).
  glEnable(GL_STENCIL_TEST);
  // The reference 1 is compared with the stored value: 1 > 0 passes, 1 > 1 fails. GL_KEEP leaves
  // the mask unchanged for the transparent stage.
  glStencilFunc(GL_GREATER, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Set again, as DrawBackground and the overlay stages leave other draw buffers behind.
  glDrawBuffers(2, OpaqueBuffers.data());
  for (TOGLmodelBase* base : SceneModels)
    if (auto* model = dynamic_cast<TOGLmodel*>(base); model != nullptr && model->Visible)
      DrawModel(*model, false);
  glDrawBuffers(3, TransparentBuffers.data());
  glDepthMask(GL_FALSE);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_BLEND);
  for (TOGLmodelBase* base : SceneModels)
    if (auto* model = dynamic_cast<TOGLmodel*>(base); model != nullptr && model->Visible)
      DrawModel(*model, true);
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_TRUE);
  if (AntialiasingEnabled) {
    AntialiasingPass();
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, OutputFramebuffer);
    glDrawBuffer(OutputDrawBuffer);
    CompositePass();
  }
}

// With the depth test off GL writes no depth either, so the quad cannot hide a model drawn later.
// The draw buffer is left at attachment 0 alone.
void TOGLreEnhancedStandard::DrawBackground() {
  glDisable(GL_DEPTH_TEST);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  TScopeGuard restore([] {
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnable(GL_DEPTH_TEST);
  });
  Background.Use();
  Background.SetMatrix("modelViewProjMatrix", QuadMatrix);
  glBindBuffer(GL_ARRAY_BUFFER, QuadColors);
  // Not normalised: a byte of 255 reaches the shader as 255.0, not 1.0.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, QuadPositions);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_QUADS, 0, 4);
}

// Draws into whatever framebuffer and draw buffer the caller has set. Blending is still additive
// after the transparent stage and has to go off, or the result would be added to the white clear
// colour.
void TOGLreEnhancedStandard::CompositePass() {
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  TScopeGuard restore([] {
    UnbindRectangleTextures(3);
    glEnable(GL_DEPTH_TEST);
  });
  TOGLprogram& p = Scene[4];
  p.Use();
  BindRectangleTexture(GL_TEXTURE2, CountTexture);
  p.SetInt("colTex2", 2);
  BindRectangleTexture(GL_TEXTURE1, SumTexture);
  p.SetInt("colTex1", 1);
  BindRectangleTexture(GL_TEXTURE0, ColorTexture);
  p.SetInt("colTex0", 0);
  p.SetMatrix("modelViewProj", QuadMatrix);
  DrawQuad();
}

void TOGLreEnhancedStandard::AntialiasingPass() {
  // The frame's own framebuffer is still bound, so the composite lands in SourceTexture,
  // attachment 4; the second pass reads it together with the offsets from attachment 3.
  glDrawBuffer(AntialiasingSource);
  CompositePass();
  TScopeGuard restore([] { UnbindRectangleTextures(2); });
  TOGLprogram& p = Scene[5];
  p.Use();
  glBindFramebuffer(GL_FRAMEBUFFER, OutputFramebuffer);
  glDrawBuffer(OutputDrawBuffer);
  glDisable(GL_BLEND);
  // CompositePass turned the depth test on again when it returned.
  glDisable(GL_DEPTH_TEST);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  BindRectangleTexture(GL_TEXTURE1, OffsetTexture);
  p.SetInt("offsets", 1);
  BindRectangleTexture(GL_TEXTURE0, SourceTexture);
  p.SetInt("colTex", 0);
  p.SetMatrix("modelViewProj", QuadMatrix);
  DrawQuad();
}

void TOGLreEnhancedStandard::DrawModel(TOGLmodel& model, bool transparent) {
  auto* drawMode = dynamic_cast<IOGLdrawMode*>(&model);
  const bool edges = drawMode != nullptr && drawMode->GetRenderMode() == 2;
  const TOGLcolor3f edgeColor = drawMode != nullptr ? drawMode->GetEdgeColor() : TOGLcolor3f{};
  if (auto* style = dynamic_cast<IOGLlineStyle*>(&model); style != nullptr) {
    TOGLlineStyle lineStyle = style->GetLineStyle();
    if (!lineStyle.WidthInSceneUnits) {
      glLineWidth(lineStyle.Width);
    } else if (State->Viewport.Width > 0 && State->Viewport.Height > 0) {
      // A width in scene units is divided by the size of a pixel: 0.5 units at 0.01 units per
      // pixel make a line of 50 pixels. At 0.0001 or below the line width stays as it was.
      double perPixel = State->GetPixelSize();
      if (perPixel > 0.0001) glLineWidth(static_cast<GLfloat>(lineStyle.Width / perPixel));
    }
  }
  TScopeGuard reset([] {
    glDepthRange(0, 1);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_OFFSET_FILL);
  });
  const bool clipped = model.GetClipPlaneCount() > 0 || model.GetCapCount() > 0;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    if (!drawable.Visible) continue;
    // Antialiasing needs the wireframe programs even without edges, because the aa variants are
    // selected in those alone.
    const bool wireframe =
        (edges || AntialiasingEnabled) && IsTriangleKind(drawable.GetPrimitiveKind());
    const bool textured = drawable.GetUseTexture() && drawable.GetTextureId() != 0;
    // For the short program nothing but the lighting variant is selected, so a drawable that needs
    // clipping, a texture, vertex colours or back colours takes the full one.
    const bool plain = PlainProgramEnabled && !transparent && !wireframe && !clipped && !textured &&
                       !drawable.GetUseVertexColors() &&
                       !(drawable.GetTwoSided() && drawable.HasBackColors());
    if (plain) {
      TOGLprogram& p = Scene[8];
      // Variants are chosen before Use and uniforms set after it, as glUniform calls act on the
      // program in use.
      p.Select(GL_FRAGMENT_SHADER, "calcFragCol",
               drawable.GetLightingEnabled() ? "calcFragCol_lightEnabled"
                                             : "calcFragCol_lightDisabled");
      p.Use();
      SetModelUniforms(p, model, drawable);
      drawable.Draw();
      continue;
    }
    // Transparent adds 1 and wireframe 2, so a transparent drawable with edges takes program 3.
    // The limit of 0.997 below lies between 254/255 = 0.996 and 1: an 8-bit alpha of 254 still
    // counts as transparent.
    TOGLprogram& p = Scene[(transparent ? 1 : 0) + (wireframe ? 2 : 0)];
    // One opaque colour, unclipped: the transparent stage would discard every fragment, after
    // running the vertex (and wireframe) stages over the whole drawable, which on a software
    // renderer costs as much as the opaque stage.
    if (transparent && !clipped && !textured && !drawable.GetUseVertexColors() &&
        drawable.GetColor()[3] > 0.997f)
      continue;
    // Unit 0 matches the 0 that SetModelUniforms gives colTex.
    if (textured) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, drawable.GetTextureId());
      glEnable(GL_TEXTURE_2D);
    }
    p.Select(GL_VERTEX_SHADER, "calcClipDist",
             clipped ? "calcClipDist_enabled" : "calcClipDist_disabled");
    p.Select(GL_FRAGMENT_SHADER, "checkFrag",
             clipped ? "checkFrag_clipEnabled" : "checkFrag_clipDisabled");
    p.Select(GL_FRAGMENT_SHADER, "calcMatlAmbDiff",
             textured ? "calcMatlAmbDiff_texEnabled" : "calcMatlAmbDiff_texDisabled");
    p.Select(GL_FRAGMENT_SHADER, "calcFragCol",
             drawable.GetLightingEnabled() ? "calcFragCol_lightEnabled"
                                           : "calcFragCol_lightDisabled");
    p.Select(GL_FRAGMENT_SHADER, "calcClipContourCol",
             model.GetCapCount() > 0 ? "calcClipContourCol_enabled"
                                     : "calcClipContourCol_disabled");
    // Edges and antialiasing are independent: antialiasing alone runs calcWf_disabled with
    // aa_GBAA. The geometry and fragment stages get matching choices.
    if (wireframe) {
      p.Select(GL_GEOMETRY_SHADER, "calcWf", edges ? "calcWf_enabled" : "calcWf_disabled");
      p.Select(GL_FRAGMENT_SHADER, "calcFragWfCol",
               edges ? "calcFragWfCol_enabled" : "calcFragWfCol_disabled");
      const char* aa = AntialiasingEnabled ? "aa_GBAA" : "aa_disabled";
      p.Select(GL_GEOMETRY_SHADER, "aa", aa);
      p.Select(GL_FRAGMENT_SHADER, "aa", aa);
    }
    p.Use();
    if (wireframe) p.SetVec3("wfCol", edgeColor);
    SetModelUniforms(p, model, drawable);
    if (transparent) p.SetFloat("clippedSectionAlpha", model.GetClippedSectionAlpha());
    drawable.Draw();
  }
}

void TOGLreEnhancedStandard::SetModelUniforms(TOGLprogram& p, TOGLmodel& model,
                                              TOGLdrawable& drawable) {
  // The program must be in use already. The drawable's matrix applies first, then the model's,
  // then the view.
  TOGLmatrix modelToWorld = OGLMultiplyMatrix(model.ModelMatrix, drawable.LocalMatrix);
  TOGLmatrix modelView = OGLMultiplyMatrix(ViewMatrix, modelToWorld);
  // Models outside the scene projection keep their size when the zoom changes.
  const TOGLmatrix& projection = model.UseSceneProjection ? SceneProjection : UnzoomedProjection;
  p.SetMatrix("modelToWorld", modelToWorld);
  p.SetMatrix("modelView", modelView);
  p.SetMatrix("modelViewProj", OGLMultiplyMatrix(projection, modelView));
  p.SetVec3("matlSpec", MaterialSpecular);
  p.SetInt("matlShininess", Shininess);
  TOGLlight light = State->GetLightCount() > 0 ? State->GetLight(0) : TOGLlight{};
  std::array<float, 3> direction{};
  // Row r of the light's matrix times its position. The translation in elements 12 to 14 drops out
  // when Position[3] is 0.
  for (size_t r = 0; r < 3; ++r) {
    double v = 0;
    for (size_t c = 0; c < 4; ++c) v += light.Matrix[4 * c + r] * light.Position[c];
    direction[r] = static_cast<float>(v);
  }
  p.SetVec3("ltDir", direction);
  p.SetVec3("ltAmb", light.Ambient);
  p.SetVec3("ltDiff", light.Diffuse);
  p.SetVec3("ltSpec", light.Specular);
  glUniform2i(p.Uniform("vpSize"), static_cast<GLint>(State->Viewport.Width),
              static_cast<GLint>(State->Viewport.Height));
  p.SetFloat("wfWidth", EdgeWidth);
  p.SetInt("colTex", 0);
  p.SetVec4("uniFCol", drawable.GetColor());
  p.SetVec3("uniBCol", drawable.GetBackColor());
  p.SetFloat("useFColAttrib", drawable.GetUseVertexColors() ? 1.0f : 0.0f);
  p.SetFloat("bColEnabled", drawable.GetTwoSided() ? 1.0f : 0.0f);
  p.SetFloat("useBColAttrib", drawable.GetTwoSided() && drawable.HasBackColors() ? 1.0f : 0.0f);
  // All eight slots are sent for each drawable, so nothing stays behind from a model with more
  // planes.
  TClipUniforms clip = ClipUniformsOf(model, drawable.LocalMatrix);
  p.SetInts("clipPlanesSpace", clip.Spaces.data(), 8);
  p.SetInts("clipPlanesHalfspace", clip.HalfSpaces.data(), 8);
  p.SetVec4s("clipPlanesHNF", clip.Equations.data(), 8);
  p.SetVec3s("clipPlanesColor", clip.CapColors.data(), 8);
  p.SetInts("clipContoursEnabled", clip.CapFlags.data(), 8);
  p.SetFloat("clipContourWidth", CapContourWidth);
}
