#include "geometry2d/GraphContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct TFractValue {
  int64_t Whole;
  int64_t Num;
  int64_t Den;
};

TEST(GraphContainer, CompareCoordsIsExactAndNeverEqualsAFractionToAnInteger) {
  // Kind 1 is an integer (Den 0 below), kind 2 the fraction Whole + Num/Den.
  struct Case {
    TFractValue a;
    TFractValue b;
    int expected;
  };
  const Case cases[] = {
      {{3, 0, 0}, {3, 1, 2}, -1},   // 3 vs 3 + 1/2
      {{2, 1, 2}, {3, 0, 0}, -1},   // 2 + 1/2 vs 3
      {{3, 1, 2}, {3, 2, 4}, 0},    // never reduced, yet equal
      {{3, 1, 3}, {3, 1, 2}, -1},
      {{-1, 1, 2}, {0, 0, 0}, -1},  // -1/2 vs 0
      {{0, 0, 0}, {-1, 1, 2}, 1},
      {{3, 1, 2}, {3, 0, 0}, 1},    // a fraction whose Whole is the integer lies above it
      {{3, 0, 0}, {2, 999, 1000}, 1},
      {{4, 0, 0}, {3, 0, 0}, 1},
      {{-5, 0, 0}, {-5, 0, 0}, 0},
      {{2, 1, 2}, {1, 1, 2}, 1},    // Whole parts decide first
      // Cross products beyond 64 bits.
      {{0, (int64_t{1} << 62) - 1, int64_t{1} << 62}, {0, (int64_t{1} << 62) - 2, (int64_t{1} << 62) - 1}, 1},
      {{0, INT64_MAX - 1, INT64_MAX}, {0, INT64_MAX - 1, INT64_MAX}, 0},
  };
  TGraphFract fa;
  TGraphFract fb;
  const auto coord = [](const TFractValue& v, TGraphFract& f) {
    if (v.Den == 0) return IntCoord(v.Whole);
    f = {v.Whole, v.Num, v.Den};
    return FractCoord(&f);
  };
  for (const auto& c : cases) {
    const TGraphCoord a = coord(c.a, fa);
    const TGraphCoord b = coord(c.b, fb);
    EXPECT_EQ(TGraphContainer::CompareCoords(a, b), c.expected)
        << c.a.Whole << "+" << c.a.Num << "/" << c.a.Den << " vs " << c.b.Whole << "+" << c.b.Num
        << "/" << c.b.Den;
    EXPECT_EQ(TGraphContainer::CompareCoords(b, a), -c.expected);
  }
}

TEST(GraphContainer, ComparePointsByXThenY) {
  const TGraphPoint a{0, -1, IntCoord(1), IntCoord(5)};
  const TGraphPoint b{1, -1, IntCoord(2), IntCoord(0)};
  const TGraphPoint c{2, -1, IntCoord(1), IntCoord(6)};
  EXPECT_EQ(TGraphContainer::ComparePoints(&a, &b), -1);
  EXPECT_EQ(TGraphContainer::ComparePoints(&a, &c), -1);
  EXPECT_EQ(TGraphContainer::ComparePoints(&c, &a), 1);
  EXPECT_EQ(TGraphContainer::ComparePoints(&a, &a), 0);
}

TEST(GraphContainer, PointIndexReturnsTheFirstPointAndRecyclesTheDuplicate) {
  TGraphContainer graph(true, false);
  TGraphPoint* first = graph.AddPoint(IntCoord(3), IntCoord(4));
  EXPECT_EQ(first->Id, 0);
  EXPECT_EQ(first->Tag, -1);
  TGraphPoint* other = graph.AddPoint(IntCoord(4), IntCoord(3));
  EXPECT_EQ(other->Id, 1);
  EXPECT_EQ(graph.AddPoint(IntCoord(3), IntCoord(4)), first);
  EXPECT_EQ(graph.GetPointCount(), 2);
  // The duplicate's record is the next one a point is made from.
  const TGraphPoint* third = graph.AddPoint(IntCoord(9), IntCoord(9));
  EXPECT_EQ(third->Id, 2);
  EXPECT_EQ(graph.AddPoint(IntCoord(9), IntCoord(9)), third);
  const TGraphPoint* fourth = graph.AddPoint(IntCoord(-1), IntCoord(0));
  EXPECT_EQ(fourth->Id, 3);
  EXPECT_EQ(graph.GetPoint(3), fourth);
  EXPECT_NE(fourth, third);

  // The duplicate took the record after the third point's; the next point reuses it instead of
  // the store's next one.
  EXPECT_EQ(fourth, third + 1);
}

