// Vertex merging on the 0.0001 grid and the edge sharing of the mesh built from the triangles.
//
// The grid point of a corner is (round(10,000 x), round(10,000 y), round(10,000 z)), each
// rounded half to even to a 64-bit integer and then held as a single, exactly as files were
// always merged: beyond about ±1,677.7 (10,000 |c| above 2^24) the single's spacing makes the
// grid coarser. Grid points are found through a hash table and vertex pairs through lists of
// the slots of each lower vertex; both give the same vertices and edges as an ordered tree
// and per-vertex edge lists, in far less memory and time.
#include "mesh/QGM_MeshBuilder.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/LargeBlocks.h"
#include "foundation/Matrix.h"
#include "foundation/ParallelParts.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sys/mman.h>

namespace {

// Warnings of the mesh readers go to the general category.
constexpr int32_t WarningCategoryGeneral = 4103;
constexpr int32_t WarningLevel = 4;

// False when the corner coordinate has no grid point: not finite, or 10,000 |c| at or beyond
// 2^63, where the 64-bit rounding is undefined.
bool GridCoordinate(float c, float& key) {
  const double scaled = static_cast<double>(c) * 10000.0;
  if (!(std::fabs(scaled) < 0x1p63)) return false;
  key = static_cast<float>(std::llrint(scaled));
  return true;
}

uint32_t Channel(uint32_t fiveBits) {
  return static_cast<uint32_t>(std::nearbyint(fiveBits * 255.0 / 31.0));
}

uint32_t AttributeColour(uint16_t word, uint32_t defaultColour) {
  if (word & 0x8000) return defaultColour;
  return Channel(word & 31) | Channel((word >> 5) & 31) << 8 | Channel((word >> 10) & 31) << 16;
}

constexpr size_t HugePage = largeblocks::LargePage;
constexpr size_t PageBytes = largeblocks::SmallPage;
using largeblocks::WholePages;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Asks for transparent huge pages on the whole huge pages inside the memory: the kernel then
// serves their first touches a huge page at a time instead of 4 KiB at a time, and those first
// touches are much of the cost of filling hundreds of megabytes.
void AdviseHugePages(void* memory, size_t bytes) {
  const auto start = (reinterpret_cast<uintptr_t>(memory) + HugePage - 1) / HugePage * HugePage;
  const auto end = (reinterpret_cast<uintptr_t>(memory) + bytes) / HugePage * HugePage;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* MapMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

// Values of the slot pairing (see PairSlots) for the later slots of a vertex pair used by
// three or more triangles: each gets a border edge of its own, running as the pair's first
// slot runs, the same way as the slot itself or against it.
constexpr int32_t ManySame = std::numeric_limits<int32_t>::min() + 1;
constexpr int32_t ManyReversed = std::numeric_limits<int32_t>::min();

struct TGridKey {
  float X, Y, Z;
  bool operator==(const TGridKey& other) const {
    return X == other.X && Y == other.Y && Z == other.Z;
  }
};

// Grid keys are whole numbers held as singles; -0 never occurs, so the bits are the key.
uint64_t GridKeyHash(const TGridKey& key) {
  uint64_t h = std::bit_cast<uint32_t>(key.X) * 0x9E3779B97F4A7C15ull;
  h ^= std::bit_cast<uint32_t>(key.Y) * 0xC2B2AE3D27D4EB4Full;
  h ^= std::bit_cast<uint32_t>(key.Z) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// Every vertex is the first position met for its grid point, so its position gives the key.
TGridKey GridKeyOf(const TMeshBuilderVertex& v) {
  TGridKey key{};
  GridCoordinate(v.X, key.X);
  GridCoordinate(v.Y, key.Y);
  GridCoordinate(v.Z, key.Z);
  return key;
}

// Loads of at least this many facets merge their corners on several threads.
constexpr int32_t RangedMinimumFacets = 65536;

}  // namespace

// An array of plain records for the large tables, not initialised unless a value is given,
// mapped from the system like the blocks. Its start can be given back while the rest is in use.
template <class T>
class TMeshBuilder::TLargeArray {
public:
  explicit TLargeArray(size_t count)
      : Bytes(WholePages(std::max<size_t>(count, 1) * sizeof(T))),
        Data(static_cast<T*>(MapMemory(Bytes))),
        Count(count) {
    AdviseHugePages(Data, count * sizeof(T));
  }
  TLargeArray(size_t count, T value) : TLargeArray(count) {
    std::fill(data(), data() + count, value);
  }
  ~TLargeArray() { munmap(reinterpret_cast<char*>(Data) + Released, Bytes - Released); }
  TLargeArray(const TLargeArray&) = delete;
  TLargeArray& operator=(const TLargeArray&) = delete;
  void swap(TLargeArray& other) {
    std::swap(Bytes, other.Bytes);
    std::swap(Data, other.Data);
    std::swap(Count, other.Count);
    std::swap(Released, other.Released);
  }

  T& operator[](size_t index) const { return Data[index]; }
  T* data() const { return Data; }
  size_t size() const { return Count; }
  // Gives back the whole pages below the element; those elements are not read again.
  void ReleaseBefore(size_t index) {
    const size_t bytes = index * sizeof(T) / PageBytes * PageBytes;
    if (bytes <= Released) return;
    munmap(reinterpret_cast<char*>(Data) + Released, bytes - Released);
    Released = bytes;
  }

private:
  size_t Bytes;
  T* Data;
  size_t Count;
  size_t Released = 0;
};

// Memory made resident by a helper thread, 2 MiB at a time on huge pages where the kernel
// grants them: first the tables the builder is filling (only made resident, their contents
// untouched), then its own pages, until it is all resident or stopped.
class TMeshBuilder::TPagePrefill {
public:
  using TRange = std::pair<char*, size_t>;

  // Bytes is a whole number of huge pages.
  explicit TPagePrefill(size_t bytes)
      : Bytes(bytes), Pages(static_cast<char*>(largeblocks::MapLarge(bytes))) {
    if (Pages == nullptr) throw std::bad_alloc();
  }
  ~TPagePrefill() {
    Stop();
    if (Pages != nullptr) munmap(Pages, Bytes);
  }
  TPagePrefill(const TPagePrefill&) = delete;
  TPagePrefill& operator=(const TPagePrefill&) = delete;

  // Starts the helper on the tables (filled from their starts, side by side) and then on
  // its own pages. Only once.
  void Start(std::vector<TRange> tables) {
    if (Helper.joinable() || Stopping.load(std::memory_order_relaxed)) return;
    Tables = std::move(tables);
    try {
      Helper = std::thread([this] { Fill(); });
    } catch (const std::exception&) {
      // No helper: every page is filled on first touch.
    }
  }
  // Ends the filling; what is not resident yet is filled on first touch as usual.
  void Stop() {
    Stopping.store(true, std::memory_order_relaxed);
    if (Helper.joinable()) Helper.join();
  }
  // Stops, and hands the memory to the caller.
  TRange Take() {
    Stop();
    char* pages = Pages;
    Pages = nullptr;
    return {pages, Bytes};
  }

private:
  bool Stopped() const { return Stopping.load(std::memory_order_relaxed); }

  void Fill() {
    // The tables are in use: the advice makes their pages resident without writing them, and
    // where the kernel does not know it they are left to the builder.
    std::vector<size_t> done(Tables.size(), 0);
    bool known = true;
    while (known && !Stopped()) {
      // The table least far along, as the builder fills them all at once.
      size_t next = Tables.size();
      for (size_t t = 0; t < Tables.size(); ++t)
        if (done[t] < Tables[t].second &&
            (next == Tables.size() ||
             static_cast<double>(done[t]) / Tables[t].second <
                 static_cast<double>(done[next]) / Tables[next].second))
          next = t;
      if (next == Tables.size()) break;
      const size_t step = std::min(HugePage, Tables[next].second - done[next]);
      known = madvise(Tables[next].first + done[next], step, MADV_POPULATE_WRITE) == 0;
      done[next] += step;
    }
    for (size_t offset = 0; offset < Bytes && !Stopped(); offset += HugePage) {
      largeblocks::PopulatePages(Pages + offset, std::min(HugePage, Bytes - offset));
    }
  }

  const size_t Bytes;
  char* Pages;
  std::vector<TRange> Tables;
  std::atomic<bool> Stopping{false};
  std::thread Helper;
};

// Reports k x 100 div n after every (n div 100)-th facet k, after every facet when n < 100.
class TMeshBuilder::TFacetProgress {
public:
  TFacetProgress(int32_t count, const TProgressEvent& progress)
      : Count(count), Step(count / 100), Progress(progress) {}

  void After(int32_t k) {
    if (++Counter < Step) return;
    Counter = 0;
    if (Progress) Progress(static_cast<int32_t>(int64_t{k} * 100 / Count), "");
  }

private:
  const int32_t Count;
  const int32_t Step;
  const TProgressEvent& Progress;
  int32_t Counter = 0;
};

// Open addressing with linear probing; never more than half full. A slot holds a vertex number
// and 32 bits of its key's hash: the key itself is that of the vertex's position, looked up
// only when the bits agree. Vertices met again are mostly recent ones, still in the cache.
class TMeshBuilder::TVertexIndex {
public:
  explicit TVertexIndex(const TBlockList<TMeshBuilderVertex>& vertices)
      : Vertices(vertices), Slots(1024, TSlot{}) {}

  // Room for that many keys without growing.
  void Reserve(int64_t keys) {
    size_t size = Slots.size();
    while (static_cast<int64_t>(size) < 2 * keys) size *= 2;
    if (size > Slots.size()) Rehash(size);
  }

  void Prefetch(const TGridKey& key) const { __builtin_prefetch(&Slots[Hash(key) & Mask()]); }

  // The vertex of the key; when the key is new it is entered with newVertex, which is returned
  // (the caller then appends that vertex with a position on the key's grid point).
  int32_t FindOrAdd(const TGridKey& key, int32_t newVertex) {
    // Grown before the new vertex is entered: growing looks at the vertices' positions.
    if ((Count + 1) * 2 > Slots.size()) Rehash(Slots.size() * 2);
    const uint64_t hash = Hash(key);
    const auto check = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      TSlot& slot = Slots[i];
      if (slot.Vertex < 0) {
        slot = {newVertex, check};
        ++Count;
        return newVertex;
      }
      if (slot.Check == check && KeyOf(slot.Vertex) == key) return slot.Vertex;
    }
  }

private:
  struct TSlot {
    int32_t Vertex = -1;
    uint32_t Check = 0;
  };

  size_t Mask() const { return Slots.size() - 1; }

  static uint64_t Hash(const TGridKey& key) { return GridKeyHash(key); }

  TGridKey KeyOf(int32_t vertex) const { return GridKeyOf(Vertices[vertex]); }

  void Rehash(size_t size) {
    TLargeArray<TSlot> old(size, TSlot{});
    old.swap(Slots);
    for (size_t j = 0; j < old.size(); ++j) {
      const TSlot& slot = old[j];
      if (slot.Vertex < 0) continue;
      size_t i = Hash(KeyOf(slot.Vertex)) & Mask();
      while (Slots[i].Vertex >= 0) i = (i + 1) & Mask();
      Slots[i] = slot;
    }
  }

  const TBlockList<TMeshBuilderVertex>& Vertices;
  TLargeArray<TSlot> Slots;
  size_t Count = 0;
};

template <class Record>
std::pair<char*, size_t> TMeshBuilder::TBlockList<Record>::Reserve(int64_t count,
                                                                  bool hugePages) {
  const int64_t blocks = (count + RecordsPerBlock - 1) / RecordsPerBlock;
  const int64_t more = blocks - static_cast<int64_t>(Blocks.size());
  if (more <= 0) return {nullptr, 0};
  auto* memory = static_cast<char*>(MapMemory(static_cast<size_t>(more) * BlockBytes));
  // Not the huge page in which the last record ends: it would be resident whole.
  const int64_t records = count - static_cast<int64_t>(Blocks.size()) * RecordsPerBlock;
  if (hugePages) AdviseHugePages(memory, static_cast<size_t>(records) * sizeof(Record));
  for (int64_t b = 0; b < more; ++b)
    Blocks.push_back(reinterpret_cast<Record*>(memory + static_cast<size_t>(b) * BlockBytes));
  return {memory, static_cast<size_t>(more) * BlockBytes};
}

template <class Record>
Record& TMeshBuilder::TBlockList<Record>::Append(int32_t count) {
  if (count / RecordsPerBlock == static_cast<int32_t>(Blocks.size()))
    Blocks.push_back(static_cast<Record*>(MapMemory(BlockBytes)));
  return (*this)[count];
}

template <class Record>
void TMeshBuilder::TBlockList<Record>::ReleaseBefore(int32_t index) {
  ReleaseBlocks(std::min(static_cast<size_t>(index / RecordsPerBlock), Blocks.size()));
}

template <class Record>
void TMeshBuilder::TBlockList<Record>::ReleaseBlocks(size_t end) {
  while (Released < end) {
    // A run of blocks that lie one after the other goes in one call.
    auto* start = reinterpret_cast<char*>(Blocks[Released]);
    size_t bytes = 0;
    do {
      bytes += BlockBytes;
      ++Released;
    } while (Released < end && reinterpret_cast<char*>(Blocks[Released]) == start + bytes);
    munmap(start, bytes);
  }
}

template <class Record>
void TMeshBuilder::TBlockList<Record>::Clear() {
  ReleaseBlocks(Blocks.size());
  Blocks.clear();
  Released = 0;
}

TMeshBuilder::TMeshBuilder() : VertexIndex(std::make_unique<TVertexIndex>(Vertices)) {}

TMeshBuilder::~TMeshBuilder() = default;

void TMeshBuilder::PrefillRecordPages(int32_t facetCount) {
  constexpr size_t BytesPerFacet = 64;
  constexpr size_t MinBytes = HugePage;
  const size_t bytes =
      BytesPerFacet * static_cast<size_t>(std::max(facetCount, 0)) / HugePage * HugePage;
  if (bytes < MinBytes) return;
  try {
    RecordPages = std::make_unique<TPagePrefill>(bytes);
  } catch (const std::exception&) {
    // Without a helper (no memory or thread) the records are filled on first touch.
    RecordPages.reset();
  }
}

// A facet's corners and grid points, worked out ahead of adding it.
struct TMeshBuilder::TPreparedFacet {
  TVector3f Corners[3];
  TGridKey Keys[3];
  uint16_t Attribute;
  bool OnGrid;

