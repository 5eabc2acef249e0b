// The model tree: entries that modules add for sections, parts, options and slice files; the
// handler owns them and keeps their nodes in a Qt item model that a QTreeView shows, with lock
// counters that keep programmatic changes from calling the entries back.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KeyboardShortcuts.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "shell/KorvaneModule.h"

class QMenu;
class QPainter;
class TBauteilTreeImageList;
class TKorvaneTreeEntry;
class TKorvaneTreeHandler;
class TKorvaneTreePainter;

// One row of the tree. The entry reference is pointer-sized here.
struct TKorvaneTreeNode {
  uintptr_t Entry = 0;
  int32_t SortOrder = 0;
  uint8_t Reserved[8] = {};
  uint8_t Marker = 0;  // 1: made by its entry
  TKorvaneTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TKorvaneTreeNode>> Children;
  bool Expanded = false;
  Qt::CheckState Check = Qt::Unchecked;

  TKorvaneTreeEntry* GetEntry() const { return reinterpret_cast<TKorvaneTreeEntry*>(Entry); }
};

// The nodes as Qt sees them; selection and focus live in its selection model.
class TKorvaneTreeModel : public QAbstractItemModel {
 public:
  explicit TKorvaneTreeModel(TKorvaneTreeHandler* handler);
  ~TKorvaneTreeModel() override;

  // Inserted among its siblings by sort order, then by the entries' CompareTo.
  TKorvaneTreeNode* AddChild(TKorvaneTreeNode* parent, TKorvaneTreeEntry* entry, int32_t sortOrder);
  // Deletes the node with its subtree.
  void DeleteNode(TKorvaneTreeNode* node);
  // A new sort order: the node moves among its siblings to where AddChild would put it.
  void SetSortOrder(TKorvaneTreeNode* node, int32_t sortOrder);
  QModelIndex IndexOf(const TKorvaneTreeNode* node) const;
  TKorvaneTreeNode* NodeOf(const QModelIndex& index) const;
  QItemSelectionModel* GetSelectionModel() { return &Selection; }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent) const override;

 private:
  std::vector<std::unique_ptr<TKorvaneTreeNode>>& SiblingsOf(TKorvaneTreeNode* parent);
  const std::vector<std::unique_ptr<TKorvaneTreeNode>>& SiblingsOf(
      const TKorvaneTreeNode* parent) const;

  TKorvaneTreeHandler* Handler;
  TKorvaneTreeNode Root;
  QItemSelectionModel Selection;
};

// Lets every entry paint its own row.
class TKorvaneTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TKorvaneTreeDelegate(TKorvaneTreeHandler* handler) : Handler(handler) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TKorvaneTreeHandler* Handler;
};

class TKorvaneTreeEntry : public TInterfacedObjectNoRefCount, public IKorvaneTreeRow {
 public:
  explicit TKorvaneTreeEntry(TKorvaneTreeHandler* handler);
  // Frees the children through the handler, leaves the parent and deletes the node.
  ~TKorvaneTreeEntry() override;
  TKorvaneTreeEntry(const TKorvaneTreeEntry&) = delete;
  TKorvaneTreeEntry& operator=(const TKorvaneTreeEntry&) = delete;

  virtual bool CanHaveChildren() const;
  virtual int32_t GetSortOrder();
  virtual TKorvaneTreeNode* CreateNode();
  virtual void Paint(TKorvaneTreePainter& painter);
  virtual bool HasChildNodes();
  virtual bool Matches(uintptr_t key);
  virtual void Select();
  virtual void Focus();
  virtual void SetSelected(bool selected);
  virtual void Expanding(bool& allowed);
  virtual void DblClick(QPoint point);
  virtual bool MouseDown(TMouseButton button, TShiftState shift, QPoint point);
  virtual void Focused();
  virtual void MakeCurrent();
  virtual void Checked();
  virtual void MouseUp(QMenu* popup);
  virtual void AfterAdd();
  virtual void Changed();
  virtual int32_t CompareTo(TKorvaneTreeEntry* other);
  virtual bool AddDragItems(TDragDropHandler* handler);
  virtual bool AcceptsDrop(TDragDropHandler* handler);
  virtual void Drop(TDragDropHandler* handler);
  virtual void GetHint(QPoint point, int32_t reserved, std::string& hint);

