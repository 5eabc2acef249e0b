// The program version as the text formats record it in their comments and the window caption
// shows it.
#pragma once

#include <string>

// "major.minor.patch".
std::string GetVersionTextFull();
// "major.minor", as the window caption shows it.
std::string GetVersionText();
