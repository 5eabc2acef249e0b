// Building the boolean scene: points and planes are numbered in the order they first come, their
// uses gathered by hash into parts whose tables stay in a core's caches; the edges are found by
// sorting half-edges under their lower point instead of hashing them, as a table of a few
// million edges misses the cache at nearly every lookup. The scene's flat arrays are then read by
// every worker without locks.
#include "boolean3d/TB_Scene.h"

#include "boolean3d/TB_Parallel.h"
#include "foundation/LargeBlocks.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <type_traits>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

// The bits set in a word, in a dozen instructions inline: std::popcount is a library call in a
// build for every x86-64 processor, as the first of them had no instruction for it.
int CountBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// TB_EdgesWithinLimit inline, as the build takes it for every triangle: each edge's components
// within the limit, checked as one unsigned comparison each, and its squared length.
[[gnu::always_inline]] inline bool EdgeFitsLimit(const TTB_Point& from, const TTB_Point& to) {
  const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y, dz = int64_t{to.z} - from.z;
  constexpr auto Span = static_cast<uint64_t>(2 * TB_MaxEdgeComponent);
  const bool components = static_cast<uint64_t>(dx + TB_MaxEdgeComponent) <= Span &&
                          static_cast<uint64_t>(dy + TB_MaxEdgeComponent) <= Span &&
                          static_cast<uint64_t>(dz + TB_MaxEdgeComponent) <= Span;
  return components && dx * dx + dy * dy + dz * dz <= TB_MaxSquaredEdgeLength;
}

[[gnu::always_inline]] inline bool EdgesFitLimit(const TTB_Triangle& t) {
  return EdgeFitsLimit(t.A, t.B) && EdgeFitsLimit(t.B, t.C) && EdgeFitsLimit(t.C, t.A);
}

