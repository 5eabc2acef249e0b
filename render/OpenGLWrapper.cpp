// Default GL state, viewport, off-screen target and fixed-function colour helpers.
#include "render/OpenGLWrapper.h"

#include "foundation/ScopeGuard.h"
#include "render/OpenGL.h"

#include <algorithm>
#include <cctype>

using namespace ogl;

namespace {

// Masking after the shift drops the sign bits of a negative colour and the channels above, so the
// result stays within 0 to 1. For 0x00FF8040, shift 0 gives 64 / 255 (about 0.25), shift 8 gives
// 128 / 255 (about 0.5) and shift 16 gives 1.
float Channel(int32_t color, int shift) {
  return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

GLenum FaceOf(int32_t face) {
  return face == 0 ? GL_FRONT : face == 1 ? GL_BACK : GL_FRONT_AND_BACK;
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char above 127 can be negative.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TOpenGLWrapper::TOpenGLWrapper(TOGLscreen* screen)
    : Screen(screen), DrawBuffer(GL_BACK), OffscreenDrawBuffer(GL_BACK) {}

// Freeing the target makes GL calls, so the context that holds it must still be current when the
// wrapper is destroyed with target 1 selected.
TOpenGLWrapper::~TOpenGLWrapper() {
  if (RenderTarget == 1) FreeOffscreenTarget();
}

void TOpenGLWrapper::InitGL(int32_t clearColor) {
  // Until this has run the flag is false, and CreateOffscreenTarget then falls back to the back
  // buffer. The driver must name both extensions and the framebuffer entry points must be
  // available too.
  OffscreenSupported = HasExtension("GL_EXT_framebuffer_object") &&
                       HasExtension("GL_ARB_texture_rectangle") &&
                       IsGLEntryPointGroupAvailable(GLGroupFramebufferObjects);
  SetClearColor(clearColor);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glClearDepth(1);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  glDisable(GL_TEXTURE_2D);
  // Normals are brought back to unit length after the modelview transform, so a scaled view does
  // not change the brightness.
  glEnable(GL_NORMALIZE);
  const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1};
  const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1};
  const GLfloat specular[] = {0.4f, 0.4f, 0.4f, 1};
  const GLfloat shininess[] = {116};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  // The fourth component 0 makes this a directional light. GL transforms it by the modelview
  // matrix current at this call, not by the one used for drawing later.
  const GLfloat lightPosition[] = {-0.4f, 0.3f, 0.7f, 0};
  const GLfloat lightAmbient[] = {0.1f, 0.1f, 0.1f, 1};
  const GLfloat lightDiffuse[] = {0.6f, 0.6f, 0.6f, 1};
  const GLfloat lightSpecular[] = {0.5f, 0.5f, 0.5f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Leaves the modelview matrix selected, so matrix calls made after InitGL do not land on the
  // projection.
  glMatrixMode(GL_MODELVIEW);
}

// Selecting the current target again does nothing, so an existing framebuffer survives.
// RenderTarget stays 1 even when the framebuffer cannot be made; Framebuffer is then 0 and drawing
// goes to the back buffer.
void TOpenGLWrapper::SetRenderTarget(uint8_t target) {
  if (target == RenderTarget) return;
  if (RenderTarget == 1) FreeOffscreenTarget();
  RenderTarget = target;
  if (target == 1) CreateOffscreenTarget();
}

void TOpenGLWrapper::SetClearColor(int32_t color) {
  ClearColor = color;
  glClearColor(Channel(color, 0), Channel(color, 8), Channel(color, 16), 1);
}

void TOpenGLWrapper::Clear() {
  // CreateOffscreenTarget leaves the framebuffer unbound, so this is the step that directs drawing
  // to it. It stays bound after the clear, and what is drawn next lands in the texture.
  if (RenderTarget == 1 && Framebuffer != 0) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, Framebuffer);
    glDrawBuffer(DrawBuffer);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void TOpenGLWrapper::Finish() {
  glFlush();
  glFinish();
}

void TOpenGLWrapper::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool force) {
  // The cached values only follow calls made through this method. When glViewport was changed
  // elsewhere, or by a new context, force is needed to send the same rectangle again.
  if (!force && x == ViewportX && y == ViewportY && width == ViewportWidth &&
      height == ViewportHeight)
    return;
  ViewportX = x;
  ViewportY = y;
  ViewportWidth = width;
  ViewportHeight = height;
  glViewport(x, y, width, height);
  // A height of 0 gives 1 instead of a division by zero; 800 by 600 gives about 1.33.
  Aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

// Being a substring test, it also succeeds when the name is merely the beginning of a longer
// extension name. A missing entry point or a null string, as without a current context, counts as
// not supported.
bool TOpenGLWrapper::HasExtension(const std::string& name) const {
  if (glGetString == nullptr) return false;
  const GLubyte* text = glGetString(GL_EXTENSIONS);
  if (text == nullptr) return false;
  return Lower(reinterpret_cast<const char*>(text)).find(Lower(name)) != std::string::npos;
}

void TOpenGLWrapper::SetOffscreenSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return;
  OffscreenWidth = width;
  OffscreenHeight = height;
  // An active target is rebuilt at once, which discards its picture; otherwise the size is just
  // stored until target 1 is selected.
  if (RenderTarget == 1) {
    FreeOffscreenTarget();
    CreateOffscreenTarget();
  }
}

// Returns 0 for the window. With target 1 but no framebuffer, drawing goes to the back buffer, so
// the viewport size applies.
int32_t TOpenGLWrapper::GetRenderWidth() const {
  if (RenderTarget != 1) return 0;
  return Framebuffer != 0 ? OffscreenWidth : ViewportWidth;
}

int32_t TOpenGLWrapper::GetRenderHeight() const {
  if (RenderTarget != 1) return 0;
  return Framebuffer != 0 ? OffscreenHeight : ViewportHeight;
}

void TOpenGLWrapper::CreateOffscreenTarget() {
  if (!OffscreenSupported) {
    OffscreenDrawBuffer = GL_BACK;
    DrawBuffer = GL_BACK;
    glDrawBuffer(GL_BACK);
    return;
  }
  // Runs on leaving by either branch below, so the window is the bound framebuffer again until
  // Clear binds this one.
  TScopeGuard unbind([] {
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  });
  glGenTextures(1, &ColorTexture);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, ColorTexture);
  // A rectangle texture need not have power-of-two sides, so it gets exactly the off-screen size.
  // The null pointer reserves storage without filling it.
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, OffscreenWidth, OffscreenHeight, 0,
               GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  glGenFramebuffersEXT(1, &Framebuffer);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, Framebuffer);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                            GL_TEXTURE_RECTANGLE_ARB, ColorTexture, 0);
  glGenRenderbuffersEXT(1, &DepthRenderbuffer);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, DepthRenderbuffer);
  // The size must equal that of the colour texture, since the EXT extension reports attachments of
  // different sizes as incomplete.
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, OffscreenWidth,
                           OffscreenHeight);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                               DepthRenderbuffer);
  if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) {
    OffscreenDrawBuffer = GL_COLOR_ATTACHMENT0_EXT;
    DrawBuffer = GL_COLOR_ATTACHMENT0_EXT;
    // The draw buffer is part of the bound framebuffer's state, so it is set before the guard
    // unbinds it.
    glDrawBuffer(DrawBuffer);
  } else {
    // Zeroes Framebuffer as well, which is how Clear and the size getters recognise the fallback.
    FreeOffscreenTarget();
    OffscreenDrawBuffer = GL_BACK;
  }
}

