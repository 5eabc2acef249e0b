// Main and popup menus built from shared trees: every module adds its entries under lower-case
// paths, and the menu shows, for each path, the record of the deepest active module.
#pragma once

#include <QAction>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"

class QMenu;
class QMenuBar;
class QWidget;
class TModuleIconList;
class TModuleMenuTree;
class TModuleMenuTreeEntry;
class TStringObjMapRBTree;

// A click handler gets the clicked item (or button) as sender.
using TMenuClickMethod = std::function<void(TObject* sender)>;

// Base of the program's menu items; `Tag` is read by click handlers from the sender.
class TWorkAroundMenuItem : public QAction, public TObject {
 public:
  explicit TWorkAroundMenuItem(QObject* owner);
  int32_t Tag = 0;
};

// Fires a named event at once when clicked: a notify event with the item, or a simple event.
class TMenuEventItem : public TWorkAroundMenuItem {
 public:
  TMenuEventItem(QObject* owner, const std::string& eventName, const std::string& caption);
  void DoClick();
  std::string EventName;
};

class TMenuEventResourceItem : public TMenuEventItem {
 public:
  TMenuEventResourceItem(QObject* owner, const std::string& eventName,
                         const std::string& captionKey);
};

class TMenuCallbackItem : public TWorkAroundMenuItem {
 public:
  TMenuCallbackItem(QObject* owner, TMenuClickMethod method, const std::string& caption);
};

// The item that shows one entry of a menu tree; its sub-menu is made on demand.
class TMenuTreeEntryItem : public TWorkAroundMenuItem {
 public:
  explicit TMenuTreeEntryItem(QObject* owner);
  ~TMenuTreeEntryItem() override;
  QMenu* GetSubMenu();
  int SubItemCount() const;

  int32_t DataId = 0;
  std::string EntryName;
  uint16_t ShortCut = 0;  // key plus scShift, scCtrl, scAlt
  int32_t ImageIndex = -1;
  TMenuClickMethod OnClick;

 private:
  std::unique_ptr<QMenu> SubMenu;
};

// Fires a named event as a menu item does: notify with the sender, else simple.
void FireMenuEvent(const std::string& eventName, TObject* sender);

// One module's wishes for one path.
class TModuleMenuTreeEntryData : public TObject {
 public:
  TModuleMenuTreeEntryData(TModuleMenuTreeEntry* entry, int32_t owner);

  void SetMethod(TMenuClickMethod method);
  void SetCaptionKey(const std::string& key);
  void SetShortcut(uint8_t shortcut);
  void SetIconName(const std::string& name);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);
  void SetChecked(bool checked);
  void DoEventClick(TObject* sender);

  TModuleMenuTreeEntry* Entry;
  int32_t Id;
  std::string CaptionKey;
  std::string Caption;
  std::string IconName;
  TMenuClickMethod OnClick;
  uint8_t Shortcut = 0;
  int32_t Tag = 0;
  bool ModeEnabled = true;
  bool ModeVisible = true;
  bool Active = false;
  int32_t Owner;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  int32_t Depth = 0;
  uint8_t OwnerOnlyMode = 0;  // 1: enabled only, 2: visible only while the owner is active
  bool Changed = true;
  std::string EventName;

 private:
  void SyncNow();
};

class TModuleMenuTreeEntry : public TObject {
 public:
  TModuleMenuTreeEntry(TModuleMenuTreeEntry* parent, TModuleMenuTree* tree, std::string name);
  ~TModuleMenuTreeEntry() override;

  TModuleMenuTreeEntry* InsertChild(const std::string& name, int32_t position);
  TModuleMenuTreeEntryData* AddPath(const std::string& path, int32_t owner, int32_t position);
  void RemovePath(const std::string& path, int32_t owner);
  TModuleMenuTreeEntry* FindChild(const std::string& name) const;
  TModuleMenuTreeEntry* FindPath(const std::string& path) const;
  int32_t IndexOfPath(const std::string& path) const;
  TModuleMenuTreeEntryData* GetOrAddData(int32_t owner);
  TModuleMenuTreeEntryData* FindData(int32_t owner) const;
  void RemoveData(int32_t owner);
  void ClearActive();
  void MarkOwnerActive(int32_t owner, bool isActiveModule);
  TModuleMenuTreeEntryData* ChooseData();
  void SyncMenuItems();
  void MarkAllChanged();
  void SetOwnerEnabled(bool enabled, int32_t owner);
  void SetOwnerCaption(const std::string& caption, int32_t owner);
  void SetChildCaptionKey(const std::string& key, int32_t owner);

  int32_t GetChildCount() const { return static_cast<int32_t>(Children.size()); }
  TModuleMenuTreeEntry* GetChild(int32_t index) const {
    return Children[static_cast<size_t>(index)];
  }
  int32_t GetDataCount() const { return static_cast<int32_t>(Data.size()); }
  TModuleMenuTreeEntryData* GetData(int32_t index) const {
    return Data[static_cast<size_t>(index)].get();
  }
  const std::string& GetName() const { return Name; }
  TModuleMenuTreeEntry* GetParent() const { return Parent; }
  TMenuTreeEntryItem* GetMenuItem() const { return MenuItem; }

  bool Active = false;
  int32_t FocusedOwner = 0;
  bool ModeEnabled = true;
  bool ModeVisible = true;

