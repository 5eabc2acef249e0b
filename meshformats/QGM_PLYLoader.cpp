// PLY headers and records.
#include "meshformats/QGM_PLYLoader.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Matches the part anywhere in the word, so "int" is found in "uint8" as well as in "int32"; the
// looser header tests below rest on this.
bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Whole words only and case-sensitive, unlike Contains: "Red" is not "red".
bool IsOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

// A word the header line lacks comes back as empty text, so a short line reaches the name and type
// tests without an index check at each caller.
std::string Word(const std::vector<std::string>& words, size_t i) {
  return i < words.size() ? words[i] : std::string();
}

// Width in bytes of a binary value of the type word; 0 for a word that names no type.
int32_t TypeWidth(const std::string& type) {
  if (IsOneOf(type, {"char", "uchar", "int8", "uint8"})) return 1;
  if (IsOneOf(type, {"short", "ushort", "int16", "uint16"})) return 2;
  if (IsOneOf(type, {"int", "uint", "int32", "uint32", "float", "float32"})) return 4;
  if (IsOneOf(type, {"double", "float64"})) return 8;
  return 0;
}

// Floats and the signed one- and two-byte types are told by name first, so a width of 1 or 2 in
// the switch can only mean an unsigned type. Width 4 still covers both signs, hence the look at
// the first letter: "uint" gives U32, "int" gives I32. A word that names no type gives None.
TPlyValueType ValueTypeOf(const std::string& type) {
  if (type == "float" || type == "float32") return TPlyValueType::F32;
  if (type == "double" || type == "float64") return TPlyValueType::F64;
  if (type == "char" || type == "int8") return TPlyValueType::I8;
  if (type == "short" || type == "int16") return TPlyValueType::I16;
  switch (TypeWidth(type)) {
    case 1:
      return TPlyValueType::U8;
    case 2:
      return TPlyValueType::U16;
    case 4:
      return type[0] == 'u' ? TPlyValueType::U32 : TPlyValueType::I32;
    default:
      return TPlyValueType::None;
  }
}

// List counts of one and two bytes are zero-extended whatever their sign.
TPlyValueType CountTypeOf(const std::string& type) {
  const TPlyValueType value = ValueTypeOf(type);
  // A count byte of 200 declared as char would read as -56; taken as U8 it stays 200.
  if (value == TPlyValueType::I8) return TPlyValueType::U8;
  if (value == TPlyValueType::I16) return TPlyValueType::U16;
  // Float types and None pass through unchanged here; ReadRecord refuses them as counts when it
  // meets such a list.
  return value;
}

int32_t ValueWidth(TPlyValueType type) {
  // Indexed by the numeric value of TPlyValueType, so the order of this table and that of the enum
  // must change together; None stands first with width 0.
  static constexpr int32_t Widths[] = {0, 1, 1, 2, 2, 4, 4, 4, 8};
  return Widths[static_cast<size_t>(type)];
}

// Vertex properties are told by their names, so that normals, curvatures, ids, flags and the
// like of any type are passed over and may stand anywhere, before x, y, z as well.
TPlyProperty VertexProperty(const std::vector<std::string>& words) {
  TPlyProperty p;
  const std::string type = Word(words, 1);
  p.Type = type;
  p.Meaning = TPlyPropertyMeaning::IgnoredValue;
  // A vertex list never gets a meaning beyond IgnoredValue, whatever its name, but both of its
  // types are kept: ReadRecord needs them to step over its items in a binary file.
  if (type == "list") {
    p.IsList = true;
    p.ListTypes[0] = Word(words, 2);
    p.ListTypes[1] = Word(words, 3);
    p.Name = Word(words, 4);
    return p;
  }
  const std::string name = Word(words, 2);
  p.Name = name;
  p.Size = static_cast<uint8_t>(TypeWidth(type));
  // Coordinates are accepted with any type word, whereas the meanings below also depend on the
  // type: a "u" of type int or a "red" of type float stays IgnoredValue.
  if (IsOneOf(name, {"x", "y", "z"})) {
    p.Meaning = TPlyPropertyMeaning::Coordinate;
  } else if (IsOneOf(type, {"float", "float32", "double", "float64"}) &&
             IsOneOf(name, {"texture_u", "u", "s", "texture_v", "v", "t"})) {
    p.Meaning = TPlyPropertyMeaning::VertexTexCoord;
  } else if (IsOneOf(type, {"uchar", "uint8"}) && IsOneOf(name, {"red", "green", "blue"})) {
    p.Meaning = TPlyPropertyMeaning::VertexColor;
  } else if (IsOneOf(type, {"int", "int32"}) && name == "texnumber") {
    p.Meaning = TPlyPropertyMeaning::TexNumber;
  }
  return p;
}

