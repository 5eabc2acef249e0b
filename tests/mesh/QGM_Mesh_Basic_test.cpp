#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MappingFlags.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

using namespace testmeshes;

namespace {

std::string Hex(const std::array<uint8_t, 16>& digest) {
  std::string text;
  for (const uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Writes value over the test's own fresh pages, as memset would. ThreadSanitizer's memset
// checks the shadow of every eight bytes, which for the tens of megabytes handed over here
// costs seconds; the pages are written before any thread sees them, so nothing is left
// unchecked that could race.
__attribute__((no_sanitize("thread"))) void FillPages(void* pages, uint8_t value, size_t bytes) {
  auto* const words = static_cast<volatile uint64_t*>(pages);
  const uint64_t word = 0x0101010101010101ull * value;
  for (size_t i = 0; i < bytes / 8; ++i) words[i] = word;
  auto* const tail = static_cast<volatile uint8_t*>(pages);
  for (size_t i = bytes / 8 * 8; i < bytes; ++i) tail[i] = value;
}

}  // namespace

TEST(QGM_BasicMesh, NewMeshIsEmptyAndModified) {
  TQGM_BasicMesh mesh;
  EXPECT_EQ(mesh.GetNodeCount(), 0);
  EXPECT_EQ(mesh.GetEdgeCount(), 0);
  EXPECT_EQ(mesh.GetFaceCount(), 0);
  EXPECT_TRUE(mesh.GetModified());
  EXPECT_EQ(mesh.GetInformationHandler(), nullptr);
  EXPECT_EQ(mesh.GetInformation(QGM_InformationKindColoredNodes), nullptr);
}

TEST(QGM_BasicMesh, RecordsAreNumberedAndNeverMove) {
  TQGM_BasicMesh mesh;
  TMeshNodeRecord* first = mesh.AddNode();
  first->X = 4;
  std::vector<TMeshNodeRecord*> nodes{first};
  for (int i = 1; i < 1100; ++i) nodes.push_back(mesh.AddNode());
  EXPECT_EQ(mesh.GetNodeCount(), 1100);
  for (int32_t i : {0, 511, 512, 1099}) {
    EXPECT_EQ(mesh.GetNode(i), nodes[static_cast<size_t>(i)]);
    EXPECT_EQ(mesh.GetNode(i)->Tag, i);
  }
  EXPECT_EQ(first->X, 4.0f);
  EXPECT_EQ(nodes[1099]->X, 0.0f);

  TMeshEdgeRecord* edge = mesh.AddEdge(nodes[0], nodes[700]);
  EXPECT_EQ(edge->Index, 0);
  EXPECT_EQ(edge->Tag, 0);
  EXPECT_EQ(edge->Node2, nodes[700]);
  EXPECT_EQ(edge->Face1, nullptr);
  TMeshFaceRecord* face = mesh.NewFace();
  EXPECT_EQ(face->Index, 0);
  EXPECT_EQ(face->Edge1, nullptr);
}

TEST(QGM_BasicMesh, IndicesOutsideTheBlocksRaise) {
  TQGM_BasicMesh mesh;
  mesh.AddNode();
  // Within the allocated block but beyond the count: a zero record, as the counts are not checked.
  EXPECT_EQ(mesh.GetNode(511)->Tag, 0);
  struct Case {
    int32_t index;
    const char* message;
  };
  const Case cases[] = {{512, "List index out of bounds (1)"},
                        {-1, "List index out of bounds (-1)"}};
  for (const Case& c : cases) {
    try {
      mesh.GetNode(c.index);
      ADD_FAILURE() << c.index;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(RaisedMessage([&] { mesh.GetEdge(0); }), "List index out of bounds (0)");
  EXPECT_EQ(RaisedMessage([&] { mesh.GetFace(0); }), "List index out of bounds (0)");
}

TEST(QGM_BasicMesh, AThirdFaceOnAnEdgeReplacesTheSecond) {
  auto mesh =
      MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}});
  TMeshEdgeRecord* shared = mesh->GetFace(0)->Edge1;
  TMeshFaceRecord* first = mesh->GetFace(0);
  ASSERT_EQ(shared->Face2, mesh->GetFace(1));
  mesh->SetModified(false);
  TMeshFaceRecord* third = mesh->AddFace(shared, mesh->AddEdge(mesh->GetNode(1), mesh->GetNode(4)),
                                         mesh->AddEdge(mesh->GetNode(4), mesh->GetNode(0)));
  EXPECT_EQ(shared->Face1, first);
  EXPECT_EQ(shared->Face2, third);
  EXPECT_EQ(mesh->GetFace(1)->Edge1, shared);  // the replaced face still names the edge
  EXPECT_TRUE(mesh->GetModified());

  mesh->SetModified(false);
  mesh->UnlinkFaceFromEdge(first, shared);
  EXPECT_EQ(shared->Face1, nullptr);
  EXPECT_EQ(shared->Face2, third);
  EXPECT_TRUE(mesh->GetModified());
  mesh->LinkFaceToEdge(first, shared);
  EXPECT_EQ(shared->Face1, first);

  TQGM_BasicMesh loop;
  TMeshNodeRecord* node = loop.AddNode();
  TMeshEdgeRecord* degenerate = loop.AddEdge(node, node);
  TMeshFaceRecord* face = loop.NewFace();
  loop.LinkFaceToEdge(face, degenerate);
  loop.LinkFaceToEdge(face, degenerate);
  loop.UnlinkFaceFromEdge(face, degenerate);
  EXPECT_EQ(degenerate->Face1, nullptr);
  EXPECT_EQ(degenerate->Face2, nullptr);
}

TEST(QGM_BasicMesh, NewFacesGrowEveryAttachment) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh->GetFaceCount());
  colours->GetRecord(0)->Colours[0] = 5;
  mesh->AddInformation(std::move(colours));
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh->GetFaceCount()));
  TQGM_MeshInformationHandler* handler = mesh->GetInformationHandler();
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(handler->GetCount(), 2);
  // The second attachment of the kind is the one filed.
  EXPECT_EQ(mesh->GetInformation(QGM_InformationKindColoredNodes), handler->GetItem(1));

  mesh->NewFace();
  for (int32_t i = 0; i < 2; ++i) {
    auto* item = static_cast<TQGM_MeshInformation_ColoredNodes*>(handler->GetItem(i));
    EXPECT_EQ(item->GetContainer().GetRecordCount(), 5);
    EXPECT_EQ(item->GetRecord(4)->Colours[2], TQGM_MeshInformation_ColoredNodes::DefaultColour);
  }
  mesh->ClearInformation();
  EXPECT_EQ(mesh->GetInformationHandler(), nullptr);
  mesh->NewFace();
  EXPECT_EQ(mesh->GetFaceCount(), 6);
}

