// Output edges and faces of a boolean result.
#include "boolean3d/TB_TriangulationExportMap.h"

#include "boolean3d/TB_Triangulation.h"
#include "foundation/KorvaneException.h"
#include "foundation/ParallelParts.h"

#include <algorithm>
#include <atomic>
#include <bit>

// Keeps three linked tables for a boolean's output: edges by index, faces by place, and the output
// edge in each slot of a triangulation face. A limit to chosen faces has to come first, because
// its bit words and running counts decide where every face's slots lie, and setting one drops the
// slots already filled. Edges and slots may then be filled from several threads, while faces are
// appended as small codes that point back into the triangulation. Readers decode a face's code,
// take its edges in the coded order and look up the slots, and a face and edge without an output
// edge raise an exception.
TTB_TriangulationExportMap::TTB_TriangulationExportMap(const TTB_Triangulation& triangulation)
    : Triangulation(triangulation) {
  Spares.SetAccepting(false);
}

namespace {

// The orders of a face's own edges an output face may take, by number.
constexpr int32_t EdgeOrders[6][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0},
                                      {2, 1, 0}, {2, 0, 1}, {0, 2, 1}};

// The first order in which the face's own edges are e0, e1, e2; -1 where none is.
int32_t OwnOrder(const TTB_TriangulationTriangle& t, int32_t e0, int32_t e1, int32_t e2) {
  // The numbers 0 to 5 fit in the low three bits of a face code and never meet UnusualCode, 7.
  // When a face has the same edge twice, several orders match and the lowest wins.
  for (int32_t order = 0; order < 6; ++order) {
    const int32_t* o = EdgeOrders[order];
    if (t.Edges[o[0]] == e0 && t.Edges[o[1]] == e1 && t.Edges[o[2]] == e2) return order;
  }
  return -1;
}

// Faces from this id up cannot be coded in four bytes.
constexpr int32_t CodedFaceLimit = 1 << 28;

} // namespace

void TTB_TriangulationExportMap::Reserve(int32_t faces, int32_t edges) {
  // The edges first: they take the larger of the spares.
  if (edges > 0) Edges.reserve(static_cast<size_t>(edges));
  if (faces > 0) FaceCodes.reserve(static_cast<size_t>(faces));
}

void TTB_TriangulationExportMap::LimitToFaces(const std::vector<bool>& faces) {
  // Faces past the end of the vector count as not selected, so a short vector is accepted.
  LimitToFaces([&](int32_t f) { return static_cast<size_t>(f) < faces.size() && faces[f]; }, 1);
}

void TTB_TriangulationExportMap::LimitToFaces(const std::function<bool(int32_t)>& selected,
                                              int32_t threads) {
  const int32_t count = Triangulation.GetTriangleCount();
  // Rounded up to whole words: 130 faces take (130 + 63) / 64 = 3.
  const size_t words = (static_cast<size_t>(count) + 63) / 64;
  FaceBits.assign(words, 0);
  SlotsBefore.assign(words, 0);
  // The work is split by whole words, so the 64 faces sharing a word are set by one thread and
  // need no atomics. With more than one thread, selected must bear being called concurrently.
  parallelparts::ForEachRange(words, 256, static_cast<size_t>(std::max(threads, 1)),
                              [&](size_t begin, size_t end) {
                                for (size_t w = begin; w < end; ++w) {
                                  uint64_t bits = 0;
                                  const auto first = static_cast<int32_t>(64 * w);
                                  for (int32_t b = 0; b < 64 && first + b < count; ++b)
                                    if (selected(first + b)) bits |= uint64_t{1} << b;
                                  FaceBits[w] = bits;
                                }
                              });
  CountLimitedFaces();
}

