// Slice trees kept in a project: the slice files go into the container, the trees into the
// XML data, and both come back when the project is opened again.
#include "slicebench/QGS_SliceTreeHandler.h"

#include "foundation/XmlNode.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "tests/common/ScratchFolder.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using slicetest::AddContour;
using slicetest::AllContours;

// Two layers at z 0.5 and 1 of a square of the side at (x, 0).
void WriteUSF(const std::string& name, float x, float side) {
  // The layer count of 2 given here matches the two heights in the loop below, and each round sets
  // the height before it writes the slice and moves on.
  TQGS_SliceExporter_USF exporter(name, 2, 0.001f);
  for (const float z : {0.5f, 1.0f}) {
    TQGS_Slice slice;
    // The first point is repeated at the end, so the contour is closed.
    AddContour(slice, {{x, 0}, {x + side, 0}, {x + side, side}, {x, side}, {x, 0}});
    exporter.SetLayerZ(z);
    exporter.WriteSlice(slice);
    exporter.NextLayer();
  }
  exporter.Finish(nullptr);
}

// Turns a group into one line of text by recursion, subgroups before slices, so two trees can be
// compared as strings. A visible, selected slice "moved" of color 0x112233 reads
// "moved/1122867/vs/" followed by its position.
std::string Describe(const TQGS_SliceTreeGroup& group) {
  std::string text = "(" + group.Name;
  for (int32_t i = 0; i < group.GetGroupCount(); ++i) text += " " + Describe(*group.GetGroup(i));
  for (int32_t i = 0; i < group.GetSliceCount(); ++i) {
    const TQGS_SliceTreeSlice& s = *group.GetSlice(i);
    text += " " + s.Name + "/" + std::to_string(s.Color) + "/" + (s.Visible ? "v" : "h") +
            (s.Selected ? "s" : "") + "/" + s.GetPosition().ToText();
  }
  return text + ")";
}

