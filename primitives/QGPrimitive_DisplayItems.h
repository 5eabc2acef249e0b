// The rows a primitive shows in its property tree, and the optional editors of a primitive.
// Typed rows read and write a value; the _Direct rows forward to the setting of their name;
// computed rows (volume, surface, triangle count) derive from the typed ones.
#pragma once

#include "foundation/Object.h"
#include "primitives/QGPrimitive_Settings.h"

#include <cstdint>
#include <string>
#include <vector>

class TQGPrimitive_Entity;

// Unit kinds of a row: 0 length, 1 area, 2 volume (converted and labelled by the tree), 3 and 4
// the translated unit key appended, 5 none.
inline constexpr uint8_t QGPrimitive_UnitLength = 0;
inline constexpr uint8_t QGPrimitive_UnitArea = 1;
inline constexpr uint8_t QGPrimitive_UnitVolume = 2;
inline constexpr uint8_t QGPrimitive_UnitText = 4;
inline constexpr uint8_t QGPrimitive_UnitNone = 5;

struct TQGPrimitive_EntityDisplayItem_Settings {
  bool Visible = true;
  bool Enabled = false;
  bool Expanded = true;
  bool MarksChanged = true;
  // QGPrimitive_FontBold and the other style bits.
  uint32_t FontStyle = 0;
  uint8_t UnitKind = QGPrimitive_UnitNone;
  std::string UnitKey;
  int32_t Decimals = 5;
};

class TQGPrimitive_EntityDisplayItem : public TObject {
public:
  TQGPrimitive_EntityDisplayItem(TQGPrimitive_Entity* owner, std::string name,
                                 const std::string& parentName, std::string captionKey,
                                 uint8_t kind);

  virtual std::string GetUnitText() const;
  virtual std::string GetCaption() const;
  virtual void Update() {}
  virtual std::string GetValueText() const = 0;
  virtual TQGPrimitive_EntityDisplayItem_Settings GetDisplaySettings() const { return Settings; }
  // Copies the flags and decimals, then applies the unit kind and key by their rules.
  virtual void SetDisplaySettings(const TQGPrimitive_EntityDisplayItem_Settings& settings);

  // The parent row of that name when the owner has one, else the owner's translated caption.
  void SetParent(const std::string& parentName);
  // Integer and float rows take the kind; every other row gets "none".
  void SetUnitKind(uint8_t unitKind);
  // Kept with the unit kinds 3 and 4, cleared with 0, 1, 2 and 5.
  void SetUnitKey(const std::string& unitKey);
  uint8_t GetKind() const { return Kind; }
  const std::string& GetParentName() const { return ParentName; }

  TQGPrimitive_Entity* Owner;
  TQGPrimitive_EntityDisplayItem_Settings Settings;
  std::string CaptionKey;
  std::string Name;
  std::string IconName;

private:
  uint8_t Kind;
  std::string ParentName;
};

class TQGPrimitive_EntityDisplayItem_Group : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Group(TQGPrimitive_Entity* owner, std::string name,
                                       const std::string& parentName, std::string captionKey);
  std::string GetValueText() const override { return {}; }
};

// The row "entity" that stands for the primitive; its icon is the primitive's small icon.
class TQGPrimitive_EntityDisplayItem_Root : public TQGPrimitive_EntityDisplayItem_Group {
public:
  TQGPrimitive_EntityDisplayItem_Root(TQGPrimitive_Entity* owner, const std::string& captionKey);
};

class TQGPrimitive_EntityDisplayItem_Integer : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Integer(TQGPrimitive_Entity* owner, std::string name,
                                         const std::string& parentName, std::string captionKey);
  std::string GetValueText() const override;
  virtual int32_t GetValue() const = 0;
  virtual void SetValue(int32_t value) = 0;
};

class TQGPrimitive_EntityDisplayItem_Text : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Text(TQGPrimitive_Entity* owner, std::string name,
                                      const std::string& parentName, std::string captionKey);
  std::string GetValueText() const override { return GetValue(); }
  virtual std::string GetValue() const = 0;
  virtual void SetValue(const std::string& value) = 0;
};

