// The XML layer of korvane: every XML persistence builds a tree of TXMLNode elements, writes it
// through TXMLFile and reads files back into the same tree. Typed helpers keep integers, floats
// and vectors as child elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/StringMapRBTree.h"

class TStream;

class TXMLNode {
public:
  TXMLNode() = default;
  // A deep copy (CreateCopy).
  TXMLNode(const TXMLNode& other);
  TXMLNode& operator=(const TXMLNode&) = delete;
  virtual ~TXMLNode() = default;

  std::string Name;
  std::string Value;

  // Raises "List index out of bounds (<index>)" for a bad index.
  virtual TXMLNode* GetChild(int index) const;
  virtual int GetChildCount() const;

  // The child of that name, the last of several; none: nullptr, or with raiseIfMissing the
  // exception "Value <name> not found". Names compare byte by byte.
  TXMLNode* FindChild(const std::string& name, bool raiseIfMissing) const;
  TXMLNode* AddChild(const std::string& name);
  TXMLNode* GetOrAddChild(const std::string& name);

  std::string ReadString(const std::string& name, const std::string& defaultValue) const;
  // Raises "Value <name> not found" for a missing child.
  std::string ReadValue(const std::string& name) const;
  // Bad text raises EConvertError.
  int32_t ReadInteger(const std::string& name) const;
  int32_t ReadIntegerDefault(const std::string& name, int32_t defaultValue) const;
  // A missing child raises; bad text reads as 0.
  double ReadFloat(const std::string& name) const;
  // A missing child gives the default; bad text raises EConvertError.
  double ReadFloatDefault(const std::string& name, double defaultValue) const;
  // The children "X", "Y" and "Z" of the named child, each read with ReadFloat.
  void ReadVector(const std::string& name, float& x, float& y, float& z) const;
  void ReadVectorDouble(const std::string& name, double& x, double& y, double& z) const;

  void WriteText(const std::string& name, const std::string& text);
  // unique: the text goes into the existing child of that name; otherwise a new child is added.
  void WriteString(const std::string& name, const std::string& text, bool unique);
  void WriteInteger(const std::string& name, int32_t value);
  // In FloatToStr's general format: 2, 0.5, 1.5E20.
  void WriteFloat(const std::string& name, double value);
  void WriteVector(const std::string& name, float x, float y, float z);

  void SetAttribute(const std::string& name, const std::string& value);
  // Attributes in the map's order (case-sensitive alphabetical).
  const TStringMapRBTree& GetAttributes() const { return Attributes; }

  // Copies name and value and appends deep copies of the other's children and attributes;
  // what this element already holds stays.
  void Assign(const TXMLNode& other);

  // Appends the element and its subtree as text lines, indented by level tabs when indent is
  // set. The value of an element with children or attributes is not written.
  void WriteXML(std::vector<std::string>& lines, int level, bool utf8, bool indent) const;

private:
  friend class TXMLFile;
  std::vector<std::unique_ptr<TXMLNode>> Children;
  TStringMapRBTree Attributes;
};

// The text escaped for element content and attribute values, as pure 7-bit text: the four
// markup characters as entities, CR and LF as references (so that the lines of a text survive
// the reader's folding of white space), other control characters dropped, every
// character from 128 up as a decimal reference of its code point (UTF-8 text) or of its byte.
std::string EscapeXMLText(const std::string& text, bool utf8);

class TXMLFile {
public:
  // An empty document whose root element is named "root".
  explicit TXMLFile(bool utf8);
  // Parses byteCount bytes from the stream's position (fewer when the stream or the text ends
  // first). Attributes become child elements when attributesAsChildren is set. Malformed text
  // raises "xml parse error"; a text without elements gives an empty root named "root".
  TXMLFile(TStream& stream, int64_t byteCount, bool attributesAsChildren, bool utf8);

  std::unique_ptr<TXMLNode> Root;

  void WriteToStrings(std::vector<std::string>& lines, bool indent) const;
  // The lines, each followed by CR LF; a write the stream does not take raises EWriteError.
  void SaveToStream(TStream& stream, bool indent) const;
  // Replaces the file only once it is completely written.
  void SaveToFile(const std::string& fileName, bool indent) const;

private:
  bool UTF8;
};

// Event-style scanning of a document held in memory, for readers that keep no tree: start,
// empty-element and end tags and normalised text content in document order. Malformed markup
// raises "xml parse error". The text must outlive the scanner.
class TXmlEventScanner {
public:
  enum class TEvent { StartTag, EmptyTag, EndTag, Content, End };
  TXmlEventScanner(std::string_view text, bool utf8);
  ~TXmlEventScanner();
  TEvent Next();
  // The tag name of the last tag event, the text of the last content event.
  const std::string& GetName() const;
  const std::string& GetContent() const;
  // The attributes of the last start or empty-element tag, in document order, values expanded.
  const std::vector<std::pair<std::string, std::string>>& GetAttributes() const;

private:
  std::unique_ptr<class TXmlScanner> Scanner;
};
