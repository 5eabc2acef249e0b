// The export dialog of several parts.
#include "workspace/form_NewMeshExport.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "meshformats/QGM_ExportMeshSource.h"
#include "meshformats/QGM_MeshExporter.h"
#include "repair/QGM_DegenerationChecker.h"
#include "shell/MessageDialogs.h"
#include "workspace/FileNameList.h"
#include "workspace/Frame_NewMeshExport.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Exports several parts in one go, each into a file of its own, in a format chosen from a list.
// Each format has a frame with its settings; the frame's place in Frames is also its page number
// and its entry in the format box, and the methods depend on these three orders agreeing. A change
// of format or settings rebuilds the list of file names, and Export derives the names again in the
// same way. The parts are checked for degeneration once, in the constructor. Export stores the
// settings, makes one job for each part and then runs all jobs together.
const char* const Group = "meshexport";

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// One part as the only mesh of a job.
class TSinglePartSource : public IQGM_ExportMeshSource {
public:
  // Keeps a reference, not a copy: the part must outlive the job that holds this source. Here it
  // lies in the form's Parts, which stays unchanged while Export runs.
  explicit TSinglePartSource(const TNewMeshExportPart& part) : Part(part) {}
  int32_t GetExportMeshCount() const override { return 1; }
  TQGM_VirtualMesh& GetExportMesh(int32_t) const override {
    // A part without a mesh is reported only when an exporter asks for it, not when the job is
    // made.
    if (Part.Mesh == nullptr) throw EKorvane("mesh not available");
    return *Part.Mesh;
  }
  const TMMatrix& GetExportMatrix(int32_t) const override { return Part.Matrix; }

private:
  const TNewMeshExportPart& Part;
};

}  // namespace

// Takes over the parts and preselects the format that belongs to writerID. The controls are made
// before the frames, because a frame's change callback uses the format box and the file list.
TNewMeshExportForm::TNewMeshExportForm(std::vector<TNewMeshExportPart> parts, int32_t writerID,
                                       QWidget* parent)
    : QDialog(parent), Parts(std::move(parts)) {
  TConfigHandler& config = ConfigHandler();
  config.RegisterDefault(Group, "degenerationtolerance", "0.001");
  config.RegisterDefault(Group, "exportfolder", "");
  config.LoadGroupByName(Group);

  setWindowTitle(Tr("DEFAULT_MESHEXPORTFORM_CAPTION"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(Tr("DEFAULT_MESHEXPORTFORM_FORMAT"), this), 0, 0);
  ComboBox_Format = new QComboBox(this);
  ComboBox_Format->setEditable(false);
  layout->addWidget(ComboBox_Format, 0, 1, 1, 2);
  Pages = new QStackedWidget(this);
  layout->addWidget(Pages, 1, 0, 1, 3);
  layout->addWidget(new QLabel(Tr("DEFAULT_MESHEXPORTFORM_FOLDER"), this), 2, 0);
  Edit_Folder = new QLineEdit(this);
  layout->addWidget(Edit_Folder, 2, 1);
  Button_Folder = new QPushButton("...", this);
  Button_Folder->setFixedWidth(32);
  layout->addWidget(Button_Folder, 2, 2);
  layout->addWidget(new QLabel(Tr("DEFAULT_MESHEXPORTFORM_FILES"), this), 3, 0, Qt::AlignTop);
  ListBox_Files = new QListWidget(this);
  layout->addWidget(ListBox_Files, 3, 1, 1, 2);
  Label_Warning = new QLabel(this);
  Label_Warning->setWordWrap(true);
  layout->addWidget(Label_Warning, 4, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  Button_Export = new QPushButton(Tr("DEFAULT_MESHEXPORTFORM_EXPORT"), this);
  // Return in the folder field confirms the dialog as Export does.
  Button_Export->setDefault(true);
  Button_Cancel = new QPushButton(Tr("GENERAL_CANCEL"), this);
  buttons->addWidget(Button_Export);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons, 5, 0, 1, 3);

  // The frames start without a parent; each gets its panel in the loop below.
  Frames = CreateMeshExportFrames(nullptr);
  const TMeshExportRequest request = MeshExportRequestOf(writerID);
  // Stays 0, the first format, if no frame has the requested writer.
  int32_t selected = 0;
  for (size_t i = 0; i < Frames.size(); ++i) {
    TMeshExportFrame* frame = Frames[i].get();
    // The panel owns the frame's widget from here; the list keeps the interface.
    auto* panel = new QWidget;
    panel->setObjectName(QString::fromStdString(frame->GetPageName()));
    panel->setMinimumSize(490, frame->GetHeight() + 4);
    frame->setParent(panel);
    frame->setGeometry(0, 0, 490, frame->GetHeight());
    // Page and format entry are added in the same pass for every frame, which keeps their indices
    // equal to i.
    Pages->addWidget(panel);
    frame->Translate();
    ComboBox_Format->addItem(QString::fromStdString(frame->GetDescription()));
    frame->SetOnChange([this] { RefreshNames(); });
    // Only the frame of the requested writer gets the preset bits; the others get 0.
    frame->ApplyPreset(request.PageWriterID == frame->GetWriterID() ? request.PresetBits : 0);
    if (frame->GetWriterID() == request.PageWriterID) selected = static_cast<int32_t>(i);
  }
  // Set before the signal is connected, so the handler does not run yet; the names are filled in
  // once at the end of the constructor.
  ComboBox_Format->setCurrentIndex(selected);
  Pages->setCurrentIndex(selected);
  connect(ComboBox_Format, &QComboBox::currentIndexChanged, this, [this](int index) {
    Pages->setCurrentIndex(index);
    RefreshNames();
  });

  std::string folder = config.GetString(Group, "exportfolder");
  if (folder.empty()) folder = QDir::homePath().toStdString();
  Edit_Folder->setText(QString::fromStdString(folder));
  connect(Button_Folder, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), Edit_Folder->text());
    // A cancelled folder dialog returns an empty text, which leaves the field as it was.
    if (!chosen.isEmpty()) Edit_Folder->setText(chosen);
  });
  connect(Button_Export, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  CheckDegeneration();
  RefreshNames();
  resize(560, 420);
}

