// Winding numbers of the re-triangulated faces and the export of the selected ones.
#include "boolean3d/TB_WindingNumbers.h"

#include "boolean3d/TB_TriangulationExportMap.h"
#include "foundation/ProgressHandler.h"
#include "foundation/KorvaneException.h"
#include "foundation/ParallelParts.h"
#include "foundation/WalkBound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace {

int32_t Sign(__int128 x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

int32_t NormalComponent(const TTB_Plane& p, int32_t axis) {
  return axis == 0 ? p.Nx : (axis == 1 ? p.Ny : p.Nz);
}

// The order of two candidates by the signs g (a against r), h (b against r) and m (a against
// b); 0 where they cannot be ordered. Masks of m: 1 for -, 2 for 0, 4 for +.
struct TAngleRow {
  int8_t G, H;
  uint8_t M;
  int8_t O;
};
constexpr uint8_t MMinus = 1, MZero = 2, MPlus = 4, MAny = 7;
constexpr TAngleRow AngleRows[] = {
    {+1, -1, MAny, +1},
    {+1, 0, MMinus, +1},
    {+1, 0, MZero | MPlus, 0},
    {+1, +1, MMinus, +1},
    {+1, +1, MZero, 0},
    {+1, +1, MPlus, -1},
    {0, 0, MAny, 0},
    {0, -1, MMinus, +1},
    {0, -1, MZero | MPlus, 0},
    {0, +1, MMinus | MZero, 0},
    {0, +1, MPlus, -1},
    {-1, -1, MMinus, +1},
    {-1, -1, MZero, 0},
    {-1, -1, MPlus, -1},
    {-1, 0, MMinus | MZero, 0},
    {-1, 0, MPlus, -1},
    {-1, +1, MAny, -1},
};

// The numbers a face of weight w gets over an edge of two faces from the other one, which holds
// `from`: whether the two run the same way along the edge tells which side of it looks into
// the wedge behind the other's back.
TTB_WindingRecord Across(TTB_WindingRecord from, bool fromRuns, int32_t w, bool toRuns) {
  return fromRuns != toRuns ? TTB_WindingRecord{from.W2 - w, from.W2}
                            : TTB_WindingRecord{from.W2, from.W2 + w};
}

// FormsOnePiece on several threads. Each thread takes a range of face ids (whole words of the
// face bits) and sweeps it upwards: a face is reached where one of its edges holds a region's
// number, and gives that number to those of its edges that hold none; a face with no numbered
// edge starts a region of its own, from the range's share of the numbers. An edge keeps the
// first number given it (an exchange decides between threads), and a face whose edges hold, or
// are found to hold, other numbers than its own joins those regions to its own, since it meets
// a face of each of them at an edge. One piece where every face is reached and every number
// given is joined to every other. A range out of numbers leaves the faces it does not reach for
// a sweep back and then for this thread, which reaches them through any numbered edge.
bool FormsOnePieceByRanges(const TTB_Triangulation& triangulation, size_t workers, size_t parts,
                           size_t regions) {
  const auto total = static_cast<size_t>(triangulation.GetTriangleCount());
  const size_t words = (total + 63) / 64;
  std::vector<uint64_t> faceBits(words, 0);
  // 0 for none: numbers 1 + p * share up to (p + 1) * share are range p's.
  const size_t share = std::clamp<size_t>(regions, 1, 65535 / parts);
  const size_t numbers = parts * share + 1;
  std::vector<uint16_t> owners(static_cast<size_t>(triangulation.GetEdgeCount()), 0);
  const auto owner = [&](int32_t e) {
    return std::atomic_ref<uint16_t>(owners[static_cast<size_t>(e)]);
  };
  const auto mark = [&](int32_t f) {
    faceBits[static_cast<size_t>(f) >> 6] |= uint64_t{1} << (f & 63);
  };
  const auto firstFace = [&](size_t p) {
    return static_cast<int32_t>(std::min(total, 64 * (words * p / parts)));
  };
  const size_t limit = std::max<size_t>(total / 16, 1024);
  std::vector<std::vector<int32_t>> left(parts);
  // Per range, the numbers its faces took, and pairs of numbers one face joins.
  std::vector<std::vector<uint64_t>> seen(parts, std::vector<uint64_t>((numbers + 63) / 64, 0));
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> pairs(parts);
  std::atomic<bool> given{false};
  // Reaches the face through a numbered edge, or with the fresh number where none is and one
  // is given; the number it took, 0 where it was not reached.
  const auto reach = [&](size_t p, int32_t f, uint16_t fresh, uint16_t& last,
                         std::pair<uint16_t, uint16_t>& lastPair) {
    const int32_t* edges = triangulation.GetTriangle(f)->Edges;
    uint16_t held[3];
    for (int32_t k = 0; k < 3; ++k) held[k] = owner(edges[k]).load(std::memory_order_relaxed);
    uint16_t number = held[0] != 0 ? held[0] : (held[1] != 0 ? held[1] : held[2]);
    if (number == 0) number = fresh;
    if (number == 0) return number;
    mark(f);
    if (number != last) {
      seen[p][number >> 6] |= uint64_t{1} << (number & 63);
      last = number;
    }
    for (int32_t k = 0; k < 3; ++k) {
      uint16_t o = held[k];
      if (o == 0 && owner(edges[k]).compare_exchange_strong(o, number, std::memory_order_relaxed))
        continue;
      // o is the number the edge keeps.
      if (o != number && lastPair != std::pair{number, o}) pairs[p].push_back(lastPair = {number, o});
    }
    return number;
  };
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    const int32_t lo = firstFace(p), hi = firstFace(p + 1);
    auto next = static_cast<uint16_t>(1 + p * share);
    const auto end = static_cast<uint16_t>((p + 1) * share);
    std::vector<int32_t>& ownLeft = left[p];
    uint16_t last = 0;
    std::pair<uint16_t, uint16_t> lastPair{0, 0};
    for (int32_t f = lo; f < hi; ++f) {
      const uint16_t number = reach(p, f, next, last, lastPair);
      if (number == 0) ownLeft.push_back(f);
      // The range's numbers run out after its last.
      else if (number == next) next = next == end ? 0 : next + 1;
    }
    if (ownLeft.empty()) return;
    // Swept back from the highest, then to and fro.
    std::reverse(ownLeft.begin(), ownLeft.end());
    for (int32_t round = 0; round < 64 && !ownLeft.empty(); ++round) {
      const size_t before = ownLeft.size();
      std::erase_if(ownLeft, [&](int32_t f) { return reach(p, f, 0, last, lastPair); });
      if (ownLeft.size() == before) break;
      std::reverse(ownLeft.begin(), ownLeft.end());
    }
    if (ownLeft.size() >= limit) given = true;
  });
  size_t leftCount = 0;
  for (const std::vector<int32_t>& own : left) leftCount += own.size();
  if (given || leftCount >= limit) return false;
  std::vector<uint16_t> root(numbers);
  for (size_t i = 0; i < numbers; ++i) root[i] = static_cast<uint16_t>(i);
  const auto find = [&](uint16_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  const auto join = [&](uint16_t a, uint16_t b) {
    a = find(a);
    b = find(b);
    if (a != b) root[std::max(a, b)] = std::min(a, b);
  };
  for (const auto& own : pairs)
    for (const auto& [a, b] : own) join(a, b);
  for (size_t p = 1; p < parts; ++p)
    for (size_t w = 0; w < seen[0].size(); ++w) seen[0][w] |= seen[p][w];
  // The faces left, swept upwards first.
  std::vector<int32_t> rest;
  rest.reserve(leftCount);
  for (const std::vector<int32_t>& own : left) rest.insert(rest.end(), own.begin(), own.end());
  std::sort(rest.begin(), rest.end());
  const auto reachLeft = [&](int32_t f) {
    const int32_t* edges = triangulation.GetTriangle(f)->Edges;
    uint16_t number = 0;
    for (int32_t k = 0; k < 3 && number == 0; ++k) number = owners[static_cast<size_t>(edges[k])];
    if (number == 0) return false;
    mark(f);
    for (int32_t k = 0; k < 3; ++k) {
      uint16_t& o = owners[static_cast<size_t>(edges[k])];
      if (o == 0) o = number;
      join(number, o);
      seen[0][o >> 6] |= uint64_t{1} << (o & 63);
    }
    return true;
  };
  for (int32_t round = 0; round < 64 && !rest.empty(); ++round) {
    const size_t before = rest.size();
    std::erase_if(rest, reachLeft);
    if (rest.size() == before) return false;
    std::reverse(rest.begin(), rest.end());
  }
  if (!rest.empty()) return false;
  // Every number taken is joined to the lowest taken.
  uint16_t group = 0;
  for (size_t w = 0; w < seen[0].size(); ++w)
    for (uint64_t bits = seen[0][w]; bits != 0; bits &= bits - 1) {
      const auto number = static_cast<uint16_t>(64 * w + static_cast<size_t>(std::countr_zero(bits)));
      if (group == 0) group = find(number);
      else if (find(number) != group) return false;
    }
  return group != 0;
}

} // namespace

