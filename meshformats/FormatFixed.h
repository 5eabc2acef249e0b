// Numbers as the text formats write them: fixed decimals with the decimal point ".", whatever
// the user's locale ("%.6f" of the formats' descriptions).
#pragma once

#include <string>

// A value that rounds to zero is written without a sign ("0.000", never "-0.000").
void AppendFixed(std::string& text, double value, int decimals);
