// The rows of the primitive creator's property tree: one row per display item of the current
// primitive, on the settings tree's row base, so that the settings dialog's in-cell editors edit
// them. An edit goes straight into the display item; the row then marks the primitive changed
// and has the preview rebuilt.
#pragma once

#include "shell/VirtualTreeObjects.h"

#include <QFont>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TModuleIconList;
class TQGPrimitive_EntityDisplayItem;
struct TQGPrimitive_FontDescription;

// What the value column shows for an item: floats of the unit kinds length, area and volume in
// the current length unit with its word, the unit key's word for kinds 3 and 4, the selected
// entry of a string list, else the item's own text.
std::string QGPrimitiveValueText(const TQGPrimitive_EntityDisplayItem& item);
// The factor a value of the unit kind is divided by for display (1 for kinds without one).
float QGPrimitiveUnitFactor(uint8_t unitKind);

// The kernel's font record as Qt's font and back.
QFont QGPrimitiveFontToQFont(const TQGPrimitive_FontDescription& description, int32_t size);
void QFontToQGPrimitiveFont(const QFont& font, TQGPrimitive_FontDescription& description,
                            int32_t& size);

class TQGPrimitive_TreeObject_Base : public TGUISettingHandlerTreeObject {
public:
  explicit TQGPrimitive_TreeObject_Base(TQGPrimitive_EntityDisplayItem* item) : Item(item) {}

  std::string GetCaption() const override;
  std::string GetValueText() const override;
  bool IsBold() const override;
  bool IsItalic() const override;
  bool IsStrikeOut() const override;
  std::string GetIconName() const override;
  // Double click and Enter.
  void DblClick() override { CustomEdit(); }
  // The row's own dialog; nothing in the base.
  virtual void CustomEdit() {}

  TQGPrimitive_EntityDisplayItem* GetItem() const { return Item; }

protected:
  // After every edit: marks the primitive changed (when the item does), rebuilds the preview at
  // once and queues the node states and a repaint.
  void Changed();

  TQGPrimitive_EntityDisplayItem* Item;
};

class TQGPrimitive_TreeObject_Std : public TQGPrimitive_TreeObject_Base {
public:
  using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;

  // Integer 5, text 2, float 6, string list 1, path and file 10, any other 0.
  TSettingEditorKind GetEditorKind() const override;
  void IniIntValueFieldEdit(TSettingIntNotify& onChange, int32_t& value) override;
  void IntValueFieldEditResult(int32_t value) override;
  void InitTextEditField(std::u16string& text, char16_t& passwordChar) override;
  void TextFieldEditResult(const std::u16string& text) override;
  void IniFloatValueFieldEdit(TSettingFloatNotify& onChange, float& value) override;
  void FloatValueFieldEditResult(float value) override;
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  void DropDownEditResult(int32_t itemIndex) override;
  void IniPathEditFieldEdit(std::string& text) override;
  void PathEditFieldEditResult(const std::string& text, bool buttonClicked) override;
};

// Integer items whose name contains "color": a swatch, edited in the colour dialog.
class TQGPrimitive_TreeObject_Color : public TQGPrimitive_TreeObject_Base {
public:
  using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;
  // The swatch stands for the value: no number beneath it.
  std::string GetValueText() const override { return {}; }
  void PaintValue(QPainter& painter, const QRect& cell) override;
  void CustomEdit() override;
};

// Font items: the face name drawn in the font, edited in the font dialog.
class TQGPrimitive_TreeObject_Font : public TQGPrimitive_TreeObject_Base {
public:
  using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;
  std::string GetValueText() const override { return {}; }
  void PaintValue(QPainter& painter, const QRect& cell) override;
  void CustomEdit() override;
};

// The rows of the current primitive, owned, in display-item order.
class TQGPrimitive_TreeObjectHandler {
public:
  TQGPrimitive_TreeObject_Base* Add(std::unique_ptr<TQGPrimitive_TreeObject_Base> row);
  int32_t Count() const { return static_cast<int32_t>(Rows.size()); }
  TQGPrimitive_TreeObject_Base* Get(int32_t index) const { return Rows.at(index).get(); }
  void Clear() { Rows.clear(); }
  // Each row takes the index of its item's icon in the list, loading it on first use; no icon
  // or one that does not load gives -1.
  void AssignIcons(TModuleIconList& icons);

private:
  std::vector<std::unique_ptr<TQGPrimitive_TreeObject_Base>> Rows;
};

// A row of the class the item asks for: font items a font row, integer items named with
// "color" a colour row, every other a standard row.
std::unique_ptr<TQGPrimitive_TreeObject_Base> CreateQGPrimitiveTreeObject(
    TQGPrimitive_EntityDisplayItem* item);
