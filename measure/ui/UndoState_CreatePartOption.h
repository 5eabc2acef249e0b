// The undo step of an option created on the current part that its undo simply removes again.
#pragma once

#include "foundation/QMS_UndoManager.h"
#include "foundation/UUIDGenerator.h"

#include <string>

class TModuleOption;

// Records a created option by the UUIDs of its tree, its option handler and itself; its undo
// removes the option again (with all it holds), it cannot be redone. The caption is the text of
// the caption key, read when asked for.
class TQMS_UndoManagerState_CreatePartOption : public TQMS_UndoManagerState {
public:
  TQMS_UndoManagerState_CreatePartOption(TQMS_UndoManager& manager, const TUUID& treeUUID,
                                         const TModuleOption& option, std::string captionKey,
                                         std::string groupName);
  bool CanRedo() override { return false; }
  void Undo() override;
  std::string GetCaption() override;
  std::string GetGroupName() override { return GroupName; }

  const TUUID TreeUUID;
  const TUUID OptionsUUID;
  const TUUID OptionUUID;

private:
  const std::string CaptionKey;
  const std::string GroupName;
};

// Takes back the newest step that is done in a workbench's own history of created options;
// false when there is none. The position moves back first, so that an undo that keeps its option
// can step it forward again. A created option has no redo.
bool UndoNewestCreatedOption(TQMS_UndoManager& history);
