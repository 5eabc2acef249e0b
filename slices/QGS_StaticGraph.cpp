// Compressed adjacency graphs with repeatable searches for longest paths.
#include "slices/QGS_StaticGraph.h"

#include <algorithm>

// Packs directed edge records into one slot array grouped by start vertex, and searches it for the
// ends of long paths. Vertices and slots carry state characters whose meanings are held in
// members, so a search can reuse the marks of the one before it. Prepare sets these meanings and
// drops what has been removed; FindNextPathEnd then returns a path end, and StepBack follows the
// parents the last search left. The weighted graph keeps this layout but spreads by edge weight
// instead of edge count.
TStaticGraph::TStaticGraph(int32_t vertexCount, int32_t slotCount,
                           const std::vector<TSimpleEdge>& edges)
    : N(vertexCount),
      M(slotCount),
      First(static_cast<size_t>(vertexCount) + 1, 0),
      Target(static_cast<size_t>(slotCount), -1),
      EdgeId(static_cast<size_t>(slotCount), -1),
      VertexState(static_cast<size_t>(vertexCount), '0'),
      SlotState(static_cast<size_t>(slotCount), '0'),
      Parent(static_cast<size_t>(vertexCount), -1) {
  Frontier.reserve(static_cast<size_t>(vertexCount));
  NextFrontier.reserve(static_cast<size_t>(vertexCount));
  const size_t records = std::min(edges.size(), static_cast<size_t>(slotCount));
  for (size_t i = 0; i < records; ++i) ++First[static_cast<size_t>(edges[i].First) + 1];
  for (int32_t v = 0; v < N; ++v) First[v + 1] += First[v];
  // Each record goes before the earlier ones of its vertex, as when pushed onto a list.
  std::vector<int32_t> fill(First.begin() + 1, First.end());
  // Records starting at vertices 0, 1, 0 give First 0, 2, 3, so fill begins at 2, 3 and the
  // records land in slots 1, 2 and 0.
  for (size_t i = 0; i < records; ++i) {
    const int32_t slot = --fill[static_cast<size_t>(edges[i].First)];
    Target[static_cast<size_t>(slot)] = edges[i].Second;
    EdgeId[static_cast<size_t>(slot)] = edges[i].Id;
  }
}

// Parallel edges share a target; the lowest slot wins, which is the one recorded last.
int32_t TStaticGraph::FindSlot(int32_t vertex, int32_t target) const {
  for (int32_t s = FirstSlot(vertex); s <= LastSlot(vertex); ++s)
    if (Target[static_cast<size_t>(s)] == target) return s;
  return -1;
}

// Counts a slot in any state but spent or removed, so one given another state through StepBack
// still counts here, though not in ActiveSlotCount.
int32_t TStaticGraph::ActiveDegree(int32_t vertex) const {
  int32_t degree = 0;
  for (int32_t s = FirstSlot(vertex); s <= LastSlot(vertex); ++s) {
    const char state = SlotState[static_cast<size_t>(s)];
    if (state != SlotSpent && state != Removed) ++degree;
  }
  return degree;
}

int32_t TStaticGraph::ActiveSlotCount(int32_t vertex) const {
  int32_t count = 0;
  for (int32_t s = FirstSlot(vertex); s <= LastSlot(vertex); ++s)
    if (SlotState[static_cast<size_t>(s)] == SlotActive) ++count;
  return count;
}

// Moves one step from a path end towards the start of the last search, and returns -1 there. Both
// directions of the edge get the slot state, but the vertex state goes to the parent alone, so the
// vertex a walk begins with keeps its own.
int32_t TStaticGraph::StepBack(int32_t vertex, char vertexState, char slotState) {
  const int32_t parent = Parent[static_cast<size_t>(vertex)];
  if (parent < 0) return -1;
  if (slotState != Unchanged) {
    const int32_t forward = FindSlot(vertex, parent);
    const int32_t backward = FindSlot(parent, vertex);
    if (forward >= 0) SlotState[static_cast<size_t>(forward)] = slotState;
    if (backward >= 0) SlotState[static_cast<size_t>(backward)] = slotState;
  }
  if (vertexState != Unchanged) VertexState[static_cast<size_t>(parent)] = vertexState;
  return parent;
}