int32_t TB_AngleCompare(TTB_Vector2i a, TTB_Vector2i b, TTB_Vector2i r) {
  const bool odd = (r.y < 0) != (r.x < 0);
  if (r.x >= 0) {
    a.x = -a.x;
    b.x = -b.x;
    r.x = -r.x;
  }
  if (r.y < 0) {
    a.y = -a.y;
    b.y = -b.y;
    r.y = -r.y;
  }
  const auto cross = [](TTB_Vector2i p, TTB_Vector2i q) {
    return Sign(static_cast<__int128>(p.x) * q.y - static_cast<__int128>(p.y) * q.x);
  };
  // g = r.y a.x - r.x a.y, h likewise for b, m = a.x b.y - a.y b.x.
  const int32_t g = cross(a, r), h = cross(b, r), m = cross(a, b);
  const uint8_t mBit = m < 0 ? MMinus : (m == 0 ? MZero : MPlus);
  for (const TAngleRow& row : AngleRows)
    if (row.G == g && row.H == h && (row.M & mBit)) {
      if (row.O == 0) throw ETBException(19);
      return odd ? row.O : -row.O;
    }
  throw ETBException(19);
}

int32_t TB_CompareEdgeEnds(const TTB_Triangulation& triangulation, const TTB_TriangulationEdge& e,
                           int32_t axis) {
  const TTB_TriangulationPoint& a = *triangulation.GetEdgeA(e);
  const TTB_TriangulationPoint& b = *triangulation.GetEdgeB(e);
  const auto coordinate = [axis](const TTB_TriangulationPoint& p) {
    return axis == 0 ? p.X : (axis == 1 ? p.Y : p.Z);
  };
  const float ca = coordinate(a), cb = coordinate(b);
  // The rounded coordinates keep the order of the exact ones where they lie apart, as the
  // triangulation's own point comparison takes them.
  if (std::fabs(ca - cb) >= 2.0f) return ca < cb ? -1 : 1;
  return triangulation.GetInterface().CompareCoordinateExact(triangulation.GetPointPlanes(a),
                                                             triangulation.GetPointPlanes(b), axis);
}

bool TB_FaceRunsAlongEdge(const TTB_Triangulation& triangulation,
                          const TTB_TriangulationTriangle& face, int32_t a, int32_t b) {
  int32_t c[3];
  triangulation.GetTriangleCornerIds(face, c);
  return (c[0] == a && c[1] == b) || (c[1] == a && c[2] == b) || (c[2] == a && c[0] == b);
}

TTB_TriangulationTopology::TTB_TriangulationTopology(const TTB_Triangulation& triangulation,
                                                     int32_t threads, int32_t grain,
                                                     TTB_SpareBlocks* spares)
    : Pairs(2 * static_cast<size_t>(triangulation.GetEdgeCount()),
            TTB_SpareAllocator<int32_t>(spares)) {
  const int32_t count = triangulation.GetTriangleCount();
  const auto edgeCount = static_cast<size_t>(triangulation.GetEdgeCount());
  const size_t workers = static_cast<size_t>(std::max(threads, 1));
  const size_t part = static_cast<size_t>(std::max(grain, 1));
  const size_t faceThreads = static_cast<size_t>(count) < 2 * part ? 1 : workers;
  const auto eachEdgeRange = [&](auto&& f) {
    parallelparts::ForEachRange(edgeCount, 65536, workers, f);
  };
  // In one pass over the faces: each face takes the first free entry of its edge's pair, and
  // where both are taken it is set aside with the edge. The few edges of more than two faces
  // then get their lists in More, in edge order. On several threads each part of the faces owns
  // a range of edge ids, those of its first face on: the re-triangulation numbers faces and
  // edges alike, plane by plane, so a part's faces mostly have edges of its own range. Their
  // entries it takes alone; the others it hands to their ranges' parts, which take them in a
  // second pass. An exchange on every entry cost more than the whole pass otherwise.
  eachEdgeRange([&](size_t begin, size_t end) {
    std::fill(Pairs.begin() + static_cast<ptrdiff_t>(2 * begin),
              Pairs.begin() + static_cast<ptrdiff_t>(2 * end), -1);
  });
  const size_t faceParts =
      faceThreads == 1 ? 1 : std::clamp<size_t>(static_cast<size_t>(count) / part, 1, 4 * workers);
  const auto firstFace = [&](size_t p) {
    return static_cast<int32_t>(static_cast<size_t>(count) * p / faceParts);
  };
  std::vector<int32_t> firstEdge(faceParts + 1, static_cast<int32_t>(edgeCount));
  firstEdge[0] = 0;
  for (size_t p = 1; p < faceParts; ++p) {
    const int32_t* edges = triangulation.GetTriangle(firstFace(p))->Edges;
    firstEdge[p] = std::clamp(std::min({edges[0], edges[1], edges[2]}), firstEdge[p - 1],
                              static_cast<int32_t>(edgeCount));
  }
  const auto ownerOf = [&](int32_t e) {
    return static_cast<size_t>(std::upper_bound(firstEdge.begin(), firstEdge.end(), e) -
                               firstEdge.begin()) -
           1;
  };
  std::vector<std::vector<std::pair<int32_t, int32_t>>> aside(faceParts);
  // Per part, per owning part: the edges and faces handed over.
  std::vector<std::vector<std::vector<std::pair<int32_t, int32_t>>>> handed(faceParts);
  // An edge of two faces holds the higher first from the moment it has both, which spares a
  // pass over all the pairs afterwards.
  const auto take = [&](size_t p, int32_t e, int32_t face) {
    int32_t* const pair = Pairs.data() + 2 * static_cast<size_t>(e);
    if (pair[0] == -1) {
      pair[0] = face;
    } else if (pair[1] == -1) {
      pair[1] = std::min(pair[0], face);
      pair[0] = std::max(pair[0], face);
    } else {
      aside[p].emplace_back(e, face);
    }
  };
  parallelparts::ForEachPart(faceParts, faceThreads, [&](size_t p) {
    const int32_t lo = firstEdge[p], hi = firstEdge[p + 1];
    if (faceParts > 1) handed[p].resize(faceParts);
    for (int32_t i = firstFace(p); i < firstFace(p + 1); ++i)
      for (const int32_t e : triangulation.GetTriangle(i)->Edges) {
        if (e >= lo && e < hi) take(p, e, i);
        else handed[p][ownerOf(e)].emplace_back(e, i);
      }
  });
  if (faceParts > 1)
    parallelparts::ForEachPart(faceParts, faceThreads, [&](size_t q) {
      for (size_t p = 0; p < faceParts; ++p)
        for (const auto& [e, i] : handed[p][q]) take(q, e, i);
    });
  handed = {};
  std::vector<std::pair<int32_t, int32_t>> more;
  for (const auto& own : aside) more.insert(more.end(), own.begin(), own.end());
  aside = {};
  std::sort(more.begin(), more.end());
  for (size_t k = 0; k < more.size();) {
    const int32_t e = more[k].first;
    int32_t* const pair = Pairs.data() + 2 * static_cast<size_t>(e);
    const auto start = static_cast<int32_t>(More.size());
    More.push_back(pair[0]);
    More.push_back(pair[1]);
    for (; k < more.size() && more[k].first == e; ++k) More.push_back(more[k].second);
    std::sort(More.begin() + start, More.end(), std::greater<int32_t>());
    pair[0] = start;
    pair[1] = start - static_cast<int32_t>(More.size());
  }
}

TTB_WindingNumbers::TTB_WindingNumbers(TTB_Triangulation& triangulation, int32_t threads)
    : Triangulation(triangulation), Threads(threads), Components(triangulation.GetTriangleCount()) {}

void TTB_WindingNumbers::MakeNumbers() {
  if (!Windings.empty()) return;
  Windings.resize(static_cast<size_t>(Triangulation.GetTriangleCount()));
  parallelparts::ForEachRange(Windings.size(), 65536, static_cast<size_t>(std::max(Threads, 1)),
                              [&](size_t begin, size_t end) {
                                std::fill(Windings.begin() + static_cast<ptrdiff_t>(begin),
                                          Windings.begin() + static_cast<ptrdiff_t>(end),
                                          TTB_WindingRecord{0, 0});
                              });
}

void TTB_WindingNumbers::MakeTopology() {
  if (!Topology)
    Topology = std::make_unique<TTB_TriangulationTopology>(Triangulation, Threads, 4096, &Spares);
}

void TTB_WindingNumbers::MakeTables() {
  MakeTopology();
  MakeNumbers();
  if (Visited.empty()) Visited.assign(static_cast<size_t>(Triangulation.GetTriangleCount()), false);
}

