/*
 * Checks mesh export from the choice of a writer class down to the file on disk. A recording
 * writer and an in-memory mesh source take the place of real ones where the order of calls
 * matters: a job takes meshes and matrices from its source by index and hands them to its writer,
 * which notes each call in a vector owned by the test. The tests on real files use the ASCII STL
 * writer in a scratch folder and compare the target and the folder's content after success and
 * after failure.
 */
#include "meshformats/QGM_MeshExporter.h"

#include "foundation/ProgressHandler.h"
#include "meshformats/QGM_MeshWriter_STL.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

// A memory stream that reports its destruction.
class TWatchedStream : public TMemoryStream {
public:
  // The flag belongs to the test and must outlive the stream, since the destructor writes to it.
  explicit TWatchedStream(bool& destroyed) : Destroyed(destroyed) {}
  ~TWatchedStream() override { Destroyed = true; }

private:
  bool& Destroyed;
};

// A writer that records the calls it gets.
class TRecordingWriter : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;
  TRecordingWriter(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                   const std::string& folder, std::vector<std::string>& calls)
      : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder), Calls(calls) {}
  void WriteHeader() override { Calls.push_back("header"); }
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler*) override {
    // Field (0, 3) holds the x translation, so a mesh of 3 faces moved by 2 is noted as "mesh 3 at
    // 2". The matrix is read without a null check.
    Calls.push_back("mesh " + std::to_string(mesh.GetFaceCount()) + " at " +
                    std::to_string(static_cast<int>(matrix->GetField(0, 3))));
  }
  void WriteFooter(TProgressHandler*) override { Calls.push_back("footer"); }
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

protected:
  void Complete() override { Calls.push_back("complete"); }

private:
  // Shared by the writers of several jobs, so the order across jobs shows as well.
  std::vector<std::string>& Calls;
};

// There is no create function here, so tests construct this writer directly instead of through its
// class.
const TQGM_MeshWriterClass TRecordingWriter::Class{99, "rec", true, nullptr};

// Placed meshes of a job; a slot without mesh raises when it is written.
class TTestMeshSource : public IQGM_ExportMeshSource {
public:
  // Both vectors grow together, which keeps a mesh and its matrix under the same index. The mesh
  // is not owned and must outlive the source; null is accepted and counted.
  void Add(TQGM_VirtualMesh* mesh, const TMMatrix& matrix) {
    Meshes.push_back(mesh);
    Matrices.push_back(matrix);
  }
  int32_t GetExportMeshCount() const override { return static_cast<int32_t>(Meshes.size()); }
  TQGM_VirtualMesh& GetExportMesh(int32_t index) const override {
    TQGM_VirtualMesh* mesh = Meshes.at(static_cast<size_t>(index));
    if (mesh == nullptr) throw EKorvane("mesh not available");
    return *mesh;
  }
  const TMMatrix& GetExportMatrix(int32_t index) const override {
    return Matrices.at(static_cast<size_t>(index));
  }

private:
  std::vector<TQGM_VirtualMesh*> Meshes;
  std::vector<TMMatrix> Matrices;
};

// A job's source with the meshes, each at the identity.
std::unique_ptr<TTestMeshSource> SourceOf(std::initializer_list<TQGM_VirtualMesh*> meshes) {
  auto source = std::make_unique<TTestMeshSource>();
  for (TQGM_VirtualMesh* mesh : meshes) source->Add(mesh, TMMatrix());
  return source;
}

