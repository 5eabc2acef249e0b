// The model-tree rows of the parts scenes.
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"

#include "workspace/KorvaneTreeHandler_Option.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"

#include <QTreeView>

#include <cmath>
#include <cstdio>

namespace {

constexpr uintptr_t Unvisited = 0;
constexpr uintptr_t Visited = 1;

TModuleEventHandler& Events() { return ModuleEventHandler(); }

// The icon zones of a row, from the left edge of its content.
bool InColourZone(int x, int left) { return x > left && x < left + 18; }
bool InVisibilityZone(int x, int left) { return x > left + 20 && x < left + 38; }

void RepaintRows(TKorvaneTreeHandler* handler) {
  if (TKorvaneTreeModel* model = handler->GetTree()) emit model->layoutChanged();
}

// Runs the action under the handler's update and selection locks, released also on failure.
template <class TAction>
void UnderLocks(TKorvaneTreeHandler* handler, TAction action) {
  handler->BeginUpdate();
  handler->BeginSelectionChange();
  struct TRelease {
    TKorvaneTreeHandler* Handler;
    ~TRelease() {
      Handler->EndSelectionChange();
      Handler->EndUpdate();
    }
  } release{handler};
  action();
}

// The option rows of a part row follow the part's module options.
void SynchroniseOptions(TKorvaneTreeHandler* handler, TKorvaneTreeEntry* row,
                        TQGM_MeshTreeMesh* part) {
  row->SetChildrenTag<TKorvaneTreeOptionEntry>(Unvisited);
  TModuleOptionHandler& options = part->GetModuleOptions();
  for (int32_t i = 0; i < options.GetOptionCount(); ++i) {
    TModuleOption* option = options.GetOption(i);
    auto* optionRow = row->FindChild<TKorvaneTreeOptionEntry>(static_cast<uintptr_t>(option->GetId()));
    if (optionRow == nullptr) {
      optionRow = CreateOptionRow(option->GetClass().GetOptionType(), handler, option);
      if (optionRow == nullptr) continue;
      handler->AddEntry(optionRow, row);
    }
    optionRow->Tag = Visited;
    optionRow->Refresh();
  }
  row->RemoveChildrenWithTag<TKorvaneTreeOptionEntry>(Unvisited);
}

void Synchronise(TKorvaneTreeHandler* handler, IQGM_KorvaneTreeMeshInterface* owner,
                 TKorvaneTreeEntry* entry, TQGM_MeshTreeGroup* group) {
  entry->SetChildrenTag<TKorvaneTreeEntry>(Unvisited);
  for (int32_t i = 0; i < group->GetSubgroupCount(); ++i) {
    TQGM_MeshTreeGroup* subgroup = group->GetSubgroup(i);
    auto* row = entry->FindChild<TKorvaneTreeEntry_QGM_MeshGroup>(
        static_cast<uintptr_t>(subgroup->GetID()));
    if (row == nullptr) {
      row = new TKorvaneTreeEntry_QGM_MeshGroup(handler, owner, subgroup);
      handler->AddEntry(row, entry);
    }
    row->Tag = Visited;
    Synchronise(handler, owner, row, subgroup);
  }
  for (int32_t i = 0; i < group->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = group->GetMesh(i);
    auto* row = entry->FindChild<TKorvaneTreeEntry_QGM_Mesh>(static_cast<uintptr_t>(part->GetID()));
    if (row == nullptr) {
      row = new TKorvaneTreeEntry_QGM_Mesh(handler, owner, part);
      handler->AddEntry(row, entry);
    }
    if (row->IsSelected() != part->Selected) row->SetSelected(part->Selected);
    row->Tag = Visited;
    SynchroniseOptions(handler, row, part);
  }
  entry->RemoveChildrenWithTag<TKorvaneTreeEntry_QGM_Mesh>(Unvisited);
  entry->RemoveChildrenWithTag<TKorvaneTreeEntry_QGM_MeshGroup>(Unvisited);
}

void ApplySelection(TKorvaneTreeEntry* entry) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(child)) {
      if (groupRow->IsSelected())
        groupRow->GetGroup()->SetSelectedRecursive(true);
      else
        ApplySelection(groupRow);
    } else if (auto* partRow = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(child)) {
      if (partRow->IsSelected() == partRow->GetPart()->Selected) continue;
      partRow->GetPart()->SetSelected(partRow->IsSelected());
      Events().CallSimple("default_updatemenucheckboxes");
      Events().CallSimple("showinformation");
      Events().CallSimple("dorender");
      Events().CallSimple("default_bauteilhassomehowchanged");
    }
  }
}