class TQGPrimitive_EntityDisplayItem_Float : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Float(TQGPrimitive_Entity* owner, std::string name,
                                       const std::string& parentName, std::string captionKey,
                                       int32_t decimals);
  // With the decimals given at construction.
  std::string GetValueText() const override;
  virtual float GetValue() const = 0;
  virtual void SetValue(float value) = 0;

  std::string Format;

private:
  int32_t FormatDecimals;
};

class TQGPrimitive_EntityDisplayItem_StringList : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_StringList(TQGPrimitive_Entity* owner, std::string name,
                                            const std::string& parentName,
                                            std::string captionKey);
  // The index of the item shown: decimal text.
  std::string GetValueText() const override;
  // The index when it selects an item, else 0.
  virtual int32_t ValidateIndex(int32_t index) const;
  virtual int32_t GetItemIndex() const = 0;
  virtual void SetItemIndex(int32_t index) = 0;
  virtual std::string GetItemText(int32_t index) const;
  virtual int32_t GetItemCount() const;
  virtual void SetItems(const std::vector<std::string>& itemKeys);

protected:
  std::vector<std::string> ItemKeys;
};

class TQGPrimitive_EntityDisplayItem_Font : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Font(TQGPrimitive_Entity* owner, std::string name,
                                      const std::string& parentName, std::string captionKey);
  std::string GetValueText() const override;
  // None when there is no font.
  virtual const TQGPrimitive_Font* GetFont() const = 0;
  virtual void SetFont(const TQGPrimitive_Font* font) = 0;
  // The preview text of the font dialog.
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
  static std::string FontToText(int32_t size, const TQGPrimitive_FontDescription& description);
};

class TQGPrimitive_EntityDisplayItem_Path : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_Path(TQGPrimitive_Entity* owner, std::string name,
                                      const std::string& parentName, std::string captionKey);
  std::string GetValueText() const override { return GetValue(); }
  virtual std::string GetValue() const = 0;
  virtual void SetValue(const std::string& value) = 0;
};

class TQGPrimitive_EntityDisplayItem_File : public TQGPrimitive_EntityDisplayItem {
public:
  TQGPrimitive_EntityDisplayItem_File(TQGPrimitive_Entity* owner, std::string name,
                                      const std::string& parentName, std::string captionKey);
  // The file, or the translated request to select one.
  std::string GetValueText() const override;
  virtual std::string GetValue() const = 0;
  virtual void SetValue(const std::string& value) = 0;
  virtual std::string GetFilter() const = 0;
  virtual void SetFilter(const std::string& filter) = 0;
  virtual int32_t GetFilterIndex() const = 0;
  virtual void SetFilterIndex(int32_t index) = 0;
  virtual uint32_t GetDialogOptions() const = 0;
  virtual void SetDialogOptions(uint32_t options) = 0;
};

// The _Direct rows bind once, at construction, to the owner's setting of their name and kind;
// without one they read neutral values and ignore writes.
class TQGPrimitive_EntityDisplayItem_Integer_Direct : public TQGPrimitive_EntityDisplayItem_Integer {
public:
  TQGPrimitive_EntityDisplayItem_Integer_Direct(TQGPrimitive_Entity* owner, std::string name,
                                                const std::string& parentName,
                                                std::string captionKey);
  int32_t GetValue() const override;
  void SetValue(int32_t value) override;
  TQGPrimitive_EntitySetting_Integer* Setting;
};

class TQGPrimitive_EntityDisplayItem_Text_Direct : public TQGPrimitive_EntityDisplayItem_Text {
public:
  TQGPrimitive_EntityDisplayItem_Text_Direct(TQGPrimitive_Entity* owner, std::string name,
                                             const std::string& parentName,
                                             std::string captionKey);
  std::string GetValue() const override;
  void SetValue(const std::string& value) override;
  TQGPrimitive_EntitySetting_Text* Setting;
};

class TQGPrimitive_EntityDisplayItem_Float_Direct : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EntityDisplayItem_Float_Direct(TQGPrimitive_Entity* owner, std::string name,
                                              const std::string& parentName,
                                              std::string captionKey, int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;
  TQGPrimitive_EntitySetting_Float* Setting;
};

