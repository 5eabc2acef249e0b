// Lines and elements of OBJ files.
#include "meshformats/QGM_OBJLoader.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"

namespace {

int32_t ToInt(const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    throw EKorvane("invalid OBJ");
  }
}

float ToFloat(const std::string& text) {
  try {
    return static_cast<float>(StrToFloat(text));
  } catch (const EConvertError&) {
    throw EKorvane("invalid OBJ");
  }
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string TrimControl(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) < 33) ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) < 33) --last;
  return text.substr(first, last - first);
}

std::vector<std::string> SplitAtBlanks(const std::string& text, size_t from) {
  std::vector<std::string> words;
  size_t i = from;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

TObjFileLoader::TObjFileLoader(TStream& stream) : Stream(stream) {}

std::string TObjFileLoader::ReadLine(bool skipLineEnds) {
  std::string line;
  // A line that reaches the end of the buffer goes on in the next block: loop, so that a file
  // without line breaks costs no stack.
  for (;;) {
    if (BufferPos >= BufferSize) {
      BufferFill = static_cast<int32_t>(Stream.Read(Buffer, BufferSize));
      BufferPos = 0;
    }
    if (BufferFill <= 0 || BufferPos >= BufferFill) {
      EndOfFile = true;
      return line;
    }
    if (skipLineEnds) {
      // CR LF, LF and CR each end one line; a CR LF may be split between two blocks.
      while (BufferPos < BufferFill && (Buffer[BufferPos] == 10 || Buffer[BufferPos] == 13)) {
        const bool carriageReturn = Buffer[BufferPos] == 13;
        if (carriageReturn || !AfterCarriageReturn) ++LineEnds;
        AfterCarriageReturn = carriageReturn;
        ++BufferPos;
      }
      if (BufferPos < BufferFill) AfterCarriageReturn = false;
    }
    const int32_t start = BufferPos;
    while (BufferPos < BufferFill && Buffer[BufferPos] != 10 && Buffer[BufferPos] != 13) {
      ++BufferPos;
    }
    line.append(reinterpret_cast<const char*>(Buffer) + start,
                static_cast<size_t>(BufferPos - start));
    if (BufferPos != BufferSize) return line;
    skipLineEnds = false;
  }
}

std::string TObjFileLoader::ReadContentLine() {
  std::string line;
  do {
    line = ReadLine(true);
    LineNumber = LineEnds + 1;
    line = TrimControl(line);
  } while ((line.empty() || line[0] == '#') && !EndOfFile);
  return line;
}

void TObjFileLoader::RaiseParseError() const {
  throw EKorvane("wavefront parse error in line " + std::to_string(LineNumber));
}

TObjElementKind TObjFileLoader::ReadElement(TVector3f& vector, std::vector<int32_t>& vertexIndices,
                                            std::vector<int32_t>& texIndices, std::string& name) {
  const std::string line = ReadContentLine();
  if (line.empty() || line[0] == '#') return TObjElementKind::Nothing;
  if (line[0] == 'f') {
    FaceHasTextureIndices = false;
    const std::vector<std::string> corners = SplitAtBlanks(line, 1);
    for (const std::string& corner : corners) {
      const size_t slash = corner.find('/');
      vertexIndices.push_back(ToInt(corner.substr(0, slash)) - 1);
      if (!NoTexCoordYet && ParseTextureIndices) {
        // A bare index stands for the texture index as well.
        const std::string rest = slash == std::string::npos ? corner : corner.substr(slash + 1);
        if (!rest.empty() && rest[0] == '/') continue;
        texIndices.push_back(ToInt(rest.substr(0, rest.find('/'))) - 1);
        FaceHasTextureIndices = true;
      }
    }
    if (corners.size() < 2) RaiseParseError();
    return TObjElementKind::Face;
  }
  if (StartsWith(line, "v ")) {
    NoVertexYet = false;
    const std::vector<std::string> numbers = SplitAtBlanks(line, 2);
    if (numbers.size() < 3) RaiseParseError();
    vector = {ToFloat(numbers[0]), ToFloat(numbers[1]), ToFloat(numbers[2])};
    return TObjElementKind::Vertex;
  }
  if (StartsWith(line, "vt ")) {
    NoTexCoordYet = false;
    const std::vector<std::string> numbers = SplitAtBlanks(line, 3);
    if (numbers.size() < 2) RaiseParseError();
    vector = {ToFloat(numbers[0]), ToFloat(numbers[1]), 0};
    return TObjElementKind::TexCoord;
  }
  if (StartsWith(line, "mtllib ")) {
    name.clear();
    for (char c : line.substr(7)) {
      if (c != '"' && c != '\'') name += c;
    }
    return TObjElementKind::MaterialLibrary;
  }
  if (StartsWith(line, "usemtl ")) {
    name = line.substr(7);
    return TObjElementKind::MaterialUse;
  }
  return TObjElementKind::Nothing;
}
