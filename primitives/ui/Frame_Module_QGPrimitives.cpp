/*
 * Lets the user edit a primitive's settings in a tree and create the part from them. RebuildTree
 * has the module fill its row handler, and the model mirrors those rows as nodes that point to
 * them without owning them. The delegate opens one editor at a time over the value column, and the
 * editor writes its result into the row itself. Editing starts from PostEditRow, queued behind the
 * current event, as the view's own edit triggers are off. An open edit must be ended or cancelled
 * before the rows change, since the editor works on a row.
 */
#include "primitives/ui/Frame_Module_QGPrimitives.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/ui/Module_QGPrimitives.h"
#include "primitives/ui/QGPrimitives_TreeHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"

#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeView>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Every row is this high.
constexpr int RowHeight = 20;

}  // namespace

// --- model ---------------------------------------------------------------------------------

struct TQGPrimitiveTreeModel::TNode {
  // Not owned: the node must be dropped, by Clear or Build, before the row it points to is used no
  // more.
  TQGPrimitive_TreeObject_Base* Row = nullptr;
  TNode* Parent = nullptr;
  // The position in Parent's Children, kept so that parent() can build an index without a search.
  // It stays right because nodes are appended and the tree is replaced as a whole.
  int Index = 0;
  // Held by pointer so that a node's address survives growth of the vector; model indexes and the
  // name map in Build keep raw node addresses.
  std::vector<std::unique_ptr<TNode>> Children;

  TNode* Add(TQGPrimitive_TreeObject_Base* row) {
    auto node = std::make_unique<TNode>();
    node->Row = row;
    node->Parent = this;
    node->Index = static_cast<int>(Children.size());
    Children.push_back(std::move(node));
    return Children.back().get();
  }
};

TQGPrimitiveTreeModel::TQGPrimitiveTreeModel(TModuleIconList* icons, QObject* parent)
    : QAbstractItemModel(parent), Root(std::make_unique<TNode>()), Icons(icons) {}

// Defined here because TNode is incomplete in the header and unique_ptr needs the full type to
// delete it.
TQGPrimitiveTreeModel::~TQGPrimitiveTreeModel() = default;

void TQGPrimitiveTreeModel::Clear() {
  beginResetModel();
  // An empty root, not null: index and rowCount read Root's children without a check.
  Root = std::make_unique<TNode>();
  endResetModel();
}

// Parents are looked up among the rows already added, so a parent has to come before its children.
// With rows A, B (parent A) and C (parent X, not seen yet), B and C both land under A. If two rows
// share a name, the later one takes over the map entry and receives the children that follow it.
void TQGPrimitiveTreeModel::Build(TQGPrimitive_TreeObjectHandler* rows) {
  beginResetModel();
  Root = std::make_unique<TNode>();
  std::map<std::string, TNode*> byName;
  TNode* first = nullptr;
  for (int32_t i = 0; i < rows->Count(); ++i) {
    TQGPrimitive_TreeObject_Base* row = rows->Get(i);
    const auto parent = byName.find(row->GetItem()->GetParentName());
    TNode* under = parent != byName.end() ? parent->second : first;
    TNode* node = (under != nullptr ? under : Root.get())->Add(row);
    if (first == nullptr) first = node;
    byName[row->GetItem()->Name] = node;
  }
  endResetModel();
}

// Sends one change signal per row, spanning both columns, because a signal's range has to stay
// under a single parent.
void TQGPrimitiveTreeModel::Refresh() {
  for (const QModelIndex& index : AllIndexes())
    emit dataChanged(index, index.siblingAtColumn(1));
}

QModelIndex TQGPrimitiveTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TNode* node = parent.isValid() ? static_cast<TNode*>(parent.internalPointer()) : Root.get();
  if (row < 0 || row >= static_cast<int>(node->Children.size()) || column < 0 || column > 1)
    return {};
  // Both columns of a row carry the same node, so RowOf works from either cell.
  return createIndex(row, column, node->Children[row].get());
}

QModelIndex TQGPrimitiveTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const TNode* parent = static_cast<TNode*>(child.internalPointer())->Parent;
  // A node directly under Root is top level for Qt, which expects an invalid parent there; Root
  // itself never gets an index.
  if (parent == nullptr || parent == Root.get()) return {};
  return createIndex(parent->Index, 0, const_cast<TNode*>(parent));
}

