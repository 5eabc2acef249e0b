/*
 * Tests containers that store their entries in fixed-size blocks: lists of integers, pointers,
 * vectors and floats, two stacks, a packed bit array and a plain integer list. Block counts are
 * checked next to the values, because they show when memory is added, kept or given back. Sorting
 * is compared with std::sort, and the bit array with a vector of bools. The vector list hands its
 * blocks directly to a drawer, which is replaced here by one that logs its calls.
 */
#include "foundation/FastLists.h"

#include "foundation/KorvaneException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

TEST(FastIntegerList, AppendsInBlocksOf1024AndChecksIndices) {
  TFastIntegerList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.BlockCount(), 0);
  list.Add(7);
  EXPECT_EQ(list.BlockCount(), 1);
  // Together with the first Add this makes 1025 entries: 1024 fill the first block and the last
  // one opens the second.
  for (int32_t i = 1; i < 1025; ++i) list.Add(i * 3);
  EXPECT_EQ(list.Count(), 1025);
  EXPECT_EQ(list.BlockCount(), 2);
  EXPECT_EQ(list.Get(0), 7);
  EXPECT_EQ(list.Get(1024), 1024 * 3);
  list.Put(1024, -5);
  EXPECT_EQ(list.Get(1024), -5);
  // Index 1025 lies inside the allocated second block but is not below the count, so the check
  // must use the count and not the room. The extreme values must be refused before they reach any
  // block arithmetic.
  for (const int32_t bad : {1025, -1, INT32_MAX, INT32_MIN}) {
    EXPECT_THAT([&] { list.Get(bad); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));
    EXPECT_THAT([&] { list.Put(bad, 1); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));
  }
  EXPECT_EQ(list.Count(), 1025);
}

TEST(FastIntegerList, SetCountKeepsWholeBlocksAndTheNextAddFollows) {
  struct Case {
    std::vector<int32_t> counts;  // SetCount calls in order, on an empty list
    int32_t blocks;               // then
    int32_t blocksAfterAdd;       // after one Add of 99, which lands at index = the count
  };
  // The blocks kept are the count divided by 1024, rounded up. From 3000 to 1500 entries, three
  // blocks become two, and the next Add still fits in the second; at exactly 2048 both are full
  // and it opens a third.
  const Case cases[] = {
      {{3000, 1500}, 2, 2},
      {{2048}, 2, 3},
      {{1024}, 1, 2},
      {{1}, 1, 1},
      {{3000, 0}, 0, 1},
      {{3000, -4}, 0, 1},
  };
  for (const auto& c : cases) {
    TFastIntegerList list;
    for (const int32_t n : c.counts) list.SetCount(n);
    // A negative count acts as 0.
    const int32_t count = std::max(0, c.counts.back());
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.BlockCount(), c.blocks) << c.counts.back();
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(list.Get(i), 0);
    list.Add(99);
    EXPECT_EQ(list.Get(count), 99);
    EXPECT_EQ(list.BlockCount(), c.blocksAfterAdd) << c.counts.back();
  }
}

TEST(FastIntegerList, SortsAscendingAndDescending) {
  TFastIntegerList list;
  // Sorting an empty list must do nothing.
  list.Sort(false);
  EXPECT_EQ(list.Count(), 0);
  for (const int32_t v : {3, 1, 2}) list.Add(v);
  list.Sort(false);
  EXPECT_EQ((std::vector<int32_t>{list.Get(0), list.Get(1), list.Get(2)}),
            (std::vector<int32_t>{1, 2, 3}));
  list.Sort(true);
  EXPECT_EQ((std::vector<int32_t>{list.Get(0), list.Get(1), list.Get(2)}),
            (std::vector<int32_t>{3, 2, 1}));
}

