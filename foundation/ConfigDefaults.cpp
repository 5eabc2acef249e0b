// Default settings and default colours, one row a line in declaration order: the order of
// first declaration is the order in which groups are loaded and saved.
#include "foundation/ConfigDefaults.h"

#include "foundation/Config.h"

#include <cstdint>
#include <iterator>

namespace {

// Declares the settings, number ranges and colours the store knows before anything is loaded, by
// walking constant tables row by row. RegisterAllDefaults hands the store to the general and then
// the module registration, where RegisterDefault creates a group when its first row arrives.
// Ranges are applied after the settings they refer to. Colours take a separate path: the store's
// constructor and ResetToDefaults call RegisterColorDefaults, which passes the rows to the colour
// manager. LoadAll and SaveAll raise when the "korvane" settings are undeclared, so registration
// comes first.
struct DefaultSetting {
  const char* Group;
  // Should occur once within its group. A second row for the same key would replace only the
  // default: rows with "1" and then "2" leave Value "1" and Default "2".
  const char* Key;
  // Text, as the store keeps it, and it must parse as the type the setting is read with. The
  // numeric getters convert the default on every read, so "0.010" read through GetInt would raise
  // even if the stored value were fine.
  const char* Default;
};

// In a new store "language" has index 0, so these rows give setting_general 1, setting_import 2,
// setting_laminor 3 and setting_repair 4. Moving the first row of a group changes those numbers.
const DefaultSetting GeneralDefaults[] = {
    {"setting_general", "rotationdiscretization", "20"},
    {"setting_general", "rotationshortcutdegree", "45"},
    {"setting_general", "highlightinvalidparts", "1"},
    {"setting_import", "usemeshloader", "0"},
    {"setting_laminor", "laminorprehatchsize", "0.010"},
    {"setting_laminor", "laminorshowprehatch_x", "1"},
    {"setting_laminor", "laminorshowprehatch_y", "1"},
    {"setting_laminor", "pointreductiontolerance", "0.05"},
    {"setting_repair", "maxbadfaceedgelength", "0.0001"},
};

// The ranges the settings pages' editors allow for the numbers above (the store's ranges).
struct SettingRange {
  const char* Group;
  // Group and key must match a declared setting letter for letter, or RegisterRange raises and the
  // registration stops there.
  const char* Key;
  double Minimum;
  // Must not be below Minimum: with crossed limits no number is accepted, and every loaded value
  // would be replaced by the default.
  double Maximum;
};

// Each default above lies inside its range, as KeepInRange needs. A stored laminorprehatchsize of
// "0.0005" is below 0.001 and turns into "0.010", while "100" is kept. Settings without a row here
// are loaded unchecked.
const SettingRange GeneralRanges[] = {
    {"setting_laminor", "laminorprehatchsize", 0.001, 100},
    {"setting_laminor", "pointreductiontolerance", 0, 10},
    {"setting_repair", "maxbadfaceedgelength", 0, 10},
};

// The three "korvane" rows are needed by the store itself: LoadAll and SaveAll look them up by
// these names, and SaveAll raises if one is gone.
const DefaultSetting ModuleDefaults[] = {
    {"general_menuentry", "highlightbackfaces", "1"},
    {"general_menuentry", "meshrenderedges", "1"},
    {"korvane", "uuid", ""},
    {"korvane", "lengthunit", "1"},
    {"korvane", "customcolorcount", "0"},
    {"general_mainform", "mainformwidth", "940"},
    {"general_mainform", "mainformheight", "660"},
    {"general_mainform", "mainformtop", "0"},
    {"general_mainform", "mainformleft", "0"},
    {"module_boolean", "removeoriginalparts", "1"},
    {"module_boolean", "removedegeneratefaces", "0"},
    {"module_boolean", "removedegeneratefacestolerance", "0.001"},
    {"module_default", "sliceformlayerthickness", "0.015"},
    {"module_default", "copypartsadjusttotalcount", "0"},
    {"module_default", "duplicatearrangeparts", "1"},
    {"module_messung", "showanchor", "0"},
    {"module_messung", "punkteaufschnitteanzeigen", "0"},
    {"module_repair", "lodmaxdeformation", "1.0"},
    {"module_repair", "lodmaxedgelength", "0.5"},
    {"module_repair", "lodadvmaxdeformation", "0.001"},
    {"module_repair", "lodadvmaxedgelength", "0.5"},
    {"module_repair", "laplacianstrength", "1.0"},
    {"module_repair", "laplaciansmoothingmethod", "2"},
    {"module_repair", "laplacianpreventvolumeshrinking", "1"},
    {"module_repair", "showtrianglemesh", "1"},
    {"module_repair", "showboundaries", "1"},
    {"module_repair", "showbadfaces", "1"},
    {"module_repair", "statsautoupdate", "1"},
};

struct DefaultColor {
  const char* Name;
  // 0xFFC184 is blue 255, green 193 and red 132, so 0x0000FF is pure red, not blue. Text in the
  // usual web order has to be turned round before it is entered here.
  int32_t Color;  // blue, green, red from the high byte to the low one
  // A number for the colour manager, unrelated to the named groups of the settings rows.
  uint8_t Group;  // 0 general, 3 slice workbench, 4 measurement, 8 mesh repair; others unlisted
};

// Equal colours under different names are separate entries: "collisions" and "slices_x" are both
// 0x0000FF, and changing one row leaves the other alone.
const DefaultColor DefaultColors[] = {
    {"background", 0xFFFFFF, 0},
    {"platform", 0xFFC184, 0},
    {"collisions", 0x0000FF, 0},
    {"slices_x", 0x0000FF, 0},
    {"slices_y", 0x008000, 0},
    {"slices_z", 0xFF0000, 0},
    {"coordsystem_x", 0x0000FF, 0},
    {"coordsystem_y", 0x008000, 0},
    {"coordsystem_z", 0xFF0000, 0},
    {"coordsystem_origin", 0x646464, 0},
    {"default_highlightcolor", 0x00FF00, 0},
    {"default_backfacecolor", 0x000080, 0},
    {"default_boolean_preview", 0x6A3100, 0},
    {"default_boolean_add", 0x008000, 0},
    {"default_boolean_subtract", 0x0000FF, 0},
    {"default_meshmanipulation_preview", 0x8DF289, 0},
    {"default_meshmanipulation_result", 0x3E88D3, 0},
    {"default_easysupport_platform", 0x1DE81D, 10},
    {"default_easysupport_mainmesh", 0xC29A72, 10},
    {"default_easysupport_support", 0x1D1DE8, 10},
    {"default_easysupport_support_z", 0x1D1DE8, 10},
    {"default_easysupport_currentsupport", 0x8926E0, 10},
    {"default_easysupport_anchor", 0xE81819, 10},
    {"default_quickcolortexture_color", 0xFFFFFF, 0},
    {"platformhighlightcolor", 0xCCCCCC, 0},
    {"volumecut_plane", 0xF0CAA6, 0},
    {"polygoncut_face", 0x808080, 0},
    {"polygoncut_boundary", 0xFF8000, 0},
    {"polygoncut_anchors", 0x00FFFF, 0},
    {"polygoncut_selectededge", 0x8926E0, 0},
    {"polygoncut_pin_anchors", 0x0000FF, 0},
    {"part_defaultcolor1", 0x808080, 0},
    {"part_defaultcolor2", 0xFF8000, 0},
    {"part_defaultcolor3", 0xD4414F, 0},
    {"part_defaultcolor4", 0xC600C6, 0},
    {"part_defaultcolor5", 0xFFABB3, 0},
    {"part_defaultcolor6", 0x009CFF, 0},
    {"part_defaultcolor7", 0xC0DCC0, 0},
    {"part_defaultcolor8", 0x2E5658, 0},
    {"meshloader_previewpartcolor", 0x606060, 0},
    {"meshloader_previewpartbackcolor", 0x000060, 0},
    {"MESH_COMPARE_ARROWCOLOR", 0x000000, 0},
    {"zq_default", 0x844837, 2},
    {"zq_selected", 0x3A8F3A, 2},
    {"zq_spherenode", 0x0057A3, 2},
    {"zq_spherenode_selected", 0x0000B8, 2},
    {"zq_invalid", 0x0057A3, 2},
    {"zq_invalid_selected", 0x0000B8, 2},
    {"zq_backface", 0x943A73, 2},
    {"zq_backface_selected", 0x0C6C74, 2},
    {"zq_hatches", 0x408080, 2},
    {"zq_hatches_selected", 0x60A0A0, 2},
    {"zq_bottom_plane", 0x75B9B9, 2},
    {"zq_side_plane", 0xB1B1B1, 2},
    {"zq_createnode", 0x966000, 2},
    {"zq_createnode_selected", 0x006000, 2},
    {"zq_background", 0xE0E0E0, 2},
    {"zq_preview", 0x404040, 2},
    {"partanalysis_badedges", 0x00FFFF, 7},
    {"partanalysis_part", 0x808080, 7},
    {"partanalysis_backface", 0x000080, 7},
    {"surfacestructures_part", 0x808080, 1},
    {"surfacestructures_backface", 0x000080, 1},
    {"surfacestructures_boundary", 0x00FFFF, 1},
    {"surfacestructures_anchors", 0x0090FF, 1},
    {"surfacestructures_heightmodel", 0x808080, 1},
    {"slice_background", 0xFFFFFF, 3},
    {"value_ok", 0x008000, 4},
    {"value_bad", 0x0000FF, 4},
    {"measurement_partcolor", 0x808080, 4},
    {"measurement_preview_anchors", 0x00FFFF, 4},
    {"measurement_preview_elements", 0xFF9000, 4},
    {"measurement_preview_value_foreground", 0x000000, 4},
    {"measurement_preview_value_background", 0xFFFFFF, 4},
    {"zqe_partcolor", 0x808080, 1},
    {"zqe_selectioncolor", 0xBFBF00, 1},
    {"zqe_simulation", 0x844837, 1},
    {"volumedata_raster", 0x0020C0, 1},
    {"volumedata_cellpreview", 0x0000FF, 1},
    {"volumedata_defaultcolor1", 0x808080, 1},
    {"volumedata_defaultcolor2", 0x353537, 1},
    {"volumedata_defaultcolor3", 0xD4414F, 1},
    {"volumedata_defaultcolor4", 0x009CFF, 1},
    {"volumedata_defaultcolor5", 0xDEC88D, 1},
    {"volumedata_defaultcolor6", 0x8ABED9, 1},
    {"volumedata_defaultcolor7", 0x006294, 1},
    {"volumedata_defaultcolor8", 0xDB49A6, 1},
    {"surfacedata_defaultcolor1", 0x808080, 1},
    {"surfacedata_defaultcolor2", 0x353537, 1},
    {"surfacedata_defaultcolor3", 0xD4414F, 1},
    {"surfacedata_defaultcolor4", 0x009CFF, 1},
    {"surfacedata_defaultcolor5", 0xDEC88D, 1},
    {"surfacedata_defaultcolor6", 0x8ABED9, 1},
    {"surfacedata_defaultcolor7", 0x006294, 1},
    {"surfacedata_defaultcolor8", 0xDB49A6, 1},
    {"surfacedata_selected", 0x3A8F3A, 1},
    {"slice_defaultcolor1", 0x000000, 3},
    {"slice_defaultcolor2", 0x0040BF, 3},
    {"slice_defaultcolor3", 0x0080FF, 3},
    {"slice_defaultcolor4", 0xFF0000, 3},
    {"slice_defaultcolor5", 0x000050, 3},
    {"slice_defaultcolor6", 0x0000FF, 3},
    {"slice_defaultcolor7", 0x008B00, 3},
    {"slice_defaultcolor8", 0xDB49A6, 3},
    {"primitive_background", 0xFFFFFF, 6},
    {"meshrepair_part_frontside", 0xFFBB77, 8},
    {"meshrepair_part_backside", 0x000060, 8},
    {"meshrepair_part_frontside_selected", 0x008000, 8},
    {"meshrepair_part_backside_selected", 0x004000, 8},
    {"meshrepair_badedges", 0x00FFFF, 8},
    {"meshrepair_badfaces", 0x4080FF, 8},
    {"meshrepair_selfintersections", 0x0000FF, 8},
    {"meshrepair_duplicatetriangles", 0x007EFF, 8},
    {"meshrepair_edges", 0x000000, 8},
    {"meshrepair_trianglemesh", 0x202020, 8},
    {"meshrepair_trianglepreview", 0x008000, 8},
    {"meshrepair_selectededge", 0xFF9000, 8},
    {"meshrepair_facesplitfaces", 0xFF9000, 8},
    {"meshrepair_facesplitedges", 0xA45200, 8},
    {"meshrepair_pathfinder", 0x0000FF, 8},
    {"meshrepair_extrusion_lines", 0xB18E6B, 8},
    {"meshrepair_extrusion", 0xB18E6B, 8},
    {"meshrepair_hover_lines", 0x7C00DB, 8},
    {"labeling_part", 0x808080, 9},
    {"labeling_backface", 0x000080, 9},
    {"labeling_entity", 0xBFFF00, 9},
    {"ruler_font", 0x9B9B9B, 5},
    {"ruler_background", 0xECECEC, 5},
    {"ruler_border", 0xCFCECE, 5},
    {"ruler_fatstroke", 0xA55C1F, 5},
    {"ruler_thinstroke", 0xD2AD8F, 5},
};

// Takes a half-open span, last being one past the final row, so the tables can grow without a
// count to maintain. Running it again on the same store changes no values, because RegisterDefault
// only renews the default of a known setting.
void Register(TConfigHandler& config, const DefaultSetting* first, const DefaultSetting* last) {
  for (const DefaultSetting* row = first; row != last; ++row)
    config.RegisterDefault(row->Group, row->Key, row->Default);
}

}  // namespace

