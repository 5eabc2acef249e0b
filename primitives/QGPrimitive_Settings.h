// The typed parameters of a parametric primitive: each keeps a value and a default, enforces its
// own limits or validity rule, converts both to and from the text stored as the user's default,
// and creates the row that shows it in the primitive's property tree.
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TQGPrimitive_Entity;
class TQGPrimitive_EntityDisplayItem;

// Font styles as the display rows and fonts carry them.
inline constexpr uint32_t QGPrimitive_FontBold = 1;
inline constexpr uint32_t QGPrimitive_FontItalic = 2;
inline constexpr uint32_t QGPrimitive_FontUnderline = 4;
inline constexpr uint32_t QGPrimitive_FontStrikeOut = 8;

// The toolkit-neutral font record of the kernel; the GUI side turns it into a QFont.
struct TQGPrimitive_FontDescription {
  int32_t Height = 0;
  int32_t Pitch = 0;
  uint32_t Style = 0;
  uint8_t CharSet = 1;
  uint8_t Quality = 0;
  // At most 31 characters.
  std::string FaceName = "Sans Serif";
  int32_t Orientation = 0;
};

// A font: its description, with the point size derived from the height at 96 pixels per inch
// (a negative height is a character height in pixels).
class TQGPrimitive_Font {
public:
  TQGPrimitive_FontDescription Description;

  int32_t GetSize() const;
  // Rewrites the height from the size.
  void SetSize(int32_t size);
};

class TQGPrimitive_EntitySetting : public TObject {
public:
  TQGPrimitive_EntitySetting(TQGPrimitive_Entity* owner, std::string name);

  virtual void SetValueFromText(const std::string& text) = 0;
  virtual void SetDefaultFromText(const std::string& text) = 0;
  virtual std::string GetValueText() const = 0;
  virtual std::string GetDefaultText() const = 0;
  virtual int32_t GetKind() const { return 0; }
  // Creates the bound row of this kind, registers it with the owner and returns it.
  virtual TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                            const std::string& captionKey) = 0;

  TQGPrimitive_Entity* Owner;
  std::string Name;
};

class TQGPrimitive_EntitySetting_Integer : public TQGPrimitive_EntitySetting {
public:
  // The default is stored as given, not clamped.
  TQGPrimitive_EntitySetting_Integer(TQGPrimitive_Entity* owner, std::string name,
                                     int32_t defaultValue, int32_t minValue, int32_t maxValue);

  virtual void SetValue(int32_t value);
  virtual void SetDefault(int32_t value);
  virtual int32_t Clamp(int32_t value);
  virtual int32_t GetMax();
  virtual int32_t GetMin();
  // The limit moves only when the value lies on its side of it; a default beyond the new
  // limit then becomes the value.
  virtual void SetMax(int32_t value);
  virtual void SetMin(int32_t value);

  void SetValueFromText(const std::string& text) override;
  void SetDefaultFromText(const std::string& text) override;
  std::string GetValueText() const override;
  std::string GetDefaultText() const override;
  int32_t GetKind() const override { return 2; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  int32_t Value;
  int32_t Default;
  int32_t Min;
  int32_t Max;
};

class TQGPrimitive_EntitySetting_Text : public TQGPrimitive_EntitySetting {
public:
  TQGPrimitive_EntitySetting_Text(TQGPrimitive_Entity* owner, std::string name,
                                  std::string defaultValue, bool allowEmpty);

  virtual void SetValue(const std::string& value);
  virtual void SetDefault(const std::string& value);
  virtual std::string Validate(const std::string& value) const;

  void SetValueFromText(const std::string& text) override { SetValue(text); }
  void SetDefaultFromText(const std::string& text) override { SetDefault(text); }
  std::string GetValueText() const override { return Value; }
  std::string GetDefaultText() const override { return Default; }
  int32_t GetKind() const override { return 3; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  std::string Value;
  std::string Default;
  bool AllowEmpty;
};

class TQGPrimitive_EntitySetting_Float : public TQGPrimitive_EntitySetting {
public:
  // The default is stored as given, not clamped.
  TQGPrimitive_EntitySetting_Float(TQGPrimitive_Entity* owner, std::string name,
                                   float defaultValue, float minValue, float maxValue,
                                   int32_t decimals);

  virtual void SetValue(float value);
  virtual void SetDefault(float value);
  virtual float Clamp(float value);
  virtual float GetMax();
  virtual float GetMin();
  virtual void SetMax(float value);
  virtual void SetMin(float value);

  // Fixed notation with Decimals digits and '.' whatever the locale; reading takes ',' too
  // and falls back to the default.
  void SetValueFromText(const std::string& text) override;
  void SetDefaultFromText(const std::string& text) override;
  std::string GetValueText() const override;
  std::string GetDefaultText() const override;
  int32_t GetKind() const override { return 4; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  float Value;
  float Default;
  float Min;
  float Max;
  int32_t Decimals;
  // "%.<Decimals>f", for the record; the texts are written without printf.
  std::string Format;
};

class TQGPrimitive_EntitySetting_StringList : public TQGPrimitive_EntitySetting {
public:
  using TOnChange = std::function<void(TQGPrimitive_EntitySetting_StringList&)>;

