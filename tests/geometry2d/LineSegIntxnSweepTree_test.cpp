#include "geometry2d/LineSegIntxnSweepTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

// The status decides the side of the current event on the keys and the copied line geometry;
// it must answer exactly as the plain side test on the records, everywhere (on the line, at its
// end points, vertical and horizontal lines, outside the line's box).
TEST(SweepTreeLSI, SideOfEventAgreesWithThePlainSideTest) {
  std::mt19937_64 random(3535);
  TGraphContainer graph(false, false);
  std::vector<TGraphLine*> lines;
  const auto coordinate = [&](int64_t range) {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(2 * range + 1)) - range;
  };
  while (lines.size() < 60) {
    const int32_t a = graph.AddPoint(IntCoord(coordinate(6)), IntCoord(coordinate(6)))->Id;
    const int32_t b = graph.AddPoint(IntCoord(coordinate(6)), IntCoord(coordinate(6)))->Id;
    if (TGraphContainer::ComparePoints(graph.GetPoint(a), graph.GetPoint(b)) == 0) continue;
    lines.push_back(graph.AddLine(a, b));
  }
  graph.UpdateLineDirections();
  std::deque<TGraphFract> fracts;
  const auto randomCoord = [&]() {
    const int64_t whole = coordinate(8);
    if (random() % 3 == 0) return IntCoord(whole);
    // Small denominators put many fractions exactly on lines.
    const int64_t den = 2 + static_cast<int64_t>(random() % 11);
    const int64_t num = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(den - 1));
    fracts.push_back({whole, num, den});
    return FractCoord(&fracts.back());
  };
  TSweepTreeLSI tree;
  int onLine = 0;
  for (int round = 0; round < 4000; ++round) {
    TSweepEvent event{nullptr, randomCoord(), randomCoord(), nullptr};
    // A fraction shared by both coordinates, as at a crossing.
    if (round % 4 == 0 && event.X.Kind == TGraphCoordKind::Fraction &&
        event.Y.Kind == TGraphCoordKind::Fraction) {
      fracts.push_back({event.Y.Fract->Whole, event.X.Fract->Num, event.X.Fract->Den});
      event.Y = FractCoord(&fracts.back());
    }
    tree.SetCurrentEvent(&event, SweepPositionOf(event.X, event.Y));
    for (TGraphLine* line : lines) {
      const TLineEntry entry{line,     nullptr,  line->StartPoint->X.Value,
                             line->StartPoint->Y.Value, line->DX, line->DY, nullptr, nullptr,
                             nullptr};
      const int expected = SideOfPoint(event.X, event.Y, line);
      ASSERT_EQ(tree.SideOfEvent(&entry), expected) << "round " << round << " line " << line->Id;
      if (expected == 0) ++onLine;
      const bool ends =
          TGraphContainer::CompareCoords(event.X, line->EndPoint->X) == 0 &&
          TGraphContainer::CompareCoords(event.Y, line->EndPoint->Y) == 0;
      ASSERT_EQ(tree.EndsAtEvent(&entry), ends) << "round " << round << " line " << line->Id;
    }
  }
  EXPECT_GT(onLine, 1000);
}

}  // namespace
