// Test helper: an object that counts how many of its kind are alive.
#pragma once

#include "foundation/Object.h"

class TCountedObject : public TObject {
public:
  explicit TCountedObject(int& alive) : Alive(alive) { ++Alive; }
  ~TCountedObject() override { --Alive; }

private:
  int& Alive;
};
