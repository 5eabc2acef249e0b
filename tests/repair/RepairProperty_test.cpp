// Every repair algorithm on a list of small meshes of many kinds and on the STL files of the
// model collection: afterwards every face is valid, or the algorithm refused with one of its
// own messages.
#include "RepairTestMeshes.h"
#include "foundation/FileStreams.h"
#include "mesh/QGM_MeshHoleTria.h"
#include "mesh/QGM_STL.h"
#include "repair/QGM_BatchRepair.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/QGM_Mesh_Stitcher.h"
#include "repair/RepairRandom.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

namespace {

// One kind of mesh by name, with a maker in place of a finished mesh. The repairs change or
// consume what they are given, so each run calls make again and starts from a fresh mesh.
struct TNamedMesh {
  std::string name;
  std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
};

// Deletes every k-th face, leaving holes of many shapes.
std::unique_ptr<TQGM_BasicMesh> WithHoles(std::unique_ptr<TQGM_BasicMesh> mesh, int k) {
  {
    // The inner block ends the life of this wrapper, which refers to the mesh, before the mesh is
    // handed back to the caller.
    TQGM_Mesh_Advanced advanced(*mesh);
    // Starts at face 3, so that k = 7 takes out faces 3, 10, 17 and so on, and k = 5 takes out 3,
    // 8, 13.
    for (int32_t i = 3; i < mesh->GetFaceCount(); i += k)
      advanced.DeleteFaceAndUnusedEdges(mesh->GetFace(i));
  }
  return mesh;
}

// Moves every node onto a coarse grid, so that many faces collapse to slivers and points.
std::unique_ptr<TQGM_BasicMesh> Snapped(std::unique_ptr<TQGM_BasicMesh> mesh, float step) {
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = mesh->GetNode(i);
    // Rounds to the nearest multiple of step, and under the default rounding mode a tie goes to
    // the even one: with step 0.25, 0.3 gives 1.2, then 1, then 0.25, while 0.375 gives 1.5, then
    // 2, then 0.5. Nodes that land on one point stay separate records, which is what makes edges
    // of length zero.
    node->X = step * std::nearbyint(node->X / step);
    node->Y = step * std::nearbyint(node->Y / step);
    node->Z = step * std::nearbyint(node->Z / step);
  }
  return mesh;
}

std::vector<TNamedMesh> AllMeshes() {
  return {
      {"sphere", [] { return advtest::MakeSphere(16, 8); }},
      {"jittered sphere",
       [] {
         // Seeded inside the lambda, so that each call of make gives the same jitter. A generator
         // kept between calls would hand every run a different mesh.
         std::mt19937 random(3);
         return advtest::MakeSphere(20, 10, 1.0f, &random, 0.02f);
       }},
      {"torus", [] { return advtest::MakeTorus(16, 8); }},
      {"box with holes", [] { return WithHoles(advtest::MakeBox(4), 7); }},
      {"torus with holes", [] { return WithHoles(advtest::MakeTorus(20, 10), 5); }},
      {"box soup",
       [] {
         // Hands each face on as three bare positions, which drops the node and edge records that
         // joined it to its neighbours in the box.
         auto box = advtest::MakeBox(2);
         std::vector<advtest::TCorners> soup;
         for (int32_t i = 0; i < box->GetFaceCount(); ++i) {
           TMeshNodeRecord* n[3];
           QGM_GetFaceNodes(box->GetFace(i), n[0], n[1], n[2]);
           soup.push_back({QGM_NodePosition(n[0]), QGM_NodePosition(n[1]),
                           QGM_NodePosition(n[2])});
         }
         return advtest::MakeSoup(soup);
       }},
      {"snapped sphere", [] { return Snapped(advtest::MakeSphere(24, 12), 0.125f); }},
      {"snapped torus with holes",
       [] { return Snapped(WithHoles(advtest::MakeTorus(24, 12), 6), 0.25f); }},
      {"grid", [] { return repairtest::MakeGrid(5, 0.3f); }},
  };
}

const std::set<std::string>& RepairMessages() {
  // Compared as whole strings, so the two patching messages that differ only in the final
  // exclamation mark both need an entry. A message reworded in an algorithm has to be changed here
  // too, or its refusal counts as a failure.
  static const std::set<std::string> messages{
      "topology is not sane",
      "face is not degenerate!",
      "duplicate node in position tree!",
      "coordinate outside the integer grid",
      "invalid mesh topology (stitch start)",
      "invalid mesh topology (stitch end)",
      "sanity failed before closeholes",
      "sanity failed after closeholes",
      "sanity check failed for repairhole",
      "patching mesh is not sane",
      "patching mesh is not sane!",
      "mesh sanity failed while applying patch",
  };
  return messages;
}

