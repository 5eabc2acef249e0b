// Undo steps of the parts workspace: moving, adding, deleting, duplicating, cutting and
// mirroring or inverting parts. A step keeps UUIDs, names, colours and matrices, never
// references to trees, groups, parts or meshes, and finds its objects again by UUID when it
// acts; meshes of removed parts come back from the mesh manager's undo stack.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class TQGM_MeshTreeMesh;

// The base of the parts workspace's steps: all belong to the group "default".
class TQMS_UndoManagerState_Default : public TQMS_UndoManagerState {
public:
  using TQMS_UndoManagerState::TQMS_UndoManagerState;
  std::string GetGroupName() override;
};

// Where a part stood before a step took it away: its group, its places among the group's and
// the tree's parts, and its part number, by which the model tree orders the rows. A part that
// comes back returns there (to the root group when its group is gone), so the rows stay.
class TQMS_UndoManagerState_PartPlace {
public:
  // Read from a part that is still in its tree.
  static TQMS_UndoManagerState_PartPlace Of(const TQGM_MeshTreeMesh& part);
  // Moves a part that came back in the group to its old places and gives it its number again.
  void Restore(TQGM_MeshTreeMesh& part) const;

  int32_t GroupID = 0;
  int32_t GroupIndex = -1;
  int32_t TreeIndex = -1;
  int32_t PartNumber = 0;
};

class TQMS_UndoManagerState_MeshTransformEntry {
public:
  TUUID TreeUUID;
  TUUID PartUUID;
  TMMatrix OldMatrix;
  TMMatrix NewMatrix;
};

// Kinds of placement change, which name the undo step; any other kind is a general
// transformation.
inline constexpr uint8_t MeshTransformGeneral = 0;
inline constexpr uint8_t MeshTransformTranslate = 1;
inline constexpr uint8_t MeshTransformRotation = 2;
inline constexpr uint8_t MeshTransformScaling = 3;
inline constexpr uint8_t MeshTransformAlign = 4;
inline constexpr uint8_t MeshTransformBoxMinimisation = 5;

// A change of placement of some parts: undo puts back the old matrices, redo the new ones.
class TQMS_UndoManagerState_MeshTransform : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_MeshTransform(TQMS_UndoManager& manager, uint8_t kind);

  // Records the part with its current matrix as old and new matrix.
  void AddPart(const TQGM_MeshTreeMesh& part);
  // The part's current matrix becomes its new matrix; raises "invalid undo stack" for a part
  // that was not added.
  void SetNewMatrix(const TQGM_MeshTreeMesh& part);

  void Undo() override;
  void Redo() override;
  std::string GetCaption() override;

  uint8_t GetKind() const { return Kind; }
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }

private:
  void Apply(bool useOld);

  uint8_t Kind;
  std::vector<std::unique_ptr<TQMS_UndoManagerState_MeshTransformEntry>> Entries;
  // Part UUID text to entry.
  std::unordered_map<std::string, TQMS_UndoManagerState_MeshTransformEntry*> Index;
};

// A part that was added: undo removes it, redo brings it back in the root group.
class TQMS_UndoManagerState_MeshAdd : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_MeshAdd(TQMS_UndoManager& manager, const TQGM_MeshTreeMesh& part);

  void Undo() override;
  void Redo() override;
  std::string GetCaption() override;

private:
  TUUID TreeUUID;
  TUUID PartUUID;
  std::string Name;
  TUUID MeshUUID;
  uint32_t Color;
  // The placement the part had when the add was undone.
  TMMatrix Matrix;
};

class TQMS_UndoManagerState_MeshesDeleteEntry {
public:
  TUUID MeshUUID;
  TUUID PartUUID;
  std::string Name;
  uint32_t Color = 0;
  TMMatrix Matrix;
  TQMS_UndoManagerState_PartPlace Place;
};

// Parts that were deleted: undo brings them back where they stood, redo removes them again.
class TQMS_UndoManagerState_MeshesDelete : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_MeshesDelete(TQMS_UndoManager& manager, const TQGM_MeshTree& tree);

  // Records the part and flags its mesh for the undo stack; the caller deletes it afterwards.
  void AddPart(const TQGM_MeshTreeMesh& part);

  void Undo() override;
  void Redo() override;
  std::string GetCaption() override;

  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }

private:
  TUUID TreeUUID;
  std::vector<std::unique_ptr<TQMS_UndoManagerState_MeshesDeleteEntry>> Entries;
};

