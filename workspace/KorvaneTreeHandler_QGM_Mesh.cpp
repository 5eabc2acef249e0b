// The model-tree rows of the parts scenes.
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"

#include "workspace/KorvaneTreeHandler_Option.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/KorvaneEngine.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "workspace/KorvaneEngineHandler.h"

#include <QMenu>
#include <QTreeView>

#include <cmath>
#include <cstdio>

namespace {

// Rows are kept in step with the scene by mark and sweep: the children are tagged Unvisited, each
// one still backed by an object is tagged Visited, and those left over are removed. Rows that
// survive stay the same objects, so what they hold, such as their selection, outlives a rebuild.
constexpr uintptr_t Unvisited = 0;
constexpr uintptr_t Visited = 1;

TModuleEventHandler& Events() { return ModuleEventHandler(); }

// The icon zones of a row, from the left edge of its content.
bool InColourZone(int x, int left) { return x > left && x < left + 18; }
// Both bounds are exclusive. With left at 40 the colour zone covers x 41 to 57 and this one 61 to
// 77, so a click on 58 to 60 hits neither. Paint, MouseDown, DblClick and GetHint depend on the
// same offsets and must change together.
bool InVisibilityZone(int x, int left) { return x > left + 20 && x < left + 38; }

// Asks the view to lay out and draw the rows again without adding or removing any; a handler
// without a model is left alone.
void RepaintRows(TKorvaneTreeHandler* handler) {
  if (TKorvaneTreeModel* model = handler->GetTree()) emit model->layoutChanged();
}

// Runs the action under the handler's update and selection locks, released also on failure.
template <class TAction>
void UnderLocks(TKorvaneTreeHandler* handler, TAction action) {
  // The release object is built after both locks are taken, and its destructor gives them back in
  // reverse order, the selection lock first. The action runs inside that scope, so the locks are
  // gone by the time the caller goes on.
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
  // Marks only the option rows, so other kinds of rows below the part are neither tagged nor swept
  // here.
  row->SetChildrenTag<TKorvaneTreeOptionEntry>(Unvisited);
  TModuleOptionHandler& options = part->GetModuleOptions();
  for (int32_t i = 0; i < options.GetOptionCount(); ++i) {
    TModuleOption* option = options.GetOption(i);
    // An existing row is looked up by the option's id, so an option that is still there keeps its
    // row and only gets a Refresh.
    auto* optionRow = row->FindChild<TKorvaneTreeOptionEntry>(static_cast<uintptr_t>(option->GetId()));
    if (optionRow == nullptr) {
      optionRow = CreateOptionRow(option->GetClass().GetOptionType(), handler, option);
      // An option type without a registered row class is passed over; nothing was added for it, so
      // there is nothing to tag.
      if (optionRow == nullptr) continue;
      handler->AddEntry(optionRow, row);
    }
    optionRow->Tag = Visited;
    optionRow->Refresh();
  }
  // What is still Unvisited belongs to an option the part no longer has.
  row->RemoveChildrenWithTag<TKorvaneTreeOptionEntry>(Unvisited);
}

// Brings the rows below one entry in line with one group and calls itself for each subgroup, so
// every level marks and sweeps its own children. Lookup covers the direct children of the entry: a
// part moved from group A to group B gets a new row below B, and its old row is swept when A is
// processed.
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
    // The tag must be set before the sweep at the end of this level; the recursive call tags only
    // the rows below this one.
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
    // Here the scene decides: the row takes over the part's selection. The comparison avoids
    // setting a state the row already has.
    if (row->IsSelected() != part->Selected) row->SetSelected(part->Selected);
    row->Tag = Visited;
    SynchroniseOptions(handler, row, part);
  }
  // The sweep names the two row classes made here, so rows of another class below the entry stay
  // although they were tagged Unvisited too.
  entry->RemoveChildrenWithTag<TKorvaneTreeEntry_QGM_Mesh>(Unvisited);
  entry->RemoveChildrenWithTag<TKorvaneTreeEntry_QGM_MeshGroup>(Unvisited);
}

