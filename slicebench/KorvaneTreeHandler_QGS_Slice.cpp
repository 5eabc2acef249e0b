// The model-tree rows of the slice workbench.
#include "slicebench/KorvaneTreeHandler_QGS_Slice.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/TranslatedInputQuery.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "slicebench/QGS_SliceObject.h"
#include "slices/QGS_SliceFile.h"

#include <QMenu>

#include <memory>

namespace {

// Tag values for the mark-and-sweep in SyncChildren: a row still tagged Unvisited after its group
// was walked has no counterpart left in the slice tree and is removed.
constexpr uintptr_t Unvisited = 0;
constexpr uintptr_t Visited = 1;

TModuleEventHandler& Events() { return ModuleEventHandler(); }
std::string Tr(const char* key) { return StringResources().GetString(key); }

// The icon zones of a row, from the left edge of its content.
bool InColourZone(int x, int left) { return x > left && x < left + 18; }
// Both bounds are exclusive. With left = 40 the colour zone covers x 41 to 57 and this one 61 to
// 77, so a click at 58 to 60 hits neither. The offsets have to follow the icon positions 0 and 18
// used in the Paint methods.
bool InVisibilityZone(int x, int left) { return x > left + 20 && x < left + 38; }

// Redraws through the model's layoutChanged signal, because the rows paint straight from the slice
// objects and a changed name or flag is otherwise not noticed by the view. Without a tree model it
// does nothing.
void RepaintRows(TKorvaneTreeHandler* handler) {
  if (TKorvaneTreeModel* model = handler->GetTree()) emit model->layoutChanged();
}

void ExpandNode(TKorvaneTreeEntry* entry) {
  if (entry->GetNode() != nullptr) entry->GetNode()->Expanded = true;
}

// Runs the action under the handler's update and selection locks, released also on failure.
template <class TAction>
void UnderLocks(TKorvaneTreeHandler* handler, TAction action) {
  handler->BeginUpdate();
  handler->BeginSelectionChange();
  // Declared after both Begin calls, so its destructor ends them in reverse order once the action
  // is done. SyncChildren calls itself inside such an action, so these locks get nested and must
  // be balanced at each level.
  struct TRelease {
    TKorvaneTreeHandler* Handler;
    ~TRelease() {
      Handler->EndSelectionChange();
      Handler->EndUpdate();
    }
  } release{handler};
  action();
}

std::string NameOrUnnamed(const std::string& name) {
  return name.empty() ? Tr("KORVANETREE_UNNAMED") : name;
}

// Depth first through the group rows in child order.
template <class TRow>
void ForEachRow(TKorvaneTreeEntry* entry, const auto& action) {
  // The child count is read again on each pass, but an action that removes rows would still shift
  // the indices and skip a row. RemoveSelected therefore has its own loop and does not use this
  // one.
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* row = dynamic_cast<TRow*>(child)) action(row);
    if (dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child) != nullptr)
      ForEachRow<TRow>(child, action);
  }
}

// Returns the first match in depth-first order, or null. The walk goes on after a hit, but the
// null test keeps the first one. The row type is part of the search, so a group and a slice with
// the same number are not confused.
template <class TRow>
TRow* FindRow(TKorvaneTreeEntry* entry, int32_t id) {
  TRow* found = nullptr;
  ForEachRow<TRow>(entry, [&](TRow* row) {
    if (found == nullptr && row->Matches(static_cast<uintptr_t>(id))) found = row;
  });
  return found;
}

// Carries the selection from the rows to the slices; WriteSelection is the opposite direction.
// Unselected groups are descended into, so slices at any depth are reached.
void ReadSelection(TKorvaneTreeEntry* entry) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child)) {
      // A selected group row stands for its whole content. Its child rows are not read in that
      // case, since their own unselected state would clear the flags that were just set.
      if (groupRow->IsSelected())
        groupRow->GetGroup()->SetFocusedAll(true);
      else
        ReadSelection(groupRow);
      Events().CallSimple("dorender");
    } else if (auto* fileRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceFile*>(child)) {
      TQGS_SliceTreeSlice* slice = fileRow->GetSlice();
      // Slices whose flag already agrees with the row are passed over, so the menu, current-slice
      // and render events go out just for real changes.
      if (slice == nullptr || slice->Selected == fileRow->IsSelected()) continue;
      slice->Selected = fileRow->IsSelected();
      Events().CallSimple("laminor_updatemenucheckboxes");
      Events().CallSimple("laminor_updatecurrentslice");
      Events().CallSimple("dorender");
    }
  }
}

// Carries the selection from the slices to the rows. It sends no events itself.
void WriteSelection(TKorvaneTreeEntry* entry) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child)) {
      // Group rows are deselected because the slices' flags alone describe the selection here. A
      // group row left selected would make the next ReadSelection focus the whole group again.
      if (groupRow->IsSelected()) groupRow->SetSelected(false);
      WriteSelection(groupRow);
    } else if (auto* fileRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceFile*>(child)) {
      if (fileRow->GetSlice() != nullptr) fileRow->SetSelected(fileRow->GetSlice()->Selected);
    }
  }
}

