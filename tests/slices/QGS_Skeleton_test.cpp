#include "slices/QGS_Skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Path = std::vector<std::pair<int32_t, int32_t>>;

std::vector<Path> Split(const TSkeletonPathList& list) {
  std::vector<Path> paths(1);
  for (const TSkeletonNode* node : list) {
    if (node == nullptr)
      paths.emplace_back();
    else
      paths.back().emplace_back(node->Column, node->Row);
  }
  paths.pop_back();
  return paths;
}

// The side of every pixel straight from the definition: each segment claims the pixels within
// the growth steps (1.5 x reach rounds of four-neighbour steps) of the pixels it crosses, kept
// per pixel newest first; of a pixel's claims with more than one side, the strictly nearest
// (the newest of equally near ones) decides when within the reach and the pixel lies on its left
// or on its line; beyond a segment end, the segment at that end whose line lies farther decides.
class TReferenceClaims {
public:
  struct Segment {
    double ax, ay, bx, by;
    int32_t side;
    int32_t firstPoint, secondPoint;
  };

  TReferenceClaims(int32_t columns, int32_t rows, double reach)
      : Columns(columns), Rows(rows), Reach(reach), Claims(size_t(columns) * size_t(rows)) {}

  void Add(const Segment& s) {
    const int32_t index = static_cast<int32_t>(Segments.size());
    Segments.push_back(s);
    std::vector<int32_t> frontier;
    std::vector<uint8_t> seen(Claims.size(), 0);
    auto claim = [&](int32_t c, int32_t r, std::vector<int32_t>& into) {
      if (c < 0 || c >= Columns || r < 0 || r >= Rows) return;
      const int32_t pixel = c + r * Columns;
      if (seen[size_t(pixel)]) return;
      seen[size_t(pixel)] = 1;
      Claims[size_t(pixel)].insert(Claims[size_t(pixel)].begin(), index);
      into.push_back(pixel);
    };
    const bool firstLeft = s.ax <= s.bx;
    const double ax = firstLeft ? s.ax : s.bx, ay = firstLeft ? s.ay : s.by;
    const double bx = firstLeft ? s.bx : s.ax, by = firstLeft ? s.by : s.ay;
    for (double c = std::floor(ax); c <= bx; ++c) {
      double y0 = ay, y1 = by;
      if (ax != bx) {
        const double slope = (by - ay) / (bx - ax);
        y0 = ay + slope * (std::max(c, ax) - ax);
        y1 = ay + slope * (std::min(c + 1, bx) - ax);
      }
      for (double r = std::nearbyint(std::min(y0, y1)); r <= std::nearbyint(std::max(y0, y1)); ++r)
        claim(int32_t(c), int32_t(r), frontier);
      if (ax == bx) break;
    }
    for (double d = 1.5 * Reach; d > 0; d -= 1) {
      std::vector<int32_t> next;
      for (const int32_t p : frontier) {
        const int32_t c = p % Columns, r = p / Columns;
        claim(c - 1, r, next);
        claim(c + 1, r, next);
        claim(c, r - 1, next);
        claim(c, r + 1, next);
      }
      frontier.swap(next);
    }
  }

