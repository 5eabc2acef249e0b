// The part workbenches' base: orientation commands from the tool bar, the menu and the keys.
#include "view/ui/KorvaneModule_Bauteil.h"

#include <QAbstractItemView>

#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/ModuleMenuTree.h"
#include "view/ViewPort.h"

#include <iterator>

namespace {

// Turns button clicks, menu entries and shortcut keys into the same set of orientation commands
// and hands them to HandleOrientationCommand of the base class. Clicks and entries that are no
// orientation go on to the parent module. For the keys, a table indexed by the view port's
// orientation code gives the previous and next command, so the stepping keeps no position of its
// own.
struct OrientationStep {
  const char* previous;
  const char* next;
};

// By view-port orientation code: free, top, bottom, left, right, front, back, iso.
constexpr OrientationStep OrientationSteps[] = {
    {"orientation_iso", "orientation_iso"},    {"orientation_iso", "orientation_bottom"},
    {"orientation_top", "orientation_left"},   {"orientation_bottom", "orientation_right"},
    {"orientation_left", "orientation_front"}, {"orientation_right", "orientation_back"},
    {"orientation_front", "orientation_iso"},  {"orientation_back", "orientation_top"},
};

// Codes beyond the table use the row of the free view: code 8, which TViewPort also accepts, leads
// to iso in both directions.
const OrientationStep& StepOf(uint8_t code) {
  return code < std::size(OrientationSteps) ? OrientationSteps[code] : OrientationSteps[0];
}

const char* const OrientationButtons[] = {
    "orientation_iso",   "orientation_front", "orientation_back",   "orientation_left",
    "orientation_right", "orientation_top",   "orientation_bottom",
};

const char* const OrientationEntries[] = {"iso", "back", "front", "left", "right", "top", "bottom"};

}  // namespace

std::string PreviousOrientationCommand(uint8_t orientationCode) {
  return StepOf(orientationCode).previous;
}

std::string NextOrientationCommand(uint8_t orientationCode) { return StepOf(orientationCode).next; }

void TKorvaneModule_Bauteil_Virtual::ToolbarButtonClick(const std::string& barName,
                                                        const std::string& buttonName) {
  for (const char* command : OrientationButtons)
    if (buttonName == command) {
      HandleOrientationCommand(buttonName);
      return;
    }
  // Without a parent module the click is dropped.
  if (TKorvaneModule_Virtual* parent = GetParentModule())
    parent->ToolbarButtonClick(barName, buttonName);
}

void TKorvaneModule_Bauteil_Virtual::MenuClick(TModuleMenuTreeEntry* entry) {
  const TModuleMenuTreeEntry* parentEntry = entry != nullptr ? entry->GetParent() : nullptr;
  if (parentEntry != nullptr && parentEntry->GetName() == "orientation") {
    for (const char* name : OrientationEntries)
      if (entry->GetName() == name) HandleOrientationCommand(std::string("orientation_") + name);
    // An entry under "orientation" ends here even when its name matches none of the list; it is
    // not passed on.
    return;
  }
  if (TKorvaneModule_Virtual* parent = GetParentModule()) parent->MenuClick(entry);
}

bool TKorvaneModule_Bauteil_Virtual::KeyDown(uint16_t& key, TShiftState shift) {
  // The base class sees the key first, and its answer stands unless a turn below sets it to true.
  bool handled = TKorvaneModule_OGL_Virtual::KeyDown(key, shift);
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  const uint32_t flags = GetShortcutModifierFlags(shift);
  HandleZoomShortcuts(key, flags);
  // List and tree views leave Space to the view; edit fields keep it.
  if (focused == nullptr || qobject_cast<QAbstractItemView*>(focused) != nullptr) {
    const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
    const auto turn = [&](const std::string& command) {
      HandleOrientationCommand(command);
      handled = true;
      SetViewChanged(true);
      // Clearing the caller's key marks it as used, and the second shortcut test below then sees 0
      // as well.
      key = 0;
    };
    // The view port's code, which a free rotation sets to 0.
    const uint8_t code = GetViewPort()->GetOrientationCode();
    if (shortcuts.IsShortcutPressed(ksPreviousOrientation, key, flags))
      turn(PreviousOrientationCommand(code));
    if (shortcuts.IsShortcutPressed(ksNextOrientation, key, flags))
      turn(NextOrientationCommand(code));
  }
  // Runs last so that the tool bar shows the orientation chosen above.
  UpdateToolbarStates();
  return handled;
}
