// Process-wide internal ids.
#include "foundation/InterfacedObjectNoRefCount.h"

#include <atomic>

namespace {

// Hands out ids from one atomic counter, so concurrent calls get different ids.
std::atomic<int32_t> NextID{1};

}  // namespace

int32_t TInternalIDGenerator::NewID() { return NextID.fetch_add(1, std::memory_order_relaxed); }
