// The side panel of the parts workspace.
#include "workspace/Frame_Module_Extras.h"

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "view/MeshCulling.h"
#include "shell/ModuleIconList.h"
#include "shell/NumberEntry.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "view/ViewPort.h"
#include "workspace/Module_Default.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

QString Format2(double value) { return QString::asprintf("%.2f", value); }

// The volume while it is not yet known whether the parts are solid.
constexpr const char* PendingText = "...";

// These are the names AxisPictureName can return, and PaintPicture finds a picture by them; a name
// changed in one place has to be changed in the other.
const char* const PictureNames[] = {"schnitte_lr", "schnitte_lt_s", "schnitte_l_s", "schnitte_r_s",
                                    "schnitte_l",  "schnitte_r",    "schnitte_s"};
const char* const AxisLetters[] = {"X", "Y", "Z"};

// Used by CutClick when no ChooseCuttingAxis function is set. It blocks until the dialog closes
// and returns 0 to 2 for a plane or -1 after Cancel.
int32_t AskCuttingAxis(const std::array<bool, 3>& allowed) {
  TChooseCuttingAxisForm form(QApplication::activeWindow(), allowed[0], allowed[1], allowed[2]);
  form.exec();
  return form.Axis;
}

// Empty means no extent along all three axes; a flat part with an extent in only two of them still
// counts as a box.
bool IsEmptyBox(const TOutboxRecord& box) {
  return box.Minimum.x == box.Maximum.x && box.Minimum.y == box.Maximum.y &&
         box.Minimum.z == box.Maximum.z;
}

}  // namespace

TChooseCuttingAxisForm::TChooseCuttingAxisForm(QWidget* owner, bool allowX, bool allowY,
                                               bool allowZ)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(Tr("FRAME_DEFAULT_CHOOSECUTTINGAXIS"));
  auto* layout = new QHBoxLayout(this);
  Button_UseXPlane = new QPushButton(Tr("FRAME_DEFAULT_USEXPLANE"));
  Button_UseYPlane = new QPushButton(Tr("FRAME_DEFAULT_USEYPLANE"));
  Button_UseZPlane = new QPushButton(Tr("FRAME_DEFAULT_USEZPLANE"));
  Button_Cancel = new QPushButton(Tr("GENERAL_CANCEL"));
  const std::pair<QPushButton*, bool> planes[] = {
      {Button_UseXPlane, allowX}, {Button_UseYPlane, allowY}, {Button_UseZPlane, allowZ}};
  for (int32_t axis = 0; axis < 3; ++axis) {
    auto [button, allowed] = planes[axis];
    button->setEnabled(allowed);
    connect(button, &QPushButton::clicked, this, [this, axis] {
      // Stored before accept closes the dialog, because the caller reads Axis as soon as exec
      // returns.
      Axis = axis;
      accept();
    });
    layout->addWidget(button);
  }
  connect(Button_Cancel, &QPushButton::clicked, this, [this] {
    Axis = -1;
    reject();
  });
  layout->addWidget(Button_Cancel);
  // Ties the dialog to the size its buttons need, so longer translations widen it and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TAxisPictureBox::TAxisPictureBox(TDefaultModuleFrame* frame, int32_t axis)
    : QWidget(frame), Frame(frame), Axis(axis) {
  // PictureClicked divides this width into its three click zones, so the size and those limits
  // belong together.
  setFixedSize(24, 24);
  // Qt no longer clears the background, so PaintPicture has to fill the whole box before it draws
  // or returns.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TAxisPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Frame->PaintPicture(Axis, painter);
}

// The popup needs screen coordinates, while a left click is passed on by its x inside the picture,
// which decides what it toggles.
void TAxisPictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton)
    Frame->ShowAxisPopup(Axis, event->globalPosition().toPoint());
  else if (event->button() == Qt::LeftButton)
    Frame->PictureClicked(Axis, static_cast<int32_t>(event->position().x()));
}

