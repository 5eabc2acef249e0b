// The integer planar graph container.
#include "geometry2d/GraphContainer.h"

#include "foundation/HashMix.h"
#include "geometry2d/ThreadSpare.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <numeric>

namespace {

// Keeps points and lines in block stores and addresses them by id through two slot arrays, with
// optional hash indexes that merge equal points and lines joining the same two points. AddPoint
// and the adding calls for lines first fill a record, then look it up in the index, and take an id
// only when nothing matches. Deleting a line queues its id and record for reuse. The line index
// can be suspended while lines are split and is rebuilt on the next call that needs it. The bulk
// path reserves records and ids first, so filling them touches no shared counter or queue.
constexpr int32_t StoreBlockSize = 0x20000;
constexpr int32_t StoreBlockListGrowth = 512;
constexpr int32_t QueueBlockSize = 0x10000;

// Compares instead of subtracting, because the difference of two distant 64-bit values can
// overflow.
int CompareInt64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The slot arrays start small and grow by doubling until the step reaches the full block size;
// within reserved room they grow up to it, without moving.
template <class T>
void GrowSlots(std::vector<T*>& slots, int32_t blockSize) {
  const size_t size = slots.size();
  // The step equals the present size until blockSize caps it: with a block of 0x20000, 0x40000
  // slots grow to 0x60000, not to 0x80000.
  const size_t step = std::min<size_t>(std::max<size_t>(size, FirstBlockSize), blockSize);
  const size_t room = slots.capacity();
  slots.resize(room > size ? std::min(size + step, room) : size + step, nullptr);
}

// A freed id when there is one (first freed, first reused), else the next slot, growing the slots.
template <class T>
int32_t TakeId(TGraphIdStack& freeIds, std::vector<T*>& slots, int32_t& count, int32_t blockSize) {
  if (freeIds.GetCount() > 0) return freeIds.Pop();
  if (count == static_cast<int32_t>(slots.size())) GrowSlots(slots, blockSize);
  // count is a high-water mark: it never drops when an id is freed, so loops up to it must expect
  // empty slots.
  return count++;
}

// The hash tables of the indexes: open addressing with linear probing, at most half full, their
// memory from the per-thread block cache.

// The size for count entries, never below the present one.
size_t TableSizeFor(size_t count, size_t size) {
  // 100 entries need 200 slots, so 64 doubles to 128 and then 256; 32 entries still fit in 64. The
  // start of 64 keeps every size a power of two, as the probe masks require.
  size_t s = size == 0 ? 64 : size;
  while (2 * count > s) s *= 2;
  return s;
}

// A new table of size entries (a power of two) holding the used entries of the old one, each at
// the first free slot from its home; the old table goes back to the cache.
template <class TEntry, class IsEmpty, class HomeOf>
TEntry* MoveTable(TEntry* old, size_t oldSize, size_t size, const TEntry& empty, IsEmpty isEmpty,
                  HomeOf homeOf) {
  auto* table = static_cast<TEntry*>(TBlockCache::Take(size * sizeof(TEntry)));
  // Every slot must be marked empty before the first entry lands, since probing stops only at that
  // mark.
  std::fill_n(table, size, empty);
  const size_t mask = size - 1;
  for (size_t k = 0; k < oldSize; ++k) {
    if (isEmpty(old[k])) continue;
    // homeOf reads the index's present Shift, so both Grow methods set Size and Shift before
    // calling here. Entries are already distinct and need no comparison with each other.
    size_t i = homeOf(old[k]);
    while (!isEmpty(table[i])) i = (i + 1) & mask;
    table[i] = old[k];
  }
  if (old != nullptr) TBlockCache::Give(old, oldSize * sizeof(TEntry));
  return table;
}

// A coordinate's value, hashed: an integer by itself, a fraction in lowest terms.
uint64_t HashCoord(const TGraphCoord& c) {
  if (c.Kind != TGraphCoordKind::Fraction) return static_cast<uint64_t>(c.Value);
  const TGraphFract& f = *c.Fract;
  // Reducing makes 3/6 and 1/2 hash alike: the gcd 3 turns 3/6 into 1/2. Without it, equal points
  // could start in different slots and never meet.
  const int64_t g = std::gcd(f.Num, f.Den);
  return static_cast<uint64_t>(f.Whole) ^ (static_cast<uint64_t>(f.Num / g) * 0xD6E8FEB86659FD93ull) ^
         (static_cast<uint64_t>(f.Den / g) * 0xA0761D6478BD642Full);
}

}  // namespace

