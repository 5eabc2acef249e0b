// Wavefront OBJ export (writer id 3). A mesh without texture coordinates and corner colours is
// written as plain geometry; otherwise every distinct pair (texture number, face colour)
// becomes a material of a library written beside the file, and each texture image is saved
// there once. Lines end with CR LF.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <map>
#include <memory>
#include <string>

class TQGM_MeshWriter_OBJ : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_OBJ(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_OBJ() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  // The output file's name without extension, blanks replaced by '_'.
  const std::string& GetBaseName() const { return BaseName; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
  // Overwrites the face tags with material numbers and the node tags with the node indices.
  void WriteOBJ(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                TProgressHandler* progress);

  // Texture key to the file name the image was saved under, for the writer's whole life.
  std::map<std::string, std::string> ExportedTextures;
  std::string BaseName;
};
