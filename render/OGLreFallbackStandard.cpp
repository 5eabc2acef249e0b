// Fixed-function standard engine: the frame, the model drawing routines, scene capture and the
// selection overlays.
#include "render/OGLreFallbackStandard.h"

#include "foundation/ScopeGuard.h"
#include "render/OGLlabelModel.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLmodel.h"
#include "render/OGLscreen.h"
#include "render/OGLtextureManager.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"
#include "render/OpenGL.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace ogl;

namespace {

const TOGLreFallbackStandardClass StandardClass;

// Entries are copied in index order, so the matrix has to hold them in the order OpenGL reads
// them, column by column. The result replaces the top of whichever stack glMatrixMode last
// selected; callers pick the stack first.
void LoadMatrix(const TOGLmatrix& m) {
  GLfloat f[16];
  for (int i = 0; i < 16; ++i) f[i] = static_cast<GLfloat>(m[i]);
  glLoadMatrixf(f);
}

// Multiplies onto the current stack from the right, so the matrix passed here acts on a vertex
// before those already loaded: view, then model, then local gives view * model * local.
void MultMatrix(const TOGLmatrix& m) {
  GLfloat f[16];
  for (int i = 0; i < 16; ++i) f[i] = static_cast<GLfloat>(m[i]);
  glMultMatrixf(f);
}

void DisableClipPlanes() {
  for (int i = 0; i < OGLClipPlaneCount; ++i) glDisable(GL_CLIP_PLANE0 + i);
}

void EnableBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Lighting on, filled polygons, depth test and depth writes on.
void SolidSurfaceState() {
  glEnable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

// Leaves the current depth range alone when the model has none of its own. Whoever calls this must
// see to it that the range goes back to 0..1 before the next model is drawn.
void ApplyModelDepthRange(const TOGLmodel& model) {
  if (!model.GetDepthRangeEnabled()) return;
  double nearValue = 0, farValue = 1;
  model.GetDepthRange(nearValue, farValue);
  glDepthRange(nearValue, farValue);
}

// Selects the matrix a clip plane is given in: 1 the camera's view, 2 the eye, otherwise the
// current model-view (the model's own space).
void SelectPlaneSpace(int32_t space, const TOGLmatrix& view) {
  // glClipPlane carries its equation through the inverse of the model-view current at the call, so
  // the matrix chosen here decides the space. It overwrites the top of the stack, and callers
  // therefore push before and pop after.
  if (space == 1)
    LoadMatrix(view);
  else if (space == 2)
    glLoadIdentity();
}

}  // namespace

std::unique_ptr<TOGLrenderEngine> TOGLreFallbackStandardClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TOGLreFallbackStandard>(screen);
}

bool TOGLreFallbackStandardClass::IsSupported() const {
  // The version test of the base class runs first, and the entry point group is queried only when
  // it passes.
  return TOGLreFallbackClass::IsSupported() && IsGLEntryPointGroupAvailable(GLGroupVersion11);
}

bool TOGLreFallbackStandardClass::EntryPointsLoaded() const {
  const void* const required[] = {
      reinterpret_cast<const void*>(glGetString),    reinterpret_cast<const void*>(glGetIntegerv),
      reinterpret_cast<const void*>(glEnable),       reinterpret_cast<const void*>(glDisable),
      reinterpret_cast<const void*>(glViewport),     reinterpret_cast<const void*>(glClearColor),
      reinterpret_cast<const void*>(glClear),        reinterpret_cast<const void*>(glColor3f),
      reinterpret_cast<const void*>(glColorMaterial), reinterpret_cast<const void*>(glPolygonMode),
      reinterpret_cast<const void*>(glDepthMask),    reinterpret_cast<const void*>(glMatrixMode),
      reinterpret_cast<const void*>(glPushMatrix),   reinterpret_cast<const void*>(glPopMatrix),
      reinterpret_cast<const void*>(glLoadMatrixf),  reinterpret_cast<const void*>(glMultMatrixf),
      reinterpret_cast<const void*>(glPushAttrib),   reinterpret_cast<const void*>(glPopAttrib)};
  for (const void* p : required)
    if (p == nullptr) return false;
  return true;
}

