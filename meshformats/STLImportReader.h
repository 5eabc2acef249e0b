// Reading an STL file for the parts import: a binary file becomes a mesh, an ASCII file is
// parsed for the caller to split by solids, and a damaged binary file is salvaged through
// the recovery. The import module adds the parts, asks the questions and shows the warnings.
#pragma once

#include "foundation/ProgressHandler.h"

#include <memory>
#include <string>

class TAsciiSTL;
class TQGM_BasicMesh;
class TStream;

struct TSTLImportContent {
  // The mesh of a binary or salvaged file; nullptr for an ASCII file.
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  // The parsed facets and solids of an ASCII file; nullptr otherwise.
  std::unique_ptr<TAsciiSTL> Ascii;
  // The mesh was salvaged from a damaged file ("STL file is incorrect").
  bool Recovered = false;
};

// Reads the stream from its start. The whole reading is the progress interval up to 50 %;
// parsing an ASCII file the interval up to 80 % within it. An ASCII reading of a non-empty
// file that finds no facet is taken for a binary file whose header begins with "solid", and
// goes the way of damaged binary files. Raises the translation of
// "EXCEPTION_DEFAULT_INVALIDSTLFILE", ": " and the file name when nothing can be salvaged.
TSTLImportContent ReadSTLForImport(TStream& stream, const std::string& fileName,
                                   TProgressHandler* progress);

// The mesh of a binary STL stream, read from its facets on; the progress gets the percent of
// the reading.
std::unique_ptr<TQGM_BasicMesh> ReadBinarySTLMesh(TStream& stream, const TProgressEvent& progress);
