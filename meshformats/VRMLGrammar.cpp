// The node types and fields of VRML 2.0 that the mesh import reads.
#include "meshformats/VRMLGrammar.h"

#include <utility>

// Names are not checked for duplicates; FindField returns the first match, so a second field of
// the same name would never be found.
void TVRMLGrammarNode::AddField(const std::string& name, TVRMLFieldType type) {
  Fields.push_back(std::make_unique<TVRMLGrammarField>(TVRMLGrammarField{type, name}));
}

// Case keeps a field apart from a node type: inside a Color node, "color" is the field and "Color"
// the type. The scene reader prefers a field of the current node to a node type of the same name.
const TVRMLGrammarField* TVRMLGrammarNode::FindField(const std::string& name) const {
  for (const auto& field : Fields) {
    if (field->Name == name) return field.get();
  }
  return nullptr;
}

// The node is held by pointer, so the address returned here stays valid while more nodes are added
// and the vector grows.
TVRMLGrammarNode* TVRMLGrammar::AddNode(const std::string& name) {
  Nodes.push_back(std::make_unique<TVRMLGrammarNode>(name));
  return Nodes.back().get();
}

// On nullptr the scene reader tries the word as a prototype's name, and failing that skips its
// block.
const TVRMLGrammarNode* TVRMLGrammar::FindNode(const std::string& name) const {
  for (const auto& node : Nodes) {
    if (node->Name == name) return node.get();
  }
  return nullptr;
}

// A USE gives only a name, yet FindChild searches by type name. So "coord USE C" becomes a child
// of type "Coordinate" whose target is the node named C. An empty result makes the scene's AddNode
// raise.
std::string TVRMLGrammar::GetDefaultNodeType(const std::string& fieldName) {
  static const std::pair<const char*, const char*> Implied[] = {
      {"coord", "Coordinate"},    {"material", "Material"},     {"texCoord", "TextureCoordinate"},
      {"color", "Color"},         {"normal", "Normal"},         {"texture", "ImageTexture"},
      {"children", "Group"},      {"appearance", "Appearance"}, {"geometry", "Geometry"},
      {"level", "Group"},
  };
  for (const auto& [field, type] : Implied) {
    if (fieldName == field) return type;
  }
  return {};
}

TVRMLGrammar_VRML20::TVRMLGrammar_VRML20() {
  struct TFieldRow {
    const char* Name;
    TVRMLFieldType Type;
  };
  struct TNodeRow {
    const char* Name;
    std::vector<TFieldRow> Fields;
  };
  // The type decides how much text ParseFieldValue consumes. With vftSFVec3f, "translation 1 2 3"
  // takes all three numbers; as vftSFFloat it would take the 1 and leave "2" and "3" to be read as
  // statements. A field missing from its node's row is costly too: unless its word names a node
  // type or prototype, the reader skips on through the next brace block, which may belong to a
  // following field.
  const TNodeRow table[] = {
      {"NavigationInfo",
       {{"set_bind", vftSFBool}, {"avatarSize", vftMFFloat}, {"headlight", vftSFBool},
        {"speed", vftSFFloat}, {"type", vftMFString}, {"visibilityLimit", vftSFFloat},
        {"isBound", vftSFBool}}},
      {"Transform",
       {{"center", vftSFVec3f}, {"children", vftMFNode}, {"rotation", vftSFRotation},
        {"scale", vftSFVec3f}, {"scaleOrientation", vftSFRotation}, {"translation", vftSFVec3f},
        {"bboxCenter", vftSFVec3f}, {"bboxSize", vftSFVec3f}}},
      {"Group", {{"children", vftMFNode}, {"bboxCenter", vftSFVec3f}, {"bboxSize", vftSFVec3f}}},
      {"Collision",
       {{"children", vftMFNode}, {"collide", vftSFBool}, {"bboxCenter", vftSFVec3f},
        {"bboxSize", vftSFVec3f}, {"proxy", vftSFNode}, {"collideTime", vftSFTime}}},
      {"Switch", {{"choice", vftMFNode}, {"whichChoice", vftSFInt32}}},
      // An Anchor's description is one quoted string, read as a list of strings so that its
      // spaces do not split it.
      {"Anchor",
       {{"children", vftMFNode}, {"description", vftMFString}, {"parameter", vftMFString},
        {"url", vftMFString}, {"bboxCenter", vftSFVec3f}, {"bboxSize", vftSFVec3f}}},
      {"Billboard",
       {{"axisOfRotation", vftSFVec3f}, {"children", vftMFNode}, {"bboxCenter", vftSFVec3f},
        {"bboxSize", vftSFVec3f}}},
      {"LOD", {{"level", vftMFNode}, {"center", vftSFVec3f}, {"range", vftMFFloat}}},
      {"Shape", {{"appearance", vftSFNode}, {"geometry", vftSFNode}}},
      {"Appearance",
       {{"material", vftSFNode}, {"texture", vftSFNode}, {"textureTransform", vftSFNode}}},
      {"Material",
       {{"ambientIntensity", vftSFFloat}, {"diffuseColor", vftSFColor},
        {"emissiveColor", vftSFColor}, {"shininess", vftSFFloat}, {"specularColor", vftSFColor},
        {"transparency", vftSFFloat}}},
      {"IndexedFaceSet",
       {{"color", vftSFNode}, {"coord", vftSFNode}, {"normal", vftSFNode},
        {"texCoord", vftSFNode}, {"ccw", vftSFBool}, {"colorIndex", vftMFInt32},
        {"colorPerVertex", vftSFBool}, {"convex", vftSFBool}, {"coordIndex", vftMFInt32},
        {"creaseAngle", vftSFFloat}, {"normalIndex", vftMFInt32}, {"normalPerVertex", vftSFBool},
        {"solid", vftSFBool}, {"texCoordIndex", vftMFInt32}}},
      {"Coordinate", {{"point", vftMFVec3f}}},
      {"Color", {{"color", vftMFColor}}},
      {"Normal", {{"vector", vftMFVec3f}}},
      {"TextureCoordinate", {{"point", vftMFVec2f}}},
      {"ImageTexture", {{"url", vftMFString}, {"repeatS", vftSFBool}, {"repeatT", vftSFBool}}},
  };
  for (const TNodeRow& row : table) {
    // AddNode and AddField keep names as strings of their own, so nothing refers to the local
    // table once the constructor returns.
    TVRMLGrammarNode* node = AddNode(row.Name);
    for (const TFieldRow& field : row.Fields) node->AddField(field.Name, field.Type);
  }
}
