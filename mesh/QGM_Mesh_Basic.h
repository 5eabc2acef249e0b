// The mesh class that owns the records: nodes, edges and faces in blocks of 512 that never move,
// and the per-face information handler. Every mesh reader builds one; the advanced mesh edits
// one.
#pragma once

#include "mesh/QGM_Mesh.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TAsciiSTL;
class TMeshBuilder;
class TMeshHoleList;
class TPackedBitArray;
class TSTLFile;

class TSimpleStat;

class TQGM_BasicMesh : public TQGM_VirtualMesh {
public:
  static constexpr int32_t RecordsPerBlock = 512;

  // An empty mesh: no records, Modified set, no information handler.
  TQGM_BasicMesh();
  ~TQGM_BasicMesh() override;

  // A new mesh holding the source's live faces and the nodes their edges use (AddMesh).
  static std::unique_ptr<TQGM_BasicMesh> CreateCopy(TQGM_VirtualMesh& source);
  // As the abstract mesh's AddMesh, with the same records in the same order and the same tags
  // left in the source; the records are written in bulk on the pass threads unless the source
  // carries information or is this mesh.
  void AddMesh(TQGM_VirtualMesh& source, const TMMatrix* matrix, bool invert) override;
  // A mesh read from the compact stream at the source's position (QGM_Mesh_Basic_CompactStream).
  // Raises "Invalid STL File", "Invalid additional header", "Invalid additional version",
  // "invalid mesh information block", and the errors of the decompression.
  static std::unique_ptr<TQGM_BasicMesh> CreateFromCompactStream(TStream& source);

  // Mesh streams and STL (QGM_Mesh_Basic_MeshStream.cpp, QGM_Mesh_Basic_STL.cpp).
  // A mesh read from a plain mesh stream at the stream's position.
  static std::unique_ptr<TQGM_BasicMesh> CreateFromMeshStream(TStream& stream);
  // A mesh of the facets of a binary STL, corners merged on the 0.0001 grid; coordinates are
  // scaled by 25.4 when the header says inch, and the header's colour is the default colour.
  static std::unique_ptr<TQGM_BasicMesh> CreateFromSTLFile(TSTLFile& file,
                                                           const TProgressEvent& progress);
  // A mesh of the facets of one solid of a parsed ASCII STL, of all solids for a negative
  // index; with freeFacets the parsed facets are released as soon as they are taken.
  static std::unique_ptr<TQGM_BasicMesh> CreateFromAsciiSTL(TAsciiSTL& stl,
                                                            const TProgressEvent& progress,
                                                            int32_t solidIndex, bool freeFacets);
  // Into an empty mesh: deleted slots come back deleted. "Invalid Mesh File" (signature,
  // blocks beyond the stream, indices outside the records) and "Invalid Mesh Version".
  void LoadFromMeshStream(TStream& stream);
  // Into an empty mesh: the builder's vertices become nodes (placed by the matrix when one is
  // given), its triangles faces, with their colours when the builder has any.
  void LoadFromMeshBuilder(TMeshBuilder& builder, const TMMatrix* matrix);
  // Every slot, deleted ones included; the node tags must hold the node indices.
  void SaveToMeshStream(TStream& stream, const TMMatrix* matrix) override;
  // The live faces in batches of 1,024 slots, placed by the matrix and then divided by the
  // length unit factor, so that an inch file holds inches.
  void SaveToSTL(TSTLWriter& writer, const TMMatrix* matrix, bool withColours,
                 const TProgressEvent& progress) override;

