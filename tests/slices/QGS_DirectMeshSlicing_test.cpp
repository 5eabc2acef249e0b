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

using namespace slicetest;

namespace {

// A mesh-manager entry as the scene provides it, and the source that finds it.
class TTestMeshEntry : public IQGS_SlicingMeshEntry, public IQGS_SlicingMeshSource {
public:
  explicit TTestMeshEntry(std::unique_ptr<TQGM_BasicMesh> mesh)
      : Mesh(std::move(mesh)), UUID(TUUID::CreateNew()) {
    SetSlicingMeshSource(this);
  }
  ~TTestMeshEntry() { SetSlicingMeshSource(nullptr); }
  void AddRef() override { ++References; }
  void Release() override { --References; }
  const TQGM_VirtualMesh& GetSlicingMesh() const override { return *Mesh; }
  const TUUID& GetSlicingUUID() const override { return UUID; }
  IQGS_SlicingMeshEntry* FindSlicingEntry(const TUUID& uuid) override {
    return uuid.IsEqual(UUID) ? this : nullptr;
  }

  std::unique_ptr<TQGM_BasicMesh> Mesh;
  TUUID UUID;
  int References = 0;
};

TEST(QGS_SliceFile_DirectMeshSlicing, LayersFollowThePartsBox) {
  TTestMeshEntry part(meshmanagertest::Box({0, 0, 0.05f}, {1, 1, 2}));
  {
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, nullptr, 0.1f, 0.001f);
    EXPECT_EQ(part.References, 1);
    EXPECT_EQ(file->GetOutbox().Minimum.z, 0);
    EXPECT_EQ(file->GetLayerCount(), 20);
    EXPECT_FLOAT_EQ(file->GetLayerZ(3), 0.3f);
    EXPECT_EQ(file->GetLayerZ(20), 0);
    EXPECT_EQ(file->GetClassID(), 33);
    EXPECT_EQ(file->GetName(), "part");
    EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 3); }),
              "direct mesh slicing can not export single slices!");
  }
  EXPECT_EQ(part.References, 0);

  // Through the part's placement: one higher.
  const TMMatrix raised = TMMatrix::CreateTranslationXYZ(0, 0, 1);
  auto moved = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, &raised, 0.1f, 0.001f);
  EXPECT_FLOAT_EQ(moved->GetOutbox().Minimum.z, 1.0f);
  EXPECT_EQ(moved->GetLayerCount(), 20);
}

TEST(QGS_SliceFile_DirectMeshSlicing, SlicesOnRequestWithinTheBox) {
  TTestMeshEntry part(meshmanagertest::Box({0, 0, 0}, {1, 1, 2}));
  auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, nullptr, 0.1f, 0.001f);
  file->SliceToUSF(nullptr, -5, 100, 0.1f);
  TQGS_USFFile& result = *file->GetResult();
  EXPECT_EQ(result.GetLayerCount(), 21);
  EXPECT_EQ(result.GetOutbox().Minimum.z, 0);
  EXPECT_FLOAT_EQ(result.GetOutbox().Maximum.z, 2.1f);
  const auto layer = LoadLayer(*file, 5);
  ASSERT_EQ(layer->GetContourCount(), 1);
  EXPECT_FLOAT_EQ(layer->GetTotalArea(), 1);
  EXPECT_EQ(LoadLayer(*file, 20)->GetContourCount(), 0);
  EXPECT_EQ(LoadLayer(*file, 25)->GetContourCount(), 0);

  // A narrower run from 1: the file's layer 12 (z 1.2) is the result's layer 2.
  file->SliceToUSF(nullptr, 1, 1.45f, 0.1f);
  EXPECT_EQ(file->GetResult()->GetLayerCount(), 6);
  EXPECT_EQ(LoadLayer(*file, 12)->GetContourCount(), 1);
  EXPECT_EQ(LoadLayer(*file, 5)->GetContourCount(), 0);
}

