// The gallery's side frame: the name and description of the selected primitive, the button that
// opens the creator with it, and Cancel.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TModule_QGPrimitiveList;

class TModulePrimitiveListFrame : public QWidget, public IModuleFrame {
  Q_OBJECT
public:
  TModulePrimitiveListFrame(QWidget* owner, TModule_QGPrimitiveList* module);

  void UpdateTexts() override { Retranslate(); }
  void FrameShown() override {
    Arrange();
    UpdateCurrentItem();
  }
  void FrameHidden() override {}

  void Retranslate();
  // Handler of "qg_primitivelist_updatecurrentitem": the selected primitive's caption and
  // description, or empty fields and a disabled button without one.
  void UpdateCurrentItem();
  void Button_ConfigPrimitiveClick();
  void Button_CancelClick();

  QLineEdit* GetNameEdit() const { return Edit_CurrentPrimitive; }
  QPlainTextEdit* GetDescription() const { return Memo_DescriptionText; }
  QPushButton* GetConfigButton() const { return Button_ConfigPrimitive; }
  QPushButton* GetCancelButton() const { return Button_Cancel; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  // Places the controls as their anchors say for the frame's size (designed at 281 x 325).
  void Arrange();

  TModule_QGPrimitiveList* Module;
  QLabel* Label_CurrentPrimitive;
  QLineEdit* Edit_CurrentPrimitive;
  QPlainTextEdit* Memo_DescriptionText;
  QPushButton* Button_ConfigPrimitive;
  QPushButton* Button_Cancel;
};
