// Reads the text of a VRML 2.0 file into a tree of scene nodes with typed field values, driven
// by a grammar; DEF names are resolved for later USE references.
#pragma once

#include "meshformats/BufferedStreamReader.h"
#include "meshformats/VRMLGrammar.h"
#include "meshformats/VRMLSceneFields.h"

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TMemoryStream;
class TProgressHandler;
class TStream;

enum TVRMLNodeKind : int32_t {
  vnkOther = 0,
  vnkTransform = 1,
  vnkMaterial = 2,
  vnkCollision = 3,
  vnkGroup = 4,
  vnkShape = 5,
  vnkSwitch = 6,
  vnkAppearance = 7,
  vnkIndexedFaceSet = 8,
  vnkColor = 9,
  vnkNormal = 10,
  vnkCoordinate = 11,
  vnkTextureCoordinate = 12,
  vnkImageTexture = 13,
  vnkLOD = 14,
};

class TVRMLSceneNode {
public:
  TVRMLSceneNode(std::string fieldName, std::string typeName);

  int32_t GetChildCount() const { return static_cast<int32_t>(Children.size()); }
  TVRMLSceneNode* GetChild(int32_t index) const;
  int32_t GetFieldCount() const { return static_cast<int32_t>(Fields.size()); }
  TVRMLSceneField* GetField(int32_t index) const;
  // The first child of exactly that type; with followUse a USE child gives its target.
  TVRMLSceneNode* FindChild(const std::string& typeName, bool followUse) const;
  // The first field of exactly that name.
  TVRMLSceneField* FindField(const std::string& name) const;
  // The first field of that name when it has the class's type.
  template <class T>
  T* FindFieldOf(const std::string& name) const {
    TVRMLSceneField* field = FindField(name);
    return field != nullptr && field->GetFieldType() == T::FieldType ? static_cast<T*>(field)
                                                                     : nullptr;
  }

  std::string FieldName;
  std::string TypeName;
  TVRMLSceneNode* UseTarget = nullptr;
  TVRMLNodeKind Kind;
  std::vector<std::unique_ptr<TVRMLSceneNode>> Children;
  std::vector<std::unique_ptr<TVRMLSceneField>> Fields;
};

// Bytes of a VRML text with one character of look-ahead and the token rules of the format.
// The end of the input raises nothing: peeking gives 0 and tokens end at their maximum length.
class TVRMLSceneReader {
public:
  TVRMLSceneReader(TBufferedStreamReader& source, int32_t maxTokenLength);

  // A character peeked after the source failed is the 0 that stands for the end.
  bool AtEnd() const { return Source.HasFailed() && (!HasPeeked || PeekedChar == 0); }
  char PeekChar();
  char ReadChar();
  void SkipSpaces();
  void SkipLine();
  char SkipSpacesAndComments();
  // Collects characters up to a terminator (consumed unless keep); "#" starts a comment.
  std::string ReadUntil(std::string_view terminators, bool keep);
  std::string ReadUntilNoComments(std::string_view terminators, bool keep);
  std::string ReadUntilChar(char terminator, bool keep);
  std::string ReadListItem(char close, bool& more);
  // True when it consumed the closing "]"; false when a string begins.
  bool SkipStringSeparators();
  // The opening quotation mark already consumed; a backslash takes the next byte literally.
  std::string ReadQuotedString();

private:
  std::string ReadToken(std::string_view terminators, bool keep, bool comments);

  TBufferedStreamReader& Source;
  bool HasPeeked = false;
  char PeekedChar = 0;
  int32_t MaxTokenLength;
};

// A prototype the file declares: its interface, and the first node of its body as tokens in
// which "IS name" stands for the value of the interface's field. An external one (EXTERNPROTO)
// has its body in another file, which is never fetched.
struct TVRMLProto {
  struct TField {
    bool IsEvent = false;
    std::string Type;
    std::string Name;
    std::vector<std::string> Default;
  };
  std::vector<TField> Interface;
  std::vector<std::string> Body;
  bool External = false;
  // The declaration could not be taken apart: its instances are left out.
  bool Broken = false;
  // The prototypes declared inside the body, seen only there, and the prototype in whose body
  // this one is declared (nullptr: the file's top level).
  std::map<std::string, std::unique_ptr<TVRMLProto>> Nested;
  TVRMLProto* Outer = nullptr;

  const TField* FindField(const std::string& name) const;
};

class TVRMLScene {
public:
  // Parses the whole stream; the grammar must outlive the scene. All prototype expansions
  // together may make the allowance's bytes of text beyond four times the file's size.
  TVRMLScene(TStream& stream, const TVRMLGrammar& grammar, TProgressHandler* progress,
             int64_t expansionAllowance);
  ~TVRMLScene();

