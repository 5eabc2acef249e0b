/*
 * Shows the settings pages as a two-column tree that is edited in place, then saved, reset or
 * dropped. The dialog lets a callback fill a root handler with pages, the model copies that node
 * tree into sorted items, and the delegate makes the editors of the value column. Editing starts
 * from a one-shot timer instead of Qt's own triggers, and editors ask to be closed through queued
 * calls. A changed setting returns through the root's callback, which renews captions, model and
 * widths. Items and editors hold bare pointers to nodes the root handler owns, so the tree must go
 * before it.
 */
#include "shell/form_Settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>

#include "foundation/QMS_ModuleEvents.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleIconList.h"
#include "shell/PlainText.h"

namespace {

QString Text(const char* key) { return QString::fromStdString(SettingText(key)); }

}  // namespace

// --- model --------------------------------------------------------------------------------

struct TSettingsTreeModel::TItem {
  // Borrowed from the settings handler; null in the hidden root item.
  TGUISettingHandlerTreeObject* Object = nullptr;
  int32_t SortKey = 0;
  TItem* Parent = nullptr;
  // Position among the siblings, right only once Sort has run; parent() builds its index from it.
  int Row = 0;
  std::vector<std::unique_ptr<TItem>> Children;

  // The items are held by pointer, so the returned address and the children's Parent stay good
  // when the vector grows or is sorted.
  TItem* Add(TGUISettingHandlerTreeObject* object, int32_t sortKey) {
    auto item = std::make_unique<TItem>();
    item->Object = object;
    item->SortKey = sortKey;
    item->Parent = this;
    Children.push_back(std::move(item));
    return Children.back().get();
  }
  // Takes the setting with its whole subtree. The keys follow the position, 100 for index 0 and
  // 200 for index 1, so settings keep the handler's order when sorted.
  void AddSetting(TGUISettingHandlerSetting* setting, int index) {
    TItem* item = Add(setting, (index + 1) * 100);
    for (int i = 0; i < setting->GetChildCount(); ++i) item->AddSetting(setting->GetChild(i), i);
  }
  // Ascending by sort key; equal keys keep their order.
  void Sort() {
    std::stable_sort(Children.begin(), Children.end(),
                     [](const auto& a, const auto& b) { return a->SortKey < b->SortKey; });
    // Rows are numbered after the sort, level by level, because the sort moves the items.
    for (size_t i = 0; i < Children.size(); ++i) {
      Children[i]->Row = static_cast<int>(i);
      Children[i]->Sort();
    }
  }
};

TSettingsTreeModel::TSettingsTreeModel(TGUISettingHandler* root, TModuleIconList* icons,
                                       QObject* parent)
    : QAbstractItemModel(parent), Root(std::make_unique<TItem>()), Icons(icons) {
  // The items are built once, here. Pages sort by their own order number, settings by their
  // position; nodes added to the handler later would not show up.
  for (int p = 0; p < root->GetModuleNodeCount(); ++p) {
    TGUISettingHandlerModule* page = root->GetModuleNode(p);
    TItem* pageItem = Root->Add(page, page->GetSortOrder());
    for (int i = 0; i < page->GetSettingCount(); ++i) pageItem->AddSetting(page->GetSetting(i), i);
  }
  Root->Sort();
}

// Defined here because the unique_ptr needs the complete TItem to delete it.
TSettingsTreeModel::~TSettingsTreeModel() = default;

// Both columns of a row carry the same item in the internal pointer; the column alone tells
// caption from value.
QModelIndex TSettingsTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TItem* item = parent.isValid() ? static_cast<TItem*>(parent.internalPointer()) : Root.get();
  if (row < 0 || row >= static_cast<int>(item->Children.size()) || column < 0 || column > 1)
    return {};
  return createIndex(row, column, item->Children[row].get());
}

// A page's parent is the hidden root, which views know as the invalid index. Other parents are
// given in column 0, since only that column has children.
QModelIndex TSettingsTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const TItem* parent = static_cast<TItem*>(child.internalPointer())->Parent;
  if (parent == nullptr || parent == Root.get()) return {};
  return createIndex(parent->Row, 0, const_cast<TItem*>(parent));
}

int TSettingsTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const TItem* item = parent.isValid() ? static_cast<TItem*>(parent.internalPointer()) : Root.get();
  return static_cast<int>(item->Children.size());
}

TGUISettingHandlerTreeObject* TSettingsTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TItem*>(index.internalPointer())->Object : nullptr;
}

// Walks the tree with its own stack and compares the children, so the hidden root itself is never
// found.
QModelIndex TSettingsTreeModel::IndexOf(const TGUISettingHandlerTreeObject* node) const {
  std::vector<const TItem*> pending = {Root.get()};
  while (!pending.empty()) {
    const TItem* item = pending.back();
    pending.pop_back();
    for (const auto& child : item->Children) {
      if (child->Object == node) return createIndex(child->Row, 0, child.get());
      pending.push_back(child.get());
    }
  }
  return {};
}

QVariant TSettingsTreeModel::data(const QModelIndex& index, int role) const {
  TGUISettingHandlerTreeObject* node = NodeOf(index);
  if (node == nullptr) return {};
  // A value's tool tip shows it whole, a folder's name as it is written among them.
  if (role == Qt::ToolTipRole) {
    // The tip reuses the display text of the cell. A cell without one returns the invalid value
    // unchanged, which gives no tip.
    const QVariant shown = SettingRowCellData(*node, index.column(), Qt::DisplayRole, Icons);
    return shown.isValid() ? QVariant(PlainToolTip(shown.toString())) : shown;
  }
  return SettingRowCellData(*node, index.column(), role, Icons);
}

QVariant TSettingsTreeModel::headerData(int section, Qt::Orientation orientation,
                                        int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return Text(section == 0 ? "SETTINGSFORM_PROPERTIES" : "SETTINGSFORM_VALUES");
}

// A disabled row can still be selected but is not enabled. Editable depends on the editor kind
// alone, so whoever starts an edit has to check both flags.
Qt::ItemFlags TSettingsTreeModel::flags(const QModelIndex& index) const {
  TGUISettingHandlerTreeObject* node = NodeOf(index);
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  if (!node->IsDisabled()) flags |= Qt::ItemIsEnabled;
  if (index.column() == 1 && node->GetEditorKind() != TSettingEditorKind::None)
    flags |= Qt::ItemIsEditable;
  return flags;
}

// The rows never change after construction, so no persistent index needs moving: the layout
// signals make the views measure again, and the loop then reports the cells.
void TSettingsTreeModel::Refresh() {
  emit layoutAboutToBeChanged();
  emit layoutChanged();
  std::vector<QModelIndex> pending = {QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    const int rows = rowCount(parent);
    if (rows == 0) continue;
    // One dataChanged covers the rows of a single parent, so each parent with children sends its
    // own.
    emit dataChanged(index(0, 0, parent), index(rows - 1, 1, parent));
    for (int r = 0; r < rows; ++r) pending.push_back(index(r, 0, parent));
  }
}

// --- delegate -----------------------------------------------------------------------------

TSettingsTreeDelegate::TSettingsTreeDelegate(TSettingsTreeModel* model, QTreeView* tree)
    : QStyledItemDelegate(tree), Model(model), Tree(tree) {}

QWidget* TSettingsTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const {
  TGUISettingHandlerTreeObject* node = Model->NodeOf(index);
  if (node == nullptr || index.column() != 1) return nullptr;
  // Qt declares this method const, while the editor needs a host whose Post methods are not.
  auto* host = const_cast<TSettingsTreeDelegate*>(this);
  TSettingGUIEditorLink* editor = CreateSettingEditor(node->GetEditorKind(), parent, host);
  OpenEditor = editor;
  return editor;
}

// The view calls this again when the edited cell reports a change, for instance from Refresh. The
// check on IsPrepared keeps such a call from starting the edit anew over what the user has
// entered.
void TSettingsTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* link = static_cast<TSettingGUIEditorLink*>(editor);
  if (link->IsPrepared()) return;
  link->PrepareEdit(Model->NodeOf(index));
  link->BeginEdit();
}

