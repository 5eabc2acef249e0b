// Dialog button names from the translation table, translated once per run.
#include "meshformats/DialogTexts.h"

#include "foundation/StringResources.h"

#include <exception>

namespace {

TDialogTexts& Texts() {
  static TDialogTexts texts;
  return texts;
}

bool DialogTextsTranslated = false;

}  // namespace

const TDialogTexts& DialogTexts() { return Texts(); }

void TranslateDialogResourceStrings() {
  if (DialogTextsTranslated) return;
  try {
    const TStringResourceHandler& table = StringResources();
    TDialogTexts translated;
    translated.ButtonOK = table.GetString("MSGDIALOG_OK");
    translated.ButtonCancel = table.GetString("MSGDIALOG_CANCEL");
    translated.ButtonYes = table.GetString("GENERAL_YES");
    translated.ButtonNo = table.GetString("GENERAL_NO");
    Texts() = translated;
  } catch (const std::exception&) {
    // The dialog shows its English names.
  }
  DialogTextsTranslated = true;
}