TGraphPointIndex::~TGraphPointIndex() {
  if (Entries != nullptr) TBlockCache::Give(Entries, Size * sizeof(TEntry));
}

// X is multiplied and Y mixed before they are added, so the two coordinates do not play
// interchangeable parts. The outer mix matters because SlotOf uses only the top bits.
uint64_t TGraphPointIndex::HashOf(const TGraphPoint* point) {
  return MixBits(HashCoord(point->X) * 0x9E3779B97F4A7C15ull + MixBits(HashCoord(point->Y)));
}

TGraphPoint* TGraphPointIndex::FindOrInsert(TGraphPoint* point) {
  // Growth comes before probing, so a free slot always ends the loop below. With 64 slots the 33rd
  // entry doubles the table, and this may happen even when the point turns out to be present.
  if (2 * (Used + 1) > Size) Grow(Size == 0 ? 64 : Size * 2);
  const uint64_t hash = HashOf(point);
  const size_t mask = Size - 1;
  for (size_t i = SlotOf(hash);; i = (i + 1) & mask) {
    TEntry& e = Entries[i];
    if (e.Point == nullptr) {
      e = {hash, point};
      ++Used;
      return nullptr;
    }
    // The stored hash spares most exact comparisons, but equal hashes alone prove nothing. As the
    // hash is not recomputed, an indexed point must keep its coordinates.
    if (e.Hash == hash && TGraphContainer::ComparePoints(e.Point, point) == 0) return e.Point;
  }
}

void TGraphPointIndex::Reserve(size_t count) {
  if (const size_t size = TableSizeFor(count, Size); size > Size) Grow(size);
}

void TGraphPointIndex::Grow(size_t size) {
  const size_t oldSize = Size;
  Size = size;
  // The shift leaves just enough top bits to number the slots: 64 slots give 58, so 6 bits remain.
  Shift = 64 - std::countr_zero(Size);
  Entries = MoveTable(
      Entries, oldSize, Size, TEntry{0, nullptr}, [](const TEntry& e) { return e.Point == nullptr; },
      [this](const TEntry& e) { return SlotOf(e.Hash); });
}

TGraphLineIndex::~TGraphLineIndex() {
  if (Entries != nullptr) TBlockCache::Give(Entries, Size * sizeof(TEntry));
}

TGraphLine* TGraphLineIndex::FindOrInsert(TGraphLine* line) {
  if (2 * (Used + 1) > Size) Grow();
  // The key joins both point ids, so points need their ids before a line is looked up. Ids 2 and 5
  // give 0x0000000200000005; only two ids of -1 would give EmptyKey.
  const uint64_t key = KeyOf(line);
  const size_t mask = Size - 1;
  for (size_t i = SlotOf(key);; i = (i + 1) & mask) {
    TEntry& e = Entries[i];
    if (e.Key == key) return e.Line;
    if (e.Key == EmptyKey) {
      e = {key, line};
      ++Used;
      return nullptr;
    }
  }
}

TGraphLine* TGraphLineIndex::Find(const TGraphPoint* start, const TGraphPoint* end) const {
  // An unused table has no entries, and its Shift of 64 would make the shift in SlotOf undefined.
  if (Size == 0) return nullptr;
  const uint64_t key = KeyOf(start, end);
  const size_t mask = Size - 1;
  for (size_t i = SlotOf(key);; i = (i + 1) & mask) {
    if (Entries[i].Key == key) return Entries[i].Line;
    if (Entries[i].Key == EmptyKey) return nullptr;
  }
}

void TGraphLineIndex::Remove(const TGraphLine* line) {
  if (Size == 0) return;
  const uint64_t key = KeyOf(line);
  const size_t mask = Size - 1;
  size_t i = SlotOf(key);
  while (Entries[i].Key != key) {
    if (Entries[i].Key == EmptyKey) return;
    i = (i + 1) & mask;
  }
  // Backward shift: later entries of the probe run move into the hole when their home slot
  // does not lie between the hole and themselves.
  for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
    if (Entries[j].Key == EmptyKey) break;
    const size_t home = SlotOf(Entries[j].Key);
    // With the hole at 10, an entry at 12 with home 10 moves (2 >= 2), while one with home 11
    // stays (1 < 2), as its probe never crosses the hole. The mask keeps the distances right when
    // a run wraps past the table's end.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      Entries[i] = Entries[j];
      i = j;
    }
  }
  // Only the last hole is marked empty. Marking the first one without shifting would cut the run,
  // and lookups of later entries would stop too early.
  Entries[i] = {EmptyKey, nullptr};
  --Used;
}

