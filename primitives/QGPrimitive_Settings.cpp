// The typed parameters of a parametric primitive.
#include "primitives/QGPrimitive_Settings.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Statistics.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Entity.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// Keeps the value and default of a primitive's parameters, one class per kind of data. The setters
// for numbers, texts, list entries, folders and files pass what they are given through the rule of
// their kind, a clamp, a fallback or an existence check, so a refused input is replaced quietly
// instead of raising an error. Reading from text parses first and then goes through those same
// setters, while a font is parsed straight into its description. Constructors bypass the setters:
// they store the default as given, or throw where an empty or missing one is not allowed. Rows are
// created through the owner, which must therefore be set.
constexpr int32_t PixelsPerInch = 96;

// Replaces only the first %s and returns the pattern unchanged when it has none. The argument is
// inserted as plain text, without any printf parsing.
std::string Formatted(const char* pattern, const std::string& a) {
  std::string text = pattern;
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, a);
  return text;
}

// The inner call uses up the first %s, so the outer one finds the second: "(%s): (%s)" with x and
// y becomes "(x): (%s)" and then "(x): (y)".
std::string Formatted(const char* pattern, const std::string& a, const std::string& b) {
  return Formatted(Formatted(pattern, a).c_str(), b);
}

// The overload with an error code reports a path that cannot be queried as false instead of
// throwing, so the validators can fall back to the old path.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// Anything that exists and is not a directory counts as a file, so the test is wider than regular
// files. As in IsFolder, a failed query does not throw.
bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error) &&
         !std::filesystem::is_directory(path, error);
}

// Windows' MulDiv: the product over the divisor, rounded half away from zero.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  // The product is formed in 64 bits because two 32-bit factors can exceed 32 bits before the
  // division brings the result down again.
  const int64_t product = static_cast<int64_t>(number) * numerator;
  // Integer division truncates toward zero, so half the divisor is added to the magnitude first.
  // The sign of the product picks the direction, which assumes a positive divisor; the callers
  // pass 72 and 96. For 11 * 96 / 72 this gives (1056 + 36) / 72 = 15.
  const int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator
                                           : (product - half) / denominator);
}

}  // namespace

// std::to_chars ignores the locale, which keeps stored texts readable on a machine with another
// decimal sign. Widening the float to double is exact, so extra decimals show the digits the float
// really holds.
std::string QGPrimitive_FormatFloat(float value, int32_t decimals) {
  char buffer[128];
  // Limiting the decimals to 0..40 bounds the length: a finite float has at most 39 digits before
  // the point, so sign, digits, point and decimals need 81 characters and fit the buffer of 128.
  const int precision = decimals < 0 ? 0 : (decimals > 40 ? 40 : decimals);
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return FloatToStr(value);
  // std::to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
  return std::string(buffer, result.ptr);
}

// There are 72 points to the inch, so a height of -16 gives 16 * 72 / 96 = 12 points. A positive
// height yields a negative size, which FontToText then writes as 12.
int32_t TQGPrimitive_Font::GetSize() const {
  return -MulDiv(Description.Height, 72, PixelsPerInch);
}

// The negative sign marks a character height, the form GetSize turns back into a positive size.
// Rounding to whole pixels loses no whole point size, because a pixel is finer than a point: 11
// points become -15, and 15 * 72 / 96 = 11.25 rounds back to 11.
void TQGPrimitive_Font::SetSize(int32_t size) {
  Description.Height = -MulDiv(size, PixelsPerInch, 72);
}

// Only the pointer to the owner is kept; the setting never deletes it. The owner must outlive the
// setting's calls to it.
TQGPrimitive_EntitySetting::TQGPrimitive_EntitySetting(TQGPrimitive_Entity* owner,
                                                       std::string name)
    : Owner(owner), Name(std::move(name)) {}

// Integer ---------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer(
    TQGPrimitive_Entity* owner, std::string name, int32_t defaultValue, int32_t minValue,
    int32_t maxValue)
    : TQGPrimitive_EntitySetting(owner, std::move(name)),
      Value(defaultValue),
      Default(defaultValue),
      Min(minValue),
      Max(maxValue) {}

// The virtual Clamp is the single gate for values and defaults, so a subclass that overrides it
// changes the rule for both.
void TQGPrimitive_EntitySetting_Integer::SetValue(int32_t value) { Value = Clamp(value); }

void TQGPrimitive_EntitySetting_Integer::SetDefault(int32_t value) { Default = Clamp(value); }

