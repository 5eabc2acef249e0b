// Boxes of placed meshes: per mesh the box computed for the last placement matrix, so that a
// scene tree transforms a mesh's vertices again only when the mesh's placement changed.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/UUIDGenerator.h"

class TQGM_MeshOutboxCacheEntry : public TObject {
public:
  TQGM_MeshOutboxCacheEntry(const TUUID& meshID, const TMMatrix& placement,
                            const TOutboxRecord& box);

  TUUID MeshID;
  TMMatrix Placement;
  TOutboxRecord Box;
};

class TQGM_MeshOutboxCache {
public:
  TQGM_MeshOutboxCache() = default;
  ~TQGM_MeshOutboxCache();
  TQGM_MeshOutboxCache(const TQGM_MeshOutboxCache&) = delete;
  TQGM_MeshOutboxCache& operator=(const TQGM_MeshOutboxCache&) = delete;

  // The entry of the mesh when its stored placement lies within 0.000001 (matrix distance) of
  // the given one; nullptr otherwise.
  TQGM_MeshOutboxCacheEntry* Find(const TUUID& meshID, const TMMatrix& placement);
  // Replaces the mesh's entry (freeing the former one) and returns the new one.
  TQGM_MeshOutboxCacheEntry* Update(const TUUID& meshID, const TMMatrix& placement,
                                    const TOutboxRecord& box);

private:
  // Mesh id text to entry; the entries are freed by Update and the destructor.
  TStringObjMapRBTree Entries;
};