uint32_t Gcd32(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

uint32_t Magnitude32(int64_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// The magnitudes of a normal's components, smallest first.
struct TSortedMagnitudes {
  uint32_t Low, Middle, High;
};

TSortedMagnitudes SortedMagnitudes(const TTB_Normal64& normal) {
  uint32_t low = Magnitude32(normal.X), middle = Magnitude32(normal.Y), high = Magnitude32(normal.Z);
  if (low > middle) std::swap(low, middle);
  if (middle > high) std::swap(middle, high);
  if (low > middle) std::swap(low, middle);
  return {low, middle, high};
}

// The plane of the normal through corner a, the normal divided by g, the components' gcd, and
// turned so that its first non-zero component is positive. The offset is minus the normal's
// dot product with the corner, so every divisor of the three components divides it too: it is
// made from the reduced normal instead of divided.
TTB_Plane ReducedPlane(const TTB_Normal64& normal, uint32_t g, const TTB_Point& a) {
  auto nx = static_cast<int32_t>(normal.X), ny = static_cast<int32_t>(normal.Y), nz = static_cast<int32_t>(normal.Z);
  if (g > 1) {
    const auto d = static_cast<int32_t>(g);
    nx /= d;
    ny /= d;
    nz /= d;
  }
  const int32_t first = nx != 0 ? nx : (ny != 0 ? ny : nz);
  if (first < 0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  return TTB_Plane{nx, ny, nz, -(int64_t{nx} * a.x + int64_t{ny} * a.y + int64_t{nz} * a.z)};
}

// The normalised plane of a triangle within the edge limit, from its non-zero normal and a
// corner: the record TB_PlaneFromNormal makes, for less. The gcd is that of the components
// alone, which the edge limit keeps within 31 bits; it starts from the two smallest
// magnitudes, whose Euclid takes the fewest steps, and most often ends there at 1.
TTB_Plane PlaneOfLimitedNormal(const TTB_Normal64& normal, const TTB_Point& a) {
  const TSortedMagnitudes m = SortedMagnitudes(normal);
  uint32_t g = Gcd32(m.Middle, m.Low);
  if (g != 1) g = Gcd32(m.High, g);
  return ReducedPlane(normal, g, a);
}

// The same for two triangles at once, their Euclids step by step side by side: each division
// waits for the one before it, and the processor runs the other Euclid's meanwhile.
void TwoPlanesOfLimitedNormals(const TTB_Normal64 (&normals)[2], const TTB_Point (&corners)[2], TTB_Plane& first,
                               TTB_Plane& second) {
  const TSortedMagnitudes m0 = SortedMagnitudes(normals[0]), m1 = SortedMagnitudes(normals[1]);
  uint32_t a0 = m0.Middle, b0 = m0.Low, a1 = m1.Middle, b1 = m1.Low;
  while (b0 != 0 && b1 != 0) {
    const uint32_t r0 = a0 % b0, r1 = a1 % b1;
    a0 = b0;
    b0 = r0;
    a1 = b1;
    b1 = r1;
  }
  uint32_t g0 = Gcd32(a0, b0), g1 = Gcd32(a1, b1);
  if (g0 != 1) g0 = Gcd32(m0.High, g0);
  if (g1 != 1) g1 = Gcd32(m1.High, g1);
  first = ReducedPlane(normals[0], g0, corners[0]);
  second = ReducedPlane(normals[1], g1, corners[1]);
}

// The normal of the triangle of TB_EdgePlaneOfNormalized, raising as it does.
TTB_Normal64 EdgePlaneNormal(const TTB_Plane& plane, const TTB_Point& p, const TTB_Point& q) {
  const TTB_Triangle t{p, q, TB_EdgePlaneThirdPointOfNormalized(plane, p, q)};
  const TTB_Normal64 normal = TB_TriangleNormal(t);
  if (!EdgesFitLimit(t) || (normal.X == 0 && normal.Y == 0 && normal.Z == 0)) throw ETBException(1);
  return normal;
}

// TB_EdgePlaneOfNormalized, the plane normalised as the triangles' planes are.
TTB_Plane EdgePlaneOf(const TTB_Plane& plane, const TTB_Point& p, const TTB_Point& q) {
  return PlaneOfLimitedNormal(EdgePlaneNormal(plane, p, q), p);
}

uint64_t PackPair(int32_t high, int32_t low) {
  return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

// The smallest power of two, at least 64, that keeps a table at most 5/8 full.
size_t SlotCountFor(size_t count) {
  size_t slots = 64;
  while (5 * slots < 8 * count) slots *= 2;
  return slots;
}

// Keys in open-addressing tables split by hash, so that each thread fills a table of its own: a
// thread scans every key in order and takes those of its table, so the first it meets of a key
// is the key's first anywhere, whatever the number of tables. A slot is free while its Id is
// negative; Id holds what the key's first comer put there.
template <class TSlot>
class TSplitNumbering {
public:
  // A table's slots are made by the first key put into it, on the thread that fills it.
  TSplitNumbering(size_t parts, size_t expected)
      : Tables(parts), FirstSlotCount(SlotCountFor(expected / parts + 1)) {}

  // A key's table comes from the hash's high half; its low bits pick the slot.
  static size_t PartOf(uint64_t hash, size_t parts) {
    return static_cast<size_t>(((hash >> 32) * parts) >> 32);
  }
  size_t PartOf(uint64_t hash) const { return PartOf(hash, Tables.size()); }

  // The slot of the key with this hash, the one for which matches(slot) holds; when there is
  // none, `fresh` goes into a free slot as a first use (true). hashOf(slot) gives the hash of
  // a key held, for growing the table. Only one thread at a time adds to a table.
  template <class Matches, class HashOf>
  std::pair<TSlot*, bool> Insert(uint64_t hash, const TSlot& fresh, Matches&& matches,
                                 HashOf&& hashOf) {
    TTable& table = Tables[PartOf(hash)];
    if (table.Slots.empty()) {
      table.Slots.assign(FirstSlotCount, TSlot{});
      // As many as fit before the table first grows: pages never written cost nothing.
      table.FirstUses.reserve(5 * FirstSlotCount / 8);
    }
    if (8 * (table.FirstUses.size() + 1) > 5 * table.Slots.size()) Grow(table, hashOf);
    const size_t mask = table.Slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& slot = table.Slots[i];
      if (slot.Id < 0) {
        slot = fresh;
        table.FirstUses.push_back(static_cast<int32_t>(i));
        return {&slot, true};
      }
      if (matches(slot)) return {&slot, false};
    }
  }

  // The slot of the key with this hash when it is there, else nullptr. Any number of threads
  // may look up while none adds.
  template <class Matches>
  const TSlot* FindIfAny(uint64_t hash, Matches&& matches) const {
    const TTable& table = Tables[PartOf(hash)];
    if (table.Slots.empty()) return nullptr;
    const size_t mask = table.Slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& slot = table.Slots[i];
      if (slot.Id < 0) return nullptr;
      if (matches(slot)) return &slot;
    }
  }

private:
  struct TTable {
    TLargeBlockVector<TSlot> Slots;
    // The slots of the first uses, in the order they came.
    std::vector<int32_t> FirstUses;
  };

  template <class HashOf>
  static void Grow(TTable& table, HashOf&& hashOf) {
    TLargeBlockVector<TSlot> slots(2 * table.Slots.size(), TSlot{});
    const size_t mask = slots.size() - 1;
    for (int32_t& at : table.FirstUses) {
      const TSlot& slot = table.Slots[at];
      size_t i = hashOf(slot) & mask;
      while (slots[i].Id >= 0) i = (i + 1) & mask;
      slots[i] = slot;
      at = static_cast<int32_t>(i);
    }
    table.Slots.swap(slots);
  }

  std::vector<TTable> Tables;
  size_t FirstSlotCount;
};

// Keys numbered in the order of their first use: a bit per position of a use, set at a key's
// first, and the count of bits set before each word. A key's number is the count of first uses
// before its own, so the numbers do not depend on where or in what order the first uses were
// found.
class TFirstUses {
public:
  explicit TFirstUses(size_t positions) : Bits((positions + 63) / 64, 0), Positions(positions) {}

  // Several threads may mark at once, until Count.
  void Mark(size_t position) {
    std::atomic_ref<uint64_t>(Bits[position / 64]).fetch_or(uint64_t{1} << (position % 64), std::memory_order_relaxed);
  }
  // Where every position is a use and repeats are the fewer: each position marked at once,
  // and the repeats' marks taken back, on several threads at once, until Count.
  void MarkAll() {
    std::fill(Bits.begin(), Bits.end(), ~uint64_t{0});
    if (Positions % 64 != 0) Bits.back() = (uint64_t{1} << (Positions % 64)) - 1;
  }
  void Unmark(size_t position) {
    std::atomic_ref<uint64_t>(Bits[position / 64]).fetch_and(~(uint64_t{1} << (position % 64)), std::memory_order_relaxed);
  }
  // Every first use is marked: numbers can be read.
  void Count() {
    Before.resize(Bits.size());
    int32_t count = 0;
    for (size_t w = 0; w < Bits.size(); ++w) {
      Before[w] = count;
      count += CountBits(Bits[w]);
    }
    Total = static_cast<size_t>(count);
  }
  size_t GetKeyCount() const { return Total; }

  // The number of the key first used at `position`.
  int32_t NumberAt(size_t position) const {
    const uint64_t below = Bits[position / 64] & ((uint64_t{1} << (position % 64)) - 1);
    return Before[position / 64] + CountBits(below);
  }
  bool IsFirstUse(size_t position) const { return ((Bits[position / 64] >> (position % 64)) & 1) != 0; }

  // Moves the value at each key's first use to the key's number, on up to `threads` threads
  // through `room` for `roomCount` records: the positions are taken in waves of as many first
  // uses as the room holds, each wave's values copied into the room in order and then back to
  // their numbers. A key's number is at most the position of its first use, so a wave writes
  // only below its own last position, where every value has been read: by the earlier waves,
  // or into the room. Values up to the first repeat stay where they are. On one thread, or
  // with room for less than a word's values, in place in order of position, where no value is
  // overwritten before it is moved.
  template <class T>
  void KeepFirstUsesInParallel(T* values, T* room, size_t roomCount, size_t threads) const {
    static_assert(std::is_trivially_copyable_v<T>, "plain records");
    const size_t words = Bits.size();
    size_t from = 0;
    while (from < words && static_cast<size_t>(Before[from]) == 64 * from && Bits[from] == ~uint64_t{0}) ++from;
    // A wave takes one word at least.
    if (roomCount < 64 || threads <= 1) {
      KeepFirstUsesFrom(values, from);
      return;
    }
    const auto numberBefore = [&](size_t word) { return word < words ? static_cast<size_t>(Before[word]) : Total; };
    // Words of first uses per thread and pass, at least.
    constexpr size_t Grain = 256;
    while (from < words) {
      size_t to = from;
      while (to < words && numberBefore(to + 1) - numberBefore(from) <= roomCount) ++to;
      const size_t first = numberBefore(from), count = numberBefore(to) - first;
      parallelparts::ForEachRange(to - from, Grain, threads, [&](size_t begin, size_t end) {
        for (size_t w = from + begin; w < from + end; ++w) {
          size_t at = static_cast<size_t>(Before[w]) - first;
          for (uint64_t bits = Bits[w]; bits != 0; bits &= bits - 1)
            room[at++] = values[64 * w + static_cast<size_t>(std::countr_zero(bits))];
        }
      });
      parallelparts::ForEachRange(count, 64 * Grain, threads, [&](size_t begin, size_t end) {
        std::copy(room + begin, room + end, values + first + begin);
      });
      from = to;
    }
  }

private:
  // The values moved in place from word `from` on, those before it in place already.
  template <class Values>
  void KeepFirstUsesFrom(Values& values, size_t from) const {
    for (size_t w = from; w < Bits.size(); ++w) {
      auto number = static_cast<size_t>(Before[w]);
      // Where no key so far was used twice, the word's values stay where they are.
      if (number == 64 * w && Bits[w] == ~uint64_t{0}) continue;
      for (uint64_t bits = Bits[w]; bits != 0; bits &= bits - 1) {
        const size_t position = 64 * w + static_cast<size_t>(std::countr_zero(bits));
        if (number != position) values[number] = values[position];
        ++number;
      }
    }
  }

  std::vector<uint64_t> Bits;
  std::vector<int32_t> Before;
  size_t Positions;
  size_t Total = 0;
};

// Counts by source and bucket (source s, bucket b at s * buckets + b) become where each source's
// entries of each bucket go: all of bucket 0, source by source, then bucket 1; bucketStarts
// (buckets + 1 entries) gets where each bucket begins and, last, the total.
void PlaceCounts(uint32_t* counts, size_t sources, size_t buckets, uint32_t* bucketStarts) {
  uint32_t at = 0;
  for (size_t b = 0; b < buckets; ++b) {
    bucketStarts[b] = at;
    for (size_t s = 0; s < sources; ++s) {
      const uint32_t count = counts[s * buckets + b];
      counts[s * buckets + b] = at;
      at += count;
    }
  }
  bucketStarts[buckets] = at;
}

// The uses of the keys, gathered from ranges of uses into parts by their hash, each part in the
// order of the uses: a part's keys then fit a table in a core's own caches, where a table of all
// keys, many megabytes, would miss the cache at nearly every use. Starts holds, for range r and
// part p at r * parts + p, where the first use of the range in the part goes.
class TUseParts {
public:
  // A key's part comes from the hash's high half, its slot in the part's table from the low.
  static size_t PartOf(uint64_t hash, size_t parts) {
    return static_cast<size_t>(((hash >> 32) * parts) >> 32);
  }
  // Parts of up to about ten thousand keys, whose table and uses stay in a core's second-level
  // cache: at most 64, as the uses are gathered into and read from as many places at once.
  static size_t PartCountFor(size_t keys, size_t threads) {
    return std::clamp<size_t>(std::max(keys / 8192, 4 * threads), 1, 64);
  }

  TUseParts(size_t ranges, size_t parts) : Parts(parts), Starts(ranges * parts, 0), PartStarts(parts + 1, 0) {}

  size_t GetPartCount() const { return Parts; }
  // While counting: the range's count of uses in each part.
  uint32_t* RangeCounts(size_t range) { return &Starts[range * Parts]; }
  // The counts become where each range's uses go: all of part 0, range by range, then part 1.
  void Place() { PlaceCounts(Starts.data(), Starts.size() / Parts, Parts, PartStarts.data()); }
  size_t GetUseCount() const { return PartStarts[Parts]; }
  // A copy of where the range's uses go, to be moved on by one per use.
  std::vector<uint32_t> RangeStarts(size_t range) const {
    return {Starts.begin() + static_cast<std::ptrdiff_t>(range * Parts),
            Starts.begin() + static_cast<std::ptrdiff_t>((range + 1) * Parts)};
  }
  size_t PartBegin(size_t part) const { return PartStarts[part]; }
  size_t PartEnd(size_t part) const { return PartStarts[part + 1]; }

private:
  size_t Parts;
  std::vector<uint32_t> Starts;
  std::vector<uint32_t> PartStarts;
};

// Room for the records of one pass after another, of any plain type: room that an earlier pass
// has touched costs nothing more, where a fresh block costs the system's zeroing of each page as
// it is first written, on threads that wait for one another to fault it in.
class TReusedRoom {
public:
  // Room for `count` records, the room held so far where it is large enough; its bytes are
  // left as they were.
  template <class T>
  T* Take(size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "plain records");
    static_assert(alignof(T) <= alignof(std::max_align_t), "aligned as any allocation");
    const size_t bytes = count * sizeof(T);
    if (bytes > Bytes.size()) {
      TLargeBlockVector<std::byte>().swap(Bytes);
      Bytes.resize(bytes);
    }
    return reinterpret_cast<T*>(Bytes.data());
  }
  void Release() { TLargeBlockVector<std::byte>().swap(Bytes); }

private:
  TLargeBlockVector<std::byte> Bytes;
};

// A part's table: the indices, from the part's first, of the first uses of its keys, -1 where
// free, at most half full.
class TPartTable {
public:
  void Clear(size_t uses) {
    Slots.assign(std::bit_ceil(std::max<size_t>(64, 2 * uses)), -1);
    Mask = Slots.size() - 1;
  }
  // The index held where key `index` with this hash belongs, the first one for which same(held)
  // holds; `index` itself when there is none, put in then.
  template <class Same>
  int32_t Find(uint64_t hash, int32_t index, Same&& same) {
    for (size_t i = hash & Mask;; i = (i + 1) & Mask) {
      const int32_t held = Slots[i];
      if (held < 0) {
        Slots[i] = index;
        return index;
      }
      if (same(held)) return held;
    }
  }

private:
  std::vector<int32_t> Slots;
  size_t Mask = 0;
};

// The coordinates sit in the slot beside the number, so that finding a known point, the common
// case as every point is a corner of about six triangles, reads one slot.
struct TPointSlot {
  int32_t X = 0, Y = 0, Z = 0;
  int32_t Id = -1;
};

// Taken three times a triangle: two multiplications side by side, their high halves folded into
// the low, which pick the slot; the high half picks the part.
uint64_t PointHash(const TTB_Point& p) {
  const uint64_t h = (PackPair(p.x, p.y) * 0x9e3779b97f4a7c15ULL) ^
                     (uint64_t{static_cast<uint32_t>(p.z)} * 0xc2b2ae3d27d4eb4fULL);
  return h ^ (h >> 32);
}

// The distinct points of a block of triangles, in the order of their first use there; a key's
// Id is the position of that first use (3 x triangle + corner), and Parts[j] the part of all
// points that key j goes to. Both lie in the rooms that hold those of every block (see
// TBlockPointRooms).
struct TBlockPoints {
  TPointSlot* Keys = nullptr;
  uint8_t* Parts = nullptr;
  size_t Count = 0;
};

// Triangles per block of TBlockPoints: a block's table stays in a core's own cache.
constexpr size_t PointBlock = 4096;

// Finds a block's points: open addressing over the keys' indices, grown as needed. Each thread
// keeps one for the blocks it takes; the keys are copied out at the block's end, so that the
// blocks waiting for the numbering of all points hold no spare room.
class TLocalPointTable {
public:
  // Starts a block whose keys go to `parts` parts.
  void Clear(size_t parts) {
    if (Slots.empty()) Slots.assign(2 * PointBlock, -1);
    else std::fill(Slots.begin(), Slots.end(), -1);
    Keys.clear();
    Parts.clear();
    PartCount = parts;
  }

  // The number of point p in the block, a new one (first used at `position`) when it is not
  // there yet.
  int32_t Number(const TTB_Point& p, int32_t position) {
    const uint64_t hash = PointHash(p);
    const size_t mask = Slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const int32_t at = Slots[i];
      if (at < 0) {
        const auto number = static_cast<int32_t>(Keys.size());
        Keys.push_back({p.x, p.y, p.z, position});
        Parts.push_back(static_cast<uint8_t>(TUseParts::PartOf(hash, PartCount)));
        Slots[i] = number;
        if (8 * Keys.size() > 5 * Slots.size()) Grow();
        return number;
      }
      const TPointSlot& key = Keys[static_cast<size_t>(at)];
      if (key.X == p.x && key.Y == p.y && key.Z == p.z) return at;
    }
  }

  size_t GetKeyCount() const { return Keys.size(); }
  // The block's keys and their parts copied to the places given.
  void CopyTo(TPointSlot* keys, uint8_t* parts) const {
    std::copy(Keys.begin(), Keys.end(), keys);
    std::copy(Parts.begin(), Parts.end(), parts);
  }

private:
  void Grow() {
    Slots.assign(2 * Slots.size(), -1);
    const size_t mask = Slots.size() - 1;
    for (size_t j = 0; j < Keys.size(); ++j) {
      const TPointSlot& key = Keys[j];
      size_t i = PointHash({key.X, key.Y, key.Z}) & mask;
      while (Slots[i] >= 0) i = (i + 1) & mask;
      Slots[i] = static_cast<int32_t>(j);
    }
  }

  std::vector<int32_t> Slots;
  std::vector<TPointSlot> Keys;
  std::vector<uint8_t> Parts;
  size_t PartCount = 1;
};