const TOGLreFallbackStandardClass& TOGLreFallbackStandard::Class() {
  return StandardClass;
}

TOGLreFallbackStandard::TOGLreFallbackStandard(TOGLscreen* screen)
    : TOGLreFallback(screen), UnitSquareProjection(TOGLstate::MakeOrthoMatrix(0, 1, 0, 1, -1, 1)) {
  // The scene mode is set up directly instead of through SetRenderMode. The stored lambda captures
  // this, so it is valid only for this object at this address.
  RenderMode = OGLRenderScene;
  RenderMethod = [this] { RenderScene(); };
}

TOGLreFallbackStandard::~TOGLreFallbackStandard() {
  // The function pointer is tested as well because the OpenGL entry points are loaded at run time
  // and may be null when the engine is destroyed.
  if (CaptureTexture != 0 && glDeleteTextures != nullptr) glDeleteTextures(1, &CaptureTexture);
}

const TOGLrenderEngineClass& TOGLreFallbackStandard::GetClass() const {
  return StandardClass;
}

// Derives the cached matrices from the assigned state, recomputing only those whose change flag is
// set. The drawing routines read these caches, so a state changed without its flag would still be
// drawn with the old matrix.
void TOGLreFallbackStandard::SetState(const TOGLstate& state) {
  State->Assign(state);
  if (State->ChangeFlags & OGLStateView) ViewMatrix = State->GetModelViewMatrix();
  if (State->ChangeFlags & OGLStateProjection) {
    if (State->ProjectionMode == 1) {
      SceneProjection = State->ComputePerspectiveProjection();
    } else {
      // Orthographic mode keeps two projections: the scene pass uses the zoomed one, and an
      // overlay model chooses between the two with UseSceneProjection.
      SceneProjection = State->ComputeZoomedOrthoProjection();
      PlainOrthoProjection = State->ComputeOrthoProjection();
    }
  }
  const TOGLviewport& vp = State->Viewport;
  glViewport(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  // Cleared last, since the tests above read the flags.
  State->ClearChangeFlags();
}

// An illegal mode throws before anything is assigned, so the previous mode and method both stay in
// force. OGLRenderNothing leaves RenderMethod empty, and calling an empty std::function throws.
void TOGLreFallbackStandard::SetRenderMode(uint8_t mode) {
  switch (mode) {
    case OGLRenderNothing:
      RenderMethod = nullptr;
      break;
    case OGLRenderScene:
      RenderMethod = [this] { RenderScene(); };
      break;
    case OGLRenderSelectionRectangle:
      RenderMethod = [this] { RenderSelectionRectangle(); };
      break;
    case OGLRenderSelectionSquare:
      RenderMethod = [this] { RenderSelectionSquare(); };
      break;
    default:
      throw EOGLreFallbackStandard("Illegal render mode.");
  }
  RenderMode = mode;
  // Entering a selection mode discards the bounds of an earlier selection, also when the same mode
  // is set again. Bounds must therefore be set after the mode, not before it.
  if (mode >= OGLRenderSelectionRectangle) Selection.Reset(-1);
}

void TOGLreFallbackStandard::RenderScene() {
  // An array left enabled by other code would make the next glDrawArrays read through its old
  // pointer.
  for (GLenum array : {GL_COLOR_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY, GL_NORMAL_ARRAY,
                       GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY})
    glDisableClientState(array);
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  // Runs on every exit, including an exception from a model. Blending is switched off after
  // glPopAttrib because the pop brings back the enable bit saved before the frame.
  TScopeGuard frameEnd([] {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glDisable(GL_BLEND);
  });
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (BackgroundGradientEnabled) DrawBackground();
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  // With colour material on, each glColor call supplies the ambient and diffuse material, which is
  // how drawable colours reach lit surfaces. Specular and shininess stay fixed for the frame.
  glEnable(GL_COLOR_MATERIAL);
  const GLfloat specular[] = {0.4f, 0.4f, 0.4f, 1.0f};
  const GLfloat shininess[] = {111};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The light position is transformed by the model-view current at glLightfv. With the identity
  // loaded it is an eye-space position, so the light stays put relative to the viewer while the
  // camera moves.
  glLoadIdentity();
  TOGLlight light = State->GetLightCount() > 0 ? State->GetLight(0) : TOGLlight{};
  const GLfloat position[] = {
      static_cast<GLfloat>(light.Position[0]), static_cast<GLfloat>(light.Position[1]),
      static_cast<GLfloat>(light.Position[2]), static_cast<GLfloat>(light.Position[3])};
  const GLfloat ambient[] = {light.Ambient[0], light.Ambient[1], light.Ambient[2], 1};
  const GLfloat diffuse[] = {light.Diffuse[0], light.Diffuse[1], light.Diffuse[2], 1};
  const GLfloat lightSpecular[] = {light.Specular[0], light.Specular[1], light.Specular[2], 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
  glEnable(GL_LIGHT0);
  // Stays at the base of the model-view stack for both passes; each model pushes a copy and
  // multiplies its own matrix onto it.
  LoadMatrix(ViewMatrix);
  for (TOGLmodelBase* base : SceneModels) {
    auto* model = dynamic_cast<TOGLmodel*>(base);
    if (model != nullptr && model->Visible) DrawScenePassModel(*model);
  }
  // Dropping the scene's depth values lets overlay models cover the scene whatever their distance.
  glClear(GL_DEPTH_BUFFER_BIT);
  for (TOGLmodelBase* base : OverlayModels) {
    auto* model = dynamic_cast<TOGLmodel*>(base);
    if (model != nullptr && model->Visible) DrawOverlayPassModel(*model);
  }
}

void TOGLreFallbackStandard::DrawScenePassModel(TOGLmodel& model) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  LoadMatrix(SceneProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  MultMatrix(model.ModelMatrix);
  // The guard undoes both pushes and ends in model-view mode, which the next model expects. It
  // also disables the clip planes, so that one model's cuts do not reach the next.
  TScopeGuard popModel([] {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    DisableClipPlanes();
  });
  // False means a plane hides the whole model; the caps below are drawn all the same.
  bool draw = model.GetClipPlaneCount() > 0 ? SetupClipPlanes(model) : true;
  if (draw) {
    // The first matching type wins, so a type derived from another one in this chain has to be
    // tested before its base.
    if (dynamic_cast<TOGLmeshModel*>(&model) != nullptr)
      DrawMeshModel(model);
    else if (dynamic_cast<TOGLtriangleModel*>(&model) != nullptr)
      DrawTriangleModel(model);
    else if (dynamic_cast<TOGLlineModel*>(&model) != nullptr)
      DrawLineModel(model);
    else if (dynamic_cast<TOGLlabelModel*>(&model) != nullptr)
      DrawLabelModel(model);
    else
      DrawModel(model);
  }
  // Still inside the guard's scope, because the caps need the same projection and model matrix as
  // the surface.
  if (model.GetCapCount() > 0) DrawClipContours(model);
}

void TOGLreFallbackStandard::DrawOverlayPassModel(TOGLmodel& model) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // Overlays share the camera's view matrix with the scene and differ only in projection. No clip
  // planes are set up in this pass.
  LoadMatrix(model.UseSceneProjection ? SceneProjection : PlainOrthoProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  MultMatrix(model.ModelMatrix);
  TScopeGuard popModel([] {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  });
  if (dynamic_cast<TOGLmeshModel*>(&model) != nullptr)
    DrawMeshModel(model);
  else if (dynamic_cast<TOGLcoordsystemModel*>(&model) != nullptr)
    DrawCoordsystemModel(model);
  else if (dynamic_cast<TOGLRulerModel*>(&model) != nullptr)
    DrawRulerModel(model);
  else if (dynamic_cast<TOGLlabelModel*>(&model) != nullptr)
    DrawLabelModel(model);
  else
    DrawModel(model);
}

// Half-space mode 0 skips a plane, 3 hides the model, 2 flips the kept side. OpenGL keeps points
// where the equation is at least 0: (0, 0, 1, -5) keeps z >= 5, and negated to (0, 0, -1, 5) it
// keeps z <= 5. On an early false, planes already enabled stay on until the caller's guard
// disables them.
bool TOGLreFallbackStandard::SetupClipPlanes(TOGLmodel& model) {
  for (int32_t i = 0; i < OGLClipPlaneCount; ++i) {
    const TOGLmodelClipPlane& plane = model.GetClipPlane(i);
    if (plane.HalfSpaceMode == 0) continue;
    if (plane.HalfSpaceMode == 3) return false;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    SelectPlaneSpace(plane.Space, ViewMatrix);
    double sign = plane.HalfSpaceMode == 2 ? -1 : 1;
    const GLdouble equation[] = {sign * plane.Equation[0], sign * plane.Equation[1],
                                 sign * plane.Equation[2], sign * plane.Equation[3]};
    glClipPlane(GL_CLIP_PLANE0 + i, equation);
    glEnable(GL_CLIP_PLANE0 + i);
    glPopMatrix();
  }
  return true;
}

// Draws each cap by rendering the model again in the cap colour, clipped to a thin slab around the
// plane. Colours and flags of the drawables are changed for this and put back by the guard, also
// when drawing throws.
void TOGLreFallbackStandard::DrawClipContours(TOGLmodel& model) {
  struct TSaved {
    bool UseVertexColors, TwoSided, UseTexture;
    TOGLcolor4f Color;
    TOGLcolor3f BackColor;
  };
  // The model's own cuts must go first, as the slab reuses planes 0 and 1 and the other planes
  // would still trim the cap.
  DisableClipPlanes();
  std::vector<TSaved> saved;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable* d = model.GetDrawable(i);
    saved.push_back({d->GetUseVertexColors(), d->GetTwoSided(), d->GetUseTexture(), d->GetColor(),
                     d->GetBackColor()});
    d->SetTwoSided(false);
    d->SetUseVertexColors(false);
    d->SetUseTexture(false);
  }
  bool offsetEnabled = model.GetPolygonOffsetEnabled();
  TScopeGuard restore([&] {
    for (int32_t i = 0; i < model.GetDrawableCount() && i < static_cast<int32_t>(saved.size());
         ++i) {
      TOGLdrawable* d = model.GetDrawable(i);
      d->SetUseVertexColors(saved[i].UseVertexColors);
      d->SetTwoSided(saved[i].TwoSided);
      d->SetUseTexture(saved[i].UseTexture);
      d->SetColor(saved[i].Color);
      d->SetBackColor(saved[i].BackColor);
    }
    model.SetPolygonOffsetEnabled(offsetEnabled);
    glDisable(GL_POLYGON_OFFSET_FILL);
    DisableClipPlanes();
  });
  if (offsetEnabled) {
    float factor = 0, units = 0;
    model.GetPolygonOffset(factor, units);
    // One step less than the model's own offset pulls the cap towards the viewer, in front of the
    // surface it coincides with. An offset of (1, 1) becomes (0, 0).
    glPolygonOffset(factor - 1, units - 1);
  } else {
    glPolygonOffset(-1, -1);
  }
  model.SetPolygonOffsetEnabled(false);
  for (int32_t i = 0; i < OGLClipPlaneCount; ++i) {
    const TOGLmodelClipPlane& plane = model.GetClipPlane(i);
    if (plane.CapFlag <= 0) continue;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    SelectPlaneSpace(plane.Space, ViewMatrix);
    double p = State->GetPixelSize();
    double a = plane.Equation[0], b = plane.Equation[1], c = plane.Equation[2];
    double d = plane.Equation[3];
    // The two planes face each other and keep points within two pixel sizes of the cut, given a
    // normal of unit length. For (0, 0, 1, -5) and a pixel size of 0.1, lower keeps z >= 4.8 and
    // upper keeps z <= 5.2.
    const GLdouble lower[] = {a, b, c, d + 2 * p};
    const GLdouble upper[] = {-a, -b, -c, -d + 2 * p};
    glClipPlane(GL_CLIP_PLANE0, lower);
    glEnable(GL_CLIP_PLANE0);
    glClipPlane(GL_CLIP_PLANE1, upper);
    glEnable(GL_CLIP_PLANE1);
    glPopMatrix();
    model.SetColor({plane.CapColor[0], plane.CapColor[1], plane.CapColor[2], 1});
    model.SetBackColor(plane.CapColor);
    // Has to be repeated for each cap, because DrawModel switches the offset off when it ends.
    glEnable(GL_POLYGON_OFFSET_FILL);
    DrawModel(model);
  }
}

void TOGLreFallbackStandard::DrawBackground() {
  glDrawBuffer(GL_BACK);
  // With the depth test off OpenGL writes no depth either, so the gradient cannot hide anything
  // drawn later.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // Maps 0..1 in both directions to the full viewport, so the corner array needs no knowledge of
  // the pixel size.
  LoadMatrix(UnitSquareProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glShadeModel(GL_SMOOTH);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, BackgroundColors.data());
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, BackgroundCorners.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
}

// Shared inner loop of the surface, ruler, label and coordinate system routines. Lighting is set
// per drawable and overrides what the caller chose; blending, depth and polygon mode are taken
// over from the caller.
void TOGLreFallbackStandard::DrawDrawables(TOGLmodel& model) {
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable* d = model.GetDrawable(i);
    if (!d->Visible) continue;
    if (d->GetLightingEnabled())
      glEnable(GL_LIGHTING);
    else
      glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The pop acts on the current stack, so Draw must return with model-view mode selected.
    // Texturing goes off here so that an untextured drawable does not inherit the last texture.
    TScopeGuard pop([] {
      glPopMatrix();
      glDisable(GL_TEXTURE_2D);
    });
    MultMatrix(d->LocalMatrix);
    const TOGLcolor4f& c = d->GetColor();
    glColor4f(c[0], c[1], c[2], c[3]);
    if (d->GetUseTexture() && d->GetTextureId() > 0) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, d->GetTextureId());
    }
    d->Draw();
  }
}