TEST(GraphContainer, PointIndexAgreesWithAMapOfExactPositions) {
  // Integers and fractions whose terms differ for one value (1/2, 2/4, 3/6), near and on the
  // wholes, many enough for the index to grow several times.
  std::mt19937 random(3535);
  std::deque<TGraphFract> fracts;
  const auto coord = [&](int64_t whole, int64_t num, int64_t den) {
    if (num == 0) return IntCoord(whole);
    fracts.push_back({whole, num, den});
    return FractCoord(&fracts.back());
  };
  for (const int64_t range : {1, 6, 400}) {
    TGraphContainer graph(true, false);
    // Keyed by whole, then the fraction in lowest terms.
    std::map<std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>, TGraphPoint*>
        reference;
    std::uniform_int_distribution<int64_t> whole(-range, range);
    std::uniform_int_distribution<int64_t> den(1, 4);
    std::uniform_int_distribution<int64_t> scale(1, 3);
    const auto part = [&](int64_t& w, int64_t& n, int64_t& d, int64_t& reducedN, int64_t& reducedD) {
      w = whole(random);
      reducedD = den(random);
      reducedN = reducedD == 1 ? 0 : std::uniform_int_distribution<int64_t>(1, reducedD - 1)(random);
      const int64_t g = std::gcd(reducedN, reducedD);
      if (reducedN != 0) {
        reducedN /= g;
        reducedD /= g;
      } else {
        reducedD = 1;
      }
      const int64_t k = scale(random);
      n = reducedN * k;
      d = reducedD * k;
    };
    for (int step = 0; step < 3000; ++step) {
      int64_t xw, xn, xd, xrn, xrd, yw, yn, yd, yrn, yrd;
      part(xw, xn, xd, xrn, xrd);
      part(yw, yn, yd, yrn, yrd);
      const int32_t before = graph.GetPointCount();
      TGraphPoint* p = graph.AddPoint(coord(xw, xn, xd), coord(yw, yn, yd));
      const auto key = std::tuple{xw, xrn, xrd, yw, yrn, yrd};
      const auto it = reference.find(key);
      if (it == reference.end()) {
        ASSERT_EQ(graph.GetPointCount(), before + 1) << step;
        reference[key] = p;
      } else {
        ASSERT_EQ(p, it->second) << step;
        ASSERT_EQ(graph.GetPointCount(), before) << step;
      }
    }
  }
}

TEST(GraphContainer, PointIndexSwitchedOnLaterFindsThePresentPoints) {
  TGraphContainer graph(false, false);
  TGraphPoint* a = graph.AddPoint(IntCoord(1), IntCoord(2));
  TGraphPoint* twin = graph.AddPoint(IntCoord(1), IntCoord(2));
  // Without the index equal coordinates make two points.
  EXPECT_NE(a, twin);
  EXPECT_EQ(twin->Id, 1);
  graph.SetPointTree(true);
  EXPECT_TRUE(graph.GetUsePointTree());
  EXPECT_EQ(graph.AddPoint(IntCoord(1), IntCoord(2)), a);
  EXPECT_EQ(graph.GetPointCount(), 2);
  graph.SetPointTree(false);
  EXPECT_NE(graph.AddPoint(IntCoord(1), IntCoord(2)), a);
  EXPECT_EQ(graph.GetPointCount(), 3);
}

