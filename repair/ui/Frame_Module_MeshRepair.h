// The side frame of the mesh repair workbench: statistics and display switches of the current
// repair, the repair buttons, the repair scripts with their editor, and the view page.
#pragma once

#include "repair/ui/RepairScriptEditor.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Declares one Qt widget that holds the repair workbench's controls, their handlers and the script
// editor with its tree model. The class has no Q_OBJECT macro, so its handlers are plain methods
// that can be connected as functors or called directly, but not through the string-based SLOT
// syntax. Controls, handlers and the two dialog queries are public, which lets outside code set a
// control, call the matching handler and answer the file dialog without a user.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QSlider;
class QTabWidget;
class QTreeView;
class TKorvaneModule_MeshRepair;
class TModuleIconList;
class TModuleOption_MeshRepair;

class TMeshRepairFrame : public QWidget {
public:
  TMeshRepairFrame(QWidget* owner, TKorvaneModule_MeshRepair* module);
  // Needs its body in a source file where TModuleIconList is a complete type, because the
  // unique_ptr in Icons deletes one and this header only forward-declares it.
  ~TMeshRepairFrame() override;

  void Translate();
  void ShowFrame();
  void HideFrame();
  void ShowRepair();
  void UpdateStatistics(bool force);
  void RefreshStatistics();
  void RefreshAutoUpdateCheckBox();
  void RefreshShowTriangles();
  void UpdateView();
  void RemoveActionRow(int32_t id);

  void FillActionList();
  void FillScriptList();
  void RebuildScriptTree();
  void ComboBox_AutoRepairScriptChange();
  void Button_AddRepairActionClick();
  void Button_ClearAutoRepairScriptClick();
  void Button_SaveAutoRepairScriptClick();
  void Button_ExecuteAutoRepairScriptClick();
  void TrackBar_EdgeAngleChange();
  void TrackBar_SelectionToleranceChange();

  // The four script-file operations of the script list's popup. Each dialog answer comes from
  // the query when one is set (tests), else from the user.
  void LoadScriptFile(const std::string& fileName);
  void Menu_LoadRepairListClick();
  void Menu_SaveRepairListClick();
  void Menu_DuplicateRepairListClick();
  void Menu_RenameRepairListClick();

  TGUIRepairActionHandler& GetScriptEditor() { return ScriptEditor; }
  // Dereferences the pointer unchecked, so the model has to exist before the first call.
  TRepairScriptTreeModel& GetScriptModel() { return *ScriptModel; }

  // The control pointers have no initializers, so each holds an indeterminate value until the
  // constructor assigns it; a control added here needs its assignment there.
  QTabWidget* PageControl;
  QLineEdit* Edit_Edges;
  QLineEdit* Edit_Faces;
  QLineEdit* Edit_Shells;
  QLineEdit* Edit_BadEdges;
  QLineEdit* Edit_BadFaces;
  QLineEdit* Edit_Holes;
  QPushButton* Button_Update;
  QCheckBox* CheckBox_AutoUpdate;
  QCheckBox* CheckBox_ShowBadEdges;
  QCheckBox* CheckBox_ShowTriangleMesh;
  QCheckBox* CheckBox_ShowBadFaces;
  QCheckBox* CheckBox_HighlightErrors;
  QSlider* TrackBar_EdgeAngle;
  QLabel* Label_EdgeAngle;
  QSlider* TrackBar_SelectionTolerance;
  QLabel* Label_SelectionToleranceAngle;
  QPushButton* Button_CloseTrivialHoles;
  QPushButton* Button_CloseAllHoles;
  QPushButton* Button_CloseSpecifiedHoles;
  QPushButton* Button_DetectSelfIntersections;
  QPushButton* Button_Stitch;
  QPushButton* Button_FixFlippedTriangles;
  QPushButton* Button_RemoveDoubleFaces;
  QPushButton* Button_RemoveDegenerateFaces;
  QComboBox* ComboBox_AutoRepairScript;
  QTreeView* VDStringTree_AutorepairScript;
  QComboBox* ComboBox_RepairAction;
  QPushButton* Button_AddRepairAction;
  QPushButton* Button_ClearAutoRepairScript;
  QPushButton* Button_SaveAutoRepairScript;
  QPushButton* Button_ExecuteAutoRepairScript;
  QMenu* PopupMenu_RepairScriptActions;
  QGroupBox* GroupBox_Part;
  QGroupBox* GroupBox_Cuts;
  QScrollBar* ScrollBar_Schnitte[3];
  QLineEdit* Edit_Schnitte[3];
  QPushButton* Button_AutoRepair;
  QPushButton* Button_ApplyRepair;

  // Dialog answers for tests: the chosen file (empty: cancelled) and the typed name.
  std::function<std::string()> OpenFileQuery;
  // Calling an empty std::function throws std::bad_function_call, so test a query before calling
  // it.
  std::function<std::string(const std::string& suggested)> SaveFileQuery;

private:
  TModuleOption_MeshRepair* Repair() const;
  void SetStaleColor(bool stale);
  void ChooseLastScript();
  void RefreshClipControls();

  TKorvaneModule_MeshRepair* Module;
  bool Updating = false;
  bool PreviousAutoUpdate = true;
  int32_t RememberedScriptIndex = 0;
  std::unique_ptr<TModuleIconList> Icons;
  // Held by value and destroyed before the QWidget base deletes the child widgets, so a child's
  // destructor must not reach back into the editor or Icons.
  TGUIRepairActionHandler ScriptEditor;
  TRepairScriptTreeModel* ScriptModel;
  QGroupBox* GroupBox_Stats;
  QGroupBox* GroupBox_Visualization;
  QGroupBox* GroupBox_Selection;
  QGroupBox* GroupBox_Holes;
  QGroupBox* GroupBox_SelfIntersections;
  // Six slots, as many as the line edits from Edit_Edges to Edit_Holes; a seventh statistic needs
  // a larger bound here.
  QLabel* StatLabels[6];
  QLabel* Label_ShowEdge;
  QLabel* Label_SelectionTolerance;
  QLabel* CutLabels[3];
  QLabel* UnitLabels[3];
  QCheckBox* CheckBox_ShowTextures;
  QCheckBox* CheckBox_TransparentPart;
  QCheckBox* CheckBox_TransparentCutSection;
  QPushButton* Button_ResetCuts;
};
