// The self-intersections of a repaired part found on the calculation thread and shown on the
// repair: the crossing lines as highlight lines, the faces of coplanar overlaps as duplicates.
#include "foundation/CalculationThread.h"
#include "foundation/MainThreadDispatcher.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "repair/CalculationThread_MeshSelfIntersection.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGB_MeshIntersectionContainer.h"
#include "repair/QGB_PlanarPatches.h"
#include "tests/repair/ui/MeshRepairModuleFixture.h"
#include "foundation/QMS_ModuleEvents.h"
#include "workspace/form_CalculationThread.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Two boxes of edge 10 in one file, the second moved by the shift: by (5, 5, 0) their side
// walls cross and their bottoms overlap in the plane z = 0.
void WriteTwoBoxes(const std::string& fileName, const float (&shift)[3]) {
  std::ofstream file(fileName, std::ios::binary);
  char header[80] = "two boxes";
  file.write(header, 80);
  const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  const uint32_t count = 24;
  file.write(reinterpret_cast<const char*>(&count), 4);
  for (const float scale : {0.0f, 1.0f})
    for (const auto& f : faces) {
      const float normal[3] = {0, 0, 0};
      file.write(reinterpret_cast<const char*>(normal), 12);
      for (int i : f)
        for (int axis = 0; axis < 3; ++axis) {
          const float value = static_cast<float>(v[i][axis]) * 10 + scale * shift[axis];
          file.write(reinterpret_cast<const char*>(&value), 4);
        }
      file.write("\0\0", 2);
    }
}

class SelfIntersectionsOnTheRepair : public MeshRepairModule {
protected:
  // The boxes come in as the last part, which is made current.
  TModuleOption_MeshRepair* OpenTwoBoxes(const float (&shift)[3] = {5, 5, 0}) {
    const std::string name = "two" + std::to_string(Tree().GetMeshCount()) + ".stl";
    WriteTwoBoxes(Scratch.File(name), shift);
    Import({name});
    TQGM_MeshTreeMesh* boxes = Tree().GetMesh(Tree().GetMeshCount() - 1);
    Module->SetCurrentPart(boxes->GetID());
    Repair->CreateNewRepair();
    TModuleOption* option =
        boxes->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class());
    if (option == nullptr) return nullptr;
    Repair->SetCurrentOption(option->GetId());
    return Repair->GetCurrentOption();
  }
  // Runs the search as the calculation dialog does: the result is taken over in the finish
  // event, and only when the run completed.
  void Run(TModuleOption_MeshRepair& repair, bool stopFirst) {
    TCalculationThread_MeshSelfIntersection thread(Dispatcher, repair.GetWorkingMesh(), "");
    thread.SetFinishPause(0);
    if (stopFirst) thread.Terminate();
    thread.StartWithEvents([](int32_t, const std::string&) {},
                           [&](uint8_t code) {
                             Code = code;
                             const TQGB_SelfIntersectionContainer* result = thread.GetResult();
                             if (code != TCalculationThread::FINISH_COMPLETED || result == nullptr)
                               return;
                             Segments = result->GetCount();
                             Lines = 0;
                             auto lines = TKorvaneModule_MeshRepair::SelfIntersectionLines(*result);
                             for (int32_t b = 0; b < lines->GetBlockCount(); ++b)
                               Lines += lines->GetBlock(b).Count;
                             Filed.clear();
                             const TIntegerMesh& mesh = thread.GetIntegerMesh();
                             for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
                               if (IsIntegerFaceValid(mesh.GetFace(i)) &&
                                   result->GetPlanarPatching().IsFaceMarked(mesh.GetFace(i)))
                                 Filed.push_back(mesh.GetFace(i)->index);
                             Repair->ShowSelfIntersections(*result, mesh);
                           });
    thread.WaitFor();
  }

  TQueuedMainThreadDispatcher Dispatcher;
  uint8_t Code = 0;
  int32_t Segments = -1;
  int32_t Lines = -1;
  std::vector<int32_t> Filed;
};

