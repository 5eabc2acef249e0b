// The slice export dialog.
#include "slicebench/form_NewSliceExport.h"

#include "slicebench/KorvaneTreeHandler_QGS_Slice.h"

#include "foundation/ModalResults.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_DirectMeshSlicing.h"
#include "slices/QGS_SliceExporter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Millimetres in one display unit: typed text times this gives millimetres, and millimetres over
// this give the text. It is loaded afresh on each call, so no copy of it can go stale here.
float Factor() { return LengthUnitFactor.load(); }

// Taking the focus policy away keeps a display field out of reach of clicks as well as Tab, and
// the button colour sets it apart from the fields that take input.
void ReadOnly(QLineEdit* edit) {
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setBackgroundRole(QPalette::Button);
}

// The layer count of the height range with the given share of a layer added. Heights that are
// not numbers give none; a count beyond the 32-bit range (an end of 1e9 at 0.1) is refused,
// never converted.
int32_t LayerCountWith(float startZ, float endZ, float layerSize, double share) {
  // Both tests are negated so that a NaN, for which these comparisons are false, lands on the zero
  // return. They also keep the division below away from a zero or negative size.
  if (!(layerSize > TNewSliceExportForm::Epsilon) || !(endZ > startZ)) return 0;
  const double count =
      std::ceil((static_cast<double>(endZ) - startZ + share * layerSize) / layerSize);
  // The negated form refuses infinite and NaN quotients as well; converting such a value to
  // int32_t would be undefined behaviour. The result is negative, so callers that test for a count
  // above zero turn it away without a special case.
  if (!(count <= std::numeric_limits<int32_t>::max())) return TNewSliceExportForm::TooManyLayers;
  return static_cast<int32_t>(count);
}

// The widgets of a layout in the order they stand: a box's in its order, a grid's row by row,
// those of a widget with a layout of its own (a panel, a page) in its place.
void WidgetsAsPlaced(QLayout* layout, std::vector<QWidget*>& widgets) {
  // Spacer items have neither a widget nor a layout, so the recursion at the end arrives here with
  // null for them.
  if (layout == nullptr) return;
  std::vector<int> items(static_cast<size_t>(layout->count()));
  for (int i = 0; i < layout->count(); ++i) items[static_cast<size_t>(i)] = i;
  // A grid hands out its items in the order they were added, which need not match their cells, so
  // the indices are sorted by row and then by column. A box layout already runs in placement order
  // and keeps its indices as they are. The sort is stable, so items that start in the same cell
  // stay in the order they were added.
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    const auto cell = [grid](int index) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      return std::pair(row, column);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](int a, int b) { return cell(a) < cell(b); });
  }
  for (const int i : items) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      if (widget->layout() != nullptr)
        WidgetsAsPlaced(widget->layout(), widgets);
      else
        widgets.push_back(widget);
    } else {
      WidgetsAsPlaced(item->layout(), widgets);
    }
  }
}

// The names of the rows right below the slice tree's model-tree section, which the example
// lines show.
std::vector<std::string> SectionChildren(const TQGS_SliceTreeHandlerEntry* entry) {
  std::vector<std::string> names;
  // A null entry, or a tree entry of another class, ends in an empty list through the null result
  // here, so callers need no check of their own before asking.
  auto* section = entry == nullptr
                      ? nullptr
                      : dynamic_cast<TKorvaneTreeEntry_QGS_Slice_BaseEntry*>(entry->GetTreeEntry());
  if (section == nullptr) return names;
  for (int32_t i = 0; i < section->GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = section->GetChild(i);
    // A group or file row without its object still adds an empty name, which keeps numbering and
    // count in step with those rows; rows of other classes add nothing.
    if (auto* group = dynamic_cast<TKorvaneTreeEntry_QGS_SliceGroup*>(child))
      names.push_back(group->GetGroup() != nullptr ? group->GetGroup()->Name : "");
    else if (auto* file = dynamic_cast<TKorvaneTreeEntry_QGS_SliceFile*>(child))
      names.push_back(file->GetSlice() != nullptr ? file->GetSlice()->Name : "");
  }
  return names;
}

}  // namespace

