// The body the fuzz targets of the mesh readers share: the bytes go through the stream reader
// that the table of mesh readers gives the extension, after-steps included; the reader either
// builds a mesh or raises its own error.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReaderTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline int FuzzMeshReader(const char* extension, const uint8_t* data, size_t size) {
  const TMeshReaderEntry* reader = FindMeshReader(extension);
  if (reader == nullptr || reader->ReadStream == nullptr) std::abort();
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    // With a progress handler, as the import reads, so that the progress steps are fuzzed too.
    TProgressHandler progress;
    reader->ReadStream(stream, std::string("fuzz") + extension, nullptr, &progress, nullptr);
  } catch (const EKorvane&) {
  }
  return 0;
}