void RefreshSelection(TKorvaneTreeEntry* entry) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(child)) {
      groupRow->SetSelected(false);
      RefreshSelection(groupRow);
    } else if (auto* partRow = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(child)) {
      partRow->SetSelected(partRow->GetPart()->Selected);
    }
  }
}

// Depth first through the group rows in child order.
template <class TRow>
TRow* FindRow(TKorvaneTreeEntry* entry, int32_t id) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* row = dynamic_cast<TRow*>(child); row != nullptr && row->Matches(static_cast<uintptr_t>(id)))
      return row;
    if (dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(child) != nullptr)
      if (TRow* found = FindRow<TRow>(child, id)) return found;
  }
  return nullptr;
}

int32_t CountSelectedRows(TKorvaneTreeEntry* entry, bool all) {
  int32_t count = 0;
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    const bool counts = all || child->IsSelected();
    if (counts) ++count;
    if (child->CanHaveChildren()) count += CountSelectedRows(child, counts);
  }
  return count;
}

// True when a dragged group holds the target group (it would be moved into itself).
bool DragHoldsGroup(TDragDropHandler* handler, TQGM_MeshTreeGroup* target) {
  if (target == nullptr) return false;
  TQGM_MeshTreeGroup* root = target->GetTree()->GetRootGroup();
  for (int32_t i = 0; i < handler->GetItemCount(); ++i)
    if (auto* item = dynamic_cast<TDragDropItem_QGM_MeshGroup*>(handler->GetItem(i)))
      if (TQGM_MeshTreeGroup* dragged = root->FindGroupByID(item->GroupID))
        if (target->IsInside(dragged)) return true;
  return false;
}

// Moves every dragged item into the group; true when one was handled.
bool DropInto(TDragDropHandler* handler, int32_t groupId) {
  bool handled = false;
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  for (int32_t i = 0; i < handler->GetItemCount(); ++i) {
    if (auto* part = dynamic_cast<TDragDropItem_QGM_Mesh*>(handler->GetItem(i))) {
      trees.MoveMesh(groupId, part->PartID, false, nullptr, part->TreeID);
      handled = true;
    } else if (auto* group = dynamic_cast<TDragDropItem_QGM_MeshGroup*>(handler->GetItem(i))) {
      trees.MoveGroup(groupId, group->GroupID, false, nullptr, group->TreeID);
      handled = true;
    }
  }
  return handled;
}

}  // namespace

std::string PartRowCaption(float levelOfDetail, const std::string& name) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "(%d%%) ",
                static_cast<int>(std::nearbyint(static_cast<double>(levelOfDetail) * 100)));
  return percent + name + " ";
}

int32_t CompareRowNames(const std::string& a, const std::string& b) {
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const auto lower = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
    };
    if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGM_Mesh_BaseEntry::TKorvaneTreeEntry_QGM_Mesh_BaseEntry(
    TKorvaneTreeHandler* handler, TQGM_MeshTree* tree)
    : TKorvaneTreeEntry(handler), TreeUUID(tree->AssociatedUUID), TreeID(tree->GetID()) {}

