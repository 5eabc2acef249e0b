// X3D export (writer id 4, "x3d") and binary X3D export (writer id 10, "x3db"): one document
// through the X3D layer's writer, one Shape per sub-mesh of texture and colours, coordinates in
// metres; texture images are saved beside the document, each once per writer. The document is
// written straight to the target stream.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <map>
#include <string>

class TXiotModelWriter;

class TQGM_MeshWriter_X3D : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_X3D(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_X3D() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  bool ExportNodeColours = true;
  bool ExportTextures = true;
  // Kept for the export frame; the document does not depend on them.
  bool ExportFaceColours = true;
  bool ExportNodeNormals = true;

  const std::string& GetBaseName() const { return BaseName; }
  bool GetBinaryEncoding() const { return BinaryEncoding; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

  bool BinaryEncoding = false;

private:
  // Texture key to the file name it was saved under, for the writer's whole life.
  std::map<std::string, std::string> ExportedTextures;
  std::string BaseName;
};

class TQGM_MeshWriter_X3DB : public TQGM_MeshWriter_X3D {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_X3DB(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                       const std::string& folder);

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }
};