int TQGPrimitiveTreeModel::rowCount(const QModelIndex& parent) const {
  // Children hang under column 0, as Qt's views expect; the value cell reports none.
  if (parent.isValid() && parent.column() != 0) return 0;
  const TNode* node = parent.isValid() ? static_cast<TNode*>(parent.internalPointer()) : Root.get();
  return static_cast<int>(node->Children.size());
}

TQGPrimitive_TreeObject_Base* TQGPrimitiveTreeModel::RowOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TNode*>(index.internalPointer())->Row : nullptr;
}

// Walks the nodes with an explicit stack instead of recursion. A node is listed when its parent is
// expanded, so a parent comes before its own children; Root is left out.
std::vector<QModelIndex> TQGPrimitiveTreeModel::AllIndexes() const {
  std::vector<QModelIndex> indexes;
  std::vector<const TNode*> pending = {Root.get()};
  std::vector<std::pair<int32_t, QModelIndex>> ordered;
  while (!pending.empty()) {
    const TNode* node = pending.back();
    pending.pop_back();
    for (const auto& child : node->Children) {
      indexes.push_back(createIndex(child->Index, 0, child.get()));
      pending.push_back(child.get());
    }
  }
  return indexes;
}

QModelIndex TQGPrimitiveTreeModel::IndexOf(const TQGPrimitive_TreeObject_Base* row) const {
  for (const QModelIndex& index : AllIndexes())
    if (RowOf(index) == row) return index;
  return {};
}

QVariant TQGPrimitiveTreeModel::data(const QModelIndex& index, int role) const {
  TQGPrimitive_TreeObject_Base* row = RowOf(index);
  if (row == nullptr) return {};
  return SettingRowCellData(*row, index.column(), role, Icons);
}

QVariant TQGPrimitiveTreeModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return Tr(section == 0 ? "QGPRIMITIVE_GUI_VT_ATTRIBUTES" : "QGPRIMITIVE_GUI_VT_SETTINGS");
}

Qt::ItemFlags TQGPrimitiveTreeModel::flags(const QModelIndex& index) const {
  TQGPrimitive_TreeObject_Base* row = RowOf(index);
  if (row == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  if (row->GetItem()->Settings.Enabled) flags |= Qt::ItemIsEnabled;
  // Editable says that the kind has an editor, even on a disabled row, so PostEditRow tests the
  // enabled flag as well.
  if (index.column() == 1 && row->GetEditorKind() != TSettingEditorKind::None)
    flags |= Qt::ItemIsEditable;
  return flags;
}

// --- delegate ------------------------------------------------------------------------------

TQGPrimitiveTreeDelegate::TQGPrimitiveTreeDelegate(TQGPrimitiveTreeModel* model, QTreeView* tree)
    : QStyledItemDelegate(tree), Model(model), Tree(tree) {}

QWidget* TQGPrimitiveTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const {
  TQGPrimitive_TreeObject_Base* row = Model->RowOf(index);
  if (row == nullptr || index.column() != 1) return nullptr;
  // Qt declares this method const, but the editor needs a mutable host to report its Enter, Escape
  // and tree keys to.
  auto* host = const_cast<TQGPrimitiveTreeDelegate*>(this);
  TSettingGUIEditorLink* editor = CreateSettingEditor(row->GetEditorKind(), parent, host);
  OpenEditor = editor;
  return editor;
}

void TQGPrimitiveTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* link = static_cast<TSettingGUIEditorLink*>(editor);
  // The view calls this again when the data under an open editor changes, for example through
  // Refresh. Preparing twice would restart the edit and lose what the user has typed.
  if (link->IsPrepared()) return;
  link->PrepareEdit(Model->RowOf(index));
  link->BeginEdit();
}

void TQGPrimitiveTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                            const QModelIndex& index) const {
  // The editor hands its value to the row directly, so the model argument goes unused. The signal
  // that follows makes the view draw both cells again.
  static_cast<TSettingGUIEditorLink*>(editor)->EndEdit();
  emit Model->dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(1));
}

void TQGPrimitiveTreeDelegate::updateEditorGeometry(QWidget* editor,
                                                    const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const {
  editor->setGeometry(option.rect);
  static_cast<TSettingGUIEditorLink*>(editor)->SetBounds(option.rect);
}

void TQGPrimitiveTreeDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Qt's default destroyEditor deletes the editor later, so the QPointer alone would still report
  // it as open. The comparison keeps an older editor's end from clearing a newer one.
  if (OpenEditor == editor) OpenEditor = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

void TQGPrimitiveTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // The base class draws background and selection first, so the row's own picture of the value
  // ends up on top.
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != 1) return;
  if (TQGPrimitive_TreeObject_Base* row = Model->RowOf(index)) row->PaintValue(*painter, option.rect);
}