// Last child first, so that removing rows never skips one.
void RemoveSelected(TKorvaneTreeEntry* entry) {
  for (int32_t i = entry->GetChildCount() - 1; i >= 0; --i) {
    // Removing one entry may take more than one row away, so the index is checked against the
    // present count before it is used.
    if (i >= entry->GetChildCount()) continue;
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child)) {
      TQGS_SliceTreeGroup* group = groupRow->GetGroup();
      // A selected group goes as a whole, without a look at its children. A group without a parent
      // cannot be removed this way, so its content is searched instead.
      if (groupRow->IsSelected() && group != nullptr && group->GetParent() != nullptr)
        group->GetParent()->RemoveGroup(group);
      else
        RemoveSelected(groupRow);
    } else if (auto* fileRow = dynamic_cast<TKorvaneTreeEntry_QGS_SliceFile*>(child)) {
      TQGS_SliceTreeSlice* slice = fileRow->GetSlice();
      if (fileRow->IsSelected() && slice != nullptr && slice->GetParent() != nullptr)
        slice->GetParent()->RemoveSlice(slice);
    }
  }
}

// Counts the selected rows below the entry, not the entry itself. A selected group passes its
// state down as "all", so everything under it counts too: a selected group with three slices gives
// 4, while an unselected group with one of three slices selected gives 1. A row without a tree
// node is left out together with its children.
int32_t CountRows(TKorvaneTreeEntry* entry, bool all) {
  int32_t count = 0;
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (child->GetNode() == nullptr) continue;
    if (dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child) != nullptr) {
      const bool counts = all || child->IsSelected();
      count += (counts ? 1 : 0) + CountRows(child, counts);
    } else if (all || child->IsSelected()) {
      ++count;
    }
  }
  return count;
}

// Refused when a dragged group of the target's tree is the target group or one of its
// ancestors; groups of other trees are accepted.
bool AcceptsInto(TDragDropHandler* handler, TQGS_SliceTreeGroup* target) {
  if (target == nullptr) return true;
  // Moving a group into itself or into its own descendant would cut that branch off from the root.
  // If A contains B, dropping A on B is refused and dropping B on A is accepted. Slices and parts
  // cannot form such a loop, so the loop ignores them.
  TQGS_SliceTreeGroup& root = target->GetTree().GetRootGroup();
  for (int32_t i = 0; i < handler->GetItemCount(); ++i)
    if (auto* item = dynamic_cast<TDragDropItem_QGS_SliceGroup*>(handler->GetItem(i)))
      if (TQGS_SliceTreeGroup* dragged = root.FindGroupByID(item->GroupID))
        if (target->IsSelfOrDescendantOf(*dragged)) return false;
  return true;
}

// Sends the request for the group and destroys it as soon as the event call returns, so a listener
// that needs the data for longer has to copy it. The target must be set before the call. A null
// request, meaning that no part was dragged, sends nothing.
void SendSliceRequest(std::unique_ptr<TSliceObject>& request, int32_t targetGroupID) {
  if (request == nullptr) return;
  request->TargetGroupID = targetGroupID;
  Events().CallNotify("laminor_slicetoslicegroup", request.get());
  request.reset();
}

// Moves the dragged slices and groups into the group, rebuilding after each; parts go into one
// slicing request for the group.
void DropInto(TDragDropHandler* handler, TQGS_SliceTreeGroup& group,
              IQGS_KorvaneTreeSliceInterface* section, TKorvaneTreeEntry* row) {
  std::unique_ptr<TSliceObject> request;
  for (int32_t i = 0; i < handler->GetItemCount(); ++i) {
    TDragDropItem* item = handler->GetItem(i);
    if (auto* slice = dynamic_cast<TDragDropItem_QGS_SliceFile*>(item)) {
      SliceTreeHandler().MoveSliceToGroup(group.GetID(), slice->SliceID, slice->TreeID);
    } else if (auto* dragged = dynamic_cast<TDragDropItem_QGS_SliceGroup*>(item)) {
      SliceTreeHandler().MoveGroupToGroup(group.GetID(), dragged->GroupID, dragged->TreeID);
    } else if (auto* part = dynamic_cast<TDragDropItem_QGM_Mesh*>(item)) {
      // The request is created with the first part, so a drop without parts leaves it null.
      // Dropping two slices and three parts causes two rebuilds and a single request with three
      // mesh IDs.
      if (request == nullptr) request = std::make_unique<TSliceObject>();
      request->AddMeshID(part->PartID);
      continue;
    } else {
      continue;
    }
    // The rows are brought up to date before the next item is moved. This is possible in mid-loop
    // because the drag items hold IDs and not pointers to rows.
    if (section != nullptr) section->Rebuild();
    ExpandNode(row);
  }
  SendSliceRequest(request, group.GetID());
}

// Popup items: an event item with its caption key and the module icon of the name.
class TRowMenu {
public:
  TRowMenu(QMenu* menu, TKorvaneTreeHandler* handler) : Menu(menu), Handler(handler) {}

