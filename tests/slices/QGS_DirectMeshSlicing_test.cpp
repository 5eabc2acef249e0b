/*
 * Checks slice files that cut a mesh into layers, the combining of several slice files for an
 * export, and the thread that writes a slice file out. The mesh tests wrap a mesh in an entry on
 * the stack that is also its own lookup source, build a slice file from it, run SliceToUSF over a
 * height range and compare the layers it then yields with section areas worked out by hand.
 * Loading a layer before such a run raises an error. The export tests share a fixture that waits
 * for the thread to end before the collected texts, finish code and message are read.
 */
#include "slices/QGS_DirectMeshSlicing.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/StringResources.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace slicetest;

namespace {

// A mesh-manager entry as the scene provides it, and the source that finds it.
class TTestMeshEntry : public IQGS_SlicingMeshEntry, public IQGS_SlicingMeshSource {
public:
  // Creating the entry also registers it as the mesh source, which is how a slice file recreated
  // from a stream, with no entry passed in, gets back to this mesh. A second entry alive at the
  // same time would register itself in its place.
  explicit TTestMeshEntry(std::unique_ptr<TQGM_BasicMesh> mesh)
      : Mesh(std::move(mesh)), UUID(TUUID::CreateNew()) {
    SetSlicingMeshSource(this);
  }
  // Files built from the entry release it when they are destroyed, so declare the entry before
  // them: locals are destroyed in reverse order.
  ~TTestMeshEntry() { SetSlicingMeshSource(nullptr); }
  void AddRef() override { ++References; }
  // Counts without deleting at zero, since the entry lives on the test's stack.
  void Release() override { --References; }
  const TQGM_VirtualMesh& GetSlicingMesh() const override { return *Mesh; }
  const TUUID& GetSlicingUUID() const override { return UUID; }
  IQGS_SlicingMeshEntry* FindSlicingEntry(const TUUID& uuid) override {
    return uuid.IsEqual(UUID) ? this : nullptr;
  }

  std::unique_ptr<TQGM_BasicMesh> Mesh;
  TUUID UUID;
  // AddRef calls minus Release calls; the tests read it to see how many slice files hold the
  // entry.
  int References = 0;
};

TEST(QGS_SliceFile_DirectMeshSlicing, LayersFollowThePartsBox) {
  TTestMeshEntry part(meshmanagertest::Box({0, 0, 0.05f}, {1, 1, 2}));
  {
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, nullptr, 0.1f, 0.001f);
    EXPECT_EQ(part.References, 1);
    // The part starts at 0.05, and the box's bottom is floored to a multiple of the 0.1 thickness,
    // so it reads 0 and the layers up to 2 number 20.
    EXPECT_EQ(file->GetOutbox().Minimum.z, 0);
    EXPECT_EQ(file->GetLayerCount(), 20);
    EXPECT_FLOAT_EQ(file->GetLayerZ(3), 0.3f);
    // Valid indexes are 0 to 19; one past the end yields height 0 and no error.
    EXPECT_EQ(file->GetLayerZ(20), 0);
    EXPECT_EQ(file->GetClassID(), 33);
    EXPECT_EQ(file->GetName(), "part");
    // No SliceToUSF run has happened yet, so there is no result to take a layer from.
    EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 3); }),
              "direct mesh slicing can not export single slices!");
  }
  // The file went out of scope with the block and gave its reference back.
  EXPECT_EQ(part.References, 0);

  // Through the part's placement: one higher.
  const TMMatrix raised = TMMatrix::CreateTranslationXYZ(0, 0, 1);
  auto moved = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, &raised, 0.1f, 0.001f);
  // The moved bottom, 1.05, is floored to 1.0; layer 3 then lies at 1.0 + 3 x 0.1 = 1.3.
  EXPECT_FLOAT_EQ(moved->GetOutbox().Minimum.z, 1.0f);
  EXPECT_EQ(moved->GetLayerCount(), 20);
  EXPECT_FLOAT_EQ(moved->GetLayerZ(3), 1.3f);
}

