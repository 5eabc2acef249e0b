// Button names of the platform's standard dialogs in the current language. A small stand-in
// until the application shell owns the dialog texts: the shell's message dialogs and the GUI's
// text-input dialog take their button names from here.
#pragma once

#include <string>

struct TDialogTexts {
  std::string ButtonOK = "OK";
  std::string ButtonCancel = "Cancel";
  std::string ButtonYes = "Yes";
  std::string ButtonNo = "No";
};

// The English names until TranslateDialogResourceStrings has run.
const TDialogTexts& DialogTexts();
// Takes the names from the translation table once per program run and does nothing on later
// calls; a failure leaves the names as they were.
void TranslateDialogResourceStrings();
