/*
 * Undoes the creation of a part option by looking it up again through stored UUIDs rather than a
 * pointer, so a step can outlive its option. UndoNewestCreatedOption picks the step at the
 * history's position and runs its Undo, which searches tree, option handler and option in turn.
 */
#include "measure/ui/UndoState_CreatePartOption.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"

#include <utility>

// An option without an owner is recorded with a default TUUID for its handler.
TQMS_UndoManagerState_CreatePartOption::TQMS_UndoManagerState_CreatePartOption(
    TQMS_UndoManager& manager, const TUUID& treeUUID, const TModuleOption& option,
    std::string captionKey, std::string groupName)
    : TQMS_UndoManagerState(manager), TreeUUID(treeUUID),
      OptionsUUID(option.GetOwner() != nullptr ? option.GetOwner()->UUID : TUUID()),
      OptionUUID(option.UUID), CaptionKey(std::move(captionKey)), GroupName(std::move(groupName)) {}

std::string TQMS_UndoManagerState_CreatePartOption::GetCaption() {
  return StringResources().GetString(CaptionKey);
}

void TQMS_UndoManagerState_CreatePartOption::Undo() {
  TModuleEventHandler& events = ModuleEventHandler();
  // The current option is reset before the removal, so the selection does not refer to an option
  // being deleted.
  events.CallIntValue("default_setcurrentbauteiloption", 0);
  // Removing the option may free the history with this state: the UUIDs are copied first.
  const TUUID treeUUID = TreeUUID;
  const TUUID optionsUUID = OptionsUUID;
  const TUUID optionUUID = OptionUUID;
  // If any lookup fails, nothing is removed, but the focus event below is still sent.
  if (TQGM_MeshTreeHandler* trees = FindMeshTreeHandler())
    if (TQGM_MeshTree* tree = trees->FindTreeByUUID(treeUUID))
      if (TModuleOptionHandler* options = tree->FindModuleOptions(optionsUUID))
        if (TModuleOption* option = options->FindOptionByUUID(optionUUID))
          options->RemoveOption(option);
  events.CallSimple("default_setfocustocurrentbauteilorgroup");
}

bool UndoNewestCreatedOption(TQMS_UndoManager& history) {
  const int32_t position = history.GetPosition();
  if (position < 0 || position >= history.GetCount() || !history.GetState(position)->CanUndo())
    return false;
  // With position 2, the position becomes 1 and then state 2 is undone.
  history.SetPosition(position - 1);
  history.GetState(position)->Undo();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  return true;
}
