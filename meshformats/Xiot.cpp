// The X3D layer: a document becomes a small node tree (DEF/USE resolved to shared nodes), which
// is walked with the Transform matrices to collect one block per indexed geometry node.
#include "meshformats/Xiot.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "meshformats/DynamicLibraryManager.h"
#include "meshformats/QGM_Mesh_VRML.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <type_traits>
#include <unordered_map>

namespace {

// The limits a document passed, in the messages that refuse it.
const char* const NestedTooDeeply = "x3d document nested too deeply";
const char* const TooManyNodes = "x3d document holds too many nodes";
const char* const ExpandsTooFar = "x3d document's prototype instances expand to too much data";

std::unique_ptr<TDynamicLibraryWrapper> CreateLibrary(const std::string&) {
  return std::make_unique<TXiotLibrary>();
}

struct TX3DNode {
  std::string Name;
  TInfosetAttributes Attributes;
  std::vector<TX3DNode*> Children;

  const TInfosetValue* Find(std::string_view name) const {
    for (const auto& [key, value] : Attributes) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  const TX3DNode* FindChild(std::string_view name) const {
    for (const TX3DNode* child : Children) {
      if (child->Name == name) return child;
    }
    return nullptr;
  }
};

[[noreturn]] void RaiseFieldValue(std::string_view field) {
  throw EKorvane("invalid x3d field value: " + std::string(field));
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

// Numbers of a list in the XML encoding: separated by blanks or commas, '+' allowed.
template <class T>
void ParseNumbers(std::string_view text, std::string_view field, std::vector<T>& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    while (p < end && IsSeparator(*p)) ++p;
    if (p == end) return;
    if (*p == '+') ++p;
    T value{};
    const auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc()) RaiseFieldValue(field);
    out.push_back(value);
    p = result.ptr;
  }
}

template <class T>
std::vector<T> NumbersOf(const TX3DNode* node, std::string_view field) {
  std::vector<T> out;
  const TInfosetValue* value = node != nullptr ? node->Find(field) : nullptr;
  if (value == nullptr) return out;
  switch (value->Kind) {
    case TInfosetValue::TKind::Text: ParseNumbers(value->Text, field, out); break;
    case TInfosetValue::TKind::Ints: out.assign(value->Ints.begin(), value->Ints.end()); break;
    case TInfosetValue::TKind::Floats:
      for (const float f : value->Floats) {
        if constexpr (std::is_integral_v<T>) {
          // Only a whole number within the index range converts: a NaN or a huge value would be
          // undefined behaviour, a fraction no index at all.
          if (!(f >= -2147483648.0f && f < 2147483648.0f) || f != std::trunc(f)) {
            RaiseFieldValue(field);
          }
        }
        out.push_back(static_cast<T>(f));
      }
      break;
  }
  return out;
}

template <size_t N>
bool FixedFloats(const TX3DNode* node, std::string_view field, std::array<float, N>& out) {
  const std::vector<float> values = NumbersOf<float>(node, field);
  if (values.size() != N) return false;
  std::copy(values.begin(), values.end(), out.begin());
  return true;
}

bool BoolOf(const TX3DNode* node, std::string_view field, bool defaultValue) {
  const TInfosetValue* value = node->Find(field);
  if (value == nullptr) return defaultValue;
  std::string text = value->ToText();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<uint8_t>(c))); });
  return text.find("true") != std::string::npos;
}

// The first string of an MFString value: the first quoted string, else the whole text.
std::string FirstString(const std::string& text) {
  const size_t open = text.find('"');
  if (open == std::string::npos) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }
  size_t close = open + 1;
  while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
  return text.substr(open + 1, std::min(close, text.size()) - open - 1);
}

// The bytes a value stands for in the document, near enough to measure progress by.
int64_t ValueBytes(const TInfosetValue& value) {
  return static_cast<int64_t>(value.Text.size() + 4 * (value.Ints.size() + value.Floats.size()));
}

