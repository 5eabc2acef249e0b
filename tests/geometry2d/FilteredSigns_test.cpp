#include "geometry2d/FilteredSigns.h"

#include "PlanarNumberEnvs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace planar_test;
using filteredsigns::Undecided;

mpq_class Rational(const std::string& text) {
  mpq_class q(text, 10);
  q.canonicalize();
  return q;
}

int32_t ExactSign(const mpq_class& q) { return sgn(q); }

// A rational of the heap holding the value, approximated.
mpq_ptr Approximated(TMPQHeap& heap, const mpq_class& value) {
  mpq_ptr q = heap.NewRational();
  mpq_set(q, value.get_mpq_t());
  heap.Approximate(q);
  return q;
}

TEST(FilteredSigns, ApproximationsAreTruncatedTowardsZeroAndOnlyInTheFilteredRange) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  mpq_ptr fresh = heap.NewRational();
  EXPECT_TRUE(std::isnan(heap.Approximation(fresh)));

  const double none = std::nan("");
  // 2^400 and 2^-400 are the filtered range's ends.
  const std::string range = mpq_class(mpq_class(1) << 400).get_str();
  const std::string beyond = mpq_class(mpq_class(1) << 401).get_str();
  const struct {
    std::string value;
    double approximation;  // NaN: none
  } cases[] = {
      {"0", 0.0},
      {"1/3", 0x1.5555555555555p-2},
      {"-1/3", -0x1.5555555555555p-2},
      {"2/3", 0x1.5555555555555p-1},
      {"-2/3", -0x1.5555555555555p-1},
      // Rounding to nearest would give 0x1.999999999999ap-4.
      {"1/10", 0x1.9999999999999p-4},
      {"-1/10", -0x1.9999999999999p-4},
      {range, 0x1p400},
      {"1/" + range, 0x1p-400},
      {beyond, none},
      {"1/" + beyond, none},
      {"-1/" + beyond, none},
  };
  for (const auto& c : cases) {
    mpq_ptr q = Approximated(heap, Rational(c.value));
    if (std::isnan(c.approximation))
      EXPECT_TRUE(std::isnan(heap.Approximation(q))) << c.value;
    else
      EXPECT_EQ(heap.Approximation(q), c.approximation) << c.value;
  }

  // A rational handed out again has no approximation until it is taken anew.
  mpq_ptr q = Approximated(heap, Rational("7/2"));
  heap.FreeElement(q);
  ASSERT_EQ(heap.NewRational(), q);
  EXPECT_TRUE(std::isnan(heap.Approximation(q)));
  Approximated(heap, Rational("7/2"));
  heap.FreeAll();
  EXPECT_TRUE(std::isnan(heap.Approximation(heap.NewRational())));

  // A rational of no heap has none, also when asked to take one.
  mpq_class foreign(1, 2);
  heap.Approximate(foreign.get_mpq_t());
  EXPECT_TRUE(std::isnan(heap.Approximation(foreign.get_mpq_t())));
}

TEST(FilteredSigns, ComparisonsDecideOnlyWhatTheRationalsDecide) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  struct Case {
    std::string a;
    std::string b;
    bool decided;
  };
  const std::string tiny = "1/" + mpq_class(mpq_class(1) << 401).get_str();
  const Case cases[] = {
      {"1/3", "1/2", true},
      {"-1/2", "-1/3", true},
      {"0", "1/7", true},
      // Apart by less than the doubles tell: the approximations are equal.
      {"1/3", "333333333333333333333333333334/1000000000000000000000000000000", false},
      {"-1/3", "-333333333333333333333333333334/1000000000000000000000000000000", false},
      {"1/3", "1/3", false},
      {"9223372036854775807/3", "9223372036854775806/3", false},
      {"0", tiny, false},
  };
  for (const Case& c : cases) {
    const mpq_class a = Rational(c.a), b = Rational(c.b);
    const int32_t forward = filteredsigns::Compare(heap.Approximation(Approximated(heap, a)),
                                                   heap.Approximation(Approximated(heap, b)));
    const int32_t backward = filteredsigns::Compare(heap.Approximation(Approximated(heap, b)),
                                                    heap.Approximation(Approximated(heap, a)));
    EXPECT_EQ(forward != Undecided, c.decided) << c.a << " " << c.b;
    EXPECT_EQ(backward != Undecided, c.decided) << c.a << " " << c.b;
    if (forward != Undecided) {
      EXPECT_EQ(forward, ExactSign(a - b)) << c.a << " " << c.b;
    }
    if (backward != Undecided) {
      EXPECT_EQ(backward, ExactSign(b - a)) << c.a << " " << c.b;
    }
  }
}