TDefaultModuleFrame::TDefaultModuleFrame(QWidget* parent, TKorvaneModule_Default* module)
    : QWidget(parent), Module(module), Pictures(std::make_unique<TPNGWrapperList>()) {
  // A picture that does not load leaves its axis without one.
  for (const char* name : PictureNames) {
    try {
      Pictures->AddFromResource(name);
    } catch (const std::exception&) {
    }
  }
  auto* column = new QVBoxLayout(this);
  GroupBox_Cuts = new QGroupBox;
  GroupBox_Information = new QGroupBox;
  column->addWidget(GroupBox_Cuts);
  column->addWidget(GroupBox_Information);
  column->addStretch(1);
  auto* grid = new QGridLayout(GroupBox_Cuts);
  // Typing keeps to digits, the separators and the sign.
  auto* filter = new QRegularExpressionValidator(QRegularExpression("[0-9,.\\-]*"), this);
  for (int axis = 0; axis < 3; ++axis) {
    ScrollBar_Schnitte[axis] = new QScrollBar(Qt::Horizontal);
    // The bar counts thousandths of the parts' extent along its axis, not a length, so its range
    // does not depend on the size of the parts.
    ScrollBar_Schnitte[axis]->setRange(0, 1000);
    ScrollBar_Schnitte[axis]->setPageStep(100);
    Edit_Schnitte[axis] = new QLineEdit("0.0");
    // The pattern only limits the characters: "1-2" passes it, and TypedSection decides whether
    // the text is a number.
    Edit_Schnitte[axis]->setValidator(filter);
    ShowCharactersRefusedByValidator(Edit_Schnitte[axis]);
    Label_Axis[axis] = new QLabel;
    Label_AxisUnit[axis] = new QLabel;
    PaintBox_Schnitte[axis] = new TAxisPictureBox(this, axis);
    PopupMenu_Cut[axis] = new QMenu(this);
    // The entries are built anew at each opening, so they appear in the language in use at that
    // moment.
    connect(PopupMenu_Cut[axis], &QMenu::aboutToShow, this, [this, axis] { BuildAxisPopup(axis); });
    // The edit, the scroll bar and the picture share the axis popup.
    for (QWidget* widget : {static_cast<QWidget*>(Edit_Schnitte[axis]),
                            static_cast<QWidget*>(ScrollBar_Schnitte[axis])}) {
      // Replaces the standard context menu of the edit and the scroll bar with the axis popup.
      widget->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(widget, &QWidget::customContextMenuRequested, this, [this, axis, widget](QPoint at) {
        ShowAxisPopup(axis, widget->mapToGlobal(at));
      });
    }
    grid->addWidget(Label_Axis[axis], axis, 0);
    grid->addWidget(PaintBox_Schnitte[axis], axis, 1);
    grid->addWidget(ScrollBar_Schnitte[axis], axis, 2);
    grid->addWidget(Edit_Schnitte[axis], axis, 3);
    grid->addWidget(Label_AxisUnit[axis], axis, 4);
    // The bar only writes the edit's text, and the edit's handler changes the tree, so a dragged
    // and a typed section take the same path.
    connect(ScrollBar_Schnitte[axis], &QScrollBar::valueChanged, this,
            [this, axis] { ScrollChanged(axis); });
    connect(Edit_Schnitte[axis], &QLineEdit::textChanged, this,
            [this, axis] { EditChanged(axis); });
    // A section takes effect as typed; a field left on text that is none shows it again.
    RefuseWhenLeft(
        Edit_Schnitte[axis], [this, axis] { return TypedSection(axis).has_value(); },
        [] { return StringResources().GetString("GENERAL_INVALIDINPUT"); },
        [this, axis] {
          TQGM_MeshTree* tree = Module->GetActiveMeshTree();
          return tree == nullptr ? Edit_Schnitte[axis]->text()
                                 : Format2(tree->GetCullingSettings().Axes[axis].Value /
                                           LengthUnitFactor.load());
        });
  }
  grid->setColumnStretch(2, 1);
  ComboBox_NurMarkierteBauteile = new QComboBox;
  grid->addWidget(ComboBox_NurMarkierteBauteile, 3, 0, 1, 5);
  Button_Cut = new QPushButton;
  Button_Reset = new QPushButton;
  grid->addWidget(Button_Cut, 4, 0, 1, 3);
  grid->addWidget(Button_Reset, 4, 3, 1, 2);
  connect(Button_Cut, &QPushButton::clicked, this, [this] { CutClick(); });
  connect(Button_Reset, &QPushButton::clicked, this, [this] {
    ComboBox_NurMarkierteBauteile->setCurrentIndex(0);
    // Needed when "none" is already chosen: setCurrentIndex then emits nothing, and the section
    // values and bars would not be reset.
    ComboChanged();
  });

  // Each value of the selection: its caption, the read-only field and, but for the triangle
  // count, its unit.
  auto* information = new QGridLayout(GroupBox_Information);
  for (int axis = 0; axis < 3; ++axis) Edit_Size[axis] = new QLineEdit;
  Edit_Volume = new QLineEdit;
  Edit_Area = new QLineEdit;
  Edit_TriangleCount = new QLineEdit;
  // The order has to match InformationKeys and the unit labels in UpdateTexts, which are all
  // addressed by row.
  const std::array<QLineEdit*, 6> values = {Edit_Size[0], Edit_Size[1], Edit_Size[2],
                                            Edit_Volume,  Edit_Area,    Edit_TriangleCount};
  for (int row = 0; row < 6; ++row) {
    Label_Information[row] = new QLabel;
    values[row]->setReadOnly(true);
    values[row]->setAlignment(Qt::AlignRight);
    information->addWidget(Label_Information[row], row, 0);
    information->addWidget(values[row], row, 1);
    if (row < 5) {
      Label_InformationUnit[row] = new QLabel;
      information->addWidget(Label_InformationUnit[row], row, 2);
    }
  }
  information->setColumnStretch(1, 1);
  Label_SelectedParts = new QLabel;
  Label_SelectedParts->setWordWrap(true);
  information->addWidget(Label_SelectedParts, 6, 0, 1, 3);
  // Fills the combo box before its signal is connected; the items have to be there before
  // RefreshCutControls selects one by index.
  UpdateTexts();
  connect(ComboBox_NurMarkierteBauteile, &QComboBox::currentIndexChanged, this,
          [this] { ComboChanged(); });
  RefreshCutControls();
}