// A width in scene units is divided by the scene size of a pixel: 0.5 units at 0.25 units per
// pixel gives 2 pixels. With an empty viewport the width is used as it is.
void TOGLreFallbackStandard::SetLineWidthFromStyle(float width, bool inSceneUnits) {
  if (inSceneUnits && State->Viewport.Width > 0 && State->Viewport.Height > 0)
    width = static_cast<float>(width / State->GetPixelSize());
  glLineWidth(width);
}

// The general routine, also used for the fill pass of meshes and triangle models and for the caps.
// It resets depth range and polygon offset at its end, so a caller that goes on drawing must set
// them again.
void TOGLreFallbackStandard::DrawModel(TOGLmodel& model) {
  if (auto* style = dynamic_cast<IOGLlineStyle*>(&model)) {
    TOGLlineStyle s = style->GetLineStyle();
    SetLineWidthFromStyle(s.Width, s.WidthInSceneUnits);
  }
  SolidSurfaceState();
  TScopeGuard after([] {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDepthRange(0, 1);
    glDisable(GL_POLYGON_OFFSET_FILL);
  });
  DrawDrawables(model);
}

void TOGLreFallbackStandard::DrawLineModel(TOGLmodel& model) {
  TOGLlineStyle s = dynamic_cast<TOGLlineModel&>(model).GetLineStyle();
  SetLineWidthFromStyle(s.Width, s.WidthInSceneUnits);
  ApplyModelDepthRange(model);
  TScopeGuard after([] { glDepthRange(0, 1); });
  // Lines take their plain drawable colour here, and no drawable turns the lighting back on as in
  // DrawDrawables.
  glDisable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable* d = model.GetDrawable(i);
    if (!d->Visible) continue;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    TScopeGuard pop([] { glPopMatrix(); });
    MultMatrix(d->LocalMatrix);
    const TOGLcolor4f& c = d->GetColor();
    glColor4f(c[0], c[1], c[2], c[3]);
    d->Draw();
  }
}

