// VRML 2.0 export (writer id 7): one document with a Transform holding one Shape per texture,
// the points shared by all of them; texture images are saved beside the document, each once
// per writer. Lines end with CR LF.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <map>
#include <memory>
#include <string>

class TQGM_MeshWriter_VRML : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_VRML(TStream& stream, bool ownsStream, bool singleMesh,
                       const std::string& name, const std::string& folder);
  ~TQGM_MeshWriter_VRML() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  // Only the first two change the document.
  bool ExportNodeColors = true;
  bool ExportTextures = true;
  bool ExportFaceColors = true;
  bool ExportNodeNormals = true;
  // Put before the base name of saved texture files; the export dialog sets "<file name>_".
  std::string TextureNamePrefix;
  bool ThreeVectorsPerLine = false;
  bool ThreeFacesPerLine = false;

  const std::string& GetBaseName() const { return BaseName; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
  // Overwrites the node tags with the node indices.
  void WriteDocument(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix);

  // Texture key to the file name written for it, for the writer's whole life.
  std::map<std::string, std::string> TextureFileNames;
  std::string BaseName;
};