  int32_t Side(int32_t c, int32_t r) const {
    const std::vector<int32_t>& list = Claims[size_t(c + r * Columns)];
    if (list.empty()) return 0;
    bool mixed = false;
    for (const int32_t k : list) mixed = mixed || Segments[size_t(k)].side != Segments[size_t(list[0])].side;
    if (!mixed) return 0;
    double best = -1;
    int32_t nearest = -1, endPoint = -1;
    for (const int32_t k : list) {
      const Segment& s = Segments[size_t(k)];
      const double dx = s.bx - s.ax, dy = s.by - s.ay, squared = dx * dx + dy * dy;
      double distance;
      int32_t end = -1;
      const double t = (c - s.ax) * dx + (r - s.ay) * dy;
      if (squared == 0) {
        distance = (s.ax - c) * (s.ax - c) + (s.ay - r) * (s.ay - r);
      } else if (t >= 0 && t <= squared) {
        const double cross = dx * (r - s.ay) - dy * (c - s.ax);
        distance = cross * cross / squared;
      } else {
        const double ex = t < 0 ? s.ax : s.bx, ey = t < 0 ? s.ay : s.by;
        end = t < 0 ? s.firstPoint : s.secondPoint;
        distance = (ex - c) * (ex - c) + (ey - r) * (ey - r);
      }
      if (nearest < 0 || distance < best) {
        best = distance;
        nearest = k;
        endPoint = end;
      }
    }
    if (std::sqrt(best) > Reach) return 0;
    int32_t chosen = nearest;
    if (endPoint >= 0) {
      double farthest = -1;
      // Segments at the end point, the latest linked first.
      for (int32_t k = static_cast<int32_t>(Segments.size()) - 1; k >= 0; --k) {
        const Segment& o = Segments[size_t(k)];
        for (const int32_t point : {o.secondPoint, o.firstPoint}) {
          if (point != endPoint) continue;
          const double dx = o.bx - o.ax, dy = o.by - o.ay, length = std::sqrt(dx * dx + dy * dy);
          const double d = length == 0 ? std::hypot(o.ax - c, o.ay - r)
                                       : std::fabs(dx * (r - o.ay) - dy * (c - o.ax)) / length;
          if (d >= farthest) {
            farthest = d;
            chosen = k;
          }
        }
      }
    }
    const Segment& s = Segments[size_t(chosen)];
    return (s.bx - s.ax) * (r - s.ay) - (s.by - s.ay) * (c - s.ax) >= 0 ? s.side : 0;
  }

private:
  int32_t Columns, Rows;
  double Reach;
  std::vector<std::vector<int32_t>> Claims;
  std::vector<Segment> Segments;
};

TEST(TSkeletonLocalization, EveryPixelAsTheClaimsDefineIt) {
  // Random polygons, some reaching out of the grid, some with a point repeated; reaches from
  // below 1 to 40, where the growth steps do not always cover the reach's diagonal.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-12, 52);
  for (int32_t round = 0; round < 60; ++round) {
    const double reach = round % 3 == 0 ? 30 : 0.5 + (round * 7 % 40);
    TSkeletonLocalization localization(0, 0, 1, 40, 30, reach);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), reach);
    const int32_t n = 3 + round % 9;
    std::vector<TSkeletonPoint*> points;
    for (int32_t i = 0; i < n; ++i)
      points.push_back(localization.AddPoint(coordinate(random), coordinate(random)));
    if (round % 4 == 1) points[1] = points[0];
    for (int32_t i = 0; i < n; ++i) {
      TSkeletonPoint* a = points[size_t(i)];
      TSkeletonPoint* b = points[size_t((i + 1) % n)];
      const int32_t side = round % 5 == 0 ? (i % 3) - 1 : 2 + i % 4;
      localization.AddSegment(a, b, side);
      reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
    }
    // One pixel at a time, and the whole bitmap, whose search starts from the neighbours'
    // segments.
    const TSkeletonBitmap bitmap(localization);
    for (int32_t r = -1; r <= localization.GetRows(); ++r) {
      for (int32_t c = -1; c <= localization.GetColumns(); ++c) {
        const bool inside = c >= 0 && c < localization.GetColumns() && r >= 0 &&
                            r < localization.GetRows();
        const int32_t expected = inside ? reference.Side(c, r) : 0;
        ASSERT_EQ(localization.PixelSide(c, r), expected)
            << "round " << round << " pixel " << c << ", " << r;
        ASSERT_EQ(bitmap.Value(c, r), expected) << "round " << round << " pixel " << c << ", " << r;
      }
    }
  }
}