int32_t TQGPrimitive_EntitySetting_Integer::Clamp(int32_t value) {
  // Both tests look at the value asked for: with crossed limits the upper one wins.
  int32_t result = value;
  if (value < Min) result = Min;
  if (value > Max) result = Max;
  return result;
}

int32_t TQGPrimitive_EntitySetting_Integer::GetMax() { return Max; }

int32_t TQGPrimitive_EntitySetting_Integer::GetMin() { return Min; }

// A maximum below the current value is refused, so the value never has to move. With value 5,
// default 8 and maximum 10, SetMax(6) is taken and the default drops to 5, while SetMax(3) leaves
// the maximum at 10.
void TQGPrimitive_EntitySetting_Integer::SetMax(int32_t value) {
  if (Value <= value) Max = value;
  // This test runs whether or not the limit moved, and a default exactly on the maximum is
  // replaced as well. SetDefault clamps against the maximum stored above, so the order of the two
  // lines matters.
  if (Default >= Max) SetDefault(Value);
}

// Mirror image of SetMax: a minimum above the current value is refused, and a default at or below
// the minimum in force becomes the value.
void TQGPrimitive_EntitySetting_Integer::SetMin(int32_t value) {
  if (Value >= value) Min = value;
  if (Default <= Min) SetDefault(Value);
}

void TQGPrimitive_EntitySetting_Integer::SetValueFromText(const std::string& text) {
  int32_t value = 0;
  // Unreadable text selects the default, which still passes through Clamp. A default that was
  // constructed outside the limits therefore arrives here as the nearest limit.
  SetValue(TryStrToInt(text, value) ? value : Default);
}

void TQGPrimitive_EntitySetting_Integer::SetDefaultFromText(const std::string& text) {
  int32_t value = 0;
  // Unreadable text keeps the present default, apart from the clamp it goes through again.
  SetDefault(TryStrToInt(text, value) ? value : Default);
}

std::string TQGPrimitive_EntitySetting_Integer::GetValueText() const { return IntToStr(Value); }

std::string TQGPrimitive_EntitySetting_Integer::GetDefaultText() const {
  return IntToStr(Default);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Integer::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_Integer_Direct>(Name, parentName,
                                                                              captionKey);
}

// Text ------------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Text::TQGPrimitive_EntitySetting_Text(TQGPrimitive_Entity* owner,
                                                                 std::string name,
                                                                 std::string defaultValue,
                                                                 bool allowEmpty)
    : TQGPrimitive_EntitySetting(owner, std::move(name)), AllowEmpty(allowEmpty) {
  // Validate falls back on the default when an empty text is not allowed, so that default has to
  // be non-empty from the start.
  if (!allowEmpty && defaultValue.empty())
    throw EKorvane(Formatted("primitive text setting (%s) no empty Value allowed", Name));
  // The value must be copied before the default takes the string by move; in the other order the
  // value would be read from a moved-from string.
  Value = defaultValue;
  Default = std::move(defaultValue);
}

void TQGPrimitive_EntitySetting_Text::SetValue(const std::string& value) {
  Value = Validate(value);
}

void TQGPrimitive_EntitySetting_Text::SetDefault(const std::string& value) {
  Default = Validate(value);
}

// An empty text that is not allowed gives the default, not the previous value. For SetDefault this
// means that the old default stays.
std::string TQGPrimitive_EntitySetting_Text::Validate(const std::string& value) const {
  return AllowEmpty || !value.empty() ? value : Default;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Text::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_Text_Direct>(Name, parentName,
                                                                           captionKey);
}

// Float -----------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting(owner, std::move(name)),
      Value(defaultValue),
      Default(defaultValue),
      Min(minValue),
      Max(maxValue),
      Decimals(decimals),
      Format("%." + IntToStr(decimals) + "f") {}

void TQGPrimitive_EntitySetting_Float::SetValue(float value) { Value = Clamp(value); }

void TQGPrimitive_EntitySetting_Float::SetDefault(float value) { Default = Clamp(value); }

// Both comparisons use the requested value, as in the integer setting, so the upper limit wins
// when the limits are crossed.
float TQGPrimitive_EntitySetting_Float::Clamp(float value) {
  float result = value;
  if (value < Min) result = Min;
  if (value > Max) result = Max;
  return result;
}

float TQGPrimitive_EntitySetting_Float::GetMax() { return Max; }

float TQGPrimitive_EntitySetting_Float::GetMin() { return Min; }

// Follows the same steps as the integer SetMax, including the replacement of a default that equals
// the limit.
void TQGPrimitive_EntitySetting_Float::SetMax(float value) {
  if (Value <= value) Max = value;
  if (Default >= Max) SetDefault(Value);
}

