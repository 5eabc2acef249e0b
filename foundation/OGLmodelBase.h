// What the model containers need of a GL model: an object that its owner can destroy and that
// carries the model id its owner gave it. The GL model class derives from it.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"

#include <cstdint>

class TOGLmodelBase : public TInterfacedObjectNoRefCount {
public:
  virtual int32_t GetModelId() const = 0;
};
