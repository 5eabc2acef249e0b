// VRML 2.0 scene reading: tokens, field values and the node tree.
#include "meshformats/VRMLScene.h"

#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "meshformats/VRMLException.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>

namespace {

constexpr int32_t MaxTokenLength = 1024;
// Deeper nesting of node bodies is refused rather than risking the stack.
constexpr int32_t MaxDepth = 200;
constexpr std::string_view Spaces = "\t\n\r ";
// A comma or a closing bracket or brace never belongs to a name: "USE S]" names S and ends
// its list.
constexpr std::string_view WordEnds = "\t\n\r [{,]}";
constexpr std::string_view ItemEnds = "\t\n\r ,]";

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= 32) ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

float ToFloat(const std::string& token) { return static_cast<float>(StrToFloat(Trim(token))); }

TVRMLNodeKind KindOf(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, TVRMLNodeKind> Kinds[] = {
      {"transform", vnkTransform},   {"material", vnkMaterial},
      {"collision", vnkCollision},   {"group", vnkGroup},
      {"shape", vnkShape},           {"switch", vnkSwitch},
      {"appearance", vnkAppearance}, {"indexedfaceset", vnkIndexedFaceSet},
      {"color", vnkColor},           {"normal", vnkNormal},
      {"coordinate", vnkCoordinate}, {"texturecoordinate", vnkTextureCoordinate},
      {"imagetexture", vnkImageTexture}, {"lod", vnkLOD},
  };
  for (const auto& [name, kind] : Kinds) {
    if (type == name) return kind;
  }
  return vnkOther;
}

// Prototype expansions nest no deeper than this, and all of them together make at most the
// scene's allowance of bytes of text beyond four times the file's size: a prototype that uses
// itself, or instances that multiply, end the reading instead of the memory.
constexpr int32_t MaxExpansionDepth = 32;

// What follows "VRML import error" when a file passes one of the limits.
const std::string NodesTooDeep = ": nodes nested too deeply";
const std::string PrototypesTooDeep = ": prototypes nested too deeply";
const std::string ExpansionTooLarge = ": prototype instances expand to too much text";

// The node types of VRML 2.0 that a grouping node may hold and that hold no geometry: passed
// over without a word. Any other type the grammar does not read is named as left out.
bool HoldsNoGeometry(const std::string& type) {
  static const std::set<std::string> Types = {
      "Background",        "ColorInterpolator",      "CoordinateInterpolator",
      "CylinderSensor",    "DirectionalLight",       "Fog",
      "NormalInterpolator", "OrientationInterpolator", "PlaneSensor",
      "PointLight",        "PositionInterpolator",   "ProximitySensor",
      "ScalarInterpolator", "Script",                "Sound",
      "SphereSensor",      "SpotLight",              "TimeSensor",
      "TouchSensor",       "Viewpoint",              "VisibilitySensor",
      "WorldInfo",
  };
  return Types.count(type) > 0;
}

bool IsGroupingField(const std::string& field) {
  return field == "children" || field == "choice" || field == "level";
}

bool IsOpening(const std::string& token) { return token == "{" || token == "["; }
bool IsClosing(const std::string& token) { return token == "}" || token == "]"; }

// A stretch of a declaration's tokens: nested declarations are taken apart where they lie, not
// copied level by level.
using TTokens = std::span<const std::string>;

// The values of one field of that type from tokens[pos] on, pos moved past them; false for
// tokens that are no such value.
bool SkipFieldValue(TTokens tokens, size_t& pos, const std::string& type);

bool SkipBalanced(TTokens tokens, size_t& pos) {
  if (pos >= tokens.size() || !IsOpening(tokens[pos])) return false;
  int64_t depth = 0;
  do {
    if (IsOpening(tokens[pos])) ++depth;
    if (IsClosing(tokens[pos])) --depth;
    ++pos;
  } while (depth > 0 && pos < tokens.size());
  return depth == 0;
}

bool SkipNode(TTokens tokens, size_t& pos) {
  if (pos >= tokens.size()) return false;
  if (tokens[pos] == "NULL") {
    ++pos;
    return true;
  }
  if (tokens[pos] == "USE") {
    pos += 2;
    return pos <= tokens.size();
  }
  if (tokens[pos] == "DEF") pos += 2;
  if (pos >= tokens.size() || IsOpening(tokens[pos]) || IsClosing(tokens[pos])) return false;
  ++pos;
  return SkipBalanced(tokens, pos);
}

bool SkipSingleValue(TTokens tokens, size_t& pos, const std::string& type) {
  static const std::map<std::string, size_t> Counts = {
      {"SFBool", 1},  {"SFColor", 3}, {"SFFloat", 1}, {"SFInt32", 1},
      {"SFRotation", 4}, {"SFString", 1}, {"SFTime", 1}, {"SFVec2f", 2}, {"SFVec3f", 3},
  };
  if (type == "SFNode") return SkipNode(tokens, pos);
  size_t count = 0;
  if (type == "SFImage") {
    // Width, height and components, then one number per pixel.
    if (pos + 3 > tokens.size()) return false;
    int64_t width = 0, height = 0;
    try {
      width = StrToInt(tokens[pos]);
      height = StrToInt(tokens[pos + 1]);
    } catch (const std::exception&) {
      return false;
    }
    if (width < 0 || height < 0 || width * height > static_cast<int64_t>(tokens.size())) {
      return false;
    }
    count = 3 + static_cast<size_t>(width * height);
  } else {
    const auto found = Counts.find(type);
    if (found == Counts.end()) return false;
    count = found->second;
  }
  for (size_t i = 0; i < count; ++i, ++pos) {
    if (pos >= tokens.size() || IsOpening(tokens[pos]) || IsClosing(tokens[pos])) return false;
  }
  return true;
}