TEST(QGM_BasicMesh, GeometryDigest) {
  TQGM_BasicMesh empty;
  empty.AddEdge(empty.AddNode(), empty.AddNode());
  EXPECT_EQ(Hex(empty.GetGeometryDigest()), std::string(32, '0'));  // no face block yet

  auto mesh =
      MakeMesh({{1.25f, -2.5f, 3}, {0.00001f, -7.75f, 100}, {-1000.125f, 0.5f, 2}}, {{0, 1, 2}});
  EXPECT_EQ(Hex(mesh->GetGeometryDigest()), "0be302703d99391f6972264fb244bb02");

  // Deleted edges count with the marker's zero position.
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i)
    mesh->GetEdge(i)->Node1 = mesh->GetEdge(i)->Node2 = QGM_DeletedNode;
  EXPECT_EQ(Hex(mesh->GetGeometryDigest()), "ac3b5a19643ee5816a1df17f2fadaae3");  // 72 zero bytes
}

TEST(QGM_BasicMesh, CopyTakesOnlyNodesOfLiveEdgesAndRenumbersThem) {
  auto mesh = MakeMesh({{9, 9, 9}, {0, 0, 0}, {8, 8, 8}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                       {{1, 3, 4}, {1, 4, 5}});
  TMeshEdgeRecord* dead = mesh->AddEdge(mesh->GetNode(0), mesh->GetNode(2));
  dead->Node1 = dead->Node2 = QGM_DeletedNode;
  auto copy = TQGM_BasicMesh::CreateCopy(*mesh);
  EXPECT_EQ(copy->GetNodeCount(), 4);
  EXPECT_EQ(copy->GetEdgeCount(), 5);
  EXPECT_EQ(copy->GetFaceCount(), 2);
  for (int32_t i = 0; i < copy->GetNodeCount(); ++i) EXPECT_EQ(copy->GetNode(i)->Tag, i);
  EXPECT_EQ(copy->GetNode(0)->X, 0.0f);
  EXPECT_EQ(copy->GetNode(3)->Z, 1.0f);
  EXPECT_TRUE(copy->AllFacesValid());
  float volume = 0, area = 0, copyVolume = 0, copyArea = 0;
  mesh->GetVolumeAndArea(volume, area, nullptr);
  copy->GetVolumeAndArea(copyVolume, copyArea, nullptr);
  EXPECT_EQ(copyArea, area);
  EXPECT_NE(copy->GetInformationHandler(), nullptr);
}

// Pages already written with other data go under the records reserved last; records added
// afterwards are whole and cleared, and records written before keep their values. Pages that
// do not fit, or find no mapped room, are given back.
TEST(QGM_BasicMesh, AdoptedPagesGoUnderUnwrittenRecordsOnly) {
  struct TCase {
    const char* Name;
    int32_t Nodes, Edges, Faces;  // reserved
    int32_t WrittenBefore;        // nodes added between reserving and adopting
    size_t PageBytes;
    bool NodesTake, EdgesTake, FacesTake;  // the first free record lies on an adopted page
    bool Mapped = true;                    // reserved mapped from the system
  };
  const TCase cases[] = {
      {"every list has room", 200000, 300000, 200000, 0, size_t{12} << 20, true, true, true},
      {"the nodes are being written", 200000, 300000, 200000, 5, size_t{8} << 20, false, true,
       true},
      {"more pages than room", 140000, 70000, 70000, 0, size_t{64} << 20, true, true, true},
      {"small reservations", 1000, 1500, 1000, 0, size_t{2} << 20, false, false, false},
      {"part of a huge page", 200000, 300000, 200000, 0, size_t{3} << 20 | 4096 * 5, true, true,
       true},
      {"records on the heap", 200000, 300000, 200000, 0, size_t{12} << 20, false, false, false,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQGM_BasicMesh mesh;
    mesh.ReserveRecords(c.Nodes, c.Edges, c.Faces, c.Mapped);
    for (int32_t i = 0; i < c.WrittenBefore; ++i) mesh.AddNode()->X = float(i) + 0.5f;
    void* pages = mmap(nullptr, c.PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    FillPages(pages, 0xAB, c.PageBytes);
    mesh.AdoptRecordPages(pages, c.PageBytes);
    const auto adopted = [](const void* record) {
      return *static_cast<const uint8_t*>(record) == 0xAB;
    };
    EXPECT_EQ(adopted(mesh.GetNode(c.WrittenBefore)), c.NodesTake);
    EXPECT_EQ(adopted(mesh.GetEdge(0)), c.EdgesTake);
    EXPECT_EQ(adopted(mesh.GetFace(0)), c.FacesTake);

    for (int32_t i = c.WrittenBefore; i < c.Nodes; ++i) mesh.AddNode()->Y = float(i);
    for (int32_t i = 0; i < c.Edges; ++i)
      mesh.AddEdge(mesh.GetNode(i % c.Nodes), mesh.GetNode((i + 1) % c.Nodes));
    for (int32_t i = 0; i < c.Faces; ++i)
      mesh.AddFace(mesh.GetEdge(i % c.Edges), mesh.GetEdge((i + 1) % c.Edges),
                   mesh.GetEdge((i + 2) % c.Edges));

    for (int32_t i = 0; i < c.Nodes; ++i) {
      const TMeshNodeRecord* node = mesh.GetNode(i);
      ASSERT_EQ(node->X, i < c.WrittenBefore ? float(i) + 0.5f : 0.0f) << i;
      ASSERT_EQ(node->Y, i < c.WrittenBefore ? 0.0f : float(i)) << i;
      ASSERT_EQ(node->Z, 0.0f) << i;
      ASSERT_EQ(node->Tag, i) << i;
    }
    for (int32_t i = 0; i < c.Edges; ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      ASSERT_EQ(edge->Node1, mesh.GetNode(i % c.Nodes)) << i;
      ASSERT_EQ(edge->Node2, mesh.GetNode((i + 1) % c.Nodes)) << i;
      ASSERT_EQ(edge->Index, i) << i;
      ASSERT_EQ(edge->Tag, 0) << i;
      // Faces i - 2, i - 1 and i use edge i: the first made takes its first slot.
      if (i >= 2 && i - 2 < c.Faces) {
        ASSERT_EQ(edge->Face1, mesh.GetFace(i - 2)) << i;
      }
    }
    for (int32_t i = 0; i < c.Faces; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      ASSERT_EQ(face->Edge1, mesh.GetEdge(i % c.Edges)) << i;
      ASSERT_EQ(face->Edge3, mesh.GetEdge((i + 2) % c.Edges)) << i;
      ASSERT_EQ(face->Index, i) << i;
      ASSERT_EQ(face->Tag, 0) << i;
    }
  }
}

// Pages in several pieces go under the records in list order, as if side by side; every piece
// is unmapped afterwards, moved or not, and the pages between them stay as they were. A piece
// over two mappings is moved where the system allows it; where not, the records get fresh pages.
TEST(QGM_BasicMesh, AdoptedPiecesGoUnderTheRecordsInListOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, int>> Pieces;  // first page, page count, in a mapping of 12 pages
    bool TwoMappings = false;                 // pages 6 on are a mapping of their own
  };
  const TCase cases[] = {
      {"apart, in address order", {{0, 2}, {3, 1}, {6, 3}}},
      {"listed against address order", {{6, 3}, {0, 2}, {3, 1}}},
      {"one piece", {{2, 5}}},
      {"a piece over two mappings", {{0, 2}, {4, 5}}, true},
  };
  constexpr size_t Page = 4096;
  constexpr int32_t Nodes = 200000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    char* pages = static_cast<char*>(
        mmap(nullptr, 12 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Flags of their own keep the kernel from joining the two halves into one mapping.
    if (c.TwoMappings) {
      ASSERT_EQ(madvise(pages + 6 * Page, 6 * Page, MADV_DONTFORK), 0);
    }
    for (int p = 0; p < 12; ++p) std::memset(pages + p * Page, 0x40 + p, Page);
    std::vector<TQGM_BasicMesh::TPagePiece> pieces;
    std::vector<bool> listed(12, false);
    for (const auto& [first, count] : c.Pieces) {
      pieces.emplace_back(pages + first * Page, count * Page);
      for (int p = first; p < first + count; ++p) listed[p] = true;
    }
    TQGM_BasicMesh mesh;
    mesh.ReserveRecords(Nodes, 0, 0, true);
    mesh.AdoptRecordPages(pieces);

    const auto mapped = [](const char* page) {
      unsigned char resident = 0;
      return mincore(const_cast<char*>(page), Page, &resident) == 0;
    };
    for (int p = 0; p < 12; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(mapped(pages + p * Page), !listed[p]);
      if (!listed[p]) {
        EXPECT_EQ(pages[p * Page], char(0x40 + p));
      }
    }
    // The node records' pages, in list order.
    const char* records = reinterpret_cast<const char*>(mesh.GetNode(0));
    size_t at = 0;
    if (!c.TwoMappings) {
      for (const auto& [first, count] : c.Pieces)
        for (int p = first; p < first + count; ++p, at += Page) EXPECT_EQ(records[at], char(0x40 + p)) << p;
    }
    for (int32_t i = 0; i < Nodes; ++i) mesh.AddNode()->Y = float(i);
    for (int32_t i = 0; i < Nodes; ++i) {
      const TMeshNodeRecord* node = mesh.GetNode(i);
      ASSERT_EQ(node->X, 0.0f) << i;
      ASSERT_EQ(node->Y, float(i)) << i;
      ASSERT_EQ(node->Tag, i) << i;
    }
    for (int p = 0; p < 12; ++p)
      if (!listed[p]) munmap(pages + p * Page, Page);
  }
}

// Pages handed over and not moved under the records stay the caller's, mapped as they were, and
// go on under another mesh's records: the pages past the room's whole huge pages, and a whole
// piece or the tail of one.
TEST(QGM_BasicMesh, PagesThatDoNotFitAreLeftForTheNextRecords) {
  constexpr size_t Page = 4096, HugePages = 512;  // pages in a huge page
  struct TCase {
    const char* Name;
    std::vector<size_t> Pieces;  // page counts, side by side in one mapping
  };
  const TCase cases[] = {
      {"one piece, its tail left", {HugePages + 300}},
      {"the room's end inside the second piece", {200, HugePages}},
      {"the room's end between two pieces", {HugePages, 40, 60}},
  };
  // Room for a huge page of node records and a few pages more: whole huge pages go under it.
  const auto nodes = static_cast<int32_t>((HugePages + 3) * Page / sizeof(TMeshNodeRecord));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t total = 0;
    for (const size_t count : c.Pieces) total += count;
    char* pages = static_cast<char*>(
        mmap(nullptr, total * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    for (size_t p = 0; p < total; ++p) std::memset(pages + p * Page, 0x10 + int(p % 200), Page);
    std::vector<TQGM_BasicMesh::TPagePiece> pieces;
    for (size_t at = 0; const size_t count : c.Pieces) {
      pieces.emplace_back(pages + at * Page, count * Page);
      at += count;
    }

    TQGM_BasicMesh first, second;
    first.ReserveRecords(nodes, 0, 0, true);
    first.TakeRecordPages(pieces);
    // The first huge page of the pages went under the records; the rest are the pieces left.
    std::vector<TQGM_BasicMesh::TPagePiece> rest;
    if (total > HugePages) rest.emplace_back(pages + HugePages * Page, (total - HugePages) * Page);
    size_t left = 0;
    for (const auto& [start, bytes] : pieces) {
      ASSERT_FALSE(rest.empty());
      ASSERT_EQ(start, rest.front().first + left);
      left += bytes;
    }
    ASSERT_EQ(left, total > HugePages ? (total - HugePages) * Page : 0);
    const auto mapped = [](const char* page) {
      unsigned char resident = 0;
      return mincore(const_cast<char*>(page), Page, &resident) == 0;
    };
    const char* records = reinterpret_cast<const char*>(first.GetNode(0));
    for (size_t p = 0; p < total; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(mapped(pages + p * Page), p >= HugePages);
      if (p < HugePages) {
        EXPECT_EQ(records[p * Page], char(0x10 + int(p % 200)));
      } else {
        EXPECT_EQ(pages[p * Page], char(0x10 + int(p % 200)));
      }
    }

    // What is left goes under the next mesh's records, all of it where they have the room.
    second.ReserveRecords(nodes, 0, 0, true);
    second.TakeRecordPages(pieces);
    EXPECT_TRUE(pieces.empty());
    const char* next = reinterpret_cast<const char*>(second.GetNode(0));
    for (size_t p = HugePages; p < total; ++p) {
      EXPECT_FALSE(mapped(pages + p * Page)) << p;
      EXPECT_EQ(next[(p - HugePages) * Page], char(0x10 + int(p % 200))) << p;
    }
    for (int32_t i = 0; i < nodes; ++i) second.AddNode()->Y = float(i);
    EXPECT_EQ(second.GetNode(nodes - 1)->X, 0.0f);
    EXPECT_EQ(second.GetNode(nodes - 1)->Y, float(nodes - 1));
  }
}

// Reserved records ask for huge pages, mapped or from the heap, unless several threads are to
// fill them: then they stay in small pages, which the threads fault side by side.
TEST(QGM_BasicMesh, ReservedRecordsAskForHugePagesUnlessSmallOnesAreAskedFor) {
  struct TCase {
    const char* Name;
    bool Mapped, LargePages;
  };
  // A heap block asked for in small pages may reuse memory an earlier block asked huge pages
  // for, so the heap is checked with huge pages only.
  const TCase cases[] = {
      {"mapped, huge pages", true, true},
      {"mapped, small pages", true, false},
      {"from the heap, huge pages", false, true},
  };
  // Well above a huge page of records in each list.
  constexpr int32_t Nodes = 200000, Edges = 300000, Faces = 200000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQGM_BasicMesh mesh;
    mesh.ReserveRecords(Nodes, Edges, Faces, c.Mapped, c.LargePages);
    EXPECT_EQ(AdvisedHugePages(mesh.GetNode(0)), c.LargePages);
    EXPECT_EQ(AdvisedHugePages(mesh.GetEdge(0)), c.LargePages);
    EXPECT_EQ(AdvisedHugePages(mesh.GetFace(0)), c.LargePages);
  }
}

// A later handover places its pages after those the records took already, never over them,
// and never under records written in between; what finds no room left is given back.
TEST(QGM_BasicMesh, LaterHandoversGoAfterTheAdoptedPages) {
  struct TCase {
    const char* Name;
    std::vector<size_t> Handovers;  // bytes, one after the other
    bool NodesWrittenBeforeLast;
    bool NodesTake, EdgesTake, FacesTake;  // the last handover's pages reach these
  };
  constexpr size_t MiB = size_t{1} << 20;
  const TCase cases[] = {
      {"room left in every list", {4 * MiB, 4 * MiB}, false, true, true, true},
      {"the nodes written between", {4 * MiB, 4 * MiB}, true, false, true, true},
      {"a first handover of a few pages", {4096 * 7, 3 * MiB}, false, true, true, true},
      {"the tails past whole huge pages", {64 * MiB, 4 * MiB}, false, true, true, true},
      {"no room left", {64 * MiB, 64 * MiB, 4 * MiB}, false, false, false, false},
  };
  constexpr int32_t Nodes = 200000, Edges = 300000, Faces = 200000;
  constexpr size_t Page = 4096;
  // The first byte of every page of each list's reserved room: which handover's page lies there
  // (0 where none).
  using TMarks = std::vector<uint8_t>;
  const auto scan = [](const void* first, size_t bytes) {
    TMarks marks;
    for (size_t at = 0; at + Page <= bytes; at += Page)
      marks.push_back(static_cast<const uint8_t*>(first)[at]);
    return marks;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQGM_BasicMesh mesh;
    mesh.ReserveRecords(Nodes, Edges, Faces, true);
    const auto scanAll = [&] {
      return std::array<TMarks, 3>{scan(mesh.GetNode(0), Nodes * sizeof(TMeshNodeRecord)),
                                   scan(mesh.GetEdge(0), Edges * sizeof(TMeshEdgeRecord)),
                                   scan(mesh.GetFace(0), Faces * sizeof(TMeshFaceRecord))};
    };
    for (size_t k = 0; k < c.Handovers.size(); ++k) {
      SCOPED_TRACE(k);
      const bool last = k + 1 == c.Handovers.size();
      const auto mark = static_cast<uint8_t>(0xA1 + k);
      const std::array<TMarks, 3> before = scanAll();
      if (last && c.NodesWrittenBeforeLast)
        for (int32_t i = 0; i < Nodes; ++i) mesh.AddNode()->X = float(i);
      void* pages = mmap(nullptr, c.Handovers[k], PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(pages, MAP_FAILED);
      FillPages(pages, mark, c.Handovers[k]);
      mesh.AdoptRecordPages(pages, c.Handovers[k]);
      const std::array<TMarks, 3> after = scanAll();

      const bool takes[3] = {c.NodesTake, c.EdgesTake, c.FacesTake};
      size_t placed = 0;
      for (size_t list = last && c.NodesWrittenBeforeLast ? 1 : 0; list < 3; ++list) {
        SCOPED_TRACE(list);
        const TMarks& b = before[list];
        const TMarks& a = after[list];
        // The pages taken before stay; the new ones follow them without a gap.
        const size_t filled = std::find(b.begin(), b.end(), 0) - b.begin();
        ASSERT_TRUE(std::equal(b.begin(), b.begin() + filled, a.begin()));
        const size_t taken =
            std::find_if(a.begin() + filled, a.end(), [&](uint8_t m) { return m != mark; }) -
            a.begin() - filled;
        EXPECT_TRUE(std::all_of(a.begin() + filled + taken, a.end(),
                                [](uint8_t m) { return m == 0; }));
        if (last) {
          EXPECT_EQ(taken > 0, takes[list]);
        }
        placed += taken;
      }
      EXPECT_LE(placed, c.Handovers[k] / Page);
    }
    if (c.NodesWrittenBeforeLast) {
      for (int32_t i = 0; i < Nodes; ++i) ASSERT_EQ(mesh.GetNode(i)->X, float(i)) << i;
    }
  }
}

namespace {

enum class TRecordList { Nodes, Edges, Faces };

int32_t RecordCount(const TQGM_BasicMesh& mesh, TRecordList list) {
  switch (list) {
    case TRecordList::Nodes: return mesh.GetNodeCount();
    case TRecordList::Edges: return mesh.GetEdgeCount();
    case TRecordList::Faces: return mesh.GetFaceCount();
  }
  return 0;
}

// A record as numbers, pointers as indexes, in r; returns how many. Always inlined, so that the
// reads are checked by ThreadSanitizer wherever the caller's are.
[[gnu::always_inline]] inline size_t DescribeFields(const TMeshNodeRecord& n, int64_t* r) {
  r[0] = static_cast<int64_t>(n.X);
  r[1] = static_cast<int64_t>(n.Y);
  r[2] = static_cast<int64_t>(n.Z);
  r[3] = n.Tag;
  return 4;
}

[[gnu::always_inline]] inline size_t DescribeFields(const TMeshEdgeRecord& e, int64_t* r) {
  r[0] = -2;
  r[1] = e.Node1 ? e.Node1->Tag : -1;
  r[2] = e.Node2 ? e.Node2->Tag : -1;
  r[3] = e.Face1 ? e.Face1->Index : -1;
  r[4] = e.Face2 ? e.Face2->Index : -1;
  r[5] = e.Index;
  r[6] = e.Tag;
  return 7;
}

[[gnu::always_inline]] inline size_t DescribeFields(const TMeshFaceRecord& f, int64_t* r) {
  r[0] = -3;
  r[1] = f.Edge1 ? f.Edge1->Index : -1;
  r[2] = f.Edge2 ? f.Edge2->Index : -1;
  r[3] = f.Edge3 ? f.Edge3->Index : -1;
  r[4] = f.Tag;
  r[5] = f.Index;
  return 6;
}

// Record i of a list as numbers, pointers as indexes, in r; returns how many.
size_t DescribeRecord(const TQGM_BasicMesh& mesh, TRecordList list, int32_t i, int64_t* r) {
  switch (list) {
    case TRecordList::Nodes: return DescribeFields(*mesh.GetNode(i), r);
    case TRecordList::Edges: return DescribeFields(*mesh.GetEdge(i), r);
    case TRecordList::Faces: return DescribeFields(*mesh.GetFace(i), r);
  }
  return 0;
}

constexpr TRecordList RecordLists[] = {TRecordList::Nodes, TRecordList::Edges, TRecordList::Faces};

// Every record of the mesh as numbers, nodes, edges and faces one after the other: equal for
// meshes whose records are the same.
std::vector<int64_t> DescribeRecords(const TQGM_BasicMesh& mesh) {
  // Sized once and copied into record by record: growing it as it goes costs more than the
  // mesh pass it checks.
  std::vector<int64_t> d(4 * static_cast<size_t>(mesh.GetNodeCount()) +
                         7 * static_cast<size_t>(mesh.GetEdgeCount()) +
                         6 * static_cast<size_t>(mesh.GetFaceCount()));
  int64_t* out = d.data();
  for (const TRecordList list : RecordLists)
    for (int32_t i = 0; i < RecordCount(mesh, list); ++i) out += DescribeRecord(mesh, list, i, out);
  return d;
}

// The records of a mesh lie side by side in blocks of RecordsPerBlock. Calls visit(first, n)
// for each block of a list of count records, first its first record's index and n its records,
// until visit returns false; returns whether none did.
template <class TVisit>
bool AllBlocks(int32_t count, const TVisit& visit) {
  for (int32_t first = 0; first < count; first += TQGM_BasicMesh::RecordsPerBlock)
    if (!visit(first, std::min(TQGM_BasicMesh::RecordsPerBlock, count - first))) return false;
  return true;
}

// The helpers named Unchecked read records outside ThreadSanitizer's view; their callers read the
// first record of each block under it. Every part of a bulk pass spans whole blocks, or many of
// them, so the records of a part that a thread wrote without handing them back to the test are
// still seen read, and the rest of each block costs the test a plain read instead of a checked
// one per field, which under the sanitizer took as long as the passes checked.

// Records a[k] and b[k], k < count, describe alike.
template <class Record>
__attribute__((no_sanitize("thread"))) bool SameFieldsUnchecked(const Record* a, const Record* b,
                                                                 int32_t count) {
  int64_t ra[7], rb[7];
  for (int32_t k = 0; k < count; ++k) {
    const size_t n = DescribeFields(a[k], ra);
    DescribeFields(b[k], rb);
    for (size_t j = 0; j < n; ++j)
      if (ra[j] != rb[j]) return false;
  }
  return true;
}

// The positions of count nodes into p, three floats each.
__attribute__((no_sanitize("thread"))) void PositionsUnchecked(const TMeshNodeRecord* nodes,
                                                                int32_t count, float* p) {
  for (int32_t k = 0; k < count; ++k, p += 3) {
    p[0] = nodes[k].X;
    p[1] = nodes[k].Y;
    p[2] = nodes[k].Z;
  }
}

// Whether count nodes have the positions in p, compared as floats.
__attribute__((no_sanitize("thread"))) bool HavePositionsUnchecked(const TMeshNodeRecord* nodes,
                                                                    int32_t count, const float* p) {
  for (int32_t k = 0; k < count; ++k, p += 3)
    if (!(nodes[k].X == p[0] && nodes[k].Y == p[1] && nodes[k].Z == p[2])) return false;
  return true;
}

// The tags of count records into tags.
template <class Record>
__attribute__((no_sanitize("thread"))) void TagsUnchecked(const Record* records, int32_t count,
                                                           int32_t* tags) {
  for (int32_t k = 0; k < count; ++k) tags[k] = records[k].Tag;
}

// Whether count records have the tags in tags.
template <class Record>
__attribute__((no_sanitize("thread"))) bool HaveTagsUnchecked(const Record* records,
                                                               int32_t count, const int32_t* tags) {
  for (int32_t k = 0; k < count; ++k)
    if (records[k].Tag != tags[k]) return false;
  return true;
}

template <class Record>
bool SameRecordList(int32_t count, Record* (TQGM_BasicMesh::*record)(int32_t) const,
                    const TQGM_BasicMesh& a, const TQGM_BasicMesh& b) {
  return AllBlocks(count, [&](int32_t first, int32_t n) {
    const Record* inA = (a.*record)(first);
    const Record* inB = (b.*record)(first);
    int64_t ra[7], rb[7];
    const size_t fields = DescribeFields(*inA, ra);
    DescribeFields(*inB, rb);
    return std::equal(ra, ra + fields, rb) && SameFieldsUnchecked(inA + 1, inB + 1, n - 1);
  });
}

// DescribeRecords(a) == DescribeRecords(b), record by record in one pass over both meshes
// without making the descriptions: the large meshes here are compared many times, and each
// description is megabytes.
bool HaveSameRecords(const TQGM_BasicMesh& a, const TQGM_BasicMesh& b) {
  for (const TRecordList list : RecordLists)
    if (RecordCount(a, list) != RecordCount(b, list)) return false;
  return SameRecordList(a.GetNodeCount(), &TQGM_BasicMesh::GetNode, a, b) &&
         SameRecordList(a.GetEdgeCount(), &TQGM_BasicMesh::GetEdge, a, b) &&
         SameRecordList(a.GetFaceCount(), &TQGM_BasicMesh::GetFace, a, b);
}

}  // namespace

TEST(QGM_BasicMesh, BulkFilledRecordsAreThoseAddedOneByOne) {
  // A strip of faces over nodes in a row: edge i joins nodes i and i + 1, face i uses edges i,
  // i + 1 and i + 2, so inner edges get three faces (the last replacing the second) and the
  // ends one or two. Some records exist before, so the fill starts inside a block; the strip
  // is long enough for several ranges of blocks.
  constexpr int32_t nodes = 40000, edges = nodes - 1, faces = edges - 2;
  const auto before = [](TQGM_BasicMesh& mesh) {
    for (int32_t i = 0; i < 700; ++i) mesh.AddNode()->X = -1.0f * static_cast<float>(i);
    mesh.AddEdge(mesh.GetNode(1), mesh.GetNode(2));
    mesh.AddFace(mesh.GetEdge(0), mesh.GetEdge(0), mesh.GetEdge(0));
  };
  TQGM_BasicMesh single;
  before(single);
  for (int32_t i = 0; i < nodes; ++i) {
    TMeshNodeRecord* n = single.AddNode();
    n->X = static_cast<float>(i);
    n->Y = static_cast<float>(2 * i);
  }
  for (int32_t i = 0; i < edges; ++i)
    single.AddEdge(single.GetNode(700 + i), single.GetNode(701 + i));
  for (int32_t i = 0; i < faces; ++i)
    single.AddFace(single.GetEdge(1 + i), single.GetEdge(2 + i), single.GetEdge(3 + i))->Tag = i % 5;
  const std::vector<int64_t> expected = DescribeRecords(single);

  for (const int32_t threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    TQGM_BasicMesh bulk;
    before(bulk);
    bulk.SetModified(false);
    std::vector<int32_t> seen(static_cast<size_t>(nodes + edges + faces), 0);
    EXPECT_EQ(bulk.FillNodes(nodes, threads, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        ++seen[static_cast<size_t>(i - 700)];
        bulk.GetNode(i)->X = static_cast<float>(i - 700);
        bulk.GetNode(i)->Y = static_cast<float>(2 * (i - 700));
      }
    }), 700);
    EXPECT_EQ(bulk.FillEdges(edges, threads, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        ++seen[static_cast<size_t>(nodes + i - 1)];
        bulk.GetEdge(i)->Node1 = bulk.GetNode(699 + i);
        bulk.GetEdge(i)->Node2 = bulk.GetNode(700 + i);
      }
    }), 1);
    EXPECT_FALSE(bulk.GetModified());
    EXPECT_EQ(bulk.FillFaces(faces, threads, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        ++seen[static_cast<size_t>(nodes + edges + i - 1)];
        TMeshFaceRecord* f = bulk.GetFace(i);
        f->Edge1 = bulk.GetEdge(i);
        f->Edge2 = bulk.GetEdge(i + 1);
        f->Edge3 = bulk.GetEdge(i + 2);
        f->Tag = (i - 1) % 5;
      }
    }), 1);
    EXPECT_TRUE(bulk.GetModified());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<int64_t>(seen.size()));
    EXPECT_EQ(DescribeRecords(bulk), expected);
  }
}

