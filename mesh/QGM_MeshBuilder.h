// Turns a triangle soup (STL facets, each with its own corners) into the vertices and
// triangles of a connected mesh: corners on the same point of a 0.0001 grid become one vertex,
// facets that collapse are dropped, and each triangle keeps one colour.
#pragma once

#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TMMatrix;
class TQGM_BasicMesh;
class TStream;

struct TMeshBuilderVertex {
  float X, Y, Z;  // the first position met for this grid point
  int32_t Index;  // its number among the builder's vertices
};

// Corners in facet order, as vertex numbers.
struct TMeshBuilderTriangle {
  int32_t Vertex[3];
};

class TMeshBuilder {
public:
  // Empty and uncoloured; default colour 0.
  TMeshBuilder();
  ~TMeshBuilder();
  TMeshBuilder(const TMeshBuilder&) = delete;
  TMeshBuilder& operator=(const TMeshBuilder&) = delete;

  // For a load of about that many facets whose mesh is built with the builder let go (the
  // STL readers): while the facets are added, a helper thread has memory made resident that
  // the mesh's records then take over, so that the kernel's first touch of fresh pages
  // overlaps the reading instead of following it. At most 64 bytes a facet: with the
  // builder's tables at their largest, before the records are made, that is no more than the
  // records of a closed surface take at the end, so the peak memory does not grow. Small loads
  // are left alone.
  void PrefillRecordPages(int32_t facetCount);
  // Adds the facets in order; the progress (percent, empty text) is reported about 100 times,
  // after every facet when there are fewer than 100.
  void AddSTLFacets(const TSTLFacetRecord* facets, int32_t count, const TProgressEvent& progress);
  // The same for count facets read from the stream's position, a piece at a time.
  void ReadSTLFacets(TStream& stream, int32_t count, const TProgressEvent& progress);
  // The same for count facets that the source hands out a piece at a time: each call returns
  // the next piece and sets the number of facets in it. A piece is read until the call after
  // next: large loads ask for a piece while the one before is still being added, and from
  // another thread (one call at a time, each before the next).
  using TFacetSource = std::function<const TSTLFacetRecord*(int32_t& pieceCount)>;
  void AddSTLFacetPieces(int32_t count, const TFacetSource& source, const TProgressEvent& progress);
  // Adds one facet as a triangle carrying the caller's pointer. The colour comes from the
  // attribute word: bit 15 set takes the default colour, otherwise 5 bits per channel. A facet
  // with two corners on one vertex is dropped again (its new vertices stay); a facet with a
  // corner that is not finite or lies beyond the 64-bit grid is refused and counted, and
  // leaves no trace.
  void AddSTLFacet(const TSTLFacetRecord& facet, void* extra);
  // Drops the last triangle and its colour.
  void RemoveLastTriangle();

  int32_t GetVertexCount() const { return VertexCount; }
  int32_t GetTriangleCount() const { return TriangleCount; }
  const TMeshBuilderVertex& GetVertex(int32_t index) const;
  const TMeshBuilderTriangle& GetTriangle(int32_t index) const;
  void* GetTriangleExtra(int32_t index) const;
  // Red in the low byte, then green and blue; alpha 0 unless it came from the default colour.
  uint32_t GetTriangleColour(int32_t index) const;

  uint32_t GetDefaultColour() const { return DefaultColour; }
  void SetDefaultColour(uint32_t colour) { DefaultColour = colour; }
  // True until a facet with a non-zero attribute word is added.
  bool IsUncoloured() const { return Uncoloured; }
  // Facets refused for corners without a grid point.
  int32_t GetRefusedFacetCount() const { return RefusedFacetCount; }
  // The threads that merge the corners of loads of many facets and make the mesh's edges and
  // faces, the calling one among them; 0 (the default) takes one per processor. The vertices,
  // triangles and mesh are the same for any number.
  void SetThreadCount(int32_t threads) { ThreadCount = threads; }
  size_t GetThreadCount() const;

private:
  friend class TQGM_BasicMesh;

