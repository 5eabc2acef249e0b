// Record storage of the basic mesh, face linking and the geometry digest.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/LargeBlocks.h"
#include "foundation/ParallelParts.h"
#include "mesh/QGM_MeshInformation.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr size_t HugePage = largeblocks::LargePage;
constexpr size_t PageBytes = largeblocks::SmallPage;

// Memory for records. Every record is written whole when it is added, so large allocations
// are not filled beforehand, and they ask for transparent huge pages, whose first touch costs
// the kernel one fault per 2 MiB instead of one per 4 KiB. The huge pages stop before the
// last partly used one, which would be resident whole. Large blocks come from the heap, which
// hands back memory that earlier work freed and that is still resident (a project load builds
// one mesh after the other), unless they are to take pages handed over later (AdoptRecordPages):
// then they are mapped from the system, starting on a huge page, and their mapped size is set.
// Small ones are zero-filled heap memory, as a block opened for the next record always was.
// Records that several threads fill at once stay in small pages (largePages false), as
// largeblocks::MapSmall's arrays do.
void* AllocateRecords(size_t bytes, bool mapped, bool largePages, size_t& mappedBytes) {
  mappedBytes = 0;
  if (bytes < HugePage) {
    void* memory = std::calloc(bytes, 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  if (!mapped) {
    void* memory = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
    if (memory == nullptr) throw std::bad_alloc();
    if (largePages) madvise(memory, bytes / HugePage * HugePage, MADV_HUGEPAGE);
    return memory;
  }
  void* start = largeblocks::MapOnLargePage(bytes);
  if (start == nullptr) throw std::bad_alloc();
  if (largePages) madvise(start, bytes / HugePage * HugePage, MADV_HUGEPAGE);
  mappedBytes = largeblocks::WholePages(bytes);
  return start;
}

// round(c x 100,000), half to even, truncated to its low 32 bits, little-endian.
void PutDigestCoordinate(uint8_t*& target, float coordinate) {
  const auto value = static_cast<uint32_t>(std::llrint(static_cast<double>(coordinate) * 100000.0));
  for (int i = 0; i < 4; ++i) *target++ = static_cast<uint8_t>(value >> (8 * i));
}

void PutDigestNode(uint8_t*& target, const TMeshNodeRecord* node) {
  const TMeshNodeRecord zero{};
  if (node == nullptr) node = &zero;
  PutDigestCoordinate(target, node->X);
  PutDigestCoordinate(target, node->Y);
  PutDigestCoordinate(target, node->Z);
}

}  // namespace

void TQGM_BasicMesh::TFreeMemory::operator()(void* memory) const {
  if (MappedBytes > 0)
    munmap(memory, MappedBytes);
  else
    std::free(memory);
}

template <class Record>
void TQGM_BasicMesh::Reserve(TBlockList<Record>& list, int32_t& capacity, int32_t count,
                             int32_t more, bool mapped, bool largePages) {
  const int64_t wanted = int64_t{count} + more - capacity;
  if (more <= 0 || wanted <= 0) return;
  const int64_t blocks = (wanted + RecordsPerBlock - 1) / RecordsPerBlock;
  if (int64_t{capacity} + blocks * RecordsPerBlock > std::numeric_limits<int32_t>::max())
    throw EKorvane("Out of memory");
  const size_t blockBytes = sizeof(Record) * RecordsPerBlock;
  size_t mappedBytes = 0;
  void* memory = AllocateRecords(static_cast<size_t>(blocks) * blockBytes, mapped, largePages,
                                 mappedBytes);
  list.Allocations.emplace_back(memory, TFreeMemory{mappedBytes});
  list.AdoptedBytes = 0;
  auto* first = static_cast<Record*>(list.Allocations.back().get());
  for (int64_t b = 0; b < blocks; ++b) list.Blocks.push_back(first + b * RecordsPerBlock);
  capacity += static_cast<int32_t>(blocks * RecordsPerBlock);
}

// The next record, cleared; a block is opened when the allocated ones are used up.
template <class Record>
Record* TQGM_BasicMesh::NextRecord(TBlockList<Record>& list, int32_t& count, int32_t& capacity) {
  if (count >= capacity) Reserve(list, capacity, count, 1, false, true);
  Record* record = &list.Blocks[static_cast<size_t>(count) / RecordsPerBlock][count % RecordsPerBlock];
  *record = Record{};
  ++count;
  return record;
}

template <class Record, class Number>
int32_t TQGM_BasicMesh::FillRecords(TBlockList<Record>& list, int32_t& count, int32_t& capacity,
                                    int32_t more, int32_t threads, const TRecordFill& fill,
                                    const Number& number) {
  const int32_t first = count;
  if (more <= 0) return first;
  constexpr size_t blocksPerRange = 32;
  // Room in allocations of a range each, from the heap, which finds the memory just freed
  // again where one large allocation would take fresh pages; left uncleared, as the ranges
  // clear their records.
  while (capacity < count + more) {
    const int64_t blocks = std::min<int64_t>(
        blocksPerRange, (int64_t{count} + more - capacity + RecordsPerBlock - 1) / RecordsPerBlock);
    if (int64_t{capacity} + blocks * RecordsPerBlock > std::numeric_limits<int32_t>::max())
      throw EKorvane("Out of memory");
    void* memory = std::malloc(static_cast<size_t>(blocks) * sizeof(Record) * RecordsPerBlock);
    if (memory == nullptr) throw std::bad_alloc();
    list.Allocations.emplace_back(memory, TFreeMemory{});
    auto* records = static_cast<Record*>(memory);
    for (int64_t b = 0; b < blocks; ++b) list.Blocks.push_back(records + b * RecordsPerBlock);
    capacity += static_cast<int32_t>(blocks * RecordsPerBlock);
  }
  count += more;
  // Ranges of whole blocks: a thread clears and fills records no other thread writes.
  const auto blocksFrom = static_cast<size_t>(first) / RecordsPerBlock;
  const auto blocksTo = (static_cast<size_t>(count) + RecordsPerBlock - 1) / RecordsPerBlock;
  parallelparts::ForEachRange(
      blocksTo - blocksFrom, blocksPerRange, static_cast<size_t>(std::max(threads, 1)),
      [&](size_t from, size_t to) {
        const auto begin = static_cast<int32_t>(
            std::max<size_t>(static_cast<size_t>(first), (blocksFrom + from) * RecordsPerBlock));
        const auto end = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(count), (blocksFrom + to) * RecordsPerBlock));
        for (int32_t i = begin; i < end; ++i) {
          Record* record = &list.Blocks[static_cast<size_t>(i) / RecordsPerBlock][i % RecordsPerBlock];
          *record = Record{};
          number(*record, i);
        }
        if (begin < end) fill(begin, end);
      });
  return first;
}

