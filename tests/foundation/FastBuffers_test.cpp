/*
 * Tests a record buffer that hands out zeroed fixed-size records from blocks, and a memory stream
 * built on blocks. Records must keep their address while the buffer grows, and only the used bytes
 * travel through SaveToStream and LoadFromStream. A small in-memory stream stands on the other
 * side of those calls and can be made to run short, which shows how errors surface. The memory
 * stream is checked by fixed cases for block growth, limits and chunked reading, then by a long
 * run of random operations compared with a plain byte vector.
 */
#include "foundation/FastBuffers.h"

#include "foundation/KorvaneException.h"
#include "tests/RaisedMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// A stream over a byte vector that takes at most `capacity` bytes in all, to show short writes.
class TVectorStream : public TStream {
public:
  explicit TVectorStream(std::vector<uint8_t> bytes = {},
                         int64_t capacity = std::numeric_limits<int64_t>::max())
      : bytes(std::move(bytes)), capacity(capacity) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Returns fewer bytes than asked once the data runs out, and 0 at the end, instead of raising;
    // turning that into an error is left to the caller.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - position);
    std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
    position += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // The limit covers the whole stream, not one call: with a capacity of 30 and 24 bytes stored,
    // a write of 12 takes 6 and returns 6.
    const int64_t n = std::min<int64_t>(count, capacity - static_cast<int64_t>(bytes.size()));
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Writing appends and leaves position alone, so a stream that has just been saved to can be
    // read from its start without a seek.
    bytes.insert(bytes.end(), p, p + n);
    return n;
  }
  // The offset is taken as an absolute position whatever origin is passed.
  int64_t Seek(int64_t offset, TSeekOrigin) override { return position = offset; }
  void SetSize(int64_t) override {}

  std::vector<uint8_t> bytes;
  int64_t capacity;
  int64_t position = 0;
};

bool IsZero(const void* record, int32_t size) {
  const auto* p = static_cast<const uint8_t*>(record);
  return std::all_of(p, p + size, [](uint8_t b) { return b == 0; });
}

TEST(GenericRecordBuffer, HandsOutZeroedRecordsThatNeverMove) {
  TGenericRecordBuffer buffer(12, 2);
  std::vector<void*> records;
  for (int32_t i = 0; i < 3; ++i) {
    records.push_back(buffer.NewRecord());
    ASSERT_TRUE(IsZero(records.back(), 12));
    // A non-zero fill that differs per record shows later whether the bytes survived the growth,
    // and would spoil the zero check of a record that overlapped this one.
    std::memset(records.back(), 0x40 + i, 12);
  }
  EXPECT_EQ(buffer.Count(), 3);
  // Three records at two per block round up to two blocks.
  EXPECT_EQ(buffer.BlockCount(), 2);
  EXPECT_EQ(buffer.GetRecord(2), records[2]);
  EXPECT_EQ(buffer.GetRecord(3), nullptr);
  EXPECT_EQ(buffer.GetRecord(-1), nullptr);
  // Thousands of further blocks force whatever keeps track of them to grow, while the first three
  // addresses must still hold.
  for (int32_t i = 0; i < 5000; ++i) buffer.NewRecord();
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buffer.GetRecord(i), records[i]);
    EXPECT_EQ(*static_cast<uint8_t*>(records[i]), 0x40 + i);
  }
  buffer.Clear();
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.BlockCount(), 0);
  EXPECT_EQ(buffer.GetRecord(0), nullptr);
}

