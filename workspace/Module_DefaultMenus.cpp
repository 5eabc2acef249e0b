// The menus and the part commands' tool buttons of the parts workspace.
#include "workspace/Module_Default.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "scene/QGM_MeshTree.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "view/ViewPort.h"
#include "foundation/QMS_ModuleEvents.h"

#include <QMenu>
#include <QToolButton>

#include <iterator>

namespace {

// Passed as the position by entries that simply queue up behind those already added, so in these
// builders the order of the calls is the order on screen. Moving such a call moves the entry.
constexpr int32_t AtEnd = 1000000;

// One row serves both menus. The row "stl" becomes part\export\stl with the caption key
// MENU_DEFAULT_EXPORT_STL in the main menu, and export\stl with POPUP_DEFAULT_EXPORT_STL in the
// part popup. A new format therefore needs both caption keys.
struct TExportEntry {
  const char* Name;
  const char* Suffix;
  // Written out in full because it cannot be built from Name: "colorstl" fires
  // default_exportascolorstl. Both menus fire the same event, so whatever answers it serves both.
  const char* Event;
};

// The export formats in menu order.
const TExportEntry ExportEntries[] = {
    {"3mf", "3MF", "default_export3mf"},        {"stl", "STL", "default_exportstl"},
    {"asciistl", "ASCIISTL", "default_exportasciistl"},
    {"colorstl", "COLORSTL", "default_exportascolorstl"},
    {"gts", "GTS", "default_exportgts"},        {"amf", "AMF", "default_exportamf"},
    {"x3d", "X3D", "default_exportx3d"},        {"x3db", "X3DB", "default_exportx3db"},
    {"3ds", "3DS", "default_export3ds"},        {"qcm", "QCM", "default_exportqcm"},
    {"obj", "OBJ", "default_exportobj"},        {"ply", "PLY", "default_exportply"},
    {"vrml", "VRML", "default_exportvrml"},
};

// Rows for the level-of-detail submenus of the main menu and of the part popup. The two loops read
// the same table and so offer the same steps.
struct TReductionEntry {
  const char* Name;
  const char* Key;
  // Copied to the menu entry after it is added. The rows share one callback that captures nothing
  // of its row, so this number is what tells them apart.
  int32_t Tag;
};

// Whole percentages are stored as they are. The two fractions do not fit an integer that way and
// are stored times 10000: 0.1 gives 1000 and 0.5 gives 5000. Both lie above 100, so they cannot be
// mistaken for a whole percentage.
const TReductionEntry ReductionEntries[] = {
    {"0.1%", "MENU_DEFAULT_TRIANGLEREDUCTION_01", 1000},
    {"0.5%", "MENU_DEFAULT_TRIANGLEREDUCTION_05", 5000},
    {"1%", "MENU_DEFAULT_TRIANGLEREDUCTION_1", 1},
    {"2%", "MENU_DEFAULT_TRIANGLEREDUCTION_2", 2},
    {"5%", "MENU_DEFAULT_TRIANGLEREDUCTION_5", 5},
    {"10%", "MENU_DEFAULT_TRIANGLEREDUCTION_10", 10},
    {"20%", "MENU_DEFAULT_TRIANGLEREDUCTION_20", 20},
    {"50%", "MENU_DEFAULT_TRIANGLEREDUCTION_50", 50},
    {"75%", "MENU_DEFAULT_TRIANGLEREDUCTION_75", 75},
    {"100%", "MENU_DEFAULT_TRIANGLEREDUCTION_100", 100},
};

// The entries that need a selection, and those that also do with the platform's only part.
// Paths that no module adds are skipped when the states are set.
const char* const NeedSelection[] = {"part\\duplicate",    "part\\invertnormals", "part\\mirror",
                                     "part\\rename",       "part\\changecolor",   "part\\remove",
                                     "part\\convertunits", "extras\\sliceselected"};
// Entries that act on parts, whichever are selected: there must be one on the platform.
const char* const NeedParts[] = {"part\\export", "part\\putpartonplatform"};
// These need a selected part and, in addition, the engine's consent through AllowsOperation(1).
// Either one missing disables them.
const char* const NeedSelectionAndBooleans[] = {"part\\movepartstogroup",
                                                "extras\\booleanoperation"};
// With one part on the platform these stay enabled although nothing is selected. With three parts
// and no selection they are disabled, and selecting one enables them again. An empty platform
// disables them too, since the count must be exactly one.
const char* const NeedSelectionOrOnlyPart[] = {
    "part\\scale",           "part\\move",
    "part\\rotate",          "extras\\meshmanipulation",
    "extras\\easysupport",   "extras\\labeling_new",
    "extras\\meshcompare",   "extras\\messung_new",
    "extras\\partanalysis_createnew", "extras\\pruefung_new",
    "extras\\quickcolortexture", "extras\\surfacestructure_createnew"};

// The entries whose tool comes from another part of the program, and how the workspace finds
// out that the tool is there.
enum class TToolSource : char { Factory, SnapIn, InfoForm, CloudExplorer };
// Entries that also need a selection keep that condition; the others follow their tool alone,
// or their tool and a part on the platform.
struct TToolEntry {
  // Full main-menu path. The popup menus are not covered by this table.
  const char* Path;
  TToolSource Source;
  // Looked up by the Factory and SnapIn rows. The other two sources test a creation hook and do
  // not read it.
  const char* Name;
  // When true and the tool is present, the state set earlier from the selection is left untouched.
  // Such a path must therefore also stand in one of the selection lists above, or nothing here
  // would decide its state while the tool is there.
  bool NeedsSelection;
  // Takes effect when NeedsSelection is false; a row with both set would ignore it.
  bool NeedsParts = false;
};
// The position of a row is its bit number in the mask from PresentTools, so the mask's meaning
// changes when rows are reordered. The mask has 32 bits, which limits the table to 32 rows.
const TToolEntry ToolEntries[] = {
    {"part\\alignment", TToolSource::SnapIn, "alignment", false, true},
    {"edit\\info", TToolSource::InfoForm, "", false},
    {"project\\zephra", TToolSource::CloudExplorer, "", false},
    {"part\\export\\zephra", TToolSource::CloudExplorer, "", false},
    {"extras\\sliceselected", TToolSource::Factory, "laminor", true},
    {"extras\\booleanoperation", TToolSource::Factory, "boolean", true},
};

}  // namespace

