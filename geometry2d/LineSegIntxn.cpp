// The integer segment-intersection sweep (a Bentley-Ottmann sweep on exact coordinates).
#include "geometry2d/LineSegIntxn.h"

#include "geometry2d/ThreadSpare.h"

#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

namespace {

[[maybe_unused]] bool MeetsSweepPreconditions(const TGraphLine* line) {
  const TGraphPoint* s = line->StartPoint;
  const TGraphPoint* e = line->EndPoint;
  if (!line->DirValid || s->X.Kind != TGraphCoordKind::Integer ||
      s->Y.Kind != TGraphCoordKind::Integer || e->X.Kind != TGraphCoordKind::Integer ||
      e->Y.Kind != TGraphCoordKind::Integer)
    return false;
  const auto span = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(b) - static_cast<uint64_t>(a));
  };
  return std::llabs(span(s->X.Value, e->X.Value)) <= SweepMaxSpan &&
         std::llabs(span(s->Y.Value, e->Y.Value)) <= SweepMaxSpan;
}

// The key of origin + m / denom for a positive denominator: Whole + Num / Den with 0 < Num < Den,
// or an integer when the remainder is 0; what SweepKeyOf gives for the coordinate made of it.
TSweepCoordKey CrossingKey(int64_t origin, int64_t m, int64_t denom) {
  const int64_t q = m / denom;
  const int64_t r = m % denom;
  if (r == 0) return {origin + q, 0, 1, 0.0};
  const int64_t num = r > 0 ? r : r + denom;
  return {r > 0 ? origin + q : origin + q - 1, num, denom,
          static_cast<double>(num) / static_cast<double>(denom)};
}

std::atomic<int32_t> DefaultSlabs{0};
std::atomic<int32_t> DefaultSlabMinLines{SweepSlabThreadMinLines};

int32_t PlainSweepSlabs(const TGraphContainer* graph) {
  if (graph == nullptr) return 1;
  const int32_t slabs = TLineSegIntxn::DefaultSweepSlabs();
  if (slabs == 0)
    return TLineSegIntxn::SlabsFor(graph->GetLineCount(), TSystemInformation::GetProcessorCount());
  return graph->GetLineCount() >= DefaultSlabMinLines.load(std::memory_order_relaxed) ? slabs : 1;
}

// The calling thread's last sweep in slabs: its crossings counted in bins of equal width over
// its points' range of X. A slab's work follows its crossings as much as its points, but only
// the sweep finds them; the next sweep on the thread (on a scroll step, the next layer of the
// same part) places its borders by these. Borders only share out work: any give the same result.
struct TCrossingProfile {
  int64_t Left = 0;
  int64_t Right = -1;
  size_t Points = 0;
  std::vector<int32_t> Bins;
};

thread_local TCrossingProfile LastCrossings;

// Bins of 2^Shift units of X from Left, the fewest widths that need at most SweepProfileBins
// bins to cover [Left, Right]: a shift, not a division, for each point and crossing.
struct TProfileBins {
  int64_t Left;
  int Shift = 0;
  size_t Count;
  TProfileBins(int64_t left, int64_t right) : Left(left) {
    const uint64_t span = static_cast<uint64_t>(right) - static_cast<uint64_t>(left);
    while ((span >> Shift) >= static_cast<uint64_t>(SweepProfileBins)) ++Shift;
    Count = static_cast<size_t>(span >> Shift) + 1;
  }
  // x within [Left, Right].
  size_t Of(int64_t x) const {
    return static_cast<size_t>((static_cast<uint64_t>(x) - static_cast<uint64_t>(Left)) >> Shift);
  }
  int64_t Lower(size_t j) const {
    return static_cast<int64_t>(static_cast<uint64_t>(Left) + (static_cast<uint64_t>(j) << Shift));
  }
};

}  // namespace

int32_t TLineSegIntxn::DefaultSweepSlabs() { return DefaultSlabs.load(std::memory_order_relaxed); }

void TLineSegIntxn::SetDefaultSweepSlabs(int32_t slabs, int32_t minLines) {
  DefaultSlabs.store(std::max(slabs, 0), std::memory_order_relaxed);
  DefaultSlabMinLines.store(minLines, std::memory_order_relaxed);
}

int32_t TLineSegIntxn::SlabsFor(int32_t lineCount, int32_t processors) {
  if (lineCount < SweepSlabThreadMinLines) return 1;
  return std::clamp(lineCount / SweepLinesPerSlab, 1,
                    std::max(processors, 1) * SweepSlabsPerProcessor);
}

TLineSegIntxn::TLineSegIntxn(TGraphContainer* graph, bool computeWindings)
    : TLineSegIntxn(graph, computeWindings, PlainSweepSlabs(graph)) {}

TLineSegIntxn::TLineSegIntxn(TGraphContainer* graph, bool computeWindings, int32_t slabs)
    : Graph(graph),
      ComputeWindings(computeWindings),
      Work(TThreadSpare<TArrays>::Take()),
      EventStore(131072, 512) {
  SweepTree.GetHeap()->SetFullSizes(131072, 256, 32768);
  if (Graph == nullptr) return;
  if (slabs <= 1)
    Run();
  else
    RunSlabs(slabs);
}

TLineSegIntxn::TLineSegIntxn(TGraphContainer* graph, bool computeWindings, int64_t left,
                             int64_t right, const TLineSegIntxn& sweep, int32_t slab)
    : Graph(graph),
      ComputeWindings(computeWindings),
      IsSlab(true),
      SlabLeft(left),
      SlabRight(right),
      SlabFracts(std::make_unique<TElementStore<TGraphFract>>(16384, 512, TBlockCacheKind::Shared)),
      Work(TakeSlabArrays()),
      EventStore(16384, 512, TBlockCacheKind::Shared) {
  SweepTree.GetHeap()->SetFullSizes(16384, 256, 32768);
  // The parts of the pass that dealt out the points and lines hold rising ranges of ids: taken
  // part after part, the slab's own come by rising id (into lists that a spare set leaves empty).
  const size_t slabs = sweep.Slabs.size();
  for (size_t p = 0; p < sweep.DealParts; ++p) {
    const size_t list = p * slabs + static_cast<size_t>(slab);
    const std::vector<int32_t>& points = sweep.Work.DealtPoints[list];
    const std::vector<int32_t>& lines = sweep.Work.DealtLines[list];
    Work.SlabPoints.insert(Work.SlabPoints.end(), points.begin(), points.end());
    Work.SlabLines.insert(Work.SlabLines.end(), lines.begin(), lines.end());
  }
  Run();
  CountSlabLinks(sweep.JoinParts);
}

TLineSegIntxn::~TLineSegIntxn() {
  if (IsSlab)
    GiveSlabArrays(Work);
  else
    TThreadSpare<TArrays>::Give(Work);
}

namespace {

// The slabs' work arrays, kept for the next sweep: the threads that run slabs come and go.
std::mutex SlabSparesMutex;

}  // namespace

std::vector<TLineSegIntxn::TArrays>& TLineSegIntxn::SlabSpares() {
  static std::vector<TArrays> spares;
  return spares;
}