  // Returns the new item so that the caller can adjust it further, as the slice row does with
  // setEnabled for grouping and merging.
  TWorkAroundMenuItem* Event(const char* eventName, const char* captionKey, const char* icon) {
    return Add(new TMenuEventResourceItem(Menu, eventName, captionKey), icon);
  }
  // The methods passed in capture the row they belong to, so that row must still exist when the
  // item is clicked.
  TWorkAroundMenuItem* Callback(const char* captionKey, const char* icon,
                                TMenuClickMethod method) {
    return Add(new TMenuCallbackItem(Menu, std::move(method), Tr(captionKey)), icon);
  }
  void Separator() { Menu->addAction(new TMenuEventResourceItem(Menu, "", "-")); }
  TRowMenu Submenu(const char* captionKey, const char* icon) {
    auto* item = new TWorkAroundMenuItem(Menu);
    item->setText(QString::fromStdString(Tr(captionKey)));
    // This menu has no parent, and QAction::setMenu does not take ownership. It is therefore
    // deleted when its item is destroyed, which ties it to the lifetime of the outer popup's item.
    auto* menu = new QMenu();
    item->setMenu(menu);
    QObject::connect(item, &QObject::destroyed, [menu] { delete menu; });
    Add(item, icon);
    return TRowMenu(menu, Handler);
  }

private:
  // An empty icon name, a handler without an icon list and a name the list does not know (negative
  // index) all lead to an item without an icon; the item itself is added in each case.
  TWorkAroundMenuItem* Add(TWorkAroundMenuItem* item, const char* icon) {
    if (icon[0] != 0 && Handler->IconList != nullptr) {
      const int32_t index = Handler->IconList->IndexOf(icon);
      if (index >= 0) item->setIcon(QIcon(Handler->IconList->GetImageList()->Get(index)));
    }
    Menu->addAction(item);
    return item;
  }

  QMenu* Menu;
  TKorvaneTreeHandler* Handler;
};

// Asks for a group name; empty when cancelled.
bool AskNewGroupName(std::string& name) {
  // The name is preset with the translated default, so callers must go by the returned flag to
  // tell whether the user confirmed, not by the text.
  name = Tr("LAMINOR_NEWGROUP_NEWNAME");
  return TranslatedInputQuery(Tr("LAMINOR_NEWGROUP_CAPTION"), Tr("LAMINOR_NEWGROUP_PROMPT"), name);
}

// The translation formatted with the name: its "%s" replaced (a text without one stays).
std::string WithName(std::string text, const std::string& name) {
  // A plain replacement of the first "%s" and not printf formatting, so percent signs inside a
  // user's name are harmless text. "Rename %s" with the name "50%" becomes "Rename 50%".
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGS_Slice_BaseEntry::~TKorvaneTreeEntry_QGS_Slice_BaseEntry() {
  // Unbinds the handler entry, so that it does not keep a pointer to this row after the row is
  // gone.
  DetachHandlerEntry();
}

// The stored pointer is compared by address with what the handler now holds under BoundTreeID, and
// is not dereferenced before that match. Code that needs the entry should come through here and
// accept null, which means that nothing is bound or that the entry no longer exists.
TQGS_SliceTreeHandlerEntry* TKorvaneTreeEntry_QGS_Slice_BaseEntry::GetHandlerEntry() const {
  // The handler may have been freed or cleared behind the section's back.
  if (HandlerEntry == nullptr || !SliceTreeHandlerExists() ||
      SliceTreeHandler().FindByTreeID(BoundTreeID) != HandlerEntry)
    return nullptr;
  return HandlerEntry;
}

// The root group gets no row of its own: passing null as the parent hangs its groups and slices
// directly under this section.
void TKorvaneTreeEntry_QGS_Slice_BaseEntry::Rebuild() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetHandlerEntry())
    SyncChildren(nullptr, entry->GetTree().GetRootGroup());
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::RepaintTree() { RepaintRows(GetHandler()); }

// Releases a previous binding first. The pointer and the tree ID must be set together, because
// GetHandlerEntry looks the entry up by that ID and would otherwise treat the new pointer as
// stale.
void TKorvaneTreeEntry_QGS_Slice_BaseEntry::AttachHandlerEntry(TQGS_SliceTreeHandlerEntry* entry) {
  DetachHandlerEntry();
  HandlerEntry = entry;
  BoundTreeID = entry != nullptr ? entry->GetTreeID() : 0;
  if (entry != nullptr) entry->SetTreeEntry(this);
}

// The entry is fetched before the fields are cleared, since the lookup needs them. They are
// cleared before the entry is told, so a call that comes back to this section meanwhile finds
// nothing bound. For a stale entry just the fields are reset.
void TKorvaneTreeEntry_QGS_Slice_BaseEntry::DetachHandlerEntry() {
  TQGS_SliceTreeHandlerEntry* entry = GetHandlerEntry();
  HandlerEntry = nullptr;
  BoundTreeID = 0;
  if (entry == nullptr) return;
  entry->SetTreeEntry(nullptr);
  entry->ReleaseTreeEntry();
}

// Gives 0 when no entry is bound or the bound one is gone, even if BoundTreeID still holds the old
// number.
int32_t TKorvaneTreeEntry_QGS_Slice_BaseEntry::GetTreeID() {
  return GetHandlerEntry() != nullptr ? BoundTreeID : 0;
}