TEST(TSkeletonLocalization, SidesOnTheGridsLastColumnClaimLeftwards) {
  // A side along the last column and one facing it: the claims of the first reach leftwards
  // from the grid's edge. Reaches whose distances are bytes passed one by one, bytes passed
  // sixteen at a time, and 32-bit numbers.
  for (const double reach : {5.0, 30.0, 200.0}) {
    TSkeletonLocalization localization(0, 0, 1, 30, 20, reach);
    ASSERT_EQ(localization.GetColumns(), 31);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), reach);
    for (const auto& [line, side] : {std::pair{std::array<double, 4>{30, 0, 30, 20}, 2},
                                     std::pair{std::array<double, 4>{22, 20, 22, 0}, 3}}) {
      TSkeletonPoint* a = localization.AddPoint(line[0], line[1]);
      TSkeletonPoint* b = localization.AddPoint(line[2], line[3]);
      localization.AddSegment(a, b, side);
      reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
    }
    const TSkeletonBitmap bitmap(localization);
    EXPECT_EQ(bitmap.Value(29, 10), 2) << reach;
    EXPECT_EQ(bitmap.Value(23, 10), 3) << reach;
    for (int32_t r = 0; r < localization.GetRows(); ++r)
      for (int32_t c = 0; c < localization.GetColumns(); ++c)
        ASSERT_EQ(bitmap.Value(c, r), reference.Side(c, r))
            << "reach " << reach << " pixel " << c << ", " << r;
  }
}

TEST(TSkeletonLocalization, TheGridIsAtLeastTwoPixelsEachWay) {
  struct Case {
    double width, height;
    int32_t columns, rows;
  } cases[] = {{0.5, 0, 2, 2}, {1, 0.9, 2, 2}, {2.5, 3, 3, 4}};
  for (const Case& c : cases) {
    const TSkeletonLocalization localization(0, 0, 1, c.width, c.height, 1);
    EXPECT_EQ(localization.GetColumns(), c.columns) << c.width;
    EXPECT_EQ(localization.GetRows(), c.rows) << c.height;
  }
}

TEST(TSkeletonLocalization, ReachesWhoseGrowthOutrunsAByte) {
  // The claims' distances are kept in a byte while their cap (the growth steps + 1) fits below
  // 255: 254 does, 255 and 264 do not. A wrong choice wraps the distances and loses claims.
  struct Case {
    double reach;
    int32_t cap;
  };
  const Case cases[] = {{168.6, 254}, {169.2, 255}, {175, 264}};
  for (const Case& test : cases) {
    TSkeletonLocalization localization(0, 0, 1, 150, 130, test.reach);
    int32_t steps = 0;  // rounds of growth: 1.5 x reach down to 0 in steps of 1
    for (double d = 1.5 * test.reach; d > 0; d -= 1) ++steps;
    ASSERT_EQ(steps + 1, test.cap);
    ASSERT_GE(localization.GetColumns() + localization.GetRows(), test.cap);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), test.reach);
    // A small triangle in one corner (side 2) and a square in the other (side 3): the square's
    // far corner lies more than 254 steps from the triangle, so only side 3 claims it.
    const std::vector<std::vector<std::pair<double, double>>> shapes = {
        {{2, 2}, {12, 3}, {3, 10}}, {{135, 118}, {148, 118}, {148, 128}, {135, 128}}};
    int32_t side = 2;
    for (const auto& shape : shapes) {
      std::vector<TSkeletonPoint*> points;
      for (const auto& [x, y] : shape) points.push_back(localization.AddPoint(x, y));
      for (size_t i = 0; i < points.size(); ++i) {
        TSkeletonPoint* a = points[i];
        TSkeletonPoint* b = points[(i + 1) % points.size()];
        localization.AddSegment(a, b, side);
        reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
      }
      ++side;
    }
    const TSkeletonBitmap bitmap(localization);
    int32_t decided = 0;
    for (int32_t r = 0; r < localization.GetRows(); ++r) {
      for (int32_t c = 0; c < localization.GetColumns(); ++c) {
        const int32_t expected = reference.Side(c, r);
        decided += expected != 0;
        ASSERT_EQ(bitmap.Value(c, r), expected)
            << "reach " << test.reach << " pixel " << c << ", " << r;
      }
    }
    EXPECT_GT(decided, 0) << "reach " << test.reach;
  }
}