TLineSegIntxn::TArrays TLineSegIntxn::TakeSlabArrays() {
  const std::lock_guard<std::mutex> lock(SlabSparesMutex);
  std::vector<TArrays>& spares = SlabSpares();
  if (spares.empty()) return TArrays{};
  TArrays arrays = std::move(spares.back());
  spares.pop_back();
  return arrays;
}

void TLineSegIntxn::GiveSlabArrays(TArrays& arrays) {
  if (arrays.Bytes() > SpareLimit) return;
  // The arrays by point and line id keep their length: a slab sets the entries of its own points
  // and lines only, so filling the whole length again for each of them would be wasted.
  arrays.Clear(true);
  const std::lock_guard<std::mutex> lock(SlabSparesMutex);
  if (SlabSpares().size() < SlabSpareSets) SlabSpares().push_back(std::move(arrays));
}

namespace {

size_t ListBytes(const std::vector<std::vector<int32_t>>& lists) {
  size_t bytes = 0;
  for (const std::vector<int32_t>& list : lists) bytes += CapacityBytes(list);
  return bytes;
}

}  // namespace

size_t TLineSegIntxn::TArrays::Bytes() const {
  return Queue.GetBytes() + CapacityBytes(Events) + CapacityBytes(SpareEvents) +
         CapacityBytes(PointEvents) + CapacityBytes(LineEntries) + CapacityBytes(StartLists) +
         CapacityBytes(Links) + CapacityBytes(LineLinks) + CapacityBytes(Ordered) +
         CapacityBytes(LinkFirst) + CapacityBytes(LinkEnd) + CapacityBytes(Overlapping) +
         CapacityBytes(PointXs) + CapacityBytes(CrossingBins) + CapacityBytes(DealtPoints) +
         CapacityBytes(DealtLines) + CapacityBytes(LineFirstSlab) + CapacityBytes(LineLastSlab) +
         CapacityBytes(SlabPoints) + CapacityBytes(SlabLines) + CapacityBytes(RangeLinks) + CapacityBytes(FirstCrossings) +
         CapacityBytes(SplitIds) + CapacityBytes(RunFirstRecord) + CapacityBytes(RunFirstId) +
         CapacityBytes(PartLines) + CapacityBytes(PartPoints) + CapacityBytes(PartRecords) +
         CapacityBytes(PartInOrder) + CapacityBytes(PartRun) + CapacityBytes(SplitInOrder) +
         CapacityBytes(PointRecords) +
         CapacityBytes(LineRecords) + ListBytes(DealtPoints) + ListBytes(DealtLines);
}

void TLineSegIntxn::TArrays::Clear(bool keepIdArrays) {
  Queue.Clear();
  Events.clear();
  SpareEvents.clear();
  Links.clear();
  Ordered.clear();
  PointXs.clear();
  CrossingBins.clear();
  for (std::vector<int32_t>& list : DealtPoints) list.clear();
  for (std::vector<int32_t>& list : DealtLines) list.clear();
  LineFirstSlab.clear();
  LineLastSlab.clear();
  SlabPoints.clear();
  SlabLines.clear();
  RangeLinks.clear();
  FirstCrossings.clear();
  SplitIds.clear();
  RunFirstRecord.clear();
  RunFirstId.clear();
  PartLines.clear();
  PartPoints.clear();
  PartRecords.clear();
  PartInOrder.clear();
  PartRun.clear();
  SplitInOrder.clear();
  PointRecords.clear();
  LineRecords.clear();
  if (keepIdArrays) return;
  LinkFirst.clear();
  LinkEnd.clear();
  PointEvents.clear();
  LineEntries.clear();
  StartLists.clear();
  LineLinks.clear();
  Overlapping.clear();
}

void TLineSegIntxn::Init() {
  const int32_t pointCount = Graph->GetPointCount();
  const int32_t lineCount = Graph->GetLineCount();
  if (IsSlab) {
    // Only the slab's own points and lines are set and read.
    Work.PointEvents.resize(pointCount);
    Work.StartLists.resize(pointCount);
    Work.LineEntries.resize(lineCount);
    Work.LineLinks.resize(lineCount);
    Work.Overlapping.resize(lineCount);
    Work.LinkFirst.resize(lineCount);
    Work.LinkEnd.resize(lineCount);
  } else {
    Work.PointEvents.assign(pointCount, TSweepEvent{});
    Work.StartLists.assign(pointCount, nullptr);
    Work.LineEntries.assign(lineCount, TLineEntry{});
    Work.LineLinks.assign(lineCount, -1);
    Work.Overlapping.assign(lineCount, 0);
  }
  Work.Links.clear();
  // The event list lends its room to the queue's start.
  std::vector<TSweepEvent*>& points = Work.Events;
  points.clear();
  const auto addPoint = [&](int32_t i) {
    TGraphPoint* point = Graph->GetPoint(i);
    if (point == nullptr) return;
    Work.PointEvents[i] = {point, point->X, point->Y, nullptr};
    Work.StartLists[i] = nullptr;
    points.push_back(&Work.PointEvents[i]);
  };
  if (IsSlab) {
    for (const int32_t i : Work.SlabPoints) addPoint(i);
  } else {
    for (int32_t i = 0; i < pointCount; ++i) addPoint(i);
  }
  Work.Queue.Start(points);
  points.clear();
  // A slab's lines crossing its left border.
  std::vector<TLineEntry*> border;
  const auto addLine = [&](int32_t i) {
    TGraphLine* line = Graph->GetLine(i);
    if (line == nullptr) return;
    assert(MeetsSweepPreconditions(line) && "line without integer direction or too long");
    const int64_t sx = line->StartPoint->X.Value;
    bool crossesBorder = false;
    if (IsSlab) {
      Work.LineLinks[i] = -1;
      Work.Overlapping[i] = 0;
      crossesBorder = sx < SlabLeft;
    }
    TLineEntry*& list = Work.StartLists[line->StartPoint->Id];
    Work.LineEntries[i] = {line,    crossesBorder ? nullptr : list,
                           sx,      line->StartPoint->Y.Value,
                           line->DX, line->DY,
                           nullptr, nullptr,
                           nullptr};
    if (crossesBorder)
      border.push_back(&Work.LineEntries[i]);
    else
      list = &Work.LineEntries[i];
    Work.PointEvents[line->EndPoint->Id].Through = &Work.LineEntries[i];
  };
  if (IsSlab) {
    for (const int32_t i : Work.SlabLines) addLine(i);
  } else {
    for (int32_t i = 0; i < lineCount; ++i) addLine(i);
  }
  SeedBorderLines(border);
}

