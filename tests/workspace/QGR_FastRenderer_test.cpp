/*
 * Checks the fast preview renderers, which turn binary STL, ASCII STL and slice files into blocks
 * of triangles or lines, a bounding box and a drawable model. Helpers write small STL files into
 * memory streams, and two stream classes record or shorten the reads, so both the data and the way
 * it is fetched can be compared. Some tests look straight into the container's first block, others
 * read the drawables' buffers back through the test GL object. The last test takes the store
 * filled by AddTriangle as the reference for the threaded binary reader.
 */
#include "foundation/KorvaneException.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "tests/render/ModelTestGL.h"
#include "tests/slices/SliceTestHelpers.h"
#include "workspace/QGR_FastSTLRenderer.h"
#include "workspace/QGR_FastSliceFileRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts the reads and their sizes.
class TCountingStream : public TMemoryStream {
public:
  // The requested size is logged before the base class reads, so a read that comes up short is
  // recorded at its full size. Tests clear the list after filling the stream, so that it holds the
  // renderer's reads alone.
  int64_t Read(void* buffer, int64_t count) override {
    Reads.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<int64_t> Reads;
};

// Writes the least significant byte first whatever the machine's byte order: 0x01020304 goes out
// as 04 03 02 01.
void Put32(TMemoryStream& s, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  s.Write(b, 4);
}

// Copies the float's bit pattern with memcpy, which avoids an aliasing cast, and leaves the byte
// order to Put32.
void PutFloat(TMemoryStream& s, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(s, v);
}

// count facets of the triangle (i, 0, 0), (i + 1, 0, 0), (i, 1, 0) with the attributes in turn.
void WriteBinary(TMemoryStream& s, uint32_t count, std::vector<uint16_t> attributes = {0},
                 int32_t trailing = 0, int64_t declared = -1) {
  // The layout is 80 header bytes, 4 for the count and 50 a facet: 12 for the normal, 36 for the
  // corners and 2 for the attribute. Two facets thus make 184 bytes. A non-negative declared
  // replaces only the count field, so a file can promise more facets than it holds.
  const std::string header(80, ' ');
  s.Write(header.data(), 80);
  Put32(s, declared < 0 ? count : static_cast<uint32_t>(declared));
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) PutFloat(s, 0);
    const float x = static_cast<float>(i % 1000);
    for (float v : {x, 0.f, 0.f, x + 1, 0.f, 0.f, x, 1.f, 0.f}) PutFloat(s, v);
    // The list is used in rotation: with two attributes, facet 2 takes the first again. It must
    // not be empty, or the modulo divides by zero.
    const uint16_t a = attributes[i % attributes.size()];
    const uint8_t ab[2] = {uint8_t(a), uint8_t(a >> 8)};
    s.Write(ab, 2);
  }
  const std::string zeros(static_cast<size_t>(trailing), '\0');
  s.Write(zeros.data(), trailing);
}

// Returns the message of the EKorvane that run throws, or a fixed text that equals no expected
// message when run returns normally. An exception of another type passes through and fails the
// test.
std::string Raised(const std::function<void()>& run) {
  try {
    run();
  } catch (const EKorvane& e) {
    return e.what();
  }
  return "nothing raised";
}

int32_t TriangleCount(const TOGLtriangleContainer& c) {
  int32_t n = 0;
  for (int32_t i = 0; i < c.GetBlockCount(); ++i) n += c.GetBlock(i).Count;
  return n;
}

// The triangles the preview's model draws.
int64_t DrawnTriangles(TQGR_FastTriangleRenderer& renderer) {
  TOGLmodel* model = renderer.GetModel(OGLRenderSchemeFixedFunction);
  int64_t vertices = 0;
  for (int32_t i = 0; i < model->GetDrawableCount(); ++i)
    vertices += model->GetDrawable(i)->GetVertexCount();
  // Triangles share no vertices, so each one accounts for exactly three.
  return vertices / 3;
}

