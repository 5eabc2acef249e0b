// The platform overview dialog.
#include "workspace/form_ModelInfo.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "workspace/PortableListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Shows the parts of a mesh tree as a table, with their common extents, totals and filling degrees
// in fields below. The constructor builds all controls, ticks the selection box if some part is
// selected and then calls Fill, which a click on that box calls again. Fill reads the tree afresh,
// turns each measure into text through the Format methods and ends by widening the columns to the
// new cells. The unit is fixed when the dialog is made, so all texts of one dialog agree. Escape
// or the loss of the activation closes it.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// The array index is the column number, so the entries must keep the order of TColumn; Width is
// the starting width in pixels.
struct TColumnSpec {
  const char* CaptionKey;
  int Width;
};

// In the order of TModelInfoForm::TColumn; the part column takes what the others leave.
constexpr TColumnSpec Columns[TModelInfoForm::ColumnCount] = {
    {"FORM_DEFAULT_MODELINFO_PARTCAPTION", 150},  {"FORM_DEFAULT_MODELINFO_STATUSCAPTION", 120},
    {"FORM_DEFAULT_MODELINFO_LENGTHCAPTION", 75}, {"FORM_DEFAULT_MODELINFO_WIDTHCAPTION", 75},
    {"FORM_DEFAULT_MODELINFO_HEIGHTCAPTION", 75}, {"FORM_DEFAULT_MODELINFO_VOLUMECAPTION", 90},
    {"FORM_DEFAULT_MODELINFO_AREACAPTION", 90},   {"FORM_DEFAULT_MODELINFO_FACECAPTION", 70},
    {"FORM_DEFAULT_MODELINFO_EDGECAPTION", 70},   {"FORM_DEFAULT_MODELINFO_NODECAPTION", 70}};

// Below this the platform volume (or the selection's height) counts as zero.
constexpr double MinimumDivisor = 0.001;

// Gives the volume as a percentage of the divisor: a part volume of 400000 in a platform of 200 x
// 200 x 200 = 8000000 gives 5.0. A divisor nearer to zero than the minimum, as with a flat
// selection of height 0, gives 0 in place of a division by zero.
double FillingDegree(double volume, double divisor) {
  return std::abs(divisor) >= MinimumDivisor ? volume / divisor * 100.0 : 0.0;
}

