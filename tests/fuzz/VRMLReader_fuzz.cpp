// Arbitrary text through the VRML reader. Its scene limits are lowered, so that every input ends
// within the fuzzer's time: a scene within the real limits may build millions of faces, or have
// its prototypes expand to 64 MiB of text, which the instrumented build takes seconds to
// minutes over. The checks themselves are the same.
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "meshformats/QGM_Mesh_VRML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TVRMLSceneLimits limits;
  limits.MaxWalkSteps = 500000;
  limits.MaxTriangles = 200000;
  limits.InstancedTriangleAllowance = 100000;
  limits.ExpandedTextAllowance = int64_t{2} << 20;
  try {
    // With a progress handler, as the import reads, so that the progress steps are fuzzed too.
    TProgressHandler progress;
    const TQGM_Mesh_VRMLFile mesh(stream, &progress, nullptr, limits);
  } catch (const EKorvane&) {
  }
  return 0;
}