  // Raise "Entry is not allowed to have children!" without a child list.
  int32_t GetChildCount() const;
  TKorvaneTreeEntry* GetChild(int32_t index) const;
  void AddChild(TKorvaneTreeEntry* entry);
  int32_t RemoveChild(TKorvaneTreeEntry* entry);
  // The first child of the class (or a subclass) that matches the key.
  template <class TClass>
  TClass* FindChild(uintptr_t key) const;
  template <class TClass>
  void SetChildrenTag(uintptr_t tag);
  template <class TClass>
  void RemoveChildrenWithTag(uintptr_t tag);
  void SelectNode();
  bool IsSelected() const;
  // Through the handler, as RemoveEntry.
  void RemoveFromTree() override;

  TKorvaneTreeHandler* GetHandler() const { return Handler; }
  TKorvaneTreeEntry* GetParent() const { return Parent; }
  TKorvaneTreeNode* GetNode() const { return Node; }

  uintptr_t Tag = 0;
  int32_t Height;
  int32_t TextHeight;

 private:
  friend class TKorvaneTreeHandler;
  // The three selection operations share their locks.
  template <class TAction>
  void WithLocks(TAction action);

  TKorvaneTreeHandler* Handler;
  TKorvaneTreeEntry* Parent = nullptr;
  std::unique_ptr<std::vector<TKorvaneTreeEntry*>> Children;
  TKorvaneTreeNode* Node = nullptr;
};

class TKorvaneTreeHandler : public TObject, public IKorvaneTreeRows {
 public:
  // The handler makes the model (the tree control); a view attaches with AttachView.
  TKorvaneTreeHandler();
  ~TKorvaneTreeHandler() override;
  TKorvaneTreeHandler(const TKorvaneTreeHandler&) = delete;
  TKorvaneTreeHandler& operator=(const TKorvaneTreeHandler&) = delete;

  void BeginUpdate() { ++UpdateLock; }
  void EndUpdate() { UpdateLock = UpdateLock > 0 ? UpdateLock - 1 : 0; }
  void BeginSelectionChange() { ++SelectionChangeLock; }
  void EndSelectionChange() {
    SelectionChangeLock = SelectionChangeLock > 0 ? SelectionChangeLock - 1 : 0;
  }
  bool IsUpdating() const { return UpdateLock > 0; }
  bool IsSelectionChangeLocked() const { return SelectionChangeLock > 0; }

  TKorvaneTreeEntry* AddEntry(TKorvaneTreeEntry* entry, TKorvaneTreeEntry* parent);
  template <class TClass>
  TClass* FindEntry(uintptr_t key) const;
  template <class TClass>
  void RemoveEntriesOfClass(uintptr_t key);
  template <class TClass>
  void SetTagOfClass(uintptr_t tag);
  template <class TClass>
  void RemoveEntriesWithTag(uintptr_t tag);
  void RemoveEntry(TKorvaneTreeEntry* entry);
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  TKorvaneTreeEntry* GetEntry(int32_t index) const {
    return Entries[static_cast<size_t>(index)].get();
  }
  int32_t GetRowCount() const override { return GetEntryCount(); }
  IKorvaneTreeRow* GetRow(int32_t index) const override { return GetEntry(index); }
  TKorvaneTreeEntry* GetFocusedEntry() const;
  void ClearFocus();
  // Opens the entry's row, in the view when one shows the tree and for rows made later.
  void ExpandEntry(TKorvaneTreeEntry* entry);
  void DetachTree();