// Carries the selection from the rows to the parts, the opposite way to RefreshSelection. A
// selected group row selects everything in its group and its child rows are not looked at; below
// an unselected group row each part row decides for itself.
void ApplySelection(TKorvaneTreeEntry* entry) {
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* groupRow = dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(child)) {
      if (groupRow->IsSelected())
        groupRow->GetGroup()->SetSelectedRecursive(true);
      else
        ApplySelection(groupRow);
    } else if (auto* partRow = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(child)) {
      // A part that already agrees with its row raises no events, so repeated calls with an
      // unchanged selection cost only the walk through the rows.
      if (partRow->IsSelected() == partRow->GetPart()->Selected) continue;
      partRow->GetPart()->SetSelected(partRow->IsSelected());
      Events().CallSimple("default_updatemenucheckboxes");
      Events().CallSimple("showinformation");
      Events().CallSimple("dorender");
      Events().CallSimple("default_bauteilhassomehowchanged");
    }
  }
}

// Carries the selection from the parts to the rows. Group rows are deselected, because a group row
// left selected would make the next ApplySelection select every part of its group again.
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
  // A child is tested before its own children, so with TRow as the group row an outer group is
  // found before the groups inside it. Only group rows are descended into; rows below a part are
  // not searched.
  for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = entry->GetChild(i);
    if (auto* row = dynamic_cast<TRow*>(child); row != nullptr && row->Matches(static_cast<uintptr_t>(id)))
      return row;
    if (dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(child) != nullptr)
      if (TRow* found = FindRow<TRow>(child, id)) return found;
  }
  return nullptr;
}

// Once a row is selected, every row counted below it counts as well, whether selected itself or
// not. A selected group row with two unselected, childless part rows gives 3; the same group row
// unselected gives 0. The entry passed in is not counted.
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
  // Without a target there is nothing a group could be moved into, so the drag is not refused.
  // Dragged parts are skipped by the cast below, since only a group can hold the target.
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
  // Items of other kinds are skipped. A drag made up only of those returns false, and the Drop
  // methods then leave without rebuilding rows or changing the selection.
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

std::string Tr(const char* key) { return StringResources().GetString(key); }

// A missing setting counts as switched on.
bool HighlightsInvalidParts() {
  return ConfigHandler().GetBoolDefault("setting_general", "highlightinvalidparts", true);
}

// Popup items: an event item with its caption key and the module icon of the name.
class TRowMenu {
public:
  TRowMenu(QMenu* menu, TKorvaneTreeHandler* handler) : Menu(menu), Handler(handler) {}

  // The icon is optional: the empty default leaves the item without one. The item is returned so
  // that the caller can still set its tag or check mark.
  TWorkAroundMenuItem* Event(const char* eventName, const char* captionKey, const char* icon = "") {
    auto* item = new TMenuEventResourceItem(Menu, eventName, captionKey);
    return Add(item, icon);
  }
  TWorkAroundMenuItem* Callback(const char* captionKey, const char* icon,
                                TMenuClickMethod method) {
    return Add(new TMenuCallbackItem(Menu, std::move(method), Tr(captionKey)), icon);
  }
  // A separator is an event item with an empty event name and a dash as its caption.
  void Separator() { Menu->addAction(new TMenuEventResourceItem(Menu, "", "-")); }
  // A plain item with a translated caption that opens the returned menu.
  TRowMenu Submenu(const char* captionKey, const char* icon, TWorkAroundMenuItem*& item) {
    // The item is handed back through the reference for callers that need it later, while the
    // returned TRowMenu fills the new menu. That helper holds just two pointers, so returning it
    // by value is cheap and the menu outlives it.
    item = new TWorkAroundMenuItem(Menu);
    item->setText(QString::fromStdString(Tr(captionKey)));
    auto* menu = new QMenu();
    item->setMenu(menu);
    // The menu goes with its item, which the popup frees when it is cleared.
    QObject::connect(item, &QObject::destroyed, [menu] { delete menu; });
    Add(item, icon);
    return TRowMenu(menu, Handler);
  }

private:
  TWorkAroundMenuItem* Add(TWorkAroundMenuItem* item, const char* icon) {
    // An unknown icon name, or a handler without an icon list, leaves the item without an icon;
    // the item is added to the menu in either case.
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

}  // namespace

// The fraction is rounded to a whole percentage, not cut off: 0.29 as a float times 100 is
// slightly below 29 and still gives "(29%) ". With the default rounding mode an exact half goes to
// the even number, so 0.125 gives 12. A part named Cube at full detail reads "(100%) Cube ",
// trailing space included.
std::string PartRowCaption(float levelOfDetail, const std::string& name) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "(%d%%) ",
                static_cast<int>(std::nearbyint(static_cast<double>(levelOfDetail) * 100)));
  return percent + name + " ";
}

