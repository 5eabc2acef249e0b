// The slice workbench's settings page.
#include "slicebench/SettingGUIHandler_Laminor.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"

namespace {

// Shared by every store access below. The key literals are repeated, so a key changed in a
// constructor must change in the matching SaveValue too, or the saved value is not read back the
// next time.
constexpr const char* Group = "setting_laminor";
// The slice colours of the colour table.
constexpr uint8_t SliceColorGroup = 3;

std::string Text(const char* key) { return StringResources().GetString(key); }

}  // namespace

// Each of the four value settings reads the config store in its own constructor, so the store must
// already answer for these keys when the page is built. The colour setting is given only its group
// number.
TGUISettingHandlerModule_Laminor::TGUISettingHandlerModule_Laminor() {
  AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(SliceColorGroup));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_Laminor_Prehatch_Size>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_ShowPrehtach_X>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_ShowPrehtach_Y>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_Laminor_PointreductionTolerance>());
}

std::string TGUISettingHandlerModule_Laminor::GetCaption() const {
  return Text("SETTING_CAPTION_LAMINOR");
}

TGUISettingHandlerSetting_Laminor_Prehatch_Size::TGUISettingHandlerSetting_Laminor_Prehatch_Size() {
  Value = ConfigHandler().GetFloat(Group, "laminorprehatchsize");
  // The range is looked up under the same group and key as the value, so the two strings must stay
  // equal.
  TakeRange(Group, "laminorprehatchsize");
}
std::string TGUISettingHandlerSetting_Laminor_Prehatch_Size::GetCaption() const {
  return Text("LAMINOR_SETTING_PREHATCH_SIZE");
}
void TGUISettingHandlerSetting_Laminor_Prehatch_Size::SaveValue() {
  // The base class runs first because it may still change Value; the line after it stores whatever
  // Value holds by then.
  TGUISettingHandlerSetting_Float_Value::SaveValue();
  ConfigHandler().SetFloat(Group, "laminorprehatchsize", Value, true);
}

TGUISettingHandlerSetting_ShowPrehtach_X::TGUISettingHandlerSetting_ShowPrehtach_X() {
  Value = ConfigHandler().GetBool(Group, "laminorshowprehatch_x");
}
std::string TGUISettingHandlerSetting_ShowPrehtach_X::GetCaption() const {
  return Text("LAMINOR_SETTING_SHOW_PREHATCH_X");
}
void TGUISettingHandlerSetting_ShowPrehtach_X::SaveValue() {
  TGUISettingHandlerSetting_Boolean_Value::SaveValue();
  ConfigHandler().SetBool(Group, "laminorshowprehatch_x", Value, true);
}

// Independent of the x switch: each has its own key, so both, one or neither can be on.
TGUISettingHandlerSetting_ShowPrehtach_Y::TGUISettingHandlerSetting_ShowPrehtach_Y() {
  Value = ConfigHandler().GetBool(Group, "laminorshowprehatch_y");
}
std::string TGUISettingHandlerSetting_ShowPrehtach_Y::GetCaption() const {
  return Text("LAMINOR_SETTING_SHOW_PREHATCH_Y");
}
void TGUISettingHandlerSetting_ShowPrehtach_Y::SaveValue() {
  TGUISettingHandlerSetting_Boolean_Value::SaveValue();
  ConfigHandler().SetBool(Group, "laminorshowprehatch_y", Value, true);
}

// Derives from the length base, not the plain float one, so SaveValue must call that base. The
// store still receives Value as a float, under a key without the laminor prefix of the other
// three.
TGUISettingHandlerSetting_Laminor_PointreductionTolerance::
    TGUISettingHandlerSetting_Laminor_PointreductionTolerance() {
  Value = ConfigHandler().GetFloat(Group, "pointreductiontolerance");
  TakeRange(Group, "pointreductiontolerance");
}
std::string TGUISettingHandlerSetting_Laminor_PointreductionTolerance::GetCaption() const {
  return Text("LAMINOR_SETTING_POINTREDUCTION_TOLERANCE");
}
void TGUISettingHandlerSetting_Laminor_PointreductionTolerance::SaveValue() {
  TGUISettingHandlerSetting_Length_Value::SaveValue();
  ConfigHandler().SetFloat(Group, "pointreductiontolerance", Value, true);
}