void TLineSegIntxn::SeedBorderLines(std::vector<TLineEntry*>& border) {
  if (border.empty()) return;
  const int64_t x = SlabLeft;
  // By Y at the border (times both DX, which are positive: no line crossing it is vertical), and
  // lines meeting there by their order just left of it, where the steeper one runs lower.
  const auto order = [x](const TLineEntry* a, const TLineEntry* b) {
    using I = __int128;
    const I ya = I(a->SY) * a->DX + I(a->DY) * (x - a->SX);
    const I yb = I(b->SY) * b->DX + I(b->DY) * (x - b->SX);
    const I d = ya * b->DX - yb * a->DX;
    if (d != 0) return d < 0 ? -1 : 1;
    const I s = I(a->DY) * b->DX - I(b->DY) * a->DX;
    return s > 0 ? -1 : (s < 0 ? 1 : 0);
  };
  std::stable_sort(border.begin(), border.end(),
                   [&](const TLineEntry* a, const TLineEntry* b) { return order(a, b) < 0; });
  // Collinear lines share a node (the slab where they met marked them overlapping); every node goes
  // in above the ones before it.
  std::vector<TStatusNode*> nodes;
  int32_t below = 0;
  for (size_t i = 0; i < border.size();) {
    TStatusNode* node = SweepTree.Append(border[i]);
    int32_t above = below;
    size_t j = i;
    for (; j < border.size() && (j == i || order(border[i], border[j]) == 0); ++j) {
      TLineEntry* entry = border[j];
      if (j > i) {
        entry->Next = node->Item.Lines;
        node->Item.Lines = entry;
      }
      entry->Node = node;
      above += entry->Line->Sign;
    }
    // The winding numbers at the border stand in the line's newest link until its first event
    // in the slab; links without an event are not joined.
    for (size_t k = i; k < j; ++k) {
      const int32_t line = border[k]->Line->Id;
      Work.Links.push_back({nullptr, above, below, -1, line});
      Work.LineLinks[line] = static_cast<int32_t>(Work.Links.size()) - 1;
    }
    below = above;
    nodes.push_back(node);
    i = j;
  }
  // Crossings of neighbours at the border or beyond it, all at or after the slab's first event.
  SweepTree.SetCurrentEvent(
      nullptr, {{x, 0, 1, 0.0}, {std::numeric_limits<int64_t>::min(), 0, 1, 0.0}});
  for (size_t i = 1; i < nodes.size(); ++i) CheckPair(nodes[i], nodes[i - 1], true);
}

std::vector<int64_t> TLineSegIntxn::SlabBorders(int32_t slabs, size_t threads) {
  // The points' range of X and their counts by bin, then the last sweep's crossings in the same
  // bins: the borders fall where the running sum of both reaches each slab's share.
  int64_t left = std::numeric_limits<int64_t>::max();
  int64_t right = std::numeric_limits<int64_t>::min();
  std::vector<int64_t>& xs = Work.PointXs;
  xs.clear();
  for (int32_t i = 0; i < Graph->GetPointCount(); ++i) {
    if (const TGraphPoint* point = Graph->GetPoint(i)) {
      const int64_t x = SweepKeyOf(point->X).Whole;
      xs.push_back(x);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  std::vector<int64_t> borders{std::numeric_limits<int64_t>::min()};
  ProfileLeft = left;
  ProfileRight = right;
  if (!xs.empty()) {
    const TProfileBins bins(left, right);
    std::vector<int64_t> weights(bins.Count, 0);
    for (const int64_t x : xs) ++weights[bins.Of(x)];
    // A profile of another part of the plane, or of a graph of another size (another
    // operation's on the same layer), would say little here.
    const TCrossingProfile& last = LastCrossings;
    const __int128 shared = __int128{std::min(right, last.Right)} - std::max(left, last.Left) + 1;
    const __int128 spanned = __int128{std::max(right, last.Right)} - std::min(left, last.Left) + 1;
    const size_t fewer = std::min(xs.size(), last.Points);
    const size_t more = std::max(xs.size(), last.Points);
    if (last.Left <= last.Right && 2 * shared >= spanned && 4 * fewer >= 3 * more) {
      const TProfileBins lastBins(last.Left, last.Right);
      for (size_t j = 0; j < last.Bins.size(); ++j) {
        const int64_t x = lastBins.Lower(j);
        if (last.Bins[j] > 0 && left <= x && x <= right) weights[bins.Of(x)] += last.Bins[j];
      }
    }
    int64_t total = 0;
    for (const int64_t w : weights) total += w;
    // The threads take the slabs from the left, and the pass ends when the last ones taken are
    // done. With two slabs a thread or more, the shares fall evenly from a quarter above the
    // average for the first slab to a quarter below it for the last: the thread that took the
    // largest slab takes the smallest next. The first k slabs' share is then
    // (k + k (n - k) / (4 (n - 1))) / n of the total.
    const __int128 n = slabs;
    const __int128 falling = slabs >= 2 * static_cast<int64_t>(threads) ? 1 : 0;
    const auto reaches = [&](int64_t sum, int32_t k) {
      return __int128{sum} * 4 * n * (n - 1) >=
             __int128{total} * (4 * k * (n - 1) + falling * k * (n - k));
    };
    int64_t sum = 0;
    int32_t k = 1;
    for (size_t j = 0; j + 1 < bins.Count && k < slabs; ++j) {
      sum += weights[j];
      if (!reaches(sum, k)) continue;
      const int64_t border = bins.Lower(j + 1);
      if (border > borders.back()) borders.push_back(border);
      while (k < slabs && reaches(sum, k)) ++k;
    }
  }
  borders.push_back(std::numeric_limits<int64_t>::max());
  return borders;
}

void TLineSegIntxn::KeepCrossingProfile() {
  TCrossingProfile& last = LastCrossings;
  last.Left = ProfileLeft;
  last.Right = ProfileRight;
  last.Points = Work.PointXs.size();
  last.Bins.swap(Work.CrossingBins);
}

void TLineSegIntxn::RunSlabs(int32_t slabs) {
  const size_t threads =
      Graph->GetLineCount() >= SweepSlabThreadMinLines
          ? static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()))
          : 1;
  Borders = SlabBorders(slabs, threads);
  const std::vector<int64_t>& borders = Borders;
  const size_t count = borders.size() - 1;
  // Every border is the lower end of one of the bins SlabBorders counted the points' X in, so all
  // of a bin lies in one slab: a point's slab is its bin's.
  const bool binned = ProfileLeft <= ProfileRight;
  const TProfileBins bins(binned ? ProfileLeft : 0, binned ? ProfileRight : 0);
  const int64_t binsRight = binned ? ProfileRight : 0;
  std::vector<int32_t> binSlab(bins.Count);
  for (size_t j = 0, k = 0; j < bins.Count; ++j) {
    while (k + 1 < count && borders[k + 1] <= bins.Lower(j)) ++k;
    binSlab[j] = static_cast<int32_t>(k);
  }
  const auto slabOf = [&](int64_t x) {
    return binSlab[bins.Of(std::clamp(x, bins.Left, binsRight))];
  };
  const size_t pointCount = static_cast<size_t>(Graph->GetPointCount());
  const size_t lineCount = static_cast<size_t>(Graph->GetLineCount());
  // Each point goes to its slab, and each line to the slabs from that of its start to that of
  // its end; each part of the pass deals out a range of ids into lists of its own.
  Work.LineFirstSlab.resize(lineCount);
  Work.LineLastSlab.resize(lineCount);
  DealParts = threads;
  Work.DealtPoints.resize(std::max(Work.DealtPoints.size(), threads * count));
  Work.DealtLines.resize(std::max(Work.DealtLines.size(), threads * count));
  const auto deal = [&](size_t p) {
    std::vector<int32_t>* points = Work.DealtPoints.data() + p * count;
    std::vector<int32_t>* lines = Work.DealtLines.data() + p * count;
    for (size_t k = 0; k < count; ++k) {
      points[k].clear();
      lines[k].clear();
    }
    for (size_t i = pointCount * p / threads; i < pointCount * (p + 1) / threads; ++i) {
      if (const TGraphPoint* point = Graph->GetPoint(static_cast<int32_t>(i)))
        points[slabOf(SweepKeyOf(point->X).Whole)].push_back(static_cast<int32_t>(i));
    }
    for (size_t i = lineCount * p / threads; i < lineCount * (p + 1) / threads; ++i) {
      const TGraphLine* line = Graph->GetLine(static_cast<int32_t>(i));
      const int32_t first = line != nullptr ? slabOf(line->StartPoint->X.Value) : 0;
      const int32_t last = line != nullptr ? slabOf(line->EndPoint->X.Value) : -1;
      Work.LineFirstSlab[i] = first;
      Work.LineLastSlab[i] = last;
      for (int32_t k = first; k <= last; ++k) lines[k].push_back(static_cast<int32_t>(i));
    }
  };
  parallelparts::ForEachPart(threads, threads, deal);
  JoinParts = std::max<size_t>(1, std::min(threads, lineCount / 4096 + 1));
  Slabs.resize(count);
  parallelparts::ForEachPart(count, threads, [&](size_t k) {
    Slabs[k].reset(new TLineSegIntxn(Graph, ComputeWindings, borders[k], borders[k + 1], *this,
                                     static_cast<int32_t>(k)));
  });
  JoinSlabs(threads);
  KeepCrossingProfile();
}

