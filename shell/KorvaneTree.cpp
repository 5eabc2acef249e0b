// Model-tree entries, their handler, the item model a QTreeView shows and the row painter.
#include "shell/KorvaneTree.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeView>
#include <algorithm>

#include "foundation/KorvaneException.h"
#include "foundation/ScopeGuard.h"
#include "shell/ModuleIconList.h"

// Links the selection model to the entries: a new current row calls Focused, and a row whose
// selected state changed gets Changed. Each has its own lock in the handler. Select, Focus and
// SetSelected hold both locks, so a choice made through them is not reported back to the entries.
TKorvaneTreeModel::TKorvaneTreeModel(TKorvaneTreeHandler* handler)
    : Handler(handler), Selection(this) {
  QObject::connect(&Selection, &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& current) {
                     // There is no node when the current row was cleared, and no entry when the
                     // row's entry is already being freed.
                     TKorvaneTreeNode* node = NodeOf(current);
                     if (node != nullptr && node->GetEntry() != nullptr &&
                         !Handler->IsSelectionChangeLocked())
                       node->GetEntry()->Focused();
                   });
  QObject::connect(&Selection, &QItemSelectionModel::selectionChanged, this,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     if (Handler->IsUpdating()) return;
                     // The deselected rows are told as well: moving the selection from row 1 to
                     // row 3 calls Changed on both entries.
                     for (const QItemSelection* part : {&selected, &deselected})
                       for (const QModelIndex& index : part->indexes())
                         if (TKorvaneTreeNode* node = NodeOf(index);
                             node != nullptr && node->GetEntry() != nullptr)
                           node->GetEntry()->Changed();
                   });
}

TKorvaneTreeModel::~TKorvaneTreeModel() = default;

// A null parent stands for the top level. Root itself gets no index and is not named as a parent,
// so top-level nodes carry a null Parent.
std::vector<std::unique_ptr<TKorvaneTreeNode>>& TKorvaneTreeModel::SiblingsOf(
    TKorvaneTreeNode* parent) {
  return parent == nullptr ? Root.Children : parent->Children;
}

const std::vector<std::unique_ptr<TKorvaneTreeNode>>& TKorvaneTreeModel::SiblingsOf(
    const TKorvaneTreeNode* parent) const {
  return parent == nullptr ? Root.Children : parent->Children;
}

TKorvaneTreeNode* TKorvaneTreeModel::AddChild(TKorvaneTreeNode* parent, TKorvaneTreeEntry* entry,
                                              int32_t sortOrder) {
  auto& siblings = SiblingsOf(parent);
  // After every sibling that sorts before the entry or equal to it.
  const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& sibling) {
    // The sort order decides first and CompareTo breaks ties. With siblings 100, 100 and 200, a
    // new 100 whose comparisons give 0 goes to row 2, so equal entries keep the order in which
    // they were added.
    if (sibling->SortOrder != sortOrder) return sibling->SortOrder > sortOrder;
    return sibling->GetEntry()->CompareTo(entry) > 0;
  });
  const int row = static_cast<int>(at - siblings.begin());
  // Qt needs the begin call before the list changes and the end call after it; views and
  // persistent indexes shift their rows by this pair.
  beginInsertRows(parent == nullptr ? QModelIndex() : IndexOf(parent), row, row);
  auto node = std::make_unique<TKorvaneTreeNode>();
  // The entry is kept as a number, and 0 marks a node whose entry is gone.
  node->Entry = reinterpret_cast<uintptr_t>(entry);
  node->SortOrder = sortOrder;
  node->Marker = 1;
  node->Parent = parent;
  // The node stays at this address on the heap while its owning pointer moves about in the sibling
  // list, so indexes and entries may hold it.
  TKorvaneTreeNode* raw = node.get();
  siblings.insert(siblings.begin() + row, std::move(node));
  endInsertRows();
  return raw;
}

