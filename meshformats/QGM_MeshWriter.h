// The base of every mesh file writer and the registry of writer classes by writer id. A writer
// is driven as: construction over the target stream, WriteHeader, one WriteMesh per mesh (with
// its placement matrix, or none), WriteFooter, finish. Only finish completes the file (counts
// patched, buffers flushed, an owned file stream closed); a writer destroyed without finish
// leaves its output incomplete, and an owned replacing file stream then leaves the old file
// in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMMatrix;
class TQGM_BasicMesh;
class TProgressHandler;
class TQGM_VirtualMesh;
class TStream;
class TQGM_MeshWriter;

// Writer ids: 1 STL, 2 GTS, 3 OBJ, 4 X3D, 5 AMF, 6 3DS, 7 VRML, 8 QCM, 9 PLY, 10 X3DB,
// 11 ASCII STL, 13 3MF, 15 colour STL, 18 OpenJob.

// What the registry knows of a writer class: its writer id, its file extension (lower case,
// no dot), whether a file can hold several separate meshes, and its constructor.
struct TQGM_MeshWriterClass {
  int32_t WriterID;
  const char* Extension;
  bool SupportsMultipleMeshes;
  std::unique_ptr<TQGM_MeshWriter> (*Create)(TStream& stream, bool ownsStream, bool singleMesh,
                                             const std::string& name, const std::string& folder);
};

class TQGM_MeshWriter {
public:
  // With ownsStream the writer takes the stream over (it must have been made with new) and frees
  // it when it is destroyed.
  // name: the output file's name or the part's name. folder: the output file's folder; a '/'
  // is appended unless it is empty or ends in one.
  TQGM_MeshWriter(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                  const std::string& folder);
  virtual ~TQGM_MeshWriter();
  TQGM_MeshWriter(const TQGM_MeshWriter&) = delete;
  TQGM_MeshWriter& operator=(const TQGM_MeshWriter&) = delete;

  virtual void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                         TProgressHandler* progress) = 0;
  virtual void WriteHeader() = 0;
  virtual void WriteFooter(TProgressHandler* progress) = 0;
  // Completes the file, then finishes an owned file stream (a replacing file stream moves its
  // file over the target). Raises when the output could not be written completely.
  void finish();

  virtual const TQGM_MeshWriterClass& GetClass() const = 0;
  int32_t GetWriterID() const { return GetClass().WriterID; }

  TStream& GetStream() const { return Stream; }
  bool GetOwnsStream() const { return OwnsStream; }
  bool GetSingleMesh() const { return SingleMesh; }
  const std::string& GetName() const { return Name; }
  const std::string& GetFolder() const { return Folder; }

protected:
  // The format's last bytes and flushes; nothing here.
  virtual void Complete();

  TStream& Stream;
  std::unique_ptr<TStream> OwnedStream;
  bool OwnsStream;
  bool SingleMesh;
  std::string Name;
  std::string Folder;
};

// A writer whose file holds one mesh document. With a single mesh each WriteMesh writes a
// document of that mesh, placed by its matrix; otherwise the placed meshes are collected and
// WriteFooter writes them as one document (also when none was written).
class TQGM_DocumentMeshWriter : public TQGM_MeshWriter {
public:
  TQGM_DocumentMeshWriter(TStream& stream, bool ownsStream, bool singleMesh,
                          const std::string& name, const std::string& folder);
  ~TQGM_DocumentMeshWriter() override;

  void WriteHeader() override {}
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                 TProgressHandler* progress) override;
  void WriteFooter(TProgressHandler* progress) override;

protected:
  // One document of the mesh, placed by the matrix (none for the collected mesh).
  virtual void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                             TProgressHandler* progress) = 0;

private:
  std::unique_ptr<TQGM_BasicMesh> Collected;
};

class TQGM_MeshWriterRegistry {
public:
  // No test for a class or an id registered twice. The class record must outlive the registry.
  void Register(const TQGM_MeshWriterClass& writerClass);
  // The first class registered with the id; nullptr when there is none.
  const TQGM_MeshWriterClass* FindByWriterID(int32_t id) const;

private:
  std::vector<const TQGM_MeshWriterClass*> WriterClasses;
};

// The one registry of the process, holding every writer class of this library.
TQGM_MeshWriterRegistry& MeshWriterRegistry();
