// The base of the repair workbench's snap-ins.
#include "repair/ui/SnapIn_MeshRepair.h"

// Default mouse handlers that answer false, so a derived snap-in overrides only the kinds of input
// it handles.
bool TSnapIn_MeshRepair::MouseDown(int32_t, int32_t, TShiftState) { return false; }
bool TSnapIn_MeshRepair::MouseMove(int32_t, int32_t, TShiftState) { return false; }
bool TSnapIn_MeshRepair::MouseUp(int32_t, int32_t, TShiftState) { return false; }
bool TSnapIn_MeshRepair::DblClick(int32_t, int32_t) { return false; }