void RegisterGeneralDefaults(TConfigHandler& config) {
  Register(config, std::begin(GeneralDefaults), std::end(GeneralDefaults));
  // Has to follow the registration above, since RegisterRange raises for a setting that is not
  // declared yet.
  for (const SettingRange& range : GeneralRanges)
    config.RegisterRange(range.Group, range.Key, range.Minimum, range.Maximum);
}

// No ranges are set for these rows; a loaded number text is kept whatever its size, and a text
// that is no number falls back to the default when it is read as one.
void RegisterModuleDefaults(TConfigHandler& config) {
  Register(config, std::begin(ModuleDefaults), std::end(ModuleDefaults));
}

// Runs inside the constructor, so it must reach the colour manager through this object. Going
// through ConfigHandler() would enter the initialisation of the static store a second time, which
// C++ leaves undefined.
void TConfigHandler::RegisterColorDefaults() {
  for (const DefaultColor& row : DefaultColors)
    GetColorManager().RegisterColor(row.Name, row.Color, row.Group);
}

// Call this before LoadAll: a group asks the loader only for settings it already has, so one
// declared later stays at its default until its group is loaded again. Colours are left out
// because the constructor has registered them.
void TConfigHandler::RegisterAllDefaults() {
  RegisterGeneralDefaults(*this);
  RegisterModuleDefaults(*this);
}
