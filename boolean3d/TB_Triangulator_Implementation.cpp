// Exact re-triangulation of one scene plane.
#include "boolean3d/TB_Triangulator_Implementation.h"

#include "boolean3d/TB_GridGraph.h"
#include "boolean3d/TB_PlanarTriangulationLookup.h"
#include "foundation/WalkBound.h"
#include "geometry2d/NUGraphContainer.h"
#include "geometry2d/NUSeidelTria.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

int32_t Component(const TTB_Point& p, int32_t axis) {
  return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

int32_t NormalComponent(const TTB_Plane& p, int32_t axis) {
  return axis == 0 ? p.Nx : (axis == 1 ? p.Ny : p.Nz);
}

// Planes of at most so many triangles and no crossing segment are checked pair by pair for
// lines that meet other than at a common end; the sweep is left out where none do.
constexpr size_t PairCheckTriangles = 16;

// The ends of crossing segments whose graph points a plane remembers by their ids; those beyond
// are found by their coordinates alone.
constexpr size_t MaxEndPoints = 64;

using TGridPoint = std::array<int64_t, 2>;

// The sign of the side of c from the line a -> b, exactly (grid coordinates of 32 bits).
int32_t GridSide(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c) {
  const __int128 side = static_cast<__int128>(b[0] - a[0]) * (c[1] - a[1]) -
                        static_cast<__int128>(b[1] - a[1]) * (c[0] - a[0]);
  return (side > 0) - (side < 0);
}

// Whether c, on the line through a and b, lies strictly between them.
bool StrictlyBetween(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c) {
  const __int128 dot = static_cast<__int128>(c[0] - a[0]) * (c[0] - b[0]) +
                       static_cast<__int128>(c[1] - a[1]) * (c[1] - b[1]);
  return dot < 0;
}

// Whether two of the graph's lines cross, or one has an end inside the other (a touch or an
// overlap): what the sweep would split. Every point of the graph is an end of a line and has
// grid coordinates.
template <class TGraph>
bool AnyLinesMeet(const TGraph& graph, const std::vector<TGridPoint>& points) {
  // Lines whose boxes are apart have no point in common: most pairs of a patch of the mesh.
  thread_local std::vector<std::array<int64_t, 4>> boxes;
  boxes.resize(static_cast<size_t>(graph.LineCount));
  for (int32_t i = 0; i < graph.LineCount; ++i) {
    const TGCLine& l = *graph.Lines[i].Line;
    const TGridPoint& a = points[static_cast<size_t>(l.PointA)];
    const TGridPoint& b = points[static_cast<size_t>(l.PointB)];
    boxes[static_cast<size_t>(i)] = {std::min(a[0], b[0]), std::max(a[0], b[0]),
                                     std::min(a[1], b[1]), std::max(a[1], b[1])};
  }
  for (int32_t i = 0; i < graph.LineCount; ++i) {
    const TGCLine& l = *graph.Lines[i].Line;
    const TGridPoint& a = points[static_cast<size_t>(l.PointA)];
    const TGridPoint& b = points[static_cast<size_t>(l.PointB)];
    const std::array<int64_t, 4>& box = boxes[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j < graph.LineCount; ++j) {
      const std::array<int64_t, 4>& other = boxes[static_cast<size_t>(j)];
      if (other[0] > box[1] || other[1] < box[0] || other[2] > box[3] || other[3] < box[2])
        continue;
      const TGCLine& m = *graph.Lines[j].Line;
      const TGridPoint& c = points[static_cast<size_t>(m.PointA)];
      const TGridPoint& d = points[static_cast<size_t>(m.PointB)];
      const int32_t o1 = GridSide(a, b, c), o2 = GridSide(a, b, d);
      const int32_t o3 = GridSide(c, d, a), o4 = GridSide(c, d, b);
      if (o1 * o2 < 0 && o3 * o4 < 0) return true;
      if ((o1 == 0 && StrictlyBetween(a, b, c)) || (o2 == 0 && StrictlyBetween(a, b, d)) ||
          (o3 == 0 && StrictlyBetween(c, d, a)) || (o4 == 0 && StrictlyBetween(c, d, b)))
        return true;
    }
  }
  return false;
}

// Whether no grid point lies strictly inside a triangle of the given corners, and no two
// triangles have the same corners. With no two lines meeting other than at their ends, the
// triangles then do not overlap: each is a face of the graph by itself.
bool NoneInsideAnother(const std::vector<std::array<int32_t, 3>>& corners,
                       const std::vector<TGridPoint>& points) {
  for (size_t i = 0; i < corners.size(); ++i) {
    const std::array<int32_t, 3>& t = corners[i];
    const TGridPoint& a = points[static_cast<size_t>(t[0])];
    const TGridPoint& b = points[static_cast<size_t>(t[1])];
    const TGridPoint& c = points[static_cast<size_t>(t[2])];
    for (int32_t p = 0; p < static_cast<int32_t>(points.size()); ++p) {
      if (p == t[0] || p == t[1] || p == t[2]) continue;
      const TGridPoint& q = points[static_cast<size_t>(p)];
      const int32_t side = GridSide(a, b, q);
      if (side != 0 && GridSide(b, c, q) == side && GridSide(c, a, q) == side) return false;
    }
    std::array<int32_t, 3> sorted = t;
    std::sort(sorted.begin(), sorted.end());
    for (size_t j = i + 1; j < corners.size(); ++j) {
      std::array<int32_t, 3> other = corners[j];
      std::sort(other.begin(), other.end());
      if (other == sorted) return false;
    }
  }
  return true;
}

// A plane of two triangles with a common edge is mostly a quad of the mesh. Which whole triangles
// the map of its lines finds, and in which order, follows from the map's decisions alone: which
// point comes first (by u, then v), which line is vertical (its ends share u), on which side of a
// line a point lies, and how the triangles' corners and lines name the points. With no three of the
// four points on a line, all of that is the arrangement's key: the order of the points, which
// neighbours in it share u, the sides of the four triples and how the second triangle names the
// points. The first plane of an arrangement goes through the map; the planes after it take its
// decision. Shared by every triangulator: a key's decision is the same whichever plane made it.
constexpr int32_t PairOrders = 24, PairNamings = 18;
constexpr size_t PairKeys = size_t{PairOrders} * 8 * 16 * PairNamings;
std::array<std::atomic<uint32_t>, PairKeys> PairDecisions{};
// Bit 31: decided; bit 30: the map is not what decides (lines meet, or the triangles are not
// found whole). Else per found triangle 10 bits, the first lowest: its three lines (3 bits
// each, in the order found) and whether it is the second triangle.
constexpr uint32_t PairDecided = 1u << 31, PairNotByMap = 1u << 30;

// The graph lines of the two triangles: the first's three, then the second's other two, each
// from the point of the triangle that named it first.
struct TPairLines {
  int32_t A[5], B[5];
};

TPairLines PairLines(const int32_t (&second)[3]) {
  TPairLines lines{{0, 1, 2}, {1, 2, 0}};
  int32_t count = 3;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t a = second[k], b = second[(k + 1) % 3];
    bool known = false;
    for (int32_t j = 0; j < count; ++j)
      known = known || (lines.A[j] == a && lines.B[j] == b) || (lines.A[j] == b && lines.B[j] == a);
    if (!known) {
      lines.A[count] = a;
      lines.B[count] = b;
      ++count;
    }
  }
  return lines;
}

// Planes of a few triangles (mostly a fan or a strip of the mesh) are decided as pairs are: which
// whole triangles the map of the lines finds, and in which order, follows from the order of the
// points (by u, then v), which neighbours in it share u, the sides of every triple of points (a
// point on the line of two others included: which lies between the others follows from the
// order) and how the triangles name the points. Up to so many points and triangles (all that
// TriangulateUncrossed takes), so that the arrangement fits a key of twelve words; at most so
// many arrangements are kept.
constexpr int32_t FewPoints = 12, FewTriangles = static_cast<int32_t>(PairCheckTriangles);
constexpr size_t FewArrangements = 16384;

