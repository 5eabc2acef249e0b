// Skeleton raster, its border graph and the extraction of simplified longest paths.
#include "slices/QGS_Skeleton.h"

#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "geometry2d/ThreadSpare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <optional>

namespace {

double SquaredDistance(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Distance of q from the infinite line through a and b (from a when they coincide).
double LineDistance(double ax, double ay, double bx, double by, double qx, double qy) {
  const double dx = bx - ax, dy = by - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return std::sqrt(SquaredDistance(ax, ay, qx, qy));
  return std::fabs(dx * (qy - ay) - dy * (qx - ax)) / length;
}

}  // namespace

// ---- localization ----

// Claims are not stored per pixel (each segment would sit in thousands of pixel lists). What a
// pixel's claims decide is computed from two smaller things with the same outcome:
// - whether two different sides claim it: the claim of one side is the union of its segments'
//   claims, i.e. every pixel within the growth steps of any pixel its segments cross. Four-
//   neighbour steps inside the grid add up to the city-block distance, so one two-pass distance
//   transform per side, over the side's crossed pixels widened by the steps, finds them;
// - its nearest claiming segment within the reach: searched in buckets of pixels near it,
//   nearest buckets first, skipping every bucket whose segments' bounding box lies farther than
//   the nearest found so far; a neighbouring pixel's nearest segment starts the search. A
//   segment within the reach of a pixel always claims it when its ends lie in the grid and the
//   growth steps cover sqrt(2) x reach + 1.5 (the reach is 30 and the growth 45 in the thin
//   walls); otherwise the claim is checked on the crossed pixels.
// Work arrays of one grid, kept per thread for the next region or layer.
struct TSkeletonPixelArrays {
  // A segment's ends and direction, as the distance measure reads them.
  struct TGeometry {
    double ax, ay, bx, by, dx, dy, squared;
    double minX, minY, maxX, maxY;
    double length;  // sqrt(squared)
  };
  // The bounding box of the segments listed in a bucket.
  struct TBox {
    double minX, minY, maxX, maxY;
  };
  // A bucket relative to the one holding the pixel, and the distance of its cell.
  struct TOffset {
    double distance;
    int32_t column, row;
  };
  std::vector<uint8_t> State;
  std::vector<int32_t> Distance;
  std::vector<uint8_t> ShortDistance;  // Distance where the cap fits in a byte
  std::vector<int32_t> Start;
  std::vector<int32_t> Members;
  std::vector<TBox> Boxes;
  // Runs of up to ChunkSize members of one bucket, with their bounding boxes: per bucket
  // Chunks[ChunkStart[b] .. ChunkStart[b + 1]).
  struct TChunk {
    TBox box;
    int32_t first, last;
  };
  std::vector<TChunk> Chunks;
  std::vector<int32_t> ChunkStart;
  std::vector<TGeometry> Geometry;
  std::vector<uint8_t> EndsInside;
  // Per place of a pixel in its bucket: the buckets within the reach, nearest cells first.
  // Kept with the reach they were made for while the arrays go back and forth.
  std::vector<std::vector<TOffset>> Order;
  double OrderReach = -1;
  // The claims of the sides' parts but the first, each with its own distance arrays. A part
  // clears the rows it marks before it marks them; the rest is never read.
  struct TSidePart {
    std::vector<uint8_t> State;
    std::vector<int32_t> Distance;
    std::vector<uint8_t> ShortDistance;
  };
  std::vector<TSidePart> SideParts;
  // Calls f on every array of the arrays but Order and SideParts.
  template <class Self, class F>
  static void Each(Self& a, F f) {
    f(a.State), f(a.Distance), f(a.ShortDistance), f(a.Start), f(a.Members);
    f(a.Boxes), f(a.Chunks), f(a.ChunkStart), f(a.Geometry), f(a.EndsInside);
  }
  size_t Bytes() const {
    size_t bytes = NestedBytes();
    Each(*this, [&](const auto& v) { bytes += CapacityBytes(v); });
    return bytes;
  }
  void Clear() {
    Each(*this, [](auto& v) { v.clear(); });
  }
  size_t NestedBytes() const {
    size_t bytes = CapacityBytes(Order) + CapacityBytes(SideParts);
    for (const auto& o : Order) bytes += CapacityBytes(o);
    for (const TSidePart& part : SideParts)
      bytes += CapacityBytes(part.State) + CapacityBytes(part.Distance) +
               CapacityBytes(part.ShortDistance);
    return bytes;
  }
};

// The array is zero throughout while it is spare: a bitmap clears the spans it wrote before it
// gives the array back, so the next one need not clear the whole grid.
struct TSkeletonBitmapArray {
  std::vector<int32_t> Sides;
  std::vector<TSkeletonLocalization::TSpan> Runs;
  std::vector<int32_t> RowStart;
  size_t Bytes() const {
    return CapacityBytes(Sides) + CapacityBytes(Runs) + CapacityBytes(RowStart);
  }
  void Clear() {
    Runs.clear();
    RowStart.clear();
  }
};

struct TSkeletonLocalization::TClaims {
  TClaims() : Pixels(TThreadSpare<TSkeletonPixelArrays>::Take()) {}
  ~TClaims() { TThreadSpare<TSkeletonPixelArrays>::Give(Pixels); }
  TClaims(const TClaims&) = delete;
  TClaims& operator=(const TClaims&) = delete;