TEST(FastIntegerList, SortMatchesStdSortAcrossBlocks) {
  std::mt19937 random(1501);
  for (const int32_t n : {1, 2, 1023, 1024, 1025, 5000}) {
    for (const bool descending : {false, true}) {
      TFastIntegerList list;
      std::vector<int32_t> expected;
      std::uniform_int_distribution<int32_t> value(-50, 50);  // many duplicates
      for (int32_t i = 0; i < n; ++i) {
        // Values close to INT32_MIN would break a compare that subtracts, since INT32_MIN - 50
        // does not fit in 32 bits.
        expected.push_back(i % 7 == 0 ? INT32_MIN + i : value(random));
        list.Add(expected.back());
      }
      list.Sort(descending);
      // Sorting through reverse iterators puts the smallest value last, which is descending order.
      if (descending)
        std::sort(expected.rbegin(), expected.rend());
      else
        std::sort(expected.begin(), expected.end());
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(list.Get(i), expected[i]) << n << " " << i;
    }
  }
}

TEST(FastPointerList, BlockSizeBelowOneMeansOneEntryPerBlock) {
  for (const int32_t perBlock : {0, -3}) {
    TFastPointerList list(perBlock);
    // Only the addresses are used; the integers are never read.
    int a, b, c;
    for (int* p : {&a, &b, &c}) list.Add(p);
    EXPECT_EQ(list.BlockCount(), 3);
    EXPECT_EQ(list.MemoryUsed(), 3 * static_cast<int64_t>(sizeof(void*)));
    EXPECT_EQ(list.Get(2), &c);
  }
  TFastPointerList list(32);
  list.Add(nullptr);
  // Memory is counted by whole blocks, so a single entry already accounts for 32 slots.
  EXPECT_EQ(list.MemoryUsed(), 32 * static_cast<int64_t>(sizeof(void*)));
  // The added entries, including those in the new second block, read as null.
  list.SetCount(40);
  EXPECT_EQ(list.Get(39), nullptr);
  EXPECT_THAT([&] { list.Get(40); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));
}

TEST(FastPointerList, SortsByCompareMethod) {
  std::vector<int32_t> values(3000);
  std::mt19937 random(1502);
  // Values from 0 to 99 give many ties and keep the subtraction in the compare below from
  // overflowing. The list holds addresses into this vector, so it must not be resized from here
  // on.
  for (auto& v : values) v = static_cast<int32_t>(random() % 100);
  TFastPointerList list(256);
  for (auto& v : values) list.Add(&v);
  list.Sort([](void* a, void* b) { return *static_cast<int32_t*>(a) - *static_cast<int32_t*>(b); });
  std::vector<int32_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < list.Count(); ++i)
    ASSERT_EQ(*static_cast<int32_t*>(list.Get(i)), sorted[i]);
}

// A compare method that contradicts itself must not send the sort outside the list: the
// entries come back permuted, none lost or duplicated.
TEST(FastPointerList, SortWithInconsistentCompareStaysInsideTheList) {
  std::mt19937 random(1503);
  // The first compare says that either entry comes before the other, whichever way round it is
  // asked. The second answers -1, 0 or 1 at random and may contradict its earlier answers.
  const TPointerCompare compares[] = {
      [](void*, void*) { return -1; },
      [&random](void*, void*) { return static_cast<int32_t>(random() % 3) - 1; },
  };
  for (const auto& compare : compares) {
    std::vector<int32_t> values(2048);
    // Distinct values in rising order mean that the sorted result equals this vector only if no
    // entry was lost or repeated.
    for (int32_t i = 0; i < 2048; ++i) values[i] = i;
    TFastPointerList list(64);
    for (auto& v : values) list.Add(&v);
    list.Sort(compare);
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < list.Count(); ++i)
      seen.push_back(*static_cast<int32_t*>(list.Get(i)));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, values);
  }
}

