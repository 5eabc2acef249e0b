/*
 * Checks the OpenJob export, a zip package of one binary STL per mesh followed by an XML job
 * description. The writer takes the parameter set from a module event, so a TAnswer must be
 * registered before WriteHeader is called. Export then runs the writer into a stream, and the
 * tests open the package with the project's own unzip handler or with command line tools. The last
 * test covers the refusals when the event gives no usable entry.
 */
#include "meshformats/QGM_MeshWriter_OpenJob.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Stream.h"
#include "meshformats/UnzipHandler.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"

#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

const char* const EventName = "default_getopenjobparamset";

// Answers the parameter-set event with the object for the test's life.
class TAnswer {
public:
  // The lambda keeps the bare pointer, so the object must outlive the TAnswer. The tests declare
  // the entry first, and it is therefore destroyed last.
  explicit TAnswer(TObject* object) {
    ModuleEventHandler().RegisterEvent(std::make_unique<TModuleObjectEvent>(EventName, [object] { return object; }), "test");
  }
  // Unregistering keeps one test's answer from reaching the next test or loop pass.
  ~TAnswer() { ModuleEventHandler().UnregisterEvent(EventName); }
};

// The ampersand in the set name is there to test XML escaping; Job expects it as &amp;amp;.
TOpenJobParamEntry Entry() {
  TOpenJobParamEntry entry;
  entry.MachineID = "M-200";
  entry.ParamSetName = "Fine & fast";
  entry.MaterialName = "PA12";
  entry.MaterialThickness = "0.12";
  entry.ParamSetVersion = "3";
  return entry;
}

void Export(TStream& stream, const std::string& name, const std::vector<TQGM_VirtualMesh*>& meshes, bool singleMesh) {
  auto writer = MeshWriterRegistry().FindByWriterID(18)->Create(stream, false, singleMesh, name, "");
  writer->WriteHeader();
  for (TQGM_VirtualMesh* mesh : meshes) writer->WriteMesh(*mesh, nullptr, nullptr);
  writer->WriteFooter(nullptr);
  writer->finish();
}

// Only the parts section varies between the cases; the rest mirrors the values of Entry.
std::string Job(const std::string& parts) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<openjob version=\"1.0\">\r\n"
         "\t<machineid>M-200</machineid>\r\n"
         "\t<paramset name=\"Fine &amp; fast\" version=\"3\">\r\n"
         "\t\t<materialname>PA12</materialname>\r\n"
         "\t\t<materialthickness>0.12</materialthickness>\r\n"
         "\t</paramset>\r\n" +
         parts + "</openjob>\r\n";
}

}  // namespace

TEST(QGM_MeshWriter_OpenJob, PackagesPartsAndJob) {
  auto tetrahedron = BuildTetrahedron();
  auto triangle = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  struct TCase {
    std::string Name;
    std::vector<TQGM_VirtualMesh*> Meshes;
    bool SingleMesh;
    std::vector<std::string> Members;
    std::string Parts;
  };
  // The name loses what follows its dot: "v1.2 job" becomes v1, and "plain" stays whole. A single
  // mesh takes that name for its part, while several are numbered from Part1. The XML writes paths
  // with a backslash, the zip members with a slash. Without meshes the parts element is empty and
  // the job is the only member.
  const TCase cases[] = {
      {"job.openjz", {tetrahedron.get(), triangle.get()}, false, {"Parts/Part1.stl", "Parts/Part2.stl", "job.xml"},
       "\t<parts>\r\n\t\t<part file=\"Parts\\Part1.stl\"/>\r\n\t\t<part file=\"Parts\\Part2.stl\"/>\r\n\t</parts>\r\n"},
      {"bracket.openjz", {tetrahedron.get()}, true, {"Parts/bracket.stl", "bracket.xml"},
       "\t<parts>\r\n\t\t<part file=\"Parts\\bracket.stl\"/>\r\n\t</parts>\r\n"},
      {"v1.2 job", {triangle.get()}, true, {"Parts/v1.stl", "v1.xml"},
       "\t<parts>\r\n\t\t<part file=\"Parts\\v1.stl\"/>\r\n\t</parts>\r\n"},
      {"plain", {}, false, {"plain.xml"}, "\t<parts></parts>\r\n"},
  };
  TOpenJobParamEntry entry = Entry();
  TAnswer answer(&entry);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream package;
    Export(package, c.Name, c.Meshes, c.SingleMesh);
    TKorvaneUnzipHandler handler(package);
    std::vector<std::string> members;
    for (int i = 0; i < handler.GetCount(); ++i) members.push_back(handler.GetEntry(i).Name);
    EXPECT_EQ(members, c.Members);
    // The job description is the last member, after the parts it lists.
    EXPECT_EQ(handler.GetEntry(handler.GetCount() - 1).Data.ToString(), Job(c.Parts));
    // The parts stand in mesh order, so member i belongs to mesh i. The tetrahedron's four faces
    // give 84 + 200 = 284 bytes. Writing i + 1 on the left avoids an unsigned subtraction.
    for (size_t i = 0; i + 1 < members.size(); ++i)  // binary STL: 84 bytes and 50 per face
      EXPECT_EQ(handler.GetEntry(static_cast<int>(i)).Data.GetSize(), 84 + 50 * c.Meshes[i]->GetFaceCount());
  }
}