// The blocks' points, each block's copied out of its thread's table into the next free run of
// two rooms for all of them as the block is done: no block holds room of its own in the heap,
// where the freed blocks would stay between the build's later records, and the rooms' pages,
// written from the start in the order the blocks end, are as many as the points need. The key
// room serves the planes' uses afterwards, in pages the points have faulted in already.
class TBlockPointRooms {
public:
  // Room for the points of `sources` triangles, three at most each; pages cost nothing until
  // they are written.
  explicit TBlockPointRooms(size_t sources)
      : Keys(KeyRoom.Take<TPointSlot>(3 * sources)), Parts(PartRoom.Take<uint8_t>(3 * sources)) {}

  // Several threads may keep blocks at once.
  TBlockPoints Keep(const TLocalPointTable& table) {
    const size_t count = table.GetKeyCount();
    const size_t first = Taken.fetch_add(count, std::memory_order_relaxed);
    table.CopyTo(Keys + first, Parts + first);
    return {Keys + first, Parts + first, count};
  }
  // The key room once the points are numbered, for records of other passes.
  TReusedRoom& GetKeyRoom() { return KeyRoom; }
  // As many records of type T as fit in the pages the points have written.
  template <class T>
  size_t WrittenRoomFor() const { return Taken.load(std::memory_order_relaxed) * sizeof(TPointSlot) / sizeof(T); }
  void Release() {
    KeyRoom.Release();
    PartRoom.Release();
  }

private:
  TReusedRoom KeyRoom, PartRoom;
  TPointSlot* Keys;
  uint8_t* Parts;
  std::atomic<size_t> Taken{0};
};

// Most planes are new (neighbouring triangles rarely share a plane), so a slot holds the number
// and 32 further bits of the hash: a probe past another plane's slot costs no read of that
// plane.
struct TPlaneSlot {
  uint32_t Check = 0;
  int32_t Id = -1;
};

// As PointHash: two multiplications side by side, the high halves folded into the low.
uint64_t PlaneHash(const TTB_Plane& p) {
  const uint64_t h = (PackPair(p.Nx, p.Ny) * 0x9e3779b97f4a7c15ULL) ^
                     ((PackPair(p.Nz, 0) ^ static_cast<uint64_t>(p.Offset)) * 0xc2b2ae3d27d4eb4fULL);
  return h ^ (h >> 32);
}

uint32_t PlaneCheck(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// A hash whose high bits alone are spread, cheaper than PlaneHash, for a filter that every plane
// of a scene is looked up in.
uint64_t PlaneFilterHash(const TTB_Plane& p) {
  const auto word = [](int32_t v) { return uint64_t{static_cast<uint32_t>(v)}; };
  return ((word(p.Nx) * 0x9e3779b97f4a7c15ULL) ^ (word(p.Ny) * 0xc2b2ae3d27d4eb4fULL)) +
         ((word(p.Nz) * 0x165667b19e3779f9ULL) ^ (static_cast<uint64_t>(p.Offset) * 0xd6e8feb86659fd93ULL));
}

// A half-edge of one point, filed under its lower point: the higher point, the half-edge's
// number, 3 x triangle + edge (edge k runs from corner k to corner k + 1), and its triangle's
// plane.
struct THalfEdge {
  int32_t Higher;
  int32_t Number;
  int32_t Plane;
};

// An edge whose triangles all lie in one plane: it needs an auxiliary plane. Its half-edges are
// Begin up to End in the sorted list, the first of them the edge's first use.
struct TOpenEdge {
  int32_t FirstUse;
  int32_t Begin, End;
  int32_t Lower, Higher;
  int32_t Plane;
};

// Sorts one point's half-edges by their higher point, then by number: insertion for the few edges a point has as a rule, a merge sort for a fan.
void SortByHigherPoint(THalfEdge* begin, THalfEdge* end) {
  const auto byHigher = [](const THalfEdge& a, const THalfEdge& b) {
    return a.Higher < b.Higher || (a.Higher == b.Higher && a.Number < b.Number);
  };
  if (end - begin > 32) {
    std::sort(begin, end, byHigher);
    return;
  }
  for (THalfEdge* i = begin + 1; i < end; ++i) {
    const THalfEdge moved = *i;
    THalfEdge* j = i;
    for (; j > begin && byHigher(moved, *(j - 1)); --j) *j = *(j - 1);
    *j = moved;
  }
}

} // namespace

TTB_CollectionTriangle* TTB_TriangleCollection::AddTriangle(TTB_Point a, TTB_Point b, TTB_Point c,
                                                            TMeshFaceRecord* sourceFace,
                                                            int32_t sourceFaceIndex) {
  const TTB_Triangle t = TB_MakeTriangle(a, b, c);
  if (!TB_EdgesWithinLimit(t)) throw ETBException(2);
  if (!TB_NormalIsNonZero(t)) return nullptr;
  if (static_cast<size_t>(Count) % BlockSize == 0) Blocks.emplace_back().reserve(BlockSize);
  TLargeBlockVector<TTB_CollectionTriangle>& block = Blocks.back();
  block.push_back({t, sourceFaceIndex, sourceFace});
  ++Count;
  return &block.back();
}

TTB_Scene::TTB_Scene() = default;

TTB_Scene::~TTB_Scene() = default;

int32_t TTB_Scene::RaiseReleased() {
  throw EKorvane("boolean scene data released after the re-triangulation");
}

