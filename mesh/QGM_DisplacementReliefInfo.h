// Relief infos of the displacement information: each names the texture image of a displacement
// relief by its identifier in the texture stream manager and holds a reference on it while
// faces use it; the list numbers them from 1 and the id map renumbers them on merge and load.
#pragma once

#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <vector>

class TStream;
class TQGM_TextureStream;

class TQGM_DisplacementReliefInfo : public TObject {
public:
  // Each takes one reference on the image: id -1, referenced. Failures leave no reference.
  // Raises "ATextureStream is not assigned" for nil.
  static std::unique_ptr<TQGM_DisplacementReliefInfo> CreateFromTextureStream(
      TQGM_TextureStream* textureStream);
  // Raises "AUUID is not assigned" for nil, and "ATextureStream is not assigned" when the
  // manager holds no image of that identifier.
  static std::unique_ptr<TQGM_DisplacementReliefInfo> CreateFromUUID(const TUUID* uuid);
  // Raises "AReliefInfo is not assigned" for nil.
  static std::unique_ptr<TQGM_DisplacementReliefInfo> CreateCopy(
      const TQGM_DisplacementReliefInfo* reliefInfo);
  // Reads the 76-byte form from the stream's position; the image must be held by the manager
  // already. The id is the stored one. Raises "invalid displacement relief info file sign" or
  // "invalid displacement relief info file header version", and EReadError for a stream that
  // ends early or a header size that points past its end.
  static std::unique_ptr<TQGM_DisplacementReliefInfo> CreateFromStream(TStream& stream);

  // Releases the image reference it holds.
  ~TQGM_DisplacementReliefInfo() override;
  TQGM_DisplacementReliefInfo(const TQGM_DisplacementReliefInfo&) = delete;
  TQGM_DisplacementReliefInfo& operator=(const TQGM_DisplacementReliefInfo&) = delete;

  // Turning it on takes a reference on the image, turning it off releases it (freeing an image
  // that nothing references any more); setting the current value changes nothing.
  void SetReferenced(bool referenced);
  bool GetReferenced() const { return Referenced; }

  static constexpr int64_t GetStreamSize() { return 76; }
  void SaveToStream(TStream& stream) const;

  const TUUID& GetTextureUUID() const { return TextureUUID; }

  // -1 until the info is added to a list, then its 1-based position there.
  int32_t Id = -1;

private:
  explicit TQGM_DisplacementReliefInfo(TQGM_TextureStream& textureStream);

  TUUID TextureUUID;
  bool Referenced = true;
};

// Relief infos in id order; a relief id is the 1-based position. Owns its infos.
class TReliefInfoList {
public:
  int32_t GetCount() const { return static_cast<int32_t>(Infos.size()); }
  // Raises "List index out of bounds (<id - 1>)" for an id outside 1 to count.
  TQGM_DisplacementReliefInfo* GetInfo(int32_t id) const;
  // Appends a copy of the info (its own reference, CreateCopy) and returns its id.
  int32_t AddCopy(const TQGM_DisplacementReliefInfo* reliefInfo);

private:
  std::vector<std::unique_ptr<TQGM_DisplacementReliefInfo>> Infos;
};

// New relief ids by old id, for old ids 1 to count; 0 means unmapped.
class TReliefInfoIDMap : public TObject {
public:
  // Raises "invalid relief info count" for a negative count.
  explicit TReliefInfoIDMap(int32_t count);
  static std::unique_ptr<TReliefInfoIDMap> CreateForList(const TReliefInfoList& list);

  // Raises "List index out of bounds (<old id>)" for an old id outside 0 to count.
  void SetMapping(int32_t oldId, int32_t newId);
  // 0 for an old id outside 1 to count.
  int32_t MapId(int32_t oldId) const;
  // True when some old id from 1 to count does not map to itself.
  bool IsRemapping() const;

  int32_t GetCount() const { return static_cast<int32_t>(NewIds.size()) - 1; }
  const TReliefInfoList* GetList() const { return List; }

private:
  std::vector<int32_t> NewIds;  // index 0 is never used
  const TReliefInfoList* List = nullptr;
};
