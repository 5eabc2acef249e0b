/*
 * Draws the measured parts with the fixed-function pipeline and turns clicks, orientation codes,
 * focus and wheel steps into what the workbenches act on. BeginMeasuredPartScene has to come
 * first, since DrawMeasuredParts relies on the matrices, arrays and depth test it sets, and
 * EndMeasuredPartScene closes the drawing. The remaining functions keep no state and work in any
 * order.
 */
#include "measure/ui/MeasuredPartScene.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "render/QGM_GLSurfaces.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "shell/ModuleToolbarHandler.h"
#include "view/ViewPort.h"
#include "view/ui/KorvaneModule_OGL.h"
#include "view/ui/ViewSnapIns.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>

using namespace ogl;

namespace {

int32_t NamedColor(const std::string& name) {
  return ConfigHandler().GetColorManager().GetColor(name);
}

}  // namespace

void BeginMeasuredPartScene(TViewPort& viewport, TSnapIn_Background_Gradient& background) {
  // The render engines of the other modules leave their programs and texture units behind;
  // everything here is drawn by the fixed-function pipeline on the first unit.
  if (glUseProgram != nullptr) glUseProgram(0);
  // Both functions are pointers that may be null; without them no program or second unit can have
  // been selected through them.
  if (glActiveTexture != nullptr) glActiveTexture(GL_TEXTURE0);
  glViewport(0, 0, viewport.GetWidth(), viewport.GetHeight());
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Drawn before the view's matrices are applied, so matrices the background may set do not reach
  // the parts.
  background.DrawBackground(viewport);
  viewport.ApplyProjection();
  viewport.ApplyModelView();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // An array left enabled by another module would make the next draw call read through its old
  // pointer.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
}

void DrawMeasuredParts(TModuleOptionMeshContainer& container, const TCullingSettings& settings,
                       TQGM_CullingCache& cache) {
  const bool backFaces =
      ConfigHandler().GetIntDefault("general_menuentry", "highlightbackfaces", 0) != 0;
  const bool edges = ConfigHandler().GetIntDefault("general_menuentry", "meshrenderedges", 0) != 0;
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    TModuleOptionMeshContainerEntry& entry = *container.GetEntry(i);
    TGLColorSurface& surface = entry.MeshEntry->GetColorSurface();
    TGLColorSurface::SetMaterialColor(
        static_cast<TOGLpackedColor>(NamedColor("measurement_partcolor")), 2, 128);
    if (backFaces)
      TGLColorSurface::SetMaterialColor(
          static_cast<TOGLpackedColor>(NamedColor("default_backfacecolor")), 1, 128);
    // The culler receives the part's matrix as an argument, whereas the plain surface is placed
    // through the OpenGL matrix stack.
    if (IsCullingActiveFor(settings, true)) {
      TQGM_CullingCacheEntry& cached = cache.GetOrCreate(entry.MeshEntry->GetUUID());
      cached.Culler->Update(settings, entry.MeshEntry->GetMesh(), edges, entry.Matrix);
    } else {
      float values[16];
      // glMultMatrixf reads column by column, hence the transposed array. Push and pop keep one
      // part's matrix from adding to the next.
      entry.Matrix.GetTransposedArray(values);
      glPushMatrix();
      glMultMatrixf(values);
      surface.Draw(false, false);
      glPopMatrix();
    }
  }
}

void EndMeasuredPartScene() {
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// The codes are 1 top, 2 bottom, 3 left, 4 right, 5 front, 6 back and 7 iso. A click on 1 with
// code 1 turns to the bottom, with any other code to the top. Clicks on 4 to 6 do nothing.
void HandleCoordSystemClick(TKorvaneModule_OGL_Virtual& module, uint8_t clicked,
                            uint8_t orientationCode) {
  const uint8_t code = orientationCode;
  switch (clicked) {
    case 1:
      module.HandleOrientationCommand(code == 1 ? "orientation_bottom" : "orientation_top");
      break;
    case 2:
      module.HandleOrientationCommand(code == 3 ? "orientation_right" : "orientation_left");
      break;
    case 3:
      module.HandleOrientationCommand(code == 5 ? "orientation_back" : "orientation_front");
      break;
    case 7: module.HandleOrientationCommand("orientation_iso"); break;
    default: break;
  }
}

// The table is indexed by the orientation code, so its order has to match the codes used in
// HandleCoordSystemClick. A code outside 1 to 7 unchecks all seven buttons.
void CheckOrientationButtons(TModuleToolbarHandler& toolbar, uint8_t orientationCode) {
  static const char* const names[] = {"",
                                      "orientation_top",
                                      "orientation_bottom",
                                      "orientation_left",
                                      "orientation_right",
                                      "orientation_front",
                                      "orientation_back",
                                      "orientation_iso"};
  for (int i = 1; i <= 7; ++i) toolbar.SetButtonChecked(names[i], orientationCode == i);
}

// With no focused control the casts all give null and the answer is false. QAbstractSpinBox also
// covers the spin boxes for decimals and dates.
bool EditControlHasFocus() {
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  return dynamic_cast<QLineEdit*>(focused) != nullptr ||
         dynamic_cast<QPlainTextEdit*>(focused) != nullptr ||
         dynamic_cast<QTextEdit*>(focused) != nullptr ||
         dynamic_cast<QScrollBar*>(focused) != nullptr ||
         dynamic_cast<QAbstractSpinBox*>(focused) != nullptr;
}

// Ctrl wins when both keys are held. The division cuts towards zero: 120 becomes 12, but a step of
// 9 becomes 0.
int32_t ScaledWheelDelta(int32_t wheelDelta, bool ctrl, bool shift) {
  if (ctrl) return wheelDelta / 10;
  if (shift) return wheelDelta * 3;
  return wheelDelta;
}