TDefaultModuleFrame::~TDefaultModuleFrame() = default;

void TDefaultModuleFrame::UpdateTexts() {
  GroupBox_Cuts->setTitle(Tr("FRAME_DEFAULT_CUTS"));
  GroupBox_Information->setTitle(Tr("FRAME_DEFAULT_INFORMATION"));
  static const char* const InformationKeys[] = {"FRAME_DEFAULT_LENGTH", "FRAME_DEFAULT_WIDTH",
                                                "FRAME_DEFAULT_HEIGHT", "FRAME_DEFAULT_VOLUME",
                                                "FRAME_DEFAULT_AREA",   "FRAME_DEFAULT_FACECOUNT"};
  for (int row = 0; row < 6; ++row) Label_Information[row]->setText(Tr(InformationKeys[row]) + ":");
  const QString length = QString::fromStdString(GetLengthUnitName());
  for (int axis = 0; axis < 3; ++axis) Label_InformationUnit[axis]->setText(length);
  Label_InformationUnit[3]->setText(QString::fromStdString(GetVolumeUnitNameCm()));
  Label_InformationUnit[4]->setText(QString::fromStdString(GetAreaUnitNameCm()));
  for (int axis = 0; axis < 3; ++axis) {
    Label_Axis[axis]->setText(Tr((std::string("GENERAL_") + AxisLetters[axis]).c_str()) + ":");
    Label_AxisUnit[axis]->setText(QString::fromStdString(GetLengthUnitName()));
  }
  Button_Cut->setText(Tr("FRAME_DEFAULT_CUTPART"));
  Button_Reset->setText(Tr("FRAME_DEFAULT_RESETCUTS"));
  // The index is -1 before the first filling and is raised to 0, so the first entry is chosen
  // then.
  const int index = std::max(0, ComboBox_NurMarkierteBauteile->currentIndex());
  // Clearing and refilling change the current index. Unblocked, ComboChanged would take the
  // passing index 0 for a reset and drop the user's cuts on a mere change of language or unit.
  const bool blocked = ComboBox_NurMarkierteBauteile->blockSignals(true);
  ComboBox_NurMarkierteBauteile->clear();
  ComboBox_NurMarkierteBauteile->addItems({Tr("FRAME_DEFAULT_CUTS_NONE"),
                                           Tr("FRAME_DEFAULT_CUTS_ALL"),
                                           Tr("FRAME_DEFAULT_CUTS_SELECTED")});
  ComboBox_NurMarkierteBauteile->setCurrentIndex(index);
  ComboBox_NurMarkierteBauteile->blockSignals(blocked);
  RefreshInformation();
}