  // TQGM_BasicMesh::LoadFromMeshBuilder: the vertices become nodes in order (placed by the
  // matrix when one is given), the triangles faces in order. A vertex pair used by one or two
  // triangles becomes one edge, a pair used by three or more one border edge per triangle.
  // Unless uncoloured, every face gets its triangle's colour on all corners in a node-colour
  // attachment. Refused facets are reported as one warning to the crash logger. The vertex
  // index is given up meanwhile and made again if more facets come. With release, the
  // vertices and triangles are let go as they become nodes and faces and the builder is left
  // empty: the STL readers build so, and their peak memory is then the mesh's own records.
  void LoadMesh(TQGM_BasicMesh& mesh, const TMMatrix* matrix, bool release);

  class TFacetProgress;
  class TPagePrefill;
  class TPieceMerge;
  class TVertexIndex;
  struct TPreparedFacet;
  template <class T>
  class TLargeArray;

  // The steps of LoadMesh.
  void SlotPair(int64_t slot, int32_t& a, int32_t& b) const;
  void PairSlots(int32_t* first) const;
  int32_t CountEdges(const int32_t* first) const;
  void AddNodes(TQGM_BasicMesh& mesh, const TMMatrix* matrix) const;
  void AddEdgesAndFaces(TQGM_BasicMesh& mesh, int32_t firstNode, TLargeArray<int32_t>& pairing,
                        bool release);
  void ReportRefusedFacets() const;

  void AddFacetRun(const TSTLFacetRecord* facets, int32_t count, TFacetProgress& report,
                   int32_t& k);
  void AddPreparedFacet(const TPreparedFacet& facet, void* extra);
  // The first attribute word that is not 0 gives every triangle before it colour 0.
  void NoteAttribute(uint16_t attribute);
  // The triangle with its colour and extra, unless two of its corners are one vertex.
  void AddTriangle(const TMeshBuilderTriangle& triangle, uint16_t attribute, void* extra);
  TVertexIndex& NeedVertexIndex();

  // Blocks are mapped from the system and unmapped when freed, so that the memory of the
  // records let go is given back at once (freed heap memory may stay resident). Neighbouring
  // blocks are given back in one call: each call costs the system a flush of every processor's
  // address cache.
  static constexpr size_t BlockBytes = size_t{256} << 10;

  // Records in blocks of BlockBytes each; they never move.
  template <class Record>
  class TBlockList {
  public:
    static constexpr int32_t RecordsPerBlock = static_cast<int32_t>(BlockBytes / sizeof(Record));

    TBlockList() = default;
    ~TBlockList() { Clear(); }
    TBlockList(const TBlockList&) = delete;
    TBlockList& operator=(const TBlockList&) = delete;

    Record& operator[](int32_t index) const {
      return Blocks[index / RecordsPerBlock][index % RecordsPerBlock];
    }
    // Maps the blocks for records up to that count in one piece; with hugePages, on huge
    // pages where they fit (fewer and cheaper faults when they are first written). Returns
    // the piece, or nullptr and 0 when the blocks were there.
    std::pair<char*, size_t> Reserve(int64_t count, bool hugePages);
    // The record at index count, allocating a block when needed.
    Record& Append(int32_t count);
    // Frees the blocks that hold only records below the index; those are not read again.
    void ReleaseBefore(int32_t index);
    void Clear();

  private:
    void ReleaseBlocks(size_t end);

    std::vector<Record*> Blocks;
    size_t Released = 0;  // blocks freed from the start
  };

  TBlockList<TMeshBuilderVertex> Vertices;
  int32_t VertexCount = 0;
  TBlockList<TMeshBuilderTriangle> Triangles;
  int32_t TriangleCount = 0;
  // Only once a triangle has an extra pointer; missing entries are nullptr.
  std::vector<void*> Extras;
  // Only once the builder is coloured; missing entries are 0, the colour of an attribute
  // word 0.
  std::vector<uint32_t> Colours;
  std::unique_ptr<TVertexIndex> VertexIndex;  // nullptr while a mesh is built
  std::unique_ptr<TPagePrefill> RecordPages;  // from PrefillRecordPages until LoadMesh
  uint32_t DefaultColour = 0;
  bool Uncoloured = true;
  int32_t RefusedFacetCount = 0;
  int32_t ThreadCount = 0;
};
