// Vectors whose new elements are left unset by resize, for arrays whose entries are each written
// before they are read: growing one does not zero it first, a pass over the whole array on one
// thread (and, for a large table written by several threads afterwards, the first touch of all
// its memory on that one thread).
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct TUnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUnsetAllocator<U>;
  };
  TUnsetAllocator() = default;
  template <class U>
  TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
  // Default-initialised: nothing written for trivial types.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using TUnsetVector = std::vector<T, TUnsetAllocator<T>>;
