// The rows, model and editors of the repair-script editor.
#include "repair/ui/RepairScriptEditor.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberRange.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "repair/ui/RepairActions.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"
#include "shell/ModuleIconList.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>

namespace {

// Shows a repair script as a two-level tree and edits it in place. The handler owns the action
// rows, and each action row owns the rows of its options; both point at the script's actions and
// options without owning them. The model keeps a sorted list of plain pointers to the action rows,
// so it has to be rebuilt after rows are freed and before it is read again. The delegate asks the
// model for the row behind an index, and the row's editor kind selects which pair of Init and
// Result methods moves the value. A drag carries no data of its own: the dragged rows wait in the
// handler's DragDrop until the drop moves their actions in the script.
std::string Tr(const std::string& key) { return StringResources().GetString(key); }

// Rounds to three decimals, so 2.5 gives "2.500" and 0.12345 gives "0.123". snprintf cuts the text
// at 63 characters rather than writing past the buffer.
std::string Format3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The row buttons, measured from the right edge of the tree's client area.
bool InDeleteRegion(int32_t x, int32_t width) { return x > width - 18; }
// The two regions are 18 pixels wide and do not overlap: with a width of 200, Execute takes x from
// 165 to 182 and Delete takes x from 183 on.
bool InExecuteRegion(int32_t x, int32_t width) { return x > width - 36 && x <= width - 18; }

// Ends a call to an edit method that the row's class does not provide. It throws rather than
// returning, so a row whose editor kind and overrides disagree shows up at once.
[[noreturn]] void Abstract(const char* name) {
  throw EKorvane(std::string("abstract function (") + name + ")");
}

// Marks a drag as coming from this tree. The format name is the whole message, as the payload
// stays empty.
const char* const DragMimeType = "application/x-korvane-repairaction";

}  // namespace

// ---- rows -----------------------------------------------------------------------------------

TTreeObjectIdCounter& TreeObjectIdCounter() {
  // Created on the first call, so a row built during static initialization also finds a working
  // counter.
  static TTreeObjectIdCounter counter;
  return counter;
}

// Option rows draw from the same counter as action rows. In a fresh process an action with two
// options takes 1 for itself and 2 and 3 for its options, so the next action row gets 4.
TGUIRepairActionHandlerTreeObject::TGUIRepairActionHandlerTreeObject()
    : Id(TreeObjectIdCounter().Next()) {}

std::string TGUIRepairActionHandlerTreeObject::GetHint(int32_t, int32_t) const { return {}; }
bool TGUIRepairActionHandlerTreeObject::Click(int32_t, int32_t, TModuleOption_MeshRepair*) {
  return false;
}
// This and the other throwing defaults below belong to one editor kind each. A class that reports
// a kind from GetEditorKind must override both the Init and the Result method of that kind,
// because the delegate calls them on the strength of the kind alone.
void TGUIRepairActionHandlerTreeObject::InitDropDownEdit(std::vector<std::string>&, int32_t&) {
  Abstract("InitDropDownEdit");
}
void TGUIRepairActionHandlerTreeObject::DropDownEditResult(int32_t) {
  Abstract("DropDownEditResult");
}
void TGUIRepairActionHandlerTreeObject::InitIntValueFieldEdit(int32_t&) {
  Abstract("InitIntValueFieldEdit");
}
void TGUIRepairActionHandlerTreeObject::IntValueFieldEditResult(int32_t) {
  Abstract("IntValueFieldEditResult");
}
void TGUIRepairActionHandlerTreeObject::InitFloatValueFieldEdit(double&) {
  Abstract("InitFloatValueFieldEdit");
}
// Accepts everything by default; the float and length rows narrow this to the range of their
// option.
bool TGUIRepairActionHandlerTreeObject::AcceptsFloatValue(double) const { return true; }
void TGUIRepairActionHandlerTreeObject::FloatValueFieldEditResult(double) {
  Abstract("FloatValueFieldEditResult");
}
void TGUIRepairActionHandlerTreeObject::InitStringValueFieldEdit(std::string&) {
  Abstract("InitStringValueFieldEdit");
}
void TGUIRepairActionHandlerTreeObject::StringValueFieldEditResult(const std::string&) {
  Abstract("StringValueFieldEditResult");
}