bool SkipFieldValue(TTokens tokens, size_t& pos, const std::string& type) {
  if (type.size() < 2 || (type[0] != 'S' && type[0] != 'M') || type[1] != 'F') return false;
  if (type[0] == 'S') return SkipSingleValue(tokens, pos, type);
  if (pos < tokens.size() && tokens[pos] == "[") return SkipBalanced(tokens, pos);
  return SkipSingleValue(tokens, pos, "S" + type.substr(1));
}

// Restores the reader and the source of the file after an expansion was read.
class TReaderSwap {
public:
  TReaderSwap(std::unique_ptr<TBufferedStreamReader>& source,
              std::unique_ptr<TVRMLSceneReader>& reader,
              std::unique_ptr<TBufferedStreamReader> otherSource,
              std::unique_ptr<TVRMLSceneReader> otherReader, int32_t& depth)
      : Source(source), Reader(reader), OtherSource(std::move(otherSource)),
        OtherReader(std::move(otherReader)), Depth(depth) {
    Swap();
    ++Depth;
  }
  ~TReaderSwap() {
    Swap();
    --Depth;
  }
  TReaderSwap(const TReaderSwap&) = delete;
  TReaderSwap& operator=(const TReaderSwap&) = delete;

private:
  void Swap() {
    std::swap(Source, OtherSource);
    std::swap(Reader, OtherReader);
  }

  std::unique_ptr<TBufferedStreamReader>& Source;
  std::unique_ptr<TVRMLSceneReader>& Reader;
  std::unique_ptr<TBufferedStreamReader> OtherSource;
  std::unique_ptr<TVRMLSceneReader> OtherReader;
  int32_t& Depth;
};

// Puts the scope of names back when an expansion was read, or raised.
class TScopeRestore {
public:
  TScopeRestore(TVRMLProto*& scope, TVRMLProto* outer) : Scope(scope), Outer(outer) {}
  ~TScopeRestore() { Scope = Outer; }
  TScopeRestore(const TScopeRestore&) = delete;
  TScopeRestore& operator=(const TScopeRestore&) = delete;

private:
  TVRMLProto*& Scope;
  TVRMLProto* Outer;
};

// Ends the recording of an expansion's names when it was read, or raised.
class TRecordingEnd {
public:
  template <class TList>
  explicit TRecordingEnd(TList& list) : Pop([&list] { list.pop_back(); }) {}
  ~TRecordingEnd() { Pop(); }
  TRecordingEnd(const TRecordingEnd&) = delete;
  TRecordingEnd& operator=(const TRecordingEnd&) = delete;

private:
  std::function<void()> Pop;
};

}  // namespace