TEST(QGS_SliceFile_DirectMeshSlicing, SlicesOnRequestWithinTheBox) {
  TTestMeshEntry part(meshmanagertest::Box({0, 0, 0}, {1, 1, 2}));
  auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, nullptr, 0.1f, 0.001f);
  // The range reaches far past the part on both sides and is cut down to it: heights 0, 0.1 up to
  // 2.0 make 21 layers.
  file->SliceToUSF(nullptr, -5, 100, 0.1f);
  TQGS_USFFile& result = *file->GetResult();
  EXPECT_EQ(result.GetLayerCount(), 21);
  EXPECT_EQ(result.GetOutbox().Minimum.z, 0);
  // The result's box ends one step above its last layer: 2.0 + 0.1.
  EXPECT_FLOAT_EQ(result.GetOutbox().Maximum.z, 2.1f);
  const auto layer = LoadLayer(*file, 5);
  ASSERT_EQ(layer->GetContourCount(), 1);
  EXPECT_FLOAT_EQ(layer->GetTotalArea(), 1);
  // The layer through the top holds the top; there is none above it.
  EXPECT_FLOAT_EQ(file->GetLayerZ(20), 2);
  EXPECT_FLOAT_EQ(LoadLayer(*file, 20)->GetTotalArea(), 1);
  EXPECT_EQ(LoadLayer(*file, 21)->GetContourCount(), 0);
  EXPECT_EQ(LoadLayer(*file, 25)->GetContourCount(), 0);

  // A narrower run from 1: its layers replace the part's, layer 2 at z 1.2.
  file->SliceToUSF(nullptr, 1, 1.45f, 0.1f);
  EXPECT_EQ(file->GetResult()->GetLayerCount(), 6);
  EXPECT_EQ(file->GetLayerCount(), 6);
  EXPECT_FLOAT_EQ(file->GetLayerZ(2), 1.2f);
  EXPECT_EQ(LoadLayer(*file, 2)->GetContourCount(), 1);
  // Index 12 had a section in the run before; it is past the end now, which shows that nothing of
  // the old result is left.
  EXPECT_EQ(LoadLayer(*file, 12)->GetContourCount(), 0);
}

