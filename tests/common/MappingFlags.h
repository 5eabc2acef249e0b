// What the system records of the mapping that holds an address: the flags /proc/self/smaps
// lists for it, such as whether it was asked for as huge pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// Whether the mapping that holds the address has the flag ("hg": asked for as huge pages, "nh":
// not to be given any).
inline bool HasMappingFlag(const void* address, const char* flag) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.find(std::string(" ") + flag) != std::string::npos;
    }
  }
  ADD_FAILURE() << "no mapping holds the address";
  return false;
}

inline bool AdvisedHugePages(const void* address) { return HasMappingFlag(address, "hg"); }