// Makes the rows below the parent match the group by mark and sweep: tag the children Unvisited,
// find or create a row for each subgroup and slice and tag it Visited, then remove what is still
// Unvisited. Existing rows are reused and so keep their place and state. If slice 7 moved from
// group A to B, the pass over B creates a row for it and the pass over A drops the old one.
void TKorvaneTreeEntry_QGS_Slice_BaseEntry::SyncChildren(TKorvaneTreeEntry* parent,
                                                         TQGS_SliceTreeGroup& group) {
  TKorvaneTreeEntry* target = parent != nullptr ? parent : this;
  TKorvaneTreeHandler* handler = GetHandler();
  UnderLocks(handler, [&] {
    // Tags just the direct children; each deeper level is tagged by its own recursive call.
    target->SetChildrenTag<TKorvaneTreeEntry>(Unvisited);
    for (int32_t i = 0; i < group.GetGroupCount(); ++i) {
      TQGS_SliceTreeGroup* subgroup = group.GetGroup(i);
      auto* row = target->FindChild<TKorvaneTreeEntry_QGS_SliceGroup>(
          static_cast<uintptr_t>(subgroup->GetID()));
      if (row == nullptr) {
        row = new TKorvaneTreeEntry_QGS_SliceGroup(handler, this, subgroup);
        handler->AddEntry(row, target);
      } else if (subgroup->TreeEntry == nullptr) {
        // The row constructors set TreeEntry, so a found row whose group has no back pointer means
        // that rows and groups no longer belong together. The exception leaves this level before
        // the sweep, but the locks are still released.
        throw EKorvane("unknown VD-TreeSliceGroup");
      }
      row->Tag = Visited;
      // Recurses for reused rows as well as new ones, since a change can lie deeper in a subgroup
      // that itself stayed the same.
      SyncChildren(row, *subgroup);
    }
    for (int32_t i = 0; i < group.GetSliceCount(); ++i) {
      TQGS_SliceTreeSlice* slice = group.GetSlice(i);
      auto* row = target->FindChild<TKorvaneTreeEntry_QGS_SliceFile>(
          static_cast<uintptr_t>(slice->GetID()));
      if (row != nullptr && slice->TreeEntry == nullptr)
        throw EKorvane("unknown VD-TreeSliceFile");
      if (row == nullptr) {
        row = new TKorvaneTreeEntry_QGS_SliceFile(handler, this, slice);
        handler->AddEntry(row, target);
      }
      // The slice's flag wins over the row. This also gives a newly created row its selection, and
      // the comparison avoids touching rows that already agree.
      if (row->IsSelected() != slice->Selected) row->SetSelected(slice->Selected);
      row->Tag = Visited;
    }
    target->RemoveChildrenWithTag<TKorvaneTreeEntry_QGS_SliceFile>(Unvisited);
    target->RemoveChildrenWithTag<TKorvaneTreeEntry_QGS_SliceGroup>(Unvisited);
  });
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::ReadSelectionFromTree() { ReadSelection(this); }

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::WriteSelectionToTree() {
  TQGS_SliceTreeHandlerEntry* entry = GetHandlerEntry();
  if (entry == nullptr) return;
  // The section row gives up its selection as soon as at least one slice is focused; with none
  // focused it may stay selected.
  if (IsSelected() && entry->GetTree().GetFocusedCount() > 0) SetSelected(false);
  WriteSelection(this);
}

// With a matching row, selecting it is all that is needed. For an ID without a row, the focus is
// cleared under the locks, and then the slices are updated from the rows and the tool buttons
// refreshed explicitly. If there is no tree or no focused entry, nothing happens.
void TKorvaneTreeEntry_QGS_Slice_BaseEntry::SelectSliceNode(int32_t sliceID) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGS_SliceFile>(this, sliceID)) {
    row->SelectNode();
    return;
  }
  if (GetHandler()->GetTree() != nullptr && GetHandler()->GetFocusedEntry() != nullptr) {
    UnderLocks(GetHandler(), [this] { GetHandler()->ClearFocus(); });
    ReadSelectionFromTree();
    Events().CallSimple("laminor_updatetoolbuttonstatus");
  }
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::SelectGroupNode(int32_t groupID) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGS_SliceGroup>(this, groupID)) row->SelectNode();
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::FocusSliceNode(int32_t sliceID) {
  ForEachRow<TKorvaneTreeEntry_QGS_SliceFile>(this, [sliceID](TKorvaneTreeEntry_QGS_SliceFile* row) {
    if (row->Matches(static_cast<uintptr_t>(sliceID))) row->Focus();
  });
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::FocusGroupNode(int32_t groupID) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGS_SliceGroup>(this, groupID)) row->Focus();
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGS_Slice_BaseEntry::RemoveSelectedEntries() {
  RemoveSelected(this);
}

int32_t TKorvaneTreeEntry_QGS_Slice_BaseEntry::CountSelectedNodes() {
  return CountRows(this, false);
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_Section_QGS_Slices* TKorvaneTreeEntry_Section_QGS_Slices::FindSection(
    TKorvaneTreeHandler* handler) {
  // Looks at entries without a parent and returns the first that fits, or null; a null handler is
  // allowed.
  if (handler == nullptr) return nullptr;
  for (int32_t i = 0; i < handler->GetEntryCount(); ++i)
    if (auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGS_Slices*>(handler->GetEntry(i));
        section != nullptr && section->GetParent() == nullptr && section->Matches(6))
      return section;
  return nullptr;
}

void TKorvaneTreeEntry_Section_QGS_Slices::Paint(TKorvaneTreePainter& painter) {
  // Remembered for DblClick and GetHint, which test the mouse position against the right-hand
  // icon. With a right edge of 300, x from 283 on counts as that icon.
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_slices", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_open", 18, 1, true, 0xFFFFFF);
  painter.DrawText(Tr("KORVANETREE_SECTION_LAMINOR"), 18, true, 18);
}

