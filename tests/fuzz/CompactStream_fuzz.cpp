// Feeds arbitrary bytes to the compact mesh stream reader, twice: as the compressed stream
// itself (exercising the inflation), and compressed first (exercising the parser of the
// content). Every input must either load into a consistent mesh or raise the reader's errors.
#include "foundation/Stream.h"
#include "mesh/PortableZLib.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <cstdint>
#include <cstdlib>

namespace {

void CheckConsistent(const TQGM_BasicMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      if (!QGM_IsLiveEdge(edge) || (edge->Face1 != face && edge->Face2 != face)) std::abort();
  }
}

void Read(TStream& stream) {
  stream.SetPosition(0);
  try {
    CheckConsistent(*TQGM_BasicMesh::CreateFromCompactStream(stream));
  } catch (const EKorvane&) {
  }
  // Images of texture records that no information took.
  TQGM_TextureStreamManager::RemoveUnused();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream raw;
  raw.WriteBuffer(data, static_cast<int64_t>(size));
  Read(raw);

  TMemoryStream compressed;
  {
    TPortableZCompressionStream compressor(compressed, 1);
    compressor.WriteBuffer(data, static_cast<int64_t>(size));
    compressor.Finish();
  }
  Read(compressed);
  return 0;
}