QLineEdit* ReadOnlyEdit() {
  auto* edit = new QLineEdit;
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

// Everything Fill writes to must exist before the call near the end: the list, the edit fields and
// the tree reference. The length unit is read once here; changing it later does not affect an open
// dialog.
TModelInfoForm::TModelInfoForm(QWidget* owner, TQGM_MeshTree& tree)
    : QDialog(owner), Tree(tree), Inch(LengthUnit.load() == 2) {
  setWindowTitle(Tr("FORM_DEFAULT_MODELINFO_CAPTION"));

  TConfigHandler& config = ConfigHandler();
  config.RegisterDefault("modelinfo", "modelinfo_exportonlyfilenames", "0");
  config.RegisterDefault("modelinfo", "modelinfo_baserow", "1");
  config.RegisterDefault("modelinfo", "modelinfo_basecolumn", "1");
  if (TConfigSettingGroup* group = config.FindGroup("modelinfo", false)) config.LoadGroup(*group);

  ListView = new TPortableListView;
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->header()->setSectionsClickable(false);
  ListView->clear();
  ListView->setColumnCount(ColumnCount);
  QStringList captions;
  for (const TColumnSpec& column : Columns) captions << Tr(column.CaptionKey);
  ListView->setHeaderLabels(captions);
  for (int column = 0; column < ColumnCount; ++column)
    ListView->setColumnWidth(column, Columns[column].Width);
  ListView->AutoSizeColumn = colPart;
  ListView->AutoSizeMinWidth = Columns[colPart].Width;

  // Rows of minimum, maximum, size and platform size, each with its axis fields; the totals
  // and filling degrees beside them.
  GroupBox_Total = new QGroupBox(Tr("FORM_DEFAULT_MODELINFO_TOTAL"));
  auto* grid = new QGridLayout(GroupBox_Total);
  // The platform fields are made ahead of the loop below, which creates just those fields that are
  // still null. That test relies on the nullptr initialisers in the class.
  Edit_PlatformSizeX = ReadOnlyEdit();
  Edit_PlatformSizeY = ReadOnlyEdit();
  Edit_PlatformSizeZ = ReadOnlyEdit();
  // The table holds the addresses of the member pointers, so the loop can create a field and store
  // it in its member in one step.
  const struct {
    const char* LabelKey;
    QLineEdit** Edits[3];
  } rows[] = {{"FORM_DEFAULT_MODELINFO_MINIMUM", {&Edit_MinX, &Edit_MinY, &Edit_MinZ}},
              {"FORM_DEFAULT_MODELINFO_MAXIMUM", {&Edit_MaxX, &Edit_MaxY, &Edit_MaxZ}},
              {"FORM_DEFAULT_MODELINFO_SIZE", {&Edit_SizeX, &Edit_SizeY, &Edit_SizeZ}},
              {"FORM_DEFAULT_MODELINFO_PLATFORMSIZE",
               {&Edit_PlatformSizeX, &Edit_PlatformSizeY, &Edit_PlatformSizeZ}}};
  const char* axes[3] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};
  for (int row = 0; row < 4; ++row) {
    grid->addWidget(new QLabel(Tr(rows[row].LabelKey)), row, 0);
    for (int axis = 0; axis < 3; ++axis) {
      // Column 0 holds the row's caption, then each axis takes a pair of columns: axis 0 uses 1
      // and 2, axis 1 uses 3 and 4, axis 2 uses 5 and 6. Column 7 is left as a gap, and the totals
      // stand in 8 and 9.
      grid->addWidget(new QLabel(Tr(axes[axis]) + ":"), row, 1 + 2 * axis);
      if (*rows[row].Edits[axis] == nullptr) *rows[row].Edits[axis] = ReadOnlyEdit();
      grid->addWidget(*rows[row].Edits[axis], row, 2 + 2 * axis);
    }
  }
  const struct {
    const char* LabelKey;
    QLineEdit** Edit;
  } values[] = {{"FORM_DEFAULT_MODELINFO_VOLUME", &Edit_Volume},
                {"FORM_DEFAULT_MODELINFO_AREA", &Edit_Area},
                {"FORM_DEFAULT_MODELINFO_FILLINGDEGREE", &Edit_FillingDegree},
                {"FORM_DEFAULT_MODELINFO_FILLINGDEGREE_MAXZ", &Edit_FillingDegreeMaxZ}};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(Tr(values[i].LabelKey)), i, 8);
    *values[i].Edit = ReadOnlyEdit();
    grid->addWidget(*values[i].Edit, i, 9);
  }
  grid->setColumnMinimumWidth(7, 16);
  CheckBox_OnlySelected = new QCheckBox(Tr("FORM_DEFAULT_MODELINFO_SELECTEDPARTS"));
  grid->addWidget(CheckBox_OnlySelected, 4, 0, 1, 7);

  // The export controls are kept but never shown; their handlers do nothing.
  GroupBox_Export = new QGroupBox(Tr("FORM_DEFAULT_MODELINFO_EXPORT"));
  auto* exportRow = new QHBoxLayout(GroupBox_Export);
  Button_Export = new QPushButton;
  Button_ToClipboard = new QPushButton;
  ComboBox_MoveTable = new QComboBox;
  CheckBox_ExportOnlyFileNames = new QCheckBox;
  for (QWidget* control : std::initializer_list<QWidget*>{Button_Export, Button_ToClipboard,
                                                          ComboBox_MoveTable, CheckBox_ExportOnlyFileNames}) {
    exportRow->addWidget(control);
    // A child hidden explicitly stays hidden when Qt shows its parent, so showing the dialog does
    // not bring these controls back.
    control->hide();
  }

  Button_Close = new QPushButton(Tr("GENERAL_CLOSE"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(GroupBox_Export, 1);
  buttons->addWidget(Button_Close, 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView, 1);
  layout->addWidget(GroupBox_Total);
  layout->addLayout(buttons);

  connect(Button_Close, &QPushButton::clicked, this, &QDialog::close);
  // The signal is clicked, not toggled: it comes from the user's action and not from setChecked,
  // so the constructor can set the box below without starting a Fill and then call Fill once
  // itself.
  connect(CheckBox_OnlySelected, &QCheckBox::clicked, this, [this](bool checked) { Fill(checked); });

  // The search stops at the first selected part. With no selection the box stays clear and the
  // table starts with all parts.
  bool anySelected = false;
  for (int32_t i = 0; i < Tree.GetMeshCount() && !anySelected; ++i)
    anySelected = Tree.GetMesh(i)->Selected;
  CheckBox_OnlySelected->setChecked(anySelected);
  Fill(anySelected);

  setSizeGripEnabled(true);
  setMinimumSize(740, 350);
  resize(980, 480);
}

// Divides a value in millimetre-based units by the factor of the chosen unit, then writes it with
// fixed decimals. A length of 25.4 reads "25.4000" in millimetres and "1.00000" in inches, each
// followed by a blank and the unit word.
std::string TModelInfoForm::Format(double value, double millimetreFactor, double inchFactor,
                                   const char* millimetreWord, const char* inchWord) const {
  // Not printf: the decimal point must not follow the locale.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value / (Inch ? inchFactor : millimetreFactor),
                                    std::chars_format::fixed, Inch ? 5 : 4);
  return std::string(text, result.ptr) + " " + StringResources().GetString(Inch ? inchWord : millimetreWord);
}

