// The XML document model with its own lenient scanner: element names may start with a digit
// ("<6>"), only the five predefined entities and numeric character references are expanded,
// and nothing outside the text (DTDs, external entities) is ever read.
#include "foundation/XmlNode.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"

namespace {

// Deeper documents are rejected, so that reading, writing, copying and freeing a tree never
// exhaust the stack.
constexpr size_t kMaxDepth = 512;
// Used in both directions: DecodeUTF8 returns it for a bad byte, and AppendCharacter writes it in
// UTF-8 mode for a reference that names no character.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// As it never returns, a function such as SkipDeclaration may end with a call to it and no return
// value.
[[noreturn]] void ParseError() { throw EKorvane("xml parse error"); }

std::string NotFound(const std::string& name) { return "Value " + name + " not found"; }

// Puts six bits into each trailing byte: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
// Nothing is checked here, so the caller must rule out surrogates and values beyond 0x10FFFF
// first, as AppendCharacter does.
void AppendUTF8(std::string& text, uint32_t codePoint) {
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | (codePoint >> 6));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += static_cast<char>(0xE0 | (codePoint >> 12));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (codePoint >> 18));
    text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The code point of the UTF-8 sequence at text[i], advancing i; a byte that starts no valid
// sequence (stray, overlong, surrogate, beyond U+10FFFF) gives U+FFFD and advances by one.
uint32_t DecodeUTF8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length;
  uint32_t codePoint;
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacementCharacter;
  }
  // Tested before the loop, so that a sequence cut short by the end of the text is not read past
  // that end.
  if (i + length > text.size()) {
    ++i;
    return kReplacementCharacter;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacementCharacter;
    }
    // Six more bits from each trailing byte: 0xE2 0x82 0xAC goes from 0x2 through 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // The bytes 0xC0 0x80 decode to 0, below the minimum 0x80 of their length, and are refused as
  // overlong; the second byte then gives a U+FFFD of its own on the next call.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++i;
    return kReplacementCharacter;
  }
  i += length;
  return codePoint;
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every run of white space as one blank, none at either end.
std::string NormaliseWhiteSpace(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  for (const char c : text) {
    if (IsWhite(c)) {
      // White space before the first kept character sets nothing, and a blank still pending at the
      // end is dropped: "  a \n b " gives "a b".
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) out += ' ';
      pendingBlank = false;
      out += c;
    }
  }
  return out;
}

// Expands the five predefined entities and numeric character references of a text. A
// reference to a whole code point gives its UTF-8 bytes (utf8) or its byte, 0xBF from 256 up
// (8-bit text). A pair of references to UTF-16 surrogates, as older files hold for characters
// beyond U+FFFF, gives the one character they encode. Anything else after '&' stays as it is.
class TReferenceExpander {
public:
  explicit TReferenceExpander(bool utf8) : UTF8(utf8) {}