TEST(GraphContainer, LineIndexSumsTheSignsOfEqualEdges) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> edges;
    int32_t sign;  // of the one line between points 3 and 5
  };
  const Case cases[] = {
      {{{5, 3}, {3, 5}}, 0},
      {{{3, 5}, {3, 5}}, 2},
      {{{5, 3}, {5, 3}}, -2},
      {{{5, 3}}, -1},
      {{{3, 5}, {3, 5}, {5, 3}}, 1},
  };
  for (const auto& c : cases) {
    TGraphContainer graph(true, true);
    for (int i = 0; i < 6; ++i) graph.AddPoint(IntCoord(i), IntCoord(10 - i));
    TGraphLine* first = nullptr;
    for (const auto& [from, to] : c.edges) {
      bool merged = false;
      TGraphLine* line = graph.AddLine(from, to, merged);
      if (first == nullptr) {
        first = line;
        EXPECT_FALSE(merged);
      } else {
        EXPECT_TRUE(merged);
        EXPECT_EQ(line, first);
      }
    }
    EXPECT_EQ(graph.GetLineCount(), 1);
    EXPECT_EQ(first->StartPoint, graph.GetPoint(3));  // the smaller point
    EXPECT_EQ(first->EndPoint, graph.GetPoint(5));
    EXPECT_EQ(first->Sign, c.sign);
  }
  // Without the index every edge is a line of its own.
  TGraphContainer plain(true, false);
  for (int i = 0; i < 6; ++i) plain.AddPoint(IntCoord(i), IntCoord(0));
  EXPECT_EQ(plain.AddLine(3, 5)->Sign, 1);
  EXPECT_EQ(plain.AddLine(5, 3)->Sign, -1);
  EXPECT_EQ(plain.GetLineCount(), 2);
}

// An ordered line is the line AddLine makes for the same edge, and merges the same way.
TEST(GraphContainer, AnOrderedLineIsTheLineOfItsEdge) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> edges;  // AddLine first
    int32_t orderedSign;                             // then AddOrderedLine(3, 5, sign)
    int32_t sign;                                    // of the one line between points 3 and 5
  };
  const Case cases[] = {
      {{}, 1, 1},
      {{}, -1, -1},
      {{{5, 3}}, 1, 0},
      {{{3, 5}}, 1, 2},
      {{{3, 5}, {3, 5}}, -1, 1},
  };
  for (const auto& c : cases) {
    TGraphContainer graph(true, true);
    for (int i = 0; i < 6; ++i) graph.AddPoint(IntCoord(i), IntCoord(10 - i));
    TGraphLine* first = nullptr;
    for (const auto& [from, to] : c.edges) first = graph.AddLine(from, to);
    TGraphLine* ordered = graph.AddOrderedLine(3, 5, c.orderedSign);
    if (first != nullptr) {
      EXPECT_EQ(ordered, first);
    }
    EXPECT_EQ(graph.GetLineCount(), 1);
    EXPECT_EQ(ordered->StartPoint, graph.GetPoint(3));
    EXPECT_EQ(ordered->EndPoint, graph.GetPoint(5));
    EXPECT_EQ(ordered->Sign, c.sign);
    EXPECT_EQ(ordered->Tag, -1);
    EXPECT_FALSE(ordered->DirValid);
    // The index finds it for a later edge.
    bool merged = false;
    EXPECT_EQ(graph.AddLine(5, 3, merged), ordered);
    EXPECT_TRUE(merged);
    EXPECT_EQ(ordered->Sign, c.sign - 1);
  }
}

TEST(GraphContainer, DeletedLineIdIsReusedAndItsIndexEntryGone) {
  TGraphContainer graph(true, true);
  for (int i = 0; i < 12; ++i) graph.AddPoint(IntCoord(i), IntCoord(i * i));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(graph.AddLine(i, i + 1)->Id, i);
  TGraphLine* seventh = graph.GetLine(7);
  graph.DeleteLine(7);
  EXPECT_EQ(graph.GetLine(7), nullptr);
  EXPECT_EQ(graph.GetLineCount(), 10);
  // The record was reset for reuse.
  EXPECT_EQ(seventh->Id, -1);
  EXPECT_EQ(seventh->StartPoint, nullptr);
  EXPECT_TRUE(seventh->DirValid);
  graph.DeleteLine(7);  // an empty slot: nothing
  graph.DeleteLine(99);
  // The same edge again is a new line (the old one left the index) with the freed id.
  TGraphLine* again = graph.AddLine(8, 7);
  EXPECT_EQ(again->Id, 7);
  EXPECT_EQ(again->Sign, -1);
  EXPECT_EQ(graph.GetLine(7), again);
  EXPECT_EQ(graph.AddLine(10, 11)->Id, 10);
  // Freed ids come back first in, first out.
  graph.DeleteLine(2);
  graph.DeleteLine(4);
  EXPECT_EQ(graph.AddLine(0, 5)->Id, 2);
  EXPECT_EQ(graph.AddLine(0, 6)->Id, 4);
}

