// Polygon booleans: selection by winding numbers and chaining into rings.
#include "geometry2d/BoolOps.h"

#include "geometry2d/ThreadSpare.h"

#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <tuple>

namespace {

// A line with a negative sign runs from its EndPoint to its StartPoint in contour direction.
TGraphPoint* OrientedStart(const TGraphLine* line) {
  return line->Sign < 0 ? line->EndPoint : line->StartPoint;
}

TGraphPoint* OrientedEnd(const TGraphLine* line) {
  return line->Sign < 0 ? line->StartPoint : line->EndPoint;
}

// The work arrays of one Execute are emptied however it ends.
template <class... Vectors>
struct TClearOnExit {
  explicit TClearOnExit(Vectors&... v) : Targets(v...) {}
  ~TClearOnExit() {
    std::apply([](auto&... v) { (v.clear(), ...); }, Targets);
  }
  std::tuple<Vectors&...> Targets;
};

}  // namespace

TBoolOps::TBoolOps(TGraphContainer* graph)
    : Graph(graph), Work(TThreadSpare<TArrays>::Take()) {}

TBoolOps::~TBoolOps() { TThreadSpare<TArrays>::Give(Work); }

size_t TBoolOps::TArrays::Bytes() const {
  return CapacityBytes(LineState) + Outgoing.Size * sizeof(TOutgoing) +
         StartIds.Size * sizeof(int32_t) +
         OutgoingLists.Size * sizeof(TOutgoing*) + ContourNodes.Size * sizeof(TContourNode) +
         CapacityBytes(Contours);
}

void TBoolOps::TArrays::Clear() {
  LineState.clear();
  Contours.clear();
}

void TBoolOps::Classify(int32_t outsideMax, int32_t insideMin) {
  const size_t lineCount = static_cast<size_t>(Graph->GetLineCount());
  const size_t pointCount = static_cast<size_t>(Graph->GetPointCount());
  Work.LineState.resize(lineCount);
  Work.Outgoing.Fit(lineCount);
  Work.StartIds.Fit(lineCount);
  Work.OutgoingLists.Fit(pointCount);
  // Whether a line bounds the selection is its own matter, found on the pool with the emptying
  // of the points' lists; the lists are then linked in id order, as one loop over the lines
  // would link them, from each free line's start id noted on the pool (the line and point records
  // lie all over memory).
  const size_t threads =
      lineCount >= static_cast<size_t>(BoolOpsThreadMinLines)
          ? static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()))
          : 1;
  parallelparts::ForEachRange(std::max(lineCount, pointCount), BoolOpsPartLines, threads,
                              [&](size_t begin, size_t end) {
    for (size_t i = std::min(begin, pointCount); i < std::min(end, pointCount); ++i)
      Work.OutgoingLists[i] = nullptr;
    for (size_t i = std::min(begin, lineCount); i < std::min(end, lineCount); ++i) {
      TGraphLine* line = Graph->GetLine(static_cast<int32_t>(i));
      TLineState state = TLineState::Off;
      if (line != nullptr) {
        const int32_t above = line->WindAbove;
        const int32_t below = line->WindBelow;
        if ((below <= outsideMax && above >= insideMin) ||
            (below >= insideMin && above <= outsideMax)) {
          state = TLineState::Free;
          Work.Outgoing[i].Line = line;
          Work.StartIds[i] = OrientedStart(line)->Id;
        }
      }
      Work.LineState[i] = state;
    }
  });
  for (size_t i = 0; i < lineCount; ++i) {
    if (Work.LineState[i] != TLineState::Free) continue;
    TOutgoing*& list = Work.OutgoingLists[static_cast<size_t>(Work.StartIds[i])];
    Work.Outgoing[i].Next = list;
    list = &Work.Outgoing[i];
  }
}

TGraphLine* TBoolOps::NextLine(const TGraphPoint* point, int32_t outsideMax,
                               int32_t insideMin) const {
  // A: the free line with the smallest larger winding; B: the one with the largest smaller
  // winding; the first of equal ones in list order.
  const TGraphLine* a = nullptr;
  const TGraphLine* b = nullptr;
  int32_t hiA = 0;
  int32_t loB = 0;
  for (const TOutgoing* o = Work.OutgoingLists[static_cast<size_t>(point->Id)]; o != nullptr; o = o->Next) {
    if (Work.LineState[o->Line->Id] != TLineState::Free) continue;
    const int32_t lo = std::min(o->Line->WindAbove, o->Line->WindBelow);
    const int32_t hi = std::max(o->Line->WindAbove, o->Line->WindBelow);
    if (a == nullptr || hi < hiA) {
      a = o->Line;
      hiA = hi;
    }
    if (b == nullptr || lo > loB) {
      b = o->Line;
      loB = lo;
    }
  }
  if (a == nullptr) return nullptr;
  return const_cast<TGraphLine*>(int64_t{hiA} - insideMin > int64_t{outsideMax} - loB ? b : a);
}

void TBoolOps::Chain(TGraphLine* first, int32_t outsideMax, int32_t insideMin) {
  const int32_t lineCount = Graph->GetLineCount();
  TContourNode* head = &Work.ContourNodes[first->Id];
  *head = {OrientedStart(first), first, nullptr, nullptr};
  TContourNode* last = head;
  int32_t length = 1;
  bool closed = false;
  for (;;) {
    TGraphLine* next = NextLine(OrientedEnd(last->Line), outsideMax, insideMin);
    if (next == nullptr) break;
    if (next == first) {
      closed = true;
      break;
    }
    if (length >= lineCount) break;
    TContourNode* node = &Work.ContourNodes[next->Id];
    *node = {OrientedStart(next), next, last, nullptr};
    Work.LineState[next->Id] = TLineState::Used;
    last->Next = node;
    last = node;
    ++length;
  }
  // The first line stayed free so that the walk could come back to it.
  Work.LineState[first->Id] = TLineState::Used;
  if (!closed) return;
  head->Prev = last;
  last->Next = head;
  Work.Contours.push_back(head);
  ++ContourCount;
}

void TBoolOps::Execute(int32_t outsideMax, int32_t insideMin) {
  if (Graph == nullptr) return;
  ContourCount = 0;
  Work.Contours.clear();
  TClearOnExit clear(Work.LineState);
  Classify(outsideMax, insideMin);
  Work.ContourNodes.Fit(static_cast<size_t>(Graph->GetLineCount()));
  for (int32_t i = 0; i < Graph->GetLineCount(); ++i)
    if (Work.LineState[i] == TLineState::Free) Chain(Graph->GetLine(i), outsideMax, insideMin);
}
