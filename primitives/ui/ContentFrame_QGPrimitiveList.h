// The gallery's content frame, shown in place of the 3D view: one tab button per primitive
// category on the left (in the order the categories first appear in the registry) and the
// category's primitives as large icons on the right. A double click opens the creator with the
// primitive.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QImage>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QButtonGroup;
class QListWidget;
class TModule_QGPrimitiveList;
class TQGPrimitive_Entity;

// A tab button: the category's picture at (4, 4) and its translated name beside it.
class TQGPrimitiveTabButton : public QToolButton {
  Q_OBJECT
public:
  TQGPrimitiveTabButton(QWidget* parent, std::string tabKey);
  const std::string& GetTabKey() const { return TabKey; }
  QImage Image;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::string TabKey;
};

class TQGPrimitives_ContentFrame : public QWidget, public IModuleContentFrame {
  Q_OBJECT
public:
  TQGPrimitives_ContentFrame(QWidget* owner, TModule_QGPrimitiveList* module);

  void UpdateTexts() override { Retranslate(); }
  void FrameShown() override {
    Retranslate();
    ShowTab();
  }
  void FrameHidden() override {}

  // The picture of a category: "tab_primitive", "tab_design", "tab_math", "tab_technical", and
  // "tab_plugin" for any other key.
  static std::string TabIconName(const std::string& tabKey);

  void Retranslate();
  // Fills the list with the primitives of the pressed tab (the last pressed one in key order,
  // else the first).
  void ShowTab();
  void ListView_PrimitiveListSelectItem();
  void ListView_PrimitiveListDblClick();

  const std::vector<std::string>& GetTabKeys() const { return TabKeys; }
  const std::map<std::string, TQGPrimitiveTabButton*>& GetTabButtons() const { return TabButtons; }
  QListWidget* GetListView() const { return ListView_PrimitiveList; }
  // The index of the primitive's icon, -1 without one.
  int32_t IconIndexOf(const std::string& name) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The primitive of the selected item, or none.
  TQGPrimitive_Entity* SelectedPrimitive() const;
  // Widens the list's cells to the widest caption in the list's font.
  void FitGridToCaptions();

  TModule_QGPrimitiveList* Module;
  QListWidget* ListView_PrimitiveList;
  QButtonGroup* TabGroup;
  std::vector<std::string> TabKeys;
  std::map<std::string, std::vector<TQGPrimitive_Entity*>> Categories;
  std::map<std::string, TQGPrimitiveTabButton*> TabButtons;
  std::map<std::string, int32_t> IconIndexes;
  std::vector<QImage> Icons;
};
