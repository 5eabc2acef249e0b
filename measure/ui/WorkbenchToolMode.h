// The switch of a workbench's tool mode, alike in the part-analysis, measurement and inspection
// workbenches.
#pragma once

#include "foundation/QMS_ModuleEvents.h"

#include <cstdint>

// Sets the module's tool mode and keeps the one before for a return; shows the cursor given and
// brings the tool bars and menus up to date. A mode that changes ends the current interaction and
// redraws the view and the status bar.
template <class TModule, class TMode>
void SwitchToolMode(TModule& module, TMode mode, int32_t cursor) {
  module.PreviousToolMode = module.ToolMode;
  const bool changed = mode != module.ToolMode;
  module.ToolMode = mode;
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallCursor("setcursor", cursor);
  module.UpdateToolbarStates();
  module.UpdateMainMenuStates();
  if (!changed) return;
  module.ResetInteraction();
  module.NeedsRender = true;
  events.CallSimple("dorender");
  events.CallSimple("updatestatusbar");
}