// The order of the steps matters. BuildControls creates the widgets that the rest writes to. The
// edits get their start values while no page exists, so the change handlers they set off find no
// selected page and leave LayerSize alone. Then the pages are added, and InitTexts fills the
// format box and selects an entry. From there on an edit, a format choice or a page's change runs
// through UpdateControls, which decides whether OK is enabled, and Button_OKClick or
// CreateExporter takes over the final values.
TNewSliceExportForm::TNewSliceExportForm(QWidget* owner, TQGS_SliceFile_ExportPreparation* file,
                                         int32_t defaultFormat, bool createPages,
                                         int32_t sliceTreeId)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      SliceFile(file),
      DefaultFormat(defaultFormat),
      SliceTreeID(sliceTreeId) {
  BuildControls();
  if (SliceFile != nullptr) {
    TQGS_SliceFileList& members = SliceFile->GetList();
    for (int32_t i = 0; i < members.GetCount(); ++i) {
      const TQGS_SliceFile_ExportPreparationProperty& property =
          SliceFile->GetProperty(members.GetEntry(i)->Tag);
      // The first member sets the values outright because the defaults would win the comparisons:
      // parts from 5 to 20 mm would start at 0, and a thickness of 0.2 would lose to the preset
      // 0.1. Further members widen the range and the box and lower the layer size to the finest
      // one. With no member the defaults stay.
      if (i == 0) {
        StartZ = property.Box.Minimum.z;
        EndZ = property.Box.Maximum.z;
        LayerSize = property.LayerThickness;
        Outbox = property.Box;
      } else {
        StartZ = std::min(StartZ, property.Box.Minimum.z);
        EndZ = std::max(EndZ, property.Box.Maximum.z);
        LayerSize = std::min(LayerSize, property.LayerThickness);
        TOutboxFunctons::AddBox(Outbox, property.Box);
      }
    }
  }
  WriteEdit(Edit_StartZ, StartZ);
  WriteEdit(Edit_EndZ, EndZ);
  WriteEdit(Edit_LayerSize, LayerSize);
  if (createPages) {
    // The SLI and CLI pages are handed these callbacks to read and write the form's height range
    // and layer size in millimetres; the other three pages are given none.
    const TSliceExportSetZRange set = [this](float layerSize, float startZ, float endZ) {
      SetZRange(layerSize, startZ, endZ);
    };
    const TSliceExportGetZRange get = [this](float& layerSize, float& startZ, float& endZ) {
      GetZRange(layerSize, startZ, endZ);
    };
    AddFormatFrame(new TSLIExportFrame(this, set, get), "sliframe");
    AddFormatFrame(new TCLIExportFrame(this, set, get), "cliframe");
    AddFormatFrame(new TUSFExportFrame(this), "usfframe");
    AddFormatFrame(new TSLCExportFrame(this), "slcframe");
    AddFormatFrame(new TSSLExportFrame(this), "sslframe");
  }
  InitTexts();
  // The handler ran earlier without a page. Running it again tells a preselected page its bounds
  // and moves the output type off the empty selection that InitTexts leaves.
  Edit_StartZChange();
  UpdateControls();
  UpdateExample();
  FitToScreen();
  OrderTabStops();
}

void TNewSliceExportForm::OrderTabStops() {
  // The fields row by row as they stand, then the format's page and the buttons. The page's
  // scroll area and the fields that only show something (read-only, as the slices' and the
  // layers' fields are) are no stops: nothing could be done there.
  PageScroller->setFocusPolicy(Qt::NoFocus);
  Memo_Example->setFocusPolicy(Qt::NoFocus);
  std::vector<QWidget*> order = {Edit_StartZ, Edit_EndZ, Edit_LayerSize, ComboBox_OutputType,
                                 ComboBox_Format};
  // The pages' fields in the order they stand on the page, which is not always the order the
  // frames made them in (the CLI page puts its own fields between those of the SLI page).
  std::vector<QWidget*> onPages;
  // The fields of all pages go into one chain. Qt passes over hidden widgets when Tab is pressed,
  // so the stops are those of the shown page and the chain need not be rebuilt when the format
  // changes.
  for (const TPage& page : Pages) WidgetsAsPlaced(page.Panel->layout(), onPages);
  for (QWidget* widget : onPages) {
    if ((widget->focusPolicy() & Qt::TabFocus) == 0) continue;
    const auto* edit = qobject_cast<QLineEdit*>(widget);
    const auto* memo = qobject_cast<QPlainTextEdit*>(widget);
    if ((edit != nullptr && edit->isReadOnly()) || (memo != nullptr && memo->isReadOnly())) {
      widget->setFocusPolicy(Qt::NoFocus);
      continue;
    }
    order.push_back(widget);
  }
  order.push_back(Button_OK);
  order.push_back(Button_Cancel);
  // setTabOrder joins one pair at a time, so the pairs have to be linked from front to back for
  // the chain to hold.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  Edit_StartZ->setFocus();
}

