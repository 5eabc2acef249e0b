// Dialog button names from the translation table, translated once per run.
#include "meshformats/DialogTexts.h"

#include "foundation/StringResources.h"

#include <exception>

namespace {

TInputQueryTexts& Texts() {
  static TInputQueryTexts texts;
  return texts;
}

bool InputQueryTextsTranslated = false;

}  // namespace

const TInputQueryTexts& InputQueryTexts() { return Texts(); }

void TranslateInputQueryTexts() {
  if (InputQueryTextsTranslated) return;
  try {
    const TStringResourceHandler& table = StringResources();
    TInputQueryTexts translated;
    translated.ButtonOK = table.GetString("MSGDIALOG_OK");
    translated.ButtonCancel = table.GetString("MSGDIALOG_CANCEL");
    translated.ButtonYes = table.GetString("GENERAL_YES");
    translated.ButtonNo = table.GetString("GENERAL_NO");
    Texts() = translated;
  } catch (const std::exception&) {
    // The dialog shows its English names.
  }
  InputQueryTextsTranslated = true;
}