  // The default index is not validated.
  TQGPrimitive_EntitySetting_StringList(TQGPrimitive_Entity* owner, std::string name,
                                        int32_t defaultIndex, std::vector<std::string> itemKeys);

  virtual void SetItemIndex(int32_t index);
  virtual void SetDefaultIndex(int32_t index);
  // The index when it selects an item, else the default index.
  virtual int32_t ValidateIndex(int32_t index) const;
  // The highest index of the key, -1 when absent.
  virtual int32_t IndexOfItem(const std::string& key) const;
  virtual int32_t GetItemIndex() const { return ItemIndex; }
  virtual int32_t GetDefaultIndex() const { return DefaultIndex; }
  // Empty when the list has no item at the validated index.
  virtual std::string GetItemKey(int32_t index) const;

  // A non-negative number selects by index, any other text selects the item of that key.
  void SetValueFromText(const std::string& text) override;
  void SetDefaultFromText(const std::string& text) override;
  std::string GetValueText() const override;
  std::string GetDefaultText() const override;
  int32_t GetKind() const override { return 5; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  std::vector<std::string> Items;
  int32_t Count;
  int32_t ItemIndex;
  int32_t DefaultIndex;
  TOnChange OnChange;

private:
  int32_t IndexFromText(const std::string& text) const;
};

class TQGPrimitive_EntitySetting_Font : public TQGPrimitive_EntitySetting {
public:
  TQGPrimitive_EntitySetting_Font(TQGPrimitive_Entity* owner, std::string name,
                                  const TQGPrimitive_FontDescription& description);

  // Nothing without a font.
  virtual void SetValueFont(const TQGPrimitive_Font* font);
  virtual void SetDefaultFont(const TQGPrimitive_Font* font);
  // "face|charset|orientation|height|pitch|quality|styles|size"; the style letters are B, I,
  // S and U for bold, italic, underline and strike-out; a size of 0 or less is written as 12.
  static std::string FontToText(int32_t size, const TQGPrimitive_FontDescription& description);
  static void TextToFont(const std::string& text, int32_t& size,
                         TQGPrimitive_FontDescription& description);

  void SetValueFromText(const std::string& text) override;
  void SetDefaultFromText(const std::string& text) override;
  std::string GetValueText() const override;
  std::string GetDefaultText() const override;
  int32_t GetKind() const override { return 6; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  TQGPrimitive_Font Value;
  TQGPrimitive_Font Default;
};

class TQGPrimitive_EntitySetting_Path : public TQGPrimitive_EntitySetting {
public:
  TQGPrimitive_EntitySetting_Path(TQGPrimitive_Entity* owner, std::string name,
                                  std::string defaultValue, bool mustExist);

  virtual void SetValue(const std::string& value);
  virtual void SetDefault(const std::string& value);
  virtual std::string ValidateValue(const std::string& value) const;
  virtual std::string ValidateDefault(const std::string& value) const;

  void SetValueFromText(const std::string& text) override { SetValue(text); }
  void SetDefaultFromText(const std::string& text) override { SetDefault(text); }
  std::string GetValueText() const override { return Value; }
  std::string GetDefaultText() const override { return Default; }
  int32_t GetKind() const override { return 7; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  std::string Value;
  std::string Default;
  bool MustExist;
};

// Open-dialog options that a file which must exist always carries.
inline constexpr uint32_t QGPrimitive_DialogPathMustExist = 1u << 8;
inline constexpr uint32_t QGPrimitive_DialogFileMustExist = 1u << 9;

class TQGPrimitive_EntitySetting_File : public TQGPrimitive_EntitySetting {
public:
  TQGPrimitive_EntitySetting_File(TQGPrimitive_Entity* owner, std::string name,
                                  std::string defaultValue, bool mustExist);

  virtual void SetValue(const std::string& value);
  virtual void SetDefault(const std::string& value);
  // "description|mask|description|mask…": taken only with an odd number of separators.
  virtual void SetFilter(const std::string& filter);
  virtual std::string ValidateValue(const std::string& value) const;
  virtual std::string ValidateDefault(const std::string& value) const;
  virtual std::string GetFilter() const { return Filter; }
  virtual int32_t GetFilterIndex() const { return FilterIndex; }
  // Taken only when 0 < index < FilterCount.
  virtual void SetFilterIndex(int32_t index);
  virtual uint32_t GetDialogOptions() const { return DialogOptions; }
  virtual void SetDialogOptions(uint32_t options);

  void SetValueFromText(const std::string& text) override { SetValue(text); }
  void SetDefaultFromText(const std::string& text) override { SetDefault(text); }
  std::string GetValueText() const override { return Value; }
  std::string GetDefaultText() const override { return Default; }
  int32_t GetKind() const override { return 8; }
  TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& parentName,
                                                    const std::string& captionKey) override;

  std::string Value;
  std::string Default;
  std::string Filter;
  int32_t FilterCount = 0;
  int32_t FilterIndex = 0;
  uint32_t DialogOptions = 0;
  bool MustExist;
};

// Fixed-point text of a value with the given number of decimals, '.' in every locale.
std::string QGPrimitive_FormatFloat(float value, int32_t decimals);
