// The VRML 2.0 node types the scene reader understands, each with its fields and their types;
// everything else in a file is skipped as a balanced block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TVRMLFieldType : uint8_t {
  vftMFColor = 0,
  vftMFFloat = 1,
  vftMFInt32 = 2,
  vftMFNode = 3,
  vftMFRotation = 4,
  vftMFString = 5,
  vftMFVec2f = 6,
  vftMFVec3f = 7,
  vftSFBool = 8,
  vftSFColor = 9,
  vftSFFloat = 10,
  vftSFImage = 11,
  vftSFInt32 = 12,
  vftSFNode = 13,
  vftSFRotation = 14,
  vftSFString = 15,
  vftSFTime = 16,
  vftSFVec2f = 17,
  vftSFVec3f = 18,
};

struct TVRMLGrammarField {
  TVRMLFieldType FieldType;
  std::string Name;
};

class TVRMLGrammarNode {
public:
  explicit TVRMLGrammarNode(std::string name) : Name(std::move(name)) {}
  void AddField(const std::string& name, TVRMLFieldType type);
  // Case-sensitive; nullptr when the node type has no such field.
  const TVRMLGrammarField* FindField(const std::string& name) const;

  std::string Name;
  std::vector<std::unique_ptr<TVRMLGrammarField>> Fields;
};

class TVRMLGrammar {
public:
  virtual ~TVRMLGrammar() = default;
  TVRMLGrammarNode* AddNode(const std::string& name);
  // Case-sensitive; nullptr for a node type the grammar does not know.
  const TVRMLGrammarNode* FindNode(const std::string& name) const;
  // The node type a USE in a node-valued field of that name stands for; "Geometry" for the
  // geometry field, whose type comes from the node used; empty for any other field.
  static std::string GetDefaultNodeType(const std::string& fieldName);

  std::vector<std::unique_ptr<TVRMLGrammarNode>> Nodes;
};

class TVRMLGrammar_VRML20 : public TVRMLGrammar {
public:
  TVRMLGrammar_VRML20();
};