  // Nil after DetachTree.
  TKorvaneTreeModel* GetTree() const { return Tree.get(); }
  // Shows the model in the view with the entries' painting.
  void AttachView(QTreeView* view);
  TBauteilTreeImageList* GetTreeImageList() const { return TreeImageList.get(); }
  TModuleIconList* IconList = nullptr;
  int32_t RowHeight = 20;

 private:
  std::unique_ptr<TKorvaneTreeModel> Tree;
  QPointer<QTreeView> View;
  std::unique_ptr<TKorvaneTreeDelegate> Delegate;
  std::unique_ptr<TBauteilTreeImageList> TreeImageList;
  std::vector<std::unique_ptr<TKorvaneTreeEntry>> Entries;
  int32_t UpdateLock = 0;
  int32_t SelectionChangeLock = 0;
};

// Handed to an entry while its row is drawn.
class TKorvaneTreePainter : public TObject {
 public:
  TKorvaneTreePainter(TKorvaneTreeHandler* handler, QPainter& canvas, const QRect& cellRect,
                      bool selectedWithFocus, int32_t textHeight, const QPalette& palette);
  void SetFontColor(QColor color);
  // Colour 0x00BBGGRR; $FFFFFF draws the icon as it is.
  void DrawIcon(const std::string& iconName, int32_t xOffset, int32_t yOffset, bool alignRight,
                uint32_t color);
  void DrawText(const std::string& text, int32_t xOffset, bool bold, int32_t rightOffset);
  // A check box of the style, 16 pixels square, at the offset from the row's left.
  void DrawCheckBox(int32_t xOffset, bool checked);
  const QRect& GetContentRect() const { return ContentRect; }

 private:
  TKorvaneTreeHandler* Handler;
  QPainter& Canvas;
  QRect CellRect;
  QRect ContentRect;
  int32_t TextHeight;
};

template <class TClass>
TClass* TKorvaneTreeEntry::FindChild(uintptr_t key) const {
  // The child list is made with the first child.
  if (!Children) return nullptr;
  for (TKorvaneTreeEntry* child : *Children)
    if (auto* match = dynamic_cast<TClass*>(child); match != nullptr && child->Matches(key))
      return match;
  return nullptr;
}

template <class TClass>
void TKorvaneTreeEntry::SetChildrenTag(uintptr_t tag) {
  if (!Children) return;
  for (TKorvaneTreeEntry* child : *Children)
    if (dynamic_cast<TClass*>(child) != nullptr) child->Tag = tag;
}

template <class TClass>
void TKorvaneTreeEntry::RemoveChildrenWithTag(uintptr_t tag) {
  for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
    TKorvaneTreeEntry* child = GetChild(i);
    if (dynamic_cast<TClass*>(child) != nullptr && child->Tag == tag) Handler->RemoveEntry(child);
  }
}

template <class TClass>
TClass* TKorvaneTreeHandler::FindEntry(uintptr_t key) const {
  for (const auto& entry : Entries)
    if (auto* match = dynamic_cast<TClass*>(entry.get()); match != nullptr && entry->Matches(key))
      return match;
  return nullptr;
}

template <class TClass>
void TKorvaneTreeHandler::RemoveEntriesOfClass(uintptr_t key) {
  for (int32_t i = GetEntryCount() - 1; i >= 0; --i)
    if (i < GetEntryCount() && dynamic_cast<TClass*>(GetEntry(i)) != nullptr &&
        GetEntry(i)->Matches(key))
      RemoveEntry(GetEntry(i));
}

template <class TClass>
void TKorvaneTreeHandler::SetTagOfClass(uintptr_t tag) {
  for (const auto& entry : Entries)
    if (dynamic_cast<TClass*>(entry.get()) != nullptr) entry->Tag = tag;
}

template <class TClass>
void TKorvaneTreeHandler::RemoveEntriesWithTag(uintptr_t tag) {
  for (int32_t i = GetEntryCount() - 1; i >= 0; --i)
    if (i < GetEntryCount() && dynamic_cast<TClass*>(GetEntry(i)) != nullptr &&
        GetEntry(i)->Tag == tag)
      RemoveEntry(GetEntry(i));
}
