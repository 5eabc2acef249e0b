// The one-line text input through which every module asks the user for a single text (a part
// name, a group name, a number typed as text). The computational core has no windows: the GUI
// installs the dialog as the input query handler, and the queries make sure its button names
// are translated first.
#pragma once

#include <functional>
#include <string>

// Shows the dialog with the caption, the prompt and the value (not masked); true when the user
// confirmed, with value holding the edited text.
using TInputQueryHandler =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)>;

// An empty handler removes the dialog: every query then answers as if cancelled.
void SetInputQueryHandler(TInputQueryHandler handler);

// True when the user confirmed; then value holds the edited text. Cancelled: false, and value
// keeps what it held.
bool TranslatedInputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value);
// value := defaultValue first, so that a cancelled query leaves the default.
bool TranslatedInputQueryDefault(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultValue, std::string& value);
