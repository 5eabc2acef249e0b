// Helpers the benchmarks share: the folder their generated files go to, and the resident-set
// readings behind their peak-memory counters.
#pragma once

#include "foundation/FileStreams.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// $KORVANE_BENCH_DIR when it is set (the files stay there, so that other tools can be timed on
// them), otherwise the private temporary folder; with a trailing slash.
inline std::string BenchFolder() {
  const char* folder = std::getenv("KORVANE_BENCH_DIR");
  if (folder == nullptr || *folder == '\0') return GetTempFolder();
  std::string name = folder;
  if (name.back() != '/') name += '/';
  return name;
}

// A field of /proc/self/status in KiB: "VmRSS" (resident set) or "VmHWM" (its peak).
inline int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  return 0;
}

// Gives memory freed by earlier runs back to the system and restarts the peak from the
// current resident set.
inline void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}