  // Record by block lookup; not checked against the counts. An index outside the allocated
  // blocks raises "List index out of bounds (block)". Final and inline, so that the passes of
  // the advanced mesh and of the kernels over millions of records do not call through the
  // virtual table for each.
  TMeshNodeRecord* GetNode(int32_t index) const final { return RecordAt(NodeBlocks, index); }
  TMeshEdgeRecord* GetEdge(int32_t index) const final { return RecordAt(EdgeBlocks, index); }
  TMeshFaceRecord* GetFace(int32_t index) const final { return RecordAt(FaceBlocks, index); }
  int32_t GetNodeCount() const final { return NodeCount; }
  int32_t GetEdgeCount() const final { return EdgeCount; }
  int32_t GetFaceCount() const final { return FaceCount; }
  TMeshNodeRecord* AddNode() override;
  TMeshEdgeRecord* AddEdge(TMeshNodeRecord* node1, TMeshNodeRecord* node2) override;
  TMeshFaceRecord* AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                           TMeshEdgeRecord* edge3) override;
  // 16 zero bytes while no face was ever added; otherwise MD5 over both end positions of every
  // edge slot (deleted ones included), each coordinate as round(c x 100,000) in 32 bits.
  std::array<uint8_t, 16> GetGeometryDigest() const override;
  // The compact stream: node tags must hold the node indices and no face may be deleted, else
  // it raises "mesh nodes are not numbered for the compact stream".
  void SaveToCompactStream(TStream& stream, bool withTextures, const TMMatrix* matrix) override;
  TQGM_MeshInformation* GetInformation(TMeshInformationKind kind) const override;
  TQGM_MeshInformationHandler* GetInformationHandler() const override;
  TQGM_MeshInformationHandler* NeedInformationHandler() override;
  void ClearInformation() override;

  // A new edge without nodes and faces; Tag 0.
  TMeshEdgeRecord* NewEdge();
  // A new face without edges; its information records are appended.
  TMeshFaceRecord* NewFace();
  // An edge knows two faces: the face goes into Face1 when that is free, otherwise into Face2,
  // replacing whatever Face2 held.
  void LinkFaceToEdge(TMeshFaceRecord* face, TMeshEdgeRecord* edge);
  // Clears every face slot of the edge that holds the face.
  void UnlinkFaceFromEdge(TMeshFaceRecord* face, TMeshEdgeRecord* edge);
  // Ownership passes to the information handler, which is created when missing.
  void AddInformation(std::unique_ptr<TQGM_MeshInformation> attachment);
  // Room for that many more nodes, edges and faces in a few large allocations, for readers
  // that know their counts; the records are still added one by one and never move. Mapped:
  // the large allocations are mapped from the system, so that AdoptRecordPages can hand them
  // pages; otherwise they come from the heap. Large allocations ask for huge pages, unless
  // largePages is false: for records that several threads fill at once (FillNodes and the
  // others below), whose first writes clear small pages side by side.
  void ReserveRecords(int32_t nodes, int32_t edges, int32_t faces, bool mapped = false,
                      bool largePages = true);
  // Bulk fill, for writers that know their records beforehand and write them on several
  // threads. Each appends `count` records as that many AddNode, AddEdge or AddFace calls would
  // (cleared; node tags, edge and face indexes numbered; every face's information records
  // appended) and calls fill(begin, end) on ranges that cover the new indexes, on up to
  // `threads` threads, the calling one among them. fill sets the records' fields through
  // GetNode, GetEdge and GetFace: a node's position, an edge's nodes, a face's edges and tag.
  // Afterwards FillFaces links the new faces to their edges in face order, as AddFace does, so
  // the records are those that adding them one by one gives; unless linked is true: then fill
  // has set each edge's Face1 and Face2 as that would. Returns the first new index; when fill
  // raises, the records stay appended and the lowest range's exception is raised.
  using TRecordFill = std::function<void(int32_t begin, int32_t end)>;
  int32_t FillNodes(int32_t count, int32_t threads, const TRecordFill& fill);
  int32_t FillEdges(int32_t count, int32_t threads, const TRecordFill& fill);
  int32_t FillFaces(int32_t count, int32_t threads, const TRecordFill& fill, bool linked = false);
  // Hands memory pages that are already resident (mapped from the system, whole pages, the
  // start on a page boundary) to the records reserved last, if reserved mapped, that are not
  // yet written: nodes first, then edges and faces in proportion to their sizes, as those are
  // written side by side. Their first writes then find the pages present instead of having fresh ones filled
  // with zeros. The mesh owns the pages afterwards; what does not fit is unmapped. A later call
  // places its pages after those the records took already, into room still unwritten then
  // (the edges and faces, say, once the nodes are written).
  void AdoptRecordPages(void* pages, size_t bytes);
  // The same for pages in several mapped pieces (each whole pages, none overlapping another),
  // taken in list order as if they lay side by side. A piece that cannot be moved is unmapped
  // like those that do not fit.
  using TPagePiece = std::pair<char*, size_t>;
  void AdoptRecordPages(const std::vector<TPagePiece>& pieces);
  // The same, but the pages not moved (that do not fit, or that the system would not move) stay
  // the caller's: `pieces` is left holding them, in list order, for another mesh's records.
  void TakeRecordPages(std::vector<TPagePiece>& pieces);

  // Set by every change of topology; cleared when the shells are recomputed.
  bool GetModified() const { return Modified; }
  void SetModified(bool modified) { Modified = modified; }

  // Shells and orientation. Every one of these overwrites face tags (edge tags for holes).
  // Splits the live faces into shells, connected through edges with two faces, and counts per
  // shell the faces in and against its majority orientation. Shell k (from 1, in order of
  // discovery) tags its faces 2k - 1 (the orientation of its first face) or 2k.
  void UpdateShells();
  // Both recompute first when the shells are unknown or the mesh was modified.
  int32_t GetShellCount();
  // Returns whether every shell can be oriented consistently; force recomputes in any case.
  bool GetOrientationCounts(int32_t& majority, int32_t& minority, bool force);
  // Every live edge has exactly two faces.
  bool IsWatertight() const;
  // The values TQGM_Mesh_Advanced::AddToStatistics adds and finishes (edges per node slot,
  // faces per live edge, quality of live faces, live edge lengths), in the same order, without
  // building the node-edge links; as building them does, numbers the node tags by index. The
  // values are worked out on the pass threads.
  void AddToStatistics(TSimpleStat& nodeValence, TSimpleStat& edgeFaceCount,
                       TSimpleStat& faceQuality, TSimpleStat& edgeLength);
  // Live edges with one face (and their total length) and live edges without faces.
  void GetBorderStatistics(int32_t& borderEdgeCount, int32_t& facelessEdgeCount,
                           float& borderLength) const;
  // The border loops as walked, complex loops not split; the caller owns the list.
  std::unique_ptr<TMeshHoleList> GetHoleList();
  // The number of simple border loops.
  int32_t GetHoleCount();
  // Reverses the face and permutes its information corners (2, 1, 0).
  void FlipFace(TMeshFaceRecord* face);
  // Flips, in every shell that can be oriented, the faces of the orientation of the smaller
  // total area (on equal areas the one against the shell's first face); with a selection only
  // the faces whose bit is set.
  void UnifyOrientation(const TPackedBitArray* selection);
  // GetShellCount and then UnifyOrientation, the same counts, tags and flips, with the faces'
  // shells and orientations worked out once for both: the shell count.
  int32_t UnifyOrientationCountingShells(const TPackedBitArray* selection);
  // Per face slot, on the pass threads: the smallest index among the faces of its shell, the
  // faces connected through their edges' face slots as GetShellVolume floods them; -1 for a dead
  // face. False, with nothing worked out, when an edge of a live face holds a dead face, or a
  // face and an edge of it do not hold each other.
  bool GetFaceShellStarts(std::vector<int32_t>& starts) const;
  // Joins B to A along a border edge of each that join the same two nodes; B's edge is
  // deleted when no face is left on it.
  void StitchFacePair(TMeshFaceRecord* a, TMeshFaceRecord* b);