  explicit TPreparedFacet(const TSTLFacetRecord& facet) : Attribute(facet.Attribute), OnGrid(true) {
    // Packed records: copy the corners out rather than bind to them.
    std::memcpy(Corners, reinterpret_cast<const char*>(&facet) + offsetof(TSTLFacetRecord, Corners),
                sizeof(Corners));
    for (int k = 0; k < 3 && OnGrid; ++k)
      OnGrid = GridCoordinate(Corners[k].x, Keys[k].X) && GridCoordinate(Corners[k].y, Keys[k].Y) &&
               GridCoordinate(Corners[k].z, Keys[k].Z);
  }
};

// The corners of large loads are merged a piece at a time in two steps. First each range of
// a few thousand facets finds its own distinct grid keys, in the order they first occur, with a
// table of its own small enough for a processor's cache; the ranges are taken on several
// threads. Then, on the calling thread and in file order, each range's distinct keys are looked
// up in the builder's vertex index and its facets added: a key new to the index becomes the next
// vertex at the position of its first corner, which is where one pass over the corners would
// have met it first. The index sees a fraction of the corners, and the builder ends as
// AddPreparedFacet leaves it. The first step of a piece runs while the calling thread does the
// second step of the piece before it.
class TMeshBuilder::TPieceMerge {
public:
  TPieceMerge(TMeshBuilder& builder, size_t threads) : Builder(builder), Threads(threads) {}

