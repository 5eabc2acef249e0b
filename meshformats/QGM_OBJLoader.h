// The text side of Wavefront OBJ files: lines read through a 1,024-byte buffer and turned into
// elements (vertex, texture coordinate, face, material library, material use). The OBJ reader
// builds the mesh from them.
#pragma once

#include "foundation/VectorTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class TStream;

enum class TObjElementKind : char {
  Nothing = 0,
  Vertex = 1,
  Face = 2,
  TexCoord = 3,
  MaterialLibrary = 5,
  MaterialUse = 6,
  // Lines, points, free-form curves and surfaces: geometry the reader leaves out; the name is
  // what the user reads in the import's warning.
  UnreadGeometry = 7,
};

class TObjFileLoader {
public:
  // Reads from the stream's position; the stream is not owned.
  explicit TObjFileLoader(TStream& stream);

  // The bytes up to the next CR or LF; with skipLineEnds line ends are passed over first. Lines
  // may be of any length. At the end of the data the text is empty and IsEOF turns true.
  std::string ReadLine(bool skipLineEnds);
  bool IsEOF() const { return EndOfFile; }
  // The next line that is neither empty nor a comment, trimmed of bytes below 33, into line.
  void ReadContentLine(std::string& line);
  // One element. Keywords are case-sensitive, tokens are separated by spaces or tabs; any line
  // that begins with 'f' is a face ("fo", its old form, too). Face indices are zero-based (file
  // index - 1, negative ones unresolved).
  // A face of fewer than three corners is returned as it is, for the reader to pass over.
  // Raises "wavefront parse error in line <n>" for a vertex of fewer than three numbers or a
  // texture coordinate of fewer than two, and "invalid OBJ" for a number that does not convert.
  TObjElementKind ReadElement(TVector3f& vector, std::vector<int32_t>& vertexIndices,
                              std::vector<int32_t>& texIndices, std::string& name);

  // Texture indices are read from faces only after a vt line and while this is set.
  void SetParseTextureIndices(bool flag) { ParseTextureIndices = flag; }
  bool GetParseTextureIndices() const { return ParseTextureIndices; }
  bool GetFaceHasTextureIndices() const { return FaceHasTextureIndices; }
  // The file's own number of the line ReadContentLine returned last, from 1: every CR LF, LF
  // and CR before it counts, so blank lines count too.
  int64_t GetLineNumber() const { return LineNumber; }
  // The bytes taken from the stream so far, a whole buffer at a time: the reader's progress,
  // known without asking the stream where it stands.
  int64_t GetBytesRead() const { return BytesRead; }

private:
  static constexpr int32_t BufferSize = 1024;
  [[noreturn]] void RaiseParseError() const;
  void ReadLineInto(bool skipLineEnds, std::string& line);

  TStream& Stream;
  uint8_t Buffer[BufferSize];
  int32_t BufferPos = BufferSize;
  int32_t BufferFill = 0;
  int64_t LineNumber = 0;
  int64_t LineEnds = 0;
  int64_t BytesRead = 0;
  bool AfterCarriageReturn = false;
  bool EndOfFile = false;
  bool NoVertexYet = true;
  bool NoTexCoordYet = true;
  bool ParseTextureIndices = false;
  bool FaceHasTextureIndices = false;
  // The line being read, kept so that its memory serves every line.
  std::string Line;
};

// Leading and trailing bytes below 33 (blanks, tabs, control characters) removed.
std::string TrimControl(const std::string& text);
// The words between runs of blanks; tabs stay inside words.
std::vector<std::string> SplitAtBlanks(const std::string& text, size_t from);
