/*
 * Exercises the chain from a registered library class to a loaded shared library. A class record
 * pairs an id with creator functions, the manager keeps one entry per id, and GetLibrary runs the
 * creator on first use and then hands out the same wrapper. Creators build wrappers whose
 * constructors load the file and bind its exports, so a failure at either stage surfaces as an
 * exception from GetLibrary. Copies of a small test library in a scratch folder stand for present,
 * late and incomplete files.
 */
#include "meshformats/DynamicLibraryManager.h"

#include "meshformats/Lib3DS.h"
#include "meshformats/UnzipHandler.h"
#include "meshformats/Xiot.h"

#include "tests/RaisedMessage.h"
#include "tests/common/ScratchFolder.h"
#include "KorvaneTestPaths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A binding of the test library with its one export.
class TTestLibrary : public TDynamicLibraryWrapper {
public:
  // Bind runs after the base constructor, which has loaded the library by then; GetFunction needs
  // that handle.
  explicit TTestLibrary(const std::string& fileName) : TDynamicLibraryWrapper(fileName) { Bind(); }
  explicit TTestLibrary(const std::vector<std::string>& fileNames)
      : TDynamicLibraryWrapper(fileNames) {
    Bind();
  }
  int (*Answer)() = nullptr;

private:
  // With true a missing export raises, so a constructed object has a callable Answer.
  void Bind() { Answer = reinterpret_cast<int (*)()>(GetFunction("korvane_testlib_answer", true)); }
};

// A binding that needs an export the test library lacks.
class TIncompleteLibrary : public TDynamicLibraryWrapper {
public:
  explicit TIncompleteLibrary(const std::string& fileName) : TDynamicLibraryWrapper(fileName) {
    // The throw leaves this constructor after the base part is complete, so the base destructor
    // still runs and can release the library.
    GetFunction("korvane_testlib_missing", true);
  }
};

// Each instantiation is a plain function, so its address fits the creator field of a class record.
template <class T>
std::unique_ptr<TDynamicLibraryWrapper> CreateOne(const std::string& fileName) {
  return std::make_unique<T>(fileName);
}

std::unique_ptr<TDynamicLibraryWrapper> CreateTestFromList(const std::vector<std::string>& names) {
  return std::make_unique<TTestLibrary>(names);
}

// With false and no list creator, this class accepts a single file name; ListLibraryClass is its
// counterpart with both set.
const TDynamicLibraryClass TestLibraryClass7{7, false, CreateOne<TTestLibrary>, nullptr};
// Shares id 7 with the record above on purpose, to provoke the duplicate registration error.
const TDynamicLibraryClass OtherLibraryClass7{7, false, CreateOne<TIncompleteLibrary>, nullptr};
const TDynamicLibraryClass IncompleteLibraryClass{9, false, CreateOne<TIncompleteLibrary>, nullptr};
const TDynamicLibraryClass ListLibraryClass{3, true, CreateOne<TTestLibrary>, CreateTestFromList};

bool IsLoaded(const std::string& fileName) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle counts
  // as one more reference, so it has to be closed again or the check itself would keep the library
  // loaded.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

using DynamicLibraryManager = ScratchFolderTest;

TEST_F(DynamicLibraryManager, PreloadingLoads3DSX3DAndUnzipAndPassesOverOneThatFails) {
  const int32_t ids[] = {TLib3DS::LibraryID, TXiotLibrary::LibraryID, TKorvaneUnzipLibrary::LibraryID};
  TDynamicLibraryManager fresh;
  PreloadFormatLibraries(fresh);
  for (int32_t id : ids) {
    TDynamicLibraryManagerEntry* entry = fresh.FindEntry(id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_NE(entry->Library, nullptr) << id;
  }
  // A 3DS library that cannot load stops neither the start nor the libraries after it.
  TDynamicLibraryManager broken;
  // Registered ahead of the preloading, which has to keep this entry: had it put the usual file
  // name in its place, the library could load and the null check below would fail.
  broken.RegisterLibrary(TLib3DS::Class, Scratch.File("missing.so"));
  PreloadFormatLibraries(broken);
  EXPECT_EQ(broken.FindEntry(TLib3DS::LibraryID)->Library, nullptr);
  EXPECT_NE(broken.FindEntry(TXiotLibrary::LibraryID)->Library, nullptr);
  EXPECT_NE(broken.FindEntry(TKorvaneUnzipLibrary::LibraryID)->Library, nullptr);
}

TEST_F(DynamicLibraryManager, UnknownAndDuplicateIdsRaiseAndKeepTheFirstRegistration) {
  TDynamicLibraryManager manager;
  EXPECT_EQ(RaisedMessage([&] { manager.GetLibrary(5); }), "library class 5 not found");
  EXPECT_EQ(manager.FindEntry(5), nullptr);

  TDynamicLibraryManagerEntry* first = manager.RegisterLibrary(TestLibraryClass7, "lib3ds.so.0");
  EXPECT_EQ(RaisedMessage([&] { manager.RegisterLibrary(OtherLibraryClass7, "other.so"); }),
            "library class 7 already registered");
  ASSERT_EQ(manager.FindEntry(7), first);
  // The entry points at the class record itself, so a record must outlive the managers that use
  // it; these are namespace constants.
  EXPECT_EQ(first->LibraryClass, &TestLibraryClass7);
  EXPECT_EQ(first->FileNames, std::vector<std::string>{"lib3ds.so.0"});
  EXPECT_FALSE(first->LoadTried);
}

TEST_F(DynamicLibraryManager, AFailedLoadIsTriedAgainAndASuccessfulOneIsKept) {
  const std::string path = Folder + "libkorvane_late.so";
  TDynamicLibraryManager manager;
  manager.RegisterLibrary(TestLibraryClass7, path);

  const std::string prefix = "could not load dll file: " + path + "(";
  // Two attempts show that a failure leaves no trace: LoadTried is false again, and the second
  // call goes back to the file system instead of repeating a stored result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string message = RaisedMessage([&] { manager.GetLibrary(7); });
    // The text after the bracket comes from the system loader, so only its beginning and its
    // reason are compared.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_NE(message.find("No such file or directory)"), std::string::npos) << message;
    EXPECT_FALSE(manager.FindEntry(7)->LoadTried);
  }

  // The file now appears under the path that failed before, and the same entry loads it without
  // being registered again.
  std::filesystem::copy_file(KORVANE_TESTLIB, path);
  auto* library = dynamic_cast<TTestLibrary*>(manager.GetLibrary(7));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Answer(), 42);
  EXPECT_TRUE(manager.FindEntry(7)->LoadTried);
  EXPECT_EQ(manager.GetLibrary(7), library);
}