TEST(QGM_BasicMesh, AddingAMeshInBulkGivesTheRecordsAndTagsOfAddingItOneByOne) {
  // A strip long enough for several parts (66,000 faces: two parts of at least 32,768 faces in
  // each pass over the faces, more over the edges, and several ranges of blocks in every
  // list), added under a matrix to a mesh that has records already, as it is and inverted (the
  // faces are linked to the new edges as adding them one by one links them): with faces and the
  // edges they leave deleted and a node that no edge holds; with a face on one edge twice; with
  // an edge whose faces are held in the other order; and with a third face on an inner edge (it
  // takes the second face's slot) or an inner edge that lost its second face, which the edges'
  // two faces do not tell.
  struct TCase {
    const char* Name;
    bool Deleted, Twice, Swapped, Third, Lost;
  };
  const TCase cases[] = {
      {"deleted records, a face on one edge twice, a third face", true, true, false, true, false},
      {"deleted records, a face on one edge twice", true, true, false, false, false},
      {"every record live, an edge's faces swapped", false, false, true, false, false},
      {"every record live, a face on one edge twice", false, true, false, false, false},
      {"every record live, an edge without its second face", false, false, false, false, true},
  };
  const TMMatrix matrix = TMMatrix::CreateTranslationXYZ(0.5f, -2.0f, 3.0f);
  // Block by block, the first record of each read under ThreadSanitizer (see AllBlocks).
  const auto positions = [](const TQGM_BasicMesh& mesh) {
    std::vector<float> p(3 * static_cast<size_t>(mesh.GetNodeCount()));
    AllBlocks(mesh.GetNodeCount(), [&](int32_t first, int32_t n) {
      const TMeshNodeRecord* nodes = mesh.GetNode(first);
      float* out = p.data() + 3 * static_cast<size_t>(first);
      out[0] = nodes->X;
      out[1] = nodes->Y;
      out[2] = nodes->Z;
      PositionsUnchecked(nodes + 1, n - 1, out + 3);
      return true;
    });
    return p;
  };
  // positions(mesh) == expected, element by element as the vectors compare, without making them.
  const auto hasPositions = [](const TQGM_BasicMesh& mesh, const std::vector<float>& expected) {
    if (3 * static_cast<size_t>(mesh.GetNodeCount()) != expected.size()) return false;
    return AllBlocks(mesh.GetNodeCount(), [&](int32_t first, int32_t n) {
      const TMeshNodeRecord* nodes = mesh.GetNode(first);
      const float* at = expected.data() + 3 * static_cast<size_t>(first);
      return nodes->X == at[0] && nodes->Y == at[1] && nodes->Z == at[2] &&
             HavePositionsUnchecked(nodes + 1, n - 1, at + 3);
    });
  };
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = BuildStrip(66000);
    int32_t faces = 66000;
    if (c.Deleted) {
      TQGM_Mesh_Advanced advanced(*source);
      for (const int32_t i : {0, 1, 5, 32444, 65999})
        advanced.DeleteFaceAndUnusedEdges(source->GetFace(i));
      source->AddNode()->X = 7.25f;
      faces -= 5;
    }
    TMeshNodeRecord* tip = source->AddNode();
    tip->Z = 1.0f;
    if (c.Third) {
      TMeshEdgeRecord* shared = source->GetFace(500)->Edge2;
      source->AddFace(shared, source->AddEdge(shared->Node2, tip),
                      source->AddEdge(tip, shared->Node1));
      ++faces;
    }
    if (c.Twice) {
      TMeshEdgeRecord* twice = source->AddEdge(tip, source->GetNode(3));
      source->AddFace(twice, twice, source->AddEdge(source->GetNode(3), tip));
      ++faces;
    }
    if (c.Lost) source->GetFace(900)->Edge2->Face2 = nullptr;
    if (c.Swapped) {
      TMeshEdgeRecord* inner = source->GetFace(700)->Edge2;
      ASSERT_NE(inner->Face2, nullptr);
      std::swap(inner->Face1, inner->Face2);
    }
    // The node tags, then the edge tags, block by block as positions above.
    const auto sourceTags = [&source] {
      const auto nodes = static_cast<size_t>(source->GetNodeCount());
      std::vector<int32_t> tags(nodes + static_cast<size_t>(source->GetEdgeCount()));
      AllBlocks(source->GetNodeCount(), [&](int32_t first, int32_t n) {
        const TMeshNodeRecord* records = source->GetNode(first);
        int32_t* out = tags.data() + first;
        out[0] = records->Tag;
        TagsUnchecked(records + 1, n - 1, out + 1);
        return true;
      });
      AllBlocks(source->GetEdgeCount(), [&](int32_t first, int32_t n) {
        const TMeshEdgeRecord* records = source->GetEdge(first);
        int32_t* out = tags.data() + nodes + first;
        out[0] = records->Tag;
        TagsUnchecked(records + 1, n - 1, out + 1);
        return true;
      });
      return tags;
    };
    // sourceTags() == expected, in one pass without making the list.
    const auto hasSourceTags = [&source](const std::vector<int32_t>& expected) {
      const auto nodes = static_cast<size_t>(source->GetNodeCount());
      if (nodes + static_cast<size_t>(source->GetEdgeCount()) != expected.size()) return false;
      return AllBlocks(source->GetNodeCount(), [&](int32_t first, int32_t n) {
               const TMeshNodeRecord* records = source->GetNode(first);
               const int32_t* at = expected.data() + first;
               return records->Tag == at[0] && HaveTagsUnchecked(records + 1, n - 1, at + 1);
             }) &&
             AllBlocks(source->GetEdgeCount(), [&](int32_t first, int32_t n) {
               const TMeshEdgeRecord* records = source->GetEdge(first);
               const int32_t* at = expected.data() + nodes + first;
               return records->Tag == at[0] && HaveTagsUnchecked(records + 1, n - 1, at + 1);
             });
    };
    const auto scrambleSourceTags = [&source] {
      source->SetNodeTags(-5);
      source->SetEdgeTags(-5);
    };
    // Inverted, each face turns by swapping its first two edges after it is linked.
    // The reference of the mesh added as it is, which the inverted one must differ from.
    std::unique_ptr<TQGM_BasicMesh> asItIs;
    for (const bool invert : {false, true}) {
      SCOPED_TRACE(invert ? "inverted" : "as it is");
      scrambleSourceTags();
      SetMeshPassThreads(0);
      auto reference = BuildTetrahedron();
      reference->TQGM_VirtualMesh::AddMesh(*source, &matrix, invert);
      // The reference does not change while the thread counts are tried: each bulk mesh is
      // compared with it record by record.
      const std::vector<float> expectedPositions = positions(*reference);
      const std::vector<int32_t> expectedTags = sourceTags();
      ASSERT_EQ(reference->GetFaceCount(), 4 + faces);
      if (invert) {
        ASSERT_FALSE(HaveSameRecords(*reference, *asItIs));
      }
      for (const size_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        SetMeshPassThreads(threads);
        scrambleSourceTags();
        auto bulk = BuildTetrahedron();
        bulk->AddMesh(*source, &matrix, invert);
        EXPECT_TRUE(HaveSameRecords(*bulk, *reference));
        EXPECT_TRUE(hasPositions(*bulk, expectedPositions));
        EXPECT_TRUE(hasSourceTags(expectedTags));
        EXPECT_NE(bulk->GetInformationHandler(), nullptr);
      }
      asItIs = std::move(reference);
    }
  }
}

