// The per-format pages of the mesh export dialog.
#include "workspace/Frame_NewMeshExport.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "meshformats/QGM_MeshExporter.h"
#include "meshformats/QGM_MeshWriter_3DS.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter_OpenJob.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/QGM_MeshWriter_X3D.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>

namespace {

// Provides the option pages of the mesh export dialog, one per file format, and turns the chosen
// page into an exporter that is ready to run. A page first declares its settings, then builds its
// controls and fills them from the configuration. When the export is created, the page names the
// writer that fits its current choice and copies the state of its controls into that writer, so
// unsaved choices count too. Saving is a separate step that stores the controls in the shared
// settings group. For OpenJob, saving also sets the confirmed parameter entry, which is kept for
// the whole program.
const char* const Group = "meshexport";

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

bool SettingTrue(const char* key) { return ConfigHandler().GetBool(Group, key); }

// Sets one value in the group. The pages store all their values first and then call SaveGroup
// once.
void StoreBool(const char* key, bool value) { ConfigHandler().SetBool(Group, key, value, false); }

void SaveGroup() { ConfigHandler().SaveGroupByName(Group); }

// Output file name without folder and extension.
std::string BareName(const std::string& fileName) {
  // Drops the folder and the last extension alone: "out/part.v2.wrl" gives "part.v2". An empty
  // name gives an empty result, which the VRML page checks for.
  return std::filesystem::path(fileName).stem().string();
}

// Ties together the setting's key, the label's text key and the entry's member, so that one loop
// can serve all the OpenJob fields.
struct TOpenJobField {
  const char* Key;
  const char* LabelKey;
  std::string TOpenJobParamEntry::*Field;
};
// The position in this table is also the index into the page's labels and edits. The loops and
// GetHeight count to 5 on their own, so a new field means changing them as well.
const TOpenJobField OpenJobFields[5] = {
    {"openjob_machineid", "DEFAULT_MESHEXPORTFORM_OPENJOB_MACHINEID", &TOpenJobParamEntry::MachineID},
    {"openjob_paramsetname", "DEFAULT_MESHEXPORTFORM_OPENJOB_PARAMSETNAME",
     &TOpenJobParamEntry::ParamSetName},
    {"openjob_materialname", "DEFAULT_MESHEXPORTFORM_OPENJOB_MATERIALNAME",
     &TOpenJobParamEntry::MaterialName},
    {"openjob_materialthickness", "DEFAULT_MESHEXPORTFORM_OPENJOB_MATERIALTHICKNESS",
     &TOpenJobParamEntry::MaterialThickness},
    {"openjob_paramsetversion", "DEFAULT_MESHEXPORTFORM_OPENJOB_PARAMSETVERSION",
     &TOpenJobParamEntry::ParamSetVersion},
};

// Holds the program-wide entry, created empty on the first call. Returning a reference lets the
// setter replace it and the getter look at it.
std::unique_ptr<TOpenJobParamEntry>& ConfirmedOpenJobEntry() {
  static std::unique_ptr<TOpenJobParamEntry> entry;
  return entry;
}

}  // namespace

TMeshExportFrame::TMeshExportFrame(QWidget* owner, const TFormatRow& row)
    : QWidget(owner), Row(row) {
  resize(490, row.Height);
}

std::string TMeshExportFrame::GetDescription() const {
  return StringResources().GetString(Row.DescriptionKey);
}

// Builds the export job for the page's current choice, and the caller owns it. The writer is
// looked up through GetCreatedWriterID, so an STL page set to colour gets a different writer than
// one set to binary. The options are applied before the job is handed out; an ID that is not
// registered throws instead of returning null.
std::unique_ptr<TQGM_MeshExporter> TMeshExportFrame::CreateExporter(const std::string& fileName,
                                                                    bool singleMesh) {
  const TQGM_MeshWriterClass* writerClass =
      MeshWriterRegistry().FindByWriterID(GetCreatedWriterID());
  if (writerClass == nullptr) throw EKorvane("unknown export type!");
  std::unique_ptr<TQGM_MeshExporter> job =
      TQGM_MeshExporter::CreateForFile(*writerClass, fileName, singleMesh);
  SetOptions(*job, fileName);
  return job;
}