// Shaded draws the fill only, edges-only the outlines only, shaded with edges both in that order;
// any other mode draws nothing.
void TOGLreFallbackStandard::DrawMeshModel(TOGLmodel& model) {
  auto& mesh = dynamic_cast<TOGLmeshModel&>(model);
  uint8_t mode = mesh.GetRenderMode();
  if (mode == OGLModelShadedWithEdges) {
    float factor = 0, units = 0;
    mesh.GetPolygonOffset(factor, units);
    bool enabled = mesh.GetPolygonOffsetEnabled();
    {
      TScopeGuard restore([&] {
        mesh.SetPolygonOffset(factor, units);
        mesh.SetPolygonOffsetEnabled(enabled);
      });
      // The fill is pushed one step further back so that the edges, drawn at the true depth, are
      // not broken up by it. An enabled offset of (2, 3) becomes (3, 4); without one (1, 1) is
      // used. The inner scope restores the model's values before the edge pass.
      if (enabled)
        mesh.SetPolygonOffset(factor + 1, units + 1);
      else
        mesh.SetPolygonOffset(1, 1);
      mesh.SetPolygonOffsetEnabled(true);
      DrawModel(mesh);
    }
  } else if (mode == OGLModelShaded) {
    DrawModel(mesh);
    return;
  } else if (mode != OGLModelEdgesOnly) {
    return;
  }
  bool vertexColors = mesh.UsesVertexColors(), twoSided = mesh.IsTwoSided();
  bool texture = mesh.UsesTexture();
  // Set only now because DrawModel ends by resetting the depth range to 0..1.
  ApplyModelDepthRange(mesh);
  TScopeGuard restore([&] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_LIGHTING);
    mesh.SetUseVertexColors(vertexColors);
    mesh.SetTwoSided(twoSided);
    mesh.SetUseTexture(texture);
  });
  // Vertex colours or a texture would override the single edge colour. The previous settings are
  // read before this point and restored by the guard.
  mesh.SetUseVertexColors(false);
  mesh.SetTwoSided(false);
  mesh.SetUseTexture(false);
  glDisable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(1.0f);
  TOGLcolor3f e = mesh.GetEdgeColor();
  for (int32_t i = 0; i < mesh.GetDrawableCount(); ++i) {
    TOGLdrawable* d = mesh.GetDrawable(i);
    TOGLcolor4f color = d->GetColor();
    // Declared inside the loop, so each drawable gets its own colour back before the next one is
    // touched.
    TScopeGuard restoreColor([&] { d->SetColor(color); });
    d->SetColor({e[0], e[1], e[2], 1});
    if (d->Visible) d->Draw();
  }
}

