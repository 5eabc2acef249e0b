/*
 * Runs projects through saving, reopening and loading, and checks what arrives in the mesh manager
 * and the texture store. Some tests keep their entries in a container in memory; the others write
 * real files in a scratch folder, where a newly created project replaces an old one only after
 * finish. Both managers are shared by the whole process, so the fixture notes the meshes present
 * at the start and counts and releases only those added since. A mesh whose UUID is still live is
 * not loaded again, so tests release their meshes between saving and loading. The later tests
 * cover interrupted saves and the meshes that the newest XML state leaves out.
 */
#include "slices/QGS_SliceFile.h"
#include "scene/MorlProject.h"

#include "foundation/FastBuffers.h"
#include "foundation/FileStreams.h"
#include "foundation/IntSetRBTree.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/QGM_MeshWriter_X3D.h"
#include "scene/QGM_MeshManager.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using testmeshes::MakeMesh;
using testmeshes::TetrahedronFaces;
using TEvents = std::vector<std::pair<int32_t, std::string>>;

// Scales about the origin. Different scales give meshes with the same four faces but different
// geometry, so tests can tell them apart.
std::vector<TVector3f> Tetrahedron(float scale) {
  std::vector<TVector3f> nodes = testmeshes::TetrahedronNodes();
  for (TVector3f& p : nodes) p = {p.x * scale, p.y * scale, p.z * scale};
  return nodes;
}

std::unique_ptr<TQGM_BasicMesh> TetrahedronMesh(float scale) {
  return MakeMesh(Tetrahedron(scale), TetrahedronFaces());
}

TMemoryStream CompactStream(float scale) {
  TMemoryStream stream;
  TetrahedronMesh(scale)->SaveToCompactStream(stream, false, nullptr);
  return stream;
}

// A binary STL of the tetrahedron.
TMemoryStream STLStream(float scale) {
  // The layout is an 80-byte header, a 32-bit triangle count and 50 bytes per triangle, so the
  // four faces give 84 + 4 * 50 = 284 bytes.
  TMemoryStream stream;
  const uint8_t header[80] = {};
  stream.WriteBuffer(header, 80);
  const auto faces = TetrahedronFaces();
  const uint32_t count = static_cast<uint32_t>(faces.size());
  stream.WriteBuffer(&count, 4);
  const auto nodes = Tetrahedron(scale);
  for (const testmeshes::TTriangle& t : faces) {
    float values[12] = {};
    // The first three of the twelve floats are the normal, which stays zero; the corners fill the
    // places 3 to 11.
    int i = 3;
    for (int corner : {t.a, t.b, t.c}) {
      const TVector3f& p = nodes[static_cast<size_t>(corner)];
      values[i++] = p.x;
      values[i++] = p.y;
      values[i++] = p.z;
    }
    stream.WriteBuffer(values, 48);
    const uint16_t attribute = 0;
    stream.WriteBuffer(&attribute, 2);
  }
  return stream;
}

// A count of 0 or less gives an empty string.
std::string Repeated(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

TMemoryStream TextStream(const std::string& text) {
  TMemoryStream stream;
  stream.WriteString(text);
  return stream;
}

// The tetrahedron in X3D's binary encoding, as the X3D export writes it.
TMemoryStream BinaryX3DStream(float scale) {
  TMemoryStream stream;
  TQGM_MeshWriter_X3DB writer(stream, false, true, "part", "/nonexistent/");
  // The writer needs this order: header, mesh, footer, then finish before the stream is used. The
  // temporary mesh lives until the end of its statement, long enough for the writer to read it.
  writer.WriteHeader();
  writer.WriteMesh(*TetrahedronMesh(scale), nullptr, nullptr);
  writer.WriteFooter(nullptr);
  writer.finish();
  return stream;
}

// A tetrahedron of 10 mm edges in X3D's XML encoding (coordinates in metres), textured with the
// image "skin one.png".
const char* const TexturedX3D = R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D profile='Interchange' version='3.2'><Scene><Shape>
<Appearance><ImageTexture url='"skin one.png"'/></Appearance>
<IndexedFaceSet coordIndex='0 2 1 -1 0 1 3 -1 1 2 3 -1 0 3 2 -1'
                texCoordIndex='0 1 2 -1 0 1 2 -1 0 1 2 -1 0 1 2 -1'>
<Coordinate point='0 0 0 0.01 0 0 0 0.01 0 0 0 0.01'/>
<TextureCoordinate point='0 0 1 0 0 1'/>
</IndexedFaceSet></Shape></Scene></X3D>)";