TEST(SliceProject, TreeOfGroupsAndSlicesSurvivesSaveAndOpen) {
  TScratchFolder folder;
  const std::string projectName = folder.File("slices.morlproject");
  WriteUSF(folder.File("a.usf"), 0, 10);
  WriteUSF(folder.File("b.usf"), 20, 5);
  std::string saved;
  std::vector<slicetest::Points> layerOfMoved;
  {
    TQGS_SliceManager manager;
    TQGS_SliceManagerEntry* a = manager.AddSliceFile(TQGS_USFFile::CreateFromFile(folder.File("a.usf")));
    TQGS_SliceManagerEntry* b = manager.AddSliceFile(TQGS_USFFile::CreateFromFile(folder.File("b.usf")));
    TQGS_SliceTreeHandler handler;
    TQGS_SliceTreeGroup& root = handler.GetDefaultSliceTree()->GetRootGroup();
    TQGS_SliceTreeGroup* parts = root.AddGroup("parts");
    TQGS_SliceTreeSlice* moved = parts->AddGroup("nested")->AddSlice("moved", *a, nullptr);
    // Shift, turn about (1, 1) and lift are combined, so a loaded position that kept just an
    // offset would differ in both the text and the contours.
    moved->GetPosition().MoveXY(3, 4);
    moved->GetPosition().RotateAround(0.5f, 1, 1);
    moved->GetPosition().MoveZ(2);
    moved->Color = 0x112233;
    moved->Selected = true;
    TQGS_SliceTreeSlice* hidden = root.AddSlice("hidden", *b, nullptr);
    hidden->Visible = false;
    hidden->Color = 0x0000FF;
    // The copy shows the same file as the original, which gives the reference count of 2 checked
    // after loading.
    root.AddSliceCopy(*moved, " copy");
    saved = Describe(root);
    TQGS_Slice layer;
    // Layer 1 is the upper one, at z 1. Its contours are the reference for the read from the
    // finished project and for the reopened tree.
    moved->LoadLayer(1, layer, true, nullptr, nullptr);
    layerOfMoved = AllContours(layer);

    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(projectName, 2));
    project->SaveSlices(manager);
    // Only files with a source are stored; they now read from the project.
    EXPECT_EQ(project->GetFileCount(), 2);
    EXPECT_FALSE(a->GetSliceFile().GetOwnsStream());
    TXMLFile document(true);
    handler.SaveToXML(*document.Root->GetOrAddChild("slices"));
    project->SaveXMLData(document);
    // A second save into the same project stores no file twice.
    project->SaveSlices(manager);
    // Two slice files and one XML document make three; a repeated store of the slices would give
    // five.
    EXPECT_EQ(project->GetFileCount(), 3);
    project->finish();
    // The files now read from the finished project.
    TQGS_Slice fromProject;
    moved->LoadLayer(1, fromProject, true, nullptr, nullptr);
    EXPECT_EQ(AllContours(fromProject), layerOfMoved);
    // Dropping the trees releases the slices, and the manager lets go of files that nothing shows.
    handler.Clear();
    EXPECT_EQ(manager.GetCount(), 0);
  }
  // The slice files' own copies are gone: what comes back comes from the project.
  std::filesystem::remove(folder.File("a.usf"));
  std::filesystem::remove(folder.File("b.usf"));

  TQGS_SliceManager manager;
  auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(projectName));
  // The slice files have to be in the manager before the trees are read, because LoadFromXML gets
  // its slices' files from there.
  project->LoadSlices(manager, nullptr);
  EXPECT_EQ(manager.GetCount(), 2);
  TMorlProjectFile_XMLData* xml = project->FindLatestXMLData();
  ASSERT_NE(xml, nullptr);
  TStream& data = xml->GetEntry().GetDataStream();
  // The document is parsed from the current position, so the stream is set to its start first.
  data.SetPosition(0);
  TXMLFile document(data, data.GetSize(), false, true);
  TQGS_SliceTreeHandler handler;
  handler.LoadFromXML(*document.Root->FindChild("slices", true), manager);
  ASSERT_EQ(handler.GetCount(), 1);
  const TQGS_SliceTreeGroup& root = handler.GetDefaultSliceTree()->GetRootGroup();
  EXPECT_EQ(Describe(root), saved);
  // The path is root, "parts", "nested", "moved", as it was built above.
  const TQGS_SliceTreeSlice& moved = *root.GetGroup(0)->GetGroup(0)->GetSlice(0);
  TQGS_Slice layer;
  moved.LoadLayer(1, layer, true, nullptr, nullptr);
  EXPECT_EQ(AllContours(layer), layerOfMoved);
  // The upper layer lies at z 1 in the file and the slice was lifted by 2, so height 3 finds index
  // 1.
  EXPECT_EQ(moved.GetLayerIndexAtZ(3), 1);
  // Each file is shared by the slices that show it.
  EXPECT_EQ(moved.GetManagerEntry().GetRefCount(), 2);
  handler.Clear();
  EXPECT_EQ(manager.GetCount(), 0);
}

TEST(SliceProject, LoadingSkipsUnusedAndBrokenSlices) {
  TScratchFolder folder;
  const std::string projectName = folder.File("broken.morlproject");
  WriteUSF(folder.File("a.usf"), 0, 10);
  const TUUID unused = TUUID::CreateNew(), broken = TUUID::CreateNew(), good = TUUID::CreateNew();
  {
    auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(projectName, 2));
    auto file = TQGS_USFFile::CreateFromFile(folder.File("a.usf"));
    // The stream is put at its start before each save, since creating the file or an earlier save
    // can have moved it.
    file->GetStream()->SetPosition(0);
    // This is valid USF data stored with 0 where the other two get 1, and loading leaves it out
    // for that reason alone.
    project->SaveSlice(QGS_CLASS_USF, unused, 0, *file->GetStream());
    TMemoryStream junk;
    junk.WriteString("no USF data");
    junk.SetPosition(0);
    project->SaveSlice(QGS_CLASS_USF, broken, 1, junk);
    file->GetStream()->SetPosition(0);
    project->SaveSlice(QGS_CLASS_USF, good, 1, *file->GetStream());
    project->finish();
  }
  TQGS_SliceManager manager;
  auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(projectName));
  project->LoadSlices(manager, nullptr);
  // The junk entry must neither count nor stop the loading, as the good one was stored after it.
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_NE(manager.FindEntryByUUID(good.ToString()), nullptr);
  EXPECT_EQ(manager.FindEntryByUUID(good.ToString())->GetSliceFile().GetLayerCount(), 2);
}

}  // namespace