// Compares byte by byte, with only the letters A to Z folded to lower case. "Part" and "part" are
// equal, "part10" comes before "part2" because '1' is less than '2', and "Ab" comes before "abc"
// because a name that is the start of a longer one goes first.
int32_t CompareRowNames(const std::string& a, const std::string& b) {
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const auto lower = [](char c) {
      // Bytes are compared unsigned, so those of 128 and above, as in UTF-8 names with accents,
      // sort after the ASCII characters whether or not char is signed.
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

// The row keeps the tree's UUID instead of a pointer and looks it up on each call. Once the tree
// or the tree handler is gone the result is null, which callers have to check.
TQGM_MeshTree* TKorvaneTreeEntry_QGM_Mesh_BaseEntry::FindTree() const {
  TQGM_MeshTreeHandler* trees = FindMeshTreeHandler();
  return trees != nullptr ? trees->FindTreeByUUID(TreeUUID) : nullptr;
}

// Brings the rows below this entry up to date with the tree. Without a tree the existing rows stay
// as they are.
void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::Rebuild() {
  TQGM_MeshTree* tree = FindTree();
  if (tree == nullptr) return;
  // The stored id is taken over again from the tree found by UUID, because the order of the
  // sections compares this stored value.
  TreeID = tree->GetID();
  UnderLocks(GetHandler(), [&] { Synchronise(GetHandler(), this, this, tree->GetRootGroup()); });
  // Rows that stayed may show a new name or icon: they are drawn again.
  RepaintTree();
}

// Asks the tree itself and not the stored id; 0 stands for a tree that can't be found.
int32_t TKorvaneTreeEntry_QGM_Mesh_BaseEntry::GetMeshTreeID() {
  TQGM_MeshTree* tree = FindTree();
  return tree != nullptr ? tree->GetID() : 0;
}

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::ApplyNodeSelection() { ApplySelection(this); }

// The entry's own selection is cleared as well, so that afterwards only part rows can be selected
// among the rows handled here.
void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::Refresh() {
  RefreshSelection(this);
  SetSelected(false);
}

// A part without a row, for example id 0, takes the focus away from the tree. The row selection is
// then passed on to the parts explicitly, after the locks are released. If nothing had the focus,
// nothing happens.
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

// The second argument has no effect here: the row of the part is selected whichever option is
// named.
void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::SelectPartOption(int32_t partId, int32_t) {
  SelectPart(partId);
}

// Uses Select where SelectPart uses SelectNode, and a missing row leaves the focus and the
// selection as they were.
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

void TKorvaneTreeEntry_QGM_Mesh_BaseEntry::ExpandGroup(int32_t groupId) {
  if (auto* row = FindRow<TKorvaneTreeEntry_QGM_MeshGroup>(this, groupId))
    GetHandler()->ExpandEntry(row);
}

// Starts with no selected ancestor, so the selection of this entry itself does not make its
// children count.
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

// The right edge is remembered at every paint, because DblClick and GetHint receive only a point
// and measure their zones from it. The room kept free to the right of the caption is 18 for one
// icon and 36 when the close icon is drawn too.
void TKorvaneTreeEntry_Section_QGM_Meshes::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_parts", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_open", 18, 1, true, 0xFFFFFF);
  if (Removable) painter.DrawIcon("bttree_close", 36, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 18, true, Removable ? 36 : 18);
}

void TKorvaneTreeEntry_Section_QGM_Meshes::DblClick(QPoint point) {
  // The zones are measured from the right edge of the tree's client area.
  const int width = ClientWidth;
  // With a width of 200, x from 183 on adds a part and x from 165 to 182 deletes the section. A
  // section that can't be removed has no close icon, and its second zone does nothing.
  if (point.x() > width - 18)
    Events().CallNotify("default_addbauteil", nullptr);
  else if (Removable && point.x() > width - 36)
    Events().CallNotify("default_deletesection", nullptr);
}

// The outer context comes first: the parent row is made current, then the module, the tree and its
// root group. The current part is reset to 0, because a section stands for no single part. The
// information and the picture are refreshed last, when the selection has reached the parts.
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