class TQGPrimitive_EntityDisplayItem_StringList_Direct
    : public TQGPrimitive_EntityDisplayItem_StringList {
public:
  TQGPrimitive_EntityDisplayItem_StringList_Direct(TQGPrimitive_Entity* owner, std::string name,
                                                   const std::string& parentName,
                                                   std::string captionKey);
  int32_t GetItemIndex() const override;
  void SetItemIndex(int32_t index) override;
  std::string GetItemText(int32_t index) const override;
  int32_t GetItemCount() const override;
  // The items are the setting's.
  void SetItems(const std::vector<std::string>&) override {}
  TQGPrimitive_EntitySetting_StringList* Setting;
};

class TQGPrimitive_EntityDisplayItem_Font_Direct : public TQGPrimitive_EntityDisplayItem_Font {
public:
  TQGPrimitive_EntityDisplayItem_Font_Direct(TQGPrimitive_Entity* owner, std::string name,
                                             const std::string& parentName,
                                             std::string captionKey);
  const TQGPrimitive_Font* GetFont() const override;
  void SetFont(const TQGPrimitive_Font* font) override;
  std::string GetText() const override { return Text; }
  void SetText(const std::string& text) override { Text = text; }
  TQGPrimitive_EntitySetting_Font* Setting;

private:
  std::string Text;
};

class TQGPrimitive_EntityDisplayItem_Path_Direct : public TQGPrimitive_EntityDisplayItem_Path {
public:
  TQGPrimitive_EntityDisplayItem_Path_Direct(TQGPrimitive_Entity* owner, std::string name,
                                             const std::string& parentName,
                                             std::string captionKey);
  std::string GetValue() const override;
  void SetValue(const std::string& value) override;
  TQGPrimitive_EntitySetting_Path* Setting;
};

class TQGPrimitive_EntityDisplayItem_File_Direct : public TQGPrimitive_EntityDisplayItem_File {
public:
  TQGPrimitive_EntityDisplayItem_File_Direct(TQGPrimitive_Entity* owner, std::string name,
                                             const std::string& parentName,
                                             std::string captionKey);
  std::string GetValue() const override;
  void SetValue(const std::string& value) override;
  std::string GetFilter() const override;
  void SetFilter(const std::string& filter) override;
  int32_t GetFilterIndex() const override;
  void SetFilterIndex(int32_t index) override;
  uint32_t GetDialogOptions() const override;
  void SetDialogOptions(uint32_t options) override;
  TQGPrimitive_EntitySetting_File* Setting;
};

// Mouse input as the creator module hands it to the 3D editors.
struct TQGPrimitive_MouseEvent {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Button = 0;
  uint32_t Modifiers = 0;
  int32_t WheelDelta = 0;
};

// An optional extension of a primitive; no primitive of the system creates one yet, so the
// base behaviour is all there is.
class TQGPrimitive_Editor : public TObject {
public:
  explicit TQGPrimitive_Editor(std::string name) : Name(std::move(name)) {}

  virtual void Reset() {}
  virtual std::string GetPopupMenuName(int32_t state, const std::string& defaultName,
                                       int32_t extra) const;
  virtual void LoadValue(const std::string&) {}
  virtual std::string SaveValue() const { return {}; }

  std::string Name;
  bool Active = false;
  std::string DefaultText;
};

class TQGPrimitive_3DEditor : public TQGPrimitive_Editor {
public:
  using TQGPrimitive_Editor::TQGPrimitive_Editor;

  // Minimum and maximum corner; all zero in the base.
  virtual void GetBounds(float (&minimum)[4], float (&maximum)[4]) const;
  virtual void PrepareRender(bool, void*) {}
  virtual void AddSceneModels(bool, void*) {}
  virtual void AddOverlayModels(bool, void*) {}
  // Handled or not; the base handles nothing.
  virtual bool MouseDown(const TQGPrimitive_MouseEvent&) { return false; }
  virtual bool MouseMove(const TQGPrimitive_MouseEvent&) { return false; }
  virtual bool MouseUp(const TQGPrimitive_MouseEvent&) { return false; }
  virtual bool MouseWheel(const TQGPrimitive_MouseEvent&) { return false; }
};
