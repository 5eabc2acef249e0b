// The part-slicing request.
#include "slicebench/QGS_SliceObject.h"

#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"

#include <algorithm>

TQGM_MeshTreeMesh* TSliceObject::GetMesh(int32_t index) const {
  TQGM_MeshTreeHandler* handler = FindMeshTreeHandler();
  if (index < 0 || index >= GetCount() || handler == nullptr) return nullptr;
  TQGM_MeshTreeMesh* part = nullptr;
  handler->FindMeshOwner(MeshIDs[index], part);
  return part;
}

TOutboxRecord TSliceObject::GetOutbox() const {
  TOutboxRecord box{{1e20f, 1e20f, 1e20f, 0}, {-1e20f, -1e20f, -1e20f, 0}};
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TQGM_MeshTreeMesh* part = GetMesh(i);
    if (part == nullptr) continue;
    const TOutboxRecord& own = part->Outbox;
    box.Minimum.x = std::min(box.Minimum.x, own.Minimum.x);
    box.Minimum.y = std::min(box.Minimum.y, own.Minimum.y);
    box.Minimum.z = std::min(box.Minimum.z, own.Minimum.z);
    box.Maximum.x = std::max(box.Maximum.x, own.Maximum.x);
    box.Maximum.y = std::max(box.Maximum.y, own.Maximum.y);
    box.Maximum.z = std::max(box.Maximum.z, own.Maximum.z);
  }
  return box;
}