// Picks the row class from the option's dynamic type, and the option rows later rely on that
// choice when they cast without a check. A null action gives a row without children.
TGUIRepairActionHandlerRepairAction::TGUIRepairActionHandlerRepairAction(TRepairAction* action)
    : Action(action) {
  if (action == nullptr) return;
  for (int32_t i = 0; i < action->GetOptionCount(); ++i) {
    TRepairActionOption* option = action->GetOption(i);
    std::unique_ptr<TGUIRepairActionHandlerOption> row;
    if (dynamic_cast<TRepairActionOption_Integer*>(option) != nullptr)
      row = std::make_unique<TGUIRepairActionHandlerOption_Integer>(this, option);
    else if (dynamic_cast<TRepairActionOption_Boolean*>(option) != nullptr)
      row = std::make_unique<TGUIRepairActionHandlerOption_Boolean>(this, option);
    else if (dynamic_cast<TRepairActionOption_String*>(option) != nullptr)
      row = std::make_unique<TGUIRepairActionHandlerOption_String>(this, option);
    else if (auto* f = dynamic_cast<TRepairActionOption_Float*>(option)) {
      // Both kinds store a float. The length row additionally converts between the stored unit and
      // the user's unit.
      if (f->IsLength)
        row = std::make_unique<TGUIRepairActionHandlerOption_Length>(this, option);
      else
        row = std::make_unique<TGUIRepairActionHandlerOption_Float>(this, option);
    }
    // An option of another type, or a null one, matches no cast and gets no row. The position of
    // an option row can therefore differ from the option's index in the action.
    if (row) OptionRows.push_back(std::move(row));
  }
}

// Defined here because the header only forward-declares the option row class at that point, and
// unique_ptr needs the complete type to delete it.
TGUIRepairActionHandlerRepairAction::~TGUIRepairActionHandlerRepairAction() = default;

std::string TGUIRepairActionHandlerRepairAction::GetCaption() const {
  return Action != nullptr ? Tr(Action->GetNameKey()) : std::string();
}

std::string TGUIRepairActionHandlerRepairAction::GetIconName() const {
  return Action != nullptr ? Action->GetIconName() : std::string();
}

std::string TGUIRepairActionHandlerRepairAction::GetHint(int32_t x, int32_t width) const {
  // A read-only row gives no hint here, matching Click, which ignores the Delete region for such a
  // row.
  if (InDeleteRegion(x, width)) return ReadOnly ? std::string() : "Delete";
  if (InExecuteRegion(x, width)) return "Execute";
  return {};
}

// Execute also works on a read-only row; only Delete is blocked. Without a repair module nothing
// happens and no event is sent.
bool TGUIRepairActionHandlerRepairAction::Click(int32_t x, int32_t width,
                                                TModuleOption_MeshRepair* repair) {
  if (repair == nullptr) return false;
  bool handled = false;
  if (InExecuteRegion(x, width)) {
    if (Action != nullptr) {
      // Passes each progress report on as a status event with the percentage and the text.
      TProgressHandler progress([](int32_t percent, const std::string& text) {
        ModuleEventHandler().CallIntStringValue("setstatus", percent, text);
      });
      try {
        Action->Execute(&progress, *repair, true);
      } catch (...) {
        // Progress is closed on the failing path too before the exception goes on to the caller.
        // The two events at the end of the method are then not sent.
        progress.Finish();
        progress.Reset();
        throw;
      }
      progress.Finish();
      progress.Reset();
    }
    handled = true;
  } else if (InDeleteRegion(x, width) && !ReadOnly) {
    // Sends the id instead of removing the row here. No member is read after this call, which must
    // stay so in case the listener frees this row while handling the event.
    ModuleEventHandler().CallIntValue("meshrepair_removerepairaction", Id);
    handled = true;
  }
  // Reached for every click with a repair module that did not throw, including one that hit
  // neither button, so the statistics and the picture are refreshed even when the result is false.
  ModuleEventHandler().CallSimple("meshrepair_updatecurrentmeshrepairstats");
  ModuleEventHandler().CallSimple("dorender");
  return handled;
}

// Read from the action at each call rather than stored, so the next Rebuild of the model follows a
// move within the script.
int32_t TGUIRepairActionHandlerRepairAction::GetSortKey() const {
  return Action != nullptr ? Action->Index : 0;
}