TEST(TSkeletonLocalization, NearestSegmentInAFartherBucketStillWins) {
  // Points fall on whole pixels and the pixels are bucketed in squares of 16 whose edges fall
  // on 4 and 20 here. The pixel lies 0 or 1 from one edge of its bucket and 8 or more from the
  // others; a slanted segment crossing its own bucket lies 1.58 away, a nearer one (1 to 1.5)
  // lies in the next bucket across the close edge. A search that stops once the first
  // candidate is found, or that measures the next buckets from a far edge, keeps the farther
  // one and its side.
  struct Case {
    int32_t column, row;
    double near[4];  // x0, y0, x1, y1 of the nearer segment (side 3) in the next bucket
    double far[4];   // the farther one (side 2) crossing the pixel's bucket
  };
  const Case cases[] = {
      {4, 12, {3, 18, 3, 6}, {12, 11, 0, 15}},     // close edge to the left
      {19, 12, {20, 6, 20, 18}, {23, 15, 11, 11}},  // to the right
      {12, 4, {6, 3, 18, 3}, {15, 0, 11, 12}},      // below
      {12, 19, {18, 21, 6, 20}, {11, 11, 15, 23}},  // above, slanted off the bucket edge
  };
  for (const Case& c : cases) {
    const double reach = 10;
    TSkeletonLocalization localization(0, 0, 1, 24, 24, reach);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), reach);
    for (const auto& [line, side] : {std::pair{c.far, 2}, std::pair{c.near, 3}}) {
      TSkeletonPoint* a = localization.AddPoint(line[0], line[1]);
      TSkeletonPoint* b = localization.AddPoint(line[2], line[3]);
      localization.AddSegment(a, b, side);
      reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
    }
    ASSERT_EQ(reference.Side(c.column, c.row), 3);
    EXPECT_EQ(localization.PixelSide(c.column, c.row), 3)
        << "pixel " << c.column << ", " << c.row;
    const TSkeletonBitmap bitmap(localization);
    for (int32_t r = 0; r < localization.GetRows(); ++r) {
      for (int32_t col = 0; col < localization.GetColumns(); ++col) {
        ASSERT_EQ(localization.PixelSide(col, r), reference.Side(col, r))
            << "case " << c.column << ", " << c.row << " pixel " << col << ", " << r;
        ASSERT_EQ(bitmap.Value(col, r), reference.Side(col, r))
            << "case " << c.column << ", " << c.row << " pixel " << col << ", " << r;
      }
    }
  }
}

TEST(TSkeletonBitmap, ALargeGridGivesEveryPixelItsOwnSearchsSide) {
  // A frame 30 pixels wide of fine wavy sides, large enough to be searched in several bands of
  // rows: every pixel as the search of that pixel alone gives it, whatever band and neighbour
  // its search started from.
  TSkeletonLocalization localization(0, 0, 1, 300, 220, 30);
  auto addRing = [&](double cx, double cy, double rx, double ry, int32_t n, bool reversed,
                     int32_t side) {
    std::vector<TSkeletonPoint*> points;
    for (int32_t i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * (reversed ? n - i : i) / n;
      const double wave = 1 + 0.02 * std::sin(23 * a);
      points.push_back(localization.AddPoint(cx + rx * wave * std::cos(a), cy + ry * wave * std::sin(a)));
    }
    for (int32_t i = 0; i < n; ++i)
      localization.AddSegment(points[size_t(i)], points[size_t((i + 1) % n)], side + i / (n / 3));
  };
  addRing(150, 110, 135, 95, 900, false, 2);
  addRing(150, 110, 105, 65, 700, true, 6);
  const TSkeletonBitmap bitmap(localization);
  int32_t searched = 0, sides = 0;  // pixels with a side; the sides seen, as bits
  for (int32_t r = 0; r < localization.GetRows(); ++r) {
    for (int32_t c = 0; c < localization.GetColumns(); ++c) {
      const int32_t side = localization.PixelSide(c, r);
      ASSERT_EQ(bitmap.Value(c, r), side) << "pixel " << c << ", " << r;
      searched += side != 0;
      sides |= side > 0 ? 1 << side : 0;
    }
  }
  EXPECT_GT(searched, 16384) << "more than one band's worth of pixels";
  EXPECT_EQ(sides, 0b1111011100) << "sides 2 to 4 and 6 to 9 all decide pixels";
}

