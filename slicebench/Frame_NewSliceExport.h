// The format pages of the slice export dialog, one per writable slice format (SLI, CLI, USF,
// SLC, SSL): each shows its format's options, keeps them in the settings group "sliceexport",
// proposes the file name, says whether the current choice can be written, and creates the
// format's exporter over the target file.
#pragma once

#include "foundation/Matrix.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TQGS_SliceExporter;
class TQGS_SliceFile_ExportPreparation;

// The shift the caller applies to the parts before slicing, millimetres (8 bytes in files).
struct TSliceExportOptions {
  float TranslationX = 0;
  float TranslationY = 0;
};

// The height of a text box that shows the number of lines without scrolling.
int TextLinesHeight(const QPlainTextEdit& memo, int lines);

// The dialog's z range, millimetres: get (layer size, start, end) and set (layer size, start,
// end).
using TSliceExportGetZRange = std::function<void(float& layerSize, float& startZ, float& endZ)>;
using TSliceExportSetZRange = std::function<void(float layerSize, float startZ, float endZ)>;
// Called after a change of the page's settings; the sender is the page or null.
using TSliceExportChange = std::function<void(QObject* sender)>;

class ISliceExportFrame {
public:
  // Captions, list entries and selections from the settings.
  virtual void InitFrame() = 0;
  // The format id of the exporter the page creates.
  virtual int32_t GetFormatID() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual std::string GetFileName() const = 0;
  // Creates the exporter over the target file, which it replaces only when the export
  // finishes. Raises "invalid layer count" for a count of 0 or less.
  virtual std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount,
                                                             const TOutboxRecord& box,
                                                             float layerSize) = 0;
  virtual bool CanExport() = 0;
  virtual void SetOnChange(TSliceExportChange change) = 0;
  // Proposes the file name from the preparation's name with the format's extension.
  virtual void SetSliceFile(TQGS_SliceFile_ExportPreparation* file) = 0;
  virtual void GetExportOptions(TSliceExportOptions& options) = 0;
  // The layer size the format accepts.
  virtual float AdjustLayerSize(float layerSize, float lower, float upper) = 0;
  virtual void UpdateBounds(bool writeBack) = 0;
  virtual void SetFileName(const std::string& fileName) = 0;

protected:
  ~ISliceExportFrame() = default;
};

// What every page has: the file name with its "..." button, the change callback and the file.
class TSliceExportFrame : public QWidget, public ISliceExportFrame {
public:
  // The file name's proposal and the save dialog use the extension (without the dot).
  TSliceExportFrame(QWidget* owner, std::string extension);

  std::string GetFileName() const override;
  bool CanExport() override;
  void SetOnChange(TSliceExportChange change) override { OnChange = std::move(change); }
  void SetSliceFile(TQGS_SliceFile_ExportPreparation* file) override;
  void GetExportOptions(TSliceExportOptions&) override {}
  float AdjustLayerSize(float layerSize, float, float) override { return layerSize; }
  void UpdateBounds(bool) override {}
  void SetFileName(const std::string& fileName) override;

  // The name with its extension replaced by (or, without one, appended) ".<extension>"; an
  // empty name stays empty.
  static std::string ProposedFileName(const std::string& name, const std::string& extension);

  // The save dialog of the "..." button; tests answer it in place of the user. It returns false
  // when the user cancels and may change the name.
  using TFileNameDialog = std::function<bool(const std::string& extension, std::string& fileName)>;
  static void SetFileNameDialog(TFileNameDialog dialog);

  void Button_ChangeFileNameClick();

  QLabel* Label_FileName;
  QLineEdit* Edit_FileName;
  QPushButton* Button_ChangeFileName;

protected:
  void Changed(QObject* sender);
  void InitFileNameCaption();
  // Saves the settings group of the pages after an exporter was made.
  static void SaveSettings();

  QVBoxLayout* Layout;
  TSliceExportChange OnChange;
  TQGS_SliceFile_ExportPreparation* SliceFile = nullptr;
  std::string Extension;
};

// SLI: coordinates as 16-bit multiples of a unit length, so the parts must lie in the positive
// quadrant and at most 65530 units in x, y and the top height; the page checks both and offers
// fixes.
class TSLIExportFrame : public TSliceExportFrame {
public:
  TSLIExportFrame(QWidget* owner, TSliceExportSetZRange setZRange,
                  TSliceExportGetZRange getZRange);

