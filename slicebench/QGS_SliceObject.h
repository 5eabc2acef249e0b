// The request to slice a set of parts into a slice group: who asks (the parts workspace, a drop
// on the slice tree) fills in the part ids and the target group, the slice workbench's slicer
// dialog the heights and the layer thickness. The asker owns it for the one event call.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"

#include <cstdint>
#include <vector>

class TQGM_MeshTreeMesh;

// The sender of the event "laminor_slicetoslicegroup".
class TSliceObject : public TObject {
public:
  void AddMeshID(int32_t partId) { MeshIDs.push_back(partId); }
  int32_t GetCount() const { return static_cast<int32_t>(MeshIDs.size()); }
  int32_t GetMeshID(int32_t index) const { return MeshIDs.at(index); }
  // The part with the id at the index in any scene tree; null outside 0 .. count - 1 or when no
  // tree holds the id.
  TQGM_MeshTreeMesh* GetMesh(int32_t index) const;
  // The box of every part found (1e20 .. -1e20 on each axis when none is).
  TOutboxRecord GetOutbox() const;

  float StartZ = 0;
  float StopZ = 0;
  float LayerThickness = 0;
  int32_t TargetGroupID = 0;

private:
  // In the order added; a repeated id is kept again.
  std::vector<int32_t> MeshIDs;
};