void TGraphLineIndex::Reserve(size_t count) {
  if (const size_t size = TableSizeFor(count, Size); size > Size) Grow(size);
}

void TGraphLineIndex::Grow() { Grow(Size == 0 ? 64 : Size * 2); }

void TGraphLineIndex::Grow(size_t size) {
  const size_t oldSize = Size;
  Size = size;
  Shift = 64 - std::countr_zero(Size);
  Entries = MoveTable(
      Entries, oldSize, Size, TEntry{EmptyKey, nullptr},
      [](const TEntry& e) { return e.Key == EmptyKey; },
      [this](const TEntry& e) { return SlotOf(e.Key); });
}

TGraphContainer::TGraphContainer(bool usePointTree, bool useLineTree)
    : Slots(TThreadSpare<TSlots>::Take()),
      FractStore(StoreBlockSize, StoreBlockListGrowth),
      FreeFracts(QueueBlockSize),
      PointStore(StoreBlockSize, StoreBlockListGrowth),
      FreePointIds(QueueBlockSize),
      FreePointRecords(QueueBlockSize),
      LineStore(StoreBlockSize, StoreBlockListGrowth),
      FreeLineIds(QueueBlockSize),
      FreeLineRecords(QueueBlockSize) {
  if (usePointTree) {
    UsePointTree = true;
    PointIndex = std::make_unique<TGraphPointIndex>();
  }
  if (useLineTree) {
    UseLineTree = true;
    LineTree = std::make_unique<TGraphLineIndex>();
  }
}

// Only the pointer arrays go back to the thread; the records they name belong to the stores, which
// end with the container.
TGraphContainer::~TGraphContainer() { TThreadSpare<TSlots>::Give(Slots); }

size_t TGraphContainer::TSlots::Bytes() const {
  return CapacityBytes(Points) + CapacityBytes(Lines);
}

// Clearing a vector keeps its capacity, so the arrays can be filled again without new allocations.
void TGraphContainer::TSlots::Clear() {
  Points.clear();
  Lines.clear();
}

void TGraphContainer::SetPointTree(bool enabled) {
  if (enabled == UsePointTree) return;
  UsePointTree = enabled;
  if (enabled) {
    // Always starts from a new index, because points added while it was off are missing from any
    // earlier one.
    PointIndex = std::make_unique<TGraphPointIndex>();
    IndexPresentPoints();
  } else {
    PointIndex.reset();
  }
}

void TGraphContainer::IndexPresentPoints() {
  // Runs in id order and ignores the result, so among equal points the lowest id is the one found
  // later. The others keep their slots and ids. Empty slots occur when reserved points are not yet
  // filled.
  for (int32_t i = 0; i < PointCount; ++i)
    if (Slots.Points[i] != nullptr) PointIndex->FindOrInsert(Slots.Points[i]);
}

TGraphPoint* TGraphContainer::AddPoint(const TGraphCoord& x, const TGraphCoord& y) {
  TGraphPoint* point = FreePointRecords.GetCount() > 0
                           ? static_cast<TGraphPoint*>(FreePointRecords.Pop())
                           : PointStore.NewElement();
  point->Id = -1;
  point->Tag = -1;
  point->X = x;
  point->Y = y;
  if (UsePointTree) {
    // The new record itself serves as the search key. The index stores its pointer before it has
    // an id, which works because points are hashed by position alone.
    if (TGraphPoint* existing = PointIndex->FindOrInsert(point); existing != nullptr) {
      // A duplicate uses up no id, but its record now waits in the free stack, so CanAppendPoints
      // says no until AddPoint takes it again.
      FreePoint(point);
      return existing;
    }
  }
  point->Id = TakeId(FreePointIds, Slots.Points, PointCount, PointBlockSize);
  Slots.Points[point->Id] = point;
  return point;
}

