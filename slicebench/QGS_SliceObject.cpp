// The part-slicing request.
#include "slicebench/QGS_SliceObject.h"

#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"

// Ids are looked up again at each call instead of keeping mesh pointers, so a part that has gone
// is skipped by the box below.
TQGM_MeshTreeMesh* TSliceObject::GetMesh(int32_t index) const {
  TQGM_MeshTreeHandler* handler = FindMeshTreeHandler();
  if (index < 0 || index >= GetCount() || handler == nullptr) return nullptr;
  TQGM_MeshTreeMesh* part = nullptr;
  handler->FindMeshOwner(MeshIDs[index], part);
  return part;
}

TOutboxRecord TSliceObject::GetOutbox() const {
  // Minimum starts above maximum, so the first part added decides both ends.
  TOutboxRecord box{{1e20f, 1e20f, 1e20f, 0}, {-1e20f, -1e20f, -1e20f, 0}};
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (const TQGM_MeshTreeMesh* part = GetMesh(i))
      TOutboxFunctons::AddBox(box, part->Outbox);
  }
  return box;
}