TQGM_MeshTree* TKorvaneTreeEntry_QGM_Mesh_BaseEntry::FindTree() const {
  TQGM_MeshTreeHandler* trees = FindMeshTreeHandler();
  return trees != nullptr ? trees->FindTreeByUUID(TreeUUID) : nullptr;
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::Rebuild() {
  TQGM_MeshTree* tree = FindTree();
  if (tree == nullptr) return;
  TreeID = tree->GetID();
  UnderLocks(GetHandler(), [&] { Synchronise(GetHandler(), this, this, tree->GetRootGroup()); });
}

int32_t TKorvaneTreeEntry_QGM_Mesh_BaseEntry::GetMeshTreeID() {
  TQGM_MeshTree* tree = FindTree();
  return tree != nullptr ? tree->GetID() : 0;
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::ApplyNodeSelection() { ApplySelection(this); }

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::Refresh() {
  RefreshSelection(this);
  SetSelected(false);
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::SelectPart(int32_t partId) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_Mesh>(this, partId)) {
    row->SelectNode();
    return;
  }
  if (GetHandler()->GetFocusedEntry() != nullptr) {
    UnderLocks(GetHandler(), [this] { GetHandler()->ClearFocus(); });
    ApplyNodeSelection();
  }
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::SelectPartOption(int32_t partId, int32_t) {
  SelectPart(partId);
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::SelectPartOptionQuietly(int32_t partId, int32_t) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_Mesh>(this, partId)) row->Select();
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::SelectGroup(int32_t groupId) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_MeshGroup>(this, groupId)) row->SelectNode();
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::FocusPart(int32_t partId) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_Mesh>(this, partId)) row->Focus();
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::FocusGroup(int32_t groupId) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_MeshGroup>(this, groupId)) row->Focus();
}

int32_t TKorvaneTreeEntry_QGM_Mesh_BaseEntry::GetSelectedRowCount() {
  return CountSelectedRows(this, false);
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::RepaintTree() {
  if (TKorvaneTreeModel* model = GetHandler()->GetTree()) emit model->layoutChanged();
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_Section_QGM_Meshes::TKorvaneTreeEntry_Section_QGM_Meshes(
    TKorvaneTreeHandler* handler, bool removable, const std::string& captionSuffix,
    TQGM_MeshTree* tree)
    : TKorvaneTreeEntry_QGM_Mesh_BaseEntry(handler, tree),
      CaptionSuffix(captionSuffix),
      Removable(removable) {}

std::string TKorvaneTreeEntry_Section_QGM_Meshes::GetCaption() const {
  std::string caption = StringResources().GetString("KORVANETREE_SECTION_PARTS");
  if (!CaptionSuffix.empty()) caption += " (" + CaptionSuffix + ")";
  return caption;
}

void TKorvaneTreeEntry_Section_QGM_Meshes::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_parts", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_open", 18, 1, true, 0xFFFFFF);
  if (Removable) painter.DrawIcon("bttree_close", 36, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 18, true, 18);
}

void TKorvaneTreeEntry_Section_QGM_Meshes::DblClick(QPoint point) {
  // The zones are measured from the right edge of the tree's client area.
  const int width = ClientWidth;
  if (point.x() > width - 18)
    Events().CallNotify("default_addbauteil", nullptr);
  else if (Removable && point.x() > width - 36)
    Events().CallNotify("default_deletesection", nullptr);
}

void TKorvaneTreeEntry_Section_QGM_Meshes::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "default");
  if (TQGM_MeshTree* tree = FindTree()) {
    Events().CallIntValue("default_setmeshtree", tree->GetID());
    Events().CallIntValue("default_setcurrentmeshgroup", tree->GetRootGroup()->GetID());
  }
  Events().CallIntValue("default_setcurrentmesh", 0);
  ApplyNodeSelection();
  Events().CallSimple("showinformation");
  Events().CallSimple("dorender");
}

int32_t TKorvaneTreeEntry_Section_QGM_Meshes::CompareTo(TKorvaneTreeEntry* other) {
  auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(other);
  if (section == nullptr) return 0;
  return GetTreeID() < section->GetTreeID() ? -1 : GetTreeID() > section->GetTreeID() ? 1 : 0;
}