TEST(FastBinSTLRenderer, ReadsFullChunksThenTheRemainder) {
  TModelTestGL gl;
  struct Case {
    uint32_t facets;
    std::vector<int64_t> facetReads;
  };
  // The cases sit on the chunk edges. Exactly one chunk must not cause an empty second read, one
  // facet more gives reads of 65536 * 50 = 3276800 and 50 bytes, and a file without facets gets no
  // facet read at all.
  for (const Case& c : {Case{65536, {65536}}, Case{65537, {65536, 1}}, Case{3, {3}},
                        Case{0, {}}}) {
    TCountingStream stream;
    WriteBinary(stream, c.facets);
    stream.Reads.clear();
    std::vector<int32_t> progress;
    TQGR_FastBinSTLRenderer renderer(65536, [&](int32_t p, const std::string&) { progress.push_back(p); },
                                     stream);
    // The first read is the 4-byte count; the 80-byte header is passed over without one. Writing
    // left the stream at its end, so the renderer has to set the position itself.
    std::vector<int64_t> expected = {4};
    for (int64_t f : c.facetReads) expected.push_back(50 * f);
    EXPECT_EQ(stream.Reads, expected) << c.facets;
    EXPECT_EQ(renderer.GetFacetCount(), static_cast<int64_t>(c.facets));
    EXPECT_EQ(DrawnTriangles(renderer), static_cast<int64_t>(c.facets));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
  }
  // A chunk size below 1 reads facet by facet instead of dividing by zero.
  {
    TCountingStream stream;
    WriteBinary(stream, 2);
    stream.Reads.clear();
    TQGR_FastBinSTLRenderer renderer(0, {}, stream);
    EXPECT_EQ(stream.Reads, (std::vector<int64_t>{4, 50, 50}));
  }
  // Progress after each full chunk i: i * 100 div the number of full chunks.
  TMemoryStream stream;
  // Nine facets in chunks of two make four full chunks, reported as 0, 25, 50 and 75. The closing
  // 100 is a report of its own.
  WriteBinary(stream, 9);
  std::vector<int32_t> progress;
  TQGR_FastBinSTLRenderer renderer(2, [&](int32_t p, const std::string&) { progress.push_back(p); },
                                   stream);
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

TEST(FastBinSTLRenderer, RefusesSizesThatDoNotMatchTheCount) {
  struct Case {
    const char* name;
    uint32_t facets;
    int32_t trailing;
    int64_t declared;
    const char* message;
  };
  // The size must be exactly 84 + 50 * count. Two facets need 184 bytes, so 16 or even 1 more is
  // refused, and a count of 3 would need 234. The wrapping case has 88 bytes, while its true sum
  // is 4294967384, so the comparison only refuses it in 64-bit arithmetic.
  const Case cases[] = {
      {"16 trailing zero bytes", 2, 16, -1, "Invalid STL File..."},
      {"one trailing byte", 2, 1, -1, "Invalid STL File..."},
      {"count beyond the file", 2, 0, 3, "Invalid STL File..."},
      // 84 + 50 * count wraps to the file size in 32 bits: 50 * 85899346 = 2^32 + 4.
      {"count that wraps in 32 bits", 0, 4, 85899346, "Invalid STL File..."},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    WriteBinary(stream, c.facets, {0}, c.trailing, c.declared);
    EXPECT_EQ(Raised([&] { TQGR_FastBinSTLRenderer(65536, {}, stream); }), c.message) << c.name;
  }
  // A short read: a stream that delivers fewer bytes than it claims.
  class TShortStream : public TMemoryStream {
  public:
    // Reads of up to 4 bytes come back whole, so the count is read and the size check passes. The
    // 100 bytes of the two facets come back as 99, which only a check of the read's result can
    // notice.
    int64_t Read(void* buffer, int64_t count) override {
      return TMemoryStream::Read(buffer, count > 4 ? count - 1 : count);
    }
  };
  TShortStream shortStream;
  WriteBinary(shortStream, 2);
  EXPECT_EQ(Raised([&] { TQGR_FastBinSTLRenderer(65536, {}, shortStream); }),
            "could not read facets");
}

TEST(FastTriangleRenderer, FacetAttributesGiveColours) {
  TModelTestGL gl;
  struct Case {
    uint16_t attribute;
    uint32_t rgb;
  };
  // Red in the lowest byte; 5 bits scaled by 255/31 to the nearest integer.
  for (const Case& c : {Case{0x8000, 0xFFFFFF}, Case{0x7FFF, 0xFFFFFF}, Case{0x001F, 0x0000FF},
                        Case{0x03E0, 0x00FF00}, Case{0x7C00, 0xFF0000}, Case{0x0001, 0x000008},
                        Case{0x0002, 0x000010}, Case{0x000F, 0x00007B}, Case{0x0010, 0x000084},
                        Case{0x0000, 0x000000}}) {
    // Rounding shows in the middle values: 15 * 255 / 31 is 123.4 and gives 0x7B, 16 gives 131.6
    // and so 0x84, where truncation would give 0x83. The attribute 0x8000 has its three 5-bit
    // fields at zero and still gives white, while 0x0000 gives black.
    const TOGLpackedColor color = TQGR_FastTriangleRenderer::AttributeColor(c.attribute);
    EXPECT_EQ(color & 0xFFFFFFu, c.rgb) << std::hex << c.attribute;
    EXPECT_EQ(color >> 24, 255u);
  }
  {
    TMemoryStream stream;
    // One non-zero attribute is enough for the file to have colours, and the facet with attribute
    // 0 is then drawn opaque black. Each colour appears three times, once for each corner.
    WriteBinary(stream, 2, {0, 0x8000});
    TQGR_FastBinSTLRenderer renderer(65536, {}, stream);
    EXPECT_TRUE(renderer.GetHasColors());
    const TOGLdrawable& drawable =
        *renderer.GetModel(OGLRenderSchemeFixedFunction)->GetDrawable(0);
    const auto colors = gl.Values<uint32_t>(drawable, TOGLdrawable::BufferColors);
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu,
                                             0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_TRUE(drawable.GetUseVertexColors());
  }
  TMemoryStream stream;
  // Zero in every facet means no colours at all, not a black part.
  WriteBinary(stream, 2, {0});
  TQGR_FastBinSTLRenderer plain(65536, {}, stream);
  EXPECT_FALSE(plain.GetHasColors());
}

TEST(FastTriangleRenderer, NormalsAndTheBox) {
  TQGR_FastTriangleRenderer renderer;
  // The empty box starts inside out, with the minimum at the large positive value and the maximum
  // at the large negative one, so the first corner added replaces both.
  EXPECT_EQ(renderer.BoxMin.x, 3.4e38f);
  EXPECT_EQ(renderer.BoxMax.z, -3.4e38f);
  EXPECT_EQ(renderer.BoxMin.w, 0.f);
  renderer.AddTriangle({0, 0, 0}, {2, 0, 0}, 0, {0, 2, 0});
  // Corner order p1, p2, p3 with the attribute between the second and third corner.
  renderer.AddTriangle({0, 0, -1}, {0.001f, 0, -1}, 0, {0, 0.001f, -1});
  // Corners and normals hold three floats a vertex and three vertices a triangle. Offset 3 * 2 is
  // therefore the first triangle's third corner, and 3 * 3 the second triangle's first vertex.
  const TOGLtriangleBlock block = renderer.GetContainer().GetBlock(0);
  EXPECT_FLOAT_EQ(block.Normals[2], 1.f);  // unit z of the first triangle
  EXPECT_FLOAT_EQ(block.Corners[3 * 2 + 0], 0.f);
  EXPECT_FLOAT_EQ(block.Corners[3 * 2 + 1], 2.f);
  // A tiny normal (length 1e-6) stays as it is.
  EXPECT_NEAR(block.Normals[3 * 3 + 2], 1e-6f, 1e-8f);
  EXPECT_EQ(renderer.BoxMin.x, 0.f);
  EXPECT_EQ(renderer.BoxMin.z, -1.f);
  EXPECT_EQ(renderer.BoxMax.x, 2.f);
  EXPECT_EQ(renderer.BoxMax.z, 0.f);
  EXPECT_EQ(renderer.BoxMin.y, 0.f);
  EXPECT_EQ(renderer.BoxMax.y, 2.f);
  // The corners keep their order: p1, p2, p3.
  EXPECT_EQ((std::vector<float>(block.Corners, block.Corners + 9)),
            (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 2, 0}));
  // A facet in the xz plane: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  TQGR_FastTriangleRenderer upright;
  upright.AddTriangle({0, 5, 0}, {1, 5, 0}, 0, {0, 5, 1});
  const TOGLtriangleBlock uprightBlock = upright.GetContainer().GetBlock(0);
  EXPECT_EQ((std::vector<float>(uprightBlock.Normals, uprightBlock.Normals + 3)),
            (std::vector<float>{0, -1, 0}));
  EXPECT_EQ(upright.BoxMin.y, 5.f);
}

