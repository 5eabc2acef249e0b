/*
 * Checks a stream in memory whose reads, writes and seeks share one position, and the block
 * reserve used for growth. Read returns how much it got, while ReadBuffer and CopyFrom raise when
 * the source runs short.
 */
#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream stream;
  stream.WriteString("hello world");
  EXPECT_EQ(stream.GetSize(), 11);
  EXPECT_EQ(stream.GetPosition(), 11);

  char buffer[16] = {};
  // Writing left the position at the end, so nothing can be read until it is moved back.
  EXPECT_EQ(stream.Read(buffer, 5), 0);
  stream.SetPosition(6);
  EXPECT_EQ(stream.Read(buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");

  EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soEnd), 6);
  // Six characters written at 6 replace the five of "world" and extend the stream to 12.
  stream.WriteString("there!");
  EXPECT_EQ(stream.ToString(), "hello there!");

  // Shrinking pulls the position back from 12 to the new end.
  stream.SetSize(5);
  EXPECT_EQ(stream.GetPosition(), 5);
  EXPECT_EQ(stream.ToString(), "hello");
}

TEST(MemoryStream, ReadBufferPastTheEndRaises) {
  TMemoryStream stream;
  stream.WriteString("abc");
  stream.SetPosition(1);
  char buffer[4];
  try {
    // Only two bytes remain after position 1.
    stream.ReadBuffer(buffer, 3);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(MemoryStream, CopyFromWholeSourceOrPart) {
  TMemoryStream source;
  source.WriteString("0123456789");

  TMemoryStream whole;
  // A count of 0 means the whole source from its start, even though writing left its position at
  // the end.
  EXPECT_EQ(whole.CopyFrom(source, 0), 10);
  EXPECT_EQ(whole.ToString(), "0123456789");

  source.SetPosition(3);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 4), 4);
  EXPECT_EQ(part.ToString(), "3456");

  TMemoryStream tooMuch;
  EXPECT_EQ(RaisedMessageOf<EReadError>([&] { tooMuch.CopyFrom(source, 100); }),
            "Stream read error");
}

TEST(MemoryStream, GrowingKeepsTheContentsAndZeroFills) {
  // Blocks of 8 MiB and more take another path through the reserve.
  for (int64_t size : {int64_t{1000}, int64_t{9} << 20}) {
    SCOPED_TRACE(size);
    TMemoryStream stream;
    stream.WriteString("hello");
    stream.SetSize(size);
    ASSERT_EQ(stream.GetSize(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetMemory()), 5), "hello");
    EXPECT_TRUE(std::all_of(stream.GetMemory() + 5, stream.GetMemory() + size, [](uint8_t b) { return b == 0; }));
    // Growing does not move the position, unlike shrinking below it.
    EXPECT_EQ(stream.GetPosition(), 5);

    std::vector<uint8_t> block = {1, 2, 3};
    // Only the capacity grows; size and contents stay.
    ReserveBlock(block, static_cast<size_t>(size));
    EXPECT_GE(block.capacity(), static_cast<size_t>(size));
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 2, 3}));
  }
}

}  // namespace