void TKorvaneTreeEntry_Section_QGS_Slices::DblClick(QPoint point) {
  if (point.x() > ClientWidth - 18) Events().CallNotify("laminor_menu_openslicefile", nullptr);
}

void TKorvaneTreeEntry_Section_QGS_Slices::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "laminor");
  int32_t current = 0;
  if (TQGS_SliceTreeHandlerEntry* entry = GetHandlerEntry()) {
    Events().CallIntValue("laminor_setslicetree", entry->GetTreeID());
    // The root group's ID is passed where a slice row passes a slice ID, so
    // "laminor_setcurrentslice" receives group IDs too. Without a bound entry the value is 0.
    current = entry->GetTree().GetRootGroup().GetID();
  }
  Events().CallIntValue("laminor_setcurrentslice", current);
  ReadSelectionFromTree();
  Events().CallSimple("laminor_updatetoolbuttonstatus");
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_Section_QGS_Slices::Changed() {
  Events().CallSimple("laminor_updatetoolbuttonstatus");
}

// Lets the base class add its items but reports false regardless, unlike the group and slice rows,
// which return true once they have added their own item.
bool TKorvaneTreeEntry_Section_QGS_Slices::AddDragItems(TDragDropHandler* handler) {
  TKorvaneTreeEntry::AddDragItems(handler);
  return false;
}

void TKorvaneTreeEntry_Section_QGS_Slices::CreateNewGroupClick() {
  std::string name;
  if (!AskNewGroupName(name)) return;
  // The group is added to the slice tree alone; the Rebuild that follows creates its row.
  if (GetHandlerEntry() != nullptr) GetHandlerEntry()->GetTree().GetRootGroup().AddGroup(name);
  Rebuild();
}

void TKorvaneTreeEntry_Section_QGS_Slices::MouseUp(QMenu* popup) {
  // The parent's items come first in the popup, followed by those of this section.
  if (GetParent() != nullptr) GetParent()->MouseUp(popup);
  TRowMenu menu(popup, GetHandler());
  menu.Callback("POPUP_LAMINOR_CREATE_NEW_GROUP", "tool_newslicegroup",
                [this](TObject*) { CreateNewGroupClick(); });
  if (GetHandlerEntry() != nullptr && GetHandlerEntry()->GetTree().GetRootGroup().GetGroupCount() > 0)
    menu.Event("laminor_menu_removeemptygroups", "POPUP_LAMINOR_REMOVE_EMPTY_GROUPS",
               "tool_removeemptygroups");
  menu.Separator();
  menu.Event("laminor_menu_openslicefile", "POPUP_LAMINOR_OPEN", "slice_addslice");
}

void TKorvaneTreeEntry_Section_QGS_Slices::Drop(TDragDropHandler* handler) {
  TQGS_SliceTreeHandlerEntry* entry = GetHandlerEntry();
  if (entry == nullptr) return;
  // Read before the drop, so the event queued afterwards needs no further access to the entry.
  const int32_t treeID = entry->GetTreeID();
  DropInto(handler, entry->GetTree().GetRootGroup(), this, this);
  Events().QueueIntValue("laminor_setslicetree", treeID);
}

void TKorvaneTreeEntry_Section_QGS_Slices::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (point.x() > ClientWidth - 18) hint = Tr("TREEHINT_OPENSLICEFILE");
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGS_SliceGroup::TKorvaneTreeEntry_QGS_SliceGroup(
    TKorvaneTreeHandler* handler, IQGS_KorvaneTreeSliceInterface* section,
    TQGS_SliceTreeGroup* group)
    : TKorvaneTreeEntry(handler), Group(group), Section(section) {
  // The back pointer lets SyncChildren check that a reused row and its group still belong
  // together; the destructor takes it back.
  if (Group != nullptr) Group->TreeEntry = this;
}

TKorvaneTreeEntry_QGS_SliceGroup::~TKorvaneTreeEntry_QGS_SliceGroup() {
  // When a group has moved, a new row may already have taken over the pointer before the old row
  // is swept. The comparison keeps the old row from clearing the new one's link.
  if (Group != nullptr && Group->TreeEntry == this) Group->TreeEntry = nullptr;
}

bool TKorvaneTreeEntry_QGS_SliceGroup::Matches(uintptr_t key) {
  return Group != nullptr && key == static_cast<uintptr_t>(Group->GetID());
}

