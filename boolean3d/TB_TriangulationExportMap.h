// The description of a boolean result before it is written: output edges between triangulation
// points, output faces over triangulation edges, and which output edge a face uses at each of
// its edges (two faces joined at an edge share one).
#pragma once

#include "boolean3d/TB_SpareBlocks.h"
#include "boolean3d/TB_UnsetVector.h"
#include "foundation/ParallelParts.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TTB_Triangulation;

struct TTB_ExportEdge {
  int32_t A, B;
};

struct TTB_ExportFace {
  int32_t Face;
  // Triangulation edge ids in the order that gives the output orientation.
  int32_t Edges[3];
  int32_t Tag;
};

class TTB_TriangulationExportMap {
public:
  // For the faces of this triangulation; it must not gain faces while the map lives.
  explicit TTB_TriangulationExportMap(const TTB_Triangulation& triangulation);

  // Room for that many faces and edges, when known beforehand (none asked for where 0).
  void Reserve(int32_t faces, int32_t edges);
  // The mappings parked in those spares, for the map's output edges and the faces' output edges
  // to take as they are made (the smallest that holds each table), instead of fresh memory.
  void TakeSpares(TTB_SpareBlocks& spares) { spares.GiveTo(Spares); }
  // Unmaps the mappings taken and not used.
  void ReleaseSpares() { Spares.Release(); }
  // Only the faces whose entry is true hold output edges (the others are in no output), which
  // takes room for those alone; before any output edge is set.
  void LimitToFaces(const std::vector<bool>& faces);
  // The same for the faces where selected(face) holds, asked on up to `threads` threads.
  void LimitToFaces(const std::function<bool(int32_t)>& selected, int32_t threads);
  // The same for the faces whose bit is set in these words (face f at bit f % 64 of word f / 64),
  // read as they are; bits past the last face do not count.
  void LimitToFaceBits(const std::vector<uint64_t>& bits);
  // How many faces the map is limited to.
  int32_t GetLimitedCount() const { return LimitedCount; }
  int32_t AddEdge(int32_t a, int32_t b);
  // Appends `count` output edges, left unset until SetEdge gives their ends, and makes room for
  // the faces' output edges (on up to `threads` threads): then SetEdge and SetFaceEdge may run
  // on several threads, each edge and each face's edge set by one. Returns the first new edge.
  int32_t AddEdges(int32_t count, int32_t threads = 1);
  void SetEdge(int32_t index, int32_t a, int32_t b) { Edges[index] = {a, b}; }
  void AddFace(int32_t face, int32_t e0, int32_t e1, int32_t e2, int32_t tag);
  // Adds every face the map is limited to (every face when it is not limited), in face order,
  // over its own edges 0, 1, 2, or 1, 0, 2 where flipped(face) holds, tag 0: as AddFace one by
  // one would, on up to `threads` threads.
  void AddOwnFaces(const std::function<bool(int32_t)>& flipped, int32_t threads);
  // Raises "double edge not found!" when the edge is not one of the face's.
  void SetFaceEdge(int32_t edge, int32_t face, int32_t exportEdge);
  // Raises "double edge not found!" when the pair was never set.
  int32_t GetFaceEdge(int32_t edge, int32_t face) const;
  int32_t GetEdgeCount() const { return static_cast<int32_t>(Edges.size()); }
  const TTB_ExportEdge& GetEdge(int32_t index) const { return Edges[index]; }
  // For a map limited to faces, once its edges are added: calls fill(face, outputEdges) for
  // every face it is limited to, on up to `threads` threads, to set the face's output edges at
  // its own edges 0, 1 and 2, for a writer that knows them all at once.
  template <class F>
  void FillFaceEdges(int32_t threads, F&& fill);
  // FillFaceEdges and then AddOwnFaces with flipped(face), in one pass over the faces.
  template <class Flipped, class F>
  void FillFaceEdgesAddingOwnFaces(int32_t threads, Flipped&& flipped, F&& fill);
  // Frees the output edges, for a writer that has written them: GetEdge must not be asked
  // afterwards.
  void ReleaseEdges() { TTB_SpareTable<TTB_ExportEdge>().swap(Edges); }
  int32_t GetFaceCount() const { return static_cast<int32_t>(FaceCodes.size()); }
  TTB_ExportFace GetFace(int32_t index) const;
  // The output edges of the face at that place, in its order: GetFaceEdge of GetFace's edges,
  // without reading the triangulation where the face is one of its own over its own edges.
  void GetFaceEdges(int32_t index, int32_t edges[3]) const;
  // GetFace's tag, likewise.
  int32_t GetFaceTag(int32_t index) const {
    return (FaceCodes[index] & 7) == UnusualCode ? GetFace(index).Tag : 0;
  }
  // How many faces are kept whole (not in the four-byte form).
  int32_t GetWholeFaceCount() const { return static_cast<int32_t>(Unusual.size()); }

