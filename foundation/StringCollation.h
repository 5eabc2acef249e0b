// The order of text keys in maps, sets and XML attributes: alphabetical, not byte order,
// and the same on every machine (never the user's locale, so files and results do not
// depend on where they were made).
#pragma once

#include <string_view>

// Case-sensitive order: letters compare alphabetically ignoring case; for keys that differ
// only in case the first differing letter decides, lower case first ('a' < 'A' < 'b' < 'B').
// Returns -1, 0 or 1.
int CompareStringLocale(std::string_view a, std::string_view b);

// Case-insensitive order: only the first level; keys that differ only in case are equal.
int CompareTextLocale(std::string_view a, std::string_view b);
