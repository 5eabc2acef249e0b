// A batch of files to import, carried from where the user or the program names them to the
// modules that import them: per file the part name, copies, scaling, level of detail, colour,
// placement, the identifier of the new part and textures supplied with the file. Lists are
// made from file names or read from XML import lists (".morllist").
//
// Windows shortcut files have no meaning on Linux: an entry naming a ".lnk" file is an entry
// like any other. A symbolic link is resolved by the system when the importer opens it.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/StringMapRBTree.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQGM_TextureStream;
class TQGM_TextureDataSource_MappedFile;
class TXMLNode;

// A texture handed over with an entry; it holds one use of the texture image while it lives.
class TFileImportEntryCustomTexture : public TObject {
public:
  TFileImportEntryCustomTexture(const std::string& name, TQGM_TextureStream& stream);
  TFileImportEntryCustomTexture(const TFileImportEntryCustomTexture& other);
  TFileImportEntryCustomTexture& operator=(const TFileImportEntryCustomTexture&) = delete;
  ~TFileImportEntryCustomTexture() override;

  // The texture's file name as the imported file refers to it.
  std::string Name;
  TQGM_TextureStream* Stream;
};

class TFileImportEntry : public TObject {
public:
  explicit TFileImportEntry(const std::string& fileName);
  // A copy of everything except the target identifier and the done flag.
  TFileImportEntry(const TFileImportEntry& other);
  TFileImportEntry& operator=(const TFileImportEntry&) = delete;

  // The name every importer opens: the shortcut target when there is one, else FileName.
  std::string GetFileName() const;
  // Name := the file-name part of the path up to its first "." (all of it without a dot).
  void SetNameFromFileName(const std::string& path);
  // The target identifier only when exactly one copy is made; nullptr otherwise.
  const TUUID* GetTargetUUID() const;
  void SetTargetUUID(const std::string& text);
  void AddCustomTexture(const std::string& name, TQGM_TextureStream& stream);
  // Hands the supplied textures, then the name mappings in key order, to the texture source
  // the importer built for the file's folder.
  void ApplyTextures(TQGM_TextureDataSource_MappedFile& textureSource) const;

  std::string FileName;
  // Stays empty on Linux (no shortcut files); kept so that GetFileName has one rule.
  std::string ShortcutTarget;
  // Upper case with the dot (".STL"); empty when the name has none.
  std::string Extension;
  bool Done = false;
  std::string Name;
  int32_t Count = 1;
  float Scaling = 1.0f;
  float LevelOfDetail = 1.0f;
  // -1: no colour given; the workspace then uses its default part colour.
  int32_t Color = -1;
  TMMatrix Matrix;
  std::optional<TUUID> TargetUUID;
  std::vector<std::unique_ptr<TFileImportEntryCustomTexture>> CustomTextures;
  // Texture name → the name it is replaced by.
  TStringMapRBTree TextureMap;
};

class TFileImportList : public TObject {
public:
  TFileImportList() = default;
  // One entry per name, in order.
  explicit TFileImportList(const std::vector<std::string>& fileNames);
  TFileImportList(const TFileImportList&) = delete;
  TFileImportList& operator=(const TFileImportList&) = delete;

  TFileImportEntry* Add(const std::string& fileName);
  // Appends a copy of an entry of another list and returns it.
  TFileImportEntry* AddCopy(const TFileImportEntry& entry);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  // nullptr outside 0 .. count - 1.
  TFileImportEntry* GetEntry(int32_t index) const;
  // True when some entry is not done.
  bool HasPendingEntries() const;

  // Reads an XML import list; failures to open or parse the file reach the caller.
  void LoadFromXMLFile(const std::string& fileName);
  // One entry per child element "part" holding a child "filename", with the optional children
  // "name", "count", "scaling" and "lod". Other children and all attributes are ignored; a
  // "part" without "filename" is skipped. Listed files are never opened here.
  void LoadFromXML(const TXMLNode& node);

private:
  std::vector<std::unique_ptr<TFileImportEntry>> Entries;
};