int64_t AttributeBytes(const TX3DNode* node) {
  int64_t bytes = 0;
  if (node != nullptr) {
    for (const auto& [name, value] : node->Attributes) bytes += ValueBytes(value);
  }
  return bytes;
}

// Reports a stage's local percent, each whole percent once.
class TStageProgress {
public:
  TStageProgress(TProgressHandler* progress, int64_t total) : Progress(progress), Total(total) {}
  void Report(int64_t done) {
    if (Progress == nullptr) return;
    const auto percent = Total <= 0 ? 100 : static_cast<int32_t>(std::min(done, Total) * 100 / Total);
    if (percent == Last) return;
    Last = percent;
    Progress->SetProgress(percent, Progress->GetText());
  }

private:
  TProgressHandler* Progress;
  int64_t Total;
  int32_t Last = -1;
};

// Prototype declarations by the ProtoBody they stand in (nullptr: the document's top level),
// and for each ProtoBody the one around it.
struct TProtoScopes {
  std::map<const TX3DNode*, std::map<std::string, const TX3DNode*>> Declared;
  std::map<const TX3DNode*, const TX3DNode*> Outer;

  // The declaration seen from inside the body: its own, then those of the bodies around it,
  // then the document's.
  const TX3DNode* Find(const std::string& name, const TX3DNode* body) const {
    for (;;) {
      if (const auto scope = Declared.find(body); scope != Declared.end()) {
        if (const auto found = scope->second.find(name); found != scope->second.end()) {
          return found->second;
        }
      }
      if (body == nullptr) return nullptr;
      const auto outer = Outer.find(body);
      body = outer != Outer.end() ? outer->second : nullptr;
    }
  }
};

// Builds the node tree from either encoding's events.
class TTreeBuilder {
public:
  explicit TTreeBuilder(const TXiotLimits& limits) : Limits(limits) {
    Stack.push_back(NewNode(""));
  }

  // The declared prototypes by name, in the scope they are declared in: the ProtoBody around
  // the declaration, nullptr for the document's top level. The tree's nodes live as long as
  // the builder.
  TProtoScopes Protos;
  // The bytes of every attribute value and name read so far.
  int64_t Bytes = 0;

  void Start(std::string name, TInfosetAttributes attributes) {
    if (static_cast<int32_t>(Stack.size()) > Limits.MaxDepth) {
      throw EKorvane(NestedTooDeeply);
    }
    Bytes += static_cast<int64_t>(name.size()) + 2;
    for (const auto& [key, value] : attributes) {
      Bytes += static_cast<int64_t>(key.size()) + 4 + ValueBytes(value);
    }
    TX3DNode* node = NewNode(std::move(name));
    node->Attributes = std::move(attributes);
    if (node->Name == "ProtoBody") Protos.Outer[node] = InnermostBody();
    // A USE node stands for the node of that DEF name defined before; its own content is not
    // looked at. A name defined only later, or inside the node itself, is ignored.
    if (const TInfosetValue* use = node->Find("USE")) {
      const auto found = Defined.find(use->ToText());
      if (found != Defined.end()) Stack.back()->Children.push_back(found->second);
    } else {
      Stack.back()->Children.push_back(node);
    }
    Stack.push_back(node);
  }

  void End() {
    if (Stack.size() <= 1) return;  // the lenient scanner lets stray end tags through
    TX3DNode* node = Stack.back();
    Stack.pop_back();
    if (node->Find("USE") == nullptr) {
      if (const TInfosetValue* def = node->Find("DEF")) Defined[def->ToText()] = node;
    }
    if (node->Name == "ProtoDeclare") {
      if (const TInfosetValue* name = node->Find("name")) {
        Protos.Declared[InnermostBody()][name->ToText()] = node;
      }
    }
  }

  TX3DNode* Root() const { return Arena.front().get(); }

private:
  const TX3DNode* InnermostBody() const {
    for (auto open = Stack.rbegin(); open != Stack.rend(); ++open) {
      if ((*open)->Name == "ProtoBody") return *open;
    }
    return nullptr;
  }