QSize TQGPrimitiveTreeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  // A fixed height fits the tree's uniform row heights, where one row's height is used for the
  // others.
  return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
}

void TQGPrimitiveTreeDelegate::EndOpenEdit() {
  if (!OpenEditor) return;
  QWidget* editor = OpenEditor;
  // The view answers the first signal by calling setModelData and the second by releasing the
  // editor; reversed, there would be no editor left to commit from.
  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TQGPrimitiveTreeDelegate::CancelOpenEdit() {
  // Without commitData, setModelData is not called and the row keeps its former value.
  if (OpenEditor) emit closeEditor(OpenEditor, QAbstractItemDelegate::RevertModelCache);
}

// The request comes from inside the editor's key handling, so closing waits for the event loop.
// With this as the context object, Qt drops the call if the delegate is destroyed first.
void TQGPrimitiveTreeDelegate::PostEndEdit() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        EndOpenEdit();
        Tree->setFocus();
      },
      Qt::QueuedConnection);
}

void TQGPrimitiveTreeDelegate::PostCancelEdit() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        CancelOpenEdit();
        Tree->setFocus();
      },
      Qt::QueuedConnection);
}

// Replays a key on the tree. Down, for example, passes through the frame's event filter to the
// tree, which moves the current row; currentChanged then posts an edit of the new row.
void TQGPrimitiveTreeDelegate::PostTreeKey(int key) {
  QMetaObject::invokeMethod(
      this,
      [this, key] {
        Tree->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers at once and takes no ownership, so an event on the stack is fine
        // here.
        QCoreApplication::sendEvent(Tree, &press);
      },
      Qt::QueuedConnection);
}

// --- frame ---------------------------------------------------------------------------------

TModulePrimitiveFrame::TModulePrimitiveFrame(QWidget* owner, TModule_QGPrimitives* module)
    : QWidget(owner), Module(module), Icons(std::make_unique<TModuleIconList>()) {
  resize(330, 333);
  VirtualTree = new QTreeView(this);
  VirtualTree->setGeometry(8, 8, 315, 249);
  Model = new TQGPrimitiveTreeModel(Icons.get(), this);
  // Gives the view a new selection model, so the currentChanged connection below has to come after
  // it.
  VirtualTree->setModel(Model);
  Delegate = new TQGPrimitiveTreeDelegate(Model, VirtualTree);
  VirtualTree->setItemDelegate(Delegate);
  // Editing is left to PostEditRow, which first ends the edit that is open and checks that the row
  // may be edited.
  VirtualTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VirtualTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A double click is passed to the row's DblClick instead of toggling the node.
  VirtualTree->setExpandsOnDoubleClick(false);
  VirtualTree->setUniformRowHeights(true);
  VirtualTree->setIconSize(QSize(16, 16));
  VirtualTree->header()->setMinimumSectionSize(50);
  VirtualTree->header()->resizeSection(0, 200);
  VirtualTree->header()->resizeSection(1, 110);
  VirtualTree->header()->setStretchLastSection(true);
  VirtualTree->installEventFilter(this);

  Button_CreatePrimitive = new QPushButton(this);
  QFont bold = Button_CreatePrimitive->font();
  bold.setBold(true);
  Button_CreatePrimitive->setFont(bold);
  Button_Cancel = new QPushButton(this);
  Button_Cancel->setFont(bold);
  Button_SaveAsDefaults = new QPushButton(this);
  Button_LoadFromDefaults = new QPushButton(this);
  // Inside a dialog, an auto-default button could be pressed by Enter, which this frame uses for
  // rows and editors.
  for (QPushButton* button :
       {Button_CreatePrimitive, Button_Cancel, Button_SaveAsDefaults, Button_LoadFromDefaults})
    button->setAutoDefault(false);
  connect(Button_CreatePrimitive, &QPushButton::clicked, this,
          &TModulePrimitiveFrame::Button_CreatePrimitiveClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TModulePrimitiveFrame::Button_CancelClick);
  connect(Button_SaveAsDefaults, &QPushButton::clicked, this,
          &TModulePrimitiveFrame::Button_SaveAsDefaultsClick);
  connect(Button_LoadFromDefaults, &QPushButton::clicked, this,
          &TModulePrimitiveFrame::Button_LoadFromDefaultsClick);
  Arrange();

  // A row that gets the focus, or is pressed, goes into editing once the event is done.
  connect(VirtualTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!Rebuilding) PostEditRow(current);
          });
  connect(VirtualTree, &QAbstractItemView::pressed, this,
          [this](const QModelIndex& index) { PostEditRow(index); });
  connect(VirtualTree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (TQGPrimitive_TreeObject_Base* row = Model->RowOf(index)) row->DblClick();
  });
  // Expansion is kept in the item, not in the view, so ApplyNodeStates can restore it after a
  // model reset has collapsed the nodes.
  const auto storeExpanded = [this](const QModelIndex& index, bool expanded) {
    if (TQGPrimitive_TreeObject_Base* row = Model->RowOf(index))
      row->GetItem()->Settings.Expanded = expanded;
  };
  connect(VirtualTree, &QTreeView::expanded, this,
          [this, storeExpanded](const QModelIndex& index) {
            if (!Rebuilding) storeExpanded(index, true);
          });
  connect(VirtualTree, &QTreeView::collapsed, this,
          [this, storeExpanded](const QModelIndex& index) {
            if (!Rebuilding) storeExpanded(index, false);
          });
  Retranslate();
}

