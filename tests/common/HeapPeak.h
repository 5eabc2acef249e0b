// The most heap a piece of work held at once, as the sanitizer's allocator sees it: how a test
// shows that a reader refuses a file before it builds what the file asks for, without timing
// anything and without a memory limit on the process (which the sanitizer's shadow memory
// would exceed).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANE_HEAP_HOOKS 1
#endif
#endif

#ifdef KORVANE_HEAP_HOOKS
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace heappeak {

inline std::atomic<bool> Watching{false};
inline std::atomic<int64_t> Held{0};
inline std::atomic<int64_t> Peak{0};

inline void OnMalloc(const volatile void*, size_t size) {
  if (!Watching.load(std::memory_order_relaxed)) return;
  const int64_t now = Held.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = Peak.load();
  while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
  }
}

inline void OnFree(const volatile void* p) {
  if (!Watching.load(std::memory_order_relaxed) || p == nullptr) return;
  Held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

}  // namespace heappeak

// True where the heap can be watched (the sanitizer builds the tests run in).
inline bool CanWatchHeap() { return true; }

// The most bytes allocated during the work beyond those held when it began (blocks freed during
// the work that were allocated before it make the count lower, never higher).
inline int64_t HeapPeakOf(const std::function<void()>& work) {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(heappeak::OnMalloc, heappeak::OnFree) != 0;
  if (!installed) return -1;
  heappeak::Held = 0;
  heappeak::Peak = 0;
  heappeak::Watching = true;
  struct TStop {
    ~TStop() { heappeak::Watching = false; }
  } stop;
  work();
  return heappeak::Peak.load();
}
#else
inline bool CanWatchHeap() { return false; }
inline int64_t HeapPeakOf(const std::function<void()>& work) {
  work();
  return -1;
}
#endif
