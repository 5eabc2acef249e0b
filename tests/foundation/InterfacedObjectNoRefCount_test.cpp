/*
 * Checks interface lookup on an object whose lifetime is managed by hand, and a process-wide id
 * counter. The lookup runs on a small class that implements one of two local interfaces.
 */
#include "foundation/InterfacedObjectNoRefCount.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class IShape {
public:
  virtual ~IShape() = default;
  virtual int Corners() const = 0;
};

class ILabelled {
public:
  virtual ~ILabelled() = default;
};

class TTriangle : public TInterfacedObjectNoRefCount, public IShape {
public:
  int Corners() const override { return 3; }
};

TEST(InterfacedObjectNoRefCount, QueryInterfaceFindsOnlyImplementedInterfaces) {
  auto* triangle = new TTriangle;
  IShape* shape = nullptr;
  EXPECT_EQ(triangle->QueryInterface(shape), 0);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Corners(), 3);
  // Starts as a non-null pointer so that the later null check proves the failed query cleared it;
  // it is never dereferenced.
  ILabelled* label = reinterpret_cast<ILabelled*>(triangle);
  EXPECT_EQ(triangle->QueryInterface(label), E_NOINTERFACE);
  EXPECT_EQ(label, nullptr);
  // Dropping the interface reference leaves the object to its owner.
  shape = nullptr;
  delete triangle;
}

TEST(InternalIDGenerator, IdsCountUpFromOne) {
  const int32_t first = TInternalIDGenerator::NewID();
  // Other code in the same process may already have drawn ids, so only the lower bound and the
  // steps of one can be tested here.
  EXPECT_GE(first, 1);
  EXPECT_EQ(TInternalIDGenerator::NewID(), first + 1);
  EXPECT_EQ(TInternalIDGenerator::NewID(), first + 2);
}

TEST(InternalIDGeneratorDeathTest, FirstIdsOfARunAreOneTwoThree) {
  // A fresh process: the threadsafe style runs only this test in a new instance of the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code; && evaluates left to right, so the ids are
  // drawn in the order they are compared.
  EXPECT_EXIT(
      {
        const bool ok = TInternalIDGenerator::NewID() == 1 && TInternalIDGenerator::NewID() == 2 &&
                        TInternalIDGenerator::NewID() == 3;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

}  // namespace
