// Drawing surface and its registration with the engine registry and the texture manager.
#include "render/OGLscreen.h"

#include "foundation/CrashLogger.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLtextureManager.h"

namespace {

// Base drawing surface that stores a rectangle and leaves the context to derived classes, with the
// functions that set up and tear down the engine registry and texture manager around it.
constexpr int32_t WarningCategoryOGL = 4101;

}  // namespace

TOGLscreen::TOGLscreen(int32_t left, int32_t top, int32_t width, int32_t height)
    : Rect{left, top, width, height} {}

TOGLscreenRect TOGLscreen::GetRect() const {
  return Rect;
}

void TOGLscreen::SetRect(int32_t left, int32_t top, int32_t width, int32_t height) {
  Rect = {left, top, width, height};
}

void TOGLscreen::SwapBuffers() {}

void RegisterOGLScreen(TOGLscreen* screen) {
  try {
    screen->MakeCurrent();
    TOGLrenderEngineRegistry::Initialize(screen);
    TOGLtextureManager::Initialize(screen);
  } catch (const std::exception& e) {
    LogException(e, WarningCategoryOGL, 3);
  }
}

void UnregisterOGLScreen(TOGLscreen* screen) {
  try {
    // The context must be current first, because GL objects are deleted in whichever context is
    // current.
    screen->MakeCurrent();
    TOGLtextureManager::Finalize();
    TOGLrenderEngineRegistry::Finalize();
  } catch (const std::exception& e) {
    LogException(e, WarningCategoryOGL, 3);
  }
}