// Icons is destroyed before QWidget deletes its children, so a tree left to the base class would
// outlive the icon list its model draws with. The delegate is the tree's child and goes with it.
TModulePrimitiveFrame::~TModulePrimitiveFrame() {
  // The tree's editors refer to rows: close them before the rows can go.
  delete VirtualTree;
}

void TModulePrimitiveFrame::Retranslate() {
  if (Module != nullptr) Module->NotifyLanguage();
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
  Button_CreatePrimitive->setText(Tr("QGPRIMITIVE_GUI_BTN_CREATE_PRIMITIVE"));
  Button_SaveAsDefaults->setText(Tr("QGPRIMITIVE_GUI_BTN_SAVE_DEFAULTS"));
  Button_SaveAsDefaults->setToolTip(Tr("QGPRIMITIVE_GUI_BTN_SAVE_DEFAULTS_DESCRIPTION"));
  Button_LoadFromDefaults->setText(Tr("QGPRIMITIVE_GUI_BTN_LOAD_DEFAULTS"));
  Button_LoadFromDefaults->setToolTip(Tr("QGPRIMITIVE_GUI_BTN_LOAD_DEFAULTS_DESCRIPTION"));
  // The model translates column titles on request, so the header is told to ask again.
  emit Model->headerDataChanged(Qt::Horizontal, 0, 1);
  VirtualTree->viewport()->update();
}

void TModulePrimitiveFrame::LayoutOnShow() {
  Arrange();
  Retranslate();
}

void TModulePrimitiveFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// At 400 x 400, dw is 70: Save is 233 wide at y 335 and Load starts at x 247. The tree's height is
// taken from Save's new position, so Save is placed first: 335 - 10 gives 325, and from y 5 the
// tree ends 5 pixels above the buttons.
void TModulePrimitiveFrame::Arrange() {
  // The designed frame is 330 x 333; the tree and the wide buttons stretch with it.
  const int dw = std::max(0, width() - 330);
  const int h = std::max(height(), 333);
  Button_SaveAsDefaults->setGeometry(8, h - 65, 163 + dw, 25);
  Button_LoadFromDefaults->setGeometry(177 + dw, h - 65, 145, 25);
  Button_CreatePrimitive->setGeometry(8, h - 37, 163 + dw, 33);
  Button_Cancel->setGeometry(178 + dw, h - 37, 145, 33);
  VirtualTree->setGeometry(8, 5, 315 + dw, Button_SaveAsDefaults->y() - 10);
}

void TModulePrimitiveFrame::ClearTree() {
  // The editor is closed while its row still has a node; the model is emptied after that.
  Delegate->CancelOpenEdit();
  Model->Clear();
}

void TModulePrimitiveFrame::RebuildTree() {
  Delegate->CancelOpenEdit();
  // Keeps the view's signals during the reset from posting edits or overwriting the stored
  // expansion.
  Rebuilding = true;
  Module->FillTreeHandler();
  Module->GetTreeHandler()->AssignIcons(*Icons);
  Model->Build(Module->GetTreeHandler());
  Rebuilding = false;
  // Runs after Build because the new nodes start collapsed and shown, whatever their items say.
  ApplyNodeStates();
  ModuleEventHandler().QueueSimple("qg_primitives_update_mesh");
  ModuleEventHandler().QueueSimple("dorender");
}