TEST(GraphContainer, LineIndexAgreesWithAMapThroughManyAddsAndDeletes) {
  // Enough lines for the index to grow several times and to hold long probe runs; deletions in
  // the middle of such runs must leave every other line findable.
  std::mt19937 random(7);
  for (const int32_t points : {6, 40, 300}) {
    TGraphContainer graph(true, true);
    for (int32_t i = 0; i < points; ++i) graph.AddPoint(IntCoord(i), IntCoord((i * 37) % 101));
    std::map<std::pair<int32_t, int32_t>, TGraphLine*> reference;
    std::uniform_int_distribution<int32_t> pick(0, points - 1);
    for (int step = 0; step < 20000; ++step) {
      const int32_t a = pick(random);
      const int32_t b = pick(random);
      if (a == b) continue;
      const auto key = std::minmax(a, b);
      const auto it = reference.find(key);
      if (step % 3 == 2 && it != reference.end()) {
        graph.DeleteLine(it->second->Id);
        reference.erase(it);
        continue;
      }
      bool merged = false;
      TGraphLine* line = graph.AddLine(a, b, merged);
      ASSERT_EQ(merged, it != reference.end()) << step;
      if (merged)
        ASSERT_EQ(line, it->second) << step;
      else
        reference[key] = line;
    }
    for (const auto& [key, line] : reference) {
      ASSERT_EQ(line->StartPoint->Id, key.first);
      ASSERT_EQ(line->EndPoint->Id, key.second);
      bool merged = false;
      ASSERT_EQ(graph.AddLine(key.second, key.first, merged), line);
      ASSERT_TRUE(merged);
    }
  }
}

TEST(GraphContainer, ASuspendedLineIndexIsRebuiltFromThePresentLines) {
  // Phases with the index suspended (new edges only, as callers promise, and deletions) alternate
  // with indexed ones; after each resume every present line must be found again and no deleted
  // one.
  std::mt19937 random(35);
  TGraphContainer graph(true, true);
  const int32_t points = 120;
  for (int32_t i = 0; i < points; ++i) graph.AddPoint(IntCoord(i), IntCoord((i * 53) % 97));
  std::map<std::pair<int32_t, int32_t>, TGraphLine*> reference;
  std::uniform_int_distribution<int32_t> pick(0, points - 1);
  for (int phase = 0; phase < 12; ++phase) {
    const bool suspended = phase % 2 == 1;
    if (suspended) graph.SuspendLineIndex();
    for (int step = 0; step < 1500; ++step) {
      const int32_t a = pick(random);
      const int32_t b = pick(random);
      if (a == b) continue;
      const auto key = std::minmax(a, b);
      const auto it = reference.find(key);
      if (step % 4 == 3 && it != reference.end()) {
        graph.DeleteLine(it->second->Id);
        reference.erase(it);
        continue;
      }
      if (suspended && it != reference.end()) continue;
      if (step % 500 == 0) graph.Reserve(0, graph.GetLineCount() + 100);
      bool merged = false;
      TGraphLine* line = graph.AddLine(a, b, merged);
      ASSERT_EQ(merged, it != reference.end()) << phase << " " << step;
      if (merged)
        ASSERT_EQ(line, it->second) << phase << " " << step;
      else
        reference[key] = line;
    }
    if (suspended) graph.ResumeLineIndex();
  }
  for (const auto& [key, line] : reference) {
    bool merged = false;
    ASSERT_EQ(graph.AddLine(key.second, key.first, merged), line);
    ASSERT_TRUE(merged);
  }
  // While suspended an edge between the ends of a present line is a line of its own.
  TGraphContainer twice(true, true);
  twice.AddPoint(IntCoord(0), IntCoord(0));
  twice.AddPoint(IntCoord(1), IntCoord(0));
  twice.SuspendLineIndex();
  bool merged = true;
  TGraphLine* one = twice.AddLine(0, 1, merged);
  EXPECT_FALSE(merged);
  EXPECT_NE(twice.AddLine(0, 1, merged), one);
  EXPECT_FALSE(merged);
  EXPECT_EQ(twice.GetLineCount(), 2);
  // Without a line index there is nothing to suspend.
  TGraphContainer plain(true, false);
  plain.AddPoint(IntCoord(0), IntCoord(0));
  plain.AddPoint(IntCoord(1), IntCoord(0));
  plain.SuspendLineIndex();
  plain.Reserve(4, 4);
  plain.ResumeLineIndex();
  plain.Reserve(4, 4);
  EXPECT_NE(plain.AddLine(0, 1), plain.AddLine(0, 1));
}

