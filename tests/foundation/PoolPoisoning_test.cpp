// What the pools of our own hold is marked for AddressSanitizer: a pointer kept past its
// element's free, or a record written beyond its end, is reported where it happens instead of
// corrupting an element in use unseen. Only the sanitizer build marks anything.
#include "foundation/PoolPoisoning.h"

#include "foundation/ElementHeap.h"
#include "foundation/FastBuffers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#if defined(KORVANE_POOL_POISONING)

namespace {

// Keeps the compiler from leaving out a write nobody reads.
void Touch(void* memory) { *static_cast<volatile char*>(memory) = 1; }

// The cases form a script: some lambdas free or allocate before returning the address to test, so
// each relies on the steps before it and their order must stay.
TEST(PoolPoisoning, TheElementHeapMarksWhatItHoldsAndNothingItHandsOut) {
  constexpr int32_t ElementSize = 24;
  // With four elements to a block and three handed out, the 24 bytes after elements[2] are the
  // fourth, still held by the heap.
  TElementHeap heap(ElementSize, 4);
  std::vector<char*> elements;
  for (int i = 0; i < 3; ++i) elements.push_back(static_cast<char*>(heap.NewElement()));
  struct Case {
    const char* State;
    std::function<const void*()> Byte;
    bool Held;
  };
  const Case cases[] = {
      {"the first byte of an element handed out", [&] { return elements[0]; }, false},
      {"the last byte of an element handed out", [&] { return elements[2] + ElementSize - 1; },
       false},
      {"the rest of the block, not handed out yet", [&] { return elements[2] + ElementSize; },
       true},
      {"an element freed",
       [&] {
         heap.FreeElement(elements[1]);
         return elements[1];
       },
       true},
      {"its neighbour, still in use", [&] { return elements[0] + ElementSize - 1; }, false},
      {"the freed element handed out again",
       [&] { return static_cast<char*>(heap.NewElement()) + ElementSize - 1; }, false},
      {"every element once all are freed",
       [&] {
         heap.FreeAll();
         return elements[0];
       },
       true},
  };
  // Byte() is called here, not when the table is built, so each step happens just before its
  // check.
  for (const Case& c : cases) EXPECT_EQ(poolpoisoning::IsHeld(c.Byte()), c.Held) << c.State;
}

TEST(PoolPoisoning, AWriteToAFreedElementIsReported) {
  TElementHeap heap(32, 8);
  void* element = heap.NewElement();
  // Keeps the block partly in use while the first element is freed.
  heap.NewElement();
  heap.FreeElement(element);
  // The write runs in a child process that must die with this text in its error output. The freed
  // element's memory still belongs to the heap's block, so the report speaks of poison rather than
  // of freed memory.
  EXPECT_DEATH(Touch(element), "use-after-poison");
}

// These cases also run in order: the last one looks past record 9, which exists only once the bulk
// case before it has run.
TEST(PoolPoisoning, TheRecordBufferMarksTheRecordsNotYetHandedOut) {
  constexpr int32_t RecordSize = 16;
  TGenericRecordBuffer buffer(RecordSize, 8);
  auto* first = static_cast<char*>(buffer.NewRecord());
  struct Case {
    const char* State;
    std::function<const void*()> Byte;
    bool Held;
  };
  const Case cases[] = {
      {"the last byte of the record handed out", [&] { return first + RecordSize - 1; }, false},
      {"the next record of the block", [&] { return first + RecordSize; }, true},
      {"records handed out in bulk",
       [&] {
         // Together with the first record this makes ten, at indexes 0 to 9. With eight records to
         // a block, record 9 is the second of the second block, and the one after it is still
         // held.
         buffer.NewRecords(9);
         return static_cast<char*>(buffer.GetRecord(9)) + RecordSize - 1;
       },
       false},
      {"the record after them", [&] { return static_cast<char*>(buffer.GetRecord(9)) + RecordSize; },
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(poolpoisoning::IsHeld(c.Byte()), c.Held) << c.State;
}

// Six records in blocks of four fill one block and half of the next. After loading, record 5 must
// be usable while the slot behind it stays marked, just as if the records had been handed out one
// by one.
TEST(PoolPoisoning, RecordsReadBackAreHandedOutAndTheRestOfTheirBlockHeld) {
  constexpr int32_t RecordSize = 8;
  TGenericRecordBuffer source(RecordSize, 4);
  for (int32_t i = 0; i < 6; ++i) {
    const int64_t value = 100 + i;
    std::memcpy(source.NewRecord(), &value, sizeof(value));
  }
  TFastMemoryStream stream(65536);
  source.SaveToStream(stream);
  // Saving leaves the stream positioned after the data, so it is rewound before loading.
  stream.Seek(0, TSeekOrigin::soBeginning);
  TGenericRecordBuffer copy(RecordSize, 4);
  // The caller supplies the count, which must match the six records saved.
  copy.LoadFromStream(stream, 6);
  int64_t last = 0;
  std::memcpy(&last, copy.GetRecord(5), sizeof(last));
  // The values run from 100 to 105, so the last record proves that data after the block boundary
  // arrived too.
  EXPECT_EQ(last, 105);
  EXPECT_FALSE(poolpoisoning::IsHeld(static_cast<char*>(copy.GetRecord(5)) + RecordSize - 1));
  EXPECT_TRUE(poolpoisoning::IsHeld(static_cast<char*>(copy.GetRecord(5)) + RecordSize));
}

TEST(PoolPoisoning, ARecordWrittenBeyondItsEndIsReported) {
  TGenericRecordBuffer buffer(16, 8);
  auto* record = static_cast<char*>(buffer.NewRecord());
  // Byte 16 is the start of the next record in the same block, which is allocated memory; only the
  // pool's own marking makes this write an error.
  EXPECT_DEATH(Touch(record + 16), "use-after-poison");
}

}  // namespace

#endif
