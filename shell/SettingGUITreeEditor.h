// The in-cell editors of the settings tree: one editor class per editor kind, building its
// controls over the value cell, filling them from the row's init hook and handing the result to
// the row's result hook when the edit ends. Keys that end, cancel or leave the edit are passed
// to the host, which acts on them after the key event.
#pragma once

#include <QRect>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/VirtualTreeObjects.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What an editor asks of the tree that shows it; each request runs after the current key event.
class ISettingEditorHost {
public:
  virtual ~ISettingEditorHost() = default;
  // Commit the open edit (Enter, a clicked button or label).
  virtual void PostEndEdit() = 0;
  // Cancel it without telling the row (Escape).
  virtual void PostCancelEdit() = 0;
  // Leave the editor: the tree gets this key (Up or Down) and moves to another row.
  virtual void PostTreeKey(int key) = 0;
};

class TSettingGUIEditorLink : public QWidget {
  Q_OBJECT
public:
  TSettingGUIEditorLink(QWidget* parent, ISettingEditorHost* host);

  // Builds the controls and fills them from the row's init hook; an editor is prepared once.
  void PrepareEdit(TGUISettingHandlerTreeObject* node);
  // Shows the controls and gives the first one the focus.
  void BeginEdit();
  // Reads the controls and hands the result to the row's result hook.
  void EndEdit();
  // Lays the controls out over the cell (the editor's own rectangle).
  void SetBounds(const QRect& cell);
  bool IsPrepared() const { return Node != nullptr; }

  // The controls, left to right.
  const std::vector<QWidget*>& Controls() const { return ControlList; }

protected:
  virtual void CreateControls() = 0;
  virtual void InitFromNode() = 0;
  virtual void PassResult() = 0;
  // Rectangles of the controls in a cell of this width and height, left to right.
  virtual std::vector<QRect> Layout(int width, int height) const;
  // Whether a typed character may reach the control.
  virtual bool AcceptsCharacter(QWidget* control, QChar c) const;
  // Whether this editor takes the keyboard focus when it begins.
  virtual bool TakesFocus() const { return true; }
  // Keys of the control; true when handled (consumed).
  virtual bool HandleKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers);

  QLineEdit* AddLineEdit();
  QPushButton* AddButton(const QString& caption);
  void AddControl(QWidget* control);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TGUISettingHandlerTreeObject* Node = nullptr;
  ISettingEditorHost* Host;
  bool Clicked = false;

private:
  std::vector<QWidget*> ControlList;
};

// Editors of the kinds 1 to 11, as the settings dialog and the parameter tree create them.
TSettingGUIEditorLink* CreateSettingEditor(TSettingEditorKind kind, QWidget* parent,
                                           ISettingEditorHost* host);

class TModuleIconList;

// What a setting row shows in a tree model's cell: caption (column 0) or value text, the row's
// font, its icon in column 0; nothing for other roles.
QVariant SettingRowCellData(const TGUISettingHandlerTreeObject& row, int column, int role,
                            TModuleIconList* icons);

// Rectangles of the several-control editors for a cell of width w from x = 0.
std::vector<QRect> PlatformSizeEditorLayout(int width, int height, bool withButton);
std::vector<QRect> VectorEditorLayout(int width, int height);
std::vector<QRect> HostEditorLayout(int width, int height);
std::vector<QRect> ButtonEditorLayout(int width, int height);

// The shortcut text of a key before translation ("SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL +
// F5"); empty for keys that make no shortcut. mainPlusMinus tells the plus and minus keys of
// the main keyboard (not the number pad).
std::string ShortcutKeyText(int key, Qt::KeyboardModifiers modifiers, bool& mainPlusMinus);

// A number typed by the user: optional sign and digits (integers), with a comma or a point as
// decimal point (singles). False when the text does not read as one.
bool ReadEditorInt(const QString& text, int32_t& value);
bool ReadEditorFloat(const QString& text, float& value);