void TDefaultModuleFrame::FrameShown() {
  UpdateTexts();
  // When the remembered choice differs from the current one, this runs ComboChanged and so applies
  // it to the active tree.
  ComboBox_NurMarkierteBauteile->setCurrentIndex(RememberedIndex);
}

void TDefaultModuleFrame::FrameHidden() {
  RememberedIndex = ComboBox_NurMarkierteBauteile->currentIndex();
}

// Takes the section in millimetres and places the bar within the box of the parts, selected or
// not. In a box from 10 to 60, the value 35 gives (35 - 10) * 1000 / 50 = 500.
void TDefaultModuleFrame::SetScrollFromValue(int32_t axis, float value) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (tree == nullptr) return;
  TOutboxRecord box{};
  tree->GetOutbox(false, false, box);
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  // Without an extent the division would be by zero, so the bar stays where it is.
  if (minimum[axis] == maximum[axis]) return;
  const double position = std::nearbyint((static_cast<double>(value) - minimum[axis]) * 1000.0 /
                                         (maximum[axis] - minimum[axis]));
  // Keeps ScrollChanged from answering: it would replace the text being typed with one computed
  // from the bar. A section outside the box moves the bar to its end, while the section itself
  // keeps its value.
  ScrollUpdating = true;
  ScrollBar_Schnitte[axis]->setValue(static_cast<int>(std::clamp(position, 0.0, 1000.0)));
  ScrollUpdating = false;
}

// Carries the tree's settings into the controls; the handlers of the controls carry changes the
// other way. It is to be called whenever the settings were changed other than through these
// controls.
void TDefaultModuleFrame::RefreshCutControls() {
  for (TAxisPictureBox* picture : PaintBox_Schnitte) picture->update();
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (tree != nullptr) {
    const TCullingSettings settings = tree->GetCullingSettings();
    // Setting the combo box and the edits fires their signals; with the flag set, EditChanged and
    // ComboChanged do not write the rounded texts back into the tree.
    UpdatingFromTree = true;
    // With no cut in effect the combo box keeps its entry, so a choice of "all" or "selected" made
    // before the first cut is not lost.
    if (IsCullingActive(settings))
      ComboBox_NurMarkierteBauteile->setCurrentIndex(settings.OnlySelected ? 2 : 1);
    for (int axis = 0; axis < 3; ++axis)
      Edit_Schnitte[axis]->setText(Format2(settings.Axes[axis].Value / LengthUnitFactor.load()));
    UpdatingFromTree = false;
    for (int axis = 0; axis < 3; ++axis) SetScrollFromValue(axis, settings.Axes[axis].Value);
  }
  ModuleEventHandler().CallSimple("dorender");
  UpdateCutButton();
}