bool TTB_WindingNumbers::FormsOnePiece() const {
  // A bit a face and a bit an edge: a face is reached when one of its edges is, and then
  // reaches its edges. A sweep over the faces forwards and one backwards reach nearly every
  // face of one piece, whose faces the re-triangulation numbers plane by plane; the few left are
  // then swept alone, to and fro, until they are all reached or none is. Where many are left
  // after the two sweeps (a second piece), or they are reached a few at a time for long, the
  // answer is no.
  const int32_t count = Triangulation.GetTriangleCount();
  if (count == 0) return false;
  const size_t workers = static_cast<size_t>(std::max(Threads, 1));
  if (workers > 1 && static_cast<size_t>(count) >= 2 * PropagationGrain) {
    // Ranges of whole words of 64 faces, each with a few hundred numbers at least.
    const size_t parts = std::min({static_cast<size_t>(count) / PropagationGrain, 4 * workers,
                                   (static_cast<size_t>(count) + 63) / 64, size_t{256}});
    if (parts >= 2) return FormsOnePieceByRanges(Triangulation, workers, parts, RegionsPerRange);
  }
  std::vector<uint64_t> faceBits((static_cast<size_t>(count) + 63) / 64, 0);
  std::vector<uint64_t> edgeBits((static_cast<size_t>(Triangulation.GetEdgeCount()) + 63) / 64, 0);
  const auto marked = [](const std::vector<uint64_t>& bits, int32_t i) {
    return (bits[static_cast<size_t>(i) >> 6] >> (i & 63) & 1) != 0;
  };
  const auto mark = [](std::vector<uint64_t>& bits, int32_t i) {
    bits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
  };
  // Reaches the face where one of its edges is reached (or it is the first).
  const auto reach = [&](int32_t f, bool first) {
    const int32_t* edges = Triangulation.GetTriangle(f)->Edges;
    if (!first && !marked(edgeBits, edges[0]) && !marked(edgeBits, edges[1]) &&
        !marked(edgeBits, edges[2]))
      return false;
    mark(faceBits, f);
    for (int32_t k = 0; k < 3; ++k) mark(edgeBits, edges[k]);
    return true;
  };
  reach(0, true);
  for (int32_t f = 1; f < count; ++f) reach(f, false);
  std::vector<int32_t> left;
  for (int32_t f = count - 1; f > 0; --f)
    if (!marked(faceBits, f) && !reach(f, false)) {
      if (left.size() >= std::max<size_t>(static_cast<size_t>(count) / 16, 1024)) return false;
      left.push_back(f);
    }
  for (int32_t round = 0; round < 64 && !left.empty(); ++round) {
    // Left from the highest face down: swept upwards first.
    std::reverse(left.begin(), left.end());
    const size_t before = left.size();
    std::erase_if(left, [&](int32_t f) { return reach(f, false); });
    if (left.size() == before) return false;
  }
  return left.empty();
}

void TTB_WindingNumbers::Compute(TProgressHandler* progress, const TCancelQuery& cancel) {
  // The first seed is that of face 0 with no component finished, which needs no table: it is
  // found while the faces are checked for forming one piece. Where they do, it is the only seed
  // and the seed finder can go before the numbers are made. On several threads the edge
  // topology, needed either way, is made meanwhile: the check runs on one thread, and the
  // topology's few megabytes on top of the seed finder stay below the peak of the stages
  // before.
  std::optional<TTB_Seed> first;
  OnePiece = false;
  if (Triangulation.GetTriangleCount() > 0) {
    if (progress != nullptr) progress->SetProgress(0, "");
    if (cancel && cancel()) throw ECalculationTerminated();
    const size_t parts = Threads > 1 ? 4 : 2;
    parallelparts::ForEachPart(parts, Threads > 1 ? parts : 1, [&](size_t part) {
      if (part == 0) first = FindSeed(0);
      else if (part == 1) OnePiece = FormsOnePiece();
      else if (part == 2) MakeSmallTables();
      else MakeTopology();
    });
    if (OnePiece && SeedsDone) std::exchange(SeedsDone, nullptr)();
  }
  BuildComponents();
  // Every seed before any number: which component a seed finishes depends on the components
  // finished before it, not on their numbers, so the seed finder can go before the numbers and
  // the propagation's marks come on top of the edge topology and the components.
  std::map<int32_t, TTB_WindingNumberComponent*> pending;
  for (int32_t i = 0; i < Components.GetCount(); ++i) pending.emplace(i, Components.GetComponent(i));
  const int32_t total = Components.GetCount();
  std::vector<TTB_Seed> seeds;
  // Each seed finishes a component.
  TWalkBound bound("the search for seeds", static_cast<size_t>(total));
  while (!pending.empty()) {
    bound.Step();
    const auto finished = static_cast<int32_t>(seeds.size());
    if (finished % 100 == 0 && finished > 0) {
      if (progress != nullptr) progress->SetProgress(finished * 100 / total, "");
      if (cancel && cancel()) throw ECalculationTerminated();
    }
    const TTB_Seed seed =
        finished == 0 ? *first : FindSeed(pending.begin()->second->GetSeedFace());
    if (pending.size() == 1 && SeedsDone) std::exchange(SeedsDone, nullptr)();
    if (seed.CaseCode < 0 || seed.CaseCode > 5) throw ETBException(20);
    const int32_t c = Components.GetComponentOf(seed.Face);
    Components.GetComponent(c)->SetDone();
    pending.erase(c);
    seeds.push_back(seed);
  }
  MakeTables();
  // In the order found: the face above a seed belongs to a component finished before.
  for (const TTB_Seed& seed : seeds) {
    const int32_t f = seed.Face;
    const int32_t w = GetWeight(f);
    const TTB_WindingRecord above =
        seed.FaceAbove >= 0 ? Windings[seed.FaceAbove] : TTB_WindingRecord{};
    switch (seed.CaseCode) {
      case 0: SetWindings(f, 0, w); break;
      case 1: SetWindings(f, -w, 0); break;
      case 2: SetWindings(f, above.W1, above.W1 + w); break;
      case 3: SetWindings(f, above.W1 - w, above.W1); break;
      case 4: SetWindings(f, above.W2, above.W2 + w); break;
      default: SetWindings(f, above.W2 - w, above.W2); break;
    }
    PropagateComponent(f);
  }
}

void TTB_WindingNumbers::PropagateComponent(int32_t face) {
  MakeTables();
  // Components are disjoint: a face is visited once in all.
  std::vector<int32_t> stack{face};
  Visited[face] = true;
  while (!stack.empty()) {
    const int32_t t = stack.back();
    stack.pop_back();
    for (const int32_t e : Triangulation.GetTriangle(t)->Edges) {
      PropagateAcrossEdge(e, t);
      for (int32_t n : Topology->GetFaces(e))
        if (!Visited[n]) {
          Visited[n] = true;
          stack.push_back(n);
        }
    }
  }
}

TTB_WindingNumbers_Implementation::TTB_WindingNumbers_Implementation(
    TTB_Triangulation& triangulation, TTB_SeedFinder& seedFinder, int32_t threads)
    : TTB_WindingNumbers(triangulation, threads), SeedFinder(seedFinder) {}

void TTB_WindingNumbers_Implementation::MakeTables() {
  TTB_WindingNumbers::MakeTables();
  if (EdgeDone.empty()) EdgeDone.assign(static_cast<size_t>(Triangulation.GetEdgeCount()), false);
  MakeSmallTables();
}

void TTB_WindingNumbers_Implementation::MakeSmallTables() {
  if (RunsForward.empty() && Triangulation.GetTriangleCount() > 0) {
    RunsForward.resize(static_cast<size_t>(Triangulation.GetTriangleCount()));
    // Faces in id order read their edges nearly in order: the re-triangulation numbers both
    // plane by plane.
    parallelparts::ForEachRange(
        RunsForward.size(), 65536, static_cast<size_t>(std::max(Threads, 1)),
        [&](size_t begin, size_t end) {
          for (size_t f = begin; f < end; ++f) {
            const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(static_cast<int32_t>(f));
            int32_t c[3];
            Triangulation.GetTriangleCornerIds(t, c);
            uint8_t bits = 0;
            for (int32_t k = 0; k < 3; ++k)
              if (Triangulation.GetEdge(t.Edges[k])->A == c[k]) bits |= uint8_t(1u << k);
            RunsForward[f] = bits;
          }
        });
  }
}

bool TTB_WindingNumbers_Implementation::RunsAlong(int32_t face, int32_t edge,
                                                  const TTB_TriangulationEdge* e) const {
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  if (RunsForward.empty()) {
    if (e == nullptr) e = Triangulation.GetEdge(edge);
    return TB_FaceRunsAlongEdge(Triangulation, t, e->A, e->B);
  }
  const int32_t k = t.Edges[0] == edge ? 0 : (t.Edges[1] == edge ? 1 : 2);
  return (RunsForward[static_cast<size_t>(face)] >> k & 1) != 0;
}