  int32_t GetRootNodeCount() const { return static_cast<int32_t>(RootNodes.size()); }
  TVRMLSceneNode* GetRootNode(int32_t index) const;
  // The type names of the shapes' geometry the grammar does not read (Box, Sphere,
  // ElevationGrid...), each once, in the order first met.
  const std::vector<std::string>& GetUnreadGeometry() const { return UnreadGeometry; }
  // The nodes whose content is left out, each once, in the order first met: "Inline" (its file
  // is never opened), "PROTO <name>" for an instance that cannot be expanded, "EXTERNPROTO
  // <name>" for an instance of an external prototype, and node types the grammar does not read
  // (or instances before their prototype) met at the top level or where grouping nodes hold
  // their children.
  const std::vector<std::string>& GetUnreadNodes() const { return UnreadNodes; }

private:
  bool ParseNodeBody(TVRMLSceneNode* parent, const TVRMLGrammarNode* grammarNode,
                     const std::string& fieldName);
  std::unique_ptr<TVRMLSceneField> ParseFieldValue(const TVRMLGrammarField& field,
                                                   TVRMLSceneNode* parent);
  void ParseNodeList(const TVRMLGrammarField& field, TVRMLSceneNode* parent);
  void ParseSingleNode(const TVRMLGrammarField& field, TVRMLSceneNode* parent);
  // One item of a node-valued field; false when the list should end.
  bool ParseNodeItem(const TVRMLGrammarField& field, TVRMLSceneNode* parent, bool single);
  TVRMLSceneNode* AddNode(TVRMLSceneNode* parent, const std::string& fieldName,
                          const std::string& typeName);
  void ReadNodeContent(TVRMLSceneNode* node, const TVRMLGrammarNode* nodeType,
                       const std::string& defName, const std::string& useName);
  // A root node that stands for the node the name was defined for; nothing for a name that is
  // not defined.
  void PlaceUseAtTop(const std::string& useName);
  // "DEF name" before the word and "USE name" as the word are read with their names.
  void ReadDefAndUse(std::string& word, std::string& defName, std::string& useName);
  // An unrecognised statement: everything up to the next "{" and the block it opens.
  void SkipStatement();
  // The opening brace already read; raises when the input ends inside the block.
  void SkipBlock();
  // Peeks, so that an end not yet met by a read is seen too.
  bool AtEndOfInput();
  std::string ReadWord();
  void ReportProgress();
  void AddUnreadNode(const std::string& kind);

  // Prototypes: their declarations are taken apart as tokens; an instance is expanded into the
  // text of the body's first node, which is then read in place of the instance.
  std::string ReadProtoToken();
  // The block that the token first opens, up to its matching close, brackets and braces nested;
  // false when first opens none.
  bool ReadBalanced(const std::string& first, std::vector<std::string>& tokens);
  void ReadProtoDeclaration(bool external);
  // A declaration is seen in the scope it stands in (the body of the prototype being read, or
  // the file's top level) and inside the bodies of the prototypes declared there.
  std::unique_ptr<TVRMLProto> DeclareProto(std::span<const std::string> interfaceTokens,
                                           std::span<const std::string> bodyTokens,
                                           bool external, TVRMLProto* outer, int32_t depth);
  void AddProto(std::map<std::string, std::unique_ptr<TVRMLProto>>& scope,
                const std::string& name, std::unique_ptr<TVRMLProto> proto);
  TVRMLProto* FindProto(const std::string& name) const;
  // An instance read once: the node it made, and the DEF names it gave and USE names it looked
  // up, in order, each with its node.
  struct TExpansion {
    struct TName {
      bool Defines;
      std::string Name;
      TVRMLSceneNode* Node;
    };
    TVRMLSceneNode* Node = nullptr;
    std::vector<TName> Names;
    bool Reusable = true;
    // What placing it again is counted as: the bytes of its text, or of the names it gives
    // and looks up where those are more (they hold the names of expansions inside it).
    int64_t Bytes = 0;
  };
  // Its node placed again, when every USE in it finds what it found then. It stands for its
  // text made anew, which is counted as if it were: one past the limit raises.
  bool ReuseExpansion(const TExpansion& expansion, const TVRMLGrammarField& field,
                      TVRMLSceneNode* parent);
  // DEF names given and looked up, noted in the expansions being read.
  TVRMLSceneNode* LookUpDef(const std::string& name);
  void Define(const std::string& name, TVRMLSceneNode* node);
  void NoteName(bool defines, const std::string& name, TVRMLSceneNode* node);
  void ExpandProtoInstance(const TVRMLGrammarField& field, TVRMLSceneNode* parent,
                           TVRMLProto& proto, const std::string& name,
                           const std::string& defName);
  // The text of the instance into the stream; false when it cannot be expanded. Its size is
  // counted before it is made: one past the limit raises.
  bool ExpandInstance(const TVRMLProto& proto, const std::vector<std::string>& block,
                      const std::string& defName, TMemoryStream& expansion);

  std::unique_ptr<TBufferedStreamReader> Source;
  std::unique_ptr<TVRMLSceneReader> Reader;
  // The file's own reader, which progress is measured on while an expansion is read.
  TBufferedStreamReader* FileSource = nullptr;
  std::vector<std::unique_ptr<TVRMLSceneNode>> RootNodes;
  const TVRMLGrammar& Grammar;
  int64_t StreamSize;
  // Where the first character of the text lies: after a byte-order mark, 3.
  int64_t TextStart = 0;
  std::map<std::string, TVRMLSceneNode*> DefNames;
  std::vector<std::string> UnreadGeometry;
  std::set<std::string> UnreadGeometryKnown;
  std::vector<std::string> UnreadNodes;
  std::map<std::string, std::unique_ptr<TVRMLProto>> Protos;
  // Declarations replaced by a later one of the same name, kept while an expansion of theirs
  // may still be read.
  std::vector<std::unique_ptr<TVRMLProto>> Replaced;
  // The prototype whose expansion is being read: the scope its body's names are looked up in.
  TVRMLProto* Scope = nullptr;
  std::map<std::string, TExpansion> Expansions;
  std::vector<TExpansion*> Recording;
  int32_t ExpansionDepth = 0;
  int64_t ExpandedBytes = 0;
  int64_t ExpansionAllowance;
  // The bytes of text expansions may still make.
  int64_t ExpansionBudget() const { return ExpansionAllowance + 4 * StreamSize - ExpandedBytes; }
  TProgressHandler* Progress;
  int32_t Percent = 0;
  int32_t ReportedPercent = 0;
  int32_t Depth = 0;
};
