// Arbitrary text through the VRML reader: it either builds a mesh or raises its own error.
#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "meshformats/QGM_Mesh_VRML.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    TQGM_Mesh_VRMLFile mesh(stream, nullptr, nullptr);
  } catch (const EKorvane&) {
  }
  return 0;
}
