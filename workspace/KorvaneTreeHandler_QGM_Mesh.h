// The model-tree rows of the parts scenes: one section row per scene tree ("Parts"), below it
// one row per part group and per part in the group hierarchy. The rows keep in step with the
// scene, carry the selection between rows and parts, draw icons and captions and move parts
// and groups by drag and drop. They talk to the workspace only through named events.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "shell/DragDropHandler.h"
#include "shell/KorvaneTree.h"

#include <cstdint>
#include <string>

class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class TQGM_MeshTreeMesh;

// "(<level of detail in percent>%) <name> ", the percentage rounded half to even.
std::string PartRowCaption(float levelOfDetail, const std::string& name);
// Names compared byte by byte after lower-casing; a prefix sorts first.
int32_t CompareRowNames(const std::string& a, const std::string& b);

class TKorvaneTreeEntry_QGM_Mesh_BaseEntry : public TKorvaneTreeEntry,
                                             public IQGM_KorvaneTreeMeshInterface {
public:
  TKorvaneTreeEntry_QGM_Mesh_BaseEntry(TKorvaneTreeHandler* handler, TQGM_MeshTree* tree);

  void Rebuild() override;
  int32_t GetMeshTreeID() override;
  void ApplyNodeSelection() override;
  void SelectPart(int32_t partId) override;
  void SelectPartOption(int32_t partId, int32_t optionId) override;
  void SelectGroup(int32_t groupId) override;
  void FocusPart(int32_t partId) override;
  void FocusGroup(int32_t groupId) override;
  void ExpandGroup(int32_t groupId) override;
  void SelectPartOptionQuietly(int32_t partId, int32_t optionId) override;
  void SelectSection() override { SelectNode(); }
  void Refresh() override;
  int32_t GetSelectedRowCount() override;
  void RepaintTree() override;
  bool AnswerFalse() override { return false; }
  bool ShowsTree(const TUUID& treeUUID) override { return TreeUUID.IsEqual(treeUUID); }

  TQGM_MeshTree* FindTree() const;
  int32_t GetTreeID() const { return TreeID; }

private:
  TUUID TreeUUID;
  int32_t TreeID;
};

class TKorvaneTreeEntry_Section_QGM_Meshes : public TKorvaneTreeEntry_QGM_Mesh_BaseEntry {
public:
  TKorvaneTreeEntry_Section_QGM_Meshes(TKorvaneTreeHandler* handler, bool removable,
                                       const std::string& captionSuffix, TQGM_MeshTree* tree);

  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return 90; }
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(GetTreeID()); }
  void DblClick(QPoint point) override;
  void Focused() override;
  int32_t CompareTo(TKorvaneTreeEntry* other) override;
  bool AddDragItems(TDragDropHandler*) override { return false; }
  bool AcceptsDrop(TDragDropHandler*) override { return true; }
  void Drop(TDragDropHandler* handler) override;
  // New group, remove empty groups, add part and export of the platform; a parent row adds
  // its entries first.
  void MouseUp(QMenu* popup) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // "Parts", with " (<suffix>)" when there is a suffix.
  std::string GetCaption() const;

  std::string CaptionSuffix;
  bool Removable;
  // The client width of the tree control, kept by the painter.
  int ClientWidth = 0;
};

class TKorvaneTreeEntry_QGM_MeshGroup : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_QGM_MeshGroup(TKorvaneTreeHandler* handler, IQGM_KorvaneTreeMeshInterface* owner,
                                  TQGM_MeshTreeGroup* group);
  ~TKorvaneTreeEntry_QGM_MeshGroup() override;

  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return -100; }
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override;
  // The visibility icon shows all parts of a group where all are visible, else hides them.
  bool MouseDown(TMouseButton button, TShiftState shift, QPoint point) override;
  void DblClick(QPoint point) override;
  void Focused() override;
  void Changed() override;
  int32_t CompareTo(TKorvaneTreeEntry* other) override;
  bool AddDragItems(TDragDropHandler* handler) override;
  // Refused when a dragged group holds this group.
  bool AcceptsDrop(TDragDropHandler* handler) override;
  void Drop(TDragDropHandler* handler) override;
  // The group commands, only while this row has the focus.
  void MouseUp(QMenu* popup) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;

  TQGM_MeshTreeGroup* GetGroup() const { return Group; }
  // The left edge of the row's content and the client width, kept by the painter: the icon
  // zones are measured from them.
  int ContentLeft = 0;
  int ClientWidth = 0;
  IQGM_KorvaneTreeMeshInterface* GetOwner() const { return Owner; }

private:
  friend class TKorvaneTreeEntry_QGM_Mesh_BaseEntry;
  TQGM_MeshTreeGroup* Group;
  IQGM_KorvaneTreeMeshInterface* Owner;
};

class TKorvaneTreeEntry_QGM_Mesh : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_QGM_Mesh(TKorvaneTreeHandler* handler, IQGM_KorvaneTreeMeshInterface* owner,
                             TQGM_MeshTreeMesh* part);
  ~TKorvaneTreeEntry_QGM_Mesh() override;

  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override;
  void Paint(TKorvaneTreePainter& painter) override;
  bool Matches(uintptr_t key) override;
  // A left click on the visibility icon toggles the part's visibility, not its selection.
  bool MouseDown(TMouseButton button, TShiftState shift, QPoint point) override;
  // The colour icon changes the colour, the rightmost 18 pixels remove the part.
  void DblClick(QPoint point) override;
  void Focused() override;
  void MakeCurrent() override;
  void Changed() override;
  int32_t CompareTo(TKorvaneTreeEntry* other) override;
  bool AddDragItems(TDragDropHandler* handler) override;
  bool AcceptsDrop(TDragDropHandler* handler) override;
  void Drop(TDragDropHandler* handler) override;
  // The part commands; the extended commands and the extras only when the engine of the part's
  // scene allows changing meshes. "default_addmodulemenu" gets the extras item as sender.
  void MouseUp(QMenu* popup) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  std::string GetCaption() const;

  TQGM_MeshTreeMesh* GetPart() const { return Part; }
  int ContentLeft = 0;
  int ClientWidth = 0;

private:
  TQGM_MeshTreeMesh* Part;
  IQGM_KorvaneTreeMeshInterface* Owner;
};