// Appends fields to the words of a key.
struct TKeyBits {
  std::array<uint64_t, 12>& Words;
  int32_t Used = 0;
  void Add(uint64_t value, int32_t bits) {
    const int32_t word = Used / 64, at = Used % 64;
    Words[static_cast<size_t>(word)] |= value << at;
    if (at + bits > 64) Words[static_cast<size_t>(word) + 1] |= value >> (64 - at);
    Used += bits;
  }
};

} // namespace

// What the map decided for an arrangement of a few triangles: per found triangle, in the order
// found, its three lines as the point indices that named each first, and the input triangle it
// is (its place in the plane's list). A decision is never changed once stored.
//
// Every worker starts on planes whose arrangements none has met yet, and stores hundreds of them
// in its first package while the others look theirs up: behind a lock, the lookups waited for
// each store, and the first packages took several times their own processor time. The table is
// open (linear probing) over slots that each get an entry once: a lookup reads without a lock,
// a store claims an empty slot with one atomic exchange. Where two workers store the same key at
// once, the first claim holds (their decisions are the same); the other's entry is dropped.
struct TTB_Triangulator_Implementation::TFewDecisions {
  struct TDecision {
    bool ByMap = false;
    uint8_t Count = 0;
    uint8_t Ends[FewTriangles][3][2] = {};
    uint8_t Source[FewTriangles] = {};
  };
  struct TEntry {
    TFewKey Key;
    TDecision Decision;
  };
  // Twice the arrangements kept: a lookup of a missing key ends at an empty slot soon.
  static constexpr size_t Slots = 2 * FewArrangements;
  static_assert(std::has_single_bit(Slots));

  ~TFewDecisions() { Clear(); }

  static size_t Hash(const TFewKey& key) {
    uint64_t h = 0;
    for (const uint64_t word : key.Words) h = (h ^ word) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return static_cast<size_t>(h ^ (h >> 32));
  }

  // A slot holds its entry's address with the top bits of the key's hash above it (addresses
  // take the lower 48 bits): a probe passes other keys' entries without reading them.
  static constexpr int AddressBits = 48;
  static uint64_t Tag(size_t hash) { return uint64_t{hash} >> AddressBits << AddressBits; }
  static const TEntry* EntryOf(uint64_t slot) {
    return reinterpret_cast<const TEntry*>(slot & ((uint64_t{1} << AddressBits) - 1));
  }

  const TDecision* Find(const TFewKey& key) const {
    const size_t hash = Hash(key);
    const uint64_t tag = Tag(hash);
    for (size_t at = hash & (Slots - 1);; at = (at + 1) & (Slots - 1)) {
      const uint64_t slot = Table[at].load(std::memory_order_acquire);
      if (slot == 0) return nullptr;
      if (Tag(slot) == tag && EntryOf(slot)->Key == key) return &EntryOf(slot)->Decision;
    }
  }

  // Stored unless the key is there already or the table holds as many arrangements as it keeps.
  void Store(const TFewKey& key, const TDecision& decision) {
    if (Stored.load(std::memory_order_relaxed) >= FewArrangements) return;
    std::unique_ptr<TEntry> made;
    const size_t hash = Hash(key);
    const uint64_t tag = Tag(hash);
    for (size_t at = hash & (Slots - 1);; at = (at + 1) & (Slots - 1)) {
      uint64_t slot = Table[at].load(std::memory_order_acquire);
      if (slot == 0) {
        if (!made) {
          if (Stored.fetch_add(1, std::memory_order_relaxed) >= FewArrangements) {
            Stored.fetch_sub(1, std::memory_order_relaxed);
            return;
          }
          made = std::make_unique<TEntry>(TEntry{key, decision});
        }
        const uint64_t filled = tag | reinterpret_cast<uintptr_t>(made.get());
        if (Table[at].compare_exchange_strong(slot, filled, std::memory_order_acq_rel)) {
          made.release();
          return;
        }
      }
      if (Tag(slot) == tag && EntryOf(slot)->Key == key) {
        if (made) Stored.fetch_sub(1, std::memory_order_relaxed);
        return;
      }
    }
  }

  // Only while no triangulator runs.
  void Clear() {
    for (std::atomic<uint64_t>& slot : Table) delete EntryOf(slot.exchange(0, std::memory_order_relaxed));
    Stored.store(0, std::memory_order_relaxed);
  }

  std::array<std::atomic<uint64_t>, Slots> Table{};
  std::atomic<size_t> Stored{0};
};

TTB_Triangulator_Implementation::TFewDecisions&
TTB_Triangulator_Implementation::SharedFewDecisions() {
  static TFewDecisions decisions;
  return decisions;
}

// What one plane's re-triangulation works in, kept from plane to plane: the graph, the sets and
// the lookup keep their tables and blocks, so that a plane of two triangles allocates nothing.
struct TTB_Triangulator_Implementation::TPlaneState {
  explicit TPlaneState(TNumberUniverse32& universe) : Graph(&universe, true) {}
  int32_t Plane = 0;
  int32_t Axis = 0;
  bool Reverse = false;
  TNUGraphContainer Graph;
  // The graph of planes of a few triangles that nothing crosses.
  TTB_GridGraphContainer GridGraph;
  TIntegerSetCollection Sets;
  // Used for planes of n >= 2 triangles.
  bool Covers = false;
  TTB_PlanarTriangulationLookup Lookup;
  // Per graph triangle, its coverage entry (n >= 2), and per graph line its line entry.
  std::vector<TTB_PlanarTriangulationLookup::TTriangleEntry*> Coverage;
  std::vector<TTB_PlanarTriangulationLookup::TLineEntry*> CoverageLines;
  // The graph points of the plane's scene vertices: searched in turn for a few triangles, by
  // the map for more.
  std::vector<std::pair<int32_t, int32_t>> FewVertices;
  std::unordered_map<int32_t, int32_t> ManyVertices;
  // The grid coordinates of the graph's vertex points, by point index (planes of a few
  // triangles).
  std::vector<std::array<int64_t, 2>> GridPoints;
  // The graph points of each triangle's corners (planes of a few triangles).
  std::vector<std::array<int32_t, 3>> Corners;
  // The crossing segments' ends: the edge each lies on (its vertices in ascending order) and
  // the plane crossing it there (none where not known), its triangulation point and its graph
  // point.
  struct TEndPoint {
    std::array<int32_t, 2> Edge;
    const TTB_Plane* Crossing;
    int32_t Point;
    int32_t Index;
  };
  std::vector<TEndPoint> EndPoints;
  // The graph triangles, as their lines, of a plane of triangles apart.
  std::vector<std::array<int32_t, 3>> WholeTriangles;
  std::vector<int32_t> WholeSources;
  // The last plane's triangles were emitted as WholeTriangles found them in the map of their
  // lines alone.
  bool FoundWhole = false;
  // The single triangle's source and signed weight (n = 1).
  int32_t SingleSource = -2;
  int32_t SingleWeight = 0;

  // Set for a new plane: projected along its dominant normal axis.
  void Start(int32_t plane, const TTB_Plane& record) {
    Plane = plane;
    Axis = TB_DominantAxis(record.Nx, record.Ny, record.Nz);
    Reverse = NormalComponent(record, Axis) < 0;
    Covers = false;
    SingleSource = -2;
    SingleWeight = 0;
  }
};

TTB_Triangulator_Implementation::TTB_Triangulator_Implementation(TTB_Triangulation& triangulation,
                                                                 TNumberUniverse32& universe)
    : TTB_Triangulator(triangulation),
      OwnMap(std::make_unique<TTB_IntersectionMap>(triangulation.GetContainer(),
                                                   triangulation.GetScene())),
      Map(*OwnMap), Universe(universe),
      Sweep(std::make_unique<TTB_NULineSegmentIntersection>(&universe, IdleSets, -1, *this)),
      Tria(std::make_unique<TNUSeidelTria>(&universe)),
      GridTria(std::make_unique<TTB_GridSeidelTria>()),
      State(std::make_unique<TPlaneState>(universe)) {
  Tria->SetRandomOrder(false);
}

