// The fixed-function engine family: engines that draw with the OpenGL 1.1 pipeline and answer
// picking on the CPU from the vertex data of the pick models (mode 1 line elements, 2 triangle
// elements, 3 whole models), with the same transforms, pixel geometry and clip planes as the
// drawing. Pick coordinates have their origin at the lower-left corner of the viewport.
#pragma once

#include "render/OGLrenderEngine.h"

#include <string>

class TOGLmodel;

class EOGLreFallback : public EOGLrenderEngine {
public:
  using EOGLrenderEngine::EOGLrenderEngine;
};

class TOGLreFallbackClass : public TOGLrenderEngineClass {
public:
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  // The entry points, and a GL_VERSION of at least 1.1 in three or more tokens; a version whose
  // first tokens are no integers is not supported.
  bool IsSupported() const override;
  bool EntryPointsLoaded() const override;
  bool SupportsPicking() const override { return true; }

  // GL_VERSION "major.minor…" with at least three tokens split at blanks and dots, at least
  // 1.1; false for anything else.
  static bool IsVersionSupported(const std::string& version);
};

class TOGLreFallback : public TOGLrenderEngine {
public:
  explicit TOGLreFallback(TOGLscreen* screen);

  const TOGLrenderEngineClass& GetClass() const override;

  // Raises "Illegal pick mode." for a mode other than 1, 2 and 3.
  bool Pick(int32_t& id, int32_t x, int32_t y, uint8_t mode) override;
  // Every id a pick finds at a pixel of the rectangle (both corners included, clamped to the
  // viewport), ascending. The primitives are projected once and binned in a screen grid, so
  // each pixel tests only the primitives that can reach it.
  bool PickInRectangle(TFastIntegerList& ids, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint8_t mode) override;
  void FreePickResources() override;
  void GetMaxViewportSize(int32_t& width, int32_t& height) override;
  void ReadPixels(std::vector<uint32_t>& pixels) override;

  // The clip tests of picking, on a point of the drawable's own space: the point is carried
  // by the drawable's matrix (local), the model matrix and the camera's view into the space of
  // each plane.
  static bool IsSegmentPointClipped(const TOGLmodel& model, const TOGLmatrix& local,
                                    const TOGLmatrix& view, const float* first, double t,
                                    const float* second);
  static bool IsTrianglePointClipped(const TOGLmodel& model, const TOGLmatrix& local,
                                     const TOGLmatrix& view, const float* first, double u,
                                     double v, const float* second, const float* third);
};
