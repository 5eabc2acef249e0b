// The X3D layer (library id 1): loads X3D documents, in the XML encoding through the project's
// lenient scanner or in the binary (Fast Infoset) encoding, as a list of geometry blocks placed
// in scene coordinates, and writes documents node by node and field by field. It is compiled
// into the program, so its binding always loads.
#pragma once

#include "foundation/VectorTypes.h"
#include "meshformats/DynamicLibraryWrapper.h"
#include "meshformats/FastInfoset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TProgressHandler;
class TStream;

class TXiotLibrary : public TDynamicLibraryWrapper {
public:
  static constexpr int32_t LibraryID = 1;
  static constexpr const char* FileName = "built-in";
  static const TDynamicLibraryClass Class;
  TXiotLibrary();
};

// The binding held by the library manager, where it is registered from the start.
TXiotLibrary& GetXiotLibrary();

// Limits against crafted documents: element nesting, the numbers (indices and float
// components) all blocks may hold together after DEF/USE instancing, the nodes visited and
// made while placing them, and the bytes of field values that prototype instances copy beyond
// four times the document's own. Beyond a first allowance, the numbers placed are bounded by
// the document's size as well: a number of its own takes two bytes at least, so that each may
// be placed 64 times, and a few kilobytes cannot ask for the whole of MaxValues.
struct TXiotLimits {
  int32_t MaxDepth = 256;
  int64_t MaxValues = int64_t{1} << 28;
  int64_t MaxVisits = 2000000;
  int64_t MaxCopiedBytes = int64_t{64} << 20;
  int64_t InstancedValueAllowance = 16000000;
  int64_t PlacedValuesPerByte = 32;
};

// One IndexedFaceSet or IndexedTriangleSet. An empty list stands for one the file does not give.
class TXiotModelData {
public:
  std::vector<int32_t> IndexData;
  std::vector<int32_t> ColorIndexData;
  std::vector<int32_t> TexCoordIndexData;
  std::vector<float> PointData;     // x, y, z per point, in scene coordinates
  std::vector<float> ColorData;     // three or four components per colour
  std::vector<float> TexCoordData;  // u, v per coordinate
  bool ColorHasAlpha = false;
  bool ColorPerVertex = true;
  // Polygons separated by -1; otherwise plain triangles, three indices each.
  bool IndexDataIsFaceData = true;
  // The first url of the shape's ImageTexture, every '"' removed.
  std::string TextureName;
  // Values the file does not give are negative.
  TVector3f DiffuseColor{-1, -1, -1};
  TVector3f SpecularColor{-1, -1, -1};
  TVector3f EmissiveColor{-1, -1, -1};
  float Shininess = -1;
  float Transparency = -1;
  float AmbientIntensity = -1;

  int32_t GetIndexCount() const { return static_cast<int32_t>(IndexData.size()); }
  int32_t GetPointCount() const { return static_cast<int32_t>(PointData.size()); }
  int32_t GetTexCoordCount() const { return static_cast<int32_t>(TexCoordData.size() / 2); }
  int32_t GetColorCount() const {
    return static_cast<int32_t>(ColorData.size() / (ColorHasAlpha ? 4 : 3));
  }
  // Every component of the specular colour is at least 0, or else every one of the diffuse.
  bool HasMaterialColour() const;
};

class TXiotModelHandler {
public:
  explicit TXiotModelHandler(TXiotLibrary* library, const TXiotLimits& limits = {});
  ~TXiotModelHandler();

  // Raises the scanner's or decoder's message for a malformed document, the stream's error for
  // a file that cannot be read. The progress, when given, runs from 0 to 100 over the scanning
  // of the document and the placing of its blocks.
  void LoadFromFile(const std::string& fileName, TProgressHandler* progress = nullptr);
  void LoadFromStream(TStream& stream, TProgressHandler* progress = nullptr);
  void LoadFromMemory(std::string_view document, TProgressHandler* progress = nullptr);

  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TXiotModelData* GetItem(int32_t index) const { return Items.at(static_cast<size_t>(index)).get(); }
  // For callers that make blocks themselves.
  TXiotModelData* AddItem(std::unique_ptr<TXiotModelData> item);
  // The node names of the shapes' geometry that makes no block (Box, Sphere, Extrusion...), each
  // once, in the order first met.
  const std::vector<std::string>& GetUnreadGeometry() const { return UnreadGeometry; }
  void AddUnreadGeometry(const std::string& kind);
  // The nodes whose content makes no block, each once, in the order first met: "Inline" (its
  // file is never opened) and "ProtoInstance <name>" for an instance of a prototype the
  // document does not declare in itself.
  const std::vector<std::string>& GetUnreadNodes() const { return UnreadNodes; }
  void AddUnreadNode(const std::string& kind);

private:
  std::vector<std::unique_ptr<TXiotModelData>> Items;
  std::vector<std::string> UnreadGeometry;
  std::vector<std::string> UnreadNodes;
  TXiotLibrary* Library;
  TXiotLimits Limits;
};

// Node and field identifiers of the writer.
enum : int32_t {
  x3dShape = 0, x3dAppearance = 1, x3dMaterial = 2, x3dIndexedFaceSet = 3, x3dImageTexture = 6,
  x3dCoordinate = 8, x3dColor = 10, x3dColorRGBA = 11, x3dTextureCoordinate = 12,
  x3dScene = 118, x3dX3D = 138, x3dComponent = 139, x3dHead = 142, x3dMeta = 144,
};
enum : int32_t {
  x3dName = 7, x3dColorField = 9, x3dColorIndex = 10, x3dCoordIndex = 11, x3dTexCoordIndex = 12,
  x3dColorPerVertex = 14, x3dNormalPerVertex = 15, x3dUrl = 21, x3dPoint = 24,
  x3dAmbientIntensity = 27, x3dDiffuseColor = 28, x3dEmissiveColor = 29, x3dShininess = 30,
  x3dSpecularColor = 31, x3dTransparency = 32, x3dContent = 90, x3dLevel = 183,
  x3dProfile = 239, x3dVersion = 314,
};

// Writes one document straight to the stream: fields become attributes of the innermost open
// node. Finish completes the document; a writer destroyed without it leaves it incomplete.
class TXiotModelWriter {
public:
  TXiotModelWriter(TXiotLibrary* library, bool binary, TStream& stream);
  ~TXiotModelWriter();

  // An identifier outside the tables raises "unknown x3d node <id>" or "unknown x3d field <id>".
  void StartNode(int32_t node);
  void EndNode();
  void SetInt(int32_t field, int32_t value);
  void SetBool(int32_t field, bool value);
  void SetFloat(int32_t field, float value);
  void SetVec3f(int32_t field, float x, float y, float z);
  // The url field is a list of strings: its value is written quoted.
  void SetString(int32_t field, const std::string& value);
  void SetMFInt(int32_t field, const int32_t* values, int32_t count);
  void SetMFFloat(int32_t field, const float* values, int32_t count);
  void AddMeta(const std::string& name, const std::string& content);
  void Finish();

private:
  struct TOpenNode;
  void FlushOpenNode(bool hasChildren);
  void SetValue(int32_t field, TInfosetValue value);

  TXiotLibrary* Library;
  bool Binary;
  TStream& Stream;
  std::unique_ptr<TFastInfosetWriter> Encoder;
  std::vector<std::unique_ptr<TOpenNode>> Open;
  std::string Text;
};
