// The rows of a primitive's property tree and the base behaviour of its editors.
#include "primitives/QGPrimitive_DisplayItems.h"

#include "foundation/NumberText.h"
#include "primitives/QGPrimitive_Entity.h"

// Base of the rows. Each row type below passes its own number as Kind, from 1 for a group to 8 for
// a file, and SetUnitKind tests it to decide whether the row may have a unit. The owner must not
// be null, as the constructor already calls it to resolve the parent.
TQGPrimitive_EntityDisplayItem::TQGPrimitive_EntityDisplayItem(TQGPrimitive_Entity* owner,
                                                               std::string name,
                                                               const std::string& parentName,
                                                               std::string captionKey,
                                                               uint8_t kind)
    : Owner(owner), CaptionKey(std::move(captionKey)), Name(std::move(name)), Kind(kind) {
  // The parent is looked up during construction, so a parent row has to be known to the owner
  // before its children are created; otherwise they are attached under the owner's caption.
  SetParent(parentName);
}

// The settings hold a translation key, not the text, and the owner translates it at each call.
// GetCaption works the same way with CaptionKey.
std::string TQGPrimitive_EntityDisplayItem::GetUnitText() const {
  return Owner->Translate(Settings.UnitKey);
}

std::string TQGPrimitive_EntityDisplayItem::GetCaption() const {
  return Owner->Translate(CaptionKey);
}

void TQGPrimitive_EntityDisplayItem::SetDisplaySettings(
    const TQGPrimitive_EntityDisplayItem_Settings& settings) {
  Settings.Decimals = settings.Decimals;
  Settings.Enabled = settings.Enabled;
  Settings.Expanded = settings.Expanded;
  Settings.Visible = settings.Visible;
  Settings.MarksChanged = settings.MarksChanged;
  Settings.FontStyle = settings.FontStyle;
  // The unit kind goes before the unit key, because SetUnitKey reads the stored kind to decide
  // whether the key is kept. In the reverse order the key would be judged by the previous kind.
  // Both go through their setters, so a row that takes no unit cannot receive one here.
  SetUnitKind(settings.UnitKind);
  SetUnitKey(settings.UnitKey);
}

void TQGPrimitive_EntityDisplayItem::SetParent(const std::string& parentName) {
  // The link is a name, not a pointer, and is resolved once. If the owner finds no row of that
  // name, its caption becomes the parent name; a row added later under the requested name does not
  // change this until SetParent is called again.
  ParentName = Owner->GetDisplayItem(parentName, false) ? parentName : Owner->GetCaption();
}

void TQGPrimitive_EntityDisplayItem::SetUnitKind(uint8_t unitKind) {
  // Integer rows (2) and float rows (4) take the requested unit kind; the others get
  // QGPrimitive_UnitNone. The unit key is not touched, so a caller that changes the kind has to
  // call SetUnitKey afterwards to bring the key in line.
  Settings.UnitKind = Kind == 2 || Kind == 4 ? unitKind : QGPrimitive_UnitNone;
}

// Unit kinds 3 and 4 carry a key of their own. For 0, 1, 2 and 5 the argument is ignored and the
// stored key is cleared, so no key is left over from an earlier kind. A kind outside 0 to 5 leaves
// the stored key as it was.
void TQGPrimitive_EntityDisplayItem::SetUnitKey(const std::string& unitKey) {
  switch (Settings.UnitKind) {
    case 3:
    case 4:
      Settings.UnitKey = unitKey;
      break;
    case 0:
    case 1:
    case 2:
    case 5:
      Settings.UnitKey.clear();
      break;
    default:
      break;
  }
}

// A group is a heading row of kind 1: it starts visible, enabled, expanded and bold, and has no
// unit.
TQGPrimitive_EntityDisplayItem_Group::TQGPrimitive_EntityDisplayItem_Group(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 1) {
  TQGPrimitive_EntityDisplayItem_Settings settings;
  settings.Visible = true;
  settings.Enabled = true;
  settings.Expanded = true;
  settings.MarksChanged = false;
  settings.FontStyle = QGPrimitive_FontBold;
  settings.UnitKind = QGPrimitive_UnitNone;
  settings.Decimals = 0;
  SetDisplaySettings(settings);
}

