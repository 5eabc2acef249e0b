// The export check of one mesh.
#include "workspace/form_SingleMeshExportCheck.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "shell/ModuleIconList.h"
#include "shell/NumberEntry.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

// Shows how many faces and edges of a mesh would suffer in an export and lets the user repair the
// mesh before the file is written. The caller hands the mesh over, sets both counts, runs the
// dialog and then takes the mesh back. The two counts are the shared state: message and icon both
// follow from them, and a repair replaces the mesh and feeds new counts through the same setters.
// The dialog writes no mesh file itself; it only ends accepted or rejected.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// The stored value is independent of the display unit; the constructor divides it by the unit
// factor for the edit field. RepairClick writes the same key, so the last tolerance used comes
// back in the next dialog.
float StoredTolerance() {
  return ConfigHandler().GetFloatDefault("meshrepair", "defaultdegeneratedfacestolerance", 0.002f);
}

// A picture that does not load leaves the icon out.
std::unique_ptr<TPNGWrapper> LoadIcon(const char* name) {
  try {
    return TPNGWrapper::CreateFromResource(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

TExportIssuesIcon::TExportIssuesIcon(const TSingleMeshExportCheckForm* form) : Form(form) {
  setMinimumSize(32, 32);
}

// The icon is asked for at each paint, so this widget keeps no copy of the state and needs only a
// repaint after the counts change.
void TExportIssuesIcon::paintEvent(QPaintEvent*) {
  const TPNGWrapper* icon = Form->GetShownIcon();
  if (icon == nullptr || icon->IsEmpty()) return;
  QPainter painter(this);
  const QPoint at = TSingleMeshExportCheckForm::IconOrigin(size(), {icon->GetWidth(), icon->GetHeight()});
  icon->Draw(painter, at.x(), at.y());
}

QPoint TSingleMeshExportCheckForm::IconOrigin(const QSize& area, const QSize& icon) {
  // An area of 100 by 32 and an icon of 32 by 32 give (34, 0). An icon larger than the area gets a
  // negative origin and is cut on both sides: 32 minus 48 gives -8.
  return {(area.width() - icon.width()) / 2, (area.height() - icon.height()) / 2};
}

const TPNGWrapper* TSingleMeshExportCheckForm::GetShownIcon() const {
  return ShowsWarning() ? WarningIcon.get() : YesIcon.get();
}

// Both counts start at 0, so the dialog opens with the message for no issues until the caller sets
// them. Labels and fields made without a parent get this dialog as theirs when the grid takes them
// in.
TSingleMeshExportCheckForm::TSingleMeshExportCheckForm(const std::string& formatWord,
                                                       std::unique_ptr<TQGM_Mesh_Advanced> mesh)
    : Mesh(std::move(mesh)),
      YesIcon(LoadIcon("icon_generic_yes")),
      WarningIcon(LoadIcon("icon_generic_warning")) {
  QString caption = Tr("FORM_DEFAULT_STLEXPORT_CAPTIONFORMAT");
  caption.replace("%s", QString::fromStdString(formatWord));
  setWindowTitle(caption);
  auto* grid = new QGridLayout(this);
  Label_ExportIssueFeedback = new QLabel;
  Label_ExportIssueFeedback->setWordWrap(true);
  Label_ExportIssueFeedback->setAlignment(Qt::AlignCenter);
  PaintBox_ExportIssues = new TExportIssuesIcon(this);
  grid->addWidget(PaintBox_ExportIssues, 0, 0, 3, 1);
  grid->addWidget(Label_ExportIssueFeedback, 0, 1, 1, 3);
  grid->addWidget(new QLabel(Tr("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_DEGENERATEDFACES")), 1, 1);
  grid->addWidget(new QLabel(Tr("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NONMANIFOLDEDGES")), 2, 1);
  Edit_DegeneratedFaces = new QLineEdit("0");
  Edit_NonManifoldEdges = new QLineEdit("0");
  Edit_DegeneratedFaces->setReadOnly(true);
  Edit_NonManifoldEdges->setReadOnly(true);
  grid->addWidget(Edit_DegeneratedFaces, 1, 2);
  grid->addWidget(Edit_NonManifoldEdges, 2, 2);
  grid->addWidget(new QLabel(Tr("FORM_DEFAULT_STLEXPORT_TOLERANCE")), 3, 1);
  // Shown in the user's length unit: a stored 0.002 with a unit factor of 10 appears as 0.0002.
  Edit_Tolerance = new QLineEdit(QString::asprintf(
      "%.4f", static_cast<double>(StoredTolerance() / LengthUnitFactor.load())));
  // Typing keeps to digits, the separators and the sign.
  Edit_Tolerance->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9,.\\-]*"), this));
  ShowCharactersRefusedByValidator(Edit_Tolerance);
  grid->addWidget(Edit_Tolerance, 3, 2);
  grid->addWidget(new QLabel(QString::fromStdString(GetLengthUnitName())), 3, 3);
  Button_Repair = new QPushButton(Tr("FORM_DEFAULT_STLEXPORT_OPTIMIZE"));
  Button_Export = new QPushButton(Tr("FORM_DEFAULT_STLEXPORT_EXPORT"));
  auto* cancel = new QPushButton(Tr("GENERAL_CANCEL"));
  grid->addWidget(Button_Repair, 4, 1);
  grid->addWidget(Button_Export, 4, 2);
  grid->addWidget(cancel, 4, 3);
  connect(Button_Repair, &QPushButton::clicked, this, [this] { RepairClick(); });
  connect(Button_Export, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  RefreshFeedback();
}

// Defined here because the header only declares the mesh and icon classes, and the unique_ptr
// members need the complete types to delete them.
TSingleMeshExportCheckForm::~TSingleMeshExportCheckForm() = default;

// Number, field and message change together here; setting DegenerateFaces alone would leave the
// display stale.
void TSingleMeshExportCheckForm::SetDegenerateFaceCount(int32_t count) {
  DegenerateFaces = count;
  Edit_DegeneratedFaces->setText(QString::number(count));
  RefreshFeedback();
}

void TSingleMeshExportCheckForm::SetNonManifoldEdgeCount(int32_t count) {
  NonManifoldEdges = count;
  Edit_NonManifoldEdges->setText(QString::number(count));
  RefreshFeedback();
}

void TSingleMeshExportCheckForm::RefreshFeedback() {
  Label_ExportIssueFeedback->setText(ShowsWarning()
                                         ? Tr("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_ERRORS")
                                         : Tr("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS"));
  // Queues a repaint of the dialog with the icon inside it, which then picks its picture from the
  // new counts.
  update();
}

void TSingleMeshExportCheckForm::RepairClick() {
  const std::optional<double> typed =
      ReadNumberField(Edit_Tolerance, TDegenerateFaceRemoval::ToleranceRange,
                      StringResources().GetString("GENERAL_INVALIDINPUT"), LengthUnitFactor.load());
  // Without a usable number, the stored tolerance, the mesh and the counts all stay as they were.
  if (!typed) return;
  const float tolerance = static_cast<float>(*typed);
  // Stored before the removal runs, so the typed tolerance is remembered even when the repair
  // fails.
  ConfigHandler().SetFloat("meshrepair", "defaultdegeneratedfacestolerance", tolerance, false);
  if (Mesh != nullptr) {
    // The removal consumes its input even when it fails: a copy stands in for the part then,
    // so that Export never writes an empty mesh.
    std::unique_ptr<TQGM_BasicMesh> before = TQGM_BasicMesh::CreateCopy(*Mesh);
    std::unique_ptr<TQGM_BasicMesh> basic = Mesh->ExtractBasicMesh();
    Mesh.reset();
    try {
      TDegenerateFaceRemoval removal(std::move(basic), tolerance);
      removal.Execute();
      Mesh = std::make_unique<TQGM_Mesh_Advanced>(removal.TakeResult());
    } catch (...) {
      // The copy becomes the working mesh again, with its nodes merged as on the normal path. The
      // counts are not touched here, so the fields still show those from before the attempt.
      Mesh = std::make_unique<TQGM_Mesh_Advanced>(std::move(before));
      Mesh->MergeDuplicateNodes();
      throw;
    }
  }
  // A dialog without a mesh, because it got none or it was already taken, continues with an empty
  // one, so the calls below have an object to work on.
  if (Mesh == nullptr) Mesh = std::make_unique<TQGM_Mesh_Advanced>();
  Mesh->MergeDuplicateNodes();
  SetNonManifoldEdgeCount(Mesh->MarkDuplicateEdges());
  SetDegenerateFaceCount(Mesh->MarkFacesAtZeroLengthEdges());
}

std::unique_ptr<TQGM_Mesh_Advanced> TSingleMeshExportCheckForm::TakeRepairedMesh() {
  // Moving leaves Mesh null, so a second call returns null.
  return std::move(Mesh);
}