  static constexpr int32_t BucketSize = 16;
  static constexpr int32_t ChunkSize = 4;
  // Per pixel: whether one side claims it or several (State 0 unclaimed, 1 one side, 2 several
  // sides). Each side's claims are marked in one pass, so a second claim is another side's.
  TSkeletonPixelArrays Pixels;
  std::vector<uint8_t>& State = Pixels.State;
  // Segment indices per bucket: Members[Start[b] .. Start[b + 1]).
  int32_t BucketColumns = 0;
  int32_t BucketRows = 0;
  double BucketOrigin = 0;  // pixel coordinate of the buckets' lower left corner, in x and y
  int32_t Margin = 0;       // -BucketOrigin
  std::vector<int32_t>& Start = Pixels.Start;
  std::vector<int32_t>& Members = Pixels.Members;
  std::vector<TSkeletonPixelArrays::TBox>& Boxes = Pixels.Boxes;  // per bucket
  std::vector<TSkeletonPixelArrays::TChunk>& Chunks = Pixels.Chunks;
  std::vector<int32_t>& ChunkStart = Pixels.ChunkStart;
  std::vector<TSkeletonPixelArrays::TGeometry>& Geometry = Pixels.Geometry;  // per segment
  int32_t Steps = 0;
  bool ReachCovered = false;
  std::vector<uint8_t>& EndsInside = Pixels.EndsInside;  // per segment
};

namespace {

// The squared distance of the pixel centre from the segment, from its prepared geometry: from
// its line where the foot falls between the ends (0 <= t <= squared), else from the nearer end.
inline double SquaredDistanceOf(const TSkeletonPixelArrays::TGeometry& g, double px, double py) {
  if (g.squared == 0) return SquaredDistance(g.ax, g.ay, px, py);
  const double t = (px - g.ax) * g.dx + (py - g.ay) * g.dy;
  if (t >= 0 && t <= g.squared) {
    const double cross = g.dx * (py - g.ay) - g.dy * (px - g.ax);
    return cross * cross / g.squared;
  }
  return t < 0 ? SquaredDistance(g.ax, g.ay, px, py) : SquaredDistance(g.bx, g.by, px, py);
}

// How far v lies outside [low, high].
inline double Gap(double v, double low, double high) {
  return std::max(std::max(low - v, v - high), 0.0);
}

// Threads for a search over this many pixels: one per 16,384, at most one per core the process
// may run on and one per row.
int32_t ThreadsFor(size_t pixels, int32_t rows) {
  const auto cores = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  return static_cast<int32_t>(std::clamp<size_t>(std::min(cores, pixels / 16384 + 1), 1,
                                                 static_cast<size_t>(std::max(rows, 1))));
}

// The sides' claims are made in at most this many parts at once: each part beyond the first
// costs a pass over its rows of the grid to add it up.
constexpr size_t MaxSideParts = 4;

// How many of the n states are 2 (claimed by several sides), sixteen at a time.
size_t CountSearched(const uint8_t* state, int32_t n) {
  const __m128i two = _mm_set1_epi8(2);
  size_t count = 0;
  int32_t i = 0;
  while (i + 16 <= n) {
    // Each lane counts down by one per match, at most 255 times before the sum.
    __m128i lanes = _mm_setzero_si128();
    for (int32_t k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, two));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  for (; i < n; ++i) count += state[i] == 2;
  return count;
}

// Bands of rows holding about equal numbers of searched pixels (searched[r] in row r), one per
// thread: band k is rows starts[k] .. starts[k + 1] - 1. No band is empty.
std::vector<int32_t> BandStarts(const std::vector<size_t>& searched, int32_t threads) {
  const auto rows = static_cast<int32_t>(searched.size());
  size_t total = 0;
  for (const size_t count : searched) total += count;
  std::vector<int32_t> starts{0};
  size_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    sum += searched[static_cast<size_t>(r)];
    // Row r closes band k once the rows up to it hold k / threads of the searched pixels.
    const auto band = static_cast<int32_t>(starts.size());
    if (band < threads && r + 1 < rows &&
        sum * static_cast<size_t>(threads) >= total * static_cast<size_t>(band))
      starts.push_back(r + 1);
  }
  starts.push_back(rows);
  return starts;
}

// body(first, last, band) over the bands, on the process's pool of threads, this one among
// them. Where no thread can be had, the rest runs here too.
template <class Body>
void InBands(const std::vector<int32_t>& starts, const Body& body) {
  const size_t bands = starts.size() - 1;
  parallelparts::ForEachPart(bands, bands, [&body, &starts](size_t band) {
    body(starts[band], starts[band + 1], static_cast<int32_t>(band));
  });
}

// Sixteen bytes of T at a time.
template <class T>
struct TLanes {
  typedef T Vector __attribute__((vector_size(16)));
  static constexpr int32_t Count = 16 / sizeof(T);
  static Vector Load(const T* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(T* p, Vector v) { std::memcpy(p, &v, sizeof v); }
  // Whether no lane of a comparison's result is set.
  template <class Mask>
  static bool None(Mask mask) {
    static_assert(sizeof(Mask) == 16);
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) == 0;
  }
};

// The city-block distance of every pixel of a w x h box from its pixels at 0, the rest starting
// at far (no distance exceeds it): down and right, then up and left, each line taking the one
// before it first. A line is final once the second pass has left it; claim(row, line) is
// called then. Runs of pixels at far with far before them stay so and are passed over.
// The distances of a line of bytes from the line's own zeros and from one more value beyond
// each end, sixteen at a time: each pass is a running minimum of value + distance, found in a
// block by four shifts of 1, 2, 4 and 8 lanes and capped at far (no value exceeds it).
struct TByteLineScan {
  explicit TByteLineScan(uint8_t far) : Far(_mm_set1_epi8(static_cast<char>(far))) {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t s = 1 << k;
      alignas(16) uint8_t low[16], high[16];
      for (int32_t i = 0; i < 16; ++i) {
        low[i] = i < s ? far : 0;
        high[i] = i >= 16 - s ? far : 0;
      }
      FarLow[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
      FarHigh[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
      Step[k] = _mm_set1_epi8(static_cast<char>(s));
      Cap[k] = _mm_set1_epi8(static_cast<char>(far - s));
    }
    alignas(16) uint8_t up[16], down[16], upCap[16], downCap[16];
    for (int32_t i = 0; i < 16; ++i) {
      up[i] = static_cast<uint8_t>(i + 1);
      down[i] = static_cast<uint8_t>(16 - i);
      upCap[i] = static_cast<uint8_t>(far - up[i]);
      downCap[i] = static_cast<uint8_t>(far - down[i]);
    }
    Up = _mm_load_si128(reinterpret_cast<const __m128i*>(up));
    Down = _mm_load_si128(reinterpret_cast<const __m128i*>(down));
    UpCap = _mm_load_si128(reinterpret_cast<const __m128i*>(upCap));
    DownCap = _mm_load_si128(reinterpret_cast<const __m128i*>(downCap));
  }
  // min(a + s, far) for s = 1 << k, without overflow.
  __m128i Plus(__m128i a, int32_t k) const {
    return _mm_add_epi8(_mm_min_epu8(a, Cap[k]), Step[k]);
  }
  // The block shifted by 1 << K lanes towards its end (rightwards) or its start, far shifted in.
  template <bool Rightwards, int K>
  __m128i Shifted(__m128i v) const {
    if constexpr (Rightwards)
      return _mm_or_si128(_mm_slli_si128(v, 1 << K), FarLow[K]);
    else
      return _mm_or_si128(_mm_srli_si128(v, 1 << K), FarHigh[K]);
  }
  // Left to right from carry, the value before the block, giving the block's last value; or
  // right to left from the value after it, giving its first.
  template <bool Rightwards>
  uint8_t Pass(uint8_t* p, uint8_t carry) const {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v = _mm_min_epu8(v, Plus(Shifted<Rightwards, 0>(v), 0));
    v = _mm_min_epu8(v, Plus(Shifted<Rightwards, 1>(v), 1));
    v = _mm_min_epu8(v, Plus(Shifted<Rightwards, 2>(v), 2));
    v = _mm_min_epu8(v, Plus(Shifted<Rightwards, 3>(v), 3));
    const __m128i c = _mm_set1_epi8(static_cast<char>(carry));
    v = Rightwards ? _mm_min_epu8(v, _mm_add_epi8(_mm_min_epu8(c, UpCap), Up))
                   : _mm_min_epu8(v, _mm_add_epi8(_mm_min_epu8(c, DownCap), Down));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    return Rightwards ? p[15] : p[0];
  }
  __m128i Far, FarLow[4], FarHigh[4], Step[4], Cap[4], Up, Down, UpCap, DownCap;
};

// The claims of other sides added to state, sixteen pixels at a time: a state stays at most 2.
void AddClaims(const uint8_t* other, uint8_t* state, size_t n) {
  const __m128i two = _mm_set1_epi8(2);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + i),
                     _mm_min_epu8(_mm_adds_epu8(a, b), two));
  }
  for (; i < n; ++i) state[i] = static_cast<uint8_t>(std::min(state[i] + other[i], 2));
}