TQGPrimitive_EntityDisplayItem_Root::TQGPrimitive_EntityDisplayItem_Root(
    TQGPrimitive_Entity* owner, const std::string& captionKey)
    : TQGPrimitive_EntityDisplayItem_Group(owner, "entity", std::string(), captionKey) {
  // The key is still intact here because the group constructor takes its caption key by value, so
  // the base received a copy. The same key thus names both the caption and the icon.
  IconName = captionKey;
}

TQGPrimitive_EntityDisplayItem_Integer::TQGPrimitive_EntityDisplayItem_Integer(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 2) {}

std::string TQGPrimitive_EntityDisplayItem_Integer::GetValueText() const {
  return IntToStr(GetValue());
}

TQGPrimitive_EntityDisplayItem_Text::TQGPrimitive_EntityDisplayItem_Text(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 3) {}

TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 4),
      Format("%." + IntToStr(decimals) + "f"),
      FormatDecimals(decimals) {
  // Set in the body because the base constructor knows nothing of decimals. A later
  // SetDisplaySettings replaces this value.
  Settings.Decimals = decimals;
}

std::string TQGPrimitive_EntityDisplayItem_Float::GetValueText() const {
  // The text follows FormatDecimals, fixed from the constructor argument, and not
  // Settings.Decimals, which SetDisplaySettings can change without altering the text.
  return QGPrimitive_FormatFloat(GetValue(), FormatDecimals);
}

TQGPrimitive_EntityDisplayItem_StringList::TQGPrimitive_EntityDisplayItem_StringList(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 5) {}

// The value text is the index as a number, so item 2 gives "2"; the readable, translated text
// comes from GetItemText.
std::string TQGPrimitive_EntityDisplayItem_StringList::GetValueText() const {
  return IntToStr(GetItemIndex());
}

// An index outside the list becomes 0: with three items 2 stays 2, while 3 and -1 both give 0. An
// empty list also gives 0, which is no valid position, so the caller must rule that case out
// before using the result.
int32_t TQGPrimitive_EntityDisplayItem_StringList::ValidateIndex(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(ItemKeys.size()) ? index : 0;
}

std::string TQGPrimitive_EntityDisplayItem_StringList::GetItemText(int32_t index) const {
  // Needed before the look-up, since ValidateIndex returns 0 for an empty list and ItemKeys[0]
  // would then read past its end.
  if (ItemKeys.empty()) return {};
  return Owner->Translate(ItemKeys[ValidateIndex(index)]);
}

int32_t TQGPrimitive_EntityDisplayItem_StringList::GetItemCount() const {
  return static_cast<int32_t>(ItemKeys.size());
}

// Replaces the whole list with translation keys, not finished texts. No selected index is
// adjusted; if the new list is shorter, GetItemText falls back to the first item for an index
// beyond it.
void TQGPrimitive_EntityDisplayItem_StringList::SetItems(const std::vector<std::string>& itemKeys) {
  ItemKeys = itemKeys;
}

TQGPrimitive_EntityDisplayItem_Font::TQGPrimitive_EntityDisplayItem_Font(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 6) {}

std::string TQGPrimitive_EntityDisplayItem_Font::GetValueText() const {
  const TQGPrimitive_Font* font = GetFont();
  // A null font is allowed and gives an empty text.
  return font ? FontToText(font->GetSize(), font->Description) : std::string();
}

std::string TQGPrimitive_EntityDisplayItem_Font::FontToText(
    int32_t size, const TQGPrimitive_FontDescription& description) {
  // Uses the font setting's own formatter, so row and setting describe a font in the same words.
  return TQGPrimitive_EntitySetting_Font::FontToText(size, description);
}