// Blocks come from shared runs (small ones, runs of a megabyte and more mapped on their own,
// room reserved ahead, a reservation smaller than what exists): every record starts zeroed,
// keeps its address and its bytes, and no two records overlap.
TEST(GenericRecordBuffer, RecordsFromRunsAndReservedRoomStayApart) {
  struct Case {
    int32_t recordSize, perBlock, before, reserve, count;
  };
  const Case cases[] = {
      {12, 2, 0, 0, 5000},            // runs growing from one block
      {40, 32, 0, 0, 200000},         // runs reaching the two-megabyte cap
      {64, 32, 0, 40000, 40000},      // one reserved run of more than a megabyte
      {64, 32, 3, 40001, 45000},      // reserved after a few records, then outgrown
      {12, 4, 10, 7, 30},             // a reservation below the count changes nothing
      {24, 16, 33, 100, 100},         // a reservation in the middle of a block
  };
  for (const auto& c : cases) {
    TGenericRecordBuffer buffer(c.recordSize, c.perBlock);
    std::vector<uint8_t*> records;
    // Brings the buffer up to a total of upTo records, not by that many more. A failed ASSERT
    // inside leaves only this lambda, so the test body carries on after the call.
    const auto make = [&](int32_t upTo) {
      while (static_cast<int32_t>(records.size()) < upTo) {
        auto* record = static_cast<uint8_t*>(buffer.NewRecord());
        ASSERT_TRUE(IsZero(record, c.recordSize)) << c.count << " record " << records.size();
        const auto i = static_cast<uint32_t>(records.size());
        // The fill depends on both record and byte, cut to eight bits. Neighbouring records differ
        // by 31 at the same offset, so a record written over another is noticed in the final pass.
        for (int32_t b = 0; b < c.recordSize; ++b) record[b] = static_cast<uint8_t>(i * 31 + b);
        records.push_back(record);
      }
    };
    make(c.before);
    buffer.Reserve(c.reserve);
    EXPECT_EQ(buffer.Count(), c.before);
    // Reserving makes room but begins no block: with 33 records at 16 per block the count stays at
    // (33 + 15) / 16 = 3.
    EXPECT_EQ(buffer.BlockCount(), (c.before + c.perBlock - 1) / c.perBlock);
    // For 33 earlier records at 16 per block, the loop below starts at record 48, the first one in
    // a block begun after the reservation. For 10 records and a reservation of 7 it starts at 12
    // and does not run at all.
    make(c.count);
    // The reserved room is one run: from the first block begun after it, records follow one
    // another without a gap.
    for (int32_t i = (c.before + c.perBlock - 1) / c.perBlock * c.perBlock; i + 1 < c.reserve; ++i)
      ASSERT_EQ(records[static_cast<size_t>(i) + 1] - records[static_cast<size_t>(i)],
                c.recordSize)
          << c.count << " record " << i;
    EXPECT_EQ(buffer.Count(), c.count);
    EXPECT_EQ(buffer.BlockCount(), (c.count + c.perBlock - 1) / c.perBlock);
    // Checked only after the last record exists, so a late record that damaged an early one is
    // caught.
    for (int32_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(buffer.GetRecord(i), records[static_cast<size_t>(i)]) << c.count << " " << i;
      for (int32_t b = 0; b < c.recordSize; ++b)
        ASSERT_EQ(records[static_cast<size_t>(i)][b], static_cast<uint8_t>(i * 31 + b))
            << c.count << " record " << i;
    }
    buffer.Clear();
    EXPECT_EQ(buffer.BlockCount(), 0);
    // The old records were full of pattern bytes, so a record made after Clear must be zeroed even
    // if it lands in the same memory.
    EXPECT_TRUE(IsZero(buffer.NewRecord(), c.recordSize));
  }
}