void TQGPrimitive_EntitySetting_Float::SetMin(float value) {
  if (Value >= value) Min = value;
  if (Default <= Min) SetDefault(Value);
}

// The fallback for unreadable text is the default, and the result is clamped like any other value.
void TQGPrimitive_EntitySetting_Float::SetValueFromText(const std::string& text) {
  SetValue(StringToFloatDefault(text, Default));
}

void TQGPrimitive_EntitySetting_Float::SetDefaultFromText(const std::string& text) {
  SetDefault(StringToFloatDefault(text, Default));
}

std::string TQGPrimitive_EntitySetting_Float::GetValueText() const {
  return QGPrimitive_FormatFloat(Value, Decimals);
}

std::string TQGPrimitive_EntitySetting_Float::GetDefaultText() const {
  return QGPrimitive_FormatFloat(Default, Decimals);
}

// The row is given the setting's Name and hung below parentName; the rhombicuboctahedron uses this
// to place the row of prop_edge_length under di_length.
TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Float::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  auto* item = Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_Float_Direct>(
      Name, parentName, captionKey, Decimals);
  item->Settings.Decimals = Decimals;
  return item;
}

// String list -----------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList(
    TQGPrimitive_Entity* owner, std::string name, int32_t defaultIndex,
    std::vector<std::string> itemKeys)
    : TQGPrimitive_EntitySetting(owner, std::move(name)),
      Items(std::move(itemKeys)),
      Count(static_cast<int32_t>(Items.size())),
      ItemIndex(defaultIndex),
      DefaultIndex(defaultIndex) {}

// OnChange runs after the new index is stored, so the handler sees the final state. It is called
// even when the index is unchanged or was replaced by the default, so a handler that sets the
// index again must have its own stop condition.
void TQGPrimitive_EntitySetting_StringList::SetItemIndex(int32_t index) {
  ItemIndex = ValidateIndex(index);
  if (OnChange) OnChange(*this);
}

// An index outside the list leaves the default as it is, and OnChange is not called.
void TQGPrimitive_EntitySetting_StringList::SetDefaultIndex(int32_t index) {
  DefaultIndex = ValidateIndex(index);
}

// The bound is Count, which the constructor takes from Items once, so code that changes Items must
// keep Count in step. The returned default index is not checked itself and may lie outside the
// list.
int32_t TQGPrimitive_EntitySetting_StringList::ValidateIndex(int32_t index) const {
  return index >= 0 && index < Count ? index : DefaultIndex;
}

int32_t TQGPrimitive_EntitySetting_StringList::IndexOfItem(const std::string& key) const {
  // The search runs from the end, so of two equal keys the later one is found.
  for (int32_t i = Count - 1; i >= 0; --i)
    if (Items[i] == key) return i;
  return -1;
}

std::string TQGPrimitive_EntitySetting_StringList::GetItemKey(int32_t index) const {
  const int32_t valid = ValidateIndex(index);
  // The second check is needed because ValidateIndex can return a default that selects nothing,
  // for instance in an empty list.
  if (valid < 0 || valid >= Count) return {};
  return Items[valid];
}

// Numbers take precedence over keys, so a key that reads as a non-negative number cannot be
// selected by its text. In a list of three, "7" is returned as 7 and an unknown key as -1; the
// setters then turn both into the default index.
int32_t TQGPrimitive_EntitySetting_StringList::IndexFromText(const std::string& text) const {
  int32_t value = 0;
  if (TryStrToInt(text, value) && value >= 0) return value;
  return IndexOfItem(text);
}

void TQGPrimitive_EntitySetting_StringList::SetValueFromText(const std::string& text) {
  SetItemIndex(IndexFromText(text));
}

void TQGPrimitive_EntitySetting_StringList::SetDefaultFromText(const std::string& text) {
  SetDefaultIndex(IndexFromText(text));
}

// The position is written, not the key, so inserting or reordering items changes what an already
// stored text selects.
std::string TQGPrimitive_EntitySetting_StringList::GetValueText() const {
  return IntToStr(ItemIndex);
}

std::string TQGPrimitive_EntitySetting_StringList::GetDefaultText() const {
  return IntToStr(DefaultIndex);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_StringList::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_StringList_Direct>(
      Name, parentName, captionKey);
}

// Font ------------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Font::TQGPrimitive_EntitySetting_Font(
    TQGPrimitive_Entity* owner, std::string name, const TQGPrimitive_FontDescription& description)
    : TQGPrimitive_EntitySetting(owner, std::move(name)) {
  // The height is stored as given; unlike reading from text, construction does not recompute it
  // from a size.
  Value.Description = description;
  Default.Description = description;
}

