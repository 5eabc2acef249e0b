// Work arrays kept per thread from one operation of the planar kernel to the next. Booleans and
// offsets run once per slice layer; fresh arrays would fault the same memory in again each time,
// which costs more than filling it. An operation takes the thread's spare set (or an empty one
// when there is none, e.g. while another operation of the kind holds it) and gives its set back
// when it ends; a set whose arrays hold more than SpareLimit bytes is freed instead.
#pragma once

#include "foundation/UnsetVector.h"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

inline constexpr size_t SpareLimit = size_t{64} << 20;

// T: a struct of std::vector members with a Bytes() telling their capacity in bytes and a
// Clear() emptying them.
template <class T>
class TThreadSpare {
public:
  static T Take() {
    std::optional<T>& slot = Slot();
    if (!slot.has_value()) return T{};
    T arrays = std::move(*slot);
    slot.reset();
    return arrays;
  }

  static void Give(T& arrays) {
    std::optional<T>& slot = Slot();
    if (slot.has_value() || arrays.Bytes() > SpareLimit) return;
    arrays.Clear();
    slot.emplace(std::move(arrays));
  }

private:
  static std::optional<T>& Slot() {
    static thread_local std::optional<T> slot;
    return slot;
  }
};

template <class V>
size_t CapacityBytes(const V& v) {
  return v.capacity() * sizeof(typename V::value_type);
}

// For work arrays whose entries are each written before they are read: growing one leaves the
// new entries as they are instead of zeroing them, a pass over the whole array on every layer.
template <class T>
using TUnfilledVector = TUnsetVector<T>;