// Registers the defaults and then loads the group. Pages call this before they fill their
// controls, because filling reads these keys.
void TMeshExportFrame::DeclareSettings(
    const std::vector<std::pair<const char*, const char*>>& keys) {
  TConfigHandler& config = ConfigHandler();
  for (const auto& [key, value] : keys) config.RegisterDefault(Group, key, value);
  config.LoadGroupByName(Group);
}

// The label is 20 high and starts 4 down, which sets its lower edge level with that of the 24 high
// box beside it.
QLabel* TMeshExportFrame::MakeLabel() {
  auto* label = new QLabel(this);
  label->setGeometry(0, 4, 100, 20);
  return label;
}

// Starts right of the label and ends at 104 + 378 = 482, inside the page width of 490. It is not
// editable, so the choice can be handled as an index.
QComboBox* TMeshExportFrame::MakeComboBox() {
  auto* box = new QComboBox(this);
  box->setEditable(false);
  box->setGeometry(104, 0, 378, 24);
  return box;
}

// Places a box on a grid of two columns and rows 20 high. Column 1, row 2 starts at x 256 and y 40
// and ends at y 60, the height given for the X3D page.
QCheckBox* TMeshExportFrame::MakeCheckBox(int32_t column, int32_t row) {
  auto* box = new QCheckBox(this);
  box->setGeometry(column == 0 ? 104 : 256, row * 20, 150, 20);
  return box;
}

// --- STL -------------------------------------------------------------------------------------

TSTLMeshExportFrame::TSTLMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"stlframe", 1, "MENU_DEFAULT_EXPORTDESCRIPTION_STL", "stl", 28}) {
  // The stored mode is not the list index: mode 0 is binary, 1 is ASCII and 2 is colour, so the
  // default is binary.
  DeclareSettings({{"stl_savemode", "0"}});
  Label_STLFormat = MakeLabel();
  ComboBox_STLFormat = MakeComboBox();
  // Virtual calls do not reach further derived classes during construction; the qualified name
  // says plainly which version runs.
  TSTLMeshExportFrame::Translate();
}

// Rebuilds the list in the current language. Clearing it loses the selection, which is then taken
// from the stored mode, so a choice not yet saved is dropped.
void TSTLMeshExportFrame::Translate() {
  Label_STLFormat->setText(Tr("DEFAULT_MESHEXPORTFORM_STLFORMAT"));
  ComboBox_STLFormat->clear();
  ComboBox_STLFormat->addItem(Tr("DEFAULT_MESHEXPORTFORM_STLFORMAT_ASCII"));
  ComboBox_STLFormat->addItem(Tr("DEFAULT_MESHEXPORTFORM_STLFORMAT_BINARY"));
  ComboBox_STLFormat->addItem(Tr("DEFAULT_MESHEXPORTFORM_STLFORMAT_COLOR"));
  const int32_t mode = ConfigHandler().GetInt(Group, "stl_savemode");
  // Turns the stored mode into the list index: 0 selects entry 1, 2 selects entry 2, and any other
  // value falls back to entry 0, ASCII.
  ComboBox_STLFormat->setCurrentIndex(mode == 0 ? 1 : mode == 2 ? 2 : 0);
}

// The reverse of the mapping in Translate, from list index to stored mode. With nothing selected
// it gives -1, which SaveSettings refuses to store.
int32_t TSTLMeshExportFrame::GetSelectedMode() const {
  switch (ComboBox_STLFormat->currentIndex()) {
    case -1: return -1;
    case 1: return 0;
    case 2: return 2;
    default: return 1;
  }
}