TEST_F(DynamicLibraryManager, AMissingExportFailsAndUnloadsTheLibraryAgain) {
  const std::string path = Folder + "libkorvane_incomplete.so";
  std::filesystem::copy_file(KORVANE_TESTLIB, path);
  TDynamicLibraryManager manager;
  manager.RegisterLibrary(IncompleteLibraryClass, path);
  EXPECT_EQ(RaisedMessage([&] { manager.GetLibrary(9); }),
            "could not find function korvane_testlib_missing");
  EXPECT_FALSE(manager.FindEntry(9)->LoadTried);
  // Shows that the half-built wrapper let go of its handle when its constructor raised.
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(DynamicLibraryManager, AlternativeNamesLoadTheFirstThatLoads) {
  const std::string missing = Folder + "libkorvane_missing.so";
  const std::string present = Folder + "libkorvane_present.so";
  std::filesystem::copy_file(KORVANE_TESTLIB, present);

  TDynamicLibraryManager manager;
  TDynamicLibraryManagerEntry* entry = manager.RegisterLibrary(ListLibraryClass, missing);
  // RegisterLibrary takes one name; alternatives are added to the entry before the first
  // GetLibrary, which tries them in order.
  entry->FileNames.push_back(present);
  auto* library = dynamic_cast<TTestLibrary*>(manager.GetLibrary(3));
  ASSERT_NE(library, nullptr);
  Dl_info info{};
  // dladdr names the file that holds the function, which proves which alternative was loaded. Both
  // paths are made canonical because the loader may spell the same file differently.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(library->Answer), &info), 0);
  EXPECT_EQ(std::filesystem::canonical(info.dli_fname), std::filesystem::canonical(present));

  TDynamicLibraryManagerEntry* single = manager.RegisterLibrary(TestLibraryClass7, present);
  // The first name exists and would load alone; the second name is enough to make the call raise,
  // as this class has no list creator.
  single->FileNames.push_back(missing);
  EXPECT_EQ(RaisedMessage([&] { manager.GetLibrary(7); }),
            "library does not support alternative dll names");
}

TEST_F(DynamicLibraryManager, WrapperMessagesNameEveryFileTried) {
  const std::string a = Folder + "a.so";
  const std::string b = Folder + "b.so";
  const std::string message = RaisedMessage([&] { TDynamicLibraryWrapper wrapper({a, b}); });
  // All names are listed, but the loader's reason in brackets is that of the last file tried, here
  // b.
  const std::string prefix = "could not load dll files: " + a + " / " + b + "(" + b;
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(message.back(), ')');

  // A relative path would be looked up in the working folder: it is never loaded.
  EXPECT_EQ(RaisedMessage([] { TDynamicLibraryWrapper wrapper("./libkorvane_testlib.so"); }),
            "could not load dll file: ./libkorvane_testlib.so(not an absolute path)");
}

TEST_F(DynamicLibraryManager, ASonameLoadsFromTheSystemFolders) {
  // A name without a slash makes dlopen search the system's library folders, unlike the relative
  // path refused above.
  TDynamicLibraryWrapper zlib("libz.so.1");
  EXPECT_NE(zlib.GetHandle(), nullptr);
  EXPECT_NE(zlib.GetFunction("zlibVersion", true), nullptr);
  // With false a missing export gives null instead of raising, which suits optional functions.
  EXPECT_EQ(zlib.GetFunction("no_such_export", false), nullptr);
  EXPECT_TRUE(zlib.CheckName("anything"));
}

}  // namespace
