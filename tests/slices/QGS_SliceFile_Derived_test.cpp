/*
 * Checks the slice files computed from a list of other slice files: union and difference,
 * intersection, offset, mirror, thin walls and point reduction. A fixture registers two small
 * in-memory files with a manager and lists them; each derived file is built from that list or from
 * one entry, and its layers are loaded into a fresh slice for comparison. The processed flag of
 * LoadSlice selects between the computed result and a simpler form of the layer. The last part
 * sends each class through XML and the manager, which recreates it from its class id.
 */
#include "slices/QGS_SliceFile_Derived.h"

#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

using namespace slicetest;

namespace {

// Counter-clockwise from the lower left corner, with the first point repeated at the end to close
// the contour.
Points Rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// A and B overlap between x = 0.5 and x = 1 on the lower layer, and only A reaches the upper one,
// so a single pair of files covers overlap, difference and a missing member.
class QGS_SliceFile_Derived_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // A: two layers with a hatch on each; B: the lower layer only, shifted half a unit.
    auto a = std::make_unique<TMemorySliceFile>(
        std::vector<float>{0.1f, 0.2f},
        std::vector<std::vector<Points>>{{Rect(0, 0, 1, 1)}, {Rect(0, 0, 1, 1)}});
    // The hatches lie at y = 5 on the lower layer and y = 6 on the upper, so a result shows which
    // layer its hatches came from.
    a->Hatches = {{{{0, 5}, {1, 5}}}, {{{0, 6}, {1, 6}}}};
    // The box deliberately does not match the contours, which lie between 0 and 1: tests on the
    // outbox thus see whether it was derived from the member's box.
    a->Box = {{11, 0, 0.1f, 0}, {15, 1, 0.2f, 0}};
    // The second contour is an open line. It lets tests tell how closed and open contours are
    // treated.
    auto b = std::make_unique<TMemorySliceFile>(
        std::vector<float>{0.1f},
        std::vector<std::vector<Points>>{{Rect(0.5f, 0, 1.5f, 1), {{3, 3}, {4, 3}}}});
    b->Box = {{0.5f, 0, 0.1f, 0}, {4, 3, 0.1f, 0}};
    // The manager takes the files over; the entries are plain pointers that stay valid only while
    // it keeps them.
    EntryA = Manager.AddSliceFile(std::move(a));
    EntryB = Manager.AddSliceFile(std::move(b));
    List.AddEntry(*EntryA, "a", nullptr);
    List.AddEntry(*EntryB, "b", nullptr);
  }

  // A new slice for each call, so that nothing from an earlier load can hide in a comparison.
  static std::unique_ptr<TQGS_Slice> Load(TQGS_SliceFile& file, int32_t layer, bool processed,
                                          const TQGS_Position* position = nullptr) {
    auto slice = std::make_unique<TQGS_Slice>();
    file.LoadSlice(layer, *slice, processed, position, nullptr);
    return slice;
  }

  // Turns each hatch into a list of two points, start first, so that direction counts in
  // comparisons too.
  static std::vector<Points> HatchList(const TQGS_Slice& slice) {
    std::vector<Points> hatches;
    for (int32_t i = 0; i < slice.GetHatchCount(); ++i) {
      const TQGS_SliceHatch* h = slice.GetHatch(i);
      hatches.push_back({{h->x1, h->y1}, {h->x2, h->y2}});
    }
    return hatches;
  }

  // The file saved and recreated by the manager from its class id.
  TQGS_SliceFile& Reload(TQGS_SliceFile& file) {
    // The cast relies on the derived files delivering their XML in a memory stream.
    TMemoryStream& saved = *static_cast<TMemoryStream*>(file.GetStream());
    auto* copy = new TMemoryStream;
    copy->WriteString(saved.ToString());
    copy->SetPosition(0);
    // The copy gets a UUID of its own, so the manager's key for another entry is not taken over.
    // The stream is handed over with it (true), and the returned file belongs to the manager.
    return Manager.LoadSliceFile(copy, file.GetClassID(), TUUID::CreateNew(), true)
        ->GetSliceFile();
  }

  // Declared before the list so that it is destroyed after it: the list's entries hold references
  // to manager entries.
  TQGS_SliceManager Manager;
  TQGS_SliceManagerEntry* EntryA;
  TQGS_SliceManagerEntry* EntryB;
  TQGS_SliceFileList List;
};