// Moves the combo box from "none" to the entry matching the tree once the user changes a cut. The
// callers have made sure that there is a tree, as it is used here without a test.
void TDefaultModuleFrame::ActivateComboForChange() {
  if (ComboBox_NurMarkierteBauteile->currentIndex() != 0) return;
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  // ComboChanged must not run here: the caller holds a changed copy of the settings and sets it
  // only afterwards.
  UpdatingFromTree = true;
  ComboBox_NurMarkierteBauteile->setCurrentIndex(tree->GetCullingSettings().OnlySelected ? 2 : 1);
  UpdatingFromTree = false;
}

void TDefaultModuleFrame::EditChanged(int32_t axis) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  const std::optional<double> typed = TypedSection(axis);
  // Text that is no section leaves the tree as it is, so a half-typed "-" does not move the cut.
  if (!UpdatingFromTree && tree != nullptr && typed) {
    TCullingSettings settings = tree->GetCullingSettings();
    const float value = static_cast<float>(*typed);
    // Typing a section also switches its slice on, so the position can be seen even while both
    // halves are shown.
    settings.Axes[axis].ShowSlices = true;
    settings.Axes[axis].Value = value;
    PaintBox_Schnitte[axis]->update();
    SetScrollFromValue(axis, value);
    ActivateComboForChange();
    tree->SetCullingOptions(settings);
    ModuleEventHandler().CallSimple("forcerender");
  }
  UpdateCutButton();
}

// Gives the section in millimetres, or none when the text is no number or too large for a single.
std::optional<double> TDefaultModuleFrame::TypedSection(int32_t axis) const {
  return ReadNumberText(Edit_Schnitte[axis]->text().toStdString(), TNumberRange::Single(),
                        LengthUnitFactor.load());
}

void TDefaultModuleFrame::ScrollChanged(int32_t axis) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (ScrollUpdating || tree == nullptr) return;
  TOutboxRecord box{};
  tree->GetOutbox(false, false, box);
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  // The reverse of SetScrollFromValue: in a box from 10 to 60, position 250 gives 50 / 1000 * 250
  // + 10 = 22.5.
  const double value = (maximum[axis] - minimum[axis]) / 1000.0 *
                           ScrollBar_Schnitte[axis]->value() + minimum[axis];
  // A changed text runs EditChanged, which updates the tree and then sets the bar from the text,
  // so the bar follows the value as rounded to two decimals.
  Edit_Schnitte[axis]->setText(Format2(value / LengthUnitFactor.load()));
}

void TDefaultModuleFrame::PictureClicked(int32_t axis, int32_t x) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (tree != nullptr) {
    TCullingSettings settings = tree->GetCullingSettings();
    TCullingAxis& a = settings.Axes[axis];
    // From the left, x up to 6 toggles the lower half, 7 to 13 the slice and 14 onwards the upper
    // half.
    if (x <= 6)
      a.LowerHalf = !a.LowerHalf;
    else if (x <= 13)
      a.ShowSlices = !a.ShowSlices;
    else
      a.UpperHalf = !a.UpperHalf;
    ActivateComboForChange();
    tree->SetCullingOptions(settings);
    PaintBox_Schnitte[axis]->update();
    ModuleEventHandler().CallSimple("dorender");
  }
  UpdateCutButton();
}

