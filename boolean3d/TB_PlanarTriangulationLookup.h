// Which input triangles cover each triangle of a plane's graph: the lines carry the input
// triangles whose edges run along them, and crossing a line from one graph triangle into its
// neighbour enters or leaves exactly those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class TTB_PlanarTriangulationLookup {
public:
  struct TTriangleEntry;
  struct TLineEntry {
    int32_t Line;
    std::vector<int32_t> Values;
    TTriangleEntry* Triangles[2] = {nullptr, nullptr};
  };
  struct TTriangleEntry {
    TLineEntry* Lines[3];
    std::vector<int32_t> Values;
    bool Visited = false;
  };

  // Empties the lookup for the next plane, keeping its entries and their lists' room.
  void Clear() { LinesUsed = TrianglesUsed = 0; }
  TLineEntry* AddLine(int32_t line);
  // Each line takes the triangle in its first free slot; a third triangle raises code 21.
  TTriangleEntry* AddTriangle(TLineEntry* a, TLineEntry* b, TLineEntry* c);
  void AddLineValue(TLineEntry* line, int32_t value) { line->Values.push_back(value); }
  void AddTriangleValue(TTriangleEntry* t, int32_t value) { t->Values.push_back(value); }
  // Gives every triangle reachable from the seed its values, crossing one line at a time.
  void Propagate(TTriangleEntry* seed);
  // m's values: t's values not on the shared line, then the line's values not in t.
  static void CrossLine(TTriangleEntry* m, const TTriangleEntry* t, const TLineEntry* line);
  int32_t GetTriangleCount() const { return static_cast<int32_t>(TrianglesUsed); }
  TTriangleEntry* GetTriangle(int32_t index) { return &TriangleEntries[index]; }
  TLineEntry* GetLine(int32_t index) { return &LineEntries[index]; }
  static bool IsCovered(const TTriangleEntry* t) { return !t->Values.empty(); }
  // -1 when empty.
  static int32_t GetMaxValue(const TTriangleEntry* t);

private:
  // Entries never move; those from the used counts on are kept for later planes.
  std::deque<TLineEntry> LineEntries;
  std::deque<TTriangleEntry> TriangleEntries;
  size_t LinesUsed = 0, TrianglesUsed = 0;
  std::vector<TTriangleEntry*> Stack;
};