TQGPrimitive_EntityDisplayItem_Path::TQGPrimitive_EntityDisplayItem_Path(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 7) {}

TQGPrimitive_EntityDisplayItem_File::TQGPrimitive_EntityDisplayItem_File(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem(owner, std::move(name), parentName, std::move(captionKey), 8) {}

// With no file chosen the text is a translated prompt, so it must not be used as a path; GetValue
// returns the real value.
std::string TQGPrimitive_EntityDisplayItem_File::GetValueText() const {
  std::string value = GetValue();
  return value.empty() ? Owner->Translate("QGPRIMITIVE_DISPLAYITEM_SELECTFILE") : value;
}

// Direct rows -----------------------------------------------------------------------------------

TQGPrimitive_EntityDisplayItem_Integer_Direct::TQGPrimitive_EntityDisplayItem_Integer_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(owner, std::move(name), parentName,
                                             std::move(captionKey)),
      Setting(owner->GetIntegerSetting(Name, false)) {}

// The row holds no value of its own but reads the setting found under its name at construction.
// Without such a setting it reads as 0.
int32_t TQGPrimitive_EntityDisplayItem_Integer_Direct::GetValue() const {
  return Setting ? Setting->Value : 0;
}

// Reading takes the field directly, but writing goes through the setting's SetValue. Without a
// setting the value is dropped, and GetValue still returns 0 afterwards.
void TQGPrimitive_EntityDisplayItem_Integer_Direct::SetValue(int32_t value) {
  if (Setting) Setting->SetValue(value);
}

// The look-up uses the member Name, because the parameter name has already been moved into the
// base. It happens once: a setting the owner gains later under this name is not picked up. The
// other direct rows bind the same way.
TQGPrimitive_EntityDisplayItem_Text_Direct::TQGPrimitive_EntityDisplayItem_Text_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Text(owner, std::move(name), parentName, std::move(captionKey)),
      Setting(owner->GetTextSetting(Name, false)) {}

std::string TQGPrimitive_EntityDisplayItem_Text_Direct::GetValue() const {
  return Setting ? Setting->Value : std::string();
}

void TQGPrimitive_EntityDisplayItem_Text_Direct::SetValue(const std::string& value) {
  if (Setting) Setting->SetValue(value);
}

TQGPrimitive_EntityDisplayItem_Float_Direct::TQGPrimitive_EntityDisplayItem_Float_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, std::move(name), parentName,
                                           std::move(captionKey), decimals),
      Setting(owner->GetFloatSetting(Name, false)) {}

float TQGPrimitive_EntityDisplayItem_Float_Direct::GetValue() const {
  return Setting ? Setting->Value : 0.0f;
}

void TQGPrimitive_EntityDisplayItem_Float_Direct::SetValue(float value) {
  if (Setting) Setting->SetValue(value);
}

// The items come from the setting and not from the base's ItemKeys, so SetItems has no effect on
// the texts and count this row reports.
TQGPrimitive_EntityDisplayItem_StringList_Direct::TQGPrimitive_EntityDisplayItem_StringList_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_StringList(owner, std::move(name), parentName,
                                                std::move(captionKey)),
      Setting(owner->GetStringListSetting(Name, false)) {}

// The 0 for a missing setting does not denote an item, as GetItemCount is then 0 too.
int32_t TQGPrimitive_EntityDisplayItem_StringList_Direct::GetItemIndex() const {
  return Setting ? Setting->GetItemIndex() : 0;
}

void TQGPrimitive_EntityDisplayItem_StringList_Direct::SetItemIndex(int32_t index) {
  if (Setting) Setting->SetItemIndex(index);
}

// Unlike the base version, this passes the index to the setting unchecked by ValidateIndex.
std::string TQGPrimitive_EntityDisplayItem_StringList_Direct::GetItemText(int32_t index) const {
  return Setting ? Owner->Translate(Setting->GetItemKey(index)) : std::string();
}