// Same mode handling as DrawMeshModel: an offset fill pass, then outlines in the edge colour. The
// two-sided setting is left untouched here.
void TOGLreFallbackStandard::DrawTriangleModel(TOGLmodel& model) {
  auto& triangles = dynamic_cast<TOGLtriangleModel&>(model);
  ApplyModelDepthRange(triangles);
  uint8_t mode = triangles.GetRenderMode();
  if (mode == OGLModelShadedWithEdges) {
    float factor = 0, units = 0;
    triangles.GetPolygonOffset(factor, units);
    bool enabled = triangles.GetPolygonOffsetEnabled();
    {
      TScopeGuard restore([&] {
        triangles.SetPolygonOffset(factor, units);
        triangles.SetPolygonOffsetEnabled(enabled);
      });
      if (enabled)
        triangles.SetPolygonOffset(factor + 1, units + 1);
      else
        triangles.SetPolygonOffset(1, 1);
      triangles.SetPolygonOffsetEnabled(true);
      DrawModel(triangles);
    }
  } else if (mode == OGLModelShaded) {
    DrawModel(triangles);
    return;
  } else if (mode != OGLModelEdgesOnly) {
    return;
  }
  bool vertexColors = triangles.UsesVertexColors(), texture = triangles.UsesTexture();
  TScopeGuard restore([&] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_LIGHTING);
    triangles.SetUseVertexColors(vertexColors);
    triangles.SetUseTexture(texture);
  });
  triangles.SetUseVertexColors(false);
  triangles.SetUseTexture(false);
  glDisable(GL_LIGHTING);
  glLineWidth(1.0f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  TOGLcolor3f e = triangles.GetEdgeColor();
  for (int32_t i = 0; i < triangles.GetDrawableCount(); ++i) {
    TOGLdrawable* d = triangles.GetDrawable(i);
    TOGLcolor4f color = d->GetColor();
    TScopeGuard restoreColor([&] { d->SetColor(color); });
    d->SetColor({e[0], e[1], e[2], 1});
    d->Draw();
  }
}

