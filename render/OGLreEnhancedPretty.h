// Render engine 3: the scene models lit by the state's first light with a directional shadow
// from a 2048 × 2048 shadow map. No background, overlays, transparency or selection overlays;
// render mode 1 only. The registry never prefers it: it runs where code acquires its class.
#pragma once

#include "render/OGLreEnhanced.h"

#include <memory>

class TOGLshaderPretty;

class EOGLreEnhancedPretty : public EOGLreEnhanced {
public:
  using EOGLreEnhanced::EOGLreEnhanced;
};

class TOGLreEnhancedPrettyClass : public TOGLreEnhancedClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  uint8_t GetEngineId() const override { return 3; }
  // The entry points and the version alone: no extension or vendor test.
  bool IsSupported() const override;
  bool EntryPointsLoaded() const override;
  bool SupportsRenderMode(uint8_t mode) const override { return mode <= 1; }
};

class TOGLreEnhancedPretty : public TOGLreEnhanced {
public:
  static const TOGLreEnhancedPrettyClass& Class();
  static constexpr int32_t ShadowMapSize = 2048;

  explicit TOGLreEnhancedPretty(TOGLscreen* screen);
  ~TOGLreEnhancedPretty() override;

  const TOGLrenderEngineClass& GetClass() const override;
  // Copies the state, sets the viewport and places the light; "Singular matrix" when the view
  // cannot be inverted.
  void SetState(const TOGLstate& state) override;
  // 0 nothing, 1 the scene; "Illegal render mode." for every other mode.
  void SetRenderMode(uint8_t mode) override;

  GLuint GetShadowFramebuffer() const { return ShadowFramebuffer; }
  const TOGLmatrix& GetShadowMatrix() const { return ShadowMatrix; }

private:
  void Release();
  void CreateShadowMap();
  void DeleteShadowMap();
  void RenderScene();
  void DrawLitModel(TOGLmodel& model);

  std::unique_ptr<TOGLshaderPretty> Programs;
  TOGLprogram Depth;
  TOGLprogram Lit;
  GLuint ShadowTexture = 0;
  GLuint ShadowFramebuffer = 0;
  TOGLmatrix SceneProjection = OGLIdentityMatrix();
  TOGLmatrix LightView = OGLIdentityMatrix();
  TOGLmatrix LightViewProjection = OGLIdentityMatrix();
  TOGLmatrix ShadowMatrix = OGLIdentityMatrix();
};