TEST_F(QGS_SliceFile_Derived_Test, BooleanUnitesOrSubtractsAndKeepsHatches) {
  TQGS_SliceFile_Boolean united(List);
  EXPECT_EQ(united.GetClassID(), 7);
  auto layer = Load(united, 0, true);
  EXPECT_EQ(CanonicalContours(*layer, true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {1.5f, 0}, {1.5f, 1}, {0, 1}}}));
  EXPECT_EQ(HatchList(*layer), (std::vector<Points>{{{0, 5}, {1, 5}}}));

  // Invert turns a member from added to subtracted: 0 to 1 without 0.5 to 1.5 leaves 0 to 0.5. A
  // new file is built from the changed list for each variant.
  List.GetEntry(1)->Invert = 1;
  TQGS_SliceFile_Boolean difference(List);
  EXPECT_EQ(CanonicalContours(*Load(difference, 0, true), true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}}));
  // Unprocessed: the plain group layer, all members' contours.
  EXPECT_EQ(Load(difference, 0, false)->GetContourCount(), 3);
  // The layer where only A exists.
  EXPECT_EQ(CanonicalContours(*Load(difference, 1, true), true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));

  // Each member is loaded at its entry's position: B moved by 1 in x no longer overlaps A.
  List.GetEntry(1)->Invert = 0;
  // B's square now spans 1.5 to 2.5, which leaves a gap of 0.5 to A and therefore two contours.
  List.GetEntry(1)->Position.TranslationX = 1;
  TQGS_SliceFile_Boolean apart(List);
  EXPECT_EQ(CanonicalContours(*Load(apart, 0, true), true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                 {{1.5f, 0}, {2.5f, 0}, {2.5f, 1}, {1.5f, 1}}}));
}