// Sixteen pixels of one side's byte distances claimed at once: within the limit, an unclaimed
// pixel becomes claimed by one side (state 1), one claimed before becomes shared (2).
inline void ClaimSixteen(const uint8_t* distance, uint8_t limit, uint8_t* state) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(distance));
  const __m128i near = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(limit))), d);
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  // near is -1 where set: subtracting it adds one.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_min_epu8(_mm_sub_epi8(s, near), _mm_set1_epi8(2)));
}

template <class T, class Claim>
void CityBlockDistances(T* distance, int32_t w, int32_t h, T far, const Claim& claim) {
  using L = TLanes<T>;
  auto fromLine = [w](T* __restrict line, const T* __restrict other) {
    int32_t c = 0;
    for (; c + L::Count <= w; c += L::Count) {
      const typename L::Vector a = L::Load(line + c), b = L::Load(other + c) + 1;
      L::Store(line + c, a < b ? a : b);
    }
    for (; c < w; ++c) line[c] = std::min<T>(line[c], static_cast<T>(other[c] + 1));
  };
  auto allFar = [far](const T* p) { return L::None(L::Load(p) != far); };
  // Lines of bytes scan sixteen pixels at a time where the cap leaves room for the steps.
  std::optional<TByteLineScan> scan;
  if constexpr (sizeof(T) == 1)
    if (far >= 16) scan.emplace(static_cast<uint8_t>(far));
  for (int32_t r = 0; r < h; ++r) {
    T* line = distance + static_cast<size_t>(r) * w;
    if (r > 0) fromLine(line, line - w);
    T carry = line[0];
    int32_t c = 1;
    if constexpr (sizeof(T) == 1) {
      if (scan) {
        carry = far;
        for (c = 0; c + 16 <= w; c += 16) carry = scan->Pass<true>(line + c, carry);
        if (c == 0) carry = line[0], c = 1;
      }
    }
    while (c < w) {
      if (carry == far && c + L::Count <= w && allFar(line + c)) {
        c += L::Count;
        continue;
      }
      carry = line[c] = std::min<T>(line[c], static_cast<T>(carry + 1));
      ++c;
    }
  }
  for (int32_t r = h - 1; r >= 0; --r) {
    T* line = distance + static_cast<size_t>(r) * w;
    if (r + 1 < h) fromLine(line, line + w);
    T carry = line[w - 1];
    int32_t c = w - 2;
    if constexpr (sizeof(T) == 1) {
      if (scan) {
        carry = far;
        for (c = w - 16; c >= 0; c -= 16) carry = scan->Pass<false>(line + c, carry);
        c += 15;  // the last pixel left of the blocks
        if (c == w - 1) carry = line[w - 1], c = w - 2;
      }
    }
    while (c >= 0) {
      if (carry == far && c + 1 >= L::Count && allFar(line + c + 1 - L::Count)) {
        c -= L::Count;
        continue;
      }
      carry = line[c] = std::min<T>(line[c], static_cast<T>(carry + 1));
      --c;
    }
    claim(r, static_cast<const T*>(line));
  }
}

// A distance as computed may fall short of the true one by rounding; bounds are widened by
// this much before anything is skipped.
inline double Widened(double distance) { return distance * (1 + 1e-9) + 1e-9; }

}  // namespace

TSkeletonLocalization::TSkeletonLocalization(double originX, double originY, double cellSize,
                                             double width, double height, double reach)
    : CellSize(cellSize),
      OriginX(originX / cellSize),
      OriginY(originY / cellSize),
      Reach(reach),
      Columns(std::max(2, static_cast<int32_t>(std::floor(width / cellSize)) + 1)),
      Rows(std::max(2, static_cast<int32_t>(std::floor(height / cellSize)) + 1)) {}

TSkeletonLocalization::~TSkeletonLocalization() = default;

TSkeletonPoint* TSkeletonLocalization::AddPoint(double x, double y) {
  PointStore.push_back({static_cast<int32_t>(PointStore.size()),
                        std::nearbyint(x / CellSize - OriginX),
                        std::nearbyint(y / CellSize - OriginY), nullptr});
  return &PointStore.back();
}

// Each column from the smaller end's x to the larger's gives the rows between the rounded y at
// the two ends of the segment's part in that column; a vertical segment counts in its column.
void TSkeletonLocalization::Rasterize(const TSkeletonSegment& segment,
                                      std::vector<int32_t>& pixels) const {
  // Rows and columns outside the grid claim nothing: they are clipped before the integer casts.
  // Columns differ and rows differ within a column, so no pixel comes twice.
  auto claimRows = [&](int32_t column, double ya, double yb) {
    const double low = std::max(std::nearbyint(std::min(ya, yb)), 0.0);
    const double high = std::min(std::nearbyint(std::max(ya, yb)), Rows - 1.0);
    if (!(low <= high)) return;
    for (auto r = static_cast<int32_t>(low); r <= high; ++r) pixels.push_back(column + r * Columns);
  };
  const TSkeletonPoint* a = segment.First->x <= segment.Second->x ? segment.First : segment.Second;
  const TSkeletonPoint* b = a == segment.First ? segment.Second : segment.First;
  if (a->x == b->x) {
    if (std::floor(a->x) >= 0 && std::floor(a->x) < Columns)
      claimRows(static_cast<int32_t>(std::floor(a->x)), a->y, b->y);
    return;
  }
  const double slope = (b->y - a->y) / (b->x - a->x);
  const double firstColumn = std::max(std::floor(a->x), 0.0);
  const double lastColumn = std::min(std::trunc(b->x), Columns - 1.0);
  if (!(firstColumn <= lastColumn)) return;
  for (auto c = static_cast<int32_t>(firstColumn); c <= lastColumn; ++c) {
    const double x0 = std::max<double>(c, a->x);
    const double x1 = std::min<double>(c + 1, b->x);
    claimRows(c, a->y + slope * (x0 - a->x), a->y + slope * (x1 - a->x));
  }
}

TSkeletonSegment* TSkeletonLocalization::AddSegment(TSkeletonPoint* first, TSkeletonPoint* second,
                                                    int32_t sideId) {
  SegmentStore.push_back({static_cast<int32_t>(SegmentStore.size()), first, second, sideId});
  TSkeletonSegment* segment = &SegmentStore.back();
  Rasterize(*segment, RasterPixels);
  RasterStart.push_back(RasterPixels.size());
  TSkeletonPoint* points[2] = {first, second};
  for (TSkeletonPoint* p : points) {
    LinkStore.push_back({segment, p->Segments});
    p->Segments = &LinkStore.back();
  }
  Prepared.reset();
  return segment;
}