// Sorts by x, then y, then z, so meshes can be compared without relying on the order in which an
// import numbers its nodes.
std::vector<std::array<float, 3>> SortedNodes(const TQGM_VirtualMesh& mesh) {
  std::vector<std::array<float, 3>> nodes;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    nodes.push_back({node->X, node->Y, node->Z});
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// Rewinds first, so the whole content comes back wherever the stream stood. It leaves the stream
// at its end.
std::string ReadAll(TStream& stream) {
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

// A container in memory whose excluded types the savers must skip.
class TMemoryContainer : public TMorlProjectDataHandler {
public:
  // Holds the data and the info record as two separate streams, the way a stored entry would
  // supply them.
  class TEntry : public TMorlProjectDataHandlerEntry {
  public:
    using TMorlProjectDataHandlerEntry::TMorlProjectDataHandlerEntry;
    // Hands out the same stream at each call, with its position as the last user left it, so
    // readers must set the position themselves.
    TStream& GetDataStream() override { return Data; }
    bool LoadInfo(TMorlProjectDataHandlerEntryInfo& info) override {
      // The stream stands at its end after the info was saved to it, and again after each load, so
      // it is rewound for each read.
      Meta.SetPosition(0);
      return info.LoadFromStream(Meta);
    }
    TMemoryStream Data;
    TMemoryStream Meta;
  };

  TMorlProjectDataHandlerEntry* AddEntry(TStream& data, const TMorlProjectDataHandlerEntryInfo& info,
                                         int32_t typeID) override {
    auto entry = std::make_unique<TEntry>(*this, typeID, TUUID::CreateNew());
    // A count of 0 copies the whole source from its start, whatever its position. The tests depend
    // on this: they pass streams that were just written and use one stream for several entries.
    entry->Data.CopyFrom(data, 0);
    info.SaveToStream(entry->Meta);
    // The pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // container owns the entry from then on.
    TMorlProjectDataHandlerEntry* added = entry.get();
    AddEntryObject(std::move(entry));
    return added;
  }
  bool ExcludesType(int32_t typeID) const override { return Excluded.count(typeID) > 0; }

  // Must be filled before the container is moved into a project, as the tests lose their direct
  // hold on it then.
  std::set<int32_t> Excluded;
};

// Each test gets a folder of its own, the English progress text, and leaves the mesh manager
// and the texture store as it found them.
class MorlProject : public ::testing::Test {
protected:
  // Notes the internal ids of the meshes that are already in the shared manager, so that cleaning
  // up and counting can leave them out.
  void SetUp() override {
    StringResources().AddString("STATUS_PROJECT_LOADINGMESH", "Loading mesh %d/%d");
    for (int32_t i = 0; i < MeshManager().GetEntryCount(); ++i)
      LiveBefore.insert(MeshManager().GetEntry(i)->InternalId);
  }

  // Meshes go first because a loaded one may use a texture from the store. Then the fixture gives
  // back its own references, and only after that can RemoveUnused drop the textures.
  void TearDown() override {
    ReleaseAddedMeshes();
    for (TQGM_TextureStream* texture : HeldTextures) texture->Release();
    TQGM_TextureStreamManager::RemoveUnused();
  }

  // After this, pointers and references to the added entries dangle. Tests therefore copy the
  // UUIDs and digests they need beforehand.
  void ReleaseAddedMeshes() {
    // Runs backwards because an entry leaves the manager with its last release, which shifts the
    // ones after it.
    for (int32_t i = MeshManager().GetEntryCount() - 1; i >= 0; --i) {
      TQGM_MeshManagerEntry* entry = MeshManager().GetEntry(i);
      if (LiveBefore.count(entry->InternalId) > 0) continue;
      // Read once before the releases: the entry is gone after the last one and can't be asked
      // again.
      int32_t holders = entry->GetUseCount();
      // An entry that nobody holds is not removed without a release, so it gets one reference to
      // give back.
      if (holders <= 0) {
        entry->AddRef();
        holders = 1;
      }
      for (int32_t k = 0; k < holders; ++k) entry->Release();
    }
  }

  // Ignores meshes that were there before the test, so the result is the same whatever ran earlier
  // in the process.
  int32_t AddedMeshCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < MeshManager().GetEntryCount(); ++i)
      count += LiveBefore.count(MeshManager().GetEntry(i)->InternalId) == 0 ? 1 : 0;
    return count;
  }

  // The number of holders becomes the entry's use count, which SaveMeshes writes into the record.
  // With 0 holders the mesh is in the manager but nobody uses it.
  TQGM_MeshManagerEntry& AddMesh(float scale, int32_t holders) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(TetrahedronMesh(scale), nullptr, true);
    for (int32_t k = 0; k < holders; ++k) entry.AddRef();
    return entry;
  }

  // The bytes need not be a real image, since the tests only compare them as stored. The extra
  // reference keeps RemoveUnused from dropping the texture while a test works with it; TearDown
  // gives it back.
  TQGM_TextureStream& AddTexture(const std::string& bytes) {
    TMemoryStream data;
    data.WriteString(bytes);
    data.SetPosition(0);
    TQGM_TextureStream* texture = TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, "t.png");
    texture->AddRef();
    HeldTextures.push_back(texture);
    return *texture;
  }

  std::string File(const std::string& name) const { return Scratch.File(name); }

  // The project takes over the file handler, so a test has to destroy the project before it opens
  // the same file again.
  std::unique_ptr<TMorlProject_Version2> OpenProject(const std::string& name) {
    return TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(File(name)));
  }

  // Records every progress event, the handler's own first one included.
  std::unique_ptr<TProgressHandler> Recorder(TEvents& events) {
    // The handler keeps a reference to the list, so the list must outlive it; the tests declare it
    // first. They also clear it before loading, to drop the event from the handler's construction.
    auto handler = std::make_unique<TProgressHandler>(
        [&events](int32_t percent, const std::string& text) { events.emplace_back(percent, text); });
    return handler;
  }

  TScratchFolder Scratch;
  // Internal ids of the meshes that were in the manager before the test started.
  std::set<int32_t> LiveBefore;
  // One reference is held for each texture listed here. A test that releases them early must also
  // clear the list, or TearDown would release them a second time.
  std::vector<TQGM_TextureStream*> HeldTextures;
};

}  // namespace

// Types 1, 2, 5, 8 and 9 belong to both versions, 10 to 14 to version 2 alone, and the other
// numbers up to 15 to neither. Registering a number twice raises an error that names it.
TEST_F(MorlProject, VersionsRegisterTheirItemClassesOnce) {
  auto v1 = TMorlProject_Version1::Create(std::make_unique<TMemoryContainer>());
  auto v2 = TMorlProject_Version2::Create(std::make_unique<TMemoryContainer>());
  EXPECT_EQ(v1->GetVersion(), 1);
  EXPECT_EQ(v2->GetVersion(), 2);
  for (int32_t type = 0; type <= 15; ++type) {
    const bool inVersion1 = type == 1 || type == 2 || type == 5 || type == 8 || type == 9;
    const bool inVersion2 = inVersion1 || (type >= 10 && type <= 14);
    EXPECT_EQ(v1->GetClassHandler().Find(type) != nullptr, inVersion1) << type;
    // Asserted because the next check dereferences the class that was found.
    ASSERT_EQ(v2->GetClassHandler().Find(type) != nullptr, inVersion2) << type;
    if (inVersion2) {
      EXPECT_EQ(v2->GetClassHandler().Find(type)->TypeID, type);
    }
  }
  EXPECT_EQ(RaisedMessage([&] { v2->GetClassHandler().Register(TMorlProjectFile_QGMMesh::Class()); }),
            "morlproject file class 10 already registered");
  EXPECT_EQ(RaisedMessage([&] { v1->GetClassHandler().Register(TMorlProjectFile_XMLData::Class()); }),
            "morlproject file class 1 already registered");
  // The texture class is new to version 1, so its number is free there and registering it raises
  // nothing.
  EXPECT_EQ(RaisedMessage([&] { v1->GetClassHandler().Register(TMorlProjectFile_Texture::Class()); }), "");
}

TEST_F(MorlProject, EntriesOfUnknownTypesGetNoItem) {
  auto container = std::make_unique<TMemoryContainer>();
  TMemoryStream data = CompactStream(1);
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  TMorlProjectDataHandlerEntryInfo_QGMMesh mesh;
  TMorlProjectDataHandlerEntryInfo_STLMesh stl;
  // Of these nine types only 1, 10 and 13 are registered in version 2, so the project makes three
  // items, in entry order.
  const int32_t types[] = {3, 1, 7, 10, 42, 13, 4, 6, -1};
  // An entry's info must match the record its item reads. The STL record serves for type 13 as
  // well, since the mesh file records share one layout.
  const auto infoOf = [&](int32_t type) -> const TMorlProjectDataHandlerEntryInfo& {
    if (type == 10) return mesh;
    if (type == 13) return stl;
    return xml;
  };
  for (int32_t type : types) container->AddEntry(data, infoOf(type), type);

  auto project = TMorlProject_Version2::Create(std::move(container));
  ASSERT_EQ(project->GetFileCount(), 3);
  EXPECT_NE(dynamic_cast<TMorlProjectFile_XMLData*>(project->GetFile(0)), nullptr);
  EXPECT_NE(dynamic_cast<TMorlProjectFile_QGMMesh*>(project->GetFile(1)), nullptr);
  auto* x3d = dynamic_cast<TMorlProjectFile_X3DBMesh*>(project->GetFile(2));
  ASSERT_NE(x3d, nullptr);
  EXPECT_EQ(x3d->GetTypeID(), 13);
  EXPECT_TRUE(x3d->IsBinary());
  // Item and entry indexes differ once entries are passed over: item 2 belongs to entry 5, the
  // sixth in the list. All nine entries stay in the container, including those without an item.
  EXPECT_EQ(&x3d->GetEntry(), project->GetContainer().GetEntry(5));
  EXPECT_EQ(project->GetContainer().GetEntryCount(), 9);
}

