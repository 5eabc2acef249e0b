// The two dialogs of the slice workbench's commands: the slicer dialog that asks for the layer
// size and the height range before parts are sliced, and the boolean dialog that splits the
// selected slices into those to add and those to subtract.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TQGS_SliceFileList;
class TSliceObject;

class TQGSSliceForm : public QDialog {
public:
  // Fills the request with the stored layer size and its parts' height range and shows them in
  // the current length unit.
  TQGSSliceForm(QWidget* owner, TSliceObject* request);

  // The thickest layer taken, in millimetres.
  static constexpr double MaximumLayerSize = 10;

  // Each field's whole text is read as typed. A layer size that is no number or below
  // 0.0001 mm, or above the maximum, is refused with a message, and so is a height that is no
  // number: the dialog stays open and the request as it was. Else the request takes the three
  // values in millimetres, the size is stored and the dialog closes with OK.
  void Button_StartClick();
  void Button_CancelClick() { reject(); }

  QLabel* Label_LayerSize;
  QLineEdit* Edit_Layersize;
  QLabel* Label_LayerSize_Units;
  QLabel* Label_Start;
  QLineEdit* Edit_Start;
  QLabel* Label_Start_Units;
  QLabel* Label_Stop;
  QLineEdit* Edit_Stop;
  QLabel* Label_Stop_Units;
  QPushButton* Button_Start;
  QPushButton* Button_Cancel;

private:
  TSliceObject* Request;
};

class TSliceManagerBooleanTransformationForm : public QDialog {
public:
  // The list is not owned; the dialog edits its entries' invert flags and may remove entries.
  TSliceManagerBooleanTransformationForm(QWidget* owner, TQGS_SliceFileList& list);

  // The side follows the invert flag; the list's order is never changed.
  void FillLists();
  void Button_AddtoSubtractClick();
  void Button_SubtractToAddClick();
  void Button_DeleteClick();
  void Button_OKClick();
  void Button_CancelClick();

  bool Confirmed = true;
  QLabel* Label_Listbox_Add;
  QListWidget* ListBox_Add;
  QLabel* Label_Listbox_Subtract;
  QListWidget* ListBox_Subtract;
  QPushButton* Button_AddtoSubtract;
  QPushButton* Button_SubtractToAdd;
  QPushButton* Button_Delete;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;

private:
  TQGS_SliceFileList& List;
};
