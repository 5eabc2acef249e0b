// Texture coordinates and texture infos through face edits, merges and the information block,
// and the images the infos take from files, sources and the checkerboard placeholder.
#include "mesh/QGM_MeshInformation_TexCoords.h"

#include "foundation/CrashLogger.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgramResources.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "mesh/QGM_TriangleMapping.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Keeps a texture number and three texture coordinates per face in the inherited Container, beside
// a list of texture infos that hold the material and refer to a shared image by identifier. Faces
// name an info by its number, which NumberMap resolves, and NextNumber supplies numbers for added
// infos. A merge first runs MergeResourcesFrom, which fills SourceNumbers, and then
// CopyFaceRecord, which translates each face through that table. Loading reads the infos before
// the faces, then gives placeholder images to numbers that no info carries.
constexpr uint32_t TexCoordsMagic = 0x62A9E52D;
constexpr uint32_t TexCoordsVersion = 1;
constexpr int32_t TexCoordsHeaderSize = 60;
constexpr uint32_t InfoVersion = 1;
// The fields end at byte 61 and the remaining bytes are saved as zero. The 16 identifier bytes
// follow after this record and are not counted in it.
constexpr int32_t InfoRecordSize = 94;
// Texture numbers are 16 bits wide in the face records.
constexpr int32_t MaxTextureNumber = 0xFFFF;
constexpr int32_t WarningCategoryGeneral = 4103;
constexpr int32_t MissingTextureLevel = 4;

// The bit pattern is stored rather than a converted number, so a value reads back unchanged.
void PutFloat(uint8_t* target, float value) { PutUInt32(target, std::bit_cast<uint32_t>(value)); }
float GetFloat(const uint8_t* source) { return std::bit_cast<float>(GetUInt32(source)); }

void PutColour(uint8_t* target, TVector3f colour) {
  PutFloat(target + 0, colour.x);
  PutFloat(target + 4, colour.y);
  PutFloat(target + 8, colour.z);
}

TVector3f GetColour(const uint8_t* source) {
  return {GetFloat(source + 0), GetFloat(source + 4), GetFloat(source + 8)};
}

[[noreturn]] void InvalidBlock() { throw EKorvane("invalid mesh information block"); }

// A NaN fails both comparisons and so counts as outside the range.
bool IsUnit(float value) { return value >= 0.0f && value <= 1.0f; }

bool IsCorner(int32_t i) { return i >= 0 && i < 3; }

// max(number, next) + 1, held at the largest number.
int32_t NumberAfter(int32_t number, int32_t next) {
  // The sum is formed in 64 bits, since adding 1 to INT32_MAX would overflow 32. (7, 3) gives 8
  // and (2, 9) gives 10.
  const int64_t after = std::max<int64_t>(number, next) + 1;
  return static_cast<int32_t>(std::min<int64_t>(after, INT32_MAX));
}

// The stored record: the number, then the three (u, v) pairs, without padding.
TMeshTexCoordsRecord Unpack(const void* stored) {
  // The coordinates start at byte 2 of the stored record, where a float is not aligned, and the
  // struct may be padded after the number. Both fields are therefore copied bytewise, here and in
  // Pack, which must use the same offsets.
  TMeshTexCoordsRecord record;
  std::memcpy(&record.TextureNumber, stored, 2);
  std::memcpy(record.UV, static_cast<const uint8_t*>(stored) + 2, sizeof record.UV);
  return record;
}

void Pack(void* stored, const TMeshTexCoordsRecord& record) {
  std::memcpy(stored, &record.TextureNumber, 2);
  std::memcpy(static_cast<uint8_t*>(stored) + 2, record.UV, sizeof record.UV);
}

// Positions other than 0 and 1 all yield the third edge, so callers must stay within 0 to 2.
TMeshEdgeRecord* FaceEdge(const TMeshFaceRecord* face, int32_t position) {
  return position == 0 ? face->Edge1 : position == 1 ? face->Edge2 : face->Edge3;
}

}  // namespace

// ---- TQGM_MeshInformation_TexCoordTextureInfo ---------------------------------------------

TQGM_MeshInformation_TexCoordTextureInfo::TQGM_MeshInformation_TexCoordTextureInfo(
    int32_t number)
    : Number(number), TextureUUID(TUUID::CreateNew()) {}

