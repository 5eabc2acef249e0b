/*
 * Checks a buffered reader against memory streams whose bytes follow a known formula, so the
 * expected byte at each offset can be computed. The tests place reads and skips around the two
 * edges that matter, the end of a buffer and the end of the stream. They pin down when the failure
 * flag is set: by a read that gets fewer bytes than it asked for, not by reaching the end or
 * skipping past it.
 */
#include "meshformats/BufferedStreamReader.h"

#include "foundation/Stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Byte i is (i * 7 + 3) mod 256. As 7 is odd, 256 neighbouring bytes all differ, so a read from a
// slightly wrong offset shows up.
TMemoryStream StreamOfSize(int size) {
  TMemoryStream stream;
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(i * 7 + 3);
    stream.WriteBuffer(&byte, 1);
  }
  // Writing leaves the position at the end, and a reader starts at the stream's current position.
  stream.SetPosition(0);
  return stream;
}

TEST(BufferedStreamReader, ExactReadsReportTheShortOneOnly) {
  TMemoryStream stream = StreamOfSize(10);
  TBufferedStreamReader reader(stream, 1024);
  uint8_t bytes[4];
  struct Step {
    int32_t Copied;
    bool Failed;
  };
  for (const Step& step : {Step{4, false}, Step{4, false}, Step{2, true}}) {
    EXPECT_EQ(reader.ReadExact(bytes, 4), step.Copied);
    EXPECT_EQ(reader.HasFailed(), step.Failed);
  }
  EXPECT_EQ(reader.GetPosition(), 10);
  // The short read put bytes 8 and 9 at the front of the array, so bytes[1] holds byte 9, which is
  // 66.
  EXPECT_EQ(bytes[1], static_cast<uint8_t>(9 * 7 + 3));
}

TEST(BufferedStreamReader, AReadAfterAFullLastBufferFails) {
  // The stream fills the single buffer exactly, so the end shows itself only when the next read
  // finds nothing to refill from.
  TMemoryStream stream = StreamOfSize(1024);
  TBufferedStreamReader reader(stream, 1024);
  std::vector<uint8_t> all(1024);
  EXPECT_EQ(reader.Read(all.data(), 1024), 1024);
  EXPECT_FALSE(reader.HasFailed());
  uint8_t one = 0;
  EXPECT_EQ(reader.Read(&one, 1), 0);
  EXPECT_TRUE(reader.HasFailed());
}

TEST(BufferedStreamReader, SkipStopsAtTheEndWithoutFailing) {
  TMemoryStream stream = StreamOfSize(100);
  stream.SetPosition(20);
  TBufferedStreamReader reader(stream, 16);
  EXPECT_EQ(reader.GetPosition(), 20);
  // From 20 this lands on byte 50, more than one 16-byte buffer further on.
  reader.Skip(30);
  uint8_t byte = 0;
  EXPECT_EQ(reader.ReadExact(&byte, 1), 1);
  EXPECT_EQ(byte, static_cast<uint8_t>(50 * 7 + 3));
  reader.Skip(1000);
  EXPECT_FALSE(reader.HasFailed());
  EXPECT_EQ(reader.GetPosition(), 100);
}

// Random mixes of reads and skips with small buffers against the plain byte sequence.
TEST(BufferedStreamReader, RandomReadsAndSkipsFollowTheBytes) {
  std::mt19937 random(77);
  for (int round = 0; round < 100; ++round) {
    const int size = std::uniform_int_distribution<int>(0, 3000)(random);
    const int bufferSize = std::uniform_int_distribution<int>(1, 300)(random);
    TMemoryStream stream = StreamOfSize(size);
    const uint8_t* source = stream.GetMemory();
    TBufferedStreamReader reader(stream, bufferSize);
    int64_t expected = 0;
    // Each step advances by at least one byte. A short read brings expected to size and ends the
    // round, so a set failure flag is not carried into a later step.
    while (expected < size) {
      const int n = std::uniform_int_distribution<int>(1, 700)(random);
      const int64_t available = std::min<int64_t>(n, size - expected);
      if (random() % 3 == 0) {
        reader.Skip(n);
      } else {
        std::vector<uint8_t> bytes(n);
        ASSERT_EQ(reader.ReadExact(bytes.data(), n), available);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + available, source + expected));
        ASSERT_EQ(reader.HasFailed(), available < n);
      }
      expected += available;
      ASSERT_EQ(reader.GetPosition(), expected);
    }
  }
}

}  // namespace