TEST_F(SelfIntersectionsOnTheRepair, EachSegmentIsALineAndCoplanarOverlapsAreDuplicates) {
  TModuleOption_MeshRepair* repair = OpenTwoBoxes();
  ASSERT_NE(repair, nullptr);
  Run(*repair, false);
  EXPECT_EQ(Code, TCalculationThread::FINISH_COMPLETED);
  EXPECT_GT(Segments, 0);
  EXPECT_EQ(Lines, Segments);
  EXPECT_TRUE(repair->ShowHighlightLines);
  EXPECT_TRUE(repair->ShowDuplicateFaces);
  // The two bottoms overlap: their four faces are filed, and only faces of z = 0 are.
  ASSERT_FALSE(Filed.empty());
  for (int32_t face : Filed) EXPECT_TRUE(repair->IsDuplicateFace(face)) << face;
  int32_t duplicates = 0;
  for (int32_t i = 0; i < 24; ++i) duplicates += repair->IsDuplicateFace(i) ? 1 : 0;
  EXPECT_EQ(duplicates, static_cast<int32_t>(Filed.size()));
}

TEST_F(SelfIntersectionsOnTheRepair, AStoppedRunChangesNothing) {
  TModuleOption_MeshRepair* repair = OpenTwoBoxes();
  ASSERT_NE(repair, nullptr);
  Run(*repair, true);
  EXPECT_EQ(Code, TCalculationThread::FINISH_TERMINATED);
  EXPECT_FALSE(repair->ShowHighlightLines);
  EXPECT_FALSE(repair->ShowDuplicateFaces);
  for (int32_t i = 0; i < 24; ++i) EXPECT_FALSE(repair->IsDuplicateFace(i));
}

// The calculation dialog's loop may end before the search does, as when the program is asked
// to quit meanwhile: the dialog stays until the search has ended, its reports reach it there,
// and a completed search is shown.
TEST_F(SelfIntersectionsOnTheRepair, ASearchWhoseDialogEndsEarlyStillReportsToIt) {
  TModuleOption_MeshRepair* repair = OpenTwoBoxes();
  ASSERT_NE(repair, nullptr);
  bool ended = false;
  QMetaObject::invokeMethod(
      qApp,
      [&ended] {
        if (auto* form = dynamic_cast<TCalculationThreadForm*>(QApplication::activeModalWidget())) {
          form->done(mrCancel);
          ended = true;
        }
      },
      Qt::QueuedConnection);
  Repair->DetectSelfIntersections();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(repair->ShowHighlightLines);
  EXPECT_TRUE(repair->ShowDuplicateFaces);
}

// The search says on the status line whether it found something to show, as the repair
// actions do: the intact box and two boxes apart have neither crossings nor overlapping faces;
// boxes whose walls cross have found something, whether or not they also share a face.
TEST_F(SelfIntersectionsOnTheRepair, TheStatusLineSaysWhetherAnythingWasFound) {
  std::vector<std::string> lines;
  ModuleEventHandler().UnregisterEvent("setstatus");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleIntStringValueEvent>(
          "setstatus",
          [&lines](int32_t, const std::string& text) {
            if (!text.empty()) lines.push_back(text);
          }),
      "test");
  struct Case {
    const char* Name;
    std::function<TModuleOption_MeshRepair*()> OpenRepair;
    bool Crossings;
    bool Overlaps;
    const char* Line;
  };
  const Case cases[] = {
      {"intact box", [this] { return Open(); }, false, false,
       "Detect Self-intersections: nothing found"},
      {"crossing boxes", [this] { return OpenTwoBoxes(); }, true, true,
       "Detect Self-intersections: done"},
      {"crossing boxes sharing no face", [this] { return OpenTwoBoxes({5, 5, 5}); }, true, false,
       "Detect Self-intersections: done"},
      {"boxes apart", [this] { return OpenTwoBoxes({5, 5, 12}); }, false, false,
       "Detect Self-intersections: nothing found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModuleOption_MeshRepair* repair = c.OpenRepair();
    ASSERT_NE(repair, nullptr);
    lines.clear();
    Run(*repair, false);
    ASSERT_EQ(Code, TCalculationThread::FINISH_COMPLETED);
    EXPECT_EQ(Segments > 0, c.Crossings);
    EXPECT_EQ(!Filed.empty(), c.Overlaps);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.Line);
  }
}

}  // namespace