// The editor writes to its node itself in EndEdit, so the model's setData is not used. EndEdit
// comes first because the signals below make the view read the values again. A setting that can
// switch others on or off needs the full refresh; otherwise its own row is enough.
void TSettingsTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                         const QModelIndex& index) const {
  auto* link = static_cast<TSettingGUIEditorLink*>(editor);
  TGUISettingHandlerTreeObject* node = Model->NodeOf(index);
  link->EndEdit();
  if (node != nullptr && node->UpdatesDisabledStates())
    Model->Refresh();
  else
    emit Model->dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(1));
}

void TSettingsTreeDelegate::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
  editor->setGeometry(option.rect);
  static_cast<TSettingGUIEditorLink*>(editor)->SetBounds(option.rect);
}

// The base class deletes the editor later, from the event loop, so the guarded pointer would stay
// set until then. Clearing it here lets the next edit start at once; the comparison spares an
// editor opened since.
void TSettingsTreeDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (OpenEditor == editor) OpenEditor = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

bool TSettingsTreeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  // A text that needs 120 pixels in a column of 290 gets no tip, and one still on screen is
  // hidden.
  if (event->type() == QEvent::ToolTip && sizeHint(option, index).width() <= option.rect.width()) {
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The view answers both signals at once: commitData leads to setModelData, closeEditor to
// destroyEditor. The local copy is there because the latter clears OpenEditor.
void TSettingsTreeDelegate::EndOpenEdit() {
  if (!OpenEditor) return;
  QWidget* editor = OpenEditor;
  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Queued, so that the editor's own event handler has returned before the editor is closed. With
// the delegate as context, the call is dropped if the delegate is gone by then.
void TSettingsTreeDelegate::PostEndEdit() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        EndOpenEdit();
        Tree->setFocus();
      },
      Qt::QueuedConnection);
}

// Sends no commitData, so setModelData is not reached and the node gets nothing from this edit.
// OpenEditor is tested when the call runs, as the editor may have closed meanwhile.
void TSettingsTreeDelegate::PostCancelEdit() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (OpenEditor) emit closeEditor(OpenEditor, QAbstractItemDelegate::RevertModelCache);
        Tree->setFocus();
      },
      Qt::QueuedConnection);
}

// Queued calls run in the order they were posted, so a key posted after PostEndEdit finds the
// editor closed. The key passes the dialog's event filter like a typed one.
void TSettingsTreeDelegate::PostTreeKey(int key) {
  QMetaObject::invokeMethod(
      this,
      [this, key] {
        Tree->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree, &press);
      },
      Qt::QueuedConnection);
}

// --- dialog -------------------------------------------------------------------------------

void TSettingsForm::AddPagesOfAllFactories(TGUISettingHandler& root) {
  TModuleFactoryRegistrator& registrator = ModuleFactoryRegistrator();
  for (int32_t i = 0; i < registrator.GetFactoryCount(); ++i)
    registrator.GetFactory(i).AddSettingsNodes(root);
}

