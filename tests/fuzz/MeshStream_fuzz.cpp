// Feeds arbitrary bytes to the plain mesh stream reader. Every input must either load into a
// consistent mesh or raise the reader's errors.
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    const auto mesh = TQGM_BasicMesh::CreateFromMeshStream(stream);
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh->GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
        if (!QGM_IsLiveEdge(edge)) std::abort();
    }
  } catch (const EKorvane&) {
  }
  return 0;
}
