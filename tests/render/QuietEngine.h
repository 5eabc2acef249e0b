// A render engine that draws nothing, for the tests of modules that need an engine class to
// get a view and build their models without a GL context.
#pragma once

#include "render/OGLrenderEngine.h"

#include <cstdint>
#include <functional>
#include <memory>

class TQuietEngine : public TOGLrenderEngine {
public:
  TQuietEngine(TOGLscreen* screen, const TOGLrenderEngineClass& c)
      : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  // A test's pick answer at a window position (origin at the lower left); none: the base's.
  bool Pick(int32_t& result, int32_t x, int32_t y, uint8_t mode) override {
    if (!Answer) return TOGLrenderEngine::Pick(result, x, y, mode);
    result = -1;
    return Answer(result, x, y, mode);
  }
  const TOGLrenderEngineClass& Class;
  std::function<bool(int32_t& result, int32_t x, int32_t y, uint8_t mode)> Answer;
};

class TQuietEngineClass : public TOGLrenderEngineClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override {
    return std::make_unique<TQuietEngine>(screen, *this);
  }
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  uint8_t GetEngineId() const override { return 1; }
  bool IsSupported() const override { return true; }
  bool SupportsPicking() const override {
    return Picking || TOGLrenderEngineClass::SupportsPicking();
  }
  // Set by tests whose engine answers picks.
  bool Picking = false;
};