void TLineSegIntxn::JoinSlabs(size_t threads) {
  Work.Events.clear();
  size_t events = 0;
  for (const std::unique_ptr<TLineSegIntxn>& slab : Slabs) events += slab->Work.Events.size();
  Work.Events.reserve(events);
  for (const std::unique_ptr<TLineSegIntxn>& slab : Slabs) {
    Work.Events.insert(Work.Events.end(), slab->Work.Events.begin(), slab->Work.Events.end());
    CrossingCount += slab->CrossingCount;
    Graph->AdoptFracts(std::move(slab->SlabFracts));
  }
  // A line belongs to the slabs RunSlabs dealt it to.
  const auto& firstSlab = Work.LineFirstSlab;
  const auto& lastSlab = Work.LineLastSlab;
  const size_t lineCount = static_cast<size_t>(Graph->GetLineCount());
  Work.LineLinks.resize(lineCount);
  Work.Overlapping.resize(lineCount);
  Work.LinkFirst.resize(lineCount);
  Work.LinkEnd.resize(lineCount);
  // The lines in ranges of ids, one range per part; the groups are laid out from the highest id
  // down, so a range's groups follow those of the ranges above it. The slabs counted their links
  // by range, so each range knows where its groups begin.
  const size_t parts = JoinParts;
  const auto rangeBegin = [&](size_t p) { return lineCount * p / parts; };
  std::vector<size_t> rangeStart(parts, 0);
  LinkTotal = 0;
  for (size_t p = parts; p-- > 0;) {
    rangeStart[p] = LinkTotal;
    for (const std::unique_ptr<TLineSegIntxn>& slab : Slabs) LinkTotal += slab->Work.RangeLinks[p];
  }
  // Within a line the newest links come first: the last slab's, each slab's newest first.
  parallelparts::ForEachPart(parts, threads, [&](size_t p) {
    int32_t position = static_cast<int32_t>(rangeStart[p]);
    for (size_t id = rangeBegin(p + 1); id-- > rangeBegin(p);) {
      const TGraphLine* line = Graph->GetLine(static_cast<int32_t>(id));
      int32_t links = 0;
      uint8_t overlapping = 0;
      if (line != nullptr) {
        for (int32_t k = firstSlab[id]; k <= lastSlab[id]; ++k) {
          links += Slabs[static_cast<size_t>(k)]->Work.LinkFirst[id];
          overlapping |= Slabs[static_cast<size_t>(k)]->Work.Overlapping[id];
        }
      }
      Work.Overlapping[id] = overlapping;
      Work.LineLinks[id] = links > 0 ? 0 : -1;
      Work.LinkFirst[id] = position;
      if (links > 0) {
        int32_t cursor = position;
        for (int32_t k = lastSlab[id]; k >= firstSlab[id]; --k) {
          Slabs[static_cast<size_t>(k)]->Work.LinkEnd[id] = cursor;
          cursor += Slabs[static_cast<size_t>(k)]->Work.LinkFirst[id];
        }
      }
      position += links;
      Work.LinkEnd[id] = position;
    }
  });
  Work.Ordered.resize(LinkTotal);
  TEventLink* ordered = Work.Ordered.data();
  Work.FirstCrossings.assign(lineCount, 0);
  int32_t* firsts = Work.FirstCrossings.data();
  // The crossings by bin, for the next sweep's borders; a bin may straddle a border.
  const bool profiled = ProfileLeft <= ProfileRight;
  const TProfileBins bins(profiled ? ProfileLeft : 0, profiled ? ProfileRight : 0);
  Work.CrossingBins.assign(profiled ? bins.Count : 0, 0);
  int32_t* crossingBins = Work.CrossingBins.data();
  parallelparts::ForEachPart(Slabs.size(), threads, [&](size_t k) {
    Slabs[k]->CopySlabLinks(ordered, firsts);
    if (!profiled) return;
    for (const TSweepEvent* event : Slabs[k]->Work.Events) {
      if (event->Point != nullptr) continue;
      std::atomic_ref<int32_t>(crossingBins[bins.Of(SweepKeyOf(event->X).Whole)])
          .fetch_add(1, std::memory_order_relaxed);
    }
  });
  LinksOrdered = true;
}

void TLineSegIntxn::CountSlabLinks(size_t ranges) {
  for (const int32_t id : Work.SlabLines) Work.LinkFirst[static_cast<size_t>(id)] = 0;
  for (const TEventLink& link : Work.Links)
    if (link.Event != nullptr) ++Work.LinkFirst[static_cast<size_t>(link.Line)];
  // The slab's lines come by rising id.
  const size_t lineCount = Work.LinkFirst.size();
  Work.RangeLinks.assign(ranges, 0);
  size_t range = 0;
  for (const int32_t id : Work.SlabLines) {
    while (static_cast<size_t>(id) >= lineCount * (range + 1) / ranges) ++range;
    Work.RangeLinks[range] += static_cast<size_t>(Work.LinkFirst[static_cast<size_t>(id)]);
  }
}

void TLineSegIntxn::CopySlabLinks(TEventLink* ordered, int32_t* firsts) {
  for (size_t k = Work.Links.size(); k-- > 0;) {
    const TEventLink& link = Work.Links[k];
    if (link.Event == nullptr) continue;
    // A crossing is met by the lines of its own slab only: no other thread writes it.
    TSweepEvent* event = link.Event;
    if (event->Point == nullptr && event->FirstLine < link.Line) event->FirstLine = link.Line;
    ordered[Work.LinkEnd[static_cast<size_t>(link.Line)]++] = {link.Event, link.WindAbove,
                                                               link.WindBelow, -1, link.Line};
  }
  for (const TSweepEvent* event : Work.Events) {
    if (event->Point != nullptr || event->FirstLine < 0) continue;
    std::atomic_ref<int32_t>(firsts[event->FirstLine]).fetch_add(1, std::memory_order_relaxed);
  }
}

TGraphFract* TLineSegIntxn::NewCrossingFract() {
  return IsSlab ? SlabFracts->NewElement() : Graph->NewFract();
}