void TKorvaneTreeEntry_Section_QGM_Meshes::Drop(TDragDropHandler* handler) {
  TQGM_MeshTree* tree = FindTree();
  if (tree == nullptr || !DropInto(handler, tree->GetRootGroup()->GetID())) return;
  Rebuild();
  Events().CallIntValue("default_setmeshtree", tree->GetID());
  SelectNode();
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGM_MeshGroup::TKorvaneTreeEntry_QGM_MeshGroup(
    TKorvaneTreeHandler* handler, IQGM_KorvaneTreeMeshInterface* owner, TQGM_MeshTreeGroup* group)
    : TKorvaneTreeEntry(handler), Group(group), Owner(owner) {
  Group->TreeEntry = this;
}

TKorvaneTreeEntry_QGM_MeshGroup::~TKorvaneTreeEntry_QGM_MeshGroup() {
  if (Group != nullptr && Group->TreeEntry == this) Group->TreeEntry = nullptr;
}

bool TKorvaneTreeEntry_QGM_MeshGroup::Matches(uintptr_t key) {
  return Group != nullptr && key == static_cast<uintptr_t>(Group->GetID());
}

void TKorvaneTreeEntry_QGM_MeshGroup::Paint(TKorvaneTreePainter& painter) {
  if (Group == nullptr) return;
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_partgroup", 0, 1, false, 0xFFFFFF);
  const int32_t state = Group->GetVisibilityState();
  painter.DrawIcon(state == 1 ? "bttree_visible" : state == 2 ? "bttree_invisible" : "bttree_mixed",
                   18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(Group->Name.empty() ? StringResources().GetString("KORVANETREE_UNNAMED")
                                       : Group->Name,
                   36, false, 18);
}

bool TKorvaneTreeEntry_QGM_MeshGroup::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  if (Group == nullptr || button != mbLeft || !InVisibilityZone(point.x(), ContentLeft))
    return false;
  Group->ApplyVisibility(Group->GetVisibilityState() == 1 ? 2 : 1);
  RepaintRows(GetHandler());
  Events().CallSimple("showinformation");
  Events().CallSimple("dorender");
  return true;
}

void TKorvaneTreeEntry_QGM_MeshGroup::DblClick(QPoint point) {
  if (Group == nullptr) return;
  if (InColourZone(point.x(), ContentLeft))
    Events().CallNotify("default_changecolorgroup", nullptr);
  else if (point.x() > ClientWidth - 18)
    Events().CallNotify("default_deletegroup", nullptr);
}

void TKorvaneTreeEntry_QGM_MeshGroup::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "default");
  Events().CallIntValue("default_setcurrentmesh", 0);
  if (Owner != nullptr) {
    Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
    if (Group != nullptr) Events().CallIntValue("default_setcurrentmeshgroup", Group->GetID());
    Owner->ApplyNodeSelection();
  }
  Events().CallSimple("showinformation");
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGM_MeshGroup::Changed() {
  if (Owner != nullptr) Owner->ApplyNodeSelection();
}

int32_t TKorvaneTreeEntry_QGM_MeshGroup::CompareTo(TKorvaneTreeEntry* other) {
  if (auto* group = dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(other))
    return CompareRowNames(Group->Name, group->Group->Name);
  return dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(other) != nullptr ? -1 : 0;
}

bool TKorvaneTreeEntry_QGM_MeshGroup::AddDragItems(TDragDropHandler* handler) {
  if (Group == nullptr) return false;
  handler->AddItem(new TDragDropItem_QGM_MeshGroup(Group->GetID(), Group->GetTree()->GetID()));
  return true;
}

bool TKorvaneTreeEntry_QGM_MeshGroup::AcceptsDrop(TDragDropHandler* handler) {
  return Group != nullptr && !DragHoldsGroup(handler, Group);
}

