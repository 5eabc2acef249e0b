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

void TBoolOps::Classify(int32_t outsideMax, int32_t insideMin,
                        const std::function<void(int32_t, int32_t)>& alongside) {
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
          TOutgoing& out = Work.Outgoing[i];
          out.Line = line;
          out.Start = OrientedStart(line);
          out.EndId = OrientedEnd(line)->Id;
          out.Low = std::min(above, below);
          out.High = std::max(above, below);
          Work.StartIds[i] = out.Start->Id;
        }
      }
      Work.LineState[i] = state;
    }
    if (alongside && begin < lineCount)
      alongside(static_cast<int32_t>(begin), static_cast<int32_t>(std::min(end, lineCount)));
  });
  for (size_t i = 0; i < lineCount; ++i) {
    if (Work.LineState[i] != TLineState::Free) continue;
    TOutgoing*& list = Work.OutgoingLists[static_cast<size_t>(Work.StartIds[i])];
    Work.Outgoing[i].Next = list;
    list = &Work.Outgoing[i];
  }
}

int32_t TBoolOps::NextLine(int32_t point, int32_t outsideMax, int32_t insideMin) const {
  // A: the free line with the smallest larger winding; B: the one with the largest smaller
  // winding; the first of equal ones in list order.
  const TOutgoing* outgoing = &Work.Outgoing[0];
  const TOutgoing* a = nullptr;
  const TOutgoing* b = nullptr;
  for (const TOutgoing* o = Work.OutgoingLists[static_cast<size_t>(point)]; o != nullptr;
       o = o->Next) {
    if (Work.LineState[static_cast<size_t>(o - outgoing)] != TLineState::Free) continue;
    if (a == nullptr || o->High < a->High) a = o;
    if (b == nullptr || o->Low > b->Low) b = o;
  }
  if (a == nullptr) return -1;
  const TOutgoing* next = int64_t{a->High} - insideMin > int64_t{outsideMax} - b->Low ? b : a;
  return static_cast<int32_t>(next - outgoing);
}

void TBoolOps::Chain(int32_t first, int32_t outsideMax, int32_t insideMin) {
  const int32_t lineCount = Graph->GetLineCount();
  const auto nodeOf = [&](int32_t id, TContourNode* prev) {
    const TOutgoing& out = Work.Outgoing[static_cast<size_t>(id)];
    TContourNode* node = &Work.ContourNodes[static_cast<size_t>(id)];
    *node = {out.Start, out.Line, prev, nullptr};
    return node;
  };
  TContourNode* head = nodeOf(first, nullptr);
  TContourNode* last = head;
  int32_t lastId = first;
  int32_t length = 1;
  bool closed = false;
  for (;;) {
    const int32_t next =
        NextLine(Work.Outgoing[static_cast<size_t>(lastId)].EndId, outsideMax, insideMin);
    if (next < 0) break;
    if (next == first) {
      closed = true;
      break;
    }
    if (length >= lineCount) break;
    TContourNode* node = nodeOf(next, last);
    Work.LineState[static_cast<size_t>(next)] = TLineState::Used;
    last->Next = node;
    last = node;
    lastId = next;
    ++length;
  }
  // The first line stayed free so that the walk could come back to it.
  Work.LineState[static_cast<size_t>(first)] = TLineState::Used;
  if (!closed) return;
  head->Prev = last;
  last->Next = head;
  Work.Contours.push_back(head);
  ++ContourCount;
}

void TBoolOps::Execute(int32_t outsideMax, int32_t insideMin,
                       const std::function<void(int32_t, int32_t)>& alongside) {
  if (Graph == nullptr) return;
  ContourCount = 0;
  Work.Contours.clear();
  TClearOnExit clear(Work.LineState);
  Classify(outsideMax, insideMin, alongside);
  Work.ContourNodes.Fit(static_cast<size_t>(Graph->GetLineCount()));
  for (int32_t i = 0; i < Graph->GetLineCount(); ++i)
    if (Work.LineState[i] == TLineState::Free) Chain(i, outsideMax, insideMin);
}
