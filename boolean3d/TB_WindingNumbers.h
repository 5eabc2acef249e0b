// Winding numbers of the re-triangulated faces: w1 on a face's front (the side of its plane's
// normalised normal), w2 on its back, w2 - w1 being its weight. Components of faces joined at
// edges are finished one at a time from a seed face found by an axis ray, carrying the numbers
// around every edge through the faces ordered by angle. The result is the faces that separate
// winding numbers at most a level from those above it, paired at every edge into a proper
// surface.
#pragma once

#include "boolean3d/TB_SeedFinder.h"
#include "boolean3d/TB_SpareBlocks.h"
#include "boolean3d/TB_Triangulation.h"
#include "boolean3d/TB_UnsetVector.h"
#include "boolean3d/TB_WindingNumberComponent.h"
#include "foundation/CalculationThread.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TProgressHandler;
class TQGM_VirtualMesh;
class TTB_TriangulationExportMap;

struct TTB_WindingRecord {
  int32_t W1;  // front
  int32_t W2;  // back
};

struct TTB_Vector2i {
  int32_t x, y;
};

// The angular order of a and b seen from the reference r: -1 or 1; code 19 where the table
// cannot order them (coinciding directions, or one along the reference).
int32_t TB_AngleCompare(TTB_Vector2i a, TTB_Vector2i b, TTB_Vector2i r);
// The order of the edge's ends along the axis: -1 where A comes first, 0 where they are level,
// 1 where B does; exact, and worked out exactly only where their rounded coordinates lie within
// two grid units.
int32_t TB_CompareEdgeEnds(const TTB_Triangulation& triangulation, const TTB_TriangulationEdge& e,
                           int32_t axis);
// True when the face's corner cycle holds the point of id a followed by that of id b.
bool TB_FaceRunsAlongEdge(const TTB_Triangulation& triangulation,
                          const TTB_TriangulationTriangle& face, int32_t a, int32_t b);

// For every edge, the faces containing it, from the highest face id down. This and the other
// per-face and per-edge tables of the winding numbers are on large pages: the stages before
// hand their memory back to the system, and fresh small pages would cost a fault each.
class TTB_TriangulationTopology {
public:
  // On up to `threads` threads, in parts of about `grain` faces, where there are at least two
  // parts; the lists are the same for any number of threads. The table of the pairs comes from
  // and goes to the spares, where given.
  explicit TTB_TriangulationTopology(const TTB_Triangulation& triangulation, int32_t threads = 1,
                                     int32_t grain = 4096, TTB_SpareBlocks* spares = nullptr);
  // From the highest face id down.
  std::span<const int32_t> GetFaces(int32_t edge) const {
    const int32_t* const pair = Pairs.data() + 2 * static_cast<size_t>(edge);
    if (pair[1] >= 0) return {pair, 2};
    if (pair[1] == -1) return {pair, pair[0] >= 0 ? size_t{1} : size_t{0}};
    return {More.data() + pair[0], static_cast<size_t>(-pair[1])};
  }

private:
  // Nearly every edge has two faces: those sit in the edge's own pair of entries, the higher
  // first. Of an edge with one the second entry is -1, of an edge with none both are. An edge of
  // n > 2 faces has the place of its list in More and -n. Two numbers an edge, where a list of
  // all with a start for every edge would take three.
  TTB_SpareTable<int32_t> Pairs;
  std::vector<int32_t> More;
};

enum class TTB_Side : uint8_t { Front, Back };

inline TTB_Side TB_Opposite(TTB_Side s) {
  return s == TTB_Side::Front ? TTB_Side::Back : TTB_Side::Front;
}

struct TTB_NextFace {
  int32_t Face;
  // The side of that face that looks into the wedge.
  TTB_Side Facing;
};

class TTB_WindingNumbers {
public:
  // The edge topology is made on up to `threads` threads. It, the numbers and the components'
  // table are made when first needed: Compute finds the first seed before any of them.
  explicit TTB_WindingNumbers(TTB_Triangulation& triangulation, int32_t threads = 1);
  // The threads of the edge topology and of the export's pairing.
  int32_t GetThreads() const { return Threads; }
  virtual ~TTB_WindingNumbers() = default;
  TTB_WindingNumbers(const TTB_WindingNumbers&) = delete;
  TTB_WindingNumbers& operator=(const TTB_WindingNumbers&) = delete;

