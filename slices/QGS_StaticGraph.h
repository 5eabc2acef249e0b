// Immutable graphs in compressed adjacency form with per-vertex and per-slot state characters,
// so that breadth-first searches repeat without clearing and extracted paths can be taken out.
// FindNextPathEnd returns, one connected part at a time, the far end of a longest path; the
// skeleton graph peels its centre lines off with it.
#pragma once

#include "foundation/Object.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct TSimpleEdge {
  int32_t Id;
  int32_t First;
  int32_t Second;
};

struct TWeightedEdge {
  int32_t Id;
  double Weight;
  int32_t First;
  int32_t Second;
};

class TStaticGraph : public TObject {
public:
  static constexpr char Removed = 'r';
  static constexpr char Unchanged = 'n';

  // One slot per record, under the record's first vertex, pointing at its second; a vertex's
  // slots are in the reverse order of its records.
  TStaticGraph(int32_t vertexCount, int32_t slotCount, const std::vector<TSimpleEdge>& edges);

  int32_t FirstSlot(int32_t vertex) const { return First[static_cast<size_t>(vertex)]; }
  int32_t LastSlot(int32_t vertex) const { return First[static_cast<size_t>(vertex) + 1] - 1; }
  int32_t FindSlot(int32_t vertex, int32_t target) const;
  // Slots neither spent nor removed.
  int32_t ActiveDegree(int32_t vertex) const;
  int32_t ActiveSlotCount(int32_t vertex) const;
  // The vertex's search parent (-1 at a root); both slots between them get the slot state and
  // the parent the vertex state, each unless it is Unchanged.
  int32_t StepBack(int32_t vertex, char vertexState, char slotState);
  // Resets markers and cursor and removes every vertex without an active slot; true when some
  // vertex remains.
  bool Prepare();
  void ClearMarks();
  // The far end of a longest path of the next connected part, or -1; its parents lead back to
  // the other end.
  virtual int32_t FindNextPathEnd();
  virtual bool IsWeighted() const { return false; }

  int32_t GetVertexCount() const { return N; }
  int32_t GetSlotCount() const { return M; }
  int32_t GetSlotTarget(int32_t slot) const { return Target[static_cast<size_t>(slot)]; }
  int32_t GetSlotEdge(int32_t slot) const { return EdgeId[static_cast<size_t>(slot)]; }
  char GetVertexState(int32_t vertex) const { return VertexState[static_cast<size_t>(vertex)]; }
  char GetSlotState(int32_t slot) const { return SlotState[static_cast<size_t>(slot)]; }
  int32_t GetParent(int32_t vertex) const { return Parent[static_cast<size_t>(vertex)]; }

protected:
  int32_t SearchFrom(int32_t start);
  // The vertices just reached count as unvisited for the next search, with no pass over all.
  void SwapMarks() { std::swap(VertexUnvisited, VertexVisited); }

  int32_t N;
  int32_t M;
  std::vector<int32_t> First;  // N + 1 entries
  std::vector<int32_t> Target;
  std::vector<int32_t> EdgeId;
  std::vector<char> VertexState;
  std::vector<char> SlotState;
  char VertexUnvisited = '0';
  char VertexVisited = 'd';
  char SlotActive = '0';
  char SlotSpent = 'd';
  std::vector<int32_t> Parent;
  std::vector<int32_t> Frontier;
  std::vector<int32_t> NextFrontier;
  int32_t Cursor = 0;
};

class TStaticWeightedGraph : public TStaticGraph {
public:
  TStaticWeightedGraph(int32_t vertexCount, int32_t slotCount,
                       const std::vector<TWeightedEdge>& edges);
  int32_t FindNextPathEnd() override;
  bool IsWeighted() const override { return true; }

private:
  static std::vector<TSimpleEdge> Simple(const std::vector<TWeightedEdge>& edges);
  int32_t WaveFrom(int32_t start);
  void Join(int32_t vertex);

  std::vector<double> Weight;
  std::vector<double> Remaining;  // negative: not pending
};
