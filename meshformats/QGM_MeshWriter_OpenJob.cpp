/*
 * Collects meshes as STL members of a ZIP archive and describes them in an XML tree that grows
 * alongside. The header step has to come first, because it fetches the parameter set and creates
 * the parts node to which each mesh adds its entry. The footer step turns the finished tree into
 * the last member, so it must follow the meshes, and Complete then closes the archive. The archive
 * writer, the tree and the part counter carry the state between these calls.
 */
#include "meshformats/QGM_MeshWriter_OpenJob.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "meshformats/NativeZIPWriter.h"
#include "meshformats/QGM_MeshWriter_STL.h"


namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_OpenJob>(stream, ownsStream, singleMesh, name, folder);
}


// The name without the extension: the text from the last dot after the last path delimiter.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t delimiter = name.find_last_of("\\/");
  // A dot before the last delimiter belongs to a folder name, so "job.v1/part" is returned
  // unchanged, while "a.b.stl" gives "a.b". Folders in the name are kept.
  if (dot == std::string::npos || (delimiter != std::string::npos && dot < delimiter)) return name;
  return name.substr(0, dot);
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_OpenJob::Class{18, "openjz", true, Create};

TQGM_MeshWriter_OpenJob::TQGM_MeshWriter_OpenJob(TStream& stream, bool ownsStream, bool singleMesh,
                                                 const std::string& name, const std::string& folder)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder),
      Zip(std::make_unique<TNativeZIPWriter>(stream, false, true)),
      Job(std::make_unique<TXMLFile>(true)) {}

TQGM_MeshWriter_OpenJob::~TQGM_MeshWriter_OpenJob() = default;

void TQGM_MeshWriter_OpenJob::WriteHeader() {
  TObject* answer = ModuleEventHandler().CallObject("default_getopenjobparamset");
  if (answer == nullptr) throw EKorvane("OpenJob export - no parameter set chosen!");
  // The entry is borrowed from whoever answered the event; this writer does not delete it. The
  // cast tells a wrong kind of object from no answer at all.
  Entry = dynamic_cast<const TOpenJobParamEntry*>(answer);
  if (Entry == nullptr) throw EKorvane("OpenJob export - the parameter set is not an OpenJob parameter entry!");
  TXMLNode& root = *Job->Root;
  root.Name = "openjob";
  root.SetAttribute("version", "1.0");
  root.WriteText("machineid", Entry->MachineID);
  TXMLNode* paramset = root.GetOrAddChild("paramset");
  paramset->SetAttribute("name", Entry->ParamSetName);
  paramset->SetAttribute("version", Entry->ParamSetVersion);
  paramset->WriteText("materialname", Entry->MaterialName);
  paramset->WriteText("materialthickness", Entry->MaterialThickness);
  // Points into the tree owned by Job, so it must not be used after Job is gone.
  Parts = root.GetOrAddChild("parts");
}

void TQGM_MeshWriter_OpenJob::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler*) {
  TMemoryStream stl;
  // Runs a complete STL export into memory, with the matrix passed on to that writer. The writer
  // does not own the stream, so the data outlives the reset below.
  auto writer = TQGM_MeshWriter_STL::Class.Create(stl, false, true, "", "");
  writer->WriteHeader();
  writer->WriteMesh(mesh, matrix, nullptr);
  writer->WriteFooter(nullptr);
  writer->finish();
  writer.reset();
  // Writing left the position at the end; the archive has to read the member from its start.
  stl.SetPosition(0);
  std::string member = "Parts\\";
  if (SingleMesh) {
    member += WithoutExtension(Name) + ".stl";
  } else {
    // The counter starts at 1, so the first mesh becomes Part1.stl. The same member string goes
    // into the XML, which keeps reference and archive name identical.
    member += "Part" + std::to_string(PartCounter) + ".stl";
    ++PartCounter;
  }
  Zip->AddFile(stl, member, ZipLocalNow(), nullptr);
  Parts->AddChild("part")->SetAttribute("file", member);
}

void TQGM_MeshWriter_OpenJob::WriteFooter(TProgressHandler*) {
  TMemoryStream xml;
  xml.WriteString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  Job->SaveToStream(xml, true);
  // Rewound for the same reason as the STL data.
  xml.SetPosition(0);
  Zip->AddFile(xml, WithoutExtension(Name) + ".xml", ZipLocalNow(), nullptr);
}

void TQGM_MeshWriter_OpenJob::Complete() { Zip->Finish(); }
