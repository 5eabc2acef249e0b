// Relief infos, their list and id map, and the 76-byte stream form of one relief info.
#include "mesh/QGM_DisplacementReliefInfo.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <string>

namespace {

// Differs from the displacement block's magic (0x956B237A) in its first digit.
constexpr uint32_t kSign = 0x856B237A;
constexpr int32_t kHeaderVersion = 1;
// Sign, version and id take 4 bytes each and the header size 8, so bytes 20 to 59 carry no value;
// with the 16 identifier bytes this makes the 76 of GetStreamSize.
constexpr int64_t kHeaderSize = 60;
constexpr int64_t kIdentifierSize = 16;

EKorvane IndexError(int32_t index) {
  return EKorvane("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- TQGM_DisplacementReliefInfo ----

TQGM_DisplacementReliefInfo::TQGM_DisplacementReliefInfo(TQGM_TextureStream& textureStream)
    : TextureUUID(textureStream.GetUUID()) {
  // Matches the initial Referenced = true, so the destructor has exactly this reference to
  // release.
  textureStream.AddRef();
}

std::unique_ptr<TQGM_DisplacementReliefInfo> TQGM_DisplacementReliefInfo::CreateFromTextureStream(
    TQGM_TextureStream* textureStream) {
  if (textureStream == nullptr) throw EKorvane("ATextureStream is not assigned");
  return std::unique_ptr<TQGM_DisplacementReliefInfo>(
      new TQGM_DisplacementReliefInfo(*textureStream));
}

std::unique_ptr<TQGM_DisplacementReliefInfo> TQGM_DisplacementReliefInfo::CreateFromUUID(
    const TUUID* uuid) {
  if (uuid == nullptr) throw EKorvane("AUUID is not assigned");
  return CreateFromTextureStream(TQGM_TextureStreamManager::FindTexture(*uuid));
}

std::unique_ptr<TQGM_DisplacementReliefInfo> TQGM_DisplacementReliefInfo::CreateCopy(
    const TQGM_DisplacementReliefInfo* reliefInfo) {
  if (reliefInfo == nullptr) throw EKorvane("AReliefInfo is not assigned");
  // Only the image identifier is taken over: the copy starts with id -1 and its own reference,
  // even when the source has its reference turned off. The lookup runs again, so the manager must
  // still hold the image.
  return CreateFromUUID(&reliefInfo->TextureUUID);
}

std::unique_ptr<TQGM_DisplacementReliefInfo> TQGM_DisplacementReliefInfo::CreateFromStream(
    TStream& stream) {
  const int64_t start = stream.GetPosition();
  uint8_t header[kHeaderSize];
  stream.ReadBuffer(header, kHeaderSize);
  if (GetUInt32(header + 0) != kSign) throw EKorvane("invalid displacement relief info file sign");
  if (static_cast<int32_t>(GetUInt32(header + 4)) != kHeaderVersion)
    throw EKorvane("invalid displacement relief info file header version");
  const auto id = static_cast<int32_t>(GetUInt32(header + 8));
  // The identifier follows the header, whose stored size may exceed the one written here.
  const int64_t headerSize = GetInt64(header + 12);
  // Subtracting from the stream size keeps a huge stored value from overflowing, as start +
  // headerSize could. With exactly 76 bytes left, 60 is the largest size accepted.
  if (headerSize < 0 || headerSize > stream.GetSize() - start - kIdentifierSize)
    throw EReadError("Stream read error");
  // The stored size counts from the start of the header, not from the current position: a size of
  // 80 puts the identifier at start + 80 and skips 20 unknown bytes.
  stream.SetPosition(start + headerSize);
  uint8_t bytes[kIdentifierSize];
  stream.ReadBuffer(bytes, kIdentifierSize);
  const TUUID uuid = TUUID::CreateFromBytes(bytes);
  std::unique_ptr<TQGM_DisplacementReliefInfo> info = CreateFromUUID(&uuid);
  // Replaces the -1 that creation leaves.
  info->Id = id;
  return info;
}

TQGM_DisplacementReliefInfo::~TQGM_DisplacementReliefInfo() {
  try {
    SetReferenced(false);
  } catch (...) {
    // Destructors never throw; the release fails only when memory runs out.
  }
}

void TQGM_DisplacementReliefInfo::SetReferenced(bool referenced) {
  if (referenced == Referenced) return;
  if (referenced)
    TQGM_TextureStreamManager::AddRefTexture(TextureUUID);
  else
    TQGM_TextureStreamManager::ReleaseTexture(TextureUUID);
  // Changed only after the manager call returns, so a call that throws leaves the flag at its old
  // value.
  Referenced = referenced;
}

void TQGM_DisplacementReliefInfo::SaveToStream(TStream& stream) const {
  // Zeroed so that the unused tail of the header is written as zeros, not as stack contents.
  uint8_t header[kHeaderSize] = {};
  PutUInt32(header + 0, kSign);
  PutUInt32(header + 4, kHeaderVersion);
  PutUInt32(header + 8, static_cast<uint32_t>(Id));
  PutInt64(header + 12, kHeaderSize);
  stream.WriteBuffer(header, kHeaderSize);
  stream.WriteBuffer(TextureUUID.GetBytes().data(), kIdentifierSize);
}

// ---- TReliefInfoList ----

TQGM_DisplacementReliefInfo* TReliefInfoList::GetInfo(int32_t id) const {
  // Ids start at 1 but the message reports the 0-based index: id 0 is reported as -1.
  if (id < 1 || id > GetCount()) throw IndexError(id - 1);
  return Infos[static_cast<size_t>(id - 1)].get();
}

int32_t TReliefInfoList::AddCopy(const TQGM_DisplacementReliefInfo* reliefInfo) {
  // The copy is made before the list grows, so a null info or a missing image raises with the list
  // unchanged.
  Infos.push_back(TQGM_DisplacementReliefInfo::CreateCopy(reliefInfo));
  // The count already includes the new info, so the first one gets id 1.
  Infos.back()->Id = GetCount();
  return GetCount();
}

// ---- TReliefInfoIDMap ----

TReliefInfoIDMap::TReliefInfoIDMap(int32_t count) {
  if (count < 0) throw EKorvane("invalid relief info count");
  // One extra entry lets an old id index the vector directly: a count of 3 gives entries 0 to 3,
  // all unmapped.
  NewIds.assign(static_cast<size_t>(count) + 1, 0);
}

std::unique_ptr<TReliefInfoIDMap> TReliefInfoIDMap::CreateForList(const TReliefInfoList& list) {
  auto map = std::make_unique<TReliefInfoIDMap>(list.GetCount());
  // The map does not own the list, which must outlive any use of this pointer.
  map->List = &list;
  return map;
}

void TReliefInfoIDMap::SetMapping(int32_t oldId, int32_t newId) {
  if (oldId < 0 || oldId > GetCount()) throw IndexError(oldId);
  NewIds[static_cast<size_t>(oldId)] = newId;
}

int32_t TReliefInfoIDMap::MapId(int32_t oldId) const {
  // Old id 0 can be set but still maps to 0 here.
  return oldId > 0 && oldId <= GetCount() ? NewIds[static_cast<size_t>(oldId)] : 0;
}

bool TReliefInfoIDMap::IsRemapping() const {
  // Unmapped entries count as remapping, so a new map returns true until each id is mapped to
  // itself; an empty map returns false.
  for (int32_t i = 1; i <= GetCount(); ++i)
    if (NewIds[static_cast<size_t>(i)] != i) return true;
  return false;
}