void TNewSliceExportForm::FitToScreen() {
  // The form has not been shown while it is being constructed, so its own screen need not be the
  // one it will open on; the owner's screen is used where there is an owner.
  const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
  if (screen == nullptr) return;
  const int room = screen->availableGeometry().height() - WindowFrameAllowance;
  // The height can shrink here but not grow, and it stops at what the layout needs. With 600
  // pixels free, room is 560 and a form 596 high is cut to 560 unless its minimum is larger; with
  // 768 free, room is 728 and nothing changes.
  if (height() > room) resize(width(), std::max(room, minimumSizeHint().height()));
}

TNewSliceExportForm::~TNewSliceExportForm() {
  // The pages go with the form's children; nothing may call back into a half-destroyed form.
  for (const TPage& page : Pages) page.Frame->SetOnChange({});
}

// Has to run before the rest of the constructor, since the widget pointers have no value until
// then. The signals are connected last, so the initial texts set here run no handler.
void TNewSliceExportForm::BuildControls() {
  resize(561, 596);
  auto* layout = new QVBoxLayout(this);
  GroupBox_GeneralOptions = new QGroupBox(this);
  auto* grid = new QGridLayout(GroupBox_GeneralOptions);
  Label_Slices = new QLabel(this);
  Edit_Slices = new QLineEdit(this);
  ReadOnly(Edit_Slices);
  // Two fields a row, label, edit and unit each, so that the format's page keeps room on a
  // small screen; the rows of one field span both halves.
  constexpr int Span = 5;
  grid->addWidget(Label_Slices, 0, 0);
  grid->addWidget(Edit_Slices, 0, 1, 1, Span);
  // Takes the member pointers by reference and fills them in. A field occupies three columns from
  // the given one, so the two halves of a row begin at 0 and 3, and the spanning fields cover
  // columns 1 to 5.
  auto lengthField = [&](QLabel*& label, QLineEdit*& edit, QLabel*& units, const char* initial,
                         int row, int column) {
    label = new QLabel(this);
    edit = new QLineEdit(QString::fromLatin1(initial), this);
    units = new QLabel(this);
    grid->addWidget(label, row, column);
    grid->addWidget(edit, row, column + 1);
    grid->addWidget(units, row, column + 2);
  };
  lengthField(Label_StartZ, Edit_StartZ, Label_Units1, "0.00", 1, 0);
  lengthField(Label_EndZ, Edit_EndZ, Label_Units3, "0.00", 1, 3);
  lengthField(Label_LayerSize, Edit_LayerSize, Label_Units2, "0.15", 2, 0);
  Label_Layers = new QLabel(this);
  Edit_Layers = new QLineEdit(this);
  ReadOnly(Edit_Layers);
  grid->addWidget(Label_Layers, 2, 3);
  grid->addWidget(Edit_Layers, 2, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  Label_ExportType = new QLabel(this);
  ComboBox_OutputType = new QComboBox(this);
  grid->addWidget(Label_ExportType, 3, 0);
  grid->addWidget(ComboBox_OutputType, 3, 1, 1, Span);
  Label_Example = new QLabel(this);
  Memo_Example = new QPlainTextEdit(this);
  Memo_Example->setReadOnly(true);
  Memo_Example->setFixedHeight(TextLinesHeight(*Memo_Example, 3));
  grid->addWidget(Label_Example, 4, 0);
  grid->addWidget(Memo_Example, 4, 1, 1, Span);
  layout->addWidget(GroupBox_GeneralOptions);

  GroupBox_OutputOptions = new QGroupBox(this);
  auto* options = new QVBoxLayout(GroupBox_OutputOptions);
  auto* formatRow = new QHBoxLayout;
  Label_Format = new QLabel(this);
  ComboBox_Format = new QComboBox(this);
  formatRow->addWidget(Label_Format);
  formatRow->addWidget(ComboBox_Format, 1);
  options->addLayout(formatRow);
  // The format's options scroll where a page (with its warnings) is taller than the room the
  // screen leaves, so that OK and Cancel stay in reach.
  PageScroller = new QScrollArea(GroupBox_OutputOptions);
  PageScroller->setFrameShape(QFrame::NoFrame);
  PageScroller->setWidgetResizable(true);
  auto* pages = new QWidget(PageScroller);
  PageArea = new QVBoxLayout(pages);
  PageArea->setContentsMargins(0, 0, 0, 0);
  PageScroller->setWidget(pages);
  options->addWidget(PageScroller, 1);
  layout->addWidget(GroupBox_OutputOptions, 1);

  auto* buttons = new QHBoxLayout;
  Button_OK = new QPushButton(this);
  Button_Cancel = new QPushButton(this);
  // Return in any field confirms the dialog as OK does.
  Button_OK->setDefault(true);
  Button_OK->setFixedWidth(155);
  Button_Cancel->setFixedWidth(155);
  buttons->addStretch(1);
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons);

  for (QLineEdit* edit : {Edit_StartZ, Edit_EndZ, Edit_LayerSize})
    connect(edit, &QLineEdit::textChanged, this, [this] { Edit_StartZChange(); });
  connect(ComboBox_OutputType, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_OutputTypeChange(); });
  connect(ComboBox_Format, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_FormatChange(); });
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
}

