// The metadata records of the project entry types: their binary form in the container (fixed
// records, zero where no field is set, some followed by a text) and their XML form.
#pragma once

#include "scene/MorlProjectDataHandler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXMLFile;

// Type 1: a saved XML state of the scene. Record of 76 bytes.
class TMorlProjectDataHandlerEntryInfo_XMLData : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 76;

  int32_t GetInfoSize() const override { return RecordSize; }
  void WriteToXML(TXMLNode& node) const override;
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  bool LoadFromStream(TStream& stream) override;

  int32_t XMLVersion = 0;
  // Local date and time in days since 1899-12-30.
  double Timestamp = 0;
};

// The document of an XML state, read from the start of its entry's data. Every state this
// program writes has the top element "root"; a state without an element (a declaration, a
// comment or an end tag alone), one that does not parse and one with another top element
// would show less than was saved, and raise "invalid morlproject xml data!".
std::unique_ptr<TXMLFile> ReadXMLStateDocument(TStream& data);

// Raises "invalid morlproject xml data!": the project's state is damaged or not its own.
[[noreturn]] void RaiseDamagedXMLState();

// What an XML state says of the project's meshes, read from its text as the scene's readers
// read it. A state names a mesh only where a reader looks the mesh up: the "meshentry" of a
// part and the "meshuuid" of a part option's mesh reference (both in a "mesh" element), and the
// "supportmesh" of an engine's part entry ("entry"). A UUID in a comment, an attribute, another
// element or the bare text of an element names nothing. The text ends at its first zero byte,
// as for the document reader; a text that cannot be read whole names what it named before the
// fault and holds no scene.
class TXMLStateMeshes {
public:
  // Reads the whole entry's data from its start.
  explicit TXMLStateMeshes(TStream& data);
  bool NamesMesh(const TUUID& uuid) const;
  // The state holds a scene of parts, with or without parts in it: its top element "root"
  // holds the platforms ("meshtrees" with a "tree") or the older parts list ("parts"). Every
  // state the parts workspace writes has one, also when every part was removed.
  bool HoldsScene() const { return Scene; }

private:
  // Sorted, each once.
  std::vector<std::array<uint8_t, 16>> Meshes;
  bool Scene = false;
};

// Types 2, 5 and 8: a record of 144 bytes holding a mesh's 16-byte geometry digest.
class TMorlProjectDataHandlerEntryInfo_HashRecord : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 144;

  int32_t GetInfoSize() const override { return RecordSize; }
  void WriteToXML(TXMLNode& node) const override;
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  bool LoadFromStream(TStream& stream) override;

  std::array<uint8_t, 16> Hash{};
};

class TMorlProjectDataHandlerEntryInfo_Mesh : public TMorlProjectDataHandlerEntryInfo_HashRecord {};
class TMorlProjectDataHandlerEntryInfo_RasterData
    : public TMorlProjectDataHandlerEntryInfo_HashRecord {};
class TMorlProjectDataHandlerEntryInfo_MeshSurface
    : public TMorlProjectDataHandlerEntryInfo_HashRecord {};

// Type 10: a mesh of the mesh manager by UUID, with its use count and level of detail. Record
// of 144 bytes.
class TMorlProjectDataHandlerEntryInfo_QGMMesh : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 144;

  int32_t GetInfoSize() const override { return RecordSize; }
  void WriteToXML(TXMLNode& node) const override;
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  bool LoadFromStream(TStream& stream) override;

  // n of 0 or more is stored; a negative n means no use count.
  void SetUseCount(int32_t n);

  TUUID UUID;
  bool HasUseCount = false;
  int32_t UseCount = 0;
  // Fraction of faces kept by the level of detail; 1.0 is the full mesh.
  float LOD = 1.0f;
};

// Types 11 to 13: an imported mesh file by UUID, with its level of detail and the importer's
// text naming its source. Record of 52 bytes followed by the text.
class TMorlProjectDataHandlerEntryInfo_MeshFile : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 52;

  // The record and the text.
  int32_t GetInfoSize() const override;
  void WriteToXML(TXMLNode& node) const override;
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  // Raises "invalid morlproject entry info!" when the text reaches beyond the stream.
  bool LoadFromStream(TStream& stream) override;

  TUUID UUID;
  float LOD = 1.0f;
  std::string Meta;
};

class TMorlProjectDataHandlerEntryInfo_STLMesh : public TMorlProjectDataHandlerEntryInfo_MeshFile {};

// A texture that an X3D model refers to by file name; known only from the XML form.
class TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo {
public:
  // The name as the model writes it, the same with its URL percent-escapes decoded, and the
  // texture of the texture store that it stands for.
  std::string FileName;
  std::string DecodedFileName;
  TUUID TextureUUID;

  // The decoded name stays inside the model's folder (IsSafeTextureFileName).
  bool IsSafeFileName() const;
};

// "%41" → "A"; a "%" without two hexadecimal digits stays as it is.
std::string DecodeURLEscapes(const std::string& text);
// A relative name that cannot leave its folder: not empty, not absolute ("/x", "\x", "C:x"),
// no ".." between separators ('/' or '\'), no NUL character.
bool IsSafeTextureFileName(const std::string& name);

class TMorlProjectDataHandlerEntryInfo_X3DMesh : public TMorlProjectDataHandlerEntryInfo_MeshFile {
public:
  // Adds a texture reference for every "usetexture" child; the references are never written.
  void ReadFromXML(const TXMLNode& node) override;

  std::vector<TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo> Textures;
};

// Type 9: a slice file by class id and UUID, with its use count. Record of 84 bytes.
class TMorlProjectDataHandlerEntryInfo_QGS_Slice : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 84;

  int32_t GetInfoSize() const override { return RecordSize; }
  void WriteToXML(TXMLNode& node) const override;
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  bool LoadFromStream(TStream& stream) override;

  // As TMorlProjectDataHandlerEntryInfo_QGMMesh::SetUseCount.
  void SetUseCount(int32_t n);

  int32_t SliceType = 0;
  TUUID UUID;
  bool HasUseCount = false;
  int32_t UseCount = 0;
};

// Type 14: a texture image by UUID and the extension word of its kind. Record of 64 bytes.
class TMorlProjectDataHandlerEntryInfo_Texture : public TMorlProjectDataHandlerEntryInfo {
public:
  static constexpr int32_t RecordSize = 64;
  static constexpr size_t MaxKindWordLength = 15;

  int32_t GetInfoSize() const override { return RecordSize; }
  void WriteToXML(TXMLNode& node) const override;
  // Writes at most MaxKindWordLength characters of the word.
  void SaveToStream(TStream& stream) const override;
  void ReadFromXML(const TXMLNode& node) override;
  bool LoadFromStream(TStream& stream) override;

  TUUID UUID;
  // "png", "bmp", "jpg", "tiff", "tga" or "disp".
  std::string KindWord;
};
