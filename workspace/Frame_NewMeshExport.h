// The pages of the mesh export dialog: one frame per output format that shows the format's
// options, remembers them in the settings group "meshexport" and creates the export job of one
// output file. The dialog reaches the frames only through IMeshExportFrame.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TOpenJobParamEntry;
class TQGM_MeshExporter;

// Preset bits of a requested sub-format.
constexpr uint32_t MESHEXPORT_PRESET_BINARY = 1u << 0;
constexpr uint32_t MESHEXPORT_PRESET_TEXT = 1u << 1;
constexpr uint32_t MESHEXPORT_PRESET_COLOR = 1u << 2;

class IMeshExportFrame {
public:
  virtual ~IMeshExportFrame() = default;
  virtual void Translate() = 0;
  virtual int32_t GetWriterID() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual bool IsValid() const = 0;
  virtual void SetOnChange(std::function<void()> onChange) = 0;
  // Without dot.
  virtual std::string GetExtension() const = 0;
  // Opens a replacing stream on the file: the file that is there stays until the job's writer
  // finishes. The caller owns the job.
  virtual std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& fileName,
                                                            bool singleMesh) = 0;
  virtual void SaveSettings() = 0;
  virtual void ApplyPreset(uint32_t presetBits) = 0;
  // The dialog adds 4.
  virtual int32_t GetHeight() const = 0;
  virtual QWidget* GetWidget() = 0;
  // The dialog's page name ("stlframe", ...).
  virtual std::string GetPageName() const = 0;
};

// What every frame shares: the row of the format table and the writer it creates.
class TMeshExportFrame : public QWidget, public IMeshExportFrame {
public:
  struct TFormatRow {
    const char* PageName;
    int32_t WriterID;
    const char* DescriptionKey;
    const char* Extension;
    int32_t Height;
  };
  TMeshExportFrame(QWidget* owner, const TFormatRow& row);

  void Translate() override {}
  int32_t GetWriterID() const override { return Row.WriterID; }
  std::string GetDescription() const override;
  bool IsValid() const override { return true; }
  void SetOnChange(std::function<void()> onChange) override { OnChange = std::move(onChange); }
  std::string GetExtension() const override { return Row.Extension; }
  std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& fileName,
                                                    bool singleMesh) override;
  void SaveSettings() override {}
  void ApplyPreset(uint32_t) override {}
  int32_t GetHeight() const override { return Row.Height; }
  QWidget* GetWidget() override { return this; }
  std::string GetPageName() const override { return Row.PageName; }

protected:
  // The writer id whose class writes the file (a frame with several writers chooses).
  virtual int32_t GetCreatedWriterID() const { return Row.WriterID; }
  // Sets the writer's options; a failure frees the job.
  virtual void SetOptions(TQGM_MeshExporter&, const std::string& /*fileName*/) {}
  // Declares the keys with their defaults and reloads the group.
  static void DeclareSettings(const std::vector<std::pair<const char*, const char*>>& keys);
  QLabel* MakeLabel();
  QComboBox* MakeComboBox();
  QCheckBox* MakeCheckBox(int32_t column, int32_t row);

  TFormatRow Row;
  std::function<void()> OnChange;
};

class TSTLMeshExportFrame : public TMeshExportFrame {
public:
  explicit TSTLMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  void ApplyPreset(uint32_t presetBits) override;
  // 0 binary, 1 ASCII, 2 colour; -1 with no entry selected.
  int32_t GetSelectedMode() const;
  QLabel* Label_STLFormat;
  QComboBox* ComboBox_STLFormat;

protected:
  int32_t GetCreatedWriterID() const override;
};

class TAMFMeshExportFrame : public TMeshExportFrame {
public:
  explicit TAMFMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  QLabel* Label_Compression;
  QComboBox* ComboBox_Compression;

protected:
  void SetOptions(TQGM_MeshExporter& job, const std::string& fileName) override;
};

class TQCMMeshExportFrame : public TMeshExportFrame {
public:
  explicit TQCMMeshExportFrame(QWidget* owner);
};

class TGTSMeshExportFrame : public TMeshExportFrame {
public:
  explicit TGTSMeshExportFrame(QWidget* owner);
};

class TOBJMeshExportFrame : public TMeshExportFrame {
public:
  explicit TOBJMeshExportFrame(QWidget* owner);
};

class TX3DMeshExportFrame : public TMeshExportFrame {
public:
  explicit TX3DMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  void ApplyPreset(uint32_t presetBits) override;
  std::string GetExtension() const override;
  bool IsBinary() const;
  QLabel* Label_X3DFormat;
  QComboBox* ComboBox_X3DFormat;
  QCheckBox* CheckBox_ExportTextures;
  QCheckBox* CheckBox_ExportNodeNormals;
  QCheckBox* CheckBox_ExportNodeColors;
  QCheckBox* CheckBox_ExportFaceColors;

protected:
  int32_t GetCreatedWriterID() const override;
  void SetOptions(TQGM_MeshExporter& job, const std::string& fileName) override;
};

class TN3DSMeshExportFrame : public TMeshExportFrame {
public:
  explicit TN3DSMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  QLabel* Label_ExportTextures;
  QComboBox* ComboBox_ExportTextures;

protected:
  void SetOptions(TQGM_MeshExporter& job, const std::string& fileName) override;
};

class TVRMLMeshExportFrame : public TMeshExportFrame {
public:
  explicit TVRMLMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  QCheckBox* CheckBox_ExportTextures;
  QCheckBox* CheckBox_ExportNodeNormals;
  QCheckBox* CheckBox_ExportNodeColors;
  QCheckBox* CheckBox_ExportFaceColors;

protected:
  void SetOptions(TQGM_MeshExporter& job, const std::string& fileName) override;
};

class TPLYMeshExportFrame : public TMeshExportFrame {
public:
  explicit TPLYMeshExportFrame(QWidget* owner);
};

// OpenJob files name a machine, a parameter set and a material; this page edits them (kept in
// "meshexport" keys of their own) and hands them to the writer as the confirmed entry.
class TOpenJobMeshExportFrame : public TMeshExportFrame {
public:
  explicit TOpenJobMeshExportFrame(QWidget* owner);
  void Translate() override;
  void SaveSettings() override;
  int32_t GetHeight() const override;
  TOpenJobParamEntry GetEntry() const;
  QLabel* Labels[5];
  QLineEdit* Edits[5];
};

class TMFMeshExportFrame : public TMeshExportFrame {
public:
  explicit TMFMeshExportFrame(QWidget* owner);
};

// The eleven frames in the order the dialog adds them.
std::vector<std::unique_ptr<TMeshExportFrame>> CreateMeshExportFrames(QWidget* owner);

// Preset bits and page writer id of a requested writer id.
struct TMeshExportRequest {
  int32_t PageWriterID;
  uint32_t PresetBits;
};
TMeshExportRequest MeshExportRequestOf(int32_t writerID);

// The OpenJob entry last confirmed in the export dialog; nil before the first.
const TOpenJobParamEntry* GetConfirmedOpenJobParamEntry();
void SetConfirmedOpenJobParamEntry(const TOpenJobParamEntry& entry);
