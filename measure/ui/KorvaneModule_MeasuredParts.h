// What the measurement and the inspection workbench share as modules: both draw the measured
// parts in their own scene with a gradient background and the view's coordinate system, zoom with
// the wheel and into a rectangle, and turn the view by clicks on the coordinate system.
#pragma once

#include "view/MeshCulling.h"
#include "view/ui/KorvaneModule_Bauteil.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class TSnapIn_Background_Gradient;
class TSnapIn_CoordSystem;
class TViewPort;

class TKorvaneModule_MeasuredParts_Virtual : public TKorvaneModule_Bauteil_Virtual {
public:
  explicit TKorvaneModule_MeasuredParts_Virtual(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_MeasuredParts_Virtual() override;

  bool RendersOwnScene() override { return true; }
  // Zooms by the wheel's step (a tenth with Ctrl, three times with Shift) and centres the view on
  // the part at its centre.
  bool MouseWheel(TRectangleSelection* selection, TShiftState shift, int32_t wheelDelta,
                  QPoint mousePos, bool& wheelHandled) override;
  // Centres the view on the part the view's centre ray hits, if any.
  virtual void CenterOnPartAtViewCentre() = 0;

  // A frame that no frame handler holds goes with the module.
  void KeepFrame(QWidget* frame) { KeptFrame.reset(frame); }

  int32_t LastMouse[2] = {0, 0};
  bool RectangleZoom = false;
  int32_t ZoomRect[4] = {0, 0, 0, 0};
  // The code of the coordinate-system element clicked last (0 none).
  uint8_t CoordSystemClicked = 0;
  bool NeedsRender = false;

protected:
  // A left press: with the zoom tool a rectangle starts at the point; a press on the coordinate
  // system takes the place of the rectangle and is remembered. True when the coordinate system
  // took the press.
  bool PressRectangleOrCoordSystem(TRectangleSelection* selection, int32_t x, int32_t y,
                                   bool zoomTool);
  // The rectangle's free corner follows the mouse.
  void DragRectangle(TRectangleSelection* selection, int32_t x, int32_t y);
  // Zooms into the rectangle; one larger than 5 pixels each way also centres on the part.
  void ZoomToRectangle(TViewPort& viewport);
  // The release after a press on the coordinate system turns the view.
  void ReleaseCoordSystem(TViewPort& viewport);
  // The coordinate system over the scene, then the 2D projection for the labels.
  void DrawCoordSystemOverlay(TViewPort& viewport);

  TQGM_CullingCache CullingCache;
  std::unique_ptr<TSnapIn_CoordSystem> CoordSystemSnapIn;
  std::unique_ptr<TSnapIn_Background_Gradient> BackgroundSnapIn;
  std::unique_ptr<QWidget> KeptFrame;
};