void TTB_WindingNumbers_Implementation::BuildComponents() {
  // Union-find over the edges' face lists, each set's root its lowest face: numbering the roots
  // in face order numbers the components by their lowest face, as a search from each face not
  // yet reached would.
  const int32_t count = Triangulation.GetTriangleCount();
  const size_t workers = static_cast<size_t>(std::max(Threads, 1));
  if (OnePiece) {
    Components.SetEveryFace(Components.AddComponent(0)->GetIndex());
    ComponentSize.assign(1, count);
    return;
  }
  MakeTopology();
  // The sets' links are kept in the components' own table, which then takes each face's
  // component in place of its link: a table of their own would come on top of it and of the
  // edge topology while the seeds are found.
  Components.MakeFaceTable();
  int32_t* const root = Components.GetFaceTable();
  if (workers == 1 || static_cast<size_t>(count) < 2 * PropagationGrain) {
    for (int32_t i = 0; i < count; ++i) root[i] = i;
    const auto find = [&](int32_t f) {
      while (root[f] != f) f = root[f] = root[root[f]];
      return f;
    };
    for (int32_t e = 0; e < Triangulation.GetEdgeCount(); ++e) {
      const std::span<const int32_t> faces = Topology->GetFaces(e);
      for (size_t k = 1; k < faces.size(); ++k) {
        const int32_t a = find(faces[0]), b = find(faces[k]);
        if (a < b) root[b] = a;
        else if (b < a) root[a] = b;
      }
    }
    // A link leads to a lower face, whose entry holds its component by then.
    for (int32_t i = 0; i < count; ++i)
      root[i] = root[i] == i ? Components.AddComponent(i)->GetIndex() : root[root[i]];
    ComponentSize.assign(static_cast<size_t>(Components.GetCount()), 0);
    for (int32_t i = 0; i < count; ++i) ++ComponentSize[root[i]];
    return;
  }
  // The same sets on several threads. A face links only to a lower one, and only while it is a
  // root, by an exchange that fails once another thread linked it: every set keeps its lowest
  // face as its root, whatever the order of the unions. A link shortened on the way still
  // leads to the same root.
  const auto link = [&](int32_t f) { return std::atomic_ref<int32_t>(root[f]); };
  const auto find = [&](int32_t f) {
    for (;;) {
      const int32_t up = link(f).load(std::memory_order_relaxed);
      if (up == f) return f;
      const int32_t upper = link(up).load(std::memory_order_relaxed);
      if (upper != up) link(f).store(upper, std::memory_order_relaxed);
      f = upper;
    }
  };
  const size_t grain = PropagationGrain;
  const auto faceCount = static_cast<size_t>(count);
  parallelparts::ForEachRange(faceCount, grain, workers, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) root[i] = static_cast<int32_t>(i);
  });
  parallelparts::ForEachRange(
      static_cast<size_t>(Triangulation.GetEdgeCount()), grain, workers,
      [&](size_t begin, size_t end) {
        for (size_t e = begin; e < end; ++e) {
          const std::span<const int32_t> faces = Topology->GetFaces(static_cast<int32_t>(e));
          for (size_t k = 1; k < faces.size(); ++k)
            for (int32_t a = find(faces[0]), b = find(faces[k]); a != b;
                 a = find(a), b = find(b)) {
              if (a < b) std::swap(a, b);
              int32_t expected = a;
              if (link(a).compare_exchange_strong(expected, b, std::memory_order_relaxed)) break;
            }
        }
      });
  // Every face's root, then the roots in face order, by ranges. Once every link leads straight
  // to its root, a face's entry is read by its own range alone.
  const size_t parts = std::clamp<size_t>(faceCount / grain, 1, 4 * workers);
  const auto first = [&](size_t p) { return faceCount * p / parts; };
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    for (size_t i = first(p); i < first(p + 1); ++i)
      link(static_cast<int32_t>(i)).store(find(static_cast<int32_t>(i)), std::memory_order_relaxed);
  });
  std::vector<std::vector<int32_t>> roots(parts);
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    for (size_t i = first(p); i < first(p + 1); ++i)
      if (root[i] == static_cast<int32_t>(i)) roots[p].push_back(static_cast<int32_t>(i));
  });
  std::vector<int32_t> ordered;
  for (const std::vector<int32_t>& part : roots)
    for (const int32_t r : part) {
      Components.AddComponent(r);
      ordered.push_back(r);
    }
  ComponentSize.assign(ordered.size(), 0);
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    // Faces of one component mostly come in runs: each run is counted in at once.
    int32_t runRoot = -1, run = -1, length = 0;
    const auto countRun = [&] {
      if (length > 0)
        std::atomic_ref<int32_t>(ComponentSize[run]).fetch_add(length, std::memory_order_relaxed);
    };
    for (size_t i = first(p); i < first(p + 1); ++i) {
      if (root[i] != runRoot) {
        countRun();
        runRoot = root[i];
        run = static_cast<int32_t>(std::lower_bound(ordered.begin(), ordered.end(), runRoot) -
                                   ordered.begin());
        length = 0;
      }
      root[i] = run;
      ++length;
    }
    countRun();
  });
}

void TTB_WindingNumbers_Implementation::PropagateComponent(int32_t face) {
  const int32_t c = Components.GetComponentOf(face);
  if (c >= 0 && static_cast<size_t>(c) < ComponentSize.size() &&
      static_cast<size_t>(ComponentSize[c]) >= 2 * PropagationGrain) {
    MakeTables();
    const TTB_WindingRecord seed = Windings[face];
    if (Threads > 1 ? PropagateInParallel(face, c) : PropagateBySweep(face, c)) return;
    ++SerialFallbacks;
    // The serial propagation reads no numbers but the seed's and those it sets itself.
    Windings[face] = seed;
  }
  // As the base propagation, in the same order, with the walk round an edge of two faces
  // worked out in place: the other face gets its numbers from the wedge behind this one.
  MakeTables();
  std::vector<int32_t> stack{face};
  Visited[face] = true;
  while (!stack.empty()) {
    const int32_t t = stack.back();
    stack.pop_back();
    const TTB_TriangulationTriangle& triangle = *Triangulation.GetTriangle(t);
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t e = triangle.Edges[k];
      // All faces of a walked edge were met, and visited, when it was walked.
      if (EdgeDone[e]) continue;
      const std::span<const int32_t> faces = Topology->GetFaces(e);
      if (faces.size() == 2) {
        const int32_t n = faces[0] == t ? faces[1] : faces[0];
        const bool tRuns = (RunsForward[static_cast<size_t>(t)] >> k & 1) != 0;
        const int32_t wedge = Windings[t].W2;
        const int32_t w = GetWeight(n);
        Windings[n] = tRuns != RunsAlong(n, e, nullptr) ? TTB_WindingRecord{wedge - w, wedge}
                                                        : TTB_WindingRecord{wedge, wedge + w};
        EdgeDone[e] = true;
      } else {
        PropagateAcrossEdge(e, t);
      }
      for (const int32_t n : faces)
        if (!Visited[n]) {
          Visited[n] = true;
          stack.push_back(n);
        }
    }
  }
}

TTB_NextFace TTB_WindingNumbers_Implementation::NextAround(int32_t face, int32_t edge,
                                                           TTB_Side side,
                                                           std::vector<int32_t>& candidates) {
  candidates.clear();
  for (int32_t f : Topology->GetFaces(edge))
    if (f != face) candidates.push_back(f);
  return ChooseNext(face, edge, side, candidates);
}

template <class F>
bool TTB_WindingNumbers_Implementation::WalkAroundEdge(int32_t edge, int32_t face,
                                                       TTB_WindingRecord w,
                                                       std::vector<int32_t>& candidates,
                                                       F&& onFace) {
  const size_t fan = Topology->GetFaces(edge).size();
  int32_t c = face;
  TTB_Side s = TTB_Side::Back;
  TTB_NextFace next = NextAround(c, edge, s, candidates);
  for (size_t steps = 0; next.Face != face; ++steps) {
    if (steps >= fan) return false;
    const int32_t wedge = s == TTB_Side::Back ? w.W2 : w.W1;
    const int32_t weight = GetWeight(next.Face);
    w = next.Facing == TTB_Side::Front ? TTB_WindingRecord{wedge, wedge + weight}
                                       : TTB_WindingRecord{wedge - weight, wedge};
    if (!onFace(next.Face, w, next.Facing)) return false;
    if (fan == 2) break;
    c = next.Face;
    s = TB_Opposite(next.Facing);
    next = NextAround(c, edge, s, candidates);
  }
  return true;
}