void TKorvaneTreeEntry_QGS_SliceGroup::Paint(TKorvaneTreePainter& painter) {
  // The edges are stored before the null test because the mouse methods use them for hit tests,
  // and they are valid only for the latest painting.
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  if (Group == nullptr) return;
  painter.DrawIcon("bttree_slicegroup", 0, 1, false, 0xFFFFFF);
  const int32_t state = Group->GetVisibilityState();
  painter.DrawIcon(state == 1 ? "bttree_visible" : state == 2 ? "bttree_invisible" : "bttree_mixed",
                   18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(NameOrUnnamed(Group->Name), 36, false, 18);
}

void TKorvaneTreeEntry_QGS_SliceGroup::DblClick(QPoint point) {
  if (point.x() > ClientWidth - 18) Events().CallNotify("laminor_menu_closeselected", nullptr);
}

bool TKorvaneTreeEntry_QGS_SliceGroup::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  if (Group == nullptr) return false;
  bool handled = false;
  if (button == mbLeft && InVisibilityZone(point.x(), ContentLeft)) {
    // Anything but state 1 turns the group visible, so a mixed group is first shown completely and
    // hidden by the next click.
    Group->SetVisible(Group->GetVisibilityState() != 1, true, true);
    RepaintRows(GetHandler());
    handled = true;
  }
  // These events go out for each mouse press on the row, while the returned flag is true just for
  // a press that switched the visibility.
  Events().CallSimple("laminor_updatetoolbuttonstatus");
  Events().CallSimple("dorender");
  return handled;
}

void TKorvaneTreeEntry_QGS_SliceGroup::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "laminor");
  Events().CallIntValue("laminor_setcurrentslice", Group != nullptr ? Group->GetID() : 0);
  if (Section != nullptr) {
    Events().CallIntValue("laminor_setslicetree", Section->GetTreeID());
    Section->ReadSelectionFromTree();
    Events().CallSimple("laminor_updatetoolbuttonstatus");
  }
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGS_SliceGroup::Changed() {
  if (Group == nullptr || Section == nullptr) return;
  Section->ReadSelectionFromTree();
  Events().CallSimple("laminor_updatetoolbuttonstatus");
}

bool TKorvaneTreeEntry_QGS_SliceGroup::AddDragItems(TDragDropHandler* handler) {
  if (Group == nullptr) return false;
  // The item carries the tree and group IDs, which stay usable while a drop rebuilds the rows
  // between two items.
  handler->AddItem(new TDragDropItem_QGS_SliceGroup(Group->GetTree().GetID(), Group->GetID()));
  return true;
}

bool TKorvaneTreeEntry_QGS_SliceGroup::AcceptsDrop(TDragDropHandler* handler) {
  const bool accepted = AcceptsInto(handler, Group);
  // Hovering with an acceptable drag opens the row, so asking for acceptance has a visible side
  // effect.
  if (accepted) ExpandNode(this);
  return accepted;
}

void TKorvaneTreeEntry_QGS_SliceGroup::Drop(TDragDropHandler* handler) {
  if (Group == nullptr) return;
  DropInto(handler, *Group, Section, this);
  if (Section != nullptr) Events().CallIntValue("laminor_setslicetree", Section->GetTreeID());
}

void TKorvaneTreeEntry_QGS_SliceGroup::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (Group == nullptr) return;
  if (InVisibilityZone(point.x(), ContentLeft))
    hint = Tr(Group->GetVisibilityState() == 1 ? "TREEHINT_HIDEGROUP" : "TREEHINT_SHOWGROUP");
  if (point.x() > ClientWidth - 18) hint = Tr("TREEHINT_REMOVESLICEGROUP");
}

void TKorvaneTreeEntry_QGS_SliceGroup::CreateNewGroupClick() {
  std::string name;
  if (!AskNewGroupName(name)) return;
  // An empty name creates no group, though the rebuild below still runs.
  if (Group != nullptr && !name.empty()) Group->AddGroup(name);
  if (Section != nullptr) Section->Rebuild();
}

void TKorvaneTreeEntry_QGS_SliceGroup::RenameClick() {
  if (Group == nullptr) return;
  std::string name = Group->Name;
  if (!TranslatedInputQuery(WithName(Tr("LAMINOR_RENAMEGROUP_TITLE"), Group->Name),
                            Tr("LAMINOR_RENAMEGROUP_PROMPT"), name))
    return;
  // An empty answer is stored as it is, and Paint then shows the unnamed text instead. As the row
  // paints from this field, a repaint is enough and no rebuild is needed.
  Group->Name = name;
  RepaintRows(GetHandler());
}

