/*
 * Checks the base behaviour of slice files and the bookkeeping around them. The registrator maps
 * class ids to factories; the manager uses it to create a file from a stream and keeps each file
 * in an entry with a UUID and a reference count. The tests follow an entry from adding or loading
 * through its references to its removal, including failed loads and two files under one UUID.
 * Stream ownership is checked last.
 */
#include "slices/QGS_SliceFile.h"

#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace slicetest;

namespace {

std::unique_ptr<TMemorySliceFile> File(std::vector<float> heights = {0.1f}) {
  return std::make_unique<TMemorySliceFile>(std::move(heights));
}

// The thickness is the gap between the first two layers, so 0.1, 0.15, 0.3 gives 0.05 and ignores
// the wider gap above. With fewer than two layers it falls back to 0.01.
TEST(QGS_SliceFile, BaseLayerThicknessAndValidity) {
  EXPECT_EQ(File()->GetLayerThickness(), 0.01f);
  EXPECT_EQ(File({})->GetLayerThickness(), 0.01f);
  EXPECT_EQ(File({0.1f, 0.15f, 0.3f})->GetLayerThickness(), 0.15f - 0.1f);
  auto two = File({0.1f, 0.2f});
  EXPECT_TRUE(two->IsInvalidLayer(-1));
  EXPECT_FALSE(two->IsInvalidLayer(0));
  EXPECT_FALSE(two->IsInvalidLayer(1));
  EXPECT_TRUE(two->IsInvalidLayer(2));
}

TEST(QGS_SliceFileClassRegistrator, RefusesATakenIdAndFindsByID) {
  TQGS_SliceFileClassRegistrator registrator;
  int made = 0;
  const auto factory = [&](TStream*, bool, TProgressHandler*, const IQGS_SliceManagerInterface*) {
    ++made;
    return std::unique_ptr<TQGS_SliceFile>(File().release());
  };
  // The second registration must fail without replacing the first, so the count stays at 1.
  registrator.RegisterClass(5, factory);
  EXPECT_EQ(RaisedMessage([&] { registrator.RegisterClass(5, factory); }),
            "slice class 5 already registered!");
  EXPECT_EQ(registrator.GetCount(), 1);
  ASSERT_NE(registrator.FindClass(5), nullptr);
  EXPECT_EQ(registrator.FindClass(6), nullptr);

  // The process's registry holds the classes that have landed, and no others.
  const TQGS_SliceFileClassRegistrator& global = SliceFileClassRegistrator();
  for (int32_t id : {1, 2, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16, 18, 30, 33, 37, 39, 42})
    EXPECT_NE(global.FindClass(id), nullptr) << id;
  for (int32_t id : {3, 12}) EXPECT_EQ(global.FindClass(id), nullptr) << id;
}

TEST(QGS_SliceManager, ReferencesPurgeAndRemoval) {
  TQGS_SliceManager manager;
  TQGS_SliceManagerEntry* a = manager.AddSliceFile(File());
  TQGS_SliceManagerEntry* b = manager.AddSliceFile(File());
  TQGS_SliceManagerEntry* c = manager.AddSliceFile(File());
  // A new entry starts without references and stays until a purge, a removal or a release that
  // brings its count down to 0.
  EXPECT_EQ(a->GetRefCount(), 0);
  EXPECT_FALSE(a->GetUUID().IsEqual(b->GetUUID()));
  EXPECT_EQ(manager.FindEntryByUUID(b->GetUUID().ToString()), b);
  b->AddRef();
  b->AddRef();
  // The keys are copied beforehand, because purging frees the entries of a and c.
  const std::string aKey = a->GetUUID().ToString(), cKey = c->GetUUID().ToString();
  manager.PurgeUnused();
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_EQ(manager.GetEntry(0), b);
  EXPECT_EQ(manager.FindEntryByUUID(aKey), nullptr);
  EXPECT_EQ(manager.FindEntryByUUID(cKey), nullptr);

  const std::string bKey = b->GetUUID().ToString();
  b->Release();
  EXPECT_EQ(manager.GetCount(), 1);
  // This brings the count from 1 to 0 and removes the entry, so b must not be used any more; its
  // key was saved above.
  b->Release();
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(manager.FindEntryByUUID(bKey), nullptr);
}

TEST(QGS_SliceManager, LoadSliceFileByClassID) {
  TQGS_SliceFileClassRegistrator registrator;
  TStream* given = nullptr;
  int64_t positionSeen = -1;
  // The factory records what the manager passes on and raises on an empty stream, which lets one
  // class serve for both success and failure.
  registrator.RegisterClass(
      1000, [&](TStream* stream, bool owns, TProgressHandler* progress,
                const IQGS_SliceManagerInterface* interface) -> std::unique_ptr<TQGS_SliceFile> {
        given = stream;
        positionSeen = stream->GetPosition();
        EXPECT_FALSE(owns);
        EXPECT_EQ(progress, nullptr);
        EXPECT_NE(interface, nullptr);
        if (stream->GetSize() == 0) throw EKorvane("bad header");
        return File();
      });
  TQGS_SliceManager manager;
  // Replaces the process's registry for this manager, so that class 1000 is found here.
  manager.SetRegistrator(&registrator);
  TMemoryStream stream;
  stream.WriteString("data");
  const TUUID uuid = TUUID::CreateNew();
  TQGS_SliceManagerEntry* entry = manager.LoadSliceFile(&stream, 1000, uuid, false);
  EXPECT_EQ(given, &stream);
  // Writing left the stream at its end, so the manager must have rewound it before calling the
  // factory.
  EXPECT_EQ(positionSeen, 0);
  EXPECT_TRUE(entry->GetUUID().IsEqual(uuid));
  EXPECT_EQ(entry->GetRefCount(), 0);
  EXPECT_EQ(manager.FindEntryByUUID(uuid.ToString()), entry);

  EXPECT_EQ(RaisedMessage([&] { manager.LoadSliceFile(&stream, 3, uuid, false); }),
            "slice file class not found: 3");
  TMemoryStream empty;
  EXPECT_EQ(RaisedMessage([&] { manager.LoadSliceFile(&empty, 1000, uuid, false); }),
            "bad header");
  // Neither the unknown class nor the failing factory left an entry behind.
  EXPECT_EQ(manager.GetCount(), 1);

  // A second file under the same UUID takes the key over; removing the first one must not
  // take the key from the second.
  TQGS_SliceManagerEntry* second = manager.LoadSliceFile(&stream, 1000, uuid, false);
  EXPECT_EQ(manager.FindEntryByUUID(uuid.ToString()), second);
  manager.RemoveEntry(entry);
  EXPECT_EQ(manager.FindEntryByUUID(uuid.ToString()), second);
  EXPECT_EQ(manager.GetCount(), 1);
}

TEST(QGS_SliceFile, SetStreamFreesOnlyOwnedStreams) {
  auto file = File();
  auto* owned = new TMemoryStream;
  file->SetStream(owned, true);
  EXPECT_TRUE(file->GetOwnsStream());
  TMemoryStream outside;
  // Replacing a stream frees the old one only if it was owned; the flag then describes the new
  // stream.
  file->SetStream(&outside, false);  // frees the owned one (ASan checks)
  EXPECT_EQ(file->GetStream(), &outside);
  EXPECT_FALSE(file->GetOwnsStream());
}

}  // namespace
