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
// "EXCEPTION_DEFAULT_INVALIDSTLFILE", ": " and the file name when nothing can be salvaged and
// when a binary or salvaged file yields no face (no facet, or only collapsed ones).
TSTLImportContent ReadSTLForImport(TStream& stream, const std::string& fileName,
                                   TProgressHandler* progress);

// The reader's error for a file that yields nothing: the translation of
// "EXCEPTION_DEFAULT_INVALIDSTLFILE", ": " and the file name.
[[noreturn]] void RaiseInvalidSTLFile(const std::string& fileName);
// True when the mesh holds a face that is not deleted.
bool HasLiveFace(const TQGM_BasicMesh& mesh);
// The mesh of one solid of a parsed ASCII file, or of all solids for a negative index, as
// TQGM_BasicMesh::CreateFromAsciiSTL builds it; raises the reader's error when it holds no face.
std::unique_ptr<TQGM_BasicMesh> ReadAsciiSTLMesh(TAsciiSTL& stl, const TProgressEvent& progress,
                                                 int32_t solidIndex, bool freeFacets,
                                                 const std::string& fileName);

// The mesh of a binary STL stream, read from its facets on; the progress gets the percent of
// the reading.
std::unique_ptr<TQGM_BasicMesh> ReadBinarySTLMesh(TStream& stream, const TProgressEvent& progress);