void TLineSegIntxn::Run() {
  Init();
  BundleCount = 0;
  // Crossings pushed meanwhile never come before the current event. One position comes out of
  // the queue as often as it was found: its first event (a point before any crossing) stands for
  // it.
  for (TSweepEvent* event = Work.Queue.Pop(); event != nullptr; event = Work.Queue.Pop()) {
    const TSweepPosition& position = Work.Queue.GetLastPosition();
    if (CurrentEvent != nullptr &&
        CompareSweepPositions(position, SweepTree.GetCurrentPosition()) == 0) {
      assert(event->Point == nullptr && "two points of the graph share a position");
      ReleaseDuplicate(event);
      continue;
    }
    MakeCurrent(event, position);
    Work.Events.push_back(event);
    if (event->Point == nullptr) ++CrossingCount;
    FindBundle();
    ProcessEvent();
  }
  Work.Queue.Clear();
}

void TLineSegIntxn::MakeCurrent(TSweepEvent* event, const TSweepPosition& position) {
  CurrentEvent = event;
  SweepTree.SetCurrentEvent(event, position);
}

bool TLineSegIntxn::PassesThroughEvent(const TStatusNode* node) const {
  return SweepTree.SideOfEvent(node->Item.Lines) == 0;
}

void TLineSegIntxn::FindBundle() {
  BundleTop = nullptr;
  BundleBottom = nullptr;
  AboveBundle = nullptr;
  BelowBundle = nullptr;
  EmptiedNode = nullptr;
  BundleCount = 0;
  // A line crossing or ending there leads to its node; a point where lines only start or pass
  // is searched for.
  TStatusNode* found = CurrentEvent->Through != nullptr
                           ? CurrentEvent->Through->Node
                           : SweepTree.FindThroughEvent(GapBelow, GapAbove);
  assert(found == nullptr || PassesThroughEvent(found));
  if (found == nullptr) return;
  // At a crossing the walk meets the other line's node too, which needs no side test.
  AcrossNode = CurrentEvent->Across != nullptr ? CurrentEvent->Across->Node : nullptr;
  assert(AcrossNode == nullptr || PassesThroughEvent(AcrossNode));
  TStatusNode* below = SweepTree.Prev(found);
  AboveBundle = WalkBundle(found, true, true);
  BelowBundle = WalkBundle(below, false, false);
  GapBelow = BelowBundle;
  GapAbove = AboveBundle;
}

TLineSegIntxn::TStatusNode* TLineSegIntxn::WalkBundle(TStatusNode* node, bool upward,
                                                      bool passes) {
  TStatusNode*& far = upward ? BundleTop : BundleBottom;
  TStatusNode*& near = upward ? BundleBottom : BundleTop;
  while (node != nullptr && (passes || node == AcrossNode || PassesThroughEvent(node))) {
    passes = false;
    TStatusNode* following = upward ? SweepTree.Next(node) : SweepTree.Prev(node);
    if (!RemoveEndingLines(node)) {
      if (EmptiedNode == nullptr && Work.StartLists[CurrentEvent->Point->Id] != nullptr)
        EmptiedNode = node;
      else
        SweepTree.DeleteNode(node);
    } else {
      far = node;
      if (near == nullptr) near = node;
      ++BundleCount;
    }
    node = following;
  }
  return node;
}

bool TLineSegIntxn::RemoveEndingLines(TStatusNode* node) {
  // Nothing ends at a crossing.
  if (CurrentEvent->Point == nullptr) return true;
  TLineEntry** link = &node->Item.Lines;
  while (*link != nullptr) {
    if (SweepTree.EndsAtEvent(*link))
      *link = (*link)->Next;
    else
      link = &(*link)->Next;
  }
  return node->Item.Lines != nullptr;
}

void TLineSegIntxn::ProcessEvent() {
  // Lines pass through the point, so no line starting there takes the emptied node; it may lie
  // between the bundle's nodes, which the reversal below must not meet.
  if (EmptiedNode != nullptr && BundleCount > 0) {
    SweepTree.DeleteNode(EmptiedNode);
    EmptiedNode = nullptr;
  }
  // Behind the event point the lines through it run in the reverse order.
  if (BundleTop != nullptr && BundleBottom != nullptr) {
    TStatusNode* t = BundleTop;
    TStatusNode* b = BundleBottom;
    for (int32_t i = 0; i < BundleCount / 2; ++i) {
      std::swap(t->Item.Lines, b->Item.Lines);
      RecordEventOnLines(t->Item.Lines, t);
      RecordEventOnLines(b->Item.Lines, b);
      t = SweepTree.Prev(t);
      b = SweepTree.Next(b);
    }
    if (BundleCount % 2 == 1) RecordEventOnLines(t->Item.Lines, t);
  }
  if (CurrentEvent->Point != nullptr) {
    TLineEntry* entry = Work.StartLists[CurrentEvent->Point->Id];
    while (entry != nullptr) {
      TLineEntry* following = entry->Next;
      entry->Next = nullptr;
      TStatusNode* node = EmptiedNode;
      if (node != nullptr) {
        // Every other line passes above or below the point, so the new line's place among them
        // is the emptied node's.
        node->Item.Lines = entry;
        entry->Node = node;
        EmptiedNode = nullptr;
      } else {
        node = PlaceStartingLine(entry);
      }
      if (entry->Next != nullptr) MarkOverlapping(node);
      if (BundleTop != nullptr && BundleBottom != nullptr) {
        if (SweepTree.Next(BundleTop) == node)
          BundleTop = node;
        else if (SweepTree.Prev(BundleBottom) == node)
          BundleBottom = node;
      } else {
        BundleTop = node;
        BundleBottom = node;
        if (AboveBundle == nullptr) AboveBundle = SweepTree.Next(node);
        if (BelowBundle == nullptr) BelowBundle = SweepTree.Prev(node);
      }
      entry = following;
    }
  }
  if (BundleTop != nullptr) {
    if (AboveBundle != nullptr) CheckPair(AboveBundle, BundleTop, true);
    if (BelowBundle != nullptr) CheckPair(BelowBundle, BundleBottom, false);
    if (ComputeWindings) AssignWindings();
  } else if (BelowBundle != nullptr && AboveBundle != nullptr) {
    CheckPair(BelowBundle, AboveBundle, false);
  }
}

TLineSegIntxn::TStatusNode* TLineSegIntxn::PlaceStartingLine(TLineEntry* entry) {
  // Between the gap's ends lie the nodes of the lines through the event and of those started
  // there so far, and nothing else: the new line's place among them is all there is to find.
  TStatusNode* below = GapBelow;
  TStatusNode* above = BundleTop != nullptr ? BundleBottom : GapAbove;
  while (above != GapAbove) {
    const int c = SweepTree.CompareSweepItems(entry, above->Item.Lines);
    if (c == 0) {
      // Collinear with the node's lines and overlapping them: it joins their list.
      entry->Next = above->Item.Lines;
      above->Item.Lines = entry;
      entry->Node = above;
      return above;
    }
    if (c < 0) break;
    below = above;
    above = SweepTree.Next(above);
  }
  return SweepTree.InsertBetween(below, above, entry);
}

