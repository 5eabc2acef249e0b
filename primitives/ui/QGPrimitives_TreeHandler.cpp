/*
 * Turns the display items of a primitive into rows of a property tree: it formats their values,
 * edits them in cells or dialogs, and paints colours and fonts. CreateQGPrimitiveTreeObject picks
 * the row class for an item, the handler owns the rows, and AssignIcons then gives them their icon
 * indexes. A row holds no copy of the value: it reads from and writes to its item through a bare
 * pointer, so the item must outlive the row. Edits end in Changed, which passes them on to the
 * rest of the program as events. Floats are stored unscaled by the display unit, so the unit
 * factor is applied on the way out and again, inverted, on the way back.
 */
#include "primitives/ui/QGPrimitives_TreeHandler.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/UnitsAndShell.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Entity.h"
#include "shell/ModuleIconList.h"
#include "shell/PlainText.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <charconv>
#include <memory>
#include <vector>

namespace {

// Fixed-point text with the decimals, independent of the process's locale.
std::string FixedText(double value, int32_t decimals) {
  char buffer[64];
  // A negative count of decimals is treated as 0. With 2 decimals, 2.5 becomes "2.50".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::fixed, std::max(decimals, 0));
  return std::string(buffer, result.ptr);
}

// Called only for the length, area and volume kinds, which is why the default branch can stand for
// volume.
std::string UnitWord(uint8_t unitKind) {
  switch (unitKind) {
    case QGPrimitive_UnitLength:
      return GetLengthUnitName();
    case QGPrimitive_UnitArea:
      return GetAreaUnitNameCm();
    default:
      return GetVolumeUnitNameCm();
  }
}

QImage ImageOfStream(TStream& stream) {
  std::vector<char> bytes(static_cast<size_t>(stream.GetSize()));
  // Rewinding first makes the read cover the whole stream, wherever its position was left.
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                     "PNG");
  // Data that does not decode as PNG gives a null image, which AssignIcons tests for.
  return image;
}

// "description|*.a;*.b|other|*.c" as the filters of Qt's file dialog.
QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // Parts are taken in pairs, and a last description without a pattern is dropped.
  // "Images|*.png;*.bmp|All|*.*" becomes "Images (*.png *.bmp);;All (*.*)".
  for (int i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return filters.join(";;");
}