  // Adds count facets that the source hands out a piece at a time; a piece is asked for, on
  // another thread, while the one before is still being added.
  void AddPieces(int32_t count, const TFacetSource& source, TFacetProgress& report, int32_t& k) {
    int32_t read = 0;
    const auto next = [&](TPiece& piece) {
      if (read >= count) return false;
      int32_t pieceCount = 0;
      piece.Facets = source(pieceCount);
      if (pieceCount <= 0) throw EKorvane("facet source ended early");
      piece.Count = std::min(pieceCount, count - read);
      read += piece.Count;
      return true;
    };
    TPiece pieces[2];
    bool have = next(pieces[0]);
    if (have) FindKeys(pieces[0]);
    for (size_t current = 0; have; current ^= 1) {
      TPiece& following = pieces[current ^ 1];
      // The next piece is read and its keys found on a thread of its own; the calling thread
      // meanwhile adds the current piece, which is all it touches.
      bool more = false;
      const auto prepare = [&] {
        more = next(following);
        if (more) FindKeys(following);
      };
      std::exception_ptr failure;
      std::thread finder;
      try {
        finder = std::thread([&] {
          try {
            prepare();
          } catch (...) {
            failure = std::current_exception();
          }
        });
      } catch (const std::exception&) {
        prepare();  // No thread to be had: the steps follow one another.
      }
      {
        TScopeGuard join([&finder] {
          if (finder.joinable()) finder.join();
        });
        AddRanges(pieces[current], report, k);
      }
      if (failure) std::rethrow_exception(failure);
      have = more;
    }
  }

private:
  static constexpr size_t FacetsPerRange = 8192;
  // Twice the corners of a range: never more than half full.
  static constexpr size_t TableSize = 65536;
  static_assert(TableSize >= 2 * 3 * FacetsPerRange);