// Sections are ordered by tree id; 0 against any other kind of row leaves that order undecided
// here.
int32_t TKorvaneTreeEntry_Section_QGM_Meshes::CompareTo(TKorvaneTreeEntry* other) {
  auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(other);
  if (section == nullptr) return 0;
  return GetTreeID() < section->GetTreeID() ? -1 : GetTreeID() > section->GetTreeID() ? 1 : 0;
}

void TKorvaneTreeEntry_Section_QGM_Meshes::MouseUp(QMenu* popup) {
  // The parent puts its items into the same popup first, so the entries of the section follow
  // below them.
  if (GetParent() != nullptr) GetParent()->MouseUp(popup);
  TRowMenu menu(popup, GetHandler());
  menu.Event("default_menu_createnewgroup", "POPUP_DEFAULT_CREATENEWGROUP", "tool_newpartgroup");
  if (TQGM_MeshTree* tree = FindTree();
      tree != nullptr && tree->GetRootGroup()->GetSubgroupCount() > 0)
    menu.Event("default_menu_removeemptygroups", "POPUP_DEFAULT_REMOVEEMPTYGROUPS",
               "tool_removeemptygroups");
  menu.Separator();
  menu.Event("default_addbauteil", "POPUP_DEFAULT_ADDPART", "tool_addpart");
  menu.Event("default_exportplatform", "POPUP_DEFAULT_EXPORT_PLATFORM", "export");
}

// An empty hint means there is nothing to show at this point; only the zone of the add icon has a
// text.
void TKorvaneTreeEntry_Section_QGM_Meshes::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (point.x() > ClientWidth - 18) hint = Tr("TREEHINT_ADDMESH");
}

