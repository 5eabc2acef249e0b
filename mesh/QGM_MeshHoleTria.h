// Triangulation of one hole loop with the least total triangle area, by dynamic programming
// over all ranges of consecutive hole nodes. The repair subsystem turns the triangles into
// faces; nothing here touches the mesh.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/KorvaneException.h"

#include <cstdint>
#include <memory>
#include <vector>

class TConfigHandler;
class TMeshHole;
class TProgressHandler;

// Three positions in the hole's node list, in loop order.
struct TMeshHoleTriple {
  int32_t A, B, C;
};

// Raised instead of starting a triangulation whose tables and running time would be out of
// all proportion (the work grows with the cube of the hole's length, the memory with its
// square).
class EMeshHoleTooLarge : public EKorvane {
public:
  EMeshHoleTooLarge(int32_t edgeCount, int32_t limit);
};

// The largest hole, in edges, that Triangulate accepts: setting "setting_repair" /
// "maxholetriangulationedges". At the default of 3000 the tables take about 54 MB and the
// search some ten seconds.
inline constexpr int32_t MeshHoleTria_DefaultMaxEdges = 3000;
void RegisterMeshHoleTriaDefaults(TConfigHandler& config);

class TMeshHoleTria {
public:
  static constexpr int32_t BlockSize = 50;

  // Takes the edge limit from the settings store.
  TMeshHoleTria();
  ~TMeshHoleTria();
  TMeshHoleTria(const TMeshHoleTria&) = delete;
  TMeshHoleTria& operator=(const TMeshHoleTria&) = delete;

  // Forgets the triangles and frees their blocks; the hole is not owned.
  void SetHole(TMeshHole* hole);
  // Appends the n - 2 triangles of a hole of n >= 3 nodes to the result (which SetHole
  // clears); nothing for fewer nodes. Raises EMeshHoleTooLarge above the edge limit, and
  // ECalculationTerminated when the cancel query answers true. Progress goes through nested
  // intervals of the handler: 20 percent for the triangles of three consecutive nodes, then
  // one interval per span length up to 80 percent.
  void Triangulate(TProgressHandler* progress, const TCancelQuery& cancel);
  int32_t GetTriangleCount() const { return static_cast<int32_t>(Triangles.size()); }
  // Raises "List index out of bounds (<index>)" outside the result.
  TMeshHoleTriple GetTriangle(int32_t index) const;
  int32_t GetMaxEdges() const { return MaxEdges; }

private:
  void AddTriangle(int32_t a, int32_t b, int32_t c);

  TMeshHole* Hole = nullptr;
  std::vector<TMeshHoleTriple*> Triangles;
  // Triples come from blocks of BlockSize that live until SetHole or destruction.
  std::vector<std::unique_ptr<TMeshHoleTriple[]>> TripleBlocks;
  std::vector<TMeshHoleTriple*> FreeTriples;
  int32_t MaxEdges;
};