// Every member is deflated; unzip accepts the package and assimp reads every extracted part.
TEST(QGM_MeshWriter_OpenJob, PeersAcceptPackage) {
  if (std::system("unzip -v >/dev/null 2>&1 && assimp version >/dev/null 2>&1") != 0) KORVANE_SKIP_MISSING("unzip or assimp missing");
  auto tetrahedron = BuildTetrahedron();
  TOpenJobParamEntry entry = Entry();
  TAnswer answer(&entry);
  TMemoryStream package;
  Export(package, "job.openjz", {tetrahedron.get(), tetrahedron.get()}, false);
  const std::string bytes = package.ToString();
  // PK 1 2 opens each entry of the zip's central directory, where the compression method lies at
  // offset 10 and 8 means deflate.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 1))
    EXPECT_EQ(bytes[at + 10], 8);
  TScratchFolder folder;
  std::ofstream(folder.File("job.openjz"), std::ios::binary) << bytes;
  const std::string in = " >/dev/null 2>&1";
  EXPECT_EQ(std::system(("unzip -tqq " + folder.File("job.openjz") + in).c_str()), 0);
  // Each system call starts its own shell, so cd and unzip must share one command. This is an
  // ASSERT because the loop below needs the extracted parts.
  ASSERT_EQ(std::system(("cd " + folder.GetPath() + " && unzip -qq job.openjz" + in).c_str()), 0);
  for (const char* part : {"Parts/Part1.stl", "Parts/Part2.stl"})
    EXPECT_EQ(std::system(("assimp info " + folder.File(part) + " 2>&1 | grep -q 'Faces: *4'").c_str()), 0) << part;
}

// Without a parameter entry nothing is written.
TEST(QGM_MeshWriter_OpenJob, RefusesWithoutParameterEntry) {
  // A plain TObject stands for an answer of the wrong type, which gets a message different from
  // that for null.
  TObject other;
  struct TCase {
    TObject* Answer;
    std::string Message;
  };
  for (const TCase& c : {TCase{nullptr, "OpenJob export - no parameter set chosen!"},
                         TCase{&other, "OpenJob export - the parameter set is not an OpenJob parameter entry!"}}) {
    TAnswer answer(c.Answer);
    TMemoryStream package;
    auto writer = MeshWriterRegistry().FindByWriterID(18)->Create(package, false, true, "a.openjz", "");
    // Create succeeds and WriteHeader refuses, before a single byte reaches the package.
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { writer->WriteHeader(); }), c.Message);
    EXPECT_EQ(package.GetSize(), 0);
  }
  // The answers of the loop are unregistered by now. An absent event must give the same message as
  // a null answer.
  TMemoryStream package;  // no module answers at all
  auto writer = MeshWriterRegistry().FindByWriterID(18)->Create(package, false, true, "a.openjz", "");
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { writer->WriteHeader(); }), "OpenJob export - no parameter set chosen!");
}