// Packs red into the lowest byte, the reverse of QRgb's order, so QColor::rgb() cannot replace it.
// Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
uint32_t ToRGB(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

// The inverse of ToRGB. Bits above the lowest 24 are ignored, so the colour comes out opaque.
QColor FromRGB(int32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The inset rectangle of the value cell that the swatch and the font sample fill.
QRect SampleRect(const QRect& cell) {
  // QRect's right and bottom are inclusive: a cell of 100 by 20 at the origin ends at (99, 19),
  // and its sample runs from (5, 2) to (83, 17), which is 79 by 16.
  return QRect(QPoint(cell.left() + 5, cell.top() + 2), QPoint(cell.right() - 16, cell.bottom() - 2));
}

}  // namespace

// Display and editing must use the same factor: with a factor of 10, a stored 25 is shown as 2.5,
// and a typed 3 is stored as 30. The factors are read afresh at each call, so a change of unit
// shows at the next one.
float QGPrimitiveUnitFactor(uint8_t unitKind) {
  switch (unitKind) {
    case QGPrimitive_UnitLength:
      return LengthUnitFactor.load();
    case QGPrimitive_UnitArea:
      return AreaUnitFactorCm.load();
    case QGPrimitive_UnitVolume:
      return VolumeUnitFactorCm.load();
    default:
      return 1.0f;
  }
}

std::string QGPrimitiveValueText(const TQGPrimitive_EntityDisplayItem& item) {
  const uint8_t unitKind = item.Settings.UnitKind;
  switch (unitKind) {
    case QGPrimitive_UnitLength:
    case QGPrimitive_UnitArea:
    case QGPrimitive_UnitVolume: {
      // The unit kind is a setting and does not prove the item's class, hence the checked cast; an
      // item of another class shows an empty text.
      const auto* floatItem = dynamic_cast<const TQGPrimitive_EntityDisplayItem_Float*>(&item);
      if (floatItem == nullptr) return {};
      const double shown = static_cast<double>(floatItem->GetValue()) / QGPrimitiveUnitFactor(unitKind);
      return FixedText(shown, item.Settings.Decimals) + " " + UnitWord(unitKind);
    }
    case 3:
    case QGPrimitive_UnitText:
      return item.GetValueText() + " " + item.GetUnitText();
    case QGPrimitive_UnitNone:
      // A string list is looked up by its index only under this kind; under the other kinds it
      // goes through the item's own text.
      if (const auto* list = dynamic_cast<const TQGPrimitive_EntityDisplayItem_StringList*>(&item))
        return list->GetItemText(list->GetItemIndex());
      return item.GetValueText();
    default:
      return item.GetValueText();
  }
}

QFont QGPrimitiveFontToQFont(const TQGPrimitive_FontDescription& description, int32_t size) {
  QFont font(QString::fromStdString(description.FaceName));
  // A size of 0 or less keeps the default size of Qt's font, as setPointSize accepts only positive
  // values.
  if (size > 0) font.setPointSize(size);
  font.setBold(description.Style & QGPrimitive_FontBold);
  font.setItalic(description.Style & QGPrimitive_FontItalic);
  font.setUnderline(description.Style & QGPrimitive_FontUnderline);
  font.setStrikeOut(description.Style & QGPrimitive_FontStrikeOut);
  return font;
}

void QFontToQGPrimitiveFont(const QFont& font, TQGPrimitive_FontDescription& description,
                            int32_t& size) {
  // The face name is cut to its first 31 UTF-16 units before it is converted to UTF-8, so the
  // stored string can have more than 31 bytes.
  description.FaceName = font.family().left(31).toStdString();
  description.Style = (font.bold() ? QGPrimitive_FontBold : 0) |
                      (font.italic() ? QGPrimitive_FontItalic : 0) |
                      (font.underline() ? QGPrimitive_FontUnderline : 0) |
                      (font.strikeOut() ? QGPrimitive_FontStrikeOut : 0);
  // pointSize() is -1 for a font whose size was set in pixels; such a font is given 12 points.
  size = font.pointSize() > 0 ? font.pointSize() : 12;
}

// --- base row ------------------------------------------------------------------------------

std::string TQGPrimitive_TreeObject_Base::GetCaption() const { return Item->GetCaption(); }

std::string TQGPrimitive_TreeObject_Base::GetValueText() const {
  return QGPrimitiveValueText(*Item);
}

// The row's own text style uses the same bits as a font description, but it is read from the
// item's settings and has nothing to do with the font a font item holds.
bool TQGPrimitive_TreeObject_Base::IsBold() const {
  return Item->Settings.FontStyle & QGPrimitive_FontBold;
}

bool TQGPrimitive_TreeObject_Base::IsItalic() const {
  return Item->Settings.FontStyle & QGPrimitive_FontItalic;
}

bool TQGPrimitive_TreeObject_Base::IsStrikeOut() const {
  return Item->Settings.FontStyle & QGPrimitive_FontStrikeOut;
}

std::string TQGPrimitive_TreeObject_Base::GetIconName() const { return Item->IconName; }

void TQGPrimitive_TreeObject_Base::Changed() {
  // The owner's flag is only ever set here, never cleared. An item that does not mark changes
  // still gets the rebuild and the repaint below.
  if (Item->Settings.MarksChanged) Item->Owner->Changed = true;
  TModuleEventHandler& events = ModuleEventHandler();
  // The mesh is rebuilt by a direct call before the repaint is queued, so the frame drawn later
  // shows the edited value.
  events.CallSimple("qg_primitives_update_mesh");
  events.QueueSimple("qg_primitives_update_virtualtree");
  events.QueueSimple("dorender");
}

// --- standard row --------------------------------------------------------------------------

TSettingEditorKind TQGPrimitive_TreeObject_Std::GetEditorKind() const {
  // The edit methods below cast the item without a check, so each pair relies on the kind chosen
  // here matching the item's class. Font items end at None, as they have a row class with its own
  // dialog.
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item)) return TSettingEditorKind::IntValue;
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Text*>(Item)) return TSettingEditorKind::TextField;
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item)) return TSettingEditorKind::FloatValue;
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item))
    return TSettingEditorKind::DropDown;
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Path*>(Item) ||
      dynamic_cast<TQGPrimitive_EntityDisplayItem_File*>(Item))
    return TSettingEditorKind::PathEdit;
  return TSettingEditorKind::None;
}

void TQGPrimitive_TreeObject_Std::IniIntValueFieldEdit(TSettingIntNotify&, int32_t& value) {
  value = static_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item)->GetValue();
}

void TQGPrimitive_TreeObject_Std::IntValueFieldEditResult(int32_t value) {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
  // An editor closed without a change stops here, so it neither marks the primitive changed nor
  // costs a rebuild of the mesh. The text, float and list results do the same.
  if (value == item->GetValue()) return;
  item->SetValue(value);
  Changed();
}