// Starts a new round of searches. Removed vertices and slots stay removed, while spent slots
// become active again. Slots are settled before vertices are counted, because a vertex without an
// active slot is removed as well. Returns false when no vertex is left.
bool TStaticGraph::Prepare() {
  VertexUnvisited = '0';
  VertexVisited = 'd';
  SlotActive = '0';
  SlotSpent = 'd';
  Cursor = 0;
  for (int32_t v = 0; v < N; ++v) {
    if (VertexState[static_cast<size_t>(v)] == Removed)
      std::fill(SlotState.begin() + FirstSlot(v), SlotState.begin() + LastSlot(v) + 1, Removed);
    else
      VertexState[static_cast<size_t>(v)] = '0';
  }
  for (int32_t s = 0; s < M; ++s) {
    char& state = SlotState[static_cast<size_t>(s)];
    if (state == Removed) continue;
    state = VertexState[static_cast<size_t>(Target[static_cast<size_t>(s)])] == Removed ? Removed
                                                                                       : '0';
  }
  bool remains = false;
  for (int32_t v = 0; v < N; ++v) {
    char& state = VertexState[static_cast<size_t>(v)];
    if (state != Removed && ActiveSlotCount(v) == 0) state = Removed;
    if (state != Removed) remains = true;
  }
  return remains;
}

// Unlike Prepare, this removes nothing and keeps the current meanings of the characters.
void TStaticGraph::ClearMarks() {
  Cursor = 0;
  for (char& state : VertexState)
    if (state == VertexVisited) state = VertexUnvisited;
  for (char& state : SlotState)
    if (state == SlotSpent) state = SlotActive;
}

// Breadth-first by levels: returns the first vertex of the last level, or start itself if nothing
// can be reached. Marking a vertex when it is queued keeps it from being queued twice.
int32_t TStaticGraph::SearchFrom(int32_t start) {
  Frontier.clear();
  Frontier.push_back(start);
  VertexState[static_cast<size_t>(start)] = VertexVisited;
  Parent[static_cast<size_t>(start)] = -1;
  for (;;) {
    NextFrontier.clear();
    for (const int32_t v : Frontier) {
      for (int32_t s = FirstSlot(v); s <= LastSlot(v); ++s) {
        if (SlotState[static_cast<size_t>(s)] != SlotActive) continue;
        const int32_t t = Target[static_cast<size_t>(s)];
        if (VertexState[static_cast<size_t>(t)] != VertexUnvisited) continue;
        VertexState[static_cast<size_t>(t)] = VertexVisited;
        Parent[static_cast<size_t>(t)] = v;
        NextFrontier.push_back(t);
      }
    }
    if (NextFrontier.empty()) return Frontier.front();
    Frontier.swap(NextFrontier);
  }
}

int32_t TStaticGraph::FindNextPathEnd() {
  int32_t start = -1;
  // Branching vertices first; then the rest, with the cursor pushed past n so that later calls
  // skip the first scan and continue the second.
  for (int32_t v = Cursor; v < N; ++v) {
    if (VertexState[static_cast<size_t>(v)] == VertexUnvisited && ActiveDegree(v) > 2) {
      start = v;
      Cursor = v + 1;
      break;
    }
  }
  if (start < 0) {
    if (N <= 0) return -1;
    for (int32_t v = Cursor % N; v < N; ++v) {
      if (VertexState[static_cast<size_t>(v)] == VertexUnvisited && ActiveDegree(v) <= 2) {
        start = v;
        // With N 5 and v 2 the cursor becomes 8: the next call skips the first scan, and 8 % 5
        // resumes the second at 3.
        Cursor = v + N + 1;
        break;
      }
    }
    if (start < 0) return -1;
  }
  // On the chain 0-1-2-3 with start 1, the searches end at 3, 0 and 3. Each one marks what it
  // reaches, so the marks must change roles before the next can enter those vertices. The parents
  // of the last search lead from the result back to v.
  const int32_t u = SearchFrom(start);
  SwapMarks();
  const int32_t v = SearchFrom(u);
  SwapMarks();
  return SearchFrom(v);
}

std::vector<TSimpleEdge> TStaticWeightedGraph::Simple(const std::vector<TWeightedEdge>& edges) {
  std::vector<TSimpleEdge> simple;
  simple.reserve(edges.size());
  for (const TWeightedEdge& e : edges) simple.push_back({e.Id, e.First, e.Second});
  return simple;
}