// Record and identifier are both read before the version is checked, so the stream stands behind
// the whole entry even when this raises an error.
std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo>
TQGM_MeshInformation_TexCoordTextureInfo::CreateFromStream(TStream& stream) {
  uint8_t record[InfoRecordSize];
  stream.ReadBuffer(record, InfoRecordSize);
  uint8_t identifier[16];
  stream.ReadBuffer(identifier, sizeof identifier);
  if (GetUInt32(record + 0) != InfoVersion) InvalidBlock();

  auto info = std::make_unique<TQGM_MeshInformation_TexCoordTextureInfo>(
      static_cast<int32_t>(GetUInt32(record + 4)));
  // Any nonzero byte counts as set, while SaveToStream writes just 0 or 1.
  info->DiffuseSet = record[8] != 0;
  info->SpecularSet = record[9] != 0;
  info->AmbientSet = record[10] != 0;
  info->DiffuseColor = GetColour(record + 11);
  info->SpecularColor = GetColour(record + 23);
  info->Shininess = GetFloat(record + 35);
  info->ShininessSet = record[39] != 0;
  info->AmbientIntensity = GetFloat(record + 40);
  info->Transparency = GetFloat(record + 44);
  info->TransparencySet = record[48] != 0;
  info->EmissiveColor = GetColour(record + 49);
  info->EmissiveSet = record[61] != 0;

  const TUUID stored = TUUID::CreateFromBytes(identifier);
  // Only the identifier is stored with the info, so the image must be known to the manager before
  // this runs. Otherwise the info gets the checkerboard and, with it, a new identifier in place of
  // the stored one.
  if (TQGM_TextureStream* texture = TQGM_TextureStreamManager::FindTexture(stored))
    info->SetTextureStream(texture);
  else
    info->UseCheckerboardTexture();
  return info;
}

TQGM_MeshInformation_TexCoordTextureInfo::~TQGM_MeshInformation_TexCoordTextureInfo() {
  // Gives back the reference that SetTextureStream took for the current identifier.
  TQGM_TextureStreamManager::ReleaseTexture(TextureUUID);
}

