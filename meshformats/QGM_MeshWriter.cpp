// The writer base and the writer registry.
#include "meshformats/QGM_MeshWriter.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter_GTS.h"
#include "meshformats/QGM_MeshWriter_OBJ.h"
#include "meshformats/QGM_MeshWriter_3DS.h"
#include "meshformats/QGM_MeshWriter_3MF.h"
#include "meshformats/QGM_MeshWriter_OpenJob.h"
#include "meshformats/QGM_MeshWriter_PLY.h"
#include "meshformats/QGM_MeshWriter_QCM.h"
#include "meshformats/QGM_MeshWriter_STL.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/QGM_MeshWriter_X3D.h"

// Provides what the mesh writers share: ownership of the target stream, the closing sequence, the
// gathering of several meshes into one document, and the lookup of writer classes by id. A
// document writer either passes each mesh straight on or merges them all and writes once at the
// footer, as its single-mesh flag decides. The registry is filled on first use and then searched
// in order of registration.
TQGM_MeshWriter::TQGM_MeshWriter(TStream& stream, bool ownsStream, bool singleMesh,
                                 const std::string& name, const std::string& folder)
    : Stream(stream),
      OwnedStream(ownsStream ? &stream : nullptr),
      OwnsStream(ownsStream),
      SingleMesh(singleMesh),
      Name(name),
      Folder(folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
}

// Defined here because freeing OwnedStream needs the full TStream type, which the header only
// declares.
TQGM_MeshWriter::~TQGM_MeshWriter() = default;

void TQGM_MeshWriter::Complete() {}

TQGM_DocumentMeshWriter::TQGM_DocumentMeshWriter(TStream& stream, bool ownsStream,
                                                 bool singleMesh, const std::string& name,
                                                 const std::string& folder)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder) {
  // Collected stays null for a single mesh; WriteMesh and WriteFooter test the same flag before
  // they touch it.
  if (!SingleMesh) Collected = std::make_unique<TQGM_BasicMesh>();
}

TQGM_DocumentMeshWriter::~TQGM_DocumentMeshWriter() = default;

void TQGM_DocumentMeshWriter::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* progress) {
  if (SingleMesh) {
    WriteDocument(mesh, matrix, progress);
  } else {
    Collected->AddMesh(mesh, matrix, false);
  }
}

void TQGM_DocumentMeshWriter::WriteFooter(TProgressHandler* progress) {
  // No matrix here: each mesh was given its own when it was added.
  if (!SingleMesh) WriteDocument(*Collected, nullptr, progress);
}

void TQGM_MeshWriter::finish() {
  // Must run before the stream is finished, because a format may still write its last bytes here.
  Complete();
  // A borrowed stream leaves OwnedStream null, so the cast gives null and finishing that stream is
  // left to its owner. Owned streams of other kinds are skipped too.
  if (auto* file = dynamic_cast<TUniCodeFileStream*>(OwnedStream.get())) file->finish();
}

void TQGM_MeshWriterRegistry::Register(const TQGM_MeshWriterClass& writerClass) {
  WriterClasses.push_back(&writerClass);
}

const TQGM_MeshWriterClass* TQGM_MeshWriterRegistry::FindByWriterID(int32_t id) const {
  for (const TQGM_MeshWriterClass* writerClass : WriterClasses) {
    if (writerClass->WriterID == id) return writerClass;
  }
  return nullptr;
}

TQGM_MeshWriterRegistry& MeshWriterRegistry() {
  // A function-local static is built once, on the first call, even when several threads make that
  // call together.
  static TQGM_MeshWriterRegistry registry = [] {
    TQGM_MeshWriterRegistry classes;
    // A new writer class has to be listed here to be found by id. If two shared an id, the earlier
    // one would win.
    for (const TQGM_MeshWriterClass* writerClass :
         {&TQGM_MeshWriter_STL::Class, &TQGM_MeshWriter_ASCIISTL::Class,
          &TQGM_MeshWriter_COLORSTL::Class, &TQGM_MeshWriter_GTS::Class,
          &TQGM_MeshWriter_QCM::Class, &TQGM_MeshWriter_OBJ::Class, &TQGM_MeshWriter_PLY::Class,
          &TQGM_MeshWriter_3DS::Class, &TQGM_MeshWriter_3MF::Class,
          &TQGM_MeshWriter_VRML::Class, &TQGM_MeshWriter_AMF::Class,
          &TQGM_MeshWriter_OpenJob::Class, &TQGM_MeshWriter_X3D::Class,
          &TQGM_MeshWriter_X3DB::Class}) {
      classes.Register(*writerClass);
    }
    return classes;
  }();
  return registry;
}
