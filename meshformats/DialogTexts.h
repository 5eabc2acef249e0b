// Button names of the text-input query in the current language, for a handler that draws the
// dialog itself. The program's Qt dialog uses Qt's standard buttons, which the shell's own
// translation of the dialog texts labels.
#pragma once

#include <string>

struct TInputQueryTexts {
  std::string ButtonOK = "OK";
  std::string ButtonCancel = "Cancel";
  std::string ButtonYes = "Yes";
  std::string ButtonNo = "No";
};

// The English names until TranslateInputQueryTexts has run.
const TInputQueryTexts& InputQueryTexts();
// Takes the names from the translation table once per program run and does nothing on later
// calls; a failure leaves the names as they were.
void TranslateInputQueryTexts();
