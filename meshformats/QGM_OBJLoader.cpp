// Lines and elements of OBJ files.
#include "meshformats/QGM_OBJLoader.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

float ToFloat(const std::string& text) {
  try {
    return static_cast<float>(StrToFloat(text));
  } catch (const EConvertError&) {
    throw EKorvane("invalid OBJ");
  }
}

// StrToInt's rules (an optional sign, decimal digits, the 32-bit range) on a part of a line,
// without copying it: every face corner goes through here.
int32_t ToIndex(std::string_view text) {
  const size_t start = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  bool valid = text.size() > start;
  for (size_t i = start; valid && i < text.size(); ++i) valid = text[i] >= '0' && text[i] <= '9';
  int32_t value = 0;
  if (valid) {
    if (text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    valid = result.ec == std::errc() && result.ptr == text.data() + text.size();
  }
  if (!valid) throw EKorvane("invalid OBJ");
  return value;
}

// The file's index from 1 made zero-based; the most negative index stays as it is, still
// outside every vertex list, instead of overflowing.
int32_t ZeroBased(int32_t index) { return index == INT32_MIN ? index : index - 1; }

// Keywords, corners and numbers are separated by spaces or tabs.
constexpr const char* Blanks = " \t";
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> SplitAtSpacesAndTabs(const std::string& text, size_t from) {
  std::vector<std::string> words;
  size_t i = from;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

void TrimControlInPlace(std::string& text) {
  size_t last = text.size();
  while (last > 0 && static_cast<uint8_t>(text[last - 1]) < 33) --last;
  text.resize(last);
  size_t first = 0;
  while (first < text.size() && static_cast<uint8_t>(text[first]) < 33) ++first;
  text.erase(0, first);
}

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
  ReadLineInto(skipLineEnds, line);
  return line;
}

void TObjFileLoader::ReadLineInto(bool skipLineEnds, std::string& line) {
  line.clear();
  // A line that reaches the end of the buffer goes on in the next block: loop, so that a file
  // without line breaks costs no stack.
  for (;;) {
    if (BufferPos >= BufferSize) {
      BufferFill = static_cast<int32_t>(Stream.Read(Buffer, BufferSize));
      BufferPos = 0;
      if (BufferFill > 0) BytesRead += BufferFill;
    }
    if (BufferFill <= 0 || BufferPos >= BufferFill) {
      EndOfFile = true;
      return;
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
    if (BufferPos != BufferSize) return;
    skipLineEnds = false;
  }
}

void TObjFileLoader::ReadContentLine(std::string& line) {
  do {
    ReadLineInto(true, line);
    LineNumber = LineEnds + 1;
    TrimControlInPlace(line);
  } while ((line.empty() || line[0] == '#') && !EndOfFile);
}

void TObjFileLoader::RaiseParseError() const {
  throw EKorvane("wavefront parse error in line " + std::to_string(LineNumber));
}

TObjElementKind TObjFileLoader::ReadElement(TVector3f& vector, std::vector<int32_t>& vertexIndices,
                                            std::vector<int32_t>& texIndices, std::string& name) {
  ReadContentLine(Line);
  const std::string& line = Line;
  if (line.empty() || line[0] == '#') return TObjElementKind::Nothing;
  // The keyword is the line's first word, whichever blank ends it.
  const std::string_view keyword = std::string_view(line).substr(0, line.find_first_of(Blanks));
  if (line[0] == 'f') {
    FaceHasTextureIndices = false;
    const std::string_view text(line);
    // "fo" is the old form of "f".
    for (size_t i = keyword == "fo" ? 2 : 1; i < text.size();) {
      while (i < text.size() && IsBlank(text[i])) ++i;
      const size_t start = i;
      while (i < text.size() && !IsBlank(text[i])) ++i;
      if (i == start) break;
      const std::string_view corner = text.substr(start, i - start);
      const size_t slash = corner.find('/');
      vertexIndices.push_back(ZeroBased(ToIndex(corner.substr(0, slash))));
      if (!NoTexCoordYet && ParseTextureIndices) {
        // A bare index stands for the texture index as well.
        const std::string_view rest =
            slash == std::string_view::npos ? corner : corner.substr(slash + 1);
        if (!rest.empty() && rest[0] == '/') continue;
        texIndices.push_back(ZeroBased(ToIndex(rest.substr(0, rest.find('/')))));
        FaceHasTextureIndices = true;
      }
    }
    return TObjElementKind::Face;
  }
  // A keyword followed by a line end takes nothing: the line is no element.
  const bool hasValues = keyword.size() < line.size();
  if (keyword == "v" && hasValues) {
    NoVertexYet = false;
    const std::vector<std::string> numbers = SplitAtSpacesAndTabs(line, 2);
    if (numbers.size() < 3) RaiseParseError();
    vector = {ToFloat(numbers[0]), ToFloat(numbers[1]), ToFloat(numbers[2])};
    return TObjElementKind::Vertex;
  }
  if (keyword == "vt" && hasValues) {
    NoTexCoordYet = false;
    const std::vector<std::string> numbers = SplitAtSpacesAndTabs(line, 3);
    if (numbers.size() < 2) RaiseParseError();
    vector = {ToFloat(numbers[0]), ToFloat(numbers[1]), 0};
    return TObjElementKind::TexCoord;
  }
  if (keyword == "mtllib" && hasValues) {
    name.clear();
    for (char c : line.substr(7)) {
      if (c != '"' && c != '\'') name += c;
    }
    return TObjElementKind::MaterialLibrary;
  }
  if (keyword == "usemtl" && hasValues) {
    name = line.substr(7);
    return TObjElementKind::MaterialUse;
  }
  static const std::pair<std::string_view, const char*> UnreadKinds[] = {
      {"l", "lines (l)"},
      {"p", "points (p)"},
      {"curv", "curves (curv)"},
      {"surf", "surfaces (surf)"},
      {"bzp", "Bezier patches (bzp)"},
      {"bsp", "B-spline patches (bsp)"},
      {"cdp", "Cardinal patches (cdp)"},
  };
  for (const auto& [statement, kind] : UnreadKinds) {
    if (keyword == statement) {
      name = kind;
      return TObjElementKind::UnreadGeometry;
    }
  }
  return TObjElementKind::Nothing;
}
