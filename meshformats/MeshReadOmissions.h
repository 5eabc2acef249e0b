// What a reader passed over in a file whose other content it loaded. The import names it to
// the user beside the file's name, so that nothing is left out without a word; a file that
// yields no face at all is refused by its reader instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TMeshReadOmissions {
  // A warning names this many lines at most; the count says how many there were.
  static constexpr size_t MaxNamedLines = 10;

  // Node kinds of scene geometry the reader does not read (Box, Sphere, Extrusion...), each
  // once, in the order first met.
  std::vector<std::string> GeometryKinds;
  // The lines of the first faces with fewer than three corners, in file order, and how many
  // such faces there were in all.
  std::vector<int64_t> ShortFaceLines;
  int64_t ShortFaceCount = 0;

  void AddShortFace(int64_t line) {
    if (ShortFaceLines.size() < MaxNamedLines) ShortFaceLines.push_back(line);
    ++ShortFaceCount;
  }
  bool IsEmpty() const { return GeometryKinds.empty() && ShortFaceCount == 0; }
};