TEST(TSkeletonBitmap, ManySidesWithLargeBoxesClaimAsTheDefinitionSays) {
  // Long sides, each of its own id or sharing one with a far side, over a large grid (boxes of
  // sides overlapping, several sides' claims meeting): every pixel as the claims define it, with
  // the growth's distances in bytes (reach 30) and in 32 bits (reach 200). With one side
  // round nearly all the star and two short ones of their own ids, the large side's claims are
  // made in bands of rows on several threads, the short sides crossing the bands' borders.
  struct Case {
    double reach;
    int32_t sideCount;
    bool oneLargeSide;
  };
  for (const Case& test : {Case{30, 14, false}, Case{30, 5, false}, Case{200, 9, false},
                           Case{30, 0, true}, Case{200, 0, true}}) {
    TSkeletonLocalization localization(0, 0, 1, 330, 250, test.reach);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), test.reach);
    const int32_t n = 14;
    std::vector<TSkeletonPoint*> points;
    for (int32_t i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * i / n;
      const double r = i % 2 ? 0.8 : 1.2;  // a star: concave and convex corners
      points.push_back(
          localization.AddPoint(165 + 150 * r * std::cos(a), 125 + 100 * r * std::sin(a)));
    }
    for (int32_t i = 0; i < n; ++i) {
      TSkeletonPoint* a = points[size_t(i)];
      TSkeletonPoint* b = points[size_t((i + 1) % n)];
      const int32_t side =
          test.oneLargeSide ? (i % 7 == 0 ? 2 + i : 1) : 1 + (i * 3) % test.sideCount;
      localization.AddSegment(a, b, side);
      reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
    }
    const TSkeletonBitmap bitmap(localization);
    int32_t decided = 0;
    for (int32_t r = 0; r < localization.GetRows(); ++r) {
      for (int32_t c = 0; c < localization.GetColumns(); ++c) {
        const int32_t expected = reference.Side(c, r);
        ASSERT_EQ(bitmap.Value(c, r), expected)
            << "reach " << test.reach << " pixel " << c << ", " << r;
        decided += expected != 0;
      }
    }
    EXPECT_GT(decided, 1000) << "reach " << test.reach;
  }
}

TEST(TSkeletonBitmap, EquallyNearSegmentsGoToTheLastAdded) {
  // Shapes on the pixel grid, so that many pixels lie equally near two sides (the diagonals of
  // a square, the middle line of a diamond, a side laid twice under two ids): the segment added
  // last decides, in every bucket and band the search splits the grid into. Sides in pieces
  // down to half a pixel put the equally near segments' ends on pixel centres too.
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> corners;  // counter-clockwise: inside on the left
    double piece;                                    // length of a side's segments
    double reach;
    bool twice;  // every side laid again, after all others, under another id
    std::vector<std::array<int32_t, 3>> pixels;  // column, row, side expected
  };
  const std::vector<std::pair<double, double>> square{{8, 8}, {56, 8}, {56, 40}, {8, 40}};
  const std::vector<Case> cases{
      // Bottom 1, right 2, top 3, left 4: a corner's diagonal goes to the later of its sides.
      {"square", square, 100, 30, false, {{12, 12, 4}, {52, 12, 2}, {52, 36, 3}, {12, 36, 4}}},
      {"square in half pixels", square, 0.5, 30, false, {{12, 12, 4}, {52, 36, 3}}},
      {"square, 32-bit growth", square, 4, 200, false, {{12, 12, 4}, {52, 36, 3}}},
      {"diamond", {{32, 4}, {60, 24}, {32, 44}, {4, 24}}, 2, 30, false, {{32, 24, 4}}},
      {"square twice", square, 4, 30, true, {{20, 12, 11}, {52, 20, 12}, {12, 36, 14}}},
  };
  for (const Case& test : cases) {
    TSkeletonLocalization localization(0, 0, 1, 64, 48, test.reach);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), test.reach);
    auto lay = [&](int32_t idBase) {
      const auto n = static_cast<int32_t>(test.corners.size());
      for (int32_t i = 0; i < n; ++i) {
        const auto [x0, y0] = test.corners[size_t(i)];
        const auto [x1, y1] = test.corners[size_t((i + 1) % n)];
        const auto pieces = static_cast<int32_t>(
            std::max(1.0, std::ceil(std::hypot(x1 - x0, y1 - y0) / test.piece)));
        TSkeletonPoint* a = localization.AddPoint(x0, y0);
        for (int32_t k = 1; k <= pieces; ++k) {
          TSkeletonPoint* b = localization.AddPoint(x0 + (x1 - x0) * k / pieces,
                                                    y0 + (y1 - y0) * k / pieces);
          localization.AddSegment(a, b, idBase + i + 1);
          reference.Add({a->x, a->y, b->x, b->y, idBase + i + 1, a->Index, b->Index});
          a = b;
        }
      }
    };
    lay(0);
    if (test.twice) lay(10);
    const TSkeletonBitmap bitmap(localization);
    for (const auto& [c, r, side] : test.pixels) {
      EXPECT_EQ(bitmap.Value(c, r), side) << test.name << " pixel " << c << ", " << r;
      EXPECT_EQ(localization.PixelSide(c, r), side) << test.name << " pixel " << c << ", " << r;
    }
    for (int32_t r = 0; r < localization.GetRows(); ++r)
      for (int32_t c = 0; c < localization.GetColumns(); ++c)
        ASSERT_EQ(bitmap.Value(c, r), reference.Side(c, r))
            << test.name << " pixel " << c << ", " << r;
  }
}