// Stricter than VertexProperty: a list must be the vertex indices or the texture coordinates, and
// any other raises. So every property that precedes the first list of a face is a single value,
// which FinishElement relies on when it sets LeadingCount.
TPlyProperty FaceProperty(const std::vector<std::string>& words) {
  TPlyProperty p;
  const std::string type = Word(words, 1);
  p.Type = type;
  if (type == "list") {
    p.IsList = true;
    p.ListTypes[0] = Word(words, 2);
    p.ListTypes[1] = Word(words, 3);
    const std::string name = words.back();
    p.Name = name;
    if (name == "vertex_index" || name == "vertex_indices") {
      // The count type must be "uchar" or contain "int", and the item type must contain "int":
      // "uchar int" and "uint8 uint32" pass, "ushort int" raises.
      if (!((p.ListTypes[0] == "uchar" || Contains(p.ListTypes[0], "int")) &&
            Contains(p.ListTypes[1], "int"))) {
        throw EKorvane("Cannot read Facelist");
      }
      p.Meaning = TPlyPropertyMeaning::VertexIndexList;
    } else if (name == "texcoord") {
      // An item type of "float32" is accepted with any count type, "float" only with a "uchar"
      // count.
      if (!((p.ListTypes[0] == "uchar" && p.ListTypes[1] == "float") ||
            p.ListTypes[1] == "float32")) {
        throw EKorvane("Cannot read texture coordinates");
      }
      p.Meaning = TPlyPropertyMeaning::TexCoordList;
    } else {
      throw EKorvane("Cannot read List");
    }
    return p;
  }
  const std::string name = Word(words, 2);
  p.Name = name;
  // A type handled by neither branch, such as float, leaves Size and Meaning at their defaults.
  // Binary records still step over it, because ParseElement derives ValueType from Type and
  // ReadRecord goes by that.
  if (IsOneOf(type, {"uchar", "char", "uint8"})) {
    p.Size = 1;
    p.Meaning = IsOneOf(name, {"red", "green", "blue"}) ? TPlyPropertyMeaning::FaceColor
                                                        : TPlyPropertyMeaning::IgnoredValue;
  } else if (type == "int" || type == "int32") {
    p.Size = 4;
    p.Meaning =
        name == "texnumber" ? TPlyPropertyMeaning::TexNumber : TPlyPropertyMeaning::IgnoredInteger;
  }
  return p;
}

TPlyProperty EdgeProperty(const std::vector<std::string>& words) {
  TPlyProperty p;
  const std::string type = Word(words, 1);
  const std::string name = Word(words, 2);
  p.Type = type;
  if (!Contains(type, "int")) {
    if (IsOneOf(type, {"uchar", "char", "uint8"})) {
      p.Size = 1;
      p.Meaning = IsOneOf(name, {"red", "green", "blue"}) ? TPlyPropertyMeaning::EdgeColor
                                                          : TPlyPropertyMeaning::IgnoredEdgeValue;
    }
  } else {
    p.Size = Contains(type, "int8") ? 1 : 4;
    // Any name with "vertex" in it counts as an end of the edge, so "vertex1" and "vertex2" both
    // qualify.
    p.Meaning = Contains(name, "vertex") ? TPlyPropertyMeaning::EdgeVertexIndex
                                         : TPlyPropertyMeaning::IgnoredEdgeValue;
  }
  return p;
}

