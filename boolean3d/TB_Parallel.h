// The boolean kernel's build passes spread over the processor cores (see foundation's
// ParallelParts): each pass writes only what its own part owns, so what it makes never depends
// on the number of threads.
#pragma once

#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <cstddef>

// The processors this process may use, at least 1 and at most 16.
inline size_t TB_ProcessorThreadCount() {
  return std::clamp<size_t>(static_cast<size_t>(TSystemInformation::GetProcessorCount()), 1, 16);
}