void TTB_Scene::PrepareEdgePlanes(int32_t threads, bool narrowLinks) const {
  if (EdgePlanesMade.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> lock(EdgePlanesLock);
  CheckStageData();
  if (EdgePlanesMade.load(std::memory_order_relaxed)) return;
  const size_t count = threads > 0 ? static_cast<size_t>(threads) : TB_ProcessorThreadCount();
  BuildEdgePlanes(count);
  if (NarrowLinksWanted && narrowLinks) PackLinks(count);
  EdgePlanesMade.store(true, std::memory_order_release);
}

TTB_ThreePlanePoint TTB_Scene::GetEndPointPlanes(const TTB_SceneTriangle& a,
                                                 const TTB_SceneTriangle& b,
                                                 int32_t edgeId) const {
  if (a.Plane == b.Plane) throw ETBException(13);
  int32_t edgePlane;
  if (edgeId >= 0 && edgeId <= 2)
    edgePlane = GetEdgePlane(a, edgeId);
  else if (edgeId >= 3 && edgeId <= 5)
    edgePlane = GetEdgePlane(b, edgeId - 3);
  else
    throw ETBException(11);
  return {&Planes[a.Plane], &Planes[b.Plane], &Planes[edgePlane]};
}

int32_t TTB_Scene::GetFirstTriangleOfPlane(int32_t plane) const {
  CheckStageData();
  PreparePlaneLists();
  if (plane < 0 || static_cast<size_t>(plane) >= FirstTriangleOfPlane.size()) return -1;
  return FirstTriangleOfPlane[plane];
}

int32_t TTB_Scene::GetNextTriangleOfPlane(int32_t triangle) const {
  CheckStageData();
  PreparePlaneLists();
  const auto index = static_cast<size_t>(triangle);
  const uint64_t word = HasNext[index / 64];
  const uint64_t below = uint64_t{1} << (index % 64);
  if ((word & below) == 0) return -1;
  size_t place = static_cast<size_t>(HasNextBefore[index / 512]) + CountBits(word & (below - 1));
  for (size_t w = index / 512 * 8; w < index / 64; ++w) place += CountBits(HasNext[w]);
  return NextTriangles[place];
}

bool TTB_Scene::IsCanonicallyOriented(const TTB_SceneTriangle& triangle) const {
  if (NarrowTriangles) return (PackedCorners[static_cast<size_t>(triangle.Index)] & CanonicalBit) != 0;
  return IsNormalCanonical(triangle);
}

bool TTB_Scene::IsNormalCanonical(const TTB_SceneTriangle& triangle) const {
  const TTB_Normal64 n = TB_TriangleNormal(TB_MakeTriangle(
      GetVertex(triangle.Corners[0]), GetVertex(triangle.Corners[1]), GetVertex(triangle.Corners[2])));
  const int64_t first = n.X != 0 ? n.X : (n.Y != 0 ? n.Y : n.Z);
  return first > 0;
}

TQGM_MeshInformationHandler& TTB_Scene::GetInformationHandler() {
  if (!InformationHandler) InformationHandler = std::make_unique<TQGM_MeshInformationHandler>();
  return *InformationHandler;
}

bool TTB_Scene::CarriesFaceInformation() const {
  return InformationHandler != nullptr && InformationHandler->GetCount() > 0;
}

void TTB_Scene::SetTriangleWeights(int32_t first, int32_t end, int32_t weight) {
  CheckStageData();
  if (first >= end) return;
  const auto count = GetTriangleCount();
  const int32_t after = end < count ? GetTriangleWeight(end) : weight;
  std::vector<TTriangleRun> runs;
  runs.reserve(WeightRuns.size() + 2);
  const auto add = [&runs](TTriangleRun run) {
    if (runs.empty() || runs.back().Value != run.Value) runs.push_back(run);
  };
  for (const TTriangleRun& run : WeightRuns) {
    if (run.Start < first) add(run);
    else break;
  }
  add({first, weight});
  if (end < count) add({end, after});
  for (const TTriangleRun& run : WeightRuns)
    if (run.Start > end) add(run);
  WeightRuns.swap(runs);
}

void TTB_Scene::ReleaseStageData() {
  StageDataReleased = true;
  EdgePlanesMade = false;
  decltype(Links)().swap(Links);
  decltype(PackedLinks)().swap(PackedLinks);
  std::vector<TTriangleRun>().swap(SourceFaceRuns);
  std::vector<TTriangleRun>().swap(WeightRuns);
  PlaneListsMade = false;
  TLargeBlockVector<int32_t>().swap(FirstTriangleOfPlane);
  std::vector<uint64_t>().swap(HasNext);
  std::vector<int32_t>().swap(HasNextBefore);
  TLargeBlockVector<int32_t>().swap(NextTriangles);
}

void TTB_Scene::ReleaseEdgePlanes() {
  EdgePlanesReleased = true;
  decltype(Links)().swap(Links);
  decltype(PackedLinks)().swap(PackedLinks);
}

void TTB_Scene::ReleaseTriangles() {
  decltype(Triangles)().swap(Triangles);
  decltype(PackedCorners)().swap(PackedCorners);
  decltype(PlaneMarks)().swap(PlaneMarks);
  std::vector<int32_t>().swap(PlanesBefore);
  std::vector<int32_t>().swap(RepeatedPlanes);
}

void TTB_Scene::ReleaseGeometry() {
  ReleaseStageData();
  ReleaseTriangles();
  decltype(Planes)().swap(Planes);
  decltype(Vertices)().swap(Vertices);
  decltype(PackedVertices)().swap(PackedVertices);
}

void TTB_Scene::ReleaseTrianglesAndVertices() {
  ReleaseStageData();
  ReleaseTriangles();
  decltype(Vertices)().swap(Vertices);
  decltype(PackedVertices)().swap(PackedVertices);
}

void TTB_Scene::MarkTrianglePlanes(const int32_t* planes, size_t threads) {
  const size_t count = PackedCorners.size();
  // Where the triangles were sorted after their planes were numbered, the planes' first uses
  // are out of order: those triangles are held with the repeats, whatever their plane.
  PlaneMarks.resize(count);
  PlanesBefore.resize((count + PlaneMarkBlock - 1) / PlaneMarkBlock);
  NarrowTriangles = true;
  if (MarkPlanesInParallel(planes, threads)) return;
  RepeatedPlanes.clear();
  int32_t counted = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % PlaneMarkBlock == 0) PlanesBefore[i / PlaneMarkBlock] = counted;
    const auto below = static_cast<uint8_t>(counted - PlanesBefore[i / PlaneMarkBlock]);
    if (planes[i] == counted) {
      PlaneMarks[i] = Counted | below;
      ++counted;
    } else {
      PlaneMarks[i] = below;
      RepeatedPlanes.push_back(planes[i]);
    }
  }
  RepeatedPlanes.shrink_to_fit();
}

bool TTB_Scene::MarkPlanesInParallel(const int32_t* planes, size_t threads) {
  // While no triangle's plane is more than one past the highest plane before it, as where the
  // planes are numbered in the triangles' order, the count of counted triangles before a
  // triangle is one past that highest plane: each range of blocks then starts from the highest
  // plane of the ranges before it, and puts its repeats after theirs. A range counts at most as
  // many triangles as its highest plane rises, as each counted one takes the next plane: one
  // that counts fewer (sorted triangles) has more repeats than its room, which sends the marks
  // back to the one pass above. A range that counts as many ends where the next one starts.
  const size_t blocks = PlanesBefore.size();
  const size_t parts = std::clamp<size_t>(blocks / 8, 1, 4 * threads);
  if (threads <= 1 || parts <= 1) return false;
  const size_t count = PackedCorners.size();
  const auto first = [&](size_t part) { return std::min(count, blocks * part / parts * PlaneMarkBlock); };
  std::vector<int32_t> highest(parts + 1, -1);
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    int32_t high = -1;
    for (size_t i = first(part); i < first(part + 1); ++i) high = std::max(high, planes[i]);
    highest[part + 1] = high;
  });
  // Before each range: the highest plane, and the repeats, its triangles less its first uses.
  std::vector<size_t> repeatsBefore(parts + 1, 0);
  for (size_t part = 0; part < parts; ++part) {
    const int32_t before = highest[part];
    highest[part + 1] = std::max(before, highest[part + 1]);
    const auto rise = static_cast<size_t>(highest[part + 1] - before);
    // More new planes than triangles: the planes do not come in order of first use.
    if (rise > first(part + 1) - first(part)) return false;
    repeatsBefore[part + 1] = repeatsBefore[part] + (first(part + 1) - first(part)) - rise;
  }
  RepeatedPlanes.resize(repeatsBefore[parts]);
  std::atomic<bool> ordered{true};
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    int32_t counted = highest[part] + 1;
    size_t repeat = repeatsBefore[part];
    for (size_t i = first(part); i < first(part + 1); ++i) {
      if (i % PlaneMarkBlock == 0) PlanesBefore[i / PlaneMarkBlock] = counted;
      const auto below = static_cast<uint8_t>(counted - PlanesBefore[i / PlaneMarkBlock]);
      const int32_t plane = planes[i];
      if (plane == counted) {
        PlaneMarks[i] = Counted | below;
        ++counted;
      } else {
        if (repeat == repeatsBefore[part + 1]) {
          ordered.store(false, std::memory_order_relaxed);
          return;
        }
        PlaneMarks[i] = below;
        RepeatedPlanes[repeat++] = plane;
      }
    }
  });
  return ordered.load();
}

void TTB_Scene::PackLinks(size_t threads) const {
  // An edge plane is stored plus one: the last plane, one below the count, is stored as the count.
  if (!Links.empty() && static_cast<uint64_t>(Planes.size()) <= NarrowMask) {
    PackedLinks.resize(Links.size());
    parallelparts::ForEachRange(Links.size(), 65536, threads, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        uint64_t packed = 0;
        for (int32_t k = 0; k < 3; ++k)
          packed |= static_cast<uint64_t>(Links[i].EdgePlanes[k] + 1) << (NarrowBits * k);
        PackedLinks[i] = packed;
      }
    });
    NarrowLinks = true;
    decltype(Links)().swap(Links);
  }
}