namespace {

// The entries of a bound module are enabled (mode 1) or shown (mode 2) only while it is active.
void BindToOwner(TModuleMenuTreeEntryData* data, uint8_t mode) {
  // The null check lets callers wrap an Add call directly and pass on whatever it returns.
  if (data != nullptr) data->OwnerOnlyMode = mode;
}

// Factories of the tools that open below the parts workspace.
template <class TAction>
void ForChildFactories(TAction action) {
  // Visits the direct children, not grandchildren: the module class of the factory's immediate
  // parent has to be the parts workspace. The action runs in registration order, which thereby
  // becomes the order of the entries the tools add.
  TModuleFactoryRegistrator& registrator = ModuleFactoryRegistrator();
  for (int32_t i = 0; i < registrator.GetFactoryCount(); ++i) {
    const TModuleFactoryClass& factory = registrator.GetFactory(i);
    const TModuleFactoryClass& parent = factory.GetParentFactoryClass();
    // A factory that names itself as its parent stands at the top. Without this line, one whose
    // own module class is the parts workspace would pass the next test and be treated as its own
    // child.
    if (&parent == &factory) continue;
    // Class objects are compared by address, so the test does not depend on class names.
    if (&parent.GetModuleClass() == &ModuleClassOf<TKorvaneModule_Default>()) action(factory);
  }
}

// Every registered factory.
template <class TAction>
void ForAllFactories(TAction action) {
  // No parent test here, so tools that open below another module can add to the main menu as well.
  TModuleFactoryRegistrator& registrator = ModuleFactoryRegistrator();
  for (int32_t i = 0; i < registrator.GetFactoryCount(); ++i) action(registrator.GetFactory(i));
}

// Rows of the zoom submenu. The toolbar's zoom buttons do not use them and go through
// ZoomByToolbar instead.
struct TZoomEntry {
  // Last part of the path: "all" becomes view\zoom\all, and that whole path is what ZoomByMenu
  // receives.
  const char* Name;
  const char* Key;
  const char* Icon;
};

// The caption keys follow the names, but the icon of "view" does not: it shares mode_zoom with the
// submenu itself.
const TZoomEntry ZoomEntries[] = {
    {"all", "MENU_ZOOM_ALL", "zoom_all"},
    {"platform", "MENU_ZOOM_PLATFORM", "zoom_platform"},
    {"models", "MENU_ZOOM_MODELS", "zoom_models"},
    {"marked", "MENU_ZOOM_MARKED", "zoom_marked"},
    {"view", "MENU_ZOOM_VIEW", "mode_zoom"},
};

// A menu entry that fires a named event instead of calling a method of the workspace. The main
// menu and the popups can so trigger the same command without sharing code.
struct TEventEntry {
  // A full path such as view\showall in the main-menu table, but a bare name such as viewall in
  // the popup tables, where the popup is named separately in the call.
  const char* Path;
  const char* Key;
  const char* Event;
  const char* Icon;
  // Read by the main-menu loop. The popup loops pass ksNone whatever stands here, so a shortcut
  // entered in a popup row has no effect.
  uint8_t Shortcut;
};

// The visibility entries of the view menu; a separator goes before the fourth.
const TEventEntry MainVisibilityEntries[] = {
    {"view\\showall", "MENU_DEFAULT_VIEWALL", "default_showallmodels", "tool_showall", ksNone},
    {"view\\shownone", "MENU_DEFAULT_VIEWNONE", "default_shownomodels", "tool_hideall", ksNone},
    {"view\\invertvisible", "MENU_DEFAULT_VIEWINVERT", "default_invertvisiblemodels",
     "tool_invertvisibility", ksNone},
    {"view\\showselected", "MENU_DEFAULT_VIEWSELECTED", "default_showselected",
     "tool_showselected", ksShowSelectedParts},
    {"view\\hideselected", "MENU_DEFAULT_HIDESELECTED", "default_hideselected",
     "tool_hideselected", ksHideSelectedParts},
    {"view\\hideunselected", "MENU_DEFAULT_HIDEUNSELECTED", "default_hideunselected",
     "tool_hideunselected", ksNone},
};

// Selection commands of the popup "global". They fire the same events as edit\markall,
// edit\marknone and edit\markinvert.
const TEventEntry GlobalSelectionEntries[] = {
    {"markall", "POPUP_DEFAULT_SELECT_ALL", "default_markallmodels", "select_all", ksNone},
    {"marknone", "POPUP_DEFAULT_SELECT_NONE", "default_marknomodels", "select_none", ksNone},
    {"markinvert", "POPUP_DEFAULT_SELECT_INVERT", "default_invertmarkedmodels", "select_invert",
     ksNone},
};

// Visibility commands of the popup "global": the three that concern the whole platform, and hiding
// what is not selected. The events are those of the view menu.
const TEventEntry GlobalVisibilityEntries[] = {
    {"viewall", "POPUP_DEFAULT_VIEWALL", "default_showallmodels", "tool_showall", ksNone},
    {"viewnone", "POPUP_DEFAULT_VIEWNONE", "default_shownomodels", "tool_hideall", ksNone},
    {"viewinvert", "POPUP_DEFAULT_VIEWINVERT", "default_invertvisiblemodels",
     "tool_invertvisibility", ksNone},
    {"hideunselected", "POPUP_DEFAULT_HIDEUNSELECTED", "default_hideunselected",
     "tool_hideunselected", ksNone},
};

// Visibility commands of the popup "bauteil", limited to the ones that start from the selection.
// Hiding the unselected parts is offered in both popups.
const TEventEntry PartVisibilityEntries[] = {
    {"showselected", "POPUP_DEFAULT_SHOWSELECTED", "default_showselected", "tool_showselected",
     ksNone},
    {"hideselected", "POPUP_DEFAULT_HIDESELECTED", "default_hideselected", "tool_hideselected",
     ksNone},
    {"hideunselected", "POPUP_DEFAULT_HIDEUNSELECTED", "default_hideunselected",
     "tool_hideunselected", ksNone},
};

// The part commands of the part menu after the export entries, bound to the workspace; a row
// without a command is a separator.
struct TPartCommandEntry {
  // Separator rows share the path part\-, so a path does not identify a row of this table.
  const char* Path;
  const char* Key;
  // A member pointer, because the table is static and knows no instance. BuildMainMenu binds it to
  // the module being built.
  void (TKorvaneModule_Default::*Command)();
  const char* Icon;
  uint8_t Shortcut;
};

// The rows are appended in this order, which is therefore the order in the part menu below the
// export submenu. Whether an entry is enabled is decided elsewhere, by matching its path against
// the lists above; renaming a path here without changing it there would leave the entry without
// its rule.
const TPartCommandEntry PartCommandEntries[] = {
    {"part\\duplicate", "MENU_DEFAULT_DUPEPART", &TKorvaneModule_Default::ClonePartsWithDialog,
     "tool_duplicate", ksDuplicatePart},
    {"part\\-", "", nullptr, "", ksNone},
    {"part\\rename", "MENU_DEFAULT_RENAME", &TKorvaneModule_Default::RenameCurrentPart,
     "tool_renamepart", ksNone},
    {"part\\changecolor", "MENU_DEFAULT_CHANGECOLOR", &TKorvaneModule_Default::ChangePartColour,
     "tool_changecolor", ksNone},
    {"part\\-", "", nullptr, "", ksNone},
    {"part\\move", "MENU_DEFAULT_TRANSLATEPART", &TKorvaneModule_Default::ShowTranslateDialog,
     "tool_movemanual", ksTranslatePart},
    {"part\\rotate", "MENU_DEFAULT_ROTATEPART", &TKorvaneModule_Default::ShowRotateDialog,
     "tool_rotatemanual", ksRotatePart},
    {"part\\scale", "MENU_DEFAULT_SCALEPART", &TKorvaneModule_Default::ShowScaleDialog,
     "tool_scalemanual", ksScalePart},
    {"part\\putpartonplatform", "MENU_DEFAULT_PUTPARTONPLATFORM",
     &TKorvaneModule_Default::PutPartOnPlatform, "tool_putpartonplatform", ksPutPartOnPlatform},
    {"part\\-", "", nullptr, "", ksNone},
    {"part\\invertnormals", "MENU_DEFAULT_INVERTNORMALS",
     &TKorvaneModule_Default::InvertSelectedParts, "tool_invertpart", ksNone},
    {"part\\mirror", "MENU_DEFAULT_MIRROR", &TKorvaneModule_Default::ShowMirrorDialog,
     "tool_mirror", ksNone},
    {"part\\alignment", "MENU_DEFAULT_ALIGNMENT", &TKorvaneModule_Default::StartAlignment,
     "tool_align", ksAlignTool},
};

// Names under which AddIcons registers the icons. The tables above and the calls below refer to
// icons by such strings, so a renamed icon has to be changed in both places.
const char* const IconNameList[] = {
    "orientation_iso", "orientation_front", "orientation_back", "orientation_left",
    "orientation_right", "orientation_bottom", "orientation_top", "zoom_models", "zoom_model",
    "zoom_marked", "zoom_platform", "zoom_all", "mode_zoom", "mode_select", "select_all",
    "select_none", "select_invert", "meshrepair_automatic", "meshrepair_zcompensation",
    "tool_screenshot2clipboard", "tool_screenshot2file", "tool_autoplacement", "tool_reports",
    "tool_stereoview", "tool_centerscreen", "tool_movemanual", "tool_rotatemanual",
    "tool_rotate_small", "tool_scalemanual", "tool_putpartonplatform", "tool_trianglereduction",
    "tool_collisiondetection", "tool_newplatform", "raster_2_5mm", "raster_1mm",
    "tool_shellcreation", "tool_volumecut", "modul_boolean", "modul_easysupport",
    "modul_meshcompare", "modul_quickcolortexture", "modul_trickythreshold", "dicom_icon",
    "tool_align", "tool_mirror", "tool_emptyicon", "tool_duplicate", "tool_mergeparts",
    "tool_shellstoparts", "tool_inch2mm", "tool_mm2inch", "tool_addpart", "tool_removepart",
    "tool_invertpart", "tool_renamepart", "tool_changecolor", "tool_hideall", "tool_showall",
    "tool_invertvisibility", "tool_hideselected", "tool_hideunselected", "tool_showselected",
    "tool_newpartgroup", "tool_removeemptygroups", "tool_removepartgroup", "tool_renamegroup",
    "tool_changegroupcolor", "tool_hidegroup", "tool_showgroup", "tool_slicepart", "export",
    "info_platform", "modul_bauteilanalyse", "analysis_general", "modul_messung",
    "modul_pruefung", "modul_meshrepair", "volumecut_alignparallel", "volumecut_alignvertical",
    "volumecut_movebasepoint", "volumecut_moveparallel", "volumecut_removepoint",
    "volumecut_editedge", "volumecut_resetedge", "volumecut_duplicatepin", "mode_measure",
    "zephra_icon"};

// Named entries with the caption "-" show as separators, as plain "-" paths do.
constexpr const char* SeparatorCaption = "-";

}  // namespace