// This body runs before the members and the QDialog base are destroyed. After release() the
// pointers in Frames delete nothing, and each panel deletes its frame as a child widget.
TNewMeshExportForm::~TNewMeshExportForm() {
  // The frames' widgets belong to the pages; release them before the pages go.
  for (auto& frame : Frames) frame.release();
}

// Returns null if the box has no current entry (index -1) or the index lies outside Frames;
// callers must test for it.
TMeshExportFrame* TNewMeshExportForm::GetCurrentFrame() const {
  const int32_t index = ComboBox_Format->currentIndex();
  if (index < 0 || index >= static_cast<int32_t>(Frames.size())) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

TMeshExportFrame* TNewMeshExportForm::FindFrame(int32_t writerID) const {
  for (const auto& frame : Frames)
    if (frame->GetWriterID() == writerID) return frame.get();
  return nullptr;
}

// Gives one name for each part, in the order of Parts, so that names[i] belongs to Parts[i]. The
// name list is new on each call, so names given out earlier do not count as taken. The extension
// is added before the name is made unique: the whole file name has to differ, not just the part's
// name.
std::vector<std::string> TNewMeshExportForm::GetOutputNames() const {
  TFileNameList list(StringResources().GetString("DEFAULT_MESHEXPORTFORM_NONAME"));
  const TMeshExportFrame* frame = GetCurrentFrame();
  const std::string extension = frame != nullptr ? "." + frame->GetExtension() : std::string();
  std::vector<std::string> names;
  for (const TNewMeshExportPart& part : Parts) names.push_back(list.GetUniqueName(part.Name + extension));
  return names;
}

std::string TNewMeshExportForm::GetFolder() const { return Edit_Folder->text().toStdString(); }

void TNewMeshExportForm::SetFolder(const std::string& folder) {
  Edit_Folder->setText(QString::fromStdString(folder));
}

void TNewMeshExportForm::RefreshNames() {
  ListBox_Files->clear();
  for (const std::string& name : GetOutputNames()) ListBox_Files->addItem(QString::fromStdString(name));
}

// Looks for faces and edges that degenerate under the configured tolerance and sets the warning.
// Parts without a mesh are passed over here.
void TNewMeshExportForm::CheckDegeneration() {
  TQGM_DegenerationChecker checker(ConfigHandler().GetFloat(Group, "degenerationtolerance"));
  try {
    // Every part goes into a file of its own: vertices are only shared within a part.
    for (const TNewMeshExportPart& part : Parts) {
      if (part.Mesh == nullptr) continue;
      checker.Reset();
      checker.AddMesh(*part.Mesh, &part.Matrix);
    }
  } catch (const std::exception&) {
    // A part too large for the grid cannot be judged; the counts so far stand.
  }
  // Read after the catch, so an exception in the loop still leaves counts to show.
  DegenerateFaces = checker.GetDegenerateFaceCount();
  OverusedEdges = checker.GetOverusedEdgeCount();
  Label_Warning->setText(ShowsDegenerationWarning()
                             ? QString::fromStdString(FormatTranslation(
                                   "DEFAULT_MESHEXPORTFORM_DEGENERATIONWARNING",
                                   {std::to_string(DegenerateFaces), std::to_string(OverusedEdges)}))
                             : QString());
  Label_Warning->setVisible(ShowsDegenerationWarning());
}

void TNewMeshExportForm::Export(TProgressHandler* progress) {
  TMeshExportFrame* frame = GetCurrentFrame();
  if (frame == nullptr || !frame->IsValid()) return;
  frame->SaveSettings();
  std::string folder = GetFolder();
  // Stored before the slash is added, so the setting keeps the folder as it was entered.
  ConfigHandler().SetString(Group, "exportfolder", folder, false);
  ConfigHandler().SaveGroupByName(Group);
  // "/tmp/out" and "a.stl" must join to "/tmp/out/a.stl". An empty folder gets no slash, which
  // would turn the names into paths at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::vector<std::string> names = GetOutputNames();
  TQGM_MeshExporterList jobs;
  // All jobs are built before the first one runs, so an exception while building them leaves
  // nothing exported.
  for (size_t i = 0; i < Parts.size(); ++i) {
    std::unique_ptr<TQGM_MeshExporter> job = frame->CreateExporter(folder + names[i], true);
    job->Meshes = std::make_unique<TSinglePartSource>(Parts[i]);
    jobs.Add(std::move(job));
  }
  jobs.ExportAll(progress);
}

// accept() stands behind Export inside the try: an exception skips it, and the dialog stays open
// after the message so that the user can change something and try again.
void TNewMeshExportForm::ExportClick() {
  try {
    Export(nullptr);
    accept();
  } catch (const std::exception& e) {
    ShowMessageDialog(e.what(), mtError, mbOK);
  }
}