TEST(FastLineRenderer, NormalsLieInTheXYPlaneAcrossTheSegment) {
  TQGR_FastLineRenderer renderer;
  // p1 - p2 = (-2, 0, 0): the normal (0, 0, 1) x (-2, 0, 0) = (0, -2, 0), normalised.
  renderer.AddLine({1, 0, 0}, {3, 0, 0});
  // The direction (0, 0, -4) is parallel to z, so the cross product is zero. It has to stay zero,
  // since normalising it would divide by zero.
  renderer.AddLine({1, 1, 1}, {1, 1, 5});  // vertical: no normal
  const TOGLlineBlock block = renderer.GetContainer().GetBlock(0);
  EXPECT_EQ((std::vector<float>(block.Normals, block.Normals + 6)),
            (std::vector<float>{0, -1, 0, 0, -1, 0}));
  EXPECT_EQ((std::vector<float>(block.Normals + 6, block.Normals + 12)),
            (std::vector<float>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(renderer.BoxMin.x, 1.f);
  EXPECT_EQ(renderer.BoxMax.x, 3.f);
  EXPECT_EQ(renderer.BoxMax.z, 5.f);
}

TEST(FastAsciiSTLRenderer, ReadsFacetsAndRefusesBadSyntax) {
  const std::string text =
      "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
      "   vertex 0 1 0\n  endloop\n endfacet\nendsolid a\n";
  TMemoryStream stream;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  std::vector<int32_t> progress;
  TQGR_FastAsciiSTLRenderer renderer(stream, [&](int32_t p, const std::string&) { progress.push_back(p); });
  EXPECT_EQ(TriangleCount(renderer.GetContainer()), 1);
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 100}));
  EXPECT_EQ(renderer.BoxMax.y, 1.f);
  // An endloop with no facet or loop open has to raise an error rather than be skipped.
  const std::string bad = "solid a\n endloop\n";
  TMemoryStream badStream;
  badStream.Write(bad.data(), static_cast<int64_t>(bad.size()));
  EXPECT_EQ(Raised([&] { TQGR_FastAsciiSTLRenderer(badStream, {}); }), "Invalid ASCII STL File");
}