bool SameVector(const TVector3f& a, const TVector3f& b) {
  // Exact comparison is intended, with no tolerance for rounding; 0 and -0 count as equal.
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(FastVectorList, AddLineWithNormalAppendsPointNormalPointNormal) {
  struct Case {
    TVector3f a, b;
    std::vector<TVector3f> added;
  };
  // Lines with no length or one of 0.0005 add nothing. Otherwise the expected normal is the unit
  // direction (x, y, z) turned into (-y, x, z): from the origin to (0, 3, 4) the length is 5, the
  // direction (0, 0.6, 0.8) and the normal (-0.6, 0, 0.8).
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, {}},
      {{0, 0, 0}, {1, 0, 0}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}},
      {{0, 0, 0}, {0.0005f, 0, 0}, {}},
      {{0, 0, 0}, {0, 3, 4}, {{0, 0, 0}, {-0.6f, 0, 0.8f}, {0, 3, 4}, {-0.6f, 0, 0.8f}}},
      // The single 0.001 lies just above the decimal constant it is compared with.
      {{0, 0, 0}, {0.001f, 0, 0}, {{0, 0, 0}, {0, 1, 0}, {0.001f, 0, 0}, {0, 1, 0}}},
  };
  for (const auto& c : cases) {
    TFastVectorList list;
    list.AddLineWithNormal(c.a, c.b);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(c.added.size())) << c.b.x << " " << c.b.y;
    for (int32_t i = 0; i < list.Count(); ++i) {
      TVector3f v;
      list.Get(i, v);
      EXPECT_TRUE(SameVector(v, c.added[i])) << i << ": " << v.x << " " << v.y << " " << v.z;
    }
  }
  TFastVectorList list;
  TVector3f v;
  EXPECT_THAT([&] { list.Get(0, v); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));
}

// Records what a vector list asks its drawer to do.
class TRecordingDrawer : public IFastVectorListDrawer {
public:
  void BeginArrays(bool withNormals) override { log += withNormals ? "begin+n " : "begin "; }
  void DrawArrays(const TVector3f* block, int32_t vertexCount, TPrimitive primitive,
                  bool withNormals) override {
    // Only the address is kept, not the vertices, so it can be read only while the list that was
    // drawn still exists.
    blocks.push_back(block);
    log += primitive == TPrimitive::Points ? "points" : "lines";
    log += withNormals ? "+n" : "";
    log += '(';
    log += std::to_string(vertexCount);
    log += ") ";
  }
  void EndArrays(bool withNormals) override { log += withNormals ? "end+n" : "end"; }

  std::string log;
  std::vector<const TVector3f*> blocks;
};

TEST(FastVectorList, DrawsStraightFromItsBlocks) {
  enum class Draw { Points, Lines, LinesAndPoints, LinesWithNormals };
  struct Case {
    int32_t vectors;
    Draw draw;
    const char* log;
  };
  // A block holds 768 vectors, so 770 are drawn as 768 and 2. With normals two vectors make one
  // vertex: 772 vectors give 384 vertices and then 2. An empty list does not even begin, and lines
  // with points share one begin and end.
  const Case cases[] = {
      {0, Draw::Points, ""},
      {0, Draw::Lines, ""},
      {0, Draw::LinesAndPoints, ""},
      {0, Draw::LinesWithNormals, ""},
      {770, Draw::Points, "begin points(768) points(2) end"},
      {770, Draw::Lines, "begin lines(768) lines(2) end"},
      {5, Draw::LinesAndPoints, "begin lines(5) points(5) end"},
      {772, Draw::LinesWithNormals, "begin+n lines+n(384) lines+n(2) end+n"},
  };
  for (const auto& c : cases) {
    TFastVectorList list;
    for (int32_t i = 0; i < c.vectors; ++i)
      list.Add({static_cast<float>(i), 0, 0});
    TRecordingDrawer drawer;
    switch (c.draw) {
      case Draw::Points: list.DrawPoints(drawer); break;
      case Draw::Lines: list.DrawLines(drawer, false); break;
      case Draw::LinesAndPoints: list.DrawLines(drawer, true); break;
      case Draw::LinesWithNormals: list.DrawLinesWithNormals(drawer); break;
    }
    EXPECT_EQ(drawer.log, c.log) << c.vectors;
    // Reading through the recorded addresses shows that the list passed its own blocks. Only the
    // larger cases have a second block to look at.
    if (c.vectors > 768) {
      EXPECT_EQ(drawer.blocks[0][767].x, 767.0f);
      EXPECT_EQ(drawer.blocks[1][0].x, 768.0f);
    }
  }
}

