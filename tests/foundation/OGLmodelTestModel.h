// Test helper: a GL model stand-in that counts the live models.
#pragma once

#include "foundation/OGLmodelBase.h"

class TTestModel : public TOGLmodelBase {
public:
  TTestModel(int32_t id, int& alive) : Id(id), Alive(alive) { ++Alive; }
  ~TTestModel() override { --Alive; }
  int32_t GetModelId() const override { return Id; }

private:
  int32_t Id;
  int& Alive;
};
