// What the measurement and the inspection workbench share in drawing their own scene of the
// measured parts and in answering the mouse, the keys and the view's coordinate system.
#pragma once

#include "view/MeshCulling.h"

#include <cstdint>

class TKorvaneModule_OGL_Virtual;
class TModuleOptionMeshContainer;
class TModuleToolbarHandler;
class TSnapIn_Background_Gradient;
class TViewPort;

// Leaves programs and texture units of other modules' engines behind, clears the view, draws the
// background and sets up the fixed-function pipeline for the parts: projection and model view,
// vertex and normal arrays, face culling and depth test on.
void BeginMeasuredPartScene(TViewPort& viewport, TSnapIn_Background_Gradient& background);

// Draws each part of the container in the measurement's part colour (and the back-face colour
// where the menu asks for it), through the culling cache where the settings cut it open.
void DrawMeasuredParts(TModuleOptionMeshContainer& container, const TCullingSettings& settings,
                       TQGM_CullingCache& cache);

// Depth test on, 2D textures and blending off, as the scene leaves them.
void EndMeasuredPartScene();

// Turns the view to the side of the coordinate-system element clicked (1 to 3 an axis, 7 the
// iso view): a click on the axis the view already looks along turns it to the opposite side.
void HandleCoordSystemClick(TKorvaneModule_OGL_Virtual& module, uint8_t clicked,
                            uint8_t orientationCode);

// Checks the orientation button of the view's orientation code and unchecks the others.
void CheckOrientationButtons(TModuleToolbarHandler& toolbar, uint8_t orientationCode);

// An edit field, text, scroll bar or spin box has the focus: the keys are its own.
bool EditControlHasFocus();

// The wheel's step: a tenth with Ctrl, three times with Shift.
int32_t ScaledWheelDelta(int32_t wheelDelta, bool ctrl, bool shift);
