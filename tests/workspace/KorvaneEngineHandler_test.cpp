/*
 * Checks how engines are registered with the handler and found again by id, by type or as the
 * current one. One test walks a single handler through its life, from no current engine to a
 * default one and on to the cleared state, so the order of its steps matters.
 */
#include "workspace/KorvaneEngineHandler.h"

#include "scene/KorvaneEngine.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

namespace {

// An engine with a fixed type and default flag, the two answers the test needs to control.
class TTestEngine : public TKorvaneEngine {
public:
  TTestEngine(int32_t type, bool isDefault) : Type(type), Default(isDefault) {}
  int32_t GetEngineType() override { return Type; }
  bool IsDefaultEngine() override { return Default; }

private:
  int32_t Type;
  bool Default;
};

TEST(KorvaneEngineHandler, FindsByIdTypeAndCurrentAndForgetsOnClear) {
  TKorvaneEngineHandler handler;
  TTestEngine first(5, false);
  // Same type as the first, so the search by type must return the one registered earlier.
  TTestEngine second(5, false);
  TTestEngine defaultEngine(0, true);

  // No engine is current yet: id 0 answers nil whatever the caller requires.
  handler.RegisterEngine(&first);
  EXPECT_EQ(handler.FindEngine(0, true), nullptr);
  EXPECT_EQ(handler.FindEngine(0, false), nullptr);

  handler.RegisterEngine(&second);
  EXPECT_TRUE(handler.CanAddEngine());
  handler.RegisterEngine(&defaultEngine);
  EXPECT_FALSE(handler.CanAddEngine());
  // Id 0 stands for the current engine, which exists now that the default one is registered.
  EXPECT_EQ(handler.FindEngine(0, true), &defaultEngine);
  EXPECT_EQ(handler.FindEngine(second.GetInternalId(), true), &second);
  EXPECT_EQ(handler.FindEngineByType(5, true), &first);
  EXPECT_EQ(handler.GetEngineCount(), 3);
  EXPECT_EQ(handler.GetEngine(2), &defaultEngine);

  // Far above the ids in use, so no engine matches.
  const int32_t unknownId = defaultEngine.GetInternalId() + 1000;
  EXPECT_EQ(RaisedMessage([&] { handler.FindEngine(unknownId, true); }), "engine type not found!");
  EXPECT_EQ(RaisedMessage([&] { handler.FindEngineByType(7, true); }), "engine type not found!");
  EXPECT_EQ(handler.FindEngine(unknownId, false), nullptr);
  EXPECT_EQ(handler.FindEngineByType(7, false), nullptr);

  handler.Clear();
  EXPECT_TRUE(handler.CanAddEngine());
  EXPECT_EQ(handler.GetEngineCount(), 0);
  EXPECT_EQ(handler.FindEngine(0, true), nullptr);
  EXPECT_EQ(handler.FindEngineByType(5, false), nullptr);
}

}  // namespace