void TKorvaneTreeEntry_Section_QGM_Meshes::Drop(TDragDropHandler* handler) {
  TQGM_MeshTree* tree = FindTree();
  // DropInto does the moving inside this condition, so it runs only when the tree was found. The
  // rows are rebuilt afterwards, since the moved items need rows at their new place before the
  // section is selected.
  if (tree == nullptr || !DropInto(handler, tree->GetRootGroup()->GetID())) return;
  Rebuild();
  Events().CallIntValue("default_setmeshtree", tree->GetID());
  SelectNode();
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGM_MeshGroup::TKorvaneTreeEntry_QGM_MeshGroup(
    TKorvaneTreeHandler* handler, IQGM_KorvaneTreeMeshInterface* owner, TQGM_MeshTreeGroup* group)
    : TKorvaneTreeEntry(handler), Group(group), Owner(owner) {
  // The group points back to its row. A newer row for the same group simply takes the link over.
  Group->TreeEntry = this;
}

TKorvaneTreeEntry_QGM_MeshGroup::~TKorvaneTreeEntry_QGM_MeshGroup() {
  // The link is cleared only if it still leads to this row. When a group moves below another
  // parent, its new row may already be registered by the time the old one is swept, and that link
  // must survive.
  if (Group != nullptr && Group->TreeEntry == this) Group->TreeEntry = nullptr;
}

// A row without a group matches no key, not even 0.
bool TKorvaneTreeEntry_QGM_MeshGroup::Matches(uintptr_t key) {
  return Group != nullptr && key == static_cast<uintptr_t>(Group->GetID());
}

void TKorvaneTreeEntry_QGM_MeshGroup::Paint(TKorvaneTreePainter& painter) {
  if (Group == nullptr) return;
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_partgroup", 0, 1, false, 0xFFFFFF);
  // State 1 is visible and 2 invisible; every other value is drawn as mixed.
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
  // Only a fully visible group is hidden. A hidden or a mixed one becomes visible, so a mixed
  // group needs two clicks to disappear.
  Group->ApplyVisibility(Group->GetVisibilityState() == 1 ? 2 : 1);
  RepaintRows(GetHandler());
  Events().CallSimple("showinformation");
  Events().CallSimple("dorender");
  // True reports the click as handled; the other cases return false.
  return true;
}

void TKorvaneTreeEntry_QGM_MeshGroup::DblClick(QPoint point) {
  if (Group == nullptr) return;
  // Of the two zones the left one is tested first. Nothing is passed along with the events, so
  // they do not say which group was clicked.
  if (InColourZone(point.x(), ContentLeft))
    Events().CallNotify("default_changecolorgroup", nullptr);
  else if (point.x() > ClientWidth - 18)
    Events().CallNotify("default_deletegroup", nullptr);
}

// Makes the group current, with no current part. The tree is announced before the group, and the
// row selection goes to the parts after both. The closing events are raised even if no part
// changed its selection.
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

// Groups sort among themselves by name and come before parts. The part row's CompareTo returns the
// mirrored value, and the two must stay opposite for the order to be consistent.
int32_t TKorvaneTreeEntry_QGM_MeshGroup::CompareTo(TKorvaneTreeEntry* other) {
  if (auto* group = dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(other))
    return CompareRowNames(Group->Name, group->Group->Name);
  return dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(other) != nullptr ? -1 : 0;
}

bool TKorvaneTreeEntry_QGM_MeshGroup::AddDragItems(TDragDropHandler* handler) {
  if (Group == nullptr) return false;
  // The drag item carries ids and not pointers; the drop hands them to the tree handler, which
  // finds the group again.
  handler->AddItem(new TDragDropItem_QGM_MeshGroup(Group->GetID(), Group->GetTree()->GetID()));
  return true;
}

// Refuses a drag that would put a group into itself or into one of the groups inside it.
bool TKorvaneTreeEntry_QGM_MeshGroup::AcceptsDrop(TDragDropHandler* handler) {
  return Group != nullptr && !DragHoldsGroup(handler, Group);
}

void TKorvaneTreeEntry_QGM_MeshGroup::Drop(TDragDropHandler* handler) {
  if (Group == nullptr || !DropInto(handler, Group->GetID())) return;
  if (Owner != nullptr) {
    // The owner rebuilds all its rows, not only those below this group, because the dragged items
    // also leave a row behind at their old place.
    Owner->Rebuild();
    Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  }
  SelectNode();
}

void TKorvaneTreeEntry_QGM_MeshGroup::MouseUp(QMenu* popup) {
  // Only the focused row fills the popup; for any other row it stays unchanged.
  if (Group == nullptr || Group->GetTree() == nullptr || GetHandler()->GetFocusedEntry() != this)
    return;
  TRowMenu menu(popup, GetHandler());
  menu.Event("default_menu_createnewgroup", "POPUP_DEFAULT_CREATENEWGROUP", "tool_newpartgroup");
  menu.Event("default_deletegroup", "POPUP_DEFAULT_REMOVE", "tool_removepartgroup");
  if (Group->GetTree()->GetRootGroup()->GetSubgroupCount() > 0)
    menu.Event("default_menu_removeemptygroups", "POPUP_DEFAULT_REMOVEEMPTYGROUPS",
               "tool_removeemptygroups");
  menu.Event("default_addbauteil", "POPUP_DEFAULT_ADDPART", "tool_addpart");
  menu.Separator();
  menu.Event("default_renamegroup", "POPUP_DEFAULT_RENAME", "tool_renamegroup");
  menu.Event("default_changecolorgroup", "POPUP_DEFAULT_CHANGECOLOR", "tool_changegroupcolor");
  menu.Separator();
  // Visibility 1 shows every part of the group, 2 hides them.
  const auto applyVisibility = [this](int32_t visibility) {
    // Builds the click handler with its visibility fixed. The group is tested again when the item
    // is clicked, since the check at the top of MouseUp only holds for the moment the menu is
    // built.
    return [this, visibility](TObject*) {
      if (Group == nullptr) return;
      Group->ApplyVisibility(visibility);
      RepaintRows(GetHandler());
      Events().CallSimple("showinformation");
      Events().CallSimple("dorender");
    };
  };
  menu.Callback("POPUP_DEFAULT_SHOWGROUP", "tool_showgroup", applyVisibility(1));
  menu.Callback("POPUP_DEFAULT_HIDEGROUP", "tool_hidegroup", applyVisibility(2));
}

void TKorvaneTreeEntry_QGM_MeshGroup::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (Group == nullptr) return;
  if (InVisibilityZone(point.x(), ContentLeft))
    hint = Tr(Group->GetVisibilityState() == 1 ? "TREEHINT_HIDEGROUP" : "TREEHINT_SHOWGROUP");
  // The remove zone is tested last and replaces the visibility text where a very narrow row lets
  // the two overlap.
  if (point.x() > ClientWidth - 18) hint = Tr("TREEHINT_REMOVEMESHGROUP");
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeEntry_QGM_Mesh::TKorvaneTreeEntry_QGM_Mesh(TKorvaneTreeHandler* handler,
                                                       IQGM_KorvaneTreeMeshInterface* owner,
                                                       TQGM_MeshTreeMesh* part)
    : TKorvaneTreeEntry(handler), Part(part), Owner(owner) {
  // The same back link as for groups: the most recently made row of a part owns it, and the
  // destructor clears it only while it is still its own.
  Part->TreeEntry = this;
}

TKorvaneTreeEntry_QGM_Mesh::~TKorvaneTreeEntry_QGM_Mesh() {
  if (Part != nullptr && Part->TreeEntry == this) Part->TreeEntry = nullptr;
}

// The part number decides the order; a row without a part falls back to 100.
int32_t TKorvaneTreeEntry_QGM_Mesh::GetSortOrder() {
  return Part != nullptr ? Part->GetPartNumber() : 100;
}

bool TKorvaneTreeEntry_QGM_Mesh::Matches(uintptr_t key) {
  return Part != nullptr && key == static_cast<uintptr_t>(Part->GetID());
}

// Needs a part. Paint returns before calling this when there is none, and any other caller has to
// check too.
std::string TKorvaneTreeEntry_QGM_Mesh::GetCaption() const {
  return PartRowCaption(Part->GetMeshEntry()->GetLODFraction(), Part->Name);
}

void TKorvaneTreeEntry_QGM_Mesh::Paint(TKorvaneTreePainter& painter) {
  if (Part == nullptr) return;
  ContentLeft = painter.GetContentRect().left();
  ClientWidth = painter.GetContentRect().right();
  // The icon is drawn in the part's own colour, and a double click in the same zone changes that
  // colour.
  painter.DrawIcon("bttree_bauteil", 0, 1, false, Part->GetColor());
  // Both marks use the position of the part icon and must follow it to stay visible. With both
  // present the one for several shells is drawn last, on top. A shell count that isn't known yet
  // counts as 0 and gives no mark.
  if (HighlightsInvalidParts()) {
    // A part whose checks still wait shows neither mark until they are done.
    if (Part->GetMeshEntry()->GetShownSolidity() == false)
      painter.DrawIcon("bttree_invalidpart", 0, 1, false, 0xFFFFFF);
    if (Part->GetMeshEntry()->GetShownShellCount().value_or(0) > 1)
      painter.DrawIcon("bttree_multipleshells", 0, 1, false, 0xFFFFFF);
  }
  painter.DrawIcon(Part->Visible ? "bttree_visible" : "bttree_invisible", 18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 36, false, 18);
}

bool TKorvaneTreeEntry_QGM_Mesh::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  if (Part == nullptr || button != mbLeft || !InVisibilityZone(point.x(), ContentLeft))
    return false;
  // Flips this one part. Hidden and selected are separate states, so the selection is left as it
  // is.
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
  // The parent and the module are already current at this point; without an owner there is no tree
  // to announce and the row stops here.
  if (Owner == nullptr) return;
  Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  // Passes the selection on before naming the current part. If that changes a part, ApplySelection
  // raises the information event itself, which is why only the drawing is requested below.
  Owner->ApplyNodeSelection();
  if (Part != nullptr) Events().CallIntValue("default_setcurrentmesh", Part->GetID());
  Events().CallSimple("dorender");
}