// Rounds of growth: while d > 0, from d = 1.5 x reach down in steps of 1.
int32_t TSkeletonLocalization::GrowthSteps() const {
  int32_t steps = 0;
  for (double d = 1.5 * Reach; d > 0; d -= 1) ++steps;
  return steps;
}

bool TSkeletonLocalization::SegmentClaims(int32_t segment, int32_t column, int32_t row,
                                          int32_t steps) const {
  const auto i = static_cast<size_t>(segment);
  for (size_t k = RasterStart[i]; k < RasterStart[i + 1]; ++k) {
    const int32_t pixel = RasterPixels[k];
    if (std::abs(pixel % Columns - column) + std::abs(pixel / Columns - row) <= steps) return true;
  }
  return false;
}

const TSkeletonLocalization::TClaims& TSkeletonLocalization::Prepare() const {
  if (Prepared) return *Prepared;
  auto claims = std::make_unique<TClaims>();
  const size_t pixelCount = static_cast<size_t>(Columns) * static_cast<size_t>(Rows);
  claims->State.assign(pixelCount, 0);
  const int32_t steps = GrowthSteps();

  // Per side: the city-block distance of every pixel from the side's crossed pixels, in the box
  // of those pixels widened by the steps, capped where nothing claims any more.
  std::vector<int32_t> order(SegmentStore.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return SegmentStore[static_cast<size_t>(a)].SideId <
           SegmentStore[static_cast<size_t>(b)].SideId;
  });
  const auto span = static_cast<int32_t>(std::min<int64_t>(steps, int64_t{Columns} + Rows));
  const int32_t far = span + 1;
  // A side's segments order[first .. end) and its widened box.
  struct TSideBox {
    size_t first, end;
    int32_t c0, c1, r0, r1;
    size_t Area() const { return static_cast<size_t>(c1 - c0 + 1) * (r1 - r0 + 1); }
  };
  std::vector<TSideBox> sides;
  for (size_t g = 0; g < order.size();) {
    const int32_t side = SegmentStore[static_cast<size_t>(order[g])].SideId;
    size_t end = g;
    int32_t c0 = Columns, c1 = -1, r0 = Rows, r1 = -1;
    for (; end < order.size() && SegmentStore[static_cast<size_t>(order[end])].SideId == side;
         ++end) {
      const auto i = static_cast<size_t>(order[end]);
      for (size_t k = RasterStart[i]; k < RasterStart[i + 1]; ++k) {
        const int32_t column = RasterPixels[k] % Columns, row = RasterPixels[k] / Columns;
        c0 = std::min(c0, column);
        c1 = std::max(c1, column);
        r0 = std::min(r0, row);
        r1 = std::max(r1, row);
      }
    }
    if (c1 >= 0)
      sides.push_back({g, end, std::max(0, c0 - span), std::min(Columns - 1, c1 + span),
                       std::max(0, r0 - span), std::min(Rows - 1, r1 + span)});
    g = end;
  }
  // Marks the pixels one side claims in state (laid out as the grid).
  auto claimSide = [&](const TSideBox& box, uint8_t* grid, std::vector<uint8_t>& shortDistance,
                       std::vector<int32_t>& wideDistance) {
    const int32_t c0 = box.c0, r0 = box.r0;
    const int32_t w = box.c1 - c0 + 1, h = box.r1 - r0 + 1;
    auto run = [&](auto& distance) {
      using T = typename std::decay_t<decltype(distance)>::value_type;
      distance.assign(static_cast<size_t>(w) * static_cast<size_t>(h), static_cast<T>(far));
      for (size_t o = box.first; o < box.end; ++o) {
        const auto i = static_cast<size_t>(order[o]);
        for (size_t k = RasterStart[i]; k < RasterStart[i + 1]; ++k) {
          const int32_t column = RasterPixels[k] % Columns, row = RasterPixels[k] / Columns;
          distance[static_cast<size_t>(column - c0) + static_cast<size_t>(row - r0) * w] = 0;
        }
      }
      // No distance exceeds far, so none exceeds the steps when far does not.
      const auto limit = static_cast<T>(std::min(steps, far));
      using L = TLanes<T>;
      auto claim = [&](int32_t r, const T* line) {
        uint8_t* state = grid + static_cast<size_t>(c0) + static_cast<size_t>(r + r0) * Columns;
        for (int32_t block = 0; block < w; block += L::Count) {
          const int32_t stop = std::min(w, block + L::Count);
          if (stop - block == L::Count && L::None(L::Load(line + block) <= limit)) continue;
          if constexpr (sizeof(T) == 1) {
            if (stop - block == L::Count) {
              ClaimSixteen(line + block, static_cast<uint8_t>(limit), state + block);
              continue;
            }
          }
          for (int32_t c = block; c < stop; ++c) {
            if (line[c] <= limit) state[c] = state[c] == 0 ? 1 : 2;
          }
        }
      };
      CityBlockDistances<T>(distance.data(), w, h, static_cast<T>(far), claim);
    };
    if (far <= std::numeric_limits<uint8_t>::max() - 1)
      run(shortDistance);
    else
      run(wideDistance);
  };
  // The sides go to a few parts of about equal area, the largest first to the least loaded part.
  // Each part marks a grid of its own (the first part the claims' own) and the grids are added
  // up at the end: a state counts a pixel's claiming sides up to two, in whatever order they
  // come.
  const auto cores = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  const size_t sideParts = std::clamp<size_t>(std::min(sides.size(), cores), 1, MaxSideParts);
  std::vector<size_t> bySize(sides.size());
  for (size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](size_t a, size_t b) { return sides[a].Area() > sides[b].Area(); });
  std::vector<std::vector<size_t>> partSides(sideParts);
  std::vector<size_t> load(sideParts, 0);
  std::vector<int32_t> firstRow(sideParts, Rows), lastRow(sideParts, -1);
  for (const size_t i : bySize) {
    const size_t p = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    partSides[p].push_back(i);
    load[p] += sides[i].Area();
    firstRow[p] = std::min(firstRow[p], sides[i].r0);
    lastRow[p] = std::max(lastRow[p], sides[i].r1);
  }
  TSkeletonPixelArrays& pixels = claims->Pixels;
  if (pixels.SideParts.size() < sideParts - 1) pixels.SideParts.resize(sideParts - 1);
  auto claimPart = [&](size_t p) {
    if (p == 0) {
      for (const size_t i : partSides[0])
        claimSide(sides[i], claims->State.data(), pixels.ShortDistance, pixels.Distance);
      return;
    }
    TSkeletonPixelArrays::TSidePart& part = pixels.SideParts[p - 1];
    if (part.State.size() < pixelCount) part.State.resize(pixelCount);
    if (lastRow[p] < firstRow[p]) return;
    uint8_t* rows = part.State.data() + static_cast<size_t>(firstRow[p]) * Columns;
    std::memset(rows, 0, static_cast<size_t>(lastRow[p] - firstRow[p] + 1) * Columns);
    for (const size_t i : partSides[p])
      claimSide(sides[i], part.State.data(), part.ShortDistance, part.Distance);
  };

  auto fillBuckets = [&] {
    // Buckets over the grid widened by the rings of buckets a search looks at around a pixel's
    // own (which cover the reach), so that no search leaves them; each segment goes into every
    // bucket it passes.
    const double size = TClaims::BucketSize;
    const double widest = Widened(Reach);
    const auto rings = static_cast<int32_t>(std::min(std::ceil(widest / size), 1e6)) + 1;
    const double margin = size * rings;
    claims->BucketOrigin = -margin;
    claims->Margin = static_cast<int32_t>(margin);
    claims->BucketColumns = static_cast<int32_t>((Columns + 2 * margin) / TClaims::BucketSize) + 1;
    claims->BucketRows = static_cast<int32_t>((Rows + 2 * margin) / TClaims::BucketSize) + 1;
    auto bucketOf = [&](double v, int32_t count) {
      return std::clamp(static_cast<int32_t>(std::floor((v - claims->BucketOrigin) / size)), -1,
                        count);
  };
  std::vector<std::pair<int32_t, int32_t>> entries;  // bucket, segment
  claims->EndsInside.assign(SegmentStore.size(), 0);
  claims->Geometry.clear();
  for (const TSkeletonSegment& s : SegmentStore) {
    const double ax = s.First->x, ay = s.First->y, bx = s.Second->x, by = s.Second->y;
    const double dx = bx - ax, dy = by - ay;
    const double squared = dx * dx + dy * dy;
    claims->Geometry.push_back({ax, ay, bx, by, dx, dy, squared, std::min(ax, bx),
                                std::min(ay, by), std::max(ax, bx), std::max(ay, by),
                                std::sqrt(squared)});
    const TSkeletonPoint* a = s.First->x <= s.Second->x ? s.First : s.Second;
    const TSkeletonPoint* b = a == s.First ? s.Second : s.First;
    auto inside = [&](const TSkeletonPoint* p) {
      return p->x >= 0 && p->x < Columns && p->y >= 0 && p->y < Rows;
    };
    claims->EndsInside[static_cast<size_t>(s.Index)] = inside(a) && inside(b);
    const int32_t c0 = bucketOf(a->x, claims->BucketColumns);
    const int32_t c1 = bucketOf(b->x, claims->BucketColumns);
    for (int32_t c = std::max(c0, 0); c <= std::min(c1, claims->BucketColumns - 1); ++c) {
      // The segment's y range within this bucket column, widened a little against rounding.
      double ya = a->y, yb = b->y;
      if (b->x != a->x) {
        const double left = std::max(claims->BucketOrigin + c * size, a->x);
        const double right = std::min(claims->BucketOrigin + (c + 1) * size, b->x);
        const double slope = (b->y - a->y) / (b->x - a->x);
        ya = a->y + slope * (left - a->x);
        yb = a->y + slope * (right - a->x);
      }
      const int32_t r0 = bucketOf(std::min(ya, yb) - 1e-6, claims->BucketRows);
      const int32_t r1 = bucketOf(std::max(ya, yb) + 1e-6, claims->BucketRows);
      for (int32_t r = std::max(r0, 0); r <= std::min(r1, claims->BucketRows - 1); ++r)
        entries.emplace_back(c + r * claims->BucketColumns, s.Index);
    }
  }
  const size_t bucketCount =
      static_cast<size_t>(claims->BucketColumns) * static_cast<size_t>(claims->BucketRows);
  claims->Start.assign(bucketCount + 1, 0);
  for (const auto& e : entries) ++claims->Start[static_cast<size_t>(e.first) + 1];
  for (size_t b = 0; b < bucketCount; ++b) claims->Start[b + 1] += claims->Start[b];
  claims->Members.resize(entries.size());
  std::vector<int32_t> fill(claims->Start.begin(), claims->Start.end() - 1);
  for (const auto& e : entries)
    claims->Members[static_cast<size_t>(fill[static_cast<size_t>(e.first)]++)] = e.second;
  // Segments come in contour order, so a run of members is a short piece of a boundary.
  constexpr double Infinite = std::numeric_limits<double>::infinity();
  claims->Boxes.assign(bucketCount, {Infinite, Infinite, -Infinite, -Infinite});
  claims->Chunks.clear();
  claims->ChunkStart.assign(bucketCount + 1, 0);
  auto extend = [](TSkeletonPixelArrays::TBox& box, const TSkeletonPixelArrays::TGeometry& g) {
    box.minX = std::min(box.minX, g.minX);
    box.minY = std::min(box.minY, g.minY);
    box.maxX = std::max(box.maxX, g.maxX);
    box.maxY = std::max(box.maxY, g.maxY);
  };
  for (size_t b = 0; b < bucketCount; ++b) {
    claims->ChunkStart[b] = static_cast<int32_t>(claims->Chunks.size());
    for (int32_t m = claims->Start[b]; m < claims->Start[b + 1]; m += TClaims::ChunkSize) {
      TSkeletonPixelArrays::TChunk chunk{{Infinite, Infinite, -Infinite, -Infinite}, m,
                                         std::min(m + TClaims::ChunkSize, claims->Start[b + 1])};
      for (int32_t k = chunk.first; k < chunk.last; ++k) {
        const TSkeletonPixelArrays::TGeometry& g =
            claims->Geometry[static_cast<size_t>(claims->Members[static_cast<size_t>(k)])];
        extend(chunk.box, g);
        extend(claims->Boxes[b], g);
      }
      claims->Chunks.push_back(chunk);
    }
  }
  claims->ChunkStart[bucketCount] = static_cast<int32_t>(claims->Chunks.size());
  if (claims->Pixels.OrderReach != Reach || claims->Pixels.Order.empty()) {
    // A pixel at (x, y) within its bucket; a cell dc, dr buckets away spans
    // [dc x size, (dc + 1) x size] less x across, and so on.
    const int32_t n = TClaims::BucketSize;
    claims->Pixels.Order.assign(static_cast<size_t>(n) * n, {});
    for (int32_t y = 0; y < n; ++y) {
      for (int32_t x = 0; x < n; ++x) {
        std::vector<TSkeletonPixelArrays::TOffset>& order =
            claims->Pixels.Order[static_cast<size_t>(x + y * n)];
        for (int32_t dr = -rings; dr <= rings; ++dr) {
          for (int32_t dc = -rings; dc <= rings; ++dc) {
            auto gap = [&](int32_t d, int32_t at) {
              return std::max({d * size - at, at - (d + 1) * size, 0.0});
            };
            const double ex = gap(dc, x), ey = gap(dr, y);
            const double distance = std::sqrt(ex * ex + ey * ey);
            if (distance <= widest) order.push_back({distance, dc, dr});
          }
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.distance < b.distance; });
      }
    }
    claims->Pixels.OrderReach = Reach;
  }
  };
  // The buckets come last, being the lightest part.
  parallelparts::ForEachPart(sideParts + 1, sideParts + 1, [&](size_t part) {
    if (part < sideParts)
      claimPart(part);
    else
      fillBuckets();
  });
  for (size_t p = 1; p < sideParts; ++p) {
    if (lastRow[p] < firstRow[p]) continue;
    const size_t first = static_cast<size_t>(firstRow[p]) * Columns;
    AddClaims(pixels.SideParts[p - 1].State.data() + first, claims->State.data() + first,
              static_cast<size_t>(lastRow[p] - firstRow[p] + 1) * Columns);
  }
  claims->Steps = steps;
  claims->ReachCovered = steps >= std::sqrt(2.0) * Reach + 1.5 + 1e-6;
  Prepared = std::move(claims);
  return *Prepared;
}

