/*
 * Builds binary STL images in memory, damages them in chosen or random ways and checks what
 * TInvalidSTLRecovery salvages. Facet and BinarySTL make the input; Recover runs the recovery
 * between two memory streams and parses the output back into records. The tests then compare the
 * surviving facets with the ones put in, or expect a refusal.
 */
#include "meshformats/QGM_STLRecovery.h"

#include "foundation/Stream.h"
#include "foundation/VectorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The attribute repeats the offset, so a test can tell which facet survived after others were
// dropped.
TSTLFacetRecord Facet(float offset) {
  TSTLFacetRecord facet{};
  facet.Normal = {0, 0, 1};
  facet.Corners[0] = {offset, 0, 0};
  facet.Corners[1] = {offset + 1, 0, 0};
  facet.Corners[2] = {offset, 1, 0};
  facet.Attribute = static_cast<uint16_t>(offset);
  return facet;
}

// A binary STL stream claiming count facets and holding the given records.
std::string BinarySTL(uint32_t count, const std::vector<TSTLFacetRecord>& facets,
                      const std::string& tail = "") {
  // The header is filled with 'h' so that the zero header checked in Recover can't be a copy of
  // it.
  std::string bytes(80, 'h');
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  // Records are copied as raw memory, which relies on TSTLFacetRecord taking exactly 50 bytes:
  // twelve floats and a 16-bit attribute.
  bytes.append(reinterpret_cast<const char*>(facets.data()), facets.size() * 50);
  return bytes + tail;
}

struct Recovered {
  bool Ok;
  uint32_t Count;
  std::vector<TSTLFacetRecord> Facets;
};

// Success is signalled by Recover returning the target's own address. On any other answer Count
// stays 0 and Facets empty, so callers check Ok first.
Recovered Recover(const std::string& bytes) {
  TMemoryStream source;
  source.WriteString(bytes);
  TMemoryStream target;
  TInvalidSTLRecovery recovery(source);
  Recovered result{recovery.Recover(target) == &target, 0, {}};
  if (!result.Ok) return result;
  const std::string out = target.ToString();
  EXPECT_EQ(out.substr(0, 80), std::string(80, '\0'));
  std::memcpy(&result.Count, out.data() + 80, 4);
  // The written count must agree with the length: 600 facets make 84 + 30000 = 30084 bytes.
  EXPECT_EQ(out.size(), 84u + 50u * result.Count);
  result.Facets.resize(result.Count);
  std::memcpy(result.Facets.data(), out.data() + 84, 50u * result.Count);
  return result;
}

std::vector<TSTLFacetRecord> Facets(int count) {
  std::vector<TSTLFacetRecord> facets;
  for (int i = 0; i < count; ++i) facets.push_back(Facet(static_cast<float>(i)));
  return facets;
}

TEST(STLRecovery, TheCompleteRecordsOfAShortFileAreKept) {
  // The 30 trailing bytes are less than one record, so they must not add a facet to the 600.
  const Recovered result = Recover(BinarySTL(1000, Facets(600), std::string(30, 'x')));
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Count, 600u);
  // Comparing raw bytes also proves that order, normals and attributes are unchanged.
  EXPECT_EQ(std::memcmp(result.Facets.data(), Facets(600).data(), 600 * 50), 0);

  // Whichever way the count is wrong, the complete records the body holds are read: a count
  // too small for a longer body would leave facets out.
  struct Case {
    uint32_t StoredCount;
    int Held;
  };
  for (const Case c : {Case{5, 12}, Case{0, 3}, Case{11, 12}, Case{13, 12}, Case{45000000, 20}}) {
    const Recovered result = Recover(BinarySTL(c.StoredCount, Facets(c.Held)));
    ASSERT_TRUE(result.Ok) << c.StoredCount;
    EXPECT_EQ(result.Count, static_cast<uint32_t>(c.Held)) << c.StoredCount;
    EXPECT_EQ(std::memcmp(result.Facets.data(), Facets(c.Held).data(), 50u * result.Count), 0)
        << c.StoredCount;
  }
}

TEST(STLRecovery, RecordsWithoutAFacetAreDropped) {
  struct Case {
    const char* What;
    TVector3f Corner;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"200,000 mm away", {200000, 0, 0}},
      {"not a number", {nan, 0, 0}},
      {"infinite", {0, -inf, 0}},
      {"beyond single range", {3e38f, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<TSTLFacetRecord> facets = Facets(10);
    // One bad corner is enough to lose the whole record. Facet 4 goes, so index 4 then holds the
    // facet with attribute 5. Note that 3e38 is still a finite float, so a finiteness check alone
    // would not drop it.
    facets[4].Corners[2] = c.Corner;
    const Recovered result = Recover(BinarySTL(10, facets));
    ASSERT_TRUE(result.Ok) << c.What;
    EXPECT_EQ(result.Count, 9u) << c.What;
    EXPECT_EQ(result.Facets[4].Attribute, 5) << c.What;
  }
  // Corners 100 m apart are still one facet.
  std::vector<TSTLFacetRecord> facets = Facets(2);
  facets[1].Corners[1] = {100000, 0, 0};
  EXPECT_EQ(Recover(BinarySTL(2, facets)).Count, 2u);
}

TEST(STLRecovery, FailsOnHugeCountsMissingRecordsAndMostlyBadOnes) {
  // A stored count of 60000000 is refused although 600 good records follow, whereas 45000000 is
  // accepted above.
  EXPECT_FALSE(Recover(BinarySTL(60000000, Facets(600))).Ok);
  // A body of 49 bytes is one short of a record; having nothing to keep counts as failure, even
  // when the stored count is 0.
  EXPECT_FALSE(Recover(BinarySTL(5, {}, std::string(49, 'x'))).Ok);
  EXPECT_FALSE(Recover(BinarySTL(0, {}, std::string(49, 'x'))).Ok);
  EXPECT_FALSE(Recover(std::string(50, 'h')).Ok);
  EXPECT_FALSE(Recover("").Ok);

  std::vector<TSTLFacetRecord> facets = Facets(10);
  // Six of ten bad leaves four good, less than half, which is refused; restoring facet 5 below
  // gives five, which is just enough.
  for (int i = 0; i < 6; ++i) facets[i].Corners[0] = {200000, 0, 0};
  EXPECT_FALSE(Recover(BinarySTL(10, facets)).Ok);
  facets[5] = Facet(5);  // exactly half good
  const Recovered half = Recover(BinarySTL(10, facets));
  ASSERT_TRUE(half.Ok);
  EXPECT_EQ(half.Count, 5u);
}

// Random damage never makes the recovery fail other than by its answer, and what it keeps
// are complete records with finite corners.
TEST(STLRecovery, RandomDamageGivesCleanRecordsOrNothing) {
  // The fixed seed lets a failing round be reproduced.
  std::mt19937 random(4711);
  for (int round = 0; round < 300; ++round) {
    std::string bytes =
        BinarySTL(static_cast<uint32_t>(random() % 80), Facets(static_cast<int>(random() % 60)));
    const int changes = static_cast<int>(random() % 40);
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    // Cuts at any length from 0 to the full size, so the stream may end inside the header, the
    // count or a record.
    bytes.resize(random() % (bytes.size() + 1));
    const Recovered result = Recover(bytes);
    // Refusing a damaged stream is a valid outcome here; only accepted results are inspected.
    if (!result.Ok) continue;
    for (const TSTLFacetRecord& facet : result.Facets) {
      for (int k = 0; k < 3; ++k) {
        const TVector3f corner = facet.Corners[k];
        ASSERT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
      }
    }
  }
}

}  // namespace
