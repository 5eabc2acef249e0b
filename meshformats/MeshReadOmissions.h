// What a reader passed over in a file whose other content it loaded. The import names it to
// the user beside the file's name, so that nothing is left out without a word; a file that
// yields no face at all is refused by its reader instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct TMeshReadOmissions {
  // A warning names this many lines at most; the count says how many there were.
  static constexpr size_t MaxNamedLines = 10;

  // Node kinds of scene geometry the reader does not read (Box, Sphere, Extrusion...), or the
  // kinds of statements of other geometry (an OBJ file's lines and points), each once, in the
  // order first met.
  std::vector<std::string> GeometryKinds;
  // Scene nodes whose content is left out (an Inline, whose file is never opened; an instance
  // of a prototype that cannot be expanded), each once, in the order first met.
  std::vector<std::string> NodeKinds;
  // The lines of the first faces with fewer than three corners, in file order, and how many
  // such faces there were in all.
  std::vector<int64_t> ShortFaceLines;
  int64_t ShortFaceCount = 0;

  void AddGeometryKind(const std::string& kind) { AddOnce(GeometryKinds, kind); }
  void AddNodeKind(const std::string& kind) { AddOnce(NodeKinds, kind); }
  void AddShortFace(int64_t line) {
    if (ShortFaceLines.size() < MaxNamedLines) ShortFaceLines.push_back(line);
    ++ShortFaceCount;
  }
  bool IsEmpty() const {
    return GeometryKinds.empty() && NodeKinds.empty() && ShortFaceCount == 0;
  }

private:
  static void AddOnce(std::vector<std::string>& kinds, const std::string& kind) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
};
