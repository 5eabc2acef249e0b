// The ASCII STL split question and its settings.
#include "meshformats/AsciiSTLImportQuestion.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"

#include <utility>

namespace {

// Decides whether the solids of one ASCII STL file become separate parts, by asking through an
// installed handler or by reading a stored setting. The handler sits in a function-local static,
// and while it is empty the settings alone decide. When it is called, it gets a form with its
// texts filled in, and the decision is read back from the form's ModalResult and ShowAgain.
const char* const SettingsGroup = "default";
const char* const AskSetting = "splitasciistldialog";
const char* const SplitSetting = "splitasciistls";

TAsciiSTLImportQuestionHandler& QuestionHandler() {
  static TAsciiSTLImportQuestionHandler handler;
  return handler;
}

// The translation with its first "%s" replaced by the argument.
std::string FormatFirst(const std::string& text, const std::string& argument) {
  const size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  // Skips the two characters of "%s": "a %s b" with "x" gives at = 2 and "a x b". The argument is
  // not searched, so a "%s" in a part name stays as it is.
  return text.substr(0, at) + argument + text.substr(at + 2);
}

void DeclareSettings(TConfigHandler& config) {
  config.RegisterDefault(SettingsGroup, AskSetting, "1");
  config.RegisterDefault(SettingsGroup, SplitSetting, "1");
}

}  // namespace

TAsciiSTLImportForm::TAsciiSTLImportForm(const std::string& partName) {
  const TStringResourceHandler& table = StringResources();
  Caption = table.GetString("FORM_DEFAULT_ASCIISTLIMPORT");
  Info =
      FormatFirst(table.GetString("DEFAULT_MESSAGE_ASCIISTLMULTIPLESOLID"), "\"" + partName + "\"");
  CheckBoxText = table.GetString("DEFAULT_MESSAGE_DONOTSHOWAGAIN");
  YesText = table.GetString("GENERAL_YES");
  NoText = table.GetString("GENERAL_NO");
  CancelText = table.GetString("GENERAL_CANCEL");
}

void TAsciiSTLImportForm::Button_YesClick() {
  ModalResult = mrYes;
  // The tick counts only at the moment of the click; ticking the box alone leaves ShowAgain true.
  if (DoNotShowAgain) ShowAgain = false;
}

void TAsciiSTLImportForm::Button_NoClick() {
  ModalResult = mrNo;
  if (DoNotShowAgain) ShowAgain = false;
}

void TAsciiSTLImportForm::Button_CancelClick() { ModalResult = mrCancel; }

void SetAsciiSTLImportQuestionHandler(TAsciiSTLImportQuestionHandler handler) {
  QuestionHandler() = std::move(handler);
}

std::optional<bool> DecideAsciiSTLSplit(int32_t solidCount, const std::string& partName) {
  TConfigHandler& config = ConfigHandler();
  DeclareSettings(config);
  const TAsciiSTLImportQuestionHandler& handler = QuestionHandler();
  // A single solid also falls through to the stored setting, so a result of true does not mean
  // that there is something to split.
  if (solidCount >= 2 && handler && config.GetBool(SettingsGroup, AskSetting)) {
    TAsciiSTLImportForm form(partName);
    handler(form);
    // Leaves before any setting is written, so a cancelled question is asked again even if the box
    // was ticked.
    if (form.ModalResult != mrYes && form.ModalResult != mrNo) return std::nullopt;
    const bool split = form.ModalResult == mrYes;
    if (!form.ShowAgain) {
      config.SetBool(SettingsGroup, AskSetting, false, true);
      // Later calls skip the dialog and return this value: after No with the box ticked, a file of
      // three solids gives false unasked.
      config.SetBool(SettingsGroup, SplitSetting, split, true);
    }
    return split;
  }
  return config.GetBool(SettingsGroup, SplitSetting);
}

std::string AsciiSTLSplitPartName(const std::string& partName, const std::string& solidName) {
  return partName + " - " + solidName;
}