// Elements of other kinds keep their properties only so that binary records can be sized.
TPlyProperty OtherProperty(const std::vector<std::string>& words) {
  TPlyProperty p;
  p.Type = Word(words, 1);
  p.Meaning = TPlyPropertyMeaning::IgnoredValue;
  if (p.Type == "list") {
    p.IsList = true;
    p.ListTypes[0] = Word(words, 2);
    p.ListTypes[1] = Word(words, 3);
  }
  return p;
}

}  // namespace

void TPlyRecord::Clear() {
  Words.clear();
  Numbers.clear();
}

// Text and binary records share one failure path: a missing or unsuitable value is handed to
// StrToInt as text, so callers need not know which form the file has.
int32_t TPlyRecord::GetInt(size_t i) const {
  if (!Binary) return StrToInt(i < Words.size() ? Words[i] : std::string());
  if (i >= Numbers.size()) return StrToInt("");
  // A double holds every 32-bit integer exactly, signed or not. The range test below is written as
  // a negation so that a NaN, for which every comparison is false, takes the text path too;
  // 4294967295 and 2.5 go the same way, while 3.0 returns 3.
  const double value = Numbers[i];
  // An unsigned 32-bit value above the signed range, or a float, fails as its text would.
  if (!(value >= INT32_MIN && value <= INT32_MAX) || value != std::trunc(value)) {
    return StrToInt(FloatToStr(value));
  }
  return static_cast<int32_t>(value);
}

// An index past the record's end passes empty text to StrToFloat in both forms. Binary values
// narrow from double to float here.
float TPlyRecord::GetFloat(size_t i) const {
  if (Binary) {
    return i < Numbers.size() ? static_cast<float>(Numbers[i])
                              : static_cast<float>(StrToFloat(""));
  }
  return static_cast<float>(StrToFloat(i < Words.size() ? Words[i] : std::string()));
}

// TextReader works on the same stream that is also read directly, so ReadHeader and ReadRecord
// seek to a known offset before they take bytes from the stream themselves.
TPlyFileLoader::TPlyFileLoader(TStream& stream) : Stream(stream), TextReader(stream) {}

// BinaryReader exists only from the first binary record on; until then the text reader's position
// is the one that counts.
int64_t TPlyFileLoader::GetPosition() const {
  return BinaryReader ? BinaryReader->GetPosition() : TextReader.GetPosition();
}

// Takes the next line that is neither blank nor begins with '#', trims it and splits it at spaces;
// tabs inside the line stay part of a word. ReadHeader uses the returned kind, while ReadRecord
// calls this for ASCII data and uses only the words.
TPlyFileLoader::TLineKind TPlyFileLoader::ReadTokens(std::vector<std::string>& words) {
  words.clear();
  std::string line;
  while (!TextReader.IsEOF()) {
    line = TextReader.ReadLine(true);
    size_t first = 0;
    size_t last = line.size();
    while (first < last && static_cast<uint8_t>(line[first]) <= 32) ++first;
    while (last > first && static_cast<uint8_t>(line[last - 1]) <= 32) --last;
    line = line.substr(first, last - first);
    if (!line.empty() && line[0] != '#') break;
    // Without this, a comment that is the last line of the data would leave the loop as if it were
    // content.
    line.clear();
  }
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  // No words means that the data has ended, since blank lines were passed over above; ReadHeader
  // tests for this to stop.
  if (words.empty()) return TLineKind::Other;
  // The last test that matches decides.
  TLineKind kind = TLineKind::Other;
  const std::string& first = words[0];
  if (Contains(first, "format")) kind = TLineKind::Format;
  if (Contains(first, "element")) kind = TLineKind::Element;
  if (Contains(first, "property")) kind = TLineKind::Property;
  if (Contains(first, "end_header")) kind = TLineKind::EndHeader;
  if (Contains(first, "comment")) kind = TLineKind::Comment;
  return kind;
}