// Each STL variant has its own writer: binary is 1, colour is 15 and ASCII is 11. Having no
// selection also ends at 11. MeshExportRequestOf maps these IDs back and must be kept in step.
int32_t TSTLMeshExportFrame::GetCreatedWriterID() const {
  switch (GetSelectedMode()) {
    case 0: return 1;
    case 2: return 15;
    default: return 11;
  }
}

void TSTLMeshExportFrame::SaveSettings() {
  const int32_t mode = GetSelectedMode();
  // Nothing is selected, so the remembered mode is kept.
  if (mode < 0) return;
  ConfigHandler().SetInt(Group, "stl_savemode", mode, false);
  SaveGroup();
}

// Selects the requested variant and stores it at once, so it becomes the remembered one. Without
// any of the three bits the current selection is simply stored again.
void TSTLMeshExportFrame::ApplyPreset(uint32_t presetBits) {
  // The last set bit wins.
  if (presetBits & MESHEXPORT_PRESET_BINARY) ComboBox_STLFormat->setCurrentIndex(1);
  if (presetBits & MESHEXPORT_PRESET_TEXT) ComboBox_STLFormat->setCurrentIndex(0);
  if (presetBits & MESHEXPORT_PRESET_COLOR) ComboBox_STLFormat->setCurrentIndex(2);
  SaveSettings();
}

// --- AMF -------------------------------------------------------------------------------------

TAMFMeshExportFrame::TAMFMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner,
                       {"amfframe", 5, "MENU_DEFAULT_EXPORTDESCRIPTION_AMF", "amf", 28}) {
  DeclareSettings({{"amf_savecompressed", "1"}});
  Label_Compression = MakeLabel();
  ComboBox_Compression = MakeComboBox();
  TAMFMeshExportFrame::Translate();
}

// Refills the list and selects the stored value again. Entry 1 must remain the compressed one,
// since SaveSettings and SetOptions both test for index 1.
void TAMFMeshExportFrame::Translate() {
  Label_Compression->setText(Tr("DEFAULT_MESHEXPORTFORM_USECOMPRESSION"));
  ComboBox_Compression->clear();
  ComboBox_Compression->addItem(Tr("DEFAULT_MESHEXPORTFORM_NOCOMPRESSION"));
  ComboBox_Compression->addItem(Tr("DEFAULT_MESHEXPORTFORM_COMPRESSION"));
  ComboBox_Compression->setCurrentIndex(SettingTrue("amf_savecompressed") ? 1 : 0);
}

void TAMFMeshExportFrame::SaveSettings() {
  StoreBool("amf_savecompressed", ComboBox_Compression->currentIndex() == 1);
  SaveGroup();
}

// Reads the box rather than the stored setting, so the export follows what is on screen. A job
// whose writer is of another type is left as it is.
void TAMFMeshExportFrame::SetOptions(TQGM_MeshExporter& job, const std::string&) {
  if (auto* writer = dynamic_cast<TQGM_MeshWriter_AMF*>(job.Writer.get()))
    writer->Compress = ComboBox_Compression->currentIndex() == 1;
}

// --- Formats without options -----------------------------------------------------------------

TQCMMeshExportFrame::TQCMMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"qcmframe", 8, "MENU_DEFAULT_EXPORTDESCRIPTION_QCM", "qcm", 4}) {}

// Like the other pages in this section it adds no controls and declares no settings; the row of
// format data passed to the base class is all it needs.
TGTSMeshExportFrame::TGTSMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"gtsframe", 2, "MENU_DEFAULT_EXPORTDESCRIPTION_GTS", "gts", 4}) {}

TOBJMeshExportFrame::TOBJMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"objframe", 3, "MENU_DEFAULT_EXPORTDESCRIPTION_OBJ", "obj", 4}) {}

TPLYMeshExportFrame::TPLYMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"plyframe", 9, "MENU_DEFAULT_EXPORTDESCRIPTION_PLY", "ply", 4}) {}

TMFMeshExportFrame::TMFMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"mfframe", 13, "MENU_DEFAULT_EXPORTDESCRIPTION_3MF", "3mf", 28}) {}

