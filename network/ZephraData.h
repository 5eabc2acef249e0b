// The cloud platform's JSON replies as trees of named text values, and the asset and source
// records that the cloud client, its synchronisation and the explorer build from them.
#pragma once

#include "foundation/KorvaneException.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TXMLNode;

// A reply that is no JSON, or nests deeper than ZephraMaxJSONDepth.
class EZephraJSONError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

inline constexpr int32_t ZephraMaxJSONDepth = 64;

// "%%" gives "%", "%" and two hexadecimal digits give that byte, any other "%" stays; "+" gives
// a blank.
std::string ZephraURLDecode(const std::string& text);

class TZephraData {
public:
  // Numbers (as integers) and strings (URL-decoded) become values; objects and the elements of
  // lists become children; booleans and null are dropped. A value that is no object gives an
  // empty record.
  TZephraData(std::string name, const nlohmann::ordered_json& value);
  // Parses a reply body; raises EZephraJSONError.
  static std::unique_ptr<TZephraData> Parse(const std::string& body);

  const std::string& GetName() const { return Name; }
  // Empty when there is no value of that name (names compare case-sensitively).
  std::string GetValue(const std::string& name) const;
  // The index-th child of that name, counted from 0; nullptr when there are fewer.
  const TZephraData* GetChild(const std::string& name, int32_t index) const;
  // An empty name counts every child.
  int32_t GetChildCount(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& GetValues() const { return Values; }

private:
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Values;
  std::vector<std::unique_ptr<TZephraData>> Children;
};

enum class TZephraNodeKind : int32_t { Source = 0, Asset = 1 };

// One asset of the member or one source file of an asset.
class TZephraNodeData {
public:
  TZephraNodeData() = default;
  // A deep copy with no tree row and both flags clear.
  std::unique_ptr<TZephraNodeData> Clone() const;
  // From a reply record (nullptr: an empty record of that kind). An asset takes each entry of
  // "file_formats" except those with id "999" as a source.
  static std::unique_ptr<TZephraNodeData> CreateFromData(const TZephraData* data,
                                                         TZephraNodeKind kind);
  // From an element of the cache file: "asset", "source", anything else an empty source.
  static std::unique_ptr<TZephraNodeData> CreateFromXML(const TXMLNode& element);

  TZephraNodeKind Kind = TZephraNodeKind::Source;
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Artist;
  std::string DateCreate;
  std::string DateModify;
  std::string FileSize;
  std::string FileType;
  std::string AssetID;
  std::vector<std::unique_ptr<TZephraNodeData>> Sources;
  // The explorer's row showing the record; not owned.
  void* TreeNode = nullptr;
  bool NotSeen = false;
  bool IsNew = false;
};

using TZephraNodeList = std::vector<std::unique_ptr<TZephraNodeData>>;

// The cache file: an asset becomes an "asset" element of parent with id, name, artist, dates
// and its sources (id, name, size); description and file type are not kept. Other kinds write
// nothing.
void SaveZephraNodeToXML(const TZephraNodeData& record, TXMLNode& parent);
// Appends a record per child element of root, in file order; nothing unless root is "root".
void LoadZephraCache(const TXMLNode& root, TZephraNodeList& assets);