TTB_Triangulator_Implementation::TTB_Triangulator_Implementation(TTB_Triangulation& triangulation,
                                                                 TNumberUniverse32& universe,
                                                                 const TTB_IntersectionMap& map)
    : TTB_Triangulator(triangulation), Map(map), Universe(universe),
      Sweep(std::make_unique<TTB_NULineSegmentIntersection>(&universe, IdleSets, -1, *this)),
      Tria(std::make_unique<TNUSeidelTria>(&universe)),
      GridTria(std::make_unique<TTB_GridSeidelTria>()),
      State(std::make_unique<TPlaneState>(universe)) {
  Tria->SetRandomOrder(false);
}

TTB_Triangulator_Implementation::~TTB_Triangulator_Implementation() = default;

namespace {

int32_t SignedWeight(const TTB_Scene& scene, const TTB_SceneTriangle& t) {
  const int32_t w = scene.GetTriangleWeight(scene.GetTriangleIndex(t));
  return scene.IsCanonicallyOriented(t) ? w : -w;
}

} // namespace

void TTB_Triangulator_Implementation::AddProjectedPoint(TPlaneState& state,
                                                        const TTB_ThreePlanePoint& planes,
                                                        int32_t tag, int32_t& index) {
  // Projected into the numbers the graph keeps, unless it holds the point already.
  TNUNumber x, y;
  Universe.InitRational(x.Exact);
  Universe.InitRational(y.Exact);
  Triangulation->GetInterface().GetProjectedPoint(planes, state.Axis, x.Exact, y.Exact);
  Universe.ReduceRational(x.Exact);
  Universe.ReduceRational(y.Exact);
  x.Approximation = Universe.RationalToFloat(x.Exact);
  y.Approximation = Universe.RationalToFloat(y.Exact);
  bool wasNew = false;
  index = state.Graph.AddPoint(x, y, tag, &wasNew);
  if (!wasNew) {
    Universe.ReleaseRational(x.Exact);
    Universe.ReleaseRational(y.Exact);
  }
}

void TTB_Triangulator_Implementation::AddGridPoint(TPlaneState& state, int32_t u, int32_t v,
                                                   int32_t tag, int32_t& index) {
  // Whole numbers are in lowest terms, and their doubles are exact.
  TNUNumber x, y;
  Universe.InitRational(x.Exact);
  Universe.InitRational(y.Exact);
  Universe.SetRational(x.Exact, u, 1);
  Universe.SetRational(y.Exact, v, 1);
  x.Approximation = u;
  y.Approximation = v;
  bool wasNew = false;
  index = state.Graph.AddPoint(x, y, tag, &wasNew);
  if (!wasNew) {
    Universe.ReleaseRational(x.Exact);
    Universe.ReleaseRational(y.Exact);
    throw ETBException(16);
  }
}

void TTB_Triangulator_Implementation::TriangulatePlane(int32_t plane) {
  const TTB_Scene& scene = Triangulation->GetScene();
  // The plane's triangles by index first, a package's read where they lie (a plane's follow one
  // another there): most planes hold one triangle, whose record is read where it is used
  // instead of being copied in whole from the narrower stores that made it, a copy the
  // processor waits for.
  const int32_t* first;
  const int32_t* last;
  if (Package != nullptr) {
    const int32_t* const begin = Package->Triangles;
    const int32_t* const end = begin + Package->TriangleCount;
    const auto planeOf = [&](const int32_t* t) { return scene.GetTrianglePlane(*t); };
    // The planes come in ascending order: on from where the last one ended, mostly at the
    // plane's first triangle.
    const int32_t* t = PackageCursor;
    int32_t at = CursorPlane;
    if (at != plane || plane <= LastPlane) {
      if (t != begin && (CursorPlane < 0 || plane <= LastPlane)) {
        if (planeOf(t - 1) >= plane)
          t = std::lower_bound(begin, end, plane, [&](int32_t triangle, int32_t p) {
            return scene.GetTrianglePlane(triangle) < p;
          });
        CursorPlane = -1;
      }
      at = t != end ? (CursorPlane >= 0 ? CursorPlane : planeOf(t)) : -1;
      while (t != end && at < plane) {
        ++t;
        at = t != end ? planeOf(t) : -1;
      }
    }
    first = t;
    while (t != end && at == plane) {
      ++t;
      at = t != end ? planeOf(t) : -1;
    }
    last = t;
    PackageCursor = t;
    CursorPlane = at;
    LastPlane = plane;
  } else {
    std::vector<int32_t>& ids = PlaneTriangleIds;
    ids.clear();
    // A plane holds at most every triangle of the scene: a chain that runs on is broken.
    TWalkBound bound("the walk through a plane's triangles",
                     static_cast<size_t>(scene.GetTriangleCount()));
    for (int32_t t = scene.GetFirstTriangleOfPlane(plane); t >= 0; t = scene.GetNextTriangleOfPlane(t)) {
      bound.Step();
      ids.push_back(t);
    }
    first = ids.data();
    last = first + ids.size();
  }
  if (first == last) return;

  if (last - first == 1 && !Map.HasIntersections(plane)) {
    TriangulateUncrossedTriangle(*first);
    return;
  }
  TriangulateGathered(plane, first, last);
}

void TTB_Triangulator_Implementation::TriangulatePlanes(int32_t first, int32_t last) {
  if (Package == nullptr) {
    for (int32_t plane = first; plane <= last; ++plane) TriangulatePlane(plane);
    return;
  }
  if (first > last) return;
  const TTB_Scene& scene = Triangulation->GetScene();
  const int32_t* const begin = Package->Triangles;
  const int32_t* const end = begin + Package->TriangleCount;
  const int32_t* t = std::lower_bound(begin, end, first, [&](int32_t triangle, int32_t p) {
    return scene.GetTrianglePlane(triangle) < p;
  });
  int32_t at = t != end ? scene.GetTrianglePlane(*t) : -1;
  while (t != end && at <= last) {
    const int32_t plane = at;
    const int32_t* const run = t;
    do {
      ++t;
      at = t != end ? scene.GetTrianglePlane(*t) : -1;
    } while (t != end && at == plane);
    if (t - run == 1 && !Map.HasIntersections(plane))
      TriangulateUncrossedTriangle(*run);
    else
      TriangulateGathered(plane, run, t);
  }
  // Where TriangulatePlane(last) leaves the cursor.
  PackageCursor = t;
  CursorPlane = at;
  LastPlane = last;
}