TEST(FastSliceFileRenderer, OpenContoursHatchesAndLayerSteps) {
  slicetest::TMemorySliceFile file({0.5f, 1.0f, 1.5f},
                                   {{{{0, 0}, {1, 0}, {1, 1}}}, {{{0, 0}, {2, 0}}}, {}});
  file.Hatches = {{{{0, 0}, {0, 3}}}};
  std::vector<int32_t> progress;
  TQGR_FastSliceFileRenderer renderer(file, 0, [&](int32_t p, const std::string&) { progress.push_back(p); });
  // Layer 0: 2 contour segments (open) + 1 hatch; layer 1: 1 segment.
  const TOGLlineBlock block = renderer.GetContainer().GetBlock(0);
  EXPECT_EQ(block.Count, 4);
  // The third layer has no contours but is still requested. It adds no line, which is why the box
  // ends at z = 1.0 and not 1.5.
  EXPECT_EQ(file.Requested, (std::vector<int32_t>{0, 1, 2}));
  // Layer i of 3 reports i * 100 div 3, with no closing 100 as the STL readers give.
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 66}));
  // The hatch first, at the layer's height, with its normal (-dy, dx, 0) normalised.
  EXPECT_FLOAT_EQ(block.Points[1], 0.f);
  EXPECT_FLOAT_EQ(block.Points[2], 0.5f);
  EXPECT_FLOAT_EQ(block.Points[4], 3.f);
  // The difference is first point minus second, (0, -3), so -dy is 3 and the normal points along
  // +x.
  EXPECT_FLOAT_EQ(block.Normals[0], 1.f);
  EXPECT_FLOAT_EQ(block.Normals[1], 0.f);
  EXPECT_EQ(renderer.BoxMax.y, 3.f);
  EXPECT_EQ(renderer.BoxMax.z, 1.0f);

  slicetest::TMemorySliceFile stepped({0, 1, 2, 3, 4});
  // With 0 above, each layer was read; with 2, layers 0 and 2 are read out of five.
  TQGR_FastSliceFileRenderer every2(stepped, 2, {});
  EXPECT_EQ(stepped.Requested, (std::vector<int32_t>{0, 2}));
}

}  // namespace

