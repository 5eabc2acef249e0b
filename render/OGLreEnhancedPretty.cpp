// Shadow shader engine: the shadow map, the light placement and the two passes.
#include "render/OGLreEnhancedPretty.h"

#include "foundation/ScopeGuard.h"
#include "render/OGLmodel.h"
#include "render/OGLshaderPrograms.h"

#include <cmath>
#include <stdexcept>

using namespace ogl;

namespace {

// Draws the visible scene models with one light and its shadow, in two passes over the same list.
// SetState copies the state and derives what both passes share: the view, the projection, the
// light's own view and the mapping from the scene to the shadow texture. RenderScene then fills
// the depth texture as seen from the light, and DrawLitModel draws to the window while sampling
// it, so SetState has to come before a frame. The shadow map is made once in the constructor; if
// that fails, its names are 0 and RenderScene throws.
const TOGLreEnhancedPrettyClass PrettyClass;

constexpr std::array<float, 3> MaterialSpecular{0.4f, 0.4f, 0.4f};
constexpr GLint MaterialExponent = 10;

// Turns a failed inversion into an exception, so callers get no half-filled matrix. DrawLitModel
// inverts the model's matrix too: one that flattens the model to a plane stops the frame.
TOGLmatrix Inverse(const TOGLmatrix& m) {
  TOGLmatrix inverse;
  if (!OGLInvertMatrix(m, inverse)) throw std::runtime_error("Singular matrix");
  return inverse;
}

TOGLmatrix Transposed(const TOGLmatrix& m) {
  TOGLmatrix t;
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 4; ++c) t[4 * c + r] = m[4 * r + c];
  return t;
}

// Matrices are stored column by column, so row r of column c sits at 4 * c + r. A translation lies
// in elements 12 to 14 and is multiplied by v[3]: with v[3] at 0 it drops out.
std::array<double, 4> Apply(const TOGLmatrix& m, const std::array<double, 4>& v) {
  std::array<double, 4> result{};
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 4; ++c) result[r] += m[4 * c + r] * v[c];
  return result;
}

}  // namespace

std::unique_ptr<TOGLrenderEngine> TOGLreEnhancedPrettyClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TOGLreEnhancedPretty>(screen);
}

bool TOGLreEnhancedPrettyClass::IsSupported() const {
  if (!EntryPointsLoaded()) return false;
  const GLubyte* version = glGetString(GL_VERSION);
  return version != nullptr && IsVersionSupported(reinterpret_cast<const char*>(version));
}

bool TOGLreEnhancedPrettyClass::EntryPointsLoaded() const {
  return TOGLreEnhancedClass::EntryPointsLoaded() && glUniform2fv != nullptr &&
         glUniform3f != nullptr && glUniform3fv != nullptr && glDisableClientState != nullptr;
}

const TOGLreEnhancedPrettyClass& TOGLreEnhancedPretty::Class() {
  return PrettyClass;
}

TOGLreEnhancedPretty::TOGLreEnhancedPretty(TOGLscreen* screen) : TOGLreEnhanced(screen) {
  TScopeGuard release([this] { Release(); });
  Programs = std::make_unique<TOGLshaderPretty>();
  Depth = TOGLprogram(Programs->GetProgram(0));
  Lit = TOGLprogram(Programs->GetProgram(1));
  RenderMode = 1;
  RenderMethod = [this] { RenderScene(); };
  CreateShadowMap();
  release.Dismiss();
}

TOGLreEnhancedPretty::~TOGLreEnhancedPretty() {
  Release();
}

// Runs from the destructor and from the constructor's guard, so it must cope with a shadow map
// that was not made yet and with GL functions that were not loaded.
void TOGLreEnhancedPretty::Release() {
  Programs.reset();
  if (glDeleteTextures != nullptr && glDeleteFramebuffers != nullptr) DeleteShadowMap();
}

const TOGLrenderEngineClass& TOGLreEnhancedPretty::GetClass() const {
  return PrettyClass;
}