void TTB_Triangulator_Implementation::TriangulateGathered(int32_t plane, const int32_t* first,
                                                          const int32_t* last) {
  const TTB_Scene& scene = Triangulation->GetScene();
  std::vector<TTB_SceneTriangle>& triangles = PlaneTriangles;
  triangles.clear();
  for (const int32_t* id = first; id != last; ++id) triangles.push_back(scene.GetTriangle(*id));
  if (triangles.size() <= PairCheckTriangles && !Map.HasIntersections(plane)) {
    int32_t key = -1;
    if (triangles.size() == 2 && UsePairDecisions && TriangulatePair(*State, plane, key)) return;
    // Pairs go to the pair decisions; those without an arrangement there (no common edge) and
    // larger planes to the decisions of a few triangles.
    TFewKey few;
    if (UseFewDecisions && (triangles.size() >= 3 || (UsePairDecisions && key < 0)) &&
        TriangulateFew(*State, plane, few))
      return;
    const bool done = TriangulateUncrossed(*State, plane);
    if (key >= 0) RememberPair(*State, key, done);
    if (few.Valid) RememberFew(*State, few, done);
    if (done) return;
  }

  TPlaneState& state = *State;
  state.Start(plane, scene.GetPlane(plane));
  const int32_t u = (state.Axis + 1) % 3, v = (state.Axis + 2) % 3;
  // The graph is emptied for the next plane on every exit, its numbers given back.
  struct TGraphGuard {
    TTB_Triangulator_Implementation& Owner;
    TPlaneState& State;
    ~TGraphGuard() {
      Owner.ReleaseGraphNumbers(State.Graph);
      State.Graph.Clear();
      State.Sets.Clear();
    }
  } guard{*this, state};

  const bool fewVertices = triangles.size() <= 8;
  state.FewVertices.clear();
  state.ManyVertices.clear();
  const bool pairCheck = triangles.size() <= PairCheckTriangles && !Map.HasIntersections(plane);
  state.GridPoints.clear();
  const auto findVertex = [&](int32_t vertex) {
    if (fewVertices) {
      for (const auto& [known, index] : state.FewVertices)
        if (known == vertex) return index;
      return -1;
    }
    const auto found = state.ManyVertices.find(vertex);
    return found != state.ManyVertices.end() ? found->second : -1;
  };
  int32_t uMin = INT32_MAX, vMin = INT32_MAX, uMax = INT32_MIN, vMax = INT32_MIN;

  for (const TTB_SceneTriangle& t : triangles) {
    int32_t corner[3];
    for (int32_t k = 0; k < 3; ++k) {
      if (const int32_t found = findVertex(t.Corners[k]); found >= 0) {
        corner[k] = found;
        continue;
      }
      const TTB_Point& p = scene.GetVertex(t.Corners[k]);
      const int32_t pu = Component(p, u), pv = Component(p, v);
      AddGridPoint(state, pu, pv, Triangulation->GetVertexPointId(t.Corners[k]), corner[k]);
      if (pairCheck) {
        state.GridPoints.resize(
            std::max(state.GridPoints.size(), static_cast<size_t>(corner[k]) + 1));
        state.GridPoints[static_cast<size_t>(corner[k])] = {pu, pv};
      }
      if (fewVertices)
        state.FewVertices.emplace_back(t.Corners[k], corner[k]);
      else
        state.ManyVertices.emplace(t.Corners[k], corner[k]);
      uMin = std::min(uMin, pu);
      uMax = std::max(uMax, pu);
      vMin = std::min(vMin, pv);
      vMax = std::max(vMax, pv);
    }
    const TTB_SceneTriangleLinks links = EdgePlanes(t);
    for (int32_t k = 0; k < 3; ++k) {
      if (corner[k] == corner[(k + 1) % 3]) continue;
      const int32_t line =
          state.Graph.AddLine(corner[k], corner[(k + 1) % 3], links.EdgePlanes[k]);
      state.Sets.Add(line, scene.GetTriangleIndex(t));
    }
  }

  std::vector<const TTB_IntersectionRecord*>& records = PlaneRecords;
  records.clear();
  Map.GetIntersections(plane, records);
  // Most ends are the ends of two segments. Every end lies on an edge of one of its record's two
  // triangles where the other one's plane crosses the edge: it is that plane's point on the line
  // through the edge's two vertices, whichever record names it (the other mesh's triangles on
  // both sides of the edge, or the plane's triangles on both sides of a diagonal). An end on the
  // same edge and plane as one before takes that one's graph point without being worked out,
  // looked up and projected again; an end that the triangulation knows by its id takes its
  // graph point too.
  std::vector<TPlaneState::TEndPoint>& ends = state.EndPoints;
  ends.clear();
  const size_t keptEnds = UseKnownEnds ? MaxEndPoints : 0;
  const bool earlierEnds = UseEarlierEnds;
  if (EarlierOwner != Triangulation) {
    ForgetEarlierEnds();
    EarlierOwner = Triangulation;
  }
  for (const TTB_IntersectionRecord* r : records) {
    const TTB_SceneTriangle lower = scene.GetTriangle(r->LowerTriangle);
    const TTB_SceneTriangle higher = scene.GetTriangle(r->HigherTriangle);
    int32_t end[2];
    const uint8_t ids[2] = {r->FirstEnd, r->SecondEnd};
    for (int32_t k = 0; k < 2; ++k) {
      // Edges 0-2 are the lower triangle's, crossed by the higher one's plane; 3-5 the reverse.
      TPlaneState::TEndPoint key{{-1, -1}, nullptr, -1, -1};
      if (ids[k] <= 5) {
        const bool ofLower = ids[k] <= 2;
        const TTB_SceneTriangle& on = ofLower ? lower : higher;
        const int32_t edge = ids[k] % 3;
        const int32_t a = on.Corners[edge], b = on.Corners[(edge + 1) % 3];
        if (a != b) {
          key.Edge = {std::min(a, b), std::max(a, b)};
          key.Crossing = &scene.GetPlane(ofLower ? higher.Plane : lower.Plane);
        }
      }
      auto known = std::find_if(ends.begin(), ends.end(), [&](const TPlaneState::TEndPoint& e) {
        return key.Crossing != nullptr && e.Crossing == key.Crossing && e.Edge == key.Edge;
      });
      if (known != ends.end()) {
        ++KnownEndsTaken;
      } else {
        const TTB_ThreePlanePoint planes = EndPointPlanes(lower, higher, ids[k]);
        // The same edge's line meets the same plane in one point, whichever triangle names it.
        int32_t point = -1;
        if (earlierEnds && key.Crossing != nullptr) point = FindEarlierEnd(key.Edge, key.Crossing);
        if (point >= 0) {
          ++EarlierEndsTaken;
        } else {
          point = Triangulation->AddPoint(planes);
          if (earlierEnds && key.Crossing != nullptr) KeepEarlierEnd(key.Edge, key.Crossing, point);
        }
        known = std::find_if(ends.begin(), ends.end(),
                             [point](const TPlaneState::TEndPoint& e) { return e.Point == point; });
        if (known == ends.end()) {
          AddProjectedPoint(state, planes, point, end[k]);
          key.Point = point;
          key.Index = end[k];
          if (ends.size() < keptEnds) ends.push_back(key);
          continue;
        }
        // Known by its id: by this edge and plane too from now on.
        if (ends.size() < keptEnds && key.Crossing != nullptr) {
          key.Point = known->Point;
          key.Index = known->Index;
          ends.push_back(key);
          known = ends.end() - 1;
        }
      }
      end[k] = known->Index;
    }
    if (end[0] == end[1]) continue;
    const int32_t otherPlane = lower.Plane == plane ? higher.Plane : lower.Plane;
    state.Graph.AddLine(end[0], end[1], otherPlane);
  }

  // A plane of a few triangles that nothing crosses is mostly a patch of the mesh whose
  // triangles meet at common corners and edges only: the sweep would find nothing to split.
  const bool split = !pairCheck || AnyLinesMeet(state.Graph, state.GridPoints);
  const size_t n = triangles.size();
  if (n >= 2) AddFrame(state, uMin - 1, vMin - 1, uMax + 1, vMax + 1);
  SplitAndTriangulate(state, split);
  if (n == 1) {
    state.SingleSource = scene.GetTriangleIndex(triangles[0]);
    state.SingleWeight = SignedWeight(scene, triangles[0]);
  } else {
    BuildCoverage(state, state.Graph);
  }
  EmitTriangles(state, state.Graph);
}