TEST(TSkeletonBitmap, GraphNodesAndEdgesComeColumnByColumn) {
  // Four sides of a square, each its own id, meet along the diagonals in steps: pixels with a
  // change to the right, above, or both. The edges come column by column, bottom to top, the
  // right one of a pixel before its upper one; nodes are numbered as first met, an edge's
  // second node (the pixel's upper right corner) before its first; in the large square, columns
  // hold changes both in low and in high rows.
  for (const double size : {24.0, 420.0}) {
    TSkeletonLocalization localization(0, 0, 1, size, size * 0.8, 30);
    const double high = size - 2.7, top = size * 0.8 - 2.7;
    const std::pair<double, double> corners[] = {{2, 2}, {high, 2}, {high, top}, {2, top}};
    TSkeletonPoint* points[4];
    for (int32_t i = 0; i < 4; ++i)
      points[i] = localization.AddPoint(corners[i].first, corners[i].second);
    for (int32_t i = 0; i < 4; ++i)
      localization.AddSegment(points[i], points[(i + 1) % 4], 2 + i);
    const TSkeletonBitmap bitmap(localization);
    TSkeletonGraph graph(false);
    bitmap.BuildGraph(graph);

    // Expected edges straight from the bitmap, in the same order.
    std::vector<std::array<int32_t, 4>> expected;
    for (int32_t c = 0; c + 1 < localization.GetColumns(); ++c) {
      for (int32_t r = 0; r + 1 < localization.GetRows(); ++r) {
        const int32_t a = bitmap.Value(c, r);
        const int32_t right = bitmap.Value(c + 1, r), above = bitmap.Value(c, r + 1);
        if (a == 0) continue;
        if (right != 0 && right != a) expected.push_back({c + 1, r, c + 1, r + 1});
        if (above != 0 && above != a) expected.push_back({c, r + 1, c + 1, r + 1});
      }
    }
    bool both = false;
    for (size_t i = 0; i + 1 < expected.size(); ++i)
      both = both || (expected[i][2] == expected[i + 1][2] && expected[i][3] == expected[i + 1][3]);
    ASSERT_TRUE(both) << "a pixel with a change to the right and above, size " << size;
    ASSERT_EQ(graph.GetEdgeCount(), static_cast<int32_t>(expected.size())) << "size " << size;
    int32_t nextNode = 0;
    for (int32_t i = 0; i < graph.GetEdgeCount(); ++i) {
      const TSkeletonEdge* edge = graph.GetEdge(i);
      ASSERT_EQ((std::array<int32_t, 4>{edge->First->Column, edge->First->Row,
                                        edge->Second->Column, edge->Second->Row}),
                expected[size_t(i)])
          << "edge " << i << ", size " << size;
      for (const TSkeletonNode* node : {edge->Second, edge->First}) {
        if (node->Index == nextNode) ++nextNode;
        ASSERT_LT(node->Index, nextNode) << "edge " << i << ", size " << size;
      }
    }
    EXPECT_EQ(nextNode, graph.GetNodeCount()) << "size " << size;
  }
}