int32_t TSkeletonLocalization::PixelSide(int32_t column, int32_t row) const {
  if (!Inside(column, row)) return 0;
  const TClaims& claims = Prepare();
  if (claims.State[static_cast<size_t>(column + row * Columns)] != 2) return 0;
  int32_t nearest = -1;
  return SideAt(claims, column, row, nullptr, 0, nearest);
}

void TSkeletonLocalization::PixelSides(std::vector<int32_t>& sides) const {
  sides.assign(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), 0);
  std::vector<TSpan> runs;
  std::vector<int32_t> rowStart;
  WriteSides(sides.data(), runs, rowStart);
}

void TSkeletonLocalization::WriteSides(int32_t* sides, std::vector<TSpan>& runs,
                                       std::vector<int32_t>& rowStart) const {
  const TClaims& claims = Prepare();
  std::vector<size_t> searchedInRow(static_cast<size_t>(Rows));
  size_t searched = 0;
  for (int32_t r = 0; r < Rows; ++r) {
    const uint8_t* state = claims.State.data() + static_cast<size_t>(r) * Columns;
    searched += searchedInRow[static_cast<size_t>(r)] = CountSearched(state, Columns);
  }
  // Rows in bands of about equal searched pixels, one per thread: every pixel's side depends
  // on the claims alone.
  const int32_t threads = ThreadsFor(searched, Rows);
  const std::vector<int32_t> starts = BandStarts(searchedInRow, threads);
  // The nearest segment of the pixel to the left and of the last searched pixel in each column
  // start the search: neighbours mostly share it, and it bounds the search from the outset.
  // Made here, so that nothing on a worker allocates.
  std::vector<std::vector<int32_t>> aboves(static_cast<size_t>(threads),
                                           std::vector<int32_t>(static_cast<size_t>(Columns), -1));
  // Each band's runs, tagged with their rows; the bands' rows ascend, and so do the runs'.
  constexpr int32_t RunGap = 16;
  std::vector<std::vector<std::pair<int32_t, TSpan>>> bandRuns(static_cast<size_t>(threads));
  for (size_t b = 0; b + 1 < starts.size(); ++b)
    bandRuns[b].reserve(2 * static_cast<size_t>(starts[b + 1] - starts[b]) + 8);
  InBands(starts, [&](int32_t first, int32_t last, int32_t band) {
    std::vector<int32_t>& above = aboves[static_cast<size_t>(band)];
    std::vector<std::pair<int32_t, TSpan>>& rowRuns = bandRuns[static_cast<size_t>(band)];
    for (int32_t r = first; r < last; ++r) {
      TSpan run{0, -1};
      int32_t left = -1;
      const uint8_t* state = claims.State.data() + static_cast<size_t>(r) * Columns;
      for (int32_t c = 0; c < Columns; ++c) {
        if (c % 16 == 0 && c + 16 <= Columns &&
            _mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + c)),
                _mm_set1_epi8(2))) == 0) {
          c += 15;
          continue;
        }
        const size_t pixel = static_cast<size_t>(c) + static_cast<size_t>(r) * Columns;
        if (state[c] != 2) continue;
        if (run.Last < 0 || c - run.Last > RunGap) {
          if (run.Last >= 0) rowRuns.emplace_back(r, run);
          run.First = c;
        }
        run.Last = c;
        const int32_t seeds[2] = {left, above[static_cast<size_t>(c)]};
        int32_t nearest = -1;
        sides[pixel] = SideAt(claims, c, r, seeds, 2, nearest);
        if (nearest >= 0) left = above[static_cast<size_t>(c)] = nearest;
      }
      if (run.Last >= 0) rowRuns.emplace_back(r, run);
    }
  });
  runs.clear();
  rowStart.assign(static_cast<size_t>(Rows) + 1, 0);
  for (const auto& band : bandRuns) {
    for (const auto& [row, run] : band) {
      runs.push_back(run);
      ++rowStart[static_cast<size_t>(row) + 1];
    }
  }
  for (size_t r = 1; r < rowStart.size(); ++r) rowStart[r] += rowStart[r - 1];
}