// Runs before any record is read: it sets the format, the elements and BodyOffset that ReadRecord
// depends on. Lines are handled one at a time until end_header; if the data ends first, it returns
// without setting HasEndHeader, BodyOffset or HeaderValid.
void TPlyFileLoader::ReadHeader() {
  StreamSize = Stream.GetSize();
  Stream.Seek(0, TSeekOrigin::soBeginning);
  TextReader.Seek(0);
  std::vector<std::string> words;
  TLineKind kind = ReadTokens(words);
  for (;;) {
    if (kind == TLineKind::EndHeader) {
      HasEndHeader = true;
      // The body begins after the line end of end_header, which may be LF, CR or CR LF. With the
      // text ending at offset 300, bytes 13 10 put the body at 302, and a lone 10 or 13 puts it at
      // 301.
      int64_t offset = TextReader.GetPosition();
      uint8_t ends[2] = {0, 0};
      Stream.Seek(offset, TSeekOrigin::soBeginning);
      const int64_t got = Stream.Read(ends, 2);
      if (got >= 1 && ends[0] == 10) {
        offset += 1;
      } else if (got >= 1 && ends[0] == 13) {
        offset += got == 2 && ends[1] == 10 ? 2 : 1;
      }
      BodyOffset = offset;
      TextReader.Seek(BodyOffset);
      int32_t coordinates = 0;
      bool hasFace = false;
      bool hasVertex = false;
      for (const TPlyElement& element : Elements) {
        if (element.Kind == TPlyElementKind::Face) hasFace = true;
        // Only the first vertex element is counted, as it is the one whose records are used; a
        // face element may stand anywhere in the list.
        if (element.Kind != TPlyElementKind::Vertex || hasVertex) continue;
        hasVertex = true;
        for (const TPlyProperty& p : element.Properties) {
          coordinates += p.Meaning == TPlyPropertyMeaning::Coordinate;
        }
      }
      // Fewer or more than three coordinate properties make the header invalid without raising;
      // the caller learns of it through the flag.
      HeaderValid = coordinates == 3 && hasFace;
      return;
    }
    // Both tests are needed: the last line may be read and the end reached at once, and its words
    // must still be handled.
    if (TextReader.IsEOF() && words.empty()) return;
    if (kind == TLineKind::Format) {
      const std::string format = Word(words, 1);
      if (Contains(format, "ascii")) {
        Format = TPlyFormat::Ascii;
      } else if (Contains(format, "binary_little_endian")) {
        Format = TPlyFormat::BinaryLittleEndian;
      } else if (Contains(format, "binary_big_endian")) {
        Format = TPlyFormat::BinaryBigEndian;
      } else {
        throw EKorvane("Error reading format");
      }
    } else if (kind == TLineKind::Comment) {
      // "comment TextureFile skin.png" adds skin.png; other comments are dropped. FinishElement
      // looks at this list, so the comment has to come before the element that has texture
      // coordinates.
      if (Word(words, 1) == "TextureFile") TextureFiles.push_back(Word(words, 2));
    } else if (kind == TLineKind::Element) {
      std::vector<std::string> next;
      // ParseElement has to read one line too far to see that the properties have ended. That line
      // comes back in next and kind and is handled by the next turn, so the loop must not call
      // ReadTokens here.
      ParseElement(words, next, kind);
      words = std::move(next);
      continue;
    }
    kind = ReadTokens(words);
  }
}