void TQGM_MeshInformation_TexCoordTextureInfo::SaveToStream(TStream& stream) const {
  uint8_t record[InfoRecordSize] = {};
  PutUInt32(record + 0, InfoVersion);
  PutUInt32(record + 4, static_cast<uint32_t>(Number));
  record[8] = DiffuseSet ? 1 : 0;
  record[9] = SpecularSet ? 1 : 0;
  record[10] = AmbientSet ? 1 : 0;
  PutColour(record + 11, DiffuseColor);
  PutColour(record + 23, SpecularColor);
  PutFloat(record + 35, Shininess);
  record[39] = ShininessSet ? 1 : 0;
  PutFloat(record + 40, AmbientIntensity);
  PutFloat(record + 44, Transparency);
  record[48] = TransparencySet ? 1 : 0;
  PutColour(record + 49, EmissiveColor);
  record[61] = EmissiveSet ? 1 : 0;
  stream.WriteBuffer(record, InfoRecordSize);
  stream.WriteBuffer(TextureUUID.GetBytes().data(), 16);
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetDiffuseColor(float red, float green,
                                                               float blue) {
  // The flag follows the latest call, but a refused colour does not replace the old one: after
  // (0.2, 0.4, 0.6), a call with (0.2, 1.5, 0.6) clears the flag and keeps the first colour. The
  // specular and emissive setters work the same way.
  DiffuseSet = IsUnit(red) && IsUnit(green) && IsUnit(blue);
  if (DiffuseSet) DiffuseColor = {red, green, blue};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetSpecularColor(float red, float green,
                                                                float blue) {
  SpecularSet = IsUnit(red) && IsUnit(green) && IsUnit(blue);
  if (SpecularSet) SpecularColor = {red, green, blue};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetEmissiveColor(float red, float green,
                                                                float blue) {
  EmissiveSet = IsUnit(red) && IsUnit(green) && IsUnit(blue);
  if (EmissiveSet) EmissiveColor = {red, green, blue};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetShininess(float value) {
  // A value outside 0 to 1 clears the flag and leaves the last accepted number in place, as in
  // SetTransparency.
  ShininessSet = IsUnit(value);
  if (ShininessSet) Shininess = value;
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetTransparency(float value) {
  TransparencySet = IsUnit(value);
  if (TransparencySet) Transparency = value;
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetAmbientIntensity(float value) {
  // There is no upper limit here, and a refused value, negative or NaN, also resets the stored
  // intensity to 0, unlike the other setters.
  AmbientSet = value >= 0.0f;
  AmbientIntensity = AmbientSet ? value : 0.0f;
}

bool TQGM_MeshInformation_TexCoordTextureInfo::HasMaterial() const { return true; }

TQGM_TextureStream* TQGM_MeshInformation_TexCoordTextureInfo::GetTextureStream() const {
  return TQGM_TextureStreamManager::FindTexture(TextureUUID);
}

uint32_t TQGM_MeshInformation_TexCoordTextureInfo::GetDiffuseRGBA() const {
  const auto channel = [](float value) {
    // Colours loaded from a stream are not range checked, so the channel is limited here: above 1
    // gives 255, negative or NaN gives 0. With the default rounding mode (1, 0.5, 0) becomes 255,
    // 128 and 0, hence 0xFF0080FF.
    const float scaled = std::nearbyint(255.0f * value);
    return scaled >= 0.0f ? static_cast<uint32_t>(std::min(scaled, 255.0f)) : 0u;
  };
  return channel(DiffuseColor.x) | channel(DiffuseColor.y) << 8 | channel(DiffuseColor.z) << 16 |
         0xFF000000u;
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetTextureStream(TQGM_TextureStream* texture) {
  // The new reference comes first, so that taking the image held already never frees it.
  if (texture != nullptr) texture->AddRef();
  // The old identifier is the only handle on the reference held so far, so it must be released
  // before the next line overwrites it.
  TQGM_TextureStreamManager::ReleaseTexture(TextureUUID);
  // Without an image the info gets a fresh identifier, so that MergeResourcesFrom does not match
  // it with another info that has no image either.
  TextureUUID = texture != nullptr ? texture->GetUUID() : TUUID::CreateNew();
}

void TQGM_MeshInformation_TexCoordTextureInfo::CopyMaterialFrom(
    const TQGM_MeshInformation_TexCoordTextureInfo& other) {
  DiffuseSet = other.DiffuseSet;
  SpecularSet = other.SpecularSet;
  AmbientSet = other.AmbientSet;
  DiffuseColor = other.DiffuseColor;
  SpecularColor = other.SpecularColor;
  Shininess = other.Shininess;
  ShininessSet = other.ShininessSet;
  AmbientIntensity = other.AmbientIntensity;
  Transparency = other.Transparency;
  TransparencySet = other.TransparencySet;
  EmissiveColor = other.EmissiveColor;
  EmissiveSet = other.EmissiveSet;
  // The image is shared, not duplicated, and this info takes its own reference. The number is left
  // out on purpose of the merge, where the target assigns its own.
  SetTextureStream(TQGM_TextureStreamManager::FindTexture(other.TextureUUID));
}

// The result is true only when the image was read from the source just now and its name gives a
// known kind. It is false for an image found already held, although the info then uses it, and for
// the checkerboard. A null source leaves the current image in place.
bool TQGM_MeshInformation_TexCoordTextureInfo::LoadTexture(const std::string& name,
                                                           TQGM_TextureDataSource* source) {
  if (source == nullptr) return false;
  if (TQGM_TextureStream* held = source->FindStream(name)) {
    SetTextureStream(held);
    return false;
  }
  const std::unique_ptr<TStream> opened = source->OpenStream(name);
  if (opened == nullptr) {
    UseCheckerboardTexture();
    return false;
  }
  // The kind comes from the file name, not from the content, and an unknown kind is still passed
  // on to AddTexture.
  const TTextureKind kind = TQGM_TextureStreamManager::GetTextureKindOfFile(name);
  SetTextureStream(TQGM_TextureStreamManager::AddTexture(*opened, kind, nullptr, name));
  return kind != tkUnknown;
}

bool TQGM_MeshInformation_TexCoordTextureInfo::UseCheckerboardTexture() {
  const TResourceEntry* image = ProgramResourceList().Find("CHECKERBOARD", "PNG");
  // Without the resource the info keeps the image it had, and no warning is logged.
  if (image == nullptr) return false;
  TMemoryStream data;
  data.WriteBuffer(image->Content.data(), static_cast<int64_t>(image->Content.size()));
  // Writing leaves the position at the end, so reading has to start over from 0.
  data.SetPosition(0);
  // A new identifier each time: every use makes its own image.
  const TUUID identifier = TUUID::CreateNew();
  SetTextureStream(
      TQGM_TextureStreamManager::AddTexture(data, tkPNG, &identifier, "checkerboard.png"));
  if (TCrashLogger* logger = GetCrashLogger())
    logger->AddWarning(StringResources().GetString("WARNING_MISSING_TEXTURE"),
                       WarningCategoryGeneral, true, MissingTextureLevel, true);
  return true;
}

// ---- TQGM_MeshInformation_TexCoords -------------------------------------------------------

TQGM_MeshInformation_TexCoords::TQGM_MeshInformation_TexCoords(int32_t count)
    : TQGM_MeshInformation_FaceRecords(count, RecordSize) {}

TQGM_MeshInformation_TexCoords::~TQGM_MeshInformation_TexCoords() = default;

bool TQGM_MeshInformation_TexCoords::GetFaceRecord(int32_t faceIndex,
                                                   TMeshTexCoordsRecord& record) const {
  const void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  record = Unpack(stored);
  return true;
}

bool TQGM_MeshInformation_TexCoords::SetFaceRecord(int32_t faceIndex,
                                                   const TMeshTexCoordsRecord& record) {
  void* stored = Container->GetRecord(faceIndex);
  if (stored == nullptr) return false;
  Pack(stored, record);
  return true;
}

// Takes a position in the list, whereas FindTexture takes a texture number; the two differ as soon
// as numbers have gaps.
TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::GetTexture(
    int32_t index) const {
  if (index < 0 || index >= GetTextureCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Infos[static_cast<size_t>(index)].get();
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::FindTexture(
    int32_t number) const {
  return static_cast<TQGM_MeshInformation_TexCoordTextureInfo*>(NumberMap.Get(number));
}

// The infos are held by pointer, so the addresses in NumberMap stay valid when the list grows.
// NextNumber is not touched here; callers advance it first.
TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::Append(
    int32_t number) {
  Infos.push_back(std::make_unique<TQGM_MeshInformation_TexCoordTextureInfo>(number));
  NumberMap.Put(number, Infos.back().get());
  return Infos.back().get();
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::AddTexture() {
  const int32_t number = NextNumber;
  // With NextNumber 5 the new info gets 5 and NextNumber becomes 6.
  NextNumber = NumberAfter(number, NextNumber);
  return Append(number);
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::AddTextureWithNumber(
    int32_t number) {
  // A chosen number also moves NextNumber past itself, so that a later AddTexture cannot hand it
  // out again.
  NextNumber = NumberAfter(number, NextNumber);
  return Append(number);
}

// Must run before CopyFaceRecord is used for the same source, as it builds the table from source
// numbers to own numbers. A source of another kind makes the dynamic_cast throw std::bad_cast.
void TQGM_MeshInformation_TexCoords::MergeResourcesFrom(const TQGM_MeshInformation& source) {
  const auto& from = dynamic_cast<const TQGM_MeshInformation_TexCoords&>(source);
  // Entries of an earlier merge would send faces of this source to the wrong textures.
  SourceNumbers.Clear();
  for (const auto& sourceInfo : from.Infos) {
    // Infos match by image identifier alone, and a match keeps its own material. The search
    // includes infos added earlier in this loop, so two source infos with one image end up under
    // one number. If source 1 matches own 3 and source 2 is new with NextNumber 4, the table reads
    // 1 to 3 and 2 to 4.
    const auto match = std::find_if(Infos.begin(), Infos.end(), [&](const auto& own) {
      return own->GetTextureUUID().IsEqual(sourceInfo->GetTextureUUID());
    });
    int32_t number;
    if (match != Infos.end()) {
      number = (*match)->GetNumber();
    } else {
      // Numbered from the next number: count + 1 could be a number in use already.
      TQGM_MeshInformation_TexCoordTextureInfo* added = AddTexture();
      added->CopyMaterialFrom(*sourceInfo);
      number = added->GetNumber();
    }
    SourceNumbers.Put(sourceInfo->GetNumber(), number);
  }
}

void TQGM_MeshInformation_TexCoords::CopyFaceRecord(int32_t faceIndex,
                                                    const TQGM_MeshInformation& source,
                                                    int32_t sourceFaceIndex) {
  void* stored = Container->GetRecord(faceIndex);
  const void* from = source.GetContainer().GetRecord(sourceFaceIndex);
  if (stored == nullptr || from == nullptr) return;
  TMeshTexCoordsRecord record = Unpack(from);
  int32_t number = 0;
  // A number missing from the table becomes 0, which LoadFromStream treats as no texture, instead
  // of pointing at an unrelated info here.
  if (!SourceNumbers.TryGet(record.TextureNumber, number)) number = 0;
  record.TextureNumber = static_cast<uint16_t>(number);
  Pack(stored, record);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_TexCoords::CreateEmpty(
    int32_t faceCount) const {
  auto empty = std::make_unique<TQGM_MeshInformation_TexCoords>(faceCount);
  // The infos are not carried over, only the numbering, so textures added to the new object do not
  // reuse numbers already given out here.
  empty->NextNumber = NextNumber;
  return empty;
}

void TQGM_MeshInformation_TexCoords::PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                    int32_t i2) {
  TMeshTexCoordsRecord record;
  if (!IsCorner(i0) || !IsCorner(i1) || !IsCorner(i2) || !GetFaceRecord(faceIndex, record))
    return;
  // The assignments below overwrite coordinates that later ones still read. The texture number
  // goes back unchanged, since corner order does not affect it.
  const TMeshTexCoordsRecord old = record;
  record.UV[0] = old.UV[i0];
  record.UV[1] = old.UV[i1];
  record.UV[2] = old.UV[i2];
  SetFaceRecord(faceIndex, record);
}

int64_t TQGM_MeshInformation_TexCoords::GetStreamSize() const {
  return TexCoordsHeaderSize + TQGM_MeshInformation_TexCoordTextureInfo::StreamSize *
                                   GetTextureCount() +
         Container->GetStreamSize();
}

void TQGM_MeshInformation_TexCoords::SaveToStream(TStream& stream) const {
  const int32_t count = GetTextureCount();
  uint8_t header[TexCoordsHeaderSize] = {};
  PutUInt32(header + 0, TexCoordsMagic);
  PutUInt32(header + 4, TexCoordsVersion);
  // The offset of the face records, counted from the start of this block; LoadFromStream seeks to
  // it.
  PutUInt32(header + 8, static_cast<uint32_t>(
                        TexCoordsHeaderSize +
                        TQGM_MeshInformation_TexCoordTextureInfo::StreamSize * count));
  PutUInt32(header + 12, static_cast<uint32_t>(count));
  PutUInt32(header + 16, TexCoordsHeaderSize);
  stream.WriteBuffer(header, TexCoordsHeaderSize);
  for (const auto& info : Infos) info->SaveToStream(stream);
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_TexCoords::LoadFromStream(TStream& stream) {
  // The block may begin anywhere in the stream, so the stored offset and the size limit are both
  // taken relative to this position.
  const int64_t start = stream.GetPosition();
  uint8_t header[TexCoordsHeaderSize];
  stream.ReadBuffer(header, TexCoordsHeaderSize);
  const auto recordOffset = static_cast<int32_t>(GetUInt32(header + 8));
  const auto count = static_cast<int32_t>(GetUInt32(header + 12));
  if (GetUInt32(header + 0) != TexCoordsMagic || GetUInt32(header + 4) != TexCoordsVersion ||
      GetUInt32(header + 16) != TexCoordsHeaderSize)
    InvalidBlock();
  const int64_t available = stream.GetSize() - start;
  const int64_t infoEnd =
      TexCoordsHeaderSize + TQGM_MeshInformation_TexCoordTextureInfo::StreamSize * count;
  // A record area may start later than the end of the infos, and the gap is skipped, but an
  // earlier start would read infos as faces. As infoEnd is at least 60 for a count of 0 or more, a
  // negative offset is refused here too.
  if (count < 0 || infoEnd > available || recordOffset < infoEnd || recordOffset > available)
    InvalidBlock();

  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo> info =
        TQGM_MeshInformation_TexCoordTextureInfo::CreateFromStream(stream);
    const int32_t number = info->GetNumber();
    // A face can only name numbers up to 65535, so an info with 70000 could not be reached by any
    // face.
    if (number < 0 || number > MaxTextureNumber) InvalidBlock();
    NextNumber = NumberAfter(number, NextNumber);
    Infos.push_back(std::move(info));
    NumberMap.Put(number, Infos.back().get());
  }
  stream.SetPosition(start + recordOffset);
  Container->LoadFromStream(stream);

  // Needs both the infos and the faces loaded. Afterwards each nonzero number of a face resolves
  // to an info, and a missing number gets just one, because the next face finds it: with info 3
  // alone, faces 7, 7 and 0 add a single info 7.
  for (int32_t face = 0; face < Container->GetRecordCount(); ++face) {
    TMeshTexCoordsRecord record;
    GetFaceRecord(face, record);
    if (record.TextureNumber != 0 && FindTexture(record.TextureNumber) == nullptr)
      AddTextureWithNumber(record.TextureNumber)->UseCheckerboardTexture();
  }
}

void TQGM_MeshInformation_TexCoords::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0,
    TVector2f c1, TVector2f c2) {
  const uint8_t* area = backup.GetKindData(KindIndex);
  TMeshTexCoordsRecord record;
  if (area == nullptr || !GetFaceRecord(faceIndex, record)) return;
  // The backup holds the face before the split, while its record in the container is about to be
  // overwritten.
  const TMeshTexCoordsRecord old = Unpack(area);
  // The coordinates belong to the old face's texture, so the piece must take that number along
  // with them.
  record.TextureNumber = old.TextureNumber;
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, old.UV[0], old.UV[1], old.UV[2]);
  const TVector2f parameters[3] = {c0, c1, c2};
  for (int corner = 0; corner < 3; ++corner) {
    TVector2f point;
    GetTriangleMappingPoint(mapping, parameters[corner], point);
    record.UV[corner] = point;
  }
  SetFaceRecord(faceIndex, record);
}

void TQGM_MeshInformation_TexCoords::InheritFromNeighbours(const TMeshFaceRecord* face) {
  TMeshTexCoordsRecord record;
  if (!GetFaceRecord(face->Index, record)) return;
  const TMeshFaceRecord* neighbours[3] = {};
  TMeshTexCoordsRecord records[3];
  int32_t chosen = -1;
  for (int32_t position = 0; position < 3; ++position) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, position);
    if (neighbour == nullptr || !GetFaceRecord(neighbour->Index, records[position])) continue;
    neighbours[position] = neighbour;
    // With one or two usable neighbours the one at the highest position is chosen.
    chosen = position;
  }
  if (chosen < 0) return;
  if (neighbours[0] != nullptr && neighbours[1] != nullptr && neighbours[2] != nullptr) {
    const uint16_t t0 = records[0].TextureNumber;
    const uint16_t t1 = records[1].TextureNumber;
    const uint16_t t2 = records[2].TextureNumber;
    // With three neighbours a texture shared by at least two wins: 5, 5, 8 chooses position 0 and
    // 8, 5, 5 position 1. If all differ, position 2 is taken.
    chosen = (t0 == t1 || t0 == t2) ? 0 : (t1 == t2 ? 1 : 2);
  }
  const uint16_t number = records[chosen].TextureNumber;
  // Neighbour positions and edges must run in the same order, or the corners would be taken from
  // the wrong edge.
  const TMeshEdgeRecord* edge = FaceEdge(face, chosen);
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  const TMeshNodeRecord* opposite = nullptr;
  // The corner off the chosen edge is not shared through that edge, so its coordinates have to
  // come from another neighbour.
  for (const TMeshNodeRecord* node : nodes)
    if (node != edge->Node1 && node != edge->Node2) opposite = node;
  int32_t second = -1;
  for (int32_t position = 0; position < 3; ++position) {
    // Coordinates are useful only within the same texture, so a neighbour with another number is
    // not asked. If several qualify, the last position wins.
    if (neighbours[position] != nullptr && records[position].TextureNumber == number &&
        opposite != nullptr && QGM_FaceHasNode(neighbours[position], opposite))
      second = position;
  }

  // The old contents are cleared first, so the third corner does not keep stale coordinates when
  // no neighbour supplies them.
  record = TMeshTexCoordsRecord{};
  record.TextureNumber = number;
  const auto takeCorner = [&](const TMeshNodeRecord* node, int32_t from) {
    // The same node can sit at different corners of the two faces, so it is looked up in both: at
    // corner 0 here and corner 2 there, UV[0] takes the neighbour's UV[2].
    const int32_t corner = QGM_GetNodePositionInFace(node, face);
    const int32_t otherCorner = QGM_GetNodePositionInFace(node, neighbours[from]);
    if (corner >= 0 && otherCorner >= 0) record.UV[corner] = records[from].UV[otherCorner];
  };
  takeCorner(edge->Node1, chosen);
  takeCorner(edge->Node2, chosen);
  if (second >= 0) takeCorner(opposite, second);
  SetFaceRecord(face->Index, record);
}

float TQGM_MeshInformation_TexCoords::GetFaceSortKey(int32_t faceIndex) const {
  TMeshTexCoordsRecord record;
  // A 16-bit number fits a float exactly, so different textures never share a key. A face without
  // a record sorts with texture number 0.
  return GetFaceRecord(faceIndex, record) ? static_cast<float>(record.TextureNumber) : 0.0f;
}