TEST(MeshWriterRegistry, FindsTheWriterClassesById) {
  const TQGM_MeshWriterRegistry& registry = MeshWriterRegistry();
  EXPECT_EQ(registry.FindByWriterID(12), nullptr);
  struct Case {
    int32_t Id;
    const TQGM_MeshWriterClass* Class;
    std::string Extension;
    bool SeveralMeshes;
  };
  // For ids 2 and 8 the expected class comes from the same lookup, so these rows rest on the id,
  // the extension and the flag for several meshes.
  const Case cases[] = {
      {1, &TQGM_MeshWriter_STL::Class, "stl", true},
      {11, &TQGM_MeshWriter_ASCIISTL::Class, "stl", true},
      {15, &TQGM_MeshWriter_COLORSTL::Class, "stl", true},
      {2, registry.FindByWriterID(2), "gts", false},
      {8, registry.FindByWriterID(8), "qcm", false},
  };
  for (const Case& c : cases) {
    const TQGM_MeshWriterClass* found = registry.FindByWriterID(c.Id);
    ASSERT_NE(found, nullptr) << c.Id;
    EXPECT_EQ(found, c.Class);
    EXPECT_EQ(found->WriterID, c.Id);
    EXPECT_EQ(found->Extension, c.Extension);
    EXPECT_EQ(found->SupportsMultipleMeshes, c.SeveralMeshes);
    TMemoryStream stream;
    EXPECT_EQ(found->Create(stream, false, true, "n", "")->GetWriterID(), c.Id);
  }
}

TEST(MeshWriter, FoldersEndInADelimiterAndOwnedStreamsAreFreed) {
  struct Case {
    std::string Folder;
    std::string Expected;
  };
  // A missing delimiter is added and a present one is not doubled. An empty folder stays empty, as
  // a lone "/" would mean the root.
  for (const Case& c : {Case{"/out", "/out/"}, Case{"/out/", "/out/"}, Case{"", ""}}) {
    TMemoryStream stream;
    EXPECT_EQ(TQGM_MeshWriter_STL(stream, false, true, "n", c.Folder).GetFolder(), c.Expected);
  }
  bool destroyed = false;
  // This stream lives on the stack, so the writer must not own it. The inner braces end the writer
  // before the flag is checked.
  TWatchedStream kept(destroyed);
  { TQGM_MeshWriter_STL writer(kept, false, true, "n", ""); }
  EXPECT_FALSE(destroyed);
  { TQGM_MeshWriter_STL writer(*new TWatchedStream(destroyed), true, true, "n", ""); }
  EXPECT_TRUE(destroyed);
}

// Two jobs of 2 and 3 meshes under one count, and a job without meshes.
TEST(MeshExporter, JobsRunInOrderUnderOneCount) {
  std::vector<std::string> calls;
  std::vector<std::string> texts;
  TProgressHandler progress([&](int32_t, const std::string& text) {
    if (!text.empty()) texts.push_back(text);
  });
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  // The strip with n faces is recognised by its face count in the recorded calls. The meshes are
  // declared before the list and so outlive the sources that point to them.
  for (int faces = 1; faces <= 5; ++faces) meshes.push_back(BuildStrip(faces));
  TQGM_MeshExporterList list;
  // Runs on across the jobs and serves as both mesh index and x translation: the second job starts
  // with next = 2, hence "mesh 3 at 2".
  int next = 0;
  for (const auto& [caption, count] :
       {std::pair{"a.stl", 2}, std::pair{"b.stl", 3}, std::pair{"empty.stl", 0}}) {
    TMemoryStream* stream = new TMemoryStream;
    auto job = std::make_unique<TQGM_MeshExporter>(
        std::make_unique<TRecordingWriter>(*stream, true, count == 1, caption, "", calls), caption);
    auto source = std::make_unique<TTestMeshSource>();
    for (int i = 0; i < count; ++i, ++next) {
      source->Add(meshes[static_cast<size_t>(next)].get(),
                  TMMatrix::CreateTranslationXYZ(static_cast<float>(next), 0, 0));
    }
    // The job without meshes gets no source at all, yet its header, footer and completion are
    // still expected.
    if (count > 0) job->Meshes = std::move(source);
    list.Add(std::move(job));
  }
  list.ExportAll(&progress);
  // The total is 2 + 3 + 0 = 5, and the position does not restart with the second job.
  EXPECT_EQ(texts, (std::vector<std::string>{"a.stl (1/5)", "a.stl (2/5)", "b.stl (3/5)",
                                             "b.stl (4/5)", "b.stl (5/5)"}));
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "header", "mesh 1 at 0", "mesh 2 at 1", "footer", "complete",  //
                       "header", "mesh 3 at 2", "mesh 4 at 3", "mesh 5 at 4", "footer", "complete",
                       "header", "footer", "complete"}));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(2)->Caption, "empty.stl");
}