TEST(FastFloatList, AppendsAndReads) {
  TFastFloatList list;
  // Halves are exact in a float, so the last value, 1024 / 2, can be compared with 512 directly.
  for (int32_t i = 0; i < 1025; ++i) list.Add(static_cast<float>(i) / 2);
  EXPECT_EQ(list.BlockCount(), 2);
  EXPECT_EQ(list.Get(1024), 512.0f);
  EXPECT_THAT([&] { list.Get(1025); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.BlockCount(), 0);
}

// Push 5 on 2-entry blocks, pop all, push again: the three blocks are reused and the fourth
// is allocated only by the seventh push.
template <class Stack, class Entry>
void CheckStackReusesBlocks(Entry (*entry)(int32_t)) {
  Stack stack(2);
  EXPECT_TRUE(stack.IsEmpty());
  for (int32_t i = 0; i < 5; ++i) stack.Push(entry(i));
  EXPECT_EQ(stack.BlockCount(), 3);
  // Popping goes back across two block boundaries, and the emptied blocks stay allocated.
  for (int32_t i = 4; i >= 0; --i) {
    EXPECT_FALSE(stack.IsEmpty());
    EXPECT_EQ(stack.Pop(), entry(i));
  }
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_THAT([&] { stack.Pop(); },
              ThrowsMessage<EKorvane>(StrEq("tried to pop from empty stack")));
  // Six entries exactly fill the three blocks of two, so the count must not rise yet.
  for (int32_t i = 0; i < 6; ++i) stack.Push(entry(10 + i));
  EXPECT_EQ(stack.BlockCount(), 3);
  stack.Push(entry(16));
  EXPECT_EQ(stack.BlockCount(), 4);
  // The first pop empties the fourth block and the second has to step back into the third.
  EXPECT_EQ(stack.Pop(), entry(16));
  EXPECT_EQ(stack.Pop(), entry(15));
}

// Gives -7, 4, 15 and so on: distinct for the indices used here, with a negative value among them.
int32_t IntegerEntry(int32_t i) { return i * 11 - 7; }
// Made-up addresses 8, 24, 40 and so on, which are compared but never followed. None of them is
// null, so an empty slot could not pass for an entry.
void* PointerEntry(int32_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 8); }

TEST(FastStack, PopsLastInFirstOutAndReusesBlocks) {
  // Only the stack type is named; the entry type is deduced from the function pointer.
  CheckStackReusesBlocks<TFastStack>(&PointerEntry);
  CheckStackReusesBlocks<TFastIntegerStack>(&IntegerEntry);
}

TEST(FastStack, CountsAndTakesBlockSizeBelowOneAsOne) {
  TFastStack stack(3);
  EXPECT_EQ(stack.Count(), 0);
  for (int32_t i = 0; i < 7; ++i) stack.Push(PointerEntry(i));
  EXPECT_EQ(stack.Count(), 7);
  // Three pops from 7 entries in blocks of 3 leave 4, so the count must be right across block
  // boundaries.
  for (int32_t i = 0; i < 3; ++i) stack.Pop();
  EXPECT_EQ(stack.Count(), 4);
  for (const int32_t perBlock : {0, -2}) {
    TFastIntegerStack small(perBlock);
    for (int32_t i = 0; i < 3; ++i) small.Push(i);
    EXPECT_EQ(small.BlockCount(), 3);
    for (int32_t i = 2; i >= 0; --i) EXPECT_EQ(small.Pop(), i);
    EXPECT_TRUE(small.IsEmpty());
  }
}

