// The cloud page of the settings dialog.
#include "workspace/SettingGUIHandler_Zephra.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"

#include <QString>

namespace {

// Fills the cloud page with two text settings and moves their values between the configuration
// group and the editor. A setting reads its stored value when it is built, text edits change just
// the copy in Value, and SaveValue writes that copy back.
constexpr const char* Group = "zephra";

std::string Text(const char* key) { return StringResources().GetString(key); }

// A key that is not in the configuration comes back as the empty default, which GetValueText shows
// as the "not set" text.
std::string Stored(const std::string& key) {
  return ConfigHandler().GetStringDefault(Group, key, "");
}

}  // namespace

TGUISettingHandlerModule_Zephra::TGUISettingHandlerModule_Zephra() {
  AddSetting(std::make_unique<TGUISettingHandlerSetting_ZephraText>("apibase",
                                                                    "SETTING_ZEPHRA_APIBASE"));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_ZephraText>("clientid",
                                                                    "SETTING_ZEPHRA_CLIENTID"));
}

std::string TGUISettingHandlerModule_Zephra::GetCaption() const {
  return Text("SETTING_CAPTION_ZEPHRA");
}

// Value is declared before Key in the class, so Stored(key) runs before key is moved from.
// Swapping the two members would look up a moved-from string.
TGUISettingHandlerSetting_ZephraText::TGUISettingHandlerSetting_ZephraText(std::string key,
                                                                           std::string captionKey)
    : Value(Stored(key)), Key(std::move(key)), CaptionKey(std::move(captionKey)) {}

std::string TGUISettingHandlerSetting_ZephraText::GetCaption() const {
  return StringResources().GetString(CaptionKey);
}

std::string TGUISettingHandlerSetting_ZephraText::GetValueText() const {
  return Value.empty() ? Text("SETTING_ZEPHRA_NOTSET") : Value;
}

void TGUISettingHandlerSetting_ZephraText::InitTextEditField(std::u16string& text,
                                                             char16_t& passwordChar) {
  text = QString::fromStdString(Value).toStdU16String();
  passwordChar = 0;
}

void TGUISettingHandlerSetting_ZephraText::TextFieldEditResult(const std::u16string& text) {
  // Pasted addresses often bring spaces or a line end with them.
  Value = QString::fromStdU16String(text).trimmed().toStdString();
}

void TGUISettingHandlerSetting_ZephraText::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetString(Group, Key, Value, true);
}

// Reads the configuration again after the base class has done its reset, so an edit that was not
// saved is dropped.
void TGUISettingHandlerSetting_ZephraText::ResetValue(bool resetStore) {
  TGUISettingHandlerSetting::ResetValue(resetStore);
  Value = Stored(Key);
}
