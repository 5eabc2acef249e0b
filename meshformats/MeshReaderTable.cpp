// The table of mesh readers by file extension.
#include "meshformats/MeshReaderTable.h"

#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "mesh/QGM_TextureSource.h"
#include "meshformats/FileImportList.h"
#include "meshformats/MeshReadOmissions.h"
#include "meshformats/QGM_Mesh_3DS.h"
#include "meshformats/QGM_Mesh_3MF.h"
#include "meshformats/QGM_Mesh_AMF.h"
#include "meshformats/QGM_Mesh_GTS.h"
#include "meshformats/QGM_Mesh_OBJ.h"
#include "meshformats/QGM_Mesh_PLY.h"
#include "meshformats/QGM_Mesh_VRML.h"
#include "meshformats/QGM_Mesh_X3D.h"
#include "meshformats/STLImportReader.h"

#include <filesystem>
#include <iterator>
#include <strings.h>

namespace {

using TMesh = std::unique_ptr<TQGM_BasicMesh>;
using TOmissions = TMeshReadOmissions;

// The mesh, after its omissions went to the caller's.
template <class TReadMesh>
TMesh Noting(std::unique_ptr<TReadMesh> mesh, TOmissions* omissions) {
  // Asked of the concrete type, before the return turns the pointer into one to TQGM_BasicMesh.
  // The assignment replaces whatever the caller's record held.
  if (omissions != nullptr) *omissions = mesh->GetOmissions();
  return mesh;
}

TMesh ReadSTL(TStream& stream, const std::string& name, TQGM_TextureDataSource*,
              TProgressHandler* progress, TOmissions*) {
  // Whoever calls this reader gets one part: either the mesh that ReadSTLForImport built, or the
  // ASCII content it handed back, read below.
  TSTLImportContent content = ReadSTLForImport(stream, name, progress);
  // The std::move is needed: a member of a local is not moved from implicitly on return.
  if (content.Mesh != nullptr) return std::move(content.Mesh);
  // The callback is passed on even without a progress handler, so the null test sits inside it.
  const TProgressEvent event = [progress](int32_t percent, const std::string& text) {
    if (progress != nullptr) progress->SetProgress(percent, text);
  };
  // Reached when there is no mesh; Ascii must be set then, as it is dereferenced here.
  return ReadAsciiSTLMesh(*content.Ascii, event, -1, true, name);
}

// The file readers of the formats whose readers read streams as well.
template <TMeshStreamReader Read>
TMesh FromFile(const std::string& fileName, TQGM_TextureDataSource* textures,
               TProgressHandler* progress, TOmissions* omissions) {
  // The stream lives until Read has returned. Read is a template argument, so each instantiation
  // is a plain function that fits the table's ReadFile column.
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return Read(stream, fileName, textures, progress, omissions);
}

TMesh ReadX3DFile(const std::string& fileName, TQGM_TextureDataSource* textures,
                  TProgressHandler* progress, TOmissions* omissions) {
  // The third argument is true even when textures is null, because null stands for the file's own
  // folder here.
  auto mesh = std::make_unique<TQGM_Mesh_X3DFile>(fileName, textures, true, progress);
  // Has to run while the pointer still has the X3D type; the caller receives a TQGM_BasicMesh.
  mesh->ApplyMaterialColours();
  return Noting(std::move(mesh), omissions);
}

TMesh ReadX3DStream(TStream& stream, const std::string&, TQGM_TextureDataSource* textures,
                    TProgressHandler* progress, TOmissions* omissions) {
  // A stream has no folder to fall back on, so the third argument follows the caller: false when
  // no texture source is given.
  auto mesh =
      std::make_unique<TQGM_Mesh_X3DFile>(stream, textures, textures != nullptr, progress);
  mesh->ApplyMaterialColours();
  return Noting(std::move(mesh), omissions);
}

// The omissions parameter is unnamed and left untouched, as in the STL, 3DS, QCM, PLY, AMF and 3MF
// readers. A record that the caller uses for several files keeps its earlier content here.
TMesh ReadGTSFile(const std::string& fileName, TQGM_TextureDataSource*,
                  TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_GTSFile>(fileName, progress);
}

TMesh ReadGTSStream(TStream& stream, const std::string&, TQGM_TextureDataSource*,
                    TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_GTSFile>(stream, progress);
}

TMesh Read3DSFile(const std::string& fileName, TQGM_TextureDataSource* textures,
                  TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_3DSFile>(fileName, textures, progress);
}

// This constructor takes the name but no progress handler, so the handler hears nothing while a
// 3DS stream is read.
TMesh Read3DSStream(TStream& stream, const std::string& name, TQGM_TextureDataSource* textures,
                    TProgressHandler*, TOmissions*) {
  return std::make_unique<TQGM_Mesh_3DSFile>(stream, name, textures);
}

// Serves both columns of the .qcm row, the file column through FromFile.
TMesh ReadQCMStream(TStream& stream, const std::string&, TQGM_TextureDataSource*,
                    TProgressHandler*, TOmissions*) {
  return TQGM_BasicMesh::CreateFromCompactStream(stream);
}

// Mind the argument order: the OBJ constructor for files takes progress before textures, the one
// for streams textures before progress.
TMesh ReadOBJFile(const std::string& fileName, TQGM_TextureDataSource* textures,
                  TProgressHandler* progress, TOmissions* omissions) {
  return Noting(std::make_unique<TQGM_Mesh_OBJFile>(fileName, progress, textures), omissions);
}

TMesh ReadOBJStream(TStream& stream, const std::string&, TQGM_TextureDataSource* textures,
                    TProgressHandler* progress, TOmissions* omissions) {
  return Noting(std::make_unique<TQGM_Mesh_OBJFile>(stream, textures, progress), omissions);
}

TMesh ReadPLYFile(const std::string& fileName, TQGM_TextureDataSource* textures,
                  TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_PLYFile>(fileName, textures, progress);
}

TMesh ReadPLYStream(TStream& stream, const std::string&, TQGM_TextureDataSource* textures,
                    TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_PLYFile>(stream, textures, progress);
}

// Neither AMF reader passes on the progress handler or the texture source.
TMesh ReadAMFFile(const std::string& fileName, TQGM_TextureDataSource*, TProgressHandler*,
                  TOmissions*) {
  return std::make_unique<TQGM_Mesh_AMFFile>(fileName);
}

TMesh ReadAMFStream(TStream& stream, const std::string&, TQGM_TextureDataSource*,
                    TProgressHandler*, TOmissions*) {
  return std::make_unique<TQGM_Mesh_AMFFile>(stream);
}

// Both VRML constructors take progress before textures, unlike those of PLY and 3DS.
TMesh ReadVRMLFile(const std::string& fileName, TQGM_TextureDataSource* textures,
                   TProgressHandler* progress, TOmissions* omissions) {
  return Noting(std::make_unique<TQGM_Mesh_VRMLFile>(fileName, progress, textures), omissions);
}

TMesh ReadVRMLStream(TStream& stream, const std::string&, TQGM_TextureDataSource* textures,
                     TProgressHandler* progress, TOmissions* omissions) {
  return Noting(std::make_unique<TQGM_Mesh_VRMLFile>(stream, progress, textures), omissions);
}

// The caller's texture source is not passed on, which agrees with the row's false TakesTextures.
// There is no stream counterpart, so whoever uses ReadStream must test it for nullptr first.
TMesh Read3MFFile(const std::string& fileName, TQGM_TextureDataSource*,
                  TProgressHandler* progress, TOmissions*) {
  return std::make_unique<TQGM_Mesh_3MFFile>(fileName, nullptr, progress);
}

using K = TMeshReaderKind;

// In the order in which the import has always tested the extensions.
const TMeshReaderEntry Readers[] = {
    {".stl", K::STL, nullptr, false, FromFile<ReadSTL>, ReadSTL},
    {".x3d", K::Mesh, "STATUS_DEFAULT_LOADINGX3D", true, ReadX3DFile, ReadX3DStream},
    {".x3db", K::Mesh, "STATUS_DEFAULT_LOADINGX3D", true, ReadX3DFile, ReadX3DStream},
    {".gts", K::Mesh, "STATUS_DEFAULT_LOADINGGTS", false, ReadGTSFile, ReadGTSStream},
    {".3ds", K::Mesh, "STATUS_DEFAULT_LOADING3DS", true, Read3DSFile, Read3DSStream},
    {".qcm", K::Mesh, "STATUS_DEFAULT_LOADINGQCM", false, FromFile<ReadQCMStream>, ReadQCMStream},
    {".obj", K::Mesh, "STATUS_DEFAULT_LOADINGOBJ", true, ReadOBJFile, ReadOBJStream},
    {".ply", K::Mesh, "STATUS_DEFAULT_LOADINGPLY", true, ReadPLYFile, ReadPLYStream},
    {".amf", K::Mesh, "STATUS_DEFAULT_LOADINGAMF", false, ReadAMFFile, ReadAMFStream},
    {".wrl", K::Mesh, "STATUS_DEFAULT_LOADINGVRML", true, ReadVRMLFile, ReadVRMLStream},
    {".qoxproj", K::Nothing, nullptr, false, nullptr, nullptr},
    {".morllist", K::FileList, nullptr, false, nullptr, nullptr},
    {".3mf", K::Mesh, "STATUS_DEFAULT_LOADING3MF", false, Read3MFFile, nullptr},
    {".qoxlist", K::PartList, nullptr, false, nullptr, nullptr},
};

}  // namespace

