// PLY export (writer id 9), ASCII: node coordinates, node colours, per-face texture
// coordinates and texture numbers; texture images are saved beside the file, once per writer.
// Lines end with CR LF.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <map>
#include <memory>
#include <string>

class TQGM_BasicMesh;

class TQGM_MeshWriter_PLY : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_PLY(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_PLY() override;

  void WriteHeader() override;
  // Single mesh: one whole document at once. Otherwise the placed mesh joins the collected one.
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                 TProgressHandler* progress) override;
  // Writes the collected meshes, when meshes are collected.
  void WriteFooter(TProgressHandler* progress) override;
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

private:
  // Overwrites the node tags with the node indices.
  void WritePLY(TStream& stream, TQGM_VirtualMesh& mesh, TProgressHandler* progress,
                const TMMatrix* matrix);

  std::unique_ptr<TQGM_BasicMesh> Collector;
  // Texture key to exported file name, for the writer's whole life.
  std::map<std::string, std::string> TextureNames;
  std::string BaseName;
};