std::string TModelInfoForm::FormatLength(double millimetres) const {
  return Format(millimetres, 1.0, 25.4, "GENERAL_MM", "GENERAL_INCH");
}

std::string TModelInfoForm::FormatArea(double squareMillimetres) const {
  // 100 square millimetres make a square centimetre and 25.4 x 25.4 = 645.16 a square inch, so
  // 2500 is shown as 25.0000 in metric units.
  return Format(squareMillimetres, 100.0, 645.16, "GENERAL_CMSQUARE", "GENERAL_INCHSQUARE");
}

std::string TModelInfoForm::FormatVolume(double cubicMillimetres) const {
  // The cubes of the same lengths: 10 x 10 x 10 = 1000 and 25.4 x 25.4 x 25.4 = 16387.064.
  return Format(cubicMillimetres, 1000.0, 16387.064, "GENERAL_CMCUBE", "GENERAL_INCHCUBE");
}

std::string TModelInfoForm::FormatPercentage(double percent) const {
  // Both factors are 1, so the unit changes nothing but the number of decimals: four or five.
  return Format(percent, 1.0, 1.0, "GENERAL_PERCENTAGE", "GENERAL_PERCENTAGE");
}

// Recomputes everything from the tree on each call. The same onlySelected value must go to the
// extents, the totals and the row filter, or the fields would describe other parts than the table.
void TModelInfoForm::Fill(bool onlySelected) {
  const auto set = [](QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
  };
  TOutboxRecord box{};
  Tree.GetOutbox(onlySelected, false, box);
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  // Indexed by axis first, then minimum, maximum and size, unlike the grid on screen, where each
  // axis is a column.
  QLineEdit* edits[3][3] = {{Edit_MinX, Edit_MaxX, Edit_SizeX},
                            {Edit_MinY, Edit_MaxY, Edit_SizeY},
                            {Edit_MinZ, Edit_MaxZ, Edit_SizeZ}};
  for (int axis = 0; axis < 3; ++axis) {
    set(edits[axis][0], FormatLength(minimum[axis]));
    set(edits[axis][1], FormatLength(maximum[axis]));
    set(edits[axis][2], FormatLength(static_cast<double>(maximum[axis]) - minimum[axis]));
  }
  const double platform[3] = {Tree.PlatformSizeX, Tree.PlatformSizeY, Tree.PlatformSizeZ};
  set(Edit_PlatformSizeX, FormatLength(platform[0]));
  set(Edit_PlatformSizeY, FormatLength(platform[1]));
  set(Edit_PlatformSizeZ, FormatLength(platform[2]));

  double area = 0, volume = 0;
  bool allSolid = true;
  // The call fills area, volume and allSolid. If it clears allSolid, the total volume is shown as
  // "---", as it is for a single part that is not solid.
  Tree.GetTotalAreaAndVolume(area, volume, allSolid, onlySelected);
  set(Edit_Volume, allSolid ? FormatVolume(volume) : "---");
  set(Edit_Area, FormatArea(area));
  set(Edit_FillingDegree,
      FormatPercentage(FillingDegree(volume, platform[0] * platform[1] * platform[2])));
  // The second filling degree uses the height of the parts in place of the platform's. With a base
  // of 200 x 200, a height of 50 and a volume of 400000 it is 20 percent. The subtraction is done
  // in double to avoid another float rounding.
  const double height = static_cast<double>(maximum[2]) - minimum[2];
  set(Edit_FillingDegreeMaxZ,
      FormatPercentage(FillingDegree(volume, platform[0] * platform[1] * height)));

  ListView->clear();
  for (int32_t i = 0; i < Tree.GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = Tree.GetMesh(i);
    if (onlySelected && !part->Selected) continue;
    const bool solid = part->GetMeshEntry()->IsSolid();
    const TOutboxRecord own = part->GetOutboxRecord();
    const TQGM_VirtualMesh* mesh = part->GetMesh();
    // Giving the list to the constructor appends the row and makes the list its owner; clear()
    // above deletes the rows of the previous call.
    auto* item = new QTreeWidgetItem(ListView);
    const auto cell = [item](int column, const std::string& text) {
      item->setText(column, QString::fromStdString(text));
    };
    cell(colPart, part->GetName());
    // With the filter on, a row number is not the part's index in the tree, so the row carries the
    // part's pointer. It does not own the part and is valid only as long as the part exists.
    item->setData(colPart, Qt::UserRole, QVariant::fromValue(static_cast<void*>(part)));
    cell(colStatus, StringResources().GetString(solid ? "FORM_DEFAULT_MODELINFO_MESHISOK"
                                                      : "FORM_DEFAULT_MODELINFO_MESHISINCORRECT"));
    // The status is also kept as 1 or 0, independent of the translated text in the cell.
    item->setData(colStatus, Qt::UserRole, solid ? 1 : 0);
    cell(colLength, FormatLength(static_cast<double>(own.Maximum.x) - own.Minimum.x));
    cell(colWidth, FormatLength(static_cast<double>(own.Maximum.y) - own.Minimum.y));
    cell(colHeight, FormatLength(static_cast<double>(own.Maximum.z) - own.Minimum.z));
    cell(colVolume, solid ? FormatVolume(part->Volume) : "---");
    cell(colArea, FormatArea(part->Area));
    cell(colFaces, std::to_string(mesh->GetFaceCount()));
    cell(colEdges, std::to_string(mesh->GetEdgeCount()));
    cell(colNodes, std::to_string(mesh->GetNodeCount()));
  }
  // This comes last because it measures the texts of the finished rows.
  FitColumnsToTexts();
}