void TOpenGLWrapper::FreeOffscreenTarget() {
  // GL ignores the name 0 when deleting, so this also works on a target that was already freed.
  if (OffscreenSupported) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteRenderbuffersEXT(1, &DepthRenderbuffer);
    glDeleteTextures(1, &ColorTexture);
    glDeleteFramebuffersEXT(1, &Framebuffer);
  }
  DrawBuffer = GL_BACK;
  // Has to come after the unbind, because GL_BACK is not a valid draw buffer for a framebuffer
  // object.
  glDrawBuffer(GL_BACK);
  Framebuffer = 0;
  DepthRenderbuffer = 0;
  ColorTexture = 0;
}

void GLSetColor(int32_t color, float alpha) {
  glColor4f(Channel(color, 0), Channel(color, 8), Channel(color, 16), alpha);
}

void GLSetMaterial(int32_t specular, int32_t ambient, int32_t diffuse, float shininess,
                   int32_t face) {
  GLSetMaterialAlpha(specular, ambient, diffuse, shininess, 1, face);
}

void GLSetMaterialAlpha(int32_t specular, int32_t ambient, int32_t diffuse, float shininess,
                        float alpha, int32_t face) {
  GLenum f = FaceOf(face);
  const GLfloat s[] = {Channel(specular, 0), Channel(specular, 8), Channel(specular, 16), alpha};
  const GLfloat a[] = {Channel(ambient, 0), Channel(ambient, 8), Channel(ambient, 16), alpha};
  const GLfloat d[] = {Channel(diffuse, 0), Channel(diffuse, 8), Channel(diffuse, 16), alpha};
  const GLfloat shine[] = {shininess};
  glMaterialfv(f, GL_SPECULAR, s);
  glMaterialfv(f, GL_SHININESS, shine);
  glMaterialfv(f, GL_AMBIENT, a);
  glMaterialfv(f, GL_DIFFUSE, d);
}

void GLSetMaterialFromColor(int32_t color, int32_t face, float shininess, float alpha) {
  // Each channel is halved by itself so that no bit moves into its neighbour: 0x00FF8040 becomes
  // 0x007F4020.
  int32_t half = ((color & 0xFF) >> 1) | ((((color >> 8) & 0xFF) >> 1) << 8) |
                 ((((color >> 16) & 0xFF) >> 1) << 16);
  GLSetMaterialAlpha(half, color, color, shininess, alpha, face);
}