int32_t TSkeletonLocalization::SideAt(const TClaims& claims, int32_t column, int32_t row,
                                      const int32_t* seeds, int32_t seedCount,
                                      int32_t& nearest) const {
  // Nearest claiming segment within the reach; of equally near ones the last added, as a pixel
  // list kept newest first would give. The outcome does not depend on the order of the search.
  const double px = column, py = row;
  double best = -1;
  double bound = Widened(Reach);  // the reach, or the nearest distance when smaller, widened
  double boundSquared = bound * bound;
  nearest = -1;
  auto consider = [&](int32_t index) __attribute__((always_inline)) {
    // The nearest so far, met again in a bucket after a seed, changes nothing.
    if (index == nearest) return;
    const TSkeletonPixelArrays::TGeometry& g = claims.Geometry[static_cast<size_t>(index)];
    // Two lower bounds first, without a division: the distance of the segment's box and of
    // its line.
    const double ex = Gap(px, g.minX, g.maxX), ey = Gap(py, g.minY, g.maxY);
    const double cross = g.dx * (py - g.ay) - g.dy * (px - g.ax);
    if (ex * ex + ey * ey > boundSquared || cross * cross > boundSquared * g.squared) return;
    const double distance = SquaredDistanceOf(g, px, py);
    const bool better = nearest < 0 || distance < best || (distance == best && index > nearest);
    if (!better || std::sqrt(distance) > Reach) return;
    if (!(claims.ReachCovered && claims.EndsInside[static_cast<size_t>(index)]) &&
        !SegmentClaims(index, column, row, claims.Steps))
      return;
    best = distance;
    nearest = index;
    bound = Widened(std::min(Reach, std::sqrt(best)));
    boundSquared = bound * bound;
  };
  for (int32_t i = 0; i < seedCount; ++i)
    if (seeds[i] >= 0 && (i == 0 || seeds[i] != seeds[i - 1])) consider(seeds[i]);

  // Buckets in the order of their cells' distance from the pixel, up to the bound.
  // The origin lies a whole number of buckets below and left of pixel 0, and every bucket the
  // order reaches from a pixel of the grid lies in the table.
  const int32_t x = column + claims.Margin, y = row + claims.Margin;
  const int32_t bc = x / TClaims::BucketSize, br = y / TClaims::BucketSize;
  const auto within = static_cast<size_t>(x - bc * TClaims::BucketSize) +
                      static_cast<size_t>(y - br * TClaims::BucketSize) * TClaims::BucketSize;
  const std::vector<TSkeletonPixelArrays::TOffset>& order = claims.Pixels.Order[within];
  for (const TSkeletonPixelArrays::TOffset& o : order) {
    if (o.distance > bound) break;
    const size_t b = static_cast<size_t>(bc + o.column) +
                     static_cast<size_t>(br + o.row) * static_cast<size_t>(claims.BucketColumns);
    const int32_t first = claims.Start[b], last = claims.Start[b + 1];
    if (first == last) continue;
    const TSkeletonPixelArrays::TBox& box = claims.Boxes[b];
    const double ex = Gap(px, box.minX, box.maxX), ey = Gap(py, box.minY, box.maxY);
    if (ex * ex + ey * ey > boundSquared) continue;
    for (int32_t k = claims.ChunkStart[b]; k < claims.ChunkStart[b + 1]; ++k) {
      const TSkeletonPixelArrays::TChunk& chunk = claims.Chunks[static_cast<size_t>(k)];
      const double cx = Gap(px, chunk.box.minX, chunk.box.maxX);
      const double cy = Gap(py, chunk.box.minY, chunk.box.maxY);
      if (cx * cx + cy * cy > boundSquared) continue;
      for (int32_t m = chunk.first; m < chunk.last; ++m)
        consider(claims.Members[static_cast<size_t>(m)]);
    }
  }
  if (nearest < 0) return 0;
  const TSkeletonSegment* chosen = &SegmentStore[static_cast<size_t>(nearest)];
  // Beyond an end, as SquaredDistanceOf decides it.
  const TSkeletonPixelArrays::TGeometry& n = claims.Geometry[static_cast<size_t>(nearest)];
  const double t = (px - n.ax) * n.dx + (py - n.ay) * n.dy;
  if (n.squared != 0 && !(t >= 0 && t <= n.squared)) {
    const TSkeletonPoint* end = t < 0 ? chosen->First : chosen->Second;
    // The side is judged by whichever segment at that end point lies farther from the pixel,
    // so that convex and concave corners split correctly. The list runs newest first: on a tie
    // the earlier-linked one wins.
    double farthest = -1;
    for (const TSkeletonSegmentLink* l = end->Segments; l != nullptr; l = l->Next) {
      const TSkeletonSegment* o = l->Segment;
      // LineDistance's value, step for step, with the segment's length kept from Prepare.
      const TSkeletonPixelArrays::TGeometry& g = claims.Geometry[static_cast<size_t>(o->Index)];
      const double d = g.length == 0
                           ? std::sqrt(SquaredDistance(g.ax, g.ay, px, py))
                           : std::fabs(g.dx * (py - g.ay) - g.dy * (px - g.ax)) / g.length;
      if (d >= farthest) {
        farthest = d;
        chosen = o;
      }
    }
  }
  const TSkeletonPixelArrays::TGeometry& c = claims.Geometry[static_cast<size_t>(chosen->Index)];
  const double cross = c.dx * (py - c.ay) - c.dy * (px - c.ax);
  return cross >= 0 ? chosen->SideId : 0;
}