// The highest version wins, not the last entry, and the next save writes that version plus one.
TEST_F(MorlProject, LatestXMLDataDecidesTheNextVersion) {
  struct Case {
    std::vector<int32_t> versions;
    int32_t latestIndex;  // -1: none
    int32_t saved;
  };
  // With 5 before 3 the first entry is the latest. Versions of 0 and below count as none, so {0,
  // -2} finds nothing and the next save is version 1. Of two equal versions the first is taken:
  // {4, 4, 2} gives index 0 and then version 5.
  const Case cases[] = {
      {{3, 5}, 1, 6},
      {{5, 3}, 0, 6},
      {{}, -1, 1},
      {{0, -2}, -1, 1},
      {{4, 4, 2}, 0, 5},
  };
  for (const Case& c : cases) {
    const std::string name = File("xml.morlproject");
    {
      auto container = TMorlProjectDataHandler_File::CreateNew(name, 1);
      for (int32_t version : c.versions) {
        TMorlProjectDataHandlerEntryInfo_XMLData info;
        info.XMLVersion = version;
        TMemoryStream text;
        text.WriteString("<root><v>" + std::to_string(version) + "</v></root>");
        container->AddEntry(text, info, 1);
      }
      // Without finish the new file would not take its place under the name, and the project
      // opened below would not see it.
      container->finish();
    }
    auto project = OpenProject("xml.morlproject");
    TMorlProjectFile_XMLData* latest = project->FindLatestXMLData();
    if (c.latestIndex < 0) {
      EXPECT_EQ(latest, nullptr);
    } else {
      EXPECT_EQ(latest, project->GetFile(c.latestIndex));
    }

    TXMLFile document(true);
    document.Root->WriteString("scene", "three parts", true);
    // Read before saving, so that the new timestamp can be compared with that of the state which
    // was the latest until now.
    const double before = latest != nullptr ? latest->GetXMLInfo().Timestamp : 0;
    auto* saved = dynamic_cast<TMorlProjectFile_XMLData*>(project->SaveXMLData(document));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetXMLInfo().XMLVersion, c.saved);
    EXPECT_GT(saved->GetXMLInfo().Timestamp, std::max(before, 45000.0));
    // Closes the file before it is opened again. The items found so far, latest and saved among
    // them, die with the project.
    project.reset();

    project = OpenProject("xml.morlproject");
    latest = project->FindLatestXMLData();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->GetXMLInfo().XMLVersion, c.saved);
    TStream& window = latest->GetEntry().GetDataStream();
    // The entry's stream may stand anywhere, while the XML reader is given the full size and so
    // needs to begin at 0.
    window.SetPosition(0);
    TXMLFile read(window, window.GetSize(), false, true);
    EXPECT_EQ(read.Root->ReadValue("scene"), "three parts");
  }
}

// The savers compare UUIDs with the items already in the project, so a repeated save adds only
// what is missing. The exact counts assume that the manager and the texture store hold nothing but
// what this test adds.
TEST_F(MorlProject, SavingTwiceAddsNoSecondEntryForAKnownUUID) {
  TQGM_MeshManagerEntry& first = AddMesh(1, 2);
  TQGM_MeshManagerEntry& second = AddMesh(2, 1);
  TQGM_TextureStream& texture = AddTexture("texture bytes");
  auto project = TMorlProject_Version2::Create(
      TMorlProjectDataHandler_File::CreateNew(File("twice.morlproject"), 2));

  // The filter holds internal ids, not UUIDs or positions; a null filter means all meshes of the
  // manager.
  TIntSet filter;
  filter.Insert(second.InternalId);
  project->SaveMeshes(&filter);
  ASSERT_EQ(project->GetFileCount(), 1);
  EXPECT_TRUE(project->FindMeshFile(second.GetUUID()) != nullptr);
  EXPECT_EQ(project->FindMeshFile(first.GetUUID()), nullptr);
  // The first round adds the texture and the mesh that the filter held back, which with the one
  // already saved makes three. The second round must add nothing.
  for (int round = 0; round < 2; ++round) {
    project->SaveTextures();
    project->SaveMeshes(nullptr);
    EXPECT_EQ(project->GetFileCount(), 3) << round;
  }
  EXPECT_EQ(project->GetContainer().GetEntryCount(), 3);
  TMorlProjectFile_Texture* item = project->FindTexture(texture.GetUUID());
  ASSERT_NE(item, nullptr);
  // The kind given when the texture was added comes back as the word stored in the record.
  EXPECT_EQ(item->GetTextureInfo().KindWord, "png");
  EXPECT_EQ(ReadAll(item->GetEntry().GetDataStream()), "texture bytes");
  auto* saved = dynamic_cast<TMorlProjectFile_QGMMesh*>(project->FindMeshFile(first.GetUUID()));
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->GetMeshInfo().HasUseCount);
  // The count stored is the number of holders at the time of saving.
  EXPECT_EQ(saved->GetMeshInfo().UseCount, 2);
}

// The meshes' compact streams are made side by side; the items must still come in the
// manager's order with the bytes each mesh gives alone, and read back to the same meshes.
TEST_F(MorlProject, MeshesSavedTogetherAreStoredAsOneByOne) {
  std::vector<TQGM_MeshManagerEntry*> entries;
  // Scales run from 1 to 6.75 in steps of a quarter, so the meshes all differ and a stream stored
  // under the wrong UUID would be noticed.
  for (int i = 0; i < 24; ++i) entries.push_back(&AddMesh(1.0f + 0.25f * static_cast<float>(i), 1));
  // A tag left by some algorithm: the save numbers the nodes itself.
  entries[5]->GetMesh().GetNode(0)->Tag = 99;
  auto together = TMorlProject_Version2::Create(std::make_unique<TMemoryContainer>());
  together->SaveMeshes(nullptr);
  auto alone = TMorlProject_Version2::Create(std::make_unique<TMemoryContainer>());
  // Saves the same meshes one at a time, in the manager's order, as the reference for the joint
  // save.
  for (int32_t i = 0; i < MeshManager().GetEntryCount(); ++i) {
    TQGM_MeshManagerEntry& entry = *MeshManager().GetEntry(i);
    alone->SaveMesh(entry.GetMesh(), entry.GetUUID(), entry.GetLODFraction(), entry.GetUseCount());
  }
  // Both counts are asserted because the loop below uses one index for both projects and the
  // manager.
  ASSERT_EQ(together->GetFileCount(), MeshManager().GetEntryCount());
  ASSERT_EQ(alone->GetFileCount(), MeshManager().GetEntryCount());
  for (int32_t i = 0; i < together->GetFileCount(); ++i) {
    auto* item = dynamic_cast<TMorlProjectFile_QGMMesh*>(together->GetFile(i));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Matches(MeshManager().GetEntry(i)->GetUUID())) << i;
    EXPECT_EQ(ReadAll(item->GetEntry().GetDataStream()),
              ReadAll(alone->GetFile(i)->GetEntry().GetDataStream()))
        << i;
  }

  // Copied out now because the entries are destroyed by the release below. Afterwards only the
  // number of pointers in the list is still used.
  std::vector<TMeshDigest> digests;
  std::vector<TUUID> uuids;
  for (TQGM_MeshManagerEntry* entry : entries) {
    digests.push_back(entry->GetGeometryDigest());
    uuids.push_back(entry->GetUUID());
  }
  ReleaseAddedMeshes();
  // Makes sure that nothing is live any more, since a live UUID would make the load pass its mesh
  // over and prove nothing.
  ASSERT_EQ(AddedMeshCount(), 0);
  together->LoadMeshes(nullptr);
  ASSERT_EQ(AddedMeshCount(), 24);
  for (size_t i = 0; i < entries.size(); ++i) {
    TQGM_MeshManagerEntry* loaded = MeshManager().FindEntry(uuids[i]);
    ASSERT_NE(loaded, nullptr) << i;
    EXPECT_EQ(loaded->GetGeometryDigest(), digests[i]) << i;
  }
}