TEST(PackedBitArray, RoundsUpToWholeWordsAndChecksIndices) {
  TPackedBitArray bits(10);
  // Ten bits take one whole 32-bit word, and the bits beyond the requested ten can be used and are
  // counted too.
  EXPECT_EQ(bits.Capacity(), 32u);
  EXPECT_EQ(bits.CountValue(false), 32u);
  bits.SetBit(31, true);
  EXPECT_TRUE(bits.GetBit(31));
  // Bit 0 is the lowest bit of a word, so bit 31 is its highest, 0x80000000.
  EXPECT_EQ(bits.Words()[0], 0x80000000u);
  EXPECT_EQ(bits.CountValue(true), 1u);
  // As an unsigned index, -1 becomes 4294967295 and is refused for being too large.
  for (const uint32_t bad : {32u, static_cast<uint32_t>(-1)}) {
    EXPECT_THAT([&] { bits.SetBit(bad, true); },
                ThrowsMessage<EKorvane>(StrEq("invalid bit index")));
    EXPECT_THAT([&] { bits.GetBit(bad); }, ThrowsMessage<EKorvane>(StrEq("invalid bit index")));
  }
  bits.ClearAll();
  EXPECT_EQ(bits.CountValue(true), 0u);
  EXPECT_EQ(TPackedBitArray(0).Capacity(), 0u);
}

TEST(PackedBitArray, SetSizeKeepsRemainingWordsAndClearsAddedOnes) {
  TPackedBitArray bits(64);
  for (uint32_t i = 0; i < 64; i += 3) bits.SetBit(i, true);
  // 33 bits still need two words, so nothing is dropped and bits 33 to 63 keep their values.
  bits.SetSize(33);
  EXPECT_EQ(bits.Capacity(), 64u);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(bits.GetBit(i), i % 3 == 0) << i;
  // 100 bits round up to four words; the two added ones must start cleared.
  bits.SetSize(100);
  EXPECT_EQ(bits.WordCount(), 4u);
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(bits.GetBit(i), i < 64 && i % 3 == 0) << i;
  bits.SetSize(20);
  EXPECT_EQ(bits.Capacity(), 32u);
  // One word is left, with the multiples of 3 from 0 to 30, which makes 11 bits.
  EXPECT_EQ(bits.CountValue(true), 11u);
}

TEST(PackedBitArray, MatchesAVectorOfBools) {
  std::mt19937 random(1504);
  TPackedBitArray bits(1000);
  // 1000 bits round up to 32 words, or 1024 bits, so the model has that size and the indices run
  // up to 1023.
  std::vector<bool> expected(1024, false);
  for (int32_t step = 0; step < 5000; ++step) {
    const uint32_t index = random() % 1024;
    const bool value = random() % 2 == 0;
    bits.SetBit(index, value);
    expected[index] = value;
  }
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(bits.GetBit(i), expected[i]) << i;
  EXPECT_EQ(bits.CountValue(true),
            static_cast<uint64_t>(std::count(expected.begin(), expected.end(), true)));
}

TEST(IntegerList, AddReturnsTheIndexAndIndexFaultsNameTheIndex) {
  TIntegerList list;
  EXPECT_EQ(list.Add(5), 0);
  EXPECT_EQ(list.Add(-6), 1);
  list.Put(0, 7);
  EXPECT_EQ(list.Get(0), 7);
  EXPECT_EQ(list.Get(1), -6);
  // Unlike the block lists, this one puts the refused index into its message.
  EXPECT_THAT([&] { list.Get(2); }, ThrowsMessage<EKorvane>(StrEq("List index out of bounds (2)")));
  EXPECT_THAT([&] { list.Put(-1, 0); },
              ThrowsMessage<EKorvane>(StrEq("List index out of bounds (-1)")));
}

}  // namespace