void TTB_TriangulationExportMap::LimitToFaceBits(const std::vector<uint64_t>& bits) {
  const int32_t count = Triangulation.GetTriangleCount();
  const size_t words = (static_cast<size_t>(count) + 63) / 64;
  FaceBits.assign(words, 0);
  // Words not supplied stay 0, which leaves their faces out; surplus words are ignored.
  std::copy_n(bits.begin(), std::min(words, bits.size()), FaceBits.begin());
  // With 70 faces the last word keeps its low 6 bits, mask 63. Stray bits would be counted as
  // faces that do not exist. A multiple of 64 is skipped, since its mask would come out as 0 and
  // clear a full word.
  if (count % 64 != 0 && words > 0) FaceBits[words - 1] &= (uint64_t{1} << (count % 64)) - 1;
  SlotsBefore.assign(words, 0);
  CountLimitedFaces();
}

// A running sum over the words: 3 and then 5 set bits give SlotsBefore 0 and 3, and LimitedCount
// 8.
void TTB_TriangulationExportMap::CountLimitedFaces() {
  int32_t before = 0;
  for (size_t w = 0; w < FaceBits.size(); ++w) {
    SlotsBefore[w] = before;
    before += std::popcount(FaceBits[w]);
  }
  Limited = true;
  LimitedCount = before;
  // Slots laid out for an earlier limit no longer match their faces; the emptied table makes
  // PrepareFaceEdges build it anew.
  FaceEdges.clear();
}

int32_t TTB_TriangulationExportMap::AddEdge(int32_t a, int32_t b) {
  Edges.push_back({a, b});
  return static_cast<int32_t>(Edges.size()) - 1;
}

int32_t TTB_TriangulationExportMap::AddEdges(int32_t count, int32_t threads) {
  const auto first = static_cast<int32_t>(Edges.size());
  Edges.resize(Edges.size() + static_cast<size_t>(count));
  // Done before any threads start, so that the call inside SetFaceEdge finds the table made and
  // does not resize it under other threads.
  PrepareFaceEdges(threads);
  return first;
}

void TTB_TriangulationExportMap::AddFace(int32_t face, int32_t e0, int32_t e1, int32_t e2,
                                         int32_t tag) {
  if (tag == 0 && face >= 0 && face < Triangulation.GetTriangleCount() && face < CodedFaceLimit) {
    const int32_t order = OwnOrder(*Triangulation.GetTriangle(face), e0, e1, e2);
    if (order >= 0) {
      // Face 5 with own edges 10, 11, 12, added as 11, 10, 12, has order 1 and code 5 * 8 + 1 =
      // 41.
      FaceCodes.push_back(static_cast<uint32_t>(face) << 3 | static_cast<uint32_t>(order));
      return;
    }
  }
  // The place is taken before the code is pushed, so it is the index the face is about to get.
  // Places therefore only grow, as the binary search in GetFace needs.
  Unusual.push_back({static_cast<int32_t>(FaceCodes.size()), {face, {e0, e1, e2}, tag}});
  FaceCodes.push_back(UnusualCode);
}

void TTB_TriangulationExportMap::AddOwnFaces(const std::function<bool(int32_t)>& flipped,
                                             int32_t threads) {
  const int32_t count = Triangulation.GetTriangleCount();
  const auto add = [&](int32_t f) {
    const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(f);
    if (flipped(f))
      AddFace(f, t.Edges[1], t.Edges[0], t.Edges[2], 0);
    else
      AddFace(f, t.Edges[0], t.Edges[1], t.Edges[2], 0);
  };
  // AddFace appends, so this path has to run on one thread to keep face order.
  if (!AddsOwnFacesInPlace()) {
    for (int32_t f = 0; f < count; ++f)
      if (!Limited || (FaceBits[f >> 6] >> (f & 63) & 1) != 0) add(f);
    return;
  }
  // Every face is coded in four bytes here (its own edges always come in one of the orders),
  // at its place among the limited faces.
  const size_t base = FaceCodes.size();
  FaceCodes.resize(base + static_cast<size_t>(LimitedCount));
  parallelparts::ForEachRange(
      FaceBits.size(), 256, static_cast<size_t>(std::max(threads, 1)), [&](size_t begin, size_t end) {
        for (size_t w = begin; w < end; ++w) {
          // The running count gives each word its own stretch of codes, so threads write apart and
          // the result is in face order however they are scheduled.
          size_t at = base + static_cast<size_t>(SlotsBefore[w]);
          // Clearing the lowest set bit each time visits the faces in ascending order.
          for (uint64_t bits = FaceBits[w]; bits != 0; bits &= bits - 1) {
            const auto f = static_cast<int32_t>(64 * w + static_cast<size_t>(std::countr_zero(bits)));
            FaceCodes[at++] = OwnFaceCode(f, flipped(f));
          }
        }
      });
}