// (a1 - a2)(b1 - b2) - (c1 - c2)(d1 - d2): the side of a point against a line and the crossing
// parameters of two lines.
TEST(FilteredSigns, CrossOfDifferencesDecidesOnlyTheExactSign) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  struct Case {
    std::vector<std::string> terms;  // a1 a2 b1 b2 c1 c2 d1 d2
    bool decided;
    // Whether the same expression in plain doubles gives a sign other than the exact one: the
    // rows that catch a bound too small.
    bool doublesMislead;
  };
  const std::string third = "1/3", nearFifth = "20000000000000000001/100000000000000000000",
                    nearTenth = "10000000000000000001/100000000000000000000";
  const std::string big = "9223372036854775807/4294967291",
                    bigger = "9223372036854775806/4294967291";
  const std::string tiny = "1/" + mpq_class(mpq_class(1) << 401).get_str();
  const Case cases[] = {
      // Clearly left of, right of the line from (0, 0) to (3, 1).
      {{"3", "0", "1", "0", "1", "0", "1", "0"}, true, false},
      {{"3", "0", "0", "0", "1", "0", "1", "0"}, true, false},
      // On the line, with thirds the doubles do not hold.
      {{"3", "0", third, "0", "1", "0", "1", "0"}, false, false},
      // Above the lines from (0, 0) to (5, 1), (10, 1) and (-5, -1) by 10^-20: the doubles put
      // the point below.
      {{"5", "0", nearFifth, "0", "1", "0", "1", "0"}, false, true},
      {{"10", "0", nearTenth, "0", "1", "0", "1", "0"}, false, true},
      {{"-5", "0", "-" + nearFifth, "0", "-1", "0", "-1", "0"}, false, true},
      // All at the origin: no error, and still no sign for an exact 0.
      {{"0", "0", "0", "0", "0", "0", "0", "0"}, false, false},
      // The end points shared: a zero difference.
      {{"7/5", "7/5", "2", "1", "3", "1", "1/9", "1/9"}, false, false},
      // Huge numerators over a cut point's denominator, one apart.
      {{big, "0", bigger, "0", bigger, "0", big, "0"}, false, false},
      {{big, "-1", big, "0", big, "0", big, "-1"}, false, false},
      {{big, "1", big, "0", big, "0", big, "-1"}, true, false},
      // A term without approximation decides nothing.
      {{tiny, "0", "1", "0", "0", "0", "0", "0"}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<mpq_class> exact;
    std::vector<double> approximations;
    for (const std::string& term : c.terms) {
      exact.push_back(Rational(term));
      approximations.push_back(heap.Approximation(Approximated(heap, exact.back())));
    }
    const auto& e = exact;
    const int32_t sign =
        ExactSign((e[0] - e[1]) * (e[2] - e[3]) - (e[4] - e[5]) * (e[6] - e[7]));
    const auto& a = approximations;
    const filteredsigns::TEstimate estimate =
        filteredsigns::CrossOfDifferences(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    const int32_t filtered = filteredsigns::Sign(estimate);
    const std::string row = c.terms[0] + " " + c.terms[2];
    EXPECT_EQ(filtered != Undecided, c.decided) << row;
    if (filtered != Undecided) {
      EXPECT_EQ(filtered, sign) << row;
    }
    const int32_t plain = estimate.Value > 0 ? 1 : (estimate.Value < 0 ? -1 : 0);
    EXPECT_EQ(plain != sign && plain != 0, c.doublesMislead) << row;
  }
}

TEST(FilteredSigns, ALargerMagnitudeIsCertainOnlyBeyondBothBounds) {
  struct Case {
    filteredsigns::TEstimate p, q;
    bool larger;
  };
  const Case cases[] = {
      {{10, 1}, {5, 1}, true},
      {{-10, 1}, {5, 1}, true},
      {{10, 3}, {5, 2}, false},
      {{7, 1}, {-5, 1}, false},
      {{std::nan(""), 0}, {0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filteredsigns::CertainlyLarger(c.p, c.q), c.larger) << c.p.Value << " " << c.q.Value;
}

// The filtered sweep and triangulation against the same kernels deciding every comparison and
// side on the rationals alone.
class TExactSweep : public TRLineSegmentIntersection {
public:
  explicit TExactSweep(TMPQHeap* heap) : TRLineSegmentIntersection(heap), Heap(heap) {}

  int32_t CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) override {
    return ExactSign(mpq_class(a) - mpq_class(b));
  }
  int32_t PointLineSide(const mpq_ptr& x, const mpq_ptr& y, int32_t line) override {
    const TLineData& d = Data(line);
    const mpq_class qx(x), qy(y), lx(d.Left->X), ly(d.Left->Y), rx(d.Right->X), ry(d.Right->Y);
    return ExactSign((qy - ly) * (rx - lx) - (qx - lx) * (ry - ly));
  }
  void IntersectLines(int32_t i, int32_t j) override {
    const TLineData& di = Data(i);
    const TLineData& dj = Data(j);
    const mpq_class lxi(di.Left->X), lyi(di.Left->Y), dxi = mpq_class(di.Right->X) - lxi,
        dyi = mpq_class(di.Right->Y) - lyi;
    const mpq_class lxj(dj.Left->X), lyj(dj.Left->Y), dxj = mpq_class(dj.Right->X) - lxj,
        dyj = mpq_class(dj.Right->Y) - lyj;
    const mpq_class den = dxi * dyj - dyi * dxj;
    if (den == 0) return;
    const mpq_class wx = lxi - lxj, wy = lyi - lyj;
    const mpq_class t = (wy * dxi - wx * dyi) / den, s = (wy * dxj - wx * dyj) / den;
    if (t <= 0 || t >= 1 || s <= 0 || s >= 1) return;
    TEvent* event = NewEvent();
    event->X = Heap->NewRational();
    event->Y = Heap->NewRational();
    mpq_set(event->X, mpq_class(lxi + s * dxi).get_mpq_t());
    mpq_set(event->Y, mpq_class(lyi + s * dyi).get_mpq_t());
    QueueCrossing(event, i, j);
  }

private:
  TMPQHeap* Heap;
};

class TExactTria : public TRSeidelTria {
public:
  using TRSeidelTria::TRSeidelTria;

  int32_t ComparePoints(const TPoint* p, const TPoint* q) override {
    const int32_t c = ExactSign(mpq_class(p->X) - mpq_class(q->X));
    return c != 0 ? c : ExactSign(mpq_class(p->Y) - mpq_class(q->Y));
  }
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override {
    const TLineData& d = Data(line);
    const mpq_class qx(q->X), qy(q->Y), lx(d.Left->X), ly(d.Left->Y), rx(d.Right->X),
        ry(d.Right->Y);
    return ExactSign((rx - lx) * (qy - ly) - (ry - ly) * (qx - lx));
  }
};

// The swept and triangulated graph as rows: points exactly, lines and triangles by index, or
// the triangulation's complaint.
std::vector<std::string> SweepAndTriangulate(TRGraphContainer& graph,
                                             TRLineSegmentIntersection& sweep, TRSeidelTria& tria) {
  sweep.AssignGraph(&graph);
  sweep.FindIntersections();
  sweep.Execute();
  std::vector<std::string> rows;
  try {
    tria.AssignGraph(&graph);
    tria.SetRandomOrder(false);
    tria.Triangulate();
  } catch (const std::exception& error) {
    rows.push_back(error.what());
  }
  const TExactGraph g = ReadGraph<TREnv>(graph);
  for (const auto& [x, y, tag] : g.Points)
    rows.push_back(x.get_str() + "," + y.get_str() + ":" + std::to_string(tag));
  for (const auto& [a, b, tag] : g.Lines)
    rows.push_back(std::to_string(a) + "-" + std::to_string(b) + ":" + std::to_string(tag));
  for (int32_t t = 0; t < graph.TriangleCount; ++t) {
    const TGCTriangle* triangle = graph.Triangles[t];
    if (triangle != nullptr)
      rows.push_back("t" + std::to_string(triangle->LineA) + "," +
                     std::to_string(triangle->LineB) + "," + std::to_string(triangle->LineC));
  }
  return rows;
}

// Lines 2 x 10^-20 from parallel, which the doubles cannot tell from parallel lines, still cross
// where the rationals put them; and lines as close that do not cross stay whole.
TEST(FilteredSigns, NearlyParallelSegmentsCrossExactlyWhereTheyDo) {
  struct Case {
    std::vector<std::string> segments;  // ax ay bx by, for both segments
    std::vector<std::string> crossing;  // x y, empty for none
  };
  const std::string nearZero = "1/100000000000000000000",
                    nearOne = "99999999999999999999/100000000000000000000";
  const Case cases[] = {
      {{"0", "0", "10", "1", "0", nearZero, "10", nearOne}, {"5", "1/2"}},
      {{"0", "0", "10", "1", "2", "20000000000000000001/100000000000000000000", "12",
        "119999999999999999999/100000000000000000000"},
       {"7", "7/10"}},
      // The crossing would lie beyond the second segment's end.
      {{"0", "0", "10", "1", "6", "1/5", "10", nearOne}, {}},
  };
  for (const Case& c : cases) {
    TREnv env;
    auto graph = env.NewGraph();
    const auto point = [&](const std::string& x, const std::string& y) {
      return graph->AddPoint(Approximated(env.Heap, Rational(x)),
                             Approximated(env.Heap, Rational(y)), -1);
    };
    for (int k = 0; k < 2; ++k) {
      const std::string* s = &c.segments[static_cast<size_t>(4 * k)];
      graph->AddLine(point(s[0], s[1]), point(s[2], s[3]), k);
    }
    TRLineSegmentIntersection sweep(&env.Heap);
    sweep.AssignGraph(graph.get());
    sweep.FindIntersections();
    sweep.Execute();
    const TExactGraph g = ReadGraph<TREnv>(*graph);
    int32_t lines = 0;
    for (const auto& line : g.Lines) lines += std::get<0>(line) >= 0;
    if (c.crossing.empty()) {
      EXPECT_EQ(g.Points.size(), 4u) << c.segments[4];
      EXPECT_EQ(lines, 2) << c.segments[4];
    } else {
      ASSERT_EQ(g.Points.size(), 5u) << c.segments[4];
      EXPECT_EQ(std::get<0>(g.Points[4]), Rational(c.crossing[0])) << c.segments[4];
      EXPECT_EQ(std::get<1>(g.Points[4]), Rational(c.crossing[1])) << c.segments[4];
      EXPECT_EQ(lines, 4) << c.segments[4];
    }
  }
}

// Contours of cut points (numerators near 2^62 over denominators near 2^31), points on their
// lines to the last bit and beyond what doubles hold, within a frame as the caps have it.
TEST(FilteredSigns, SweepAndTriangulationMatchTheRationalsOnNearDegenerateGraphs) {
  std::mt19937_64 random(86);
  TREnv env;
  std::uniform_int_distribution<int64_t> numerator(-(int64_t{1} << 62), int64_t{1} << 62);
  std::uniform_int_distribution<int64_t> denominator(int64_t{1} << 30, int64_t{1} << 31);
  std::uniform_int_distribution<int32_t> small(1, 6);
  int32_t triangles = 0;
  for (int set = 0; set < 60; ++set) {
    std::vector<std::pair<mpq_class, mpq_class>> pool;
    for (int k = 0; k < 4; ++k) {
      mpq_class x(std::to_string(numerator(random)) + "/" + std::to_string(denominator(random)));
      mpq_class y(std::to_string(numerator(random)) + "/" + std::to_string(denominator(random)));
      x.canonicalize();
      y.canonicalize();
      pool.emplace_back(x, y);
    }
    // On the line of two points, and off it by 2^-70 of the coordinates' size.
    for (int k = 0; k < 6; ++k) {
      const auto& [px, py] = pool[static_cast<size_t>(k % 4)];
      const auto& [qx, qy] = pool[static_cast<size_t>((k + 1) % 4)];
      const mpq_class t(small(random), 7);
      mpq_class x = px + t * (qx - px), y = py + t * (qy - py);
      if (k % 2 == 1) y += (abs(y) + 1) / (mpq_class(1) << 70);
      pool.emplace_back(x, y);
    }
    const mpq_class frame = mpq_class(int64_t{1} << 33);
    const std::pair<mpq_class, mpq_class> corners[4] = {
        {-frame, -frame}, {frame, -frame}, {frame, frame}, {-frame, frame}};
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    // The lines the points lie on or beside, and others between any of them.
    std::vector<std::pair<size_t, size_t>> segments;
    for (size_t k = 0; k < 4; ++k) segments.emplace_back(k, (k + 1) % 4);
    for (int k = 0; k < 6; ++k) segments.emplace_back(pick(random), pick(random));

    std::vector<std::string> results[2];
    for (int exact = 0; exact < 2; ++exact) {
      // The filtered kernels on a graph without the lines' directions, as the caps make it.
      auto graph = exact == 1 ? env.NewGraph()
                              : std::make_unique<TRGraphContainer>(&env.Heap, true, false);
      const auto point = [&](const mpq_class& x, const mpq_class& y, int32_t tag) {
        mpq_ptr qx = env.Heap.NewRational();
        mpq_ptr qy = env.Heap.NewRational();
        mpq_set(qx, x.get_mpq_t());
        mpq_set(qy, y.get_mpq_t());
        return graph->AddPoint(qx, qy, tag);
      };
      int32_t framePoints[4];
      for (int k = 0; k < 4; ++k) framePoints[k] = point(corners[k].first, corners[k].second, -1);
      for (int k = 0; k < 4; ++k) graph->AddLine(framePoints[k], framePoints[(k + 1) % 4], -1);
      for (size_t k = 0; k < segments.size(); ++k) {
        const auto& [a, b] = segments[k];
        const int32_t pa = point(pool[a].first, pool[a].second, static_cast<int32_t>(a));
        const int32_t pb = point(pool[b].first, pool[b].second, static_cast<int32_t>(b));
        if (pa != pb) graph->AddLine(pa, pb, static_cast<int32_t>(k));
      }
      if (exact == 1) {
        TExactSweep sweep(&env.Heap);
        TExactTria tria(&env.Heap);
        results[exact] = SweepAndTriangulate(*graph, sweep, tria);
      } else {
        TRLineSegmentIntersection sweep(&env.Heap);
        TRSeidelTria tria(&env.Heap);
        results[exact] = SweepAndTriangulate(*graph, sweep, tria);
        triangles += graph->TriangleCount;
        for (int32_t l = 0; l < graph->LineCount; ++l)
          if (graph->Lines[l].Used & 1) {
            ASSERT_EQ(graph->LineData[l]->DX, nullptr);
            ASSERT_EQ(graph->LineData[l]->DY, nullptr);
          }
      }
    }
    ASSERT_EQ(results[0], results[1]) << "set " << set;
  }
  EXPECT_GT(triangles, 1000);
}

}  // namespace