  // Raises ECalculationTerminated when the cancel query answers true; it is asked before the
  // first component and after every hundredth.
  void Compute(TProgressHandler* progress, const TCancelQuery& cancel);
  // Called by Compute once, as soon as the last seed is found, before that component's numbers
  // are carried over: from then on nothing reads the seed finder or, through it, the scene's
  // triangles and vertices, which can go before the propagation's tables come on top. Where the
  // faces are found to form one piece, that is before the components and the numbers are made
  // (on several threads the edge topology is made beside the seed search).
  void SetSeedsDoneHook(std::function<void()> hook) { SeedsDone = std::move(hook); }
  // Where the faces are checked for forming one piece on several threads, each thread's range
  // starts at most this many regions (as many as fit unless set smaller); the faces a range
  // then leaves are reached afterwards.
  void SetRegionsPerRange(size_t regions) { RegionsPerRange = std::max<size_t>(regions, 1); }
  // Zero before any number is set.
  TTB_WindingRecord GetWindings(int32_t face) const {
    return Windings.empty() ? TTB_WindingRecord{} : Windings[face];
  }
  void SetWindings(int32_t face, int32_t w1, int32_t w2) {
    MakeNumbers();
    Windings[face] = {w1, w2};
  }
  int32_t GetWeight(int32_t face) const { return Triangulation.GetTriangle(face)->Weight; }
  const TTB_WindingNumberComponentList& GetComponents() const { return Components; }
  // Frees the components, a number per face, once Compute is done: the export map and the
  // windings do without them, and the map's tables come on top of the windings'. GetComponents
  // then lists none.
  void ReleaseComponents() { Components = TTB_WindingNumberComponentList(0); }

  virtual void BuildComponents() = 0;
  virtual TTB_Seed FindSeed(int32_t seedFace) = 0;
  virtual void PropagateAcrossEdge(int32_t edge, int32_t face) = 0;
  virtual TTB_NextFace NextAroundEdge(int32_t face, int32_t edge, TTB_Side side) = 0;
  virtual TTB_NextFace ChooseNext(int32_t face, int32_t edge, TTB_Side side,
                                  const std::vector<int32_t>& candidates) = 0;

protected:
  // Carries the face's numbers over its whole component.
  virtual void PropagateComponent(int32_t face);
  // The edge topology, the numbers and the marks of the propagation, unless made.
  virtual void MakeTables();
  // On several threads, what of the tables takes little memory is made while the first seed is
  // searched and the faces are checked for forming one piece (the check runs on one thread, and
  // the edge topology is made beside it).
  virtual void MakeSmallTables() {}
  void MakeTopology();
  void MakeNumbers();
  // Whether every face is joined to face 0 through shared edges, told without the edge
  // topology; false may also mean that it could not be told at little cost. With at least
  // twice PropagationGrain faces, on the constructor's threads, each taking a range of face ids.
  bool FormsOnePiece() const;

  TTB_Triangulation& Triangulation;
  int32_t Threads;
  // The numbers and the edge topology park their memory here as they go, for the export map's
  // tables to take (before them: they go into it).
  TTB_SpareBlocks Spares;
  size_t PropagationGrain = 65536;
  size_t RegionsPerRange = 65535;
  std::unique_ptr<TTB_TriangulationTopology> Topology;
  TTB_WindingNumberComponentList Components;
  // Set by Compute where the faces form one piece: one component, found with no table.
  bool OnePiece = false;
  // Zero at first, set on the constructor's threads.
  TTB_SpareTable<TTB_WindingRecord> Windings{TTB_SpareAllocator<TTB_WindingRecord>(&Spares)};
  std::vector<bool> Visited;
  std::function<void()> SeedsDone;
};

class TTB_WindingNumbers_Implementation : public TTB_WindingNumbers {
public:
  TTB_WindingNumbers_Implementation(TTB_Triangulation& triangulation, TTB_SeedFinder& seedFinder,
                                    int32_t threads = 1);

  // Where Compute found the faces to form one piece, one component of every face, without a
  // table.
  void BuildComponents() override;
  TTB_Seed FindSeed(int32_t seedFace) override;
  void PropagateAcrossEdge(int32_t edge, int32_t face) override;
  TTB_NextFace NextAroundEdge(int32_t face, int32_t edge, TTB_Side side) override;
  // Code 18 when neither of the first two candidates' planes crosses the face's plane.
  TTB_NextFace ChooseNext(int32_t face, int32_t edge, TTB_Side side,
                          const std::vector<int32_t>& candidates) override;

