// The editor of a repair script in the repair workbench's side frame: one row per action with
// its translated name and two row buttons (Execute, Delete), a child row per option with its
// caption and value, in-place editors for the values and drag and drop to reorder the actions.
// The rows are plain objects; a tree view shows them through the row model and its delegate.
#pragma once

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TModuleIconList;
class TModuleOption_MeshRepair;
class TRepairAction;
class TRepairActionList;
class TRepairActionOption;
class TRepairActionOption_Boolean;
class TRepairActionOption_Float;
class TRepairActionOption_Integer;
class TRepairActionOption_String;
class TGUIRepairActionHandler;

// Hands out the ids of the script rows: 1, 2, 3, ... One counter serves the whole process.
class TTreeObjectIdCounter {
public:
  int32_t Next() { return Value.fetch_add(1); }
  // The id the next row will take.
  int32_t Peek() const { return Value.load(); }

private:
  std::atomic<int32_t> Value{1};
};

// The process's counter, which every row takes its id from.
TTreeObjectIdCounter& TreeObjectIdCounter();

// Editor kinds of a row.
enum class TRepairEditorKind : uint8_t { None = 0, DropDown = 1, Integer = 2, Float = 3, Text = 4 };

class TGUIRepairActionHandlerTreeObject {
public:
  // Takes the next id of the process-wide counter, which starts at 1.
  TGUIRepairActionHandlerTreeObject();
  virtual ~TGUIRepairActionHandlerTreeObject() = default;
  TGUIRepairActionHandlerTreeObject(const TGUIRepairActionHandlerTreeObject&) = delete;
  TGUIRepairActionHandlerTreeObject& operator=(const TGUIRepairActionHandlerTreeObject&) = delete;

  virtual std::string GetCaption() const = 0;
  virtual std::string GetValueText() const { return {}; }
  virtual bool IsBold() const { return false; }
  virtual bool IsItalic() const { return false; }
  virtual bool IsStrikeOut() const { return false; }
  virtual std::string GetIconName() const { return {}; }
  virtual int32_t GetImageIndex() const { return ImageIndex; }
  // x in tree coordinates, width the tree's client width.
  virtual std::string GetHint(int32_t x, int32_t width) const;
  // True when handled.
  virtual bool Click(int32_t x, int32_t width, TModuleOption_MeshRepair* repair);
  virtual TRepairEditorKind GetEditorKind() const { return TRepairEditorKind::None; }
  virtual void InitDropDownEdit(std::vector<std::string>& items, int32_t& index);
  virtual void DropDownEditResult(int32_t index);
  virtual void InitIntValueFieldEdit(int32_t& value);
  virtual void IntValueFieldEditResult(int32_t value);
  virtual void InitFloatValueFieldEdit(double& value);
  // Whether the typed value (in the editor's unit) is one the option can take.
  virtual bool AcceptsFloatValue(double value) const;
  virtual void FloatValueFieldEditResult(double value);
  virtual void InitStringValueFieldEdit(std::string& text);
  virtual void StringValueFieldEditResult(const std::string& text);

  const int32_t Id;
  int32_t ImageIndex = -1;
};

class TGUIRepairActionHandlerOption;

class TGUIRepairActionHandlerRepairAction : public TGUIRepairActionHandlerTreeObject {
public:
  // One option row per option of the action, in option order.
  explicit TGUIRepairActionHandlerRepairAction(TRepairAction* action);
  ~TGUIRepairActionHandlerRepairAction() override;

  std::string GetCaption() const override;
  bool IsBold() const override { return true; }
  std::string GetIconName() const override;
  std::string GetHint(int32_t x, int32_t width) const override;
  bool Click(int32_t x, int32_t width, TModuleOption_MeshRepair* repair) override;
  // The action's index in its script; 0 without an action.
  int32_t GetSortKey() const;
  void AssignIcons(TModuleIconList& icons);

  int32_t GetOptionRowCount() const { return static_cast<int32_t>(OptionRows.size()); }
  TGUIRepairActionHandlerOption* GetOptionRow(int32_t index) const {
    return OptionRows.at(static_cast<size_t>(index)).get();
  }

  TRepairAction* Action;
  TGUIRepairActionHandler* Handler = nullptr;
  bool ReadOnly = false;

private:
  std::vector<std::unique_ptr<TGUIRepairActionHandlerOption>> OptionRows;
};

class TGUIRepairActionHandlerOption : public TGUIRepairActionHandlerTreeObject {
public:
  TGUIRepairActionHandlerOption(TGUIRepairActionHandlerRepairAction* owner,
                                TRepairActionOption* option);
  std::string GetCaption() const override;
  void AssignIcon(TModuleIconList& icons);

  TGUIRepairActionHandlerRepairAction* Owner;
  TRepairActionOption* Option;
};

class TGUIRepairActionHandlerOption_Boolean : public TGUIRepairActionHandlerOption {
public:
  using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
  std::string GetValueText() const override;
  TRepairEditorKind GetEditorKind() const override { return TRepairEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& index) override;
  void DropDownEditResult(int32_t index) override;
};