  TX3DNode* NewNode(std::string name) {
    Arena.push_back(std::make_unique<TX3DNode>());
    Arena.back()->Name = std::move(name);
    return Arena.back().get();
  }

  const TXiotLimits& Limits;
  std::vector<std::unique_ptr<TX3DNode>> Arena;
  std::vector<TX3DNode*> Stack;
  std::map<std::string, TX3DNode*> Defined;
};

// Metadata and the binding of a prototype's fields are no scene content.
bool IsSceneContent(const TX3DNode* node) {
  return !node->Name.starts_with("Metadata") && node->Name != "IS" && node->Name != "fieldValue";
}

// The children that are nodes of the scene: routes and declarations among them are not, so
// they are no LOD's level, no Switch's choice and not the node a prototype's body stands for.
bool IsChildNode(const TX3DNode* node) {
  return IsSceneContent(node) && node->Name != "ROUTE" && node->Name != "ProtoDeclare" &&
         node->Name != "ExternProtoDeclare";
}

class TBlockCollector {
public:
  TBlockCollector(TXiotModelHandler& handler, const TXiotLimits& limits,
                  const TProtoScopes& protos, TProgressHandler* progress, int64_t documentBytes)
      : Handler(handler), Limits(limits), Protos(protos), Progress(progress, documentBytes),
        MaxCopiedBytes(limits.MaxCopiedBytes + 4 * documentBytes),
        MaxPlacedValues(std::min(limits.MaxValues, limits.InstancedValueAllowance +
                                                       limits.PlacedValuesPerByte *
                                                           std::max<int64_t>(documentBytes, 0))) {}

  void Walk(const TX3DNode* node, const TMMatrix& matrix, bool identity, int32_t depth) {
    if (depth > Limits.MaxDepth) throw EKorvane(NestedTooDeeply);
    if (++Steps > Limits.MaxVisits) throw EKorvane(TooManyNodes);
    const std::string& name = node->Name;
    if (name == "Shape") {
      AddShape(node, matrix, identity);
      return;
    }
    if (name == "ProtoDeclare" || name == "ExternProtoDeclare" || name == "head") return;
    // The file an Inline names is never opened: its content is named as left out.
    if (name == "Inline") {
      Handler.AddUnreadNode(name);
      return;
    }
    if (name == "ProtoInstance") {
      const TX3DNode* body = nullptr;
      if (const TX3DNode* instance = Instantiate(node, depth, body)) {
        // Instances inside the copy see the prototypes declared in its body.
        const TX3DNode* const outer = Body;
        Body = body;
        Walk(instance, matrix, identity, depth + 1);
        Body = outer;
      }
      return;
    }
    if (name == "LOD") {
      // The levels are the same thing at falling detail, each in the place of the others:
      // only the first, the most detailed, is the part.
      for (const TX3DNode* n : node->Children) {
        if (!IsChildNode(n)) continue;
        Walk(n, matrix, identity, depth + 1);
        break;
      }
      return;
    }
    if (name == "Transform") {
      TMMatrix child = matrix;
      std::array<float, 3> t{0, 0, 0}, c{0, 0, 0}, s{1, 1, 1};
      std::array<float, 4> r{0, 0, 1, 0}, o{0, 0, 1, 0};
      FixedFloats(node, "translation", t);
      FixedFloats(node, "center", c);
      FixedFloats(node, "scale", s);
      FixedFloats(node, "rotation", r);
      FixedFloats(node, "scaleOrientation", o);
      child.Multiply(VRMLTransformMatrix({t[0], t[1], t[2]}, {c[0], c[1], c[2]}, r,
                                         {s[0], s[1], s[2]}, o));
      for (const TX3DNode* n : node->Children) Walk(n, child, false, depth + 1);
      return;
    }
    if (name == "Switch") {
      const std::vector<int32_t> which = NumbersOf<int32_t>(node, "whichChoice");
      int32_t choice = 0;
      for (const TX3DNode* n : node->Children) {
        if (!IsChildNode(n)) continue;
        if (!which.empty() && choice++ == which[0]) {
          Walk(n, matrix, identity, depth + 1);
          break;
        }
      }
      return;
    }
    for (const TX3DNode* n : node->Children) Walk(n, matrix, identity, depth + 1);
  }

private:
  // A prototype's field bound to a value: its attribute value, or the nodes it holds.
  struct TBinding {
    const TInfosetValue* Value = nullptr;
    std::vector<TX3DNode*> Nodes;
  };
  using TBindings = std::map<std::string, TBinding>;