// A mesh and a texture are added first, so the zero counts at the end come from the exclusion and
// not from having nothing to save.
TEST_F(MorlProject, ExcludedTypesAreNotSaved) {
  AddMesh(1, 1);
  AddTexture("excluded");
  auto container = std::make_unique<TMemoryContainer>();
  // Set while the test still owns the container; the savers ask it about a type before they add an
  // entry.
  container->Excluded = {TMorlProjectFile_QGMMesh::TypeID, TMorlProjectFile_Texture::TypeID};
  auto project = TMorlProject_Version2::Create(std::move(container));
  project->SaveTextures();
  project->SaveMeshes(nullptr);
  EXPECT_EQ(project->GetFileCount(), 0);
  EXPECT_EQ(project->GetContainer().GetEntryCount(), 0);
}

TEST_F(MorlProject, SaveAndLoadKeepMeshesTexturesAndSlices) {
  // Two holders against none on the next line: both are saved, but only the mesh with users is
  // loaded again.
  TQGM_MeshManagerEntry& used = AddMesh(1, 2);
  AddMesh(2, 0);
  const TUUID usedId = used.GetUUID();
  const TMeshDigest usedDigest = used.GetGeometryDigest();
  const TUUID unstored = TUUID::CreateNew();
  const TUUID reducedId = TUUID::CreateNew();
  const TUUID textureId = AddTexture("PNG image data").GetUUID();
  const TUUID sliceId = TUUID::CreateNew();

  const std::string name = File("scene.morlproject");
  TMemoryStream old;
  old.WriteString("old project");
  {
    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    project->SaveTextures();
    project->SaveMeshes(nullptr);
    // A count of -1 means none is recorded. The record then drops the 0.5 too, so this mesh comes
    // back with 1.0, while the one saved next with a count of 1 keeps its 0.5.
    project->SaveMesh(*TetrahedronMesh(3), unstored, 0.5f, -1);
    project->SaveMesh(*TetrahedronMesh(4), reducedId, 0.5f, 1);
    TMemoryStream slice;
    slice.WriteString("slice source bytes");
    project->SaveSlice(7, sliceId, 3, slice);
    // One texture, two meshes from the manager, two saved directly and one slice.
    EXPECT_EQ(project->GetFileCount(), 6);
    project->finish();
  }
  // Empties the manager and the store, so that whatever is found later must have come from the
  // file.
  ReleaseAddedMeshes();
  for (TQGM_TextureStream* texture : HeldTextures) texture->Release();
  // The references were just given back, so the list is cleared to keep TearDown from releasing
  // them again.
  HeldTextures.clear();
  TQGM_TextureStreamManager::RemoveUnused();
  ASSERT_EQ(TQGM_TextureStreamManager::FindTexture(textureId), nullptr);

  auto project = OpenProject("scene.morlproject");
  ASSERT_EQ(project->GetFileCount(), 6);
  project->LoadTextures();
  // Four meshes are stored and three come in: the one with two holders, the one without a count
  // and the reduced one. A stored count of 0 marks a mesh that is no longer in use.
  project->LoadMeshes(nullptr);
  project->LoadSlices(SliceManager(), nullptr);

  TQGM_TextureStream* texture = TQGM_TextureStreamManager::FindTexture(textureId);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetKind(), tkPNG);
  // The name "t.png" given at first is not stored. The loader builds a new one from the UUID and
  // the kind word.
  EXPECT_EQ(texture->GetName(), textureId.ToString() + ".png");
  EXPECT_EQ(ReadAll(texture->GetData()), "PNG image data");

  // The mesh of use count 0 stays out; the one without a stored count comes in.
  EXPECT_EQ(AddedMeshCount(), 3);
  TQGM_MeshManagerEntry* loaded = MeshManager().FindEntry(usedId);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetGeometryDigest(), usedDigest);
  EXPECT_TRUE(loaded->UnchangedSource);
  EXPECT_EQ(loaded->StoredLOD, 1.0f);
  // The record keeps a level of detail only together with a use count.
  TQGM_MeshManagerEntry* uncounted = MeshManager().FindEntry(unstored);
  ASSERT_NE(uncounted, nullptr);
  EXPECT_EQ(uncounted->StoredLOD, 1.0f);
  EXPECT_EQ(uncounted->GetMesh().GetFaceCount(), 4);
  TQGM_MeshManagerEntry* reduced = MeshManager().FindEntry(reducedId);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->StoredLOD, 0.5f);

  // The slice was saved last, so it is the last of the six items.
  auto* slice = dynamic_cast<TMorlProjectFile_QGS_Slice*>(project->GetFile(5));
  ASSERT_NE(slice, nullptr);
  EXPECT_EQ(slice->GetSliceInfo().SliceType, 7);
  EXPECT_TRUE(slice->GetSliceInfo().UUID.IsEqual(sliceId));
  EXPECT_EQ(slice->GetSliceInfo().UseCount, 3);
  EXPECT_EQ(ReadAll(slice->GetEntry().GetDataStream()), "slice source bytes");

  // Loading again finds every mesh live and adds nothing.
  project->LoadMeshes(nullptr);
  EXPECT_EQ(AddedMeshCount(), 3);
}

// These older records hold a geometry digest and no UUID, so the digest decides whether a mesh is
// already live.
TEST_F(MorlProject, OlderMeshesLoadOnlyWhenNoLiveMeshHasTheirDigest) {
  struct Case {
    bool live;
    int32_t added;
  };
  // Both cases end with one added mesh, but for different reasons: in the first it is the live
  // mesh itself and the stored one is passed over, in the second it is the one just loaded.
  for (const Case c : {Case{true, 1}, Case{false, 1}}) {
    // Removes the mesh of the round before, which has the same digest and would make the second
    // case look like the first.
    ReleaseAddedMeshes();
    TQGM_MeshManagerEntry* live = c.live ? &AddMesh(1, 1) : nullptr;
    auto container = std::make_unique<TMemoryContainer>();
    TMorlProjectDataHandlerEntryInfo_Mesh info;
    info.Hash = TetrahedronMesh(1)->GetGeometryDigest();
    TMemoryStream data = CompactStream(1);
    container->AddEntry(data, info, TMorlProjectFile_Mesh::TypeID);
    auto project = TMorlProject_Version1::Create(std::move(container));

    TEvents events;
    auto progress = Recorder(events);
    events.clear();
    project->LoadMeshes(progress.get());
    // The mesh is counted and reported in both cases, so a passed-over mesh uses up its share of
    // the progress as well.
    EXPECT_EQ(events, (TEvents{{0, "Loading mesh 1/1"}, {100, ""}}));
    EXPECT_EQ(AddedMeshCount(), c.added);
    if (!c.live) {
      TQGM_MeshManagerEntry* loaded = MeshManager().FindEntryByHash(info.Hash);
      ASSERT_NE(loaded, nullptr);
      EXPECT_TRUE(loaded->UnchangedSource);
    } else {
      // The search by digest must still return the very entry that was live, not a second one with
      // equal geometry.
      EXPECT_EQ(MeshManager().FindEntryByHash(info.Hash), live);
    }
  }
}