// --- X3D -------------------------------------------------------------------------------------

TX3DMeshExportFrame::TX3DMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"x3dframe", 4, "MENU_DEFAULT_EXPORTDESCRIPTION_X3D", "x3d", 60}) {
  // All five settings start switched on, so a first export is binary and includes textures,
  // normals and both kinds of colours.
  DeclareSettings({{"x3d_savebinary", "1"},
                   {"x3d_exporttextures", "1"},
                   {"x3d_exportnodenormals", "1"},
                   {"x3d_exportnodecolors", "1"},
                   {"x3d_exportfacecolors", "1"}});
  Label_X3DFormat = MakeLabel();
  ComboBox_X3DFormat = MakeComboBox();
  // Row 0 belongs to the format box, so the check boxes take rows 1 and 2.
  CheckBox_ExportTextures = MakeCheckBox(0, 1);
  CheckBox_ExportNodeNormals = MakeCheckBox(1, 1);
  CheckBox_ExportNodeColors = MakeCheckBox(0, 2);
  CheckBox_ExportFaceColors = MakeCheckBox(1, 2);
  TX3DMeshExportFrame::Translate();
  // The sub-format changes the file extension, and this lets the page's user react to it. OnChange
  // is tested when the signal arrives, so it may be set after construction or left empty.
  connect(ComboBox_X3DFormat, &QComboBox::currentIndexChanged, this, [this](int) {
    if (OnChange) OnChange();
  });
}

void TX3DMeshExportFrame::Translate() {
  // Clearing and refilling the list would send index changes and call OnChange while the list is
  // half built. The blocker holds them back until the function returns, so the final selection
  // made here is not reported either.
  const QSignalBlocker blocker(ComboBox_X3DFormat);
  Label_X3DFormat->setText(Tr("DEFAULT_MESHEXPORTFORM_X3DFORMAT"));
  ComboBox_X3DFormat->clear();
  ComboBox_X3DFormat->addItem(Tr("DEFAULT_MESHEXPORTFORM_X3DFORMAT_ASCII"));
  ComboBox_X3DFormat->addItem(Tr("DEFAULT_MESHEXPORTFORM_X3DFORMAT_BINARY"));
  ComboBox_X3DFormat->setCurrentIndex(SettingTrue("x3d_savebinary") ? 1 : 0);
  CheckBox_ExportTextures->setText(Tr("DEFAULT_MESHEXPORTFORM_X3DEXPORTTEXTURES"));
  CheckBox_ExportNodeNormals->setText(Tr("DEFAULT_MESHEXPORTFORM_X3DEXPORTNODENORMALS"));
  CheckBox_ExportNodeColors->setText(Tr("DEFAULT_MESHEXPORTFORM_X3DEXPORTNODECOLORS"));
  CheckBox_ExportFaceColors->setText(Tr("DEFAULT_MESHEXPORTFORM_X3DEXPORTFACECOLORS"));
  // The check boxes also go back to their stored values, so a change of language discards ticks
  // that were not saved.
  CheckBox_ExportTextures->setChecked(SettingTrue("x3d_exporttextures"));
  CheckBox_ExportNodeNormals->setChecked(SettingTrue("x3d_exportnodenormals"));
  CheckBox_ExportNodeColors->setChecked(SettingTrue("x3d_exportnodecolors"));
  CheckBox_ExportFaceColors->setChecked(SettingTrue("x3d_exportfacecolors"));
}

bool TX3DMeshExportFrame::IsBinary() const { return ComboBox_X3DFormat->currentIndex() == 1; }

// Extension and writer both depend on IsBinary and so change together: binary gives "x3db" with
// writer 10, text gives "x3d" with writer 4.
std::string TX3DMeshExportFrame::GetExtension() const { return IsBinary() ? "x3db" : "x3d"; }

int32_t TX3DMeshExportFrame::GetCreatedWriterID() const { return IsBinary() ? 10 : 4; }