 private:
  friend class TModuleMenuTree;
  // The widget that holds the items of the children: the menu for the root.
  QWidget* ChildContainer();
  bool HasItem() const { return Parent == nullptr || MenuItem != nullptr; }
  void ApplyData(TModuleMenuTreeEntryData& data);
  // Frees the items of the children first, so that no entry keeps a freed item.
  void FreeMenuItem();
  void ForData(int32_t owner, const std::function<void(TModuleMenuTreeEntryData&)>& change);

  TModuleMenuTreeEntry* Parent;
  TModuleMenuTree* Tree;
  std::vector<TModuleMenuTreeEntry*> Children;
  std::vector<std::unique_ptr<TModuleMenuTreeEntryData>> Data;
  std::string Name;
  TMenuTreeEntryItem* MenuItem = nullptr;
};

class TModuleMenuTree : public TObject {
 public:
  ~TModuleMenuTree() override;
  TModuleMenuTree(const TModuleMenuTree&) = delete;
  TModuleMenuTree& operator=(const TModuleMenuTree&) = delete;

  TModuleMenuTreeEntryData* AddEntry(const std::string& path, const std::string& captionKey,
                                     int32_t owner, int32_t position, int32_t depth,
                                     TMenuClickMethod method, const std::string& iconName,
                                     uint8_t shortcut);
  TModuleMenuTreeEntryData* AddEventEntry(const std::string& path, const std::string& captionKey,
                                          int32_t owner, int32_t position, int32_t depth,
                                          const std::string& eventName, const std::string& iconName,
                                          uint8_t shortcut);
  TModuleMenuTreeEntryData* AddSeparator(const std::string& path, int32_t owner, int32_t position);
  void RemoveEntry(const std::string& path, int32_t owner);
  TModuleMenuTreeEntry* FindEntry(const std::string& path) const;
  TMenuTreeEntryItem* GetMenuItem(const std::string& path) const;
  void SetChecked(const std::string& path, bool checked);
  void SetCaptionKey(const std::string& path, const std::string& key, int32_t owner);
  void SetEnabled(const std::string& path, bool enabled, int32_t owner);
  void SetVisible(const std::string& path, bool visible, int32_t owner);
  int32_t IndexOfEntry(const std::string& path) const;
  // A missing path raises "menu entry not found: <path>" when it must exist, else 1000000.
  int32_t GetIndex(const std::string& path, bool mustExist) const;
  int32_t GetIndexAfter(const std::string& path, bool mustExist) const;
  void ClearActiveOwners();
  void MarkOwnerActive(int32_t owner, bool isActiveModule);
  void SyncMenuItems();
  void Refresh();
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  TModuleMenuTreeEntry* GetEntry(int32_t index) const {
    return Entries[static_cast<size_t>(index)].get();
  }
  TModuleMenuTreeEntry* GetRoot() const { return Root.get(); }
  // The icon list while the menu shows icons, else nil.
  TModuleIconList* GetImages() const { return ImagesAssigned ? IconList : nullptr; }

  TMenuClickMethod OnClick;

 protected:
  TModuleMenuTree(QWidget* rootItem, TModuleIconList* iconList);
  QWidget* GetRootItem() const { return RootItem; }
  virtual void AssignImages();
  virtual void UpdateImages();

 private:
  friend class TModuleMenuTreeEntry;
  void ApplyIcon(TMenuTreeEntryItem& item) const;
  void ApplyIcons(TModuleMenuTreeEntry& entry) const;

  QWidget* RootItem;
  std::unique_ptr<TModuleMenuTreeEntry> Root;
  std::vector<std::unique_ptr<TModuleMenuTreeEntry>> Entries;
  int32_t SeparatorCount = 0;
  TModuleIconList* IconList;
  bool ImagesAssigned = false;
};

class TModuleMainMenuTree : public TModuleMenuTree {
 public:
  explicit TModuleMainMenuTree(TModuleIconList* iconList);
  QMenuBar* GetMenu() const { return Menu; }

 private:
  QMenuBar* Menu;
};

class TModulePopupMenuTree : public TModuleMenuTree {
 public:
  explicit TModulePopupMenuTree(TModuleIconList* iconList);
  void Popup(int x, int y);
  QMenu* GetMenu() const { return Menu; }

 private:
  QMenu* Menu;
};

class TModulePopupMenuTreeList {
 public:
  explicit TModulePopupMenuTreeList(TModuleIconList* iconList);
  ~TModulePopupMenuTreeList();
  TModulePopupMenuTreeList(const TModulePopupMenuTreeList&) = delete;
  TModulePopupMenuTreeList& operator=(const TModulePopupMenuTreeList&) = delete;

  TModulePopupMenuTree* GetTree(const std::string& name);
  void RefreshAll();
  int32_t GetTreeCount() const { return static_cast<int32_t>(Trees.size()); }
  TModulePopupMenuTree* GetTreeByIndex(int32_t index) const {
    return Trees[static_cast<size_t>(index)].get();
  }

 private:
  std::unique_ptr<TStringObjMapRBTree> Map;
  std::vector<std::unique_ptr<TModulePopupMenuTree>> Trees;
  TModuleIconList* IconList;
};

// Lower-case ASCII, as menu paths are stored.
std::string MenuPathLowerCase(std::string text);
// Qt's key sequence of a shortcut value (key plus scShift, scCtrl, scAlt); empty for 0.
QKeySequence ShortCutValueToKeySequence(uint16_t value);
