// The file-type dialog: which of the file types korvane opens the desktop opens with korvane.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TExtensionHandler;

class TExtensionSettingForm : public QDialog {
  Q_OBJECT
public:
  // Lists the types of kind 1 and 3 of the registry; "all users" is offered to administrators
  // only.
  TExtensionSettingForm(QWidget* parent, TExtensionHandler& extensions, bool administrator);

  void Button_AllClick();
  void Button_NoneClick();
  // Every check mark back to the type's current association.
  void Button_ResetClick();
  // Associates the newly checked types and removes the cleared ones; unchanged ones are not
  // touched.
  void Button_SaveClick();

  QLabel* Label_FileTypes;
  QTreeWidget* ListView_FileTypes;
  QPushButton* Button_All;
  QPushButton* Button_None;
  QPushButton* Button_Reset;
  QPushButton* Button_Cancel;
  QPushButton* Button_Save;
  QCheckBox* CheckBox_AllUsers;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  // As the merged view of the user's and the system's associations shows it.
  bool IsAssociated(int32_t registryIndex) const;
  void SetAllChecked(bool checked);

  TExtensionHandler& Extensions;
  bool Administrator;
};