  struct TLocalSlot {
    TGridKey Key{};
    int32_t Id = -1;  // the key's number among the range's distinct keys
    uint32_t Check = 0;
  };
  // The distinct keys of a range in the order they first occur, with the corner (of the piece)
  // where each first occurs.
  struct TRange {
    std::vector<TGridKey> Keys;
    std::vector<uint32_t> FirstCorners;
    std::vector<uint32_t> UsedSlots;
  };
  // A piece of facets and what the first step found in it.
  struct TPiece {
    const TSTLFacetRecord* Facets = nullptr;
    int32_t Count = 0;
    std::vector<TRange> Ranges;
    std::vector<uint32_t> LocalId;  // per corner
    std::vector<uint8_t> OnGrid;    // per facet
    size_t RangeCount() const {
      return (static_cast<size_t>(Count) + FacetsPerRange - 1) / FacetsPerRange;
    }
  };

  void FindKeys(TPiece& piece) {
    const size_t ranges = piece.RangeCount();
    if (piece.Ranges.size() < ranges) piece.Ranges.resize(ranges);
    piece.LocalId.resize(static_cast<size_t>(piece.Count) * 3);
    piece.OnGrid.assign(static_cast<size_t>(piece.Count), 0);
    const size_t parts = std::min(ranges, Threads);
    if (Tables.size() < parts) Tables.resize(parts);
    std::atomic<size_t> next{0};
    parallelparts::ForEachPart(parts, Threads, [&](size_t part) {
      std::vector<TLocalSlot>& table = Tables[part];
      if (table.empty()) table.assign(TableSize, TLocalSlot{});
      for (size_t r = next.fetch_add(1); r < ranges; r = next.fetch_add(1))
        FindDistinctKeys(piece, r, table);
    });
  }

  void AddRanges(const TPiece& piece, TFacetProgress& report, int32_t& k) {
    for (size_t r = 0; r < piece.RangeCount(); ++r) AddRange(piece, r, report, k);
  }

  void FindDistinctKeys(TPiece& piece, size_t r, std::vector<TLocalSlot>& table) {
    TRange& range = piece.Ranges[r];
    range.Keys.clear();
    range.FirstCorners.clear();
    range.UsedSlots.clear();
    const size_t begin = r * FacetsPerRange;
    const size_t end = std::min(static_cast<size_t>(piece.Count), begin + FacetsPerRange);
    constexpr size_t Mask = TableSize - 1;
    for (size_t f = begin; f < end; ++f) {
      const TPreparedFacet facet(piece.Facets[f]);
      if (!facet.OnGrid) continue;
      piece.OnGrid[f] = 1;
      for (size_t c = 0; c < 3; ++c) {
        const TGridKey& key = facet.Keys[c];
        const uint64_t hash = GridKeyHash(key);
        const auto check = static_cast<uint32_t>(hash >> 32);
        const size_t corner = 3 * f + c;
        for (size_t i = hash & Mask;; i = (i + 1) & Mask) {
          TLocalSlot& slot = table[i];
          if (slot.Id < 0) {
            slot = {key, static_cast<int32_t>(range.Keys.size()), check};
            piece.LocalId[corner] = static_cast<uint32_t>(range.Keys.size());
            range.Keys.push_back(key);
            range.FirstCorners.push_back(static_cast<uint32_t>(corner));
            range.UsedSlots.push_back(static_cast<uint32_t>(i));
            break;
          }
          if (slot.Check == check && slot.Key == key) {
            piece.LocalId[corner] = static_cast<uint32_t>(slot.Id);
            break;
          }
        }
      }
    }
    // Left empty for the next range this thread takes.
    for (const uint32_t i : range.UsedSlots) table[i] = TLocalSlot{};
  }

