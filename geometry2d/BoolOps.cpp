// Polygon booleans: selection by winding numbers and chaining into rings.
#include "geometry2d/BoolOps.h"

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

TBoolOps::TBoolOps(TGraphContainer* graph) : Graph(graph) {}

void TBoolOps::Classify(int32_t outsideMax, int32_t insideMin) {
  const int32_t lineCount = Graph->GetLineCount();
  LineState.assign(lineCount, TLineState::Off);
  Outgoing.assign(lineCount, TOutgoing{});
  OutgoingLists.assign(Graph->GetPointCount(), nullptr);
  for (int32_t i = 0; i < lineCount; ++i) {
    TGraphLine* line = Graph->GetLine(i);
    if (line == nullptr) continue;
    const int32_t above = line->WindAbove;
    const int32_t below = line->WindBelow;
    if ((below <= outsideMax && above >= insideMin) || (below >= insideMin && above <= outsideMax)) {
      LineState[i] = TLineState::Free;
      TOutgoing*& list = OutgoingLists[OrientedStart(line)->Id];
      Outgoing[i] = {line, list};
      list = &Outgoing[i];
    }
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
  for (const TOutgoing* o = OutgoingLists[point->Id]; o != nullptr; o = o->Next) {
    if (LineState[o->Line->Id] != TLineState::Free) continue;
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
  TContourNode* head = &ContourNodes[first->Id];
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
    TContourNode* node = &ContourNodes[next->Id];
    *node = {OrientedStart(next), next, last, nullptr};
    LineState[next->Id] = TLineState::Used;
    last->Next = node;
    last = node;
    ++length;
  }
  // The first line stayed free so that the walk could come back to it.
  LineState[first->Id] = TLineState::Used;
  if (!closed) return;
  head->Prev = last;
  last->Next = head;
  Contours.push_back(head);
  ++ContourCount;
}

void TBoolOps::Execute(int32_t outsideMax, int32_t insideMin) {
  if (Graph == nullptr) return;
  ContourCount = 0;
  Contours.clear();
  TClearOnExit clear(LineState, Outgoing, OutgoingLists);
  Classify(outsideMax, insideMin);
  ContourNodes.assign(Graph->GetLineCount(), TContourNode{});
  for (int32_t i = 0; i < Graph->GetLineCount(); ++i)
    if (LineState[i] == TLineState::Free) Chain(Graph->GetLine(i), outsideMax, insideMin);
}