void TKorvaneTreeEntry_QGM_MeshGroup::Drop(TDragDropHandler* handler) {
  if (Group == nullptr || !DropInto(handler, Group->GetID())) return;
  if (Owner != nullptr) {
    Owner->Rebuild();
    Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  }
  SelectNode();
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGM_Mesh::TKorvaneTreeEntry_QGM_Mesh(TKorvaneTreeHandler* handler,
                                                       IQGM_KorvaneTreeMeshInterface* owner,
                                                       TQGM_MeshTreeMesh* part)
    : TKorvaneTreeEntry(handler), Part(part), Owner(owner) {
  Part->TreeEntry = this;
}

TKorvaneTreeEntry_QGM_Mesh::~TKorvaneTreeEntry_QGM_Mesh() {
  if (Part != nullptr && Part->TreeEntry == this) Part->TreeEntry = nullptr;
}

int32_t TKorvaneTreeEntry_QGM_Mesh::GetSortOrder() {
  return Part != nullptr ? Part->GetPartNumber() : 100;
}

bool TKorvaneTreeEntry_QGM_Mesh::Matches(uintptr_t key) {
  return Part != nullptr && key == static_cast<uintptr_t>(Part->GetID());
}

std::string TKorvaneTreeEntry_QGM_Mesh::GetCaption() const {
  return PartRowCaption(Part->GetMeshEntry()->GetLODFraction(), Part->Name);
}

void TKorvaneTreeEntry_QGM_Mesh::Paint(TKorvaneTreePainter& painter) {
  if (Part == nullptr) return;
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_bauteil", 0, 1, false, Part->GetColor());
  painter.DrawIcon(Part->Visible ? "bttree_visible" : "bttree_invisible", 18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 36, false, 18);
}

bool TKorvaneTreeEntry_QGM_Mesh::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  if (Part == nullptr || button != mbLeft || !InVisibilityZone(point.x(), ContentLeft))
    return false;
  Part->Visible = !Part->Visible;
  RepaintRows(GetHandler());
  Events().CallSimple("default_bauteilhassomehowchanged");
  Events().CallSimple("showinformation");
  Events().CallSimple("dorender");
  return true;
}

void TKorvaneTreeEntry_QGM_Mesh::DblClick(QPoint point) {
  if (Part == nullptr) return;
  if (InColourZone(point.x(), ContentLeft))
    Events().CallNotify("default_changecolor", nullptr);
  else if (point.x() > ClientWidth - 18)
    Events().CallNotify("default_deletebauteil", nullptr);
}

void TKorvaneTreeEntry_QGM_Mesh::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "default");
  if (Owner == nullptr) return;
  Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  Owner->ApplyNodeSelection();
  if (Part != nullptr) Events().CallIntValue("default_setcurrentmesh", Part->GetID());
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGM_Mesh::MakeCurrent() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  if (Owner == nullptr || Part == nullptr) return;
  Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  Events().CallIntValue("default_setcurrentmesh", Part->GetID());
}

void TKorvaneTreeEntry_QGM_Mesh::Changed() {
  if (Owner != nullptr) Owner->ApplyNodeSelection();
}

int32_t TKorvaneTreeEntry_QGM_Mesh::CompareTo(TKorvaneTreeEntry* other) {
  if (auto* part = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(other))
    return CompareRowNames(Part->Name, part->Part->Name);
  return dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(other) != nullptr ? 1 : 0;
}

bool TKorvaneTreeEntry_QGM_Mesh::AddDragItems(TDragDropHandler* handler) {
  if (Part == nullptr) return false;
  handler->AddItem(new TDragDropItem_QGM_Mesh(Part->GetID(), Part->GetTree()->GetID()));
  return true;
}

bool TKorvaneTreeEntry_QGM_Mesh::AcceptsDrop(TDragDropHandler* handler) {
  return Part != nullptr && !DragHoldsGroup(handler, Part->GetOwnerGroup());
}

void TKorvaneTreeEntry_QGM_Mesh::Drop(TDragDropHandler* handler) {
  if (GetParent() != nullptr) GetParent()->Drop(handler);
}