TStaticWeightedGraph::TStaticWeightedGraph(int32_t vertexCount, int32_t slotCount,
                                           const std::vector<TWeightedEdge>& edges)
    : TStaticGraph(vertexCount, slotCount, Simple(edges)),
      Weight(static_cast<size_t>(slotCount), 0),
      Remaining(static_cast<size_t>(slotCount), -1) {
  // Slots of a vertex are in reverse record order: walk the records the same way.
  std::vector<int32_t> fill(First.begin() + 1, First.end());
  const size_t records = std::min(edges.size(), static_cast<size_t>(slotCount));
  for (size_t i = 0; i < records; ++i)
    Weight[static_cast<size_t>(--fill[static_cast<size_t>(edges[i].First)])] = edges[i].Weight;
}

// Starts the vertex's outgoing slots; -1 means nothing is travelling along a slot. The vertices
// reached in the same round must be marked beforehand, or slots between them would start too.
void TStaticWeightedGraph::Join(int32_t vertex) {
  for (int32_t s = FirstSlot(vertex); s <= LastSlot(vertex); ++s) {
    const bool pending =
        SlotState[static_cast<size_t>(s)] == SlotActive &&
        VertexState[static_cast<size_t>(Target[static_cast<size_t>(s)])] == VertexUnvisited;
    Remaining[static_cast<size_t>(s)] = pending ? Weight[static_cast<size_t>(s)] : -1;
  }
  Frontier.push_back(vertex);
}

// Lets all running slots advance together by the shortest remaining length. With weights 3 and 5
// at the start, the first round takes 3, reaches one vertex and leaves 2 on the other slot.
// Lengths above 1e6 merely take more rounds. Returns the vertex that leaves the frontier last.
int32_t TStaticWeightedGraph::WaveFrom(int32_t start) {
  Frontier.clear();
  VertexState[static_cast<size_t>(start)] = VertexVisited;
  Parent[static_cast<size_t>(start)] = -1;
  Join(start);
  int32_t last = start;
  while (!Frontier.empty()) {
    double step = 1e6;
    for (const int32_t v : Frontier)
      for (int32_t s = FirstSlot(v); s <= LastSlot(v); ++s)
        if (Remaining[static_cast<size_t>(s)] >= 0)
          step = std::min(step, Remaining[static_cast<size_t>(s)]);
    NextFrontier.clear();
    for (const int32_t v : Frontier) {
      for (int32_t s = FirstSlot(v); s <= LastSlot(v); ++s) {
        double& remaining = Remaining[static_cast<size_t>(s)];
        if (remaining < 0) continue;
        remaining -= step;
        // The tolerance lets slots that differ by rounding alone arrive in the same round.
        if (remaining >= 0.001) continue;
        remaining = -1;
        const int32_t t = Target[static_cast<size_t>(s)];
        if (VertexState[static_cast<size_t>(t)] != VertexUnvisited) continue;
        VertexState[static_cast<size_t>(t)] = VertexVisited;
        Parent[static_cast<size_t>(t)] = v;
        NextFrontier.push_back(t);
      }
    }
    for (const int32_t t : NextFrontier) Join(t);
    for (size_t i = 0; i < Frontier.size();) {
      const int32_t v = Frontier[i];
      bool pending = false;
      for (int32_t s = FirstSlot(v); s <= LastSlot(v) && !pending; ++s)
        pending = Remaining[static_cast<size_t>(s)] >= 0;
      if (pending) {
        ++i;
        continue;
      }
      last = v;
      // The back entry moves into this place, so i stays put to test it next.
      Frontier[i] = Frontier.back();
      Frontier.pop_back();
    }
  }
  return last;
}

// Start vertices are chosen by cursor and active slots, without regard to visited marks. The
// parents then lead from the returned end to u.
int32_t TStaticWeightedGraph::FindNextPathEnd() {
  int32_t start = -1;
  for (int32_t v = Cursor; v < N && start < 0; ++v)
    if (ActiveSlotCount(v) > 0) start = v;
  if (start < 0) return -1;
  Cursor = start + 1;
  const int32_t u = WaveFrom(start);
  SwapMarks();
  const int32_t v = WaveFrom(u);
  SwapMarks();
  return v;
}