  static void Bind(TBindings& bindings, const TX3DNode* field) {
    const TInfosetValue* name = field->Find("name");
    if (name == nullptr) return;
    TBinding& binding = bindings[name->ToText()];
    binding.Value = field->Find("value");
    binding.Nodes.clear();
    for (TX3DNode* child : field->Children) {
      if (IsSceneContent(child)) binding.Nodes.push_back(child);
    }
  }

  // The first node of the declared prototype's body, made anew with the instance's field
  // values (or the declared defaults) where the body connects its fields to them; nullptr, with
  // the instance named as left out, when the document does not declare it.
  const TX3DNode* Instantiate(const TX3DNode* instance, int32_t depth, const TX3DNode*& body) {
    const TInfosetValue* nameValue = instance->Find("name");
    const std::string name = nameValue != nullptr ? nameValue->ToText() : std::string();
    const TX3DNode* declared = Protos.Find(name, Body);
    body = declared != nullptr ? declared->FindChild("ProtoBody") : nullptr;
    const TX3DNode* first = nullptr;
    if (body != nullptr) {
      for (const TX3DNode* child : body->Children) {
        if (IsChildNode(child)) {
          first = child;
          break;
        }
      }
    }
    if (first == nullptr) {
      Handler.AddUnreadNode("ProtoInstance " + name);
      return nullptr;
    }
    TBindings bindings;
    if (const TX3DNode* fields = declared->FindChild("ProtoInterface")) {
      for (const TX3DNode* field : fields->Children) {
        if (field->Name == "field") Bind(bindings, field);
      }
    }
    for (const TX3DNode* value : instance->Children) {
      if (value->Name == "fieldValue") Bind(bindings, value);
    }
    return Copy(first, bindings, depth);
  }

  TX3DNode* NewNode(const std::string& name) {
    if (++Steps > Limits.MaxVisits) throw EKorvane(TooManyNodes);
    Made.push_back(std::make_unique<TX3DNode>());
    Made.back()->Name = name;
    return Made.back().get();
  }

  static void SetAttribute(TX3DNode* node, const std::string& name, const TInfosetValue& value) {
    for (auto& [key, existing] : node->Attributes) {
      if (key == name) {
        existing = value;
        return;
      }
    }
    node->Attributes.emplace_back(name, value);
  }

  // The node and everything below it made anew, each <IS><connect nodeField protoField/></IS>
  // taking the bound value into the node's field; an instance inside the body gets it as one
  // of its own field values.
  TX3DNode* Copy(const TX3DNode* node, const TBindings& bindings, int32_t depth) {
    if (depth > Limits.MaxDepth) throw EKorvane(NestedTooDeeply);
    TX3DNode* copy = NewNode(node->Name);
    CountCopy(AttributeBytes(node));
    copy->Attributes = node->Attributes;
    for (const TX3DNode* child : node->Children) {
      if (child->Name != "IS") {
        copy->Children.push_back(Copy(child, bindings, depth + 1));
        continue;
      }
      for (const TX3DNode* connect : child->Children) {
        const TInfosetValue* nodeField = connect->Find("nodeField");
        const TInfosetValue* protoField = connect->Find("protoField");
        if (connect->Name != "connect" || nodeField == nullptr || protoField == nullptr) continue;
        const auto bound = bindings.find(protoField->ToText());
        if (bound == bindings.end()) continue;
        // A long value connected many times is refused, not multiplied.
        if (bound->second.Value != nullptr) CountCopy(ValueBytes(*bound->second.Value));
        TX3DNode* target = copy;
        if (copy->Name == "ProtoInstance") {
          target = NewNode("fieldValue");
          TInfosetValue fieldName;
          fieldName.Text = nodeField->ToText();
          target->Attributes.emplace_back("name", std::move(fieldName));
          copy->Children.push_back(target);
          if (bound->second.Value != nullptr) SetAttribute(target, "value", *bound->second.Value);
        } else if (bound->second.Value != nullptr) {
          SetAttribute(target, nodeField->ToText(), *bound->second.Value);
        }
        for (TX3DNode* n : bound->second.Nodes) target->Children.push_back(n);
      }
    }
    return copy;
  }

