/*
 * Looks up mesh readers by file extension and runs them on files made by the program's own writers
 * or on small scenes written by hand. The results are compared as figures, face counts, colours
 * and lists of omitted geometry. A row can be used in three ways, through ReadFile, ReadStream or
 * ReadImportEntry, and several tests send the same content through all of them to show that they
 * agree. Rows that name a list or nothing have no reader function, so a caller has to look at the
 * kind or the pointer before calling.
 */
#include "meshformats/MeshReaderTable.h"

#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "meshformats/FileImportList.h"
#include "meshformats/QGM_MeshWriter_3DS.h"
#include "meshformats/QGM_MeshWriter_3MF.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter_GTS.h"
#include "meshformats/QGM_MeshWriter_OBJ.h"
#include "meshformats/QGM_MeshWriter_PLY.h"
#include "meshformats/QGM_MeshWriter_QCM.h"
#include "meshformats/QGM_MeshWriter_STL.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/QGM_MeshWriter_X3D.h"
#include "foundation/ProgressHandler.h"
#include "meshformats/MeshReadOmissions.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/SeekCountingStream.h"
#include "tests/common/TestMeshes.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "tests/common/PeerReaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The choices the import has always made, extension by extension.
TEST(MeshReaderTable, RowsOfTheImport) {
  using K = TMeshReaderKind;
  struct Case {
    const char* extension;
    K kind;
    const char* statusKey;
    bool textures;
  };
  // The last two rows repeat earlier extensions in other letter cases and expect the same result,
  // because the lookup ignores case.
  const Case cases[] = {
      {".stl", K::STL, nullptr, false},
      {".x3d", K::Mesh, "STATUS_DEFAULT_LOADINGX3D", true},
      {".x3db", K::Mesh, "STATUS_DEFAULT_LOADINGX3D", true},
      {".gts", K::Mesh, "STATUS_DEFAULT_LOADINGGTS", false},
      {".3ds", K::Mesh, "STATUS_DEFAULT_LOADING3DS", true},
      {".qcm", K::Mesh, "STATUS_DEFAULT_LOADINGQCM", false},
      {".obj", K::Mesh, "STATUS_DEFAULT_LOADINGOBJ", true},
      {".ply", K::Mesh, "STATUS_DEFAULT_LOADINGPLY", true},
      {".amf", K::Mesh, "STATUS_DEFAULT_LOADINGAMF", false},
      {".wrl", K::Mesh, "STATUS_DEFAULT_LOADINGVRML", true},
      {".qoxproj", K::Nothing, nullptr, false},
      {".morllist", K::FileList, nullptr, false},
      {".3mf", K::Mesh, "STATUS_DEFAULT_LOADING3MF", false},
      {".qoxlist", K::PartList, nullptr, false},
      {".PLY", K::Mesh, "STATUS_DEFAULT_LOADINGPLY", true},
      {".Obj", K::Mesh, "STATUS_DEFAULT_LOADINGOBJ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const TMeshReaderEntry* reader = FindMeshReader(c.extension);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Kind, c.kind);
    // A null key is turned into an empty string on both sides. Building a std::string from null is
    // undefined, and comparing the bare pointers would compare addresses and not text.
    EXPECT_EQ(reader->StatusKey == nullptr ? std::string() : std::string(reader->StatusKey),
              c.statusKey == nullptr ? std::string() : std::string(c.statusKey));
    EXPECT_EQ(reader->TakesTextures, c.textures);
    // ReadFile is set for the kinds Mesh and STL and null for the others, so it must not be called
    // on a file list, a part list or a Nothing row.
    const bool reads = c.kind == K::Mesh || c.kind == K::STL;
    EXPECT_EQ(reader->ReadFile != nullptr, reads);
  }
  // The lookup wants the dot and the whole extension: "ply" without its dot and ".ply.gz" both
  // give null, as do unknown formats.
  for (const char* other : {".zpr", ".zip", ".binvox", ".txt", "", "ply", ".ply.gz"}) {
    EXPECT_EQ(FindMeshReader(other), nullptr) << other;
  }
}

// Each instance is a plain function with the same signature, so the tables below can hold one
// pointer per format. The writer is finished before the stream, since it may still have bytes to
// hand over.
template <class Writer>
void Write(TQGM_VirtualMesh& mesh, const std::string& file) {
  TUniCodeFileStream stream(file, fmCreate);
  // parent_path drops the final slash, so it is put back for the folder that the writer receives.
  const std::string folder = std::filesystem::path(file).parent_path().string() + "/";
  Writer writer(stream, false, true, "box", folder);
  writer.WriteHeader();
  writer.WriteMesh(mesh, nullptr, nullptr);
  writer.WriteFooter(nullptr);
  writer.finish();
  stream.finish();
}

// A box written by each of our writers reads back through the row of its extension, from the
// file and from a stream, to the same triangles, box and volume.
TEST(MeshReaderTable, EveryReaderReadsWhatOurWriterWrote) {
  const std::unique_ptr<TQGM_BasicMesh> box = advtest::MakeBox(2);
  // The figures of the mesh in memory are the yardstick for every format, so an error shared by a
  // writer and its reader still shows.
  const TMeshFigures expected = FiguresOf(*box);
  TScratchFolder folder;
  struct Case {
    const char* extension;
    void (*write)(TQGM_VirtualMesh&, const std::string&);
  };
  const Case cases[] = {
      {".stl", Write<TQGM_MeshWriter_STL>},   {".x3d", Write<TQGM_MeshWriter_X3D>},
      {".x3db", Write<TQGM_MeshWriter_X3DB>}, {".gts", Write<TQGM_MeshWriter_GTS>},
      {".3ds", Write<TQGM_MeshWriter_3DS>},   {".qcm", Write<TQGM_MeshWriter_QCM>},
      {".obj", Write<TQGM_MeshWriter_OBJ>},   {".ply", Write<TQGM_MeshWriter_PLY>},
      {".amf", Write<TQGM_MeshWriter_AMF>},   {".wrl", Write<TQGM_MeshWriter_VRML>},
      {".3mf", Write<TQGM_MeshWriter_3MF>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string file = folder.File(std::string("box") + c.extension);
    c.write(*box, file);
    const TMeshReaderEntry* reader = FindMeshReader(c.extension);
    ASSERT_NE(reader, nullptr);
    ExpectSameFigures(FiguresOf(*reader->ReadFile(file, nullptr, nullptr, nullptr)), expected, 1e-6);
    // The entry keeps its defaults, a scaling of 1 among them, so reading through it must give the
    // same figures as reading the file directly.
    TFileImportEntry entry(file);
    ExpectSameFigures(FiguresOf(*ReadImportEntry(*reader, entry, nullptr, nullptr)), expected, 1e-6);
    // A row may have no stream reader; such a format is checked through the file alone.
    if (reader->ReadStream == nullptr) continue;
    std::ifstream in(file, std::ios::binary);
    // The empty braces make the end iterator, so the string takes all bytes up to the end of the
    // file. Binary mode keeps them unchanged.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TMemoryStream stream;
    stream.WriteString(bytes);
    stream.SetPosition(0);
    ExpectSameFigures(FiguresOf(*reader->ReadStream(stream, file, nullptr, nullptr, nullptr)), expected, 1e-6);
  }
}

// With the progress handler the import always passes, no reader asks the stream where it
// stands for every line or record: on a file each question is a system call, and a line is
// read in far less time. A strip of 3,000 triangles written by our writers goes through each
// row's stream reader.
TEST(MeshReaderTable, ReadersReportProgressWithoutAskingTheStreamAtEveryStep) {
  const std::unique_ptr<TQGM_BasicMesh> strip = testmeshes::BuildStrip(3000);
  TScratchFolder folder;
  struct Case {
    const char* extension;
    void (*write)(TQGM_VirtualMesh&, const std::string&);
  };
  // These rows are called through ReadStream without a null check, so a format added here must
  // have a stream reader.
  const Case cases[] = {
      {".stl", Write<TQGM_MeshWriter_STL>}, {".obj", Write<TQGM_MeshWriter_OBJ>},
      {".ply", Write<TQGM_MeshWriter_PLY>}, {".wrl", Write<TQGM_MeshWriter_VRML>},
      {".gts", Write<TQGM_MeshWriter_GTS>}, {".x3d", Write<TQGM_MeshWriter_X3D>},
      {".3ds", Write<TQGM_MeshWriter_3DS>}, {".amf", Write<TQGM_MeshWriter_AMF>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string file = folder.File(std::string("strip") + c.extension);
    c.write(*strip, file);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // This stream counts the seeks made on it, which stand for the system calls that a file would
    // cost.
    TSeekCountingStream stream(bytes);
    int64_t events = 0;
    TProgressHandler progress([&events](int32_t, const std::string&) { ++events; });
    const auto mesh = FindMeshReader(c.extension)->ReadStream(stream, file, nullptr, &progress,
                                                              nullptr);
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), 3000);
    // The limit is a small constant that does not depend on the mesh: one seek per triangle would
    // already make 3,000.
    EXPECT_LE(stream.Seeks, 16);
    // Whole percentages, each reported once, and the phases' ends.
    EXPECT_LE(events, 220);
  }
}

// Geometry the readers pass over beside what they read reaches the caller through every way
// the table reads: from a file, from a stream and for an import entry.
TEST(MeshReaderTable, WhatAReaderPassedOverReachesTheCaller) {
  // The face set lies between a Box and a Sphere. The reader has to go on after the first shape it
  // passes over, and still has to note the one that follows the triangle.
  const std::string x3d =
      "<X3D><Scene><Shape><Box/></Shape><Shape><IndexedFaceSet coordIndex='0 1 2 -1'>"
      "<Coordinate point='0 0 0 1 0 0 0 1 0'/></IndexedFaceSet></Shape><Shape><Sphere/></Shape>"
      "</Scene></X3D>";
  const std::string vrml =
      "#VRML V2.0 utf8\nShape { geometry Cone { } }\nShape { geometry IndexedFaceSet { coord "
      "Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\n";
  // The fourth line is a face with two corners, reported by its line number counted from 1. The
  // fifth is the one triangle that is read.
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1 2 3\n";
  struct Case {
    const char* extension;
    std::string text;
    std::vector<std::string> kinds;
    std::vector<int64_t> lines;
  };
  const Case cases[] = {
      {".x3d", x3d, {"Box", "Sphere"}, {}},
      {".wrl", vrml, {"Cone"}, {}},
      {".obj", obj, {}, {4}},
  };
  TScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string file = folder.File(std::string("part") + c.extension);
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // reader opens the file.
    std::ofstream(file, std::ios::binary) << c.text;
    const TMeshReaderEntry* reader = FindMeshReader(c.extension);
    TMemoryStream stream;
    stream.WriteString(c.text);
    stream.SetPosition(0);
    const TFileImportEntry entry(file);
    // The three ways get one signature here so that a single loop can check them. The stream is
    // used by one of them and once per case, so rewinding it above is enough.
    const std::function<std::unique_ptr<TQGM_BasicMesh>(TMeshReadOmissions*)> reads[] = {
        [&](TMeshReadOmissions* o) { return reader->ReadFile(file, nullptr, nullptr, o); },
        [&](TMeshReadOmissions* o) { return reader->ReadStream(stream, file, nullptr, nullptr, o); },
        [&](TMeshReadOmissions* o) { return ReadImportEntry(*reader, entry, nullptr, o); },
    };
    for (const auto& read : reads) {
      // A new record for each way of reading keeps the notes of one from counting as the result of
      // the next.
      TMeshReadOmissions omissions;
      EXPECT_EQ(advtest::LiveFaceCount(*read(&omissions)), 1);
      EXPECT_EQ(omissions.GeometryKinds, c.kinds);
      EXPECT_EQ(omissions.ShortFaceLines, c.lines);
    }
  }
}

