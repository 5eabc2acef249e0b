// The dialog that asks for copies of the selected parts and, optionally, a grid to lay them
// out on; it previews the grid's extent against the platform. The caller makes the copies.
#pragma once

#include "foundation/Matrix.h"

#include <QDialog>

#include <array>
#include <optional>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The grid's rows for the count: the axes that are not free keep theirs, the free axes, taken
// Z, Y, X, share what remains as evenly as whole rows allow.
void GrowFreeAxes(int32_t count, std::array<int32_t, 3>& rows, const std::array<bool, 3>& free);
// The outbox of the first count cells of the grid, Z outermost and X innermost, the original
// in cell (0, 0, 0) and neighbours one box size plus the gap apart.
TOutboxRecord ExpectedExtent(const TOutboxRecord& box, const std::array<float, 3>& gaps,
                             const std::array<int32_t, 3>& rows, int32_t count);

class TCopyPartsForm : public QDialog {
public:
  TCopyPartsForm(bool zDisallowed, float platformX, float platformY, float platformZ,
                 const TOutboxRecord& box);

  int32_t GetModalResult() const { return ModalResult; }
  // Handlers.
  void CountChanged();
  void StepCount(bool up);
  void RowsChanged(int32_t axis);
  void AxisClick(int32_t axis);
  void ArrangementClick();
  void DuplicateClick();
  void Refresh();

  int32_t Count = 2;
  bool Arrange = true;
  std::array<int32_t, 3> Rows{1, 1, 1};
  std::array<float, 3> Gaps{2, 2, 2};
  TOutboxRecord Extent{};

  QLineEdit* Edit_Count;
  QCheckBox* CheckBox_Arrangement;
  std::array<QSpinBox*, 3> UpDown_Rows;
  std::array<QLineEdit*, 3> Edit_Size;
  std::array<QCheckBox*, 3> CheckBox_Axis;
  QCheckBox* CheckBox_AutoAdjust;
  std::array<QLineEdit*, 3> Edit_NewSize;
  std::array<QLineEdit*, 3> Edit_PlatformSize;
  QGroupBox* GroupBox_Display;
  QGroupBox* GroupBox_Outbox;
  QPushButton* Button_Duplicate;

private:
  // Whether the count typed is a number past the most copies.
  bool CountTooLarge() const;
  // The gap typed for the axis in millimetres, when it is one.
  std::optional<double> TypedGap(int axis) const;
  void ReadGaps();
  void Preview();
  std::array<bool, 3> FreeAxes() const;
  int32_t Cells() const { return Rows[0] * Rows[1] * Rows[2]; }

  TOutboxRecord Box;
  std::array<float, 3> Platform;
  bool Updating = false;
  int32_t ModalResult = 2;
};
