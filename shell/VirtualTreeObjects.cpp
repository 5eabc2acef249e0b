/*
 * Supplies the fallback bodies of a settings row's editor hooks, each of which ends by throwing
 * EAbstractSettingHook with the hook's name in its text. Because they are ordinary virtual
 * functions and not pure ones, a row class compiles with just the hooks of the editor kind it
 * returns from GetEditorKind. Most kinds pair an init hook, which hands out starting values
 * through references, with a result hook that receives the edited value. A row that offers a kind
 * without overriding its hooks therefore fails when the first of them is called, not at build
 * time.
 */
#include "shell/VirtualTreeObjects.h"

namespace {

// The texts keep the slips users have seen in error reports ("ustomButton…", and the int,
// float and vector init hooks calling themselves "…_edit_result").
[[noreturn]] void Abstract(const char* hook) {
  throw EAbstractSettingHook(std::string("abstract function (") + hook + ")");
}

}  // namespace

// The index is set before the throw, so a caller that catches the exception finds 0 there; the
// other init hooks leave their arguments as they were.
void TGUISettingHandlerTreeObject::InitDropDownEdit(std::vector<std::string>&, int32_t& itemIndex,
                                                    TSettingSelectNotify&) {
  itemIndex = 0;
  Abstract("initdropdownedit");
}
void TGUISettingHandlerTreeObject::DropDownEditResult(int32_t) { Abstract("dropdowneditresult"); }
void TGUISettingHandlerTreeObject::InitTextEditField(std::u16string&, char16_t&) {
  Abstract("inittexteditfield");
}
void TGUISettingHandlerTreeObject::TextFieldEditResult(const std::u16string&) {
  Abstract("textfieldeditresult");
}
void TGUISettingHandlerTreeObject::InitHostFieldEdit(std::u16string&, int32_t&) {
  Abstract("inithostfieldedit");
}
void TGUISettingHandlerTreeObject::HostFieldEditResult(const std::u16string&, int32_t) {
  Abstract("hostfieldeditresult");
}
void TGUISettingHandlerTreeObject::IniPlatformSizeFieldEdit(float&, float&, float&, bool&) {
  Abstract("ini_platformsize_field_edit");
}
void TGUISettingHandlerTreeObject::PlatformSizeFieldEditResult(float, float, float, bool) {
  Abstract("platformsize_field_edit_result");
}
void TGUISettingHandlerTreeObject::IniPathEditFieldEdit(std::string&) {
  Abstract("ini_pathedit_field_edit");
}
void TGUISettingHandlerTreeObject::PathEditFieldEditResult(const std::string&, bool) {
  Abstract("pathedit_field_edit_result");
}
// Only the "ini_" prefix tells this text from the one of IntValueFieldEditResult; the float pair
// differs in the same way.
void TGUISettingHandlerTreeObject::IniIntValueFieldEdit(TSettingIntNotify&, int32_t&) {
  Abstract("ini_intvalue_field_edit_result");
}
void TGUISettingHandlerTreeObject::IntValueFieldEditResult(int32_t) {
  Abstract("intvalue_field_edit_result");
}
void TGUISettingHandlerTreeObject::IniFloatValueFieldEdit(TSettingFloatNotify&, float&) {
  Abstract("ini_floatvalue_field_edit_result");
}
void TGUISettingHandlerTreeObject::FloatValueFieldEditResult(float) {
  Abstract("floatvalue_field_edit_result");
}
void TGUISettingHandlerTreeObject::IniVectorValueFieldEdit(double&, double&, double&,
                                                           TSettingFloatNotify&,
                                                           TSettingFloatNotify&,
                                                           TSettingFloatNotify&) {
  Abstract("IniVectorValue_field_edit_result");
}
void TGUISettingHandlerTreeObject::VectorValueFieldEditResult(float, float, float) {
  Abstract("VectorValue_field_edit_result");
}
void TGUISettingHandlerTreeObject::CustomButtonEditFieldEdit(std::string&, bool&, bool&) {
  Abstract("ustomButtonEditField_field_edit_fieldedit");
}
void TGUISettingHandlerTreeObject::CustomButtonEditFieldResult(bool) {
  Abstract("ustomButtonEditField_field_edit_result");
}
// Its text says "Field" where CustomButtonEditFieldEdit says "EditField", which is how a report
// tells the two button kinds apart.
void TGUISettingHandlerTreeObject::CustomButtonFieldEdit(std::string&) {
  Abstract("ustomButtonField_field_edit_fieldedit");
}
void TGUISettingHandlerTreeObject::CustomButtonFieldResult(bool) {
  Abstract("ustomButtonField_field_edit_result");
}
// The shortcut kind has this single hook and no result hook in this class.
void TGUISettingHandlerTreeObject::ShortcutFieldGetTranslation(std::string&) {
  Abstract("shortcutfield_gettranslation");
}