// The preview model draws whole runs of 65,536 triangles: one drawable per full run, the rest in
// the last, every vertex, normal and colour in the order the facets came.
TEST(FastTriangleRenderer, ModelDrawsRunsOf65536TrianglesInOrder) {
  TModelTestGL gl;
  TQGR_FastTriangleRenderer renderer;
  // One more than a full run is the smallest count that needs a second drawable.
  constexpr int32_t Count = 65537;
  for (int32_t i = 0; i < Count; ++i) {
    // A float holds whole numbers up to 2^24 exactly, so x identifies the facet and can be
    // compared without a tolerance.
    const float x = static_cast<float>(i);
    renderer.AddTriangle({x, 0, 0}, {x + 1, 0, 0}, static_cast<uint16_t>(i % 2 == 0 ? 0x001F : 0),
                         {x, 1, 0});
  }
  TOGLmodel* model = renderer.GetModel(OGLRenderSchemeFixedFunction);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetDrawableCount(), 2);
  const TOGLdrawable& first = *model->GetDrawable(0);
  const TOGLdrawable& last = *model->GetDrawable(1);
  EXPECT_EQ(first.GetVertexCount(), 3 * 65536);
  EXPECT_EQ(last.GetVertexCount(), 3);
  const auto firstPositions = gl.Values<float>(first, TOGLdrawable::BufferPositions);
  const auto lastPositions = gl.Values<float>(last, TOGLdrawable::BufferPositions);
  ASSERT_EQ(firstPositions.size(), 9u * 65536);
  // Facet i starts at x = i: the first run holds 0 .. 65535 in order, the last 65536.
  for (int32_t i : {0, 1, 255, 256, 65535})
    EXPECT_EQ(firstPositions[9 * static_cast<size_t>(i)], static_cast<float>(i)) << i;
  EXPECT_EQ(lastPositions, (std::vector<float>{65536, 0, 0, 65537, 0, 0, 65536, 1, 0}));
  const auto normals = gl.Values<float>(last, TOGLdrawable::BufferNormals);
  EXPECT_EQ(normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  const auto colors = gl.Values<uint32_t>(first, TOGLdrawable::BufferColors);
  ASSERT_EQ(colors.size(), 3u * 65536);
  // Even facets are red and odd ones black. With three colours a facet, facet 1 starts at index 3
  // and facet 65535 at 3 * 65535; facet 65536, red again, opens the second drawable.
  EXPECT_EQ(colors[0], 0xFF0000FFu);
  EXPECT_EQ(colors[3], 0xFF000000u);
  EXPECT_EQ(colors[3 * 65535], 0xFF000000u);
  EXPECT_EQ(gl.Values<uint32_t>(last, TOGLdrawable::BufferColors)[0], 0xFF0000FFu);
  EXPECT_TRUE(first.GetUseVertexColors());
}