int32_t TQGM_BasicMesh::FillNodes(int32_t count, int32_t threads, const TRecordFill& fill) {
  return FillRecords(NodeBlocks, NodeCount, NodeCapacity, count, threads, fill,
                     [](TMeshNodeRecord& node, int32_t i) { node.Tag = i; });
}

int32_t TQGM_BasicMesh::FillEdges(int32_t count, int32_t threads, const TRecordFill& fill) {
  return FillRecords(EdgeBlocks, EdgeCount, EdgeCapacity, count, threads, fill,
                     [](TMeshEdgeRecord& edge, int32_t i) { edge.Index = i; });
}

int32_t TQGM_BasicMesh::FillFaces(int32_t count, int32_t threads, const TRecordFill& fill,
                                  bool linked) {
  const int32_t first = FillFacesUnlinked(count, threads, fill);
  if (!linked) LinkFilledFaces(first);
  return first;
}

int32_t TQGM_BasicMesh::FillFacesUnlinked(int32_t count, int32_t threads, const TRecordFill& fill) {
  if (count <= 0) return FaceCount;
  if (Information != nullptr)
    for (int32_t i = 1; i <= count; ++i) Information->NotifyFaceAdded(FaceCount + i);
  const int32_t first = FillRecords(FaceBlocks, FaceCount, FaceCapacity, count, threads, fill,
                                    [](TMeshFaceRecord& face, int32_t i) { face.Index = i; });
  Modified = true;
  return first;
}

void TQGM_BasicMesh::LinkFilledFaces(int32_t firstFace) {
  for (int32_t i = firstFace; i < FaceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    LinkFaceToEdge(face, face->Edge1);
    LinkFaceToEdge(face, face->Edge2);
    LinkFaceToEdge(face, face->Edge3);
  }
}

