// The texture records of the process-wide texture manager, keyed by texture name in the
// case-sensitive alphabetical order of CompareStringLocale. Users change the fields other than
// Name in place through the nodes.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"

#include <cstdint>
#include <string>

struct TOGLtexInfo {
  std::string Name;
  uint32_t TextureId;  // GL texture name, 0 before upload
  uint32_t Target;     // GL texture target
  int32_t TextureWidth;
  int32_t TextureHeight;
  int32_t ImageWidth;
  int32_t ImageHeight;
  int32_t UseCount;  // holders of the texture; the GL texture goes when it drops to 0
};

class TOGLtexInfoRBTNodeHeap : public TElementHeap {
public:
  TOGLtexInfoRBTNodeHeap();
};

extern template class TRBTree<TOGLtexInfo, TOGLtexInfoRBTNodeHeap>;

class TOGLtexInfoRBTree : public TRBTree<TOGLtexInfo, TOGLtexInfoRBTNodeHeap> {
public:
  explicit TOGLtexInfoRBTree(TOGLtexInfoRBTNodeHeap* heap = nullptr);
};