// Adding the frame to the panel's layout makes the panel its parent, so Qt deletes both with the
// form and Pages holds plain pointers. The panel stays hidden until ComboBox_FormatChange shows
// the selected one. The format box has no entries yet, so a change reported while the file is
// handed over finds no selected page.
void TNewSliceExportForm::AddFormatFrame(TSliceExportFrame* frame, const char* name) {
  frame->setObjectName(QString::fromLatin1(name));
  auto* panel = new QWidget(PageScroller->widget());
  auto* fill = new QVBoxLayout(panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(frame);
  panel->setVisible(false);
  PageArea->addWidget(panel);
  Pages.push_back({panel, frame});
  frame->SetOnChange([this](QObject*) { FrameChanged(); });
  frame->SetSliceFile(SliceFile);
}

void TNewSliceExportForm::InitTexts() {
  setWindowTitle(Tr("FORM_LAMINOR_NEWEXPORT_TITLE"));
  Button_OK->setText(Tr("GENERAL_OK"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
  GroupBox_OutputOptions->setTitle(Tr("FORM_LAMINOR_NEWEXPORT_DETAILED"));
  GroupBox_GeneralOptions->setTitle(Tr("FORM_LAMINOR_NEWEXPORT_GENERAL"));
  Label_StartZ->setText(Tr("FORM_LAMINOR_NEWEXPORT_STARTZ"));
  Label_EndZ->setText(Tr("FORM_LAMINOR_NEWEXPORT_ENDZ"));
  Label_LayerSize->setText(Tr("FORM_LAMINOR_NEWEXPORT_LAYERSIZE"));
  Label_Layers->setText(Tr("FORM_LAMINOR_NEWEXPORT_LAYERS"));
  Label_Format->setText(Tr("FORM_LAMINOR_NEWEXPORT_FORMAT"));
  Label_Example->setText(Tr("FORM_LAMINOR_NEWEXPORT_EXAMPLES"));
  Label_ExportType->setText(Tr("FORM_LAMINOR_NEWEXPORT_EXPORTTYPE"));
  const int32_t members = SliceFile == nullptr ? 0 : SliceFile->GetList().GetCount();
  Label_Slices->setText(Tr(members == 1 ? "FORM_LAMINOR_NEWEXPORT_SLICE"
                                        : "FORM_LAMINOR_NEWEXPORT_SLICES"));
  const QString unit = QString::fromStdString(GetLengthUnitName());
  for (QLabel* label : {Label_Units1, Label_Units2, Label_Units3}) label->setText(unit);
  if (members == 1) {
    Edit_Slices->setText(QString::fromStdString(SliceFile->GetList().GetEntry(0)->Name));
  } else {
    // The count takes the place of the text's "%d".
    Edit_Slices->setText(Tr("FORM_LAMINOR_NEWEXPORT_SLICEFORMATSTRING")
                             .replace(QStringLiteral("%d"), QString::number(members)));
  }
  {
    // Clearing and filling would otherwise run ComboBox_FormatChange on a half-filled box. It is
    // called once by hand below, when the selection stands.
    const QSignalBlocker blocker(ComboBox_Format);
    ComboBox_Format->clear();
    // An entry carries the index of its page as data. This one carries -1, which GetSelectedFrame
    // turns into null.
    ComboBox_Format->addItem(Tr("FORM_LAMINOR_NEWEXPORT_PLEASESELECTFORMAT"), -1);
    int32_t selected = 0;
    for (int32_t i = 0; i < GetPageCount(); ++i) {
      TSliceExportFrame* frame = Pages[i].Frame;
      frame->InitFrame();
      ComboBox_Format->addItem(QString::fromStdString(frame->GetDescription()), i);
      // Entry 0 is the prompt, so page i sits at entry i + 1: a match on the third page (i = 2)
      // selects entry 3. The first match is kept, and without one the prompt stays selected.
      if (selected == 0 && frame->GetFormatID() == DefaultFormat) selected = i + 1;
    }
    ComboBox_Format->setCurrentIndex(selected);
  }
  ComboBox_FormatChange();
  // The choice is carried over the refill. On the first run the box is empty and the index is -1,
  // which UpdateExample takes as no type until UpdateControls selects entry 0.
  const int32_t outputType = ComboBox_OutputType->currentIndex();
  const QSignalBlocker blocker(ComboBox_OutputType);
  ComboBox_OutputType->clear();
  for (const char* key : {"FORM_LAMINOR_NEWEXPORT_ALLINONE",
                          "FORM_LAMINOR_NEWEXPORT_MULTIPLE_COUNTER",
                          "FORM_LAMINOR_NEWEXPORT_MULTIPLE_INDEX",
                          "FORM_LAMINOR_NEWEXPORT_MULTIPLE_NAME"})
    ComboBox_OutputType->addItem(Tr(key));
  ComboBox_OutputType->setCurrentIndex(outputType);
}

int32_t TNewSliceExportForm::ShownLayerCount(float startZ, float endZ, float layerSize) {
  // The count that the export writes.
  return ExportLayerCount(startZ, endZ, layerSize);
}

// The added tenth of a layer lifts an exact multiple clear of the whole number, so float rounding
// does not decide whether it counts one more. From 0 to 1 at 0.25, 1.025 / 0.25 = 4.1 gives 5
// layers; an end of 1.2 gives 4.9 and so 5 as well, and 1.24 gives 5.06 and so 6.
int32_t TNewSliceExportForm::ExportLayerCount(float startZ, float endZ, float layerSize) {
  return LayerCountWith(startZ, endZ, layerSize, 0.1);
}

// A cleared layer size reads as 0 and so gives no layers, unless the page's AdjustLayerSize puts a
// usable size in its place; OK is then disabled rather than left to export an old value. With a
// factor of 25.4, a typed 0.5 reads as 12.7 mm.
void TNewSliceExportForm::ReadEdits(float& startZ, float& endZ, float& layerSize) const {
  startZ = StringToFloatDefault(Edit_StartZ->text().toStdString(), 0) * Factor();
  endZ = StringToFloatDefault(Edit_EndZ->text().toStdString(), 0) * Factor();
  layerSize = StringToFloatDefault(Edit_LayerSize->text().toStdString(), 0) * Factor();
}

// Setting a text that differs sets off Edit_StartZChange, so code that must not re-enter it raises
// UpdateGuard first. The four decimals round the value, which is why the number read back can
// differ slightly from the one written.
void TNewSliceExportForm::WriteEdit(QLineEdit* edit, float millimetres) {
  edit->setText(QString::asprintf("%.4f", static_cast<double>(millimetres / Factor())));
}

// Shared by the three number fields. UpdateGuard holds it back while a field is rewritten from
// inside this chain, which would otherwise start the chain again.
void TNewSliceExportForm::Edit_StartZChange() {
  if (UpdateGuard) return;
  float startZ = 0;
  float endZ = 0;
  float layerSize = 0;
  ReadEdits(startZ, endZ, layerSize);
  const int32_t shown = ShownLayerCount(startZ, endZ, layerSize);
  if (shown == TooManyLayers)
    Edit_Layers->setText(Tr("FORM_LAMINOR_NEWEXPORT_TOOMANYLAYERS"));
  else
    Edit_Layers->setText(shown == 0 ? QStringLiteral("---") : QString::number(shown));
  // The page hears of the new bounds before UpdateControls asks it to adjust the layer size and
  // whether it can export.
  NotifyFrameBounds();
  UpdateControls();
}

void TNewSliceExportForm::NotifyFrameBounds() {
  ISliceExportFrame* page = GetSelectedFrame();
  if (page == nullptr) return;
  UpdateGuard = true;
  // The scope guard drops the flag even when the page throws; left raised, it would keep later
  // typing from having any effect.
  const TScopeGuard clear([this] { UpdateGuard = false; });
  page->UpdateBounds(false);
}

ISliceExportFrame* TNewSliceExportForm::GetSelectedFrame() const {
  const int32_t index = ComboBox_Format->currentData().isValid()
                            ? ComboBox_Format->currentData().toInt()
                            : -1;
  return index < 0 || index >= GetPageCount() ? nullptr : Pages[index].Frame;
}

void TNewSliceExportForm::UpdateControls() {
  ISliceExportFrame* page = GetSelectedFrame();
  bool canExport = false;
  if (page != nullptr) {
    // The bounds of the box's longest extent: y wins a tie with x, x or y a tie with z.
    const float extents[] = {Outbox.Maximum.x - Outbox.Minimum.x,
                             Outbox.Maximum.y - Outbox.Minimum.y,
                             Outbox.Maximum.z - Outbox.Minimum.z};
    const float lows[] = {Outbox.Minimum.x, Outbox.Minimum.y, Outbox.Minimum.z};
    const float highs[] = {Outbox.Maximum.x, Outbox.Maximum.y, Outbox.Maximum.z};
    // For a box of 30 x 20 x 40, x beats y, then z beats x, and the page is given the z bounds.
    int32_t axis = extents[0] > extents[1] ? 0 : 1;
    if (extents[2] > extents[axis]) axis = 2;
    float startZ = 0;
    float endZ = 0;
    float typed = 0;
    ReadEdits(startZ, endZ, typed);
    const float adjusted = page->AdjustLayerSize(typed, lows[axis], highs[axis]);
    // Differences up to Epsilon are ignored, so rounding does not rewrite the field while the user
    // types: with millimetres shown, an answer of 0.1005 to a typed 0.1 leaves the text alone,
    // while 0.102 replaces it with 0.1020.
    if (std::fabs(adjusted - typed) > Epsilon) {
      LayerSize = adjusted;
      UpdateGuard = true;
      const TScopeGuard clear([this] { UpdateGuard = false; });
      WriteEdit(Edit_LayerSize, adjusted);
    } else {
      LayerSize = typed;
    }
    // Zero and TooManyLayers both fail this test, so the page is asked whether it can export only
    // for a usable count.
    if (ExportLayerCount(startZ, endZ, LayerSize) > 0) canExport = page->CanExport();
  }
  // Every page writes its one file: the output type stays at "All into one File", whose
  // example names that file; the other types would list files no export writes.
  const bool several = GetCurrentSliceTree() != nullptr;
  ComboBox_OutputType->setEnabled(false);
  Memo_Example->setEnabled(several);
  ComboBox_OutputType->setCurrentIndex(0);
  Button_OK->setEnabled(canExport);
}

void TNewSliceExportForm::ComboBox_FormatChange() {
  UpdateControls();
  const ISliceExportFrame* page = GetSelectedFrame();
  for (const TPage& p : Pages) p.Panel->setVisible(p.Frame == page);
  UpdateExample();
}

// Pages report here through the callback set in AddFormatFrame. A change on a page can affect both
// whether it can export and the file name in the example.
void TNewSliceExportForm::FrameChanged() {
  UpdateControls();
  UpdateExample();
}

void TNewSliceExportForm::ComboBox_OutputTypeChange() { UpdateExample(); }

void TNewSliceExportForm::UpdateExample() {
  Memo_Example->clear();
  ISliceExportFrame* page = GetSelectedFrame();
  const TQGS_SliceTreeHandlerEntry* entry = GetCurrentSliceTree();
  const std::vector<std::string> children = SectionChildren(entry);
  std::string base = "Slices";
  std::string extension;
  if (page != nullptr) {
    // A file name such as out/part.cli splits into the base "part" and the extension ".cli", so
    // type 0 lists part.cli, and type 1 would number the tree's rows as part_1.cli, part_2.cli and
    // on.
    const std::filesystem::path name = std::filesystem::path(page->GetFileName()).filename();
    extension = name.extension().string();
    base = name.stem().string();
  } else if (entry != nullptr) {
    base = std::to_string(children.size()) + " Slices";
  }
  const int32_t type = ComboBox_OutputType->currentIndex();
  // Without a slice tree, or while the type box is still empty, the memo stays blank.
  if (entry == nullptr || type < 0) return;
  std::vector<std::string> lines;
  if (type == 0) {
    lines.push_back(base + extension);
  } else {
    for (size_t i = 0; i < children.size(); ++i)
      lines.push_back(base + "_" + (type == 1 ? std::to_string(i + 1) : children[i]) + extension);
  }
  const std::filesystem::path folder =
      page == nullptr ? std::filesystem::path()
                      : std::filesystem::path(page->GetFileName()).parent_path();
  for (std::string& line : lines) {
    std::error_code error;
    // With the error code passed in, a folder that cannot be read counts as holding no such file
    // instead of throwing. The note is appended after the lookup, so it does not become part of
    // the path.
    if (page != nullptr && std::filesystem::exists(folder / line, error)) line += " (file exists)";
    Memo_Example->appendPlainText(QString::fromStdString(line));
  }
}

// The state is worked out once more, so the decision rests on the fields and the page as they are
// now. UpdateControls may rewrite the layer size, which is why the edits are read after it. The
// caller finds the result in StartZ, EndZ, LayerSize and LayerCount.
void TNewSliceExportForm::Button_OKClick() {
  UpdateControls();
  if (!Button_OK->isEnabled()) return;
  ReadEdits(StartZ, EndZ, LayerSize);
  LayerCount = ExportLayerCount(StartZ, EndZ, LayerSize);
  done(mrOk);
}

void TNewSliceExportForm::Button_CancelClick() { done(mrCancel); }

std::unique_ptr<TQGS_SliceExporter> TNewSliceExportForm::CreateExporter() {
  ISliceExportFrame* page = GetSelectedFrame();
  if (page == nullptr) return nullptr;
  // The fields are read again here, so this does not depend on Button_OKClick having run. The
  // height range is not passed to the exporter; it stays in StartZ and EndZ.
  ReadEdits(StartZ, EndZ, LayerSize);
  LayerCount = ExportLayerCount(StartZ, EndZ, LayerSize);
  if (LayerCount <= 0) return nullptr;
  return page->CreateExporter(LayerCount, Outbox, LayerSize);
}

void TNewSliceExportForm::GetExportOptions(TSliceExportOptions& options) {
  // Resetting first clears whatever the caller's object held, and without a page the caller gets
  // the defaults.
  options = TSliceExportOptions{};
  if (ISliceExportFrame* page = GetSelectedFrame()) page->GetExportOptions(options);
}

void TNewSliceExportForm::GetZRange(float& layerSize, float& startZ, float& endZ) {
  // The stored value is divided by the factor because the product at the end applies to the
  // fallback as well as to typed text: 12.7 mm at a factor of 25.4 goes in as 0.5 and comes out as
  // 12.7.
  layerSize =
      StringToFloatDefault(Edit_LayerSize->text().toStdString(), LayerSize / Factor()) * Factor();
  startZ = StringToFloatDefault(Edit_StartZ->text().toStdString(), StartZ / Factor()) * Factor();
  endZ = StringToFloatDefault(Edit_EndZ->text().toStdString(), EndZ / Factor()) * Factor();
}

void TNewSliceExportForm::SetZRange(float layerSize, float startZ, float endZ) {
  // The edits are written from the parameters and not from these members. Unless UpdateGuard is
  // raised, a write that changes a text runs Edit_StartZChange, and UpdateControls can then put
  // the old size, still in its field, back into LayerSize. The last write brings in the new size.
  LayerSize = layerSize;
  StartZ = startZ;
  EndZ = endZ;
  WriteEdit(Edit_StartZ, startZ);
  WriteEdit(Edit_EndZ, endZ);
  WriteEdit(Edit_LayerSize, layerSize);
}

TQGS_SliceTreeHandlerEntry* TNewSliceExportForm::GetCurrentSliceTree() const {
  // Looked up by id on each call, so the form keeps no pointer to a tree that may be gone. The
  // callers here take null as no tree.
  return SliceTreeHandler().FindByTreeID(SliceTreeID);
}