const TVRMLProto::TField* TVRMLProto::FindField(const std::string& name) const {
  for (const TField& field : Interface) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

TVRMLSceneNode::TVRMLSceneNode(std::string fieldName, std::string typeName)
    : FieldName(std::move(fieldName)), TypeName(std::move(typeName)), Kind(KindOf(TypeName)) {}

TVRMLSceneNode* TVRMLSceneNode::GetChild(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Children[static_cast<size_t>(index)].get();
}

TVRMLSceneField* TVRMLSceneNode::GetField(int32_t index) const {
  if (index < 0 || index >= GetFieldCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Fields[static_cast<size_t>(index)].get();
}

TVRMLSceneNode* TVRMLSceneNode::FindChild(const std::string& typeName, bool followUse) const {
  for (const auto& child : Children) {
    if (child->TypeName != typeName) continue;
    return followUse && child->UseTarget != nullptr ? child->UseTarget : child.get();
  }
  return nullptr;
}

TVRMLSceneField* TVRMLSceneNode::FindField(const std::string& name) const {
  for (const auto& field : Fields) {
    if (field->Name == name) return field.get();
  }
  return nullptr;
}

TVRMLSceneReader::TVRMLSceneReader(TBufferedStreamReader& source, int32_t maxTokenLength)
    : Source(source), MaxTokenLength(maxTokenLength) {}

char TVRMLSceneReader::PeekChar() {
  if (HasPeeked) return PeekedChar;
  char c = 0;
  if (!Source.HasFailed() && Source.ReadExact(&c, 1) != 1) c = 0;
  HasPeeked = true;
  PeekedChar = c;
  return c;
}

char TVRMLSceneReader::ReadChar() {
  const char c = PeekChar();
  HasPeeked = false;
  return c;
}

void TVRMLSceneReader::SkipSpaces() {
  while (!AtEnd() && IsSpace(PeekChar())) ReadChar();
}

void TVRMLSceneReader::SkipLine() {
  while (!AtEnd() && PeekChar() != '\r' && PeekChar() != '\n') ReadChar();
  while (!AtEnd() && (PeekChar() == '\r' || PeekChar() == '\n')) ReadChar();
}

char TVRMLSceneReader::SkipSpacesAndComments() {
  for (;;) {
    if (AtEnd()) return 0;
    const char c = PeekChar();
    if (c == '#') {
      SkipLine();
    } else if (IsSpace(c)) {
      ReadChar();
    } else {
      return c;
    }
  }
}

std::string TVRMLSceneReader::ReadToken(std::string_view terminators, bool keep, bool comments) {
  std::string token;
  while (static_cast<int32_t>(token.size()) < MaxTokenLength) {
    const char c = PeekChar();
    if (comments && c == '#') {
      SkipLine();
      if (AtEnd()) break;
    } else if (terminators.find(c) != std::string_view::npos && c != 0) {
      if (!keep) ReadChar();
      break;
    } else {
      if (AtEnd()) break;
      token += c;
      ReadChar();
    }
  }
  return token;
}

std::string TVRMLSceneReader::ReadUntil(std::string_view terminators, bool keep) {
  return ReadToken(terminators, keep, true);
}

std::string TVRMLSceneReader::ReadUntilNoComments(std::string_view terminators, bool keep) {
  return ReadToken(terminators, keep, false);
}

std::string TVRMLSceneReader::ReadUntilChar(char terminator, bool keep) {
  return ReadToken(std::string_view(&terminator, 1), keep, true);
}

std::string TVRMLSceneReader::ReadListItem(char close, bool& more) {
  SkipSpacesAndComments();
  std::string item;
  while (static_cast<int32_t>(item.size()) < MaxTokenLength && !AtEnd() &&
         ItemEnds.find(PeekChar()) == std::string_view::npos) {
    item += ReadChar();
  }
  char c;
  do {
    if (PeekChar() == '#') SkipSpacesAndComments();
    c = ReadChar();
  } while (c != 0 && ItemEnds.find(c) != std::string_view::npos && c != close);
  if (c != 0 || !Source.HasFailed()) {
    HasPeeked = true;
    PeekedChar = c;
  }
  more = c != close;
  return item;
}

bool TVRMLSceneReader::SkipStringSeparators() {
  for (;;) {
    const char c = PeekChar();
    if (IsSpace(c)) {
      // Line breaks and TABs separate strings as a space does: multi-line url lists are common.
      SkipSpaces();
    } else if (c == '"') {
      ReadChar();
      return false;
    } else if (c == ',') {
      ReadChar();
    } else if (c == '#') {
      SkipLine();
    } else if (c == ']') {
      ReadChar();
      return true;
    } else {
      throw EVRMLException(1);
    }
  }
}

std::string TVRMLSceneReader::ReadQuotedString() {
  std::string text;
  bool closed = false;
  while (!closed && !AtEnd()) {
    char c = ReadChar();
    if (c == '"') {
      closed = true;
    } else {
      if (c == '\\') c = ReadChar();
      // A longer string keeps its first characters; the rest is read past, so that it is not
      // taken for statements.
      if (static_cast<int32_t>(text.size()) < MaxTokenLength) text += c;
    }
  }
  return text;
}

TVRMLScene::TVRMLScene(TStream& stream, const TVRMLGrammar& grammar, TProgressHandler* progress,
                       int64_t expansionAllowance)
    : Source(std::make_unique<TBufferedStreamReader>(stream, 65536)),
      Reader(std::make_unique<TVRMLSceneReader>(*Source, MaxTokenLength)),
      Grammar(grammar),
      StreamSize(stream.GetSize()),
      ExpansionAllowance(expansionAllowance),
      Progress(progress) {
  FileSource = Source.get();
  TextStart = Source->GetPosition();
  // A UTF-8 byte-order mark is dropped, so that the header after it is examined as usual.
  if (Reader->PeekChar() == '\xEF') {
    Reader->ReadChar();
    if (Reader->PeekChar() == '\xBB') {
      Reader->ReadChar();
      if (Reader->PeekChar() == '\xBF') {
        Reader->ReadChar();
        TextStart += 3;
      }
    }
  }
  while (ParseNodeBody(nullptr, nullptr, "")) {
  }
}

TVRMLScene::~TVRMLScene() = default;

TVRMLSceneNode* TVRMLScene::GetRootNode(int32_t index) const {
  if (index < 0 || index >= GetRootNodeCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return RootNodes[static_cast<size_t>(index)].get();
}

void TVRMLScene::ReportProgress() {
  if (Progress == nullptr || StreamSize <= 0) return;
  Percent = static_cast<int32_t>(FileSource->GetPosition() * 100 / StreamSize);
  if (Percent != ReportedPercent) {
    Progress->SetProgress(Percent, "");
    ReportedPercent = Percent;
  }
}

std::string TVRMLScene::ReadWord() { return Trim(Reader->ReadUntil(WordEnds, true)); }

void TVRMLScene::AddUnreadNode(const std::string& kind) {
  if (std::find(UnreadNodes.begin(), UnreadNodes.end(), kind) == UnreadNodes.end()) {
    UnreadNodes.push_back(kind);
  }
}

std::string TVRMLScene::ReadProtoToken() {
  char c = Reader->SkipSpacesAndComments();
  while (c == ',') {
    Reader->ReadChar();
    c = Reader->SkipSpacesAndComments();
  }
  if (AtEndOfInput()) return {};
  if (c == '{' || c == '}' || c == '[' || c == ']') {
    Reader->ReadChar();
    return std::string(1, c);
  }
  if (c == '"') {
    // Written again as it was: quoted, with its quotation marks and backslashes escaped.
    Reader->ReadChar();
    std::string token = "\"";
    for (const char k : Reader->ReadQuotedString()) {
      if (k == '"' || k == '\\') token += '\\';
      token += k;
    }
    return token + '"';
  }
  return Reader->ReadUntilNoComments("\t\n\r ,{}[]\"#", true);
}

bool TVRMLScene::ReadBalanced(const std::string& first, std::vector<std::string>& tokens) {
  if (!IsOpening(first)) return false;
  tokens.push_back(first);
  int64_t depth = 1;
  while (depth > 0) {
    std::string token = ReadProtoToken();
    if (token.empty()) throw EVRMLException(7);
    if (IsOpening(token)) ++depth;
    if (IsClosing(token)) --depth;
    tokens.push_back(std::move(token));
  }
  return true;
}

void TVRMLScene::ReadProtoDeclaration(bool external) {
  const std::string name = ReadProtoToken();
  std::vector<std::string> interfaceTokens, bodyTokens;
  if (!ReadBalanced(ReadProtoToken(), interfaceTokens)) return;
  const std::string next = ReadProtoToken();
  // An external prototype names the files of its body, one string or a list of them.
  if (external) {
    if (IsOpening(next)) ReadBalanced(next, bodyTokens);
  } else if (!ReadBalanced(next, bodyTokens)) {
    return;
  }
  if (name.empty() || IsOpening(name) || IsClosing(name)) return;
  AddProto(Scope != nullptr ? Scope->Nested : Protos, name,
           DeclareProto(interfaceTokens, bodyTokens, external, Scope, 0));
}

void TVRMLScene::AddProto(std::map<std::string, std::unique_ptr<TVRMLProto>>& scope,
                          const std::string& name, std::unique_ptr<TVRMLProto> proto) {
  std::unique_ptr<TVRMLProto>& entry = scope[name];
  if (entry != nullptr) Replaced.push_back(std::move(entry));
  entry = std::move(proto);
}

TVRMLProto* TVRMLScene::FindProto(const std::string& name) const {
  for (const TVRMLProto* scope = Scope; scope != nullptr; scope = scope->Outer) {
    const auto found = scope->Nested.find(name);
    if (found != scope->Nested.end()) return found->second.get();
  }
  const auto found = Protos.find(name);
  return found != Protos.end() ? found->second.get() : nullptr;
}

std::unique_ptr<TVRMLProto> TVRMLScene::DeclareProto(
    std::span<const std::string> interfaceTokens, std::span<const std::string> bodyTokens,
    bool external, TVRMLProto* outer, int32_t depth) {
  if (depth > MaxExpansionDepth) throw EVRMLException(4, PrototypesTooDeep);
  auto declared = std::make_unique<TVRMLProto>();
  TVRMLProto& proto = *declared;
  proto.External = external;
  proto.Outer = outer;
  // The interface: "[" { kind type name [default] } "]".
  size_t pos = 1;
  while (pos + 1 < interfaceTokens.size() && !proto.Broken) {
    const std::string& kind = interfaceTokens[pos];
    TVRMLProto::TField field;
    field.IsEvent = kind == "eventIn" || kind == "eventOut";
    if (!field.IsEvent && kind != "field" && kind != "exposedField") {
      proto.Broken = true;
      break;
    }
    if (pos + 3 >= interfaceTokens.size()) {
      proto.Broken = true;
      break;
    }
    field.Type = interfaceTokens[pos + 1];
    field.Name = interfaceTokens[pos + 2];
    pos += 3;
    if (!field.IsEvent && !external) {
      const size_t from = pos;
      if (!SkipFieldValue(interfaceTokens, pos, field.Type) || pos >= interfaceTokens.size()) {
        proto.Broken = true;
        break;
      }
      field.Default.assign(interfaceTokens.begin() + static_cast<std::ptrdiff_t>(from),
                           interfaceTokens.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    proto.Interface.push_back(std::move(field));
  }
  // The body: prototypes declared inside it and routes come before or after its first node,
  // which alone is what an instance stands for.
  pos = 1;
  while (!external && pos + 1 < bodyTokens.size()) {
    const std::string& token = bodyTokens[pos];
    if (token == "PROTO" || token == "EXTERNPROTO") {
      const bool nestedExternal = token == "EXTERNPROTO";
      if (pos + 2 >= bodyTokens.size()) break;
      const std::string nestedName = bodyTokens[pos + 1];
      pos += 2;
      const size_t interfaceStart = pos;
      if (!SkipBalanced(bodyTokens, pos)) break;
      const TTokens nestedInterface = bodyTokens.subspan(interfaceStart, pos - interfaceStart);
      const size_t bodyStart = pos;
      if (nestedExternal) {
        if (pos < bodyTokens.size() && IsOpening(bodyTokens[pos])) {
          if (!SkipBalanced(bodyTokens, pos)) break;
        } else {
          ++pos;
        }
        if (IsOpening(nestedName) || IsClosing(nestedName)) continue;
        AddProto(proto.Nested, nestedName,
                 DeclareProto(nestedInterface, {}, true, &proto, depth + 1));
      } else {
        if (!SkipBalanced(bodyTokens, pos)) break;
        if (IsOpening(nestedName) || IsClosing(nestedName)) continue;
        AddProto(proto.Nested, nestedName,
                 DeclareProto(nestedInterface, bodyTokens.subspan(bodyStart, pos - bodyStart),
                              false, &proto, depth + 1));
      }
    } else if (token == "ROUTE") {
      pos += 4;
    } else {
      const size_t from = pos;
      if (!SkipNode(bodyTokens, pos) || pos > bodyTokens.size() - 1) {
        proto.Broken = true;
      } else {
        proto.Body.assign(bodyTokens.begin() + static_cast<std::ptrdiff_t>(from),
                          bodyTokens.begin() + static_cast<std::ptrdiff_t>(pos));
      }
      break;
    }
  }
  if (!external && proto.Body.empty()) proto.Broken = true;
  return declared;
}

bool TVRMLScene::ExpandInstance(const TVRMLProto& proto, const std::vector<std::string>& block,
                                const std::string& defName, TMemoryStream& expansion) {
  if (proto.External || proto.Broken) return false;
  // The instance's own values: "{" { name value } "}".
  std::map<std::string, std::vector<std::string>> values;
  size_t pos = 1;
  while (pos + 1 < block.size()) {
    const TVRMLProto::TField* field = proto.FindField(block[pos]);
    if (field == nullptr || field->IsEvent) return false;
    const size_t from = ++pos;
    if (!SkipFieldValue(block, pos, field->Type) || pos >= block.size()) return false;
    values[field->Name].assign(block.begin() + static_cast<std::ptrdiff_t>(from),
                               block.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  // The body's first node with every "IS name" replaced by that field's value; a field of the
  // body bound to an event goes, since events carry nothing into the geometry. The pieces point
  // into the body and the values, so that a value used a thousand times is held once until its
  // text is known to fit.
  struct TPiece {
    const std::string* Token;
    const std::vector<std::string>* Value;
  };
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < proto.Body.size(); ++i) {
    if (proto.Body[i] != "IS") {
      pieces.push_back({&proto.Body[i], nullptr});
      continue;
    }
    if (i + 1 >= proto.Body.size()) return false;
    const TVRMLProto::TField* field = proto.FindField(proto.Body[++i]);
    if (field == nullptr) return false;
    if (field->IsEvent) {
      if (!pieces.empty()) pieces.pop_back();
      continue;
    }
    const auto given = values.find(field->Name);
    pieces.push_back({nullptr, given != values.end() ? &given->second : &field->Default});
  }
  // The instance's DEF name names the node it stands for.
  static const std::string Def = "DEF";
  if (!defName.empty()) {
    if (pieces.size() >= 2 && pieces[0].Token != nullptr && *pieces[0].Token == Def &&
        pieces[1].Token != nullptr) {
      pieces[1].Token = &defName;
    } else {
      pieces.insert(pieces.begin(), {{&Def, nullptr}, {&defName, nullptr}});
    }
  }
  // Every token is followed by a blank.
  std::map<const std::vector<std::string>*, int64_t> valueBytes;
  const auto bytesOf = [&](const TPiece& piece) {
    if (piece.Token != nullptr) return static_cast<int64_t>(piece.Token->size()) + 1;
    auto [known, added] = valueBytes.try_emplace(piece.Value, 0);
    if (added) {
      for (const std::string& token : *piece.Value) {
        known->second += static_cast<int64_t>(token.size()) + 1;
      }
    }
    return known->second;
  };
  const int64_t budget = ExpansionBudget();
  int64_t bytes = 0;
  for (const TPiece& piece : pieces) {
    bytes += bytesOf(piece);
    if (bytes > budget) throw EVRMLException(4, ExpansionTooLarge);
  }
  if (bytes == 0) return false;
  ExpandedBytes += bytes;
  expansion.SetSize(bytes);
  char* out = reinterpret_cast<char*>(expansion.GetMemory());
  const auto write = [&out](const std::string& token) {
    out = std::copy(token.begin(), token.end(), out);
    *out++ = ' ';
  };
  for (const TPiece& piece : pieces) {
    if (piece.Token != nullptr) {
      write(*piece.Token);
    } else {
      for (const std::string& token : *piece.Value) write(token);
    }
  }
  return true;
}

TVRMLSceneNode* TVRMLScene::LookUpDef(const std::string& name) {
  const auto found = DefNames.find(name);
  TVRMLSceneNode* node = found != DefNames.end() ? found->second : nullptr;
  NoteName(false, name, node);
  return node;
}

void TVRMLScene::NoteName(bool defines, const std::string& name, TVRMLSceneNode* node) {
  // An expansion that gives or looks up more names than this is read anew each time: checking
  // them on every reuse, and noting them in every expansion around it, would cost more than
  // reading it.
  constexpr size_t MaxNames = 4096;
  for (TExpansion* expansion : Recording) {
    if (expansion->Names.size() < MaxNames) {
      expansion->Names.push_back({defines, name, node});
    } else {
      expansion->Reusable = false;
    }
  }
}

void TVRMLScene::Define(const std::string& name, TVRMLSceneNode* node) {
  DefNames[name] = node;
  NoteName(true, name, node);
}

bool TVRMLScene::ReuseExpansion(const TExpansion& expansion, const TVRMLGrammarField& field,
                                TVRMLSceneNode* parent) {
  if (expansion.Node == nullptr || !expansion.Reusable) return false;
  // Counted before anything else: checking and replaying its names is work of the size of its
  // text, and instances placed again and again must not escape the limit that expanding them
  // would meet.
  if (expansion.Bytes > ExpansionBudget()) throw EVRMLException(4, ExpansionTooLarge);
  ExpandedBytes += expansion.Bytes;
  // Every USE in it must find the node it found then.
  std::map<std::string, TVRMLSceneNode*> defined;
  for (const TExpansion::TName& name : expansion.Names) {
    if (name.Defines) {
      defined[name.Name] = name.Node;
      continue;
    }
    const auto inside = defined.find(name.Name);
    const auto outside = DefNames.find(name.Name);
    TVRMLSceneNode* now = inside != defined.end()       ? inside->second
                          : outside != DefNames.end() ? outside->second
                                                      : nullptr;
    if (now != name.Node) {
      // Read anew instead, which counts its text itself.
      ExpandedBytes -= expansion.Bytes;
      return false;
    }
  }
  for (const TExpansion::TName& name : expansion.Names) {
    if (name.Defines) {
      Define(name.Name, name.Node);
    } else {
      LookUpDef(name.Name);
    }
  }
  TVRMLSceneNode* node = AddNode(parent, field.Name, expansion.Node->TypeName);
  node->UseTarget =
      expansion.Node->UseTarget != nullptr ? expansion.Node->UseTarget : expansion.Node;
  return true;
}

void TVRMLScene::ExpandProtoInstance(const TVRMLGrammarField& field, TVRMLSceneNode* parent,
                                     TVRMLProto& proto, const std::string& name,
                                     const std::string& defName) {
  std::vector<std::string> block;
  const bool read = ReadBalanced(ReadProtoToken(), block);
  if (ExpansionDepth >= MaxExpansionDepth) throw EVRMLException(4, PrototypesTooDeep);
  // The same prototype with the same values, DEF name and field gives the same node: made once,
  // it is placed again as a USE of it, so that instances that double at every level make a
  // tree that the import counts before it builds anything.
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&proto)) + ' ' + field.Name +
                    ' ' + defName;
  for (const std::string& token : block) {
    key += ' ';
    key += token;
  }
  if (const auto made = Expansions.find(key);
      made != Expansions.end() && ReuseExpansion(made->second, field, parent)) {
    return;
  }
  TMemoryStream stream;
  if (!read || !ExpandInstance(proto, block, defName, stream)) {
    AddUnreadNode((proto.External ? "EXTERNPROTO " : "PROTO ") + name);
    return;
  }
  block = {};
  TExpansion expansion;
  expansion.Bytes = stream.GetSize();
  stream.SetPosition(0);
  auto source = std::make_unique<TBufferedStreamReader>(stream, 4096);
  auto reader = std::make_unique<TVRMLSceneReader>(*source, MaxTokenLength);
  std::vector<std::unique_ptr<TVRMLSceneNode>>& siblings =
      parent != nullptr ? parent->Children : RootNodes;
  const size_t before = siblings.size();
  {
    // Names in the expansion are looked up in the body's scope first.
    TVRMLProto* const outerScope = Scope;
    Scope = &proto;
    const TScopeRestore restore(Scope, outerScope);
    Recording.push_back(&expansion);
    const TRecordingEnd end(Recording);
    const TReaderSwap swap(Source, Reader, std::move(source), std::move(reader), ExpansionDepth);
    ParseNodeItem(field, parent, true);
  }
  if (siblings.size() == before + 1) expansion.Node = siblings.back().get();
  int64_t nameBytes = 0;
  for (const TExpansion::TName& noted : expansion.Names)
    nameBytes += static_cast<int64_t>(noted.Name.size()) + 1;
  expansion.Bytes = std::max(expansion.Bytes, nameBytes);
  Expansions[key] = std::move(expansion);
}

void TVRMLScene::ReadDefAndUse(std::string& word, std::string& defName, std::string& useName) {
  if (word == "DEF") {
    Reader->SkipSpacesAndComments();
    defName = ReadWord();
    Reader->SkipSpacesAndComments();
    word = ReadWord();
  }
  if (word == "USE") {
    Reader->SkipSpacesAndComments();
    useName = ReadWord();
  }
}

bool TVRMLScene::AtEndOfInput() {
  Reader->PeekChar();
  return Reader->AtEnd();
}

void TVRMLScene::SkipStatement() {
  for (;;) {
    const char c = Reader->SkipSpacesAndComments();
    if (AtEndOfInput()) return;
    Reader->ReadChar();
    if (c == '{') break;
  }
  SkipBlock();
}

void TVRMLScene::SkipBlock() {
  int32_t depth = 1;
  while (depth > 0 && !Reader->AtEnd()) {
    const char c = Reader->ReadChar();
    if (c == ' ') {
      Reader->SkipSpaces();
    } else if (c == '#') {
      Reader->SkipLine();
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    }
  }
  if (depth > 0) throw EVRMLException(7);
}

TVRMLSceneNode* TVRMLScene::AddNode(TVRMLSceneNode* parent, const std::string& fieldName,
                                    const std::string& typeName) {
  if (typeName.empty()) throw EVRMLException(8);
  auto node = std::make_unique<TVRMLSceneNode>(fieldName, typeName);
  TVRMLSceneNode* added = node.get();
  (parent != nullptr ? parent->Children : RootNodes).push_back(std::move(node));
  return added;
}

void TVRMLScene::ReadNodeContent(TVRMLSceneNode* node, const TVRMLGrammarNode* nodeType,
                                 const std::string& defName, const std::string& useName) {
  if (!useName.empty()) {
    node->UseTarget = LookUpDef(useName);
    return;
  }
  Reader->ReadUntilChar('{', false);
  ParseNodeBody(node, nodeType, "");
  if (!defName.empty()) Define(defName, node);
}

void TVRMLScene::PlaceUseAtTop(const std::string& useName) {
  TVRMLSceneNode* used = LookUpDef(useName);
  if (used == nullptr) return;
  AddNode(nullptr, "", used->TypeName)->UseTarget = used;
}

bool TVRMLScene::ParseNodeBody(TVRMLSceneNode* parent, const TVRMLGrammarNode* grammarNode,
                               const std::string& fieldName) {
  if (++Depth > MaxDepth) throw EVRMLException(4, NodesTooDeep);
  bool closed = false;
  ReportProgress();
  while (!closed && !Reader->AtEnd()) {
    const char c = Reader->PeekChar();
    if (c == '\t' || c == '\n' || c == '\r' || c == ',') {
      Reader->ReadChar();
      continue;
    }
    if (c == ' ') {
      Reader->SkipSpaces();
      continue;
    }
    if (c == '}') {
      Reader->ReadChar();
      closed = true;
      continue;
    }
    if (c == '#') {
      if (Source->GetPosition() == TextStart + 1) {
        const std::string header = Reader->ReadUntilNoComments("\n\r", true);
        if (header.find("V1.0") != std::string::npos) throw EVRMLException(9);
      } else {
        Reader->SkipLine();
      }
      continue;
    }
    std::string word = ReadWord();
    std::string defName, useName;
    ReadDefAndUse(word, defName, useName);
    if (!useName.empty()) {
      // At the top level a USE is a node statement as any other there: it places its node
      // again, counted as every placement is. In a node's body, outside a node-valued field, it
      // implies no type and is passed over.
      if (parent == nullptr) PlaceUseAtTop(useName);
      continue;
    }
    if (word == "ROUTE") {
      // ROUTE a.b TO c.d: three more words and no block.
      for (int i = 0; i < 3; ++i) {
        Reader->SkipSpacesAndComments();
        ReadWord();
      }
      continue;
    }
    if (word == "PROTO" || word == "EXTERNPROTO") {
      ReadProtoDeclaration(word == "EXTERNPROTO");
      continue;
    }
    const TVRMLGrammarField* grammarField =
        grammarNode != nullptr ? grammarNode->FindField(word) : nullptr;
    const TVRMLGrammarNode* nodeType = Grammar.FindNode(word);
    if (nodeType != nullptr && grammarField == nullptr) {
      TVRMLSceneNode* node = AddNode(parent, fieldName, word);
      ReadNodeContent(node, nodeType, defName, "");
    } else if (grammarField != nullptr) {
      std::unique_ptr<TVRMLSceneField> value = ParseFieldValue(*grammarField, parent);
      if (value != nullptr && parent != nullptr) parent->Fields.push_back(std::move(value));
    } else if (TVRMLProto* proto = FindProto(word)) {
      static const TVRMLGrammarField Statement{vftMFNode, ""};
      ExpandProtoInstance(Statement, parent, *proto, word, defName);
    } else {
      // At the top level a word that is no statement is a node type the grammar does not read
      // (or an instance before its prototype): named as it is inside a grouping node.
      if (word == "Inline" || (parent == nullptr && !word.empty() && !HoldsNoGeometry(word))) {
        AddUnreadNode(word);
      }
      SkipStatement();
    }
  }
  // Only the top level may end with the input; a node body must be closed.
  if (!closed && parent != nullptr) throw EVRMLException(7);
  --Depth;
  return closed;
}

bool TVRMLScene::ParseNodeItem(const TVRMLGrammarField& field, TVRMLSceneNode* parent,
                               bool single) {
  std::string word;
  for (;;) {
    if (Reader->AtEnd()) return false;
    word = ReadWord();
    if (!word.empty()) break;
    const char next = Reader->SkipSpacesAndComments();
    if (next == ',') {
      Reader->ReadChar();
    } else if (next == ']' || next == '}') {
      // No item: the bracket is left to the list or the body it closes.
      return false;
    } else if (next == '{' || next == '[') {
      // An item without a type name: its block is passed over.
      Reader->ReadChar();
      SkipBlock();
      return !single;
    }
  }
  std::string defName, useName;
  ReadDefAndUse(word, defName, useName);
  // NULL stands for no node; read as a type name it would swallow the next block.
  if (word == "NULL") return !single;
  // A route or a declaration among the nodes of a list is no node: a level or child of its own
  // is the node after it.
  if (word == "ROUTE" && useName.empty()) {
    for (int i = 0; i < 3; ++i) {
      Reader->SkipSpacesAndComments();
      ReadWord();
    }
    return !single;
  }
  if ((word == "PROTO" || word == "EXTERNPROTO") && useName.empty()) {
    ReadProtoDeclaration(word == "EXTERNPROTO");
    return !single;
  }
  const TVRMLGrammarNode* nodeType = Grammar.FindNode(word);
  if (nodeType != nullptr || !useName.empty()) {
    if (word == "USE") {
      word = TVRMLGrammar::GetDefaultNodeType(field.Name);
      if (single && word == "Geometry") {
        if (const TVRMLSceneNode* used = LookUpDef(useName)) word = used->TypeName;
      }
    }
    TVRMLSceneNode* node = AddNode(parent, field.Name, word);
    ReadNodeContent(node, nodeType, defName, useName);
  } else if (TVRMLProto* proto = FindProto(word)) {
    ExpandProtoInstance(field, parent, *proto, word, defName);
  } else {
    // A shape's geometry of a kind the grammar does not read is passed over, but named, so
    // that the import can say what it left out; so is a grouping node's child that may hold
    // geometry (an Inline, whose file is never opened, or a node type that is not VRML 2.0's).
    if (field.Name == "geometry" && UnreadGeometryKnown.insert(word).second) {
      UnreadGeometry.push_back(word);
    } else if (IsGroupingField(field.Name) && !HoldsNoGeometry(word)) {
      AddUnreadNode(word);
    }
    SkipStatement();
  }
  return !single;
}

void TVRMLScene::ParseNodeList(const TVRMLGrammarField& field, TVRMLSceneNode* parent) {
  if (Reader->SkipSpacesAndComments() != '[') {
    ParseNodeItem(field, parent, true);
    return;
  }
  Reader->ReadUntilChar('[', false);
  for (;;) {
    // Commas between the nodes, and after the last one ("}, ]"), are white space.
    char next = Reader->SkipSpacesAndComments();
    while (next == ',') {
      Reader->ReadChar();
      next = Reader->SkipSpacesAndComments();
    }
    if (AtEndOfInput()) throw EVRMLException(7);
    if (next == ']') {
      Reader->ReadChar();
      return;
    }
    // A list without its closing bracket ends with the body around it.
    if (next == '}') return;
    ParseNodeItem(field, parent, false);
  }
}

void TVRMLScene::ParseSingleNode(const TVRMLGrammarField& field, TVRMLSceneNode* parent) {
  Reader->SkipSpaces();
  ReportProgress();
  ParseNodeItem(field, parent, true);
}

namespace {

template <class TField, class TRead>
std::unique_ptr<TVRMLSceneField> ReadList(TVRMLSceneReader& reader, const std::string& name,
                                          TRead readEntry) {
  reader.ReadUntilChar('[', false);
  if (reader.SkipSpacesAndComments() == ']') {
    reader.ReadChar();
    return nullptr;
  }
  auto field = std::make_unique<TField>(name);
  bool more = true;
  const auto next = [&] { return reader.ReadListItem(']', more); };
  while (more) readEntry(field->Value, next);
  reader.ReadUntilChar(']', false);
  return field;
}

}  // namespace

std::unique_ptr<TVRMLSceneField> TVRMLScene::ParseFieldValue(const TVRMLGrammarField& field,
                                                             TVRMLSceneNode* parent) {
  TVRMLSceneReader& r = *Reader;
  const std::string& name = field.Name;
  const auto token = [&] {
    r.SkipSpaces();
    return r.ReadUntil(Spaces, true);
  };
  const auto number = [&] {
    r.SkipSpaces();
    return ToFloat(r.ReadUntil("\t\n\r }", true));
  };
  const auto vector = [](auto& next, int components) {
    TVector3f v{0, 0, 0};
    v.x = ToFloat(next());
    if (components > 1) v.y = ToFloat(next());
    if (components > 2) v.z = ToFloat(next());
    return v;
  };
  switch (field.FieldType) {
    case vftMFNode:
      ParseNodeList(field, parent);
      return nullptr;
    case vftSFNode:
      ParseSingleNode(field, parent);
      return nullptr;
    case vftSFImage:
    case vftSFTime:
      return nullptr;
    case vftSFBool: {
      std::string text = token();
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return std::make_unique<TVRMLSceneField_SingleBool>(name, text == "true");
    }
    case vftSFInt32:
      return std::make_unique<TVRMLSceneField_SingleInt32>(name, StrToInt(Trim(token())));
    case vftSFString:
      return std::make_unique<TVRMLSceneField_SingleString>(name, Trim(token()));
    case vftSFFloat:
      return std::make_unique<TVRMLSceneField_SingleFloat>(name, number());
    case vftSFColor:
    case vftSFVec3f: {
      TVector3f v;
      v.x = number();
      v.y = number();
      v.z = number();
      if (field.FieldType == vftSFColor) {
        return std::make_unique<TVRMLSceneField_SingleColor>(name, v);
      }
      return std::make_unique<TVRMLSceneField_SingleVector3f>(name, v);
    }
    case vftSFVec2f: {
      TVector3f v{0, 0, 0};
      v.x = number();
      v.y = number();
      return std::make_unique<TVRMLSceneField_SingleVector2f>(name, v);
    }
    case vftSFRotation: {
      std::array<float, 4> value{};
      for (float& component : value) component = number();
      return std::make_unique<TVRMLSceneField_SingleRotation>(name, value);
    }
    case vftMFColor:
      return ReadList<TVRMLSceneField_MultiColor>(
          r, name, [&](auto& list, auto& next) { list.push_back(vector(next, 3)); });
    case vftMFVec3f:
      return ReadList<TVRMLSceneField_MultiVector3f>(
          r, name, [&](auto& list, auto& next) { list.push_back(vector(next, 3)); });
    case vftMFVec2f:
      return ReadList<TVRMLSceneField_MultiVector2f>(
          r, name, [&](auto& list, auto& next) { list.push_back(vector(next, 2)); });
    case vftMFFloat:
      return ReadList<TVRMLSceneField_MultiFloat>(
          r, name, [&](auto& list, auto& next) { list.push_back(ToFloat(next())); });
    case vftMFInt32:
      return ReadList<TVRMLSceneField_MultiInt32>(
          r, name, [&](auto& list, auto& next) { list.push_back(StrToInt(Trim(next()))); });
    case vftMFRotation:
      return ReadList<TVRMLSceneField_MultiRotation>(r, name, [&](auto& list, auto& next) {
        list.Axes.push_back(vector(next, 3));
        list.Angles.push_back(ToFloat(next()));
      });
    case vftMFString: {
      auto strings = std::make_unique<TVRMLSceneField_MultiString>(name);
      const char c = r.SkipSpacesAndComments();
      if (c == '"') {
        r.ReadUntilChar('"', false);
        strings->Value.push_back(r.ReadQuotedString());
      } else if (c == '[') {
        r.ReadUntilChar('[', false);
        while (!r.SkipStringSeparators() && !r.AtEnd()) {
          strings->Value.push_back(r.ReadQuotedString());
        }
      } else {
        throw EVRMLException(1);
      }
      return strings;
    }
  }
  return nullptr;
}