  // Makes a single pass and does not look again at what it has appended, so "&amp;lt;" gives
  // "&lt;" and not "<".
  std::string Expand(std::string_view text) const {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      const size_t amp = text.find('&', i);
      out.append(text.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
      if (amp == std::string_view::npos) break;
      i = amp;
      // A '&' that starts no reference is copied as it is, which also moves i on, so the loop
      // cannot stall on it.
      if (!ExpandOne(text, i, out)) out += text[i++];
    }
    return out;
  }

private:
  // At text[i] == '&': appends the expansion and moves past the reference; false when there is
  // no reference to expand.
  bool ExpandOne(std::string_view text, size_t& i, std::string& out) const {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    for (const auto& [entity, character] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += character;
        i += entity.size();
        return true;
      }
    }
    uint32_t value;
    size_t end;
    if (!ParseCharacterReference(text, i, value, end)) return false;
    i = end;
    if (value >= 0xD800 && value <= 0xDBFF) {
      uint32_t low;
      if (ParseCharacterReference(text, i, low, end) && low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: "&#xD83D;&#xDE00;" gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        // Only a matching low half is consumed. Otherwise i stays just behind the first reference,
        // whose lone surrogate AppendCharacter replaces, and Expand takes up what follows on its
        // next turn.
        i = end;
      }
    }
    AppendCharacter(value, out);
    return true;
  }

  // "&#digits;" or "&#xhex;" at text[i]; values beyond U+10FFFF are kept as 0x110000.
  static bool ParseCharacterReference(std::string_view text, size_t i, uint32_t& value, size_t& end) {
    if (text.substr(i, 2) != "&#") return false;
    i += 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t start = i;
    value = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        break;
      }
      // Capped at each digit: 0x110000 * 16 + 15 still fits in 32 bits, and a value at the cap
      // stays there, so a reference with a very long run of digits cannot wrap round to a valid
      // code point.
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    // At least one digit and the closing ';' are required, so "&#;", "&#x;" and "&#65" without its
    // semicolon stay plain text. The caller may use end only after a true result.
    if (i == start || i >= text.size() || text[i] != ';') return false;
    end = i + 1;
    return true;
  }

  void AppendCharacter(uint32_t value, std::string& out) const {
    // Zero counts as no character too, so "&#0;" cannot put a zero byte into the text.
    const bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (UTF8) {
      AppendUTF8(out, valid ? value : kReplacementCharacter);
    } else {
      out += static_cast<char>(valid && value < 256 ? value : 0xBF);
    }
  }

  bool UTF8;
};

}  // namespace

// The event scanner over a zero-terminated document text. Markup that cannot be read raises
// "xml parse error"; declarations, comments, processing instructions, document types and
// CDATA sections are passed over.
class TXmlScanner {
public:
  // The order must match TXmlEventScanner::TEvent, because events are cast from one to the other
  // by number.
  enum class TEvent { StartTag, EmptyTag, EndTag, Content, End };

  TXmlScanner(std::string_view text, bool utf8) : Text(text), Expander(utf8) {}