// A 1 x 1 block whose top slopes along x from 1 to 2 above its bottom.
std::unique_ptr<TQGM_BasicMesh> Wedge(float bottom) {
  // Nodes 0 to 3 are the bottom corners, and 4 to 7 the top corners above them in the same order.
  const std::vector<TVector3f> nodes = {
      {0, 0, bottom},     {1, 0, bottom},     {1, 1, bottom},     {0, 1, bottom},
      {0, 0, bottom + 1}, {1, 0, bottom + 2}, {1, 1, bottom + 2}, {0, 1, bottom + 1}};
  // Two triangles per face, wound so that their normals point outward: bottom, top, the sides at y
  // = 0 and y = 1, then those at x = 0 and x = 1.
  return testmeshes::MakeMesh(nodes, {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                      {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
                                      {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
}

// The section area of the wedge standing at the bottom, at height z; a face in the plane
// counts as just above it.
double WedgeArea(float bottom, double z) {
  const double h = z - bottom;
  if (h <= 0.001 || h > 2.001) return 0;
  // Up to h = 1 the section is the whole unit square. Above that the slope leaves the part from x
  // = h - 1 to 1, so h = 1.5 gives 2 - 1.5 = 0.5.
  return std::min(1.0, 2 - h);
}

TEST(QGS_SliceFile_DirectMeshSlicing, EachLayerIsTheSectionAtTheHeightTheExportSamples) {
  // Whatever the stored thickness and wherever the part stands, the layers lie at lowest +
  // i x step from the last of these not above the part's bottom, and each holds the section
  // at its own height: the first one nothing, the one through the top the top.
  struct Case {
    const char* Name;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    TMMatrix Matrix;
    float Lowest, Highest, Step;
    float First;  // height of layer 0
    int32_t Count;
    std::function<double(double)> Area;
  };
  // The bottom height is excluded and the top included, each with 0.001 of play for float heights:
  // for a box from 0 to 2, z = 0 gives 0 and z = 2 gives 1.
  const auto box = [](double low, double high) {
    return [=](double z) { return z > low + 0.001 && z <= high + 0.001 ? 1.0 : 0.0; };
  };
  // For the box from 1 to 2 with start 0.25 and step 0.5, the heights tried are 0.25, 0.75, 1.25
  // and so on. The last not above 1 is 0.75, and the run ends at 2.25, the first not below the
  // top, which makes four layers. The stretched wedges divide z by their scale to get back to the
  // unscaled wedge's height.
  Case cases[] = {
      {"box from 0 to 2, all of it", meshmanagertest::Box({0, 0, 0}, {1, 1, 2}), TMMatrix(), -5,
       100, 0.1f, 0, 21, box(0, 2)},
      {"wedge from a start between the step's multiples", Wedge(0), TMMatrix(), 0.25f, 2.25f,
       0.5f, 0.25f, 5, [](double z) { return WedgeArea(0, z); }},
      {"wedge standing between the sampling heights", Wedge(0.3f), TMMatrix(), 0, 2.5f, 0.5f, 0,
       6, [](double z) { return WedgeArea(0.3f, z); }},
      {"box high above the first sampling height", meshmanagertest::Box({0, 0, 10}, {1, 1, 12}),
       TMMatrix(), 0, 100, 0.5f, 10, 5, box(10, 12)},
      {"start below the box between the step's multiples",
       meshmanagertest::Box({0, 0, 1}, {1, 1, 2}), TMMatrix(), 0.25f, 100, 0.5f, 0.75f, 4,
       box(1, 2)},
      {"wedge stretched to twice its height", Wedge(0), TMMatrix::CreateScalingXYZ(1, 1, 2), 0.25f,
       100, 0.5f, 0.25f, 9, [](double z) { return WedgeArea(0, z / 2); }},
      {"a whole millimetre off the step's multiples", Wedge(0),
       TMMatrix::CreateScalingXYZ(1, 1, 4), 1, 100, 2, 1, 5,
       [](double z) { return WedgeArea(0, z / 4); }},
  };
  // Not const, because each case's mesh is moved into its entry.
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestMeshEntry part(std::move(c.Mesh));
    // A stored thickness unlike every run's step, and exact, so that the box's floored bottom
    // is the part's.
    auto file =
        TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, &c.Matrix, 0.25f, 0.001f);
    file->SliceToUSF(nullptr, c.Lowest, c.Highest, c.Step);
    ASSERT_EQ(file->GetLayerCount(), c.Count);
    for (int32_t i = 0; i < c.Count; ++i) {
      const float z = file->GetLayerZ(i);
      EXPECT_NEAR(z, static_cast<float>(i) * c.Step + c.First, 1e-5f) << i;
      const auto layer = LoadLayer(*file, i);
      // The expected area is taken at the height the file itself reports, so height and section
      // must belong together; the check above pins the height.
      EXPECT_NEAR(layer->GetTotalArea(), c.Area(z), 0.002) << "layer at " << z;
      // Cut where the part stands in x and y: on the unit square.
      for (const Points& contour : AllContours(*layer))
        for (auto [x, y] : contour) {
          EXPECT_TRUE(x > -0.002f && x < 1.002f && y > -0.002f && y < 1.002f)
              << "layer at " << z << ": " << x << ", " << y;
        }
    }
    // Indexes past either end give an empty layer instead of an error.
    EXPECT_EQ(file->GetLayerZ(c.Count), 0);
    EXPECT_EQ(LoadLayer(*file, c.Count)->GetContourCount(), 0);
    EXPECT_EQ(LoadLayer(*file, -1)->GetContourCount(), 0);
  }
}

TEST(QGS_SliceFile_DirectMeshSlicing, StreamChecksAndTheStoredName) {
  TTestMeshEntry part(meshmanagertest::UnitBox());
  // 300 bytes in which a two-byte UTF-8 character fills bytes 254 and 255, counted from 0. Cutting
  // at the 255-byte limit would split it, so the stored name stops before it, at 254 bytes.
  const std::string longName = std::string(254, 'a') + "\xC3\xA9" + std::string(44, 'b');
  auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(longName, part, nullptr, 0.1f, 0.001f);
  EXPECT_EQ(file->GetName(), std::string(254, 'a'));
  auto plain = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(std::string(300, 'c'), part,
                                                                nullptr, 0.1f, 0.001f);
  EXPECT_EQ(plain->GetName(), std::string(255, 'c'));

  const std::string good = static_cast<TMemoryStream*>(file->GetStream())->ToString();
  ASSERT_EQ(good.size(), 476u);
  // Each case overwrites four bytes of a valid stream and expects the message of the check that
  // those bytes run into. The offsets depend on the stored layout, so a change to the layout has
  // to be followed here.
  struct Case {
    size_t offset;
    uint32_t value;
    const char* message;
  } cases[] = {
      {0, 0x7924A4D2, "invalid direct mesh slicing sign"},
      {88, 0x358637BD, "invalid direct mesh slicing sign"},  // resolution 0.000001
      {84, 0, "invalid direct mesh slicing layer size!"},
      {84, 0x3727C5AC, "invalid direct mesh slicing layer size!"},  // 0.00001
      {68, 0x12345678, "invalid direct mesh entry!"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    PutUInt32(reinterpret_cast<uint8_t*>(bytes.data()) + c.offset, c.value);
    auto* stream = new TMemoryStream;
    stream->WriteString(bytes);
    stream->SetPosition(0);
    EXPECT_EQ(RaisedMessage([&] {
                TQGS_SliceFile_DirectMeshSlicing(stream, true, nullptr, nullptr);
              }),
              c.message)
        << c.offset;
  }
  // These are the references of the two files still alive; the refused streams left none behind.
  EXPECT_EQ(part.References, 2);

  // Recreated by its class id from the stored stream.
  TQGS_SliceManager manager;
  TMemoryStream stored;
  stored.WriteString(good);
  // Nothing here hands over the mesh: the entry is found through the registered source, and the
  // recreated file takes the third reference.
  TQGS_SliceManagerEntry* entry = manager.LoadSliceFile(&stored, 33, TUUID::CreateNew(), false);
  EXPECT_EQ(entry->GetSliceFile().GetLayerCount(), 10);
  EXPECT_EQ(part.References, 3);
}

TEST(QGS_SliceFile_ExportPreparation, EnabledMembersAtTheGroupsOwnHeight) {
  TQGS_SliceManager manager;
  // Layer 1 of the first file and layer 0 of the second both lie at 0.2. The group has to match
  // them by height, not by index, for both to appear in its layer 1.
  auto a = std::make_unique<TMemorySliceFile>(
      std::vector<float>{0.1f, 0.2f},
      std::vector<std::vector<Points>>{{{{0, 0}, {1, 0}}}, {{{2, 2}, {3, 3}}}});
  auto b = std::make_unique<TMemorySliceFile>(
      std::vector<float>{0.2f}, std::vector<std::vector<Points>>{{{{5, 5}, {6, 5}}}});
  TQGS_SliceFileList list;
  // The tag is the key by which GetProperty and SetProperty find a member later on.
  list.AddEntry(*manager.AddSliceFile(std::move(a)), "a", nullptr)->Tag = 11;
  list.AddEntry(*manager.AddSliceFile(std::move(b)), "b", nullptr)->Tag = 22;
  TQGS_SliceFile_ExportPreparation preparation(list);
  EXPECT_EQ(preparation.GetClassID(), 30);
  const auto contours = [&](int32_t layer, const TQGS_Position* position = nullptr) {
    TQGS_Slice slice;
    preparation.LoadSlice(layer, slice, true, position, nullptr);
    return AllContours(slice);
  };
  EXPECT_EQ(contours(1), (std::vector<Points>{{{2, 2}, {3, 3}}, {{5, 5}, {6, 5}}}));
  TQGS_Position raised;
  raised.TranslationZ = 1;
  // A raised position leaves the choice of layer alone: the group is asked for its own height,
  // whatever the Z translation.
  EXPECT_EQ(contours(1, &raised), contours(1));
  preparation.GetProperty(11).Enabled = false;
  EXPECT_EQ(contours(1), (std::vector<Points>{{{5, 5}, {6, 5}}}));
  // Height 0.1 exists in the disabled member alone, so the layer is empty; index 2 is past the
  // group's last height.
  EXPECT_EQ(contours(0), std::vector<Points>{});
  EXPECT_EQ(contours(2), std::vector<Points>{});

  preparation.SetProperty(22, "b part", 0.05f, {{1, 2, 3, 0}, {4, 5, 6, 0}});
  EXPECT_EQ(preparation.GetProperty(22).Name, "b part");
  EXPECT_TRUE(preparation.GetProperty(22).Enabled);
  EXPECT_EQ(preparation.GetProperty(22).Box.Maximum.y, 5);
  preparation.MoveXY(10, 20);
  // The shift is added to the points: (5, 5) becomes (15, 25). Member 11 is still disabled and
  // adds nothing.
  EXPECT_EQ(contours(1), (std::vector<Points>{{{15, 25}, {16, 25}}}));
}

class TCalculationThread_NewSliceExport_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // The expected progress texts are built from these formats, so they must be in place before a
    // thread runs.
    StringResources().AddString("FORM_LAMINOR_EXPORTPROGRESS", "Writing layer %d of %d");
    StringResources().AddString("FORM_LAMINOR_EXPORTFINISH", "Finishing export...");
  }
  // The string table is shared beyond this fixture, so it is emptied for the tests that follow.
  void TearDown() override { StringResources().Clear(); }

  void Run(TCalculationThread_NewSliceExport& thread) {
    thread.StartWithEvents(
        [&](int32_t, const std::string& text) {
          // Empty texts are dropped, but a single blank is not empty, which is why the expected
          // list ends with one.
          if (!text.empty()) Texts.push_back(text);
        },
        [&](uint8_t code) { Code = code; });
    // The callbacks fill Texts and Code during the run, so a test may read them once this has
    // returned.
    thread.WaitFor();
    Message = thread.GetFinishMessage();
  }

  // As a member of the fixture it outlives the threads, which are locals of the test bodies.
  TQueuedMainThreadDispatcher Dispatcher;
  std::vector<std::string> Texts;
  uint8_t Code = 0;
  std::string Message;
};

TEST_F(TCalculationThread_NewSliceExport_Test, WritesEveryLayerAtItsHeight) {
  TMemorySliceFile file({0.1f, 0.2f, 0.3f},
                        {{{{0, 0}, {1, 0}}}, {{{0, 0}, {2, 0}}}, {{{0, 0}, {3, 0}}}});
  TMemoryStream stream;
  TQGS_SliceExporter_USF exporter(&stream, false, 3, 0.001f);
  // The heights written are 0.15 + i x 0.1, independent of the file's own 0.1, 0.2 and 0.3.
  TCalculationThread_NewSliceExport thread(Dispatcher, exporter, file, 0.15f, 0.1f);
  Run(thread);
  EXPECT_EQ(Code, TCalculationThread::FINISH_COMPLETED);
  // 0.15 lies on the first layer, 0.25 on the second, 0.35 beyond the last.
  EXPECT_EQ(file.Requested, (std::vector<int32_t>{0, 1, -1}));
  EXPECT_EQ(Texts, (std::vector<std::string>{"Writing layer 1 of 3", "Writing layer 2 of 3",
                                             "Writing layer 3 of 3", "Finishing export...", " "}));
  stream.SetPosition(0);
  TQGS_USFFile back(&stream, false, nullptr, nullptr);
  EXPECT_FLOAT_EQ(back.GetLayerZ(2), 0.35f);
  EXPECT_EQ(LoadLayer(back, 1)->GetContourCount(), 1);
}

TEST_F(TCalculationThread_NewSliceExport_Test, AStopInTheFirstLayerStillFinishesTheFile) {
  TMemorySliceFile file({0.1f, 0.2f, 0.3f}, {{{{0, 0}, {1, 0}}}, {}, {}});
  TMemoryStream stream;
  TQGS_SliceExporter_USF exporter(&stream, false, 3, 0.001f);
  TCalculationThread_NewSliceExport thread(Dispatcher, exporter, file, 0.1f, 0.1f);
  // Set after the thread exists, because the callback refers to it. The stop arrives while layer 0
  // is being loaded: that layer is still written, and layer 1 is not requested.
  file.OnLoad = [&](int32_t) { thread.Terminate(); };
  Run(thread);
  EXPECT_EQ(Code, TCalculationThread::FINISH_TERMINATED);
  EXPECT_EQ(file.Requested.size(), 1u);
  stream.SetPosition(0);
  // The exporter was told to expect three layers and got one, yet the file must read back.
  TQGS_USFFile back(&stream, false, nullptr, nullptr);
  EXPECT_FLOAT_EQ(back.GetLayerZ(0), 0.1f);
  EXPECT_EQ(LoadLayer(back, 0)->GetContourCount(), 1);
}

TEST_F(TCalculationThread_NewSliceExport_Test, AFailureLeavesNoFile) {
  const std::string name = GetTempFolder() + "failed_export.usf";
  TMemorySliceFile file({0.1f, 0.2f, 0.3f});
  file.OnLoad = [](int32_t layer) {
    // Thrown inside the running export; the thread has to turn it into a finish code and keep its
    // text as the finish message.
    if (layer == 1) throw EKorvane("layer 1 is damaged");
  };
  {
    // The block destroys the thread and then the exporter before the disk is checked, so the check
    // sees what their destructors leave.
    TQGS_SliceExporter_USF exporter(name, 3, 0.001f);
    TCalculationThread_NewSliceExport thread(Dispatcher, exporter, file, 0.1f, 0.1f);
    Run(thread);
  }
  EXPECT_EQ(Code, TCalculationThread::FINISH_FAILED);
  EXPECT_EQ(Message, "layer 1 is damaged");
  EXPECT_FALSE(UniCodeFileExists(name));
}

}  // namespace
