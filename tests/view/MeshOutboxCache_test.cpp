/*
 * Checks a cache that stores one bounding box per mesh together with the placement it was computed
 * for. Update replaces what the mesh had before, and Find returns an entry only if both the mesh
 * and the placement match.
 */
#include "view/MeshOutboxCache.h"

#include <gtest/gtest.h>

namespace {

TOutboxRecord Box(float size) { return {{0, 0, 0, 0}, {size, size, size, 0}}; }

}  // namespace

TEST(MeshOutboxCache, FindHitsOnlyTheLastPlacementOfAMesh) {
  const TUUID mesh = TUUID::CreateNew();
  const TUUID other = TUUID::CreateNew();
  const TMMatrix first = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  const TMMatrix second = TMMatrix::CreateTranslationXYZ(0, 20, 0);
  TQGM_MeshOutboxCache cache;
  EXPECT_EQ(cache.Find(mesh, first), nullptr);

  TQGM_MeshOutboxCacheEntry* entry = cache.Update(mesh, first, Box(1));
  EXPECT_EQ(cache.Find(mesh, first), entry);
  EXPECT_EQ(cache.Find(other, first), nullptr);
  EXPECT_TRUE(entry->MeshID.IsEqual(mesh));

  // A second part sharing the mesh: only the box of the last update stays.
  TQGM_MeshOutboxCacheEntry* replaced = cache.Update(mesh, second, Box(2));
  EXPECT_EQ(cache.Find(mesh, first), nullptr);
  ASSERT_EQ(cache.Find(mesh, second), replaced);
  EXPECT_EQ(replaced->Box.Maximum.x, 2.0f);
  EXPECT_EQ(TMMatrix::Distance(replaced->Placement, second), 0.0f);

  cache.Update(other, first, Box(3));
  EXPECT_EQ(cache.Find(mesh, second), replaced);
  EXPECT_EQ(cache.Find(other, first)->Box.Maximum.z, 3.0f);
}

TEST(MeshOutboxCache, MatrixDistanceTolerance) {
  struct Case {
    float difference;
    bool hit;
  };
  // The limit for two placements to count as equal lies between 0.0000009 and 0.000002.
  const Case cases[] = {{0, true}, {0.0000005f, true}, {0.0000009f, true},
                        {0.000002f, false}, {0.01f, false}};
  const TUUID mesh = TUUID::CreateNew();
  for (const Case& c : cases) {
    TQGM_MeshOutboxCache cache;
    const TMMatrix stored = TMMatrix::CreateRotationXYZ(0, 0, 1, 0.5f);
    cache.Update(mesh, stored, Box(1));
    TMMatrix asked = stored;
    // SetField writes a value rather than adding one, so c.difference is the actual deviation only
    // because this field is zero in the stored rotation.
    asked.SetField(2, 3, c.difference);
    EXPECT_EQ(cache.Find(mesh, asked) != nullptr, c.hit) << c.difference;
  }
}