// Records handed out many at a time, mixed with single ones: from the middle of a block, to
// its end exactly, across many blocks, none at all. Each is zeroed, found by GetRecord, apart
// from every other, and the next single record follows the last of them.
TEST(GenericRecordBuffer, RecordsHandedOutInOneCallAreLikeSingleOnes) {
  struct Case {
    int32_t recordSize, perBlock;
    std::vector<int32_t> steps;  // a count for NewRecords; -1 for one NewRecord
  };
  const Case cases[] = {
      {12, 4, {-1, 3, -1, 6}},         // from the middle of a block, then to its end
      {12, 4, {4, 4, -1, 0, 9}},       // whole blocks, none, then past several ends
      {40, 32, {-1, -1, 70000}},       // runs reaching the two-megabyte cap
      {8, 1, {5, -1, 2}},              // one record a block
  };
  for (const Case& c : cases) {
    TGenericRecordBuffer buffer(c.recordSize, c.perBlock);
    int32_t count = 0;
    for (const int32_t step : c.steps) {
      if (step < 0) {
        void* single = buffer.NewRecord();
        ASSERT_EQ(buffer.GetRecord(count), single);
        ++count;
      } else {
        // The call's own result is not used here; the records are fetched by index further down.
        buffer.NewRecords(step);
        count += step;
      }
      ASSERT_EQ(buffer.Count(), count);
      // Checked after each step. The first case runs through counts 1, 4, 5 and 11, which need 1,
      // 1, 2 and 3 blocks, so filling a block exactly must not open the next one.
      ASSERT_EQ(buffer.BlockCount(), (count + c.perBlock - 1) / c.perBlock);
    }
    for (int32_t i = 0; i < count; ++i) {
      auto* record = static_cast<uint8_t*>(buffer.GetRecord(i));
      // Each record is tested just before it is filled. If it shared bytes with an earlier one,
      // that one's fill would already show here.
      ASSERT_TRUE(IsZero(record, c.recordSize)) << "record " << i;
      // The added 1 keeps the very first byte from being 0, which would look like an unwritten
      // one.
      for (int32_t b = 0; b < c.recordSize; ++b) record[b] = static_cast<uint8_t>(i * 31 + b + 1);
    }
    for (int32_t i = 0; i < count; ++i) {
      const auto* record = static_cast<const uint8_t*>(buffer.GetRecord(i));
      for (int32_t b = 0; b < c.recordSize; ++b)
        ASSERT_EQ(record[b], static_cast<uint8_t>(i * 31 + b + 1)) << "record " << i;
    }
    void* next = buffer.NewRecord();
    EXPECT_TRUE(IsZero(next, c.recordSize));
    EXPECT_EQ(buffer.GetRecord(count), next);
    // Addresses are compared only within a block. With one record a block the next record opens a
    // new block, whose place relative to the last is not promised.
    if (count % c.perBlock != 0) {
      EXPECT_EQ(static_cast<uint8_t*>(next) - static_cast<uint8_t*>(buffer.GetRecord(count - 1)),
                c.recordSize);
    }
  }
}

TEST(GenericRecordBuffer, SavesUsedBytesAndLoadsThemBack) {
  struct Case {
    int32_t recordSize, perBlock, count;
  };
  // The counts cover a part-filled last block (3 at 2 per block), exactly full blocks (4 at 2, 16
  // at 16) and no records at all.
  const Case cases[] = {{12, 2, 3}, {12, 2, 4}, {4, 16, 0}, {41, 256, 700}, {8, 1, 5}, {20, 16, 16}};
  for (const auto& c : cases) {
    TGenericRecordBuffer buffer(c.recordSize, c.perBlock);
    for (int32_t i = 0; i < c.count; ++i) {
      auto* record = static_cast<uint8_t*>(buffer.NewRecord());
      for (int32_t b = 0; b < c.recordSize; ++b) record[b] = static_cast<uint8_t>(i * 7 + b + 1);
    }
    TVectorStream stream;
    buffer.SaveToStream(stream);
    // Unused room in the last block is not written: 700 records of 41 bytes give 28700 bytes,
    // although three blocks of 256 have room for 31488.
    ASSERT_EQ(stream.bytes.size(), static_cast<std::size_t>(c.count) * c.recordSize);

    TGenericRecordBuffer loaded(c.recordSize, c.perBlock);
    // A record present beforehand shows that loading replaces the contents instead of adding to
    // them; the count afterwards is exactly the number loaded.
    loaded.NewRecord();
    loaded.LoadFromStream(stream, c.count);
    EXPECT_EQ(loaded.Count(), c.count);
    EXPECT_EQ(loaded.BlockCount(), (c.count + c.perBlock - 1) / c.perBlock);
    for (int32_t i = 0; i < c.count; ++i)
      ASSERT_EQ(std::memcmp(loaded.GetRecord(i), buffer.GetRecord(i), c.recordSize), 0) << i;
    void* next = loaded.NewRecord();
    EXPECT_TRUE(IsZero(next, c.recordSize));
    EXPECT_EQ(loaded.GetRecord(c.count), next);
    // A full last block makes the next record open a new one, a part-filled one takes it in: 4
    // records at 2 per block lead to 3 blocks, 3 records to 2.
    EXPECT_EQ(loaded.BlockCount(), c.count / c.perBlock + 1);
  }
}

