/*
 * Shows the gallery's current selection in a narrow side panel and turns the two buttons into
 * module events. The selected entity is not stored here: UpdateCurrentItem asks the module for it
 * each time, fills the fields and enables the config button to match. A click on that button asks
 * again before it queues the events that switch to the creator. Layout is computed by hand in
 * Arrange from the panel's size.
 */
#include "primitives/ui/Frame_Module_QGPrimitiveList.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/ui/Module_QGPrimitiveList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Takes the colour from the default palette, not the widget's own: after a call with Button the
// widget's own Base already holds the button colour, so a later call with Base could not bring the
// normal background back.
void SetBase(QWidget* widget, QPalette::ColorRole role) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, widget->style() != nullptr ? QPalette().color(role) : QColor());
  widget->setPalette(palette);
}

}  // namespace

TModulePrimitiveListFrame::TModulePrimitiveListFrame(QWidget* owner, TModule_QGPrimitiveList* module)
    : QWidget(owner), Module(module) {
  // The panel is still hidden, so Qt defers the resize event; resizeEvent would otherwise run
  // Arrange on controls that are not created yet.
  resize(281, 325);
  Label_CurrentPrimitive = new QLabel(this);
  Label_CurrentPrimitive->setGeometry(8, 12, 90, 13);
  Edit_CurrentPrimitive = new QLineEdit(this);
  Edit_CurrentPrimitive->setReadOnly(true);
  Memo_DescriptionText = new QPlainTextEdit(this);
  Memo_DescriptionText->setReadOnly(true);
  Button_ConfigPrimitive = new QPushButton(this);
  Button_Cancel = new QPushButton(this);
  for (QPushButton* button : {Button_ConfigPrimitive, Button_Cancel}) button->setAutoDefault(false);
  connect(Button_ConfigPrimitive, &QPushButton::clicked, this,
          &TModulePrimitiveListFrame::Button_ConfigPrimitiveClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TModulePrimitiveListFrame::Button_CancelClick);
  Arrange();
  Retranslate();
}

void TModulePrimitiveListFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// At 381 x 400, dw is 100 and dh is 75: the edit is 273 wide, the memo 369 x 325, and the buttons
// sit at y 367. Below the designed size both extras stay 0, so controls are cut off and not
// squeezed.
void TModulePrimitiveListFrame::Arrange() {
  // The edit and the memo stretch, the buttons keep to the bottom.
  const int dw = std::max(0, width() - 281);
  const int dh = std::max(0, height() - 325);
  Edit_CurrentPrimitive->setGeometry(104, 8, 173 + dw, 21);
  Memo_DescriptionText->setGeometry(8, 32, 269 + dw, 250 + dh);
  Button_ConfigPrimitive->setGeometry(8, 292 + dh, 122 + dw, 25);
  Button_Cancel->setGeometry(137 + dw, 292 + dh, 140, 25);
}

void TModulePrimitiveListFrame::Retranslate() {
  // Caption and description are fetched again here, so they follow a language change along with
  // the fixed texts.
  UpdateCurrentItem();
  Label_CurrentPrimitive->setText(Tr("QGPRIMITIVE_GUI_PRIMITIVE_NAME"));
  Button_ConfigPrimitive->setToolTip(Tr("QGPRIMITIVE_GUI_BTN_CONFIG_DESCRIPTION"));
  Button_ConfigPrimitive->setText(Tr("QGPRIMITIVE_GUI_BTN_CONFIG_CAPTION"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
  Memo_DescriptionText->setToolTip(Tr("QGPRIMITIVE_GUI_PRIMITIVE_DESCRIPTION"));
}

void TModulePrimitiveListFrame::UpdateCurrentItem() {
  if (TQGPrimitive_Entity* primitive = Module->GetSelectedEntity()) {
    Edit_CurrentPrimitive->setText(QString::fromStdString(primitive->GetCaption()));
    Memo_DescriptionText->setPlainText(QString::fromStdString(primitive->GetDescription()));
    SetBase(Edit_CurrentPrimitive, QPalette::Base);
    SetBase(Memo_DescriptionText, QPalette::Base);
    Button_ConfigPrimitive->setEnabled(true);
  } else {
    Edit_CurrentPrimitive->clear();
    Memo_DescriptionText->clear();
    SetBase(Edit_CurrentPrimitive, QPalette::Button);
    SetBase(Memo_DescriptionText, QPalette::Button);
    Button_ConfigPrimitive->setEnabled(false);
  }
}

void TModulePrimitiveListFrame::Button_ConfigPrimitiveClick() {
  if (TQGPrimitive_Entity* primitive = Module->GetSelectedEntity()) {
    TModuleEventHandler& events = ModuleEventHandler();
    // The module is activated first and the entity is named second, so the creator is addressed
    // after the switch to it has been queued.
    events.QueueStringValue("activatemodule", "qg_primitives");
    events.QueueStringValue("qg_primitives_setcurrententity", primitive->Name);
  } else {
    // The selection has gone since the button was enabled; this empties the fields and disables
    // it.
    UpdateCurrentItem();
  }
}

void TModulePrimitiveListFrame::Button_CancelClick() {
  ModuleEventHandler().CallStringValue("activatemodule", "default");
}