// The icon has to be added to the list before its index can be looked up. Without an icon name the
// row keeps the ImageIndex it had.
void TGUIRepairActionHandlerRepairAction::AssignIcons(TModuleIconList& icons) {
  const std::string name = GetIconName();
  if (!name.empty()) {
    icons.AddResourceIcon(name);
    ImageIndex = icons.IndexOf(name);
  }
  for (const auto& row : OptionRows) row->AssignIcon(icons);
}

TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption(
    TGUIRepairActionHandlerRepairAction* owner, TRepairActionOption* option)
    : Owner(owner), Option(option) {}

// Needs a non-null Option, which the action row's constructor ensures for the rows it creates.
std::string TGUIRepairActionHandlerOption::GetCaption() const { return Option->GetCaption(); }

void TGUIRepairActionHandlerOption::AssignIcon(TModuleIconList& icons) {
  const std::string name = GetIconName();
  // Resets the index to -1, which the model takes as no icon. The option classes here do not
  // override GetIconName, so they end up in this branch.
  if (name.empty()) {
    ImageIndex = -1;
    return;
  }
  icons.AddResourceIcon(name);
  ImageIndex = icons.IndexOf(name);
}

std::string TGUIRepairActionHandlerOption_Boolean::GetValueText() const {
  return Tr(static_cast<TRepairActionOption_Boolean*>(Option)->Value ? "GENERAL_YES" : "GENERAL_NO");
}
// The order of the items is a contract with DropDownEditResult: position 0 is yes, position 1 is
// no.
void TGUIRepairActionHandlerOption_Boolean::InitDropDownEdit(std::vector<std::string>& items,
                                                             int32_t& index) {
  items = {Tr("GENERAL_YES"), Tr("GENERAL_NO")};
  index = static_cast<TRepairActionOption_Boolean*>(Option)->Value ? 0 : 1;
}
// Any index other than 0 stores false, including the -1 a combo box reports when nothing is
// selected.
void TGUIRepairActionHandlerOption_Boolean::DropDownEditResult(int32_t index) {
  static_cast<TRepairActionOption_Boolean*>(Option)->Value = index == 0;
}

std::string TGUIRepairActionHandlerOption_Integer::GetValueText() const {
  return std::to_string(static_cast<TRepairActionOption_Integer*>(Option)->Value);
}
void TGUIRepairActionHandlerOption_Integer::InitIntValueFieldEdit(int32_t& value) {
  value = static_cast<TRepairActionOption_Integer*>(Option)->Value;
}
void TGUIRepairActionHandlerOption_Integer::IntValueFieldEditResult(int32_t value) {
  static_cast<TRepairActionOption_Integer*>(Option)->Value = value;
}

std::string TGUIRepairActionHandlerOption_Float::GetValueText() const {
  return Format3(static_cast<TRepairActionOption_Float*>(Option)->Value);
}
void TGUIRepairActionHandlerOption_Float::InitFloatValueFieldEdit(double& value) {
  value = static_cast<TRepairActionOption_Float*>(Option)->Value;
}
// Tests the number as typed, before FloatValueFieldEditResult narrows it to float.
bool TGUIRepairActionHandlerOption_Float::AcceptsFloatValue(double value) const {
  return static_cast<TRepairActionOption_Float*>(Option)->Range.Contains(value);
}
void TGUIRepairActionHandlerOption_Float::FloatValueFieldEditResult(double value) {
  static_cast<TRepairActionOption_Float*>(Option)->Value = static_cast<float>(value);
}

// Divides the stored millimetres by the unit factor. With a factor of 25.4, a stored 50.8 is shown
// as "2.000" followed by a space and the unit name.
std::string TGUIRepairActionHandlerOption_Length::GetValueText() const {
  return Format3(static_cast<TRepairActionOption_Float*>(Option)->Value /
                 static_cast<double>(LengthUnitFactor.load())) +
         " " + GetLengthUnitName();
}
void TGUIRepairActionHandlerOption_Length::InitFloatValueFieldEdit(double& value) {
  value = static_cast<TRepairActionOption_Float*>(Option)->Value /
          static_cast<double>(LengthUnitFactor.load());
}
// The range is in the stored unit, so the typed value is converted first: with a factor of 25.4,
// typing 2 tests 50.8 against the range.
bool TGUIRepairActionHandlerOption_Length::AcceptsFloatValue(double value) const {
  return static_cast<TRepairActionOption_Float*>(Option)->Range.Contains(
      value * static_cast<double>(LengthUnitFactor.load()));
}
// The inverse of InitFloatValueFieldEdit. Both must use the same factor, or opening and committing
// the editor would change the length.
void TGUIRepairActionHandlerOption_Length::FloatValueFieldEditResult(double value) {
  static_cast<TRepairActionOption_Float*>(Option)->Value =
      static_cast<float>(value * static_cast<double>(LengthUnitFactor.load()));
}