// At the upper height B has no layer, so nothing can be common to both and no contour is left. The
// hatches do not take part in the intersection: A's still come through.
TEST_F(QGS_SliceFile_Derived_Test, IntersectionNeedsEveryMember) {
  TQGS_SliceFile_Intersection both(List);
  EXPECT_EQ(both.GetClassID(), 8);
  EXPECT_EQ(CanonicalContours(*Load(both, 0, true), true, 1e-3f),
            (std::vector<Points>{{{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}}));
  const auto upper = Load(both, 1, true);
  EXPECT_EQ(upper->GetContourCount(), 0);
  EXPECT_EQ(HatchList(*upper), (std::vector<Points>{{{0, 6}, {1, 6}}}));
}

TEST_F(QGS_SliceFile_Derived_Test, BooleanAndIntersectionReportAStepPerMember) {
  // Three members (A twice, and B which has no layer at the upper height): a step of 100 / 3
  // after each member, whether it had a layer or not, accumulated and rounded: 33, 67, 100.
  List.AddEntry(*EntryA, "c", nullptr);
  TQGS_SliceFile_Boolean united(List);
  TQGS_SliceFile_Intersection common(List);
  for (TQGS_SliceFile* file : {static_cast<TQGS_SliceFile*>(&united),
                               static_cast<TQGS_SliceFile*>(&common)}) {
    // B delivers nothing on layer 1, yet its step must still be reported, or the count would stop
    // short of 100.
    for (const int32_t layer : {0, 1}) {
      std::vector<int32_t> reported;
      TProgressHandler progress([&](int32_t percent, const std::string&) {
        reported.push_back(percent);
      });
      TQGS_CalculationState state;
      state.Progress = &progress;
      TQGS_Slice slice;
      file->LoadSlice(layer, slice, true, nullptr, &state);
      EXPECT_EQ(reported, (std::vector<int32_t>{0, 33, 67, 100}))
          << file->GetClassID() << " layer " << layer;
    }
  }
}

TEST_F(QGS_SliceFile_Derived_Test, OffsetGrowsLayersAndOutbox) {
  TQGS_SliceFile_Offset grown(List, 0.5f, 0.2f, false);
  EXPECT_EQ(grown.GetClassID(), 15);
  // The qualified call bypasses the override and gives the plain group's box as the reference. The
  // offset widens it by 0.5 on each side in x and y and leaves z alone.
  const TOutboxRecord group = grown.TQGS_SliceFile_Grouped::GetOutbox();
  const TOutboxRecord box = grown.GetOutbox();
  EXPECT_FLOAT_EQ(box.Minimum.x, group.Minimum.x - 0.5f);
  EXPECT_FLOAT_EQ(box.Minimum.y, group.Minimum.y - 0.5f);
  EXPECT_FLOAT_EQ(box.Maximum.x, group.Maximum.x + 0.5f);
  EXPECT_FLOAT_EQ(box.Maximum.y, group.Maximum.y + 0.5f);
  EXPECT_FLOAT_EQ(box.Minimum.z, group.Minimum.z);
  // An inner offset does not reach beyond the members, so the box must not grow.
  TQGS_SliceFile_Offset inner(List, 0.5f, 0.2f, true);
  EXPECT_FLOAT_EQ(inner.GetOutbox().Minimum.x, group.Minimum.x);

  // The processed layer is the cleaned union of both squares grown by 0.5, plus B's open
  // contour and A's hatch; loading it twice gives the same.
  const auto first = Load(grown, 0, true);
  const auto second = Load(grown, 0, true);
  EXPECT_EQ(AllContours(*first), AllContours(*second));
  ASSERT_EQ(first->GetContourCount(), 2);
  // Growing a convex outline by r adds r times its perimeter and a full circle of radius r at the
  // corners. For the 1.5 by 1 union that is 1.5 + 0.5 * 5 + 0.785 = 4.785; the tolerance leaves
  // room for corners made of straight pieces.
  EXPECT_NEAR(first->GetContourArea(first->GetContour(0)), 1.5f * 1 + 2 * 0.5f * 2.5f + 0.785f,
              0.02f);
  // The open contour follows the computed outline and is passed on without an offset.
  EXPECT_EQ(ContourPoints(*first, 1), (Points{{3, 3}, {4, 3}}));
  EXPECT_EQ(HatchList(*first), (std::vector<Points>{{{0, 5}, {1, 5}}}));
  // Unprocessed: each square's raw offset on its own.
  EXPECT_EQ(Load(grown, 0, false)->GetContourCount(), 3);
}

TEST_F(QGS_SliceFile_Derived_Test, MirrorMapsPointsAndOutbox) {
  // Type 0 mirrors x at the axis value, so x becomes 20 - x. The member's box from 11 to 15 turns
  // into 5 to 9, which means minimum and maximum have to change places.
  auto mirrored = TQGS_SliceFile_MirroredXY::CreateMirrored(*EntryA, "a", 0, 10, nullptr);
  EXPECT_EQ(mirrored->GetClassID(), 37);
  const TOutboxRecord box = mirrored->GetOutbox();
  EXPECT_FLOAT_EQ(box.Minimum.x, 5);
  EXPECT_FLOAT_EQ(box.Maximum.x, 9);
  EXPECT_FLOAT_EQ(box.Minimum.y, 0);
  const auto layer = Load(*mirrored, 0, true);
  ASSERT_EQ(layer->GetContourCount(), 1);
  // (1, 0) .. (0, 0) mirror to x = 19, 20; the points run backwards and stay counter-clockwise.
  EXPECT_EQ(ContourPoints(*layer, 0), (Points{{20, 0}, {20, 1}, {19, 1}, {19, 0}, {20, 0}}));
  EXPECT_GT(layer->GetContourArea(layer->GetContour(0)), 0);
  // Unlike a contour, a hatch keeps its order: the start (0, 5) is still the start, now at (20,
  // 5).
  EXPECT_EQ(HatchList(*layer), (std::vector<Points>{{{20, 5}, {19, 5}}}));
  // The caller's position moves the mirrored points.
  TQGS_Position moved;
  // The move is applied after mirroring: 20 + 1 = 21. Moving first would give 20 - 1 = 19.
  moved.MoveXY(1, 0);
  EXPECT_EQ(ContourPoints(*Load(*mirrored, 0, true, &moved), 0)[0],
            (std::pair<float, float>{21, 0}));

  // Type 1 mirrors y instead, here as 4 - y: the corner (0, 0) goes to (0, 4), and the box from 0
  // to 1 to 3 to 4.
  auto y = TQGS_SliceFile_MirroredXY::CreateMirrored(*EntryA, "a", 1, 2, nullptr);
  EXPECT_EQ(ContourPoints(*Load(*y, 0, true), 0)[0], (std::pair<float, float>{0, 4}));
  EXPECT_FLOAT_EQ(y->GetOutbox().Minimum.y, 3);
  // With a type that is neither 0 nor 1 the coordinates stay as they are, but the points are still
  // reversed: index 1 holds (0, 1), where the source has (1, 0).
  auto none = TQGS_SliceFile_MirroredXY::CreateMirrored(*EntryA, "a", 7, 2, nullptr);
  EXPECT_EQ(ContourPoints(*Load(*none, 0, true), 0)[1], (std::pair<float, float>{0, 1}));
}

// Without an axis value the file falls back to the middle of the stored box, (0 + 20) / 2 = 10,
// and to type 0 whatever type is stored. With an axis value the box is ignored, and only a missing
// type becomes 0. The key is spelled "miroraxisvalue" in the files and must stay so to be found.
TEST_F(QGS_SliceFile_Derived_Test, MirrorReadsTheAxisOfOlderFiles) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    int32_t type;
    float axis;
  } cases[] = {
      {"older box", {{"minx", "0"}, {"maxx", "20"}}, 0, 10},
      {"older box, type ignored", {{"mirrortype", "1"}, {"minx", "0"}, {"maxx", "20"}}, 0, 10},
      {"axis", {{"mirrortype", "1"}, {"miroraxisvalue", "2.5"}, {"minx", "0"}}, 1, 2.5f},
      {"axis without type", {{"miroraxisvalue", "4"}}, 0, 4},
  };
  for (const Case& c : cases) {
    TXMLFile document(true);
    // Writes the members first, as the recreated file needs them beside its own values.
    List.SaveToXML(*document.Root);
    for (const auto& [key, value] : c.values) document.Root->WriteText(key, value);
    auto* stream = new TMemoryStream;
    document.SaveToStream(*stream, true);
    stream->SetPosition(0);
    auto& file = static_cast<TQGS_SliceFile_MirroredXY&>(
        Manager.LoadSliceFile(stream, 37, TUUID::CreateNew(), true)->GetSliceFile());
    EXPECT_EQ(file.GetMirrorType(), c.type) << c.name;
    EXPECT_FLOAT_EQ(file.GetAxisValue(), c.axis) << c.name;
  }
}

