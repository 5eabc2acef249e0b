// Faces of an integer mesh filed by their exact plane: the self-intersection search files the
// faces that overlap a coplanar neighbour here, and the repair workbench highlights them.
#pragma once

#include "foundation/LargeBlocks.h"
#include "repair/QGB_IntegerMesh.h"

#include <cstdint>
#include <map>
#include <vector>

// n . p + d = 0 for every point p of the face; divided by the greatest common divisor of the
// four numbers, and the first non-zero of nx, ny, nz positive, so that two faces lie in the same
// plane exactly when their keys are equal.
struct TIntegerPlaneKey {
  int32_t nx, ny, nz;
  int64_t d;
  bool operator==(const TIntegerPlaneKey&) const = default;
};

// Negative, 0 or positive: nx, then ny, then nz, then d.
int32_t ComparePlaneKeys(const TIntegerPlaneKey& a, const TIntegerPlaneKey& b);
// Raises "face is degenerated" for a face whose normal is zero.
void GetIntegerFacePlane(const TIntegerMeshFace* face, TIntegerPlaneKey& key);

class TQGB_PlanarPatching {
public:
  struct TFaceEntry {
    TIntegerMeshFace* face;
    TFaceEntry* next;
  };
  struct TPlaneRecord {
    TIntegerPlaneKey key;
    int32_t work;
    // The faces filed under the plane, the last filed first.
    TFaceEntry* faces;
  };

  // The per-face arrays are sized by the mesh's face count now and addressed by face index.
  explicit TQGB_PlanarPatching(TIntegerMesh& mesh);
  TQGB_PlanarPatching(const TQGB_PlanarPatching&) = delete;
  TQGB_PlanarPatching& operator=(const TQGB_PlanarPatching&) = delete;

  void MarkFace(TIntegerMeshFace* face);
  bool IsFaceMarked(const TIntegerMeshFace* face) const;
  // The plane the face is filed under, nullptr while it is not filed.
  const TPlaneRecord* GetFacePlane(const TIntegerMeshFace* face) const;
  int32_t GetPlaneCount() const { return static_cast<int32_t>(Planes.size()); }

private:
  struct TKeyLess {
    bool operator()(const TIntegerPlaneKey& a, const TIntegerPlaneKey& b) const {
      return ComparePlaneKeys(a, b) < 0;
    }
  };

  // Both per-face tables start as all zero (no entry, no plane): only filed faces touch them.
  TZeroedArray<TFaceEntry> Entries;
  // Map nodes never move, so faces keep pointing at their records.
  std::map<TIntegerPlaneKey, TPlaneRecord, TKeyLess> Planes;
  TZeroedArray<TPlaneRecord*> FacePlanes;
};
