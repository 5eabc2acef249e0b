/*
 * Checks the order in which the sweep queue hands out events, and that its memory stays bounded.
 * Start takes the points known beforehand, Push adds crossings while the sweep runs, and Pop
 * merges both by exact position until it returns null. Fixed cases pin down ties and fractions, a
 * random run compares each Pop with a search through a plain list, and the last test watches the
 * bytes held. TEvents owns the records, so it is declared before the queue and outlives it.
 */
#include "geometry2d/SweepEventQueue.h"

#include "geometry2d/GraphContainer.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Event records and their fractions, at stable addresses.
class TEvents {
public:
  // "7" is an integer, "7+1/3" a fraction.
  TSweepEvent* Make(const std::string& x, const std::string& y, bool point) {
    // The first field tells the kinds apart: points carry the address of PointMark, crossings
    // null.
    Records.push_back({point ? &PointMark : nullptr, Coord(x), Coord(y), nullptr});
    return &Records.back();
  }

  TSweepEvent* Make(int64_t xWhole, int64_t xNum, int64_t xDen, int64_t yWhole, int64_t yNum,
                    int64_t yDen, bool point) {
    Records.push_back({point ? &PointMark : nullptr, Coord(xWhole, xNum, xDen),
                       Coord(yWhole, yNum, yDen), nullptr});
    return &Records.back();
  }

private:
  TGraphCoord Coord(int64_t whole, int64_t num, int64_t den) {
    // A zero numerator becomes a plain integer coordinate, so den is ignored and no fraction is
    // stored.
    if (num == 0) return IntCoord(whole);
    Fracts.push_back({whole, num, den});
    return FractCoord(&Fracts.back());
  }

  // The fraction is added to the whole part even when that is negative: "-1+2/3" means -1/3. For
  // "6+2/5" plus is 1 and slash is 3, which gives 6, 2 and 5.
  TGraphCoord Coord(const std::string& text) {
    const size_t plus = text.find('+');
    if (plus == std::string::npos) return IntCoord(std::stoll(text));
    const size_t slash = text.find('/');
    return Coord(std::stoll(text.substr(0, plus)), std::stoll(text.substr(plus + 1, slash - plus - 1)),
                 std::stoll(text.substr(slash + 1)));
  }

  TGraphPoint PointMark{};
  // A deque keeps its elements in place on push_back; in a vector, growth would leave the pointers
  // already handed out dangling.
  std::deque<TSweepEvent> Records;
  std::deque<TGraphFract> Fracts;
};

std::vector<TSweepEvent*> Drain(TSweepEventQueue& queue) {
  std::vector<TSweepEvent*> order;
  while (TSweepEvent* e = queue.Pop()) order.push_back(e);
  return order;
}

