// Damaged binary STL files through the recovery: it must never crash, and what it keeps must
// be complete records with finite corners under a count that matches them.
#include "foundation/Stream.h"
#include "foundation/VectorTypes.h"
#include "meshformats/QGM_STLRecovery.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream source;
  source.WriteBuffer(data, static_cast<int64_t>(size));
  TMemoryStream target;
  if (TInvalidSTLRecovery(source).Recover(target) == nullptr) return 0;
  uint32_t count = 0;
  std::memcpy(&count, target.GetMemory() + 80, 4);
  if (target.GetSize() != 84 + 50 * int64_t{count}) __builtin_trap();
  for (uint32_t i = 0; i < count; ++i) {
    TSTLFacetRecord facet;
    std::memcpy(&facet, target.GetMemory() + 84 + 50 * i, 50);
    for (int k = 0; k < 3; ++k) {
      const TVector3f corner = facet.Corners[k];
      if (!std::isfinite(corner.x) || !std::isfinite(corner.y) || !std::isfinite(corner.z)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