protected:
  // Shell data, valid while Modified is clear: the first face of every shell and the face
  // counts in and against the majority orientation of each shell.
  std::vector<TMeshFaceRecord*> Shells;
  int32_t MajorityCount = 0;
  int32_t MinorityCount = 0;
  bool Orientable = true;
  bool Modified = true;

private:
  // UpdateShells by parts on the pass threads; false (nothing changed) for a mesh whose faces
  // meet in ways where the flood's order decides, which the flood then handles.
  bool UpdateShellsByParts();
  // UnifyOrientation with the shells worked out on the pass threads; false (nothing changed)
  // where the flood's order decides, which the flood then handles.
  bool UnifyOrientationByParts(const TPackedBitArray* selection);
  // Their steps after the faces are classified: per face its shell's first face (-1 for a dead
  // face) and whether it has that face's orientation (1), the other (0), or none (-1); areas
  // holds each live face's area and 0 for a dead one.
  // Without tagFaces the faces' tags are left as they are (for a caller that sets them all).
  void UpdateShellsFromClasses(const std::vector<int32_t>& first,
                               const std::vector<int8_t>& sameAsFirst, bool tagFaces = true);
  bool UnifyOrientationFromClasses(const TPackedBitArray* selection,
                                   const std::vector<int32_t>& first,
                                   const std::vector<int8_t>& sameAsFirst,
                                   const std::vector<float>& areas);
  void UnifyOrientationByFlood(const TPackedBitArray* selection);
  bool UnifyShell(TMeshFaceRecord* start, const TPackedBitArray* selection,
                  std::vector<TMeshFaceRecord*>& stack);
  // Frees heap memory, or unmaps memory mapped from the system when MappedBytes is set.
  struct TFreeMemory {
    size_t MappedBytes = 0;
    void operator()(void* memory) const;
  };
  // Blocks of RecordsPerBlock records, each inside one of the allocations, which own them.
  template <class Record>
  struct TBlockList {
    std::vector<Record*> Blocks;
    std::vector<std::unique_ptr<void, TFreeMemory>> Allocations;
    // How many leading bytes of the last allocation already took handed-over pages.
    size_t AdoptedBytes = 0;
  };
  [[noreturn]] static void RaiseBlockOutOfBounds(int32_t block);
  template <class Record>
  static Record* RecordAt(const TBlockList<Record>& list, int32_t index) {
    // Floor division, so that a negative index names a block before the first.
    const int32_t block = index >> 9;
    static_assert(RecordsPerBlock == 1 << 9);
    if (block < 0 || static_cast<size_t>(block) >= list.Blocks.size()) [[unlikely]]
      RaiseBlockOutOfBounds(block);
    return &list.Blocks[static_cast<size_t>(block)][static_cast<size_t>(index & 511)];
  }
  template <class Record>
  static void Reserve(TBlockList<Record>& list, int32_t& capacity, int32_t count, int32_t more,
                      bool mapped, bool largePages);
  // FillFaces without linking the new faces, and the linking as FillFaces does it, in face
  // order; the same links worked out on the pass threads when the faces from firstFace lie only
  // on edges from firstEdge that were without faces.
  int32_t FillFacesUnlinked(int32_t count, int32_t threads, const TRecordFill& fill);
  void LinkFilledFaces(int32_t firstFace);
  void LinkFilledFacesToNewEdges(int32_t firstFace, int32_t firstEdge);
  // Links the copy of a face, made by AddMesh, into its copied edges from the source's links
  // (the source edges keep the index of their copy in their tags), on the pass threads. The
  // face copies have checked that the source face is held by each of its edges, which are live,
  // and sits at its own index.
  void LinkCopiedFace(const TMeshFaceRecord* from, TMeshFaceRecord* copy);
  // The free room of the list's last allocation when it is mapped and nothing is written in it,
  // after the pages it took already.
  template <class Record>
  static std::pair<char*, size_t> UnwrittenMapping(const TBlockList<Record>& list, int32_t count,
                                                   int32_t capacity);
  // Appends count cleared records, numbered by number(record, index), and calls fill on ranges.
  template <class Record, class Number>
  static int32_t FillRecords(TBlockList<Record>& list, int32_t& count, int32_t& capacity,
                             int32_t more, int32_t threads, const TRecordFill& fill,
                             const Number& number);
  template <class Record>
  static Record* NextRecord(TBlockList<Record>& list, int32_t& count, int32_t& capacity);

  TBlockList<TMeshNodeRecord> NodeBlocks;
  TBlockList<TMeshEdgeRecord> EdgeBlocks;
  TBlockList<TMeshFaceRecord> FaceBlocks;
  int32_t NodeCount = 0;
  int32_t NodeCapacity = 0;
  int32_t EdgeCount = 0;
  int32_t EdgeCapacity = 0;
  int32_t FaceCount = 0;
  int32_t FaceCapacity = 0;
  std::unique_ptr<TQGM_MeshInformationHandler> Information;
};