// The X3D row applies the material colours after reading, from a file and from a stream.
TEST(MeshReaderTable, X3DMaterialColoursAfterReading) {
  // Four points and four faces form a tetrahedron; each -1 in the index list ends a face.
  const std::string scene =
      "<X3D><Scene><Shape><Appearance><Material diffuseColor='1 0 0'/></Appearance>"
      "<IndexedFaceSet coordIndex='0 1 2 -1 0 2 3 -1 0 3 1 -1 1 3 2 -1'>"
      "<Coordinate point='0 0 0 1 0 0 0 1 0 0 0 1'/></IndexedFaceSet></Shape></Scene></X3D>";
  TScratchFolder folder;
  const std::string file = folder.File("red.x3d");
  {
    // The inner block closes the file before it is read.
    std::ofstream out(file, std::ios::binary);
    out << scene;
  }
  const TMeshReaderEntry* reader = FindMeshReader(".x3d");
  ASSERT_NE(reader, nullptr);
  TMemoryStream stream;
  stream.WriteString(scene);
  stream.SetPosition(0);
  // Both meshes are read before the first pass of the loop and stay alive until it ends, because
  // the list owns them.
  for (const auto& mesh : {reader->ReadFile(file, nullptr, nullptr, nullptr),
                           reader->ReadStream(stream, file, nullptr, nullptr, nullptr)}) {
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), 4);
    const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(colours, nullptr);
    // Full red in the scene, "1 0 0", comes out as 0x0000FF, so red sits in the lowest byte. The
    // mask leaves the top byte out of the comparison.
    for (const uint32_t c : colours->GetRecord(0)->Colours) EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);
  }
}

}  // namespace