// ---- bitmap ----

TSkeletonBitmap::TSkeletonBitmap(const TSkeletonLocalization& localization)
    : Columns(localization.GetColumns()), Rows(localization.GetRows()) {
  TSkeletonBitmapArray spare = TThreadSpare<TSkeletonBitmapArray>::Take();
  Sides.swap(spare.Sides);
  Runs.swap(spare.Runs);
  RowStart.swap(spare.RowStart);
  // Zero throughout: cut off, or widened by zeros.
  Sides.resize(static_cast<size_t>(Columns) * static_cast<size_t>(Rows));
  localization.WriteSides(Sides.data(), Runs, RowStart);
}

TSkeletonBitmap::~TSkeletonBitmap() {
  for (size_t r = 0; r + 1 < RowStart.size(); ++r) {
    int32_t* line = Sides.data() + r * static_cast<size_t>(Columns);
    for (int32_t k = RowStart[r]; k < RowStart[r + 1]; ++k) {
      const TSkeletonLocalization::TSpan run = Runs[static_cast<size_t>(k)];
      std::fill(line + run.First, line + run.Last + 1, 0);
    }
  }
  TSkeletonBitmapArray spare;
  spare.Sides.swap(Sides);
  spare.Runs.swap(Runs);
  spare.RowStart.swap(RowStart);
  TThreadSpare<TSkeletonBitmapArray>::Give(spare);
}

int32_t TSkeletonBitmap::Value(int32_t column, int32_t row) const {
  if (column < 0 || column >= Columns || row < 0 || row >= Rows) return 0;
  return Sides[static_cast<size_t>(column + row * Columns)];
}

namespace {

// Whether none of the four pixels from p has a side (not 0) next to a different side (not 0) at
// its right or above; the row above and the pixel after the four are read.
inline bool NoChangeInFour(const int32_t* p, int32_t columns) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + columns));
  const __m128i sameRight = _mm_or_si128(_mm_cmpeq_epi32(right, v), _mm_cmpeq_epi32(right, zero));
  const __m128i sameAbove = _mm_or_si128(_mm_cmpeq_epi32(above, v), _mm_cmpeq_epi32(above, zero));
  const __m128i quiet =
      _mm_or_si128(_mm_cmpeq_epi32(v, zero), _mm_and_si128(sameRight, sameAbove));
  return _mm_movemask_epi8(quiet) == 0xFFFF;
}

}  // namespace

// Nodes and edges are added column by column, each column bottom to top. The bitmap is read
// row by row as it lies in memory; the few pixels where the side changes to the right or above
// are then put in column order.
void TSkeletonBitmap::BuildGraph(TSkeletonGraph& graph) const {
  struct TChange {
    int32_t column, row;
    bool right, above;
  };
  std::vector<TChange> changes;
  std::vector<int32_t> columnStart(static_cast<size_t>(Columns) + 1, 0);
  for (int32_t r = 0; r + 1 < Rows; ++r) {
    const int32_t* line = Sides.data() + static_cast<size_t>(r) * Columns;
    for (int32_t k = RowStart[static_cast<size_t>(r)]; k < RowStart[static_cast<size_t>(r) + 1];
         ++k) {
      const TSkeletonLocalization::TSpan run = Runs[static_cast<size_t>(k)];
      const int32_t stop = std::min(run.Last, Columns - 2);
      for (int32_t c = run.First; c <= stop; ++c) {
        // Four pixels at once where none has a side that changes to the right or above.
        if (c + 3 <= stop && NoChangeInFour(line + c, Columns)) {
          c += 3;
          continue;
        }
        const int32_t a = line[c];
        if (a == 0) continue;
        const int32_t right = line[c + 1], above = line[c + Columns];
        const bool toRight = right != 0 && right != a, toAbove = above != 0 && above != a;
        if (!toRight && !toAbove) continue;
        changes.push_back({c, r, toRight, toAbove});
        ++columnStart[static_cast<size_t>(c) + 1];
      }
    }
  }
  for (size_t c = 1; c < columnStart.size(); ++c) columnStart[c] += columnStart[c - 1];
  // Rows come in order within each column.
  std::vector<TChange> byColumn(changes.size());
  for (const TChange& change : changes)
    byColumn[static_cast<size_t>(columnStart[static_cast<size_t>(change.column)]++)] = change;
  // An edge's second node, the pixel's upper right corner, is looked up (and numbered) first.
  for (const TChange& change : byColumn) {
    const int32_t c = change.column, r = change.row;
    if (change.right) {
      TSkeletonNode* corner = graph.GetOrAddNode(c + 1, r + 1);
      graph.AddEdge(graph.GetOrAddNode(c + 1, r), corner);
    }
    if (change.above) {
      TSkeletonNode* corner = graph.GetOrAddNode(c + 1, r + 1);
      graph.AddEdge(graph.GetOrAddNode(c, r + 1), corner);
    }
  }
}

