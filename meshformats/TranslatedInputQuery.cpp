// Translated one-line text input over the dialog the GUI installs.
#include "meshformats/TranslatedInputQuery.h"

#include "meshformats/DialogTexts.h"

#include <utility>

namespace {

// Keeps one process-wide dialog handler and routes the text queries through it. The function-local
// static is constructed on first use, so a handler can be installed even during static
// initialisation.
TInputQueryHandler& InputQueryHandler() {
  static TInputQueryHandler handler;
  return handler;
}

}  // namespace

void SetInputQueryHandler(TInputQueryHandler handler) { InputQueryHandler() = std::move(handler); }

bool TranslatedInputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) {
  TranslateInputQueryTexts();
  const TInputQueryHandler& handler = InputQueryHandler();
  if (!handler) return false;
  // The handler edits a copy, so whatever it wrote before a cancel does not reach the caller's
  // value.
  std::string edited = value;
  if (!handler(caption, prompt, edited)) return false;
  value = std::move(edited);
  return true;
}

bool TranslatedInputQueryDefault(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultValue, std::string& value) {
  value = defaultValue;
  return TranslatedInputQuery(caption, prompt, value);
}