  // Selected at level L: min(w1, w2) <= L < max(w1, w2); written flipped when w2 < w1.
  bool IsFaceSelected(int32_t face, int32_t level) const;
  bool IsFaceFlipped(int32_t face) const;
  // After Compute: keeps of the numbers only which faces are selected at the level and which
  // are flipped, two bits a face, and frees the numbers and the propagation's marks, so that
  // the export map's tables come on top of far less. The numbers must not be asked or set
  // afterwards, and IsFaceSelected answers for this level alone (it raises for another).
  void KeepSelectionOnly(int32_t level);
  // Add and subtract: level 0.
  void ExportUnion(TQGM_VirtualMesh& mesh, float scale) { ExportAtLevel(mesh, 0, scale); }
  // Intersect of count operands: level count - 1.
  void ExportAtCount(TQGM_VirtualMesh& mesh, int32_t count, float scale) {
    ExportAtLevel(mesh, count - 1, scale);
  }
  // Raises "invalid face in windingnumbers" when pairing meets a face that is not selected.
  void ExportAtLevel(TQGM_VirtualMesh& mesh, int32_t level, float scale);
  // The selected faces and their pairing at every edge, which ExportAtLevel then writes; the
  // map needs nothing of the winding numbers afterwards.
  // The edges are paired on the constructor's threads, in parts of about ExportGrain edges. The
  // edge topology goes once the edges are paired, before the map's tables are made (a later
  // call makes it again).
  void BuildExportMap(TTB_TriangulationExportMap& map, int32_t level);
  // Edges paired together on one thread, 4096 unless set smaller.
  void SetExportGrain(size_t edges) { ExportGrain = std::max<size_t>(edges, 1); }
  // Components of at least twice this many faces are propagated on the constructor's threads,
  // or by sweeps where there is one (65536 unless set smaller); with at least twice this many
  // faces in all, the faces are checked for forming one piece, and the components found, on
  // several threads too.
  void SetPropagationGrain(size_t faces) { PropagationGrain = std::max<size_t>(faces, 1); }
  // Components propagated on several threads or by sweeps whose numbers did not hold at every
  // edge, and which were therefore propagated again one face at a time.
  int32_t GetSerialFallbacks() const { return SerialFallbacks; }

protected:
  void MakeTables() override;
  // RunsForward, a byte a face.
  void MakeSmallTables() override;
  // On several threads where the component is large enough: each thread sweeps its own range
  // of face ids, carrying numbers over it from starts of its own (regions, joined where an edge
  // shows how far apart their numbers lie); the ranges' regions are then shifted to agree with
  // the seed. Every edge is walked once; each face it meets must hold the numbers
  // the walk gives, an edge of two faces must give the walking face its numbers back, and an
  // edge of more faces is walked again from each of them as the serial propagation would. Where
  // any edge disagrees the component is propagated serially instead, so the numbers are always
  // those of the serial propagation.
  void PropagateComponent(int32_t face) override;

private:
  // NextAroundEdge with a list of the caller's own, for use on several threads.
  TTB_NextFace NextAround(int32_t face, int32_t edge, TTB_Side side,
                          std::vector<int32_t>& candidates);
  // Walks round the edge from the face with numbers w as PropagateAcrossEdge does, handing
  // every face met and the numbers it gets to onFace, which answers false to stop; false where
  // onFace stopped or the walk did not come back to the face.
  template <class F>
  bool WalkAroundEdge(int32_t edge, int32_t face, TTB_WindingRecord w,
                      std::vector<int32_t>& candidates, F&& onFace);
  // The component's faces, the seed among them with its numbers set. False where the faces'
  // numbers do not hold at some edge, or a walk fails.
  bool PropagateInParallel(int32_t seed, int32_t component);
  // On one thread, for a large component: the faces are taken in id order, forwards and then
  // backwards, each carrying its numbers to the faces at its edges that have none yet, and the
  // few left after the two sweeps from a stack. The re-triangulation numbers the faces plane by
  // plane, so the sweeps read the tables nearly in order where a search from face to face jumps
  // about them. Every edge is checked as PropagateInParallel checks it; false where one
  // disagrees, and the component is then propagated the serial way.
  bool PropagateBySweep(int32_t seed, int32_t component);
  // Whether every walk round these edges, from each of their faces, gives the faces met the
  // numbers they hold and meets every other face of the edge once; stops early once failed is
  // set.
  bool WalksHold(std::span<const int32_t> edges, const std::atomic<bool>& failed);

  int32_t SerialFallbacks = 0;
  // Set by KeepSelectionOnly: a bit per face, by words of 64 faces.
  bool SelectionOnly = false;
  int32_t SelectionLevel = 0;
  std::vector<uint64_t> SelectedBits;
  std::vector<uint64_t> FlippedBits;
  std::vector<int32_t> ComponentSize;
  TTB_SeedFinder& SeedFinder;
  std::vector<bool> EdgeDone;
  size_t ExportGrain = 4096;
  // NextAroundEdge's list, kept to spare an allocation per call.
  std::vector<int32_t> Candidates;
  // Per face, bit k set where the face runs along its edge k from the edge's A to its B; made
  // with the propagation's tables, so that walking round an edge reads no edge ends. Empty
  // before, and after KeepSelectionOnly.
  TTB_LargeTable<uint8_t> RunsForward;
  // Whether the face runs along the edge (one of its own) from A to B.
  bool RunsAlong(int32_t face, int32_t edge, const TTB_TriangulationEdge* e) const;
  int32_t Level = 0;
};