void TTB_Scene::PreparePlaneLists() const {
  if (PlaneListsMade.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> lock(PlaneListsLock);
  if (PlaneListsMade.load(std::memory_order_relaxed)) return;
  BuildPlaneLists();
  PlaneListsMade.store(true, std::memory_order_release);
}

void TTB_Scene::BuildPlaneLists() const {
  FirstTriangleOfPlane.assign(static_cast<size_t>(TrianglePlaneCount), -1);
  const auto count = static_cast<size_t>(GetTriangleCount());
  HasNext.assign((count + 63) / 64, 0);
  NextTriangles.clear();
  for (size_t i = 0; i < count; ++i) {
    int32_t& first = FirstTriangleOfPlane[GetTrianglePlane(static_cast<int32_t>(i))];
    if (first >= 0) {
      HasNext[i / 64] |= uint64_t{1} << (i % 64);
      NextTriangles.push_back(first);
    }
    first = static_cast<int32_t>(i);
  }
  HasNextBefore.assign((HasNext.size() + 7) / 8, 0);
  int32_t before = 0;
  for (size_t w = 0; w < HasNext.size(); ++w) {
    if (w % 8 == 0) HasNextBefore[w / 8] = before;
    before += CountBits(HasNext[w]);
  }
}

void TTB_Scene::BuildEdgePlanes(size_t threads) const {
  const auto triangles = [this](size_t i) { return GetTriangle(static_cast<int32_t>(i)); };
  auto& planeValues = Planes;
  auto& links = Links;
  const auto count = static_cast<size_t>(GetTriangleCount());
  const size_t vertexCount = static_cast<size_t>(GetVertexCount());
  const int32_t knownPlanes = TrianglePlaneCount;
  const auto eachRange = [&](auto&& f) { parallelparts::ForEachRange(count, 1024, threads, f); };
  links.resize(count);

  // The half-edges of one edge: the first two planes that differ are the edge's planes, in the
  // order of the triangles (a third plane through a non-manifold edge is not recorded). Each
  // triangle's edge takes the one that is not its own. The open edges are put in the order of
  // their first use below, whatever the order the threads give them in, from a bit per
  // half-edge set at each open edge's first use. An open edge's half-edges are filed back in
  // their sorted order.
  std::vector<std::vector<TOpenEdge>> openRanges;
  std::mutex openEdgesLock;
  std::vector<uint64_t> firstUses((3 * count + 63) / 64, 0);
  TSmallPageVector<int32_t> halfEdges(3 * count);
  // On one thread the large arrays are better in large pages (see AdviseLargePages).
  if (threads <= 1) {
    largeblocks::AdviseLargePages(links.data(), links.capacity() * sizeof(TTB_SceneTriangleLinks));
    largeblocks::AdviseLargePages(halfEdges.data(), halfEdges.capacity() * sizeof(int32_t));
  }
  // Pairs the half-edges of point p, filed at pointBegin up to pointEnd, adding its open edges
  // to `open`; `sorted` is room kept from point to point.
  const auto pairPoint = [&](size_t p, int32_t pointBegin, int32_t pointEnd, std::vector<THalfEdge>& sorted,
                             std::vector<TOpenEdge>& open) {
    sorted.resize(static_cast<size_t>(pointEnd - pointBegin));
    for (size_t j = 0; j < sorted.size(); ++j) {
      const auto number = static_cast<uint32_t>(halfEdges[static_cast<size_t>(pointBegin) + j]);
      const TTB_SceneTriangle t = triangles(number / 3);
      const uint32_t k = number % 3;
      sorted[j] = {std::max(t.Corners[k], t.Corners[k == 2 ? 0 : k + 1]), static_cast<int32_t>(number), t.Plane};
    }
    THalfEdge* const pointEnds = sorted.data() + sorted.size();
    SortByHigherPoint(sorted.data(), pointEnds);
    for (THalfEdge* begin = sorted.data(); begin < pointEnds;) {
      THalfEdge* end = begin + 1;
      while (end < pointEnds && end->Higher == begin->Higher) ++end;
      const int32_t first = begin->Plane;
      int32_t second = -1;
      for (const THalfEdge* h = begin + 1; h < end && second < 0; ++h)
        if (h->Plane != first) second = h->Plane;
      if (second < 0) {
        const int32_t at = pointBegin + static_cast<int32_t>(begin - sorted.data());
        for (const THalfEdge* h = begin; h < end; ++h)
          halfEdges[at + (h - begin)] = h->Number;
        open.push_back({begin->Number, at, at + static_cast<int32_t>(end - begin),
                        static_cast<int32_t>(p), begin->Higher, first});
        uint64_t& word = firstUses[static_cast<size_t>(begin->Number) / 64];
        const uint64_t bit = uint64_t{1} << (begin->Number % 64);
        if (threads > 1) std::atomic_ref<uint64_t>(word).fetch_or(bit, std::memory_order_relaxed);
        else word |= bit;
      } else {
        for (const THalfEdge* h = begin; h < end; ++h)
          links[h->Number / 3].EdgePlanes[h->Number % 3] = h->Plane == first ? second : first;
      }
      begin = end;
    }
  };
  const auto keepOpen = [&](std::vector<TOpenEdge>& open) {
    if (open.empty()) return;
    const std::lock_guard<std::mutex> lock(openEdgesLock);
    openRanges.push_back(std::move(open));
  };

  // The half-edges under their lower point (counting sort): they land in any order within their
  // point, which the sort by higher point and number puts right. Only their numbers are filed:
  // the higher point and the plane come from the triangle's record.
  // On all threads in two steps, without a locked addition per half-edge (those cost as much
  // as the rest of a half-edge's filing): first by runs of points, each range of triangles
  // counting and filing into room of its own in every run, with the point's place in its run
  // packed below the half-edge's number; then each run on its own by the point.
  const int numberBits = std::bit_width(3 * count);
  const int placeBits = std::min(10, 32 - numberBits);
  if (threads > 1 && placeBits >= 4) {
    const uint32_t placeMask = (uint32_t{1} << placeBits) - 1;
    const size_t runs = (vertexCount >> placeBits) + 1;
    const size_t parts = std::clamp<size_t>(count / 16384, 1, 4 * threads);
    const auto partBegin = [&](size_t part) { return count * part / parts; };
    std::vector<uint32_t> partAt(parts * runs, 0);
    parallelparts::ForEachPart(parts, threads, [&](size_t part) {
      uint32_t* counts = partAt.data() + part * runs;
      for (size_t i = partBegin(part); i < partBegin(part + 1); ++i) {
        const TTB_SceneTriangle triangle = triangles(i);
        for (int k = 0; k < 3; ++k) {
          const int32_t a = triangle.Corners[k], b = triangle.Corners[(k + 1) % 3];
          if (a == b) throw ETBException(4);
          ++counts[static_cast<uint32_t>(std::min(a, b)) >> placeBits];
        }
      }
    });
    std::vector<uint32_t> runBegin(runs + 1);
    PlaceCounts(partAt.data(), parts, runs, runBegin.data());
    parallelparts::ForEachPart(parts, threads, [&](size_t part) {
      uint32_t* at = partAt.data() + part * runs;
      for (size_t i = partBegin(part); i < partBegin(part + 1); ++i) {
        const TTB_SceneTriangle triangle = triangles(i);
        for (int k = 0; k < 3; ++k) {
          const auto lower = static_cast<uint32_t>(std::min(triangle.Corners[k], triangle.Corners[(k + 1) % 3]));
          const uint32_t packed = (static_cast<uint32_t>(3 * i + k) << placeBits) | (lower & placeMask);
          halfEdges[at[lower >> placeBits]++] = static_cast<int32_t>(packed);
        }
      }
    });
    // Each run's points are paired as soon as the run is filed, while its half-edges are in the
    // cache.
    parallelparts::ForEachRange(runs, 1, threads, [&](size_t from, size_t to) {
      std::vector<uint32_t> held;
      std::vector<uint32_t> at(placeMask + 2);
      std::vector<THalfEdge> sorted;
      std::vector<TOpenEdge> open;
      for (size_t r = from; r < to; ++r) {
        const uint32_t begin = runBegin[r];
        held.assign(halfEdges.begin() + begin, halfEdges.begin() + runBegin[r + 1]);
        std::fill(at.begin(), at.end(), 0);
        for (const uint32_t packed : held) ++at[(packed & placeMask) + 1];
        const size_t firstPoint = r << placeBits;
        const size_t points = std::min<size_t>(placeMask + 1, vertexCount - firstPoint);
        uint32_t running = begin;
        for (size_t j = 0; j < points; ++j) {
          running += at[j + 1];
          at[j + 1] = running - at[j + 1];
        }
        for (const uint32_t packed : held)
          halfEdges[at[(packed & placeMask) + 1]++] = static_cast<int32_t>(packed >> placeBits);
        // Point j's half-edges now run from at[j] up to at[j + 1], the first point's from the
        // run's start.
        at[0] = begin;
        for (size_t j = 0; j < points; ++j)
          pairPoint(firstPoint + j, static_cast<int32_t>(at[j]), static_cast<int32_t>(at[j + 1]), sorted, open);
      }
      keepOpen(open);
    });
  } else {
    TSmallPageVector<int32_t> firstOfPoint(vertexCount + 1, 0);
    const auto addOne = [threads](int32_t& counter) {
      return threads > 1 ? std::atomic_ref<int32_t>(counter).fetch_add(1, std::memory_order_relaxed) : counter++;
    };
    eachRange([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TTB_SceneTriangle triangle = triangles(i);
        for (int k = 0; k < 3; ++k) {
          const int32_t a = triangle.Corners[k], b = triangle.Corners[(k + 1) % 3];
          if (a == b) throw ETBException(4);
          addOne(firstOfPoint[std::min(a, b) + 1]);
        }
      }
    });
    for (size_t p = 1; p < firstOfPoint.size(); ++p) firstOfPoint[p] += firstOfPoint[p - 1];
    TSmallPageVector<int32_t> next(vertexCount);
    std::copy(firstOfPoint.begin(), firstOfPoint.end() - 1, next.begin());
    eachRange([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TTB_SceneTriangle triangle = triangles(i);
        for (int k = 0; k < 3; ++k) {
          const int32_t a = triangle.Corners[k], b = triangle.Corners[(k + 1) % 3];
          const int32_t at = addOne(next[std::min(a, b)]);
          halfEdges[at] = static_cast<int32_t>(3 * i) + k;
        }
      }
    });
    parallelparts::ForEachRange(vertexCount, 4096, threads, [&](size_t from, size_t to) {
      std::vector<THalfEdge> sorted;
      std::vector<TOpenEdge> open;
      for (size_t p = from; p < to; ++p) pairPoint(p, firstOfPoint[p], firstOfPoint[p + 1], sorted, open);
      keepOpen(open);
    });
  }

  // Auxiliary planes are numbered in the order of their edges' first use. Every half-edge is
  // the first use of at most one edge, so an edge's place in that order is the count of first
  // uses before its own, read from a bit per half-edge. Each range's edges are put in place on
  // a thread of their own.
  TSmallPageVector<TOpenEdge> openEdges;
  {
    std::vector<int32_t> before(firstUses.size());
    int32_t counted = 0;
    for (size_t w = 0; w < firstUses.size(); ++w) {
      before[w] = counted;
      counted += CountBits(firstUses[w]);
    }
    openEdges.resize(static_cast<size_t>(counted));
    parallelparts::ForEachPart(openRanges.size(), threads, [&](size_t range) {
      for (const TOpenEdge& edge : openRanges[range]) {
        const auto at = static_cast<size_t>(edge.FirstUse);
        openEdges[static_cast<size_t>(before[at / 64] + CountBits(firstUses[at / 64] &
                                                                    ((uint64_t{1} << (at % 64)) - 1)))] = edge;
      }
    });
    decltype(openRanges)().swap(openRanges);
    std::vector<uint64_t>().swap(firstUses);
  }
  // Their planes are made on all threads and put in tables of their own, each table on its own
  // thread taking the edges in order, so that an auxiliary plane is first met at its first edge.
  // The triangles' planes are then looked up in these small tables (the tables of all planes
  // are gone by now: they would sit beside the half-edges at the build's fullest). A plane that
  // is neither a triangle's nor met at an earlier edge is numbered after the triangles' planes
  // by the count of such planes before it, as adding them one by one in edge order would
  // number it.
  TSmallPageVector<TTB_Plane> auxiliaryPlanes(openEdges.size());
  // A few tables per thread, so that a thread the system keeps waiting holds up a small one.
  const size_t tableCount = std::min<size_t>(4 * threads, 255);
  std::vector<uint8_t> auxiliaryParts(openEdges.size());
  // Two bits per auxiliary plane, from two slices of its hash, at least sixteen bits an edge:
  // nearly all triangles' planes are told apart from every auxiliary plane by them, without a
  // lookup in the tables, which cost a cache miss each and far outnumber the edges in a scene
  // of curved surfaces.
  const size_t filterBits = std::bit_ceil(std::max<size_t>(16 * openEdges.size(), 64));
  const int filterShift = 64 - std::countr_zero(filterBits);
  std::vector<uint64_t> auxiliaryFilter(filterBits / 64, 0);
  const auto filterBits2 = [&](const TTB_Plane& plane) {
    const uint64_t hash = PlaneFilterHash(plane);
    return std::pair<size_t, size_t>(static_cast<size_t>(hash >> filterShift),
                                     static_cast<size_t>((hash << (64 - filterShift)) >> filterShift));
  };
  const auto inFilter = [&](size_t bit) { return ((auxiliaryFilter[bit / 64] >> (bit % 64)) & 1) != 0; };
  parallelparts::ForEachRange(openEdges.size(), 1024, threads, [&](size_t begin, size_t end) {
    // Two edges at a time, their gcds side by side; each edge raises before the next is made.
    size_t e = begin;
    for (; e + 1 < end; e += 2) {
      const TOpenEdge& a = openEdges[e];
      const TOpenEdge& b = openEdges[e + 1];
      const TTB_Point corners[2] = {GetVertex(a.Lower), GetVertex(b.Lower)};
      const TTB_Normal64 normals[2] = {EdgePlaneNormal(planeValues[a.Plane], corners[0], GetVertex(a.Higher)),
                                       EdgePlaneNormal(planeValues[b.Plane], corners[1], GetVertex(b.Higher))};
      TwoPlanesOfLimitedNormals(normals, corners, auxiliaryPlanes[e], auxiliaryPlanes[e + 1]);
    }
    if (e < end) {
      const TOpenEdge& edge = openEdges[e];
      auxiliaryPlanes[e] = EdgePlaneOf(planeValues[edge.Plane], GetVertex(edge.Lower), GetVertex(edge.Higher));
    }
    for (e = begin; e < end; ++e) {
      const uint64_t hash = PlaneHash(auxiliaryPlanes[e]);
      auxiliaryParts[e] = static_cast<uint8_t>(TSplitNumbering<TPlaneSlot>::PartOf(hash, tableCount));
      const auto [first, second] = filterBits2(auxiliaryPlanes[e]);
      for (const size_t bit : {first, second})
        std::atomic_ref<uint64_t>(auxiliaryFilter[bit / 64]).fetch_or(uint64_t{1} << (bit % 64), std::memory_order_relaxed);
    }
  });
  // Per edge the first edge of its plane, and per such first edge the triangles' plane equal to
  // it, -1 for none.
  TSmallPageVector<int32_t> firstEdgeOf(openEdges.size());
  TSmallPageVector<int32_t> knownOf(openEdges.size(), -1);
  if (!openEdges.empty()) {
    TSplitNumbering<TPlaneSlot> auxiliary(tableCount, openEdges.size());
    const auto auxiliaryHash = [&](const TPlaneSlot& s) { return PlaneHash(auxiliaryPlanes[s.Id]); };
    // Each table's edges in their order (counting sort).
    std::vector<int32_t> tableBegin(tableCount + 1, 0);
    for (const uint8_t part : auxiliaryParts) ++tableBegin[part + 1];
    for (size_t part = 0; part < tableCount; ++part) tableBegin[part + 1] += tableBegin[part];
    std::vector<int32_t> tableEdges(openEdges.size());
    {
      std::vector<int32_t> at(tableBegin.begin(), tableBegin.end() - 1);
      for (size_t e = 0; e < openEdges.size(); ++e) tableEdges[at[auxiliaryParts[e]]++] = static_cast<int32_t>(e);
    }
    parallelparts::ForEachPart(tableCount, threads, [&](size_t part) {
      for (int32_t i = tableBegin[part]; i < tableBegin[part + 1]; ++i) {
        const auto e = static_cast<size_t>(tableEdges[i]);
        const TTB_Plane& plane = auxiliaryPlanes[e];
        const uint64_t hash = PlaneHash(plane);
        const uint32_t check = PlaneCheck(hash);
        const auto [slot, added] = auxiliary.Insert(
            hash, {check, static_cast<int32_t>(e)},
            [&](const TPlaneSlot& s) {
              return s.Check == check && TB_ComparePlanes(auxiliaryPlanes[s.Id], plane) == 0;
            },
            auxiliaryHash);
        firstEdgeOf[e] = slot->Id;
      }
    });
    // The triangles' planes are distinct: each first edge finds one at most.
    parallelparts::ForEachRange(static_cast<size_t>(knownPlanes), 4096, threads, [&](size_t begin, size_t end) {
      for (size_t q = begin; q < end; ++q) {
        const TTB_Plane& plane = planeValues[q];
        const auto [first, second] = filterBits2(plane);
        if (!inFilter(first) || !inFilter(second)) continue;
        const uint64_t hash = PlaneHash(plane);
        const uint32_t check = PlaneCheck(hash);
        const TPlaneSlot* slot = auxiliary.FindIfAny(hash, [&](const TPlaneSlot& s) {
          return s.Check == check && TB_ComparePlanes(auxiliaryPlanes[s.Id], plane) == 0;
        });
        if (slot != nullptr) knownOf[static_cast<size_t>(slot->Id)] = static_cast<int32_t>(q);
      }
    });
  }
  std::vector<uint64_t> newPlanes((openEdges.size() + 63) / 64, 0);
  for (size_t e = 0; e < openEdges.size(); ++e)
    if (firstEdgeOf[e] == static_cast<int32_t>(e) && knownOf[e] < 0) newPlanes[e / 64] |= uint64_t{1} << (e % 64);
  std::vector<int32_t> newBefore(newPlanes.size());
  int32_t newCount = 0;
  for (size_t w = 0; w < newPlanes.size(); ++w) {
    newBefore[w] = newCount;
    newCount += CountBits(newPlanes[w]);
  }
  const auto numberOf = [&](size_t e) {
    const auto first = static_cast<size_t>(firstEdgeOf[e]);
    if (knownOf[first] >= 0) return knownOf[first];
    return knownPlanes + newBefore[first / 64] + CountBits(newPlanes[first / 64] & ((uint64_t{1} << (first % 64)) - 1));
  };
  planeValues.resize(static_cast<size_t>(knownPlanes + newCount));
  parallelparts::ForEachRange(openEdges.size(), 1024, threads, [&](size_t begin, size_t end) {
    for (size_t e = begin; e < end; ++e) {
      const TOpenEdge& edge = openEdges[e];
      const TTB_Plane& plane = auxiliaryPlanes[e];
      const int32_t number = numberOf(e);
      if (((newPlanes[e / 64] >> (e % 64)) & 1) != 0) planeValues[static_cast<size_t>(number)] = plane;
      const int32_t second = TB_SameNormal(plane, planeValues[edge.Plane]) ? -1 : number;
      for (int32_t h = edge.Begin; h < edge.End; ++h)
        links[halfEdges[h] / 3].EdgePlanes[halfEdges[h] % 3] = second;
    }
  });
  TSmallPageVector<int32_t>().swap(halfEdges);
  // The triangles' planes were made in room for one per triangle: where many triangles share a
  // plane, most of that room would be held for nothing.
  if ((count - std::min(count, planeValues.size())) * sizeof(TTB_Plane) > largeblocks::LargeBlock)
    decltype(Planes)(Planes.begin(), Planes.end()).swap(Planes);
}

