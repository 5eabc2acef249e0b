// Any file through the STL reading of the import: binary, ASCII, or salvaged when damaged. It
// must end in a mesh, a parsed ASCII file or the reader's error, never in a crash.
#include "foundation/Stream.h"
#include "meshformats/STLImportReader.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    const TSTLImportContent content = ReadSTLForImport(stream, "fuzz.stl", nullptr);
    if ((content.Mesh == nullptr) == (content.Ascii == nullptr)) __builtin_trap();
    if (content.Mesh != nullptr && !content.Mesh->AllFacesValid()) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