TEST_F(MorlProject, EachLoadedMeshTakesItsShareOfTheProgress) {
  auto project = TMorlProject_Version2::Create(std::make_unique<TMemoryContainer>());
  for (int i = 0; i < 4; ++i)
    project->SaveMesh(*TetrahedronMesh(static_cast<float>(i + 1)), TUUID::CreateNew(), 1.0f, 1);
  TEvents events;
  auto progress = Recorder(events);
  events.clear();
  project->LoadMeshes(progress.get());
  // With four meshes each takes 25 percent. It starts with its message at the beginning of its
  // share and ends with an empty text at the end of it, so the third goes from 50 to 75.
  EXPECT_EQ(events, (TEvents{{0, "Loading mesh 1/4"},
                             {25, ""},
                             {25, "Loading mesh 2/4"},
                             {50, ""},
                             {50, "Loading mesh 3/4"},
                             {75, ""},
                             {75, "Loading mesh 4/4"},
                             {100, ""}}));
  EXPECT_EQ(AddedMeshCount(), 4);
}

TEST_F(MorlProject, MeshFilesReportImportErrorsWithTheirMetaText) {
  struct Case {
    int32_t type;
    std::string meta;
    // Kept in the case itself, which is why the cases are not const: AddEntry takes a stream it
    // may move.
    TMemoryStream data;
    std::string message;
  };
  // The first case imports without error. The second stores a compact mesh stream under the STL
  // type, so the import has to reject the content. The X3D cases are readable documents without
  // faces, which counts as an error too, and shapes that were not read are named in the message.
  Case cases[] = {
      {11, "part.stl", STLStream(1), ""},
      {11, "broken.stl", CompactStream(1), "morlproject import error (#broken.stl): Invalid STL File..."},
      {12, "empty.x3d", TextStream("<X3D><Scene><Shape><Box/></Shape></Scene></X3D>"),
       "morlproject import error (#empty.x3d): x3d document holds no faces; geometry not read: Box"},
      {13, "empty.x3db", TextStream("<X3D><Scene/></X3D>"),
       "morlproject import error (#empty.x3db): x3d document holds no faces"},
  };
  for (Case& c : cases) {
    auto container = std::make_unique<TMemoryContainer>();
    // One record type serves for all three item types, as they share its layout. Its text is what
    // the error message shows after the #.
    TMorlProjectDataHandlerEntryInfo_STLMesh info;
    info.UUID = TUUID::CreateNew();
    info.Meta = c.meta;
    info.LOD = 0.25f;
    container->AddEntry(c.data, info, c.type);
    auto project = TMorlProject_Version2::Create(std::move(container));
    ASSERT_EQ(project->GetFileCount(), 1);
    // Asked for by interface, so the same checks run on each kind of mesh file item.
    auto* item = dynamic_cast<IProjectMeshFile*>(project->GetFile(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(project->FindMeshFile(info.UUID), item);
    EXPECT_TRUE(item->NeedsLoading());
    EXPECT_EQ(item->GetLOD(), 0.25f);
    std::unique_ptr<TQGM_BasicMesh> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = item->CreateMesh(); }), c.message) << c.meta;
    // On an error the assignment does not take place, so the pointer stays null.
    EXPECT_EQ(mesh != nullptr, c.message.empty()) << c.meta;
    if (mesh) {
      EXPECT_EQ(mesh->GetFaceCount(), 4);
      // The file lists three corners for each of the four faces, twelve in all; the import must
      // join equal ones into the four nodes.
      EXPECT_EQ(mesh->GetNodeCount(), 4);
    }
    // An import error ends the loading.
    EXPECT_EQ(RaisedMessage([&] { project->LoadMeshes(nullptr); }), c.message) << c.meta;
  }
  // Nothing is released between the rounds, so this one mesh is the sum over all cases: the failed
  // imports added none.
  EXPECT_EQ(AddedMeshCount(), 1);
}

// A project written with an X3D item of each encoding opens with both parts; the XML model's
// texture comes from the texture store under the name the entry's info gives it.
TEST_F(MorlProject, BothX3DItemKindsLoadFromAProject) {
  TQGM_TextureStream& skin = AddTexture("PNG image data");
  const TUUID textId = TUUID::CreateNew();
  const TUUID binaryId = TUUID::CreateNew();
  const std::string name = File("x3d.morlproject");
  {
    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    TMorlProjectDataHandlerEntryInfo_X3DMesh info;
    info.UUID = textId;
    info.Meta = "model.x3d";
    info.LOD = 0.25f;
    TMemoryStream text = TextStream(TexturedX3D);
    project->AddFile(TMorlProjectFile_X3DMesh::Class(), text, info);
    // The record can be reused for the second item because AddFile stores it at once: after
    // reopening, the first item still has its own UUID and its level of detail of 0.25.
    info.UUID = binaryId;
    info.Meta = "model.x3db";
    info.LOD = 1.0f;
    TMemoryStream binary = BinaryX3DStream(2);
    project->AddFile(TMorlProjectFile_X3DBMesh::Class(), binary, info);
    project->finish();
  }

  auto project = OpenProject("x3d.morlproject");
  ASSERT_EQ(project->GetFileCount(), 2);
  auto* textItem = dynamic_cast<TMorlProjectFile_X3DMesh*>(project->GetFile(0));
  ASSERT_NE(textItem, nullptr);
  EXPECT_EQ(textItem->GetTypeID(), 12);
  EXPECT_EQ(project->GetFile(1)->GetTypeID(), 13);
  // The texture reference as the web container's XML form brings it.
  TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo reference;
  // The escaped name is as the container brings it. Its decoded form is the one that equals the
  // image name in the model.
  reference.FileName = "skin%20one.png";
  reference.DecodedFileName = "skin one.png";
  reference.TextureUUID = skin.GetUUID();
  // Put straight into the item's info because the binary record does not store references. It must
  // be there before LoadMeshes, which imports the model and looks the texture up.
  textItem->GetX3DInfo().Textures.push_back(reference);
  project->LoadTextures();
  project->LoadMeshes(nullptr);
  EXPECT_EQ(AddedMeshCount(), 2);

  TQGM_MeshManagerEntry* text = MeshManager().FindEntry(textId);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->StoredLOD, 0.25f);
  EXPECT_TRUE(text->UnchangedSource);
  TQGM_VirtualMesh& textMesh = text->GetMesh();
  EXPECT_EQ(textMesh.GetFaceCount(), 4);
  // The coordinates are given in metres and come in as millimetres, so 0.01 becomes 10.
  EXPECT_EQ(SortedNodes(textMesh), (std::vector<std::array<float, 3>>{
                                       {0, 0, 0}, {0, 0, 10}, {0, 10, 0}, {10, 0, 0}}));
  auto* texCoords = textMesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(texCoords, nullptr);
  ASSERT_EQ(texCoords->GetTextureCount(), 1);
  // Compares pointers: the mesh has to use the texture of the store itself, not a copy with equal
  // bytes.
  EXPECT_EQ(texCoords->GetTexture(0)->GetTextureStream(), &skin);

  TQGM_MeshManagerEntry* binary = MeshManager().FindEntry(binaryId);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->StoredLOD, 1.0f);
  // Compared with the mesh the stream was made from, in sorted order and to within 0.001, as the
  // binary item is not held to exact values.
  const std::vector<std::array<float, 3>> written = SortedNodes(*TetrahedronMesh(2));
  const std::vector<std::array<float, 3>> read = SortedNodes(binary->GetMesh());
  EXPECT_EQ(binary->GetMesh().GetFaceCount(), 4);
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i)
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(read[i][k], written[i][k], 0.001) << i << " " << k;

  // Without the reference the model's image is not found beside it: the mesh gets the
  // stand-in checkerboard, not the stored texture.
  textItem->GetX3DInfo().Textures.clear();
  std::unique_ptr<TQGM_BasicMesh> unmapped = textItem->CreateMesh();
  auto* unmappedCoords = unmapped->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(unmappedCoords, nullptr);
  EXPECT_NE(unmappedCoords->GetTexture(0)->GetTextureStream(), &skin);
}

