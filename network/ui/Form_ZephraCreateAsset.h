// The small dialog in which the user enters or edits the title, description and tags of a
// cloud asset; the explorer fills the three fields and reads them back after OK.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormZephraCreateAsset : public QDialog {
  Q_OBJECT

public:
  explicit TFormZephraCreateAsset(QWidget* owner = nullptr);

  QLabel* Label_AssetName;
  QLabel* Label_AssetDescription;
  QLabel* Label_AssetTags;
  QLineEdit* Edit_AssetName;
  QLineEdit* Edit_AssetDescription;
  QLineEdit* Edit_AssetTags;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
};