void TDefaultModuleFrame::ComboChanged() {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (UpdatingFromTree || tree == nullptr) return;
  const int index = ComboBox_NurMarkierteBauteile->currentIndex();
  if (index == 1 || index == 2) {
    TCullingSettings settings = tree->GetCullingSettings();
    // Only the parts concerned change; sections and hidden halves stay, so the user can switch
    // between "all" and "selected" without losing a cut.
    settings.OnlySelected = index == 2;
    tree->SetCullingOptions(settings);
  } else if (index == 0) {
    TCullingSettings settings{};
    ResetCullingSettings(settings);
    tree->SetCullingOptions(settings);
    RefreshCutControls();
    // RefreshCutControls has placed each bar where its section lies in the box. They now go to the
    // left end, guarded so that this does not write the box's minimum into the edits.
    ScrollUpdating = true;
    for (QScrollBar* bar : ScrollBar_Schnitte) bar->setValue(bar->minimum());
    ScrollUpdating = false;
  }
  ModuleEventHandler().CallSimple("dorender");
  UpdateCutButton();
}

void TDefaultModuleFrame::UpdateCutButton() {
  // A slice alone does not count: there is something to cut only when at least one axis hides a
  // half.
  bool hidesHalf = false;
  if (TQGM_MeshTree* tree = Module->GetActiveMeshTree())
    for (const TCullingAxis& a : tree->GetCullingSettings().Axes)
      hidesHalf = hidesHalf || !a.UpperHalf || !a.LowerHalf;
  // The cut itself is the volume-cut tool's; without it the button stays off.
  Button_Cut->setEnabled(hidesHalf && Module->GetSnapInHandler()->FindSnapIn("volumecut") != nullptr);
}

void TDefaultModuleFrame::RefreshInformation() {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  int32_t n = 0, s = 0, h = 0, triangles = 0;
  float size[3] = {0, 0, 0};
  double area = 0, volume = 0;
  // Open while the checks of a part wait for its first frame: the volume is shown then.
  std::optional<bool> solid = true;
  if (tree != nullptr) {
    n = tree->GetMeshCount();
    s = tree->CountSelectedMeshes();
    // Hidden parts are those that are not visible, whether selected or not.
    h = n - tree->CountVisibleParts();
    // Without a selection the sizes, area and count stay 0 and solid stays true, so the volume
    // reads "0.00" and not "---".
    if (s > 0) {
      TOutboxRecord box{};
      tree->GetOutbox(true, false, box);
      size[0] = std::abs(box.Maximum.x - box.Minimum.x);
      size[1] = std::abs(box.Maximum.y - box.Minimum.y);
      size[2] = std::abs(box.Maximum.z - box.Minimum.z);
      for (int32_t i = 0; i < n; ++i)
        if (tree->GetMesh(i)->Selected) triangles += tree->GetMesh(i)->GetMesh()->GetFaceCount();
      tree->GetTotalAreaAndVolume(area, volume, true);
      // Three outcomes: true shows the volume, false shows "---", and no value yet shows the
      // pending text.
      solid = tree->GetShownSolidity(true);
    }
  }
  // The total is tested first, so one part in the tree takes the first text even when it is not
  // selected. An empty tree takes the last one.
  const char* key = n == 1   ? "FRAME_DEFAULT_SELECTEDPARTS_SINGULARSINGULAR"
                    : s == 1 ? "FRAME_DEFAULT_SELECTEDPARTS_SINGULARPLURAL"
                             : "FRAME_DEFAULT_SELECTEDPARTS_PLURALPLURAL";
  QString text = Tr(key);
  // Each pass fills the first placeholder left, the selected count before the total: "%d of %d"
  // with 2 and 5 becomes "2 of 5". A text with fewer placeholders just drops the rest.
  for (int32_t count : {s, n})
    if (const qsizetype at = text.indexOf("%d"); at >= 0) text.replace(at, 2, QString::number(count));
  if (h >= 1) {
    QString hidden = Tr(h == 1 ? "FRAME_DEFAULT_HIDDENPARTS_SINGULAR" : "FRAME_DEFAULT_HIDDENPARTS_PLURAL");
    hidden.replace("%d", QString::number(h));
    text += " " + hidden;
  }
  Label_SelectedParts->setText(text);
  for (int axis = 0; axis < 3; ++axis)
    Edit_Size[axis]->setText(Format2(size[axis] / LengthUnitFactor.load()));
  Edit_Volume->setText(!solid.has_value() ? QString(PendingText)
                       : *solid            ? Format2(volume / VolumeUnitFactorCm.load())
                                           : QString("---"));
  Edit_Area->setText(Format2(area / AreaUnitFactorCm.load()));
  Edit_TriangleCount->setText(QString::number(triangles));
}