// A save killed after a mesh entry's directory record, before the XML state, leaves an entry
// that nothing refers to: the next open does not read it, and the next save takes it out of
// the file, bytes and all. Entries of unknown type after the state are no save's leftover.
TEST_F(MorlProject, WhatAKilledSaveLeftAfterTheXMLStateIsNotReadAndGoesBeforeTheNextSave) {
  const std::string name = File("killed.morlproject");
  AddMesh(1, 1);
  // The state goes in after the meshes it may name. That order is what lets an opened project take
  // known entries after the last state for the remains of an unfinished save.
  const auto save = [&](TMorlProject_Version2& project) {
    project.SaveMeshes(nullptr);
    TXMLFile document(true);
    document.Root->WriteString("scene", "one part", true);
    project.SaveXMLData(document);
    project.finish();
  };
  // The temporary project is destroyed at the end of this statement, so the file is closed before
  // its size is taken.
  save(*TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2)));
  // The size after a complete save, which the file must have again once the leftover is dropped.
  const auto saved = std::filesystem::file_size(name);
  AddMesh(2, 1);
  {
    auto project = OpenProject("killed.morlproject");
    // Begins an update of the existing file and adds the second mesh, but the block ends without a
    // state and without finish, as if the process had died there.
    project->GetContainer().BeginUpdate();
    project->SaveMeshes(nullptr);
    // Killed here: neither the XML state nor a roll-back follows.
  }
  ASSERT_GT(std::filesystem::file_size(name), saved);
  // Takes both meshes out of the manager, so the count after loading shows what was read from the
  // file.
  ReleaseAddedMeshes();
  {
    auto project = OpenProject("killed.morlproject");
    // The entries are the first mesh, its state and the leftover mesh. The leftover stays in the
    // container until it is dropped but gets no item, hence two items.
    EXPECT_EQ(project->GetContainer().GetEntryCount(), 3);
    EXPECT_EQ(project->GetUnfinishedEntryCount(), 1);
    EXPECT_EQ(project->GetFileCount(), 2);
    project->LoadMeshes(nullptr);
    EXPECT_EQ(AddedMeshCount(), 1) << "the left-over mesh was read";
    project->DropUnfinishedEntries();
    EXPECT_EQ(project->GetUnfinishedEntryCount(), 0);
    // Dropping shortens the file at once, without waiting for the next save.
    EXPECT_EQ(std::filesystem::file_size(name), saved);
    project->GetContainer().BeginUpdate();
    save(*project);
  }
  auto project = OpenProject("killed.morlproject");
  // The first mesh was loaded above and its UUID is already stored, so the second save adds
  // nothing but a state. The three entries are the mesh and two states, the newer with version 2.
  EXPECT_EQ(project->GetContainer().GetEntryCount(), 3);
  EXPECT_EQ(project->GetUnfinishedEntryCount(), 0);
  EXPECT_EQ(project->FindLatestXMLData()->GetXMLInfo().XMLVersion, 2);

  // An entry of a type this version does not know, after the state, stops the count: what
  // comes before it stays.
  const std::string other = File("unknown.morlproject");
  {
    auto container = TMorlProjectDataHandler_File::CreateNew(other, 2);
    TMorlProjectDataHandlerEntryInfo_XMLData xml;
    TMemoryStream text;
    text.WriteString("<root><scene/></root>");
    container->AddEntry(text, xml, TMorlProjectFile_XMLData::TypeID);
    TMemoryStream mesh = CompactStream(1);
    TMorlProjectDataHandlerEntryInfo_QGMMesh info;
    container->AddEntry(mesh, info, TMorlProjectFile_QGMMesh::TypeID);
    // Looking back from the end, the unknown type is met before the mesh. The count stops there
    // with 0, so the mesh keeps its item although it stands after the state.
    container->AddEntry(text, xml, 77);
    container->finish();
  }
  project = OpenProject("unknown.morlproject");
  EXPECT_EQ(project->GetUnfinishedEntryCount(), 0);
  EXPECT_EQ(project->GetUnknownEntryCount(), 1);
  EXPECT_EQ(project->GetFileCount(), 2);
}

