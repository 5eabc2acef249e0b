// The zlib streams of the compact mesh format: what the compressor writes is a zlib stream that
// zlib itself inflates, the smallest of its levels; the inflation takes streams whole and keeps
// the errors of the piecewise reading.
#include "mesh/PortableZLib.h"

#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutInt(TBytes& bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Mesh-like content: the quantised nodes and the corner triples of a torus of around x across
// quads; noise shifts the nodes by up to that many quantums.
TBytes TorusContent(int around, int across, uint32_t noise) {
  // The seed depends only on the noise argument, so the same arguments give the same bytes on
  // every run and sizes can be compared between calls.
  std::mt19937 random(noise + 1);
  TBytes bytes;
  // Nodes go out ring by ring, so node (i, j) has number i * across + j; the corner indices
  // written below rely on this order.
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < across; ++j) {
      const double u = 2 * std::numbers::pi * i / around;
      const double v = 2 * std::numbers::pi * j / across;
      const double xyz[3] = {(30 + 10 * std::cos(v)) * std::cos(u),
                             (30 + 10 * std::cos(v)) * std::sin(u), 10 * std::sin(v)};
      // A negative coordinate wraps modulo 2^32: z = -10 gives -1000000, stored as 4293967296.
      // Noise only adds, from 0 to noise - 1, and the test for 0 keeps the remainder from dividing
      // by zero.
      for (const double c : xyz)
        PutInt(bytes, static_cast<uint32_t>(std::lrint(c * 100000)) +
                          (noise == 0 ? 0 : random() % noise));
    }
  // The remainders close the torus: with 100 around and 40 across, at(100, 40) is node 0 again.
  const auto at = [&](int i, int j) { return static_cast<uint32_t>((i % around) * across + j % across); };
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < across; ++j) {
      // Both triangles of a quad share the diagonal from (i, j) to (i + 1, j + 1) and run in the
      // same sense.
      for (const uint32_t corner : {at(i, j), at(i + 1, j), at(i + 1, j + 1)}) PutInt(bytes, corner);
      for (const uint32_t corner : {at(i, j), at(i + 1, j + 1), at(i, j + 1)}) PutInt(bytes, corner);
    }
  return bytes;
}

