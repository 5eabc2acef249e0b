// A render engine that draws nothing, for the tests of modules that need an engine class to
// get a view and build their models without a GL context.
#pragma once

#include "render/OGLrenderEngine.h"

#include <memory>

class TQuietEngine : public TOGLrenderEngine {
public:
  TQuietEngine(TOGLscreen* screen, const TOGLrenderEngineClass& c)
      : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  const TOGLrenderEngineClass& Class;
};

class TQuietEngineClass : public TOGLrenderEngineClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override {
    return std::make_unique<TQuietEngine>(screen, *this);
  }
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  uint8_t GetEngineId() const override { return 1; }
  bool IsSupported() const override { return true; }
};