  // Every value an instance copies, from the body or bound to a field, is counted before it is
  // copied.
  void CountCopy(int64_t bytes) {
    CopiedBytes += bytes;
    if (CopiedBytes > MaxCopiedBytes) throw EKorvane(ExpandsTooFar);
  }

  void Count(size_t values) {
    Values += static_cast<int64_t>(values);
    if (Values > MaxPlacedValues) throw EKorvane("x3d document holds too much geometry");
  }

  void AddShape(const TX3DNode* shape, const TMMatrix& matrix, bool identity) {
    const TX3DNode* geometry = shape->FindChild("IndexedFaceSet");
    const bool faceData = geometry != nullptr;
    if (geometry == nullptr) geometry = shape->FindChild("IndexedTriangleSet");
    if (geometry == nullptr) {
      for (const TX3DNode* child : shape->Children) {
        if (child->Name != "Appearance" && !child->Name.starts_with("Metadata")) {
          Handler.AddUnreadGeometry(child->Name);
        }
      }
      return;
    }

    // A geometry placed again (DEF/USE) is counted before its numbers are made again; the
    // first time they are counted as they are read, each list bounded by the document's text.
    const auto known = PlacedValues.find(geometry);
    if (known != PlacedValues.end()) Count(known->second);
    int64_t values = 0;
    const auto count = [&](size_t listed) {
      values += static_cast<int64_t>(listed);
      if (known == PlacedValues.end()) Count(listed);
    };
    auto block = std::make_unique<TXiotModelData>();
    block->IndexDataIsFaceData = faceData;
    block->IndexData = NumbersOf<int32_t>(geometry, faceData ? "coordIndex" : "index");
    count(block->IndexData.size());
    if (faceData) {
      block->ColorIndexData = NumbersOf<int32_t>(geometry, "colorIndex");
      block->TexCoordIndexData = NumbersOf<int32_t>(geometry, "texCoordIndex");
      count(block->ColorIndexData.size() + block->TexCoordIndexData.size());
    }
    block->ColorPerVertex = BoolOf(geometry, "colorPerVertex", true);
    block->PointData = NumbersOf<float>(geometry->FindChild("Coordinate"), "point");
    block->PointData.resize(block->PointData.size() / 3 * 3);
    count(block->PointData.size());
    if (!identity) {
      for (size_t i = 0; i < block->PointData.size(); i += 3) {
        matrix.TransformXYZ(block->PointData[i], block->PointData[i + 1],
                            block->PointData[i + 2]);
      }
    }
    if (const TX3DNode* colour = geometry->FindChild("ColorRGBA")) {
      block->ColorHasAlpha = true;
      block->ColorData = NumbersOf<float>(colour, "color");
    } else {
      block->ColorData = NumbersOf<float>(geometry->FindChild("Color"), "color");
    }
    count(block->ColorData.size());
    block->TexCoordData = NumbersOf<float>(geometry->FindChild("TextureCoordinate"), "point");
    count(block->TexCoordData.size());
    if (known == PlacedValues.end()) PlacedValues.emplace(geometry, values);

    if (const TX3DNode* appearance = shape->FindChild("Appearance")) {
      if (const TX3DNode* texture = appearance->FindChild("ImageTexture")) {
        if (const TInfosetValue* url = texture->Find("url")) {
          std::string name = FirstString(url->ToText());
          std::erase(name, '"');
          block->TextureName = std::move(name);
        }
      }
      if (const TX3DNode* material = appearance->FindChild("Material")) {
        const auto colour = [&](std::string_view field, TVector3f& out) {
          std::array<float, 3> rgb;
          if (FixedFloats(material, field, rgb)) out = {rgb[0], rgb[1], rgb[2]};
        };
        colour("diffuseColor", block->DiffuseColor);
        colour("specularColor", block->SpecularColor);
        colour("emissiveColor", block->EmissiveColor);
        const auto single = [&](std::string_view field, float& out) {
          std::array<float, 1> value{};
          if (FixedFloats(material, field, value)) out = value[0];
        };
        single("shininess", block->Shininess);
        single("transparency", block->Transparency);
        single("ambientIntensity", block->AmbientIntensity);
      }
    }
    Handler.AddItem(std::move(block));
    // The numbers are most of the work: progress counts the bytes of the values read.
    ReadBytes += AttributeBytes(geometry);
    for (const TX3DNode* child : geometry->Children) ReadBytes += AttributeBytes(child);
    Progress.Report(ReadBytes);
  }