bool TTB_WindingNumbers_Implementation::PropagateInParallel(int32_t seed, int32_t component) {
  const TTB_WindingRecord seedWindings = Windings[seed];
  const size_t workers = static_cast<size_t>(Threads);
  const size_t count = static_cast<size_t>(ComponentSize[component]);
  const size_t parts = std::clamp<size_t>(count / PropagationGrain, 1, 4 * workers);
  const auto total = static_cast<size_t>(Triangulation.GetTriangleCount());
  const auto inComponent = [&](size_t f) {
    return Components.GetComponentOf(static_cast<int32_t>(f)) == component;
  };
  // A part owns the faces of an id range of the component: their numbers and regions. The
  // ranges hold about as many of the component's faces each, counted by blocks of ids rather
  // than listed (a list would take four bytes a face on top of the numbers), by blocks small
  // enough for the grain.
  // A component of every face (one piece) is cut by ids alone.
  const size_t Block = std::clamp<size_t>(PropagationGrain / 16, 1, 4096);
  std::vector<int32_t> inBlock(count == total ? 0 : (total + Block - 1) / Block, 0);
  parallelparts::ForEachRange(inBlock.size(), 16, workers, [&](size_t begin, size_t end) {
    for (size_t b = begin; b < end; ++b)
      for (size_t f = b * Block; f < std::min(total, (b + 1) * Block); ++f)
        if (inComponent(f)) ++inBlock[b];
  });
  std::vector<int32_t> firstId(parts + 1, static_cast<int32_t>(total));
  firstId[0] = 0;
  if (count == total)
    for (size_t p = 1; p < parts; ++p) firstId[p] = static_cast<int32_t>(total * p / parts);
  else {
    size_t p = 1, before = 0;
    for (size_t b = 0; b < inBlock.size() && p < parts; ++b) {
      while (p < parts && before >= count * p / parts) firstId[p++] = static_cast<int32_t>(b * Block);
      before += static_cast<size_t>(inBlock[b]);
    }
  }
  const auto partOf = [&](int32_t f) {
    return static_cast<size_t>(std::upper_bound(firstId.begin(), firstId.end(), f) -
                               firstId.begin() - 1);
  };
  // The region of a face within its part (the faces its part reached from one start, -1 before
  // it is reached) is kept in its back number, which its front number and its weight give
  // until the numbers are shifted into place: a table of its own would come on top of the
  // numbers and the edge topology.
  const auto region = [&](int32_t f) -> int32_t& { return Windings[f].W2; };
  const auto numbers = [&](int32_t f) {
    return TTB_WindingRecord{Windings[f].W1, Windings[f].W1 + GetWeight(f)};
  };
  // A bit an edge, taken by one thread.
  std::vector<uint64_t> edgeTaken((static_cast<size_t>(Triangulation.GetEdgeCount()) + 63) / 64, 0);
  // Numbers a walk gave a face of another part, relative to the walking region's start.
  struct TCrossing {
    int32_t Region, Face;
    TTB_WindingRecord W;
  };
  std::vector<std::vector<TCrossing>> crossings(parts);
  // Edges of more than two faces: their walk from one face does not show what the walks from
  // the others give.
  std::vector<std::vector<int32_t>> hardEdges(parts);
  std::vector<int32_t> regionCount(parts + 1, 0);
  std::atomic<bool> failed{false};
  try {
    parallelparts::ForEachPart(parts, workers, [&](size_t p) {
      const int32_t lo = firstId[p], hi = firstId[p + 1];
      for (int32_t f = lo; f < hi; ++f)
        if (inComponent(static_cast<size_t>(f))) region(f) = -1;
      std::vector<int32_t> candidates;
      // The range is swept upwards: a face not reached from a lower one starts a region. Where
      // an edge joins two regions, the numbers the walk gives tell how far apart they lie, and
      // they are joined (a region's numbers plus its offset are its parent's); where they are
      // joined already, the numbers have to agree. Reading the faces and their edges in id
      // order reads the tables nearly in order, where a search from face to face jumps about
      // them.
      std::vector<int32_t> parent, offset;
      const auto find = [&](int32_t r) {
        int32_t root = r, total = 0;
        for (; parent[static_cast<size_t>(root)] != root; root = parent[static_cast<size_t>(root)])
          total += offset[static_cast<size_t>(root)];
        for (int32_t at = r, rest = total; at != root;) {
          const int32_t up = parent[static_cast<size_t>(at)], own = offset[static_cast<size_t>(at)];
          parent[static_cast<size_t>(at)] = root;
          offset[static_cast<size_t>(at)] = rest;
          rest -= own;
          at = up;
        }
        return std::pair{root, total};
      };
      // The face n holds front number y in its region; the walk from region a gives it x.
      const auto meet = [&](int32_t a, int32_t x, int32_t n) {
        // Mostly a face of the same region: the same root, the same way to it.
        if (region(n) == a) return Windings[n].W1 == x;
        const auto [rootA, toA] = find(a);
        const auto [rootB, toB] = find(region(n));
        const int32_t y = Windings[n].W1;
        if (rootA == rootB) return y + toB == x + toA;
        parent[static_cast<size_t>(rootB)] = rootA;
        offset[static_cast<size_t>(rootB)] = x + toA - y - toB;
        return true;
      };
      for (int32_t t = lo; t < hi && !failed; ++t) {
        if (!inComponent(static_cast<size_t>(t))) continue;
        if (region(t) < 0) {
          // Any start will do: the region's numbers are shifted into place afterwards.
          const auto fresh = static_cast<int32_t>(parent.size());
          Windings[t] = {0, fresh};
          parent.push_back(fresh);
          offset.push_back(0);
        }
        const int32_t rt = region(t);
        const TTB_TriangulationTriangle& triangle = *Triangulation.GetTriangle(t);
        const TTB_WindingRecord own = {Windings[t].W1, Windings[t].W1 + triangle.Weight};
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t e = triangle.Edges[k];
          // An edge of two faces is worked out in place, once, from its lower face, as the
          // walk round it would go: from this face's numbers the other gets its own, and from
          // those it has to give this face its numbers back. An edge to another range notes a
          // crossing.
          const std::span<const int32_t> fan = Topology->GetFaces(e);
          if (fan.size() == 2 && fan[0] != fan[1]) {
            const int32_t n = fan[0] == t ? fan[1] : fan[0];
            if (n < t) continue;
            const bool tRuns = (RunsForward[static_cast<size_t>(t)] >> k & 1) != 0;
            const bool nRuns = RunsAlong(n, e, nullptr);
            const TTB_WindingRecord w = Across(own, tRuns, GetWeight(n), nRuns);
            const TTB_WindingRecord back = Across(w, nRuns, triangle.Weight, tRuns);
            bool held = back.W1 == own.W1 && back.W2 == own.W2;
            if (n >= hi) crossings[p].push_back({rt, n, w});
            else if (region(n) < 0) Windings[n] = {w.W1, rt};
            else held = held && meet(rt, w.W1, n);
            if (!held) {
              failed = true;
              break;
            }
            continue;
          }
          const uint64_t bit = uint64_t{1} << (e & 63);
          if ((std::atomic_ref<uint64_t>(edgeTaken[static_cast<size_t>(e) >> 6])
                   .fetch_or(bit, std::memory_order_relaxed) &
               bit) != 0)
            continue;
          // Every face of the edge is walked to once, from the face that took the edge: a face
          // reached before has to be given numbers that agree with its own. Checked from each
          // of its faces afterwards.
          const bool walked =
              WalkAroundEdge(e, t, own, candidates, [&](int32_t n, TTB_WindingRecord w, TTB_Side) {
                if (n < lo || n >= hi) {
                  crossings[p].push_back({rt, n, w});
                  return true;
                }
                if (region(n) < 0) {
                  Windings[n] = {w.W1, rt};
                  return true;
                }
                return meet(rt, w.W1, n);
              });
          if (!walked) failed = true;
          hardEdges[p].push_back(e);
        }
      }
      if (failed) return;
      // The regions joined, numbered in order, and every number of the range, and those its
      // crossings gave, in its region's.
      std::vector<int32_t> number(parent.size(), -1);
      int32_t regions = 0;
      for (size_t r = 0; r < parent.size(); ++r)
        if (parent[r] == static_cast<int32_t>(r)) number[r] = regions++;
      // Each region's joined number and its shift to it, found once rather than per face.
      std::vector<int32_t> joinedOf(parent.size()), shiftOf(parent.size());
      for (size_t r = 0; r < parent.size(); ++r) {
        const auto [root, to] = find(static_cast<int32_t>(r));
        joinedOf[r] = number[static_cast<size_t>(root)];
        shiftOf[r] = to;
      }
      for (int32_t f = lo; f < hi; ++f) {
        if (!inComponent(static_cast<size_t>(f))) continue;
        const auto r = static_cast<size_t>(region(f));
        Windings[f] = {Windings[f].W1 + shiftOf[r], joinedOf[r]};
      }
      for (TCrossing& x : crossings[p]) {
        const auto r = static_cast<size_t>(x.Region);
        x = {joinedOf[r], x.Face, {x.W.W1 + shiftOf[r], x.W.W2 + shiftOf[r]}};
      }
      regionCount[p + 1] = regions;
    });
  } catch (const std::exception&) {
    return false;
  }
  if (failed) return false;
  // The regions' shifts, from the seed's along the crossings.
  for (size_t p = 0; p < parts; ++p) regionCount[p + 1] += regionCount[p];
  const auto regionOf = [&](int32_t f) { return regionCount[partOf(f)] + region(f); };
  const auto regions = static_cast<size_t>(regionCount[parts]);
  // The shift a crossing gives between the walking region and the face's, worked out on the
  // threads (each reads faces all over the component); then the regions are joined along them
  // (a region's shift plus its offset is its parent's), each joined once, from the seed's.
  std::vector<std::vector<std::array<int32_t, 3>>> links(parts);
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    links[p].reserve(crossings[p].size());
    for (const TCrossing& x : crossings[p])
      links[p].push_back({regionCount[p] + x.Region, regionOf(x.Face), x.W.W1 - Windings[x.Face].W1});
  });
  std::vector<int32_t> up(regions), offset(regions, 0);
  for (size_t r = 0; r < regions; ++r) up[r] = static_cast<int32_t>(r);
  const auto find = [&](int32_t r) {
    int32_t root = r, total = 0;
    for (; up[static_cast<size_t>(root)] != root; root = up[static_cast<size_t>(root)])
      total += offset[static_cast<size_t>(root)];
    for (int32_t at = r, rest = total; at != root;) {
      const int32_t next = up[static_cast<size_t>(at)], own = offset[static_cast<size_t>(at)];
      up[static_cast<size_t>(at)] = root;
      offset[static_cast<size_t>(at)] = rest;
      rest -= own;
      at = next;
    }
    return std::pair{root, total};
  };
  size_t joined = 1;
  for (const auto& own : links)
    for (const auto& [a, b, d] : own) {
      // The region b lies d above a.
      const auto [rootA, toA] = find(a);
      const auto [rootB, toB] = find(b);
      if (rootA == rootB) continue;
      up[static_cast<size_t>(rootB)] = rootA;
      offset[static_cast<size_t>(rootB)] = toA + d - toB;
      ++joined;
    }
  links = {};
  std::vector<int32_t> shift(regions, 0);
  {
    const int32_t rootShift =
        seedWindings.W1 - Windings[seed].W1 - find(regionOf(seed)).second;
    for (size_t r = 0; r < regions; ++r) {
      shift[r] = rootShift + find(static_cast<int32_t>(r)).second;
    }
  }
  if (joined != regions) return false;
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    for (int32_t f = firstId[p]; f < firstId[p + 1]; ++f) {
      if (!inComponent(static_cast<size_t>(f))) continue;
      TTB_WindingRecord& w = Windings[f];
      const int32_t d = shift[regionCount[p] + w.W2];
      w = {w.W1 + d, w.W1 + d + GetWeight(f)};
    }
  });
  if (Windings[seed].W1 != seedWindings.W1 || Windings[seed].W2 != seedWindings.W2) return false;
  // The numbers a walk gave a face of another part, in place now.
  parallelparts::ForEachPart(parts, workers, [&](size_t p) {
    for (const TCrossing& x : crossings[p]) {
      const int32_t d = shift[regionCount[p] + x.Region];
      if (Windings[x.Face].W1 != x.W.W1 + d || Windings[x.Face].W2 != x.W.W2 + d) failed = true;
    }
  });
  if (failed) return false;
  // The serial propagation walks every edge once, from the face that reaches it first: the
  // other edges are walked again from each of their faces, every walk has to give the faces the
  // numbers they hold, and meet every other face of the edge once, so that the serial walks set
  // every face they pass on.
  // They lie where the operands cross, in a few ranges: spread evenly over the threads.
  std::vector<int32_t> hard;
  for (std::vector<int32_t>& own : hardEdges) {
    hard.insert(hard.end(), own.begin(), own.end());
    std::vector<int32_t>().swap(own);
  }
  parallelparts::ForEachRange(hard.size(), 256, workers, [&](size_t begin, size_t end) {
    if (!WalksHold(std::span<const int32_t>(hard).subspan(begin, end - begin), failed))
      failed = true;
  });
  return !failed;
}