void TKorvaneTreeEntry_QGS_SliceGroup::SetGroupVisible(bool visible) {
  if (Group == nullptr) return;
  Group->SetVisible(visible, true, true);
  RepaintRows(GetHandler());
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGS_SliceGroup::MouseUp(QMenu* popup) {
  if (Group == nullptr) return;
  TRowMenu menu(popup, GetHandler());
  menu.Callback("POPUP_LAMINOR_CREATE_NEW_GROUP", "tool_newslicegroup",
                [this](TObject*) { CreateNewGroupClick(); });
  if (Group->GetGroupCount() > 0)
    menu.Event("laminor_menu_removeemptygroups", "POPUP_LAMINOR_REMOVE_EMPTY_GROUPS",
               "tool_removeemptygroups");
  menu.Event("laminor_menu_closeselected", "POPUP_LAMINOR_REMOVE", "tool_removeslicegroup");
  menu.Separator();
  menu.Event("laminor_menu_openslicefile", "POPUP_LAMINOR_OPEN", "slice_addslice");
  menu.Separator();
  menu.Callback("POPUP_LAMINOR_RENAME", "tool_renamegroup", [this](TObject*) { RenameClick(); });
  menu.Event("laminor_menu_changecolor", "POPUP_LAMINOR_CHANGECOLOR", "tool_changegroupcolor");
  menu.Separator();
  menu.Callback("POPUP_LAMINOR_SHOWGROUP", "tool_showgroup", [this](TObject*) { ShowGroupClick(); });
  menu.Callback("POPUP_LAMINOR_HIDEGROUP", "tool_hidegroup", [this](TObject*) { HideGroupClick(); });
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGS_SliceFile::TKorvaneTreeEntry_QGS_SliceFile(
    TKorvaneTreeHandler* handler, IQGS_KorvaneTreeSliceInterface* section,
    TQGS_SliceTreeSlice* slice)
    : TKorvaneTreeEntry(handler), Slice(slice), Section(section) {
  if (Slice != nullptr) Slice->TreeEntry = this;
}

TKorvaneTreeEntry_QGS_SliceFile::~TKorvaneTreeEntry_QGS_SliceFile() {
  // Same guard as for groups: after a move the slice may already point to its new row, and that
  // link must survive the removal of this one.
  if (Slice != nullptr && Slice->TreeEntry == this) Slice->TreeEntry = nullptr;
}

bool TKorvaneTreeEntry_QGS_SliceFile::Matches(uintptr_t key) {
  return Slice != nullptr && key == static_cast<uintptr_t>(Slice->GetID());
}

void TKorvaneTreeEntry_QGS_SliceFile::Paint(TKorvaneTreePainter& painter) {
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  if (Slice == nullptr) return;
  // Just this icon is tinted with the slice's colour; it is also the zone where a double click
  // opens the colour change.
  painter.DrawIcon("bttree_slice", 0, 1, false, static_cast<uint32_t>(Slice->Color));
  painter.DrawIcon(Slice->Visible ? "bttree_visible" : "bttree_invisible", 18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(NameOrUnnamed(Slice->Name), 36, false, 18);
}

void TKorvaneTreeEntry_QGS_SliceFile::DblClick(QPoint point) {
  if (InColourZone(point.x(), ContentLeft))
    Events().CallNotify("laminor_menu_changecolor", nullptr);
  if (point.x() > ClientWidth - 18) Events().CallNotify("laminor_menu_closeselected", nullptr);
}

bool TKorvaneTreeEntry_QGS_SliceFile::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  bool handled = false;
  if (Slice != nullptr && button == mbLeft && InVisibilityZone(point.x(), ContentLeft)) {
    // Toggles this one slice, whatever else is selected; the popup's show and hide entries are for
    // the selection.
    Slice->Visible = !Slice->Visible;
    RepaintRows(GetHandler());
    handled = true;
  }
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatetoolbuttonstatus");
  Events().CallSimple("dorender");
  return handled;
}

void TKorvaneTreeEntry_QGS_SliceFile::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "laminor");
  if (Section == nullptr) return;
  Events().CallIntValue("laminor_setslicetree", Section->GetTreeID());
  Events().CallIntValue("laminor_setcurrentslice", Slice != nullptr ? Slice->GetID() : 0);
  Events().CallSimple("laminor_updatecurrentslice");
  Section->ReadSelectionFromTree();
  Events().CallSimple("laminor_updatetoolbuttonstatus");
  Events().CallSimple("dorender");
}

void TKorvaneTreeEntry_QGS_SliceFile::Changed() {
  if (Slice == nullptr) return;
  if (Section != nullptr) Section->ReadSelectionFromTree();
  Events().CallSimple("laminor_updatetoolbuttonstatus");
}

bool TKorvaneTreeEntry_QGS_SliceFile::AddDragItems(TDragDropHandler* handler) {
  if (Slice == nullptr) return false;
  // The tree is reached through the parent group, so a slice without one is dragged with tree ID
  // 0.
  const int32_t treeID = Slice->GetParent() != nullptr ? Slice->GetParent()->GetTree().GetID() : 0;
  handler->AddItem(new TDragDropItem_QGS_SliceFile(Slice->GetID(), treeID));
  return true;
}

bool TKorvaneTreeEntry_QGS_SliceFile::AcceptsDrop(TDragDropHandler* handler) {
  // Tested against the containing group, because Drop passes the items on to the parent row.
  return Slice == nullptr || AcceptsInto(handler, Slice->GetParent());
}

void TKorvaneTreeEntry_QGS_SliceFile::Drop(TDragDropHandler* handler) {
  std::unique_ptr<TSliceObject> request;
  // Runs backwards because deleting an item moves the later ones down. As a result the mesh IDs
  // are added in reverse: parts 1, 2, 3 go in as 3, 2, 1.
  for (int32_t i = handler->GetItemCount() - 1; i >= 0; --i)
    if (auto* part = dynamic_cast<TDragDropItem_QGM_Mesh*>(handler->GetItem(i))) {
      if (request == nullptr) request = std::make_unique<TSliceObject>();
      request->AddMeshID(part->PartID);
      // The part is taken out of the drag so that the parent's Drop does not put it into a second
      // slicing request. Its ID has to be read before this call.
      handler->DeleteItem(i);
    }
  if (request != nullptr && Slice != nullptr && Slice->GetParent() != nullptr)
    SendSliceRequest(request, Slice->GetParent()->GetID());
  // The remaining slices and groups are handled by the parent row. This stays the last step
  // because that drop rebuilds the rows.
  if (GetParent() != nullptr) GetParent()->Drop(handler);
}