  // Sets only the members that belong to the event: Name and Attributes for a start or empty tag,
  // Name for an end tag, Content for text; the others keep what an earlier event left. No EndTag
  // follows an EmptyTag. Once the text is used up, each further call returns End again.
  TEvent Next() {
    for (;;) {
      if (Pos >= Text.size()) return TEvent::End;
      if (Text[Pos] != '<') {
        const size_t end = std::min(Text.find('<', Pos), Text.size());
        // Folding comes before expansion, so the line feed of "a&#10;b" survives while a raw one
        // becomes a blank. Text of white space alone gives no event, which keeps the layout
        // between tags out of the content.
        const std::string normal = NormaliseWhiteSpace(Text.substr(Pos, end - Pos));
        Pos = end;
        if (normal.empty()) continue;
        Content = Expander.Expand(normal);
        return TEvent::Content;
      }
      // SkipDeclaration must come last, as it accepts whatever starts with "<!": given the comment
      // "<!-- a>b -->", it would stop at the first '>' and leave " b -->" to be read as content.
      if (Skip("<?", "?>") || Skip("<!--", "-->") || Skip("<![CDATA[", "]]>") || SkipDeclaration()) continue;
      if (Text.substr(Pos, 2) == "</") {
        Pos += 2;
        Name = ReadName();
        SkipWhite();
        Expect('>');
        return TEvent::EndTag;
      }
      ++Pos;
      Name = ReadName();
      Attributes.clear();
      // When the text ends inside a tag, neither closing test matches and ReadName raises on the
      // empty name, so the loop ends for cut text too.
      for (;;) {
        SkipWhite();
        if (Text.substr(Pos, 1) == ">") {
          ++Pos;
          return TEvent::StartTag;
        }
        if (Text.substr(Pos, 2) == "/>") {
          Pos += 2;
          return TEvent::EmptyTag;
        }
        std::string attributeName = ReadName();
        SkipWhite();
        Expect('=');
        SkipWhite();
        Attributes.emplace_back(std::move(attributeName), ReadQuoted());
      }
    }
  }

  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Content;

private:
  static bool IsNameCharacter(char c) {
    // '/' and '=' end a name, so "<a/>" reads as "a" with "/>" left over, and "x=" reads as "x".
    return !IsWhite(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '&';
  }

  // Names are lenient: any run of characters that cannot end a name ("6", "11", "a:b").
  std::string ReadName() {
    const size_t start = Pos;
    while (Pos < Text.size() && IsNameCharacter(Text[Pos])) ++Pos;
    // A leading '!' or '?' marks markup that belongs to the skipped constructs, not a name;
    // elsewhere in a name both are accepted.
    if (Pos == start || Text[start] == '!' || Text[start] == '?') ParseError();
    return std::string(Text.substr(start, Pos - start));
  }

  std::string ReadQuoted() {
    if (Pos >= Text.size() || (Text[Pos] != '"' && Text[Pos] != '\'')) ParseError();
    const char quote = Text[Pos++];
    // Only the same kind of quote ends the value, so it may hold the other kind as well as '<' and
    // '>'. Its white space is kept as it stands, unlike that of content.
    const size_t end = Text.find(quote, Pos);
    if (end == std::string_view::npos) ParseError();
    std::string value = Expander.Expand(Text.substr(Pos, end - Pos));
    Pos = end + 1;
    return value;
  }

  void SkipWhite() {
    while (Pos < Text.size() && IsWhite(Text[Pos])) ++Pos;
  }

  void Expect(char c) {
    if (Pos >= Text.size() || Text[Pos] != c) ParseError();
    ++Pos;
  }

  // Passes over a construct from its opening to its closing text.
  bool Skip(std::string_view open, std::string_view close) {
    if (Text.substr(Pos, open.size()) != open) return false;
    const size_t end = Text.find(close, Pos + open.size());
    if (end == std::string_view::npos) ParseError();
    Pos = end + close.size();
    return true;
  }

  // "<!DOCTYPE …>" and other declarations, with a bracketed internal subset and quoted texts;
  // nothing in them is used.
  bool SkipDeclaration() {
    if (Text.substr(Pos, 2) != "<!") return false;
    // Only a '>' outside the brackets ends the declaration: in "<!DOCTYPE a [<!ELEMENT b ANY>]>"
    // the first '>' is met at depth 1 and passed over, the second at depth 0.
    int brackets = 0;
    for (Pos += 2; Pos < Text.size(); ++Pos) {
      const char c = Text[Pos];
      if (c == '"' || c == '\'') {
        const size_t end = Text.find(c, Pos + 1);
        if (end == std::string_view::npos) ParseError();
        // Jumps to the closing quote, so brackets and '>' inside a quoted text are not counted.
        Pos = end;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        ++Pos;
        return true;
      }
    }
    ParseError();
  }

  std::string_view Text;
  size_t Pos = 0;
  TReferenceExpander Expander;
};

TXmlEventScanner::TXmlEventScanner(std::string_view text, bool utf8)
    : Scanner(std::make_unique<TXmlScanner>(text, utf8)) {}
// Defined here, where TXmlScanner is a complete type, as unique_ptr needs for deleting it; the
// header only declares that class.
TXmlEventScanner::~TXmlEventScanner() = default;

TXmlEventScanner::TEvent TXmlEventScanner::Next() { return static_cast<TEvent>(Scanner->Next()); }
// This and the two getters below return references into the scanner, whose contents later calls of
// Next overwrite; copy what must last longer.
const std::string& TXmlEventScanner::GetName() const { return Scanner->Name; }
const std::string& TXmlEventScanner::GetContent() const { return Scanner->Content; }
const std::vector<std::pair<std::string, std::string>>& TXmlEventScanner::GetAttributes() const {
  return Scanner->Attributes;
}

namespace {

// Reads up to byteCount bytes from the stream's position in pieces, so that a count larger
// than the data allocates no more than the data; the text ends at the first zero byte.
std::string ReadText(TStream& stream, int64_t byteCount) {
  std::string text;
  constexpr int64_t kPiece = 1 << 20;
  while (byteCount > 0) {
    const int64_t want = std::min(byteCount, kPiece);
    const size_t old = text.size();
    text.resize(old + static_cast<size_t>(want));
    // A negative result counts as nothing read. A piece shorter than asked for is taken as the end
    // of the data.
    const int64_t got = std::max<int64_t>(stream.Read(text.data() + old, want), 0);
    text.resize(old + static_cast<size_t>(got));
    if (got < want) break;
    byteCount -= got;
  }
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

TXMLNode::TXMLNode(const TXMLNode& other) { Assign(other); }

// FindChild, WriteXML and Assign reach children through this and GetChildCount, both virtual, so
// an override of the pair changes what those see.
TXMLNode* TXMLNode::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Children[static_cast<size_t>(index)].get();
}

int TXMLNode::GetChildCount() const { return static_cast<int>(Children.size()); }

TXMLNode* TXMLNode::FindChild(const std::string& name, bool raiseIfMissing) const {
  // Searches from the back, so that the child added last wins among several of one name.
  for (int i = GetChildCount() - 1; i >= 0; --i) {
    TXMLNode* child = GetChild(i);
    if (child->Name == name) return child;
  }
  if (raiseIfMissing) throw EKorvane(NotFound(name));
  return nullptr;
}

// The new element belongs to this one. The pointer stays valid when more children are added,
// because the list holds pointers and growing it moves no element.
TXMLNode* TXMLNode::AddChild(const std::string& name) {
  Children.push_back(std::make_unique<TXMLNode>());
  Children.back()->Name = name;
  return Children.back().get();
}

TXMLNode* TXMLNode::GetOrAddChild(const std::string& name) {
  TXMLNode* child = FindChild(name, false);
  return child != nullptr ? child : AddChild(name);
}

// The default stands in only for a missing child; a child with an empty value gives the empty
// text.
std::string TXMLNode::ReadString(const std::string& name, const std::string& defaultValue) const {
  const TXMLNode* child = FindChild(name, false);
  return child != nullptr ? child->Value : defaultValue;
}

std::string TXMLNode::ReadValue(const std::string& name) const { return FindChild(name, true)->Value; }

int32_t TXMLNode::ReadInteger(const std::string& name) const { return StrToInt(ReadValue(name)); }

int32_t TXMLNode::ReadIntegerDefault(const std::string& name, int32_t defaultValue) const {
  // The default travels as text through the same conversion as a stored value. A child that exists
  // but is empty therefore goes to StrToInt as empty text and does not fall back to the default.
  return StrToInt(ReadString(name, IntToStr(defaultValue)));
}

double TXMLNode::ReadFloat(const std::string& name) const {
  double value = 0;
  return TryStrToFloat(ReadValue(name), value) ? value : 0;
}

double TXMLNode::ReadFloatDefault(const std::string& name, double defaultValue) const {
  return StrToFloat(ReadString(name, FloatToStr(defaultValue)));
}

// Reads into locals first, so x, y and z are untouched when the vector or one of its components is
// missing.
void TXMLNode::ReadVector(const std::string& name, float& x, float& y, float& z) const {
  double dx, dy, dz;
  ReadVectorDouble(name, dx, dy, dz);
  x = static_cast<float>(dx);
  y = static_cast<float>(dy);
  z = static_cast<float>(dz);
}

// Assigns one component after another: if "Y" is missing, x has already been changed when the
// exception leaves.
void TXMLNode::ReadVectorDouble(const std::string& name, double& x, double& y, double& z) const {
  const TXMLNode* vector = FindChild(name, true);
  x = vector->ReadFloat("X");
  y = vector->ReadFloat("Y");
  z = vector->ReadFloat("Z");
}

void TXMLNode::WriteText(const std::string& name, const std::string& text) { GetOrAddChild(name)->Value = text; }

void TXMLNode::WriteString(const std::string& name, const std::string& text, bool unique) {
  (unique ? GetOrAddChild(name) : AddChild(name))->Value = text;
}

void TXMLNode::WriteInteger(const std::string& name, int32_t value) { GetOrAddChild(name)->Value = IntToStr(value); }

void TXMLNode::WriteFloat(const std::string& name, double value) { GetOrAddChild(name)->Value = FloatToStr(value); }

void TXMLNode::WriteVector(const std::string& name, float x, float y, float z) {
  // An existing vector is reused and its components overwritten, so writing the same name twice
  // leaves one child.
  TXMLNode* vector = GetOrAddChild(name);
  vector->WriteFloat("X", x);
  vector->WriteFloat("Y", y);
  vector->WriteFloat("Z", z);
}

void TXMLNode::SetAttribute(const std::string& name, const std::string& value) { Attributes.Put(name, value); }

void TXMLNode::Assign(const TXMLNode& other) {
  Name = other.Name;
  Value = other.Value;
  // The count is fixed before the first child is appended, so the loop also ends when an element
  // is assigned to itself; its children are then doubled.
  const int count = other.GetChildCount();
  for (int i = 0; i < count; ++i) Children.push_back(std::make_unique<TXMLNode>(*other.GetChild(i)));
  // Attributes are gathered first and stored afterwards, so the map is not changed while it is
  // being walked, even when other is this element.
  std::vector<std::pair<std::string, std::string>> attributes;
  for (auto* node = other.Attributes.First(); node != nullptr; other.Attributes.MoveNext(node))
    attributes.emplace_back(node->Item.Key, node->Item.Value);
  for (const auto& [key, value] : attributes) Attributes.Put(key, value);
}

void TXMLNode::WriteXML(std::vector<std::string>& lines, int level, bool utf8, bool indent) const {
  const std::string tabs = indent ? std::string(static_cast<size_t>(std::max(level, 0)), '\t') : "";
  const int childCount = GetChildCount();
  // Used only for elements with attributes; one without attributes or children is written as a
  // start and end tag round its value.
  const std::string close = childCount > 0 ? ">" : "/>";
  if (Attributes.Count == 0) {
    if (childCount == 0) {
      lines.push_back(tabs + "<" + Name + ">" + EscapeXMLText(Value, utf8) + "</" + Name + ">");
      return;
    }
    lines.push_back(tabs + "<" + Name + ">");
  } else {
    // One or two attributes share the tag's line. From three up each gets a line of its own, one
    // tab deeper: "<N", then a="1", b="2" and c="3">, the tag's closing text ending the last.
    const bool oneLine = Attributes.Count < 3;
    std::string line = tabs + "<" + Name;
    for (auto* node = Attributes.First(); node != nullptr; Attributes.MoveNext(node)) {
      if (!oneLine) {
        lines.push_back(line);
        line = tabs + "\t";
      } else {
        line += " ";
      }
      line += node->Item.Key + "=\"" + EscapeXMLText(node->Item.Value, utf8) + "\"";
    }
    lines.push_back(line + close);
    // The "/>" has already closed the element, so no end tag may follow.
    if (childCount == 0) return;
  }
  for (int i = 0; i < childCount; ++i) GetChild(i)->WriteXML(lines, level + 1, utf8, indent);
  lines.push_back(tabs + "</" + Name + ">");
}

std::string EscapeXMLText(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // In UTF-8 mode c is a whole code point, otherwise one byte. The bytes 0xC3 0xA9 thus give
    // "&#233;" in the first case and "&#195;&#169;" in the second, and reading in the same mode
    // restores them.
    const uint32_t c = utf8 ? DecodeUTF8(text, i) : static_cast<unsigned char>(text[i++]);
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // As references: a reader folds the white space of element text, and the lines of a
      // multi-line text would come back as one.
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      default:
        // Characters below 32 that have no case above, tabs among them, match neither branch and
        // vanish from the output.
        if (c >= 128) {
          out += "&#" + std::to_string(c) + ";";
        } else if (c >= 32) {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

TXMLFile::TXMLFile(bool utf8) : Root(std::make_unique<TXMLNode>()), UTF8(utf8) { Root->Name = "root"; }

// Drives the scanner over the text and keeps the chain of open elements in a stack: a start tag is
// placed under the top and pushed, an end tag pops, content goes to the top. Root stays null until
// the first element is placed, which is how a second root is recognised.
TXMLFile::TXMLFile(TStream& stream, int64_t byteCount, bool attributesAsChildren, bool utf8) : UTF8(utf8) {
  const std::string text = ReadText(stream, byteCount);
  // The scanner only views text, so text must stay alive and unchanged until parsing ends.
  TXmlScanner scanner(text, utf8);
  // Plain pointers to elements the tree already owns, outermost first; they stay valid because
  // placing an element moves only its owning pointer.
  std::vector<TXMLNode*> open;
  auto newElement = [&]() {
    auto element = std::make_unique<TXMLNode>();
    element->Name = scanner.Name;
    for (const auto& [name, value] : scanner.Attributes) {
      if (attributesAsChildren) {
        // These children come before any nested elements, so a nested element with an attribute's
        // name is the one FindChild returns. A repeated attribute overwrites the child made for
        // the first.
        element->WriteString(name, value, true);
      } else {
        element->SetAttribute(name, value);
      }
    }
    return element;
  };
  // Appends to the open element, or becomes the one root.
  auto place = [&](std::unique_ptr<TXMLNode> element) {
    // Taken before the move, which leaves element empty.
    TXMLNode* placed = element.get();
    if (!open.empty()) {
      open.back()->Children.push_back(std::move(element));
    } else if (Root == nullptr) {
      Root = std::move(element);
    } else {
      ParseError();
    }
    return placed;
  };
  for (;;) {
    switch (scanner.Next()) {
      case TXmlScanner::TEvent::StartTag:
        // With 512 elements open, a further start tag is refused before its element is built.
        if (open.size() >= kMaxDepth) ParseError();
        open.push_back(place(newElement()));
        break;
      case TXmlScanner::TEvent::EmptyTag:
        // Not pushed, as the scanner sends no end tag for it.
        place(newElement());
        break;
      case TXmlScanner::TEvent::EndTag:
        // End tags must match in reverse order, byte for byte: "<a><b></a>" fails here because b
        // is still on top.
        if (open.empty() || open.back()->Name != scanner.Name) ParseError();
        open.pop_back();
        break;
      case TXmlScanner::TEvent::Content:
        // White space round the root raises nothing, since the scanner reports no event for it.
        if (open.empty()) ParseError();
        // Text broken up by child elements or comments is joined with nothing between:
        // "<a>x<b/>y</a>" gives a the value "xy".
        open.back()->Value += scanner.Content;
        break;
      case TXmlScanner::TEvent::End:
        // A text that ends inside an element was cut short.
        if (!open.empty()) ParseError();
        if (Root == nullptr) {
          Root = std::make_unique<TXMLNode>();
          Root->Name = "root";
        }
        return;
    }
  }
}

void TXMLFile::WriteToStrings(std::vector<std::string>& lines, bool indent) const {
  Root->WriteXML(lines, 0, UTF8, indent);
}

void TXMLFile::SaveToStream(TStream& stream, bool indent) const {
  std::vector<std::string> lines;
  WriteToStrings(lines, indent);
  // The whole document is put together in memory and handed to the stream in one write.
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  stream.WriteString(text);
}

void TXMLFile::SaveToFile(const std::string& fileName, bool indent) const {
  TReplacingFileStream file(fileName);
  SaveToStream(file, indent);
  // Reached only when everything before it succeeded; an exception while writing skips it, and the
  // file is not replaced.
  file.finish();
}
