// OpenJob package export (writer id 18, extension "openjz"): a ZIP archive with every part as a
// binary STL file in "Parts" and one job XML naming the machine, the parameter set and the
// material and listing the part files. The parameter set comes from the current OpenJob
// parameter entry, asked for through the named event "default_getopenjobparamset".
#pragma once

#include "foundation/Object.h"
#include "meshformats/QGM_MeshWriter.h"

#include <memory>
#include <string>

class TNativeZIPWriter;
class TXMLFile;
class TXMLNode;

// The parameter choices of one OpenJob export.
class TOpenJobParamEntry : public TObject {
public:
  std::string MachineID;
  std::string ParamSetName;
  std::string MaterialName;
  std::string MaterialThickness;
  std::string ParamSetVersion;
};

class TQGM_MeshWriter_OpenJob : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_OpenJob(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                          const std::string& folder);
  ~TQGM_MeshWriter_OpenJob() override;

  // Raises "OpenJob export - no parameter set chosen!" when no entry answers the event and
  // "OpenJob export - the parameter set is not an OpenJob parameter entry!" for another object,
  // before anything is written.
  void WriteHeader() override;
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler* progress) override;
  // Adds the job XML; the central directory follows in finish.
  void WriteFooter(TProgressHandler* progress) override;
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

protected:
  void Complete() override;

private:
  std::unique_ptr<TNativeZIPWriter> Zip;
  const TOpenJobParamEntry* Entry = nullptr;
  std::unique_ptr<TXMLFile> Job;
  TXMLNode* Parts = nullptr;
  int32_t PartCounter = 1;
};
