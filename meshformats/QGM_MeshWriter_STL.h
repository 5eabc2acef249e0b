// STL export in its three variants: binary STL (writer id 1), ASCII STL (id 11) and binary STL
// with a colour word per facet (id 15). Coordinates are placed by the mesh's matrix and then
// divided by the factor of the current length unit, so that an inch file holds inches.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <cstdint>
#include <memory>
#include <string>

class TBufferedStreamWriter;
class TSTLWriter;

class TQGM_MeshWriter_STL : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_STL(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_STL() override;

  // Binary and colour: the 80-byte header and a provisional count. ASCII: "solid <name>".
  void WriteHeader() override;
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                 TProgressHandler* progress) override;
  // ASCII: "endsolid <name>"; nothing in the binary modes.
  void WriteFooter(TProgressHandler* progress) override;
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  // The solid name of the ASCII mode: the name without line ends, control characters other
  // than tab and bytes from 128 up (every byte of a non-ASCII UTF-8 character).
  static std::string MakeSolidName(const std::string& name);

protected:
  enum : uint8_t { ModeBinary = 0, ModeASCII = 1, ModeColor = 2 };

  // The binary modes enter the final facet count; the ASCII mode writes its waiting text.
  void Complete() override;

  std::unique_ptr<TSTLWriter> BinaryWriter;
  std::unique_ptr<TBufferedStreamWriter> TextWriter;
  std::string SolidName;
  uint8_t Mode = ModeBinary;

private:
  void WriteASCIIMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler* progress);
};

class TQGM_MeshWriter_ASCIISTL : public TQGM_MeshWriter_STL {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_ASCIISTL(TStream& stream, bool ownsStream, bool singleMesh,
                           const std::string& name, const std::string& folder);
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }
};

class TQGM_MeshWriter_COLORSTL : public TQGM_MeshWriter_STL {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_COLORSTL(TStream& stream, bool ownsStream, bool singleMesh,
                           const std::string& name, const std::string& folder);
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }
};