void TPlyFileLoader::ParseElement(const std::vector<std::string>& words,
                                  std::vector<std::string>& next, TLineKind& nextKind) {
  TPlyElement element;
  const std::string kind = Word(words, 1);
  // The tests run in order and match parts of words, so a name with both "vertex" and "face" in it
  // is a vertex element.
  if (Contains(kind, "vertex")) {
    element.Kind = TPlyElementKind::Vertex;
  } else if (Contains(kind, "face")) {
    element.Kind = TPlyElementKind::Face;
  } else if (Contains(kind, "edge")) {
    element.Kind = TPlyElementKind::Edge;
  }
  element.Count = StrToInt(Word(words, 2));
  if (element.Count < 0) throw EKorvane("Error reading format");
  // Only the first vertex and the first face element are read; later ones are passed over.
  const bool first = std::none_of(Elements.begin(), Elements.end(), [&](const TPlyElement& e) {
    return e.Kind == element.Kind;
  });
  // Counts of later elements of the same kind stay in their own Count, which SkipElement uses, and
  // do not replace the count of the one that is read.
  if (first && element.Kind == TPlyElementKind::Vertex) VertexCount = element.Count;
  if (first && element.Kind == TPlyElementKind::Face) FaceCount = element.Count;
  while ((nextKind = ReadTokens(next)) == TLineKind::Property) {
    switch (element.Kind) {
      case TPlyElementKind::Vertex:
        element.Properties.push_back(VertexProperty(next));
        break;
      case TPlyElementKind::Face:
        element.Properties.push_back(FaceProperty(next));
        break;
      case TPlyElementKind::Edge:
        element.Properties.push_back(EdgeProperty(next));
        break;
      case TPlyElementKind::Other:
        element.Properties.push_back(OtherProperty(next));
        break;
    }
  }
  FinishElement(element, first);
  // The type words are resolved once for the whole element; ReadRecord goes by these three values
  // alone. A single value has only ValueType, a list only CountType and ItemType.
  for (TPlyProperty& p : element.Properties) {
    p.ValueType = p.IsList ? TPlyValueType::None : ValueTypeOf(p.Type);
    p.CountType = p.IsList ? CountTypeOf(p.ListTypes[0]) : TPlyValueType::None;
    p.ItemType = p.IsList ? ValueTypeOf(p.ListTypes[1]) : TPlyValueType::None;
  }
  Elements.push_back(std::move(element));
}

// Checks the finished property list and sets the loader's flags. Colours must be complete, all
// three or none, and at most one texnumber is allowed; these checks raise for later vertex and
// face elements too, though only the first of each kind sets flags.
void TPlyFileLoader::FinishElement(TPlyElement& element, bool first) {
  int32_t colours = 0;
  int32_t texNumbers = 0;
  bool texCoords = false;
  const TPlyPropertyMeaning colour = element.Kind == TPlyElementKind::Vertex
                                         ? TPlyPropertyMeaning::VertexColor
                                         : TPlyPropertyMeaning::FaceColor;
  for (const TPlyProperty& p : element.Properties) {
    colours += p.Meaning == colour;
    texNumbers += p.Meaning == TPlyPropertyMeaning::TexNumber;
    texCoords = texCoords || p.Meaning == TPlyPropertyMeaning::VertexTexCoord ||
                p.Meaning == TPlyPropertyMeaning::TexCoordList;
  }
  if (element.Kind == TPlyElementKind::Vertex) {
    if (colours != 0 && colours != 3) throw EKorvane("incomplete colorinformation in nodes found");
    if (texNumbers > 1) throw EKorvane("More than one texnumber property in vertex found");
    if (!first) return;
    if (colours == 3) HasVertexColors = true;
    // Texture coordinates count only when a texture file has been named by then; without one they
    // are read over as plain values.
    if (texCoords && !TextureFiles.empty()) HasVertexTexCoords = true;
    if (texNumbers == 1) HasVertexTexNumber = true;
  } else if (element.Kind == TPlyElementKind::Face) {
    if (colours != 0 && colours != 3) {
      throw EKorvane("incomplete colorinformation in facelist found");
    }
    if (texNumbers > 1) throw EKorvane("More than one texnumber property in face found");
    if (first) {
      if (colours == 3) HasFaceColors = true;
      if (texCoords && !TextureFiles.empty()) HasFaceTexCoords = true;
      if (texNumbers == 1) HasFaceTexNumber = true;
    }
    // Counts the properties before the first list. With red, green and blue ahead of
    // vertex_indices it becomes 3, so values 0 to 2 of a record are the colours and value 3 is the
    // list's count. A face without lists counts all its properties.
    element.LeadingCount = 0;
    while (element.LeadingCount < static_cast<int32_t>(element.Properties.size()) &&
           element.Properties[static_cast<size_t>(element.LeadingCount)].Meaning !=
               TPlyPropertyMeaning::VertexIndexList &&
           element.Properties[static_cast<size_t>(element.LeadingCount)].Meaning !=
               TPlyPropertyMeaning::TexCoordList) {
      ++element.LeadingCount;
    }
  }
}