TEST(MeshExporter, AnUnknownTypeRaises) {
  auto mesh = BuildStrip(1);
  try {
    // The folder does not exist either; the expected message shows that the unknown type is
    // reported first.
    ExportMeshToFile(12, "/nonexistent/part.stl", "part", *mesh, nullptr);
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "unknown export type!");
  }
}

using MeshExportFiles = ScratchFolderTest;

std::vector<std::string> FolderContent(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(MeshExportFiles, ExportsReplaceTheFileOnlyWhenComplete) {
  const std::string target = Folder + "part.stl";
  WriteFile(target, "the good old file");
  auto mesh = BuildStrip(3);
  ExportMeshToFile(11, target, "Part", *mesh, nullptr);
  const std::string written = ReadFile(target);
  // The first line has 5 + 1 + 4 characters plus CR and LF, 12 in all; the last has three more for
  // "end".
  EXPECT_EQ(written.substr(0, 12), "solid Part\r\n");
  EXPECT_EQ(written.substr(written.size() - 15), "endsolid Part\r\n");

  // A job that fails on its second mesh leaves the file as it was, and no other file.
  const auto good = BuildStrip(2);
  {
    // The block destroys the list with its job and writer before the file and folder are examined.
    TQGM_MeshExporterList list;
    auto job = TQGM_MeshExporter::CreateForFile(TQGM_MeshWriter_ASCIISTL::Class, target, false);
    EXPECT_EQ(job->Caption, "part.stl");
    EXPECT_EQ(job->Writer->GetName(), "part.stl");
    EXPECT_EQ(job->Writer->GetFolder(), Folder);
    // The first mesh can be written before the null slot raises, so the failure comes in the
    // middle of the job.
    job->Meshes = SourceOf({good.get(), nullptr});
    list.Add(std::move(job));
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { list.ExportAll(nullptr); }), "mesh not available");
  }
  EXPECT_EQ(ReadFile(target), written);
  EXPECT_EQ(FolderContent(Folder), std::vector<std::string>{"part.stl"});
}

// In a child process limited to small files: the write beyond the limit fails (SIGXFSZ
// ignored, so write returns EFBIG), the export raises, and the old file stays.
TEST_F(MeshExportFiles, AWriteBeyondTheFileSizeLimitKeepsTheOldFile) {
  const std::string target = Folder + "big.stl";
  WriteFile(target, "the good old file");
  // A separate process keeps the file size limit and the ignored signal away from the other tests.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 65,536 bytes. With 2000 faces about 33 bytes per face are enough to pass it,
    // and the keywords of an ASCII facet alone take more.
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Stays 1 if the export goes through; only a caught EKorvane turns it into 0.
    int status = 1;
    try {
      const auto mesh = BuildStrip(2000);
      TQGM_MeshExporterList list;
      auto job = TQGM_MeshExporter::CreateForFile(TQGM_MeshWriter_ASCIISTL::Class, target, true);
      job->Meshes = SourceOf({mesh.get()});
      list.Add(std::move(job));
      list.ExportAll(nullptr);
    } catch (const EKorvane&) {
      status = 0;
    }
    // Leaves at once, so the child neither returns to the test runner to continue there nor
    // flushes output buffers inherited from the parent.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status is meaningful only after a normal exit, so a child killed by a signal must
  // fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the export did not fail";
  EXPECT_EQ(ReadFile(target), "the good old file");
  EXPECT_EQ(FolderContent(Folder), std::vector<std::string>{"big.stl"});
}

}  // namespace
