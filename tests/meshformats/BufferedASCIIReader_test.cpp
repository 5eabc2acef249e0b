/*
 * Checks a line reader that pulls text from a stream in blocks and reports its position and
 * whether the end was reached. A read skips the line ends in front of it, returns the text up to
 * the next line end and stops on that line end, not after it. The end flag rises only on a read
 * that starts at the end of the data, so the last line still comes back with the flag down. Fixed
 * cases pin positions and flags, and random texts are compared with a plain split.
 */
#include "meshformats/BufferedASCIIReader.h"

#include "foundation/Stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  return stream;
}

// What one ReadLine call should return and the state it should leave behind. EOF_ has the
// underscore because EOF is a standard macro.
struct LineRead {
  std::string Text;
  bool EOF_;
  int64_t Position;
};

TEST(BufferedASCIIReader, ReadsLinesOverEveryKindOfLineEnd) {
  struct Case {
    std::string Bytes;
    std::vector<LineRead> Reads;
  };
  // In the first text "a" ends at 1. The next read skips the four line end characters, takes "b"
  // and stops at 6, so the blank line between them does not show up. One more read finds nothing
  // left and raises the flag.
  const Case cases[] = {
      {"a\r\n\r\nb", {{"a", false, 1}, {"b", false, 6}, {"", true, 6}}},
      {"one\ntwo\rthree",
       {{"one", false, 3}, {"two", false, 7}, {"three", false, 13}, {"", true, 13}}},
      // A line end at the end of the data gives one empty line before the end.
      {"x\r\n", {{"x", false, 1}, {"", false, 3}, {"", true, 3}}},
      {"", {{"", true, 0}}},
  };
  for (const Case& c : cases) {
    TMemoryStream stream = StreamOf(c.Bytes);
    TBufferedASCIIReader reader(stream);
    for (const LineRead& expected : c.Reads) {
      EXPECT_EQ(reader.ReadLine(true), expected.Text) << c.Bytes;
      EXPECT_EQ(reader.IsEOF(), expected.EOF_) << c.Bytes;
      EXPECT_EQ(reader.GetPosition(), expected.Position) << c.Bytes;
    }
  }
}

// A line of 3000 characters does not fit one buffer of 1024 and has to be joined from several
// fills.
TEST(BufferedASCIIReader, LongLinesAndLinesAcrossBuffersComeBackWhole) {
  const std::string longLine(3000, 'q');
  TMemoryStream stream = StreamOf(longLine);
  TBufferedASCIIReader reader(stream);
  EXPECT_EQ(reader.ReadLine(true), longLine);
  EXPECT_EQ(reader.GetPosition(), 3000);
  EXPECT_FALSE(reader.IsEOF());
  EXPECT_EQ(reader.ReadLine(true), "");
  EXPECT_TRUE(reader.IsEOF());

  // A line end that starts the second buffer ends the line that filled the first.
  TMemoryStream split = StreamOf(std::string(1024, 'a') + "\nb");
  TBufferedASCIIReader splitReader(split);
  EXPECT_EQ(splitReader.ReadLine(true), std::string(1024, 'a'));
  EXPECT_EQ(splitReader.GetPosition(), 1024);
  EXPECT_EQ(splitReader.ReadLine(true), "b");
  // 1024 characters, the line end and "b" make 1026: the position counts the skipped line end as
  // well.
  EXPECT_EQ(splitReader.GetPosition(), 1026);
}

TEST(BufferedASCIIReader, SeekReadsALineAgainAndKeepsTheEndFlag) {
  TMemoryStream stream = StreamOf("first\nsecond");
  TBufferedASCIIReader reader(stream);
  EXPECT_EQ(reader.ReadLine(true), "first");
  reader.Seek(0);
  EXPECT_EQ(reader.GetPosition(), 0);
  EXPECT_EQ(reader.ReadLine(true), "first");
  EXPECT_EQ(reader.ReadLine(true), "second");
  EXPECT_EQ(reader.ReadLine(true), "");
  ASSERT_TRUE(reader.IsEOF());
  // Offset 6 is the "s" of "second", just after the line end. Seeking does not clear the end flag,
  // so a loop that tests IsEOF would stop at once although lines can be read again.
  reader.Seek(6);
  EXPECT_TRUE(reader.IsEOF());
  EXPECT_EQ(reader.ReadLine(true), "second");
  EXPECT_EQ(reader.GetPosition(), 12);
}

TEST(BufferedASCIIReader, PositionsCountFromWhereTheStreamStood) {
  TMemoryStream stream = StreamOf("skip\nline\n");
  stream.SetPosition(5);
  TBufferedASCIIReader reader(stream);
  EXPECT_EQ(reader.ReadLine(true), "line");
  // The reader starts at byte 5 of the stream, and "line" ends at byte 9, reported as 9 - 5 = 4.
  // The stream's own position cannot be compared with this one directly.
  EXPECT_EQ(reader.GetPosition(), 4);
}

// Random texts of long and short lines with runs of line ends: the non-empty lines read are
// the non-empty pieces between line ends, and each read stops on a line end or the end.
TEST(BufferedASCIIReader, RandomTextsSplitLikeAPlainSplit) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    std::vector<std::string> pieces;
    const int lineCount = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < lineCount; ++i) {
      // Lengths go up to 2500, so a line can spread over several buffers and line ends fall at
      // varied places in them.
      const int length = std::uniform_int_distribution<int>(0, 2500)(random);
      std::string piece;
      for (int k = 0; k < length; ++k) {
        // Codes 32 to 126 contain no line end, so a piece cannot break in two by itself.
        piece += static_cast<char>(std::uniform_int_distribution<int>(32, 126)(random));
      }
      // Empty pieces are left out because the reader skips runs of line ends and does not return
      // the blank lines between them.
      if (!piece.empty()) pieces.push_back(piece);
      text += piece;
      const int ends = std::uniform_int_distribution<int>(0, 3)(random);
      for (int k = 0; k < ends; ++k)
        text += "\r\n"[std::uniform_int_distribution<int>(0, 1)(random)];
      // Without a line end this piece would run into the next one, and the two would come back as
      // a single line.
      if (ends == 0 && !piece.empty()) {
        text += '\n';
      }
    }
    TMemoryStream stream = StreamOf(text);
    TBufferedASCIIReader reader(stream);
    std::vector<std::string> read;
    // The guard ends the loop if the end flag never rises; the check after the loop then fails
    // instead of the test hanging.
    for (int guard = 0; guard < 1000 && !reader.IsEOF(); ++guard) {
      const std::string line = reader.ReadLine(true);
      const int64_t position = reader.GetPosition();
      // The size is tested first, so that a position at the end is not used as an index into the
      // text.
      ASSERT_TRUE(position == static_cast<int64_t>(text.size()) || text[position] == '\r' ||
                  text[position] == '\n');
      // Line ends at the end of the text give one empty read before the flag rises, which is no
      // piece and is left out.
      if (!line.empty()) read.push_back(line);
    }
    ASSERT_TRUE(reader.IsEOF());
    EXPECT_EQ(read, pieces) << "round " << round;
  }
}

}  // namespace