TTB_SceneBuilder::TTB_SceneBuilder(TTB_TriangleCollection* collection, bool ownsCollection)
    : Source(collection), OwnedCollection(ownsCollection ? collection : nullptr) {}

TTB_SceneBuilder::TTB_SceneBuilder(const TTB_TriangleSource& source) : Source(&source) {}

TTB_SceneBuilder::~TTB_SceneBuilder() = default;

std::unique_ptr<TTB_Scene> TTB_SceneBuilder::ExtractScene() { return std::move(Scene); }

void TTB_SceneBuilder_Implementation::Build() {
  Scene.reset();
  // The collection goes at the end, also when the build raises.
  struct ReleaseCollection {
    TTB_SceneBuilder_Implementation& Builder;
    ~ReleaseCollection() {
      if (Builder.OwnedCollection) {
        Builder.OwnedCollection.reset();
        Builder.Source = nullptr;
      }
    }
  } release{*this};
  const auto sources = static_cast<size_t>(Source != nullptr ? Source->GetSourceCount() : 0);
  // Small scenes on one thread: starting threads would cost more than it saves.
  const size_t threads =
      std::clamp<size_t>(sources / TrianglesPerThread, 1,
                         ThreadCount > 0 ? static_cast<size_t>(ThreadCount) : TB_ProcessorThreadCount());
  auto scene = std::make_unique<TTB_Scene>();
  auto& triangles = scene->Triangles;
  using TRun = TTB_Scene::TTriangleRun;
  const auto continues = [](const TRun& run, size_t index, int32_t value) {
    return int64_t{run.Value} + static_cast<int64_t>(index) - run.Start == value;
  };
  // Until the points are numbered a corner is the number of its point in the triangle's block,
  // in two bytes; the triangles' records, and the source faces unless they come in order,
  // are made once the sources' mesh is gone.
  TLargeBlockVector<std::array<uint16_t, 3>> localCorners(sources);
  TLargeBlockVector<int32_t> sourceFaces;
  TTB_Scene::TArray<TTB_Plane> planeValues;
  // The points' keys gathered into their parts.
  TReusedRoom gathered;
  // The parts of the points' and of the planes' tables.
  const size_t pointParts = TUseParts::PartCountFor(sources / 2, threads);
  const size_t planePartCount = TUseParts::PartCountFor(sources, threads);
  std::optional<TUseParts> planeUses;
  bool packCorners = false;
  TLargeBlockVector<int32_t> trianglePlanes;
  const auto setPlane = [&](size_t i, int32_t plane) {
    if (packCorners) trianglePlanes[i] = plane;
    else triangles[i].Plane = plane;
  };
  // The points of each block of triangles first, in the order of their first use in the block:
  // a table of a block's points stays in the cache, and only these few (a point is a corner of
  // about six triangles) go to the parts of all points. Meanwhile a corner is the number of its
  // point in the block. A source is made on the grid here, where it is read, so that no copy of
  // all of them is held; one left out leaves a gap, closed below, and positions (3 x source +
  // corner) still order the points' first uses.
  const size_t blockCount = (sources + PointBlock - 1) / PointBlock;
  static_assert(PointBlock % 64 == 0, "a block owns whole words of the left-out bits");
  static_assert(3 * PointBlock <= 65536, "a block's point numbers fit in two bytes");
  std::vector<TBlockPoints> blockPoints(blockCount);
  TBlockPointRooms blockPointRooms(sources);
  // The source faces of a block's kept triangles, as runs from the block's first.
  std::vector<std::vector<TRun>> blockRuns(blockCount);
  std::vector<uint64_t> leftOut((sources + 63) / 64, 0);
  std::vector<size_t> keptBefore(blockCount + 1, 0);
  // The box of each block's points, from the origin: the scene's box is known before the points
  // are numbered, and with it whether they are held narrow.
  std::vector<TIntBox3D> blockBoxes(blockCount);
  parallelparts::ForEachPart(blockCount, threads, [&](size_t block) {
    TBlockPoints& own = blockPoints[block];
    thread_local TLocalPointTable local;
    local.Clear(pointParts);
    const size_t end = std::min(sources, (block + 1) * PointBlock);
    size_t kept = 0;
    for (size_t i = block * PointBlock; i < end; ++i) {
      TTB_Triangle t;
      int32_t sourceFaceIndex = 0;
      const bool made = Source->MakeTriangle(static_cast<int32_t>(i), t, sourceFaceIndex);
      if (made && !EdgesFitLimit(t)) throw ETBException(2);
      const TTB_Normal64 normal = made ? TB_TriangleNormal(t) : TTB_Normal64{0, 0, 0};
      if (normal.X == 0 && normal.Y == 0 && normal.Z == 0) {
        leftOut[i / 64] |= uint64_t{1} << (i % 64);
        continue;
      }
      std::vector<TRun>& runs = blockRuns[block];
      if (runs.empty() || !continues(runs.back(), kept, sourceFaceIndex))
        runs.push_back({static_cast<int32_t>(kept), sourceFaceIndex});
      ++kept;
      const TTB_Point* corners[3] = {&t.A, &t.B, &t.C};
      for (int k = 0; k < 3; ++k)
        localCorners[i][k] = static_cast<uint16_t>(local.Number(*corners[k], static_cast<int32_t>(3 * i) + k));
    }
    keptBefore[block + 1] = kept;
    own = blockPointRooms.Keep(local);
    TIntBox3D box{};
    for (const TPointSlot& key : std::span<const TPointSlot>(own.Keys, own.Count)) {
      box.Minimum = {std::min(box.Minimum.x, key.X), std::min(box.Minimum.y, key.Y), std::min(box.Minimum.z, key.Z)};
      box.Maximum = {std::max(box.Maximum.x, key.X), std::max(box.Maximum.y, key.Y), std::max(box.Maximum.z, key.Z)};
    }
    blockBoxes[block] = box;
  });
  for (size_t b = 0; b < blockCount; ++b) keptBefore[b + 1] += keptBefore[b];
  const size_t count = keptBefore[blockCount];
  if (count < sources) {
    // Rare (a collapsed or dead face): the records are moved down over the gaps, in order.
    size_t to = 0;
    for (size_t i = 0; i < sources; ++i) {
      if (((leftOut[i / 64] >> (i % 64)) & 1) != 0) continue;
      if (to != i) localCorners[to] = localCorners[i];
      ++to;
    }
    localCorners.resize(count);
  }
  std::vector<uint64_t>().swap(leftOut);
  const auto eachRange = [&](auto&& f) { parallelparts::ForEachRange(count, 1024, threads, f); };

  // Triangles go by source face index. Sources come in that order as a rule: the blocks' runs
  // are then the scene's, and only when some index repeats or falls are the source faces held
  // one by one until the triangles are sorted at the end. Within a run each index is one above
  // the one before, so they rise throughout where each run starts above the end of the one
  // before.
  bool increasing = true;
  {
    std::vector<TRun>& runs = scene->SourceFaceRuns;
    for (size_t b = 0; b < blockCount; ++b) {
      for (const TRun& blockRun : blockRuns[b]) {
        const TRun run{blockRun.Start + static_cast<int32_t>(keptBefore[b]), blockRun.Value};
        if (!runs.empty() && continues(runs.back(), static_cast<size_t>(run.Start), run.Value)) continue;
        if (!runs.empty() && int64_t{run.Value} <= int64_t{runs.back().Value} + (run.Start - 1 - runs.back().Start))
          increasing = false;
        runs.push_back(run);
      }
      std::vector<TRun>().swap(blockRuns[b]);
    }
    if (!increasing) {
      sourceFaces.resize(count);
      for (size_t r = 0; r < runs.size(); ++r) {
        const int32_t end = r + 1 < runs.size() ? runs[r + 1].Start : static_cast<int32_t>(count);
        for (int32_t i = runs[r].Start; i < end; ++i) sourceFaces[static_cast<size_t>(i)] = runs[r].Value + (i - runs[r].Start);
      }
      std::vector<TRun>().swap(runs);
    }
  }
  const auto bySourceFace = [&](int32_t a, int32_t b) {
    return sourceFaces[a] < sourceFaces[b];
  };
  // Each range's runs on its own thread, joined where a range goes on with the run before it.
  const auto keepSourceFaceRuns = [&] {
    const size_t parts = std::clamp<size_t>(count / 4096, 1, 4 * threads);
    std::vector<std::vector<TRun>> partRuns(parts);
    parallelparts::ForEachPart(parts, threads, [&](size_t part) {
      std::vector<TRun>& runs = partRuns[part];
      for (size_t i = count * part / parts; i < count * (part + 1) / parts; ++i)
        if (runs.empty() || !continues(runs.back(), i, sourceFaces[i]))
          runs.push_back({static_cast<int32_t>(i), sourceFaces[i]});
    });
    std::vector<TRun>& runs = scene->SourceFaceRuns;
    for (const std::vector<TRun>& part : partRuns)
      for (const TRun& run : part)
        if (runs.empty() || !continues(runs.back(), static_cast<size_t>(run.Start), run.Value)) runs.push_back(run);
    TLargeBlockVector<int32_t>().swap(sourceFaces);
  };

  // The blocks' points and source faces are all the collection had to give.
  if (OwnedCollection) {
    OwnedCollection.reset();
    Source = nullptr;
  } else if (Source != nullptr) {
    Source->AllMade();
  }
  // Points in the order of first use, corner 0, 1, 2 of triangle 0, then of triangle 1 and so
  // on: the blocks' keys, gathered into their parts in block order, give each point's first use
  // first in its part. A closed mesh has about half as many points as triangles.
  {
    TUseParts uses(blockCount, pointParts);
    parallelparts::ForEachPart(blockCount, threads, [&](size_t block) {
      uint32_t* counts = uses.RangeCounts(block);
      const TBlockPoints& own = blockPoints[block];
      for (size_t j = 0; j < own.Count; ++j) ++counts[own.Parts[j]];
    });
    uses.Place();
    TPointSlot* const keys = gathered.Take<TPointSlot>(uses.GetUseCount());
    parallelparts::ForEachPart(blockCount, threads, [&](size_t block) {
      std::vector<uint32_t> at = uses.RangeStarts(block);
      const TBlockPoints& own = blockPoints[block];
      for (size_t j = 0; j < own.Count; ++j) keys[at[own.Parts[j]]++] = own.Keys[j];
    });
    // A key's Id, the position of its first use in its block, becomes the complement of the
    // position of the point's first use anywhere where an earlier block has it.
    TFirstUses points(3 * sources);
    parallelparts::ForEachPart(pointParts, threads, [&](size_t part) {
      thread_local TPartTable table;
      const size_t begin = uses.PartBegin(part);
      TPointSlot* const partKeys = keys + begin;
      table.Clear(uses.PartEnd(part) - begin);
      for (int32_t k = 0; k < static_cast<int32_t>(uses.PartEnd(part) - begin); ++k) {
        TPointSlot& key = partKeys[k];
        const int32_t first = table.Find(PointHash({key.X, key.Y, key.Z}), k, [&](int32_t held) {
          const TPointSlot& other = partKeys[held];
          return other.X == key.X && other.Y == key.Y && other.Z == key.Z;
        });
        if (first == k) points.Mark(static_cast<size_t>(key.Id));
        else key.Id = ~partKeys[first].Id;
      }
    });
    points.Count();
    scene->Box = TIntBox3D{};
    for (const TIntBox3D& box : blockBoxes)
      for (const TTB_Point& corner : {box.Minimum, box.Maximum}) ExtendIntBox3D(scene->Box, corner);
    // The box runs from the origin: its corners fit where every vertex does.
    const auto fits = [](int32_t low, int32_t high) { return low >= 0 && high <= static_cast<int32_t>(TTB_Scene::NarrowMask); };
    const TIntBox3D& sceneBox = scene->Box;
    scene->NarrowVertices = Narrow && points.GetKeyCount() > 0 && fits(sceneBox.Minimum.x, sceneBox.Maximum.x) &&
                            fits(sceneBox.Minimum.y, sceneBox.Maximum.y) && fits(sceneBox.Minimum.z, sceneBox.Maximum.z);
    if (scene->NarrowVertices) scene->PackedVertices.resize(points.GetKeyCount());
    else scene->Vertices.resize(points.GetKeyCount());
    // Narrow triangles are made at once, their planes kept apart until they are marked.
    packCorners = Narrow && count > 0 && points.GetKeyCount() <= TTB_Scene::NarrowMask + 1;
    // Each triangle's plane, made here from its block's points rather than as the sources are
    // read: the sources' mesh is gone by now, and the planes, the largest table of the build,
    // do not come on top of it. The planes stay where they are made: the distinct ones are
    // moved down over the repeats, and the auxiliary planes go after them, into room that costs
    // nothing until it is written. Each block counts its planes by the part their hash sends
    // them to.
    planeValues.reserve(4 * sources);
    planeValues.resize(count);
    planeUses.emplace(blockCount, planePartCount);
    // Left unset: each range's thread writes every field.
    if (packCorners) {
      scene->PackedCorners.resize(count);
      // Kept only to be marked again once the triangles are sorted.
      if (!increasing) trianglePlanes.resize(count);
    } else {
      triangles.resize(count);
    }
    parallelparts::ForEachPart(blockCount, threads, [&](size_t block) {
      TBlockPoints& own = blockPoints[block];
      std::vector<uint32_t> at = uses.RangeStarts(block);
      // The keys are read back from as many places as there are parts, more than the processor
      // follows by itself: the place of a key a few ahead is fetched early.
      constexpr size_t Ahead = 16;
      for (size_t j = 0; j < own.Count; ++j) {
        if (j + Ahead < own.Count) __builtin_prefetch(&keys[at[own.Parts[j + Ahead]]]);
        const int32_t id = keys[at[own.Parts[j]]++].Id;
        const int32_t number = points.NumberAt(static_cast<size_t>(id >= 0 ? id : ~id));
        if (id >= 0) {
          const TPointSlot& key = own.Keys[j];
          if (scene->NarrowVertices) scene->PackedVertices[static_cast<size_t>(number)] = TTB_Scene::PackThree(key.X, key.Y, key.Z);
          else scene->Vertices[static_cast<size_t>(number)] = {key.X, key.Y, key.Z};
        }
        own.Keys[j].Id = number;
      }
      const TPointSlot* const blockKeys = own.Keys;
      uint32_t* counts = planeUses->RangeCounts(block);
      const auto triangleOf = [&](size_t i) -> TTB_Triangle {
        const auto corner = [&](int32_t k) -> const TPointSlot& { return blockKeys[localCorners[i][k]]; };
        return {{corner(0).X, corner(0).Y, corner(0).Z},
                {corner(1).X, corner(1).Y, corner(1).Z},
                {corner(2).X, corner(2).Y, corner(2).Z}};
      };
      // The rest of triangle i once its plane is made.
      const auto place = [&](size_t i, const TTB_Normal64& normal) {
        const auto corner = [&](int32_t k) -> const TPointSlot& { return blockKeys[localCorners[i][k]]; };
        const uint64_t hash = PlaneHash(planeValues[i]);
        const size_t part = TUseParts::PartOf(hash, planePartCount);
        ++counts[part];
        if (packCorners) {
          const int64_t first = normal.X != 0 ? normal.X : (normal.Y != 0 ? normal.Y : normal.Z);
          scene->PackedCorners[i] = TTB_Scene::PackThree(corner(0).Id, corner(1).Id, corner(2).Id) |
                                    (first > 0 ? TTB_Scene::CanonicalBit : 0);
        } else
          for (int k = 0; k < 3; ++k) triangles[i].Corners[k] = corner(k).Id;
      };
      // The planes two by two, their normalisations side by side.
      const size_t end = keptBefore[block + 1];
      size_t i = keptBefore[block];
      for (; i + 1 < end; i += 2) {
        const TTB_Triangle t0 = triangleOf(i), t1 = triangleOf(i + 1);
        const TTB_Normal64 normals[2] = {TB_TriangleNormal(t0), TB_TriangleNormal(t1)};
        TwoPlanesOfLimitedNormals(normals, {t0.A, t1.A}, planeValues[i], planeValues[i + 1]);
        place(i, normals[0]);
        place(i + 1, normals[1]);
      }
      if (i < end) {
        const TTB_Triangle t = triangleOf(i);
        const TTB_Normal64 normal = TB_TriangleNormal(t);
        planeValues[i] = PlaneOfLimitedNormal(normal, t.A);
        place(i, normal);
      }
    });
    TLargeBlockVector<std::array<uint16_t, 3>>().swap(localCorners);
    gathered.Release();
  }

  // Planes in the order of first use, then the auxiliary planes below. A closed mesh has about
  // one plane per triangle. A triangle whose plane came before is noted with that plane's first
  // use, on its part's thread: the other triangles' planes are numbered from the first uses
  // alone, without a lookup.
  {
    TUseParts& uses = *planeUses;
    uses.Place();
    // A use: the low half of the plane's hash and the triangle.
    struct TPlaneUse {
      uint32_t Hash;
      int32_t Triangle;
    };
    // The hashes are made again from the planes: kept from the pass that made them, they
    // would cost fresh memory of their own.
    TPlaneUse* const planeUseList = blockPointRooms.GetKeyRoom().Take<TPlaneUse>(uses.GetUseCount());
    parallelparts::ForEachPart(blockCount, threads, [&](size_t block) {
      std::vector<uint32_t> at = uses.RangeStarts(block);
      for (size_t i = keptBefore[block]; i < keptBefore[block + 1]; ++i) {
        const uint64_t hash = PlaneHash(planeValues[i]);
        planeUseList[at[TUseParts::PartOf(hash, planePartCount)]++] = {static_cast<uint32_t>(hash), static_cast<int32_t>(i)};
      }
    });
    // Every triangle is a use of its plane, and most are its first: the repeats are unmarked.
    TFirstUses planes(count);
    planes.MarkAll();
    std::vector<std::vector<std::pair<int32_t, int32_t>>> repeats(planePartCount);
    parallelparts::ForEachPart(planePartCount, threads, [&](size_t part) {
      thread_local TPartTable table;
      const size_t begin = uses.PartBegin(part);
      const TPlaneUse* const partUses = planeUseList + begin;
      table.Clear(uses.PartEnd(part) - begin);
      for (int32_t k = 0; k < static_cast<int32_t>(uses.PartEnd(part) - begin); ++k) {
        const TPlaneUse use = partUses[k];
        const TTB_Plane& plane = planeValues[static_cast<size_t>(use.Triangle)];
        const int32_t first = table.Find(use.Hash, k, [&](int32_t held) {
          const TPlaneUse& other = partUses[held];
          return other.Hash == use.Hash && TB_ComparePlanes(planeValues[static_cast<size_t>(other.Triangle)], plane) == 0;
        });
        if (first != k) repeats[part].emplace_back(use.Triangle, partUses[first].Triangle);
      }
      for (const auto& repeat : repeats[part]) planes.Unmark(static_cast<size_t>(repeat.first));
    });
    planes.Count();
    if (packCorners && increasing) {
      // The planes are numbered in the order of the triangles, which stay in it: a triangle is
      // counted in the narrow marks exactly where it is its plane's first use, and a repeat's
      // place among the repeated planes is the count of repeats before it. The marks are made
      // from the first uses at once, without a plane per triangle.
      TTB_Scene& marked = *scene;
      const size_t markBlocks = (count + TTB_Scene::PlaneMarkBlock - 1) / TTB_Scene::PlaneMarkBlock;
      marked.PlaneMarks.resize(count);
      marked.PlanesBefore.resize(markBlocks);
      marked.RepeatedPlanes.resize(count - planes.GetKeyCount());
      parallelparts::ForEachRange(markBlocks, 64, threads, [&](size_t from, size_t to) {
        for (size_t b = from; b < to; ++b) {
          const size_t begin = b * TTB_Scene::PlaneMarkBlock;
          const size_t end = std::min(count, begin + TTB_Scene::PlaneMarkBlock);
          marked.PlanesBefore[b] = planes.NumberAt(begin);
          uint8_t below = 0;
          for (size_t i = begin; i < end; ++i) {
            const bool first = planes.IsFirstUse(i);
            marked.PlaneMarks[i] = first ? (TTB_Scene::Counted | below) : below;
            below = static_cast<uint8_t>(below + (first ? 1 : 0));
          }
        }
      });
      parallelparts::ForEachPart(planePartCount, threads, [&](size_t part) {
        for (const auto& [i, firstUse] : repeats[part]) {
          const auto at = static_cast<size_t>(i);
          marked.RepeatedPlanes[at - static_cast<size_t>(planes.NumberAt(at))] =
              planes.NumberAt(static_cast<size_t>(firstUse));
        }
      });
      marked.NarrowTriangles = true;
    } else {
      eachRange([&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
          if (planes.IsFirstUse(i)) setPlane(i, planes.NumberAt(i));
      });
      parallelparts::ForEachPart(planePartCount, threads, [&](size_t part) {
        for (const auto& [i, firstUse] : repeats[part])
          setPlane(static_cast<size_t>(i), planes.NumberAt(static_cast<size_t>(firstUse)));
      });
    }
    // Through the key room, whose written pages hold more than the planes' uses took.
    const size_t roomPlanes = std::max(blockPointRooms.WrittenRoomFor<TTB_Plane>(), count * sizeof(TPlaneUse) / sizeof(TTB_Plane));
    planes.KeepFirstUsesInParallel(planeValues.data(), blockPointRooms.GetKeyRoom().Take<TTB_Plane>(roomPlanes), roomPlanes, threads);
    blockPointRooms.Release();
    planeValues.resize(planes.GetKeyCount());
  }
  if (packCorners && !increasing) scene->MarkTrianglePlanes(trianglePlanes.data(), threads);
  scene->TrianglePlaneCount = static_cast<int32_t>(planeValues.size());
  scene->Planes = std::move(planeValues);
  // The edge planes number their auxiliary planes in triangle order: they are made before the
  // triangles are sorted.
  scene->NarrowLinksWanted = Narrow;
  if (!DeferEdgePlanes || !increasing) {
    scene->BuildEdgePlanes(threads);
    scene->EdgePlanesMade = true;
  }
  if (!increasing) {
    std::vector<int32_t> order(count);
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::sort(order.begin(), order.end(), bySourceFace);
    const auto permute = [&](auto& values) {
      std::remove_reference_t<decltype(values)> sorted(values.size());
      for (size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
      values.swap(sorted);
    };
    if (packCorners) {
      permute(scene->PackedCorners);
      permute(trianglePlanes);
      scene->MarkTrianglePlanes(trianglePlanes.data(), threads);
    } else {
      permute(triangles);
    }
    permute(scene->Links);
    permute(sourceFaces);
    keepSourceFaceRuns();
  }
  if (Narrow && scene->EdgePlanesMade) scene->PackLinks(threads);
  Scene = std::move(scene);
}
