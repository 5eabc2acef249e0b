// Recovery of binary STL files whose facet count and size disagree.
#include "meshformats/QGM_STLRecovery.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "foundation/VectorTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t CountOffset = 80;
constexpr int64_t FacetOffset = 84;
constexpr int64_t FacetSize = 50;
constexpr uint32_t MaximumCount = 50000000;
constexpr float MaximumCornerDistance = 100000.0f;
constexpr int64_t FacetsPerRead = 1024;

float Distance(TVector3f a, TVector3f b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool IsFinite(TVector3f v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Corners that are no finite numbers, or two corners more than 100 m apart, mark a record that
// holds no facet.
bool IsGoodFacet(const TSTLFacetRecord& facet) {
  const TVector3f a = facet.Corners[0];
  const TVector3f b = facet.Corners[1];
  const TVector3f c = facet.Corners[2];
  if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return false;
  return !(Distance(a, b) > MaximumCornerDistance || Distance(a, c) > MaximumCornerDistance ||
           Distance(b, c) > MaximumCornerDistance);
}

void WriteCount(TStream& target, uint32_t count) {
  uint8_t bytes[4];
  PutUInt32(bytes, count);
  target.WriteBuffer(bytes, 4);
}

}  // namespace

TInvalidSTLRecovery::TInvalidSTLRecovery(TStream& source) : Source(source) {}

TStream* TInvalidSTLRecovery::Recover(TStream& target) {
  const int64_t size = Source.GetSize();
  uint8_t countBytes[4] = {};
  Source.SetPosition(CountOffset);
  Source.Read(countBytes, 4);
  const uint32_t storedCount = GetUInt32(countBytes);
  if (storedCount > MaximumCount) return nullptr;
  // The complete records the body holds decide, whichever way the count is wrong: a count
  // that promises more is cut back to them, one that promises fewer would leave facets out.
  const int64_t count =
      std::min<int64_t>(std::max<int64_t>(size - FacetOffset, 0) / FacetSize, MaximumCount);
  if (count <= 0) return nullptr;

  target.SetPosition(CountOffset);
  WriteCount(target, 0);
  std::vector<TSTLFacetRecord> block(FacetsPerRead);
  std::vector<TSTLFacetRecord> good;
  good.reserve(FacetsPerRead);
  int64_t goodCount = 0;
  for (int64_t done = 0; done < count;) {
    const int64_t wanted = std::min(FacetsPerRead, count - done);
    const int64_t bytes = Source.Read(block.data(), wanted * FacetSize);
    const int64_t records = bytes / FacetSize;
    good.clear();
    for (int64_t i = 0; i < records; ++i) {
      if (IsGoodFacet(block[static_cast<size_t>(i)])) good.push_back(block[static_cast<size_t>(i)]);
    }
    target.WriteBuffer(good.data(), static_cast<int64_t>(good.size()) * FacetSize);
    goodCount += static_cast<int64_t>(good.size());
    if (records < wanted) break;
    done += records;
  }
  const int64_t end = target.GetPosition();
  target.SetPosition(CountOffset);
  WriteCount(target, static_cast<uint32_t>(goodCount));
  target.SetPosition(end);
  return static_cast<double>(goodCount) / static_cast<double>(count) < 0.5 ? nullptr : &target;
}