// Runs the action; an exception must carry one of the repair messages.
void ExpectValidOrRefused(const std::string& what, TQGM_VirtualMesh* mesh,
                          const std::function<void()>& action) {
  try {
    action();
  } catch (const EMeshHoleTooLarge&) {
    // Recognised by its type and not by its text, so this exception has no entry in the message
    // set.
    return;
  } catch (const std::exception& e) {
    // An unknown message fails the test without stopping it, and the remaining meshes still run.
    EXPECT_TRUE(RepairMessages().count(e.what()) == 1) << what << ": " << e.what();
    return;
  }
  // Reached only when the action returned normally. After a refusal the faces are not checked, and
  // a null mesh means that the action checks its own result.
  if (mesh != nullptr) {
    EXPECT_TRUE(mesh->AllFacesValid()) << what;
  }
}

// Degenerate removal at the tolerance, then stitching and hole closing of its result.
void RunAll(const std::string& name, std::unique_ptr<TQGM_BasicMesh> mesh, float tolerance) {
  // Restarts the random numbers for each run, so that a result does not depend on which meshes
  // were repaired before it.
  RepairRandomSeed(1);
  std::unique_ptr<TQGM_BasicMesh> result;
  ExpectValidOrRefused(name + ": degenerate removal", nullptr, [&] {
    // The lambda moves the mesh out of the enclosing parameter, so it can run only once. Null is
    // passed as the mesh above because the result does not exist until TakeResult.
    TDegenerateFaceRemoval remover(std::move(mesh), tolerance);
    remover.Execute();
    result = remover.TakeResult();
    EXPECT_TRUE(result->AllFacesValid()) << name;
  });
  // Still null when the removal refused, and then the later stages have no input.
  if (result == nullptr) return;
  // Stitching and hole closing share this one object, so the holes are closed on whatever
  // stitching left, even when it refused.
  TQGM_Mesh_Advanced advanced(*result);
  ExpectValidOrRefused(name + ": stitching", &advanced, [&] {
    TQGM_Mesh_Stitcher stitcher(advanced, 0.005f, false, nullptr);
    stitcher.Execute(nullptr);
  });
  ExpectValidOrRefused(name + ": hole closing", &advanced, [&] {
    TFastIntegerList added;
    TQGM_BatchRepair(advanced).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added);
  });
  // Checked after a refusal as well: an algorithm may give up, but the links between the records
  // must still agree.
  EXPECT_EQ(advtest::CheckLinks(advanced), "") << name;
}

}  // namespace

TEST(RepairProperty, EveryAlgorithmLeavesOnlyValidFaces) {
  for (const TNamedMesh& m : AllMeshes()) {
    // RunAll consumes its mesh, so each tolerance gets a new one.
    for (const float tolerance : {0.002f, 0.05f}) RunAll(m.name, m.make(), tolerance);
    // Each algorithm alone on the untouched mesh as well.
    auto mesh = m.make();
    {
      TQGM_Mesh_Advanced advanced(*mesh);
      ExpectValidOrRefused(m.name + ": stitching alone", &advanced, [&] {
        TQGM_Mesh_Stitcher stitcher(advanced, 0.05f, true, nullptr);
        stitcher.Execute(nullptr);
      });
    }
    // A second fresh mesh, since stitching has changed the first.
    auto other = m.make();
    TQGM_Mesh_Advanced advanced(*other);
    ExpectValidOrRefused(m.name + ": hole closing alone", &advanced, [&] {
      // Passes null for the list of added faces, where RunAll passes a list, so both ways of
      // calling are exercised.
      TQGM_BatchRepair(advanced).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, nullptr);
    });
  }
}

TEST(RepairProperty, ModelCollectionFilesRepairWithoutACrash) {
  const std::filesystem::path folder = "/usr/share/assimp/models";
  if (!std::filesystem::is_directory(folder)) KORVANE_SKIP_MISSING(folder.string() + " is not installed");
  int repaired = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    // Lower case lets ".STL" match too. The parameter is unsigned char because std::tolower has
    // undefined behaviour for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (!entry.is_regular_file() || extension != ".stl") continue;
    const std::string name = entry.path().string();
    std::unique_ptr<TQGM_BasicMesh> mesh;
    try {
      const int32_t kind = GetSTLFileKind(name);
      if (kind == STLKindBinary) {
        TSTLFile file(new TUniCodeFileStream(name, fmOpenRead | fmShareDenyWrite), true);
        mesh = TQGM_BasicMesh::CreateFromSTLFile(file, {});
      } else if (kind == STLKindASCII) {
        TUniCodeFileStream stream(name, fmOpenRead | fmShareDenyWrite);
        TAsciiSTL stl(stream, {});
        mesh = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true);
      }
    } catch (const std::exception&) {
      continue;  // the reader's own tests cover refused files
    }
    // Still null when the file is of neither STL kind.
    if (mesh == nullptr) continue;
    RunAll(name, std::move(mesh), 0.002f);
    // Counts the files that went through RunAll, including those whose repair was refused with a
    // known message.
    ++repaired;
  }
  // Demands at least four files, since a folder without readable STL files would otherwise pass
  // with nothing tested.
  EXPECT_GT(repaired, 3);
}
