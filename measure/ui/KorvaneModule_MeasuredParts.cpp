/*
 * Holds the mouse gestures and drawing steps shared by the modules that show measured parts. A
 * press opens a zoom rectangle or is taken by the coordinate system, a drag moves the rectangle's
 * free corner, and the release zooms or turns the view. RectangleZoom, ZoomRect and
 * CoordSystemClicked carry the state from one call to the next, so the derived module has to call
 * the steps in that order.
 */
#include "measure/ui/KorvaneModule_MeasuredParts.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/MeasuredPartScene.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "shell/RectangleSelection.h"
#include "view/ViewPort.h"
#include "view/ui/ViewSnapIns.h"

using namespace ogl;

TKorvaneModule_MeasuredParts_Virtual::TKorvaneModule_MeasuredParts_Virtual(
    TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Bauteil_Virtual(parent, false),
      CoordSystemSnapIn(std::make_unique<TSnapIn_CoordSystem>(this)),
      BackgroundSnapIn(std::make_unique<TSnapIn_Background_Gradient>(this)) {}

TKorvaneModule_MeasuredParts_Virtual::~TKorvaneModule_MeasuredParts_Virtual() = default;

bool TKorvaneModule_MeasuredParts_Virtual::MouseWheel(TRectangleSelection*, TShiftState shift,
                                                      int32_t wheelDelta, QPoint,
                                                      bool& wheelHandled) {
  TViewPort* viewport = GetViewPort();
  if (viewport == nullptr) return false;
  viewport->MouseWheel(ScaledWheelDelta(wheelDelta, (shift & ssCtrl) != 0, (shift & ssShift) != 0));
  CenterOnPartAtViewCentre();
  wheelHandled = true;
  NeedsRender = true;
  return true;
}

bool TKorvaneModule_MeasuredParts_Virtual::PressRectangleOrCoordSystem(
    TRectangleSelection* selection, int32_t x, int32_t y, bool zoomTool) {
  if (zoomTool) {
    RectangleZoom = true;
    ZoomRect[0] = ZoomRect[2] = x;
    ZoomRect[1] = ZoomRect[3] = y;
    if (selection != nullptr) selection->SetRect(x, y, x, y);
  }
  // The rectangle is opened before this test, so a press on the coordinate system has to take it
  // back by clearing RectangleZoom.
  if (!CoordSystemSnapIn->HitTest(x, y)) return false;
  RectangleZoom = false;
  CoordSystemClicked = CoordSystemSnapIn->GetHovered();
  return true;
}

void TKorvaneModule_MeasuredParts_Virtual::DragRectangle(TRectangleSelection* selection,
                                                         int32_t x, int32_t y) {
  ZoomRect[2] = x;
  ZoomRect[3] = y;
  if (selection != nullptr) selection->SetRect(ZoomRect[0], ZoomRect[1], x, y);
  ModuleEventHandler().QueueSimple("doupdatemarkrect");
}

void TKorvaneModule_MeasuredParts_Virtual::ZoomToRectangle(TViewPort& viewport) {
  viewport.ZoomToScreenRect(ZoomRect[0], ZoomRect[1], ZoomRect[2], ZoomRect[3]);
  // From (100, 100) to (160, 140) the sides are 60 and 40, so the view is also centred; to (160,
  // 104) the height is 4 and it only zooms.
  if (ZoomRect[2] - ZoomRect[0] > 5 && ZoomRect[3] - ZoomRect[1] > 5) CenterOnPartAtViewCentre();
}

void TKorvaneModule_MeasuredParts_Virtual::ReleaseCoordSystem(TViewPort& viewport) {
  HandleCoordSystemClick(*this, CoordSystemClicked, viewport.GetOrientationCode());
  // Back to none, so that a later release without such a press does not repeat this click.
  CoordSystemClicked = 0;
}

void TKorvaneModule_MeasuredParts_Virtual::DrawCoordSystemOverlay(TViewPort& viewport) {
  glLoadIdentity();
  // Without the cleared depth buffer, parts nearer to the eye would cover the coordinate system.
  glClear(GL_DEPTH_BUFFER_BIT);
  CoordSystemSnapIn->Draw();
  viewport.Setup2DProjection();
}