// The binary preview builds its model straight from the file's facets, on several threads: it
// must draw exactly what the triangle store gives for the same facets, and find the same box bit
// for bit (a zero's sign included), whatever the number of threads.
TEST(FastBinSTLPreviewThreads, SameModelAndBoxAsTheTriangleStore) {
  TModelTestGL gl;
  constexpr uint32_t Count = 2 * 65536 + 5;
  std::vector<TSTLFacetRecord> facets(Count);
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so each run tests the same facets. Unsigned
  // overflow wraps by definition, and the shift drops the low bits, which repeat after short
  // periods.
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (uint32_t i = 0; i < Count; ++i) {
    // The record's own normal stays zero. The store is given no normal either, so equal buffers
    // mean the reader works normals out from the corners.
    TSTLFacetRecord facet{};
    TVector3f corners[3];
    // Here z lies between 0.5 and 2000.5, so the zeros planted below are sure to be the smallest.
    for (TVector3f& corner : corners)
      corner = {static_cast<float>(next() % 20001) / 100.0f - 100.0f,
                static_cast<float>(next() % 20001) / 1000.0f - 10.0f,
                static_cast<float>(next() % 20001) / 10.0f + 0.5f};
    if (i % 7 == 3) corners[2] = corners[0];                     // no area: zero normal
    // An edge of about 0.0001 gives short cross products, which test how small normals are
    // treated.
    if (i % 11 == 5) corners[1] = {corners[0].x + 1e-4f, corners[0].y, corners[0].z};
    // Records of 50 bytes put the floats of odd-numbered facets off a 4-byte boundary, so fields
    // are copied as bytes and not reached through a float pointer.
    std::memcpy(reinterpret_cast<uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Corners), corners,
                sizeof(corners));
    const uint16_t attribute = i % 5 == 0 ? 0 : i % 5 == 1 ? 0x8000 : static_cast<uint16_t>(next());
    std::memcpy(reinterpret_cast<uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Attribute),
                &attribute, sizeof(attribute));
    facets[i] = facet;
  }
  // The smallest z, 0, first as +0, later as -0 in the other half of the facets: the box keeps
  // the first one met, as a pass over the facets in their order does.
  const auto setZ = [&](uint32_t facet, int corner, float z) {
    // A corner takes 12 bytes with z at offset 8, so z of corner 2 lies 32 bytes into Corners.
    std::memcpy(reinterpret_cast<uint8_t*>(&facets[facet]) + offsetof(TSTLFacetRecord, Corners) +
                    12 * corner + 8,
                &z, sizeof(z));
  };
  setZ(1000, 1, 0.0f);
  // -0 and +0 compare equal, so replacing the minimum on "less or equal", or joining the threads'
  // boxes in the wrong order, could leave -0 in the result.
  setZ(100000, 2, -0.0f);
  TMemoryStream stream;
  const std::string header(80, ' ');
  stream.Write(header.data(), 80);
  Put32(stream, Count);
  // The records go out just as they lie in memory, so TSTLFacetRecord must match the file's 50
  // bytes a facet, without padding.
  stream.Write(facets.data(), static_cast<int64_t>(sizeof(TSTLFacetRecord)) * Count);

  TQGR_FastTriangleRenderer store;
  for (const TSTLFacetRecord& facet : facets) {
    TVector3f corners[3];
    std::memcpy(corners, reinterpret_cast<const uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Corners),
                sizeof(corners));
    uint16_t attribute;
    std::memcpy(&attribute,
                reinterpret_cast<const uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Attribute),
                sizeof(attribute));
    store.AddTriangle(corners[0], corners[1], attribute, corners[2]);
  }
  // Collects positions, normals and colours of each drawable as raw bytes, so that comparing two
  // results is exact to the bit.
  const auto buffersOf = [&](TQGR_FastTriangleRenderer& renderer) {
    TOGLmodel* model = renderer.GetModel(OGLRenderSchemeFixedFunction);
    std::vector<std::vector<uint8_t>> buffers;
    for (int32_t i = 0; i < model->GetDrawableCount(); ++i) {
      const TOGLdrawable& drawable = *model->GetDrawable(i);
      for (TOGLdrawable::TBuffer buffer :
           {TOGLdrawable::BufferPositions, TOGLdrawable::BufferNormals, TOGLdrawable::BufferColors})
        buffers.push_back(gl.Values<uint8_t>(drawable, buffer));
      EXPECT_TRUE(drawable.GetUseVertexColors());
      EXPECT_TRUE(drawable.GetLightingEnabled());
    }
    return buffers;
  };
  const auto expected = buffersOf(store);
  // Two full runs and the 5 facets left over make three drawables of three buffers each; index 3 *
  // 2 is the last one's positions.
  ASSERT_EQ(expected.size(), 3u * 3);
  EXPECT_EQ(expected[3 * 2].size(), 5u * 9 * sizeof(float));
  // Comparing bytes tells -0 from +0, which comparing floats does not.
  const auto bits = [](const TVector4f& v) {
    std::vector<uint8_t> bytes(sizeof(v));
    std::memcpy(bytes.data(), &v, sizeof(v));
    return bytes;
  };
  EXPECT_EQ(store.BoxMin.z, 0.0f);
  EXPECT_FALSE(std::signbit(store.BoxMin.z));
  // The thread setting outlives the renderers, so the guard puts back 0 however the test is left.
  TScopeGuard allThreads([] { SetFastPreviewThreads(0); });
  for (const size_t threads : {1, 2, 3, 8}) {
    SetFastPreviewThreads(threads);
    // The same stream serves each round without a rewind, so the reader must not depend on where
    // the last one stopped.
    TQGR_FastBinSTLRenderer preview(65536, {}, stream);
    EXPECT_TRUE(preview.GetHasColors());
    EXPECT_EQ(bits(preview.BoxMin), bits(store.BoxMin)) << threads << " threads";
    EXPECT_EQ(bits(preview.BoxMax), bits(store.BoxMax)) << threads << " threads";
    EXPECT_TRUE(buffersOf(preview) == expected) << threads << " threads";
  }
}