bool TTB_Triangulator_Implementation::TriangulateUncrossed(TPlaneState& state, int32_t plane) {
  const TTB_Scene& scene = Triangulation->GetScene();
  const std::vector<TTB_SceneTriangle>& triangles = PlaneTriangles;
  TTB_GridGraphContainer& graph = state.GridGraph;
  // The graph and the sets are emptied for the next plane on every exit.
  struct TGuard {
    TTB_GridSeidelTria& Tria;
    TTB_GridGraphContainer& Graph;
    TIntegerSetCollection& Sets;
    ~TGuard() {
      Tria.AssignGraph(nullptr);
      Graph.Clear();
      Sets.Clear();
    }
  } guard{*GridTria, graph, state.Sets};

  state.Start(plane, scene.GetPlane(plane));
  state.FoundWhole = false;
  const int32_t u = (state.Axis + 1) % 3, v = (state.Axis + 2) % 3;
  // A grid point must be new to the graph, as in the rational graph.
  const auto addPoint = [&graph](int32_t pu, int32_t pv, int32_t tag) {
    bool wasNew = false;
    const int32_t index = graph.AddPoint(pu, pv, tag, &wasNew);
    if (!wasNew) throw ETBException(16);
    return index;
  };
  std::vector<std::pair<int32_t, int32_t>>& vertices = state.FewVertices;
  vertices.clear();
  state.GridPoints.clear();
  state.Corners.clear();
  // Triangles with a corner twice have fewer lines: their coverage is left to the lookup.
  bool proper = true;
  int32_t uMin = INT32_MAX, vMin = INT32_MAX, uMax = INT32_MIN, vMax = INT32_MIN;
  for (const TTB_SceneTriangle& t : triangles) {
    int32_t corner[3];
    for (int32_t k = 0; k < 3; ++k) {
      const auto known = std::find_if(vertices.begin(), vertices.end(),
                                      [&](const auto& entry) { return entry.first == t.Corners[k]; });
      if (known != vertices.end()) {
        corner[k] = known->second;
        continue;
      }
      const TTB_Point& p = scene.GetVertex(t.Corners[k]);
      const int32_t pu = Component(p, u), pv = Component(p, v);
      corner[k] = addPoint(pu, pv, Triangulation->GetVertexPointId(t.Corners[k]));
      state.GridPoints.resize(
          std::max(state.GridPoints.size(), static_cast<size_t>(corner[k]) + 1));
      state.GridPoints[static_cast<size_t>(corner[k])] = {pu, pv};
      vertices.emplace_back(t.Corners[k], corner[k]);
      uMin = std::min(uMin, pu);
      uMax = std::max(uMax, pu);
      vMin = std::min(vMin, pv);
      vMax = std::max(vMax, pv);
    }
    state.Corners.push_back({corner[0], corner[1], corner[2]});
    const TTB_SceneTriangleLinks links = EdgePlanes(t);
    for (int32_t k = 0; k < 3; ++k) {
      if (corner[k] == corner[(k + 1) % 3]) {
        proper = false;
        continue;
      }
      const int32_t line = graph.AddLine(corner[k], corner[(k + 1) % 3], links.EdgePlanes[k]);
      state.Sets.Add(line, scene.GetTriangleIndex(t));
    }
  }
  // Lines that meet need the sweep on the rational graph.
  if (AnyLinesMeet(graph, state.GridPoints)) return false;
  const bool apart = proper && NoneInsideAnother(state.Corners, state.GridPoints);

  // The frame, as AddFrame draws it.
  const auto addFrame = [&] {
    const int32_t frame[4][2] = {
        {uMin - 1, vMin - 1}, {uMax + 1, vMin - 1}, {uMax + 1, vMax + 1}, {uMin - 1, vMax + 1}};
    int32_t index[4];
    for (int32_t k = 0; k < 4; ++k) index[k] = addPoint(frame[k][0], frame[k][1], -2);
    for (int32_t k = 0; k < 4; ++k)
      if (index[k] != index[(k + 1) % 4]) graph.AddLine(index[k], index[(k + 1) % 4], -1);
  };
  if (!apart) {
    addFrame();
    GridTria->AssignGraph(&graph);
    GridTria->Triangulate();
    BuildCoverage(state, graph);
    EmitTriangles(state, graph);
    return true;
  }

  // Each input triangle is a face of three lines with no point inside: the trapezoidal map of
  // the triangles' lines holds it whole, as the map with the frame does (the frame's points and
  // lines come last and cross only trapezoids outside them), and the diagonals and triangles
  // around them are not needed, unless a triangle is not found so.
  GridTria->AssignGraph(&graph);
  GridTria->ThreadLines();
  std::vector<std::array<int32_t, 3>>& found = state.WholeTriangles;
  found.clear();
  std::vector<int32_t>& sources = state.WholeSources;
  sources.clear();
  GridTria->ForEachWholeTriangle([&](int32_t a, int32_t b, int32_t c) {
    if (const int32_t source = CommonSource(state, a, b, c); source >= 0) {
      found.push_back({a, b, c});
      sources.push_back(source);
    }
  });
  std::sort(sources.begin(), sources.end());
  if (found.size() != triangles.size() ||
      std::adjacent_find(sources.begin(), sources.end()) != sources.end()) {
    GridTria->AssignGraph(nullptr);
    addFrame();
    GridTria->AssignGraph(&graph);
    GridTria->Triangulate();
    found.clear();
    for (int32_t i = 0; i < graph.TriangleCount; ++i) {
      const TGCTriangle& t = *graph.Triangles[i];
      found.push_back({t.LineA, t.LineB, t.LineC});
    }
  } else {
    state.FoundWhole = true;
  }
  EmitApartTriangles(state, graph, found);
  return true;
}

int32_t TTB_Triangulator_Implementation::CommonSource(TPlaneState& state, int32_t a, int32_t b,
                                                      int32_t c) {
  const TIntegerSetCollection::TSet* sets[3] = {state.Sets.GetSet(a, false),
                                                state.Sets.GetSet(b, false),
                                                state.Sets.GetSet(c, false)};
  if (sets[0] == nullptr || sets[1] == nullptr || sets[2] == nullptr) return -1;
  const auto has = [](const TIntegerSetCollection::TSet& set, int32_t value) {
    return std::find(set.begin(), set.end(), value) != set.end();
  };
  int32_t source = -1;
  for (const int32_t value : *sets[0])
    if (has(*sets[1], value) && has(*sets[2], value)) source = value;
  return source;
}

namespace {

// The triangulation's edges of a graph triangle's three lines, each added in turn; false when
// an end of one has no point in the triangulation.
template <class TGraph>
bool AddLineEdges(TTB_Triangulation& triangulation, const TGraph& graph, const int32_t* lines,
                  int32_t (&e)[3]) {
  for (int32_t k = 0; k < 3; ++k) {
    e[k] = -1;
    const TGCLine& l = *graph.Lines[lines[k]].Line;
    const int32_t a = graph.GetPointTag(l.PointA), b = graph.GetPointTag(l.PointB);
    if (a >= 0 && b >= 0) e[k] = triangulation.AddEdge(a, b);
  }
  return e[0] >= 0 && e[1] >= 0 && e[2] >= 0;
}

// The triangle of the edges, turned round where the plane's projection reverses it.
TTB_TriangulationTriangle* AddOrientedTriangle(TTB_Triangulation& triangulation, bool reverse,
                                               const int32_t (&e)[3], int32_t source) {
  return reverse ? triangulation.AddTriangle(e[2], e[1], e[0], source)
                 : triangulation.AddTriangle(e[0], e[1], e[2], source);
}

} // namespace

void TTB_Triangulator_Implementation::EmitApartTriangles(
    TPlaneState& state, const TTB_GridGraphContainer& graph,
    const std::vector<std::array<int32_t, 3>>& graphTriangles) {
  // Each input triangle is a face of the graph and the graph triangle that fills it: the one
  // whose three lines are all its edges. The rest lie outside every input triangle. Emitted as
  // EmitTriangles emits what the lookup finds covered.
  const TTB_Scene& scene = Triangulation->GetScene();
  for (const std::array<int32_t, 3>& lines : graphTriangles) {
    const int32_t source = CommonSource(state, lines[0], lines[1], lines[2]);
    if (source < 0) continue;
    int32_t e[3];
    if (!AddLineEdges(*Triangulation, graph, lines.data(), e)) continue;
    TTB_TriangulationTriangle* added = AddOrientedTriangle(*Triangulation, state.Reverse, e, source);
    added->Weight = SignedWeight(scene, scene.GetTriangle(source));
  }
}

