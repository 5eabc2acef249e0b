// The settings dialog: every settings page of the program in one tree of captions and values,
// edited in place, then saved, reset or dropped. Also the small dialog that asks before a reset.
#pragma once

#include <QAbstractItemModel>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#include "shell/SettingGUIHandler.h"
#include "shell/SettingGUITreeEditor.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTimer;
class QTreeView;
class TModuleIconList;

// The node tree as a Qt item model: column 0 the caption, column 1 the value; each cell's tool
// tip is its whole text.
class TSettingsTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  TSettingsTreeModel(TGUISettingHandler* root, TModuleIconList* icons, QObject* parent);
  ~TSettingsTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex&) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TGUISettingHandlerTreeObject* NodeOf(const QModelIndex& index) const;
  // The index of a node in column 0; invalid when the node is not in the tree.
  QModelIndex IndexOf(const TGUISettingHandlerTreeObject* node) const;
  // Every caption, value and disabled state is taken again.
  void Refresh();

  struct TItem;

private:
  std::unique_ptr<TItem> Root;
  TModuleIconList* Icons;
};

// Builds the editor of a row's kind in the value column.
class TSettingsTreeDelegate : public QStyledItemDelegate, public ISettingEditorHost {
  Q_OBJECT
public:
  TSettingsTreeDelegate(TSettingsTreeModel* model, QTreeView* tree);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  // A caption or value cut by its column shows whole in a tool tip; one that fits shows none.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Commits the open edit at once (Save with an editor open).
  void EndOpenEdit();
  TSettingGUIEditorLink* GetOpenEditor() const { return OpenEditor; }

  void PostEndEdit() override;
  void PostCancelEdit() override;
  void PostTreeKey(int key) override;

private:
  TSettingsTreeModel* Model;
  QTreeView* Tree;
  mutable QPointer<TSettingGUIEditorLink> OpenEditor;
};

class TSettingsForm : public QDialog {
  Q_OBJECT
public:
  using TAddPages = std::function<void(TGUISettingHandler&)>;
  // Every registered factory, in registration order, adds its pages.
  static void AddPagesOfAllFactories(TGUISettingHandler& root);

  explicit TSettingsForm(QWidget* parent, const TAddPages& addPages = AddPagesOfAllFactories);
  ~TSettingsForm() override;

  QTreeView* GetTree() const { return Tree; }
  TSettingsTreeModel* GetModel() const { return Model; }
  TSettingsTreeDelegate* GetDelegate() const { return Delegate; }
  TGUISettingHandler* GetRoot() const { return Root.get(); }
  QPushButton* GetSaveButton() const { return Button_Save; }
  QPushButton* GetResetButton() const { return Button_Reset; }

  // Asks whether to reset, and whether the store too; the reset dialog by default.
  std::function<bool(bool& resetStore)> AskReset;
  // The engines of the workspace follow a language change; set by the code that opens the
  // dialog.
  std::function<void()> OnLanguageChanged;

  void Button_SaveClick();
  void Button_ResetClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SetCaptions();
  // The captions' column as wide as the widest caption shown, never narrower than 290 pixels
  // nor so wide that it cuts the widest value; the dialog widens for both where the screen
  // allows.
  void FitCaptionColumn();
  // The tree and the buttons placed in a dialog of the width.
  void LayOut(int width);
  void SettingChanged();
  void ArmAutoEdit();
  void TimerTimer();

  static constexpr int DialogWidth = 660;
  static constexpr int DialogHeight = 610;
  static constexpr int TreeLeft = 8;

  std::unique_ptr<TGUISettingHandler> Root;
  std::unique_ptr<TModuleIconList> Icons;
  QTreeView* Tree;
  TSettingsTreeModel* Model;
  TSettingsTreeDelegate* Delegate;
  QPushButton* Button_Save;
  QPushButton* Button_Cancel;
  QPushButton* Button_Reset;
  QTimer* Timer;
  bool WaitingForEdit = false;
  bool DoubleClicked = false;
};

class TForm_Reset : public QDialog {
  Q_OBJECT
public:
  explicit TForm_Reset(QWidget* parent);
  QCheckBox* CheckBox_Reset_Rest;
  QGroupBox* GroupBox_Reset;
  QPushButton* Button_Reset;
  QPushButton* Button_Cancel;
};