// Moves the row and does not delete and re-add it, so its child nodes come along and persistent
// indexes, the current row's among them, follow it.
void TKorvaneTreeModel::SetSortOrder(TKorvaneTreeNode* node, int32_t sortOrder) {
  auto& siblings = SiblingsOf(node->Parent);
  const auto from = std::find_if(siblings.begin(), siblings.end(),
                                 [node](const auto& sibling) { return sibling.get() == node; });
  node->SortOrder = sortOrder;
  if (from == siblings.end()) return;
  const int source = static_cast<int>(from - siblings.begin());
  // Where AddChild would insert it among the other siblings.
  int target = 0;
  // The node itself is skipped, so target counts places among the others. With orders 10, 20, 30
  // and the first set to 25, source is 0 and target is 1; Qt is told 2, and the result is 20, 25,
  // 30.
  for (int i = 0; i < static_cast<int>(siblings.size()); ++i) {
    if (i == source) continue;
    const TKorvaneTreeNode& sibling = *siblings[static_cast<size_t>(i)];
    const bool after = sibling.SortOrder != sortOrder
                           ? sibling.SortOrder > sortOrder
                           : sibling.GetEntry()->CompareTo(node->GetEntry()) > 0;
    if (after) break;
    ++target;
  }
  // A node that stays in its place sends no signal.
  if (target == source) return;
  const QModelIndex parent = node->Parent == nullptr ? QModelIndex() : IndexOf(node->Parent);
  // Qt counts the destination before the move: moving down lands one row further.
  if (!beginMoveRows(parent, source, source, parent, target > source ? target + 1 : target)) return;
  std::unique_ptr<TKorvaneTreeNode> moved = std::move(siblings[static_cast<size_t>(source)]);
  // After the erase the list holds just the other siblings, which is how target was counted, so it
  // needs no correction here.
  siblings.erase(siblings.begin() + source);
  siblings.insert(siblings.begin() + target, std::move(moved));
  endMoveRows();
}

// Removes the row with all nodes below it. A node missing from its parent's list is left alone.
void TKorvaneTreeModel::DeleteNode(TKorvaneTreeNode* node) {
  auto& siblings = SiblingsOf(node->Parent);
  const auto at = std::find_if(siblings.begin(), siblings.end(),
                               [node](const auto& sibling) { return sibling.get() == node; });
  if (at == siblings.end()) return;
  const int row = static_cast<int>(at - siblings.begin());
  // A row goes while its entry and what the entry shows are being freed (a part's row goes
  // from the part's destructor): the selection model moves its current row to a neighbour, and
  // the neighbour's entry, told of it, would act on rows and parts half gone, in the middle of
  // the deletion. It is not told; a current row that went leaves none, as a part without a row
  // does, so that the next row chosen is told.
  const QPersistentModelIndex current(Selection.currentIndex());
  Handler->BeginSelectionChange();
  // The guard unlocks at the end of the scope, so clearing the current row below still happens
  // under the lock, and an exception unlocks too.
  TScopeGuard unlock([this] { Handler->EndSelectionChange(); });
  beginRemoveRows(node->Parent == nullptr ? QModelIndex() : IndexOf(node->Parent), row, row);
  siblings.erase(at);
  endRemoveRows();
  // The persistent index turns invalid if the current row was the removed one or lay below it. A
  // current row elsewhere stays valid and is kept.
  if (!current.isValid() && Selection.currentIndex().isValid())
    Selection.setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Finds the row by a search through the siblings, since nodes do not store their row. A null node
// or one not in the list gives an invalid index.
QModelIndex TKorvaneTreeModel::IndexOf(const TKorvaneTreeNode* node) const {
  if (node == nullptr) return {};
  const auto& siblings = SiblingsOf(node->Parent);
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row].get() == node)
      return createIndex(static_cast<int>(row), 0, const_cast<TKorvaneTreeNode*>(node));
  return {};
}

// The internal pointer is the node itself, so an index must not be used after its row is removed.
TKorvaneTreeNode* TKorvaneTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TKorvaneTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TKorvaneTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& siblings = SiblingsOf(NodeOf(parent));
  if (column != 0 || row < 0 || row >= static_cast<int>(siblings.size())) return {};
  return createIndex(row, 0, siblings[static_cast<size_t>(row)].get());
}