// The newest XML state decides what a project shows. One without its scene that uses none of
// the meshes in use that an older state showed, which damage writes, is read, and the meshes it
// leaves out are counted for the warning on opening. An empty state beside no mesh in use is an
// empty project saved; one beside meshes in use that no state names is refused.
TEST_F(MorlProject, AStateThatUsesNoneOfTheMeshesIsReadAndTheMeshesItLeavesOutCounted) {
  struct Case {
    const char* name;
    const char* newest;  // the newest state, none where null; "{}" stands for the first mesh's UUID
    int meshes;          // mesh items
    int olderState;      // naming them all: 0 none, 1 after them, 2 before them as the first entry
    int32_t useCount;    // stored with each mesh: 0 is no longer in use
    const char* raised;
    int32_t leftOut;
  };
  const char* const damaged = "invalid morlproject xml data!";
  // Naming one mesh is enough: in that case the other mesh is not named and still nothing counts
  // as left out. Meshes with a use count of 0 are not counted either. Where no state names the two
  // meshes, an empty root is refused, while the same root with an engines element is read and both
  // meshes are counted.
  const Case cases[] = {
      {"engines alone", "<root><engines/></root>", 2, 1, 1, "", 2},
      {"mesh trees alone", "<root><meshtrees/></root>", 2, 1, 1, "", 2},
      {"empty element", "<root/>", 2, 1, 1, "", 2},
      {"empty element, the naming state first", "<root/>", 2, 2, 1, "", 2},
      {"an empty project saved empty", "<root/>", 0, 0, 1, "", 0},
      {"an empty project saved twice", "<root/>", 0, 1, 1, "", 0},
      {"a project never saved", nullptr, 0, 0, 1, "", 0},
      {"one mesh used, in lower case",
       "<root><meshtrees><tree><mesh><meshentry>{}</meshentry></mesh></tree></meshtrees></root>", 2,
       1, 1, "", 0},
      {"meshes no longer in use", "<root/>", 2, 1, 0, "", 0},
      {"meshes no state names", "<root/>", 2, 0, 1, damaged, 2},
      {"meshes no state names, beside engines", "<root><engines/></root>", 2, 0, 1, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = std::make_unique<TMemoryContainer>();
    std::vector<TUUID> uuids;
    std::string named;
    for (int k = 0; k < c.meshes; ++k) {
      uuids.push_back(TUUID::CreateNew());
      named += "<mesh><meshentry>" + uuids.back().ToString() + "</meshentry></mesh>";
    }
    TMorlProjectDataHandlerEntryInfo_XMLData xml;
    // Uses the text gathered by the loop above, so it must not be called before that loop has
    // named all the meshes.
    const auto addOlderState = [&] {
      xml.XMLVersion = 1;
      TMemoryStream older = TextStream("<root><meshtrees><tree>" + named + "</tree></meshtrees></root>");
      container->AddEntry(older, xml, TMorlProjectFile_XMLData::TypeID);
    };
    // Places the older state before the meshes. They then lie between two states, which may not
    // change the result.
    if (c.olderState == 2) addOlderState();
    TMemoryStream mesh = CompactStream(1);
    for (const TUUID& uuid : uuids) {
      TMorlProjectDataHandlerEntryInfo_QGMMesh info;
      info.UUID = uuid;
      info.SetUseCount(c.useCount);
      container->AddEntry(mesh, info, TMorlProjectFile_QGMMesh::TypeID);
    }
    if (c.olderState == 1) addOlderState();
    if (c.newest != nullptr) {
      std::string newest = c.newest;
      std::string first = uuids.empty() ? "" : uuids.front().ToString();
      // UUIDs are written in upper case, so the lower-case form shows that the match ignores case.
      std::transform(first.begin(), first.end(), first.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      if (const size_t at = newest.find("{}"); at != std::string::npos) newest.replace(at, 2, first);
      // Higher than the older state's 1, which makes this the newest state by version as well as
      // by position.
      xml.XMLVersion = 2;
      TMemoryStream text = TextStream(newest);
      container->AddEntry(text, xml, TMorlProjectFile_XMLData::TypeID);
    }
    const auto project = TMorlProject_Version2::Create(std::move(container));

    std::unique_ptr<TXMLFile> state;
    // When an error is raised the assignment does not happen and the pointer stays null, so the
    // state is looked at only in cases without one.
    EXPECT_EQ(RaisedMessage([&] { state = project->ReadLatestXMLState(); }), c.raised);
    if (*c.raised == '\0' && c.newest != nullptr) {
      EXPECT_NE(state, nullptr);
      if (state != nullptr) EXPECT_EQ(state->Root->Name, "root");
    }
    // Also checked for the refused state: the count works without a successful read and still
    // reports both meshes.
    EXPECT_EQ(project->CountMeshesTheLatestStateLeavesOut(), c.leftOut);
  }
}

// A save writes the scene of parts into its state also when every part was removed: such a
// state shows what was saved, however many meshes older states used, and opening it leaves
// nothing out. A state without a scene is damaged; what it leaves out is counted from the scene
// saved before it and the meshes that no scene names. A mesh is named only where the scene's
// readers look it up, never by its UUID in a comment, an attribute, another element or the
// bare text of "root".
TEST_F(MorlProject, OnlyAStateWithoutItsSceneLeavesMeshesOutAndOnlyMeshReferencesNameThem) {
  // The state as the parts workspace writes it; {A} … {D} stand for the meshes' UUIDs, {a} for
  // the first in lower case.
  const auto scene = [](const std::string& parts) {
    // The inner root element is the platform that holds the parts, separate from the document's
    // top element of the same name.
    return "<root><meshtrees><tree><root><name>Platform</name>" + parts +
           "</root></tree></meshtrees><engines/></root>";
  };
  const auto part = [](const std::string& mesh) {
    return "<mesh><meshentry>" + mesh +
           "</meshentry><name>part</name><selected>0</selected></mesh>";
  };
  const std::string abc = part("{A}") + part("{B}") + part("{C}");
  const char* const damaged = "invalid morlproject xml data!";
  struct Case {
    std::string name;
    std::vector<std::string> states;  // oldest first
    int meshes;                       // A, B, C, D in that order, all in use
    const char* raised;
    int32_t leftOut;
    std::vector<int32_t> versions = {};  // the states' xmlversions, 1, 2, … where none are given
  };
  // The scene saved before a damaged state: A and B, then A alone but in a text that is not
  // read whole, so that the scene of A and B counts.
  const std::string ab = scene(part("{A}") + part("{B}"));
  // Has a top element and engines but no scene, so what it leaves out must be worked out from the
  // states before it.
  const std::string damagedState = "<root><engines/></root>";
  // The scene of A nested as deep as the document reader takes (512 elements) and one deeper.
  const auto nested = [&part](int depth) {
    // The top element is level 1 and engines level 2, so depth - 2 further elements reach the
    // wanted depth: 510 of them for 512.
    return "<root><meshtrees><tree><root><name>Platform</name>" + part("{A}") +
           "</root></tree></meshtrees><engines>" + Repeated("<d>", depth - 2) +
           Repeated("</d>", depth - 2) + "</engines></root>";
  };
  std::string crossed = scene(part("{A}"));
  // The pattern is 14 characters long and occurs once, at the platform's end. Swapping its two end
  // tags makes them cross, so the text is no longer well formed.
  crossed.replace(crossed.find("</root></tree>"), 14, "</tree></root>");
  // The count is the meshes of the last readable scene plus those no scene names. With A, B and C,
  // then A alone, then damage, the result is 1: B and C were removed on purpose. With an emptied
  // scene before the damage only D, which no scene names, counts. An unreadable scene is passed
  // over, so A and B of the one before give 2. Versions {2, 1, 3} make the first state the last
  // scene, and of two scenes with equal versions the first is used.
  const Case cases[] = {
      // Every part removed and saved, opened after one, two and three such saves.
      {"emptied and saved once", {scene(abc), scene("")}, 3, "", 0},
      {"emptied and saved twice", {scene(abc), scene(""), scene("")}, 3, "", 0},
      {"emptied and saved three times", {scene(abc), scene(""), scene(""), scene("")}, 3, "", 0},
      {"an empty project saved twice", {scene(""), scene("")}, 0, "", 0},
      {"parts removed, some kept", {scene(abc), scene(part("{B}"))}, 3, "", 0},
      {"the older parts list", {scene(part("{A}")), "<root><parts/></root>"}, 1, "", 0},
      // A newest state without its scene.
      {"B and C removed, then the newest state damaged",
       {scene(abc), scene(part("{A}")), "<root><engines/></root>"}, 3, "", 1},
      {"emptied, a part added, then the newest state damaged",
       {scene(abc), scene(""), "<root><engines/></root>"}, 4, "", 1},
      {"the only scene damaged", {scene(abc), "<root/>"}, 3, "", 3},
      {"two damaged states after the scene", {ab, damagedState, damagedState}, 2, "", 2},
      {"the scene before read whole", {ab, scene(part("{A}")), damagedState}, 2, "", 1},
      {"the scene before after another top element",
       {ab, "<x></x>" + scene(part("{A}")), damagedState}, 2, "", 2},
      {"the scene before after an empty top element",
       {ab, "<x/>" + scene(part("{A}")), damagedState}, 2, "", 2},
      {"the scene before with text after its top element",
       {ab, scene(part("{A}")) + "text", damagedState}, 2, "", 2},
      {"the scene before nested as deep as read", {ab, nested(512), damagedState}, 2, "", 1},
      {"the scene before nested too deep", {ab, nested(513), damagedState}, 2, "", 2},
      {"the scene before with crossed end tags", {ab, crossed, damagedState}, 2, "", 2},
      {"the scene of the higher version saved first",
       {scene(part("{A}")), ab, damagedState}, 2, "", 1, {2, 1, 3}},
      {"the first of two scenes of one version", {scene(part("{A}")), ab, damagedState}, 2, "", 1,
       {1, 1, 2}},
      {"platforms without a platform", {scene(abc), "<root><meshtrees/></root>"}, 3, "", 3},
      {"the scene saved before cut short", {scene(abc).substr(0, 120), "<root/>"}, 1, "", 1},
      {"a scene below another top element",
       {scene(part("{A}")), "<root><x>" + scene("") + "</x></root>"}, 1, "", 1},
      // A UUID that names no mesh.
      {"in a comment", {scene(part("{A}")), "<root><engines/><!-- {A} --></root>"}, 1, "", 1},
      {"in another element",
       {scene(part("{A}")), "<root><engines><note>{A}</note></engines></root>"}, 1, "", 1},
      {"as the text of root", {scene(part("{A}")), "<root>{A}</root>"}, 1, "", 1},
      {"as an attribute", {scene(part("{A}")), "<root><mesh meshentry=\"{A}\"/></root>"}, 1, "", 1},
      {"a part's mesh outside a part",
       {scene(part("{A}")), "<root><engines><meshentry>{A}</meshentry></engines></root>"}, 1, "",
       1},
      {"after a zero byte", {scene(part("{A}")), std::string("<root/>\0", 8) + part("{A}")}, 1, "",
       1},
      {"as the text of root, alone", {"<root>{A}</root>"}, 1, damaged, 1},
      {"in a comment, alone", {"<root><!-- {A} --></root>"}, 1, damaged, 1},
      {"as an attribute, alone", {"<root meshentry=\"{A}\"/>"}, 1, damaged, 1},
      // Where a state does name a mesh beside its parts.
      {"an engine's support, in lower case",
       {scene(part("{A}")), "<root><engines><k><entry><supportmesh>{a}</supportmesh></entry></k>"
                            "</engines></root>"},
       1, "", 0},
      {"a part option's mesh reference",
       {scene(part("{A}")), "<root><o><mesh><meshuuid>{A}</meshuuid></mesh></o></root>"}, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = std::make_unique<TMemoryContainer>();
    std::vector<std::pair<std::string, std::string>> names;
    // The items share one mesh stream and differ only in their UUID, which is all that the count
    // looks at.
    TMemoryStream mesh = CompactStream(1);
    for (int k = 0; k < c.meshes; ++k) {
      TMorlProjectDataHandlerEntryInfo_QGMMesh info;
      info.UUID = TUUID::CreateNew();
      info.SetUseCount(1);
      container->AddEntry(mesh, info, TMorlProjectFile_QGMMesh::TypeID);
      // The marks follow the order of creation, so k = 0 gives {A} and k = 3 gives {D}.
      names.emplace_back(std::string("{") + static_cast<char>('A' + k) + "}", info.UUID.ToString());
      if (k == 0) {
        std::string lower = info.UUID.ToString();
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        names.emplace_back("{a}", lower);
      }
    }
    TMorlProjectDataHandlerEntryInfo_XMLData xml;
    for (size_t i = 0; i < c.states.size(); ++i) {
      // The marks are replaced only now, after the table has cut or nested its texts. The scene
      // cut to 120 characters therefore still holds its {A}: the mesh is named in it, but the text
      // is not whole and may not count as a scene.
      std::string text = c.states[i];
      for (const auto& [mark, uuid] : names)
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
          text.replace(at, mark.size(), uuid);
      // Without given versions the states are numbered from 1 in the order they are stored, so the
      // last one is the newest.
      xml.XMLVersion = c.versions.empty() ? static_cast<int32_t>(i) + 1 : c.versions[i];
      TMemoryStream data = TextStream(text);
      container->AddEntry(data, xml, TMorlProjectFile_XMLData::TypeID);
    }
    const auto project = TMorlProject_Version2::Create(std::move(container));
    // The state itself is not needed here, only whether reading it raises. The count on the next
    // line must hold either way.
    EXPECT_EQ(RaisedMessage([&] { project->ReadLatestXMLState(); }), c.raised);
    EXPECT_EQ(project->CountMeshesTheLatestStateLeavesOut(), c.leftOut);
  }

  // An empty reference names the mesh whose UUID is all zero, as the reader looks that up.
  auto container = std::make_unique<TMemoryContainer>();
  TMemoryStream mesh = CompactStream(1);
  TMorlProjectDataHandlerEntryInfo_QGMMesh info;
  // The UUID is left as constructed, and the count of 1 makes the mesh one in use, so it would be
  // counted if nothing named it.
  info.SetUseCount(1);
  container->AddEntry(mesh, info, TMorlProjectFile_QGMMesh::TypeID);
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  // Saved as the second and therefore newest state. It has no scene, and the empty scene before it
  // names nothing, so the mesh would count as left out if the empty supportmesh did not refer to
  // it.
  const std::string emptySupport =
      "<root><engines><k><entry><supportmesh/></entry></k></engines></root>";
  for (const std::string& state : {scene(""), emptySupport}) {
    // Raised before each entry, so the second state gets the higher version.
    ++xml.XMLVersion;
    TMemoryStream data = TextStream(state);
    container->AddEntry(data, xml, TMorlProjectFile_XMLData::TypeID);
  }
  const auto project = TMorlProject_Version2::Create(std::move(container));
  EXPECT_EQ(project->CountMeshesTheLatestStateLeavesOut(), 0);
}

// Creating a project under a name that is in use must not touch the old file until finish is
// called.
TEST_F(MorlProject, UnfinishedSaveLeavesTheOldProject) {
  const std::string name = File("kept.morlproject");
  {
    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    project->SaveMesh(*TetrahedronMesh(1), TUUID::CreateNew(), 1.0f, 1);
    project->finish();
  }
  {
    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    TXMLFile document(true);
    // The block ends here without finish, so the state just saved is given up together with the
    // new file.
    project->SaveXMLData(document);
  }
  auto project = OpenProject("kept.morlproject");
  // One mesh item means the first project is still there; the abandoned one held an XML state and
  // no mesh.
  ASSERT_EQ(project->GetFileCount(), 1);
  EXPECT_NE(dynamic_cast<TMorlProjectFile_QGMMesh*>(project->GetFile(0)), nullptr);
}
