// Bodies of the generic Seidel triangulation, included only by the units that instantiate it.
#pragma once

#include "geometry2d/GenericSeidelTria.h"

#include <algorithm>
#include <numeric>

namespace seidel_detail {

inline constexpr TSTriaNode NodeTemplate{};

template <class TNumber>
inline constexpr TSTriaTrapezoid<TNumber> TrapezoidTemplate{-1,      0,       nullptr, nullptr,
                                                            nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr};

}  // namespace seidel_detail

template <class TTraits>
TGenericSeidelTria<TTraits>::TGenericSeidelTria() = default;

template <class TTraits>
TGenericSeidelTria<TTraits>::~TGenericSeidelTria() = default;

template <class TTraits>
int32_t TGenericSeidelTria<TTraits>::ComparePoints(const TPoint* p, const TPoint* q) {
  // The walk meets a segment's own end points often: a point equals itself without a look at
  // its numbers.
  if (p == q) return 0;
  const int32_t c = CompareNumbers(p->X, q->X);
  return c != 0 ? c : CompareNumbers(p->Y, q->Y);
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::AssignGraph(TGraph* graph) {
  if (Graph != nullptr) {
    Flags = 0;
    UpperParts.clear();
    LowerParts.clear();
    Crossed.clear();
    NodeHeap.FreeAll();
    TrapHeap.FreeAll();
    // The table keeps its size for the next graph (one of many small ones): only the slots used
    // are emptied.
    std::fill(Table.begin(), Table.begin() + TrapezoidCount, nullptr);
    TrapezoidCount = 0;
    FreeIndices.Clear();
    Root = nullptr;
    PendingBefore = nullptr;
    PendingAfter = nullptr;
  }
  Graph = graph;
  GraphAssigned();
}

// Heaps do not clear what they hand out: every record is filled from its template.
template <class TTraits>
typename TGenericSeidelTria<TTraits>::TTrapezoid* TGenericSeidelTria<TTraits>::NewTrapezoid() {
  TTrapezoid* t = TrapHeap.New();
  *t = seidel_detail::TrapezoidTemplate<TNumber>;
  int32_t index;
  if (FreeIndices.Count == 0) {
    index = TrapezoidCount;
    if (static_cast<int32_t>(Table.size()) <= TrapezoidCount)
      Table.resize(Table.size() + STriaTableGrowth, nullptr);
    ++TrapezoidCount;
  } else {
    index = FreeIndices.TakeFirst();
  }
  t->Index = index;
  Table[index] = t;
  return t;
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::FreeTrapezoid(TTrapezoid* t) {
  const int32_t index = t->Index;
  *t = seidel_detail::TrapezoidTemplate<TNumber>;
  TrapHeap.Free(t);
  Table[index] = nullptr;
  FreeIndices.AddLast(index);
}

template <class TTraits>
TSTriaNode* TGenericSeidelTria<TTraits>::NewNode() {
  TSTriaNode* node = NodeHeap.New();
  *node = seidel_detail::NodeTemplate;
  return node;
}

template <class TTraits>
TSTriaNode* TGenericSeidelTria<TTraits>::NewSink(TTrapezoid* t) {
  TSTriaNode* node = NewNode();
  node->Kind = STriaSinkNode;
  node->Data = t;
  t->Sink = node;
  return node;
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::Trapezoidate() {
  const int32_t n = Graph->LineCount;
  std::vector<int32_t>& order = Order;
  order.resize(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  if (Flags & STriaRandomOrder) STriaShuffle(order, Random);
  Root = NewSink(NewTrapezoid());
  for (const int32_t line : order) {
    const TGCLineEntry& entry = Graph->Lines[line];
    if (!(entry.Used & 1)) continue;
    // A line from a point to itself has no ends to order and encloses nothing.
    if (Data(entry.Line).Left == nullptr) continue;
    InsertSegment(entry.Line);
  }
  Flags |= STriaTrapezoidated;
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::InsertSegment(TGCLine* s) {
  CollectCrossedTrapezoids(s);
  SplitTrapezoids(s);
  UpdateQueryStructure(s);
}

template <class TTraits>
typename TGenericSeidelTria<TTraits>::TTrapezoid* TGenericSeidelTria<TTraits>::LocateSegmentStart(
    const TGCLine* s) {
  const TLineData& ds = Data(s);
  const TPoint* a = ds.Left;
  const TSTriaNode* node = Root;
  for (;;) {
    switch (node->Kind) {
      case STriaPointNode:
        // A segment that starts at the point goes on the side at or after it.
        node = ComparePoints(static_cast<const TPoint*>(node->Data), a) > 0 ? node->Child1
                                                                            : node->Child2;
        break;
      case STriaSegmentNode: {
        const auto* e = static_cast<const TGCLine*>(node->Data);
        const TLineData& de = Data(e);
        if (de.Kind == GCLineVertical) {
          if (de.Left != a) throw ESTria("Point on line");
          node = node->Child2;
          break;
        }
        // Two segments that start together are told apart by the new one's other end.
        const TPoint* test = de.Left == a ? ds.Right : a;
        const int32_t side = PointLineSide(test, e);
        if (side == 0) throw ESTria("Line on line");
        node = side > 0 ? node->Child1 : node->Child2;
        break;
      }
      case STriaSinkNode:
        return static_cast<TTrapezoid*>(node->Data);
      default:
        throw ESTria("Illegal tree node type");
    }
  }
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::CollectCrossedTrapezoids(const TGCLine* s) {
  const TPoint* b = Data(s).Right;
  Crossed.clear();
  TTrapezoid* t = LocateSegmentStart(s);
  for (;;) {
    Crossed.push_back(t);
    if (t->HighPoint == nullptr || ComparePoints(t->HighPoint, b) >= 0) return;
    const int32_t side = PointLineSide(t->HighPoint, s);
    if (side == 0) throw ESTria("Point on line");
    t->Lane = side < 0 ? 1 : 2;
    TTrapezoid* next = side < 0 ? t->After1 : t->After2;
    // Only a segment that crosses a line of the map runs out of it (or around in it).
    if (next == nullptr || static_cast<int32_t>(Crossed.size()) > TrapezoidCount)
      throw ESTria("Line crosses line");
    t = next;
  }
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::SplitTrapezoids(TGCLine* s) {
  TPoint* a = Data(s).Left;
  TPoint* b = Data(s).Right;
  const size_t n = Crossed.size();
  PendingBefore = nullptr;
  PendingAfter = nullptr;
  UpperParts.clear();
  LowerParts.clear();

  // Start parts above and below the new segment.
  TTrapezoid* first = Crossed[0];
  TTrapezoid* u = NewTrapezoid();
  u->UpperSegment = first->UpperSegment;
  u->LowerSegment = s;
  u->LowPoint = a;
  TTrapezoid* w = NewTrapezoid();
  w->UpperSegment = s;
  w->LowerSegment = first->LowerSegment;
  w->LowPoint = a;
  UpperParts.push_back(u);
  LowerParts.push_back(w);

  // Start point: a vertex of the map already, or new inside the first crossed trapezoid.
  if (first->LowPoint == a) {
    const bool up = first->UpperSegment != nullptr && Data(first->UpperSegment).Left == a;
    const bool lo = first->LowerSegment != nullptr && Data(first->LowerSegment).Left == a;
    if (!lo && first->Before2 != nullptr) {
      w->Before2 = first->Before2;
      w->Before2->After2 = w;
    }
    if (!up && first->Before1 != nullptr) {
      u->Before1 = first->Before1;
      u->Before1->After1 = u;
    }
  } else {
    TTrapezoid* d = NewTrapezoid();
    d->UpperSegment = first->UpperSegment;
    d->LowerSegment = first->LowerSegment;
    d->LowPoint = first->LowPoint;
    d->HighPoint = a;
    d->After1 = u;
    d->After2 = w;
    u->Before1 = d;
    w->Before2 = d;
    if (first->Before1 != nullptr) {
      d->Before1 = first->Before1;
      d->Before1->After1 = d;
    }
    if (first->Before2 != nullptr) {
      d->Before2 = first->Before2;
      d->Before2->After2 = d;
    }
    PendingBefore = d;
  }

  // Middle: at each point the segment passes, the part on that point's side closes and a new
  // one begins; the part on the other side continues.
  for (size_t i = 1; i < n; ++i) {
    TTrapezoid* m = Crossed[i];
    TTrapezoid* p = Crossed[i - 1];
    TTrapezoid* t = NewTrapezoid();
    t->LowPoint = m->LowPoint;
    if (p->Lane == 1) {
      t->UpperSegment = s;
      t->LowerSegment = m->LowerSegment;
      t->Before1 = w;
      if (m->Before2 != nullptr) {
        t->Before2 = m->Before2;
        t->Before2->After2 = t;
      }
      w->HighPoint = t->LowPoint;
      w->After1 = t;
      if (p->After2 != nullptr) {
        w->After2 = p->After2;
        w->After2->Before2 = w;
      }
      w = t;
    } else {
      t->UpperSegment = m->UpperSegment;
      t->LowerSegment = s;
      t->Before2 = u;
      if (m->Before1 != nullptr) {
        t->Before1 = m->Before1;
        t->Before1->After1 = t;
      }
      u->HighPoint = t->LowPoint;
      u->After2 = t;
      if (p->After1 != nullptr) {
        u->After1 = p->After1;
        u->After1->Before1 = u;
      }
      u = t;
    }
    UpperParts.push_back(u);
    LowerParts.push_back(w);
  }

  // End point.
  TTrapezoid* last = Crossed[n - 1];
  u->HighPoint = b;
  w->HighPoint = b;
  if (last->HighPoint == b) {
    const bool up = last->UpperSegment != nullptr && Data(last->UpperSegment).Right == b;
    const bool lo = last->LowerSegment != nullptr && Data(last->LowerSegment).Right == b;
    if (!lo && last->After2 != nullptr) {
      w->After2 = last->After2;
      w->After2->Before2 = w;
    }
    if (!up && last->After1 != nullptr) {
      u->After1 = last->After1;
      u->After1->Before1 = u;
    }
  } else {
    TTrapezoid* e = NewTrapezoid();
    e->UpperSegment = last->UpperSegment;
    e->LowerSegment = last->LowerSegment;
    e->LowPoint = b;
    e->HighPoint = last->HighPoint;
    e->Before1 = u;
    e->Before2 = w;
    u->After1 = e;
    w->After2 = e;
    if (last->After1 != nullptr) {
      e->After1 = last->After1;
      e->After1->Before1 = e;
    }
    if (last->After2 != nullptr) {
      e->After2 = last->After2;
      e->After2->Before2 = e;
    }
    PendingAfter = e;
  }
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::MakeSegmentNode(TSTriaNode* node, TGCLine* s, size_t i) {
  node->Kind = STriaSegmentNode;
  node->Data = s;
  node->Child1 = UpperParts[i] != UpperParts[i - 1] ? NewSink(UpperParts[i]) : UpperParts[i]->Sink;
  node->Child2 = LowerParts[i] != LowerParts[i - 1] ? NewSink(LowerParts[i]) : LowerParts[i]->Sink;
}

// The sinks of the crossed trapezoids are rewritten in place, so that every path that led to a
// crossed trapezoid now leads to its replacement.
template <class TTraits>
void TGenericSeidelTria<TTraits>::UpdateQueryStructure(TGCLine* s) {
  const size_t n = Crossed.size();
  TSTriaNode* x = Crossed[0]->Sink;
  if (PendingBefore != nullptr) {
    x->Kind = STriaPointNode;
    x->Data = Data(s).Left;
    x->Child1 = NewSink(PendingBefore);
    x->Child2 = NewNode();
    x = x->Child2;
  }
  if (n == 1 && PendingAfter != nullptr) {
    x->Kind = STriaPointNode;
    x->Data = Data(s).Right;
    x->Child2 = NewSink(PendingAfter);
    x->Child1 = NewNode();
    x = x->Child1;
  }
  x->Kind = STriaSegmentNode;
  x->Data = s;
  x->Child1 = NewSink(UpperParts[0]);
  x->Child2 = NewSink(LowerParts[0]);
  if (n > 1) {
    for (size_t i = 1; i + 1 < n; ++i) MakeSegmentNode(Crossed[i]->Sink, s, i);
    TSTriaNode* y = Crossed[n - 1]->Sink;
    if (PendingAfter != nullptr) {
      y->Kind = STriaPointNode;
      y->Data = Data(s).Right;
      y->Child2 = NewSink(PendingAfter);
      y->Child1 = NewNode();
      y = y->Child1;
    }
    MakeSegmentNode(y, s, n - 1);
  }
  for (TTrapezoid* t : Crossed) FreeTrapezoid(t);
  UpperParts.clear();
  LowerParts.clear();
  Crossed.clear();
}

template <class TTraits>
TGCLine* TGenericSeidelTria<TTraits>::AddDiagonal(const TPoint* a, const TPoint* b) {
  const int32_t line = Graph->AddLine(a->Index, b->Index, -1);
  return Graph->Lines[line].Line;
}

// A trapezoid made during the stage that took a free index above the current one is visited
// too; it is bounded by its own diagonal and skipped.
template <class TTraits>
void TGenericSeidelTria<TTraits>::AddDiagonals() {
  if (Flags & STriaDiagonalsAdded) return;
  if (!(Flags & STriaTrapezoidated)) Trapezoidate();
  const int32_t count = TrapezoidCount;
  for (int32_t i = 0; i < count; ++i) {
    TTrapezoid* t = Table[i];
    if (t == nullptr || t->UpperSegment == nullptr || t->LowerSegment == nullptr ||
        t->LowPoint == nullptr || t->HighPoint == nullptr)
      continue;
    const TLineData& upper = Data(t->UpperSegment);
    const TLineData& lower = Data(t->LowerSegment);
    if (upper.Left == t->LowPoint && upper.Right == t->HighPoint) continue;
    if (lower.Left == t->LowPoint && lower.Right == t->HighPoint) continue;
    TGCLine* s = AddDiagonal(t->LowPoint, t->HighPoint);
    Crossed.clear();
    Crossed.push_back(t);
    SplitTrapezoids(s);
    UpdateQueryStructure(s);
  }
  Flags |= STriaDiagonalsAdded;
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::ThreadLines() {
  if (!(Flags & STriaTrapezoidated)) Trapezoidate();
}

template <class TTraits>
bool TGenericSeidelTria<TTraits>::FollowChain(const TTrapezoid* t, int32_t count, bool& mirror) {
  std::vector<TGCLine*>& chain = Chain;
  if (t == nullptr || t->UpperSegment == nullptr || t->LowerSegment == nullptr) return false;
  if (t->LowPoint == nullptr || Data(t->UpperSegment).Left != t->LowPoint ||
      Data(t->LowerSegment).Left != t->LowPoint)
    return false;
  // The base is the single segment of one side; the chain follows the other side's lane.
  if (t->After1 != nullptr) {
    mirror = false;
    chain.assign({t->UpperSegment, t->LowerSegment});
  } else if (t->After2 != nullptr) {
    mirror = true;
    chain.assign({t->LowerSegment, t->UpperSegment});
  } else {
    return false;
  }
  // A pocket of the outer face that opens further on runs into trapezoids without the chain
  // side's segment or without a high point: such a walk ends there and gives nothing.
  const TTrapezoid* e = t;
  for (;;) {
    const TTrapezoid* next = mirror ? e->After2 : e->After1;
    if (next == nullptr) break;
    TGCLine* side = mirror ? next->UpperSegment : next->LowerSegment;
    if (side == nullptr || static_cast<int32_t>(chain.size()) > count) return false;
    chain.push_back(side);
    e = next;
  }
  if (e->HighPoint == nullptr) return false;
  const TGCLine* chainSide = mirror ? e->UpperSegment : e->LowerSegment;
  return Data(chain[0]).Right == e->HighPoint && Data(chainSide).Right == e->HighPoint;
}

template <class TTraits>
void TGenericSeidelTria<TTraits>::Triangulate() {
  if (Flags & STriaTriangulated) return;
  if (!(Flags & STriaDiagonalsAdded)) AddDiagonals();
  const int32_t count = TrapezoidCount;
  const std::vector<TGCLine*>& chain = Chain;
  for (int32_t i = 0; i < count; ++i) {
    bool mirror;
    if (!FollowChain(Table[i], count, mirror)) continue;
    if (chain.size() == 3)
      EmitTriangle(chain[0], chain[2], chain[1], mirror);
    else
      TriangulateMountain(chain, mirror);
  }
  Flags |= STriaTriangulated;
}

// chain[0] is the base, chain[1..k] the other side from the base's low point to its high point.
template <class TTraits>
void TGenericSeidelTria<TTraits>::TriangulateMountain(const std::vector<TGCLine*>& chain,
                                                      bool mirror) {
  const size_t k = chain.size() - 1;
  Stack.clear();
  Stack.push_back(chain[1]);
  for (size_t i = 2; i < k; ++i) {
    TGCLine* cur = chain[i];
    while (!Stack.empty()) {
      TGCLine* top = Stack.back();
      const int32_t side = PointLineSide(Data(cur).Right, top);
      const bool ear = mirror ? side < 0 : side > 0;
      if (!ear) break;
      TGCLine* d = AddDiagonal(Data(top).Left, Data(cur).Right);
      EmitTriangle(d, cur, top, mirror);
      cur = d;
      Stack.pop_back();
    }
    Stack.push_back(cur);
  }
  TGCLine* cur = chain[k];
  while (Stack.size() > 1) {
    TGCLine* s = Stack.back();
    Stack.pop_back();
    TGCLine* d = AddDiagonal(Data(s).Left, Data(cur).Right);
    EmitTriangle(d, cur, s, mirror);
    cur = d;
  }
  EmitTriangle(chain[0], cur, Stack.back(), mirror);
  Stack.clear();
}

// Stored as (s1, s3, s2) unless mirrored, so that the corners s1/s2, s2/s3, s3/s1 of every
// triangle run counter-clockwise.
template <class TTraits>
int32_t TGenericSeidelTria<TTraits>::EmitTriangle(const TGCLine* s1, const TGCLine* s2,
                                                  const TGCLine* s3, bool mirror) {
  if (mirror) return Graph->AddTriangle(s1->Index, s2->Index, s3->Index);
  return Graph->AddTriangle(s1->Index, s3->Index, s2->Index);
}