// ---- graph ----

TSkeletonGraph::TSkeletonGraph(bool weighted) : Weighted(weighted) {}

TSkeletonGraph::~TSkeletonGraph() = default;

TSkeletonNode* TSkeletonGraph::GetOrAddNode(int32_t column, int32_t row) {
  const int64_t key = (static_cast<int64_t>(column) << 32) | static_cast<uint32_t>(row);
  const auto [it, added] = NodeMap.try_emplace(key, static_cast<int32_t>(Nodes.size()));
  if (added) Nodes.push_back({it->second, column, row, 0});
  return &Nodes[static_cast<size_t>(it->second)];
}

TSkeletonEdge* TSkeletonGraph::AddEdge(TSkeletonNode* first, TSkeletonNode* second) {
  Edges.push_back({static_cast<int32_t>(Edges.size()), first, second});
  return &Edges.back();
}

void TSkeletonGraph::BuildStaticGraph() {
  const auto n = static_cast<int32_t>(Nodes.size());
  const auto m = static_cast<int32_t>(2 * Edges.size());
  if (Weighted) {
    std::vector<TWeightedEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      const double w = std::hypot(static_cast<double>(e.First->Column - e.Second->Column),
                                  static_cast<double>(e.First->Row - e.Second->Row));
      records.push_back({e.Index, w, e.First->Index, e.Second->Index});
      records.push_back({e.Index, w, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticWeightedGraph>(n, m, records);
  } else {
    std::vector<TSimpleEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      records.push_back({e.Index, e.First->Index, e.Second->Index});
      records.push_back({e.Index, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticGraph>(n, m, records);
  }
}

void TSkeletonGraph::EmitPath(int32_t end, TSkeletonPathList& paths, double tolerance) {
  std::vector<TSkeletonNode*> path;
  for (int32_t v = end; v >= 0; v = Graph->StepBack(v, TStaticGraph::Unchanged,
                                                     TStaticGraph::Removed))
    path.push_back(&Nodes[static_cast<size_t>(v)]);
  if (Weighted || path.size() < 3) {
    paths.insert(paths.end(), path.begin(), path.end());
  } else {
    TSkeletonGraph_RDPContour reduction(path, static_cast<float>(tolerance));
    reduction.Execute();
    for (size_t i = 0; i < path.size(); ++i)
      if (reduction.IsKept(static_cast<int32_t>(i))) paths.push_back(path[i]);
  }
  paths.push_back(nullptr);
}

void TSkeletonGraph::ExtractPaths(TSkeletonPathList& paths, double tolerance) {
  if (!Graph) BuildStaticGraph();
  do {
    Graph->ClearMarks();
    for (int32_t v = Graph->FindNextPathEnd(); v != -1; v = Graph->FindNextPathEnd())
      EmitPath(v, paths, tolerance);
  } while (Graph->Prepare());
}

void TSkeletonGraph::TrimPaths(TSkeletonPathList& paths, double length,
                               std::vector<double>& store) {
  store.assign(paths.size(), 0);
  if (length <= 0) return;
  std::vector<double> arc;
  size_t begin = 0;
  while (begin < paths.size()) {
    size_t end = begin;
    while (end < paths.size() && paths[end] != nullptr) ++end;
    const size_t count = end - begin;
    if (count >= 2) {
      arc.assign(count, 0);
      for (size_t i = 1; i < count; ++i) {
        const TSkeletonNode* a = paths[begin + i - 1];
        const TSkeletonNode* b = paths[begin + i];
        arc[i] = arc[i - 1] + std::hypot(static_cast<double>(b->Column - a->Column),
                                         static_cast<double>(b->Row - a->Row));
      }
      const double total = arc[count - 1];
      const bool cutStart = paths[begin]->Flag == 0;
      const bool cutEnd = paths[end - 1]->Flag == 0;
      const double cuts = (cutStart ? length : 0) + (cutEnd ? length : 0);
      if ((cutStart || cutEnd) && total <= cuts) {
        std::fill(paths.begin() + static_cast<std::ptrdiff_t>(begin),
                  paths.begin() + static_cast<std::ptrdiff_t>(end), nullptr);
      } else {
        if (cutStart) {
          // The last node before the cut stays and carries its arc length.
          size_t keep = 0;
          while (keep + 1 < count && arc[keep + 1] < length) ++keep;
          for (size_t i = 0; i < keep; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = arc[keep] + 1e-8;
        }
        if (cutEnd) {
          size_t keep = count - 1;
          while (keep > 0 && total - arc[keep - 1] < length) --keep;
          for (size_t i = keep + 1; i < count; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = -(total - arc[keep]) - 1e-6;
        }
      }
    }
    begin = end + 1;
  }
}

// ---- reduction ----

TSkeletonGraph_RDPContour::TSkeletonGraph_RDPContour(const std::vector<TSkeletonNode*>& nodes,
                                                     float tolerance)
    : Nodes(nodes),
      Tolerance(tolerance),
      FirstIndex(0),
      LastIndex(static_cast<int32_t>(nodes.size()) - 1),
      Marks(nodes.size(), 0) {}

void TSkeletonGraph_RDPContour::Execute() {
  if (LastIndex < 0) return;
  Marks[static_cast<size_t>(FirstIndex)] = MarkValue;
  Marks[static_cast<size_t>(LastIndex)] = MarkValue;
  std::vector<std::pair<int32_t, int32_t>> stack{{FirstIndex, LastIndex}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    const TSkeletonNode* p = Nodes[static_cast<size_t>(first)];
    const TSkeletonNode* q = Nodes[static_cast<size_t>(last)];
    double farthest = -1;
    int32_t index = -1;
    for (int32_t i = first + 1; i < last; ++i) {
      const TSkeletonNode* n = Nodes[static_cast<size_t>(i)];
      const double d = LineDistance(p->Column, p->Row, q->Column, q->Row, n->Column, n->Row);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    if (index < 0 || Tolerance > farthest) continue;
    Marks[static_cast<size_t>(index)] = MarkValue;
    stack.push_back({index, last});
    stack.push_back({first, index});
  }
}