void TQGPrimitive_EntitySetting_Font::SetValueFont(const TQGPrimitive_Font* font) {
  if (font) Value = *font;
}

void TQGPrimitive_EntitySetting_Font::SetDefaultFont(const TQGPrimitive_Font* font) {
  if (font) Default = *font;
}

// The eight fields are joined without escaping, so a face name must not contain '|'. Bold and
// italic at 12 points end in "|BI|12"; without styles the seventh field is empty but keeps its
// bars, which holds the size in eighth place.
std::string TQGPrimitive_EntitySetting_Font::FontToText(
    int32_t size, const TQGPrimitive_FontDescription& description) {
  std::string styles;
  if (description.Style & QGPrimitive_FontBold) styles += 'B';
  if (description.Style & QGPrimitive_FontItalic) styles += 'I';
  if (description.Style & QGPrimitive_FontUnderline) styles += 'S';
  if (description.Style & QGPrimitive_FontStrikeOut) styles += 'U';
  return description.FaceName + "|" + IntToStr(description.CharSet) + "|" +
         IntToStr(description.Orientation) + "|" + IntToStr(description.Height) + "|" +
         IntToStr(description.Pitch) + "|" + IntToStr(description.Quality) + "|" + styles + "|" +
         IntToStr(size <= 0 ? 12 : size);
}

void TQGPrimitive_EntitySetting_Font::TextToFont(const std::string& text, int32_t& size,
                                                 TQGPrimitive_FontDescription& description) {
  // Starting from a fresh description means that a missing or unreadable number gets the initial
  // value of the record, not what the font held before.
  description = TQGPrimitive_FontDescription();
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    // The last field has no bar after it, so it is stored before the loop ends. Even an empty text
    // yields one empty field.
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Short texts are padded with empty fields so that the fixed indices 0 to 7 below exist; fields
  // after the eighth are ignored.
  fields.resize(std::max<size_t>(fields.size(), 8));
  // Cuts the name to the 31 characters that the description allows.
  description.FaceName = fields[0].substr(0, 31);
  int32_t value = 0;
  // The cast keeps the low eight bits, so 256 would be stored as 0.
  if (TryStrToInt(fields[1], value)) description.CharSet = static_cast<uint8_t>(value);
  if (TryStrToInt(fields[2], value)) description.Orientation = value;
  if (TryStrToInt(fields[3], value)) description.Height = value;
  if (TryStrToInt(fields[4], value)) description.Pitch = value;
  if (TryStrToInt(fields[5], value)) description.Quality = static_cast<uint8_t>(value);
  // Letters are looked up independently, so their order does not matter and unknown ones are
  // ignored. S stands for underline and U for strike-out, matching FontToText; changing one side
  // alone would swap the styles of stored fonts.
  const std::string& styles = fields[6];
  description.Style = 0;
  if (styles.find('B') != std::string::npos) description.Style |= QGPrimitive_FontBold;
  if (styles.find('I') != std::string::npos) description.Style |= QGPrimitive_FontItalic;
  if (styles.find('S') != std::string::npos) description.Style |= QGPrimitive_FontUnderline;
  if (styles.find('U') != std::string::npos) description.Style |= QGPrimitive_FontStrikeOut;
  size = TryStrToInt(fields[7], value) ? value : 12;
}

void TQGPrimitive_EntitySetting_Font::SetValueFromText(const std::string& text) {
  int32_t size = 0;
  TextToFont(text, size, Value.Description);
  // SetSize must come after the parsing because it overwrites the height read from the fourth
  // field. The size field decides: without a readable one it is 12, which makes the height -16.
  Value.SetSize(size);
}

void TQGPrimitive_EntitySetting_Font::SetDefaultFromText(const std::string& text) {
  int32_t size = 0;
  TextToFont(text, size, Default.Description);
  Default.SetSize(size);
}

std::string TQGPrimitive_EntitySetting_Font::GetValueText() const {
  return FontToText(Value.GetSize(), Value.Description);
}

std::string TQGPrimitive_EntitySetting_Font::GetDefaultText() const {
  return FontToText(Default.GetSize(), Default.Description);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Font::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_Font_Direct>(Name, parentName,
                                                                           captionKey);
}