void TGraphContainer::Reserve(int32_t morePoints, int32_t moreLines) {
  // Widening before the sum avoids a 32-bit overflow; negative requests count as zero. Freed ids
  // are not deducted, so the room may exceed the need.
  const size_t points = static_cast<size_t>(PointCount) + static_cast<size_t>(std::max(morePoints, 0));
  Slots.Points.reserve(points);
  if (UsePointTree) PointIndex->Reserve(points);
  const size_t lines = static_cast<size_t>(LineCount) + static_cast<size_t>(std::max(moreLines, 0));
  Slots.Lines.reserve(lines);
  // A suspended or stale table is skipped, since LineIndexReady replaces it and reserves room
  // itself.
  if (UseLineTree && !LineIndexSuspended && !LineIndexStale) LineTree->Reserve(lines);
}

TGraphLine* TGraphContainer::AddLine(int32_t from, int32_t to) {
  bool merged = false;
  return AddLine(from, to, merged);
}

TGraphLine* TGraphContainer::AddLine(int32_t from, int32_t to, bool& merged) {
  assert(from != to && GetPoint(from) != nullptr && GetPoint(to) != nullptr);
  TGraphLine* line = NewLine();
  TGraphPoint* a = Slots.Points[from];
  TGraphPoint* b = Slots.Points[to];
  // Ordering the ends gives both directions of an edge the same key. An edge from (5,0) to (2,0)
  // is stored from (2,0) to (5,0) with Sign -1.
  if (ComparePoints(a, b) <= 0) {
    line->StartPoint = a;
    line->EndPoint = b;
    line->Sign = 1;
  } else {
    line->StartPoint = b;
    line->EndPoint = a;
    line->Sign = -1;
  }
  return EnterLine(line, merged);
}

// Skips the comparison AddLine makes; the order is checked only by the assert, so builds without
// asserts rely on the caller.
TGraphLine* TGraphContainer::AddOrderedLine(int32_t start, int32_t end, int32_t sign) {
  assert(GetPoint(start) != nullptr && GetPoint(end) != nullptr &&
         ComparePoints(GetPoint(start), GetPoint(end)) < 0);
  TGraphLine* line = NewLine();
  line->StartPoint = Slots.Points[start];
  line->EndPoint = Slots.Points[end];
  line->Sign = sign;
  bool merged = false;
  return EnterLine(line, merged);
}

// Writes nothing but the record and its own slot, and enters no index. Tag and windings are reset,
// so a caller who wants to pass them on to a section must read them from the old line first.
TGraphLine* TGraphContainer::FillOrderedLine(TGraphLine* record, int32_t id, TGraphPoint* start,
                                             TGraphPoint* end, int32_t sign) {
  // As NewLine and AddOrderedLine leave it.
  record->Id = id;
  record->StartPoint = start;
  record->EndPoint = end;
  record->Sign = sign;
  record->DirValid = false;
  record->DX = 0;
  record->DY = 0;
  record->WindAbove = 0;
  record->WindBelow = 0;
  record->Tag = -1;
  Slots.Lines[id] = record;
  return record;
}

TGraphLine* TGraphContainer::ReuseLineAsSection(int32_t id, TGraphPoint* start, TGraphPoint* end,
                                                int32_t sign) {
  assert(CanSplitInPlace() && GetLine(id) != nullptr && GetLine(id)->Id == id &&
         ComparePoints(start, end) < 0);
  return FillOrderedLine(Slots.Lines[id], id, start, end, sign);
}

TGraphLine* TGraphContainer::AppendOrderedLine(TGraphPoint* start, TGraphPoint* end,
                                               int32_t sign) {
  assert(CanSplitInPlace() && ComparePoints(start, end) < 0);
  TGraphLine* line = LineStore.NewElement();
  // TakeId may grow and move the slot array, but it finishes before FillOrderedLine indexes it.
  // With no freed id waiting, it hands out the next id in order.
  return FillOrderedLine(line, TakeId(FreeLineIds, Slots.Lines, LineCount, LineBlockSize), start,
                         end, sign);
}

namespace {

// `count` ids as TakeId hands them out with no freed id waiting: the slots grow in its steps.
template <class T>
int32_t TakeNewIds(std::vector<T*>& slots, int32_t& count, int32_t blockSize, int32_t ids) {
  const int32_t first = count;
  while (ids > 0) {
    if (count == static_cast<int32_t>(slots.size())) GrowSlots(slots, blockSize);
    // Takes what the present slots hold, then grows: with 10 slots left, a request for 25 takes 10
    // first and the rest after growing. A count of zero changes nothing.
    const int32_t taken = std::min(ids, static_cast<int32_t>(slots.size()) - count);
    count += taken;
    ids -= taken;
  }
  return first;
}

}  // namespace