  TXiotModelHandler& Handler;
  const TXiotLimits& Limits;
  const TProtoScopes& Protos;
  TStageProgress Progress;
  // The prototype body whose copy is being walked: its declarations are seen first.
  const TX3DNode* Body = nullptr;
  const int64_t MaxCopiedBytes;
  // MaxValues, or less for a small document (TXiotLimits).
  const int64_t MaxPlacedValues;
  int64_t CopiedBytes = 0;
  // The nodes made for prototype instances.
  std::vector<std::unique_ptr<TX3DNode>> Made;
  int64_t Steps = 0;
  int64_t Values = 0;
  // The numbers each geometry placed so far makes.
  std::unordered_map<const TX3DNode*, int64_t> PlacedValues;
  int64_t ReadBytes = 0;
};

const char* NodeName(int32_t node) {
  switch (node) {
    case x3dShape: return "Shape";
    case x3dAppearance: return "Appearance";
    case x3dMaterial: return "Material";
    case x3dIndexedFaceSet: return "IndexedFaceSet";
    case x3dImageTexture: return "ImageTexture";
    case x3dCoordinate: return "Coordinate";
    case x3dColor: return "Color";
    case x3dColorRGBA: return "ColorRGBA";
    case x3dTextureCoordinate: return "TextureCoordinate";
    case x3dScene: return "Scene";
    case x3dX3D: return "X3D";
    case x3dComponent: return "component";
    case x3dHead: return "head";
    case x3dMeta: return "meta";
    default: throw EKorvane("unknown x3d node " + std::to_string(node));
  }
}

const char* FieldName(int32_t field) {
  switch (field) {
    case x3dName: return "name";
    case x3dColorField: return "color";
    case x3dColorIndex: return "colorIndex";
    case x3dCoordIndex: return "coordIndex";
    case x3dTexCoordIndex: return "texCoordIndex";
    case x3dColorPerVertex: return "colorPerVertex";
    case x3dNormalPerVertex: return "normalPerVertex";
    case x3dUrl: return "url";
    case x3dPoint: return "point";
    case x3dAmbientIntensity: return "ambientIntensity";
    case x3dDiffuseColor: return "diffuseColor";
    case x3dEmissiveColor: return "emissiveColor";
    case x3dShininess: return "shininess";
    case x3dSpecularColor: return "specularColor";
    case x3dTransparency: return "transparency";
    case x3dContent: return "content";
    case x3dLevel: return "level";
    case x3dProfile: return "profile";
    case x3dVersion: return "version";
    default: throw EKorvane("unknown x3d field " + std::to_string(field));
  }
}

void AppendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

}  // namespace

const TDynamicLibraryClass TXiotLibrary::Class{LibraryID, false, CreateLibrary, nullptr};

TXiotLibrary::TXiotLibrary() = default;

TXiotLibrary& GetXiotLibrary() {
  return static_cast<TXiotLibrary&>(*DynamicLibraryManager().GetLibrary(TXiotLibrary::LibraryID));
}

