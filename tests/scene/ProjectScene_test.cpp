// A whole scene saved into a project file and opened again the way the program does it:
// textures, meshes, then the trees' XML in a new XML entry.
#include "TreeXMLTestSupport.h"

#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "slices/QGS_SliceFile.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/PropertyHandler.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace treexmltest;

// What a part must keep through a save and a load.
struct TPartRecord {
  // Matrix holds the text form of the part's matrix and Group the path of names down to its owner
  // group, so a part that comes back in another group differs even if everything else matches.
  std::string UUID, Name, Matrix, Group;
  bool Selected, Visible;
  uint32_t Color;
  int32_t PartNumber;
  // Compares field by field, which lets EXPECT_EQ compare whole vectors of records.
  bool operator==(const TPartRecord&) const = default;
};

// Walks up from the group to the root and puts each name in front, so Inner inside Cuts ends in
// "/Cuts/Inner" after the root's own name. A null group gives an empty path.
std::string GroupPath(const TQGM_MeshTreeGroup* group) {
  std::string path;
  for (; group != nullptr; group = group->GetParent()) path = "/" + group->Name + path;
  return path;
}

// Copies the values out of the tree as plain strings and numbers, so the records stay usable after
// the tree is cleared.
std::vector<TPartRecord> Parts(const TQGM_MeshTree& tree) {
  std::vector<TPartRecord> parts;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    const TQGM_MeshTreeMesh& part = *tree.GetMesh(i);
    parts.push_back({part.GetUUIDText(), part.Name, part.Matrix.ToText(),
                     GroupPath(part.GetOwnerGroup()), part.Selected, part.Visible,
                     part.GetColor(), part.GetPartNumber()});
  }
  // The group reader makes a group's parts after its subgroups: compare as sets in UUID order.
  std::sort(parts.begin(), parts.end(),
            [](const TPartRecord& a, const TPartRecord& b) { return a.UUID < b.UUID; });
  return parts;
}

// Names and locks of the group tree, depth first.
std::string Groups(const TQGM_MeshTreeGroup& group) {
  // The root's name is left out. A root holding a locked Cuts, which holds Inner, gives "(" +
  // "(Cuts locked" + "(Inner)" + ")" + ")", that is "((Cuts locked(Inner)))".
  std::string text = "(" + (group.GetParent() != nullptr ? group.Name : std::string()) +
                     (group.Locked ? " locked" : "");
  for (int32_t i = 0; i < group.GetSubgroupCount(); ++i) text += Groups(*group.GetSubgroup(i));
  return text + ")";
}

class ProjectScene : public SceneTest {
protected:
  TScratchFolder Scratch;
};

TEST_F(ProjectScene, SaveAndLoadKeepPartsGroupsAndTextures) {
  TMemoryStream image;
  image.WriteString("texture image bytes");
  image.SetPosition(0);
  TQGM_TextureStream* texture =
      TQGM_TextureStreamManager::AddTexture(image, tkPNG, nullptr, "wood.png");
  texture->AddRef();
  // A copy of the UUID, because the texture itself is gone by the time it is looked up again.
  const TUUID textureId = texture->GetUUID();

  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshTreeGroup& cuts = *root.AddSubgroup("Cuts");
  cuts.Locked = true;
  auto* groupColour = cuts.Properties.Need<TPropertyEntryColor>();
  groupColour->Value = 0x0000FF00;
  groupColour->Level = 1;
  TQGM_MeshTreeGroup& inner = *cuts.AddSubgroup("Inner");

  // The three offsets are exact as binary floats, so no rounding enters the matrix text that is
  // compared.
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(10, -4.5f, 2.25f);
  TQGM_MeshTreeMesh* bracket =
      root.AddMesh(&AddTetrahedron(1), "Bracket", &moved, nullptr, true, 0x000000FF);
  bracket->SetSelected(true);
  cuts.AddMesh(&AddTetrahedron(2), "Lid", nullptr, nullptr, true, 0x00FF0000);
  TQGM_MeshTreeMesh* pin =
      inner.AddMesh(&AddTetrahedron(3), "Pin", nullptr, nullptr, true, 0x00123456);
  pin->Visible = false;

  // Taken before the save, as the expected state for the tree read back.
  const std::vector<TPartRecord> saved = Parts(tree);
  const std::string savedGroups = Groups(root);
  const std::string name = Scratch.File("scene.morlproject");
  {
    // The inner scope ends the writing project, after finish(), before the same file is opened for
    // reading.
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    project->SaveTextures();
    project->SaveMeshes(nullptr);
    TXMLFile document(true);
    document.Root = std::make_unique<TXMLNode>();
    document.Root->Name = "korvane";
    MeshTreeHandler().SaveToXML(*document.Root->AddChild("meshtrees"), project.get(), nullptr);
    project->SaveXMLData(document);
    project->finish();
  }

  // Nothing of the scene stays in memory.
  MeshTreeHandler().Clear();
  // Gives back the reference taken above; RemoveUnused is then expected to drop the texture.
  texture->Release();
  TQGM_TextureStreamManager::RemoveUnused();
  // With the mesh and the texture gone from their managers, what is found later can only come from
  // the file.
  ASSERT_EQ(MeshManager().GetEntryCount(), 0);
  ASSERT_EQ(TQGM_TextureStreamManager::FindTexture(textureId), nullptr);

  auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(name));
  project->LoadTextures();
  project->LoadMeshes(nullptr);
  project->LoadSlices(SliceManager(), nullptr);
  TMorlProjectFile_XMLData* xml = project->FindLatestXMLData();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->GetXMLInfo().XMLVersion, 1);
  TStream& data = xml->GetEntry().GetDataStream();
  // The parser is given the full size of the data, so it has to start at the first byte.
  data.SetPosition(0);
  // Declared at test scope because the same document is saved a second time at the end.
  TXMLFile document(data, data.GetSize(), false, true);
  MeshTreeHandler().LoadFromXML(*document.Root->FindChild("meshtrees", true), project.get(),
                                nullptr);

  ASSERT_EQ(MeshTreeHandler().GetTreeCount(), 1);
  const TQGM_MeshTree& loaded = *MeshTreeHandler().GetActiveTree();
  EXPECT_EQ(Parts(loaded), saved);
  EXPECT_EQ(Groups(*loaded.GetRootGroup()), savedGroups);
  // The literal guards the comparison above, which would also pass if Groups left out the same
  // thing on both sides.
  EXPECT_EQ(savedGroups, "((Cuts locked(Inner)))");
  TQGM_TextureStream* read = TQGM_TextureStreamManager::FindTexture(textureId);
  ASSERT_NE(read, nullptr);
  TStream& bytes = read->GetData();
  // Sized from the stream rather than from the expected text, so an image that came back longer or
  // shorter fails too.
  std::string text(static_cast<size_t>(bytes.GetSize()), '\0');
  bytes.SetPosition(0);
  bytes.ReadBuffer(text.data(), bytes.GetSize());
  EXPECT_EQ(text, "texture image bytes");
  // Filling the trees from a file must not count as an edit by the user.
  EXPECT_FALSE(MeshTreeHandler().IsModified());

  // The next save into the opened project adds a newer XML entry and no second mesh.
  const int32_t files = project->GetFileCount();
  project->SaveMeshes(nullptr);
  project->SaveTextures();
  project->SaveXMLData(document);
  // Only the XML entry is new: the meshes and textures were read from this project, and saving
  // them again adds no file.
  EXPECT_EQ(project->GetFileCount(), files + 1);
  EXPECT_EQ(project->FindLatestXMLData()->GetXMLInfo().XMLVersion, 2);
}

}  // namespace