// For a top-level node Parent is null and IndexOf returns an invalid index, which is how Qt
// expects a row without a parent.
QModelIndex TKorvaneTreeModel::parent(const QModelIndex& child) const {
  const TKorvaneTreeNode* node = NodeOf(child);
  return node == nullptr ? QModelIndex() : IndexOf(node->Parent);
}

int TKorvaneTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(SiblingsOf(NodeOf(parent)).size());
}

int TKorvaneTreeModel::columnCount(const QModelIndex&) const { return 1; }

// No text or icon is given out here, because the delegate has the entry paint them.
QVariant TKorvaneTreeModel::data(const QModelIndex& index, int role) const {
  const TKorvaneTreeNode* node = NodeOf(index);
  if (node == nullptr) return {};
  if (role == Qt::CheckStateRole) return static_cast<int>(node->Check);
  if (role == Qt::SizeHintRole && node->GetEntry() != nullptr)
    return QSize(-1, node->GetEntry()->Height);
  return {};
}

bool TKorvaneTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TKorvaneTreeNode* node = NodeOf(index);
  if (node == nullptr || role != Qt::CheckStateRole) return false;
  node->Check = static_cast<Qt::CheckState>(value.toInt());
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // Called after the new state is stored and announced, so that the entry reads the changed value.
  node->GetEntry()->Checked();
  return true;
}

Qt::ItemFlags TKorvaneTreeModel::flags(const QModelIndex& index) const {
  // An invalid index is the empty area of the view; the flag allows drops there.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
         Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// An entry may report children before any child node exists; the view can then offer to expand the
// row.
bool TKorvaneTreeModel::hasChildren(const QModelIndex& parent) const {
  const TKorvaneTreeNode* node = NodeOf(parent);
  if (node == nullptr) return !Root.Children.empty();
  // A row whose entry is being freed has no entry any more while the view lays it out.
  return !node->Children.empty() ||
         (node->GetEntry() != nullptr && node->GetEntry()->HasChildNodes());
}

void TKorvaneTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto* node = static_cast<const TKorvaneTreeNode*>(index.internalPointer());
  // A row whose entry is being freed stays blank.
  if (node == nullptr || node->GetEntry() == nullptr) return;
  const bool selectedWithFocus =
      (option.state & QStyle::State_Selected) && (option.state & QStyle::State_HasFocus);
  TKorvaneTreeEntry* entry = node->GetEntry();
  // The view leaves the row's background to the delegate: a selected row gets the highlight
  // under the highlighted text, or a pale highlight under the plain text while the tree has no
  // focus, so that its text stays readable.
  if (option.state & QStyle::State_Selected) {
    QColor fill = option.palette.color(QPalette::Highlight);
    if (!selectedWithFocus) {
      // Mixes one part highlight with three parts base: red 0 over a base red of 255 gives (0 +
      // 765) / 4 = 191.
      const QColor base = option.palette.color(QPalette::Base);
      fill = QColor((fill.red() + 3 * base.red()) / 4, (fill.green() + 3 * base.green()) / 4,
                    (fill.blue() + 3 * base.blue()) / 4);
    }
    painter->fillRect(option.rect, fill);
  }
  // The constructor sets the pen to the normal or the highlighted text colour, so the entry starts
  // painting in a colour that fits the fill.
  TKorvaneTreePainter rowPainter(Handler, *painter, option.rect, selectedWithFocus,
                                 entry->TextHeight, option.palette);
  entry->Paint(rowPainter);
}

QSize TKorvaneTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* node = static_cast<const TKorvaneTreeNode*>(index.internalPointer());
  // The width is fixed and does not follow the text. A row without an entry falls back to the
  // handler's row height.
  return QSize(100, node == nullptr || node->GetEntry() == nullptr ? Handler->RowHeight
                                                                    : node->GetEntry()->Height);
}