// Linking the faces in order leaves in an edge without faces before its first link in Face1
// and, when it has more, its last in Face2. Links are ordered by face and, within a face, by
// slot, so each edge's first and last link are found on the pass threads.
void TQGM_BasicMesh::LinkFilledFacesToNewEdges(int32_t firstFace, int32_t firstEdge) {
  const int32_t faceCount = FaceCount - firstFace;
  const int32_t edgeCount = EdgeCount - firstEdge;
  const bool onNewEdges =
      QGM_CollectPassIndexes(faceCount, [&](int32_t k) {
        const TMeshFaceRecord* face = GetFace(firstFace + k);
        for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
          if (edge->Index < firstEdge || edge->Index >= EdgeCount || GetEdge(edge->Index) != edge ||
              edge->Face1 != nullptr || edge->Face2 != nullptr)
            return true;
        return false;
      }).empty();
  if (!onNewEdges) {
    LinkFilledFaces(firstFace);
    return;
  }
  constexpr int64_t None = -1;
  std::unique_ptr<std::atomic<int64_t>[]> firstLink(new std::atomic<int64_t>[static_cast<size_t>(edgeCount)]);
  std::unique_ptr<std::atomic<int64_t>[]> lastLink(new std::atomic<int64_t>[static_cast<size_t>(edgeCount)]);
  QGM_ForEachPassRange(edgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      firstLink[static_cast<size_t>(k)].store(None, std::memory_order_relaxed);
      lastLink[static_cast<size_t>(k)].store(None, std::memory_order_relaxed);
    }
  });
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      const TMeshFaceRecord* face = GetFace(firstFace + k);
      int64_t link = 3 * int64_t{k};
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
        const auto slot = static_cast<size_t>(edge->Index - firstEdge);
        int64_t seen = firstLink[slot].load(std::memory_order_relaxed);
        while ((seen == None || seen > link) &&
               !firstLink[slot].compare_exchange_weak(seen, link, std::memory_order_relaxed)) {
        }
        seen = lastLink[slot].load(std::memory_order_relaxed);
        while (seen < link &&
               !lastLink[slot].compare_exchange_weak(seen, link, std::memory_order_relaxed)) {
        }
        ++link;
      }
    }
  });
  QGM_ForEachPassRange(edgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      const int64_t first = firstLink[static_cast<size_t>(k)].load(std::memory_order_relaxed);
      if (first == None) continue;
      const int64_t last = lastLink[static_cast<size_t>(k)].load(std::memory_order_relaxed);
      TMeshEdgeRecord* edge = GetEdge(firstEdge + k);
      edge->Face1 = GetFace(firstFace + static_cast<int32_t>(first / 3));
      if (last != first) edge->Face2 = GetFace(firstFace + static_cast<int32_t>(last / 3));
    }
  });
}

void TQGM_BasicMesh::ReserveRecords(int32_t nodes, int32_t edges, int32_t faces, bool mapped,
                                    bool largePages) {
  Reserve(NodeBlocks, NodeCapacity, NodeCount, nodes, mapped, largePages);
  Reserve(EdgeBlocks, EdgeCapacity, EdgeCount, edges, mapped, largePages);
  Reserve(FaceBlocks, FaceCapacity, FaceCount, faces, mapped, largePages);
}

template <class Record>
std::pair<char*, size_t> TQGM_BasicMesh::UnwrittenMapping(const TBlockList<Record>& list,
                                                          int32_t count, int32_t capacity) {
  if (list.Allocations.empty() || list.Allocations.back().get_deleter().MappedBytes == 0)
    return {nullptr, 0};
  auto* first = static_cast<Record*>(list.Allocations.back().get());
  const int64_t records = (list.Blocks.back() - first) + RecordsPerBlock;
  if (count > capacity - records) return {nullptr, 0};
  return {reinterpret_cast<char*>(first) + list.AdoptedBytes,
          list.Allocations.back().get_deleter().MappedBytes - list.AdoptedBytes};
}

void TQGM_BasicMesh::AdoptRecordPages(void* pages, size_t bytes) {
  AdoptRecordPages({{static_cast<char*>(pages), bytes / PageBytes * PageBytes}});
}

void TQGM_BasicMesh::AdoptRecordPages(const std::vector<TPagePiece>& pieces) {
  std::vector<TPagePiece> rest = pieces;
  const auto unmapRest = [&rest] {
    for (const auto& [start, bytes] : rest) munmap(start, bytes);
  };
  try {
    TakeRecordPages(rest);
  } catch (...) {
    unmapRest();
    throw;
  }
  unmapRest();
}