// A failure does not throw here: both names go back to 0, the engine stays constructed, and
// RenderScene throws instead.
void TOGLreEnhancedPretty::CreateShadowMap() {
  // Old errors are dropped so that the glGetError below tells of these calls alone.
  ClearGLErrors();
  glGenTextures(1, &ShadowTexture);
  glBindTexture(GL_TEXTURE_2D, ShadowTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32, ShadowMapSize, ShadowMapSize, 0,
               GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Sampling gives the result of a comparison, not the depth: 1 where the tested depth is at most
  // the stored one, so lit, and 0 where something nearer to the light was drawn.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &ShadowFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, ShadowFramebuffer);
  // There is no colour attachment; a draw or read buffer naming one could make the framebuffer
  // incomplete.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, ShadowTexture, 0);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  bool failed = glGetError() != GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  if (!complete || failed) DeleteShadowMap();
}

void TOGLreEnhancedPretty::DeleteShadowMap() {
  if (ShadowTexture != 0) glDeleteTextures(1, &ShadowTexture);
  if (ShadowFramebuffer != 0) glDeleteFramebuffers(1, &ShadowFramebuffer);
  ShadowTexture = ShadowFramebuffer = 0;
}

void TOGLreEnhancedPretty::SetRenderMode(uint8_t mode) {
  if (mode > 1) throw EOGLreEnhancedPretty("Illegal render mode.");
  RenderMode = mode;
  if (mode == 0) {
    RenderMethod = nullptr;
    return;
  }
  RenderMethod = [this] { RenderScene(); };
  OutputFramebuffer = 0;
  OutputDrawBuffer = GL_BACK;
}

void TOGLreEnhancedPretty::SetState(const TOGLstate& state) {
  State->Assign(state);
  const TOGLstate& s = *State;
  const bool empty = s.Viewport.Width == 0 || s.Viewport.Height == 0;
  if (State->ChangeFlags & OGLStateView) ViewMatrix = s.GetModelViewMatrix();
  if ((State->ChangeFlags & OGLStateProjection) && !empty)
    SceneProjection = s.ProjectionMode == 1 ? s.ComputePerspectiveProjection()
                                            : s.ComputeZoomedOrthoProjection();
  glViewport(s.Viewport.Left, s.Viewport.Top, static_cast<GLsizei>(s.Viewport.Width),
             static_cast<GLsizei>(s.Viewport.Height));
  // The light's position is given in eye space: its direction in the scene, from the centre.
  TOGLlight light = s.GetLightCount() > 0 ? s.GetLight(0) : TOGLlight{};
  std::array<double, 4> q = Apply(light.Matrix, light.Position);
  // The inverse view takes the light from eye space to the scene. With q[3] at 0 the camera's
  // position drops out and only its rotation is undone.
  std::array<double, 4> w4 = Apply(Inverse(ViewMatrix), {q[0], q[1], q[2], q[3]});
  TVector3d w{w4[0], w4[1], w4[2]};
  double length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  if (length > 0.0001) w = {w.x / length, w.y / length, w.z / length};
  TVector3d eye, center, up;
  s.GetLookAt(eye, center, up);
  // The light's box is a cube whose half side is half the depth range. With near 0 and far 10, r
  // is 5: the light stands 5 units from the centre, sees -5 to 5 sideways and covers depths 0 to
  // 10, with the centre in the middle.
  double r = 0.5 * (s.OrthoFar - s.OrthoNear);
  TVector3d lightEye{center.x + r * w.x, center.y + r * w.y, center.z + r * w.z};
  LightView = TOGLstate::MakeLookAtMatrix(lightEye, center, {0, 0, 1});
  LightViewProjection = OGLMultiplyMatrix(
      TOGLstate::MakeOrthoMatrix(-r, r, -r, r, s.OrthoNear, s.OrthoFar), LightView);
  // Clip coordinates run from -1 to 1, texture coordinates and stored depths from 0 to 1: halving
  // and adding 0.5 takes -1 to 0, 0 to 0.5 and 1 to 1.
  TOGLmatrix bias = OGLIdentityMatrix();
  bias[0] = bias[5] = bias[10] = 0.5;
  bias[12] = bias[13] = bias[14] = 0.5;
  ShadowMatrix = OGLMultiplyMatrix(bias, LightViewProjection);
  State->ClearChangeFlags();
}

void TOGLreEnhancedPretty::RenderScene() {
  if (ShadowFramebuffer == 0) throw EOGLreEnhancedPretty("Erroneous shadow buffer.");
  if (Depth.GetName() == 0 || Lit.GetName() == 0)
    throw EOGLreEnhancedPretty("Erroneous render programs.");
  // Runs on an exception too, so a failed model does not leave the shadow framebuffer or a program
  // bound.
  TScopeGuard end([] {
    glUseProgram(0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  });
  for (GLenum array : {GL_COLOR_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY, GL_NORMAL_ARRAY,
                       GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY})
    glDisableClientState(array);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, ShadowFramebuffer);
  glClear(GL_DEPTH_BUFFER_BIT);
  Depth.Use();
  glViewport(0, 0, ShadowMapSize, ShadowMapSize);
  for (TOGLmodelBase* base : SceneModels) {
    auto* model = dynamic_cast<TOGLmodel*>(base);
    if (model == nullptr || !model->Visible) continue;
    Depth.SetMatrix("modelViewProj", OGLMultiplyMatrix(LightViewProjection, model->ModelMatrix));
    for (int32_t i = 0; i < model->GetDrawableCount(); ++i) {
      // A drawable switches polygon offset off after its draw: every one needs it again, or
      // the surfaces after the first would shadow themselves.
      glPolygonOffset(1.1f, 4.0f);
      glEnable(GL_POLYGON_OFFSET_FILL);
      model->GetDrawable(i)->Draw();
    }
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // The map must be finished and its framebuffer unbound before the second pass samples the
  // texture: reading a texture while drawing into it is undefined.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  // The shadow pass set the viewport to the map's 2048 × 2048; the window's own has to come back.
  const TOGLviewport& vp = State->Viewport;
  glViewport(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (TOGLmodelBase* base : SceneModels) {
    auto* model = dynamic_cast<TOGLmodel*>(base);
    if (model != nullptr && model->Visible) DrawLitModel(*model);
  }
}

void TOGLreEnhancedPretty::DrawLitModel(TOGLmodel& model) {
  TScopeGuard reset([] {
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  });
  const TOGLstate& s = *State;
  Lit.Use();
  TVector3d eye, center, up;
  s.GetLookAt(eye, center, up);
  Lit.SetVec3("eye", {static_cast<float>(eye.x), static_cast<float>(eye.y),
                      static_cast<float>(eye.z)});
  TOGLmatrix modelView = OGLMultiplyMatrix(ViewMatrix, model.ModelMatrix);
  Lit.SetMatrix("modelToWorld", model.ModelMatrix);
  Lit.SetMatrix("modelView", modelView);
  Lit.SetMatrix("modelViewProj", OGLMultiplyMatrix(SceneProjection, modelView));
  // The inverse transpose keeps normals at right angles to surfaces scaled unevenly: a scale of 2
  // along x becomes 0.5 for the normal's x.
  Lit.SetMatrix("normalMx", Transposed(Inverse(modelView)));
  Lit.SetMatrix("modelToShadowMap", OGLMultiplyMatrix(ShadowMatrix, model.ModelMatrix));
  Lit.SetMatrix("modelToLight", OGLMultiplyMatrix(LightView, model.ModelMatrix));
  TOGLlight light = s.GetLightCount() > 0 ? s.GetLight(0) : TOGLlight{};
  // The same eye-space vector from which SetState places the light, so shading and shadow follow
  // one light.
  std::array<double, 4> direction = Apply(light.Matrix, light.Position);
  Lit.SetVec3("ltDir", {static_cast<float>(direction[0]), static_cast<float>(direction[1]),
                        static_cast<float>(direction[2])});
  Lit.SetVec3("ltAmb", light.Ambient);
  Lit.SetVec3("ltDiff", light.Diffuse);
  Lit.SetVec3("ltSpec", light.Specular);
  Lit.SetVec3("mtSpec", MaterialSpecular);
  Lit.SetInt("mtExp", MaterialExponent);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_CUBE_MAP, s.CubeMapTexture);
  Lit.SetInt("cubeMap", 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ShadowTexture);
  Lit.SetInt("shadowMap", 0);
  // The colour texture keeps its own unit even where no drawable uses one: a plain and a
  // shadow sampler must not share a unit.
  Lit.SetInt("colTex", 2);
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable& drawable = *model.GetDrawable(i);
    const TOGLcolor4f& color = drawable.GetColor();
    Lit.SetVec3("uniCol", {color[0], color[1], color[2]});
    Lit.SetFloat("reflectivity", drawable.GetReflectivity());
    // 0 stands for the single colour, 1 for vertex colours and 2 for a texture; the texture wins
    // where a drawable has both.
    GLint source = 0;
    if (drawable.GetUseTexture() && drawable.GetTextureId() != 0) {
      source = 2;
      glActiveTexture(GL_TEXTURE2);
      glBindTexture(GL_TEXTURE_2D, drawable.GetTextureId());
      glEnable(GL_TEXTURE_2D);
      glActiveTexture(GL_TEXTURE0);
    } else if (drawable.GetUseVertexColors()) {
      source = 1;
    }
    Lit.SetInt("colSrc", source);
    Lit.SetInt("lightingEnabled", drawable.GetLightingEnabled() ? 1 : 0);
    drawable.Draw();
  }
}
