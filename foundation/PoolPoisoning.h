// Memory that one of korvane's own pools holds without having handed it out (a freed element
// kept for reuse, the rest of a block not reached yet) is marked for AddressSanitizer, which
// then reports a read or write of it from instrumented code as it reports one of freed heap
// memory: without the marks, a stale pointer into a pool goes unseen until the element it
// reaches is in use again. In other builds the marks are nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_POOL_POISONING 1
#endif
#endif

#if defined(KORVANE_POOL_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace poolpoisoning {

// The pool holds the bytes: touching them is reported. Where the bytes share an 8-byte unit
// with bytes in use, the sanitizer marks less, never more.
inline void Hold([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(KORVANE_POOL_POISONING)
  ASAN_POISON_MEMORY_REGION(memory, bytes);
#endif
}

// The pool hands the bytes out, or reads or writes them itself.
inline void HandOut([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(KORVANE_POOL_POISONING)
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
}

// Whether the byte is marked as held (always false in other builds).
inline bool IsHeld([[maybe_unused]] const void* memory) {
#if defined(KORVANE_POOL_POISONING)
  return __asan_address_is_poisoned(memory) != 0;
#else
  return false;
#endif
}

}  // namespace poolpoisoning