TBytes Compress(const TBytes& content, std::span<const int> levels) {
  TMemoryStream target;
  TPortableZCompressionStream compressor(target, levels);
  compressor.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // Must come before the size is taken, since the end of the stream is only complete after it.
  compressor.Finish();
  TBytes bytes(static_cast<size_t>(target.GetSize()));
  target.SetPosition(0);
  target.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

TBytes ZlibInflate(const TBytes& stream, size_t size) {
  TBytes content(size);
  // In: the room in the buffer; out: the bytes really inflated. The resize below then makes a
  // short result differ from the expected content.
  uLongf length = size;
  EXPECT_EQ(uncompress(content.data(), &length, stream.data(), stream.size()), Z_OK);
  content.resize(length);
  return content;
}

// Rewound after writing, so that a reader starts at the first byte.
TMemoryStream StreamOf(const TBytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

}  // namespace

TEST(PortableZLib, SeveralLevelsWriteTheSmallestZlibStream) {
  const int compact[] = {1, 6};
  const int greedy[] = {1};
  const int lazy[] = {6};
  // The smooth torus compresses better greedily (level 1), the noisy one lazily (level 6).
  for (const uint32_t noise : {0u, 1000u}) {
    const TBytes content = TorusContent(100, 40, noise);
    const TBytes both = Compress(content, compact);
    const TBytes one = Compress(content, greedy);
    const TBytes six = Compress(content, lazy);
    EXPECT_EQ(both.size(), std::min(one.size(), six.size())) << noise;
    // On equal sizes the level listed first wins, here level 1.
    EXPECT_EQ(both, one.size() <= six.size() ? one : six) << noise;
    // The header of zlib's level 9 whatever the level; zlib reads the stream back.
    ASSERT_GE(both.size(), 6u);
    // A zlib stream has a two-byte header and a four-byte checksum, hence the minimum of 6 bytes
    // checked before indexing.
    EXPECT_EQ(both[0], 0x78);
    EXPECT_EQ(both[1], 0xDA);
    EXPECT_EQ(ZlibInflate(both, content.size()), content) << noise;
  }
  // Empty content must still give a complete stream, even at level 0, which stores without
  // compressing.
  const int none[] = {0};
  EXPECT_EQ(ZlibInflate(Compress({}, none), 0), TBytes{});

  TMemoryStream target;
  // The constructor itself raises, before anything is written; in the last list one bad level is
  // enough, although a valid one precedes it.
  for (const std::vector<int>& levels : {std::vector<int>{}, {13}, {-1}, {1, 13}})
    EXPECT_EQ(RaisedMessage([&] { TPortableZCompressionStream compressor(target, levels); }),
              "Invalid compression level");
}

TEST(PortableZLib, InflationTakesStreamsWholeAndKeepsTheErrors) {
  const TBytes content = TorusContent(20, 10, 100);
  TBytes stream(compressBound(content.size()));
  uLongf length = stream.size();
  ASSERT_EQ(compress2(stream.data(), &length, content.data(), content.size(), 9), Z_OK);
  stream.resize(length);
  // Zeros inflate to far more than four times their compressed size: the room must grow.
  const TBytes zeros(1'000'000, 0);
  TBytes packedZeros(compressBound(zeros.size()));
  // compress2 overwrote the length with the size of the first stream, so it has to be set to the
  // new buffer's room again.
  length = packedZeros.size();
  ASSERT_EQ(compress2(packedZeros.data(), &length, zeros.data(), zeros.size(), 9), Z_OK);
  packedZeros.resize(length);

  // Four bytes that don't belong to the stream: the final position check expects exactly these to
  // be left unread.
  const TBytes tail = {'t', 'a', 'i', 'l'};
  const auto withTail = [&](TBytes bytes) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  struct Case {
    const char* Name;
    TBytes Source;
    // The limit is inclusive: the torus content is 7200 bytes (200 nodes and 400 triangles of 12
    // bytes each), so 7200 passes and 7199 raises.
    int64_t MaxSize;
    // Null where an error is expected; otherwise it points to a local that outlives the table.
    const TBytes* Expected;
    std::string Error;
  };
  const Case cases[] = {
      {"exact limit, bytes after", withTail(stream), int64_t(content.size()), &content, ""},
      {"grown room", withTail(packedZeros), int64_t(zeros.size()), &zeros, ""},
      {"one byte over", stream, int64_t(content.size()) - 1, nullptr, "Compressed data too large"},
      {"cut short", TBytes(stream.begin(), stream.end() - 3), 1 << 20, nullptr,
       "Stream read error"},
      {"checksum", [&] {
         // The last byte belongs to the checksum, so the compressed data still inflates and only
         // the final comparison can fail.
         TBytes bad = stream;
         bad.back() ^= 1;
         return bad;
       }(),
       1 << 20, nullptr, "Invalid compressed data"},
      {"empty source", {}, 1 << 20, nullptr, "Stream read error"},
  };
  for (const Case& c : cases) {
    // Each case runs through both entry points with a fresh source, because reading moves its
    // position.
    for (const bool inflate : {true, false}) {
      TMemoryStream source = StreamOf(c.Source);
      TBytes got;
      const std::string error = RaisedMessage([&] {
        if (inflate) {
          const std::unique_ptr<TInflatedStream> data = PortableZInflate(source, c.MaxSize);
          got.resize(static_cast<size_t>(data->GetSize()));
          data->ReadBuffer(got.data(), data->GetSize());
        } else {
          TMemoryStream target;
          PortableZDecompress(source, target, c.MaxSize);
          got.resize(static_cast<size_t>(target.GetSize()));
          target.SetPosition(0);
          target.ReadBuffer(got.data(), target.GetSize());
        }
      });
      EXPECT_EQ(error, c.Error) << c.Name << " " << inflate;
      if (c.Expected == nullptr) continue;
      EXPECT_EQ(got, *c.Expected) << c.Name << " " << inflate;
      // The source stands right after the stream.
      EXPECT_EQ(source.GetPosition(), source.GetSize() - 4) << c.Name << " " << inflate;
    }
  }
}