  // Which face each output edge takes first, for a writer that links faces to edges on several
  // threads. Linking the faces in order puts an edge's first face in its Face1 and its last in
  // its Face2. Once limited, a pairing that knows the faces of every edge marks the second of
  // two faces at an edge, and every face at an edge whose faces it pairs by angle (marked to be
  // linked one by one, in face order); then, with the faces added by AddOwnFaces, the map knows
  // the order. The marks are set on up to `threads` threads.
  void PrepareLinkOrder(int32_t threads);
  void MarkSecondAtEdge(int32_t face, int32_t edge) { MarkAtEdge(face, edge, 0); }
  void MarkInOrderAtEdge(int32_t face, int32_t edge) { MarkAtEdge(face, edge, 3); }
  bool KnowsLinkOrder() const {
    return Limited && !LinkCodes.empty() && Unusual.empty() &&
           FaceCodes.size() == static_cast<size_t>(LimitedCount);
  }
  // For the face at that place, in its edges' order: bit k of second set where it is the second
  // face of its k-th output edge, of inOrder where it is to be linked in face order there.
  void GetFaceLinkOrder(int32_t index, uint8_t& second, uint8_t& inOrder) const;

private:
  // Where the face's slots hold the edge: 3 face + the edge's place in the face, or -1.
  int32_t Slot(int32_t edge, int32_t face) const;
  // Where the face's slots start: 3 face, or 3 k for the k-th face the map is limited to.
  size_t FirstSlot(int32_t face) const {
    if (!Limited) return 3 * static_cast<size_t>(face);
    const uint64_t word = FaceBits[static_cast<size_t>(face) >> 6];
    return 3 * static_cast<size_t>(SlotsBefore[static_cast<size_t>(face) >> 6] +
                                   std::popcount(word & ((uint64_t{1} << (face & 63)) - 1)));
  }
  void PrepareFaceEdges(int32_t threads = 1);
  // The four-byte code of the face over its own edges 0, 1, 2, or 1, 0, 2 where flipped.
  uint32_t OwnFaceCode(int32_t face, bool flipped) const;
  // Whether AddOwnFaces codes every face in place, on several threads.
  bool AddsOwnFacesInPlace() const;
  // Sets the own limit of the faces in FaceBits.
  void CountLimitedFaces();
  // Sets bit shift + k of the face's link code at each of its own edges k that is the edge.
  void MarkAtEdge(int32_t face, int32_t edge, int32_t shift);

  const TTB_Triangulation& Triangulation;
  // Mappings handed over by TakeSpares; the tables freed go to the system.
  TTB_SpareBlocks Spares;
  // Per face and per place of its edges the output edge, -1 while unset: three numbers a face
  // where a table keyed by (edge, face) would take several times that. Made at the first set.
  TTB_SpareTable<int32_t> FaceEdges{TTB_SpareAllocator<int32_t>(&Spares)};
  // Once limited, the k-th face holding output edges has its three at 3 k: k is SlotsBefore of
  // its word of FaceBits plus the bits set below it there.
  bool Limited = false;
  int32_t LimitedCount = 0;
  std::vector<uint64_t> FaceBits;
  std::vector<int32_t> SlotsBefore;
  TTB_SpareTable<TTB_ExportEdge> Edges{TTB_SpareAllocator<TTB_ExportEdge>(&Spares)};
  // An output face is nearly always a face of the triangulation with its own edges in some
  // order and tag 0: four bytes, the face id times 8 plus the order's number. Any other record
  // is coded 7 and kept whole in Unusual, by its place.
  TTB_SpareTable<uint32_t> FaceCodes{TTB_SpareAllocator<uint32_t>(&Spares)};
  static constexpr uint32_t UnusualCode = 7;
  std::vector<std::pair<int32_t, TTB_ExportFace>> Unusual;
  // Per face of the triangulation: bits 0-2 second at its own edge k, bits 3-5 linked in order
  // there. Set with atomic operations where marked on several threads.
  TTB_SpareTable<uint8_t> LinkCodes{TTB_SpareAllocator<uint8_t>(&Spares)};
  bool LinkMarksShared = false;
};

template <class F>
void TTB_TriangulationExportMap::FillFaceEdges(int32_t threads, F&& fill) {
  PrepareFaceEdges(threads);
  parallelparts::ForEachRange(
      FaceBits.size(), 256, static_cast<size_t>(std::max(threads, 1)), [&](size_t begin, size_t end) {
        for (size_t w = begin; w < end; ++w) {
          int32_t* slots = FaceEdges.data() + 3 * static_cast<size_t>(SlotsBefore[w]);
          for (uint64_t bits = FaceBits[w]; bits != 0; bits &= bits - 1, slots += 3)
            fill(static_cast<int32_t>(64 * w + static_cast<size_t>(std::countr_zero(bits))), slots);
        }
      });
}

template <class Flipped, class F>
void TTB_TriangulationExportMap::FillFaceEdgesAddingOwnFaces(int32_t threads, Flipped&& flipped,
                                                            F&& fill) {
  if (!AddsOwnFacesInPlace()) {
    FillFaceEdges(threads, fill);
    AddOwnFaces(flipped, threads);
    return;
  }
  PrepareFaceEdges(threads);
  const size_t base = FaceCodes.size();
  FaceCodes.resize(base + static_cast<size_t>(LimitedCount));
  parallelparts::ForEachRange(
      FaceBits.size(), 256, static_cast<size_t>(std::max(threads, 1)), [&](size_t begin, size_t end) {
        for (size_t w = begin; w < end; ++w) {
          int32_t* slots = FaceEdges.data() + 3 * static_cast<size_t>(SlotsBefore[w]);
          uint32_t* codes = FaceCodes.data() + base + static_cast<size_t>(SlotsBefore[w]);
          for (uint64_t bits = FaceBits[w]; bits != 0; bits &= bits - 1, slots += 3) {
            const auto face = static_cast<int32_t>(64 * w + static_cast<size_t>(std::countr_zero(bits)));
            fill(face, slots);
            *codes++ = OwnFaceCode(face, flipped(face));
          }
        }
      });
}