// ---------------------------------------------------------------------------------------------
// Axis pictures and popups.

std::string TDefaultModuleFrame::AxisPictureName(const TCullingAxis& axis) {
  if (axis.LowerHalf && axis.UpperHalf) return axis.ShowSlices ? "schnitte_lt_s" : "schnitte_lr";
  if (axis.LowerHalf) return axis.ShowSlices ? "schnitte_l_s" : "schnitte_l";
  if (axis.UpperHalf) return axis.ShowSlices ? "schnitte_r_s" : "schnitte_r";
  // With both halves hidden and no slice there is no picture; PaintPicture then leaves the box
  // filled with the button colour.
  return axis.ShowSlices ? "schnitte_s" : "";
}

void TDefaultModuleFrame::PaintPicture(int32_t axis, QPainter& painter) {
  painter.fillRect(PaintBox_Schnitte[axis]->rect(), palette().color(QPalette::Button));
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (tree == nullptr) return;
  const std::string name = AxisPictureName(tree->GetCullingSettings().Axes[axis]);
  if (name.empty()) return;
  if (const TPNGWrapper* picture = Pictures->Find(name)) picture->Draw(painter, 0, 0);
}

void TDefaultModuleFrame::ShowAxisPopup(int32_t axis, const QPoint& globalPosition) {
  PopupMenu_Cut[axis]->popup(globalPosition);
}

void TDefaultModuleFrame::BuildAxisPopup(int32_t axis) {
  QMenu* menu = PopupMenu_Cut[axis];
  // Removes the entries of the last opening, which would otherwise pile up.
  menu->clear();
  const std::string letter = AxisLetters[axis];
  menu->addAction(Tr(("FRAME_DEFAULT_SETCUT_" + letter).c_str()), this,
                  [this, axis] { SetCutClick(axis); });
  menu->addAction(Tr("FRAME_DEFAULT_RESETCUTS"), this, [this, axis] { ResetAxis(axis); });
  menu->addAction(Tr(("FRAME_DEFAULT_ZOOMTOCUT_" + letter).c_str()), this,
                  [this, axis] { ZoomToCut(axis); });
}

void TDefaultModuleFrame::SetCutClick(int32_t axis) {
  // The axes 0, 1 and 2 become the interaction modes 4, 5 and 6.
  Module->SetInteractionMode(static_cast<uint8_t>(4 + axis));
}

// Puts back this axis only; the other two keep their cuts, unlike the reset button, which clears
// all three.
void TDefaultModuleFrame::ResetAxis(int32_t axis) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (tree == nullptr) return;
  TCullingSettings settings = tree->GetCullingSettings();
  TCullingAxis& a = settings.Axes[axis];
  a.UpperHalf = true;
  a.LowerHalf = true;
  a.ShowSlices = false;
  a.Value = 0;
  ScrollUpdating = true;
  // RefreshCutControls below moves the bar on to where 0 lies in the box; the left end remains
  // when the box has no extent along this axis.
  ScrollBar_Schnitte[axis]->setValue(0);
  ScrollUpdating = false;
  tree->SetCullingOptions(settings);
  RefreshCutControls();
}