void TOGLreFallbackStandard::DrawCoordsystemModel(TOGLmodel& model) {
  // The width is used directly in pixels, without the scene unit conversion of
  // SetLineWidthFromStyle. A model without a line style makes the cast throw std::bad_cast.
  glLineWidth(dynamic_cast<IOGLlineStyle&>(model).GetLineStyle().Width);
  EnableBlending();
  SolidSurfaceState();
  ApplyModelDepthRange(model);
  DrawDrawables(model);
  glDepthRange(0, 1);
  glDisable(GL_BLEND);
}

void TOGLreFallbackStandard::DrawRulerModel(TOGLmodel& model) {
  EnableBlending();
  SolidSurfaceState();
  // Makes the ruler cover overlays drawn before it. glClear obeys the depth mask, so
  // SolidSurfaceState must have enabled depth writes first.
  glClear(GL_DEPTH_BUFFER_BIT);
  ApplyModelDepthRange(model);
  TScopeGuard after([] {
    glDepthRange(0, 1);
    glDisable(GL_BLEND);
  });
  DrawDrawables(model);
}

void TOGLreFallbackStandard::DrawLabelModel(TOGLmodel& model) {
  // Blending by source alpha lets the transparent parts of a label show what was drawn before it.
  EnableBlending();
  SolidSurfaceState();
  DrawDrawables(model);
  glDisable(GL_BLEND);
}

