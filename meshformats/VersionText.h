// The program version as the text formats record it in their comments.
#pragma once

#include <string>

// "major.minor.patch".
std::string GetVersionTextFull();
