// AMF export (writer id 5): one object per mesh, with the nodes of its live faces numbered by
// first use and coordinates in millimetres with three decimals. Compressed output (the default)
// is a ZIP archive with the one deflated member "model.amf"; otherwise the XML text itself.
// Lines end with CR LF.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <memory>

class TBufferedStreamWriter;
class TMemoryStream;

class TQGM_MeshWriter_AMF : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_AMF(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_AMF() override;

  void WriteHeader() override;
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler* progress) override;
  // Closes the document; when compressing, zips it into the target.
  void WriteFooter(TProgressHandler* progress) override;
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  // Set by the export before WriteHeader.
  bool Compress = true;

private:
  void Line(const std::string& text);

  std::unique_ptr<TMemoryStream> Collected;
  std::unique_ptr<TBufferedStreamWriter> Writer;
  int32_t ObjectCounter = 0;
};
