// Menu trees: records per module and path, chosen by depth among the active modules, and the Qt
// actions that show them, kept between synchronisations and rewritten only when they change.
#include "shell/ModuleMenuTree.h"

#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "foundation/Config.h"
#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/StringResources.h"
#include "shell/DeferredRelease.h"
#include "shell/ModuleIconList.h"
#include "foundation/QMS_ModuleEvents.h"

namespace {

// Larger than a real child count, so InsertChild clamps it to the end of the list. GetIndex also
// hands it out for a path that is not found.
constexpr int32_t PositionLast = 1000000;

// The default is registered before the option is read, and the option is read anew on each call,
// so a changed setting shows at the next UpdateImages.
bool ShowMenuIcons() {
  ConfigHandler().RegisterDefault("general", "showmenuicons", "1");
  return ConfigHandler().GetBool("general", "showmenuicons");
}

// With two actions present, index 1 inserts before the second. Index 2 or more passes nullptr,
// which makes Qt append.
void InsertAt(QWidget& container, int index, QAction* action) {
  const QList<QAction*> actions = container.actions();
  container.insertAction(index < actions.size() ? actions[index] : nullptr, action);
}

// Splits off the first part of a path: true when a rest follows.
bool SplitPath(const std::string& path, std::string& first, std::string& rest) {
  // "file\open\recent" gives "file" and "open\recent". A path that ends in a backslash returns
  // true with an empty rest, which then counts as a part with an empty name.
  const size_t at = path.find('\\');
  if (at == std::string::npos) {
    first = path;
    rest.clear();
    return false;
  }
  first = path.substr(0, at);
  rest = path.substr(at + 1);
  return true;
}

// Maps a Windows virtual key code to Qt's key, 0 when there is none. Digits and upper-case letters
// have the same codes in both. The ranges below are shifted: 0x74 becomes Key_F1 + 4, which is
// Key_F5. Number pad digits turn into the ordinary digits.
int QtKeyOfVirtualKey(int vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
  if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
  if (vk >= 0x60 && vk <= 0x69) return Qt::Key_0 + (vk - 0x60);
  struct Pair {
    int vk;
    int key;
  };
  static const Pair pairs[] = {
      {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},    {0x0D, Qt::Key_Return},
      {0x1B, Qt::Key_Escape},    {0x20, Qt::Key_Space},  {0x21, Qt::Key_PageUp},
      {0x22, Qt::Key_PageDown},  {0x23, Qt::Key_End},    {0x24, Qt::Key_Home},
      {0x25, Qt::Key_Left},      {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},
      {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert}, {0x2E, Qt::Key_Delete},
      {0x6A, Qt::Key_Asterisk},  {0x6B, Qt::Key_Plus},   {0x6D, Qt::Key_Minus},
      {0x6E, Qt::Key_Period},    {0x6F, Qt::Key_Slash},  {0xBB, Qt::Key_Plus},
      {0xBC, Qt::Key_Comma},     {0xBD, Qt::Key_Minus},  {0xBE, Qt::Key_Period},
  };
  for (const Pair& p : pairs)
    if (p.vk == vk) return p.key;
  return 0;
}

}  // namespace