// A new row has the handler's height with 2 pixels less for the text, so a row height of 18 gives
// a text height of 16. DrawText uses those 2 pixels as the gap at the top.
TKorvaneTreeEntry::TKorvaneTreeEntry(TKorvaneTreeHandler* handler)
    : Height(handler->RowHeight), TextHeight(handler->RowHeight - 2), Handler(handler) {}

TKorvaneTreeEntry::~TKorvaneTreeEntry() {
  if (Children) {
    // A copy is walked, so that the loop does not depend on the member list while the children are
    // destroyed.
    const std::vector<TKorvaneTreeEntry*> children = *Children;
    // The children's nodes go with this entry's node below; until then the selection model
    // may still report them (a selected child), so they no longer name their freed entries.
    for (TKorvaneTreeEntry* child : children) {
      // Without a parent the child's destructor does not come back to RemoveChild here, and
      // without a node it deletes no row. One DeleteNode below then takes the whole branch out of
      // the tree.
      child->Parent = nullptr;
      if (child->Node != nullptr) child->Node->Entry = 0;
      child->Node = nullptr;
      Handler->RemoveEntry(child);
    }
    Children.reset();
  }
  // Reached with a parent when this entry is removed by itself; the parent must not keep a pointer
  // to it.
  if (Parent != nullptr) Parent->RemoveChild(this);
  // Once the handler has dropped its tree the nodes are gone with it, so the tree is tested before
  // the node is used.
  if (Handler->GetTree() != nullptr && Node != nullptr) Handler->GetTree()->DeleteNode(Node);
  Node = nullptr;
}

// Children are made only where the class says so, which the constructor cannot ask a subclass:
// the list is made on the first AddChild of a class that can have children.
bool TKorvaneTreeEntry::CanHaveChildren() const { return false; }
// Lower values come first, and entries that keep this default are ordered by CompareTo.
int32_t TKorvaneTreeEntry::GetSortOrder() { return 100; }

// Needs the parent link set first, so AddEntry calls AddChild before it. It cannot move into the
// constructor, where GetSortOrder and CompareTo would not reach the subclass.
TKorvaneTreeNode* TKorvaneTreeEntry::CreateNode() {
  TKorvaneTreeNode* parentNode = Parent != nullptr ? Parent->Node : nullptr;
  // Marks just a top-level parent as expanded, when it gets a child; deeper levels stay as they
  // are. AddEntry carries the mark over to the view.
  if (Parent != nullptr && Parent->Parent == nullptr && parentNode != nullptr)
    parentNode->Expanded = true;
  Node = Handler->GetTree()->AddChild(parentNode, this, GetSortOrder());
  return Node;
}

void TKorvaneTreeEntry::Paint(TKorvaneTreePainter&) {}
bool TKorvaneTreeEntry::HasChildNodes() { return false; }
bool TKorvaneTreeEntry::Matches(uintptr_t) { return false; }

template <class TAction>
void TKorvaneTreeEntry::WithLocks(TAction action) {
  // Both locks are released in reverse order, also when the action throws. The callers check that
  // the tree exists, since it is used here without a test.
  Handler->BeginUpdate();
  Handler->BeginSelectionChange();
  try {
    action(*Handler->GetTree()->GetSelectionModel());
  } catch (...) {
    Handler->EndSelectionChange();
    Handler->EndUpdate();
    throw;
  }
  Handler->EndSelectionChange();
  Handler->EndUpdate();
}

void TKorvaneTreeEntry::Select() {
  if (Handler->GetTree() == nullptr) return;
  WithLocks([this](QItemSelectionModel& selection) {
    // An entry without a node gives an invalid index, and the call then clears both the current
    // row and the selection.
    const QModelIndex index = Handler->GetTree()->IndexOf(Node);
    selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selection.clearSelection();
    if (index.isValid()) selection.select(index, QItemSelectionModel::Select);
  });
}

void TKorvaneTreeEntry::Focus() {
  if (Handler->GetTree() == nullptr) return;
  WithLocks([this](QItemSelectionModel& selection) {
    // NoUpdate moves the current row and leaves the selected rows as they were.
    selection.setCurrentIndex(Handler->GetTree()->IndexOf(Node), QItemSelectionModel::NoUpdate);
  });
}