TEST(QGS_SliceFile_DirectMeshSlicing, StreamChecksAndTheStoredName) {
  TTestMeshEntry part(meshmanagertest::UnitBox());
  const std::string longName = std::string(254, 'a') + "\xC3\xA9" + std::string(44, 'b');
  auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(longName, part, nullptr, 0.1f, 0.001f);
  EXPECT_EQ(file->GetName(), std::string(254, 'a'));
  auto plain = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(std::string(300, 'c'), part,
                                                                nullptr, 0.1f, 0.001f);
  EXPECT_EQ(plain->GetName(), std::string(255, 'c'));

  const std::string good = static_cast<TMemoryStream*>(file->GetStream())->ToString();
  ASSERT_EQ(good.size(), 476u);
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
  EXPECT_EQ(part.References, 2);

  // Recreated by its class id from the stored stream.
  TQGS_SliceManager manager;
  TMemoryStream stored;
  stored.WriteString(good);
  TQGS_SliceManagerEntry* entry = manager.LoadSliceFile(&stored, 33, TUUID::CreateNew(), false);
  EXPECT_EQ(entry->GetSliceFile().GetLayerCount(), 10);
  EXPECT_EQ(part.References, 3);
}

TEST(QGS_SliceFile_ExportPreparation, EnabledMembersAtTheGroupsOwnHeight) {
  TQGS_SliceManager manager;
  auto a = std::make_unique<TMemorySliceFile>(
      std::vector<float>{0.1f, 0.2f},
      std::vector<std::vector<Points>>{{{{0, 0}, {1, 0}}}, {{{2, 2}, {3, 3}}}});
  auto b = std::make_unique<TMemorySliceFile>(
      std::vector<float>{0.2f}, std::vector<std::vector<Points>>{{{{5, 5}, {6, 5}}}});
  TQGS_SliceFileList list;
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
  EXPECT_EQ(contours(1, &raised), contours(1));
  preparation.GetProperty(11).Enabled = false;
  EXPECT_EQ(contours(1), (std::vector<Points>{{{5, 5}, {6, 5}}}));
  EXPECT_EQ(contours(0), std::vector<Points>{});
  EXPECT_EQ(contours(2), std::vector<Points>{});

  preparation.SetProperty(22, "b part", 0.05f, {{1, 2, 3, 0}, {4, 5, 6, 0}});
  EXPECT_EQ(preparation.GetProperty(22).Name, "b part");
  EXPECT_TRUE(preparation.GetProperty(22).Enabled);
  EXPECT_EQ(preparation.GetProperty(22).Box.Maximum.y, 5);
  preparation.MoveXY(10, 20);
  EXPECT_EQ(contours(1), (std::vector<Points>{{{15, 25}, {16, 25}}}));
}

class TCalculationThread_NewSliceExport_Test : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().AddString("FORM_LAMINOR_EXPORTPROGRESS", "Writing layer %d of %d");
    StringResources().AddString("FORM_LAMINOR_EXPORTFINISH", "Finishing export...");
  }
  void TearDown() override { StringResources().Clear(); }

  void Run(TCalculationThread_NewSliceExport& thread) {
    thread.StartWithEvents(
        [&](int32_t, const std::string& text) {
          if (!text.empty()) Texts.push_back(text);
        },
        [&](uint8_t code) { Code = code; });
    thread.WaitFor();
    Message = thread.GetFinishMessage();
  }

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
  file.OnLoad = [&](int32_t) { thread.Terminate(); };
  Run(thread);
  EXPECT_EQ(Code, TCalculationThread::FINISH_TERMINATED);
  EXPECT_EQ(file.Requested.size(), 1u);
  stream.SetPosition(0);
  TQGS_USFFile back(&stream, false, nullptr, nullptr);
  EXPECT_FLOAT_EQ(back.GetLayerZ(0), 0.1f);
  EXPECT_EQ(LoadLayer(back, 0)->GetContourCount(), 1);
}

TEST_F(TCalculationThread_NewSliceExport_Test, AFailureLeavesNoFile) {
  const std::string name = GetTempFolder() + "failed_export.usf";
  TMemorySliceFile file({0.1f, 0.2f, 0.3f});
  file.OnLoad = [](int32_t layer) {
    if (layer == 1) throw EKorvane("layer 1 is damaged");
  };
  {
    TQGS_SliceExporter_USF exporter(name, 3, 0.001f);
    TCalculationThread_NewSliceExport thread(Dispatcher, exporter, file, 0.1f, 0.1f);
    Run(thread);
  }
  EXPECT_EQ(Code, TCalculationThread::FINISH_FAILED);
  EXPECT_EQ(Message, "layer 1 is damaged");
  EXPECT_FALSE(UniCodeFileExists(name));
}

}  // namespace