void TQGPrimitive_TreeObject_Std::InitTextEditField(std::u16string& text, char16_t&) {
  // The item keeps UTF-8 while the editor works in UTF-16; TextFieldEditResult converts back
  // before it compares.
  text = QString::fromStdString(static_cast<TQGPrimitive_EntityDisplayItem_Text*>(Item)->GetValue())
             .toStdU16String();
}

void TQGPrimitive_TreeObject_Std::TextFieldEditResult(const std::u16string& text) {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_Text*>(Item);
  const std::string value = QString::fromStdU16String(text).toStdString();
  if (value == item->GetValue()) return;
  item->SetValue(value);
  Changed();
}

void TQGPrimitive_TreeObject_Std::IniFloatValueFieldEdit(TSettingFloatNotify&, float& value) {
  value = static_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item)->GetValue() /
          QGPrimitiveUnitFactor(Item->Settings.UnitKind);
}

void TQGPrimitive_TreeObject_Std::FloatValueFieldEditResult(float value) {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item);
  // Back from the display unit to the stored one before comparing, since the item holds the
  // unscaled value. It must use the same unit kind as IniFloatValueFieldEdit.
  const float scaled = value * QGPrimitiveUnitFactor(Item->Settings.UnitKind);
  if (scaled == item->GetValue()) return;
  item->SetValue(scaled);
  Changed();
}

void TQGPrimitive_TreeObject_Std::InitDropDownEdit(std::vector<std::string>& items,
                                                   int32_t& itemIndex, TSettingSelectNotify&) {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item);
  // The caller's vector is emptied first, so that positions in it equal the item's own indexes,
  // which DropDownEditResult relies on.
  items.clear();
  for (int32_t i = 0; i < item->GetItemCount(); ++i) items.push_back(item->GetItemText(i));
  itemIndex = item->GetItemIndex();
}

void TQGPrimitive_TreeObject_Std::DropDownEditResult(int32_t itemIndex) {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item);
  if (itemIndex == item->GetItemIndex()) return;
  item->SetItemIndex(itemIndex);
  Changed();
}

void TQGPrimitive_TreeObject_Std::IniPathEditFieldEdit(std::string& text) {
  // Path and file items share one editor kind, so the class is asked for again here; what is not a
  // path must be a file item.
  if (auto* path = dynamic_cast<TQGPrimitive_EntityDisplayItem_Path*>(Item))
    text = path->GetValue();
  else
    text = static_cast<TQGPrimitive_EntityDisplayItem_File*>(Item)->GetValue();
}

void TQGPrimitive_TreeObject_Std::PathEditFieldEditResult(const std::string& text,
                                                          bool buttonClicked) {
  const QString title = QString::fromStdString(GetCaption());
  if (auto* path = dynamic_cast<TQGPrimitive_EntityDisplayItem_Path*>(Item)) {
    // Without the button, the typed text is stored as it stands, with no check that it exists.
    // With the button, the text is only the starting place of the dialog.
    if (!buttonClicked) {
      path->SetValue(text);
    } else {
      const QString folder =
          QFileDialog::getExistingDirectory(nullptr, title, QString::fromStdString(text));
      // A cancelled folder dialog returns an empty string, which must not overwrite the stored
      // path.
      if (!folder.isEmpty()) path->SetValue(folder.toStdString());
    }
  } else {
    auto* file = static_cast<TQGPrimitive_EntityDisplayItem_File*>(Item);
    if (!buttonClicked) {
      file->SetValue(text);
    } else {
      QFileDialog dialog(nullptr, title, QString::fromStdString(text),
                         QtFileFilter(file->GetFilter()));
      dialog.setFileMode(QFileDialog::ExistingFile);
      const QStringList filters = dialog.nameFilters();
      // The item counts its filters from 1: index 1 selects the first entry. An index of 0 gives
      // -1 and, like one past the end, leaves the dialog's own choice.
      const int index = file->GetFilterIndex() - 1;
      if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        file->SetValue(dialog.selectedFiles().front().toStdString());
    }
  }
  Changed();
}

// --- colour and font rows ------------------------------------------------------------------

void TQGPrimitive_TreeObject_Color::PaintValue(QPainter& painter, const QRect& cell) {
  const int32_t color = static_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item)->GetValue();
  // The painter belongs to the caller, so the pen and brush set here are undone by the restore.
  painter.save();
  painter.setPen(Qt::black);
  painter.setBrush(FromRGB(color));
  painter.drawRect(SampleRect(cell));
  painter.restore();
}

void TQGPrimitive_TreeObject_Color::CustomEdit() {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
  const QColor chosen = QColorDialog::getColor(FromRGB(item->GetValue()), nullptr,
                                               QString::fromStdString(GetCaption()));
  // getColor returns an invalid colour when the dialog is cancelled, and the item then keeps its
  // value.
  if (chosen.isValid()) item->SetValue(static_cast<int32_t>(ToRGB(chosen)));
  Changed();
}

