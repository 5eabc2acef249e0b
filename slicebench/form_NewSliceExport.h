// The dialog of a direct slice export: the parts chosen for slicing are written to one layer
// file in one go. It collects the height range, the layer size, the format (one page per
// writable format) and the format's own options; the caller slices and exports.
#pragma once

#include "foundation/Matrix.h"
#include "slicebench/Frame_NewSliceExport.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TQGS_SliceExporter;
class TQGS_SliceFile_ExportPreparation;
class TQGS_SliceTreeHandlerEntry;

class TNewSliceExportForm : public QDialog {
public:
  // Layer counts and size comparisons work to this tolerance, millimetres.
  static constexpr float Epsilon = 0.001f;

  // The file is not owned. The default format is the format id whose page is preselected; the
  // slice tree (an id of the slice-tree handler) is the one the example names refer to.
  TNewSliceExportForm(QWidget* owner, TQGS_SliceFile_ExportPreparation* file,
                      int32_t defaultFormat, bool createPages, int32_t sliceTreeId);
  ~TNewSliceExportForm() override;

  // The selected page's exporter over its file; null without a page or without layers. The
  // page's errors pass through.
  std::unique_ptr<TQGS_SliceExporter> CreateExporter();
  void GetExportOptions(TSliceExportOptions& options);
  // The edits' values in millimetres; text that is not a number keeps the stored value.
  void GetZRange(float& layerSize, float& startZ, float& endZ);
  void SetZRange(float layerSize, float startZ, float endZ);
  void FrameChanged();
  TQGS_SliceTreeHandlerEntry* GetCurrentSliceTree() const;
  // The selected page, null for the please-select entry.
  ISliceExportFrame* GetSelectedFrame() const;
  int32_t GetPageCount() const { return static_cast<int32_t>(Pages.size()); }
  TSliceExportFrame* GetPage(int32_t index) const { return Pages.at(index).Frame; }
  QWidget* GetPagePanel(int32_t index) const { return Pages.at(index).Panel; }
  const TOutboxRecord& GetOutbox() const { return Outbox; }

  // A range of more layers than a 32-bit count holds: the dialog shows its error in the layer
  // count and offers no export.
  static constexpr int32_t TooManyLayers = -1;

  // What the edits show, and what the export writes: Ceil((end - start + 0.5 x size) / size)
  // layers against Ceil((end - start + 0.1 x size) / size); none for a size of Epsilon or less
  // or an end not above the start (or either not a number), TooManyLayers beyond 2^31 - 1.
  static int32_t ShownLayerCount(float startZ, float endZ, float layerSize);
  static int32_t ExportLayerCount(float startZ, float endZ, float layerSize);

  void Edit_StartZChange();
  void ComboBox_OutputTypeChange();
  void ComboBox_FormatChange();
  void Button_OKClick();
  void Button_CancelClick();
  void UpdateControls();
  void UpdateExample();

  float StartZ = 0;
  float EndZ = 0;
  float LayerSize = 0.1f;
  int32_t LayerCount = 0;

  QGroupBox* GroupBox_GeneralOptions;
  QLabel* Label_Slices;
  QLineEdit* Edit_Slices;
  QLabel* Label_StartZ;
  QLineEdit* Edit_StartZ;
  QLabel* Label_Units1;
  QLabel* Label_EndZ;
  QLineEdit* Edit_EndZ;
  QLabel* Label_Units3;
  QLabel* Label_LayerSize;
  QLineEdit* Edit_LayerSize;
  QLabel* Label_Units2;
  QLabel* Label_Layers;
  QLineEdit* Edit_Layers;
  QLabel* Label_ExportType;
  QComboBox* ComboBox_OutputType;
  QLabel* Label_Example;
  QPlainTextEdit* Memo_Example;
  QGroupBox* GroupBox_OutputOptions;
  QLabel* Label_Format;
  QComboBox* ComboBox_Format;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  // Holds the format pages.
  QScrollArea* PageScroller;

  // What a window manager's title bar and borders take beside the dialog, pixels.
  static constexpr int WindowFrameAllowance = 40;

private:
  struct TPage {
    QWidget* Panel;
    TSliceExportFrame* Frame;
  };
  void BuildControls();
  // No taller than the screen's free height less the window frame.
  void FitToScreen();
  // Tab follows the screen, and the focus starts on the start height.
  void OrderTabStops();
  void AddFormatFrame(TSliceExportFrame* frame, const char* name);
  void InitTexts();
  void NotifyFrameBounds();
  // Start, end and layer size as typed, in millimetres; text that is not a number counts as 0.
  void ReadEdits(float& startZ, float& endZ, float& layerSize) const;
  void WriteEdit(QLineEdit* edit, float millimetres);

  TQGS_SliceFile_ExportPreparation* SliceFile;
  int32_t DefaultFormat;
  int32_t SliceTreeID;
  std::vector<TPage> Pages;
  TOutboxRecord Outbox{};
  bool UpdateGuard = false;
  QVBoxLayout* PageArea = nullptr;
};