void TModelInfoForm::FitColumnsToTexts() {
  // The columns beside the part's name grow, never shrink, to their caption and their widest
  // cell, with the focus margin the view keeps on either side of a cell's text.
  const QFontMetricsF metrics(ListView->font());
  // A pixel more than the margins: the view lays its text out in fractions of a pixel.
  const int margin =
      2 * (ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView) + 1) +
      1;
  for (int column = 0; column < ColumnCount; ++column) {
    if (column == colPart) continue;
    // Starting from the present width is what keeps a column from shrinking, also when a later
    // Fill brings shorter texts. With a focus margin of 2 the extra is 2 x 3 + 1 = 7, so a text
    // 60.2 pixels wide needs 61 + 7 = 68.
    int width = std::max(ListView->columnWidth(column), ListView->header()->sectionSizeHint(column));
    for (int row = 0; row < ListView->topLevelItemCount(); ++row)
      width = std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(
                                  ListView->topLevelItem(row)->text(column)))) +
                                  margin);
    ListView->setColumnWidth(column, width);
  }
}

void TModelInfoForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Handled here, the key does not reach QDialog, which would answer Escape with reject()
    // instead of close().
    event->accept();
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TModelInfoForm::event(QEvent* event) {
  // The visibility test keeps a deactivation that arrives while the dialog is hidden from closing
  // it again.
  if (event->type() == QEvent::WindowDeactivate && isVisible()) {
    close();
    return true;
  }
  return QDialog::event(event);
}

void TModelInfoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Repeated at each showing, after the base class has handled the event.
  AutoSizeListViewColumns(ListView);
}
