// The question between choosing an export file and writing it: the merged part has faces that
// would collapse or edges that would split when the file is read again. The user repairs the
// working mesh at a tolerance, exports it as it is, or cancels.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPaintEvent;
class TPNGWrapper;
class QLineEdit;
class QPushButton;
class TQGM_Mesh_Advanced;

// Draws the dialog's yes or warning icon centred.
class TExportIssuesIcon : public QWidget {
public:
  explicit TExportIssuesIcon(const class TSingleMeshExportCheckForm* form);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TSingleMeshExportCheckForm* Form;
};

class TSingleMeshExportCheckForm : public QDialog {
public:
  // Takes the working mesh over; the format word is the writer's extension in capitals.
  TSingleMeshExportCheckForm(const std::string& formatWord,
                             std::unique_ptr<TQGM_Mesh_Advanced> mesh);
  ~TSingleMeshExportCheckForm() override;

  void SetDegenerateFaceCount(int32_t count);
  void SetNonManifoldEdgeCount(int32_t count);
  int32_t GetDegenerateFaceCount() const { return DegenerateFaces; }
  int32_t GetNonManifoldEdgeCount() const { return NonManifoldEdges; }
  // Removes the degenerate faces at the typed tolerance and counts again. When the removal
  // fails, the mesh from before stays and the failure is raised again.
  void RepairClick();
  // The working mesh, repaired or not; the dialog forgets it.
  std::unique_ptr<TQGM_Mesh_Advanced> TakeRepairedMesh();
  // Whether the yes icon (no issues) or the warning icon is shown.
  bool ShowsWarning() const { return DegenerateFaces > 0 || NonManifoldEdges > 0; }
  // The icon shown for the counts; nil when it could not be loaded.
  const TPNGWrapper* GetShownIcon() const;
  // Where an icon of that size sits centred in an area of that size (halves toward zero).
  static QPoint IconOrigin(const QSize& area, const QSize& icon);

  QLabel* Label_ExportIssueFeedback;
  QLineEdit* Edit_DegeneratedFaces;
  QLineEdit* Edit_NonManifoldEdges;
  QLineEdit* Edit_Tolerance;
  QPushButton* Button_Repair;
  QPushButton* Button_Export;
  TExportIssuesIcon* PaintBox_ExportIssues;

private:
  void RefreshFeedback();
  int32_t DegenerateFaces = 0;
  int32_t NonManifoldEdges = 0;
  std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
  std::unique_ptr<TPNGWrapper> YesIcon;
  std::unique_ptr<TPNGWrapper> WarningIcon;
};
