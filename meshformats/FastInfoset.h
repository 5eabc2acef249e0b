// Fast Infoset (the binary XML of ISO/IEC 24824-1), as far as binary X3D needs it: elements with
// attributes, no namespaces, no initial vocabulary. Names go into the dynamic tables and are
// written by index from their second use; integer and float lists use the built-in "int" and
// "float" encoding algorithms, other values are UTF-8 text. The reader also takes the "short",
// "double", "boolean" and "cdata" algorithms, comments, processing instructions and character
// content (skipped); UTF-16 strings, restricted alphabets and other algorithms raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TStream;

// An attribute value as the infoset carries it: text, or a list of one encoding algorithm.
struct TInfosetValue {
  enum class TKind : uint8_t { Text, Ints, Floats };
  TKind Kind = TKind::Text;
  std::string Text;
  std::vector<int32_t> Ints;
  std::vector<float> Floats;

  // The value as the XML encoding writes it: numbers in shortest round-trip form, separated by
  // single blanks, independent of the locale.
  std::string ToText() const;
};

void AppendInfosetNumber(std::string& text, int32_t value);
void AppendInfosetNumber(std::string& text, float value);

using TInfosetAttributes = std::vector<std::pair<std::string, TInfosetValue>>;

// Writes one document to the stream as it goes; Finish completes it.
class TFastInfosetWriter {
public:
  explicit TFastInfosetWriter(TStream& stream);
  ~TFastInfosetWriter();
  TFastInfosetWriter(const TFastInfosetWriter&) = delete;
  TFastInfosetWriter& operator=(const TFastInfosetWriter&) = delete;

  void StartElement(const std::string& name, const TInfosetAttributes& attributes);
  void EndElement();
  // Ends the open elements and the document and flushes; a stream that takes no more raises.
  void Finish();

private:
  void WriteByte(uint8_t value);
  void WriteTermination();
  void FlushPendingTermination();
  void WriteIdentifier(const std::string& name);
  void WriteValue(const TInfosetValue& value);
  void Flush();

  TStream& Stream;
  std::string Buffer;
  bool PendingTermination = false;
  int32_t Depth = 0;
  // Names seen so far with their table index (from 1): local names, element and attribute names.
  std::unordered_map<std::string, uint32_t> LocalNames, ElementNames, AttributeNames;
};

// Reads a document held in memory (which must outlive the reader). Malformed or unsupported
// input raises "invalid fast infoset document" or "unsupported fast infoset feature: <what>".
class TFastInfosetReader {
public:
  enum class TEvent { StartElement, EndElement, End };
  explicit TFastInfosetReader(std::string_view data);

  // The leading bytes of a Fast Infoset document.
  static bool HasSignature(std::string_view data);

  TEvent Next();
  const std::string& GetName() const { return Name; }
  const TInfosetAttributes& GetAttributes() const { return Attributes; }

private:
  uint8_t Peek() const;
  uint8_t Take();
  std::string_view TakeBytes(uint64_t count);
  uint32_t ReadIndexSecondBit(uint8_t first);
  uint32_t ReadIndexThirdBit(uint8_t first);
  uint32_t ReadIndexFourthBit(uint8_t first);
  uint64_t ReadLengthSecondBit(uint8_t first);
  uint64_t ReadLengthFifthBit(uint8_t first);
  uint64_t ReadLengthSeventhBit(uint8_t first);
  std::string ReadIdentifier(std::vector<std::string>& table);
  const std::string& TableEntry(const std::vector<std::string>& table, uint32_t index) const;
  TInfosetValue ReadValue();
  TInfosetValue DecodeAlgorithm(uint32_t algorithm, std::string_view bytes) const;
  void SkipCharacterChunk(uint8_t first);
  void SkipComment();
  void SkipProcessingInstruction();
  void ReadHeader();
  // After an element's attributes or children: true when a termination ends the list here.
  bool AtTermination();

  std::string_view Data;
  size_t Pos = 0;
  bool HalfTermination = false;
  bool HeaderRead = false;
  bool Done = false;
  int32_t Depth = 0;
  std::string Name;
  TInfosetAttributes Attributes;
  std::vector<std::string> LocalNames, ElementNames, AttributeNames, AttributeValues, Chunks,
      OtherStrings;
  std::vector<TInfosetValue> AttributeValueRecords;
};
