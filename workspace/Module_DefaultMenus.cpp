// The menus and the part commands' tool buttons of the parts workspace.
#include "workspace/Module_Default.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "scene/QGM_MeshTree.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"

namespace {

constexpr int32_t AtEnd = 1000000;

struct TExportEntry {
  const char* Name;
  const char* Suffix;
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

struct TReductionEntry {
  const char* Name;
  const char* Key;
  int32_t Tag;
};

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
const char* const NeedSelection[] = {"part\\duplicate", "part\\invertnormals", "part\\mirror",
                                     "part\\rename",    "part\\changecolor",   "part\\remove",
                                     "part\\convertunits"};
const char* const NeedSelectionOrOnlyPart[] = {"part\\scale", "part\\move", "part\\rotate"};

}  // namespace

void TKorvaneModule_Default::BuildMainMenu() {
  TKorvaneModule_OGL_Virtual::BuildMainMenu();
  const auto call = [this](void (TKorvaneModule_Default::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  // Entries bound to the workspace are enabled only while it is active.
  const auto bound = [](TModuleMenuTreeEntryData* data) {
    if (data != nullptr) data->OwnerOnlyMode = 1;
  };
  AddMainMenuEntry("project\\addpart", "MENU_DEFAULT_ADDPART_LONG",
                   call(&TKorvaneModule_Default::AddPartsFromDialog), "tool_addpart", ksNone,
                   GetMainMenuIndexAfter("project\\open", false));
  AddMainMenuEntry("part", "MENU_DEFAULT_PART", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("project", false));
  AddMainMenuEventEntry("part\\add", "MENU_DEFAULT_ADDPART", "default_addbauteil", "tool_addpart",
                        ksNone, AtEnd);
  AddMainMenuEntry("part\\remove", "MENU_DEFAULT_REMOVEPART",
                   call(&TKorvaneModule_Default::DeleteSelectedParts), "tool_removepart", ksNone,
                   AtEnd);
  AddMainMenuEntry("part\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("part\\export", "MENU_DEFAULT_EXPORT", nullptr, "export", ksNone, AtEnd);
  for (const TExportEntry& e : ExportEntries)
    AddMainMenuEventEntry(std::string("part\\export\\") + e.Name,
                          std::string("MENU_DEFAULT_EXPORT_") + e.Suffix, e.Event, "", ksNone,
                          AtEnd);
  bound(AddMainMenuEntry("part\\duplicate", "MENU_DEFAULT_DUPEPART",
                         call(&TKorvaneModule_Default::ClonePartsWithDialog), "tool_duplicate",
                         ksDuplicatePart, AtEnd));
  AddMainMenuEntry("part\\-", "", nullptr, "", ksNone, AtEnd);
  bound(AddMainMenuEntry("part\\rename", "MENU_DEFAULT_RENAME",
                         call(&TKorvaneModule_Default::RenameCurrentPart), "tool_renamepart",
                         ksNone, AtEnd));
  bound(AddMainMenuEntry("part\\changecolor", "MENU_DEFAULT_CHANGECOLOR",
                         call(&TKorvaneModule_Default::ChangePartColour), "tool_changecolor",
                         ksNone, AtEnd));
  AddMainMenuEntry("part\\-", "", nullptr, "", ksNone, AtEnd);
  bound(AddMainMenuEntry("part\\move", "MENU_DEFAULT_TRANSLATEPART",
                         call(&TKorvaneModule_Default::ShowTranslateDialog), "tool_movemanual",
                         ksTranslatePart, AtEnd));
  bound(AddMainMenuEntry("part\\rotate", "MENU_DEFAULT_ROTATEPART",
                         call(&TKorvaneModule_Default::ShowRotateDialog), "tool_rotatemanual",
                         ksRotatePart, AtEnd));
  bound(AddMainMenuEntry("part\\scale", "MENU_DEFAULT_SCALEPART",
                         call(&TKorvaneModule_Default::ShowScaleDialog), "tool_scalemanual",
                         ksScalePart, AtEnd));
  bound(AddMainMenuEntry("part\\putpartonplatform", "MENU_DEFAULT_PUTPARTONPLATFORM",
                         call(&TKorvaneModule_Default::PutPartOnPlatform),
                         "tool_putpartonplatform", ksPutPartOnPlatform, AtEnd));
  AddMainMenuEntry("part\\-", "", nullptr, "", ksNone, AtEnd);
  bound(AddMainMenuEntry("part\\invertnormals", "MENU_DEFAULT_INVERTNORMALS",
                         call(&TKorvaneModule_Default::InvertSelectedParts), "tool_invertpart",
                         ksNone, AtEnd));
  bound(AddMainMenuEntry("part\\mirror", "MENU_DEFAULT_MIRROR",
                         call(&TKorvaneModule_Default::ShowMirrorDialog), "tool_mirror", ksNone,
                         AtEnd));
  bound(AddMainMenuEntry("part\\convertunits", "MENU_DEFAULT_CONVERTUNITS", nullptr,
                         "tool_inch2mm", ksNone, AtEnd));
  AddMainMenuEventEntry("part\\convertunits\\inchestomm", "MENU_DEFAULT_INCHESTOMM",
                        "default_inchestomm", "tool_inch2mm", ksNone, AtEnd);
  AddMainMenuEventEntry("part\\convertunits\\mmtoinches", "MENU_DEFAULT_MMTOINCHES",
                        "default_mmtoinches", "tool_mm2inch", ksNone, AtEnd);
  AddMainMenuEntry("view", "MENU_VIEW", nullptr, "", ksNone, GetMainMenuIndexAfter("part", false));
  AddMainMenuEntry("view\\orientation", "MENU_ORIENTATION", nullptr, "orientation_iso", ksNone,
                   AtEnd);
  for (const char* side : {"front", "back", "left", "right", "top", "bottom"}) {
    std::string key = std::string("MENU_ORIENTATION_") + side;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    AddMainMenuEntry(std::string("view\\orientation\\") + side, key, nullptr,
                     std::string("orientation_") + side, ksNone, AtEnd);
  }
  AddMainMenuEntry("view\\orientation\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("view\\orientation\\iso", "MENU_ORIENTATION_ISO", nullptr, "orientation_iso",
                   ksNone, AtEnd);
  bound(AddMainMenuEntry("view\\reduction", "MENU_DEFAULT_TRIANGLEREDUCTION", nullptr,
                         "tool_trianglereduction", ksNone, AtEnd));
  for (const TReductionEntry& r : ReductionEntries) {
    TModuleMenuTreeEntryData* data = AddMainMenuEntry(
        std::string("view\\reduction\\") + r.Name, r.Key,
        [this](TObject* sender) { ApplyLevelOfDetail(sender); }, "", ksNone, AtEnd);
    data->Tag = r.Tag;
  }
  struct TToggle {
    const char* Path;
    const char* Key;
    uint8_t Shortcut;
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
    bound(AddMainMenuEntry(
        t.Path, t.Key,
        [this, t](TObject*) {
          if (t.Group == nullptr)
            ToggleBuildVolume();
          else
            ToggleViewSetting(t.Group, t.Setting);
        },
        "", t.Shortcut, AtEnd));
  UpdateMainMenuStates();
}

void TKorvaneModule_Default::BuildPopupMenus() {
  TKorvaneModule_OGL_Virtual::BuildPopupMenus();
  const auto call = [this](void (TKorvaneModule_Default::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  AddPopupMenuEventEntry("global", "addpart", "POPUP_DEFAULT_ADDPART", "default_addbauteil",
                         "tool_addpart", ksNone, 0);
  AddPopupMenuEntry("bauteil", "remove", "POPUP_DEFAULT_REMOVE",
                    call(&TKorvaneModule_Default::DeleteSelectedParts), "tool_removepart", ksNone,
                    AtEnd);
  AddPopupMenuEntry("bauteil", "-", "", nullptr, "", ksNone, AtEnd);
  AddPopupMenuEntry("bauteil", "export", "POPUP_DEFAULT_EXPORT", nullptr, "", ksNone, AtEnd);
  for (const TExportEntry& e : ExportEntries)
    AddPopupMenuEventEntry("bauteil", std::string("export\\") + e.Name,
                           std::string("POPUP_DEFAULT_EXPORT_") + e.Suffix, e.Event, "", ksNone,
                           AtEnd);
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
}

void TKorvaneModule_Default::UpdateMainMenuStates() {
  TKorvaneModule_OGL_Virtual::UpdateMainMenuStates();
  TModuleMainMenuTree* menu = MainMenuTree;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (menu == nullptr || tree == nullptr) return;
  const int32_t selected = tree->CountSelectedMeshes();
  const int32_t owner = GetModuleId();
  // Paths that no module has added are passed over.
  const auto enable = [&](const char* path, bool enabled) {
    if (menu->FindEntry(path) != nullptr) menu->SetEnabled(path, enabled, owner);
  };
  for (const char* path : NeedSelection) enable(path, selected > 0);
  for (const char* path : NeedSelectionOrOnlyPart)
    enable(path, selected > 0 || tree->GetMeshCount() == 1);
  TConfigHandler& config = ConfigHandler();
  const auto check = [&](const char* path, bool checked) {
    if (menu->FindEntry(path) != nullptr) menu->SetChecked(path, checked);
  };
  check("view\\showplatform", tree->ShowPlatform);
  check("view\\showsharpedges", config.GetBoolDefault("general_menuentry", "meshrenderedges", true));
  check("view\\showbackfaces",
        config.GetBoolDefault("general_menuentry", "highlightbackfaces", true));
  check("view\\showgrid", config.GetBoolDefault("default", "showgrid", false));
  check("view\\showcolortexture", config.GetBoolDefault("default", "showcolortexture", false));
}

void TKorvaneModule_Default::MenuClick(TModuleMenuTreeEntry* entry) {
  if (entry != nullptr && entry->GetParent() != nullptr &&
      entry->GetParent()->GetName() == "orientation") {
    const std::string& name = entry->GetName();
    for (const char* side : {"iso", "back", "front", "left", "right", "top", "bottom"})
      if (name == side) return HandleOrientationCommand("orientation_" + name);
  }
  TKorvaneModule_OGL_Virtual::MenuClick(entry);
}