bool TTB_Triangulator_Implementation::TriangulatePair(TPlaneState& state, int32_t plane,
                                                      int32_t& key) {
  key = -1;
  const TTB_Scene& scene = Triangulation->GetScene();
  const TTB_SceneTriangle& first = PlaneTriangles[0];
  const TTB_SceneTriangle& second = PlaneTriangles[1];
  // The graph's points: the first triangle's corners, then the second's other one.
  int32_t vertex[4] = {first.Corners[0], first.Corners[1], first.Corners[2], -1};
  if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[2] == vertex[0]) return false;
  int32_t names[3];
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t c = second.Corners[k];
    names[k] = c == vertex[0] ? 0 : c == vertex[1] ? 1 : c == vertex[2] ? 2 : 3;
    if (names[k] == 3) {
      if (vertex[3] >= 0 && vertex[3] != c) return false;
      vertex[3] = c;
    }
  }
  // One new corner, the other two distinct: a common edge.
  const int32_t newAt = names[0] == 3 ? 0 : names[1] == 3 ? 1 : names[2] == 3 ? 2 : -1;
  if (newAt < 0) return false;
  const int32_t x = names[(newAt + 1) % 3], y = names[(newAt + 2) % 3];
  if (x == 3 || y == 3 || x == y) return false;
  const int32_t naming = newAt * 6 + x * 2 + (y > x ? y - 1 : y);

  state.Start(plane, scene.GetPlane(plane));
  const int32_t u = (state.Axis + 1) % 3, v = (state.Axis + 2) % 3;
  TGridPoint q[4];
  for (int32_t i = 0; i < 4; ++i) {
    const TTB_Point& p = scene.GetVertex(vertex[i]);
    q[i] = {Component(p, u), Component(p, v)};
  }
  // The points by u, then v (none equal), as the map compares them.
  int32_t order[4] = {0, 1, 2, 3};
  for (int32_t i = 1; i < 4; ++i)
    for (int32_t j = i; j > 0 && q[order[j]] < q[order[j - 1]]; --j)
      std::swap(order[j], order[j - 1]);
  int32_t rank = 0, vertical = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (q[order[i]] == q[order[i + 1]]) return false;
    if (q[order[i]][0] == q[order[i + 1]][0]) vertical |= 1 << i;
    int32_t smaller = 0;
    for (int32_t j = i + 1; j < 4; ++j) smaller += order[j] < order[i];
    rank = rank * (4 - i) + smaller;
  }
  int32_t sides = 0;
  const int32_t triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t side = GridSide(q[triples[i][0]], q[triples[i][1]], q[triples[i][2]]);
    if (side == 0) return false;
    if (side > 0) sides |= 1 << i;
  }
  key = ((rank * 8 + vertical) * 16 + sides) * PairNamings + naming;
  const uint32_t decision = PairDecisions[static_cast<size_t>(key)].load(std::memory_order_relaxed);
  if (!(decision & PairDecided) || (decision & PairNotByMap)) return false;
  key = -1;

  // Emitted as EmitApartTriangles emits the triangles found.
  const TPairLines lines = PairLines(names);
  int32_t tag[4];
  for (int32_t i = 0; i < 4; ++i) tag[i] = Triangulation->GetVertexPointId(vertex[i]);
  for (int32_t f = 0; f < 2; ++f) {
    const uint32_t found = decision >> (10 * f);
    int32_t e[3];
    for (int32_t k = 0; k < 3; ++k) {
      const auto line = static_cast<int32_t>((found >> (3 * k)) & 7);
      e[k] = Triangulation->AddEdge(tag[lines.A[line]], tag[lines.B[line]]);
    }
    const TTB_SceneTriangle& source = PlaneTriangles[(found >> 9) & 1];
    TTB_TriangulationTriangle* added =
        AddOrientedTriangle(*Triangulation, state.Reverse, e, scene.GetTriangleIndex(source));
    added->Weight = SignedWeight(scene, source);
  }
  ++PairDecisionsTaken;
  return true;
}

void TTB_Triangulator_Implementation::RememberPair(const TPlaneState& state, int32_t key,
                                                   bool done) {
  uint32_t decision = PairDecided | PairNotByMap;
  if (done && state.FoundWhole && state.WholeTriangles.size() == 2) {
    decision = PairDecided;
    for (size_t f = 0; f < 2; ++f) {
      const std::array<int32_t, 3>& lines = state.WholeTriangles[f];
      uint32_t found = 0;
      bool ofFirst = true;
      for (int32_t k = 0; k < 3; ++k) {
        if (lines[k] < 0 || lines[k] > 4) return;
        found |= static_cast<uint32_t>(lines[k]) << (3 * k);
        ofFirst = ofFirst && lines[k] < 3;
      }
      decision |= (found | (ofFirst ? 0u : 1u << 9)) << (10 * f);
    }
  }
  PairDecisions[static_cast<size_t>(key)].store(decision, std::memory_order_relaxed);
}

bool TTB_Triangulator_Implementation::TriangulateFew(TPlaneState& state, int32_t plane,
                                                     TFewKey& key) {
  key = TFewKey{};
  const std::vector<TTB_SceneTriangle>& triangles = PlaneTriangles;
  const auto n = static_cast<int32_t>(triangles.size());
  if (n > FewTriangles) return false;
  // The graph's points as TriangulateUncrossed numbers them: the corners in turn, each new
  // vertex the next.
  int32_t vertex[FewPoints];
  int32_t count = 0;
  TKeyBits bits{key.Words};
  bits.Add(static_cast<uint64_t>(n), 5);
  for (int32_t i = 0; i < n; ++i) {
    int32_t corner[3];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t c = triangles[static_cast<size_t>(i)].Corners[k];
      int32_t j = 0;
      while (j < count && vertex[j] != c) ++j;
      if (j == count) {
        if (count == FewPoints) return false;
        vertex[count++] = c;
      }
      corner[k] = j;
      bits.Add(static_cast<uint64_t>(j), 4);
    }
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) return false;
  }

  const TTB_Scene& scene = Triangulation->GetScene();
  state.Start(plane, scene.GetPlane(plane));
  const int32_t u = (state.Axis + 1) % 3, v = (state.Axis + 2) % 3;
  TGridPoint q[FewPoints];
  for (int32_t i = 0; i < count; ++i) {
    const TTB_Point& p = scene.GetVertex(vertex[i]);
    q[i] = {Component(p, u), Component(p, v)};
  }
  // The points by u, then v (none equal), as the map compares them.
  int32_t order[FewPoints];
  for (int32_t i = 0; i < count; ++i) {
    order[i] = i;
    for (int32_t j = i; j > 0 && q[order[j]] < q[order[j - 1]]; --j)
      std::swap(order[j], order[j - 1]);
  }
  for (int32_t i = 0; i < count; ++i) bits.Add(static_cast<uint64_t>(order[i]), 4);
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (q[order[i]] == q[order[i + 1]]) return false;
    bits.Add(q[order[i]][0] == q[order[i + 1]][0] ? 1 : 0, 1);
  }
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = a + 1; b < count; ++b)
      for (int32_t c = b + 1; c < count; ++c)
        bits.Add(static_cast<uint64_t>(GridSide(q[a], q[b], q[c]) + 1), 2);
  key.Valid = true;
  // Stored decisions stay where they are until forgotten (no triangulator runs then).
  const TFewDecisions::TDecision* stored = SharedFewDecisions().Find(key);
  if (stored == nullptr) return false;
  key.Valid = false;
  const TFewDecisions::TDecision& decision = *stored;
  if (!decision.ByMap) return false;

  // Emitted as EmitApartTriangles emits the triangles found.
  int32_t tag[FewPoints];
  for (int32_t i = 0; i < count; ++i) tag[i] = Triangulation->GetVertexPointId(vertex[i]);
  for (int32_t f = 0; f < decision.Count; ++f) {
    int32_t e[3];
    for (int32_t k = 0; k < 3; ++k)
      e[k] = Triangulation->AddEdge(tag[decision.Ends[f][k][0]], tag[decision.Ends[f][k][1]]);
    const TTB_SceneTriangle& source = triangles[decision.Source[f]];
    TTB_TriangulationTriangle* added =
        AddOrientedTriangle(*Triangulation, state.Reverse, e, scene.GetTriangleIndex(source));
    added->Weight = SignedWeight(scene, source);
  }
  ++FewDecisionsTaken;
  return true;
}