// Every value type fits a double without loss, so one return type serves them all. None has width
// 0: it takes no bytes and yields 0.
double TPlyFileLoader::ReadBinaryValue(TPlyValueType type) {
  uint8_t bytes[8] = {};
  BinaryReader->ReadExact(bytes, ValueWidth(type));
  switch (type) {
    case TPlyValueType::U8:
      return bytes[0];
    case TPlyValueType::I8:
      // The cast restores the sign: a byte of 200 becomes -56.
      return static_cast<int8_t>(bytes[0]);
    case TPlyValueType::U16:
      return bytes[0] | (bytes[1] << 8);
    case TPlyValueType::I16:
      return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    case TPlyValueType::I32: {
      int32_t value;
      std::memcpy(&value, bytes, 4);
      return value;
    }
    case TPlyValueType::U32: {
      uint32_t value;
      std::memcpy(&value, bytes, 4);
      return value;
    }
    case TPlyValueType::F32: {
      float value;
      std::memcpy(&value, bytes, 4);
      return value;
    }
    case TPlyValueType::F64: {
      double value;
      std::memcpy(&value, bytes, 8);
      return value;
    }
    case TPlyValueType::None:
      break;
  }
  return 0;
}

// Reads the record at the current position, so elements must be read or skipped in file order. An
// ASCII record is one content line, whatever the properties say; a binary one is sized by walking
// the properties.
void TPlyFileLoader::ReadRecord(TPlyRecord& record, const TPlyElement& element) {
  record.Clear();
  if (Format == TPlyFormat::Ascii) {
    record.Binary = false;
    std::vector<std::string> words;
    ReadTokens(words);
    for (std::string& word : words) record.AddWord(std::move(word));
    return;
  }
  record.Binary = true;
  // Created at the first binary record and kept, so that later records continue where the last one
  // stopped.
  if (!BinaryReader) {
    Stream.Seek(BodyOffset, TSeekOrigin::soBeginning);
    BinaryReader = std::make_unique<TBufferedStreamReader>(Stream, 1 << 16);
  }
  for (const TPlyProperty& p : element.Properties) {
    if (!p.IsList) {
      record.AddNumber(ReadBinaryValue(p.ValueType));
      continue;
    }
    if (p.CountType == TPlyValueType::None || p.CountType == TPlyValueType::F32 ||
        p.CountType == TPlyValueType::F64) {
      throw EKorvane("unknown list type");
    }
    // Kept as a double so that the product below cannot overflow: 2,000,000,000 items of 4 bytes
    // compare as 8,000,000,000 against the bytes left.
    const double count = ReadBinaryValue(p.CountType);
    const int32_t width = ValueWidth(p.ItemType);
    // Checked before anything is read, items of no width included, so that a count cannot
    // make the loop outrun the data.
    if (count < 0 ||
        count * std::max(width, 1) > static_cast<double>(StreamSize - BinaryReader->GetPosition())) {
      throw EKorvane("unexpected end of PLY file");
    }
    // The count is stored ahead of its items, as it stands in a text line, so a triangle gives 3,
    // 0, 1, 2 in both forms and the same indexes fit either.
    record.AddNumber(count);
    for (int64_t k = 0; k < static_cast<int64_t>(count); ++k) {
      record.AddNumber(ReadBinaryValue(p.ItemType));
    }
  }
  // Checked once per record, after its values were added; a record is usable only if this call
  // returns.
  if (BinaryReader->HasFailed()) throw EKorvane("unexpected end of PLY file");
}

// Moves past an element by reading its records and dropping them. ASCII data that ends early stops
// the loop quietly, while binary data that ends early raises in ReadRecord.
void TPlyFileLoader::SkipElement(const TPlyElement& element) {
  TPlyRecord record;
  for (int32_t i = 0; i < element.Count; ++i) {
    if (Format == TPlyFormat::Ascii && TextReader.IsEOF()) return;
    ReadRecord(record, element);
  }
}