TEST(TSkeletonLocalization, ParallelSidesMeetHalfway) {
  TSkeletonLocalization localization(0, 0, 1, 30, 20, 30);
  EXPECT_EQ(localization.GetColumns(), 31);
  EXPECT_EQ(localization.GetRows(), 21);
  // Bottom side running right (inside above it) and top side running left.
  localization.AddSegment(localization.AddPoint(5, 5), localization.AddPoint(25, 5), 2);
  localization.AddSegment(localization.AddPoint(25, 15), localization.AddPoint(5, 15), 3);
  const TSkeletonBitmap bitmap(localization);
  EXPECT_EQ(bitmap.Value(-1, 0), 0);
  EXPECT_EQ(bitmap.Value(15, 2), 0) << "outside the bottom side";
  EXPECT_EQ(bitmap.Value(15, 7), 2);
  EXPECT_EQ(bitmap.Value(15, 12), 3);
  EXPECT_EQ(bitmap.Value(15, 18), 0) << "outside the top side";

  TSkeletonGraph graph(false);
  bitmap.BuildGraph(graph);
  ASSERT_GT(graph.GetEdgeCount(), 0);
  for (int32_t i = 0; i < graph.GetEdgeCount(); ++i) {
    EXPECT_EQ(graph.GetEdge(i)->First->Row, 10);
    EXPECT_EQ(graph.GetEdge(i)->Second->Row, 10);
  }
  TSkeletonPathList list;
  graph.ExtractPaths(list, 1.5);
  const std::vector<Path> paths = Split(list);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 2u);
  EXPECT_EQ(std::abs(paths[0][0].first - paths[0][1].first), graph.GetEdgeCount());
}

TEST(TSkeletonLocalization, ALaterGridWithAWiderReachSearchesAsFar) {
  // Work arrays pass from one grid to the next on a thread, the order of the buckets to search
  // with them. Two sides 40 apart meet at 20, farther than the first grid's reach of 1 and
  // farther than a bucket and its neighbours: a later grid with a reach of 30 must search
  // that far again. A fresh thread, so that the first grid is the first on it.
  const double reach = 30;
  std::vector<int32_t> sides, expected;
  int32_t smallSide = -1;
  std::thread([&] {
    {
      TSkeletonLocalization small(0, 0, 1, 30, 20, 1);
      small.AddSegment(small.AddPoint(5, 5), small.AddPoint(25, 5), 2);
      small.AddSegment(small.AddPoint(25, 7), small.AddPoint(5, 7), 3);
      smallSide = small.PixelSide(15, 5);
    }
    TSkeletonLocalization localization(0, 0, 1, 60, 60, reach);
    TReferenceClaims reference(localization.GetColumns(), localization.GetRows(), reach);
    for (const auto& [line, side] : {std::pair{std::array<double, 4>{5, 10, 55, 10}, 2},
                                     std::pair{std::array<double, 4>{55, 50, 5, 50}, 3}}) {
      TSkeletonPoint* a = localization.AddPoint(line[0], line[1]);
      TSkeletonPoint* b = localization.AddPoint(line[2], line[3]);
      localization.AddSegment(a, b, side);
      reference.Add({a->x, a->y, b->x, b->y, side, a->Index, b->Index});
    }
    const TSkeletonBitmap bitmap(localization);
    for (int32_t r = 0; r < localization.GetRows(); ++r) {
      for (int32_t c = 0; c < localization.GetColumns(); ++c) {
        sides.push_back(bitmap.Value(c, r));
        expected.push_back(reference.Side(c, r));
      }
    }
  }).join();
  EXPECT_EQ(smallSide, 2);
  const int32_t columns = 61;
  EXPECT_EQ(sides[size_t(30 + 29 * columns)], 2);
  EXPECT_EQ(sides[size_t(30 + 31 * columns)], 3);
  EXPECT_EQ(sides, expected);
}