void TKorvaneTreeEntry_QGS_SliceFile::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (Slice == nullptr) return;
  // The zones are tested in turn and a later hit replaces the earlier text. On a narrow row with
  // ContentLeft 40 and ClientWidth 70, x = 65 lies in the visibility zone and in the right-hand
  // one (from 53), and the remove hint wins.
  const int x = point.x();
  if (InColourZone(x, ContentLeft)) hint = Tr("TREEHINT_CHANGESLICECOLOR");
  if (InVisibilityZone(x, ContentLeft))
    hint = Tr(Slice->Visible ? "TREEHINT_HIDESLICE" : "TREEHINT_SHOWSLICE");
  if (x > ClientWidth - 18) hint = Tr("TREEHINT_REMOVESLICE");
}

void TKorvaneTreeEntry_QGS_SliceFile::CreateNewGroupClick() {
  std::string name;
  if (!AskNewGroupName(name)) return;
  // The new group becomes a sibling of the slice, inside the group that contains it. The slice
  // itself is not moved into it.
  if (Slice != nullptr && Slice->GetParent() != nullptr && !name.empty())
    Slice->GetParent()->AddGroup(name);
  if (Section != nullptr) Section->Rebuild();
}

void TKorvaneTreeEntry_QGS_SliceFile::RenameClick() {
  if (Slice == nullptr) return;
  std::string name = Slice->Name;
  if (!TranslatedInputQuery(WithName(Tr("LAMINOR_RENAMESLICE_TITLE"), Slice->Name),
                            Tr("LAMINOR_RENAMESLICE_PROMPT"), name))
    return;
  Slice->Name = name;
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("dorender");
  RepaintRows(GetHandler());
}

void TKorvaneTreeEntry_QGS_SliceFile::MouseUp(QMenu* popup) {
  // Fills the popup just for the focused row, so with several rows selected the others add
  // nothing.
  if (Slice == nullptr || GetHandler()->GetFocusedEntry() != this) return;
  TRowMenu menu(popup, GetHandler());
  menu.Callback("POPUP_LAMINOR_CREATE_NEW_GROUP", "tool_newslicegroup",
                [this](TObject*) { CreateNewGroupClick(); });
  TQGS_SliceTreeGroup* parent = Slice->GetParent();
  // Asks the root group, so the entry appears when the tree has a group anywhere, even if this
  // slice's own group has no subgroups.
  if (parent != nullptr && parent->GetTree().GetRootGroup().GetGroupCount() > 0)
    menu.Event("laminor_menu_removeemptygroups", "POPUP_LAMINOR_REMOVE_EMPTY_GROUPS",
               "tool_removeemptygroups");
  menu.Separator();
  menu.Event("laminor_menu_openslicefile", "POPUP_LAMINOR_OPEN", "slice_addslice");
  menu.Event("laminor_menu_closeselected", "POPUP_LAMINOR_REMOVE", "slice_removeslice");
  menu.Separator();
  menu.Event("laminor_menu_duplicate", "POPUP_LAMINOR_DUPLICATE", "slice_duplicate");
  menu.Separator();
  menu.Callback("POPUP_LAMINOR_RENAME", "slice_rename", [this](TObject*) { RenameClick(); });
  menu.Event("laminor_menu_changecolor", "POPUP_LAMINOR_CHANGECOLOR", "slice_changecolor");
  menu.Separator();
  menu.Event("laminor_menu_showselected", "POPUP_LAMINOR_SHOWSELECTED", "slice_showselected");
  menu.Event("laminor_menu_hideselected", "POPUP_LAMINOR_HIDESELECTED", "slice_hideselected");
  menu.Event("laminor_menu_hideunselected", "POPUP_LAMINOR_HIDEUNSELECTED", "slice_hideunselected");
  menu.Separator();
  // The helper returned here adds to the submenu, while "menu" keeps adding to the popup. The two
  // entries below stay visible when they do not apply and are merely disabled.
  TRowMenu extended = menu.Submenu("POPUP_LAMINOR_EXTENDED", "tool_emptyicon");
  extended.Event("laminor_menu_mirror", "POPUP_LAMINOR_SLICE_MIRROR", "slice_mirror");
  extended.Event("laminor_menu_cleargrouping", "POPUP_LAMINOR_CLEAR_GROUPING", "slice_cleargrouping")
      ->setEnabled(Slice->GetManagerEntry().GetSliceFile().IsGrouped());
  // Merging needs at least two focused slices: a count of 1 disables the entry and 2 enables it. A
  // slice without a parent group has no tree to count in, so the entry is disabled.
  extended.Event("laminor_menu_mergeslices", "POPUP_LAMINOR_MERGESLICES", "slice_merge")
      ->setEnabled(parent != nullptr && parent->GetTree().GetFocusedCount() > 1);
}