void TQGPrimitive_TreeObject_Font::PaintValue(QPainter& painter, const QRect& cell) {
  const TQGPrimitive_Font* font = static_cast<TQGPrimitive_EntityDisplayItem_Font*>(Item)->GetFont();
  if (font == nullptr) return;
  // Only the face name is taken over: the sample shows neither the stored size nor the style.
  QFont sample(QString::fromStdString(font->Description.FaceName));
  const QRect target = SampleRect(cell);
  const int textHeight = QFontMetrics(sample).height();
  // Scales the point size so that the text fills the cell less the 2 pixels SampleRect leaves at
  // top and bottom. At 10 points, a text height of 16 and a cell height of 28, the result is 10 *
  // 24 / 16 = 15 points. The checks prevent a division by zero and a size of zero or less.
  if (textHeight > 0 && cell.height() > 4)
    sample.setPointSizeF(std::max(1.0, sample.pointSizeF() * (cell.height() - 4) / textHeight));
  painter.save();
  painter.setFont(sample);
  painter.drawText(target, Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(font->Description.FaceName));
  painter.restore();
}

void TQGPrimitive_TreeObject_Font::CustomEdit() {
  auto* item = static_cast<TQGPrimitive_EntityDisplayItem_Font*>(Item);
  TQGPrimitive_Font font;
  // The dialog works on a copy, so cancelling leaves the item's font untouched. An item without a
  // font starts from a default-constructed one.
  if (const TQGPrimitive_Font* current = item->GetFont()) font = *current;
  QFontDialog dialog(QGPrimitiveFontToQFont(font.Description, font.GetSize()));
  dialog.setWindowTitle(QString::fromStdString(item->GetText().empty() ? GetCaption()
                                                                        : IsolatedText(item->GetText())));
  if (dialog.exec() == QDialog::Accepted) {
    int32_t size = 0;
    QFontToQGPrimitiveFont(dialog.selectedFont(), font.Description, size);
    font.SetSize(size);
    item->SetFont(&font);
  }
  Changed();
}

// --- handler -------------------------------------------------------------------------------

TQGPrimitive_TreeObject_Base* TQGPrimitive_TreeObjectHandler::Add(
    std::unique_ptr<TQGPrimitive_TreeObject_Base> row) {
  Rows.push_back(std::move(row));
  // The handler keeps ownership. The returned pointer stays valid while further rows are added,
  // because the vector moves only the unique_ptrs, and ends with Clear or the handler.
  return Rows.back().get();
}

void TQGPrimitive_TreeObjectHandler::AssignIcons(TModuleIconList& icons) {
  for (const auto& row : Rows) {
    // Reset first, so that each early exit below, by continue or by exception, leaves the row
    // without an icon instead of with an index from an earlier call.
    row->IconIndex = -1;
    const std::string name = row->GetIconName();
    if (name.empty()) continue;
    // The try block lies inside the loop, so one picture that fails does not keep the following
    // rows from getting theirs.
    try {
      // Icons are shared by name: a picture already in the list is reused and not loaded again,
      // even for the primitive's own row.
      if (icons.IndexOf(name) < 0) {
        // The primitive's own row shows the primitive's small icon, kept under its caption key.
        if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Root*>(row->GetItem())) {
          const std::unique_ptr<TStream> stream = row->GetItem()->Owner->GetSmallIconStream();
          QImage image;
          if (stream) image = ImageOfStream(*stream);
          if (image.isNull()) continue;
          TPNGWrapper png;
          png.Assign(image);
          icons.AddIcon(name, png);
        } else {
          icons.AddResourceIcon(name);
        }
      }
      // Asked again after loading, so that new and already listed icons take their index the same
      // way.
      row->IconIndex = icons.IndexOf(name);
    } catch (const std::exception&) {
      // A picture that does not load leaves the row without one.
    }
  }
}

std::unique_ptr<TQGPrimitive_TreeObject_Base> CreateQGPrimitiveTreeObject(
    TQGPrimitive_EntityDisplayItem* item) {
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Font*>(item))
    return std::make_unique<TQGPrimitive_TreeObject_Font>(item);
  // The search is case-sensitive and finds the word anywhere in the name: "linecolor" gives a
  // colour row, "LineColor" a standard one. The integer check comes first because the colour row
  // casts its item to that class unchecked.
  if (dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(item) &&
      item->Name.find("color") != std::string::npos)
    return std::make_unique<TQGPrimitive_TreeObject_Color>(item);
  return std::make_unique<TQGPrimitive_TreeObject_Std>(item);
}