TSettingsForm::TSettingsForm(QWidget* parent, const TAddPages& addPages)
    : QDialog(parent), Root(std::make_unique<TGUISettingHandler>()) {
  // The callback works on the widgets created further down, so adding the pages must not report a
  // change.
  Root->OnSettingChanged = [this](TGUISettingHandlerTreeObject*) { SettingChanged(); };
  addPages(*Root);
  // The icon list is filled before the model gets it, and the model keeps just the pointer.
  Icons = std::make_unique<TModuleIconList>();
  Root->AssignIcons(*Icons);

  Tree = new QTreeView(this);
  Model = new TSettingsTreeModel(Root.get(), Icons.get(), this);
  Tree->setModel(Model);
  Delegate = new TSettingsTreeDelegate(Model, Tree);
  Tree->setItemDelegate(Delegate);
  // Qt's triggers are off, so that a click does not open an editor by itself; TimerTimer does it
  // after the node's delay.
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setIndentation(19);
  Tree->setIconSize(QSize(16, 16));
  Tree->header()->setStretchLastSection(true);
  Tree->installEventFilter(this);
  // Opens the pages before the expanded signal is connected, so the column is fitted once and not
  // for every page.
  for (int r = 0; r < Model->rowCount({}); ++r) Tree->expand(Model->index(r, 0, {}));

  Button_Reset = new QPushButton(this);
  Button_Save = new QPushButton(this);
  Button_Cancel = new QPushButton(this);
  // Needs the tree and the three buttons; the fit after it measures the tree at this width.
  LayOut(DialogWidth);
  FitCaptionColumn();
  connect(Tree, &QTreeView::expanded, this, [this] { FitCaptionColumn(); });
  // Otherwise Return would press a button of the dialog instead of serving the tree and its
  // editors.
  for (QPushButton* button : {Button_Reset, Button_Save, Button_Cancel}) button->setAutoDefault(false);
  connect(Button_Save, &QPushButton::clicked, this, &TSettingsForm::Button_SaveClick);
  connect(Button_Reset, &QPushButton::clicked, this, &TSettingsForm::Button_ResetClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  Timer = new QTimer(this);
  Timer->setSingleShot(true);
  Timer->setInterval(200);
  connect(Timer, &QTimer::timeout, this, &TSettingsForm::TimerTimer);
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ArmAutoEdit(); });
  // Pressing the row that is already current does not change the current index, so it needs its
  // own signal.
  connect(Tree, &QAbstractItemView::pressed, this, [this] { ArmAutoEdit(); });
  connect(Tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // Makes the timer armed by the press run out without opening an editor.
    DoubleClicked = true;
    if (TGUISettingHandlerTreeObject* node = Model->NodeOf(index)) node->DblClick();
  });

  AskReset = [this](bool& resetStore) {
    TForm_Reset dialog(this);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    resetStore = dialog.CheckBox_Reset_Rest->isChecked();
    return confirmed;
  };
  SetCaptions();
}

// The delegate is a child of the tree and goes with it. The model is a child of the dialog and
// goes after Root, which works because its items never touch their nodes on destruction.
TSettingsForm::~TSettingsForm() {
  // The tree's editors refer to nodes: close them before the nodes go.
  delete Tree;
}

// Runs at start and again after every changed setting, since that may have been the language. The
// header signal makes the tree ask for its titles again.
void TSettingsForm::SetCaptions() {
  setWindowTitle(Text("SETTINGSFORM_CAPTION"));
  Button_Save->setText(Text("GENERAL_SAVE"));
  Button_Cancel->setText(Text("GENERAL_CANCEL"));
  Button_Reset->setText(Text("SETTING_RESET"));
  emit Model->headerDataChanged(Qt::Horizontal, 0, 1);
}

// With captions of 400, values of 300 and edges of 20, wanted is 400 + 300 + 20 + 16 = 736. A wide
// screen allows it, the tree gets 720, room is 700 and the captions keep 400. On a screen of 700
// the tree gets 684, room is 664 and the captions shrink to 364.
void TSettingsForm::FitCaptionColumn() {
  constexpr int NarrowestCaptions = 290;
  // The tree's own measure (indentation included), public through its base class.
  const QAbstractItemView* view = Tree;
  const int captions = view->sizeHintForColumn(0);
  const int values = view->sizeHintForColumn(1);
  // Frames and a vertical scroll bar, which a long tree shows.
  const int edges = Tree->width() - Tree->maximumViewportSize().width() +
                    Tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Tree);
  // The dialog widens when captions and values together need more than its usual width, as far
  // as the screen allows.
  const int wanted = std::max(DialogWidth, captions + values + edges + 2 * TreeLeft);
  const int screenWidth = screen() != nullptr ? screen()->availableGeometry().width() : 0;
  // The inner maximum keeps the usual width when the screen is narrower or unknown.
  const int width = std::min(wanted, std::max(DialogWidth, screenWidth));
  if (width != this->width()) LayOut(width);
  const int room = Tree->width() - edges;
  Tree->header()->resizeSection(0, std::max(NarrowestCaptions, std::min(captions, room - values)));
}

// At width 660 the buttons span 24 to 224, 238 to 438 and 452 to 652, at a top of 576, below the
// tree that ends at 570.
void TSettingsForm::LayOut(int width) {
  setFixedSize(width, DialogHeight);
  Tree->setGeometry(TreeLeft, TreeLeft, width - 2 * TreeLeft, 562);
  const int top = DialogHeight - 26 - 8;
  Button_Reset->setGeometry(24, top, 200, 26);
  Button_Save->setGeometry((width + 16) / 2 - 100, top, 200, 26);
  Button_Cancel->setGeometry(width - 8 - 200, top, 200, 26);
}