  void AddRange(const TPiece& piece, size_t r, TFacetProgress& report, int32_t& k) {
    const TRange& range = piece.Ranges[r];
    const TSTLFacetRecord* facets = piece.Facets;
    TVertexIndex& index = Builder.NeedVertexIndex();
    VertexOf.resize(range.Keys.size());
    constexpr size_t Lookahead = 8;
    for (size_t u = 0; u < std::min(Lookahead, range.Keys.size()); ++u)
      index.Prefetch(range.Keys[u]);
    for (size_t u = 0; u < range.Keys.size(); ++u) {
      if (u + Lookahead < range.Keys.size()) index.Prefetch(range.Keys[u + Lookahead]);
      const int32_t vertex = index.FindOrAdd(range.Keys[u], Builder.VertexCount);
      if (vertex == Builder.VertexCount) {
        const size_t corner = range.FirstCorners[u];
        TVector3f position;
        std::memcpy(&position,
                    reinterpret_cast<const char*>(&facets[corner / 3]) +
                        offsetof(TSTLFacetRecord, Corners) + (corner % 3) * sizeof(TVector3f),
                    sizeof position);
        Builder.Vertices.Append(vertex) = {position.x, position.y, position.z, vertex};
        ++Builder.VertexCount;
      }
      VertexOf[u] = vertex;
    }
    const size_t begin = r * FacetsPerRange;
    const size_t end = std::min(static_cast<size_t>(piece.Count), begin + FacetsPerRange);
    for (size_t f = begin; f < end; ++f) {
      if (piece.OnGrid[f] == 0) {
        ++Builder.RefusedFacetCount;
      } else {
        Builder.NoteAttribute(facets[f].Attribute);
        TMeshBuilderTriangle triangle;
        for (size_t c = 0; c < 3; ++c) triangle.Vertex[c] = VertexOf[piece.LocalId[3 * f + c]];
        Builder.AddTriangle(triangle, facets[f].Attribute, nullptr);
      }
      report.After(k++);
    }
  }

