// The base of the repair workbench's snap-ins: the workbench hands mouse input to the active
// snap-in when it is one of these. The base handles nothing.
#pragma once

#include "foundation/KeyboardShortcuts.h"
#include "shell/QMS_ModuleSnapIn.h"

#include <cstdint>

class TSnapIn_MeshRepair : public TQMS_ModuleSnapIn {
public:
  using TQMS_ModuleSnapIn::TQMS_ModuleSnapIn;

  // Each answers whether the snap-in handled the input.
  virtual bool MouseDown(int32_t x, int32_t y, TShiftState shift);
  virtual bool MouseMove(int32_t x, int32_t y, TShiftState shift);
  virtual bool MouseUp(int32_t x, int32_t y, TShiftState shift);
  // The workbench passes 0 for both.
  virtual bool DblClick(int32_t first, int32_t second);
};
