// The side frame of the part-analysis workbench: one list of the entries of every display of the
// current part's analyses, grouped by display in ascending analysis id. Each entry says how high
// it is and draws itself; clicks make its analysis the current result, and the mouse goes to the
// selected entry.
#pragma once

#include "shell/KorvaneModule.h"
#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <cstdint>
#include <map>

class QListWidget;
class TKorvaneModule_PartAnalysis;
class TPartAnalysis_GUIHandlerResult;

class TPartAnalysisFrame : public QWidget, public IModuleFrame {
public:
  TPartAnalysisFrame(QWidget* owner, TKorvaneModule_PartAnalysis* module);
  ~TPartAnalysisFrame() override;

  // Repaints the list when the frame has a parent.
  void UpdateTexts() override;
  void FrameShown() override {}
  void FrameHidden() override {}

  // The handlers of the frame's named events.
  void ShowAnalysis();
  void SelectCurrentResult();
  void SelectListItem(int32_t index);

  // The list's handlers.
  void ListBox_PartAnalysisClick();
  void ListBox_PartAnalysisDblClick();
  // x, y in the list's viewport; the selected entry gets them relative to its row.
  void ListBox_PartAnalysisMouseDown(int32_t x, int32_t y, TMouseButton button, TShiftState shift);
  void ListBox_PartAnalysisMouseMove(int32_t x, int32_t y, TShiftState shift);
  void ListBox_PartAnalysisMouseUp(int32_t x, int32_t y, TMouseButton button, TShiftState shift);

  // The entry at the list's current row; nil without one.
  TPartAnalysis_GUIHandlerResult* GetSelectedEntry() const;
  QListWidget* GetListBox() const { return ListBox_PartAnalysis; }
  const std::map<int32_t, TPartAnalysis_GUIHandlerResult*>& GetResultIndex() const {
    return ResultIndex;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The selected row's top in the viewport and its entry's point on the screen.
  bool EntryPoint(int32_t x, int32_t y, int32_t& top, QPoint& screen) const;

  TKorvaneModule_PartAnalysis* Module;
  std::map<int32_t, TPartAnalysis_GUIHandlerResult*> ResultIndex;
  QListWidget* ListBox_PartAnalysis;
};
