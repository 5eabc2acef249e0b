// Texture coordinates of a mesh: per face a texture number and a (u, v) per corner, and the
// texture infos the numbers name (material colours and factors with their set-flags, and the
// identifier of an image held by the texture stream manager). Importers fill it, exporters read
// it, and the compact mesh stream stores it in the information block.
#pragma once

#include "foundation/IntMapRBTree.h"
#include "foundation/IntObjectMap.h"
#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"
#include "mesh/QGM_MeshInformation_FaceRecords.h"

#include <memory>
#include <string>
#include <vector>

class TQGM_TextureDataSource;
class TQGM_TextureStream;

// The material and image of the faces with one texture number. The info always holds an
// identifier: that of its image, on which it holds one reference, or a fresh one that names no
// image.
class TQGM_MeshInformation_TexCoordTextureInfo : public TObject {
public:
  // Size of an info in the stream: a 94-byte record, then the identifier.
  static constexpr int64_t StreamSize = 110;

  // All flags clear, all values 0, a fresh identifier.
  explicit TQGM_MeshInformation_TexCoordTextureInfo(int32_t number);
  // Takes the image of the stored identifier, or the checkerboard when the texture stream
  // manager has none. Raises "invalid mesh information block" for another record version.
  static std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo> CreateFromStream(
      TStream& stream);
  // Releases the image.
  ~TQGM_MeshInformation_TexCoordTextureInfo() override;
  TQGM_MeshInformation_TexCoordTextureInfo(const TQGM_MeshInformation_TexCoordTextureInfo&) =
      delete;
  TQGM_MeshInformation_TexCoordTextureInfo& operator=(
      const TQGM_MeshInformation_TexCoordTextureInfo&) = delete;

  void SaveToStream(TStream& stream) const;

  // Colours and factors outside 0 .. 1 clear the flag and keep the stored values; a negative
  // ambient intensity stores 0 and clears the flag.
  void SetDiffuseColor(float red, float green, float blue);
  void SetSpecularColor(float red, float green, float blue);
  void SetEmissiveColor(float red, float green, float blue);
  void SetShininess(float value);
  void SetTransparency(float value);
  void SetAmbientIntensity(float value);

  // Always true: every info holds an identifier.
  bool HasMaterial() const;
  // The image of the identifier, nullptr when the manager holds none.
  TQGM_TextureStream* GetTextureStream() const;
  // The diffuse colour as a colour word (red in the low byte), fourth channel 255, whatever
  // the flag.
  uint32_t GetDiffuseRGBA() const;
  // Takes the image (a reference on it) and releases the former one; nullptr leaves the info
  // without an image.
  void SetTextureStream(TQGM_TextureStream* texture);
  // Flags, values and the image of the other info.
  void CopyMaterialFrom(const TQGM_MeshInformation_TexCoordTextureInfo& other);
  // Takes the image of that name from the source: an image the source holds already (false),
  // or the opened file added to the manager (true when its kind is known). A name the source
  // cannot open gives the checkerboard (false); no source gives false.
  bool LoadTexture(const std::string& name, TQGM_TextureDataSource* source);
  // Takes a new image of the built-in checkerboard and logs WARNING_MISSING_TEXTURE; false
  // when the program has no checkerboard.
  bool UseCheckerboardTexture();

  int32_t GetNumber() const { return Number; }
  const TUUID& GetTextureUUID() const { return TextureUUID; }
  bool GetDiffuseSet() const { return DiffuseSet; }
  bool GetSpecularSet() const { return SpecularSet; }
  bool GetAmbientSet() const { return AmbientSet; }
  bool GetShininessSet() const { return ShininessSet; }
  bool GetTransparencySet() const { return TransparencySet; }
  bool GetEmissiveSet() const { return EmissiveSet; }
  TVector3f GetDiffuseColor() const { return DiffuseColor; }
  TVector3f GetSpecularColor() const { return SpecularColor; }
  TVector3f GetEmissiveColor() const { return EmissiveColor; }
  float GetShininess() const { return Shininess; }
  float GetAmbientIntensity() const { return AmbientIntensity; }
  float GetTransparency() const { return Transparency; }

private:
  int32_t Number;
  TUUID TextureUUID;
  bool DiffuseSet = false;
  bool SpecularSet = false;
  bool AmbientSet = false;
  TVector3f DiffuseColor{};
  TVector3f SpecularColor{};
  float Shininess = 0;
  bool ShininessSet = false;
  float AmbientIntensity = 0;
  float Transparency = 0;
  bool TransparencySet = false;
  TVector3f EmissiveColor{};
  bool EmissiveSet = false;
};