void TKorvaneTreeEntry::SetSelected(bool selected) {
  if (Handler->GetTree() == nullptr) return;
  WithLocks([this, selected](QItemSelectionModel& selection) {
    const QModelIndex index = Handler->GetTree()->IndexOf(Node);
    // Acts just on a real change and leaves the other rows selected, unlike Select.
    if (index.isValid() && selection.isSelected(index) != selected)
      selection.select(index,
                       selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
  });
}

void TKorvaneTreeEntry::Expanding(bool&) {}
void TKorvaneTreeEntry::DblClick(QPoint) {}
bool TKorvaneTreeEntry::MouseDown(TMouseButton, TShiftState, QPoint) { return false; }
void TKorvaneTreeEntry::Focused() {}
// Passes the request up until an ancestor's class overrides it; at the top level nothing happens.
void TKorvaneTreeEntry::MakeCurrent() {
  if (Parent != nullptr) Parent->MakeCurrent();
}
void TKorvaneTreeEntry::Checked() {}
void TKorvaneTreeEntry::MouseUp(QMenu*) {}
void TKorvaneTreeEntry::AfterAdd() {}
void TKorvaneTreeEntry::Changed() {}
// A positive result puts this entry after the other one. With 0 a new entry goes behind its
// equals.
int32_t TKorvaneTreeEntry::CompareTo(TKorvaneTreeEntry*) { return 0; }
bool TKorvaneTreeEntry::AddDragItems(TDragDropHandler*) { return false; }
bool TKorvaneTreeEntry::AcceptsDrop(TDragDropHandler*) { return false; }
void TKorvaneTreeEntry::Drop(TDragDropHandler*) {}
void TKorvaneTreeEntry::GetHint(QPoint, int32_t, std::string& hint) { hint.clear(); }

namespace {
void RequireChildren(bool has) {
  if (!has) throw EKorvane("Entry is not allowed to have children!");
}
}  // namespace

// Throws for a class that cannot have children, but gives 0 when it can and the list has not been
// made yet.
int32_t TKorvaneTreeEntry::GetChildCount() const {
  RequireChildren(CanHaveChildren());
  return Children ? static_cast<int32_t>(Children->size()) : 0;
}

TKorvaneTreeEntry* TKorvaneTreeEntry::GetChild(int32_t index) const {
  // A missing list counts as not allowed here, so the caller should check the count first. With a
  // list, a bad index throws std::out_of_range.
  RequireChildren(CanHaveChildren() && Children);
  return Children->at(static_cast<size_t>(index));
}

// Links the two entries and nothing more: the child's node comes from CreateNode, and the
// handler's list owns the entry.
void TKorvaneTreeEntry::AddChild(TKorvaneTreeEntry* entry) {
  RequireChildren(CanHaveChildren());
  if (!Children) Children = std::make_unique<std::vector<TKorvaneTreeEntry*>>();
  Children->push_back(entry);
  entry->Parent = this;
}

// Gives the place the child had, or -1 if it was not listed. The child is not freed and its Parent
// is left as it is.
int32_t TKorvaneTreeEntry::RemoveChild(TKorvaneTreeEntry* entry) {
  if (!Children) return -1;
  const auto at = std::find(Children->begin(), Children->end(), entry);
  if (at == Children->end()) return -1;
  const auto index = static_cast<int32_t>(at - Children->begin());
  Children->erase(at);
  return index;
}

// Takes no locks, unlike Select, so Focused and Changed are called as if the user had chosen the
// row.
void TKorvaneTreeEntry::SelectNode() {
  if (Node == nullptr || Handler->GetTree() == nullptr) return;
  QItemSelectionModel& selection = *Handler->GetTree()->GetSelectionModel();
  const QModelIndex index = Handler->GetTree()->IndexOf(Node);
  selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  selection.clearSelection();
  selection.select(index, QItemSelectionModel::Select);
}

bool TKorvaneTreeEntry::IsSelected() const {
  if (Node == nullptr || Handler->GetTree() == nullptr) return false;
  return Handler->GetTree()->GetSelectionModel()->isSelected(Handler->GetTree()->IndexOf(Node));
}

// Destroys this entry, so neither it nor its children may be used afterwards.
void TKorvaneTreeEntry::RemoveFromTree() { Handler->RemoveEntry(this); }

TKorvaneTreeHandler::TKorvaneTreeHandler()
    : Tree(std::make_unique<TKorvaneTreeModel>(this)),
      Delegate(std::make_unique<TKorvaneTreeDelegate>(this)),
      TreeImageList(std::make_unique<TBauteilTreeImageList>()) {}

TKorvaneTreeHandler::~TKorvaneTreeHandler() {
  // The tree goes first, so that the entries freed below find no tree and do not take their rows
  // out one at a time. Going from the end frees a child added after its parent before that parent.
  Tree.reset();
  TreeImageList.reset();
  // Entries free their children through RemoveEntry: take them out one by one from the end.
  while (!Entries.empty()) RemoveEntry(Entries.back().get());
}

// Takes ownership of the entry. Without a tree the entry is kept but gets no node.
TKorvaneTreeEntry* TKorvaneTreeHandler::AddEntry(TKorvaneTreeEntry* entry,
                                                 TKorvaneTreeEntry* parent) {
  Entries.emplace_back(entry);
  if (parent != nullptr) parent->AddChild(entry);
  if (Tree) {
    entry->CreateNode();
    // A node marked expanded opens in the view too.
    const TKorvaneTreeNode* parentNode = parent != nullptr ? parent->GetNode() : nullptr;
    if (View != nullptr && parentNode != nullptr && parentNode->Expanded) {
      const QModelIndex index = Tree->IndexOf(parentNode);
      if (!View->isExpanded(index)) View->expand(index);
    }
  }
  // Comes last, so that an override finds the parent link and, if there is a tree, the node in
  // place; it runs without a tree too.
  entry->AfterAdd();
  return entry;
}

void TKorvaneTreeHandler::RemoveEntry(TKorvaneTreeEntry* entry) {
  for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
    if (it->get() == entry) {
      // Out of the list first: the destructor removes the children from the list in turn.
      std::unique_ptr<TKorvaneTreeEntry> owned = std::move(*it);
      // A reverse iterator's base lies one element further on, so the next one's base is the
      // element itself: for index 2 of 5, it.base() is index 3 and std::next(it).base() is index
      // 2.
      Entries.erase(std::next(it).base());
      owned.reset();
      // The destructor may have removed more entries, so the iterators are no longer valid and the
      // loop must not go on.
      return;
    }
}

// The focused entry is that of the current row, which need not be selected.
TKorvaneTreeEntry* TKorvaneTreeHandler::GetFocusedEntry() const {
  if (!Tree) return nullptr;
  const TKorvaneTreeNode* node = Tree->NodeOf(Tree->GetSelectionModel()->currentIndex());
  return node == nullptr ? nullptr : node->GetEntry();
}

void TKorvaneTreeHandler::ExpandEntry(TKorvaneTreeEntry* entry) {
  TKorvaneTreeNode* node = entry->GetNode();
  if (node == nullptr) return;
  node->Expanded = true;
  if (View != nullptr && Tree) View->expand(Tree->IndexOf(node));
}

void TKorvaneTreeHandler::ClearFocus() {
  if (!Tree) return;
  // Both locks are held, so no entry hears of the change. The selected rows stay selected.
  BeginUpdate();
  BeginSelectionChange();
  Tree->GetSelectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  EndSelectionChange();
  EndUpdate();
}

// From here on the methods that test for the tree return early, and entries added later get no
// nodes.
void TKorvaneTreeHandler::DetachTree() { Tree.reset(); }

// Needs a view and a tree that has not been detached. The view does not own the model, the
// selection model or the delegate; they remain the handler's.
void TKorvaneTreeHandler::AttachView(QTreeView* view) {
  View = view;
  view->setModel(Tree.get());
  // Has to follow setModel, which gives the view a selection model of its own; this replaces it
  // with the one the entries listen to.
  view->setSelectionModel(Tree->GetSelectionModel());
  view->setItemDelegate(Delegate.get());
  view->setHeaderHidden(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setDragEnabled(true);
  view->setAcceptDrops(true);
}

// The content area leaves one pixel free at the right and at the bottom: a cell of 200 by 18 gives
// 199 by 17.
TKorvaneTreePainter::TKorvaneTreePainter(TKorvaneTreeHandler* handler, QPainter& canvas,
                                         const QRect& cellRect, bool selectedWithFocus,
                                         int32_t textHeight, const QPalette& palette)
    : Handler(handler),
      Canvas(canvas),
      CellRect(cellRect),
      ContentRect(cellRect.left(), cellRect.top(), cellRect.width() - 1, cellRect.height() - 1),
      TextHeight(textHeight) {
  Canvas.setPen(palette.color(selectedWithFocus ? QPalette::HighlightedText : QPalette::Text));
  Canvas.setBackgroundMode(Qt::TransparentMode);
}

// The pen also colours the text, so the new colour holds for later DrawText calls in this row
// until it is set again.
void TKorvaneTreePainter::SetFontColor(QColor color) { Canvas.setPen(color); }

void TKorvaneTreePainter::DrawIcon(const std::string& iconName, int32_t xOffset, int32_t yOffset,
                                   bool alignRight, uint32_t color) {
  // With alignRight the offset counts back from the right edge: left 0, width 199 and offset 20
  // give x = 179. No icon width is taken off here, so the offset has to allow for it.
  const int x = alignRight ? ContentRect.left() + ContentRect.width() - xOffset
                           : ContentRect.left() + xOffset;
  Handler->GetTreeImageList()->DrawIcon(iconName, x, ContentRect.top() + yOffset, Canvas, color);
}

void TKorvaneTreePainter::DrawCheckBox(int32_t xOffset, bool checked) {
  QStyleOptionButton box;
  // Centres a box of 16 pixels in the content height: a height of 23 puts it (23 - 16) / 2 = 3
  // pixels down.
  box.rect = QRect(ContentRect.left() + xOffset + 1, ContentRect.top() + (ContentRect.height() - 16) / 2,
                   16, 16);
  box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
  QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &Canvas);
}

void TKorvaneTreePainter::DrawText(const std::string& text, int32_t xOffset, bool bold,
                                   int32_t rightOffset) {
  constexpr int TextMargin = 4;
  QFont font = Canvas.font();
  font.setBold(bold);
  // The text height holds the whole line, descenders included: a font as tall as the text
  // height would reach below the row.
  int pixelSize = std::max(1, TextHeight);
  font.setPixelSize(pixelSize);
  // Shrinks the font a pixel at a time until the full line fits: for a text height of 16 it tries
  // 16, then 15 and so on. It stops at 1, since a pixel size must be above zero.
  while (pixelSize > 1 && QFontMetrics(font).height() > TextHeight) {
    font.setPixelSize(--pixelSize);
  }
  Canvas.setFont(font);
  // Measured after the font is set, so that the ascent and the ellipsis fit the size and weight
  // really drawn.
  const QFontMetrics metrics = Canvas.fontMetrics();
  // The icons at the right edge keep their place: a longer text ends in an ellipsis before them.
  const int left = CellRect.left() + xOffset + TextMargin;
  // With content from 0 to 199, xOffset 20 and rightOffset 40, left is 24 and the width is 199 -
  // 40 - 4 - 24 = 131.
  const int width = ContentRect.left() + ContentRect.width() - rightOffset - TextMargin - left;
  // No room left means no text at all. The point given to drawText is the baseline, so the ascent
  // is added to the top of the row.
  if (width > 0)
    Canvas.drawText(QPoint(left, CellRect.top() + 2 + metrics.ascent()),
                    metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, width));
  // Takes bold off the canvas font again; the smaller size stays, and the next DrawText sets its
  // own.
  font.setBold(false);
  Canvas.setFont(font);
}