// Stores the five choices as they stand on screen and then saves the group once.
void TX3DMeshExportFrame::SaveSettings() {
  StoreBool("x3d_savebinary", IsBinary());
  StoreBool("x3d_exporttextures", CheckBox_ExportTextures->isChecked());
  StoreBool("x3d_exportnodenormals", CheckBox_ExportNodeNormals->isChecked());
  StoreBool("x3d_exportnodecolors", CheckBox_ExportNodeColors->isChecked());
  StoreBool("x3d_exportfacecolors", CheckBox_ExportFaceColors->isChecked());
  SaveGroup();
}

// Signals are not blocked here, so a change of entry calls OnChange and the extension can follow.
// The colour bit has no effect on this page, and text wins if both other bits are set.
void TX3DMeshExportFrame::ApplyPreset(uint32_t presetBits) {
  // Only selects: a requested sub-format does not become the remembered one.
  if (presetBits & MESHEXPORT_PRESET_BINARY) ComboBox_X3DFormat->setCurrentIndex(1);
  if (presetBits & MESHEXPORT_PRESET_TEXT) ComboBox_X3DFormat->setCurrentIndex(0);
}

// Copies the four content options into the writer. Text or binary is not among them, because that
// was settled by the choice of writer.
void TX3DMeshExportFrame::SetOptions(TQGM_MeshExporter& job, const std::string&) {
  if (auto* writer = dynamic_cast<TQGM_MeshWriter_X3D*>(job.Writer.get())) {
    writer->ExportNodeColours = CheckBox_ExportNodeColors->isChecked();
    writer->ExportFaceColours = CheckBox_ExportFaceColors->isChecked();
    writer->ExportTextures = CheckBox_ExportTextures->isChecked();
    writer->ExportNodeNormals = CheckBox_ExportNodeNormals->isChecked();
  }
}

// --- 3DS -------------------------------------------------------------------------------------

TN3DSMeshExportFrame::TN3DSMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner,
                       {"n3dsframe", 6, "MENU_DEFAULT_EXPORTDESCRIPTION_3DS", "3ds", 28}) {
  DeclareSettings({{"3ds_exporttextures", "1"}});
  Label_ExportTextures = MakeLabel();
  ComboBox_ExportTextures = MakeComboBox();
  TN3DSMeshExportFrame::Translate();
}

// Refills the No and Yes entries in that order and selects the stored value. Saving and exporting
// both take index 1 as Yes.
void TN3DSMeshExportFrame::Translate() {
  Label_ExportTextures->setText(Tr("DEFAULT_MESHEXPORTFORM_EXPORTTEXTURES"));
  ComboBox_ExportTextures->clear();
  ComboBox_ExportTextures->addItem(Tr("GENERAL_NO"));
  ComboBox_ExportTextures->addItem(Tr("GENERAL_YES"));
  ComboBox_ExportTextures->setCurrentIndex(SettingTrue("3ds_exporttextures") ? 1 : 0);
}

void TN3DSMeshExportFrame::SaveSettings() {
  StoreBool("3ds_exporttextures", ComboBox_ExportTextures->currentIndex() == 1);
  SaveGroup();
}

void TN3DSMeshExportFrame::SetOptions(TQGM_MeshExporter& job, const std::string&) {
  if (auto* writer = dynamic_cast<TQGM_MeshWriter_3DS*>(job.Writer.get()))
    writer->SetExportTextures(ComboBox_ExportTextures->currentIndex() == 1);
}

// --- VRML ------------------------------------------------------------------------------------