class TGUIRepairActionHandlerOption_Integer : public TGUIRepairActionHandlerOption {
public:
  using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
  std::string GetValueText() const override;
  TRepairEditorKind GetEditorKind() const override { return TRepairEditorKind::Integer; }
  void InitIntValueFieldEdit(int32_t& value) override;
  void IntValueFieldEditResult(int32_t value) override;
};

class TGUIRepairActionHandlerOption_Float : public TGUIRepairActionHandlerOption {
public:
  using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
  std::string GetValueText() const override;
  TRepairEditorKind GetEditorKind() const override { return TRepairEditorKind::Float; }
  void InitFloatValueFieldEdit(double& value) override;
  bool AcceptsFloatValue(double value) const override;
  void FloatValueFieldEditResult(double value) override;
};

// A length in millimetres, shown and edited in the user's length unit.
class TGUIRepairActionHandlerOption_Length : public TGUIRepairActionHandlerOption {
public:
  using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
  std::string GetValueText() const override;
  TRepairEditorKind GetEditorKind() const override { return TRepairEditorKind::Float; }
  void InitFloatValueFieldEdit(double& value) override;
  bool AcceptsFloatValue(double value) const override;
  void FloatValueFieldEditResult(double value) override;
};

class TGUIRepairActionHandlerOption_String : public TGUIRepairActionHandlerOption {
public:
  using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
  std::string GetValueText() const override;
  TRepairEditorKind GetEditorKind() const override { return TRepairEditorKind::Text; }
  void InitStringValueFieldEdit(std::string& text) override;
  void StringValueFieldEditResult(const std::string& text) override;
};

class TRepairActionDragDropHandler {
public:
  void BeginDrag();
  void EndDrag();
  void AddItem(TGUIRepairActionHandlerRepairAction* row) { Items.push_back(row); }
  TGUIRepairActionHandlerRepairAction* GetItem(int32_t index) const {
    return Items.at(static_cast<size_t>(index));
  }
  int32_t GetItemCount() const { return static_cast<int32_t>(Items.size()); }
  bool IsDragging() const { return Dragging; }

private:
  std::vector<TGUIRepairActionHandlerRepairAction*> Items;
  bool Dragging = false;
};

class TGUIRepairActionHandler {
public:
  // Replaces the rows by one per action of the script, in script order.
  void LoadScript(TRepairActionList* script);
  void Clear();
  void AddActionRow(std::unique_ptr<TGUIRepairActionHandlerRepairAction> row);
  TGUIRepairActionHandlerRepairAction* GetActionRow(int32_t index) const {
    return ActionRows.at(static_cast<size_t>(index)).get();
  }
  int32_t GetActionRowCount() const { return static_cast<int32_t>(ActionRows.size()); }
  TGUIRepairActionHandlerRepairAction* FindActionRow(int32_t id) const;
  // Frees the row and deletes its action from its script.
  void DeleteActionRow(TGUIRepairActionHandlerRepairAction* row);
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return ReadOnly; }
  void AssignIcons(TModuleIconList& icons);
  // Moves every dragged row's action before the action of the target row, in drag order.
  void DropOn(TGUIRepairActionHandlerRepairAction* target);

  TRepairActionDragDropHandler DragDrop;
  // Called whenever the rows changed, so that the view shows them anew.
  std::function<void()> OnRowsChanged;

private:
  void Changed() {
    if (OnRowsChanged) OnRowsChanged();
  }
  std::vector<std::unique_ptr<TGUIRepairActionHandlerRepairAction>> ActionRows;
  bool ReadOnly = false;
};

// The rows as a two-column tree: action rows at the top level ordered by their sort keys, the
// option rows below them.
class TRepairScriptTreeModel : public QAbstractItemModel {
public:
  TRepairScriptTreeModel(TGUIRepairActionHandler& handler, TModuleIconList* icons,
                         QObject* parent = nullptr);

  // The rows anew from the handler, sorted by their sort keys.
  void Rebuild();
  TGUIRepairActionHandlerTreeObject* RowOf(const QModelIndex& index) const;
  QModelIndex IndexOfAction(int32_t position) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

private:
  TGUIRepairActionHandler& Handler;
  TModuleIconList* Icons;
  std::vector<TGUIRepairActionHandlerRepairAction*> Rows;
};

// The in-place editors of the value column and the row buttons of the action rows.
class TRepairScriptDelegate : public QStyledItemDelegate {
public:
  TRepairScriptDelegate(TRepairScriptTreeModel& model, TModuleIconList* icons,
                        QObject* parent = nullptr);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The integer field's text as a number: the last valid value for text that is none.
  static int32_t ParseInteger(const std::string& text, int32_t last);
  // The float editor's text ("," is read as "."): the value when the row accepts it; otherwise
  // the row keeps its value and the user is told, once the editor has closed, that the input
  // was invalid.
  static void TakeFloatText(TGUIRepairActionHandlerTreeObject& row, const std::string& text);

private:
  TRepairScriptTreeModel& Model;
  TModuleIconList* Icons;
};
