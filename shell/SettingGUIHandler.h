// The model behind the settings dialog: a root with one page per settings page, pages holding
// setting rows, rows holding child rows (groups), and the generic row kinds that read a value
// when built, keep edits to themselves and write back only in the save pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "shell/VirtualTreeObjects.h"

class TGUISettingHandler;
class TGUISettingHandlerModule;
class TModuleIconList;

class TGUISettingHandlerSetting : public TGUISettingHandlerTreeObject {
public:
  // Sets the child's parent to this row and its page to this row's page as it is now: a group
  // joins its page before its children are added.
  virtual void AddChild(std::unique_ptr<TGUISettingHandlerSetting> child);
  virtual void AssignIcons(TModuleIconList& icons);
  // The children in order; a kind that holds a value writes it after calling this.
  virtual void SaveValue();
  // The children in order; kinds that read the store read it again afterwards.
  virtual void ResetValue(bool resetStore);

  int GetChildCount() const { return static_cast<int>(Children.size()); }
  TGUISettingHandlerSetting* GetChild(int index) const { return Children[index].get(); }
  // This row when it matches, else the first match among its children, depth-first.
  TGUISettingHandlerSetting* FindSetting(
      const std::function<bool(const TGUISettingHandlerSetting&)>& matches);

  TGUISettingHandlerSetting* ParentSetting = nullptr;
  TGUISettingHandlerModule* ModuleNode = nullptr;

protected:
  // The root that holds this row's page, if any.
  TGUISettingHandler* GetHandler() const;
  // Takes the range the store gives the setting this row edits (none when it has none): the
  // row then refuses typed values outside it, as the store refuses them in its file.
  void TakeRange(const std::string& group, const std::string& key);
  bool InRange(double value) const { return !Range || Range->Accepts(value); }

private:
  std::vector<std::unique_ptr<TGUISettingHandlerSetting>> Children;
  std::optional<TConfigRange> Range;
};

// One page of the settings tree; concrete pages build their rows in their constructors.
class TGUISettingHandlerModule : public TGUISettingHandlerTreeObject {
public:
  bool IsBold() const override { return true; }
  // The page's position among the pages.
  virtual int32_t GetSortOrder() const = 0;
  virtual void SaveValues();
  virtual void ResetValues(bool resetStore);

  TGUISettingHandlerSetting* AddSetting(std::unique_ptr<TGUISettingHandlerSetting> setting);
  int GetSettingCount() const { return static_cast<int>(Settings.size()); }
  TGUISettingHandlerSetting* GetSetting(int index) const { return Settings[index].get(); }
  TGUISettingHandlerSetting* FindSetting(
      const std::function<bool(const TGUISettingHandlerSetting&)>& matches) const;

  TGUISettingHandler* Handler = nullptr;

private:
  std::vector<std::unique_ptr<TGUISettingHandlerSetting>> Settings;
};

class TGUISettingHandler {
public:
  TGUISettingHandlerModule* AddModuleNode(std::unique_ptr<TGUISettingHandlerModule> page);
  int GetModuleNodeCount() const { return static_cast<int>(ModuleNodes.size()); }
  TGUISettingHandlerModule* GetModuleNode(int index) const { return ModuleNodes[index].get(); }

  // The first row of class T (or derived from it), pages in order, depth-first within a page.
  template <class T>
  T* FindSettingByClass() const {
    for (const auto& page : ModuleNodes)
      if (auto* found = page->FindSetting([](const TGUISettingHandlerSetting& row) {
            return dynamic_cast<const T*>(&row) != nullptr;
          }))
        return static_cast<T*>(found);
    return nullptr;
  }

  // Pages show no image; rows get the index of their icon name (-1 when it cannot be loaded).
  void AssignIcons(TModuleIconList& icons);
  void SaveAll();
  // With the flag, every store group but "language" goes back to its defaults first.
  void ResetAll(bool resetStore);

  // Set by the dialog: a row changed a value that must take effect in the open dialog at once.
  std::function<void(TGUISettingHandlerTreeObject*)> OnSettingChanged;

private:
  std::vector<std::unique_ptr<TGUISettingHandlerModule>> ModuleNodes;
};

// The generic row kinds. A typed value outside the row's range (TakeRange) leaves the value
// as it was.

class TGUISettingHandlerSetting_Integer_Value : public TGUISettingHandlerSetting {
public:
  std::string GetValueText() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::IntValue; }
  void IniIntValueFieldEdit(TSettingIntNotify& onChange, int32_t& value) override;
  void IntValueFieldEditResult(int32_t value) override;

  int32_t Value = 0;
};