TEST(TSkeletonLocalization, OneSideAloneAndFarPixelsGiveNothing) {
  TSkeletonLocalization localization(0, 0, 1, 100, 10, 30);
  localization.AddSegment(localization.AddPoint(0, 5), localization.AddPoint(10, 5), 2);
  localization.AddSegment(localization.AddPoint(10, 5), localization.AddPoint(10, 9), 2);
  localization.AddSegment(localization.AddPoint(100, 0), localization.AddPoint(100, 9), 3);
  EXPECT_EQ(localization.PixelSide(5, 7), 0) << "only side 2 reaches";
  // Beyond the reach of side 2 but reached by side 3 alone.
  EXPECT_EQ(localization.PixelSide(60, 5), 0);
}

TEST(TSkeletonGraph, RingsGiveTwoPathsAndStraightRunsReduceToTheirEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> nodes;
    bool closed;
    double tolerance;
    std::vector<size_t> sizes;
  } cases[] = {
      {"two nodes", {{0, 0}, {1, 0}}, false, 1.5, {2}},
      {"three collinear nodes", {{0, 0}, {1, 0}, {2, 0}}, false, 1.5, {2}},
      {"ten collinear nodes", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0},
                               {8, 0}, {9, 0}}, false, 1.5, {2}},
      {"a corner is kept", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}, false, 1.5,
       {3}},
      {"a ring", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, true, 0,
       {5, 5}},
  };
  for (const Case& c : cases) {
    TSkeletonGraph graph(false);
    std::vector<TSkeletonNode*> nodes;
    for (auto [col, row] : c.nodes) nodes.push_back(graph.GetOrAddNode(col, row));
    EXPECT_EQ(graph.GetOrAddNode(c.nodes[0].first, c.nodes[0].second), nodes[0]);
    for (size_t i = 1; i < nodes.size(); ++i) graph.AddEdge(nodes[i - 1], nodes[i]);
    if (c.closed) graph.AddEdge(nodes.back(), nodes.front());
    TSkeletonPathList list;
    graph.ExtractPaths(list, c.tolerance);
    std::vector<size_t> sizes;
    for (const Path& p : Split(list)) sizes.push_back(p.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

TEST(TSkeletonGraph, TrimPathsCutsCornerEnds) {
  struct Case {
    const char* name;
    int32_t length;  // path from (0, 0) to (length, 0), one node per column
    int32_t startFlag, endFlag;
    double cut;
    int32_t firstKept, lastKept;  // columns; -1: nothing kept
    double firstValue, lastValue;
  } cases[] = {
      {"both ends at corners", 10, 0, 0, 2.5, 2, 8, 2 + 1e-8, -2 - 1e-6},
      {"no cut at a plain end", 10, -1, 0, 2.5, 0, 8, 0, -2 - 1e-6},
      {"cut length 0", 10, 0, 0, 0, 0, 10, 0, 0},
      // Shorter than a pixel: nothing goes, but both ends carry their values.
      {"cut length below one", 10, 0, 0, 0.5, 0, 10, 1e-8, -1e-6},
      {"just longer than both cuts", 6, 0, 0, 2.9, 2, 4, 2 + 1e-8, -2 - 1e-6},
      {"no longer than both cuts", 6, 0, 0, 3, -1, -1, 0, 0},
      {"one cut as long as the path", 3, 0, -1, 3, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    TSkeletonGraph graph(false);
    TSkeletonPathList list;
    for (int32_t i = 0; i <= c.length; ++i) {
      TSkeletonNode* node = graph.GetOrAddNode(i, 0);
      node->Flag = i == 0 ? c.startFlag : (i == c.length ? c.endFlag : -1);
      list.push_back(node);
    }
    list.push_back(nullptr);
    std::vector<double> store;
    TSkeletonGraph::TrimPaths(list, c.cut, store);
    ASSERT_EQ(store.size(), list.size());
    std::vector<int32_t> kept;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] != nullptr) kept.push_back(list[i]->Column);
    if (c.firstKept < 0) {
      EXPECT_TRUE(kept.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(kept.empty()) << c.name;
    EXPECT_EQ(kept.front(), c.firstKept) << c.name;
    EXPECT_EQ(kept.back(), c.lastKept) << c.name;
    EXPECT_DOUBLE_EQ(store[static_cast<size_t>(c.firstKept)], c.firstValue) << c.name;
    EXPECT_DOUBLE_EQ(store[static_cast<size_t>(c.lastKept)], c.lastValue) << c.name;
  }
}

}  // namespace