// All growth of the slots happens here, so the later FillPoint calls never move the array under
// another thread. The records array must hold count pointers, and GetPoint returns null for each
// id until it is filled.
int32_t TGraphContainer::ReservePoints(int32_t count, TGraphPoint** records) {
  assert(CanAppendPoints());
  PointStore.NewElements(count, records);
  return TakeNewIds(Slots.Points, PointCount, PointBlockSize, count);
}

int32_t TGraphContainer::ReserveLines(int32_t count, TGraphLine** records) {
  assert(CanSplitInPlace());
  LineStore.NewElements(count, records);
  return TakeNewIds(Slots.Lines, LineCount, LineBlockSize, count);
}

// Resets what a recycled record may still carry. The end points and Sign are left to the caller,
// who must set them before EnterLine builds the key.
TGraphLine* TGraphContainer::NewLine() {
  TGraphLine* line = FreeLineRecords.GetCount() > 0
                         ? static_cast<TGraphLine*>(FreeLineRecords.Pop())
                         : LineStore.NewElement();
  line->Id = -1;
  line->Tag = -1;
  line->WindAbove = 0;
  line->WindBelow = 0;
  line->DirValid = false;
  line->DX = 0;
  line->DY = 0;
  return line;
}

TGraphLine* TGraphContainer::EnterLine(TGraphLine* line, bool& merged) {
  merged = false;
  if (LineIndexReady()) {
    if (TGraphLine* existing = LineTree->FindOrInsert(line); existing != nullptr) {
      // Edges of +1 and -1 over the same points leave Sign 0, yet the line stays present. The
      // existing line also keeps its id, Tag and windings.
      existing->Sign += line->Sign;
      FreeLine(line);
      merged = true;
      return existing;
    }
  }
  line->Id = TakeId(FreeLineIds, Slots.Lines, LineCount, LineBlockSize);
  Slots.Lines[line->Id] = line;
  return line;
}

void TGraphContainer::DeleteLine(int32_t id) {
  TGraphLine* line = GetLine(id);
  if (line == nullptr) return;
  // Emptying the slot first keeps the line out of an index that LineIndexReady may rebuild below;
  // Remove then simply finds no entry.
  Slots.Lines[id] = nullptr;
  FreeLineIds.Push(id);
  if (line->Id == id) {
    // Must come before FreeLine, which clears the end points that Remove needs for the key.
    if (LineIndexReady()) LineTree->Remove(line);
    FreeLine(line);
  }
}

void TGraphContainer::SuspendLineIndex() {
  if (!UseLineTree) return;
  LineIndexSuspended = true;
  // Marked stale at once, so the old table is never consulted again, even if no line changes
  // before the resume.
  LineIndexStale = true;
}

// Only lifts the suspension. Further suspensions before the next lookup therefore cost no rebuild.
void TGraphContainer::ResumeLineIndex() { LineIndexSuspended = false; }

bool TGraphContainer::LineIndexReady() {
  if (!UseLineTree || LineIndexSuspended) return false;
  if (LineIndexStale) {
    LineIndexStale = false;
    LineTree = std::make_unique<TGraphLineIndex>();
    LineTree->Reserve(static_cast<size_t>(LineCount));
    // The rebuild visits every slot in use, so its cost grows with LineCount, deleted lines
    // included. It enters only lines whose Id matches their slot.
    for (int32_t i = 0; i < LineCount; ++i)
      if (Slots.Lines[i] != nullptr && Slots.Lines[i]->Id == i) LineTree->FindOrInsert(Slots.Lines[i]);
  }
  return true;
}

// Recycles the record alone: neither a slot, an id nor an index entry is released. AddPoint calls
// it for a record that has entered none of them. Fraction records its coordinates named stay in
// their store.
void TGraphContainer::FreePoint(TGraphPoint* point) {
  point->Id = -1;
  point->Tag = -1;
  point->X = TGraphCoord{};
  point->Y = TGraphCoord{};
  FreePointRecords.Push(point);
}