void TQGM_BasicMesh::TakeRecordPages(std::vector<TPagePiece>& pieces) {
  size_t piece = 0, offset = 0, left = 0;
  for (const auto& [start, bytes] : pieces) left += bytes / PageBytes * PageBytes;
  const auto pieceBytes = [&](size_t k) { return pieces[k].second / PageBytes * PageBytes; };
  bool failed = false;
  // What is left, from the first page not moved on (a move that fails leaves its pages).
  const auto keepRest = [&] {
    std::vector<TPagePiece> rest;
    for (; piece < pieces.size(); ++piece, offset = 0)
      if (pieceBytes(piece) > offset)
        rest.emplace_back(pieces[piece].first + offset, pieceBytes(piece) - offset);
    pieces = std::move(rest);
  };
  // Whole huge pages where the room allows, so that the kernel moves them whole; piece by piece.
  const auto move = [&](auto& list, char* target, size_t room) {
    size_t moved = std::min(left, room);
    moved = moved >= HugePage ? moved / HugePage * HugePage : moved / PageBytes * PageBytes;
    list.AdoptedBytes += moved;
    for (size_t done = 0; done < moved && !failed;) {
      while (offset == pieceBytes(piece)) {
        ++piece;
        offset = 0;
      }
      const size_t step = std::min(pieceBytes(piece) - offset, moved - done);
      if (mremap(pieces[piece].first + offset, step, step, MREMAP_MAYMOVE | MREMAP_FIXED,
                 target + done) == MAP_FAILED) {
        // A kernel may have unmapped the target before it refused: fresh pages go back there
        // (the records were never written), and the rest stays the caller's.
        failed = true;
        if (mmap(target + done, moved - done, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
          keepRest();
          throw std::bad_alloc();
        }
        break;
      }
      done += step;
      offset += step;
      left -= step;
    }
  };
  const auto nodes = UnwrittenMapping(NodeBlocks, NodeCount, NodeCapacity);
  if (nodes.first != nullptr) move(NodeBlocks, nodes.first, nodes.second);
  const auto edges = UnwrittenMapping(EdgeBlocks, EdgeCount, EdgeCapacity);
  const auto faces = UnwrittenMapping(FaceBlocks, FaceCount, FaceCapacity);
  const size_t room = edges.second + faces.second;
  if (room > 0) {
    const auto edgeShare = static_cast<size_t>(static_cast<double>(left) * edges.second / room);
    if (edges.first != nullptr) move(EdgeBlocks, edges.first, std::min(edges.second, edgeShare));
    if (faces.first != nullptr) move(FaceBlocks, faces.first, faces.second);
  }
  keepRest();
}

TQGM_BasicMesh::TQGM_BasicMesh() = default;

TQGM_BasicMesh::~TQGM_BasicMesh() = default;

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateCopy(TQGM_VirtualMesh& source) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  mesh->AddMesh(source, nullptr, false);
  return mesh;
}