  void InitFrame() override;
  int32_t GetFormatID() const override;
  std::string GetDescription() const override;
  std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount, const TOutboxRecord& box,
                                                     float layerSize) override;
  bool CanExport() override;
  void SetSliceFile(TQGS_SliceFile_ExportPreparation* file) override;
  void GetExportOptions(TSliceExportOptions& options) override;
  void UpdateBounds(bool writeBack) override;

  // The unit length for the extent e of the parts (millimetres): the smallest of the list's
  // units that keeps e below 65000 units, beyond it e / 65 rounded to micrometres.
  static float SuggestedUnit(float extent);
  void SuggestUnits();
  // Millimetres per file unit, from the units box.
  float GetUnitLength() const;
  bool IsInNegativeSpace() const { return NegativeSpace; }
  bool IsOutOfBounds() const { return OutOfBounds; }
  const TOutboxRecord& GetWorkingBox() const { return Box; }

  void CheckBox_TranslatePartToOriginXYClick();
  void Button_FixNegativeSpaceProblemClick();
  void Button_FixPartsOutOfBoundsClick();
  void ComboBox_UnitsChange();

  QLabel* Label_Units;
  QComboBox* ComboBox_Units;
  QLabel* Label_mm1;
  QLabel* Label_Outbox;
  QLineEdit* Edit_OutboxMin;
  QLineEdit* Edit_OutboxMax;
  QLabel* Label_mm2;
  QLabel* Label_MaxOutbox;
  QLineEdit* Edit_MaxOutboxMin;
  QLineEdit* Edit_MaxOutboxMax;
  QLabel* Label_mm3;
  QCheckBox* CheckBox_TranslatePartToOriginXY;
  QCheckBox* CheckBox_ConvertToHatches;
  QWidget* Panel_PartsAreInNegativeSpace;
  QPlainTextEdit* Memo_PartsInNegativeSpace;
  QPushButton* Button_FixNegativeSpaceProblem;
  QWidget* Panel_PartsOutOfBounds;
  QPlainTextEdit* Memo_PartsOutOfBounds;
  QPushButton* Button_FixPartsOutOfBounds;

protected:
  // What CLI changes: the memo keys, whether the 16-bit bound and the step warning apply.
  virtual const char* NegativeSpaceKey() const;
  virtual const char* OutOfBoundsKey() const;
  virtual bool HasStepBound() const { return true; }
  virtual bool HasStepWarning() const { return true; }

  TSliceExportGetZRange GetZRange;
  TSliceExportSetZRange SetZRange;
  TOutboxRecord Box{};
  bool NegativeSpace = false;
  bool OutOfBounds = false;
};

class TCLIExportFrame : public TSLIExportFrame {
public:
  TCLIExportFrame(QWidget* owner, TSliceExportSetZRange setZRange,
                  TSliceExportGetZRange getZRange);

  void InitFrame() override;
  int32_t GetFormatID() const override;
  std::string GetDescription() const override;
  std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount, const TOutboxRecord& box,
                                                     float layerSize) override;
  // 2 for the EOS-style binary entry, 3 for the generic binary one, else 1 (ASCII).
  uint8_t GetExportType() const;

  void ComboBox_ExportTypeChange();

  QLabel* Label_ExportType;
  QComboBox* ComboBox_ExportType;
  QCheckBox* CheckBox_ExportContours;
  QCheckBox* CheckBox_ExportHatches;

protected:
  const char* NegativeSpaceKey() const override;
  const char* OutOfBoundsKey() const override;
  bool HasStepBound() const override;
  bool HasStepWarning() const override;
};

class TUSFExportFrame : public TSliceExportFrame {
public:
  explicit TUSFExportFrame(QWidget* owner);

  void InitFrame() override;
  int32_t GetFormatID() const override;
  std::string GetDescription() const override;
  std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount, const TOutboxRecord& box,
                                                     float layerSize) override;
};

class TSLCExportFrame : public TSliceExportFrame {
public:
  explicit TSLCExportFrame(QWidget* owner);

  void InitFrame() override;
  int32_t GetFormatID() const override;
  std::string GetDescription() const override;
  std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount, const TOutboxRecord& box,
                                                     float layerSize) override;

  void ComboBox_UnitsChange();
  void ComboBox_SLCTypeChange();

  QLabel* Label_Units;
  QComboBox* ComboBox_Units;
  QLabel* Label_SLCType;
  QComboBox* ComboBox_SLCType;
};

class TSSLExportFrame : public TSliceExportFrame {
public:
  explicit TSSLExportFrame(QWidget* owner);

  void InitFrame() override;
  int32_t GetFormatID() const override;
  std::string GetDescription() const override;
  std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t layerCount, const TOutboxRecord& box,
                                                     float layerSize) override;

  void ComboBox_SSLVersionChange();
  void CheckBoxForceOpenContoursClick();

  QLabel* Label_SSLVersion;
  QComboBox* ComboBox_SSLVersion;
  QCheckBox* CheckBoxForceOpenContours;
};