void TDefaultModuleFrame::ZoomToCut(int32_t axis) {
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  const int index = ComboBox_NurMarkierteBauteile->currentIndex();
  if (tree == nullptr || index == 0) return;
  // Each view looks along the axis of its index, so the cut face lies flat in front of the user.
  static const char* const Views[] = {"orientation_right", "orientation_back", "orientation_top"};
  Module->HandleOrientationCommand(Views[axis]);
  TCullingSettings settings = tree->GetCullingSettings();
  TCullingAxis& a = settings.Axes[axis];
  // With both halves hidden and the slice on, only the cut itself is left to see.
  a.UpperHalf = false;
  a.LowerHalf = false;
  a.ShowSlices = true;
  // Mode 0 is used for all parts and 1 for the selected ones, following the combo box; "none" has
  // already returned above.
  int32_t mode = 0;
  if (index == 1)
    mode = 0;
  else if (index == 2)
    mode = 1;
  else
    throw EKorvane("unknown item in combobox");
  TOutboxRecord box{};
  TKorvaneEngine* engine = Module->GetCurrentEngine();
  engine->GetPlatformOutbox(tree, mode, box);
  // With nothing to frame, for instance "selected" without a selection, the box including the
  // platform is used, so the view does not zoom to a point.
  if (IsEmptyBox(box)) engine->GetPlatformOutbox(tree, 3, box);
  if (TViewPort* view = Module->GetViewPort()) view->ZoomToOutbox(box);
  tree->SetCullingOptions(settings);
  PaintBox_Schnitte[axis]->update();
  ModuleEventHandler().CallSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Clipping into a volume cut.

void TDefaultModuleFrame::CutClick() {
  // Null both when the tool is not there and when it cannot start from an axis; either way the
  // click does nothing.
  auto* cut = dynamic_cast<IVolumeCutAxisStart*>(Module->GetSnapInHandler()->FindSnapIn("volumecut"));
  TQGM_MeshTree* tree = Module->GetActiveMeshTree();
  if (cut == nullptr || tree == nullptr) return;
  TCullingSettings settings = tree->GetCullingSettings();
  std::array<bool, 3> hiding{};
  for (size_t a = 0; a < 3; ++a)
    hiding[a] = !settings.Axes[a].UpperHalf || !settings.Axes[a].LowerHalf;
  int32_t axis = -1;
  int32_t count = 0;
  for (int32_t a = 0; a < 3; ++a)
    if (hiding[static_cast<size_t>(a)]) {
      axis = a;
      ++count;
    }
  // One axis with a hidden half is taken without asking and several are put to the user. With
  // none, axis is still -1 and the method returns below before anything has changed.
  if (count > 1) axis = ChooseCuttingAxis ? ChooseCuttingAxis(hiding) : AskCuttingAxis(hiding);
  if (axis < 0 || axis > 2) return;
  // "Selected only" counts only while something is selected; otherwise the cut and its box cover
  // all parts.
  const bool selectedOnly = tree->CountSelectedMeshes() > 0 && settings.OnlySelected;
  TOutboxRecord box{};
  tree->GetOutbox(selectedOnly, false, box);
  // Saved now, because the section of this axis is set to 0 before the tool is started with it.
  const float position = settings.Axes[axis].Value;
  // All halves are shown again on every axis, as the volume cut takes over and the parts have to
  // be seen whole. The sections of the other axes keep their values.
  for (TCullingAxis& a : settings.Axes) {
    a.UpperHalf = true;
    a.LowerHalf = true;
    a.ShowSlices = false;
  }
  settings.Axes[axis].Value = 0;
  tree->SetCullingOptions(settings);
  // Brings the edits, bars and pictures in line with the cleared cut.
  RefreshCutControls();
  // Made now, before the tool takes the choice of parts: made at the first cut, the frame would
  // load the stored choice over it.
  Module->FetchToolFrame("default_volumecut");
  cut->ClearResetRequest();
  ModuleEventHandler().CallSimple("dorender");
  cut->StartAxisCut(axis, selectedOnly, box, position);
  // Queued, so the switch to the tool comes after StartAxisCut has given it the axis, parts, box
  // and position, and not in the middle of this click.
  ModuleEventHandler().QueueSimple("default_switchtovolumecut");
}