std::string TGUIRepairActionHandlerOption_String::GetValueText() const {
  return static_cast<TRepairActionOption_String*>(Option)->Value;
}
void TGUIRepairActionHandlerOption_String::InitStringValueFieldEdit(std::string& text) {
  text = static_cast<TRepairActionOption_String*>(Option)->Value;
}
void TGUIRepairActionHandlerOption_String::StringValueFieldEditResult(const std::string& text) {
  static_cast<TRepairActionOption_String*>(Option)->Value = text;
}

// ---- handler --------------------------------------------------------------------------------

void TRepairActionDragDropHandler::BeginDrag() {
  // Drops what an earlier drag may have left behind, since a drag that ends without reaching a
  // drop does not pass through EndDrag here.
  Items.clear();
  Dragging = true;
}

void TRepairActionDragDropHandler::EndDrag() {
  Items.clear();
  Dragging = false;
}

// The old rows are freed before the new ones are built, and listeners hear of it once, at the end.
// Until then, pointers kept elsewhere to the old rows are dangling. A null script leaves the list
// empty.
void TGUIRepairActionHandler::LoadScript(TRepairActionList* script) {
  ActionRows.clear();
  if (script != nullptr)
    for (int32_t i = 0; i < script->GetActionCount(); ++i) {
      auto row = std::make_unique<TGUIRepairActionHandlerRepairAction>(script->GetAction(i));
      row->Handler = this;
      row->ReadOnly = ReadOnly;
      ActionRows.push_back(std::move(row));
    }
  Changed();
}

void TGUIRepairActionHandler::Clear() {
  ActionRows.clear();
  Changed();
}

// Takes ownership of the row, which must not be null, and gives it the handler's current read-only
// state. The script itself is not changed.
void TGUIRepairActionHandler::AddActionRow(std::unique_ptr<TGUIRepairActionHandlerRepairAction> row) {
  row->Handler = this;
  row->ReadOnly = ReadOnly;
  ActionRows.push_back(std::move(row));
  Changed();
}

// Searches action rows only, so the id of an option row gives null, as does the id of a row that
// has been freed.
TGUIRepairActionHandlerRepairAction* TGUIRepairActionHandler::FindActionRow(int32_t id) const {
  for (const auto& row : ActionRows)
    if (row->Id == id) return row.get();
  return nullptr;
}

void TGUIRepairActionHandler::DeleteActionRow(TGUIRepairActionHandlerRepairAction* row) {
  auto it = std::find_if(ActionRows.begin(), ActionRows.end(),
                         [row](const auto& r) { return r.get() == row; });
  // A pointer that is null or belongs to another handler matches nothing, and neither the rows nor
  // the script change.
  if (it == ActionRows.end()) return;
  // Fetched before the erase, which frees the row. The row goes first, so no row is left pointing
  // at an action that has been deleted.
  TRepairAction* action = row->Action;
  ActionRows.erase(it);
  if (action != nullptr && action->Owner != nullptr) action->Owner->DeleteAction(action->Index);
  Changed();
}

// The state is copied into each row because the rows' own hint, click and painting read their
// copy, not the handler's.
void TGUIRepairActionHandler::SetReadOnly(bool readOnly) {
  ReadOnly = readOnly;
  for (const auto& row : ActionRows) row->ReadOnly = readOnly;
  Changed();
}

void TGUIRepairActionHandler::AssignIcons(TModuleIconList& icons) {
  for (const auto& row : ActionRows) row->AssignIcons(icons);
}

