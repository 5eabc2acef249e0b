// The platform overview: a table of the parts of a platform (all, or the selected ones) with
// their mesh status, extents, volume, area and element counts, and below it their totals, the
// platform size and the filling degrees of the build volume. The dialog only reads the scene.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TPortableListView;
class TQGM_MeshTree;

class TModelInfoForm : public QDialog {
  Q_OBJECT

public:
  enum TColumn { colPart, colStatus, colLength, colWidth, colHeight, colVolume, colArea,
                 colFaces, colEdges, colNodes, ColumnCount };

  TModelInfoForm(QWidget* owner, TQGM_MeshTree& tree);

  // Fills the table and the totals from the tree, with every part or only the selected ones.
  void Fill(bool onlySelected);

  // The number (mm: four decimals, inch: five, always with a point), a blank and the unit word.
  std::string FormatLength(double millimetres) const;
  std::string FormatArea(double squareMillimetres) const;
  std::string FormatVolume(double cubicMillimetres) const;
  std::string FormatPercentage(double percent) const;

  TPortableListView* ListView;
  QGroupBox* GroupBox_Total;
  QLineEdit* Edit_MinX = nullptr;
  QLineEdit* Edit_MinY = nullptr;
  QLineEdit* Edit_MinZ = nullptr;
  QLineEdit* Edit_MaxX = nullptr;
  QLineEdit* Edit_MaxY = nullptr;
  QLineEdit* Edit_MaxZ = nullptr;
  QLineEdit* Edit_SizeX = nullptr;
  QLineEdit* Edit_SizeY = nullptr;
  QLineEdit* Edit_SizeZ = nullptr;
  QLineEdit* Edit_Volume;
  QLineEdit* Edit_Area;
  QLineEdit* Edit_FillingDegree;
  QLineEdit* Edit_FillingDegreeMaxZ;
  QLineEdit* Edit_PlatformSizeX = nullptr;
  QLineEdit* Edit_PlatformSizeY = nullptr;
  QLineEdit* Edit_PlatformSizeZ = nullptr;
  QCheckBox* CheckBox_OnlySelected;
  QPushButton* Button_Close;
  QGroupBox* GroupBox_Export;
  QPushButton* Button_Export;
  QPushButton* Button_ToClipboard;
  QComboBox* ComboBox_MoveTable;
  QCheckBox* CheckBox_ExportOnlyFileNames;

protected:
  // Escape closes the dialog and goes no further.
  void keyPressEvent(QKeyEvent* event) override;
  // Losing the activation closes the dialog.
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  std::string Format(double value, double millimetreFactor, double inchFactor,
                     const char* millimetreWord, const char* inchWord) const;
  // Widens the table's columns beside the part's name to what they show.
  void FitColumnsToTexts();

  TQGM_MeshTree& Tree;
  bool Inch;
};