// Path ------------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Path::TQGPrimitive_EntitySetting_Path(TQGPrimitive_Entity* owner,
                                                                 std::string name,
                                                                 std::string defaultValue,
                                                                 bool mustExist)
    : TQGPrimitive_EntitySetting(owner, std::move(name)), MustExist(mustExist) {
  // A bad default throws here, while a bad path given to a setter later is only ignored. The check
  // looks at the disk at this moment; a folder deleted afterwards stays stored.
  if (mustExist) {
    if (defaultValue.empty())
      throw EKorvane(Formatted("primitive path setting (%s) no empty value allowed", Name));
    if (!IsFolder(defaultValue))
      throw EKorvane(
          Formatted("primitive path setting (%s): path dosen`t exsit (%s)", Name, defaultValue));
  }
  Value = defaultValue;
  Default = std::move(defaultValue);
}

void TQGPrimitive_EntitySetting_Path::SetValue(const std::string& value) {
  Value = ValidateValue(value);
}

void TQGPrimitive_EntitySetting_Path::SetDefault(const std::string& value) {
  Default = ValidateDefault(value);
}

// A refused folder keeps the current value, not the default, so a mistyped path does not discard
// the user's choice.
std::string TQGPrimitive_EntitySetting_Path::ValidateValue(const std::string& value) const {
  return !MustExist || IsFolder(value) ? value : Value;
}

// Separate from ValidateValue because a refused default has to fall back on the old default, not
// on the current value.
std::string TQGPrimitive_EntitySetting_Path::ValidateDefault(const std::string& value) const {
  return !MustExist || IsFolder(value) ? value : Default;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Path::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_Path_Direct>(Name, parentName,
                                                                           captionKey);
}

// File ------------------------------------------------------------------------------------------

TQGPrimitive_EntitySetting_File::TQGPrimitive_EntitySetting_File(TQGPrimitive_Entity* owner,
                                                                 std::string name,
                                                                 std::string defaultValue,
                                                                 bool mustExist)
    : TQGPrimitive_EntitySetting(owner, std::move(name)), MustExist(mustExist) {
  // The checks come before the owner is asked for the translated filter, so a bad default throws
  // without touching the owner.
  if (mustExist) {
    if (defaultValue.empty())
      throw EKorvane(Formatted("primitive file setting (%s) no empty value allowed", Name));
    if (!IsFile(defaultValue))
      throw EKorvane(
          Formatted("primitive file setting (%s): file dosen`t exsit (%s)", Name, defaultValue));
  }
  Value = defaultValue;
  Default = std::move(defaultValue);
  // Called from a constructor, this runs the SetFilter of this class even for a subclass that
  // overrides it. If the translated text is not accepted, the filter stays empty with a count of
  // 0.
  SetFilter(Owner->Translate("QGPRIMITIVE_DISPLAYITEM_DEFAULTFILEFILTER"));
  FilterIndex = 0;
  DialogOptions =
      mustExist ? QGPrimitive_DialogPathMustExist | QGPrimitive_DialogFileMustExist : 0;
}

void TQGPrimitive_EntitySetting_File::SetValue(const std::string& value) {
  Value = ValidateValue(value);
}

void TQGPrimitive_EntitySetting_File::SetDefault(const std::string& value) {
  Default = ValidateDefault(value);
}

// Each entry is a description and a mask, so n entries contain 2n - 1 separators, which is always
// odd. Three separators give 3 / 2 + 1 = 2 entries. An even number, including none, leaves the
// previous filter and count in place.
void TQGPrimitive_EntitySetting_File::SetFilter(const std::string& filter) {
  int32_t separators = 0;
  for (const char c : filter)
    if (c == '|') ++separators;
  if (separators % 2 == 1) {
    Filter = filter;
    FilterCount = separators / 2 + 1;
  }
}

// As with folders, a refused file keeps the current value.
std::string TQGPrimitive_EntitySetting_File::ValidateValue(const std::string& value) const {
  return !MustExist || IsFile(value) ? value : Value;
}

std::string TQGPrimitive_EntitySetting_File::ValidateDefault(const std::string& value) const {
  return !MustExist || IsFile(value) ? value : Default;
}

void TQGPrimitive_EntitySetting_File::SetFilterIndex(int32_t index) {
  if (index > 0 && index < FilterCount) FilterIndex = index;
}

// The options replace the earlier ones, but for a file that must exist the two flags are added
// back, so a caller cannot switch them off. Passing 0 then still stores both.
void TQGPrimitive_EntitySetting_File::SetDialogOptions(uint32_t options) {
  DialogOptions = options;
  if (MustExist) DialogOptions |= QGPrimitive_DialogPathMustExist | QGPrimitive_DialogFileMustExist;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_File::CreateDisplayItem(
    const std::string& parentName, const std::string& captionKey) {
  return Owner->AddDisplayItem<TQGPrimitive_EntityDisplayItem_File_Direct>(Name, parentName,
                                                                           captionKey);
}