void TGUIRepairActionHandler::DropOn(TGUIRepairActionHandlerRepairAction* target) {
  // A refused drop still ends the drag, so no row pointers stay behind in DragDrop.
  if (ReadOnly || target == nullptr || target->Action == nullptr) {
    DragDrop.EndDrag();
    return;
  }
  for (int32_t i = 0; i < DragDrop.GetItemCount(); ++i) {
    TRepairAction* dragged = DragDrop.GetItem(i)->Action;
    if (dragged == nullptr || dragged->Owner == nullptr) continue;
    // Both indexes are read afresh for each item, because an earlier move in the same drop can
    // have shifted them.
    dragged->Owner->MoveAction(target->Action->Index, dragged->Index);
  }
  // The drag is ended before the listeners run, so they find no drag in progress and no row
  // pointers left in it.
  DragDrop.EndDrag();
  Changed();
}

// ---- model ----------------------------------------------------------------------------------

TRepairScriptTreeModel::TRepairScriptTreeModel(TGUIRepairActionHandler& handler,
                                               TModuleIconList* icons, QObject* parent)
    : QAbstractItemModel(parent), Handler(handler), Icons(icons) {
  Rebuild();
}

// The begin and end calls tell attached views to discard their indexes. That is needed because an
// index holds positions in Rows, which mean something else after a new sort.
void TRepairScriptTreeModel::Rebuild() {
  beginResetModel();
  Rows.clear();
  for (int32_t i = 0; i < Handler.GetActionRowCount(); ++i) Rows.push_back(Handler.GetActionRow(i));
  // The sort is stable, so rows with equal keys, such as several rows without an action that share
  // key 0, keep the handler's order.
  std::stable_sort(Rows.begin(), Rows.end(), [](auto* a, auto* b) {
    return a->GetSortKey() < b->GetSortKey();
  });
  endResetModel();
}

// Decodes the internal id: 0 means the index is an action row itself, while 3 with row 1 means the
// second option of the action at position 2. An invalid index gives null; a stale position outside
// the lists throws from at().
TGUIRepairActionHandlerTreeObject* TRepairScriptTreeModel::RowOf(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  if (index.internalId() == 0) return Rows.at(static_cast<size_t>(index.row()));
  return Rows.at(index.internalId() - 1)->GetOptionRow(index.row());
}

QModelIndex TRepairScriptTreeModel::IndexOfAction(int32_t position) const {
  return index(position, 0);
}

// Action rows carry 0, option rows their action's position + 1.
QModelIndex TRepairScriptTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column > 1) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(Rows.size())) return {};
    return createIndex(row, column, quintptr{0});
  }
  // Option rows have no children, which keeps the tree at two levels.
  if (parent.internalId() != 0) return {};
  auto* action = Rows.at(static_cast<size_t>(parent.row()));
  if (row >= action->GetOptionRowCount()) return {};
  // The position is raised by one because 0 already marks action rows: the options of the action
  // at position 2 carry 3.
  return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

// Undoes the encoding of index(): an id of 3 leads back to the action at position 2. The parent
// lies in column 0, where Qt expects children to hang.
QModelIndex TRepairScriptTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int TRepairScriptTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(Rows.size());
  // By Qt's convention children belong to column 0, so an action's second column reports none, and
  // neither does an option row.
  if (parent.column() != 0 || parent.internalId() != 0) return 0;
  return Rows.at(static_cast<size_t>(parent.row()))->GetOptionRowCount();
}

QVariant TRepairScriptTreeModel::data(const QModelIndex& index, int role) const {
  TGUIRepairActionHandlerTreeObject* row = RowOf(index);
  if (row == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Action rows inherit the empty value text, so their second column stays blank beneath the
      // buttons the delegate paints.
      return QString::fromStdString(index.column() == 0 ? row->GetCaption() : row->GetValueText());
    case Qt::FontRole: {
      QFont font;
      font.setBold(row->IsBold());
      font.setItalic(row->IsItalic());
      font.setStrikeOut(row->IsStrikeOut());
      return font;
    }
    case Qt::DecorationRole:
      // Both the icon list and an index are needed; -1 stands for a row without an icon.
      if (index.column() == 0 && Icons != nullptr && row->GetImageIndex() >= 0)
        return QIcon(Icons->GetImageList()->Get(row->GetImageIndex()));
      return {};
    default:
      return {};
  }
}

