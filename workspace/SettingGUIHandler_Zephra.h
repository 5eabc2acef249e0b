// The cloud page of the settings dialog: the platform's address and the client id that the
// parts workspace's cloud client reads when a login starts (group "zephra").
#pragma once

#include "shell/SettingGUIHandler.h"

#include <string>

class TGUISettingHandlerModule_Zephra : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_Zephra();
  std::string GetCaption() const override;
  std::string GetIconName() const override { return "option_general"; }
  int32_t GetSortOrder() const override { return 130; }
};

// One text setting of the group "zephra"; edits are kept until the dialog saves.
class TGUISettingHandlerSetting_ZephraText : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_ZephraText(std::string key, std::string captionKey);
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::TextField; }
  void InitTextEditField(std::u16string& text, char16_t& passwordChar) override;
  void TextFieldEditResult(const std::u16string& text) override;
  void SaveValue() override;
  void ResetValue(bool resetStore) override;

  std::string Value;

private:
  std::string Key;
  std::string CaptionKey;
};