// A face's record as GetFaceRecord and SetFaceRecord hand it over; stored packed in 26 bytes.
struct TMeshTexCoordsRecord {
  uint16_t TextureNumber;  // 0: no texture info
  TVector2f UV[3];         // QGM_GetFaceNodes order
};

class TQGM_MeshInformation_TexCoords : public TQGM_MeshInformation_FaceRecords {
public:
  static constexpr TMeshInformationKind KindIndex = QGM_InformationKindTexCoords;
  static constexpr int32_t RecordSize = 26;

  // count zero records, no texture infos, next number 1.
  explicit TQGM_MeshInformation_TexCoords(int32_t count);
  ~TQGM_MeshInformation_TexCoords() override;

  // False (record untouched) for a face without a record.
  bool GetFaceRecord(int32_t faceIndex, TMeshTexCoordsRecord& record) const;
  bool SetFaceRecord(int32_t faceIndex, const TMeshTexCoordsRecord& record);

  // In insertion order; raises "List index out of bounds (<index>)" for a bad index.
  TQGM_MeshInformation_TexCoordTextureInfo* GetTexture(int32_t index) const;
  int32_t GetTextureCount() const { return static_cast<int32_t>(Infos.size()); }
  // The info of the number, nullptr when none.
  TQGM_MeshInformation_TexCoordTextureInfo* FindTexture(int32_t number) const;
  // A new info with the next number, which then grows by one.
  TQGM_MeshInformation_TexCoordTextureInfo* AddTexture();
  // A new info with the number; the next number becomes max(number, next number) + 1. It
  // replaces an earlier info of that number in FindTexture.
  TQGM_MeshInformation_TexCoordTextureInfo* AddTextureWithNumber(int32_t number);
  int32_t GetNextNumber() const { return NextNumber; }

  // Takes over the source's texture infos: a source info whose image an own info has maps to
  // that info's number, any other is appended with the next number.
  void MergeResourcesFrom(const TQGM_MeshInformation& source) override;
  TMeshInformationKind GetKindIndex() const override { return KindIndex; }
  // The texture number becomes the one the last merge mapped it to, 0 when unmapped.
  void CopyFaceRecord(int32_t faceIndex, const TQGM_MeshInformation& source,
                      int32_t sourceFaceIndex) override;
  // No infos; the same next number.
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t faceCount) const override;
  void PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1, int32_t i2) override;
  // A 60-byte header, the texture infos (110 bytes each), then the record area.
  int64_t GetStreamSize() const override;
  void SaveToStream(TStream& stream) const override;
  // Appends the stored infos; a face number without an info gets a new info of that number
  // showing the checkerboard. Raises "invalid mesh information block" for a header of another
  // kind or version and for counts and offsets the stream cannot hold.
  void LoadFromStream(TStream& stream) override;
  // Texture number copied; each corner's (u, v) is the old face's mapping of its parameter.
  void InterpolateFaceRecord(int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup,
                             TVector2f c0, TVector2f c1, TVector2f c2) override;
  // Takes the texture number and the (u, v) along one edge from a neighbour (the one whose
  // number a second neighbour shares, when all three exist), and the third corner's (u, v)
  // from a neighbour of the same number that holds that node.
  void InheritFromNeighbours(const TMeshFaceRecord* face) override;
  // The texture number.
  float GetFaceSortKey(int32_t faceIndex) const override;

private:
  TQGM_MeshInformation_TexCoordTextureInfo* Append(int32_t number);

  std::vector<std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo>> Infos;
  mutable TIntObjectMap NumberMap;  // texture number -> info, not owning
  int32_t NextNumber = 1;
  TIntMapRBTree SourceNumbers;  // number in the last merge source -> own number
};