TEST(GenericRecordBuffer, NegativeCountLoadsNothing) {
  TGenericRecordBuffer buffer(4, 8);
  TVectorStream stream({1, 2, 3, 4});
  buffer.LoadFromStream(stream, -3);
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.BlockCount(), 0);
  // An unmoved position proves that nothing was read from the stream.
  EXPECT_EQ(stream.position, 0);
}

// A short read keeps the whole blocks read before it, and the buffer goes on consistently.
TEST(GenericRecordBuffer, ShortReadRaisesAndKeepsWholeBlocks) {
  // Twelve bytes hold three records of 4, while five are asked for. The first block of two needs 8
  // bytes and succeeds; the second finds only 4 of its 8, so the count stays at 2.
  std::vector<uint8_t> bytes(3 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  TGenericRecordBuffer buffer(4, 2);
  TVectorStream stream(bytes);
  EXPECT_THAT([&] { buffer.LoadFromStream(stream, 5); },
              ThrowsMessage<EReadError>(StrEq("Stream read error")));
  EXPECT_EQ(buffer.Count(), 2);
  EXPECT_EQ(buffer.BlockCount(), 1);
  EXPECT_EQ(std::memcmp(buffer.GetRecord(1), bytes.data() + 4, 4), 0);
  EXPECT_EQ(buffer.GetRecord(2), nullptr);
  // The next record takes index 2, where the failed block would have begun, and must be zero
  // instead of showing the leftover bytes 9 to 12.
  void* next = buffer.NewRecord();
  EXPECT_EQ(buffer.GetRecord(2), next);
  EXPECT_TRUE(IsZero(next, 4));
}

TEST(GenericRecordBuffer, ShortWriteRaises) {
  TGenericRecordBuffer buffer(12, 2);
  for (int32_t i = 0; i < 3; ++i) buffer.NewRecord();
  // Three records of 12 bytes need 36, so the stream gives out 6 bytes before the end.
  TVectorStream stream({}, 30);
  EXPECT_THAT([&] { buffer.SaveToStream(stream); },
              ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}

TEST(FastMemoryStream, GrowsInBlocksWithOneBlockAhead) {
  struct Case {
    int32_t blockSize;
    int64_t written;
    int32_t blocks;
  };
  // The expected count is written / blockSize + 1, so a write that ends on a block boundary
  // already has the next block: 8 bytes in blocks of 4 give 3. A block size of 0 acts as 1, which
  // makes 3 bytes take 4 blocks.
  const Case cases[] = {{4, 10, 3}, {4, 8, 3}, {4, 3, 1}, {4, 4, 2}, {65536, 100000, 2}, {0, 3, 4}};
  for (const auto& c : cases) {
    TFastMemoryStream stream(c.blockSize);
    std::vector<uint8_t> data(static_cast<std::size_t>(c.written));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    EXPECT_EQ(stream.Write(data.data(), c.written), c.written);
    EXPECT_EQ(stream.BlockCount(), c.blocks) << c.blockSize << " " << c.written;
    EXPECT_EQ(stream.GetSize(), c.written);
    EXPECT_EQ(stream.GetPosition(), c.written);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
    std::vector<uint8_t> back(data.size() + 10);
    // Asking for 10 bytes too many returns only what was written, without an error.
    EXPECT_EQ(stream.Read(back.data(), c.written + 10), c.written);
    back.resize(data.size());
    EXPECT_EQ(back, data);
  }
}

TEST(FastMemoryStream, ReadAndWriteChecks) {
  TFastMemoryStream stream(4);
  uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(stream.Write(bytes, 0), 0);
  // An empty write must not allocate even the block kept ahead.
  EXPECT_EQ(stream.BlockCount(), 0);
  stream.WriteBuffer(bytes, 10);
  // Reading exactly at the end yields 0 bytes and is no error, unlike reading from beyond the end,
  // tested below.
  EXPECT_EQ(stream.Read(bytes, 5), 0);
  EXPECT_THAT([&] { stream.Read(bytes, -1); },
              ThrowsMessage<EKorvane>(StrEq("Negative Read Count!")));
  EXPECT_THAT([&] { stream.Write(bytes, -1); },
              ThrowsMessage<EKorvane>(StrEq("Negative Write Count!")));
  // The refused calls must leave position and size as they were.
  EXPECT_EQ(stream.GetPosition(), 10);
  EXPECT_EQ(stream.GetSize(), 10);
  // Shrinking neither moves the position nor gives blocks back, so position 10 now lies beyond the
  // size of 6.
  stream.SetSize(6);
  EXPECT_EQ(stream.GetPosition(), 10);
  EXPECT_EQ(stream.BlockCount(), 3);
  EXPECT_THAT([&] { stream.Read(bytes, 1); },
              ThrowsMessage<EKorvane>(StrEq("Invalid Read Position")));
  const std::byte* data = nullptr;
  // Starting from -1 shows that a failing NextChunk really sets the length to 0.
  int64_t length = -1;
  EXPECT_FALSE(stream.NextChunk(data, length));
  EXPECT_EQ(length, 0);
  // A negative size counts as 0.
  stream.SetSize(-5);
  EXPECT_EQ(stream.GetSize(), 0);
}

TEST(FastMemoryStream, SeeksClampToTheData) {
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  // With the extreme offsets, a plain sum of base and offset would overflow for the current
  // position or the end, so the clamping must work without it.
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  // The stream holds 10 bytes and stands at 4: 2 from the current position gives 6, -3 from the
  // end gives 7, and -9 from the current position would be -5 and becomes 0.
  const Case cases[] = {
      {-5, TSeekOrigin::soBeginning, 0}, {5, TSeekOrigin::soEnd, 10},
      {-3, TSeekOrigin::soEnd, 7},       {2, TSeekOrigin::soCurrent, 6},
      {-9, TSeekOrigin::soCurrent, 0},   {3, TSeekOrigin::soBeginning, 3},
      {Max, TSeekOrigin::soBeginning, 10}, {Min, TSeekOrigin::soBeginning, 0},
      {Max, TSeekOrigin::soCurrent, 10}, {Min, TSeekOrigin::soCurrent, 0},
      {Max, TSeekOrigin::soEnd, 10},     {Min, TSeekOrigin::soEnd, 0},
  };
  for (const auto& c : cases) {
    TFastMemoryStream stream(4);
    const uint8_t bytes[10] = {};
    stream.WriteBuffer(bytes, 10);
    stream.SetPosition(4);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected)
        << c.offset << " " << static_cast<int>(c.origin);
  }
}

TEST(FastMemoryStream, NextChunkVisitsEveryByteBlockByBlock) {
  TFastMemoryStream stream(4);
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  stream.WriteBuffer(bytes, 10);
  // Writing leaves the position at the end, where there would be no chunk to visit.
  stream.SetPosition(0);
  std::vector<int64_t> lengths;
  std::vector<uint8_t> seen;
  const std::byte* data = nullptr;
  int64_t length = 0;
  // A chunk runs from the position to the end of its block or of the data, whichever comes first,
  // and the call moves the position past it. Ten bytes in blocks of 4 therefore come as 4, 4 and
  // 2.
  while (stream.NextChunk(data, length)) {
    lengths.push_back(length);
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    seen.insert(seen.end(), p, p + length);
  }
  EXPECT_EQ(lengths, (std::vector<int64_t>{4, 4, 2}));
  EXPECT_EQ(seen, std::vector<uint8_t>(bytes, bytes + 10));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
  // Position 5 is the second byte of the second block, so 8 - 5 = 3 bytes remain in it.
  stream.SetPosition(5);
  ASSERT_TRUE(stream.NextChunk(data, length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(data), 5);
}

// Random writes, reads, seeks and size changes against a byte vector. The model's backing
// vector never shrinks, as the stream's blocks never do: bytes that reappear when the size
// grows again are the ones written before, and bytes never written are zero.
TEST(FastMemoryStream, MatchesAByteVectorModel) {
  // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
  std::mt19937 random(1511);
  // With blocks of 7 bytes, writes and reads of up to 29 bytes often cross several block
  // boundaries at uneven offsets.
  TFastMemoryStream stream(7);
  std::vector<uint8_t> backing;
  int64_t size = 0;
  int64_t position = 0;
  for (int32_t step = 0; step < 4000; ++step) {
    // The breaks below leave only the switch, so size and position are compared after each step,
    // including the early exits.
    switch (random() % 4) {
      case 0: {
        std::vector<uint8_t> data(random() % 30);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        ASSERT_EQ(stream.Write(data.data(), static_cast<int64_t>(data.size())),
                  static_cast<int64_t>(data.size()));
        // An empty write must not change the size. Without this exit, a position beyond the end
        // would raise the model's size to it below.
        if (data.empty()) break;
        const auto end = static_cast<std::size_t>(position) + data.size();
        // A write may start beyond the size after a shrink. The bytes between then count as data
        // again, and the model takes them from what the vector already held.
        if (backing.size() < end) backing.resize(end, 0);
        std::copy(data.begin(), data.end(), backing.begin() + position);
        position += static_cast<int64_t>(data.size());
        size = std::max(size, position);
        break;
      }
      case 1: {
        const int64_t count = random() % 30;
        std::vector<uint8_t> data(static_cast<std::size_t>(count));
        // Only a shrink puts the position beyond the size. Reading there raises whatever the
        // count, 0 included.
        if (position > size) {
          ASSERT_EQ(RaisedMessageOf<EKorvane>([&] { stream.Read(data.data(), count); }),
                    "Invalid Read Position");
          break;
        }
        const int64_t n = std::min(count, size - position);
        ASSERT_EQ(stream.Read(data.data(), count), n);
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + n, backing.begin() + position));
        position += n;
        break;
      }
      case 2: {
        // The cast comes before the subtraction because random() is unsigned, and 5 - 40 would
        // otherwise wrap to a huge value. Offsets run from -40 to 39.
        const int64_t offset = static_cast<int64_t>(random() % 80) - 40;
        const auto origin = static_cast<TSeekOrigin>(random() % 3);
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                             : origin == TSeekOrigin::soCurrent ? position
                                                                : size;
        // A seek always ends within the data, so it also brings back a position that a shrink had
        // left outside.
        position = std::clamp<int64_t>(base + offset, 0, size);
        ASSERT_EQ(stream.Seek(offset, origin), position);
        break;
      }
      case 3: {
        const int64_t newSize = random() % 200;
        stream.SetSize(newSize);
        // The vector only grows here, with zeros; a smaller size changes nothing but the size
        // variable.
        if (backing.size() < static_cast<std::size_t>(newSize)) backing.resize(newSize, 0);
        size = newSize;
        break;
      }
    }
    ASSERT_EQ(stream.GetSize(), size);
    ASSERT_EQ(stream.GetPosition(), position);
  }
}

}  // namespace