// The base class goes first because positions are looked up relative to entries that must already
// exist, such as project\open and edit\savescreenshot. A parent is added before its children, the
// tools' factories follow once the workspace's own entries stand, and the states are set last so
// that they reach the factories' entries too.
void TKorvaneModule_Default::BuildMainMenu() {
  TKorvaneModule_OGL_Virtual::BuildMainMenu();
  // Turns a parameterless method into a menu callback that ignores the sender. The callback holds
  // the raw this pointer, so it may not be called after the module is gone.
  const auto call = [this](void (TKorvaneModule_Default::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  // The position is looked up at the moment of the call and is a plain index, not a lasting link
  // to project\open.
  AddMainMenuEntry("project\\addpart", "MENU_DEFAULT_ADDPART_LONG",
                   call(&TKorvaneModule_Default::AddPartsFromDialog), "tool_addpart", ksNone,
                   GetMainMenuIndexAfter("project\\open", false));
  // The main module marks the place of the cloud import with "project\quer".
  AddMainMenuEntry("project\\zephra", "KORVANEENGINE_DEVELOP_ZEPHRA",
                   call(&TKorvaneModule_Default::ImportFromCloud), "zephra_icon", ksNone,
                   GetMainMenuIndex("project\\quer", false));

  // The top-level menus are chained: edit goes after project, part after edit, extras after part
  // and view after extras. Each must be added before the next one looks up its position.
  AddMainMenuEntry("edit", "MENU_EDIT", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("project", false));
  // Unlike the plain "-" entries, which share one path, this separator has a path of its own and
  // can be told from the others.
  AddMainMenuEntry("edit\\quer2", SeparatorCaption, nullptr, "", ksNone,
                   GetMainMenuIndexAfter("edit\\savescreenshot", false));
  // Two rules meet here: mode 1 ties the entry to the active workspace, and its row in ToolEntries
  // disables it while no info form can be created.
  BindToOwner(AddMainMenuEntry("edit\\info", "MENU_DEFAULT_OVERVIEW",
                               call(&TKorvaneModule_Default::ShowModelInfo), "info_platform",
                               ksPlatformInfoDialog,
                               GetMainMenuIndexAfter("edit\\newprimitive", false)),
              1);
  AddMainMenuEntry("edit\\-", "", nullptr, "", ksNone, AtEnd);
  // The three selection commands fire events rather than call the workspace directly, and the
  // popup "global" fires the same ones.
  BindToOwner(AddMainMenuEventEntry("edit\\markall", "MENU_DEFAULT_SELECT_ALL",
                                    "default_markallmodels", "select_all", ksSelectAll, AtEnd),
              1);
  BindToOwner(AddMainMenuEventEntry("edit\\marknone", "MENU_DEFAULT_SELECT_NONE",
                                    "default_marknomodels", "select_none", ksNone, AtEnd),
              1);
  BindToOwner(AddMainMenuEventEntry("edit\\markinvert", "MENU_DEFAULT_SELECT_INVERT",
                                    "default_invertmarkedmodels", "select_invert",
                                    ksInvertSelection, AtEnd),
              1);
  AddMainMenuEntry("edit\\quer3", SeparatorCaption, nullptr, "", ksNone, AtEnd);

  AddMainMenuEntry("part", "MENU_DEFAULT_PART", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("edit", false));
  AddMainMenuEventEntry("part\\add", "MENU_DEFAULT_ADDPART", "default_addbauteil", "tool_addpart",
                        ksNone, AtEnd);
  // Its state follows the selection through NeedSelection, so it is disabled while nothing is
  // selected.
  AddMainMenuEntry("part\\remove", "MENU_DEFAULT_REMOVEPART",
                   call(&TKorvaneModule_Default::DeleteSelectedParts), "tool_removepart", ksNone,
                   AtEnd);
  AddMainMenuEntry("part\\-", "", nullptr, "", ksNone, AtEnd);
  // A pure submenu without a callback. It is listed in NeedParts, so one part on the platform is
  // enough to enable it, selected or not.
  AddMainMenuEntry("part\\export", "MENU_DEFAULT_EXPORT", nullptr, "export", ksNone, AtEnd);
  for (const TExportEntry& e : ExportEntries)
    AddMainMenuEventEntry(std::string("part\\export\\") + e.Name,
                          std::string("MENU_DEFAULT_EXPORT_") + e.Suffix, e.Event, "", ksNone,
                          AtEnd);
  // Slicing and the cloud answer through their events once those tools are part of the program.
  AddMainMenuEventEntry("part\\export\\slice", "MENU_DEFAULT_EXPORT_SLICE", "default_slice_export",
                        "", ksNone, AtEnd);
  // The hook for the cloud explorer decides whether this entry is enabled, apart from the state of
  // the submenu around it.
  AddMainMenuEventEntry("part\\export\\zephra", "POPUP_DEFAULT_EXPORT_ZEPHRA",
                        "default_exportzephra", "", ksNone, AtEnd);
  for (const TPartCommandEntry& e : PartCommandEntries) {
    // Separators are handled before call() is reached, because invoking a null member pointer
    // would be undefined behaviour.
    if (e.Command == nullptr) {
      AddMainMenuEntry(e.Path, "", nullptr, "", ksNone, AtEnd);
      continue;
    }
    // The command pointer is copied into the callback, so the callback does not depend on the loop
    // variable.
    BindToOwner(AddMainMenuEntry(e.Path, e.Key, call(e.Command), e.Icon, e.Shortcut, AtEnd), 1);
  }
  // Binding and the selection rule apply to this parent alone. Its two children are reached
  // through it, so disabling the parent is enough to close both.
  BindToOwner(AddMainMenuEntry("part\\convertunits", "MENU_DEFAULT_CONVERTUNITS", nullptr,
                               "tool_inch2mm", ksNone, AtEnd),
              1);
  AddMainMenuEventEntry("part\\convertunits\\inchestomm", "MENU_DEFAULT_INCHESTOMM",
                        "default_inchestomm", "tool_inch2mm", ksNone, AtEnd);
  AddMainMenuEventEntry("part\\convertunits\\mmtoinches", "MENU_DEFAULT_MMTOINCHES",
                        "default_mmtoinches", "tool_mm2inch", ksNone, AtEnd);

  AddMainMenuEntry("extras", "MENU_DEFAULT_EXTRAS", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("part", false));
  // Subject to a selection through NeedSelection and to a registered "laminor" factory through
  // ToolEntries; UpdateMainMenuStates combines the two.
  BindToOwner(AddMainMenuEventEntry("extras\\sliceselected", "MENU_DEFAULT_SLICESELECTED",
                                    "default_sliceselected", "tool_slicepart", ksNone, AtEnd),
              1);
  // Three conditions apply here: a selection, the engine's consent to operation 1, and a
  // registered "boolean" factory.
  BindToOwner(AddMainMenuEventEntry("extras\\booleanoperation", "MENU_DEFAULT_BOOLEANOPERATIONS",
                                    "default_booleanoperation", "modul_boolean", ksNone, AtEnd),
              1);
  AddMainMenuEntry("extras\\-", "", nullptr, "", ksNone, AtEnd);

  AddMainMenuEntry("view", "MENU_VIEW", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("extras", false));
  AddMainMenuEntry("view\\orientation", "MENU_ORIENTATION", nullptr, "orientation_iso", ksNone,
                   AtEnd);
  // These entries have no callback. A click arrives in MenuClick, which recognises them by the
  // parent name "orientation" and their own name, so the names here and in the list there must
  // agree. The caption key is built in upper case: "front" gives MENU_ORIENTATION_FRONT.
  for (const char* side : {"front", "back", "left", "right", "top", "bottom"}) {
    std::string key = std::string("MENU_ORIENTATION_") + side;
    // The cast to unsigned char is required because toupper is undefined for negative values,
    // which a plain char may hold.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    AddMainMenuEntry(std::string("view\\orientation\\") + side, key, nullptr,
                     std::string("orientation_") + side, ksNone, AtEnd);
  }
  AddMainMenuEntry("view\\orientation\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("view\\orientation\\iso", "MENU_ORIENTATION_ISO", nullptr, "orientation_iso",
                   ksNone, AtEnd);
  AddMainMenuEntry("view\\zoom", "MENU_ZOOM", nullptr, "mode_zoom", ksNone, AtEnd);
  for (const TZoomEntry& z : ZoomEntries) {
    // Built once and used twice, as the entry's path and as the value the callback captures. The
    // copy in the callback outlives this loop pass.
    const std::string path = std::string("view\\zoom\\") + z.Name;
    // Mode 2 hides the zoom entries while another module is active, whereas the mode 1 entries
    // around them merely become disabled.
    BindToOwner(AddMainMenuEntry(
                    path, z.Key, [this, path](TObject*) { ZoomByMenu(path); }, z.Icon, ksNone,
                    AtEnd),
                2);
  }
  BindToOwner(AddMainMenuEntry("view\\centerviewonpoint", "MENU_DEFAULT_CENTERVIEWPOINT",
                               call(&TKorvaneModule_Default::StartCenterViewMode),
                               "tool_centerscreen", ksNone, AtEnd),
              1);
  AddMainMenuEntry("view\\-", "", nullptr, "", ksNone, AtEnd);
  BindToOwner(AddMainMenuEntry("view\\reduction", "MENU_DEFAULT_TRIANGLEREDUCTION", nullptr,
                               "tool_trianglereduction", ksNone, AtEnd),
              1);
  for (const TReductionEntry& r : ReductionEntries) {
    // The sender is passed on because ApplyLevelOfDetail has no other argument from which to learn
    // the chosen step.
    TModuleMenuTreeEntryData* data = AddMainMenuEntry(
        std::string("view\\reduction\\") + r.Name, r.Key,
        [this](TObject* sender) { ApplyLevelOfDetail(sender); }, "", ksNone, AtEnd);
    data->Tag = r.Tag;
  }
  // A checkable entry of the view menu. The click changes the state here, and UpdateMainMenuStates
  // sets the check mark from the same source, path by path; a new row needs a matching line there.
  struct TToggle {
    const char* Path;
    const char* Key;
    uint8_t Shortcut;
    // Null means that the state is not a configuration setting. The platform row is the one that
    // uses this.
    const char* Group;
    const char* Setting;
  };
  static const TToggle Toggles[] = {
      {"view\\showbackfaces", "MENU_VIEW_SHOWBACKFACES", ksDefaultShowBackfaces,
       "general_menuentry", "highlightbackfaces"},
      {"view\\showsharpedges", "MENU_VIEW_SHOWSHARPEDGES", ksDefaultShowEdges, "general_menuentry",
       "meshrenderedges"},
      {"view\\showplatform", "MENU_VIEW_SHOWPLATFORM", ksDefaultShowPlatform, nullptr, nullptr},
      {"view\\showgrid", "MENU_VIEW_SHOWGRID", ksTriangleHighlight, "default", "showgrid"},
      {"view\\showcolortexture", "MENU_VIEW_SHOWCOLORTEXTURE", ksDefaultColorTexture, "default",
       "showcolortexture"},
  };
  for (const TToggle& t : Toggles)
    BindToOwner(AddMainMenuEntry(
                    t.Path, t.Key,
                    [this, t](TObject*) {
                      // Platform visibility is kept in the mesh tree, not in the configuration, so
                      // it needs its own call. The other rows name the group and the setting to
                      // flip.
                      if (t.Group == nullptr)
                        ToggleBuildVolume();
                      else
                        ToggleViewSetting(t.Group, t.Setting);
                    },
                    "", t.Shortcut, AtEnd),
                1);
  AddMainMenuEntry("view\\-", "", nullptr, "", ksNone, AtEnd);
  for (size_t i = 0; i < std::size(MainVisibilityEntries); ++i) {
    const TEventEntry& v = MainVisibilityEntries[i];
    // The place is fixed by row number: rows 0 to 2 concern the platform as a whole, rows 3 to 5
    // the selection. A row inserted before view\showselected needs this number raised as well.
    if (i == 3) AddMainMenuEntry("view\\-", "", nullptr, "", ksNone, AtEnd);
    BindToOwner(AddMainMenuEventEntry(v.Path, v.Key, v.Event, v.Icon, v.Shortcut, AtEnd), 1);
  }
  // Asks the whole registry, not just the children of the workspace. The tools come after the
  // workspace's own entries and can place theirs relative to them.
  ForAllFactories([this](const TModuleFactoryClass& factory) {
    factory.AddMainMenuEntries(this);
  });
  // Needed after the factories: paths such as extras\meshmanipulation are in the state lists but
  // are not added by the code above, so an earlier call could miss them.
  UpdateMainMenuStates();
}

// Fills two popups, "global" and "bauteil". A path is relative to its popup, so what is
// part\export\stl in the main menu is export\stl here. As in the main menu, the base class runs
// first, since positions are looked up among existing entries, and the child tools add theirs
// last.
void TKorvaneModule_Default::BuildPopupMenus() {
  TKorvaneModule_OGL_Virtual::BuildPopupMenus();
  const auto call = [this](void (TKorvaneModule_Default::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  // Index 0 puts this entry above those the base class has already added to the popup.
  AddPopupMenuEventEntry("global", "addpart", "POPUP_DEFAULT_ADDPART", "default_addbauteil",
                         "tool_addpart", ksNone, 0);
  // Calls the same method as edit\info, but no row of ToolEntries covers this popup entry.
  AddPopupMenuEntry("global", "platforminfo", "MENU_DEFAULT_OVERVIEW",
                    call(&TKorvaneModule_Default::ShowModelInfo), "info_platform", ksNone,
                    GetPopupMenuIndexAfter("global", "newprimitive", false));
  AddPopupMenuEntry("global", "-", "", nullptr, "", ksNone, AtEnd);
  // No shortcuts are passed for the popup entries; selecting everything and inverting the
  // selection already have theirs in the edit menu.
  for (const TEventEntry& e : GlobalSelectionEntries)
    AddPopupMenuEventEntry("global", e.Path, e.Key, e.Event, e.Icon, ksNone, AtEnd);
  AddPopupMenuEntry("global", "-", "", nullptr, "", ksNone, AtEnd);
  for (const TEventEntry& e : GlobalVisibilityEntries)
    AddPopupMenuEventEntry("global", e.Path, e.Key, e.Event, e.Icon, ksNone, AtEnd);
  AddPopupMenuEntry("global", "-", "", nullptr, "", ksNone, AtEnd);

  AddPopupMenuEntry("bauteil", "remove", "POPUP_DEFAULT_REMOVE",
                    call(&TKorvaneModule_Default::DeleteSelectedParts), "tool_removepart", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "export", "POPUP_DEFAULT_EXPORT", nullptr, "", ksNone, AtEnd);
  // Same table as the export submenu of the main menu, with the caption prefix POPUP_ in place of
  // MENU_. The events are identical.
  for (const TExportEntry& e : ExportEntries)
    AddPopupMenuEventEntry("bauteil", std::string("export\\") + e.Name,
                           std::string("POPUP_DEFAULT_EXPORT_") + e.Suffix, e.Event, "", ksNone,
                           AtEnd);
  AddPopupMenuEventEntry("bauteil", "export\\slice", "POPUP_DEFAULT_EXPORT_SLICE",
                         "default_slice_export", "", ksNone, AtEnd);
  AddPopupMenuEventEntry("bauteil", "export\\zephra", "POPUP_DEFAULT_EXPORT_ZEPHRA",
                         "default_exportzephra", "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "duplicate", "POPUP_DEFAULT_DUPE",
                    call(&TKorvaneModule_Default::ClonePartsWithDialog), "tool_duplicate", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "rename", "POPUP_DEFAULT_RENAME",
                    call(&TKorvaneModule_Default::RenameCurrentPart), "tool_renamepart", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "changecolor", "POPUP_DEFAULT_CHANGECOLOR",
                    call(&TKorvaneModule_Default::ChangePartColour), "tool_changecolor", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "centerviewhere", "POPUP_DEFAULT_CENTERVIEWHERE",
                    call(&TKorvaneModule_Default::CenterViewOnPickedPoint), "tool_centerscreen",
                    ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "reduction", "MENU_DEFAULT_TRIANGLEREDUCTION", nullptr,
                    "tool_trianglereduction", ksNone, AtEnd);
  // Callback and Tag work as in view\reduction, so ApplyLevelOfDetail can read the choice the same
  // way from either menu.
  for (const TReductionEntry& r : ReductionEntries) {
    TModuleMenuTreeEntryData* data = AddPopupMenuEntry(
        "bauteil", std::string("reduction\\") + r.Name, r.Key,
        [this](TObject* sender) { ApplyLevelOfDetail(sender); }, "", ksNone, AtEnd);
    data->Tag = r.Tag;
  }
  AddPopupMenuEntry("bauteil", "showtrianglemesh", "POPUP_DEFAULT_SHOWTRIANGLEMESH",
                    call(&TKorvaneModule_Default::ToggleTriangleMesh), "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "move", "POPUP_DEFAULT_TRANSLATEPART",
                    call(&TKorvaneModule_Default::ShowTranslateDialog), "tool_movemanual", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "rotate", "POPUP_DEFAULT_ROTATEPART",
                    call(&TKorvaneModule_Default::ShowRotateDialog), "tool_rotatemanual", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "scale", "POPUP_DEFAULT_SCALEPART",
                    call(&TKorvaneModule_Default::ShowScaleDialog), "tool_scalemanual", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  for (const TEventEntry& e : PartVisibilityEntries)
    AddPopupMenuEventEntry("bauteil", e.Path, e.Key, e.Event, e.Icon, ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  // Parent of the less common commands. It has to exist before extended\convertunits, which in
  // turn has to exist before its own two children.
  AddPopupMenuEntry("bauteil", "extended", "POPUP_DEFAULT_EXTENDED", nullptr, "tool_emptyicon",
                    ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "extended\\invertnormals", "POPUP_DEFAULT_INVERTNORMALS",
                    call(&TKorvaneModule_Default::InvertSelectedParts), "tool_invertpart", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "extended\\mirror", "POPUP_DEFAULT_MIRROR",
                    call(&TKorvaneModule_Default::ShowMirrorDialog), "tool_mirror", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "extended\\convertunits", "POPUP_DEFAULT_CONVERTUNITS", nullptr,
                    "tool_inch2mm", ksNone, AtEnd);
  AddPopupMenuEventEntry("bauteil", "extended\\convertunits\\inchestomm",
                         "POPUP_DEFAULT_INCHESTOMM", "default_inchestomm", "tool_inch2mm", ksNone,
                         AtEnd);
  AddPopupMenuEventEntry("bauteil", "extended\\convertunits\\mmtoinches",
                         "POPUP_DEFAULT_MMTOINCHES", "default_mmtoinches", "tool_mm2inch", ksNone,
                         AtEnd);
  AddPopupMenuEntry("bauteil", "extras", "POPUP_DEFAULT_EXTRAS", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEventEntry("bauteil", "extras\\sliceselected", "POPUP_DEFAULT_SLICESELECTED",
                         "default_sliceselected", "tool_slicepart", ksNone, AtEnd);
  AddPopupMenuEventEntry("bauteil", "extras\\booleanoperation", "POPUP_DEFAULT_BOOLEANOPERATIONS",
                         "default_booleanoperation", "modul_boolean", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "extras\\-", "", nullptr, "", ksNone, AtEnd);
  // Emptied before the factories are handed a pointer to it, so that entries recorded by an
  // earlier build do not remain in the list.
  ChildPopupEntries.clear();
  // Here just the tools directly below the workspace are asked, while the main menu asks the whole
  // registry.
  ForChildFactories([this](const TModuleFactoryClass& factory) {
    factory.AddPopupMenuEntries(this, &ChildPopupEntries);
  });
}

// Adds buttons to bars that are fetched by name, and uses the same workspace methods as the menus.
// Without a toolbar handler nothing is added beyond what the base class did. The child tools come
// last, when the bars are in place.
void TKorvaneModule_Default::BuildToolbar() {
  TKorvaneModule_OGL_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  const auto call = [this](void (TKorvaneModule_Default::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  // The main bar belongs to the main module; the workspace adds its buttons there.
  const int32_t mainOwner =
      GetParentModule() != nullptr ? GetParentModule()->GetModuleId() : GetModuleId();
  // Filed under the parent module's id when there is a parent, and under the workspace's own id
  // otherwise. This call and the next name the same bar "main" with the same owner.
  ToolbarHandler->GetOrAddBar("main", "TOOLBARHINT_ZEPHRA", mainOwner, 6)
      ->AddButton("tool_zephra", "zephra_icon", call(&TKorvaneModule_Default::ImportFromCloud),
                  "TOOLBARHINT_ZEPHRA");
  ToolbarHandler->GetOrAddBar("main", "TOOLBARHINT_MAIN", mainOwner, 0)
      ->AddButton("info_platform", "info_platform", call(&TKorvaneModule_Default::ShowModelInfo),
                  "TOOLBARHINT_DEFAULT_OVERVIEW");
  // The orientation bar comes with the 3D-view base; its toggles reach ToolbarButtonClick.
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("undo", "TOOLBARHINT_UNDO", GetModuleId(), 0);
  bar->AddButton("tool_undo", "tool_undo", [this](TObject*) { UndoStep(); }, "TOOLBARHINT_UNDO");
  bar->AddButton("tool_redo", "tool_redo", [this](TObject*) { RedoStep(); }, "TOOLBARHINT_REDO");

  TModuleToolbarHandlerBar* tools =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  // The name serves as button name, as icon name and as the argument for ZoomByToolbar. The hint
  // key is derived from it in upper case: "zoom_all" gives TOOLBARHINT_ZOOM_ALL.
  for (const char* name : {"zoom_models", "zoom_marked", "zoom_platform", "zoom_all"}) {
    std::string hint = std::string("TOOLBARHINT_") + name;
    for (char& c : hint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A string of its own for the callback to copy, by which the shared handler tells the four
    // buttons apart.
    const std::string button = name;
    tools->AddButton(name, name, [this, button](TObject*) { ZoomByToolbar(button); }, hint);
  }
  // Together with mode_select this forms a pair that shows the interaction mode. Both start
  // unchecked, and UpdateToolbarStates sets them from InteractionMode.
  tools->AddCheckButton("mode_zoom", "mode_zoom",
                        [this](TObject*) { SetModeFromToolbar("mode_zoom"); }, true,
                        "TOOLBARHINT_MODE_ZOOM", false);
  tools->AddSpacer();
  tools->AddCheckButton("mode_select", "mode_select",
                        [this](TObject*) { SetModeFromToolbar("mode_select"); }, true,
                        "TOOLBARHINT_MODE_SELECT", false);
  tools->AddButton("tool_align", "tool_align", call(&TKorvaneModule_Default::StartAlignment),
                   "TOOLBARHINT_TOOL_ALIGN");
  tools->AddSpacer();
  tools->AddButton("tool_movemanual", "tool_movemanual",
                   call(&TKorvaneModule_Default::ShowTranslateDialog),
                   "TOOLBARHINT_DEFAULT_MOVEPART");
  tools->AddButton("tool_rotatemanual", "tool_rotatemanual",
                   call(&TKorvaneModule_Default::ShowRotateDialog),
                   "TOOLBARHINT_DEFAULT_ROTATEPART");
  tools->AddButton("tool_scalemanual", "tool_scalemanual",
                   call(&TKorvaneModule_Default::ShowScaleDialog),
                   "TOOLBARHINT_DEFAULT_SCALEPART");
  // Fires the same event as extras\booleanoperation, so menu and button lead to the same command.
  // The callback needs nothing from the module and captures nothing.
  tools->AddButton("tool_boolean", "modul_boolean",
                   [](TObject* sender) { FireMenuEvent("default_booleanoperation", sender); },
                   "TOOLBARHINT_DEFAULT_PRECISIONPLUS");
  // A click on the button itself drops its menu down.
  tools->AddDropDownButton(
      "tool_trianglereduction", "tool_trianglereduction",
      [](TObject* sender) {
        // A sender that is not a QToolButton, or is null, makes the cast yield null and the click
        // does nothing. The popup is passed below as a raw pointer while LevelOfDetailPopup keeps
        // ownership, so it must be created before the toolbar is built and outlive the button's
        // use of it.
        if (auto* button = dynamic_cast<QToolButton*>(sender)) button->showMenu();
      },
      LevelOfDetailPopup.get(), "TOOLBARHINT_DEFAULT_TRIANGLEREDUCTION");

  // Requested before the factories run, so the bar exists even if no tool adds a button to it.
  ToolbarHandler->GetOrAddBar("bauteil", "TOOLBARHINT_PART", GetModuleId(), 5);
  ForChildFactories([this](const TModuleFactoryClass& factory) {
    factory.AddToolbarEntries(this);
  });
}

// Sets the enabled states in two passes: first by parts, selection and engine, then by which tools
// are present. The order matters, because the second pass overrules the first for missing tools
// and otherwise leaves the selection-dependent entries as they were set.
void TKorvaneModule_Default::UpdateMainMenuStates() {
  TKorvaneModule_OGL_Virtual::UpdateMainMenuStates();
  TModuleMainMenuTree* menu = MainMenuTree;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // Without a menu or an active mesh tree there is nothing to judge by, and the states stay as the
  // base class left them.
  if (menu == nullptr || tree == nullptr) return;
  const int32_t selected = tree->CountSelectedMeshes();
  const int32_t owner = GetModuleId();
  // Paths that no module has added are passed over.
  const auto enable = [&](const char* path, bool enabled) {
    if (menu->FindEntry(path) != nullptr) menu->SetEnabled(path, enabled, owner);
  };
  const bool parts = tree->GetMeshCount() > 0;
  for (const char* path : NeedParts) enable(path, parts);
  for (const char* path : NeedSelection) enable(path, selected > 0);
  // Examples: one part, none selected, enabled; two parts, none selected, disabled; two parts, one
  // selected, enabled.
  for (const char* path : NeedSelectionOrOnlyPart)
    enable(path, selected > 0 || tree->GetMeshCount() == 1);
  // Asked once and used for grouping, boolean operations and model packages, which are therefore
  // permitted or refused together.
  const bool booleans = GetCurrentEngine()->AllowsOperation(1);
  for (const char* path : NeedSelectionAndBooleans) enable(path, selected > 0 && booleans);
  // Follows the engine alone; neither a selection nor a part on the platform is required.
  enable("part\\modelpackages", booleans);
  TConfigHandler& config = ConfigHandler();
  const auto check = [&](const char* path, bool checked) {
    if (menu->FindEntry(path) != nullptr) menu->SetChecked(path, checked);
  };
  // Read from the mesh tree, where the platform's visibility is kept; the four marks below come
  // from the configuration.
  check("view\\showplatform", tree->ShowPlatform);
  // The last argument counts while the setting has not been stored: sharp edges and back faces
  // then show as on, the grid and the colour texture as off.
  check("view\\showsharpedges", config.GetBoolDefault("general_menuentry", "meshrenderedges", true));
  check("view\\showbackfaces",
        config.GetBoolDefault("general_menuentry", "highlightbackfaces", true));
  check("view\\showgrid", config.GetBoolDefault("default", "showgrid", false));
  check("view\\showcolortexture", config.GetBoolDefault("default", "showcolortexture", false));
  // Stored in the member, so the module keeps a record of the tools for which the states below
  // were set.
  MenuTools = PresentTools();
  for (size_t i = 0; i < std::size(ToolEntries); ++i) {
    // The shift binds tighter than the &, so this picks bit i. For extras\sliceselected, row 4, it
    // tests the value 16.
    const bool present = (MenuTools >> i & 1) != 0;
    // A missing tool disables its entry in any case. A present tool with NeedsSelection is
    // skipped, which keeps the state from the selection pass. For the rest, part\alignment shows
    // both conditions: with the snap-in present but an empty platform it stays disabled.
    if (!present || !ToolEntries[i].NeedsSelection)
      enable(ToolEntries[i].Path, present && (parts || !ToolEntries[i].NeedsParts));
  }
}

// Returns one bit for each row of ToolEntries and asks the sources afresh on every call, so tools
// that arrive later are noticed. If just the info form and the "boolean" factory are there, bits 1
// and 5 are set and the result is 2 + 32 = 34.
uint32_t TKorvaneModule_Default::PresentTools() {
  uint32_t present = 0;
  for (size_t i = 0; i < std::size(ToolEntries); ++i) {
    const TToolEntry& tool = ToolEntries[i];
    bool there = false;
    switch (tool.Source) {
      case TToolSource::Factory:
        there = ModuleFactoryRegistrator().FindFactory(tool.Name) != nullptr;
        break;
      case TToolSource::SnapIn:
        // Snap-ins are looked up in this module's own handler, whereas factories come from the
        // program-wide registry.
        there = GetSnapInHandler()->FindSnapIn(tool.Name) != nullptr;
        break;
      case TToolSource::InfoForm:
        // Tests whether the hook is set without calling it, so no form is created by the question.
        there = static_cast<bool>(DefaultToolHooks().CreateModelInfoForm);
        break;
      case TToolSource::CloudExplorer:
        // Two rows share this source, the import in the project menu and the export in the part
        // menu, so their bits agree.
        there = static_cast<bool>(DefaultToolHooks().CreateCloudExplorer);
        break;
    }
    if (there) present |= 1u << i;
  }
  return present;
}

// Catches the orientation entries, which were added without a callback, and passes everything else
// to the base class. The entry "front" becomes "orientation_front", the name the toolbar button
// also uses, so both reach HandleOrientationCommand with the same command.
void TKorvaneModule_Default::MenuClick(TModuleMenuTreeEntry* entry) {
  // The parent is checked for null before its name is read, because an entry need not have one.
  if (entry != nullptr && entry->GetParent() != nullptr &&
      entry->GetParent()->GetName() == "orientation") {
    const std::string& name = entry->GetName();
    // Names are compared with a fixed list, so a separator or a foreign entry below "orientation"
    // still reaches the base class.
    for (const char* side : {"iso", "back", "front", "left", "right", "top", "bottom"})
      if (name == side) return HandleOrientationCommand("orientation_" + name);
  }
  TKorvaneModule_OGL_Virtual::MenuClick(entry);
}

// ---------------------------------------------------------------------------------------------
// Icons, tool-bar states and clicks, and the tools the menus open.

const std::vector<std::string>& TKorvaneModule_Default::IconNames() {
  // Built from the array on the first call and kept until the program ends, so the returned
  // reference stays valid.
  static const std::vector<std::string> names(std::begin(IconNameList), std::end(IconNameList));
  return names;
}

void TKorvaneModule_Default::AddIcons() {
  TKorvaneModule_OGL_Virtual::AddIcons();
  // Checked after the base call; with no icon list there is nowhere to register the names.
  if (IconList == nullptr) return;
  for (const std::string& name : IconNames()) IconList->AddResourceIcon(name);
}

void TKorvaneModule_Default::UpdateToolbarStates() {
  TKorvaneModule_OGL_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  // Mode 0 checks the zoom button and mode 1 the select button. With another mode both are
  // unchecked. Setting both each time also undoes a check mark that a click may have left behind.
  ToolbarHandler->SetButtonChecked("mode_zoom", InteractionMode == 0);
  ToolbarHandler->SetButtonChecked("mode_select", InteractionMode == 1);
}

// Decides by the button name alone; the bar name is merely passed on to the base class. The button
// names are already the command names, so unlike in MenuClick no prefix has to be added.
void TKorvaneModule_Default::ToolbarButtonClick(const std::string& barName,
                                                const std::string& buttonName) {
  for (const char* side : {"iso", "front", "back", "left", "right", "bottom", "top"})
    if (buttonName == std::string("orientation_") + side)
      return HandleOrientationCommand(buttonName);
  TKorvaneModule_OGL_Virtual::ToolbarButtonClick(barName, buttonName);
}

// Lets the child tools add their entries to the submenu that belongs to the sender. It does not
// empty that menu first, so a second call on the same menu hands it to the factories again.
void TKorvaneModule_Default::AddModuleMenu(TObject* sender) {
  // Without the engine's consent to operation 0 the submenu is left as it is.
  if (!GetCurrentEngine()->AllowsOperation(0)) return;
  QMenu* menu = nullptr;
  // The sender may be the program's own menu item or a plain QAction; each has its own way of
  // giving its submenu. A null sender fails both casts.
  if (auto* item = dynamic_cast<TMenuTreeEntryItem*>(sender))
    menu = item->GetSubMenu();
  else if (auto* action = dynamic_cast<QAction*>(sender))
    menu = action->menu();
  // Reached with null when the sender is of another type or has no submenu.
  if (menu == nullptr) return;
  TKorvaneEngine* engine = GetCurrentEngine();
  // The lambda captures by reference, which is sound because ForChildFactories calls it before
  // returning and does not keep it.
  ForChildFactories([&](const TModuleFactoryClass& factory) {
    factory.AddTreeContextPopupEntries("default_tree_contextpopup", menu, engine, IconList);
  });
}