// Leaves slot and index alone; DeleteLine deals with both before calling it for a present line.
void TGraphContainer::FreeLine(TGraphLine* line) {
  line->Id = -1;
  line->StartPoint = nullptr;
  line->EndPoint = nullptr;
  line->Sign = 0;
  line->DirValid = true;
  line->DX = 0;
  line->DY = 0;
  line->WindAbove = 0;
  line->WindBelow = 0;
  line->Tag = -1;
  FreeLineRecords.Push(line);
}

TGraphFract* TGraphContainer::NewFract() {
  if (FreeFracts.GetCount() > 0) return static_cast<TGraphFract*>(FreeFracts.Pop());
  return FractStore.NewElement();
}

// No coordinate still in use may refer to the record, since a later NewFract hands it out to be
// overwritten.
void TGraphContainer::FreeFract(TGraphFract* fract) { FreeFracts.Push(fract); }

void TGraphContainer::AdoptFracts(std::unique_ptr<TGraphFractStore> store) {
  // The list holds pointers to the stores, so its growth moves no fraction record and coordinates
  // pointing to them stay valid.
  if (store != nullptr) AdoptedFracts.push_back(std::move(store));
}

int TGraphContainer::ComparePoints(const TGraphPoint* a, const TGraphPoint* b) {
  if (const int c = CompareCoords(a->X, b->X); c != 0) return c;
  return CompareCoords(a->Y, b->Y);
}

// At least one side must be a fraction, which CompareCoords ensures; with two integers the first
// test would read Value as a pointer.
int TGraphContainer::CompareWithFraction(const TGraphCoord& a, const TGraphCoord& b) {
  const bool aInteger = a.Kind == TGraphCoordKind::Integer;
  const bool bInteger = b.Kind == TGraphCoordKind::Integer;
  // A fraction lies strictly between its Whole and Whole + 1, so it never equals an integer.
  if (bInteger) return a.Fract->Whole < b.Value ? -1 : 1;
  // Mirrors the case above: integer 3 against 2 + 1/3 gives 1, integer 2 gives -1.
  if (aInteger) return b.Fract->Whole < a.Value ? 1 : -1;
  if (const int c = CompareInt64(a.Fract->Whole, b.Fract->Whole); c != 0) return c;
  // The compiler's 128-bit products: the same exact comparison as TInt128's, in two multiplies.
  const __int128 left = static_cast<__int128>(a.Fract->Num) * b.Fract->Den;
  // Cross-multiplying keeps the order because both denominators are positive: 1/2 against 3/6
  // compares 6 with 6 and gives 0. Two 63-bit factors need at most 126 bits, where 64-bit products
  // could overflow.
  const __int128 right = static_cast<__int128>(b.Fract->Num) * a.Fract->Den;
  return left < right ? -1 : (left > right ? 1 : 0);
}

void TGraphContainer::UpdateLineDirections() {
  for (int32_t i = 0; i < LineCount; ++i) {
    TGraphLine* line = Slots.Lines[i];
    // A line with a fractional end never becomes valid, so each call visits it again and sets its
    // direction to zero.
    if (line == nullptr || line->DirValid) continue;
    const TGraphPoint* s = line->StartPoint;
    const TGraphPoint* e = line->EndPoint;
    if (s->X.Kind == TGraphCoordKind::Integer && s->Y.Kind == TGraphCoordKind::Integer &&
        e->X.Kind == TGraphCoordKind::Integer && e->Y.Kind == TGraphCoordKind::Integer) {
      // Wrapping differences, truncated to 32 bits.
      line->DX = static_cast<int32_t>(static_cast<uint64_t>(e->X.Value) -
                                      static_cast<uint64_t>(s->X.Value));
      line->DY = static_cast<int32_t>(static_cast<uint64_t>(e->Y.Value) -
                                      static_cast<uint64_t>(s->Y.Value));
      line->DirValid = true;
    } else {
      line->DX = 0;
      line->DY = 0;
    }
  }
}

TLineWindings TGraphContainer::GetLineWindings(int32_t id) const {
  const TGraphLine* line = GetLine(id);
  assert(line != nullptr);
  return {line->WindAbove, line->WindBelow};
}

// NewLine and FillOrderedLine zero both numbers, so windings set before a line is reused as a
// section are lost.
void TGraphContainer::SetLineWindings(int32_t id, const TLineWindings& windings) {
  TGraphLine* line = GetLine(id);
  assert(line != nullptr);
  line->WindAbove = windings.WindAbove;
  line->WindBelow = windings.WindBelow;
}