// Renders the scene once and keeps the back buffer as a texture, so that RenderCapture can repaint
// it under a changing selection without drawing the models. An empty viewport throws before
// anything is rendered.
void TOGLreFallbackStandard::CaptureScene() {
  const TOGLviewport& vp = State->Viewport;
  if (vp.Width == 0 || vp.Height == 0) throw EOGLreFallbackStandard("Erroneous viewport.");
  RenderScene();
  // Texture sides are rounded up to powers of two; an 800 x 600 viewport gives 1024 x 1024. The
  // part beyond the picture is cut away later by CaptureU and CaptureV.
  int32_t tw = TOGLtextureManager::NextPowerOfTwo(static_cast<int32_t>(vp.Width));
  int32_t th = TOGLtextureManager::NextPowerOfTwo(static_cast<int32_t>(vp.Height));
  std::vector<uint8_t> buffer(static_cast<size_t>(tw) * th * 3);
  glReadBuffer(GL_BACK);
  // The buffer holds rows of exactly tw * 3 bytes. The default alignment of 4 would pad narrow
  // rows, such as the 6 bytes of a width of 2, and write past its end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, tw, th, GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // The texture object is reused while it is large enough in both directions; its image is
  // specified anew below in either case.
  if (CaptureTexture == 0 || CaptureWidth < static_cast<uint32_t>(tw) ||
      CaptureHeight < static_cast<uint32_t>(th)) {
    ReleaseSceneCapture();
    glGenTextures(1, &CaptureTexture);
    glBindTexture(GL_TEXTURE_2D, CaptureTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, CaptureTexture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  CaptureWidth = static_cast<uint32_t>(tw);
  CaptureHeight = static_cast<uint32_t>(th);
  double screenWidth = vp.Width, screenHeight = vp.Height;
  if (Screen != nullptr) {
    TOGLscreenRect r = Screen->GetRect();
    screenWidth = r.Width;
    screenHeight = r.Height;
  }
  // The share of the texture that is shown: 800 / 1024 = 0.78125 and 600 / 1024 = 0.5859375. The
  // screen's rectangle takes precedence over the viewport size when there is a screen.
  CaptureU = static_cast<float>(screenWidth / CaptureWidth);
  CaptureV = static_cast<float>(screenHeight / CaptureHeight);
}

// Zeroing the name keeps the destructor from deleting it again, and the zero makes the next
// CaptureScene create a new texture.
void TOGLreFallbackStandard::ReleaseSceneCapture() {
  if (CaptureTexture != 0) glDeleteTextures(1, &CaptureTexture);
  CaptureTexture = 0;
  CaptureWidth = 0;
  CaptureHeight = 0;
}

// Returns 0 before the first capture and after a release. The engine keeps ownership, and a later
// capture may replace the texture.
uint32_t TOGLreFallbackStandard::GetSceneCaptureTexture() {
  return CaptureTexture;
}

void TOGLreFallbackStandard::SetSelectionRectangle(int32_t x1, int32_t y1, int32_t x2,
                                                   int32_t y2) {
  Selection.SetRectangle(x1, y1, x2, y2, static_cast<int32_t>(State->Viewport.Width),
                         static_cast<int32_t>(State->Viewport.Height));
}

void TOGLreFallbackStandard::SetSelectionSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Selection.SetSquare(x1, y1, x2, y2);
}

void TOGLreFallbackStandard::GetSelectionBounds(int32_t& xmin, int32_t& ymin, int32_t& xmax,
                                                int32_t& ymax) const {
  xmin = Selection.XMin;
  ymin = Selection.YMin;
  xmax = Selection.XMax;
  ymax = Selection.YMax;
}

void TOGLreFallbackStandard::RenderSelectionRectangle() {
  RenderCapture(false);
}

void TOGLreFallbackStandard::RenderSelectionSquare() {
  RenderCapture(true);
}

// Paints the stored picture and lays the selection over it, as a disc or a rectangle. CaptureScene
// must have run before, since both the texture and its coordinates come from there.
void TOGLreFallbackStandard::RenderCapture(bool disc) {
  auto width = static_cast<float>(State->Viewport.Width);
  auto height = static_cast<float>(State->Viewport.Height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel with the origin at the lower left, so selection bounds serve directly as
  // vertices.
  gluOrtho2D(0, width, 0, height);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  // Also covers the early return of the rectangle branch. As in RenderScene, blending is switched
  // off after the attributes are popped.
  TScopeGuard frameEnd([] {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glDisable(GL_BLEND);
  });
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, CaptureTexture);
  glEnable(GL_TEXTURE_2D);
  // White leaves the captured colours unchanged under the default texture mode, which multiplies
  // texel and colour.
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(CaptureU, 0);
  glVertex2f(width, 0);
  glTexCoord2f(CaptureU, CaptureV);
  glVertex2f(width, height);
  glTexCoord2f(0, CaptureV);
  glVertex2f(0, height);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  EnableBlending();
  // A white veil of 70 percent: a channel of 0.2 underneath becomes 0.7 * 1 + 0.3 * 0.2 = 0.76.
  // Texturing has to be off by now, or the veil would take its colour from the capture.
  glColor4f(1, 1, 1, 0.7f);
  if (!disc) {
    glBegin(GL_QUADS);
    glVertex2f(static_cast<float>(Selection.XMin), static_cast<float>(Selection.YMin));
    glVertex2f(static_cast<float>(Selection.XMax), static_cast<float>(Selection.YMin));
    glVertex2f(static_cast<float>(Selection.XMax), static_cast<float>(Selection.YMax));
    glVertex2f(static_cast<float>(Selection.XMin), static_cast<float>(Selection.YMax));
    glEnd();
    return;
  }
  // The radius comes from the horizontal extent alone and is rounded down to whole pixels: XMin 10
  // and XMax 31 give 21 / 2 = 10.5, so r = 10 and cx = 20.
  auto r = static_cast<int32_t>(std::floor((Selection.XMax - Selection.XMin) / 2.0));
  int32_t cx = Selection.XMin + r, cy = Selection.YMin + r;
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(static_cast<float>(cx), static_cast<float>(cy));
  // 72 rim points in steps of 5 degrees, from 0 to 355; the vertex after the loop repeats the
  // first one to close the fan.
  for (int i = 0; i < 72; ++i) {
    double angle = i * 2 * std::numbers::pi / 72;
    glVertex2f(static_cast<float>(cx + r * std::cos(angle)),
               static_cast<float>(cy + r * std::sin(angle)));
  }
  glVertex2f(static_cast<float>(cx + r), static_cast<float>(cy));
  glEnd();
}