// Only the bytes A to Z change, so the bytes of UTF-8 characters outside ASCII pass through
// untouched.
std::string MenuPathLowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The low byte is the virtual key, the high bits are the modifiers: 0x4053 is 0x53 ('S') with
// 0x4000, thus Ctrl+S. A key without a Qt counterpart gives an empty sequence, whatever modifiers
// are set.
QKeySequence ShortCutValueToKeySequence(uint16_t value) {
  const int key = QtKeyOfVirtualKey(value & 0xFF);
  if (key == 0) return {};
  int modifiers = 0;
  if (value & 0x2000) modifiers |= Qt::SHIFT;
  if (value & 0x4000) modifiers |= Qt::CTRL;
  if (value & 0x8000) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

void FireMenuEvent(const std::string& eventName, TObject* sender) {
  if (eventName.empty()) return;
  // The event is looked up by name at each click, so it may be registered after the menu item is
  // made. A name without an event does nothing, as dynamic_cast of a null pointer yields null.
  TModuleEvent* event = ModuleEventHandler().FindEvent(eventName);
  if (auto* notify = dynamic_cast<TModuleNotifyEvent*>(event)) notify->GetCallback()(sender);
  if (auto* simple = dynamic_cast<TModuleSimpleEvent*>(event)) simple->GetCallback()();
}

TWorkAroundMenuItem::TWorkAroundMenuItem(QObject* owner) : QAction(owner) {}

TMenuEventItem::TMenuEventItem(QObject* owner, const std::string& eventName,
                               const std::string& caption)
    : TWorkAroundMenuItem(owner), EventName(eventName) {
  setText(QString::fromStdString(caption));
  connect(this, &QAction::triggered, this, [this] { DoClick(); });
}

void TMenuEventItem::DoClick() { FireMenuEvent(EventName, this); }

// The key "-" stands for a separator: it is not looked up in the string resources, and the item
// keeps an empty text.
TMenuEventResourceItem::TMenuEventResourceItem(QObject* owner, const std::string& eventName,
                                               const std::string& captionKey)
    : TMenuEventItem(owner, eventName,
                     captionKey == "-" ? "" : StringResources().GetString(captionKey)) {
  setSeparator(captionKey == "-");
}

TMenuCallbackItem::TMenuCallbackItem(QObject* owner, TMenuClickMethod method,
                                     const std::string& caption)
    : TWorkAroundMenuItem(owner) {
  setText(QString::fromStdString(caption));
  // The connection's lambda owns the handler, so it lives as long as the item. An empty handler
  // makes the click do nothing.
  connect(this, &QAction::triggered, this, [this, method = std::move(method)] {
    if (method) method(this);
  });
}

// OnClick is read when the click arrives, not when the signal is connected. ApplyData can
// therefore exchange the handler, and FreeMenuItem clear it, without reconnecting.
TMenuTreeEntryItem::TMenuTreeEntryItem(QObject* owner) : TWorkAroundMenuItem(owner) {
  connect(this, &QAction::triggered, this, [this] {
    // The handler may free this item (a module that deactivates itself): keep the method.
    const TMenuClickMethod method = OnClick;
    if (method) method(this);
  });
}

// Defined here because the header only declares QMenu, and the unique_ptr needs the complete type
// to delete it.
TMenuTreeEntryItem::~TMenuTreeEntryItem() = default;

// The first call creates the sub-menu and attaches it to the action. The item keeps ownership, so
// the sub-menu dies with it.
QMenu* TMenuTreeEntryItem::GetSubMenu() {
  if (!SubMenu) {
    SubMenu = std::make_unique<QMenu>();
    setMenu(SubMenu.get());
  }
  return SubMenu.get();
}

// Counts without creating the sub-menu, unlike GetSubMenu.
int TMenuTreeEntryItem::SubItemCount() const {
  return SubMenu ? static_cast<int>(SubMenu->actions().size()) : 0;
}

// The fresh Id is what an item remembers in DataId, so ApplyData can tell whether the item already
// shows this record.
TModuleMenuTreeEntryData::TModuleMenuTreeEntryData(TModuleMenuTreeEntry* entry, int32_t owner)
    : Entry(entry), Id(TInternalIDGenerator::NewID()), Owner(owner) {}

// An entry without an item is left alone: setters used before the first synchronisation only store
// the value, and SyncMenuItems of the tree picks it up later.
void TModuleMenuTreeEntryData::SyncNow() {
  if (Entry->GetMenuItem() != nullptr) Entry->SyncMenuItems();
}

// Does not synchronise, unlike the setters below: a shown item keeps its old handler until the
// record is next applied.
void TModuleMenuTreeEntryData::SetMethod(TMenuClickMethod method) {
  OnClick = std::move(method);
  Changed = true;
}

// Changed must be set before SyncNow, because ApplyData skips a record that the item already shows
// and that is not marked. If another owner's record is the chosen one, the value is stored and the
// mark stays until this record is applied.
#define KORVANE_MENU_DATA_SETTER(Name, Type, Field) \
  void TModuleMenuTreeEntryData::Name(Type value) { \
    Field = value;                                  \
    Changed = true;                                 \
    SyncNow();                                      \
  }
KORVANE_MENU_DATA_SETTER(SetCaptionKey, const std::string&, CaptionKey)
KORVANE_MENU_DATA_SETTER(SetShortcut, uint8_t, Shortcut)
KORVANE_MENU_DATA_SETTER(SetIconName, const std::string&, IconName)
KORVANE_MENU_DATA_SETTER(SetEnabled, bool, Enabled)
KORVANE_MENU_DATA_SETTER(SetVisible, bool, Visible)
KORVANE_MENU_DATA_SETTER(SetChecked, bool, Checked)
#undef KORVANE_MENU_DATA_SETTER

void TModuleMenuTreeEntryData::DoEventClick(TObject* sender) { FireMenuEvent(EventName, sender); }

TModuleMenuTreeEntry::TModuleMenuTreeEntry(TModuleMenuTreeEntry* parent, TModuleMenuTree* tree,
                                           std::string name)
    : Parent(parent), Tree(tree), Name(std::move(name)) {}

TModuleMenuTreeEntry::~TModuleMenuTreeEntry() = default;

// The tree's Entries own the new entry; Children holds plain pointers in display order.
TModuleMenuTreeEntry* TModuleMenuTreeEntry::InsertChild(const std::string& name, int32_t position) {
  Tree->Entries.push_back(std::make_unique<TModuleMenuTreeEntry>(this, Tree, name));
  TModuleMenuTreeEntry* child = Tree->Entries.back().get();
  // With 3 children, position 1000000 becomes 3 (append) and -5 becomes 0 (first).
  const auto at = std::clamp<int32_t>(position, 0, GetChildCount());
  Children.insert(Children.begin() + at, child);
  return child;
}

// Walks down the path and creates what is missing. The position counts only for a newly created
// last part; an existing entry stays where it is.
TModuleMenuTreeEntryData* TModuleMenuTreeEntry::AddPath(const std::string& path, int32_t owner,
                                                        int32_t position) {
  std::string first, rest;
  if (SplitPath(path, first, rest)) {
    TModuleMenuTreeEntry* child = FindChild(first);
    // A parent created on the way has no record yet. It gets no item, and so its children stay
    // hidden, until some owner adds a record for the parent's own path.
    if (child == nullptr) child = InsertChild(first, PositionLast);
    return child->AddPath(rest, owner, position);
  }
  TModuleMenuTreeEntry* child = FindChild(first);
  if (child == nullptr) child = InsertChild(first, position);
  return child->GetOrAddData(owner);
}

void TModuleMenuTreeEntry::RemovePath(const std::string& path, int32_t owner) {
  std::string first, rest;
  const bool more = SplitPath(path, first, rest);
  TModuleMenuTreeEntry* child = FindChild(first);
  if (child == nullptr) return;
  if (more) {
    child->RemovePath(rest, owner);
    return;
  }
  // The item goes before the record, because the click handler of an event entry holds a plain
  // pointer to that record. Items of the sub-entries go too. If other owners still have records
  // here, the next SyncMenuItems builds the item again.
  child->FreeMenuItem();
  child->RemoveData(owner);
  // Without records the entry leaves its parent's list, and its sub-entries can no longer be
  // reached by path. The object itself stays in the tree's Entries until the tree is destroyed.
  if (child->Data.empty()) Children.erase(std::find(Children.begin(), Children.end(), child));
}

// The comparison is exact, so the name must already be in the lower case in which AddEntry stores
// it.
TModuleMenuTreeEntry* TModuleMenuTreeEntry::FindChild(const std::string& name) const {
  for (TModuleMenuTreeEntry* child : Children)
    if (child->Name == name) return child;
  return nullptr;
}

TModuleMenuTreeEntry* TModuleMenuTreeEntry::FindPath(const std::string& path) const {
  std::string first, rest;
  const bool more = SplitPath(path, first, rest);
  TModuleMenuTreeEntry* child = FindChild(first);
  if (child == nullptr || !more) return child;
  return child->FindPath(rest);
}

// The result is the position among the siblings in Children, which counts entries without an item
// too. It is therefore no index into the visible menu.
int32_t TModuleMenuTreeEntry::IndexOfPath(const std::string& path) const {
  const TModuleMenuTreeEntry* entry = FindPath(path);
  if (entry == nullptr) return -1;
  // Parent is set here: FindPath returns children, not the entry it starts from, so the root
  // cannot come back.
  const auto& siblings = entry->Parent->Children;
  return static_cast<int32_t>(std::find(siblings.begin(), siblings.end(), entry) -
                              siblings.begin());
}

// Keeps one record per owner: adding the same path again for an owner returns the existing record.
TModuleMenuTreeEntryData* TModuleMenuTreeEntry::GetOrAddData(int32_t owner) {
  if (TModuleMenuTreeEntryData* data = FindData(owner)) return data;
  Data.push_back(std::make_unique<TModuleMenuTreeEntryData>(this, owner));
  return Data.back().get();
}

TModuleMenuTreeEntryData* TModuleMenuTreeEntry::FindData(int32_t owner) const {
  for (const auto& data : Data)
    if (data->Owner == owner) return data.get();
  return nullptr;
}

// Frees the record, so pointers to it that AddEntry returned become invalid. An owner without a
// record is ignored.
void TModuleMenuTreeEntry::RemoveData(int32_t owner) {
  const auto it = std::find_if(Data.begin(), Data.end(),
                               [owner](const auto& data) { return data->Owner == owner; });
  if (it != Data.end()) Data.erase(it);
}

// First step of a change of active modules: ClearActive, then MarkOwnerActive for each active
// owner, then SyncMenuItems. Without it, owners that are no longer active would keep their marks.
void TModuleMenuTreeEntry::ClearActive() {
  Active = false;
  FocusedOwner = 0;
  for (const auto& data : Data) data->Active = false;
}

void TModuleMenuTreeEntry::MarkOwnerActive(int32_t owner, bool isActiveModule) {
  for (const auto& data : Data)
    if (data->Owner == owner) data->Active = true;
  // Every entry of the tree is visited; only one that holds a record of the owner is touched.
  if (FindData(owner) == nullptr) return;
  Active = true;
  // Several owners can be active at once, but one has the focus: the last one passed with
  // isActiveModule. ChooseData compares it for OwnerOnlyMode.
  if (isActiveModule) FocusedOwner = owner;
}

// Picks the active record with the greatest depth and updates the mode flags on the way, so it is
// more than a query. Null means that no active owner wants this entry.
TModuleMenuTreeEntryData* TModuleMenuTreeEntry::ChooseData() {
  if (!Active || Data.empty()) return nullptr;
  TModuleMenuTreeEntryData* chosen = nullptr;
  int32_t depth = -1000;
  // The comparison is strict, so the earlier record wins a tie: active depths 0, 2, 2 choose the
  // second record. A depth of -1000 or less is not chosen.
  for (const auto& data : Data)
    if (data->Active && data->Depth > depth) {
      chosen = data.get();
      depth = data->Depth;
    }
  if (chosen == nullptr) return nullptr;
  // For a chosen record of owner 5 with mode 1 while owner 7 has the focus, ModeEnabled is false
  // and ModeVisible true: the item shows greyed. With mode 2 it would be hidden instead.
  ModeEnabled = chosen->OwnerOnlyMode != 1 || FocusedOwner == chosen->Owner;
  ModeVisible = chosen->OwnerOnlyMode != 2 || FocusedOwner == chosen->Owner;
  // The record remembers the flags it was last chosen with. A mere change of focus thus marks it
  // as changed, and ApplyData does not skip it.
  if (chosen->ModeEnabled != ModeEnabled || chosen->ModeVisible != ModeVisible) {
    chosen->ModeEnabled = ModeEnabled;
    chosen->ModeVisible = ModeVisible;
    chosen->Changed = true;
  }
  return chosen;
}

// Except for the root, the entry must have its item already. The call creates that item's sub-menu
// when there is none.
QWidget* TModuleMenuTreeEntry::ChildContainer() {
  return Parent == nullptr ? Tree->RootItem : MenuItem->GetSubMenu();
}

// Needs an existing MenuItem. It rewrites the item when another record takes over, seen by the Id,
// or when the same record has changed.
void TModuleMenuTreeEntry::ApplyData(TModuleMenuTreeEntryData& data) {
  TMenuTreeEntryItem& item = *MenuItem;
  if (item.DataId == data.Id && !data.Changed) return;
  // A separator keeps no text: styles draw the text of a separator as a section heading.
  if (data.CaptionKey == "-") {
    item.setText(QString());
  } else {
    // A literal Caption takes precedence over the text looked up by CaptionKey.
    item.setText(QString::fromStdString(
        !data.Caption.empty() ? data.Caption : StringResources().GetString(data.CaptionKey)));
  }
  item.setSeparator(data.CaptionKey == "-");
  // An entry without its own handler falls back to the one of the whole tree. That is copied here,
  // so the tree's OnClick has to be set before the items are synchronised.
  item.OnClick = data.OnClick ? data.OnClick : Tree->OnClick;
  item.EntryName = Name;
  item.ShortCut = data.Shortcut == ksNone
                      ? 0
                      : TKeyboardShortCutHandler::GetInstance().ShortcutToShortCutValue(
                            static_cast<TKeyboardShortCutType>(data.Shortcut));
  item.setShortcut(ShortCutValueToKeySequence(item.ShortCut));
  item.Tag = data.Tag;
  item.DataId = data.Id;
  // The owner's wish and the focus rule from ChooseData must both allow it.
  item.setEnabled(data.Enabled && ModeEnabled);
  item.setVisible(data.Visible && ModeVisible);
  item.setCheckable(data.Checked);
  item.setChecked(data.Checked);
  if (Tree->IconList != nullptr) {
    // Index -1 is not in the image list, so such an item gets an empty picture.
    item.ImageIndex = data.IconName.empty() ? -1 : Tree->IconList->IndexOf(data.IconName);
    Tree->ApplyIcon(item);
  }
  data.Changed = false;
}

// Works from the top down, since a child's item needs the parent's sub-menu, and removes on the
// way back, once the children have settled. Existing items are not moved; only a new one gets a
// position.
void TModuleMenuTreeEntry::SyncMenuItems() {
  TModuleMenuTreeEntryData* chosen = nullptr;
  if (Parent != nullptr && Parent->HasItem()) {
    chosen = ChooseData();
    if (chosen != nullptr) {
      const bool created = MenuItem == nullptr;
      // The root widget is the QObject parent of items at every depth; the menu that displays an
      // item is chosen separately below.
      if (created) MenuItem = new TMenuTreeEntryItem(Tree->RootItem);
      ApplyData(*chosen);
      if (created) {
        QWidget& container = *Parent->ChildContainer();
        const QList<QAction*> actions = container.actions();
        int index = 0;
        // Finds the place behind the last shown sibling that precedes this entry. With children a,
        // b, c, where a and c are shown and b is new: a is at 0, so index becomes 1 and b goes
        // before c. Siblings without an item are skipped.
        for (TModuleMenuTreeEntry* sibling : Parent->Children) {
          if (sibling == this) break;
          if (sibling->MenuItem == nullptr) continue;
          const int at = static_cast<int>(actions.indexOf(sibling->MenuItem));
          if (at >= index) index = at + 1;
        }
        InsertAt(container, index, MenuItem);
      }
    }
  }
  for (TModuleMenuTreeEntry* child : Children) child->SyncMenuItems();
  // Must follow the loop over the children. An item whose own record is gone stays while its
  // sub-menu still has items, because removing it would take them along.
  if (Parent != nullptr && Parent->HasItem() && chosen == nullptr && MenuItem != nullptr &&
      MenuItem->SubItemCount() == 0)
    FreeMenuItem();
}

void TModuleMenuTreeEntry::FreeMenuItem() {
  for (TModuleMenuTreeEntry* child : Children) child->FreeMenuItem();
  if (MenuItem == nullptr) return;
  // The item, or the sub-menu it opens, may be delivering the click whose command changed the
  // menus: it leaves its menu now and is freed once that click is over.
  for (QObject* shown : MenuItem->associatedObjects())
    if (auto* widget = qobject_cast<QWidget*>(shown)) widget->removeAction(MenuItem);
  // Clears the handler, so a further click before the item is freed runs no command whose record
  // may be gone.
  MenuItem->OnClick = nullptr;
  ReleaseAfterEvent(MenuItem);
  MenuItem = nullptr;
}

// Rewrites the shown items even if their records did not change, which fetches the captions by key
// again. It neither creates nor removes items.
void TModuleMenuTreeEntry::MarkAllChanged() {
  if (Parent != nullptr && MenuItem != nullptr) {
    if (TModuleMenuTreeEntryData* chosen = ChooseData()) {
      chosen->Changed = true;
      ApplyData(*chosen);
    }
  }
  for (TModuleMenuTreeEntry* child : Children) child->MarkAllChanged();
}

// Changes the owner's record even when another one is shown, then reapplies the chosen one.
// ApplyData returns early if that one is unaffected. Unlike the record's own setters, this does
// not synchronise the sub-entries.
void TModuleMenuTreeEntry::ForData(int32_t owner,
                                   const std::function<void(TModuleMenuTreeEntryData&)>& change) {
  for (const auto& data : Data)
    if (data->Owner == owner) {
      change(*data);
      data->Changed = true;
    }
  if (MenuItem != nullptr)
    if (TModuleMenuTreeEntryData* chosen = ChooseData()) ApplyData(*chosen);
}

void TModuleMenuTreeEntry::SetOwnerEnabled(bool enabled, int32_t owner) {
  ForData(owner, [enabled](TModuleMenuTreeEntryData& data) { data.Enabled = enabled; });
}

void TModuleMenuTreeEntry::SetOwnerCaption(const std::string& caption, int32_t owner) {
  ForData(owner, [&caption](TModuleMenuTreeEntryData& data) { data.Caption = caption; });
}

// Changes the key of this entry's own record. The text stays the same while that record has a
// Caption, unless the key is "-".
void TModuleMenuTreeEntry::SetChildCaptionKey(const std::string& key, int32_t owner) {
  ForData(owner, [&key](TModuleMenuTreeEntryData& data) { data.CaptionKey = key; });
}

// Takes ownership of the root widget. The root entry is kept apart from Entries, so it takes no
// part in marking owners and needs no record.
TModuleMenuTree::TModuleMenuTree(QWidget* rootItem, TModuleIconList* iconList)
    : RootItem(rootItem),
      Root(std::make_unique<TModuleMenuTreeEntry>(nullptr, this, std::string())),
      IconList(iconList) {}

// The items go first, then the entries with their records, then the menu.
TModuleMenuTree::~TModuleMenuTree() {
  // Runs while Entries still own the sub-entries, as FreeMenuItem follows the plain pointers in
  // Children.
  Root->FreeMenuItem();
  Root.reset();
  Entries.clear();
  delete RootItem;
}

// Adding the same path again for the same owner overwrites these fields in the same record; its
// Id, Caption, Enabled, Visible and Checked remain. Nothing shows until the owner is marked active
// and SyncMenuItems has run.
TModuleMenuTreeEntryData* TModuleMenuTree::AddEntry(const std::string& path,
                                                    const std::string& captionKey, int32_t owner,
                                                    int32_t position, int32_t depth,
                                                    TMenuClickMethod method,
                                                    const std::string& iconName, uint8_t shortcut) {
  TModuleMenuTreeEntryData* data = Root->AddPath(MenuPathLowerCase(path), owner, position);
  data->CaptionKey = captionKey;
  data->OnClick = std::move(method);
  data->Depth = depth;
  data->IconName = iconName;
  data->Shortcut = shortcut;
  data->Changed = true;
  return data;
}

TModuleMenuTreeEntryData* TModuleMenuTree::AddEventEntry(
    const std::string& path, const std::string& captionKey, int32_t owner, int32_t position,
    int32_t depth, const std::string& eventName, const std::string& iconName, uint8_t shortcut) {
  TModuleMenuTreeEntryData* data =
      AddEntry(path, captionKey, owner, position, depth, nullptr, iconName, shortcut);
  data->EventName = eventName;
  // The handler refers to the record, not to a copy of the name, so a later change of EventName
  // takes effect at the next click.
  data->OnClick = [data](TObject* sender) { data->DoEventClick(sender); };
  return data;
}

// The counter gives each separator its own entry: path "file" with a count of 3 becomes
// "file\_splitter_3". The key "-" makes ApplyData turn the item into a separator.
TModuleMenuTreeEntryData* TModuleMenuTree::AddSeparator(const std::string& path, int32_t owner,
                                                        int32_t position) {
  const std::string name = "_splitter_" + std::to_string(SeparatorCount);
  TModuleMenuTreeEntryData* data =
      AddEntry(path.empty() ? name : path + "\\" + name, "-", owner, position, 0, nullptr, "", 0);
  ++SeparatorCount;
  return data;
}

void TModuleMenuTree::RemoveEntry(const std::string& path, int32_t owner) {
  Root->RemovePath(path, owner);
}

TModuleMenuTreeEntry* TModuleMenuTree::FindEntry(const std::string& path) const {
  return Root->FindPath(MenuPathLowerCase(path));
}

// Null both for an unknown path and for an entry that currently has no item. The item may be
// released by a later synchronisation, so the pointer should not be kept.
TMenuTreeEntryItem* TModuleMenuTree::GetMenuItem(const std::string& path) const {
  const TModuleMenuTreeEntry* entry = FindEntry(path);
  return entry == nullptr ? nullptr : entry->MenuItem;
}

// Applies to the records of all owners of the path, while the setters below change one owner's
// record and ignore an owner without one.
void TModuleMenuTree::SetChecked(const std::string& path, bool checked) {
  if (TModuleMenuTreeEntry* entry = FindEntry(path))
    for (const auto& data : entry->Data) data->SetChecked(checked);
}

void TModuleMenuTree::SetCaptionKey(const std::string& path, const std::string& key,
                                    int32_t owner) {
  if (TModuleMenuTreeEntry* entry = FindEntry(path))
    if (TModuleMenuTreeEntryData* data = entry->FindData(owner)) data->SetCaptionKey(key);
}

void TModuleMenuTree::SetEnabled(const std::string& path, bool enabled, int32_t owner) {
  if (TModuleMenuTreeEntry* entry = FindEntry(path))
    if (TModuleMenuTreeEntryData* data = entry->FindData(owner)) data->SetEnabled(enabled);
}

void TModuleMenuTree::SetVisible(const std::string& path, bool visible, int32_t owner) {
  if (TModuleMenuTreeEntry* entry = FindEntry(path))
    if (TModuleMenuTreeEntryData* data = entry->FindData(owner)) data->SetVisible(visible);
}

int32_t TModuleMenuTree::IndexOfEntry(const std::string& path) const {
  return Root->IndexOfPath(path);
}

int32_t TModuleMenuTree::GetIndex(const std::string& path, bool mustExist) const {
  const int32_t index = IndexOfEntry(path);
  if (index != -1) return index;
  if (mustExist) throw EKorvane("menu entry not found: " + path);
  // As a position for AddEntry this means the end, because InsertChild clamps it.
  return PositionLast;
}

// An entry at 2 gives 3. A missing one gives 1000001, which is clamped to the end as well.
int32_t TModuleMenuTree::GetIndexAfter(const std::string& path, bool mustExist) const {
  return GetIndex(path, mustExist) + 1;
}

void TModuleMenuTree::ClearActiveOwners() {
  for (const auto& entry : Entries) entry->ClearActive();
}

void TModuleMenuTree::MarkOwnerActive(int32_t owner, bool isActiveModule) {
  for (const auto& entry : Entries) entry->MarkOwnerActive(owner, isActiveModule);
}

void TModuleMenuTree::SyncMenuItems() { Root->SyncMenuItems(); }

// Two steps, because the first rewrites texts and icons with the current icon setting, and the
// second touches the icons again only if that setting has changed.
void TModuleMenuTree::Refresh() {
  Root->MarkAllChanged();
  UpdateImages();
}

// ImagesAssigned is true only with an icon list present; ApplyIcon relies on this when it uses
// IconList unchecked.
void TModuleMenuTree::AssignImages() { ImagesAssigned = IconList != nullptr && ShowMenuIcons(); }

void TModuleMenuTree::UpdateImages() {
  if (IconList == nullptr) return;
  const bool show = ShowMenuIcons();
  if (show == ImagesAssigned) return;
  ImagesAssigned = show;
  ApplyIcons(*Root);
}

void TModuleMenuTree::ApplyIcon(TMenuTreeEntryItem& item) const {
  item.setIcon(ImagesAssigned ? QIcon(IconList->GetImageList()->Get(item.ImageIndex)) : QIcon());
}

void TModuleMenuTree::ApplyIcons(TModuleMenuTreeEntry& entry) const {
  if (entry.MenuItem != nullptr) ApplyIcon(*entry.MenuItem);
  for (TModuleMenuTreeEntry* child : entry.Children) ApplyIcons(*child);
}

TModuleMainMenuTree::TModuleMainMenuTree(TModuleIconList* iconList)
    : TModuleMenuTree(new QMenuBar(), iconList) {
  // The widget was created as a QMenuBar just above, so the static cast holds. The base class owns
  // it; Menu is a typed view of the same object.
  Menu = static_cast<QMenuBar*>(GetRootItem());
  AssignImages();
}

TModulePopupMenuTree::TModulePopupMenuTree(TModuleIconList* iconList)
    : TModuleMenuTree(new QMenu(), iconList) {
  Menu = static_cast<QMenu*>(GetRootItem());
  AssignImages();
}

// Takes screen coordinates and returns at once; the menu stays open while the event loop runs.
void TModulePopupMenuTree::Popup(int x, int y) { Menu->popup(QPoint(x, y)); }

TModulePopupMenuTreeList::TModulePopupMenuTreeList(TModuleIconList* iconList)
    : Map(std::make_unique<TStringObjMapRBTree>()), IconList(iconList) {}

TModulePopupMenuTreeList::~TModulePopupMenuTreeList() {
  // The map holds plain pointers to trees that Trees owns, so it goes first.
  Map.reset();
  Trees.clear();
}

// Creates the tree at the first request; names differing only in ASCII case share one. The pointer
// stays valid as the list grows, because the vector moves the unique_ptrs, not the trees.
TModulePopupMenuTree* TModulePopupMenuTreeList::GetTree(const std::string& name) {
  const std::string key = MenuPathLowerCase(name);
  TObject* tree = nullptr;
  if (Map->TryGet(key, tree)) return static_cast<TModulePopupMenuTree*>(tree);
  Trees.push_back(std::make_unique<TModulePopupMenuTree>(IconList));
  Map->Put(key, Trees.back().get());
  return Trees.back().get();
}

void TModulePopupMenuTreeList::RefreshAll() {
  for (const auto& tree : Trees) tree->Refresh();
}
