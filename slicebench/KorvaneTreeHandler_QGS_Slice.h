// The model-tree rows of the slice workbench: the section "Slices" stands for the root group of
// one slice tree (normally the default tree); below it one row per slice group and per slice
// mirrors the tree. The rows turn clicks, selections, popups, hints and drag and drop into
// changes of the slice tree and into the workbench's "laminor_" events.
#pragma once

#include "shell/DragDropHandler.h"
#include "shell/KorvaneTree.h"
#include "slicebench/QGS_SliceTreeHandler.h"

#include <cstdint>
#include <string>

class TDragDropItem_QGS_SliceFile : public TDragDropItem {
public:
  TDragDropItem_QGS_SliceFile(int32_t sliceId, int32_t treeId) : SliceID(sliceId), TreeID(treeId) {}
  int32_t GetItemKind() const override { return 5; }
  int32_t SliceID;
  int32_t TreeID;
};

class TDragDropItem_QGS_SliceGroup : public TDragDropItem {
public:
  TDragDropItem_QGS_SliceGroup(int32_t treeId, int32_t groupId) : TreeID(treeId), GroupID(groupId) {}
  int32_t GetItemKind() const override { return 6; }
  int32_t TreeID;
  int32_t GroupID;
};

// The section's side: bound to at most one handler entry, whose tree it mirrors.
class TKorvaneTreeEntry_QGS_Slice_BaseEntry : public TKorvaneTreeEntry,
                                              public IQGS_KorvaneTreeSliceInterface {
public:
  using TKorvaneTreeEntry::TKorvaneTreeEntry;
  ~TKorvaneTreeEntry_QGS_Slice_BaseEntry() override;

  void Rebuild() override;
  void RepaintTree() override;
  void AttachHandlerEntry(TQGS_SliceTreeHandlerEntry* entry) override;
  void DetachHandlerEntry() override;
  int32_t GetTreeID() override;
  void ReadSelectionFromTree() override;
  void SelectSliceNode(int32_t sliceID) override;
  void SelectGroupNode(int32_t groupID) override;
  void FocusSliceNode(int32_t sliceID) override;
  void FocusGroupNode(int32_t groupID) override;
  void WriteSelectionToTree() override;
  void RemoveSelectedEntries() override;
  int32_t CountSelectedNodes() override;

  // Mirrors the group below the parent row (this section without one): rows whose object is
  // still in place stay, the others go, new objects get rows. Raises "unknown VD-TreeSliceGroup"
  // or "unknown VD-TreeSliceFile" when a row lost its object's back reference.
  void SyncChildren(TKorvaneTreeEntry* parent, TQGS_SliceTreeGroup& group);
  // The bound entry while the process's handler still holds it; null otherwise.
  TQGS_SliceTreeHandlerEntry* GetHandlerEntry() const;

private:
  TQGS_SliceTreeHandlerEntry* HandlerEntry = nullptr;
  int32_t BoundTreeID = 0;
};

class TKorvaneTreeEntry_Section_QGS_Slices : public TKorvaneTreeEntry_QGS_Slice_BaseEntry {
public:
  using TKorvaneTreeEntry_QGS_Slice_BaseEntry::TKorvaneTreeEntry_QGS_Slice_BaseEntry;
  // The root row of the class that matches the key 6.
  static TKorvaneTreeEntry_Section_QGS_Slices* FindSection(TKorvaneTreeHandler* handler);

  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return 200; }
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override { return key == 6; }
  void DblClick(QPoint point) override;
  void Focused() override;
  void MouseUp(QMenu* popup) override;
  void Changed() override;
  bool AddDragItems(TDragDropHandler* handler) override;
  bool AcceptsDrop(TDragDropHandler*) override { return true; }
  void Drop(TDragDropHandler* handler) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // Also with an empty name, in the root group.
  void CreateNewGroupClick();

  // The client width of the tree control, kept by the painter.
  int ClientWidth = 0;
};

class TKorvaneTreeEntry_QGS_SliceGroup : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_QGS_SliceGroup(TKorvaneTreeHandler* handler,
                                   IQGS_KorvaneTreeSliceInterface* section,
                                   TQGS_SliceTreeGroup* group);
  ~TKorvaneTreeEntry_QGS_SliceGroup() override;

  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return 90; }
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override;
  void DblClick(QPoint point) override;
  // The visibility icon hides every slice of an all-visible group and shows all of any other.
  bool MouseDown(TMouseButton button, TShiftState shift, QPoint point) override;
  void Focused() override;
  void MouseUp(QMenu* popup) override;
  void Changed() override;
  bool AddDragItems(TDragDropHandler* handler) override;
  // A group cannot go into itself or below itself.
  bool AcceptsDrop(TDragDropHandler* handler) override;
  void Drop(TDragDropHandler* handler) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // Only a name that is not empty adds a subgroup.
  void CreateNewGroupClick();
  void RenameClick();
  void ShowGroupClick() { SetGroupVisible(true); }
  void HideGroupClick() { SetGroupVisible(false); }

  TQGS_SliceTreeGroup* GetGroup() const { return Group; }
  IQGS_KorvaneTreeSliceInterface* GetSection() const { return Section; }
  // The left edge of the row's content (indent × level + scroll offset) and the client width,
  // kept by the painter: the icon zones are measured from them.
  int ContentLeft = 0;
  int ClientWidth = 0;

private:
  void SetGroupVisible(bool visible);

  TQGS_SliceTreeGroup* Group;
  IQGS_KorvaneTreeSliceInterface* Section;
};

class TKorvaneTreeEntry_QGS_SliceFile : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_QGS_SliceFile(TKorvaneTreeHandler* handler,
                                  IQGS_KorvaneTreeSliceInterface* section,
                                  TQGS_SliceTreeSlice* slice);
  ~TKorvaneTreeEntry_QGS_SliceFile() override;

  bool CanHaveChildren() const override { return false; }
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override;
  void Expanding(bool&) override {}
  void DblClick(QPoint point) override;
  // A left click on the visibility icon shows or hides the slice and is handled.
  bool MouseDown(TMouseButton button, TShiftState shift, QPoint point) override;
  void Focused() override;
  // Built only for the focused row.
  void MouseUp(QMenu* popup) override;
  void AfterAdd() override {}
  void Changed() override;
  bool AddDragItems(TDragDropHandler* handler) override;
  bool AcceptsDrop(TDragDropHandler* handler) override;
  // Parts dropped here are sliced into the slice's group, the last dragged first; slices and
  // groups go to the parent row.
  void Drop(TDragDropHandler* handler) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  void CreateNewGroupClick();
  void RenameClick();

  TQGS_SliceTreeSlice* GetSlice() const { return Slice; }
  int ContentLeft = 0;
  int ClientWidth = 0;

private:
  TQGS_SliceTreeSlice* Slice;
  IQGS_KorvaneTreeSliceInterface* Section;
};
