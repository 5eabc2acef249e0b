/*
 * Builds a fixed-layout dialog and moves colours, transparency, two switches and text between its
 * controls and a set of plain result fields. A factory method fills both for an existing marking
 * or a new annotation. While the dialog is open, edits live only in the controls: the samples hold
 * the chosen colours, and SaveClick copies everything except the memo text into the result fields
 * before it accepts. The caller must therefore wait for an accepted dialog before reading the
 * fields or calling ApplyTo. The annotation text is read straight from the memo when asked for.
 */
#include "measure/ui/form_MarkingEdit.h"

#include "foundation/StringResources.h"
#include "measure/MeshMarking.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MessungHandler.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <memory>

namespace {

QString Tr(const std::string& key) { return QString::fromStdString(StringResources().GetString(key)); }

// Colours are packed with red in the lowest byte, then green, then blue: 0x00FF9000 gives red 0,
// green 144, blue 255. The top byte is ignored.
QColor ToQColor(int32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Inverse of ToQColor. Alpha is dropped, so the top byte of the result is 0.
int32_t FromQColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Sets the geometry in the parent's coordinates and hands the widget back, so that creation,
// placement and assignment fit in one expression.
template <class T>
T* Place(T* widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

void TMarkingShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setBrush(ToQColor(BrushColor));
  painter.setPen(ToQColor(PenColor));
  // An outline one pixel wide is drawn at the right and bottom edge of the rectangle given, so the
  // full rect would lose those two sides outside the widget. A shape 153 wide gets its outline in
  // columns 0 and 152.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Creates all controls with their default state but without captions, which SetTexts adds.
// Positions are in pixels, so the dialog size and the font's pixel size are fixed to match them.
TMarkingEditForm::TMarkingEditForm(QWidget* owner) : QDialog(owner) {
  setFixedSize(429, 244);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);

  Panel_Description = Place(new QWidget(this), 0, 0, 429, 30);
  Label_Type = Place(new QLabel(Panel_Description), 8, 8, 36, 13);
  Edit_Type = Place(new QLineEdit(Panel_Description), 48, 4, 145, 21);
  Edit_Type->setReadOnly(true);
  Label_Value = Place(new QLabel(Panel_Description), 216, 8, 45, 13);
  Edit_Value = Place(new QLineEdit(Panel_Description), 264, 4, 161, 21);
  Edit_Value->setReadOnly(true);

  PageControl = Place(new QTabWidget(this), 0, 32, 429, 177);
  // The pages start without a parent; addTab gives them to the tab widget, which then owns them.
  // SetTexts addresses them by index, so annotation must stay first and appearance second.
  TabSheet_Annotation = new QWidget();
  Memo_Annotation = Place(new QPlainTextEdit(TabSheet_Annotation), 0, 0, 401, 145);
  TabSheet_Appearance = new QWidget();
  PageControl->addTab(TabSheet_Annotation, QString());
  PageControl->addTab(TabSheet_Appearance, QString());

  Shape_Preview = Place(new TMarkingShape(TabSheet_Appearance), 8, 8, 153, 25);
  Shape_Preview->BrushColor = 0x00FFFFFF;
  Shape_Preview->PenColor = 0;
  // Lies exactly over Shape_Preview and is created after it, so the sample text is stacked above
  // the filled rectangle.
  Label_Preview = Place(new QLabel(TabSheet_Appearance), 8, 8, 153, 25);
  Label_Preview->setAlignment(Qt::AlignCenter);
  QFont previewFont("Arial");
  previewFont.setPixelSize(15);
  previewFont.setBold(true);
  Label_Preview->setFont(previewFont);
  SetPreviewFontColor(0);
  Label_ArrowColor = Place(new QLabel(TabSheet_Appearance), 176, 12, 68, 13);
  Shape_Arrow = Place(new TMarkingShape(TabSheet_Appearance), 248, 8, 33, 25);
  Shape_Arrow->BrushColor = 0x00FF9000;
  Button_ChangeArrowColor = Place(new QPushButton(TabSheet_Appearance), 288, 8, 129, 25);
  Label_Transparency = Place(new QLabel(TabSheet_Appearance), 176, 44, 241, 13);
  TrackBar_Transparency = Place(new QSlider(Qt::Horizontal, TabSheet_Appearance), 178, 60, 175, 37);
  TrackBar_Transparency->setRange(0, 10);
  TrackBar_Transparency->setValue(5);
  TrackBar_Transparency->setTickPosition(QSlider::TicksBelow);
  // The slider is set to 5 before its signal is connected, so the matching text has to be written
  // here.
  Label_Transparency_Value = Place(new QLabel("50%", TabSheet_Appearance), 360, 64, 57, 13);
  Button_FontColor = Place(new QPushButton(TabSheet_Appearance), 8, 48, 153, 25);
  Button_BorderColor = Place(new QPushButton(TabSheet_Appearance), 8, 80, 153, 25);
  Button_BackgroundColor = Place(new QPushButton(TabSheet_Appearance), 8, 112, 153, 25);
  CheckBox_ShowHiddenArrow = Place(new QCheckBox(TabSheet_Appearance), 184, 100, 137, 17);
  CheckBox_ShowHiddenArrow->setChecked(false);
  CheckBox_ShowValue = Place(new QCheckBox(TabSheet_Appearance), 184, 120, 89, 17);
  CheckBox_ShowValue->setChecked(true);
  Button_Save = Place(new QPushButton(this), 144, 216, 129, 25);
  Button_Cancel = Place(new QPushButton(this), 288, 216, 129, 25);

  // An invalid colour means that the user cancelled; the caller's colour then stays as it was.
  ChooseColor = [this](int32_t& color) {
    const QColor chosen = QColorDialog::getColor(ToQColor(color), this);
    if (!chosen.isValid()) return false;
    color = FromQColor(chosen);
    return true;
  };
  connect(TrackBar_Transparency, &QSlider::valueChanged, this, [this] { TransparencyChange(); });
  connect(Button_Save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  for (QPushButton* button :
       {Button_FontColor, Button_BorderColor, Button_BackgroundColor, Button_ChangeArrowColor})
    connect(button, &QPushButton::clicked, this, [this, button] { ColorButtonClick(button); });
}

// Loads the marking into the result fields and the controls alike. The form is also a child of the
// owner, so the returned pointer must be released before the owner is destroyed.
std::unique_ptr<TMarkingEditForm> TMarkingEditForm::CreateForMarking(QWidget* owner,
                                                                      TMeshMarking& marking) {
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<TMarkingEditForm> form(new TMarkingEditForm(owner));
  form->setWindowTitle(Tr("FORM_EDITMARKING_TITLE"));
  QStringList lines;
  for (const std::string& line : marking.Annotations) lines << QString::fromStdString(line);
  form->Memo_Annotation->setPlainText(lines.join('\n'));
  form->FontColor = marking.TextColor;
  form->BorderColor = marking.BorderColor;
  form->BackgroundColor = marking.BackgroundColor;
  form->ArrowColor = marking.LineColor;
  form->Transparency = marking.Transparency;
  form->UseZBuffer = marking.UseZBuffer;
  // The slider runs opposite to the stored value: transparency 3 puts it at 7, and SaveClick turns
  // 7 back into 3. Values outside 0 to 10 are clamped by the slider and saved as the nearest
  // limit.
  form->TrackBar_Transparency->setValue(10 - form->Transparency);
  form->Shape_Preview->BrushColor = form->BackgroundColor;
  form->Shape_Preview->PenColor = form->BorderColor;
  form->Shape_Arrow->BrushColor = marking.LineColor;
  form->SetPreviewFontColor(marking.TextColor);
  form->CheckBox_ShowHiddenArrow->setChecked(!form->UseZBuffer);
  form->CheckBox_ShowValue->setChecked(marking.ShowMeasure);
  form->PageControl->setCurrentWidget(form->TabSheet_Appearance);
  // A plain pointer without ownership.
  form->Marking = &marking;
  // GetTypeCaption supplies a resource key, which still has to be looked up.
  form->Edit_Type->setText(Tr(marking.GetTypeCaption()));
  // An annotation leaves the value field empty.
  if (dynamic_cast<TMeshMarking_Annotation*>(&marking) == nullptr)
    form->Edit_Value->setText(QString::fromStdString(marking.GetValueText()));
  form->SetTexts();
  return form;
}

// Starts without a marking, so Marking stays null and the value field empty.
std::unique_ptr<TMarkingEditForm> TMarkingEditForm::CreateForAnnotation(QWidget* owner) {
  std::unique_ptr<TMarkingEditForm> form(new TMarkingEditForm(owner));
  form->setWindowTitle(Tr("FORM_EDITMARKING_CREATEANNOTATION"));
  form->Edit_Type->setText(Tr("FORM_EDITMARKING_ANNOTATION"));
  // These values repeat the control defaults set in the constructor. SaveClick reads the controls,
  // so a default changed only here would be lost on saving.
  form->FontColor = 0;
  form->BorderColor = 0;
  form->BackgroundColor = 0x00FFFFFF;
  form->Transparency = 5;
  form->UseZBuffer = true;
  form->Shape_Arrow->BrushColor = 0x00FF9000;
  form->PageControl->setCurrentWidget(form->TabSheet_Annotation);
  // A new annotation is text first: what the user types at once goes into it, not into the
  // read-only type field that comes first in the tab order.
  form->Memo_Annotation->setFocus();
  form->SetTexts();
  return form;
}

void TMarkingEditForm::SetTexts() {
  Label_Type->setText(Tr("FORM_EDITMARKING_TYPE") + ":");
  Label_Value->setText(Tr("FORM_EDITMARKING_VALUE") + ":");
  PageControl->setTabText(0, Tr("FORM_EDITMARKING_ANNOTATION"));
  PageControl->setTabText(1, Tr("FORM_EDITMARKING_APPEARANCE"));
  Label_Preview->setText(Tr("FORM_EDITMARKING_PREVIEWTEXT"));
  Button_FontColor->setText(Tr("FORM_EDITMARKING_CHANGEFONTCOLOR"));
  Button_BorderColor->setText(Tr("FORM_EDITMARKING_CHANGEBORDERCOLOR"));
  Button_BackgroundColor->setText(Tr("FORM_EDITMARKING_CHANGEBACKGROUNDCOLOR"));
  Label_ArrowColor->setText(Tr("FORM_EDITMARKING_ARROWCOLOR") + ":");
  Label_Transparency->setText(Tr("FORM_EDITMARKING_TRANSPARENCY") + ":");
  CheckBox_ShowHiddenArrow->setText(Tr("FORM_EDITMARKING_SHOWHIDDENARROW"));
  CheckBox_ShowValue->setText(Tr("FORM_EDITMARKING_SHOWVALUE"));
  Button_ChangeArrowColor->setText(Tr("FORM_EDITMARKING_CHANGEARROWCOLOR"));
  Button_Save->setText(Tr("GENERAL_SAVE"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
}

// Keeps the packed colour beside the palette entry, because ColorButtonClick and SaveClick read it
// back from PreviewFontColor.
void TMarkingEditForm::SetPreviewFontColor(int32_t color) {
  PreviewFontColor = color;
  QPalette palette = Label_Preview->palette();
  palette.setColor(QPalette::WindowText, ToQColor(color));
  Label_Preview->setPalette(palette);
}

std::vector<std::string> TMarkingEditForm::GetAnnotationLines() const {
  std::vector<std::string> lines;
  const QString text = Memo_Annotation->toPlainText();
  // Splitting an empty text would yield one empty line; an empty memo must yield none. Blank lines
  // within or after text are kept.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  return lines;
}

// Call only after SaveClick has run: ShowValue, for one, is not loaded from the marking and is
// still true until then. The previous annotation lines are replaced as a whole.
void TMarkingEditForm::ApplyTo(TMeshMarking& marking) const {
  marking.TextColor = FontColor;
  marking.BorderColor = BorderColor;
  marking.BackgroundColor = BackgroundColor;
  marking.LineColor = ArrowColor;
  marking.Transparency = Transparency;
  marking.UseZBuffer = UseZBuffer;
  marking.ShowMeasure = ShowValue;
  marking.Annotations = GetAnnotationLines();
}

// Copies the controls into the result fields first, since accept ends the modal loop and the
// caller reads them next. Cancelling skips this, so the fields keep their initial values.
void TMarkingEditForm::SaveClick() {
  Transparency = 10 - TrackBar_Transparency->value();
  BackgroundColor = Shape_Preview->BrushColor;
  BorderColor = Shape_Preview->PenColor;
  FontColor = PreviewFontColor;
  ArrowColor = Shape_Arrow->BrushColor;
  UseZBuffer = !CheckBox_ShowHiddenArrow->isChecked();
  ShowValue = CheckBox_ShowValue->isChecked();
  accept();
}

// Shows the slider position times ten, not the stored transparency: position 7 reads 70%, while 3
// is what gets saved.
void TMarkingEditForm::TransparencyChange() {
  Label_Transparency_Value->setText(QString::number(TrackBar_Transparency->value() * 10) + "%");
}

// Reads the current colour from the sample that belongs to the button, lets the user change it and
// writes it back to the same sample. The last branch serves the arrow colour button.
void TMarkingEditForm::ColorButtonClick(QPushButton* button) {
  int32_t color = 0;
  if (button == Button_FontColor)
    color = PreviewFontColor;
  else if (button == Button_BorderColor)
    color = Shape_Preview->PenColor;
  else if (button == Button_BackgroundColor)
    color = Shape_Preview->BrushColor;
  else
    color = Shape_Arrow->BrushColor;
  // Without a chooser, or when the choice is cancelled, the samples stay unchanged.
  if (!ChooseColor || !ChooseColor(color)) return;
  if (button == Button_FontColor)
    SetPreviewFontColor(color);
  else if (button == Button_BorderColor)
    Shape_Preview->PenColor = color;
  else if (button == Button_BackgroundColor)
    Shape_Preview->BrushColor = color;
  else
    Shape_Arrow->BrushColor = color;
  // The shapes' colours are plain fields and setting them triggers no painting, so a repaint is
  // requested here.
  update();
}

// Blocks until the dialog closes. On any result but acceptance, look is left untouched; otherwise
// all its fields listed here are overwritten, with no lines if the memo was empty.
bool EditNewAnnotation(TAnnotationLook& look, QWidget* owner) {
  std::unique_ptr<TMarkingEditForm> form = TMarkingEditForm::CreateForAnnotation(owner);
  if (form->exec() != QDialog::Accepted) return false;
  look.FontColor = form->FontColor;
  look.BorderColor = form->BorderColor;
  look.BackgroundColor = form->BackgroundColor;
  look.Transparency = form->Transparency;
  look.ArrowColor = form->ArrowColor;
  look.UseZBuffer = form->UseZBuffer;
  look.ShowValue = form->ShowValue;
  look.Lines = form->GetAnnotationLines();
  return true;
}
