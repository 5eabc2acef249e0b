// Coverage of a plane's graph triangles by the input triangles.
#include "boolean3d/TB_PlanarTriangulationLookup.h"

#include "boolean3d/TB_Predicates.h"

#include <algorithm>

// Entries past the used count are taken up again before the deque grows, so a pointer from before
// Clear may come to stand for another line.
TTB_PlanarTriangulationLookup::TLineEntry* TTB_PlanarTriangulationLookup::AddLine(int32_t line) {
  if (LinesUsed == LineEntries.size()) LineEntries.emplace_back();
  TLineEntry& e = LineEntries[LinesUsed++];
  e.Line = line;
  e.Values.clear();
  // Slots left from an earlier plane would count as taken and make AddTriangle raise code 21.
  e.Triangles[0] = e.Triangles[1] = nullptr;
  return &e;
}

TTB_PlanarTriangulationLookup::TTriangleEntry*
TTB_PlanarTriangulationLookup::AddTriangle(TLineEntry* a, TLineEntry* b, TLineEntry* c) {
  if (TrianglesUsed == TriangleEntries.size()) TriangleEntries.emplace_back();
  TTriangleEntry& t = TriangleEntries[TrianglesUsed++];
  t.Values.clear();
  t.Visited = false;
  t.Lines[0] = a;
  t.Lines[1] = b;
  t.Lines[2] = c;
  for (TLineEntry* line : t.Lines) {
    if (line->Triangles[0] == nullptr)
      line->Triangles[0] = &t;
    else if (line->Triangles[1] == nullptr)
      line->Triangles[1] = &t;
    else
      throw ETBException(21);
  }
  return &t;
}

// A depth-first walk over shared lines. The seed's values and the lines' values must be in place
// first; triangles the walk does not reach keep the values they had.
void TTB_PlanarTriangulationLookup::Propagate(TTriangleEntry* seed) {
  for (size_t i = 0; i < TrianglesUsed; ++i) TriangleEntries[i].Visited = false;
  std::vector<TTriangleEntry*>& stack = Stack;
  stack.assign(1, seed);
  while (!stack.empty()) {
    TTriangleEntry* t = stack.back();
    stack.pop_back();
    t->Visited = true;
    for (TLineEntry* line : t->Lines) {
      TTriangleEntry* m = line->Triangles[0] == t ? line->Triangles[1] : line->Triangles[0];
      if (m == nullptr || m->Visited) continue;
      CrossLine(m, t, line);
      // Marked when pushed, not only when popped, so that a second line leading to m neither works
      // out its values again nor pushes it twice.
      m->Visited = true;
      stack.push_back(m);
    }
  }
}

// The symmetric difference of the two lists: t with 3, 5 and a line with 5, 8 give m 3, 8. m must
// not be t, as its list is emptied before t's is read.
void TTB_PlanarTriangulationLookup::CrossLine(TTriangleEntry* m, const TTriangleEntry* t,
                                              const TLineEntry* line) {
  const auto contains = [](const std::vector<int32_t>& list, int32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  m->Values.clear();
  for (int32_t v : t->Values)
    if (!contains(line->Values, v)) m->Values.push_back(v);
  for (int32_t v : line->Values)
    if (!contains(t->Values, v)) m->Values.push_back(v);
}

int32_t TTB_PlanarTriangulationLookup::GetMaxValue(const TTriangleEntry* t) {
  return t->Values.empty() ? -1 : *std::max_element(t->Values.begin(), t->Values.end());
}