TVRMLMeshExportFrame::TVRMLMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner,
                       {"vrmlframe", 7, "MENU_DEFAULT_EXPORTDESCRIPTION_VRML", "wrl", 60}) {
  DeclareSettings({{"vrml_exporttextures", "1"},
                   {"vrml_exportnodenormals", "1"},
                   {"vrml_exportnodecolors", "1"},
                   {"vrml_exportfacecolors", "1"}});
  // There is no format box on this page, so the check boxes begin at row 0.
  CheckBox_ExportTextures = MakeCheckBox(0, 0);
  CheckBox_ExportNodeNormals = MakeCheckBox(1, 0);
  CheckBox_ExportNodeColors = MakeCheckBox(0, 1);
  CheckBox_ExportFaceColors = MakeCheckBox(1, 1);
  TVRMLMeshExportFrame::Translate();
  // The stored values are read here and not in Translate, unlike on the X3D page. Changing the
  // language therefore keeps ticks that have not been saved.
  CheckBox_ExportTextures->setChecked(SettingTrue("vrml_exporttextures"));
  CheckBox_ExportNodeNormals->setChecked(SettingTrue("vrml_exportnodenormals"));
  CheckBox_ExportNodeColors->setChecked(SettingTrue("vrml_exportnodecolors"));
  CheckBox_ExportFaceColors->setChecked(SettingTrue("vrml_exportfacecolors"));
}

void TVRMLMeshExportFrame::Translate() {
  CheckBox_ExportTextures->setText(Tr("DEFAULT_MESHEXPORTFORM_VRMLEXPORTTEXTURES"));
  CheckBox_ExportNodeNormals->setText(Tr("DEFAULT_MESHEXPORTFORM_VRMLEXPORTNODENORMALS"));
  CheckBox_ExportNodeColors->setText(Tr("DEFAULT_MESHEXPORTFORM_VRMLEXPORTNODECOLORS"));
  CheckBox_ExportFaceColors->setText(Tr("DEFAULT_MESHEXPORTFORM_VRMLEXPORTFACECOLORS"));
}

void TVRMLMeshExportFrame::SaveSettings() {
  StoreBool("vrml_exporttextures", CheckBox_ExportTextures->isChecked());
  StoreBool("vrml_exportnodenormals", CheckBox_ExportNodeNormals->isChecked());
  StoreBool("vrml_exportnodecolors", CheckBox_ExportNodeColors->isChecked());
  StoreBool("vrml_exportfacecolors", CheckBox_ExportFaceColors->isChecked());
  SaveGroup();
}

// Passes the check boxes to the writer and derives the texture prefix from the output file. It is
// the one page here that uses the file name.
void TVRMLMeshExportFrame::SetOptions(TQGM_MeshExporter& job, const std::string& fileName) {
  auto* writer = dynamic_cast<TQGM_MeshWriter_VRML*>(job.Writer.get());
  if (writer == nullptr) return;
  const std::string bare = BareName(fileName);
  // The prefix puts the model's name into the texture names: "out/part.wrl" gives "part_". With no
  // usable name the writer keeps the prefix it already has.
  if (!bare.empty()) writer->TextureNamePrefix = bare + "_";
  writer->ExportNodeColors = CheckBox_ExportNodeColors->isChecked();
  writer->ExportFaceColors = CheckBox_ExportFaceColors->isChecked();
  writer->ExportTextures = CheckBox_ExportTextures->isChecked();
  writer->ExportNodeNormals = CheckBox_ExportNodeNormals->isChecked();
}

// --- OpenJob ---------------------------------------------------------------------------------

TOpenJobMeshExportFrame::TOpenJobMeshExportFrame(QWidget* owner)
    : TMeshExportFrame(owner, {"openjobframe", 18, "MENU_DEFAULT_EXPORTDESCRIPTION_OPENJOB",
                               "openjz", 4}) {
  // The list of keys is built from the field table, so the declared settings cannot drift from the
  // fields shown.
  std::vector<std::pair<const char*, const char*>> keys;
  for (const TOpenJobField& field : OpenJobFields) keys.emplace_back(field.Key, "");
  DeclareSettings(keys);
  // Rows are 26 apart, a 24 high edit and a gap of 2. The last edit runs from y 104 to 128, within
  // the 130 that GetHeight reports.
  for (int32_t i = 0; i < 5; ++i) {
    Labels[i] = new QLabel(this);
    Labels[i]->setGeometry(0, 4 + 26 * i, 100, 20);
    Edits[i] = new QLineEdit(this);
    Edits[i]->setGeometry(104, 26 * i, 378, 24);
    Edits[i]->setText(
        QString::fromStdString(ConfigHandler().GetString(Group, OpenJobFields[i].Key)));
  }
  TOpenJobMeshExportFrame::Translate();
}

