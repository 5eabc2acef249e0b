// One shown window with a current GL context for the whole test program, on the X display the
// tests run under (Xvfb with Mesa's software renderer in tools/test.sh).
#pragma once

#include "render/OGLscreenLCL.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Qt ends the process when the xcb platform cannot reach its display: this asks X first.
bool DisplayReachable();

struct TGLTestContext {
  static constexpr int Width = 256;
  static constexpr int Height = 256;
  // The context made current, or nil with the reason why there is none.
  static TGLTestContext* Get(std::string& reason);

  TOGLcontextWindow Window;
  TOGLscreenLCL Screen{0, 0, Width, Height};
};

// Collects the errors the driver reports through its debug output (KHR_debug) while it lives;
// the test context is a debug context, so every failing GL call is reported with its text.
class TGLErrorWatch {
public:
  TGLErrorWatch();
  ~TGLErrorWatch();
  TGLErrorWatch(const TGLErrorWatch&) = delete;
  TGLErrorWatch& operator=(const TGLErrorWatch&) = delete;

  // The messages of the errors so far (and glGetError's pending one, if any).
  std::vector<std::string> Errors();
};

// The RGBA bytes of the back buffer at (x, y), origin at the lower left.
std::vector<uint8_t> ReadBackPixel(int x, int y);

// Skips the test when no GL context can be had (fails it under CI=true).
#define KORVANE_REQUIRE_GL()                                   \
  std::string glReason;                                        \
  TGLTestContext* glContext = TGLTestContext::Get(glReason);   \
  if (glContext == nullptr) KORVANE_SKIP_MISSING(glReason);      \
  (void)glContext
