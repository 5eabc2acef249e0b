// Default GL state, clearing, the viewport and an off-screen framebuffer target for
// screenshots, and the colour and material helpers of the fixed-function pipeline (colours
// 0x00BBGGRR, channels divided by 255).
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <string>

class TOGLscreen;

// An object of the program, so that the main window can hand it out on the event bus.
class TOpenGLWrapper : public TObject {
public:
  explicit TOpenGLWrapper(TOGLscreen* screen);
  ~TOpenGLWrapper() override;
  TOpenGLWrapper(const TOpenGLWrapper&) = delete;
  TOpenGLWrapper& operator=(const TOpenGLWrapper&) = delete;

  void InitGL(int32_t clearColor);
  // 0 the window, 1 the off-screen framebuffer.
  void SetRenderTarget(uint8_t target);
  void SetClearColor(int32_t color);
  void Clear();
  void Finish();
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool force);
  // Case-insensitive substring test against GL_EXTENSIONS.
  bool HasExtension(const std::string& name) const;
  void SetOffscreenSize(int32_t width, int32_t height);
  int32_t GetRenderWidth() const;
  int32_t GetRenderHeight() const;

  uint8_t GetRenderTarget() const { return RenderTarget; }
  uint32_t GetDrawBuffer() const { return DrawBuffer; }
  bool GetOffscreenSupported() const { return OffscreenSupported; }
  float GetAspect() const { return Aspect; }
  int32_t GetViewportX() const { return ViewportX; }
  int32_t GetViewportY() const { return ViewportY; }
  int32_t GetViewportWidth() const { return ViewportWidth; }
  int32_t GetViewportHeight() const { return ViewportHeight; }
  uint32_t GetFramebuffer() const { return Framebuffer; }

private:
  void CreateOffscreenTarget();
  void FreeOffscreenTarget();

  TOGLscreen* Screen;
  uint8_t RenderTarget = 0;
  uint32_t DrawBuffer;
  int32_t ClearColor = 0;
  bool OffscreenSupported = false;
  int32_t ViewportX = 0;
  int32_t ViewportY = 0;
  int32_t ViewportWidth = 0;
  int32_t ViewportHeight = 0;
  float Aspect = 1.0f;
  uint32_t OffscreenDrawBuffer;
  int32_t OffscreenWidth = 0;
  int32_t OffscreenHeight = 0;
  uint32_t Framebuffer = 0;
  uint32_t DepthRenderbuffer = 0;
  uint32_t ColorTexture = 0;
};

void GLSetColor(int32_t color, float alpha);
// face 0 front, 1 back, other both.
void GLSetMaterial(int32_t specular, int32_t ambient, int32_t diffuse, float shininess,
                   int32_t face);
void GLSetMaterialAlpha(int32_t specular, int32_t ambient, int32_t diffuse, float shininess,
                        float alpha, int32_t face);
// Specular is the colour with every channel halved; ambient and diffuse the colour.
void GLSetMaterialFromColor(int32_t color, int32_t face, float shininess, float alpha);