TEST(QGM_BasicMesh, BulkFilledFacesGrowEveryAttachmentAndEmptyFillsAddNothing) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh->GetFaceCount()));
  const auto* item = static_cast<TQGM_MeshInformation_ColoredNodes*>(
      mesh->GetInformationHandler()->GetItem(0));
  bool called = false;
  const auto never = [&](int32_t, int32_t) { called = true; };
  EXPECT_EQ(mesh->FillNodes(0, 3, never), mesh->GetNodeCount());
  EXPECT_EQ(mesh->FillEdges(0, 3, never), mesh->GetEdgeCount());
  EXPECT_EQ(mesh->FillFaces(0, 3, never), 4);
  EXPECT_FALSE(called);
  EXPECT_EQ(item->GetContainer().GetRecordCount(), 4);
  // One face, then two.
  for (const int32_t count : {1, 2}) {
    const int32_t before = mesh->GetFaceCount();
    EXPECT_EQ(mesh->FillFaces(count, 3, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        TMeshFaceRecord* f = mesh->GetFace(i);
        f->Edge1 = f->Edge2 = f->Edge3 = mesh->GetEdge(0);
      }
    }), before);
    EXPECT_EQ(mesh->GetFaceCount(), before + count);
    EXPECT_EQ(item->GetContainer().GetRecordCount(), before + count);
    EXPECT_EQ(mesh->GetEdge(0)->Face2, mesh->GetFace(before + count - 1));
  }
  EXPECT_EQ(item->GetRecord(6)->Colours[2], TQGM_MeshInformation_ColoredNodes::DefaultColour);
}
