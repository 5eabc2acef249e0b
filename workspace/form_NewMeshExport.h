// The export dialog of several parts: a format with its page of options, an output folder and
// one file per part under a distinct name, with a warning when the parts would degenerate as
// their files are read again.
#pragma once

#include "foundation/Matrix.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TMeshExportFrame;
class TProgressHandler;
class TQGM_VirtualMesh;

struct TNewMeshExportPart {
  std::string Name;
  TQGM_VirtualMesh* Mesh;
  TMMatrix Matrix;
};

class TNewMeshExportForm : public QDialog {
public:
  // The page of the requested writer id is selected with its preset; the parts must outlive
  // the dialog.
  TNewMeshExportForm(std::vector<TNewMeshExportPart> parts, int32_t writerID,
                     QWidget* parent = nullptr);
  ~TNewMeshExportForm() override;

  TMeshExportFrame* GetCurrentFrame() const;
  TMeshExportFrame* FindFrame(int32_t writerID) const;
  const std::vector<std::unique_ptr<TMeshExportFrame>>& GetFrames() const { return Frames; }
  // One distinct name per part, with the current page's extension.
  std::vector<std::string> GetOutputNames() const;
  std::string GetFolder() const;
  void SetFolder(const std::string& folder);
  int32_t GetDegenerateFaceCount() const { return DegenerateFaces; }
  int32_t GetOverusedEdgeCount() const { return OverusedEdges; }
  bool ShowsDegenerationWarning() const { return DegenerateFaces != 0 || OverusedEdges != 0; }
  // Stores the page's options and writes every file; a failure stops at that file, which
  // keeps what was there before, and passes on.
  void Export(TProgressHandler* progress);

  QComboBox* ComboBox_Format;
  QStackedWidget* Pages;
  QLineEdit* Edit_Folder;
  QPushButton* Button_Folder;
  QListWidget* ListBox_Files;
  QLabel* Label_Warning;
  QPushButton* Button_Export;
  QPushButton* Button_Cancel;

private:
  void RefreshNames();
  void CheckDegeneration();
  void ExportClick();

  std::vector<TNewMeshExportPart> Parts;
  std::vector<std::unique_ptr<TMeshExportFrame>> Frames;
  int32_t DegenerateFaces = 0;
  int32_t OverusedEdges = 0;
};
