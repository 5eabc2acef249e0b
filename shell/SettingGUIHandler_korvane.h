// The program's own settings pages (general, display, import and export) and the rows that
// edit values owned elsewhere: language, length unit, proxy, rotation steps, default platform
// size, level of detail and the CSV decimal separator.
#pragma once

#include <cstdint>
#include <string>

#include "shell/SettingGUIHandler.h"

// A forward declaration is enough, because this header only takes the configuration by reference
// and uses none of its members.
class TConfigHandler;

// Declares the store settings the pages read, with their declared defaults.
void RegisterSettingPageDefaults(TConfigHandler& config);

// Adds the general, display and import-and-export pages, in this order.
void AddProgramSettingPages(TGUISettingHandler& root);

// Names no icon of its own, unlike the two pages below, so its icon name comes from the base
// class. Its sort key of 100 is the lowest of the three page classes here.
class TGUISettingHandlerModule_korvane : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_korvane();
  std::string GetCaption() const override;
  int32_t GetSortOrder() const override { return 100; }
};

// Sort key 110 falls between the 100 and the 120 of the other two pages. The key is separate from
// the order in which AddProgramSettingPages adds the pages, so changing one does not change the
// other.
class TGUISettingHandlerModule_Import : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_Import();
  std::string GetCaption() const override;
  std::string GetIconName() const override { return "option_general"; }
  int32_t GetSortOrder() const override { return 110; }
};

class TGUISettingHandlerModule_Display : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_Display();
  std::string GetCaption() const override;
  std::string GetIconName() const override { return "option_general"; }
  int32_t GetSortOrder() const override { return 120; }
};

// Switches the translation table as soon as another language is selected; only Save stores it.
class TGUISettingHandlerSetting_Language : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_Language();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_language"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  // A choice reaches this row through the onSelect callback while the edit is still running, so
  // the index the combo box passes at the end is dropped. If InitDropDownEdit handed out no
  // callback, a selection would have no effect.
  void DropDownEditResult(int32_t) override {}
  void SaveValue() override;
  void SelectItem(int32_t itemIndex);

  uint8_t Value;
};

class TGUISettingHandlerSetting_LengthUnit : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_LengthUnit();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "bttree_messung"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  // Dropped for the same reason as in the language row: the selection has to arrive through
  // onSelect before the edit ends.
  void DropDownEditResult(int32_t) override {}
  void SaveValue() override;
  void SelectItem(int32_t itemIndex);

  // The codes start at 1 while combo box positions start at 0, so Value and itemIndex must not be
  // mixed up.
  int32_t Value;  // 1 millimetre, 2 inch
};

// Folds two flags into one drop-down list, so an index has to be translated into the pair and
// back. The server, user and password rows below each override IsDisabled, and this is the row
// that answers true to UpdatesDisabledStates.
class TGUISettingHandlerSetting_ProxyType : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_ProxyType();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_proxy"; }
  bool UpdatesDisabledStates() const override { return true; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  // The index is the combo box's current one at the end of the edit, which is -1 when nothing is
  // selected.
  void DropDownEditResult(int32_t itemIndex) override;
  void SaveValue() override;

  bool UseProxy;
  bool UseAuthentication;
};

// Keeps the host as std::string while the editor exchanges UTF-16, so the text is converted on the
// way in and on the way out.
class TGUISettingHandlerSetting_ProxyServer : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_ProxyServer();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_proxy"; }
  bool IsDisabled() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::HostName; }
  void InitHostFieldEdit(std::u16string& host, int32_t& port) override;
  // The editor passes port 0 when the port text does not read as a whole number, so 0 can stand
  // for unreadable text as well as for a typed zero.
  void HostFieldEditResult(const std::u16string& host, int32_t port) override;
  void SaveValue() override;

  std::string Host;
  int32_t Port;
};

class TGUISettingHandlerSetting_ProxyUser : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_ProxyUser();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_proxy"; }
  bool IsDisabled() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::TextField; }
  // The editor sets passwordChar to 0 before this call and masks the field for any other value, so
  // leaving it alone keeps the name readable.
  void InitTextEditField(std::u16string& text, char16_t& passwordChar) override;
  void TextFieldEditResult(const std::u16string& text) override;
  void SaveValue() override;

  std::string UserName;
};

// Holds its text in UTF-16, the form the text editor uses, so unlike the host and the user name it
// needs no conversion between row and editor.
class TGUISettingHandlerSetting_ProxyPassword : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_ProxyPassword();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_proxy"; }
  bool IsDisabled() const override;
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::TextField; }
  // A non-zero passwordChar turns on the masked display. The editor uses it as a switch and does
  // not show that particular character.
  void InitTextEditField(std::u16string& text, char16_t& passwordChar) override;
  void TextFieldEditResult(const std::u16string& text) override;
  void SaveValue() override;
  // A reset of the store also removes the password from the secret store.
  void ResetValue(bool resetStore) override;

  std::u16string Password;
};

// The editing methods and the value come from the float base class; this row supplies its own
// caption, value text, icon and saving.
class TGUISettingHandlerSetting_RotationKeySteps : public TGUISettingHandlerSetting_Float_Value {
public:
  TGUISettingHandlerSetting_RotationKeySteps();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "tool_rotate_small"; }
  void SaveValue() override;
};

class TGUISettingHandlerSetting_RotationDiscretization
    : public TGUISettingHandlerSetting_Float_Value {
public:
  TGUISettingHandlerSetting_RotationDiscretization();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "tool_rotate_small"; }
  void SaveValue() override;
};

class TGUISettingHandlerSetting_PlatformSize : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_PlatformSize();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_platform"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::PlatformSize; }
  // The editor loads x, y and z from the stored default size before this call, so a component left
  // unwritten here shows the stored number instead of this row's X, Y or Z.
  void IniPlatformSizeFieldEdit(float& x, float& y, float& z, bool& showButton) override;
  // Receives what the fields show, which is rounded to two decimals: 210.126 is displayed as
  // 210.13 and comes back as 210.13. A field that does not read arrives as 0, and buttonClicked
  // arrives as false because the editor's button is disabled.
  void PlatformSizeFieldEditResult(float x, float y, float z, bool buttonClicked) override;
  void SaveValue() override;

  float X, Y, Z;  // millimetres
};

// Leaves GetValueText to the float base class, unlike the two rotation rows, which format their
// own text.
class TGUISettingHandlerSetting_LODWithAllLoadedFiles : public TGUISettingHandlerSetting_Float_Value {
public:
  TGUISettingHandlerSetting_LODWithAllLoadedFiles();
  std::string GetCaption() const override;
  std::string GetIconName() const override { return "option_general"; }
  void SaveValue() override;
};

class TGUISettingHandlerSetting_UseAdvancedLODMethod : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_UseAdvancedLODMethod();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  // Gets the index at the end of the edit, with -1 when the list has no selection.
  void DropDownEditResult(int32_t itemIndex) override;
  void SaveValue() override;

  bool Value;
};

// True is the dot.
class TGUISettingHandlerSetting_CSVDecimalSeparator : public TGUISettingHandlerSetting_Boolean_Value {
public:
  TGUISettingHandlerSetting_CSVDecimalSeparator();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  // This class replaces the list but not DropDownEditResult, so the base class turns the chosen
  // index back into the bool. The order of the items must match that mapping, or dot and comma
  // change places.
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  void SaveValue() override;
};