void TQGM_BasicMesh::AddMesh(TQGM_VirtualMesh& source, const TMMatrix* matrix, bool invert) {
  const TQGM_MeshInformationHandler* sourceInformation = source.GetInformationHandler();
  if (&source == this || (sourceInformation != nullptr && sourceInformation->GetCount() > 0)) {
    TQGM_VirtualMesh::AddMesh(source, matrix, invert);
    return;
  }
  const int32_t sourceNodes = source.GetNodeCount();
  const int32_t sourceEdges = source.GetEdgeCount();
  const int32_t sourceFaces = source.GetFaceCount();
  const auto threads = static_cast<int32_t>(QGM_GetMeshPassThreads());

  // Node tags become the indices, as the node map is addressed by them; a node is taken when a
  // live edge holds it, in index order.
  QGM_ForEachPassRange(sourceNodes, [&source](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) source.GetNode(i)->Tag = i;
  });
  const std::vector<int32_t> liveEdges = QGM_CollectPassIndexes(
      sourceEdges, [&source](int32_t i) { return QGM_IsLiveEdge(source.GetEdge(i)); });
  std::vector<std::atomic<uint8_t>> used(static_cast<size_t>(sourceNodes));
  QGM_ForEachPassRange(static_cast<int32_t>(liveEdges.size()), [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      const TMeshEdgeRecord* edge = source.GetEdge(liveEdges[static_cast<size_t>(k)]);
      used[static_cast<size_t>(edge->Node1->Tag)].store(1, std::memory_order_relaxed);
      used[static_cast<size_t>(edge->Node2->Tag)].store(1, std::memory_order_relaxed);
    }
  });
  std::vector<int32_t> nodeMap(static_cast<size_t>(sourceNodes), -1);
  std::vector<int32_t> takenNodes;
  // Sized for every node at once: grown node by node, the list was copied at each doubling.
  takenNodes.reserve(static_cast<size_t>(sourceNodes));
  for (int32_t i = 0; i < sourceNodes; ++i) {
    if (used[static_cast<size_t>(i)].load(std::memory_order_relaxed) == 0) continue;
    nodeMap[static_cast<size_t>(i)] = NodeCount + static_cast<int32_t>(takenNodes.size());
    takenNodes.push_back(i);
  }
  const int32_t firstNode = NodeCount;
  FillNodes(static_cast<int32_t>(takenNodes.size()), threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshNodeRecord* from = source.GetNode(takenNodes[static_cast<size_t>(i - firstNode)]);
      TMeshNodeRecord* node = GetNode(i);
      node->X = from->X;
      node->Y = from->Y;
      node->Z = from->Z;
      if (matrix != nullptr) matrix->TransformXYZ(node->X, node->Y, node->Z);
    }
  });
  // The source's live edges keep the index of their copy in their tags.
  const int32_t firstEdge = EdgeCount;
  FillEdges(static_cast<int32_t>(liveEdges.size()), threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshEdgeRecord* from = source.GetEdge(liveEdges[static_cast<size_t>(i - firstEdge)]);
      TMeshEdgeRecord* edge = GetEdge(i);
      edge->Node1 = GetNode(nodeMap[static_cast<size_t>(from->Node1->Tag)]);
      edge->Node2 = GetNode(nodeMap[static_cast<size_t>(from->Node2->Tag)]);
      from->Tag = i;
    }
  });
  NeedInformationHandler();
  const std::vector<int32_t> liveFaces = QGM_CollectPassIndexes(
      sourceFaces, [&source](int32_t i) { return QGM_IsLiveFace(source.GetFace(i)); });
  const int32_t firstFace = FaceCount;
  // Whether every copied face sits at its own index and is held by each of its edges, which
  // are live: then the source's links give those of the copy, and each copied face links
  // itself into its copied edges as it is made (see LinkCopiedFace).
  std::atomic<bool> linksHold{true};
  FillFacesUnlinked(static_cast<int32_t>(liveFaces.size()), threads, [&](int32_t begin, int32_t end) {
    bool holds = true;
    for (int32_t i = begin; i < end; ++i) {
      const int32_t index = liveFaces[static_cast<size_t>(i - firstFace)];
      const TMeshFaceRecord* from = source.GetFace(index);
      TMeshFaceRecord* face = GetFace(i);
      face->Edge1 = GetEdge(from->Edge1->Tag);
      face->Edge2 = GetEdge(from->Edge2->Tag);
      face->Edge3 = GetEdge(from->Edge3->Tag);
      bool held = from->Index == index;
      for (const TMeshEdgeRecord* edge : {from->Edge1, from->Edge2, from->Edge3})
        held = held && QGM_IsLiveEdge(edge) && (edge->Face1 == from || edge->Face2 == from);
      if (held) LinkCopiedFace(from, face);
      holds = holds && held;
      if (invert) std::swap(face->Edge1, face->Edge2);
      face->Tag = 0;
    }
    if (!holds) linksHold.store(false, std::memory_order_relaxed);
  });
  Modified = true;
  if (linksHold.load()) return;
  // Faces linked before one that failed are taken back: all are linked afresh.
  QGM_ForEachPassRange(EdgeCount - firstEdge, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      TMeshEdgeRecord* edge = GetEdge(firstEdge + k);
      edge->Face1 = nullptr;
      edge->Face2 = nullptr;
    }
  });
  LinkFilledFacesToNewEdges(firstFace, firstEdge);
}

// Linking the copies in face order leaves in each copied edge the copy of the first face that
// holds it and, when held twice, that of the last; a face that holds an edge twice is held
// both times. When every copied face is held by its edges, which are live, the faces that hold
// a source edge are its two faces, whose order is that of their indices, as copies keep the
// source's face order: each copy writes its own slot of each of its edges, the first or the
// second, so that no two faces write the same slot.
void TQGM_BasicMesh::LinkCopiedFace(const TMeshFaceRecord* from, TMeshFaceRecord* copy) {
  const TMeshEdgeRecord* const edges[3] = {from->Edge1, from->Edge2, from->Edge3};
  for (int s = 0; s < 3; ++s) {
    const TMeshEdgeRecord* source = edges[s];
    if ((s > 0 && source == edges[0]) || (s > 1 && source == edges[1])) continue;
    const int slots = (edges[0] == source) + (edges[1] == source) + (edges[2] == source);
    const TMeshFaceRecord* other = source->Face1 == from ? source->Face2 : source->Face1;
    const bool otherHolds = other != from && QGM_IsLiveFace(other) &&
                            (other->Edge1 == source || other->Edge2 == source ||
                             other->Edge3 == source);
    TMeshEdgeRecord* edge = GetEdge(source->Tag);
    if (!otherHolds) {
      edge->Face1 = copy;
      if (slots > 1) edge->Face2 = copy;
    } else if (from->Index < other->Index || (from->Index == other->Index && std::less<>()(from, other))) {
      edge->Face1 = copy;
    } else {
      edge->Face2 = copy;
    }
  }
}