  TMeshBuilder& Builder;
  const size_t Threads;
  std::vector<std::vector<TLocalSlot>> Tables;  // one per part of the first step
  std::vector<int32_t> VertexOf;  // per distinct key of the range being added
};

void TMeshBuilder::AddSTLFacets(const TSTLFacetRecord* facets, int32_t count,
                                const TProgressEvent& progress) {
  AddSTLFacetPieces(
      count,
      [&](int32_t& pieceCount) {
        pieceCount = count;
        return facets;
      },
      progress);
}

void TMeshBuilder::ReadSTLFacets(TStream& stream, int32_t count, const TProgressEvent& progress) {
  constexpr int32_t FacetsPerRead = 262144;
  // A piece is read while the one before is still being added: two buffers in turn. The read
  // fills each before it is looked at, so they are mapped without being cleared first, on huge
  // pages: cleared and faulted in 4 KiB at a time, their 26 MB cost more than reading them.
  const auto bufferFacets = static_cast<size_t>(std::clamp(count, 1, FacetsPerRead));
  std::optional<TLargeArray<TSTLFacetRecord>> chunks[2];
  size_t turn = 0;
  int32_t left = count;
  AddSTLFacetPieces(
      count,
      [&](int32_t& pieceCount) {
        pieceCount = std::min(left, FacetsPerRead);
        std::optional<TLargeArray<TSTLFacetRecord>>& chunk = chunks[turn];
        turn ^= 1;
        if (!chunk.has_value()) chunk.emplace(bufferFacets);
        stream.ReadBuffer(chunk->data(), int64_t{pieceCount} * int64_t{sizeof(TSTLFacetRecord)});
        left -= pieceCount;
        return chunk->data();
      },
      progress);
}

void TMeshBuilder::AddSTLFacetPieces(int32_t count, const TFacetSource& source,
                                     const TProgressEvent& progress) {
  const size_t threads = GetThreadCount();
  const bool byRanges = count >= RangedMinimumFacets && threads > 1;
  // A closed surface has about half as many vertices as facets. The records are mapped in one
  // piece each, which is only address space until they are written.
  NeedVertexIndex().Reserve(VertexCount + count / 2);
  const auto vertices = Vertices.Reserve(int64_t{VertexCount} + count, true);
  const auto triangles = Triangles.Reserve(int64_t{TriangleCount} + count, true);
  if (RecordPages != nullptr) {
    // A closed surface has half as many vertices as facets: the rest of their piece is not
    // made resident.
    std::vector<TPagePrefill::TRange> tables;
    if (vertices.first != nullptr)
      tables.emplace_back(vertices.first,
                          std::min(vertices.second, WholePages(sizeof(TMeshBuilderVertex) *
                                                               static_cast<size_t>(count / 2))));
    if (triangles.first != nullptr) tables.push_back(triangles);
    RecordPages->Start(std::move(tables));
  }
  TFacetProgress report(count, progress);
  int32_t k = 0;
  if (byRanges) {
    TPieceMerge(*this, threads).AddPieces(count, source, report, k);
    return;
  }
  while (k < count) {
    int32_t pieceCount = 0;
    const TSTLFacetRecord* piece = source(pieceCount);
    if (pieceCount <= 0) throw EKorvane("facet source ended early");
    AddFacetRun(piece, std::min(pieceCount, count - k), report, k);
  }
}

size_t TMeshBuilder::GetThreadCount() const {
  return ThreadCount > 0 ? static_cast<size_t>(ThreadCount)
                         : static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

// The vertex index is far larger than the caches: the slots of the facet a few places ahead
// are fetched while the current one is added, so that the lookups seldom wait for memory.
void TMeshBuilder::AddFacetRun(const TSTLFacetRecord* facets, int32_t count, TFacetProgress& report,
                               int32_t& k) {
  constexpr int32_t Lookahead = 8;
  std::optional<TPreparedFacet> ahead[Lookahead];
  const TVertexIndex& index = NeedVertexIndex();
  const auto prepare = [&](int32_t i) {
    const TPreparedFacet& facet = ahead[i % Lookahead].emplace(facets[i]);
    if (facet.OnGrid)
      for (const TGridKey& key : facet.Keys) index.Prefetch(key);
  };
  for (int32_t i = 0; i < std::min(count, Lookahead); ++i) prepare(i);
  for (int32_t i = 0; i < count; ++i) {
    const TPreparedFacet facet = *ahead[i % Lookahead];
    if (i + Lookahead < count) prepare(i + Lookahead);
    AddPreparedFacet(facet, nullptr);
    report.After(k++);
  }
}

void TMeshBuilder::AddSTLFacet(const TSTLFacetRecord& facet, void* extra) {
  AddPreparedFacet(TPreparedFacet(facet), extra);
}

void TMeshBuilder::AddPreparedFacet(const TPreparedFacet& facet, void* extra) {
  if (!facet.OnGrid) {
    ++RefusedFacetCount;
    return;
  }
  NoteAttribute(facet.Attribute);
  TVertexIndex& index = NeedVertexIndex();
  TMeshBuilderTriangle triangle;
  for (int k = 0; k < 3; ++k) {
    const int32_t vertex = index.FindOrAdd(facet.Keys[k], VertexCount);
    if (vertex == VertexCount) {
      const TVector3f& corner = facet.Corners[k];
      Vertices.Append(VertexCount) = {corner.x, corner.y, corner.z, VertexCount};
      ++VertexCount;
    }
    triangle.Vertex[k] = vertex;
  }
  AddTriangle(triangle, facet.Attribute, extra);
}

void TMeshBuilder::NoteAttribute(uint16_t attribute) {
  if (attribute != 0 && Uncoloured) {
    Uncoloured = false;
    Colours.assign(static_cast<size_t>(TriangleCount), 0);
  }
}

void TMeshBuilder::AddTriangle(const TMeshBuilderTriangle& triangle, uint16_t attribute,
                               void* extra) {
  // A collapsed facet leaves neither triangle nor colour; its new vertices stay.
  if (triangle.Vertex[0] == triangle.Vertex[1] || triangle.Vertex[1] == triangle.Vertex[2] ||
      triangle.Vertex[2] == triangle.Vertex[0])
    return;

  Triangles.Append(TriangleCount) = triangle;
  if (!Uncoloured) Colours.push_back(AttributeColour(attribute, DefaultColour));
  // Extras are kept from the first triangle that has one; earlier triangles get none.
  if (extra != nullptr || !Extras.empty()) {
    Extras.resize(static_cast<size_t>(TriangleCount), nullptr);
    Extras.push_back(extra);
  }
  ++TriangleCount;
}

TMeshBuilder::TVertexIndex& TMeshBuilder::NeedVertexIndex() {
  if (VertexIndex == nullptr) {
    VertexIndex = std::make_unique<TVertexIndex>(Vertices);
    VertexIndex->Reserve(VertexCount);
    for (int32_t i = 0; i < VertexCount; ++i) VertexIndex->FindOrAdd(GridKeyOf(Vertices[i]), i);
  }
  return *VertexIndex;
}

void TMeshBuilder::RemoveLastTriangle() {
  if (TriangleCount == 0) return;
  --TriangleCount;
  if (!Colours.empty()) Colours.pop_back();
  if (!Extras.empty()) Extras.pop_back();
}

const TMeshBuilderVertex& TMeshBuilder::GetVertex(int32_t index) const {
  if (index < 0 || index >= VertexCount)
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Vertices[index];
}

const TMeshBuilderTriangle& TMeshBuilder::GetTriangle(int32_t index) const {
  if (index < 0 || index >= TriangleCount)
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Triangles[index];
}

void* TMeshBuilder::GetTriangleExtra(int32_t index) const {
  GetTriangle(index);
  return Extras.empty() ? nullptr : Extras[static_cast<size_t>(index)];
}

uint32_t TMeshBuilder::GetTriangleColour(int32_t index) const {
  GetTriangle(index);
  return Colours.empty() ? 0 : Colours[static_cast<size_t>(index)];
}

// Slot 3 s + r is the corner pair (r, r + 1 mod 3) of triangle s. In the pairing, the first
// slot of every vertex pair holds -(number of slots of the pair); a later slot of a pair of
// one or two slots holds the number of the pair's first slot, a later slot of a pair of three
// or more ManySame or ManyReversed. Every negative slot gets an edge of its own.
void TMeshBuilder::SlotPair(int64_t slot, int32_t& a, int32_t& b) const {
  const TMeshBuilderTriangle& t = Triangles[static_cast<int32_t>(slot / 3)];
  a = t.Vertex[slot % 3];
  b = t.Vertex[(slot + 1) % 3];
}

void TMeshBuilder::LoadMesh(TQGM_BasicMesh& mesh, const TMMatrix* matrix, bool release) {
  // Slot numbers below are int32.
  if (TriangleCount > std::numeric_limits<int32_t>::max() / 3) throw EKorvane("Out of memory");
  VertexIndex.reset();
  if (!Uncoloured && mesh.GetInformationHandler() == nullptr)
    mesh.AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(0));

  TLargeArray<int32_t> pairing(static_cast<size_t>(TriangleCount) * 3);
  PairSlots(pairing.data());
  mesh.ReserveRecords(VertexCount, CountEdges(pairing.data()), TriangleCount,
                     RecordPages != nullptr);
  if (RecordPages != nullptr) {
    const auto [pages, bytes] = RecordPages->Take();
    RecordPages.reset();
    mesh.AdoptRecordPages(pages, bytes);
  }
  const int32_t firstNode = mesh.GetNodeCount();
  AddNodes(mesh, matrix);
  if (release) {
    Vertices.Clear();
    VertexCount = 0;
  }
  AddEdgesAndFaces(mesh, firstNode, pairing, release);
  ReportRefusedFacets();
  if (release) {
    Triangles.Clear();
    TriangleCount = 0;
    Colours = {};
    Extras = {};
    Uncoloured = true;
  }
}

// The slots of each lower vertex are gathered by a counting sort on the pool's threads and put
// in slot order; then each vertex's slots are paired on their own, a range of vertices at a time
// on several threads. Every slot is written only for its lower vertex, so the pairing is the
// same for any number of threads.
void TMeshBuilder::PairSlots(int32_t* first) const {
  const auto slotCount = static_cast<size_t>(TriangleCount) * 3;
  const auto vertexCount = static_cast<size_t>(VertexCount);
  const size_t threads = GetThreadCount();
  constexpr size_t SlotGrain = 65536;
  constexpr size_t VertexGrain = 16384;
  const auto lowerOf = [this](size_t slot) {
    int32_t a, b;
    SlotPair(static_cast<int64_t>(slot), a, b);
    return static_cast<size_t>(std::min(a, b));
  };
  // At first the number of slots of each lower vertex, then where its slots begin; once they
  // are placed, where they end.
  TLargeArray<int32_t> bound(vertexCount + 1, 0);
  parallelparts::ForEachRange(slotCount, SlotGrain, threads, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k)
      std::atomic_ref<int32_t>(bound[lowerOf(k)]).fetch_add(1, std::memory_order_relaxed);
  });
  int32_t sum = 0;
  for (size_t v = 0; v <= vertexCount; ++v) sum += std::exchange(bound[v], sum);
  TLargeArray<int32_t> slots(slotCount);
  parallelparts::ForEachRange(slotCount, SlotGrain, threads, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const int32_t at =
          std::atomic_ref<int32_t>(bound[lowerOf(k)]).fetch_add(1, std::memory_order_relaxed);
      slots[static_cast<size_t>(at)] = static_cast<int32_t>(k);
    }
  });
  parallelparts::ForEachRange(vertexCount, VertexGrain, threads, [&](size_t begin, size_t end) {
    std::vector<int32_t> higher, pairFirst;
    std::vector<std::pair<int32_t, int32_t>> byHigher;
    for (size_t v = begin; v < end; ++v) {
      int32_t* list = slots.data() + (v == 0 ? 0 : bound[v - 1]);
      const auto n = static_cast<size_t>(slots.data() + bound[v] - list);
      std::sort(list, list + n);
      higher.resize(n);
      for (size_t i = 0; i < n; ++i) {
        int32_t a, b;
        SlotPair(list[i], a, b);
        higher[i] = std::max(a, b);
      }
      // The first slot met for each higher vertex is the pair's first slot.
      pairFirst.resize(n);
      if (n <= 16) {
        for (size_t i = 0; i < n; ++i) {
          size_t j = 0;
          while (higher[j] != higher[i]) ++j;
          pairFirst[i] = static_cast<int32_t>(j);
        }
      } else {
        byHigher.clear();
        for (size_t i = 0; i < n; ++i) byHigher.emplace_back(higher[i], static_cast<int32_t>(i));
        std::sort(byHigher.begin(), byHigher.end());
        for (size_t g = 0; g < n; ++g)
          pairFirst[static_cast<size_t>(byHigher[g].second)] =
              g > 0 && byHigher[g - 1].first == byHigher[g].first
                  ? pairFirst[static_cast<size_t>(byHigher[g - 1].second)]
                  : byHigher[g].second;
      }
      for (size_t i = 0; i < n; ++i) {
        const auto j = static_cast<size_t>(pairFirst[i]);
        if (j == i) {
          first[list[i]] = -1;
        } else {
          first[list[i]] = list[j];
          --first[list[j]];
        }
      }
      // The counts of the pairs are complete: the later slots of pairs of three or more learn
      // the direction of their pair's first slot, as the first slot's face is gone by the time
      // their own faces are made.
      for (size_t i = 0; i < n; ++i) {
        const auto j = static_cast<size_t>(pairFirst[i]);
        if (j == i || first[list[j]] >= -2) continue;
        int32_t a, b, firstA, firstB;
        SlotPair(list[i], a, b);
        SlotPair(list[j], firstA, firstB);
        first[list[i]] = firstA == a ? ManySame : ManyReversed;
      }
    }
  });
}