bool TTB_TriangulationExportMap::AddsOwnFacesInPlace() const {
  // The limit itself is allowed as a count, because the highest face id is one less.
  return Limited && Triangulation.GetTriangleCount() <= CodedFaceLimit;
}

uint32_t TTB_TriangulationExportMap::OwnFaceCode(int32_t face, bool flipped) const {
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  // Unflipped needs no search, as order 0 always matches first. Flipped is searched so that a face
  // whose edges 0 and 1 are the same gets order 0, just as AddFace would code it.
  const int32_t order = flipped ? OwnOrder(t, t.Edges[1], t.Edges[0], t.Edges[2]) : 0;
  return static_cast<uint32_t>(face) << 3 | static_cast<uint32_t>(order);
}

TTB_ExportFace TTB_TriangulationExportMap::GetFace(int32_t index) const {
  const uint32_t code = FaceCodes[index];
  if ((code & 7) == UnusualCode) {
    // Appended in place order.
    const auto at = std::lower_bound(
        Unusual.begin(), Unusual.end(), index,
        [](const std::pair<int32_t, TTB_ExportFace>& u, int32_t i) { return u.first < i; });
    return at->second;
  }
  const auto face = static_cast<int32_t>(code >> 3);
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  // Code 41 gives order 1 and face 5, whose edges are read back as 1, 0, 2.
  const int32_t* o = EdgeOrders[code & 7];
  return {face, {t.Edges[o[0]], t.Edges[o[1]], t.Edges[o[2]]}, 0};
}

void TTB_TriangulationExportMap::GetFaceEdges(int32_t index, int32_t edges[3]) const {
  const uint32_t code = FaceCodes[index];
  if ((code & 7) == UnusualCode) {
    const TTB_ExportFace f = GetFace(index);
    for (int32_t k = 0; k < 3; ++k) edges[k] = GetFaceEdge(f.Edges[k], f.Face);
    return;
  }
  // The face's k-th edge in its order is its own edge EdgeOrders[order][k], whose output edge
  // is in that slot.
  const auto face = static_cast<int32_t>(code >> 3);
  // Must precede FirstSlot, which for a face outside the limit would give the slots of the next
  // face inside it.
  if (Limited && (FaceBits[static_cast<size_t>(face) >> 6] >> (face & 63) & 1) == 0)
    throw EKorvane("double edge not found!");
  const size_t first = FirstSlot(face);
  const int32_t* o = EdgeOrders[code & 7];
  for (int32_t k = 0; k < 3; ++k) {
    const size_t slot = first + static_cast<size_t>(o[k]);
    if (slot >= FaceEdges.size() || FaceEdges[slot] < 0) throw EKorvane("double edge not found!");
    edges[k] = FaceEdges[slot];
  }
}

int32_t TTB_TriangulationExportMap::Slot(int32_t edge, int32_t face) const {
  if (face < 0 || face >= Triangulation.GetTriangleCount()) return -1;
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  int32_t place = -1;
  for (int32_t k = 0; k < 3 && place < 0; ++k)
    if (t.Edges[k] == edge) place = k;
  if (place < 0) return -1;
  if (!Limited) return 3 * face + place;
  const uint64_t word = FaceBits[face >> 6], bit = uint64_t{1} << (face & 63);
  if ((word & bit) == 0) return -1;
  // For face 73, bit 9 of word 1, with bits 1 and 4 also set and 10 faces in word 0, the edge at
  // place 1 is in slot 3 * (10 + 2) + 1 = 37.
  return 3 * (SlotsBefore[face >> 6] + std::popcount(word & (bit - 1))) + place;
}

