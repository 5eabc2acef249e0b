// The drawing surface of the main window as the render engines see it: its rectangle and the
// making current and presenting of its GL context. Registering the screen creates the engine
// registry and the texture manager for it.
#pragma once

#include <cstdint>

struct TOGLscreenRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

class TOGLscreen {
public:
  TOGLscreen(int32_t left, int32_t top, int32_t width, int32_t height);
  virtual ~TOGLscreen() = default;

  virtual TOGLscreenRect GetRect() const;
  virtual void SetRect(int32_t left, int32_t top, int32_t width, int32_t height);
  virtual void MakeCurrent() = 0;
  // Presents the back buffer; nothing here.
  virtual void SwapBuffers();

private:
  TOGLscreenRect Rect;
};

// MakeCurrent, then the engine registry and the texture manager for the screen; failures are
// logged in the GL category and swallowed.
void RegisterOGLScreen(TOGLscreen* screen);
// MakeCurrent, then the texture manager and the engine registry go; failures logged as above.
void UnregisterOGLScreen(TOGLscreen* screen);