void TModulePrimitiveFrame::ApplyNodeStates() {
  // setExpanded emits the same signals as a click on a node; the flag stops them from writing back
  // to the items being read.
  Rebuilding = true;
  for (const QModelIndex& index : Model->AllIndexes()) {
    const TQGPrimitive_TreeObject_Base* row = Model->RowOf(index);
    VirtualTree->setRowHidden(index.row(), index.parent(), !row->GetItem()->Settings.Visible);
    VirtualTree->setExpanded(index, row->GetItem()->Settings.Expanded);
  }
  Rebuilding = false;
  Model->Refresh();
  VirtualTree->viewport()->update();
}

void TModulePrimitiveFrame::PostEditRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  // A persistent index follows its row until the queued call runs and turns invalid if the model
  // is reset in between.
  const QPersistentModelIndex value = index.siblingAtColumn(1);
  QMetaObject::invokeMethod(
      this,
      [this, value] {
        // Skips the request if the user has moved on to another row by now. Row numbers repeat
        // under different nodes, so the parent is compared too.
        if (!value.isValid() || VirtualTree->currentIndex().row() != value.row() ||
            VirtualTree->currentIndex().parent() != value.parent())
          return;
        // Committing can change settings, so the flags are read after it. If the commit resets the
        // model, the index is invalid, has no flags and opens no editor.
        Delegate->EndOpenEdit();
        if ((Model->flags(value) & Qt::ItemIsEditable) && (Model->flags(value) & Qt::ItemIsEnabled))
          VirtualTree->edit(value);
      },
      Qt::QueuedConnection);
}

void TModulePrimitiveFrame::Button_CreatePrimitiveClick() {
  if (TQGPrimitive_Entity* entity = Module->GetCurrentEntity()) {
    std::string message;
    // A refused setting leaves the frame as it is, with the reason shown, so the user can correct
    // it.
    if (!entity->ValidateSettings(message)) {
      ShowMessageDialog(message, mtInformation, mbOK);
      return;
    }
  }
  // Hands a value still being typed to its row before the part is built from the settings.
  Delegate->EndOpenEdit();
  VirtualTree->setFocus();
  try {
    Module->CreatePart(true);
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
    // The creator stays active after a failure; the switch to the default module is queued only on
    // success.
    return;
  }
  TModuleEventHandler& events = ModuleEventHandler();
  events.QueueStringValue("activatemodule", "default");
  // Zooming is on unless the configuration turns it off, and it is queued behind the module
  // switch.
  if (ConfigHandler().GetBoolDefault("default", "zoomtocreatedpart", true))
    events.QueueSimple("default_zoomtoselected");
}

void TModulePrimitiveFrame::Button_CancelClick() {
  ModuleEventHandler().QueueStringValue("activatemodule", "default");
}

void TModulePrimitiveFrame::Button_SaveAsDefaultsClick() {
  if (TQGPrimitive_Entity* entity = Module->GetCurrentEntity()) entity->SaveDefaults();
}

void TModulePrimitiveFrame::Button_LoadFromDefaultsClick() {
  TQGPrimitive_Entity* entity = Module->GetCurrentEntity();
  if (entity == nullptr) return;
  // Cancelled, not committed: a half-typed value would otherwise be written over the defaults
  // about to be loaded.
  Delegate->CancelOpenEdit();
  entity->LoadDefaults();
  entity->Changed = true;
  // The rows stay the same and just their states and values differ, so the tree is refreshed
  // without a rebuild.
  ApplyNodeStates();
  VirtualTree->viewport()->update();
  ModuleEventHandler().QueueSimple("qg_primitives_update_mesh");
  ModuleEventHandler().QueueSimple("dorender");
}

// Sees the tree's keys before the tree does. While an editor is open they pass through untouched;
// returning true keeps a key from the tree's default handling.
bool TModulePrimitiveFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == VirtualTree && event->type() == QEvent::KeyPress &&
      Delegate->GetOpenEditor() == nullptr) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Nodes are expanded through column 0, while the current cell may be in the value column.
    const QModelIndex current = VirtualTree->currentIndex().siblingAtColumn(0);
    switch (key->key()) {
      case Qt::Key_Left:
        VirtualTree->collapse(current);
        return true;
      case Qt::Key_Right:
        VirtualTree->expand(current);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (TQGPrimitive_TreeObject_Base* row = Model->RowOf(current)) row->DblClick();
        return true;
      case Qt::Key_Escape:
        // Swallowed, so Escape with no open edit goes no further than the tree.
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