TEST(GraphContainer, DirectionsOnlyForIntegerEndPoints) {
  TGraphContainer graph(true, true);
  TGraphFract* half = graph.NewFract();
  *half = {1, 1, 2};
  graph.AddPoint(IntCoord(10), IntCoord(20));
  graph.AddPoint(IntCoord(4), IntCoord(30));
  graph.AddPoint(FractCoord(half), IntCoord(5));
  graph.AddPoint(IntCoord(10), IntCoord(-7));
  TGraphLine* integer = graph.AddLine(0, 1);
  TGraphLine* fractional = graph.AddLine(2, 0);
  TGraphLine* vertical = graph.AddLine(0, 3);
  // A new line has no direction yet.
  for (const TGraphLine* l : {integer, fractional, vertical}) {
    EXPECT_FALSE(l->DirValid);
    EXPECT_EQ(l->DX, 0);
    EXPECT_EQ(l->DY, 0);
  }
  graph.UpdateLineDirections();
  EXPECT_TRUE(integer->DirValid);
  EXPECT_EQ(integer->DX, 6);  // from (4, 30) to (10, 20)
  EXPECT_EQ(integer->DY, -10);
  EXPECT_FALSE(fractional->DirValid);
  EXPECT_EQ(fractional->DX, 0);
  EXPECT_EQ(fractional->DY, 0);
  EXPECT_TRUE(vertical->DirValid);
  EXPECT_EQ(vertical->DX, 0);
  EXPECT_EQ(vertical->DY, 27);
}

TEST(GraphContainer, WindingsAndTagsOfANewLine) {
  TGraphContainer graph(true, true);
  graph.AddPoint(IntCoord(0), IntCoord(0));
  graph.AddPoint(IntCoord(1), IntCoord(0));
  TGraphLine* line = graph.AddLine(0, 1);
  EXPECT_EQ(line->Tag, -1);
  EXPECT_EQ(graph.GetLineWindings(0).WindAbove, 0);
  graph.SetLineWindings(0, {3, -2});
  EXPECT_EQ(line->WindAbove, 3);
  EXPECT_EQ(line->WindBelow, -2);
  EXPECT_EQ(graph.GetLineWindings(0).WindBelow, -2);
}

TEST(GraphContainer, FreedFractionsAreReusedInOrder) {
  TGraphContainer graph(false, false);
  TGraphFract* a = graph.NewFract();
  TGraphFract* b = graph.NewFract();
  EXPECT_NE(a, b);
  graph.FreeFract(b);
  graph.FreeFract(a);
  EXPECT_EQ(graph.NewFract(), b);
  EXPECT_EQ(graph.NewFract(), a);
  EXPECT_NE(graph.NewFract(), b);
}

TEST(GraphContainer, ManyPointsAndLinesKeepTheirRecords) {
  // Past several store blocks and slot growth steps: records never move.
  TGraphContainer graph(true, true);
  std::vector<TGraphPoint*> points;
  for (int i = 0; i < 5000; ++i) points.push_back(graph.AddPoint(IntCoord(i), IntCoord(-i)));
  for (int i = 0; i + 1 < 5000; ++i) graph.AddLine(i + 1, i);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(graph.GetPoint(i), points[i]);
    ASSERT_EQ(points[i]->X.Value, i);
  }
  EXPECT_EQ(graph.GetLineCount(), 4999);
  EXPECT_EQ(graph.GetLine(4998)->StartPoint, points[4998]);
  EXPECT_EQ(graph.GetLine(4998)->Sign, -1);
  EXPECT_EQ(graph.GetLine(5000), nullptr);
  EXPECT_EQ(graph.GetPoint(-1), nullptr);
}

}  // namespace
