// Arbitrary bytes through the X3D reader, in either encoding: it either builds a mesh or raises
// its own error.
#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "meshformats/QGM_Mesh_X3D.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    TQGM_Mesh_X3DFile mesh(stream, nullptr, false);
    mesh.ApplyMaterialColours();
  } catch (const EKorvane&) {
  }
  return 0;
}
