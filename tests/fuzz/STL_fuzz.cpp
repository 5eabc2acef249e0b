// Feeds arbitrary bytes to the STL readers: the binary/ASCII test, the binary file with its
// header, and the ASCII parser with its solids. Every input must either load into a consistent
// mesh or raise the readers' errors.
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void CheckConsistent(const TQGM_BasicMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsFaceValid(face)) std::abort();
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      if (edge->Face1 != face && edge->Face2 != face) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  stream->SetPosition(static_cast<int64_t>(size / 2));
  const int32_t kind = GetSTLStreamKind(*stream);
  if (kind < STLKindASCII || kind > STLKindUnknown) std::abort();
  if (stream->GetPosition() != static_cast<int64_t>(size / 2)) std::abort();

  try {
    TSTLFile file(stream.get(), false);
    CheckConsistent(*TQGM_BasicMesh::CreateFromSTLFile(file, {}));
  } catch (const EKorvane&) {
  }

  try {
    TAsciiSTL stl(*stream, {});
    for (int32_t solid = 0; solid < std::min(stl.GetSolidCount(), 4); ++solid)
      CheckConsistent(*TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, solid, false));
    CheckConsistent(*TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true));
  } catch (const EKorvane&) {
  }
  return 0;
}