// Returns the address of a row in the constant table, which stays valid for the whole run and is
// not the caller's to free.
const TMeshReaderEntry* FindMeshReader(const std::string& extension) {
  for (const TMeshReaderEntry& reader : Readers) {
    // The whole string must match, dot included: ".STL" finds the first row, "stl" finds none, and
    // ".x3db" is not taken for ".x3d".
    if (strcasecmp(reader.Extension, extension.c_str()) == 0) return &reader;
  }
  return nullptr;
}

// Calls ReadFile without a test, so the row must be of kind Mesh or STL. Rows of the other kinds
// hold nullptr there, and the caller has to sort them out by Kind beforehand.
std::unique_ptr<TQGM_BasicMesh> ReadImportEntry(const TMeshReaderEntry& reader,
                                                const TFileImportEntry& entry,
                                                TProgressHandler* progress,
                                                TMeshReadOmissions* omissions) {
  const std::string file = entry.GetFileName();
  // A null source leaves the reader to its own default, and the textures supplied with the entry
  // are not consulted.
  if (!reader.TakesTextures) return reader.ReadFile(file, nullptr, progress, omissions);
  // "/a/b/part.obj" gives the folder "/a/b", without the closing slash that ReadMeshFile keeps.
  TQGM_TextureDataSource_MappedFile textures(std::filesystem::path(file).parent_path().string());
  // The entry's textures have to be in the source before the reader runs.
  entry.ApplyTextures(textures);
  // The source is a local that goes at this return, so a reader must not leave its address in the
  // mesh it hands back.
  return reader.ReadFile(file, &textures, progress, omissions);
}