bool TXiotModelData::HasMaterialColour() const {
  const auto complete = [](const TVector3f& c) { return c.x >= 0 && c.y >= 0 && c.z >= 0; };
  return complete(SpecularColor) || complete(DiffuseColor);
}

TXiotModelHandler::TXiotModelHandler(TXiotLibrary* library, const TXiotLimits& limits)
    : Library(library), Limits(limits) {}

TXiotModelHandler::~TXiotModelHandler() = default;

void TXiotModelHandler::AddUnreadGeometry(const std::string& kind) {
  if (std::find(UnreadGeometry.begin(), UnreadGeometry.end(), kind) == UnreadGeometry.end()) {
    UnreadGeometry.push_back(kind);
  }
}

TXiotModelData* TXiotModelHandler::AddItem(std::unique_ptr<TXiotModelData> item) {
  Items.push_back(std::move(item));
  return Items.back().get();
}

void TXiotModelHandler::AddUnreadNode(const std::string& kind) {
  if (std::find(UnreadNodes.begin(), UnreadNodes.end(), kind) == UnreadNodes.end()) {
    UnreadNodes.push_back(kind);
  }
}

void TXiotModelHandler::LoadFromFile(const std::string& fileName, TProgressHandler* progress) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, progress);
}

void TXiotModelHandler::LoadFromStream(TStream& stream, TProgressHandler* progress) {
  const int64_t size = stream.GetSize() - stream.GetPosition();
  std::string document(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  stream.ReadBuffer(document.data(), static_cast<int64_t>(document.size()));
  LoadFromMemory(document, progress);
}

void TXiotModelHandler::LoadFromMemory(std::string_view document, TProgressHandler* progress) {
  TTreeBuilder tree(Limits);
  // Scanning the document is the first half of the loading, placing its blocks the second.
  if (progress != nullptr) progress->PushInterval(50);
  TStageProgress scanned(progress, static_cast<int64_t>(document.size()));
  scanned.Report(0);
  if (TFastInfosetReader::HasSignature(document)) {
    TFastInfosetReader reader(document);
    for (;;) {
      const TFastInfosetReader::TEvent event = reader.Next();
      if (event == TFastInfosetReader::TEvent::End) break;
      if (event == TFastInfosetReader::TEvent::StartElement) {
        tree.Start(reader.GetName(), reader.GetAttributes());
        scanned.Report(tree.Bytes);
      } else {
        tree.End();
      }
    }
  } else {
    TXmlEventScanner scanner(document, true);
    for (;;) {
      const TXmlEventScanner::TEvent event = scanner.Next();
      if (event == TXmlEventScanner::TEvent::End) break;
      if (event == TXmlEventScanner::TEvent::StartTag ||
          event == TXmlEventScanner::TEvent::EmptyTag) {
        TInfosetAttributes attributes;
        for (const auto& [name, text] : scanner.GetAttributes()) {
          TInfosetValue value;
          value.Text = text;
          attributes.emplace_back(name, std::move(value));
        }
        tree.Start(scanner.GetName(), std::move(attributes));
        scanned.Report(tree.Bytes);
        if (event == TXmlEventScanner::TEvent::EmptyTag) tree.End();
      } else if (event == TXmlEventScanner::TEvent::EndTag) {
        tree.End();
      }
    }
  }
  scanned.Report(static_cast<int64_t>(document.size()));
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  TBlockCollector(*this, Limits, tree.Protos, progress, tree.Bytes)
      .Walk(tree.Root(), TMMatrix(), true, 0);
  if (progress != nullptr) {
    progress->SetProgress(100, progress->GetText());
    progress->PopInterval();
  }
}

// ---------------------------------------------------------------------------------------------

struct TXiotModelWriter::TOpenNode {
  std::string Name;
  TInfosetAttributes Attributes;
  bool Flushed = false;
  bool HasChildren = false;
};

TXiotModelWriter::TXiotModelWriter(TXiotLibrary* library, bool binary, TStream& stream)
    : Library(library), Binary(binary), Stream(stream) {
  if (Binary) {
    Encoder = std::make_unique<TFastInfosetWriter>(Stream);
  } else {
    Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }
}

TXiotModelWriter::~TXiotModelWriter() = default;

void TXiotModelWriter::FlushOpenNode(bool hasChildren) {
  if (Open.empty()) return;
  TOpenNode& node = *Open.back();
  if (hasChildren) node.HasChildren = true;
  if (node.Flushed) return;
  node.Flushed = true;
  if (Binary) {
    Encoder->StartElement(node.Name, node.Attributes);
    return;
  }
  Text.append(2 * (Open.size() - 1), ' ');
  Text += '<';
  Text += node.Name;
  for (const auto& [name, value] : node.Attributes) {
    Text += ' ';
    Text += name;
    Text += "='";
    AppendEscaped(Text, value.ToText());
    Text += '\'';
  }
  Text += hasChildren ? ">\n" : "/>\n";
  if (Text.size() >= (1u << 20)) {
    Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    Text.clear();
  }
}

void TXiotModelWriter::StartNode(int32_t node) {
  const char* name = NodeName(node);
  FlushOpenNode(true);
  Open.push_back(std::make_unique<TOpenNode>());
  Open.back()->Name = name;
}

void TXiotModelWriter::EndNode() {
  if (Open.empty()) throw EKorvane("x3d node ended twice");
  TOpenNode& node = *Open.back();
  if (!node.Flushed) {
    FlushOpenNode(false);
    if (Binary) Encoder->EndElement();
  } else if (Binary) {
    Encoder->EndElement();
  } else {
    Text.append(2 * (Open.size() - 1), ' ');
    Text += "</" + node.Name + ">\n";
  }
  Open.pop_back();
}

void TXiotModelWriter::SetValue(int32_t field, TInfosetValue value) {
  const char* name = FieldName(field);
  if (Open.empty() || Open.back()->Flushed) {
    throw EKorvane(std::string("x3d field outside an open node: ") + name);
  }
  Open.back()->Attributes.emplace_back(name, std::move(value));
}

void TXiotModelWriter::SetInt(int32_t field, int32_t value) {
  TInfosetValue v;
  v.Kind = TInfosetValue::TKind::Ints;
  v.Ints = {value};
  SetValue(field, std::move(v));
}

void TXiotModelWriter::SetBool(int32_t field, bool value) {
  TInfosetValue v;
  v.Text = value ? "true" : "false";
  SetValue(field, std::move(v));
}

void TXiotModelWriter::SetFloat(int32_t field, float value) { SetMFFloat(field, &value, 1); }

void TXiotModelWriter::SetVec3f(int32_t field, float x, float y, float z) {
  const float values[3] = {x, y, z};
  SetMFFloat(field, values, 3);
}

void TXiotModelWriter::SetString(int32_t field, const std::string& value) {
  TInfosetValue v;
  v.Text = field == x3dUrl ? "\"" + value + "\"" : value;
  SetValue(field, std::move(v));
}

void TXiotModelWriter::SetMFInt(int32_t field, const int32_t* values, int32_t count) {
  TInfosetValue v;
  v.Kind = TInfosetValue::TKind::Ints;
  v.Ints.assign(values, values + std::max(count, 0));
  SetValue(field, std::move(v));
}

void TXiotModelWriter::SetMFFloat(int32_t field, const float* values, int32_t count) {
  TInfosetValue v;
  v.Kind = TInfosetValue::TKind::Floats;
  v.Floats.assign(values, values + std::max(count, 0));
  SetValue(field, std::move(v));
}

void TXiotModelWriter::AddMeta(const std::string& name, const std::string& content) {
  StartNode(x3dMeta);
  SetString(x3dName, name);
  SetString(x3dContent, content);
  EndNode();
}

void TXiotModelWriter::Finish() {
  while (!Open.empty()) EndNode();
  if (Binary) {
    Encoder->Finish();
  } else {
    Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    Text.clear();
  }
}