void TLineSegIntxn::MarkOverlapping(const TStatusNode* node) {
  for (const TLineEntry* entry = node->Item.Lines; entry != nullptr; entry = entry->Next)
    Work.Overlapping[entry->Line->Id] = 1;
}

void TLineSegIntxn::RecordEventOnLines(TLineEntry* list, TStatusNode* node) {
  for (TLineEntry* entry = list; entry != nullptr; entry = entry->Next) {
    entry->Node = node;
    const int32_t line = entry->Line->Id;
    int32_t& newest = Work.LineLinks[line];
    Work.Links.push_back({CurrentEvent, 0, 0, newest, line});
    newest = static_cast<int32_t>(Work.Links.size()) - 1;
  }
}

void TLineSegIntxn::CheckPair(TStatusNode* a, TStatusNode* b, bool aAbove) {
  // One line per node stands for its collinear list: the one reaching furthest.
  const auto representative = [](const TStatusNode* node) {
    TLineEntry* best = node->Item.Lines;
    for (TLineEntry* e = best->Next; e != nullptr; e = e->Next) {
      const int64_t ex = e->SX + e->DX;
      const int64_t bestX = best->SX + best->DX;
      if (ex > bestX || (ex == bestX && e->SY + e->DY > best->SY + best->DY)) best = e;
    }
    return best;
  };
  TLineEntry* la = representative(a);
  TLineEntry* lb = representative(b);
  TLineEntry* lower = aAbove ? lb : la;
  TLineEntry* upper = aAbove ? la : lb;
  // The pair's crossing is queued already: it would come out as a duplicate of that position.
  if (lower->QueuedAbove == upper || upper->QueuedBelow == lower) return;
  // Lines meet ahead of the event only where the lower one climbs faster: one that climbs no
  // faster draws away from the upper one, so they crossed behind the event if at all. (Vertical
  // lines, which sit at the event's X, are left to the full test.)
  const int64_t lowerDX = lower->DX;
  const int64_t upperDX = upper->DX;
  if (lowerDX > 0 && upperDX > 0 && lower->DY * upperDX - upper->DY * lowerDX <= 0) return;
  if (IntersectLines(la, lb)) {
    lower->QueuedAbove = upper;
    upper->QueuedBelow = lower;
  }
}

bool TLineSegIntxn::IntersectLines(const TLineEntry* l1, const TLineEntry* l2) {
  const int64_t dx1 = l1->DX;
  const int64_t dy1 = l1->DY;
  const int64_t dx2 = l2->DX;
  const int64_t dy2 = l2->DY;
  const int64_t s1x = l1->SX;
  const int64_t s1y = l1->SY;
  const int64_t e1x = s1x + dx1;
  const int64_t s2x = l2->SX;
  const int64_t s2y = l2->SY;
  const int64_t e2x = s2x + dx2;
  // Many pairs fail the tests below, in no pattern that the processor could learn: each group
  // of tests is decided in one branch, on values worked out without branches.
  const int64_t down1 = dy1 >> 63;  // all ones for a falling line
  const int64_t down2 = dy2 >> 63;
  const int64_t low1 = s1y + (dy1 & down1);
  const int64_t high1 = s1y + (dy1 & ~down1);
  const int64_t low2 = s2y + (dy2 & down2);
  const int64_t high2 = s2y + (dy2 & ~down2);
  if ((s2x > e1x) | (s1x > e2x) | (low2 > high1) | (low1 > high2)) return false;
  // The crossing lies at t1 / denom along the first line and t2 / denom along the second, with
  // denom made positive; within the boxes every product stays far below 2^63.
  const int64_t cross = dy2 * dx1 - dx2 * dy1;
  const int64_t flip = cross >> 63;
  const int64_t denom = (cross ^ flip) - flip;
  const int64_t dx = s2x - s1x;
  const int64_t dy = s2y - s1y;
  const int64_t t1 = ((dy2 * dx - dx2 * dy) ^ flip) - flip;
  const int64_t t2 = ((dy1 * dx - dx1 * dy) ^ flip) - flip;
  // Only crossings strictly inside both lines: 0 < t < denom, which parallel lines (denom 0)
  // never meet. A line through another's end point is found by that point's own event.
  if (((t1 - 1) | (denom - 1 - t1) | (t2 - 1) | (denom - 1 - t2)) < 0) return false;
  // The keys first: crossings at or before the current event (lines meeting again where they
  // crossed already) are dropped before any fraction record is made for them.
  TSweepPosition position;
  if (dx1 == 0)
    position.X = {s1x, 0, 1, 0.0};
  else if (dx2 == 0)
    position.X = {s2x, 0, 1, 0.0};
  else
    position.X = CrossingKey(s1x, dx1 * t1, denom);
  // A slab leaves crossings beyond its right border to the next.
  if (IsSlab && position.X.Whole >= SlabRight) return false;
  const TSweepPosition& current = SweepTree.GetCurrentPosition();
  const int xOrder = CompareSweepKeys(position.X, current.X);
  if (xOrder < 0) return false;
  if (dy1 == 0)
    position.Y = {s1y, 0, 1, 0.0};
  else if (dy2 == 0)
    position.Y = {s2y, 0, 1, 0.0};
  else
    position.Y = CrossingKey(s1y, dy1 * t1, denom);
  // The current event stands for a crossing found at its own position.
  if (xOrder == 0 && CompareSweepKeys(position.Y, current.Y) <= 0) return false;
  const auto coord = [this](const TSweepCoordKey& key) {
    if (key.Num == 0) return IntCoord(key.Whole);
    TGraphFract* f = NewCrossingFract();
    *f = {key.Whole, key.Num, key.Den};
    return FractCoord(f);
  };
  const TGraphCoord x = coord(position.X);
  const TGraphCoord y = coord(position.Y);
  TSweepEvent* event;
  if (!Work.SpareEvents.empty()) {
    event = Work.SpareEvents.back();
    Work.SpareEvents.pop_back();
  } else {
    event = EventStore.NewElement();
  }
  *event = {nullptr, x, y, l1, l2};
  Work.Queue.Push(event, position);
  return true;
}

void TLineSegIntxn::ReleaseDuplicate(TSweepEvent* event) {
  if (event->Point != nullptr) return;
  FreeCoord(event->X);
  FreeCoord(event->Y);
  *event = TSweepEvent{};
  Work.SpareEvents.push_back(event);
}

void TLineSegIntxn::FreeCoord(const TGraphCoord& c) {
  // A slab's fractions stay with it until the slab ends.
  if (c.Kind != TGraphCoordKind::Fraction || IsSlab) return;
  *c.Fract = {0, 0, 1};
  Graph->FreeFract(c.Fract);
}

void TLineSegIntxn::AssignWindings() {
  // Winding numbers grow by a line's Sign when it is crossed from below; below the lowest line
  // they are 0.
  int32_t a = 0;
  if (BelowBundle != nullptr) {
    const TGraphLine* k = BelowBundle->Item.Lines->Line;
    const int32_t link = Work.LineLinks[k->Id];
    a = link >= 0 ? Work.Links[link].WindAbove : k->WindAbove;
  }
  for (TStatusNode* node = BundleBottom; node != nullptr && node != AboveBundle;
       SweepTree.MoveNext(node)) {
    int32_t b = a;
    for (const TLineEntry* e = node->Item.Lines; e != nullptr; e = e->Next) b += e->Line->Sign;
    SetWindings(node->Item.Lines, a, b);
    a = b;
  }
}