QVariant TRepairScriptTreeModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section != 0) return {};
  return QString::fromStdString(Tr("FRAME_MESHREPAIR_HEADER_ACTION"));
}

Qt::ItemFlags TRepairScriptTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TGUIRepairActionHandlerTreeObject* row = RowOf(index);
  // A read-only script can still be selected, but the cells are neither editable nor draggable and
  // accept no drop.
  if (Handler.IsReadOnly()) return flags;
  // Action rows report the editor kind None, so in practice this opens the value cells of option
  // rows.
  if (index.column() == 1 && row->GetEditorKind() != TRepairEditorKind::None)
    flags |= Qt::ItemIsEditable;
  // Applies to both columns of an action row; options cannot be dragged or dropped on.
  if (index.internalId() == 0) flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return flags;
}

QStringList TRepairScriptTreeModel::mimeTypes() const { return {DragMimeType}; }

// Qt calls this when a drag starts, and it is here that the dragged rows are collected in the
// handler. The method is const, yet it changes the handler through the reference the model holds.
QMimeData* TRepairScriptTreeModel::mimeData(const QModelIndexList& indexes) const {
  if (Handler.IsReadOnly()) return nullptr;
  Handler.DragDrop.BeginDrag();
  // A selection can list a row once per column. Indexes (1,0) and (1,1) must give one item, or the
  // same action would be moved twice.
  std::vector<int> seen;
  for (const QModelIndex& index : indexes)
    if (index.isValid() && index.internalId() == 0 &&
        std::find(seen.begin(), seen.end(), index.row()) == seen.end()) {
      seen.push_back(index.row());
      Handler.DragDrop.AddItem(Rows.at(static_cast<size_t>(index.row())));
    }
  auto* data = new QMimeData;
  // An empty payload is enough, since canDropMimeData asks only whether the format is present.
  data->setData(DragMimeType, QByteArray());
  return data;
}

// Qt passes row -1 when the drop lands on an item and a row of 0 or more when it lands between
// items, hence the test for a negative row.
bool TRepairScriptTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                             const QModelIndex& parent) const {
  // Only onto an action row.
  return !Handler.IsReadOnly() && data != nullptr && data->hasFormat(DragMimeType) && row < 0 &&
         parent.isValid() && parent.internalId() == 0;
}

bool TRepairScriptTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                          int column, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) {
    // A drop that is refused here must also release the rows collected by mimeData.
    Handler.DragDrop.EndDrag();
    return false;
  }
  // The handler reports the change from within this call, which can rebuild Rows, so parent must
  // not be used to look up a row afterwards.
  Handler.DropOn(Rows.at(static_cast<size_t>(parent.row())));
  // The rows were moved in the script, not removed: the view must not delete the sources.
  return false;
}

// ---- delegate -------------------------------------------------------------------------------

TRepairScriptDelegate::TRepairScriptDelegate(TRepairScriptTreeModel& model, TModuleIconList* icons,
                                             QObject* parent)
    : QStyledItemDelegate(parent), Model(model), Icons(icons) {}

// The whole text must be one number that fits 32 bits. With last 7, "12" gives 12, while "", "-",
// "1-2" and "99999999999" all give 7.
int32_t TRepairScriptDelegate::ParseInteger(const std::string& text, int32_t last) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end ? value : last;
}

void TRepairScriptDelegate::TakeFloatText(TGUIRepairActionHandlerTreeObject& row,
                                          const std::string& text) {
  // Empty when the text is no number. That case and a number outside the option's range end in the
  // same message.
  const std::optional<double> value = ParseNumberText(text);
  if (value && row.AcceptsFloatValue(*value)) {
    row.FloatValueFieldEditResult(*value);
    return;
  }
  // Not from inside the editor's commit, which a modal message would interrupt.
  QTimer::singleShot(0, [] { ShowMessageDialog(Tr("GENERAL_INVALIDINPUT"), mtError, mbOK); });
}