void TQGM_BasicMesh::RaiseBlockOutOfBounds(int32_t block) {
  throw EKorvane("List index out of bounds (" + std::to_string(block) + ")");
}

TMeshNodeRecord* TQGM_BasicMesh::AddNode() {
  TMeshNodeRecord* node = NextRecord(NodeBlocks, NodeCount, NodeCapacity);
  node->Tag = NodeCount - 1;
  return node;
}

TMeshEdgeRecord* TQGM_BasicMesh::AddEdge(TMeshNodeRecord* node1, TMeshNodeRecord* node2) {
  TMeshEdgeRecord* edge = NewEdge();
  edge->Node1 = node1;
  edge->Node2 = node2;
  return edge;
}

TMeshFaceRecord* TQGM_BasicMesh::AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                                         TMeshEdgeRecord* edge3) {
  TMeshFaceRecord* face = NewFace();
  face->Edge1 = edge1;
  face->Edge2 = edge2;
  face->Edge3 = edge3;
  LinkFaceToEdge(face, edge1);
  LinkFaceToEdge(face, edge2);
  LinkFaceToEdge(face, edge3);
  return face;
}

TMeshEdgeRecord* TQGM_BasicMesh::NewEdge() {
  TMeshEdgeRecord* edge = NextRecord(EdgeBlocks, EdgeCount, EdgeCapacity);
  edge->Tag = 0;
  edge->Index = EdgeCount - 1;
  return edge;
}

TMeshFaceRecord* TQGM_BasicMesh::NewFace() {
  TMeshFaceRecord* face = NextRecord(FaceBlocks, FaceCount, FaceCapacity);
  face->Index = FaceCount - 1;
  if (Information != nullptr) Information->NotifyFaceAdded(FaceCount);
  Modified = true;
  return face;
}

void TQGM_BasicMesh::LinkFaceToEdge(TMeshFaceRecord* face, TMeshEdgeRecord* edge) {
  if (edge->Face1 == nullptr) {
    edge->Face1 = face;
  } else {
    edge->Face2 = face;
  }
  Modified = true;
}

void TQGM_BasicMesh::UnlinkFaceFromEdge(TMeshFaceRecord* face, TMeshEdgeRecord* edge) {
  if (edge->Face1 == face) edge->Face1 = nullptr;
  if (edge->Face2 == face) edge->Face2 = nullptr;
  Modified = true;
}

std::array<uint8_t, 16> TQGM_BasicMesh::GetGeometryDigest() const {
  std::array<uint8_t, 16> digest{};
  if (FaceBlocks.Blocks.empty()) return digest;
  constexpr size_t bytesPerEdge = 24;
  std::vector<uint8_t> data(static_cast<size_t>(EdgeCount) * bytesPerEdge);
  uint8_t* target = data.data();
  for (int32_t i = 0; i < EdgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    PutDigestNode(target, edge->Node1);
    PutDigestNode(target, edge->Node2);
  }
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size())
    throw EKorvane("MD5 digest failed");
  return digest;
}

TQGM_MeshInformation* TQGM_BasicMesh::GetInformation(TMeshInformationKind kind) const {
  return Information != nullptr ? Information->GetInformation(kind) : nullptr;
}

TQGM_MeshInformationHandler* TQGM_BasicMesh::GetInformationHandler() const {
  return Information.get();
}

TQGM_MeshInformationHandler* TQGM_BasicMesh::NeedInformationHandler() {
  if (Information == nullptr) Information = std::make_unique<TQGM_MeshInformationHandler>();
  return Information.get();
}

void TQGM_BasicMesh::ClearInformation() { Information.reset(); }

void TQGM_BasicMesh::AddInformation(std::unique_ptr<TQGM_MeshInformation> attachment) {
  NeedInformationHandler()->Add(std::move(attachment));
}