int32_t TMeshBuilder::CountEdges(const int32_t* first) const {
  int64_t edges = 0;
  for (int64_t k = 0; k < int64_t{TriangleCount} * 3; ++k)
    if (first[k] < 0) ++edges;
  return static_cast<int32_t>(edges);
}

void TMeshBuilder::AddNodes(TQGM_BasicMesh& mesh, const TMMatrix* matrix) const {
  for (int32_t i = 0; i < VertexCount; ++i) {
    const TMeshBuilderVertex& vertex = Vertices[i];
    float x = vertex.X, y = vertex.Y, z = vertex.Z;
    if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
    TMeshNodeRecord* node = mesh.AddNode();
    node->X = x;
    node->Y = y;
    node->Z = z;
  }
}

// A new edge runs in the direction of its pair's first slot; edges are numbered in slot order.
// The triangles are taken in waves, each of at least MinWave and half of what is left, so that
// what is passed can be given back in few steps. Within a wave, on several threads a range of
// triangles at a time: the new edges of each range are counted, the ranges' edges made where
// the counts put them (the slot then keeps its edge's number), and the faces made. A later slot
// of a pair of one or two takes the edge of the pair's first slot: from the pairing within the
// wave, from the face of the first slot's triangle before it. The mesh is the same for any
// number of threads.
void TMeshBuilder::AddEdgesAndFaces(TQGM_BasicMesh& mesh, int32_t firstNode,
                                    TLargeArray<int32_t>& pairing, bool release) {
  constexpr int32_t MinWave = 65536;
  constexpr size_t RangeTriangles = 8192;
  const size_t threads = GetThreadCount();
  const int32_t firstFace = mesh.GetFaceCount();
  // A slot of a new edge keeps -1 - (the edge's number): below -1, above ManySame.
  const auto encode = [](int32_t edge) { return -1 - edge; };
  const auto decode = [](int32_t value) { return -1 - value; };
  const auto node = [&](int32_t vertex) { return mesh.TQGM_BasicMesh::GetNode(firstNode + vertex); };
  const auto edgeOfFaceSlot = [&](int32_t slot) {
    const TMeshFaceRecord* face = mesh.TQGM_BasicMesh::GetFace(firstFace + slot / 3);
    const int32_t r = slot % 3;
    return r == 0 ? face->Edge1 : r == 1 ? face->Edge2 : face->Edge3;
  };
  auto* colours = Uncoloured || mesh.GetInformationHandler() == nullptr
                      ? nullptr
                      : mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  std::vector<int32_t> rangeEdges;
  for (int32_t start = 0; start < TriangleCount;) {
    const int32_t end =
        start + std::min(TriangleCount - start, std::max(MinWave, (TriangleCount - start) / 2));
    const auto slotOf = [&](size_t triangle) { return 3 * triangle; };
    const size_t ranges = (static_cast<size_t>(end - start) + RangeTriangles - 1) / RangeTriangles;
    const auto rangeBegin = [&](size_t r) {
      return static_cast<size_t>(start) + r * RangeTriangles;
    };
    const auto rangeEnd = [&](size_t r) {
      return std::min(static_cast<size_t>(end), rangeBegin(r) + RangeTriangles);
    };
    rangeEdges.assign(ranges + 1, 0);
    parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
      int32_t edges = 0;
      for (size_t k = slotOf(rangeBegin(r)); k < slotOf(rangeEnd(r)); ++k)
        if (pairing[k] < 0) ++edges;
      rangeEdges[r + 1] = edges;
    });
    for (size_t r = 0; r < ranges; ++r) rangeEdges[r + 1] += rangeEdges[r];
    const int32_t firstEdge = mesh.FillEdges(rangeEdges[ranges], static_cast<int32_t>(threads),
                                             [](int32_t, int32_t) {});
    parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
      int32_t edge = firstEdge + rangeEdges[r];
      for (size_t k = slotOf(rangeBegin(r)); k < slotOf(rangeEnd(r)); ++k) {
        const int32_t value = pairing[k];
        if (value >= 0) continue;
        int32_t a, b;
        SlotPair(static_cast<int64_t>(k), a, b);
        if (value == ManyReversed) std::swap(a, b);
        TMeshEdgeRecord* record = mesh.TQGM_BasicMesh::GetEdge(edge);
        record->Node1 = node(a);
        record->Node2 = node(b);
        pairing[k] = encode(edge++);
      }
    });
    const auto waveSlots = static_cast<int32_t>(slotOf(static_cast<size_t>(start)));
    // A face is the first of a new edge's faces, and the second of the edge of a pair's first
    // slot: the faces are linked to their edges as in face order, each writing its own field.
    const auto fillFaces = [&](int32_t begin, int32_t stop) {
      for (int32_t i = begin; i < stop; ++i) {
        const int32_t s = i - firstFace;
        TMeshFaceRecord* face = mesh.TQGM_BasicMesh::GetFace(i);
        TMeshEdgeRecord* edges[3];
        for (int32_t r = 0; r < 3; ++r) {
          const int32_t value = pairing[slotOf(static_cast<size_t>(s)) + static_cast<size_t>(r)];
          if (value < 0) {
            edges[r] = mesh.TQGM_BasicMesh::GetEdge(decode(value));
            edges[r]->Face1 = face;
          } else {
            const auto first = static_cast<size_t>(value);
            edges[r] = value >= waveSlots ? mesh.TQGM_BasicMesh::GetEdge(decode(pairing[first]))
                                          : edgeOfFaceSlot(value);
            edges[r]->Face2 = face;
          }
        }
        face->Edge1 = edges[0];
        face->Edge2 = edges[1];
        face->Edge3 = edges[2];
        if (colours != nullptr) {
          if (TMeshColoredNodesRecord* record = colours->GetRecord(face->Index)) {
            const uint32_t colour = Colours[static_cast<size_t>(s)];
            record->Colours[0] = record->Colours[1] = record->Colours[2] = colour;
          }
        }
      }
    };
    mesh.FillFaces(end - start, static_cast<int32_t>(threads), fillFaces, true);
    // What the next waves read lies at or beyond this wave's end, or in the faces.
    pairing.ReleaseBefore(slotOf(static_cast<size_t>(end)));
    if (release) Triangles.ReleaseBefore(end);
    start = end;
  }
}

void TMeshBuilder::ReportRefusedFacets() const {
  if (RefusedFacetCount > 0)
    if (TCrashLogger* logger = GetCrashLogger())
      logger->AddWarning(std::to_string(RefusedFacetCount) +
                             " facets were skipped because a corner is not a finite number "
                             "or lies too far out",
                         WarningCategoryGeneral, true, WarningLevel, true);
}