QWidget* TRepairScriptDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const {
  TGUIRepairActionHandlerTreeObject* row = Model.RowOf(index);
  // Captions are not editable, so column 0 gets no editor.
  if (row == nullptr || index.column() != 1) return nullptr;
  switch (row->GetEditorKind()) {
    case TRepairEditorKind::DropDown:
      return new QComboBox(parent);
    case TRepairEditorKind::Integer: {
      auto* edit = new QLineEdit(parent);
      // Control characters, "-" and digits.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[-0-9]*"), edit));
      ShowCharactersRefusedByValidator(edit);
      return edit;
    }
    case TRepairEditorKind::Float: {
      auto* edit = new QLineEdit(parent);
      // Both "." and "," can be typed as the decimal sign. Text such as "1-2" also passes here and
      // is left to TakeFloatText.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[-0-9.,]*"), edit));
      ShowCharactersRefusedByValidator(edit);
      return edit;
    }
    case TRepairEditorKind::Text:
      return new QLineEdit(parent);
    default:
      return nullptr;
  }
}

// The casts rely on createEditor having chosen the widget from the same editor kind, so a new kind
// must be added to createEditor, here and in setModelData alike.
void TRepairScriptDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  TGUIRepairActionHandlerTreeObject* row = Model.RowOf(index);
  if (row == nullptr) return;
  switch (row->GetEditorKind()) {
    case TRepairEditorKind::DropDown: {
      std::vector<std::string> items;
      int32_t selected = 0;
      row->InitDropDownEdit(items, selected);
      auto* box = static_cast<QComboBox*>(editor);
      // Qt may fill an open editor more than once, and without the clear the items would pile up.
      box->clear();
      for (const std::string& item : items) box->addItem(QString::fromStdString(item));
      box->setCurrentIndex(selected);
      break;
    }
    case TRepairEditorKind::Integer: {
      int32_t value = 0;
      row->InitIntValueFieldEdit(value);
      static_cast<QLineEdit*>(editor)->setText(QString::number(value));
      break;
    }
    case TRepairEditorKind::Float: {
      double value = 0;
      row->InitFloatValueFieldEdit(value);
      static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(Format3(value)));
      break;
    }
    case TRepairEditorKind::Text: {
      std::string text;
      row->InitStringValueFieldEdit(text);
      static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(text));
      break;
    }
    default:
      break;
  }
}

// The result goes through the row straight into the option, not through the model's setData.
void TRepairScriptDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                         const QModelIndex& index) const {
  TGUIRepairActionHandlerTreeObject* row = Model.RowOf(index);
  if (row == nullptr) return;
  switch (row->GetEditorKind()) {
    case TRepairEditorKind::DropDown:
      row->DropDownEditResult(static_cast<QComboBox*>(editor)->currentIndex());
      break;
    case TRepairEditorKind::Integer: {
      // The current value is fetched first, so that text that is no number leaves the option as it
      // was.
      int32_t last = 0;
      row->InitIntValueFieldEdit(last);
      row->IntValueFieldEditResult(
          ParseInteger(static_cast<QLineEdit*>(editor)->text().toStdString(), last));
      break;
    }
    case TRepairEditorKind::Float:
      TakeFloatText(*row, static_cast<QLineEdit*>(editor)->text().toStdString());
      break;
    case TRepairEditorKind::Text:
      row->StringValueFieldEditResult(static_cast<QLineEdit*>(editor)->text().toStdString());
      break;
    default:
      break;
  }
}

void TRepairScriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The cell is drawn first, so that the button images lie on top of its background and selection.
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != 1 || index.internalId() != 0) return;
  // The cast holds because an internal id of 0 belongs to action rows.
  auto* row = static_cast<TGUIRepairActionHandlerRepairAction*>(Model.RowOf(index));
  if (row == nullptr) return;
  const QRect cell = option.rect;
  const auto draw = [&](const char* name, int offset) {
    QImage image = TPNGWrapper::CreateFromResource(name)->GetImage();
    // QRect::right() is the last pixel inside the cell, so 1 is added to reach the edge. A cell
    // with left 100 and width 100 has right() 199, which puts the images at x 164 and 182.
    painter->drawImage(QPoint(cell.right() + 1 - offset, cell.top() + 2), image);
  };
  // The offsets 36 and 18 match InExecuteRegion and InDeleteRegion when the cell ends at the right
  // edge of the client area. If one side changes, the other must follow, or clicks miss the
  // pictures.
  draw("bttree_apply", 36);
  if (!row->ReadOnly) draw("bttree_close", 18);
}