TEST_F(QGS_SliceFile_Derived_Test, ThinWallsAndReducedPoints) {
  TQGS_SliceFile_ThinWalls walls(List, 0.5f, 0);
  EXPECT_EQ(walls.GetClassID(), 42);
  const auto quick = Load(walls, 0, false);
  // The unprocessed layer leaves out the closed squares and keeps the open line and the hatches.
  EXPECT_EQ(AllContours(*quick), (std::vector<Points>{{{3, 3}, {4, 3}}}));
  EXPECT_EQ(HatchList(*quick), (std::vector<Points>{{{0, 5}, {1, 5}}}));

  TQGS_SliceFile_ReducedPoints reduced(List, 0.1f);
  EXPECT_EQ(reduced.GetClassID(), 10);
  EXPECT_EQ(Load(reduced, 0, false)->GetContourCount(), 3);
  const auto first = Load(reduced, 0, true);
  // Only A's square appears once the layer is processed: the result is taken from the first
  // member, not from the whole group.
  EXPECT_EQ(CanonicalContours(*first), (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
  EXPECT_EQ(HatchList(*first), (std::vector<Points>{{{0, 5}, {1, 5}}}));
  // The caller's position chose the layer already: moved in z, the layer is the same.
  TQGS_Position raised;
  raised.MoveZ(5);
  EXPECT_EQ(AllContours(*Load(reduced, 1, true, &raised)), AllContours(*Load(reduced, 1, true)));
  // With no member to take a layer from, loading gives an empty slice instead of an error.
  TQGS_SliceFileList empty;
  TQGS_SliceFile_ReducedPoints none(empty, 0.1f);
  EXPECT_EQ(Load(none, 0, true)->GetContourCount(), 0);
}

// The comparison after reloading covers both contours and hatches on every layer. The order of the
// list matters, because the checks after the loop pick the offset and the reduced points file by
// index.
TEST_F(QGS_SliceFile_Derived_Test, EveryClassIsRecreatedFromItsXml) {
  std::vector<std::unique_ptr<TQGS_SliceFile>> files;
  files.push_back(std::make_unique<TQGS_SliceFile_Boolean>(List));
  files.push_back(std::make_unique<TQGS_SliceFile_Intersection>(List));
  files.push_back(std::make_unique<TQGS_SliceFile_ReducedPoints>(List, 0.25f));
  files.push_back(std::make_unique<TQGS_SliceFile_Offset>(List, 0.5f, 0.3f, true));
  files.push_back(TQGS_SliceFile_MirroredXY::CreateMirrored(*EntryB, "b", 1, 3.5f, nullptr));
  files.push_back(std::make_unique<TQGS_SliceFile_ThinWalls>(List, 0.5f, 0.25f));
  for (const auto& file : files) {
    TQGS_SliceFile& back = Reload(*file);
    ASSERT_EQ(back.GetClassID(), file->GetClassID());
    ASSERT_EQ(back.GetLayerCount(), file->GetLayerCount());
    for (int32_t layer = 0; layer < file->GetLayerCount(); ++layer) {
      const auto a = Load(*file, layer, true);
      const auto b = Load(back, layer, true);
      EXPECT_EQ(AllContours(*a), AllContours(*b)) << file->GetClassID();
      EXPECT_EQ(HatchList(*a), HatchList(*b)) << file->GetClassID();
    }
  }
  // Reads the parameters directly, since equal layers alone would not prove that each value was
  // stored.
  auto& offset = static_cast<TQGS_SliceFile_Offset&>(Reload(*files[3]));
  EXPECT_FLOAT_EQ(offset.GetOffset(), 0.5f);
  EXPECT_FLOAT_EQ(offset.GetRoundness(), 0.3f);
  EXPECT_TRUE(offset.GetInner());
  EXPECT_FLOAT_EQ(static_cast<TQGS_SliceFile_ReducedPoints&>(Reload(*files[2])).GetTolerance(),
                  0.25f);

  // Each case leaves out one required value. The message has to name that key, so a missing value
  // is never silently replaced by a default.
  struct Missing {
    int32_t classID;
    std::vector<std::pair<std::string, std::string>> values;
    const char* message;
  } missing[] = {
      {15, {{"roundness", "0.2"}, {"isinneroffset", "0"}}, "Value offset not found"},
      {15, {{"offset", "0.2"}, {"isinneroffset", "0"}}, "Value roundness not found"},
      {15, {{"offset", "0.2"}, {"roundness", "0.2"}}, "Value isinneroffset not found"},
      {42, {{"offset", "0.2"}}, "Value terminalshortening not found"},
      {42, {{"terminalshortening", "0.2"}}, "Value offset not found"},
      {10, {}, "Value tolerance not found"},
  };
  for (const Missing& m : missing) {
    TXMLFile document(true);
    List.SaveToXML(*document.Root);
    for (const auto& [key, value] : m.values) document.Root->WriteText(key, value);
    auto* stream = new TMemoryStream;
    document.SaveToStream(*stream, true);
    stream->SetPosition(0);
    const int32_t before = Manager.GetCount();
    // The stream changes hands in the call itself, where the owning flag is true; the test does
    // not delete it afterwards.
    EXPECT_EQ(RaisedMessage([&] {
                std::unique_ptr<TMemoryStream> owned(stream);
                Manager.LoadSliceFile(owned.release(), m.classID, TUUID::CreateNew(), true);
              }),
              m.message);
    // A file that fails to load must leave no entry behind in the manager.
    EXPECT_EQ(Manager.GetCount(), before);
  }
}

}  // namespace