TEST(SweepEventQueue, PositionsInOrderOfXThenYWithPointsFirstThenCrossingsAsPushed) {
  TEvents ev;
  // Points given out of order; whole parts alike where the fraction decides.
  TSweepEvent* p5 = ev.Make("5", "0", true);
  TSweepEvent* p2 = ev.Make("2", "9", true);
  TSweepEvent* p2low = ev.Make("2", "-4", true);
  TSweepEvent* p3 = ev.Make("3", "1", true);
  TSweepEvent* pSame = ev.Make("4", "4", true);
  TSweepEvent* pSameLater = ev.Make("4", "4", true);
  TSweepEvent* pWhole = ev.Make("6", "0", true);
  TSweepEvent* pFractX = ev.Make("6+1/3", "0", true);
  TSweepEvent* pFractXUp = ev.Make("6+1/3", "0+1/2", true);
  TSweepEventQueue queue;
  // pSame stands before pSameLater in this list, and that alone decides their order on output.
  queue.Start({p5, p2, p3, pSame, p2low, pFractX, pWhole, pSameLater, pFractXUp});
  // 2+1/3 lies after the point at 2 and before the one at 3; 3/9 equals 1/3 exactly.
  TSweepEvent* cBetween = ev.Make("2+1/3", "100", false);
  TSweepEvent* cAtPoint = ev.Make("3", "1", false);
  TSweepEvent* cSame1 = ev.Make("4", "4", false);
  TSweepEvent* cSame2 = ev.Make("4", "4", false);
  TSweepEvent* cTwoFifths = ev.Make("6+2/5", "0", false);
  TSweepEvent* cThreeNinths = ev.Make("6+3/9", "0+1/3", false);
  TSweepEvent* cBelowInt = ev.Make("6+3/9", "-1+2/3", false);
  // cSame2 is pushed before cSame1, against the order in which they were made, so the expected
  // order can only come from the pushes.
  for (TSweepEvent* c : {cSame2, cBetween, cTwoFifths, cAtPoint, cThreeNinths, cBelowInt, cSame1})
    queue.Push(c);
  // At x = 6+1/3 the y values run -1/3, 0, 1/3, 1/2, mixing points and crossings; 6+2/5 follows
  // since 2/5 exceeds 1/3.
  const std::vector<TSweepEvent*> expected = {
      p2low, p2, cBetween, p3, cAtPoint, pSame, pSameLater, cSame2, cSame1, p5, pWhole,
      cBelowInt, pFractX, cThreeNinths, pFractXUp, cTwoFifths};
  EXPECT_EQ(Drain(queue), expected);
  EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(SweepEventQueue, CrossingsPushedWhileDrainingComeInOrder) {
  TEvents ev;
  TSweepEvent* a = ev.Make("0", "0", true);
  TSweepEvent* b = ev.Make("10", "0", true);
  TSweepEventQueue queue;
  queue.Start({b, a});
  EXPECT_EQ(queue.Pop(), a);
  TSweepEvent* c1 = ev.Make("7+1/2", "3", false);
  TSweepEvent* c2 = ev.Make("0+1/2", "3", false);
  queue.Push(c1);
  queue.Push(c2);
  // c2 at x = 1/2 overtakes c1 at 7+1/2, though it was pushed later.
  EXPECT_EQ(queue.Pop(), c2);
  // A crossing at the position of a waiting point comes after it.
  TSweepEvent* c3 = ev.Make("10", "0", false);
  queue.Push(c3);
  EXPECT_EQ(Drain(queue), (std::vector<TSweepEvent*>{c1, b, c3}));
  // Start begins anew: nothing of the last run is left.
  queue.Push(ev.Make("1", "1", false));
  // The crossing left at (1,1) would come out after a if Start kept it.
  queue.Start({a});
  EXPECT_EQ(Drain(queue), (std::vector<TSweepEvent*>{a}));
}

// Against a plain reference: every pending event in a list, the least taken by exact rationals,
// then points before crossings, then the order given.
TEST(SweepEventQueue, RandomRunsMatchAPlainReference) {
  struct TRef {
    mpq_class X;
    mpq_class Y;
    bool Crossing;
    uint32_t Order;
    TSweepEvent* Event;
  };
  // False sorts before true, which puts points ahead of crossings at one position. Order can
  // therefore count the two kinds separately. The tuple holds references, so it must not outlive
  // r.
  const auto key = [](const TRef& r) { return std::tie(r.X, r.Y, r.Crossing, r.Order); };
  const auto exact = [](const TGraphCoord& c) -> mpq_class {
    if (c.Kind == TGraphCoordKind::Integer) return mpq_class(static_cast<long>(c.Value));
    mpq_class q(static_cast<long>(c.Fract->Num), static_cast<long>(c.Fract->Den));
    q.canonicalize();
    return mpq_class(q + static_cast<long>(c.Fract->Whole));
  };
  std::mt19937 rng(3502);
  for (int run = 0; run < 40; ++run) {
    TEvents ev;
    // A range of 2 leaves five whole values per axis, so equal positions are frequent; 40 spreads
    // the events out.
    const int64_t range = run % 3 == 0 ? 2 : 40;
    std::uniform_int_distribution<int64_t> whole(-range, range);
    std::uniform_int_distribution<int64_t> den(2, run % 2 == 0 ? 4 : 1000);
    std::uniform_int_distribution<int> coin(0, 2);
    const auto random = [&](bool point, int64_t minX) {
      int64_t xw = std::max(whole(rng), minX);
      int64_t xn = 0, xd = 1, yn = 0, yd = 1;
      if (coin(rng) == 0) {
        xd = den(rng);
        // Numerators from 1 to xd - 1 keep the fraction strictly between 0 and 1, though not
        // always in lowest terms.
        xn = std::uniform_int_distribution<int64_t>(1, xd - 1)(rng);
      }
      if (coin(rng) == 0) {
        yd = den(rng);
        yn = std::uniform_int_distribution<int64_t>(1, yd - 1)(rng);
      }
      return ev.Make(xw, xn, xd, whole(rng), yn, yd, point);
    };
    std::vector<TRef> pending;
    std::vector<TSweepEvent*> points;
    const int pointCount = std::uniform_int_distribution<int>(0, 150)(rng);
    for (int i = 0; i < pointCount; ++i) {
      TSweepEvent* e = random(true, -range);
      points.push_back(e);
      pending.push_back({exact(e->X), exact(e->Y), false, static_cast<uint32_t>(i), e});
    }
    TSweepEventQueue queue;
    queue.Start(points);
    uint32_t pushed = 0;
    const TRef* last = nullptr;
    // A copy, because the entry itself is erased from pending; last only tells whether an event
    // has been taken yet.
    TRef lastCopy;
    for (int step = 0; step < 600; ++step) {
      // Two draws in three push, so the queue tends to grow, and an empty one is always refilled
      // before a Pop.
      if (coin(rng) != 0 || pending.empty()) {
        // A crossing never before the event taken last.
        int64_t minX = -range;
        if (last != nullptr) {
          mpz_class floor;
          // Rounds towards minus infinity: for -1/3 the floor is -1, where truncation would give 0
          // and rule out crossings between -1/3 and 0.
          mpz_fdiv_q(floor.get_mpz_t(), lastCopy.X.get_num_mpz_t(), lastCopy.X.get_den_mpz_t());
          minX = floor.get_si();
        }
        TSweepEvent* e = random(false, minX);
        TRef r{exact(e->X), exact(e->Y), true, pushed++, e};
        // The floor still admits positions slightly before the last one, such as 2+1/4 after
        // 2+1/2; these are dropped. An equal position is kept. The gap this leaves in pushed does
        // no harm, as only the order of the numbers counts.
        if (last != nullptr && std::tie(r.X, r.Y) < std::tie(lastCopy.X, lastCopy.Y)) continue;
        queue.Push(e);
        pending.push_back(r);
        continue;
      }
      const auto least = std::min_element(pending.begin(), pending.end(),
                                          [&](const TRef& a, const TRef& b) { return key(a) < key(b); });
      ASSERT_EQ(queue.Pop(), least->Event) << "run " << run << " step " << step;
      // Compares positions by value, so it holds whichever of several events at one place was
      // taken.
      ASSERT_EQ(CompareSweepPositions(queue.GetLastPosition(),
                                      SweepPositionOf(least->Event->X, least->Event->Y)),
                0)
          << "run " << run << " step " << step;
      lastCopy = *least;
      last = &lastCopy;
      pending.erase(least);
    }
    // Takes what is left without further pushes, so the end of the queue is checked too.
    while (!pending.empty()) {
      const auto least = std::min_element(pending.begin(), pending.end(),
                                          [&](const TRef& a, const TRef& b) { return key(a) < key(b); });
      ASSERT_EQ(queue.Pop(), least->Event) << "run " << run;
      ASSERT_EQ(CompareSweepPositions(queue.GetLastPosition(),
                                      SweepPositionOf(least->Event->X, least->Event->Y)),
                0)
          << "run " << run;
      pending.erase(least);
    }
    EXPECT_EQ(queue.Pop(), nullptr);
  }
}

// A long sweep holds few crossings at a time: the room of taken ones serves the next, so the
// memory held follows the longest queue, not the number of crossings.
TEST(SweepEventQueue, RoomOfTakenCrossingsIsUsedAgain) {
  TEvents ev;
  TSweepEvent* start = ev.Make("0", "0", true);
  TSweepEventQueue queue;
  queue.Start({start});
  ASSERT_EQ(queue.Pop(), start);
  // Each round pushes x + 1 and then x + 1/2 and takes both, so no more than two crossings wait
  // and the queue is empty again afterwards. The next round starts beyond the last position taken.
  const auto rounds = [&](int64_t first, int64_t count) {
    for (int64_t x = first; x < first + count; ++x) {
      // Two waiting, one ahead of the other, and the nearer taken.
      queue.Push(ev.Make(x + 1, 0, 1, 0, 0, 1, false));
      TSweepEvent* nearer = ev.Make(x, 1, 2, 0, 0, 1, false);
      queue.Push(nearer);
      // A failed ASSERT leaves only this lambda, not the test around it.
      ASSERT_EQ(queue.Pop(), nearer);
      ASSERT_NE(queue.Pop(), nullptr);
    }
  };
  rounds(0, 100);
  // Measured after 100 rounds, once the storage has had time to settle. The next 5000 rounds push
  // 10000 more crossings and must not add a byte.
  const size_t bytes = queue.GetBytes();
  rounds(100, 5000);
  EXPECT_EQ(queue.GetBytes(), bytes);
}

}  // namespace
