// Bases shared by many classes: objects that implement interfaces while their owner alone frees
// them, and process-wide unique integer ids drawn at construction.
#pragma once

#include "foundation/Object.h"

#include <cstdint>

// Result of a query for an interface the object does not implement.
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// Interfaces are abstract classes; a reference to one never counts and never frees the object.
class TInterfacedObjectNoRefCount : public TObject {
public:
  // 0 and the interface when the object implements I; E_NOINTERFACE and nil otherwise.
  template <class I>
  int32_t QueryInterface(I*& out) {
    out = dynamic_cast<I*>(this);
    return out != nullptr ? 0 : E_NOINTERFACE;
  }
};

class TInternalIDGenerator {
public:
  // The next id of this run: 1, 2, 3, …
  static int32_t NewID();
};