void TTB_TriangulationExportMap::SetFaceEdge(int32_t edge, int32_t face, int32_t exportEdge) {
  const int32_t slot = Slot(edge, face);
  if (slot < 0) throw EKorvane("double edge not found!");
  PrepareFaceEdges();
  FaceEdges[slot] = exportEdge;
}

void TTB_TriangulationExportMap::PrepareFaceEdges(int32_t threads) {
  // Makes repeated calls harmless: a table already made keeps its output edges.
  if (!FaceEdges.empty()) return;
  FaceEdges.resize(3 * static_cast<size_t>(Limited ? LimitedCount
                                                   : Triangulation.GetTriangleCount()));
  // Marked unset on several threads, which first touch the memory in parallel.
  parallelparts::ForEachRange(FaceEdges.size(), 1 << 16, static_cast<size_t>(std::max(threads, 1)),
                              [&](size_t begin, size_t end) {
                                std::fill(FaceEdges.begin() + static_cast<std::ptrdiff_t>(begin),
                                          FaceEdges.begin() + static_cast<std::ptrdiff_t>(end), -1);
                              });
}

int32_t TTB_TriangulationExportMap::GetFaceEdge(int32_t edge, int32_t face) const {
  const int32_t slot = Slot(edge, face);
  // The size test covers a table not made yet, where a valid slot still lies past the end.
  if (slot < 0 || static_cast<size_t>(slot) >= FaceEdges.size() || FaceEdges[slot] < 0)
    throw EKorvane("double edge not found!");
  return FaceEdges[slot];
}

void TTB_TriangulationExportMap::PrepareLinkOrder(int32_t threads) {
  // One byte for every triangulation face, limited or not, as the marks are indexed by face id.
  // Calling this again wipes earlier marks.
  LinkCodes.assign(static_cast<size_t>(Triangulation.GetTriangleCount()), 0);
  LinkMarksShared = threads > 1;
}

void TTB_TriangulationExportMap::MarkAtEdge(int32_t face, int32_t edge, int32_t shift) {
  const TTB_TriangulationTriangle& t = *Triangulation.GetTriangle(face);
  uint8_t bits = 0;
  for (int32_t k = 0; k < 3; ++k)
    if (t.Edges[k] == edge) bits |= static_cast<uint8_t>(1u << (shift + k));
  uint8_t& code = LinkCodes[static_cast<size_t>(face)];
  // Threads working on different edges may mark the same face, whose marks share a byte, and a
  // plain OR could lose one. Relaxed order publishes nothing else, so the marks are to be read
  // after the marking threads are joined.
  if (LinkMarksShared) std::atomic_ref<uint8_t>(code).fetch_or(bits, std::memory_order_relaxed);
  else code |= bits;
}

void TTB_TriangulationExportMap::GetFaceLinkOrder(int32_t index, uint8_t& second,
                                                  uint8_t& inOrder) const {
  const uint32_t faceCode = FaceCodes[index];
  // Holds only for coded faces: 7 would index past the six orders. KnowsLinkOrder is true only
  // when no face is kept whole, so ask it first.
  const int32_t* o = EdgeOrders[faceCode & 7];
  const uint8_t code = LinkCodes[static_cast<size_t>(faceCode >> 3)];
  second = 0;
  inOrder = 0;
  for (int32_t k = 0; k < 3; ++k) {
    // Moves each mark from the face's own place to its output place: with order 1, a mark at own
    // edge 0 comes out as bit 1.
    second |= static_cast<uint8_t>((code >> o[k] & 1) << k);
    inOrder |= static_cast<uint8_t>((code >> (3 + o[k]) & 1) << k);
  }
}
