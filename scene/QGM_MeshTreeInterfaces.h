// The interfaces through which code that does not know the scene classes reaches parts, scene
// trees and the model-tree sections that show them. None of them counts references.
#pragma once

#include "foundation/Matrix.h"

#include <cstdint>
#include <string>

class TModuleOption;
class TQGM_VirtualMesh;
class TUUID;

// What module options ask of the part or tree that holds them.
class IModuleOptionOwner {
public:
  virtual ~IModuleOptionOwner() = default;
  virtual std::string GetName() const = 0;
  // None for a scene tree.
  virtual TMMatrix* GetMatrix() = 0;
};

// A part seen from outside the scene.
class IQGM_MeshTreeMeshAccess {
public:
  virtual ~IQGM_MeshTreeMeshAccess() = default;
  virtual int32_t GetTag() const = 0;
  virtual TMMatrix* GetMatrix() = 0;
  virtual TQGM_VirtualMesh* GetMesh() const = 0;
  virtual int32_t GetID() const = 0;
  virtual TOutboxRecord GetOutboxRecord() const = 0;
  virtual void SetTag(int32_t tag) = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetUUIDText() const = 0;
  virtual TModuleOption* FindOptionOfType(int32_t typeId) const = 0;
};

// A scene tree seen from outside the scene.
class IQGM_MeshTreeAccess {
public:
  virtual ~IQGM_MeshTreeAccess() = default;
  virtual int32_t GetExactOutbox(bool selectedOnly, TOutboxRecord& box) = 0;
  virtual int32_t GetOutbox(bool selectedOnly, bool visibleOnly, TOutboxRecord& box) = 0;
  virtual int32_t GetMeshCount() const = 0;
  virtual IQGM_MeshTreeMeshAccess* GetMeshObject(int32_t index) const = 0;
};

// A row of the model tree as the scene sees it: a part or group holds the row that shows it
// and takes it out of the tree when it goes.
class IKorvaneTreeRow {
public:
  virtual ~IKorvaneTreeRow() = default;
  // Frees the row with its children.
  virtual void RemoveFromTree() = 0;
};

// Every row of the model tree, in the order they were added. The shell's tree handler
// implements it; the scene trees find the section that shows them among these rows.
class IKorvaneTreeRows {
public:
  virtual ~IKorvaneTreeRows() = default;
  virtual int32_t GetRowCount() const = 0;
  virtual IKorvaneTreeRow* GetRow(int32_t index) const = 0;
};

// The model-tree section that shows one scene tree; the tree finds it among the model-tree
// handler's entries by asking ShowsTree with its associated UUID.
class IQGM_KorvaneTreeMeshInterface {
public:
  virtual ~IQGM_KorvaneTreeMeshInterface() = default;
  // Synchronises the rows with the tree.
  virtual void Rebuild() = 0;
  // Internal id of the shown tree, 0 when it no longer exists.
  virtual int32_t GetMeshTreeID() = 0;
  // Copies the selection of the rows to the parts.
  virtual void ApplyNodeSelection() = 0;
  virtual void SelectPart(int32_t partId) = 0;
  virtual void SelectPartOption(int32_t partId, int32_t optionId) = 0;
  virtual void SelectGroup(int32_t groupId) = 0;
  virtual void FocusPart(int32_t partId) = 0;
  virtual void FocusGroup(int32_t groupId) = 0;
  // Opens the group's row so that its parts show; a section without rows ignores it.
  virtual void ExpandGroup(int32_t) {}
  virtual void SelectPartOptionQuietly(int32_t partId, int32_t optionId) = 0;
  virtual void SelectSection() = 0;
  // Copies the parts' selected flags to the rows.
  virtual void Refresh() = 0;
  virtual int32_t GetSelectedRowCount() = 0;
  virtual void RepaintTree() = 0;
  virtual bool AnswerFalse() = 0;
  virtual bool ShowsTree(const TUUID& treeUUID) = 0;
};