bool TTB_WindingNumbers_Implementation::PropagateBySweep(int32_t seed, int32_t component) {
  const auto total = static_cast<size_t>(Triangulation.GetTriangleCount());
  const size_t words = (total + 63) / 64;
  const size_t edgeWords = (static_cast<size_t>(Triangulation.GetEdgeCount()) + 63) / 64;
  // A face is taken once it has numbers and has checked them at its edges. An edge of two
  // faces keeps whether the first of them taken runs along it from its A to its B, so that the
  // second reads nothing of the first but its numbers (whose difference is its weight).
  std::vector<uint64_t> numbered(words, 0), taken(words, 0);
  std::vector<uint64_t> walked(edgeWords, 0), firstRuns(edgeWords, 0);
  const auto isSet = [](const std::vector<uint64_t>& bits, int32_t i) {
    return (bits[static_cast<size_t>(i) >> 6] >> (i & 63) & 1) != 0;
  };
  const auto set = [](std::vector<uint64_t>& bits, int32_t i) {
    bits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
  };
  const auto same = [](TTB_WindingRecord a, TTB_WindingRecord b) {
    return a.W1 == b.W1 && a.W2 == b.W2;
  };
  std::vector<int32_t> hardEdges, candidates, stack;
  // Once the sweeps are done, every face that gets numbers or is next to a taken one is
  // stacked.
  bool stacked = false;
  size_t takenCount = 0;
  enum class TVisit { Left, Taken, Failed };
  // A face without numbers takes them from a taken face at one of its edges of two faces; where
  // there is none, it is left. An edge of two faces is checked both ways by the second of them
  // taken; an edge of more is walked by the first, giving numbers to the faces met that have
  // none, and checked from each of its faces at the end.
  const auto visit = [&](int32_t f) {
    const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(f);
    const uint8_t runs = RunsForward[static_cast<size_t>(f)];
    std::span<const int32_t> fans[3];
    int32_t others[3];
    for (int32_t k = 0; k < 3; ++k) {
      fans[k] = Topology->GetFaces(t.Edges[k]);
      others[k] = fans[k].size() != 2 ? -1 : (fans[k][0] == f ? fans[k][1] : fans[k][0]);
    }
    if (!isSet(numbered, f)) {
      int32_t k = 0;
      while (k < 3 && (others[k] < 0 || others[k] == f || !isSet(taken, others[k]))) ++k;
      if (k == 3) return TVisit::Left;
      Windings[f] = Across(Windings[others[k]], isSet(firstRuns, t.Edges[k]), t.Weight,
                           (runs >> k & 1) != 0);
      set(numbered, f);
    }
    set(taken, f);
    ++takenCount;
    const TTB_WindingRecord own = Windings[f];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t e = t.Edges[k], n = others[k];
      const bool fRuns = (runs >> k & 1) != 0;
      if (n == f) return TVisit::Failed;
      if (n >= 0) {
        if (isSet(taken, n)) {
          const TTB_WindingRecord other = Windings[n];
          const bool nRuns = isSet(firstRuns, e);
          if (!same(Across(other, nRuns, own.W2 - own.W1, fRuns), own) ||
              !same(Across(own, fRuns, other.W2 - other.W1, nRuns), other))
            return TVisit::Failed;
        } else {
          if (fRuns) set(firstRuns, e);
          if (stacked) stack.push_back(n);
        }
      } else if (fans[k].size() > 2 && !isSet(walked, e)) {
        set(walked, e);
        hardEdges.push_back(e);
        if (!WalkAroundEdge(e, f, own, candidates, [&](int32_t m, TTB_WindingRecord w, TTB_Side) {
              if (!isSet(numbered, m)) {
                Windings[m] = w;
                set(numbered, m);
                if (stacked) stack.push_back(m);
              }
              return true;
            }))
          return TVisit::Failed;
      }
    }
    return TVisit::Taken;
  };
  try {
    set(numbered, seed);
    for (auto f = static_cast<size_t>(seed); f < total; ++f)
      if (!isSet(taken, static_cast<int32_t>(f)) && visit(static_cast<int32_t>(f)) == TVisit::Failed)
        return false;
    for (int32_t f = seed - 1; f >= 0; --f)
      if (!isSet(taken, f) && visit(f) == TVisit::Failed) return false;
    stacked = true;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t within = w + 1 < words || total % 64 == 0 ? ~uint64_t{0}
                                                                : (uint64_t{1} << (total % 64)) - 1;
      for (uint64_t bits = ~taken[w] & within; bits != 0; bits &= bits - 1) {
        const auto f = static_cast<int32_t>(64 * w + static_cast<size_t>(std::countr_zero(bits)));
        if (isSet(taken, f)) continue;
        stack.assign(1, f);
        while (!stack.empty()) {
          const int32_t g = stack.back();
          stack.pop_back();
          if (!isSet(taken, g) && visit(g) == TVisit::Failed) return false;
        }
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  if (takenCount != static_cast<size_t>(ComponentSize[component])) return false;
  const std::atomic<bool> failed{false};
  return WalksHold(hardEdges, failed);
}

bool TTB_WindingNumbers_Implementation::WalksHold(std::span<const int32_t> edges,
                                                  const std::atomic<bool>& failed) {
  std::vector<int32_t> candidates, met;
  try {
    for (const int32_t edge : edges) {
      const std::span<const int32_t> fan = Topology->GetFaces(edge);
      for (size_t k = 0; k < fan.size(); ++k) {
        if (failed.load(std::memory_order_relaxed)) return false;
        const int32_t from = fan[k];
        met.clear();
        const bool held = WalkAroundEdge(edge, from, Windings[from], candidates,
                                         [&](int32_t n, TTB_WindingRecord w, TTB_Side) {
                                           met.push_back(n);
                                           return Windings[n].W1 == w.W1 &&
                                                  Windings[n].W2 == w.W2;
                                         });
        std::sort(met.begin(), met.end());
        if (!held || met.size() + 1 != fan.size() ||
            std::adjacent_find(met.begin(), met.end()) != met.end() ||
            std::binary_search(met.begin(), met.end(), from))
          return false;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

TTB_Seed TTB_WindingNumbers_Implementation::FindSeed(int32_t seedFace) {
  return SeedFinder.FindSeed(Components, *Triangulation.GetTriangle(seedFace));
}

void TTB_WindingNumbers_Implementation::PropagateAcrossEdge(int32_t edge, int32_t face) {
  if (EdgeDone[edge]) return;
  int32_t c = face;
  TTB_Side s = TTB_Side::Back;
  TTB_NextFace next = NextAroundEdge(c, edge, s);
  // Most edges join two faces: past the other one the way round leads back.
  const size_t fan = Topology->GetFaces(edge).size();
  const bool twoFaces = fan == 2;
  // Each of the other faces is met once on the way round.
  TWalkBound bound("the walk round an edge", fan - 1);
  while (next.Face != face) {
    bound.Step();
    const int32_t wedge = s == TTB_Side::Back ? Windings[c].W2 : Windings[c].W1;
    const int32_t w = GetWeight(next.Face);
    Windings[next.Face] = next.Facing == TTB_Side::Front ? TTB_WindingRecord{wedge, wedge + w}
                                                         : TTB_WindingRecord{wedge - w, wedge};
    if (twoFaces) break;
    c = next.Face;
    s = TB_Opposite(next.Facing);
    next = NextAroundEdge(c, edge, s);
  }
  EdgeDone[edge] = true;
}

TTB_NextFace TTB_WindingNumbers_Implementation::NextAroundEdge(int32_t face, int32_t edge,
                                                               TTB_Side side) {
  Candidates.clear();
  for (int32_t f : Topology->GetFaces(edge))
    if (f != face) Candidates.push_back(f);
  return ChooseNext(face, edge, side, Candidates);
}

TTB_NextFace TTB_WindingNumbers_Implementation::ChooseNext(int32_t face, int32_t edge,
                                                           TTB_Side side,
                                                           const std::vector<int32_t>& candidates) {
  if (candidates.empty()) return {face, TB_Opposite(side)};
  const auto runs = [&](int32_t f) { return RunsAlong(f, edge, nullptr); };
  const bool dc = runs(face);
  const auto facing = [&](int32_t n) { return dc != runs(n) ? side : TB_Opposite(side); };
  if (candidates.size() == 1) return {candidates[0], facing(candidates[0])};
  const TTB_Scene& scene = Triangulation.GetScene();
  const TTB_TriangulationEdge& e = *Triangulation.GetEdge(edge);

  const TTB_Plane& nc = scene.GetPlane(Triangulation.GetTrianglePlane(face));
  const auto plane = [&](int32_t f) -> const TTB_Plane& {
    return scene.GetPlane(Triangulation.GetTrianglePlane(f));
  };
  int32_t axis = -1;
  for (size_t k = 0; k < 2 && axis < 0; ++k) {
    const TTB_Plane& nn = plane(candidates[k]);
    const __int128 cross[3] = {
        static_cast<__int128>(nc.Ny) * nn.Nz - static_cast<__int128>(nc.Nz) * nn.Ny,
        static_cast<__int128>(nc.Nz) * nn.Nx - static_cast<__int128>(nc.Nx) * nn.Nz,
        static_cast<__int128>(nc.Nx) * nn.Ny - static_cast<__int128>(nc.Ny) * nn.Nx};
    if (cross[0] == 0 && cross[1] == 0 && cross[2] == 0) continue;
    axis = 0;
    for (int32_t i = 1; i < 3; ++i) {
      const __int128 best = cross[axis] < 0 ? -cross[axis] : cross[axis];
      const __int128 here = cross[i] < 0 ? -cross[i] : cross[i];
      if (here > best) axis = i;
    }
  }
  if (axis < 0) throw ETBException(18);
  const int32_t dirSign = TB_CompareEdgeEnds(Triangulation, e, axis) < 0 ? 1 : -1;
  const int32_t rot = side == TTB_Side::Back ? -1 : 1;
  const int32_t cSign = dc ? 1 : -1;
  const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
  const auto vector = [&](const TTB_Plane& p, bool along) {
    const TTB_Vector2i r{NormalComponent(p, u), NormalComponent(p, v)};
    return along ? r : TTB_Vector2i{-r.x, -r.y};
  };
  const TTB_Vector2i reference = vector(nc, dc);
  int32_t best = candidates[0];
  for (size_t k = 1; k < candidates.size(); ++k) {
    const int32_t m = candidates[k];
    if (TB_AngleCompare(vector(plane(m), runs(m)), vector(plane(best), runs(best)), reference) *
            cSign * dirSign * rot < 0)
      best = m;
  }
  return {best, facing(best)};
}

bool TTB_WindingNumbers_Implementation::IsFaceSelected(int32_t face, int32_t level) const {
  if (SelectionOnly) {
    if (level != SelectionLevel) throw EKorvane("winding numbers released");
    return (SelectedBits[static_cast<size_t>(face) >> 6] >> (face & 63) & 1) != 0;
  }
  const TTB_WindingRecord& w = Windings[face];
  return std::min(w.W1, w.W2) <= level && level < std::max(w.W1, w.W2);
}

bool TTB_WindingNumbers_Implementation::IsFaceFlipped(int32_t face) const {
  if (SelectionOnly) return (FlippedBits[static_cast<size_t>(face) >> 6] >> (face & 63) & 1) != 0;
  return Windings[face].W2 < Windings[face].W1;
}

void TTB_WindingNumbers_Implementation::KeepSelectionOnly(int32_t level) {
  if (SelectionOnly) {
    if (level != SelectionLevel) throw EKorvane("winding numbers released");
    return;
  }
  const size_t count = Windings.size();
  const size_t words = (count + 63) / 64;
  SelectedBits.assign(words, 0);
  FlippedBits.assign(words, 0);
  parallelparts::ForEachRange(words, 1024, static_cast<size_t>(std::max(Threads, 1)),
                              [&](size_t begin, size_t end) {
                                for (size_t w = begin; w < end; ++w) {
                                  uint64_t selected = 0, flipped = 0;
                                  for (size_t b = 0; b < 64 && 64 * w + b < count; ++b) {
                                    // As IsFaceSelected and IsFaceFlipped answer.
                                    const TTB_WindingRecord& r = Windings[64 * w + b];
                                    if (std::min(r.W1, r.W2) <= level && level < std::max(r.W1, r.W2))
                                      selected |= uint64_t{1} << b;
                                    if (r.W2 < r.W1) flipped |= uint64_t{1} << b;
                                  }
                                  SelectedBits[w] = selected;
                                  FlippedBits[w] = flipped;
                                }
                              });
  SelectionOnly = true;
  SelectionLevel = level;
  TTB_SpareTable<TTB_WindingRecord>().swap(Windings);
  std::vector<bool>().swap(Visited);
  std::vector<bool>().swap(EdgeDone);
  std::vector<int32_t>().swap(ComponentSize);
  TTB_LargeTable<uint8_t>().swap(RunsForward);
}

void TTB_WindingNumbers_Implementation::ExportAtLevel(TQGM_VirtualMesh& mesh, int32_t level,
                                                      float scale) {
  TTB_TriangulationExportMap map(Triangulation);
  BuildExportMap(map, level);
  Triangulation.WriteMesh(mesh, map, scale);
}

void TTB_WindingNumbers_Implementation::BuildExportMap(TTB_TriangulationExportMap& map,
                                                       int32_t level) {
  Level = level;
  MakeTopology();
  // The numbers' memory, parked by KeepSelectionOnly, goes to the map's output edges.
  map.TakeSpares(Spares);
  // With the selection kept as bits, the map takes them as they are.
  if (SelectionOnly && level == SelectionLevel)
    map.LimitToFaceBits(SelectedBits);
  else
    map.LimitToFaces([&](int32_t f) { return IsFaceSelected(f, level); }, Threads);
  // On one thread the writer links the faces to their edges in one pass as cheaply as the
  // marks would cost.
  if (Threads > 1) map.PrepareLinkOrder(Threads);
  const int32_t selected = map.GetLimitedCount();
  // A closed result has three edges for every two faces. The faces' codes are made at once
  // once the edge topology's memory is parked, and take what the faces' output edges leave.
  map.Reserve(0, selected / 2 * 3 + 3);
  // Each edge pairs its own selected faces. An edge of one or two gives one output edge, which
  // they share (a face left alone is paired with itself); only an edge of more has its faces
  // paired by angle. So the edges are counted once, the few of more selected faces paired and
  // kept, and the edge topology goes before the map's tables are made: the output edges follow
  // in edge order, and every face finds its own by its edges. The edges are taken on several
  // threads in parts of whole words of the edge bits.
  const auto edgeCount = static_cast<size_t>(Triangulation.GetEdgeCount());
  const size_t words = (edgeCount + 63) / 64;
  const size_t workers = static_cast<size_t>(std::max(Threads, 1));
  const size_t parts = std::clamp<size_t>(edgeCount / ExportGrain, 1, 4 * workers);
  std::vector<size_t> partWords(parts + 1);
  for (size_t part = 0; part <= parts; ++part) partWords[part] = words * part / parts;
  // Per edge: one output edge, or pairs of its own (kept with the edge, in pairing order).
  std::vector<uint64_t> single(words, 0), paired(words, 0);
  struct TPair {
    int32_t Edge, Face, Other, Output;
  };
  std::vector<std::vector<TPair>> pairsOf(parts);
  std::vector<int32_t> firstOfPart(parts + 1, 0);
  // With the selection kept as bits, they are read in place.
  const bool selectionBits = SelectionOnly && level == SelectionLevel;
  const auto isSelected = [&](int32_t f) {
    if (selectionBits) return (SelectedBits[static_cast<size_t>(f) >> 6] >> (f & 63) & 1) != 0;
    return IsFaceSelected(f, level);
  };
  parallelparts::ForEachPart(parts, workers, [&](size_t part) {
    std::vector<int32_t> list, done;
    int32_t outputs = 0;
    for (size_t w = partWords[part]; w < partWords[part + 1]; ++w)
      for (size_t id = 64 * w; id < std::min(edgeCount, 64 * w + 64); ++id) {
        const auto edge = static_cast<int32_t>(id);
        const std::span<const int32_t> fan = Topology->GetFaces(edge);
        // An edge of one or two faces, nearly every one, is taken without the list.
        if (fan.size() <= 2) {
          int32_t taken[2];
          size_t count = 0;
          for (const int32_t f : fan)
            if (isSelected(f)) taken[count++] = f;
          if (count == 0) continue;
          single[w] |= uint64_t{1} << (id & 63);
          ++outputs;
          // The faces come from the highest down.
          if (count == 2 && Threads > 1) {
            if (taken[0] != taken[1]) map.MarkSecondAtEdge(taken[0], edge);
            else map.MarkInOrderAtEdge(taken[0], edge);
          }
          continue;
        }
        list.clear();
        for (const int32_t f : fan)
          if (isSelected(f)) list.push_back(f);
        if (list.empty()) continue;
        if (list.size() <= 2) {
          single[w] |= uint64_t{1} << (id & 63);
          ++outputs;
          if (list.size() == 2 && Threads > 1) {
            if (list[0] != list[1]) map.MarkSecondAtEdge(list[0], edge);
            else map.MarkInOrderAtEdge(list[0], edge);
          }
          continue;
        }
        if (Threads > 1)
          for (const int32_t f : list) map.MarkInOrderAtEdge(f, edge);
        paired[w] |= uint64_t{1} << (id & 63);
        done.clear();
        while (!list.empty()) {
          const int32_t f = list.back();
          list.pop_back();
          if (std::find(done.begin(), done.end(), f) != done.end()) continue;
          if (!IsFaceSelected(f, level)) throw EKorvane("invalid face in windingnumbers");
          const TTB_Side s = IsFaceFlipped(f) ? TTB_Side::Back : TTB_Side::Front;
          const int32_t p = ChooseNext(f, edge, s, list).Face;
          if (!IsFaceSelected(p, level)) throw EKorvane("invalid face in windingnumbers");
          pairsOf[part].push_back({edge, f, p, -1});
          ++outputs;
          done.push_back(p);
        }
      }
    firstOfPart[part + 1] = outputs;
  });
  // The edge topology's memory goes to the faces' output edges.
  Topology.reset();
  map.TakeSpares(Spares);
  for (size_t part = 0; part < parts; ++part) firstOfPart[part + 1] += firstOfPart[part];
  const int32_t first = map.AddEdges(firstOfPart[parts], Threads);
  // The output edges in edge order, each word's first noted.
  std::vector<int32_t> wordFirst(words, 0);
  parallelparts::ForEachPart(parts, workers, [&](size_t part) {
    int32_t output = first + firstOfPart[part];
    auto pair = pairsOf[part].begin();
    for (size_t w = partWords[part]; w < partWords[part + 1]; ++w) {
      wordFirst[w] = output;
      for (uint64_t bits = single[w] | paired[w]; bits != 0; bits &= bits - 1) {
        const auto edge = static_cast<int32_t>(64 * w + static_cast<size_t>(std::countr_zero(bits)));
        const TTB_TriangulationEdge& e = *Triangulation.GetEdge(edge);
        if ((single[w] >> (edge & 63) & 1) != 0) {
          map.SetEdge(output++, e.A, e.B);
          continue;
        }
        for (; pair != pairsOf[part].end() && pair->Edge == edge; ++pair) {
          pair->Output = output;
          map.SetEdge(output++, e.A, e.B);
        }
      }
    }
  });
  // The last part starting at or before the word holds it (parts before it may be empty).
  const auto partOfWord = [&](size_t w) {
    return static_cast<size_t>(std::upper_bound(partWords.begin(), partWords.end(), w) -
                               partWords.begin()) -
           1;
  };
  // The pairs of an edge of more selected faces.
  const auto pairsAt = [&](int32_t edge) {
    const std::vector<TPair>& pairs = pairsOf[partOfWord(static_cast<size_t>(edge) >> 6)];
    return std::equal_range(pairs.begin(), pairs.end(), TPair{edge, 0, 0, 0},
                            [](const TPair& a, const TPair& b) { return a.Edge < b.Edge; });
  };
  const auto outputOf = [&](int32_t edge, int32_t face) {
    const size_t w = static_cast<size_t>(edge) >> 6;
    const uint64_t below = (uint64_t{1} << (edge & 63)) - 1;
    if ((single[w] >> (edge & 63) & 1) != 0) {
      int32_t output = wordFirst[w] + std::popcount(single[w] & below);
      // Pairs of edges before it in its word come before it.
      if ((paired[w] & below) != 0) {
        const std::vector<TPair>& pairs = pairsOf[partOfWord(w)];
        const auto from = std::lower_bound(
            pairs.begin(), pairs.end(), static_cast<int32_t>(64 * w),
            [](const TPair& a, int32_t e) { return a.Edge < e; });
        const auto to = std::lower_bound(from, pairs.end(), edge,
                                         [](const TPair& a, int32_t e) { return a.Edge < e; });
        output += static_cast<int32_t>(to - from);
      }
      return output;
    }
    // A face another one is paired with may be chosen again by a later one: the last pair
    // holds it.
    const auto [from, to] = pairsAt(edge);
    int32_t output = -1;
    for (auto pair = from; pair != to; ++pair)
      if (pair->Face == face || pair->Other == face) output = pair->Output;
    return output;
  };
  map.FillFaceEdgesAddingOwnFaces(
      Threads, [&](int32_t f) { return IsFaceFlipped(f); },
      [&](int32_t face, int32_t* outputs) {
        const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
        for (int32_t k = 0; k < 3; ++k) outputs[k] = outputOf(t.Edges[k], face);
      });
  map.ReleaseSpares();
}