void TLineSegIntxn::SetWindings(TLineEntry* list, int32_t below, int32_t above) {
  for (TLineEntry* entry = list; entry != nullptr; entry = entry->Next) {
    const int32_t link = Work.LineLinks[entry->Line->Id];
    if (link >= 0) {
      Work.Links[link].WindAbove = above;
      Work.Links[link].WindBelow = below;
    } else {
      entry->Line->WindAbove = above;
      entry->Line->WindBelow = below;
    }
  }
}

void TLineSegIntxn::SplitLines() {
  if (Graph == nullptr) return;
  // Two sections coincide only where their lines overlap, and overlapping lines met in one node
  // of the status: only those sections are looked up, in an index of their own, while the
  // graph's line index rests (before the room for the sections is reserved, so that it does not
  // grow for them) and is rebuilt when a later caller needs it.
  const bool indexed = Graph->GetUseLineTree();
  if (indexed) Graph->SuspendLineIndex();
  // Every crossing becomes a point and every link one more section.
  Graph->Reserve(CrossingCount, static_cast<int32_t>(LinksOrdered ? LinkTotal : Work.Links.size()));
  TGraphLineIndex overlaps;
  if (indexed) {
    for (size_t id = 0; id < Work.LineLinks.size(); ++id) {
      TGraphLine* line = Graph->GetLine(static_cast<int32_t>(id));
      if (Work.Overlapping[id] != 0 && Work.LineLinks[id] < 0 && line != nullptr)
        overlaps.FindOrInsert(line);
    }
  }
  if (!LinksOrdered) OrderLinksByLine();
  // A sweep in slabs splits on the pool too; its records and ids are those of the loop below.
  if (LinksOrdered && Graph->CanSplitInPlace() && Graph->CanAppendPoints()) {
    SplitLinesInParts(indexed ? &overlaps : nullptr);
  } else {
    SplitLinesInOrder(indexed ? &overlaps : nullptr);
  }
  if (indexed) Graph->ResumeLineIndex();
}

void TLineSegIntxn::SplitLinesInOrder(TGraphLineIndex* overlaps) {
  // From the highest id down: sections take ids freed by this loop or beyond the old count, so the
  // loop never meets a section.
  for (int32_t id = static_cast<int32_t>(Work.LineLinks.size()) - 1; id >= 0; --id)
    SplitLineInOrder(id, overlaps);
}

void TLineSegIntxn::SplitLineInOrder(int32_t id, TGraphLineIndex* overlaps) {
  const TEventLink* ordered = Work.Ordered.data();
  const int32_t linkCount = static_cast<int32_t>(Work.Ordered.size());
  const TGraphLine* line = Graph->GetLine(id);
  if (line == nullptr || Work.LineLinks[id] < 0) return;
  TGraphPoint* start = line->StartPoint;
  TGraphPoint* prev = line->EndPoint;
  const int32_t sign = line->Sign;
  const TLineWindings own{line->WindAbove, line->WindBelow};
  const int32_t tag = line->Tag;
  TGraphLineIndex* lookup = Work.Overlapping[id] != 0 ? overlaps : nullptr;
  // Sections that cannot coincide with a line already there skip the free queues: the first
  // takes over the line's record and id, as deleting and adding would hand them on.
  const bool inPlace = lookup == nullptr && Graph->CanSplitInPlace();
  bool reuse = inPlace;
  const int32_t direction = sign >= 0 ? 1 : -1;
  const auto addSection = [&](TGraphPoint* low, TGraphPoint* high,
                              const TLineWindings& windings) {
    if (!inPlace) {
      AddSection(low, high, sign, tag, windings, lookup);
      return;
    }
    TGraphLine* section = reuse ? Graph->ReuseLineAsSection(id, low, high, direction)
                                : Graph->AppendOrderedLine(low, high, direction);
    reuse = false;
    section->Tag = tag;
    if (ComputeWindings) {
      section->WindAbove = windings.WindAbove;
      section->WindBelow = windings.WindBelow;
    }
  };
  if (!inPlace) Graph->DeleteLine(id);
  for (int32_t k = Work.LinkFirst[id]; k < Work.LinkEnd[id]; ++k) {
    // The events are read in no order of memory: fetch them, and their points, ahead.
    if (k + 16 < linkCount) __builtin_prefetch(ordered[k + 16].Event);
    if (k + 8 < linkCount) {
      if (const TGraphPoint* ahead = ordered[k + 8].Event->Point) __builtin_prefetch(ahead);
    }
    const TEventLink* link = &ordered[k];
    TSweepEvent* event = link->Event;
    // The crossing's point shares the event's fraction records; later lines through it reuse it.
    if (event->Point == nullptr) event->Point = Graph->AddPoint(event->X, event->Y);
    TGraphPoint* cur = event->Point;
    addSection(cur, prev, {link->WindAbove, link->WindBelow});
    prev = cur;
  }
  addSection(start, prev, own);
}