class TGUISettingHandlerSetting_Integer_Percentage : public TGUISettingHandlerSetting_Integer_Value {
public:
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
};

class TGUISettingHandlerSetting_Boolean_Value : public TGUISettingHandlerSetting {
public:
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  void DropDownEditResult(int32_t itemIndex) override;

  bool Value = false;
};

class TGUISettingHandlerSetting_Float_Value : public TGUISettingHandlerSetting {
public:
  std::string GetValueText() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::FloatValue; }
  void IniFloatValueFieldEdit(TSettingFloatNotify& onChange, float& value) override;
  void FloatValueFieldEditResult(float value) override;

  float Value = 0;
  std::string Suffix;
};

// A length in millimetres, shown and edited in the current length unit.
class TGUISettingHandlerSetting_Length_Value : public TGUISettingHandlerSetting {
public:
  std::string GetValueText() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::FloatValue; }
  void IniFloatValueFieldEdit(TSettingFloatNotify& onChange, float& value) override;
  void FloatValueFieldEditResult(float value) override;

  float Value = 0;
};

// A group row without a value of its own.
class TGUISettingHandlerSetting_Empty : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_Empty(std::string captionKey, std::string valueKey,
                                  std::string iconName);
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return IconName; }

private:
  std::string CaptionKey;
  std::string ValueKey;
  std::string IconName;
};

// A yes/no option of the store; its node default is written back on every reset.
class TGUISettingHandlerSetting_BooleanConfig : public TGUISettingHandlerSetting_Boolean_Value {
public:
  TGUISettingHandlerSetting_BooleanConfig(std::string group, std::string key,
                                          std::string captionKey, bool nodeDefault,
                                          std::string iconName);
  std::string GetCaption() const override;
  std::string GetIconName() const override { return IconName; }
  void SaveValue() override;
  void ResetValue(bool resetStore) override;

private:
  std::string Group;
  std::string Key;
  std::string CaptionKey;
  bool NodeDefault;
  std::string IconName;
};

// The colours of one group number of the colour manager, one child row each.
class TGUISettingHandlerColorGroupSetting : public TGUISettingHandlerSetting {
public:
  // Adds one child per colour of the group, in the colour manager's order, as it is built.
  explicit TGUISettingHandlerColorGroupSetting(uint8_t group);
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_palette"; }

private:
  uint8_t Group;
};

class TGUISettingHandlerColorSetting : public TGUISettingHandlerSetting {
public:
  // value: 0x00BBGGRR.
  TGUISettingHandlerColorSetting(std::string name, int32_t value);
  std::string GetCaption() const override;
  // A swatch in the row's colour.
  void PaintValue(QPainter& canvas, const QRect& cell) override;
  // The platform's colour dialog, preset to the row's colour.
  void DblClick() override;
  void SaveValue() override;

  std::string Name;
  int32_t Value;
};

// An integer percentage of the "setting" group, read again from the store after a reset.
class TGUISettingHandlerSetting_StorePercentage : public TGUISettingHandlerSetting_Integer_Percentage {
public:
  TGUISettingHandlerSetting_StorePercentage(std::string key, std::string captionKey);
  std::string GetCaption() const override;
  void SaveValue() override;
  void ResetValue(bool resetStore) override;

protected:
  virtual int32_t StoredValue() const { return Value; }
  std::string Key;

private:
  std::string CaptionKey;
};

class TGUISettingHandlerSetting_CoordSize : public TGUISettingHandlerSetting_StorePercentage {
public:
  TGUISettingHandlerSetting_CoordSize();
};

class TGUISettingHandlerSetting_CoordMinPlaneSize : public TGUISettingHandlerSetting_StorePercentage {
public:
  TGUISettingHandlerSetting_CoordMinPlaneSize();
};

class TGUISettingHandlerSetting_CoordMaxPlaneSize : public TGUISettingHandlerSetting_StorePercentage {
public:
  TGUISettingHandlerSetting_CoordMaxPlaneSize();
};

class TGUISettingHandlerSetting_CoordPlaneThickness : public TGUISettingHandlerSetting_StorePercentage {
public:
  TGUISettingHandlerSetting_CoordPlaneThickness();
};

// Saved clamped to 0..100; the row keeps showing what was entered.
class TGUISettingHandlerSetting_BackgroundGradientStrength
    : public TGUISettingHandlerSetting_StorePercentage {
public:
  TGUISettingHandlerSetting_BackgroundGradientStrength();

protected:
  int32_t StoredValue() const override;
};

// The translation of a key.
std::string SettingText(const std::string& key);
