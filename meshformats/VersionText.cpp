// The program version for the text formats' comments.
#include "meshformats/VersionText.h"

#include <cstdio>

namespace {

// Both version texts are formatted from these constants: 7, 4 and 0 give "7.4.0" and "7.4".
constexpr int VersionMajor = 7;
constexpr int VersionMinor = 4;
constexpr int VersionPatch = 0;

}  // namespace

std::string GetVersionTextFull() {
  char text[40];
  std::snprintf(text, sizeof text, "%d.%d.%d", VersionMajor, VersionMinor, VersionPatch);
  return text;
}

std::string GetVersionText() {
  // Two ints of at most 11 characters, the dot and the terminator need exactly 24.
  char text[24];
  std::snprintf(text, sizeof text, "%d.%d", VersionMajor, VersionMinor);
  return text;
}