// Called by a row below when it gets the focus. The call climbs to the outermost row first, so the
// wider context is set before the tree and the part. Unlike Focused it leaves the selection alone
// and draws nothing.
void TKorvaneTreeEntry_QGM_Mesh::MakeCurrent() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  if (Owner == nullptr || Part == nullptr) return;
  Events().CallIntValue("default_setmeshtree", Owner->GetMeshTreeID());
  Events().CallIntValue("default_setcurrentmesh", Part->GetID());
}

// A change of the row's selection without a focus change reaches the parts this way; the owner
// compares all its rows, not just this one.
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
  // The test uses the group that holds the part, because Drop passes the items on to the parent
  // row and they end up in that group, beside this part.
  return Part != nullptr && !DragHoldsGroup(handler, Part->GetOwnerGroup());
}

void TKorvaneTreeEntry_QGM_Mesh::Drop(TDragDropHandler* handler) {
  if (GetParent() != nullptr) GetParent()->Drop(handler);
}

namespace {

// An export entry has no icon. The table order is the order in the submenu.
struct TPopupEvent {
  const char* Event;
  const char* CaptionKey;
};

const TPopupEvent ExportEntries[] = {
    {"default_export3mf", "POPUP_DEFAULT_EXPORT_3MF"},
    {"default_exportstl", "POPUP_DEFAULT_EXPORT_STL"},
    {"default_exportasciistl", "POPUP_DEFAULT_EXPORT_ASCIISTL"},
    {"default_exportascolorstl", "POPUP_DEFAULT_EXPORT_COLORSTL"},
    {"default_exportgts", "POPUP_DEFAULT_EXPORT_GTS"},
    {"default_exportamf", "POPUP_DEFAULT_EXPORT_AMF"},
    {"default_exportx3d", "POPUP_DEFAULT_EXPORT_X3D"},
    {"default_exportx3db", "POPUP_DEFAULT_EXPORT_X3DB"},
    {"default_export3ds", "POPUP_DEFAULT_EXPORT_3DS"},
    {"default_exportqcm", "POPUP_DEFAULT_EXPORT_QCM"},
    {"default_exportobj", "POPUP_DEFAULT_EXPORT_OBJ"},
    {"default_exportply", "POPUP_DEFAULT_EXPORT_PLY"},
    {"default_exportvrml", "POPUP_DEFAULT_EXPORT_VRML"},
    {"default_slice_export", "POPUP_DEFAULT_EXPORT_SLICE"},
    {"default_exportzephra", "POPUP_DEFAULT_EXPORT_ZEPHRA"},
};

struct TLevelOfDetailEntry {
  const char* CaptionKey;
  // Travels on the menu item to the one event that all entries share. The tags 1 to 100 repeat the
  // number in their caption key, while the keys ending in 01 and 05 use 1000 and 5000, which keeps
  // them distinct from 1 and 5.
  int32_t Tag;
};

const TLevelOfDetailEntry LevelOfDetailEntries[] = {
    {"MENU_DEFAULT_TRIANGLEREDUCTION_01", 1000}, {"MENU_DEFAULT_TRIANGLEREDUCTION_05", 5000},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_1", 1},     {"MENU_DEFAULT_TRIANGLEREDUCTION_2", 2},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_5", 5},     {"MENU_DEFAULT_TRIANGLEREDUCTION_10", 10},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_20", 20},   {"MENU_DEFAULT_TRIANGLEREDUCTION_50", 50},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_75", 75},   {"MENU_DEFAULT_TRIANGLEREDUCTION_100", 100},
};

}  // namespace