// Runs for any reported setting, not just the language. The model is refreshed before the column
// is fitted, because the fit measures the new texts.
void TSettingsForm::SettingChanged() {
  SetCaptions();
  Model->Refresh();
  FitCaptionColumn();
  Tree->viewport()->update();
  // Calling an empty std::function would throw, and the opener may leave this one unset.
  if (OnLanguageChanged) OnLanguageChanged();
  ModuleEventHandler().CallSimple("dorender");
  ModuleEventHandler().CallSimple("languagehaschanged");
}

// Starting the timer again drops the earlier wait, so moving quickly through rows opens an editor
// at most for the row where the user stops.
void TSettingsForm::ArmAutoEdit() {
  const QModelIndex current = Tree->currentIndex();
  TGUISettingHandlerTreeObject* node = Model->NodeOf(current);
  if (node == nullptr) return;
  Timer->setInterval(node->GetEditDelay());
  WaitingForEdit = true;
  Timer->start();
}

void TSettingsForm::TimerTimer() {
  Timer->stop();
  const QModelIndex current = Tree->currentIndex();
  if (WaitingForEdit && !DoubleClicked && current.isValid() &&
      Delegate->GetOpenEditor() == nullptr) {
    // The edit is queued, and things may change before it runs: the persistent index turns invalid
    // if its row goes, and the flags are read afresh.
    const QPersistentModelIndex value = current.siblingAtColumn(1);
    QMetaObject::invokeMethod(
        this,
        [this, value] {
          if (value.isValid() && Tree->currentIndex().row() == value.row() &&
              Model->flags(value) & Qt::ItemIsEditable && Model->flags(value) & Qt::ItemIsEnabled)
            Tree->edit(value);
        },
        Qt::QueuedConnection);
  }
  // Cleared on every timeout, so a double click holds back one edit and not the following ones.
  WaitingForEdit = false;
  DoubleClicked = false;
}

void TSettingsForm::Button_SaveClick() {
  // The value in an open editor reaches its node only on commit; without this SaveAll would miss
  // it.
  Delegate->EndOpenEdit();
  Root->SaveAll();
  ModuleEventHandler().CallSimple("updateoglvalues");
  accept();
}

// Ends with reject and without SaveAll, as ResetAll has done the work. The flag starts as true for
// an AskReset that does not set it.
void TSettingsForm::Button_ResetClick() {
  bool resetStore = true;
  if (!AskReset(resetStore)) return;
  Root->ResetAll(resetStore);
  ModuleEventHandler().CallSimple("updateoglvalues");
  reject();
}

// Return on the tree acts like a double click, including the flag that stops a pending edit. It is
// consumed even without a current node, so it goes no further; while an editor is open it passes
// through.
bool TSettingsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Tree && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        Delegate->GetOpenEditor() == nullptr) {
      if (TGUISettingHandlerTreeObject* node = Model->NodeOf(Tree->currentIndex())) {
        DoubleClicked = true;
        node->DblClick();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Reset accepts and Cancel rejects; the caller reads the check box after exec, and it starts
// checked, so the store is included unless the user says otherwise.
TForm_Reset::TForm_Reset(QWidget* parent) : QDialog(parent) {
  setFixedSize(311, 157);
  setWindowTitle(QString::fromStdString(SettingText("SETTING_RESET")));
  GroupBox_Reset = new QGroupBox(QString::fromStdString(SettingText("SETTING_RESET")), this);
  GroupBox_Reset->setGeometry(4, 4, 303, 110);
  CheckBox_Reset_Rest =
      new QCheckBox(QString::fromStdString(SettingText("SETTING_RESET_ALL")), GroupBox_Reset);
  CheckBox_Reset_Rest->move(20, 34);
  CheckBox_Reset_Rest->setChecked(true);
  Button_Reset = new QPushButton(QString::fromStdString(SettingText("SETTING_RESET")), this);
  Button_Reset->setGeometry(96, 123, 100, 25);
  Button_Cancel = new QPushButton(QString::fromStdString(SettingText("GENERAL_CANCEL")), this);
  Button_Cancel->setGeometry(204, 123, 100, 25);
  connect(Button_Reset, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}