void TTB_Triangulator_Implementation::RememberFew(const TPlaneState& state, const TFewKey& key,
                                                  bool done) {
  TFewDecisions::TDecision decision;
  const size_t n = state.Corners.size();
  if (done && state.FoundWhole && state.WholeTriangles.size() == n && n <= FewTriangles) {
    // The graph's lines as its AddLine numbered them: each pair of points once, from the point
    // that named it first; and each triangle's three.
    std::array<std::array<int32_t, 2>, 3 * FewTriangles> lines{};
    std::array<std::array<int32_t, 3>, FewTriangles> own{};
    size_t lineCount = 0;
    for (size_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t a = state.Corners[i][static_cast<size_t>(k)];
        const int32_t b = state.Corners[i][static_cast<size_t>((k + 1) % 3)];
        size_t l = 0;
        while (l < lineCount && !((lines[l][0] == a && lines[l][1] == b) ||
                                  (lines[l][0] == b && lines[l][1] == a)))
          ++l;
        if (l == lineCount) lines[lineCount++] = {a, b};
        own[i][static_cast<size_t>(k)] = static_cast<int32_t>(l);
      }
    decision.ByMap = true;
    decision.Count = static_cast<uint8_t>(n);
    for (size_t f = 0; f < n && decision.ByMap; ++f) {
      std::array<int32_t, 3> found = state.WholeTriangles[f];
      for (size_t k = 0; k < 3; ++k) {
        if (found[k] < 0 || static_cast<size_t>(found[k]) >= lineCount) decision.ByMap = false;
        if (!decision.ByMap) break;
        for (size_t end = 0; end < 2; ++end)
          decision.Ends[f][k][end] = static_cast<uint8_t>(lines[static_cast<size_t>(found[k])][end]);
      }
      if (!decision.ByMap) break;
      std::sort(found.begin(), found.end());
      int32_t source = -1;
      for (size_t i = 0; i < n; ++i) {
        std::array<int32_t, 3> sorted = own[i];
        std::sort(sorted.begin(), sorted.end());
        if (sorted == found) source = source < 0 ? static_cast<int32_t>(i) : -2;
      }
      if (source < 0) decision.ByMap = false;
      decision.Source[f] = static_cast<uint8_t>(std::max(source, 0));
    }
  }
  SharedFewDecisions().Store(key, decision);
}

void TTB_Triangulator_Implementation::ForgetFewDecisions() {
  SharedFewDecisions().Clear();
}

void TTB_Triangulator_Implementation::SetRecordedSides(bool use) { Sweep->UseRecords = use; }

int64_t TTB_Triangulator_Implementation::GetRecordedSides() const { return Sweep->RecordedSides; }

void TTB_Triangulator_Implementation::ForgetPairDecisions() {
  for (std::atomic<uint32_t>& decision : PairDecisions)
    decision.store(0, std::memory_order_relaxed);
}

TTB_SceneTriangleLinks TTB_Triangulator_Implementation::EdgePlanes(
    const TTB_SceneTriangle& triangle) const {
  const TTB_Scene& scene = Triangulation->GetScene();
  if (Package == nullptr) {
    TTB_SceneTriangleLinks links;
    for (int32_t k = 0; k < 3; ++k) links.EdgePlanes[k] = scene.GetEdgePlane(triangle, k);
    return links;
  }
  const int32_t index = scene.GetTriangleIndex(triangle);
  const std::vector<int32_t>& linked = Package->LinkedTriangles;
  const auto at = std::lower_bound(linked.begin(), linked.end(), index);
  if (at == linked.end() || *at != index) throw EKorvane("edge planes of a triangle not copied");
  return Package->Links[static_cast<size_t>(at - linked.begin())];
}

int32_t TTB_Triangulator_Implementation::EdgePlane(const TTB_SceneTriangle& triangle,
                                                   int32_t edge) const {
  return EdgePlanes(triangle).EdgePlanes[edge];
}

TTB_ThreePlanePoint TTB_Triangulator_Implementation::EndPointPlanes(
    const TTB_SceneTriangle& lower, const TTB_SceneTriangle& higher, int32_t edgeId) const {
  const TTB_Scene& scene = Triangulation->GetScene();
  if (Package == nullptr) return scene.GetEndPointPlanes(lower, higher, edgeId);
  if (lower.Plane == higher.Plane) throw ETBException(13);
  int32_t edgePlane;
  if (edgeId >= 0 && edgeId <= 2)
    edgePlane = EdgePlane(lower, edgeId);
  else if (edgeId >= 3 && edgeId <= 5)
    edgePlane = EdgePlane(higher, edgeId - 3);
  else
    throw ETBException(11);
  return {&scene.GetPlane(lower.Plane), &scene.GetPlane(higher.Plane), &scene.GetPlane(edgePlane)};
}

void TTB_Triangulator_Implementation::ForgetEarlierEnds() {
  EarlierEndsUsed = 0;
  // Slots are made with generation 0, which is never current.
  if (++EarlierGeneration == 0) {
    for (TEarlierEnd& e : EarlierEnds) e.Generation = 0;
    EarlierGeneration = 1;
  }
}