// Fills the popup from top to bottom, so the order of the calls is the order on screen. The
// entries up to the show and hide group need only the part; the ones after that also need its tree
// and an engine that permits them.
void TKorvaneTreeEntry_QGM_Mesh::MouseUp(QMenu* popup) {
  if (Part == nullptr) return;
  TRowMenu menu(popup, GetHandler());
  if (GetHandler()->GetFocusedEntry() == this)
    menu.Event("default_menu_createnewgroup", "POPUP_DEFAULT_CREATENEWGROUP", "tool_newpartgroup");
  if (Part->GetOwnerGroup() != nullptr && Part->GetOwnerGroup()->GetSubgroupCount() > 0)
    menu.Event("default_menu_removeemptygroups", "POPUP_DEFAULT_REMOVEEMPTYGROUPS",
               "tool_removeemptygroups");
  menu.Separator();
  menu.Event("default_addbauteil", "POPUP_DEFAULT_ADDPART", "tool_addpart");
  menu.Event("default_deletebauteil", "POPUP_DEFAULT_REMOVE", "tool_removepart");
  menu.Separator();
  // Receives the item of each submenu in turn and is overwritten by the next one; only the extras
  // item is needed later and has its own variable.
  TWorkAroundMenuItem* item = nullptr;
  TRowMenu exports = menu.Submenu("POPUP_DEFAULT_EXPORT", "export", item);
  for (const TPopupEvent& e : ExportEntries) exports.Event(e.Event, e.CaptionKey);
  menu.Event("default_clonemodel", "POPUP_DEFAULT_DUPE", "tool_duplicate");
  menu.Separator();
  menu.Event("default_renamemodel", "POPUP_DEFAULT_RENAME", "tool_renamepart");
  menu.Event("default_changecolor", "POPUP_DEFAULT_CHANGECOLOR", "tool_changecolor");
  menu.Separator();
  TRowMenu levels = menu.Submenu("MENU_DEFAULT_TRIANGLEREDUCTION", "tool_trianglereduction", item);
  for (const TLevelOfDetailEntry& level : LevelOfDetailEntries)
    levels.Event("default_setlod", level.CaptionKey)->Tag = level.Tag;
  TWorkAroundMenuItem* triangles =
      menu.Event("default_showtrianglemesh", "POPUP_DEFAULT_SHOWTRIANGLEMESH");
  triangles->setCheckable(true);
  // The check mark is read from the part when the popup is built.
  triangles->setChecked(Part->GetShowTriangleMesh());
  menu.Separator();
  menu.Event("default_showselected", "POPUP_DEFAULT_SHOWSELECTED", "tool_showselected");
  menu.Event("default_hideselected", "POPUP_DEFAULT_HIDESELECTED", "tool_hideselected");
  menu.Event("default_hideunselected", "POPUP_DEFAULT_HIDEUNSELECTED", "tool_hideunselected");
  menu.Separator();
  TQGM_MeshTree* tree = Part->GetTree();
  if (tree == nullptr) return;
  // The engine the scene names; no name means the current engine.
  TKorvaneEngine* engine = KorvaneEngineHandler().FindEngine(tree->EngineID, false);
  // Without an engine, or if it does not allow operation 1, the menu ends here and keeps what was
  // added so far.
  if (engine == nullptr || !engine->AllowsOperation(1)) return;
  TRowMenu extended = menu.Submenu("POPUP_DEFAULT_EXTENDED", "tool_emptyicon", item);
  extended.Event("default_invertnormals", "POPUP_DEFAULT_INVERTNORMALS", "tool_invertpart");
  extended.Event("default_mirrormodel", "POPUP_DEFAULT_MIRROR", "tool_mirror");
  TRowMenu units = extended.Submenu("POPUP_DEFAULT_CONVERTUNITS", "tool_inch2mm", item);
  units.Event("default_inchestomm", "POPUP_DEFAULT_INCHESTOMM", "tool_inch2mm");
  units.Event("default_mmtoinches", "POPUP_DEFAULT_MMTOINCHES", "tool_mm2inch");
  TWorkAroundMenuItem* extrasItem = nullptr;
  TRowMenu extras = menu.Submenu("POPUP_DEFAULT_EXTRAS", "tool_emptyicon", extrasItem);
  // The submenu is greyed out while no part of the tree is selected, but it is filled all the
  // same.
  extrasItem->setEnabled(tree->CountSelectedMeshes() > 0);
  extras.Event("default_sliceselected", "POPUP_DEFAULT_SLICESELECTED", "tool_slicepart");
  extras.Event("default_booleanoperation", "MENU_DEFAULT_BOOLEANOPERATIONS", "modul_boolean");
  extras.Separator();
  // Comes last, after the closing separator, so that handlers adding to this item find the
  // built-in entries already in place. They receive the item and not its menu.
  Events().CallNotify("default_addmodulemenu", extrasItem);
}

void TKorvaneTreeEntry_QGM_Mesh::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (Part == nullptr) return;
  const int x = point.x();
  // The tests run one after another and a later hit replaces an earlier text. With the content
  // starting at 180 and a width of 200, x 195 lies in the colour zone and in the remove zone, and
  // the remove text wins.
  if (InColourZone(x, ContentLeft)) hint = Tr("TREEHINT_CHANGEMESHCOLOR");
  if (InVisibilityZone(x, ContentLeft))
    hint = Tr(Part->Visible ? "TREEHINT_HIDEMESH" : "TREEHINT_SHOWMESH");
  if (x > ClientWidth - 18) hint = Tr("TREEHINT_REMOVEMESH");
  // Covers the strip between the icons on both sides: with the content at 20 and a width of 200
  // that is x 59 to 181. A solid part has no hint there.
  if (x > ContentLeft + 38 && x < ClientWidth - 18 && !Part->GetMeshEntry()->IsSolid())
    hint = Tr("KORVANETREE_PARTISINVALID");
}
