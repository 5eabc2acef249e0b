// The header and records of PLY files: elements with their classified properties, ASCII
// records as words and binary little-endian records as numbers. The PLY reader builds the mesh
// from them.
#pragma once

#include "meshformats/BufferedASCIIReader.h"
#include "meshformats/BufferedStreamReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

enum class TPlyPropertyMeaning : uint8_t {
  Coordinate = 0,
  VertexColor = 1,
  FaceColor = 2,
  EdgeColor = 3,
  VertexIndexList = 4,
  TexCoordList = 5,
  VertexTexCoord = 6,
  TexNumber = 7,
  IgnoredValue = 10,
  IgnoredInteger = 11,
  EdgeVertexIndex = 12,
  IgnoredEdgeValue = 13,
};

enum class TPlyElementKind : uint8_t { Vertex = 0, Face = 1, Edge = 2, Other = 3 };
enum class TPlyFormat : uint8_t { Ascii = 0, BinaryLittleEndian = 1, BinaryBigEndian = 2 };

// How a binary value is stored; None takes no bytes.
enum class TPlyValueType : uint8_t { None, U8, I8, U16, I16, I32, U32, F32, F64 };

struct TPlyProperty {
  // The property's name word (the last word of a list).
  std::string Name;
  uint8_t Size = 0;
  TPlyPropertyMeaning Meaning = TPlyPropertyMeaning::Coordinate;
  bool IsList = false;
  // A scalar's type word; a list's count type and item type words.
  std::string Type;
  std::string ListTypes[2];
  // Binary storage of the scalar, or of a list's count and items, from the type words.
  TPlyValueType ValueType = TPlyValueType::None;
  TPlyValueType CountType = TPlyValueType::None;
  TPlyValueType ItemType = TPlyValueType::None;
};

struct TPlyElement {
  std::vector<TPlyProperty> Properties;
  int32_t Count = 0;
  TPlyElementKind Kind = TPlyElementKind::Other;
  // Face elements: the properties before the first vertex index or texture coordinate list.
  int32_t LeadingCount = 0;
};

// One record: the words of an ASCII line or the values of a binary record, read the same way.
// A value beyond the record counts as an empty word, which does not convert; a binary value
// that is no 32-bit integer fails GetInt with the conversion error of its text.
class TPlyRecord {
public:
  void Clear();
  void AddWord(std::string word) { Words.push_back(std::move(word)); }
  void AddNumber(double value) { Numbers.push_back(value); }
  size_t Size() const { return Binary ? Numbers.size() : Words.size(); }
  int32_t GetInt(size_t i) const;
  float GetFloat(size_t i) const;
  bool Binary = false;

private:
  std::vector<std::string> Words;
  std::vector<double> Numbers;
};

class TPlyFileLoader {
public:
  // Reads the stream from offset 0; not owned.
  explicit TPlyFileLoader(TStream& stream);

  // Raises "Error reading format", "incomplete colorinformation in nodes found", "More than
  // one texnumber property in vertex found", "incomplete colorinformation in facelist found",
  // "More than one texnumber property in face found", "Cannot read Facelist", "Cannot read
  // texture coordinates" and "Cannot read List". A header without end_header, without exactly
  // three coordinates in its first vertex element or without a face element leaves
  // GetHeaderValid false.
  // Vertex properties are told by name: x, y and z of any type are the coordinates, red, green
  // and blue of an 8-bit unsigned type the colour, the texture names of a floating type the
  // texture coordinates and texnumber of a 32-bit integer type the texture number; every other
  // property is an ignored value of its type's size. The first vertex element and the first
  // face element, the ones the reader reads, give the counts and the flags.
  void ReadHeader();
  // The next record of the element, from the ASCII body or the binary one. Binary values are
  // read by their declared types, lists by their counts; raises "unknown list type" for a list
  // count of another type and "unexpected end of PLY file" for a record beyond the body.
  void ReadRecord(TPlyRecord& record, const TPlyElement& element);
  // Passes over every record of the element.
  void SkipElement(const TPlyElement& element);

  TPlyFormat GetFormat() const { return Format; }
  bool GetHeaderValid() const { return HeaderValid; }
  bool GetHasEndHeader() const { return HasEndHeader; }
  int32_t GetVertexCount() const { return VertexCount; }
  int32_t GetFaceCount() const { return FaceCount; }
  int64_t GetBodyOffset() const { return BodyOffset; }
  const std::vector<TPlyElement>& GetElements() const { return Elements; }
  const std::vector<std::string>& GetTextureFiles() const { return TextureFiles; }
  bool GetHasVertexColors() const { return HasVertexColors; }
  bool GetHasFaceColors() const { return HasFaceColors; }
  bool GetHasVertexTexCoords() const { return HasVertexTexCoords; }
  bool GetHasFaceTexCoords() const { return HasFaceTexCoords; }
  bool GetHasVertexTexNumber() const { return HasVertexTexNumber; }
  bool GetHasFaceTexNumber() const { return HasFaceTexNumber; }
  // Read so far, for progress.
  int64_t GetPosition() const;
  int64_t GetStreamSize() const { return StreamSize; }

private:
  enum class TLineKind { Other, Format, Comment, Element, Property, EndHeader };
  TLineKind ReadTokens(std::vector<std::string>& words);
  void ParseElement(const std::vector<std::string>& words, std::vector<std::string>& next,
                    TLineKind& nextKind);
  void FinishElement(TPlyElement& element, bool first);
  double ReadBinaryValue(TPlyValueType type);

  TStream& Stream;
  TBufferedASCIIReader TextReader;
  std::unique_ptr<TBufferedStreamReader> BinaryReader;
  TPlyFormat Format = TPlyFormat::Ascii;
  int32_t VertexCount = 0;
  int32_t FaceCount = 0;
  int64_t BodyOffset = 0;
  int64_t StreamSize = 0;
  std::vector<TPlyElement> Elements;
  std::vector<std::string> TextureFiles;
  bool HasVertexTexCoords = false;
  bool HasFaceTexCoords = false;
  bool HasVertexColors = false;
  bool HasFaceColors = false;
  bool HasVertexTexNumber = false;
  bool HasFaceTexNumber = false;
  bool HeaderValid = false;
  bool HasEndHeader = false;
};