void TLineSegIntxn::SplitLinesInParts(TGraphLineIndex* overlaps) {
  // The loop of SplitLinesInOrder cut into parts of whole lines: a crossing's point is made by
  // the first line to meet it, the one of highest id (the slabs noted it and counted them), so
  // the points' ids follow from counts per part; the sections of a line that cannot coincide
  // with another take its record and id and then the next ids, so theirs follow from counts per
  // part. Lines that may coincide with others are split in order between, as the loop would.
  const TEventLink* ordered = Work.Ordered.data();
  std::vector<int32_t>& lines = Work.SplitIds;
  lines.clear();
  for (int32_t id = static_cast<int32_t>(Work.LineLinks.size()) - 1; id >= 0; --id)
    if (Graph->GetLine(id) != nullptr && Work.LineLinks[id] >= 0) lines.push_back(id);
  const auto linksOf = [&](size_t i) {
    const size_t id = static_cast<size_t>(lines[i]);
    return static_cast<size_t>(Work.LinkEnd[id] - Work.LinkFirst[id]);
  };
  const size_t linkCount = Work.Ordered.size();
  const size_t parts = std::clamp<size_t>(linkCount / SplitLinksPerPart, 1, SplitMaxParts);
  std::vector<size_t>& partLines = Work.PartLines;
  partLines.assign(1, 0);
  for (size_t i = 0, seen = 0; i < lines.size(); ++i) {
    seen += linksOf(i) + 1;
    if (partLines.size() < parts && seen * parts >= (linkCount + lines.size()) * partLines.size())
      partLines.push_back(i + 1);
  }
  if (partLines.back() != lines.size()) partLines.push_back(lines.size());
  const size_t partCount = partLines.size() - 1;
  const size_t threads =
      static_cast<int32_t>(Work.LineLinks.size()) >= SweepSlabThreadMinLines
          ? static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()))
          : 1;
  const auto forEachLink = [&](size_t p, auto&& f) {
    for (size_t i = partLines[p]; i < partLines[p + 1]; ++i) {
      const int32_t id = lines[i];
      for (int32_t k = Work.LinkFirst[id]; k < Work.LinkEnd[id]; ++k) f(id, ordered[k]);
    }
  };
  std::vector<int32_t>& partPoints = Work.PartPoints;
  partPoints.assign(partCount + 1, 0);
  for (size_t p = 0; p < partCount; ++p) {
    int32_t count = partPoints[p];
    for (size_t i = partLines[p]; i < partLines[p + 1]; ++i)
      count += Work.FirstCrossings[static_cast<size_t>(lines[i])];
    partPoints[p + 1] = count;
  }
  Work.PointRecords.resize(static_cast<size_t>(partPoints[partCount]));
  const int32_t firstPoint = Graph->ReservePoints(partPoints[partCount], Work.PointRecords.data());
  const auto inPlace = [&](size_t i) {
    return overlaps == nullptr || Work.Overlapping[static_cast<size_t>(lines[i])] == 0;
  };
  // By part, while its points are filled: the records its lines split in place need, and whether
  // one of its lines must be split in order.
  std::vector<size_t>& partRecords = Work.PartRecords;
  partRecords.assign(partCount, 0);
  std::vector<uint8_t>& partInOrder = Work.PartInOrder;
  partInOrder.assign(partCount, 0);
  parallelparts::ForEachPart(partCount, threads, [&](size_t p) {
    int32_t k = partPoints[p];
    forEachLink(p, [&](int32_t id, const TEventLink& link) {
      TSweepEvent* event = link.Event;
      if (event->FirstLine != id) return;
      TGraphPoint* point = Work.PointRecords[static_cast<size_t>(k)];
      Graph->FillPoint(point, firstPoint + k, event->X, event->Y);
      event->Point = point;
      ++k;
    });
    size_t records = 0;
    for (size_t i = partLines[p]; i < partLines[p + 1]; ++i) {
      if (inPlace(i))
        records += linksOf(i);
      else
        partInOrder[p] = 1;
    }
    partRecords[p] = records;
  });
  size_t recordCount = 0;
  for (const size_t records : partRecords) recordCount += records;
  Work.LineRecords.resize(recordCount);
  // The lines split in place between two split in order (a run) take their ids together, before
  // the second of these splits; the sections of a line split in place then follow from its
  // run's first record and id. Only the parts holding lines split in order are walked here. A
  // section that coincides with a line already there leaves its line's id free, and new ids
  // would then take it: the lines after it are split in order, as the loop would split them,
  // until the ids are taken again.
  std::vector<int32_t>& runFirstRecord = Work.RunFirstRecord;
  std::vector<int32_t>& runFirstId = Work.RunFirstId;
  runFirstRecord.clear();
  runFirstId.clear();
  size_t runStart = 0;
  const auto takeRun = [&](size_t end) {
    const int32_t count = static_cast<int32_t>(end - runStart);
    runFirstRecord.push_back(static_cast<int32_t>(runStart));
    runFirstId.push_back(count > 0 ? Graph->ReserveLines(count, Work.LineRecords.data() + runStart)
                                   : 0);
    runStart = end;
  };
  std::vector<uint8_t>& splitInOrder = Work.SplitInOrder;
  splitInOrder.assign(lines.size(), 0);
  // By part from here: its first run and record.
  std::vector<size_t>& partRun = Work.PartRun;
  partRun.resize(partCount);
  size_t records = 0;
  bool freeIds = false;
  for (size_t p = 0; p < partCount; ++p) {
    partRun[p] = runFirstId.size();
    const size_t own = partRecords[p];
    partRecords[p] = records;
    if (!freeIds && partInOrder[p] == 0) {
      records += own;
      continue;
    }
    for (size_t i = partLines[p]; i < partLines[p + 1]; ++i) {
      if (!freeIds && inPlace(i)) {
        records += linksOf(i);
        continue;
      }
      takeRun(records);
      splitInOrder[i] = 1;
      SplitLineInOrder(lines[i], overlaps);
      freeIds = !Graph->CanSplitInPlace();
    }
  }
  takeRun(records);
  parallelparts::ForEachPart(partCount, threads, [&](size_t p) {
    size_t run = partRun[p];
    int32_t record = static_cast<int32_t>(partRecords[p]);
    for (size_t i = partLines[p]; i < partLines[p + 1]; ++i) {
      if (splitInOrder[i] != 0) {
        ++run;
        continue;
      }
      const int32_t id = lines[i];
      const TGraphLine* line = Graph->GetLine(id);
      TGraphPoint* start = line->StartPoint;
      TGraphPoint* prev = line->EndPoint;
      const int32_t direction = line->Sign >= 0 ? 1 : -1;
      const TLineWindings own{line->WindAbove, line->WindBelow};
      const int32_t tag = line->Tag;
      // The first section takes the line's own record and id.
      int32_t next = -1;
      const int32_t firstSection = runFirstId[run] + record - runFirstRecord[run];
      const auto addSection = [&](TGraphPoint* low, TGraphPoint* high,
                                  const TLineWindings& windings) {
        TGraphLine* section =
            next < 0 ? Graph->FillOrderedLine(Graph->GetLine(id), id, low, high, direction)
                     : Graph->FillOrderedLine(Work.LineRecords[static_cast<size_t>(record + next)],
                                              firstSection + next, low, high, direction);
        ++next;
        section->Tag = tag;
        if (ComputeWindings) {
          section->WindAbove = windings.WindAbove;
          section->WindBelow = windings.WindBelow;
        }
      };
      for (int32_t k = Work.LinkFirst[id]; k < Work.LinkEnd[id]; ++k) {
        const TEventLink& link = ordered[k];
        addSection(link.Event->Point, prev, {link.WindAbove, link.WindBelow});
        prev = link.Event->Point;
      }
      addSection(start, prev, own);
      record += static_cast<int32_t>(linksOf(i));
    }
  });
}

void TLineSegIntxn::OrderLinksByLine() {
  const size_t lines = Work.LineLinks.size();
  auto& first = Work.LinkFirst;
  auto& end = Work.LinkEnd;
  first.assign(lines, 0);
  for (const TEventLink& link : Work.Links) ++first[static_cast<size_t>(link.Line)];
  int32_t position = 0;
  for (size_t id = lines; id-- > 0;) {
    const int32_t count = first[id];
    first[id] = position;
    position += count;
  }
  end = first;
  Work.Ordered.resize(Work.Links.size());
  for (size_t k = Work.Links.size(); k-- > 0;) {
    const TEventLink& link = Work.Links[k];
    Work.Ordered[static_cast<size_t>(end[static_cast<size_t>(link.Line)]++)] = link;
  }
}

void TLineSegIntxn::AddSection(TGraphPoint* low, TGraphPoint* high, int32_t sign, int32_t tag,
                              const TLineWindings& windings, TGraphLineIndex* overlaps) {
  // low comes before high in the sweep's order, which is the graph's point order: the section
  // runs from low to high, forward for a line of sign 0 or more.
  const int32_t direction = sign >= 0 ? 1 : -1;
  if (overlaps != nullptr) {
    // A section that coincides with an existing line only adds its direction to it, as the
    // graph's AddLine merges.
    if (TGraphLine* existing = overlaps->Find(low, high)) {
      existing->Sign += direction;
      return;
    }
  }
  TGraphLine* section = Graph->AddOrderedLine(low->Id, high->Id, direction);
  if (overlaps != nullptr) overlaps->FindOrInsert(section);
  section->Tag = tag;
  if (ComputeWindings) Graph->SetLineWindings(section->Id, windings);
}
