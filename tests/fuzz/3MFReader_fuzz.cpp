// Arbitrary bytes as a 3MF package through lib3mf and the 3MF reader: it either builds a mesh
// or raises its own error. lib3mf reads packages from files only.
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "meshformats/QGM_Mesh_3MF.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char name[] = "/tmp/korvane_3mf_fuzz_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    try {
      TProgressHandler progress;
      TQGM_Mesh_3MFFile mesh(name, nullptr, &progress);
    } catch (const EKorvane&) {
    }
  }
  unlink(name);
  return 0;
}
