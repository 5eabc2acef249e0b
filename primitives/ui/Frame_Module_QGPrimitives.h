// The side frame of the primitive creator: the current primitive's display items as a
// two-column tree (property and setting) edited in place with the settings tree's editors, and
// the buttons that create the part, cancel, and save or load the primitive's defaults.
#pragma once

#include "shell/ModuleFrameHandler.h"
#include "shell/SettingGUITreeEditor.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTreeView;
class TModule_QGPrimitives;
class TModuleIconList;
class TQGPrimitive_TreeObject_Base;
class TQGPrimitive_TreeObjectHandler;

// The rows of the tree handler as a Qt item model: column 0 the caption, column 1 the value.
class TQGPrimitiveTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  TQGPrimitiveTreeModel(TModuleIconList* icons, QObject* parent);
  ~TQGPrimitiveTreeModel() override;

  // Each row goes under the node of its item's parent name, or under the first node when no
  // earlier row has that name; the first row is the top-level node.
  void Build(TQGPrimitive_TreeObjectHandler* rows);
  void Clear();
  // Every caption, value and enabled state is taken again.
  void Refresh();

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex&) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TQGPrimitive_TreeObject_Base* RowOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TQGPrimitive_TreeObject_Base* row) const;
  // Every row's index in column 0, in the order they were added.
  std::vector<QModelIndex> AllIndexes() const;

  struct TNode;

private:
  std::unique_ptr<TNode> Root;
  TModuleIconList* Icons;
};

class TModulePrimitiveFrame;

// Builds the editor of a row's kind in the value column and paints the rows' own cells.
class TQGPrimitiveTreeDelegate : public QStyledItemDelegate, public ISettingEditorHost {
  Q_OBJECT
public:
  TQGPrimitiveTreeDelegate(TQGPrimitiveTreeModel* model, QTreeView* tree);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Commits the open edit at once.
  void EndOpenEdit();
  // Closes the open edit without handing the result to the row.
  void CancelOpenEdit();
  TSettingGUIEditorLink* GetOpenEditor() const { return OpenEditor; }

  // Enter: commit and focus the tree, after the key event.
  void PostEndEdit() override;
  // Escape: cancel and focus the tree, after the key event.
  void PostCancelEdit() override;
  void PostTreeKey(int key) override;

private:
  TQGPrimitiveTreeModel* Model;
  QTreeView* Tree;
  mutable QPointer<TSettingGUIEditorLink> OpenEditor;
};

class TModulePrimitiveFrame : public QWidget, public IModuleFrame {
  Q_OBJECT
public:
  TModulePrimitiveFrame(QWidget* owner, TModule_QGPrimitives* module);
  ~TModulePrimitiveFrame() override;

  void UpdateTexts() override { Retranslate(); }
  void FrameShown() override { LayoutOnShow(); }
  void FrameHidden() override { ClearTree(); }

  void Retranslate();
  void LayoutOnShow();
  void ClearTree();
  // Handler of "qg_primitives_onchange": the rows of the current primitive, anew.
  void RebuildTree();
  // Handler of "qg_primitives_update_virtualtree": enabled, visible and expanded as the items
  // say, and the values shown again.
  void ApplyNodeStates();
  // After the current event: ends any edit and starts editing the row's value.
  void PostEditRow(const QModelIndex& index);

  void Button_CreatePrimitiveClick();
  void Button_CancelClick();
  void Button_SaveAsDefaultsClick();
  void Button_LoadFromDefaultsClick();

  QTreeView* GetTree() const { return VirtualTree; }
  TQGPrimitiveTreeModel* GetModel() const { return Model; }
  TQGPrimitiveTreeDelegate* GetDelegate() const { return Delegate; }
  QPushButton* GetCreateButton() const { return Button_CreatePrimitive; }
  QPushButton* GetCancelButton() const { return Button_Cancel; }
  QPushButton* GetSaveButton() const { return Button_SaveAsDefaults; }
  QPushButton* GetLoadButton() const { return Button_LoadFromDefaults; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // Places the tree and the buttons as their anchors say for the frame's size.
  void Arrange();

  TModule_QGPrimitives* Module;
  std::unique_ptr<TModuleIconList> Icons;
  QTreeView* VirtualTree;
  TQGPrimitiveTreeModel* Model;
  TQGPrimitiveTreeDelegate* Delegate;
  QPushButton* Button_CreatePrimitive;
  QPushButton* Button_Cancel;
  QPushButton* Button_SaveAsDefaults;
  QPushButton* Button_LoadFromDefaults;
  bool Rebuilding = false;
};