// Changes the labels alone; text typed into the edits survives a change of language.
void TOpenJobMeshExportFrame::Translate() {
  for (int32_t i = 0; i < 5; ++i) Labels[i]->setText(Tr(OpenJobFields[i].LabelKey));
}

// Stands in for the height of 4 in the format row, which would not hold the five rows: 26 * 5 =
// 130.
int32_t TOpenJobMeshExportFrame::GetHeight() const { return 26 * 5; }

// Collects the typed texts into an entry through the member pointers of the table. The texts are
// taken as typed, without checking or trimming.
TOpenJobParamEntry TOpenJobMeshExportFrame::GetEntry() const {
  TOpenJobParamEntry entry;
  for (int32_t i = 0; i < 5; ++i) entry.*(OpenJobFields[i].Field) = Edits[i]->text().toStdString();
  return entry;
}

// Besides storing the five texts it replaces the confirmed entry, so it must run before the writer
// asks for that entry; otherwise the writer would find the previous one, or none.
void TOpenJobMeshExportFrame::SaveSettings() {
  for (int32_t i = 0; i < 5; ++i)
    ConfigHandler().SetString(Group, OpenJobFields[i].Key, Edits[i]->text().toStdString(), false);
  SaveGroup();
  // Saving happens as the user confirms the export: the writer asks for this entry.
  SetConfirmedOpenJobParamEntry(GetEntry());
}

// ---------------------------------------------------------------------------------------------

std::vector<std::unique_ptr<TMeshExportFrame>> CreateMeshExportFrames(QWidget* owner) {
  // The vector owns the pages, but they are also Qt children of the owner. The vector has to go
  // first: a page deleted on its own leaves its parent cleanly, while an owner that is destroyed
  // earlier deletes the pages and leaves the vector with dangling pointers.
  std::vector<std::unique_ptr<TMeshExportFrame>> frames;
  frames.push_back(std::make_unique<TSTLMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TAMFMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TQCMMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TGTSMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TOBJMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TX3DMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TN3DSMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TVRMLMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TPLYMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TOpenJobMeshExportFrame>(owner));
  frames.push_back(std::make_unique<TMFMeshExportFrame>(owner));
  return frames;
}

// Splits a writer ID into the page's format and the preset that selects the variant. ID 15 becomes
// format 1 with the colour bit; the STL page then selects entry 2, which leads back to writer 15.
// IDs without variants pass through with no preset bits.
TMeshExportRequest MeshExportRequestOf(int32_t writerID) {
  switch (writerID) {
    case 1: return {1, MESHEXPORT_PRESET_BINARY};
    case 11: return {1, MESHEXPORT_PRESET_TEXT};
    case 15: return {1, MESHEXPORT_PRESET_COLOR};
    case 4: return {4, MESHEXPORT_PRESET_TEXT};
    case 10: return {4, MESHEXPORT_PRESET_BINARY};
    default: return {writerID, 0};
  }
}

// Null until an entry has been confirmed. The pointer is borrowed and goes stale with the next
// call of the setter, so it should not be kept.
const TOpenJobParamEntry* GetConfirmedOpenJobParamEntry() { return ConfirmedOpenJobEntry().get(); }

// Stores its own copy, so the caller's entry may be temporary. The copy is made before the old
// entry is freed, which means that even the currently stored entry can be passed in.
void SetConfirmedOpenJobParamEntry(const TOpenJobParamEntry& entry) {
  ConfirmedOpenJobEntry() = std::make_unique<TOpenJobParamEntry>(entry);
}