size_t TTB_Triangulator_Implementation::EarlierEndHome(const std::array<int32_t, 2>& edge,
                                                       const TTB_Plane* crossing) const {
  uint64_t h = (uint64_t{static_cast<uint32_t>(edge[0])} << 32) | static_cast<uint32_t>(edge[1]);
  h = (h ^ reinterpret_cast<uintptr_t>(crossing)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & (EarlierEnds.size() - 1);
}

int32_t TTB_Triangulator_Implementation::FindEarlierEnd(const std::array<int32_t, 2>& edge,
                                                        const TTB_Plane* crossing) const {
  if (EarlierEndsUsed == 0) return -1;
  const size_t mask = EarlierEnds.size() - 1;
  for (size_t at = EarlierEndHome(edge, crossing);; at = (at + 1) & mask) {
    const TEarlierEnd& e = EarlierEnds[at];
    if (e.Generation != EarlierGeneration) return -1;
    if (e.Crossing == crossing && e.Edge == edge) return e.Point;
  }
}

void TTB_Triangulator_Implementation::KeepEarlierEnd(const std::array<int32_t, 2>& edge,
                                                     const TTB_Plane* crossing, int32_t point) {
  // At most half full: a probe ends at an empty slot soon.
  if (2 * (EarlierEndsUsed + 1) > EarlierEnds.size()) {
    std::vector<TEarlierEnd> old = std::move(EarlierEnds);
    EarlierEnds.assign(std::max<size_t>(256, 2 * old.size()), TEarlierEnd{{-1, -1}, nullptr, -1, 0});
    EarlierEndsUsed = 0;
    for (const TEarlierEnd& e : old)
      if (e.Generation == EarlierGeneration) KeepEarlierEnd(e.Edge, e.Crossing, e.Point);
  }
  const size_t mask = EarlierEnds.size() - 1;
  size_t at = EarlierEndHome(edge, crossing);
  while (EarlierEnds[at].Generation == EarlierGeneration) at = (at + 1) & mask;
  EarlierEnds[at] = {edge, crossing, point, EarlierGeneration};
  ++EarlierEndsUsed;
}

void TTB_Triangulator_Implementation::AddFrame(TPlaneState& state, int32_t uMin, int32_t vMin,
                                               int32_t uMax, int32_t vMax) {
  const int32_t corners[4][2] = {{uMin, vMin}, {uMax, vMin}, {uMax, vMax}, {uMin, vMax}};
  int32_t index[4];
  for (int32_t k = 0; k < 4; ++k) AddGridPoint(state, corners[k][0], corners[k][1], -2, index[k]);
  for (int32_t k = 0; k < 4; ++k)
    if (index[k] != index[(k + 1) % 4]) state.Graph.AddLine(index[k], index[(k + 1) % 4], -1);
}

void TTB_Triangulator_Implementation::SplitAndTriangulate(TPlaneState& state, bool split) {
  // Both are left without a graph on every exit: the graph is emptied for the next plane.
  struct TDetach {
    TTB_NULineSegmentIntersection& Sweep;
    TNUSeidelTria& Tria;
    ~TDetach() {
      Sweep.AssignGraph(nullptr);
      Tria.AssignGraph(nullptr);
    }
  } detach{*Sweep, *Tria};
  if (split) {
    Sweep->SetPlane(state.Plane, state.Sets);
    Sweep->AssignGraph(&state.Graph);
    Sweep->FindIntersections();
    Sweep->Execute();
  }
  Tria->AssignGraph(&state.Graph);
  Tria->Triangulate();
}

template <class TGraph>
void TTB_Triangulator_Implementation::BuildCoverage(TPlaneState& state, const TGraph& graph) {
  TTB_PlanarTriangulationLookup& lookup = state.Lookup;
  lookup.Clear();
  state.Covers = true;
  std::vector<TTB_PlanarTriangulationLookup::TLineEntry*>& lines = state.CoverageLines;
  lines.assign(static_cast<size_t>(graph.LineCount), nullptr);
  for (int32_t i = 0; i < graph.LineCount; ++i) {
    if (!(graph.Lines[i].Used & 1)) continue;
    lines[i] = lookup.AddLine(i);
    if (const TIntegerSetCollection::TSet* set = state.Sets.GetSet(i, false))
      for (int32_t value : *set) lookup.AddLineValue(lines[i], value);
  }
  state.Coverage.clear();
  TTB_PlanarTriangulationLookup::TTriangleEntry* seed = nullptr;
  for (int32_t i = 0; i < graph.TriangleCount; ++i) {
    const TGCTriangle& t = *graph.Triangles[i];
    TTB_PlanarTriangulationLookup::TTriangleEntry* entry =
        lookup.AddTriangle(lines[t.LineA], lines[t.LineB], lines[t.LineC]);
    state.Coverage.push_back(entry);
    if (seed != nullptr) continue;
    for (int32_t line : {t.LineA, t.LineB, t.LineC}) {
      const TGCLine& l = *graph.Lines[line].Line;
      if (graph.GetPointTag(l.PointA) == -2 || graph.GetPointTag(l.PointB) == -2) seed = entry;
    }
  }
  if (seed != nullptr) lookup.Propagate(seed);
}

template <class TGraph>
void TTB_Triangulator_Implementation::EmitTriangles(TPlaneState& state, const TGraph& graph) {
  const TTB_Scene& scene = Triangulation->GetScene();
  for (int32_t i = 0; i < graph.TriangleCount; ++i) {
    if (state.Covers && !TTB_PlanarTriangulationLookup::IsCovered(state.Coverage[i])) continue;
    const TGCTriangle& t = *graph.Triangles[i];
    const int32_t lines[3] = {t.LineA, t.LineB, t.LineC};
    int32_t e[3];
    if (!AddLineEdges(*Triangulation, graph, lines, e)) continue;
    int32_t source = state.SingleSource, weight = state.SingleWeight;
    if (state.Covers) {
      const TTB_PlanarTriangulationLookup::TTriangleEntry* entry = state.Coverage[i];
      source = TTB_PlanarTriangulationLookup::GetMaxValue(entry);
      weight = 0;
      for (int32_t value : entry->Values) weight += SignedWeight(scene, scene.GetTriangle(value));
    }
    TTB_TriangulationTriangle* added = AddOrientedTriangle(*Triangulation, state.Reverse, e, source);
    added->Weight = weight;
  }
}

void TTB_Triangulator_Implementation::ReleaseGraphNumbers(TNUGraphContainer& graph) {
  for (int32_t i = 0; i < graph.PointCount; ++i)
    if (const auto& entry = graph.Points[i]; (entry.Used & 1) && entry.Point != nullptr) {
      Universe.ReleaseRational(entry.Point->X.Exact);
      Universe.ReleaseRational(entry.Point->Y.Exact);
    }
}

int32_t TTB_Triangulator_Implementation::CreateCrossingPoint(int32_t plane, int32_t planeA,
                                                             int32_t planeB) {
  // Frame lines (tag -1) lie outside every other line and are never crossed.
  if (planeA < 0 || planeB < 0) throw ETBException(15);
  const TTB_Scene& scene = Triangulation->GetScene();
  const TTB_ThreePlanePoint planes = {&scene.GetPlane(plane), &scene.GetPlane(planeA),
                                      &scene.GetPlane(planeB)};
  return Triangulation->AddPoint(planes);
}

TTB_NULineSegmentIntersection::TTB_NULineSegmentIntersection(
    TNumberUniverse32* universe, TIntegerSetCollection& sets, int32_t plane,
    TTB_Triangulator_Implementation& triangulator)
    : TNULineSegmentIntersection(universe), Sets(&sets), Plane(plane),
      Triangulator(triangulator) {}

int32_t TTB_NULineSegmentIntersection::GetIntersectionTag(int32_t i, int32_t j) {
  const TGraph& graph = *GetGraph();
  return Triangulator.CreateCrossingPoint(Plane, graph.GetLineTag(i), graph.GetLineTag(j));
}

int32_t TTB_NULineSegmentIntersection::PointLineSide(const TNUNumber& x, const TNUNumber& y,
                                                     int32_t line) {
  // The float test first, as the sweep's own: most points lie far from the line.
  const TLineData& data = Data(line);
  const double g = (y.Approximation - data.Left->Y.Approximation) *
                   (data.Right->X.Approximation - data.Left->X.Approximation);
  const double h = (x.Approximation - data.Left->X.Approximation) *
                   (data.Right->Y.Approximation - data.Left->Y.Approximation);
  if (std::fabs(g - h) > 2.0) return g > h ? 1 : -1;
  if (UseRecords && CurrentEvent != nullptr && &x == &CurrentEvent->X &&
      CurrentEvent->Index >= 0) {
    // An end of the line, as where the sweep takes out the lines ending at the event.
    if (CurrentEvent->Index == data.Left->Index || CurrentEvent->Index == data.Right->Index) {
      ++RecordedSides;
      return 0;
    }
    const TGraph& graph = *GetGraph();
    const int32_t point = graph.GetPointTag(CurrentEvent->Index);
    const int32_t second = graph.GetLineTag(line);
    if (point >= 0 && second >= 0 && Triangulator.RecordsPointOnPlane(point, second)) {
      ++RecordedSides;
      return 0;
    }
  }
  return TNULineSegmentIntersection::PointLineSide(x, y, line);
}

bool TTB_NULineSegmentIntersection::EndOnSupport(int32_t line, int32_t other) const {
  const TGraph& graph = *GetGraph();
  const int32_t second = graph.GetLineTag(other);
  if (second < 0) return false;
  for (const auto* end : {Data(line).Left, Data(line).Right})
    if (const int32_t point = graph.GetPointTag(end->Index);
        point >= 0 && Triangulator.RecordsPointOnPlane(point, second))
      return true;
  return false;
}

void TTB_NULineSegmentIntersection::IntersectLines(int32_t i, int32_t j) {
  if (UseRecords && (EndOnSupport(i, j) || EndOnSupport(j, i))) {
    ++RecordedSides;
    return;
  }
  TNULineSegmentIntersection::IntersectLines(i, j);
}

void TTB_NULineSegmentIntersection::BeforeLineSplit(int32_t line) {
  Sets->Replace(line, -1);
  Sets->Remove(line);
}

void TTB_NULineSegmentIntersection::AfterPieceAdded(int32_t line) {
  if (line >= 0) Sets->CopyInto(-1, line);
}