// A part made from others that may have replaced them, as the boolean workbench's result: one
// step of an add step for the new part and a delete step for the parts it replaced. Undo takes
// the new part away and brings the others back; redo does both again.
class TQMS_UndoManagerState_MeshesReplace : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_MeshesReplace(TQMS_UndoManager& manager, const TQGM_MeshTree& tree,
                                      const TQGM_MeshTreeMesh& created);

  // Records a replaced part and flags its mesh for the undo stack; the caller deletes it
  // afterwards.
  void AddRemoved(const TQGM_MeshTreeMesh& part);

  void Undo() override;
  void Redo() override;
  // The add step's caption.
  std::string GetCaption() override;

  int32_t GetRemovedCount() const { return Removed->GetEntryCount(); }

private:
  // The two steps live in a history of their own, so that neither is this manager's pending
  // step.
  TQMS_UndoManager Steps;
  TQMS_UndoManagerState_MeshAdd* Added;
  TQMS_UndoManagerState_MeshesDelete* Removed;
};

// Copies that were made: undo deletes them; there is no redo.
class TQMS_UndoManagerState_MeshDuplicate : public TQMS_UndoManagerState_Default {
public:
  explicit TQMS_UndoManagerState_MeshDuplicate(TQMS_UndoManager& manager);

  // Records a new copy.
  void AddPart(const TQGM_MeshTreeMesh& part);

  bool CanRedo() override;
  void Undo() override;
  std::string GetCaption() override;

private:
  std::vector<std::unique_ptr<TQMS_UndoManagerState_MeshTransformEntry>> Entries;
};

class TQMS_UndoManagerState_CuttingGroupEntry {
public:
  TUUID MeshUUID;
  TUUID PartUUID;
  std::string Name;
  uint32_t Color = 0;
  TMMatrix Matrix;
};

// One cut part: its source and the results, and the group that received them.
class TQMS_UndoManagerState_CuttingGroup {
public:
  // Internal id of the group that received the results, or of the parent of the subgroup
  // created for them.
  int32_t ParentGroupID = 0;
  std::vector<std::unique_ptr<TQMS_UndoManagerState_CuttingGroupEntry>> Entries;
  // The created subgroup (subgroup flag set): its current id and its name.
  int32_t GroupID = 0;
  std::string GroupName;
  bool Subgroup = false;
  bool KeepSource = false;
  TUUID SourceMeshUUID;
  TUUID SourcePartUUID;
  std::string SourceName;
  uint32_t Color = 0;
  TMMatrix SourceMatrix;
  TQMS_UndoManagerState_PartPlace SourcePlace;
};

// Parts that were cut: undo removes the results and brings the sources back, redo the reverse.
class TQMS_UndoManagerState_Cutting : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_Cutting(TQMS_UndoManager& manager, const TQGM_MeshTree& tree);

  // A cut of the source part whose results went into the group, which with the subgroup flag
  // was created for them. Unless the source stays, its mesh is flagged for the undo stack.
  void AddGroup(const TQGM_MeshTreeMesh& source, bool keepSource, bool subgroup,
                const TQGM_MeshTreeGroup& group);
  // A result of the last added cut; raises "no cutting group" when none was added.
  void AddResultPart(const TQGM_MeshTreeMesh& part);

  void Undo() override;
  void Redo() override;
  std::string GetCaption() override;

private:
  void UndoGroup(TQGM_MeshTree& tree, TQMS_UndoManagerState_CuttingGroup& group);
  void RedoGroup(TQGM_MeshTree& tree, TQMS_UndoManagerState_CuttingGroup& group);

  TUUID TreeUUID;
  std::vector<std::unique_ptr<TQMS_UndoManagerState_CuttingGroup>> Groups;
};

class TQMS_UndoManagerState_MeshSwapEntry {
public:
  TUUID TreeUUID;
  TUUID SourcePartUUID;
  TUUID NewPartUUID;
  TUUID SourceMeshUUID;
  TUUID NewMeshUUID;
  std::string SourceName;
  std::string NewName;
  uint32_t Color = 0;
  TMMatrix SourceMatrix;
  TMMatrix NewMatrix;
  TQMS_UndoManagerState_PartPlace SourcePlace;
};

// How the parts of a swap step were derived from their sources.
inline constexpr uint8_t MeshesSwapInvert = 1;
inline constexpr uint8_t MeshesSwapMirror = 2;

// Parts derived from others by inverting or mirroring, which may have replaced their sources.
class TQMS_UndoManagerState_MeshesSwap : public TQMS_UndoManagerState_Default {
public:
  TQMS_UndoManagerState_MeshesSwap(TQMS_UndoManager& manager, const TQGM_MeshTree& tree,
                                   uint8_t kind, bool replace);

  // Records the new part made from the source and flags the source's mesh for the undo stack.
  void AddSwap(const TQGM_MeshTreeMesh& source, const TQGM_MeshTreeMesh& created);

  void Undo() override;
  void Redo() override;
  std::string GetCaption() override;

private:
  uint8_t Kind;
  bool Replace;
  TUUID TreeUUID;
  std::vector<std::unique_ptr<TQMS_UndoManagerState_MeshSwapEntry>> Entries;
};
