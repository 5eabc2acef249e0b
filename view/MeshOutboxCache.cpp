// The mesh box cache.
#include "view/MeshOutboxCache.h"

#include <memory>

namespace {

// Keeps one box per mesh, keyed by the mesh id as text, and hands it out only while the mesh still
// sits at the placement the box was stored for. After Find returns nullptr, a box stored with
// Update is what later lookups get.
constexpr float SamePlacementDistance = 0.000001f;

}  // namespace

TQGM_MeshOutboxCacheEntry::TQGM_MeshOutboxCacheEntry(const TUUID& meshID,
                                                     const TMMatrix& placement,
                                                     const TOutboxRecord& box)
    : MeshID(meshID), Placement(placement), Box(box) {}

TQGM_MeshOutboxCache::~TQGM_MeshOutboxCache() { Entries.FreeObjects(); }

TQGM_MeshOutboxCacheEntry* TQGM_MeshOutboxCache::Find(const TUUID& meshID,
                                                      const TMMatrix& placement) {
  TObject* found = nullptr;
  if (!Entries.TryGet(meshID.ToString(), found)) return nullptr;
  auto* entry = static_cast<TQGM_MeshOutboxCacheEntry*>(found);
  return TMMatrix::Distance(placement, entry->Placement) < SamePlacementDistance ? entry : nullptr;
}

TQGM_MeshOutboxCacheEntry* TQGM_MeshOutboxCache::Update(const TUUID& meshID,
                                                        const TMMatrix& placement,
                                                        const TOutboxRecord& box) {
  const std::string key = meshID.ToString();
  // The former entry goes before the new one copies its arguments, so placement and box must not
  // refer into it, and pointers returned earlier for this mesh end here.
  Entries.Remove(key, true);
  auto entry = std::make_unique<TQGM_MeshOutboxCacheEntry>(meshID, placement, box);
  // The map owns the entry only once Put has returned; until then the unique_ptr frees it if Put
  // throws.
  Entries.Put(key, entry.get());
  return entry.release();
}