int32_t TQGPrimitive_EntityDisplayItem_StringList_Direct::GetItemCount() const {
  return Setting ? Setting->Count : 0;
}

TQGPrimitive_EntityDisplayItem_Font_Direct::TQGPrimitive_EntityDisplayItem_Font_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Font(owner, std::move(name), parentName, std::move(captionKey)),
      Setting(owner->GetFontSetting(Name, false)) {}

// Points into the setting rather than to a copy: the caller must not free it, and later changes to
// the setting show through it. Null means there is no setting, which GetValueText turns into an
// empty text.
const TQGPrimitive_Font* TQGPrimitive_EntityDisplayItem_Font_Direct::GetFont() const {
  return Setting ? &Setting->Value : nullptr;
}

void TQGPrimitive_EntityDisplayItem_Font_Direct::SetFont(const TQGPrimitive_Font* font) {
  // The check covers the setting alone; a null font is handed on as it is.
  if (Setting) Setting->SetValueFont(font);
}

TQGPrimitive_EntityDisplayItem_Path_Direct::TQGPrimitive_EntityDisplayItem_Path_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Path(owner, std::move(name), parentName, std::move(captionKey)),
      Setting(owner->GetPathSetting(Name, false)) {}

std::string TQGPrimitive_EntityDisplayItem_Path_Direct::GetValue() const {
  return Setting ? Setting->Value : std::string();
}

void TQGPrimitive_EntityDisplayItem_Path_Direct::SetValue(const std::string& value) {
  if (Setting) Setting->SetValue(value);
}

TQGPrimitive_EntityDisplayItem_File_Direct::TQGPrimitive_EntityDisplayItem_File_Direct(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_File(owner, std::move(name), parentName, std::move(captionKey)),
      Setting(owner->GetFileSetting(Name, false)) {}

// Without a setting the value is empty, so GetValueText shows the prompt to select a file.
std::string TQGPrimitive_EntityDisplayItem_File_Direct::GetValue() const {
  return Setting ? Setting->Value : std::string();
}

void TQGPrimitive_EntityDisplayItem_File_Direct::SetValue(const std::string& value) {
  if (Setting) Setting->SetValue(value);
}

// Filter, filter index and dialog options live in the setting, not in the row. Without one they
// read as empty or 0, and what is written to them is lost.
std::string TQGPrimitive_EntityDisplayItem_File_Direct::GetFilter() const {
  return Setting ? Setting->GetFilter() : std::string();
}

void TQGPrimitive_EntityDisplayItem_File_Direct::SetFilter(const std::string& filter) {
  if (Setting) Setting->SetFilter(filter);
}

int32_t TQGPrimitive_EntityDisplayItem_File_Direct::GetFilterIndex() const {
  return Setting ? Setting->GetFilterIndex() : 0;
}

void TQGPrimitive_EntityDisplayItem_File_Direct::SetFilterIndex(int32_t index) {
  if (Setting) Setting->SetFilterIndex(index);
}

uint32_t TQGPrimitive_EntityDisplayItem_File_Direct::GetDialogOptions() const {
  return Setting ? Setting->GetDialogOptions() : 0;
}

void TQGPrimitive_EntityDisplayItem_File_Direct::SetDialogOptions(uint32_t options) {
  if (Setting) Setting->SetDialogOptions(options);
}

// Editors ---------------------------------------------------------------------------------------

std::string TQGPrimitive_Editor::GetPopupMenuName(int32_t, const std::string& defaultName,
                                                  int32_t) const {
  // The base editor keeps the default name whatever the two numbers are.
  return defaultName;
}

// Overwrites all four elements of both arrays, so the caller need not initialise them. Minimum and
// maximum are equal, which makes the default bounds a single point at the origin; an editor with
// an extent has to supply its own.
void TQGPrimitive_3DEditor::GetBounds(float (&minimum)[4], float (&maximum)[4]) const {
  for (int i = 0; i < 4; ++i) {
    minimum[i] = 0.0f;
    maximum[i] = 0.0f;
  }
}
